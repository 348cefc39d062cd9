// The shipment dialog ("shipment_dialog"), opened by a tap on the depot or on the car at
// home: the player loads the car for a trip to the city. The upper part shows the depot's
// boxes as sale boxes on a grid of five columns; a press moves one unit onto the car's row
// of boxes (no more kinds than the car's slots), a press on a car box moves it back. Four
// buttons add the field's animals to the load. "button_send" takes the goods out of the
// depot, sends the loaded animals away and starts the car's trip with the total of the sell
// prices. Nothing leaves the depot or the field before that: closing leaves everything as it
// was. The level is paused while the dialog is open. Main thread only.
#pragma once

#include "src/game/level/salebox.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/ui/gamewindow.h"

#include <array>
#include <memory>
#include <vector>

namespace game {

class CCar;
class CDepot;
class CTweenRamp;

// The box places the shipment and plane dialogs share: the upper grid of five columns from
// "first_box_depot" and the row from "first_box_car_plane" (the game constants' layout).
namespace sale_box_places {
constexpr int kGridColumns = 5;
mwk::misc::CPoint2f GridPlace(int index);
mwk::misc::CPoint2f RowPlace(int index);
// A new box of the owner in the mode, sized as "first_box_depot", at its place (grid or row,
// after the boxes already in `boxes`), added to `dialog` and to `boxes`.
CSaleBoxWidget* AddBox(mwk::gui::CBaseWidget* dialog, std::vector<CSaleBoxWidget*>& boxes,
                       CSaleBoxWidgetCallback* owner, int mode, bool grid);
// Takes the box out of the dialog and the list; the boxes after it move one place back.
void RemoveBox(std::vector<CSaleBoxWidget*>& boxes, CSaleBoxWidget* box, bool grid);
// The fading values of the "damped_arrow" effect: time, time2, alpha high and low bound.
std::array<float, 4> ArrowFadeValues();
// Hides the children "<pattern>" numbered from `from` to `to` (each included).
void HideNumbered(mwk::gui::CBaseWidget* dialog, const char* pattern, int from, int to);
// The stars of a level: "<name>_4" down to level + 1 and "<white>_1" to level hidden.
void HideStars(mwk::gui::CBaseWidget* dialog, const char* name, const char* white, int level);
}  // namespace sale_box_places

class CShipmentDialog : public CWindow, public CSaleBoxWidgetCallback {
public:
    enum Tip : int {
        kTipSellButton,
        kTipSendToCity,
        kTipTwoEggsIn,
        kTipTwoEggsCar,
        kTipChickenIn,
        kTipChickenCar,
        kTipEnemyIn,
        kTipEnemyCar,
        kTips
    };
    static constexpr int kAnimalKinds = 4;
    struct Animal {
        mwk::gui::CWidget* button = nullptr;  // a child, not owned
        int count = 0;
        int price = 0;
    };

    CShipmentDialog(CDepot* depot, CCar* car);
    ~CShipmentDialog() override;

    // Pauses the level and shows the dialog over the level window, centred across it; null
    // (and the level running on) without a level window.
    static CShipmentDialog* Open(CDepot* depot, CCar* car);

    // The window's load, then the boxes, animals, stars, locks and slot marks.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    void Update() override;
    // A tip on screen is completed; the dialog goes and the level runs on.
    void Close() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    bool OnUnitTaken(const ProductItem& item, CSaleBoxWidget* box, int mode, int countBefore) override;
    // One animal of the kind (0 chicken, 1 pig, 2 cow, 3 bee) onto the car.
    void SellAnimal(int kind);

    const std::vector<CSaleBoxWidget*>& GetDepotBoxes() const { return m_DepotBoxes; }
    const std::vector<CSaleBoxWidget*>& GetCarBoxes() const { return m_CarBoxes; }
    int GetSaleTotal() const { return m_SaleTotal; }
    int GetDepotSlots() const { return m_DepotSlots; }
    int GetCarSlots() const { return m_CarSlots; }
    const Animal& GetAnimal(int kind) const { return m_Animals[kind]; }
    const CTutorialTip::Handle& GetTip(Tip tip) const { return m_Tips[tip]; }
    bool IsFading() const { return static_cast<bool>(m_Fade); }

private:
    void Send();
    void ResumeLevel();
    void RefreshAnimal(int kind);
    void RefreshSlotMarks();
    void RefreshCost();
    void UpdateTips();
    // A car box that takes the item (animals only in animal boxes, goods only in goods boxes),
    // a new one when the car has a free slot; null otherwise.
    CSaleBoxWidget* CarTarget(const ProductItem& item, bool animal);
    CSaleBoxWidget* FirstDepotBoxOf(int product) const;
    bool IsAnimalBox(const CSaleBoxWidget* box) const;
    bool IsShown(Tip tip) const;
    void ShowTipAt(Tip tip, mwk::misc::CPoint2f at, bool arrow, bool finger);
    // The centre of a child in the dialog's coordinates.
    mwk::misc::CPoint2f CentreOf(const mwk::gui::CBaseWidget* widget) const;

    CDepot* m_Depot;  // not owned
    CCar* m_Car;      // not owned
    mwk::gui::CWidget* m_NoItemsSign = nullptr;
    int m_SaleTotal = 0;
    std::vector<CSaleBoxWidget*> m_DepotBoxes;  // children of the dialog
    std::vector<CSaleBoxWidget*> m_CarBoxes;
    std::vector<CSaleBoxWidget*> m_AnimalBoxes;  // the car boxes the animal buttons filled
    int m_DepotSlots = 0;
    int m_CarSlots = 0;
    std::array<Animal, kAnimalKinds> m_Animals{};
    std::array<CTutorialTip::Handle, kTips> m_Tips;
    std::unique_ptr<CTweenRamp> m_Fade;
    std::array<float, 4> m_FadeValues{};
    // The level waits while the dialog is open; whatever ends the dialog lets it run on once.
    bool m_LevelPaused = false;
};

}  // namespace game
