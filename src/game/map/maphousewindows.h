// The house upgrade windows of each building kind (see maphousewindow.h for the kinds) and
// the window of a map house that is not yet available.
//
//   outbuildings  "map_house_outbuilding_window": "outbuilding_depot", "outbuilding_well"
//   garage        "map_house_garage_window": "garage_car", "garage_airplane"
//   chain         "map_house_process_window": "house_1" .. "house_3", the chain's productions;
//                 the first chain (kind 0) guides the player with eight tutorial tips
//   pets          "map_house_prodpet_window": two pages of three cells, pets 0 to 3 and
//                 two empty cells
//   will be       "willbe_maphouse_dialog": the house's icon and name; any press closes it
//
// The arrow ("arrow") points at the chosen item's "upgrade" button and goes at the first
// release (the chain window: the first press while no tip shows). Main thread only.
#pragma once

#include "src/game/live/tutorialtip.h"
#include "src/game/map/maphousewindow.h"

#include <array>

namespace game {

class CMapHouseOutbuildingWidget;
class CMapHouseTransportWidget;
class CMapHouseProcessWidget;

class CMapHouseOutbuildingWindow : public CMapHouseWindow {
public:
    // 0 arrow at the depot, 1 at the well, negative none.
    explicit CMapHouseOutbuildingWindow(int index);
    bool OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
};

class CMapHouseTransportWindow : public CMapHouseWindow {
public:
    // 0 arrow at the car, 1 at the airplane, negative none.
    explicit CMapHouseTransportWindow(int index);
    bool OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
};

class CMapHouseProcessWindow : public CMapHouseWindow {
public:
    static constexpr int kTips = 8;
    // Kind 0, 1, 3 or 6; index 0..2 the house of the arrow, negative none.
    CMapHouseProcessWindow(int kind, int index);
    // Our tip still on screen goes with the window.
    ~CMapHouseProcessWindow() override;

    // The first chain's tips, after the drag box's update.
    void Update() override;
    // Shows the first chain's opening tip.
    void OnShow() override;
    // With a tip on screen only the tip's own steps are taken.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    // No tip: closes. The tip to close the window shown: completes it and its follow-up, closes.
    // Another tip: stays open.
    void CloseWindow();

    int GetKind() const { return m_Kind; }
    const std::array<int, 3>& GetProductions() const { return m_Productions; }
    CMapHouseProcessWidget* GetHouse(int n) const;
    const CTutorialTip::Handle& GetTip(int n) const { return m_Tips[static_cast<std::size_t>(n)]; }

private:
    void UpdateTips();
    // Tip n (0-based) is not done and the one before it is.
    bool MayShow(int n) const;
    void CompleteAndHide(int n);
    bool Shown(int n) const;

    int m_Kind;
    // The house the arrow points at, -1 for none.
    int m_ArrowHouse = -1;
    std::array<int, 3> m_Productions{};
    std::array<mwk::gui::CWidgetRef, 3> m_Houses;
    std::array<CTutorialTip::Handle, kTips> m_Tips;
};

class CMapHouseProductionPetWindow : public CMapHouseWindow {
public:
    static constexpr int kPets = 4;
    static constexpr int kCellsPerPage = 3;
    CMapHouseProductionPetWindow();
    // Page p holds the cells 3(p - 1) .. 3p - 1; only while the constructor builds.
    void FillPage(int number, mwk::gui::CWidget* page) override;
    bool OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;

private:
    bool m_Building = false;
};

class CMapHouseWillBeWindow : public CWindow {
public:
    explicit CMapHouseWillBeWindow(int house);
    // Made, measured, centred over the parent and shown as its child; null without a parent.
    static CMapHouseWillBeWindow* Show(CWindow* parent, int house);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    int GetHouse() const { return m_House; }

private:
    int m_House;
};

}  // namespace game
