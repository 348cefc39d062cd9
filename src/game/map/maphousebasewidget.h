// The widget of one upgradable item in a house upgrade window: its level as stars, its icon,
// the price of the next level with the button that buys it, the timer and speed-up price
// while an upgrade runs, an alarm while it cannot be upgraded now, and an information view.
// The state is re-derived from the network profile every 100 ms; only the information flag
// is the widget's own. A purchase the player cannot afford records what is missing (need
// kind and amount) and sends "need_resources" to its window, which opens the shortage dialog.
//
// Children by name: the state groups "normal", "yellow" (information), "red" (alarm),
// "green" (upgrade running) and "time_pad"; the buttons "info", "info_close", "open",
// "upgrade", "upgrade_speed_up"; "icon", "product_icon_out", "locked_icon"; the stars
// "star1_on" .. "star5_this" inside "normal" and "green". A missing child is skipped.
//
// The kinds (maphousewidgets.h) give the item; the shared upgrade steps here work through
// the profile's operations of the kind's `UpgradeKind`. Without a profile nothing happens.
// Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewidget.h"

#include <string>

namespace game {

struct ShopItem;
struct ShopState;

class CMapHouseBaseWidget : public CWidget {
public:
    // Resource kinds of a recorded need; kNeedNone until a purchase failed.
    enum Need { kNeedStars = 1, kNeedPetcoins = 2, kNeedReal = 3, kNeedNone = 5 };
    static constexpr int kRefreshMs = 100;
    static constexpr float kBlinkStep = 0.02f;

    // `layoutName`: the widget template loaded first ("map_house_upgrade" and the like).
    explicit CMapHouseBaseWidget(const char* layoutName);
    CMapHouseBaseWidget(const CMapHouseBaseWidget&) = delete;
    CMapHouseBaseWidget& operator=(const CMapHouseBaseWidget&) = delete;

    // The template, then (when different) the element itself; then the children by name,
    // the icon's animation paused, and the normal state (the other states' buttons hidden and
    // disabled).
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // Refresh after more than 100 ms, then the blinking star.
    void Update() override;
    // "pressed" from info, info_close, upgrade/open and upgrade_speed_up; others go on up.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    // The item steps below unless a kind has no item to act on.
    // Buys the next level; false when it could not start.
    virtual bool BuyUpgrade(bool withReal) { return BuyItem(withReal); }
    // A shortage dialog's buy handler: starts the upgrade, paying what is held and the
    // missing stars and keys in crystals; too few crystals record that need instead.
    virtual bool OnResourcesBought(const int& kind, const int& amount, const int& real) {
        return ItemResourcesBought(kind, amount, real);
    }
    // What the shortage dialog offers (see GetItemShortage).
    virtual int GetShortage(int& real) { return GetItemShortage(real); }
    // What the next level's stars and keys take: those held and the crystals of the rest;
    // nothing without an item or a next level.
    virtual CNetworkProfile::ResourceBill GetBill() const { return GetItemBill(); }
    virtual void ShowNormalState();
    virtual void HideStates();
    // The other states hidden, the normal group and "info" shown, whatever stood before.
    void EnterNormalState();
    // Shows the item's current state; nothing without an item.
    virtual void Refresh() { RefreshItem(); }
    virtual void SpeedUp() { SpeedUpItem(); }

    // True when affordable; else records the need and sends "need_resources".
    bool CheckPrice(const ShopItem& item, int level, bool withReal);
    void SetNeed(int kind, int amount);
    void SetIcon(const mwk::core::CFixedString88& imageId);
    void SetTitle(const std::wstring& title);
    void SetTimer(int seconds);
    // The price of finishing now on its button: the gems, or "Free" without the gem.
    void SetSpeedUpPrice(int price);
    void SetProgress(float value);
    // Next level n, level count m, has-next h: stars below n lit, above n off; at n lit when
    // not h, else off with the blinking "this" star in the green group.
    void SetStars(int next, int count, bool hasNext);
    void ShowAlarmState();
    void ShowInfoState(const std::wstring& title, const std::wstring& description);
    void ShowUpgradingState();
    void ShowIcons();
    void ShowLockedIcon();

    int GetNeedKind() const { return m_NeedKind; }
    int GetNeedAmount() const { return m_NeedAmount; }
    int GetShownAlarm() const { return m_ShownAlarm; }
    bool IsInfoShown() const { return m_InfoShown; }
    mwk::gui::CWidget* GetBlinkingStar() const { return m_BlinkingStar.Get(); }
    float GetBlinkAlpha() const { return m_BlinkAlpha; }
    const std::string& GetLayoutName() const { return m_LayoutName; }
    const mwk::core::CFixedString88& GetIconId() const { return m_IconId; }
    int GetItem() const { return m_Item; }

protected:
    // What a kind tells the shared steps about its item.
    struct Traits {
        CNetworkProfile::UpgradeKind upgrade = CNetworkProfile::UpgradeKind::Production;
        int alarmKind = 0;                  // the building kind asked by IsHouseUpgrading
        const char* starButton = "open";    // the button shown for a star price
        bool progress = false;              // "upgrade_progress" while upgrading
        bool needOnMissing = true;          // OnResourcesBought without them records a need
        bool refuseWhileRunning = false;    // OnResourcesBought answers false while one runs
    };

    // The item shown, -1 for none.
    int m_Item = -1;
    bool m_InfoShown = false;

    // The profile's records of the item; both null without a profile or item.
    const ShopState* ItemState() const;
    const ShopItem* ItemRecord() const;
    virtual Traits GetTraits() const = 0;
    virtual mwk::core::CFixedString88 ItemIcon(int level) const = 0;
    virtual void ItemTexts(std::wstring& name, std::wstring& description) const = 0;
    // The alarm shown: 1 "$531", 2 "$532", 0 none.
    virtual int ItemAlarm() const;
    // Extras of a refresh (the production's counts).
    virtual void RefreshExtras(int level, int next) {
        (void)level;
        (void)next;
    }
    // Tutorial reports before the profile starts or buys the upgrade.
    virtual void BeforeUpgrade() {}
    // Tutorial reports before a speed-up.
    virtual void BeforeSpeedUp() {}
    // Whether a press of the named button is taken (the tutorial gate of the chain).
    virtual bool TakesPress(const std::string& button) const {
        (void)button;
        return true;
    }

    // The shared steps of the kinds.
    void RefreshItem();
    bool BuyItem(bool withReal);
    bool ItemResourcesBought(int kind, int amount, int real);
    int GetItemShortage(int& real);
    CNetworkProfile::ResourceBill GetItemBill() const;
    void SpeedUpItem();
    int ItemTimeLeft() const;
    // To the window holding the widget, with the widget as sender.
    void SendToListener(const char* event);

private:
    static bool Visible(const mwk::gui::CWidgetRef& ref);
    void ShowGroup(const mwk::gui::CWidgetRef& ref);

    std::string m_LayoutName;
    const void* m_TemplateElement = nullptr;
    bool m_InTemplate = false;
    int m_NeedKind = kNeedNone;
    int m_NeedAmount = 0;
    mwk::gui::CWidgetRef m_Normal, m_Yellow, m_Red, m_Green, m_TimePad;
    mwk::gui::CWidgetRef m_Info, m_InfoClose, m_Open, m_Upgrade, m_SpeedUp;
    mwk::gui::CWidgetRef m_Icon, m_ProductIconOut, m_LockedIcon;
    mwk::gui::CWidgetRef m_BlinkingStar;
    mwk::core::CFixedString88 m_IconId;  // what SetIcon last gave the icon
    bool m_IconSet = false;
    float m_BlinkAlpha = 1.0f;
    float m_BlinkStep = -kBlinkStep;
    int m_LastRefresh = 0;  // root clock, ms
    int m_ShownAlarm = -1;
    // The caption last set on the "upgrade" (0) and "open" (1) buttons, as a string reference.
    std::wstring m_BuyCaption[2];
};

}  // namespace game
