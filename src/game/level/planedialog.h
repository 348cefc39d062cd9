// The plane dialog ("plane_dialog"), opened by a tap on the airplane at home: the player orders
// the city's products for the airplane. The upper part is a shop of the city products the
// level allows (one box each, 1000 units); a press on a shop box orders one unit for level
// money, a press on an order box gives it back. Up to four buttons order the special products
// for real currency. The order takes no more kinds than the airplane's slots. Nothing is
// charged here: "button_get" starts the airplane, which pays when it departs. Signs flash when
// the money or the crystals would not cover a unit. The level is paused while the dialog is
// open. Main thread only.
#pragma once

#include "src/game/level/salebox.h"
#include "src/game/ui/gamewindow.h"

#include <array>
#include <memory>
#include <set>
#include <vector>

namespace game {

class CAirplane;
class CTweenRamp;

class CPlaneDialog : public CWindow, public CSaleBoxWidgetCallback {
public:
    static constexpr int kSpecialButtons = 4;
    struct Special {
        int product = -1;
        int price = 0;
    };

    explicit CPlaneDialog(CAirplane* airplane);
    ~CPlaneDialog() override;

    // Pauses the level and shows the dialog over the level window, centred across it, with the
    // "airplan_inside" tip outside the tournament; null without a level window.
    static CPlaneDialog* Open(CAirplane* airplane);

    // The window's load, then the shop, stars, locks and special buttons.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    void Update() override;
    // The dialog goes and the level runs on.
    void Close() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    bool OnUnitTaken(const ProductItem& item, CSaleBoxWidget* box, int mode, int countBefore) override;
    // One unit of a special product for real currency.
    void BuySpecial(int product);
    bool IsAllowed(int product) const { return m_Allowed.count(product) != 0; }

    const std::vector<CSaleBoxWidget*>& GetShopBoxes() const { return m_ShopBoxes; }
    const std::vector<CSaleBoxWidget*>& GetOrderBoxes() const { return m_OrderBoxes; }
    int GetMoneyCost() const { return m_MoneyCost; }
    int GetRealCost() const { return m_RealCost; }
    int GetOrderSlots() const { return m_OrderSlots; }
    const Special& GetSpecial(int i) const { return m_Specials[i]; }
    mwk::gui::CWidget* GetFlashingSign() const { return m_Flashing; }

private:
    void Flash(mwk::gui::CWidget* sign);
    void HideSigns();
    void RefreshCost();
    void RefreshGetButton();
    // The first order box that takes the item, else a new one while the slots allow.
    CSaleBoxWidget* OrderTarget(const ProductItem& item);
    void CompleteSauceTip();

    CAirplane* m_Airplane;  // not owned
    std::vector<ProductItem> m_Order;
    std::set<int> m_Allowed;
    int m_MoneyCost = 0;
    mwk::gui::CWidget* m_NoMoney = nullptr;  // children, not owned
    mwk::gui::CWidget* m_NoCrystals = nullptr;
    mwk::gui::CWidget* m_Flashing = nullptr;
    std::array<float, 4> m_FadeValues{};
    std::unique_ptr<CTweenRamp> m_Fade;
    int m_RealCost = 0;
    std::vector<CSaleBoxWidget*> m_ShopBoxes;  // children of the dialog
    std::vector<CSaleBoxWidget*> m_OrderBoxes;
    int m_OrderSlots = 0;
    std::array<Special, kSpecialButtons> m_Specials{};
    // The level waits while the dialog is open; whatever ends the dialog lets it run on once.
    bool m_LevelPaused = false;
    void ResumeLevel();
};

}  // namespace game
