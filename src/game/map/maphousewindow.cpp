/*
 * Runs the upgrade window shared by all building kinds and answers whether a building is being
 * upgraded. The open functions turn a kind or house type into the matching window and hand it to
 * the parent. Widgets inside send their events up to OnEvent, which opens the shortage dialog or a
 * shop over the window and routes a purchase back to the widget that asked. Update applies
 * finished upgrades from the notification queue while nothing else covers the window. Callbacks
 * may outlive the window, so they check the shared m_Alive flag first.
 */
#include "src/game/map/maphousewindow.h"

#include "engine/core/log.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/maphousebasewidget.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/accountstate.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/serverdicts.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/shortagedialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace game {

namespace {

using UpgradeKind = CNetworkProfile::UpgradeKind;

bool Is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// The items of a building kind in the order the upgrade query takes them.
std::vector<std::pair<UpgradeKind, int>> ItemsOfKind(int kind) {
    // Order matters when several items are busy, because IsHouseUpgrading keeps the times of the
    // last one: for kind 0, production 1 overrides 2, and 2 overrides 0.
    auto productions = [](int a, int b, int c) {
        return std::vector<std::pair<UpgradeKind, int>>{
            {UpgradeKind::Production, a}, {UpgradeKind::Production, b}, {UpgradeKind::Production, c}};
    };
    switch (kind) {
    case 0: return productions(0, 2, 1);
    case 1: return productions(3, 4, 5);
    case 2: return {{UpgradeKind::Outbuilding, 0}, {UpgradeKind::Outbuilding, 1}};
    case 3: return productions(6, 7, 8);
    case 4: return {{UpgradeKind::Transport, 0}, {UpgradeKind::Transport, 1}};
    case 5: return {{UpgradeKind::Pet, 0}, {UpgradeKind::Pet, 1}, {UpgradeKind::Pet, 2}, {UpgradeKind::Pet, 3}};
    case 6: return productions(9, 10, 11);
    default: return {};
    }
}

// Pairs the account's state of an item with its dictionary record. The item is used as an index
// unchecked, so it must come from ItemsOfKind; Hunter has no entry there and yields two nulls. The
// pointers lead into the profile and should not be kept.
std::pair<const ShopState*, const ShopItem*> Lookup(const CNetworkProfile& profile, UpgradeKind kind, int item) {
    const AccountState& s = profile.GetShopStates();
    const ServerDictionaries& d = profile.GetShops();
    switch (kind) {
    case UpgradeKind::Production: return {&s.productions[item], &d.productions[item]};
    case UpgradeKind::Outbuilding: return {&s.outbuildings[item], &d.outbuildings[item]};
    case UpgradeKind::Pet: return {&s.pets[item], &d.pets[item]};
    case UpgradeKind::Transport: return {&s.transports[item], &d.transports[item]};
    case UpgradeKind::Hunter: break;
    }
    return {nullptr, nullptr};
}

}  // namespace

// Both outputs may be null. They are written even when nothing is being upgraded, as 0 and 0, and
// the same holds without a profile.
bool IsHouseUpgrading(int kind, int* elapsed, int* total) {
    int done = 0, all = 0;
    bool upgrading = false;
    if (const CNetworkProfile* profile = CNetworkProfile::GetExisting()) {
        for (const auto& [upgrade, index] : ItemsOfKind(kind)) {
            const auto [state, item] = Lookup(*profile, upgrade, index);
            // A finished upgrade still counts as upgrading while its flag is set.
            if (!state || !item || (!state->unfinished && !state->finished)) continue;
            upgrading = true;
            const int target = state->target_level;
            // A target level outside 1 to 6 has no record and gives a total of 0; the maximum also
            // keeps the upper bound of the clamp below from falling under its lower one.
            all = target >= 1 && target <= 6 ? std::max(0, item->levels[target - 1].create_time) : 0;
            // With a start at 1000 and a total of 300, server time 1120 gives 120, 900 gives 0 and
            // 1400 gives 300.
            done = std::clamp(profile->GetServerTime() - state->start_time, 0, all);
            // A finished wait reports the whole time, whatever the clocks say.
            if (state->finished) done = all;
        }
    }
    if (elapsed) *elapsed = done;
    if (total) *total = all;
    return upgrading;
}

void InstallHouseUpgradeQuery() {
    // The lambda captures nothing, so the map view can keep it without any window having to stay
    // alive.
    CMapView::SetHouseUpgradeQuery([](int house, int& elapsed, int& total) {
        return IsHouseUpgrading(house, &elapsed, &total);
    });
}

CMapHouseWindow::CMapHouseWindow(const char* layoutName) {
    // A missing layout is only logged; the window is still built, without the template's children.
    if (!LoadTemplate(mwk::gui::CFixedString88(layoutName)))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "house window: layout '%s' is missing", layoutName);
    ShowAskFriends(this, "ask_petcoins");
}

// Handlers hold the flag weakly. Clearing it also covers the moment when destruction has begun but
// the flag itself still exists.
CMapHouseWindow::~CMapHouseWindow() { *m_Alive = false; }

void CMapHouseWindow::Update() {
    CDragBoxWidget::Update();
    CNotificationManager* notifications = CNotificationManager::GetInstance();
    // An open child window or a tutorial tip holds the queue back, so the notification is neither
    // applied nor shown until a later frame finds the window free.
    if (!notifications || notifications->GetCount() < 1 || GetChildWindow()) return;
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    if (tutorial && tutorial->HasShownTip()) return;
    NotificationInfo* first = notifications->GetAt(0);
    // Only the head of the queue is looked at, and types other than 1 to 4 are left alone.
    if (!first || first->type < 1 || first->type > 4) return;
    // A finished upgrade becomes the item's level once, before the player is told of it.
    notifications->Apply(first);
    CMapNotificationWindow::Show(this, first);
}

CMapHouseWindow* CMapHouseWindow::Open(CWindow* parent, int kind, int index) {
    if (!parent || kind < 0 || kind >= kKinds) return nullptr;
    CMapHouseWindow* window = nullptr;
    switch (kind) {
    case 2: window = new CMapHouseOutbuildingWindow(index); break;
    case 4: window = new CMapHouseTransportWindow(index); break;
    case 5: window = new CMapHouseProductionPetWindow(); break;
    // The production kinds 0, 1, 3 and 6 come here, and unlike the others they need the kind as
    // well as the index.
    default: window = new CMapHouseProcessWindow(kind, index); break;
    }
    // The handle keeps the new window alive through layout and until the parent has taken it.
    // Layout comes before centring, which depends on the window's size. The caller gets a plain
    // pointer and owns nothing.
    mwk::misc::CRefHandle<CMapHouseWindow> hold(window);
    window->UpdateLayout();
    CenterOver(window, parent);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window));
    return window;
}

CMapHouseWindow* CMapHouseWindow::OpenForHouseType(CWindow* parent, int houseType, int neededLevel) {
    (void)neededLevel;
    const int kind = CNetworkProfile::ProductionHouseKind(houseType);
    // The remainder is the place within the chain of three: house type 7 opens its chain's window
    // at index 1.
    return kind < 0 ? nullptr : Open(parent, kind, houseType % 3);
}

CMapHouseWindow* CMapHouseWindow::OpenOutbuilding(CWindow* parent, int which, int neededLevel) {
    (void)neededLevel;
    // The check keeps a wrong index from reaching the window; the caller then gets null.
    return which == 0 || which == 1 ? Open(parent, 2, which) : nullptr;
}

CMapHouseWindow* CMapHouseWindow::OpenGarage(CWindow* parent, int which, int neededLevel) {
    (void)neededLevel;
    return which == 0 || which == 1 ? Open(parent, 4, which) : nullptr;
}

void CMapHouseWindow::SetTitleOf(int house) {
    SetChildText("title", CGameConstants::GetInstance().GetMapHouseConfig(house).name);
}

void CMapHouseWindow::HideArrow() { HideChildWidget("arrow"); }

void CMapHouseWindow::PointArrowAt(float x, float y) {
    mwk::gui::CWidget* arrow = GetChildWidget("arrow");
    if (!arrow) return;
    // The arrow is raised by its own height so that it stands on the point: y 300 with an arrow 80
    // high gives 220.
    arrow->SetPosXY(x, y - arrow->GetActualSize().height);
}

// Subtracting the window's absolute position turns the result into window coordinates, as
// PointArrowAt needs. A window at (100, 50) and a widget of 80 by 40 at (300, 250) give (240,
// 220). A null widget gives the origin.
mwk::misc::CPoint2f CMapHouseWindow::CentreOf(const mwk::gui::CBaseWidget* widget) const {
    if (!widget) return {0.0f, 0.0f};
    mwk::misc::CPoint2f at, origin;
    widget->GetAbsolutePos(at, true);
    GetAbsolutePos(origin, true);
    const auto& size = widget->GetActualSize();
    return {at.X - origin.X + size.width * 0.5f, at.Y - origin.Y + size.height * 0.5f};
}

mwk::misc::CPoint2f CMapHouseWindow::AboveUpgradeButtonOf(const mwk::gui::CBaseWidget* widget) const {
    if (!widget) return {0.0f, 0.0f};
    const mwk::gui::CWidgetRef button = widget->FindChild(std::string_view("upgrade"), true);
    // A widget without an "upgrade" child is pointed at itself.
    const mwk::gui::CBaseWidget* target = button ? button.Get() : widget;
    const mwk::misc::CPoint2f centre = CentreOf(target);
    // A gap of a hundredth of the screen's height: the button's ring stays plain.
    const float gap = static_cast<float>(GetScreenSizes().screenHeight) * 0.01f;
    // Half the height leads from the centre to the top edge, and the gap goes above it: centre y
    // 220, height 40 and a screen 800 high give 220 - 20 - 8 = 192.
    return {centre.X, centre.Y - target->GetActualSize().height * 0.5f - gap};
}

mwk::misc::CPoint2f CMapHouseWindow::ArrowPointFor(const mwk::gui::CBaseWidget* widget) const {
    // An item that cannot be upgraded now shows its alarm where its button stands: the arrow
    // points at the item, clear of the alarm's words.
    const mwk::gui::CWidgetRef alarm = widget ? widget->FindChild(std::string_view("red"), true) : mwk::gui::CWidgetRef();
    bool alarmShown = alarm.Get() != nullptr;
    // A hidden parent hides the alarm even when its own flag is clear, so each level up to the
    // item is tested. The item's own flag is not.
    for (const mwk::gui::CBaseWidget* w = alarm.Get(); w && w != widget; w = w->GetParent())
        alarmShown = alarmShown && !(w->GetFlags() & mwk::gui::WF_HIDDEN);
    return alarmShown ? CentreOf(widget) : AboveUpgradeButtonOf(widget);
}

int CMapHouseWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    mwk::misc::CRefHandle<CMapHouseWindow> self(this);  // a window opened over us may replace us
    // The base class sees every event first, and its answer is returned for whatever is not
    // handled below.
    const int handled = CDragBoxWidget::OnEvent(name, sender);
    if (!CNetworkProfile::GetExisting()) return handled;
    if (Is(name, "need_resources")) {
        auto* widget = dynamic_cast<CMapHouseBaseWidget*>(sender);
        if (!widget) return handled;
        // The buy handler copies this handle, so the widget stays alive as long as the dialog can
        // still call it.
        mwk::misc::CRefHandle<CMapHouseBaseWidget> house(widget);
        const int kind = widget->GetNeedKind();
        const auto buy = [house](int& k, int& amount, int& real) { return house->OnResourcesBought(k, amount, real); };
        // Missing crystals cannot be covered by paying in crystals, so this need gets its own
        // dialog with the widget's shortage figure instead of a bill.
        if (kind == CMapHouseBaseWidget::kNeedReal) {
            int amount = widget->GetNeedAmount();
            const int shortage = widget->GetShortage(amount);
            if (CNoMoreResourcesDialog* dialog = CNoMoreResourcesDialog::Show(this, kind, 0, shortage, nullptr))
                dialog->SetBuyHandler(buy);
            return 1;
        }
        // Keys or stars short: one dialog names every kind missing of the whole price and sells
        // them for one price in crystals, the held part going with it.
        const CNetworkProfile::ResourceBill bill = widget->GetBill();
        // The bill is worked out anew, so if nothing is missing any more the event ends here
        // without a dialog.
        if (!bill.Short()) return 1;
        if (CNoMoreResourcesDialog* dialog = CNoMoreResourcesDialog::Show(this, bill, "Dokupka"))
            dialog->SetBuyHandler(buy);
        return 1;
    }
    if (Is(name, "search_stars")) {
        AddFlags(mwk::gui::WF_REMOVE);
        CTutorialManager* tutorial = CTutorialManager::GetInstance();
        TutorialStep* step = tutorial ? tutorial->GetStep("get_stars") : nullptr;
        // A missing manager or step counts as not done, so the tip is shown then too, provided the
        // owner is the map window.
        if (!(step && step->IsDone()))
            if (auto* map = dynamic_cast<CMapWindow*>(GetOwner())) map->ShowStarsTip();
        return 1;
    }
    if (!Is(name, "pressed") || !sender) return handled;
    const std::string id = sender->GetName().Str();
    if (id == "button_close") {
        AddFlags(mwk::gui::WF_REMOVE);
    } else if (id == "add_petcoins") {
        if (CMapMiniBillingWindow* shop = CMapMiniBillingWindow::Show(this, CMapMiniBillingWindow::kKeys))
            shop->AddCloseCallback(&CMapMiniBillingWindow::HandleResult, this);
    } else if (id == "add_stars") {
        if (CNoMoreStarsWindow* stars = CNoMoreStarsWindow::Show(this, 0)) {
            // The stars window may close after this one is gone, so the handler takes a weak
            // reference to the flag and touches the raw pointer only while the flag is still true.
            std::weak_ptr<bool> alive = m_Alive;
            CMapHouseWindow* window = this;
            stars->AddCloseHandler([alive, window](int result) {
                // 1: the player went to play for stars.
                if (result == 1 && !alive.expired() && *alive.lock()) window->AddFlags(mwk::gui::WF_REMOVE);
            });
        }
    } else if (id == "add_real") {
        CMapBillingWindow::Show(this, 3);
    } else if (id == "ask_petcoins") {
        if (CSocialProfile* social = CSocialProfile::GetInstance()) social->AskFriendsForResource(2);
    } else {
        // Other buttons keep the base class's answer, so their presses are not swallowed here.
        return handled;
    }
    return 1;
}

}  // namespace game
