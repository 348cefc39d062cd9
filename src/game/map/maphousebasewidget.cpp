/*
 * Runs the common part of a house widget on the map: its template, its visible state, and the
 * buying and speeding up of upgrades. Update calls Refresh at intervals, and RefreshItem reads the
 * item's state and price record from the profile and picks one of the normal, alarm, info or
 * upgrading groups. A press first passes TakesPress, then changes the info flag or starts a
 * purchase, and is followed by a refresh. When something is missing, the need is stored with
 * SetNeed and "need_resources" goes to the nearest window above. The traits tell which of the
 * profile's lists m_Item indexes.
 */
#include "src/game/map/maphousebasewidget.h"

#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/gui/basewindow.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/res/guifactory.h"
#include "engine/res/strings.h"
#include "src/game/base/helpers.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/server/accountstate.h"
#include "src/game/server/serverdicts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace game {

namespace {

using mwk::gui::CWidgetRef;
using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;

// An item may have six levels, but there are star widgets for five, so SetStars cuts the count to
// this.
constexpr int kStars = 5;
// Id of the text shown in place of a price when skipping the wait costs nothing.
constexpr int kFreeText = 4901;

// An absent group gives an empty reference, which the show and hide helpers below accept, so a
// layout may leave parts out.
CWidgetRef FindIn(const mwk::gui::CBaseWidget* in, const char* name) {
    return in ? in->FindChild(std::string_view(name), true) : CWidgetRef();
}

void ShowWidget(mwk::gui::CWidget* w) {
    if (w) w->SetFlags(w->GetFlags() & ~static_cast<std::uint32_t>(WF_HIDDEN));
}

void HideWidget(mwk::gui::CWidget* w) {
    if (w) w->AddFlags(WF_HIDDEN);
}

// Hidden at the start of each RefreshItem, after which the chosen branch shows what it needs.
// "cost_value" is not among them: the buying branch shows it and the full-level branch hides it.
const char* const kLevelPrices[] = {"cost_icon_stars", "cost_icon_petcoins", "cost_icon_money", "full_upgrade",
                                    "cost_icon_stars_also", "cost_value_stars"};

}  // namespace

// A null name becomes an empty one, since a std::string cannot be built from null.
CMapHouseBaseWidget::CMapHouseBaseWidget(const char* layoutName) : m_LayoutName(layoutName ? layoutName : "") {}

// Runs in two layers: the outer call asks for the template, which comes back here with its own
// element while m_InTemplate is set. The child references are looked up only in the outer call,
// once everything is loaded.
void CMapHouseBaseWidget::Load(const mwk::core::CSettingsGroupPtr& element,
                               const mwk::core::CSettingsGroupPtr& templates) {
    if (m_InTemplate) {
        // The template's own load, reached through the factory below.
        m_TemplateElement = element.get();
        CWidget::Load(element, templates);
        return;
    }
    m_InTemplate = true;
    // Cleared so that an address left from an earlier load cannot match the element compared
    // below.
    m_TemplateElement = nullptr;
    const bool loaded = LoadTemplate(mwk::gui::CFixedString88(m_LayoutName.c_str()));
    m_InTemplate = false;
    if (!loaded)
        mwk::core::CLog::Instance()->LogMessage("game", 3, "house widget: template '%s' is missing",
                                                m_LayoutName.c_str());
    // When the outer element is the very one the template load already handled, it is not loaded a
    // second time. If the template failed, the element is loaded in any case.
    if (!loaded || element.get() != m_TemplateElement) CWidget::Load(element, templates);

    m_Normal = FindIn(this, "normal");
    m_Yellow = FindIn(this, "yellow");
    m_Red = FindIn(this, "red");
    m_Green = FindIn(this, "green");
    m_TimePad = FindIn(this, "time_pad");
    m_Info = FindIn(this, "info");
    m_InfoClose = FindIn(this, "info_close");
    m_Open = FindIn(this, "open");
    m_Upgrade = FindIn(this, "upgrade");
    m_SpeedUp = FindIn(this, "upgrade_speed_up");
    m_Icon = FindIn(this, "icon");
    m_ProductIconOut = FindIn(this, "product_icon_out");
    m_LockedIcon = FindIn(this, "locked_icon");
    // The icon's image is paused if it has a timer, so it stands still from the start.
    if (auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(m_Icon.Get()))
        if (icon->GetImage().GetTimer()) icon->GetImage().SetPaused(true);
    // The normal state from the start: the layout only hides the other states' buttons, and a
    // hidden button still takes presses ("Back" lies on "?").
    EnterNormalState();
}

// Looks at the widget's own flag only; a widget under a hidden parent still counts as visible
// here. A missing widget is not visible.
bool CMapHouseBaseWidget::Visible(const CWidgetRef& ref) { return ref && (ref->GetFlags() & WF_HIDDEN) == 0; }

void CMapHouseBaseWidget::ShowGroup(const CWidgetRef& ref) { ShowWidget(ref.Get()); }

// Clears the ground for a new state: groups, buttons and icons all go, so each state has to show
// again whatever it wants, icons included.
void CMapHouseBaseWidget::HideStates() {
    for (const CWidgetRef* group : {&m_Normal, &m_Yellow, &m_Red, &m_Green, &m_TimePad}) HideWidget(group->Get());
    for (const char* button : {"info", "info_close", "open", "upgrade", "upgrade_speed_up"})
        HideChildWidget(button);
    for (const CWidgetRef* icon : {&m_Icon, &m_ProductIconOut, &m_LockedIcon}) HideWidget(icon->Get());
}

// Does nothing unless another state's group is showing. Repeated refreshes therefore leave the
// normal state's buttons alone, as hiding one would drop a press in progress.
void CMapHouseBaseWidget::ShowNormalState() {
    if (!Visible(m_Yellow) && !Visible(m_Green) && !Visible(m_Red)) return;
    EnterNormalState();
}

// Has no such test, because right after loading no other group need be visible and ShowNormalState
// would return without hiding the buttons.
void CMapHouseBaseWidget::EnterNormalState() {
    HideStates();
    ShowGroup(m_Normal);
    ShowChildWidget("info");
}

// Keeps the "info" button, so the description can still be opened during an alarm.
void CMapHouseBaseWidget::ShowAlarmState() {
    if (Visible(m_Red)) return;
    HideStates();
    ShowChildWidget("info");
    ShowGroup(m_Red);
}

// The texts are written only on entering the state; a title changed while the info is open appears
// the next time it is opened.
void CMapHouseBaseWidget::ShowInfoState(const std::wstring& title, const std::wstring& description) {
    if (Visible(m_Yellow)) return;
    HideStates();
    game::SetChildText(this, "info_title", title);
    game::SetChildText(this, "info_description", description);
    ShowGroup(m_Yellow);
    ShowChildWidget("info_close");
}

// Leaves all buttons and icons hidden; RefreshItem adds the speed-up button and the icons
// afterwards.
void CMapHouseBaseWidget::ShowUpgradingState() {
    if (Visible(m_Green)) return;
    HideStates();
    ShowGroup(m_Green);
}

void CMapHouseBaseWidget::ShowIcons() {
    ShowWidget(m_Icon.Get());
    ShowWidget(m_ProductIconOut.Get());
}

void CMapHouseBaseWidget::ShowLockedIcon() { ShowWidget(m_LockedIcon.Get()); }

// Must come before "need_resources" is sent, so that the kind and amount are in place when the
// window handles the event.
void CMapHouseBaseWidget::SetNeed(int kind, int amount) {
    m_NeedKind = kind;
    m_NeedAmount = amount;
}

void CMapHouseBaseWidget::SetIcon(const mwk::core::CFixedString88& imageId) {
    auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(m_Icon.Get());
    if (!icon) return;
    // Refreshes ask for the same icon over and over, so an unchanged id is skipped. m_IconSet lets
    // the first call through even if the id equals the initial m_IconId.
    if (m_IconSet && m_IconId == imageId) return;
    m_IconSet = true;
    m_IconId = imageId;
    icon->SetImage(imageId);
}

// The normal and upgrading groups each have their own "title" child, so each is searched
// separately; the alarm group calls it "alarm_title". The info title comes with ShowInfoState.
void CMapHouseBaseWidget::SetTitle(const std::wstring& title) {
    for (const CWidgetRef* group : {&m_Normal, &m_Green})
        if (*group) game::SetChildText(group->Get(), "title", title);
    if (m_Red) game::SetChildText(m_Red.Get(), "alarm_title", title);
}

void CMapHouseBaseWidget::SetTimer(int seconds) { game::SetChildText(this, "upgrade_timer", FormatDuration(seconds)); }

void CMapHouseBaseWidget::SetProgress(float value) {
    if (!m_Green) return;
    if (auto* bar = dynamic_cast<mwk::gui::CProgressBarWidget*>(FindIn(m_Green.Get(), "upgrade_progress").Get()))
        bar->SetProgress(value);
}

// Lights the levels already reached and, during an upgrade, blinks the one being built. With level
// 2 of 5, next is 3: stars 1 and 2 are on, 3 to 5 are off, and star 3 blinks in the green group.
// At level 5 of 5, next is 5 and hasNext is false, so all five are on.
void CMapHouseBaseWidget::SetStars(int next, int count, bool hasNext) {
    // The normal group wins if it is visible. With the info or alarm showing, neither test makes
    // it green and the hidden normal group is filled.
    const bool green = !Visible(m_Normal) && Visible(m_Green);
    mwk::gui::CWidget* group = green ? m_Green.Get() : m_Normal.Get();
    // Dropped first, so a star of the earlier group or level stops being animated by Update.
    m_BlinkingStar = CWidgetRef();
    if (!group) return;
    char name[16];
    // All three pictures of every star are hidden before any is shown, otherwise "on" and "off"
    // could lie over each other after a level change.
    for (int k = 1; k <= kStars; ++k)
        for (const char* set : {"on", "off", "this"}) {
            std::snprintf(name, sizeof name, "star%d_%s", k, set);
            HideWidget(FindIn(group, name).Get());
        }
    for (int k = 1; k <= std::min(count, kStars); ++k) {
        const bool lit = k < next || (k == next && !hasNext);
        std::snprintf(name, sizeof name, "star%d_%s", k, lit ? "on" : "off");
        ShowWidget(FindIn(group, name).Get());
        if (k == next && hasNext && green) {
            std::snprintf(name, sizeof name, "star%d_this", k);
            m_BlinkingStar = FindIn(group, name);
            ShowWidget(m_BlinkingStar.Get());
        }
    }
}

void CMapHouseBaseWidget::Update() {
    CWidget::Update();
    const int now = mwk::core::CTimeSystem::Instance()->GetTime();
    // Refreshing reads the profile and rewrites many children, so it runs at most once per
    // kRefreshMs, while the blinking below moves every frame.
    if (now - m_LastRefresh > kRefreshMs) {
        m_LastRefresh = now;
        Refresh();
    }
    auto* star = dynamic_cast<mwk::gui::CImageWidget*>(m_BlinkingStar.Get());
    if (!star) return;
    m_BlinkAlpha += m_BlinkStep;
    // Past either end the value is pulled back to 0 or 1 and the direction turns, so the star
    // fades in and out without its alpha leaving the range.
    if (m_BlinkAlpha < 0.0f || m_BlinkAlpha > 1.0f) {
        m_BlinkAlpha = std::clamp(m_BlinkAlpha, 0.0f, 1.0f);
        m_BlinkStep = -m_BlinkStep;
    }
    mwk::misc::CColor colour = star->GetImage().GetColor();
    // Scales 0..1 to 0..255, so 0.5 becomes 127. Only the alpha of the copied colour changes
    // before it is put back.
    colour.a = static_cast<std::int16_t>(m_BlinkAlpha * 255.0f);
    star->GetImage().SetColor(colour);
}

int CMapHouseBaseWidget::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return CWidget::OnEvent(name, sender);
    const std::string id = sender->GetName().Str();
    // Presses of other children go on to the base class; only these five belong to the house.
    if (id != "info" && id != "info_close" && id != "upgrade" && id != "open" && id != "upgrade_speed_up")
        return CWidget::OnEvent(name, sender);
    // A press that is turned down changes nothing, yet it still counts as handled and still
    // refreshes the widget.
    if (TakesPress(id)) {
        // Only the flag changes here; RefreshItem reads it and switches the groups, so there is
        // one place that decides the state.
        if (id == "info")
            m_InfoShown = true;
        else if (id == "info_close")
            m_InfoShown = false;
        else if (id == "upgrade_speed_up")
            SpeedUp();
        else
            BuyUpgrade(false);
    }
    // Shows the result of the press at once instead of waiting for the next timed refresh.
    Refresh();
    return 1;
}

// Climbs to the nearest window and stops there, so windows further up are not told. Without a
// window above, the event is lost.
void CMapHouseBaseWidget::SendToListener(const char* event) {
    for (mwk::gui::CBaseWidget* up = GetParent(); up; up = up->GetParent())
        if (dynamic_cast<mwk::gui::CBaseWindow*>(up)) {
            // Holds a reference during the call, since the handler may drop the widget that is
            // sending the event.
            mwk::misc::CRefHandle<CMapHouseBaseWidget> self(this);
            up->OnEvent(event, this);
            return;
        }
}

// Levels count from 1 to 6. With withReal only the price in crystals matters, and one below 1
// always passes. Otherwise keys are tested before stars and only the first shortage is stored: a
// price of 10 keys and 3 stars against 12 keys and 1 star stores a need of 2 stars. A missing
// profile or a level out of range gives false without an event.
bool CMapHouseBaseWidget::CheckPrice(const ShopItem& item, int level, bool withReal) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || level < 1 || level > 6) return false;
    const ShopItem::Level& price = item.levels[level - 1];
    const Counters& counters = profile->GetCounters();
    if (withReal) {
        if (price.real < 1 || counters.real >= price.real) return true;
        SetNeed(kNeedReal, price.real);
    } else if (price.petcoins > 0 && counters.petcoins < price.petcoins) {
        SetNeed(kNeedPetcoins, counters.petcoins);
    } else if (price.stars > 0 && counters.stars < price.stars) {
        SetNeed(kNeedStars, price.stars - counters.stars);
    } else {
        return true;
    }
    // The shortage dialog sells what is missing of the whole price (GetItemBill).
    SendToListener("need_resources");
    return false;
}

// Finds the item's entry in the list its kind belongs to, with a limit on the index for each list.
// Null means no profile, no item, an index past the list or the Hunter kind, and callers then do
// nothing. The pointer leads into the profile's own data.
const ShopState* CMapHouseBaseWidget::ItemState() const {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || m_Item < 0) return nullptr;
    const AccountState& states = profile->GetShopStates();
    switch (GetTraits().upgrade) {
    case CNetworkProfile::UpgradeKind::Production: return m_Item < 12 ? &states.productions[m_Item] : nullptr;
    case CNetworkProfile::UpgradeKind::Outbuilding: return m_Item < 2 ? &states.outbuildings[m_Item] : nullptr;
    case CNetworkProfile::UpgradeKind::Pet: return m_Item < 4 ? &states.pets[m_Item] : nullptr;
    case CNetworkProfile::UpgradeKind::Transport: return m_Item < 2 ? &states.transports[m_Item] : nullptr;
    case CNetworkProfile::UpgradeKind::Hunter: return nullptr;
    }
    return nullptr;
}

// Uses the same kinds and limits as ItemState, so both refer to the same item. This one holds the
// prices and build times, the other the player's progress.
const ShopItem* CMapHouseBaseWidget::ItemRecord() const {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || m_Item < 0) return nullptr;
    const ServerDictionaries& shops = profile->GetShops();
    switch (GetTraits().upgrade) {
    case CNetworkProfile::UpgradeKind::Production: return m_Item < 12 ? &shops.productions[m_Item] : nullptr;
    case CNetworkProfile::UpgradeKind::Outbuilding: return m_Item < 2 ? &shops.outbuildings[m_Item] : nullptr;
    case CNetworkProfile::UpgradeKind::Pet: return m_Item < 4 ? &shops.pets[m_Item] : nullptr;
    case CNetworkProfile::UpgradeKind::Transport: return m_Item < 2 ? &shops.transports[m_Item] : nullptr;
    case CNetworkProfile::UpgradeKind::Hunter: return nullptr;
    }
    return nullptr;
}

// The index is not checked here, so callers make sure first that ItemState found an entry.
int CMapHouseBaseWidget::ItemTimeLeft() const {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return 0;
    switch (GetTraits().upgrade) {
    case CNetworkProfile::UpgradeKind::Production: return profile->GetProductionUpgradeTimeLeft(m_Item);
    case CNetworkProfile::UpgradeKind::Outbuilding: return profile->GetOutbuildingUpgradeTimeLeft(m_Item);
    case CNetworkProfile::UpgradeKind::Pet: return profile->GetPetUpgradeTimeLeft(m_Item);
    case CNetworkProfile::UpgradeKind::Transport: return profile->GetTransportUpgradeTimeLeft(m_Item);
    case CNetworkProfile::UpgradeKind::Hunter: return 0;
    }
    return 0;
}

// Without a state there is no alarm. RefreshItem acts on the result only when no upgrade is
// running and a further level exists.
int CMapHouseBaseWidget::ItemAlarm() const {
    const ShopState* state = ItemState();
    return state && (state->finished || IsHouseUpgrading(GetTraits().alarmKind, nullptr, nullptr)) ? 1 : 0;
}

// Picks the display from three numbers. Open info comes first; level equal to target and below
// count means an alarm or an offer to buy; level equal to both means fully upgraded; level
// different from target means an upgrade is running.
void CMapHouseBaseWidget::RefreshItem() {
    const ShopState* state = ItemState();
    const ShopItem* item = ItemRecord();
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!state || !item || !profile) return;
    for (const char* part : kLevelPrices) HideWidget(FindIn(this, part).Get());
    const Traits traits = GetTraits();
    const int level = state->level, target = state->target_level;
    const int count = std::clamp(item->level_count, 0, 6);
    // The level to show as coming: level 2 of 5 gives 3, while level 5 of 5 stays 5. Equality of
    // next and level therefore means that nothing is left to build.
    const int next = std::min(count, level + 1);
    // An idle house shows the icon of its present level, one being upgraded that of the coming
    // level.
    SetIcon(ItemIcon(level == target ? level : next));
    // Needed besides the call at the end, because the info and alarm branches return before
    // reaching that one.
    SetStars(next, count, next != level);
    const int alarm = ItemAlarm();
    if (m_InfoShown) {
        std::wstring name, description;
        ItemTexts(name, description);
        ShowInfoState(name, description);
        return;
    }
    if (level == target && level != count) {
        if (alarm != 0) {
            ShowAlarmState();
            // The text is written only when the alarm differs from the one last shown, not on each
            // refresh.
            if (m_ShownAlarm != alarm) {
                m_ShownAlarm = alarm;
                game::SetChildTextUtf8(this, "alarm_description", alarm == 1 ? "$531" : "$532");
            }
            return;
        }
        ShowNormalState();
        // The lock stands in for the icon, not beside it.
        if (target == 0) {
            HideWidget(m_Icon.Get());
            HideWidget(m_ProductIconOut.Get());
            ShowLockedIcon();
        } else {
            HideWidget(m_LockedIcon.Get());
            ShowIcons();
        }
        // Levels count from 1 and the array from 0, so next 3 reads levels[2]. The max keeps the
        // index from going below 0 for a next of 0.
        const ShopItem::Level& price = item->levels[std::max(next, 1) - 1];
        // Stars decide the button only when no keys are asked; a price with both goes through
        // "upgrade" and lists the stars as an addition.
        const bool byStars = price.petcoins <= 0 && price.stars > 0;
        const std::string_view buy = byStars ? std::string_view(traits.starButton) : std::string_view("upgrade");
        // Only the button that goes is hidden: hiding the one that stays, even for a moment,
        // would drop the player's press on it.
        HideChildWidget(buy == "upgrade" ? "open" : "upgrade");
        ShowChildWidget(buy);
        // Which button shows follows the price; what it says follows the house: a house not
        // built yet is built, a built one upgraded.
        const std::wstring says = level == 0 ? L"$5101" : L"$5100";
        // The cache has one caption per button, index 1 for "open" and 0 for "upgrade", so a text
        // is set only when it changes.
        if (says != m_BuyCaption[buy == "open"]) {
            m_BuyCaption[buy == "open"] = says;
            game::SetChildText(this, buy == "open" ? "open_label" : "upgrade_label", says);
        }
        if (price.petcoins > 0) {
            ShowChildWidget("cost_icon_petcoins");
            game::SetChildNumber(this, "cost_value", price.petcoins);
            // The upgrade takes the level's stars with its keys: both stand on the price line.
            if (price.stars > 0) {
                ShowChildWidget("cost_icon_stars_also");
                ShowChildWidget("cost_value_stars");
                game::SetChildNumber(this, "cost_value_stars", price.stars);
            }
        } else if (byStars) {
            ShowChildWidget("cost_icon_stars");
            game::SetChildNumber(this, "cost_value", price.stars);
        } else {
            ShowChildWidget("cost_icon_money");
            game::SetChildNumber(this, "cost_value", 999);
        }
        // Shown again explicitly, because the fully upgraded state hides it and entering the
        // normal state does not bring it back.
        ShowChildWidget("cost_value");
    } else if (level == target) {
        ShowNormalState();
        ShowChildWidget("full_upgrade");
        HideChildWidget("cost_value");
        // Both buttons go, as nothing is left to buy and either may have been showing before the
        // last level was reached.
        HideChildWidget("upgrade");
        HideChildWidget("open");
        HideWidget(m_LockedIcon.Get());
        ShowIcons();
    } else {
        ShowUpgradingState();
        const int left = ItemTimeLeft();
        SetTimer(left);
        SetSpeedUpPrice(std::max(0, profile->GetSkipTimePrice(left)));
        // Entering the upgrading state hid this button with all the others, so it has to be shown
        // afterwards.
        ShowChildWidget("upgrade_speed_up");
        HideWidget(m_LockedIcon.Get());
        ShowIcons();
        if (traits.progress) {
            // The build time belongs to the level being built: with 200 in total and 50 left the
            // bar stands at 0.75.
            const int total = target >= 1 && target <= 6 ? item->levels[target - 1].create_time : 0;
            // A level built in no time shows full rather than dividing by 0.
            SetProgress(total > 0 ? 1.0f - static_cast<float>(left) / static_cast<float>(total) : 1.0f);
        }
    }
    // The stars belong to the group now shown, which the state above may have changed.
    SetStars(next, count, next != level);
    // Comes last, when the state is settled; the info and alarm branches return earlier and do not
    // reach it.
    RefreshExtras(level, next);
}

// A skip that costs nothing says so in words: "0" beside a gem reads as a charge.
void CMapHouseBaseWidget::SetSpeedUpPrice(int price) {
    mwk::gui::CWidget* gem = FindIn(this, "speed_up_icon").Get();
    if (price > 0) {
        game::SetChildNumber(this, "cost_speed_up", price);
        // An earlier price of 0 may have hidden the gem, so a real price has to bring it back.
        ShowWidget(gem);
        return;
    }
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* free = strings ? strings->GetString(kFreeText) : nullptr;
    // The English word is the fallback when the string table or this entry is not available.
    game::SetChildText(this, "cost_speed_up", free ? std::wstring(free) : std::wstring(L"Free"));
    HideWidget(gem);
}

// Refuses while an upgrade runs or at the top level. The price is checked last because a failed
// check opens the shortage dialog, which makes sense only if the upgrade could otherwise start.
bool CMapHouseBaseWidget::BuyItem(bool withReal) {
    const ShopState* state = ItemState();
    const ShopItem* item = ItemRecord();
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!state || !item || !profile || state->level != state->target_level) return false;
    if (state->level >= std::min(item->level_count, 6)) return false;
    if (!CheckPrice(*item, state->level + 1, withReal)) return false;
    // Runs after all checks and just before the request, so a refused purchase does not trigger
    // it.
    BeforeUpgrade();
    return profile->BuyUpgrade(GetTraits().upgrade, m_Item);
}

bool CMapHouseBaseWidget::ItemResourcesBought(int kind, int amount, int real) {
    // What the dialog offered; the upgrade pays its whole price as it stands now, what is
    // missing in crystals (CNetworkProfile::StartUpgrade).
    (void)kind;
    (void)amount;
    (void)real;
    const ShopState* state = ItemState();
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!state || !profile) return false;
    const Traits traits = GetTraits();
    if (traits.refuseWhileRunning && state->level != state->target_level) return false;
    // The bill is worked out afresh, so resources that changed while the dialog was open are taken
    // into account.
    const CNetworkProfile::ResourceBill bill = GetItemBill();
    if (profile->GetCounters().real < bill.real) {
        // Depending on the house, a lack of crystals is either refused silently or reported as a
        // new need.
        if (!traits.needOnMissing) return false;
        SetNeed(kNeedReal, bill.real);
        SendToListener("need_resources");
        return false;
    }
    BeforeUpgrade();
    return profile->StartUpgrade(traits.upgrade, m_Item);
}

CNetworkProfile::ResourceBill CMapHouseBaseWidget::GetItemBill() const {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const ShopState* state = ItemState();
    const ShopItem* item = ItemRecord();
    if (!profile || !state || !item) return {};
    const int next = state->level + 1;
    // At level 6 the next would be 7, past the price array, so the bill is empty.
    if (next < 1 || next > 6) return {};
    const ShopItem::Level& price = item->levels[next - 1];
    return profile->GetResourceBill(price.stars, price.petcoins);
}

// A positive real is a price in crystals, and the result is what the player lacks of it: 30
// against 12 gives 18, and enough crystals give 0 or less. Otherwise the result comes from the
// bill, missing keys first and stars only if no keys are missing.
int CMapHouseBaseWidget::GetItemShortage(int& real) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return 0;
    const Counters& counters = profile->GetCounters();
    if (real > 0) return real - counters.real;
    const CNetworkProfile::ResourceBill bill = GetItemBill();
    return bill.missingPetcoins > 0 ? bill.missingPetcoins : bill.missingStars;
}

void CMapHouseBaseWidget::SpeedUpItem() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // The state is tested here because ItemTimeLeft passes m_Item on unchecked.
    if (!profile || !ItemState()) return;
    const int left = ItemTimeLeft();
    if (left <= 0) return;
    const int price = profile->GetSkipTimePrice(left);
    // A negative price stops the skip, while a price of 0 goes on and passes the crystal check
    // below.
    if (price < 0) return;
    if (profile->GetCounters().real < price) {
        SetNeed(kNeedReal, price);
        SendToListener("need_resources");
        return;
    }
    // As with a purchase, the hook runs only once nothing can refuse the skip on this side.
    BeforeSpeedUp();
    profile->SpeedUpUpgrade(GetTraits().upgrade, m_Item);
}

}  // namespace game
