// The mini shop that opens when the player runs out of lives or keys (layout
// "ask_keys_window_ad"): three packs of the profile's shop list, each in a cell
// ("cell_1" ... "cell_3", "mini_billing_cell_widget"), bought for crystals after a billing
// confirmation. In the lives mode it also shows the time to the next free life
// ("lives_timer"), pulsing with the "lives_timer" tween effect at every changed second, and
// closes once that life is due.
//
// A confirmed purchase closes the window with result 3, a purchase the crystals no longer
// reach with result 4; the openers register HandleResult, which then shows the buy-complete
// dialog for the last bought index or the shop window for the last shortage mode. Main
// thread only.
//
//   CMapMiniBillingWindow* shop = CMapMiniBillingWindow::Show(this, CMapMiniBillingWindow::kKeys);
//   shop->AddCloseCallback(&CMapMiniBillingWindow::HandleResult, this);
#pragma once

#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/ui/labelextwidget.h"
#include "src/game/ui/tweenpulse.h"

#include <memory>

namespace game {

struct ShopListEntry;

// One pack of the shop list: "image" (the index's purchase picture), "count" (its layout text
// a format with one integer), "cost_with_crystal" (its price now) and "buy_button", whose press reaches the
// parent as "purchase" with the cell as sender.
class CMapMiniBillingCell : public CWidget {
public:
    CMapMiniBillingCell() = default;
    // Stores the index and fills the cell from the profile's entry; without one only the index.
    void SetShopIndex(int index);
    int GetShopIndex() const { return m_ShopIndex; }
    // Null until an index with an entry is set.
    const ShopListEntry* GetShopItem() const { return m_Entry; }
    // The price shown: the pack's price now (GetShopItemPrice).
    int GetPrice() const { return m_Price; }
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Shows the price again when it changed (the full pack's, as lives arrive).
    void Update() override;
    mwk::gui::CBaseWidget* Clone() const override { return new CMapMiniBillingCell(*this); }

private:
    const ShopListEntry* m_Entry = nullptr;  // into the profile's shop list, not owned
    int m_ShopIndex = 0;
    int m_Price = 0;
};

class CMapMiniBillingWindow : public CWindow {
public:
    enum Mode { kKeys = 2, kLives = 4 };
    enum Result { kBought = 3, kTooFewCrystals = 4 };

    // The "lives_timer" tween effect; all 0 when it is missing.
    struct PulseSettings {
        float delay = 0.0f, time = 0.0f, scaleLow = 0.0f, scaleHigh = 0.0f;
    };

    explicit CMapMiniBillingWindow(int mode);
    ~CMapMiniBillingWindow() override;
    static CMapMiniBillingWindow* Show(CWindow* parent, int mode);

    // "ask_facebook" only where there is a social network to ask (ShowAskFriends), the lives
    // labels (lives mode only) and the cells: shop indexes 0, 1, 2 for lives, 3, 4, 5 for
    // keys, none for another mode.
    void Init() override;
    void Update() override;
    // "purchase" from a cell of a lives or keys pack: the confirmation when the crystals
    // reach its price, else the crystals shortage dialog (an entry without a positive price
    // is only logged). "button_close" closes; "ask_facebook" asks friends.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Lives mode: the time to the next life, the pulse, and the close once it is due.
    void UpdateLivesTimer();

    // The confirmation's close callback (context: the mini shop).
    static void OnConfirmClosed(void* window, int result);
    // The openers' close callback (context: the opener's window).
    static void HandleResult(void* window, int result);

    int GetMode() const { return m_Mode; }
    int GetShopIndex() const { return m_ShopIndex; }
    int GetShownSeconds() const { return m_ShownSeconds; }
    const CTweenPulse* GetPulse() const { return m_Pulse.get(); }
    CLabelExtWidget* GetLivesTimer() const { return m_LivesTimer.Get(); }
    static int GetLastBoughtIndex();
    static int GetLastShortageMode();

private:
    void StartPulse();

    int m_Mode;
    int m_ShopIndex = 0;
    mwk::misc::CRefHandle<CLabelExtWidget> m_LivesTimer;
    std::unique_ptr<CTweenPulse> m_Pulse;
    std::unique_ptr<PulseSettings> m_PulseSettings;
    int m_ShownSeconds = 0;
    // Its confirmation's close callback checks it, so a confirmation that outlives the
    // shop never reaches it.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

}  // namespace game
