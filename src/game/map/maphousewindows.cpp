/*
 * Builds the upgrade window for each kind of building and drives the tutorial of the first
 * production chain. A constructor sets the title, looks up the item widgets of its layout, gives
 * them their item numbers, lays the window out and only then aims the arrow from the measured
 * positions. The chain window reads upgrade progress from the profile's shop states, and for kind
 * 0 it also moves through eight tips: OnShow puts up the first, Update the later ones, and events
 * from the houses or the close button complete them. The pet window fills its pages while it is
 * constructed, and the small window at the end only informs.
 */
#include "src/game/map/maphousewindows.h"

#include "engine/core/log.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/server/accountstate.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/tableextwidget.h"

#include <cstring>
#include <string>

namespace game {

namespace {

constexpr int kMapHouseOutbuildings = 2;
constexpr int kMapHouseGarage = 4;
constexpr int kMapHousePets = 5;

// Gives null both when no widget has that name and when it is of another type, so a changed layout
// shows up as a missing item that callers test for.
template <class T>
T* FindWidget(const mwk::gui::CBaseWidget* in, const char* name) {
    return dynamic_cast<T*>(in->FindChild(std::string_view(name), true).Get());
}

// A null `a` matches nothing, since strcmp may not be given null; `b` must be a real string.
bool Is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// True for whichever tip is on screen, also one that belongs to another window. Shown(n) is the
// narrower test for a tip of this window.
bool IsTipOnScreen() {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->HasShownTip();
}

// Null without a profile or for an id outside 0..11. The pointer leads into the profile's own
// data, so callers read it at once and look it up again next time.
const ShopState* Production(int id) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    return profile && id >= 0 && id < 12 ? &profile->GetShopStates().productions[id] : nullptr;
}

}  // namespace

// Outbuildings and garage: two items, an arrow on one of them.

CMapHouseOutbuildingWindow::CMapHouseOutbuildingWindow(int index) : CMapHouseWindow("map_house_outbuilding_window") {
    SetTitleOf(kMapHouseOutbuildings);
    auto* depot = FindWidget<CMapHouseOutbuildingWidget>(this, "outbuilding_depot");
    auto* well = FindWidget<CMapHouseOutbuildingWidget>(this, "outbuilding_well");
    if (well) well->SetItem(1);
    if (depot) depot->SetItem(0);
    // The arrow's point is worked out from the positions of the widgets, so the layout has to be
    // settled before ArrowPointFor is asked.
    UpdateLayout();
    // Index 0 or 1 picks a widget; another index, such as -1, or a widget the layout lacks gives
    // null and leaves the window without an arrow.
    mwk::gui::CWidget* target = index == 0 ? static_cast<mwk::gui::CWidget*>(depot)
                                           : index == 1 ? static_cast<mwk::gui::CWidget*>(well) : nullptr;
    if (!target) {
        HideArrow();
        return;
    }
    const mwk::misc::CPoint2f p = ArrowPointFor(target);
    PointArrowAt(p.X, p.Y);
}

bool CMapHouseOutbuildingWindow::OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    const bool taken = CMapHouseWindow::OnMouseUp(p, button, modifiers, pass);
    // The arrow goes on pass 0 whether or not a widget took the release, and the base's answer is
    // returned unchanged.
    if (pass == 0) HideArrow();
    return taken;
}

CMapHouseTransportWindow::CMapHouseTransportWindow(int index) : CMapHouseWindow("map_house_garage_window") {
    SetTitleOf(kMapHouseGarage);
    auto* car = FindWidget<CMapHouseTransportWidget>(this, "garage_car");
    auto* airplane = FindWidget<CMapHouseTransportWidget>(this, "garage_airplane");
    if (car) car->SetItem(0);
    if (airplane) airplane->SetItem(1);
    UpdateLayout();
    // Chosen as in the outbuilding window: 0 the car, 1 the airplane, otherwise no target and no
    // arrow.
    mwk::gui::CWidget* target = index == 0 ? static_cast<mwk::gui::CWidget*>(car)
                                           : index == 1 ? static_cast<mwk::gui::CWidget*>(airplane) : nullptr;
    if (!target) {
        HideArrow();
        return;
    }
    const mwk::misc::CPoint2f p = ArrowPointFor(target);
    PointArrowAt(p.X, p.Y);
}

bool CMapHouseTransportWindow::OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    const bool taken = CMapHouseWindow::OnMouseUp(p, button, modifiers, pass);
    if (pass == 0) HideArrow();
    return taken;
}

// The production chain.

namespace {

// The order is the order of the tutorial: MayShow lets a tip up only after the one before it is
// done. UpdateTips, OnEvent and CloseWindow name the tips by their place here, 0 to 7, so moving
// an entry means changing those numbers too.
const char* const kTipSteps[CMapHouseProcessWindow::kTips] = {
    "powder_production_inside1", "powder_production_inside2", "powder_production_buy",
    "powder_production_speed_up", "user_close_powder_window",  "user_open_pasta_world_map",
    "pasta_production_speed_up", "user_close_pasta_window"};

}  // namespace

CMapHouseProcessWindow::CMapHouseProcessWindow(int kind, int index)
    : CMapHouseWindow("map_house_process_window"), m_Kind(kind) {
    for (int n = 0; n < kTips; ++n) m_Tips[static_cast<std::size_t>(n)] = CTutorialTip::Create(kTipSteps[n]);
    // The id of the chain's first production; the other two follow it. Kind 3 gives 6, 7, 8 and
    // kind 6 gives 9, 10, 11, all within the 0..11 that Production accepts. Kind 0 takes the
    // default.
    int first = 0;
    switch (kind) {
    case 1: first = 3; break;
    case 3: first = 6; break;
    case 6: first = 9; break;
    default: first = 0; break;
    }
    for (int n = 0; n < 3; ++n) m_Productions[static_cast<std::size_t>(n)] = first + n;
    SetTitleOf(kind);
    static const char* const kHouses[] = {"house_1", "house_2", "house_3"};
    for (int n = 0; n < 3; ++n) {
        auto* house = FindWidget<CMapHouseProcessWidget>(this, kHouses[n]);
        // A house the layout lacks leaves an empty reference here, and GetHouse then answers null
        // for it.
        m_Houses[static_cast<std::size_t>(n)] = mwk::gui::CWidgetRef(house);
        if (house) house->SetItem(m_Productions[static_cast<std::size_t>(n)]);
    }
    UpdateLayout();
    CMapHouseProcessWidget* target = index >= 0 && index < 3 ? GetHouse(index) : nullptr;
    if (!target) {
        HideArrow();
        return;
    }
    // Kept so that Update can take the arrow down once this house shows its "red" part instead of
    // a button.
    m_ArrowHouse = index;
    // While another house of the chain upgrades, the target's button is not there to point at.
    bool running = false;
    for (int id : m_Productions)
        if (const ShopState* s = Production(id)) running = running || s->level != s->target_level;
    // The level and target level differ while an upgrade is under way. Say production 0 goes from
    // 1 to 2: an arrow on house 0 still points above its button, because the upgrade is its own,
    // while an arrow on house 1 points at the centre of that house.
    const ShopState* own = Production(m_Productions[static_cast<std::size_t>(index)]);
    const bool ownRuns = own && own->level != own->target_level;
    const mwk::misc::CPoint2f p = !running || ownRuns ? AboveUpgradeButtonOf(target) : CentreOf(target);
    PointArrowAt(p.X, p.Y);
}

CMapHouseProcessWindow::~CMapHouseProcessWindow() {
    // A tip is hidden only if the manager also names it as the one on screen, so closing this
    // window does not take down a tip that another window has put up since.
    for (const CTutorialTip::Handle& tip : m_Tips)
        if (tip && tip->IsShown()) {
            const CTutorialManager* tutorial = CTutorialManager::GetExisting();
            if (tutorial && tutorial->GetShownTip() == tip) tip->Hide();
        }
}

// The first tip becomes our child window: shown once we are held, never from the constructor (the
// show's own count on us would be the only one and drop us).
void CMapHouseProcessWindow::OnShow() {
    CMapHouseWindow::OnShow();
    // Only the first chain has the tutorial. The tests for done and shown keep a second OnShow
    // from putting the same tip up again.
    if (m_Kind == 0 && !m_Tips[0]->IsDone() && !m_Tips[0]->IsShown()) m_Tips[0]->ShowWidgetAt(this, 0.0f, 0.0f, false);
}

CMapHouseProcessWidget* CMapHouseProcessWindow::GetHouse(int n) const {
    return n >= 0 && n < 3 ? dynamic_cast<CMapHouseProcessWidget*>(m_Houses[static_cast<std::size_t>(n)].Get())
                           : nullptr;
}

// Asks both the tip and the manager, because the tip's own flag does not prove that it is the one
// on screen now.
bool CMapHouseProcessWindow::Shown(int n) const {
    const CTutorialTip::Handle& tip = m_Tips[static_cast<std::size_t>(n)];
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tip && tip->IsShown() && tutorial && tutorial->GetShownTip() == tip;
}

// Tip 3, for example, may go up once tip 2 is done and as long as 3 itself is not. Tip 0 has no
// tip before it.
bool CMapHouseProcessWindow::MayShow(int n) const {
    const CTutorialTip::Handle& tip = m_Tips[static_cast<std::size_t>(n)];
    return tip && !tip->IsDone() && (n == 0 || m_Tips[static_cast<std::size_t>(n - 1)]->IsDone());
}

void CMapHouseProcessWindow::CompleteAndHide(int n) {
    const CTutorialTip::Handle& tip = m_Tips[static_cast<std::size_t>(n)];
    if (!tip) return;
    // The step is completed even when its tip is not on screen, so a player who acts ahead of the
    // tutorial still moves it forward. Only a tip that is on screen is hidden.
    if (TutorialStep* step = tip->GetStep()) step->Complete();
    if (Shown(n)) tip->Hide();
}

void CMapHouseProcessWindow::Update() {
    // The next tip goes up before the base looks for finished upgrades to show: a speed-up
    // hides its tip from a press, and a notice shown in that gap would stand over the window
    // and take every press meant for the close tip's button.
    if (m_Kind == 0) UpdateTips();
    CMapHouseWindow::Update();
    // A house that waits for the one before it in the chain shows why in place of its button:
    // the arrow has nothing there to point at, and would lie over the words.
    if (m_ArrowHouse >= 0)
        if (const CMapHouseProcessWidget* house = GetHouse(m_ArrowHouse))
            if (const mwk::gui::CWidgetRef red = house->FindChild(std::string_view("red"), true);
                red && !(red->GetFlags() & mwk::gui::WF_HIDDEN)) {
                HideArrow();
                // With -1 the search for "red" stops, so the arrow is taken down for this reason
                // only once.
                m_ArrowHouse = -1;
            }
}

// Runs on every update of the first chain and works out from the tips' progress and the shop
// states what to show, so a window opened again picks up where the player stopped. The Shown tests
// keep a tip from being put up anew each time.
void CMapHouseProcessWindow::UpdateTips() {
    auto tip = [this](int n) -> CTutorialTip& { return *m_Tips[static_cast<std::size_t>(n)]; };
    CMapHouseProcessWidget* first = GetHouse(0);
    CMapHouseProcessWidget* second = GetHouse(1);
    const ShopState* firstState = Production(m_Productions[0]);
    if (MayShow(1) && !Shown(1)) {
        const mwk::misc::CPoint2f p = CentreOf(first);
        tip(1).ShowWidgetAt(this, p.X, p.Y, true);
    }
    // A target level of 0 means the first production has not been bought. Once the purchase
    // starts, the target is above 0 and this tip is no longer put up.
    if (MayShow(2) && firstState && firstState->target_level == 0 && !Shown(2)) {
        const mwk::misc::CPoint2f p = AboveUpgradeButtonOf(first);
        tip(2).ShowWindow(this, p.X, p.Y, true, true);
    }
    if (MayShow(3)) {
        // A level above 0 means the first upgrade has finished and there is nothing left to speed
        // up, so the step is completed without waiting for the player.
        if (firstState && firstState->level > 0) {
            CompleteAndHide(3);
        } else if (!Shown(3)) {
            const mwk::misc::CPoint2f p = AboveUpgradeButtonOf(first);
            tip(3).ShowModalWindow(this, p.X, p.Y, true, true);
        }
    }
    if (MayShow(4) && !Shown(4)) {
        const mwk::misc::CPoint2f p = CentreOf(GetChildWidget("button_close"));
        tip(4).ShowWindow(this, p.X, p.Y, true, true);
    }
    // Holds for the first chain, whose ids are 0, 1, 2; the second ids of the other chains are 4,
    // 7 and 10.
    if (m_Productions[1] == 1) {
        const ShopState* secondState = Production(1);
        // Tip 5 is not put up here. The second house's "pasta_production_open_ready" completes it
        // in OnEvent, which opens the way to tip 6.
        if (MayShow(6)) {
            if (secondState && secondState->level > 0) {
                CompleteAndHide(6);
            } else if (!Shown(6)) {
                const mwk::misc::CPoint2f p = AboveUpgradeButtonOf(second);
                tip(6).ShowModalWindow(this, p.X, p.Y, true, true);
            }
        }
        if (MayShow(7) && !Shown(7)) {
            const mwk::misc::CPoint2f p = CentreOf(GetChildWidget("button_close"));
            tip(7).ShowWindow(this, p.X, p.Y, true, true);
        }
    }
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    // A tip replaces the arrow as the pointer, except "pasta_required", which leaves the arrow
    // standing.
    if (tutorial && tutorial->HasShownTip() && !tutorial->IsTipShown("pasta_required")) HideArrow();
}

int CMapHouseProcessWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    // Handling an event can close the window and drop other references to it; this one keeps the
    // object alive until the function returns.
    mwk::misc::CRefHandle<CMapHouseProcessWindow> self(this);
    // Read before the base handles the event, because that handling may itself change which tip is
    // shown.
    const bool tipOnScreen = IsTipOnScreen();
    // A purchase the player made at a tip's bidding but cannot pay for still gets its shortage
    // dialog: a tip holds the window's buttons, not what the player's press led to.
    const bool shortage = Is(name, "need_resources") || Is(name, "search_stars");
    int handled = 0;
    if (!tipOnScreen || shortage) {
        // The close button is ours: the base would close without the tutorial's say.
        if (!(Is(name, "pressed") && sender && sender->GetName().Str() == "button_close"))
            handled = CMapHouseWindow::OnEvent(name, sender);
    }
    if (Is(name, "pressed") && sender && sender->GetName().Str() == "button_close") {
        CloseWindow();
        return 1;
    }
    // The sender is tested for null first: a house missing from the layout is an empty reference,
    // which would otherwise equal a null sender.
    if (sender && sender == m_Houses[0].Get()) {
        if (Is(name, "powder_production_buy_ready")) {
            CompleteAndHide(2);
            return 1;
        }
        if (Is(name, "powder_production_speed_up_ready")) {
            CompleteAndHide(3);
            return 1;
        }
    }
    if (sender && sender == m_Houses[1].Get()) {
        if (Is(name, "pasta_production_open_ready")) {
            CompleteAndHide(5);
            HideArrow();
            return 1;
        }
        if (Is(name, "pasta_production_speed_up_ready")) {
            CompleteAndHide(6);
            return 1;
        }
    }
    return handled;
}

bool CMapHouseProcessWindow::OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    const bool taken = CMapHouseWindow::OnMouseDown(p, button, modifiers, pass);
    // Asked after the base has handled the press, so a press that takes the tip away takes the
    // arrow too.
    if (pass == 0 && !IsTipOnScreen()) HideArrow();
    return taken;
}

void CMapHouseProcessWindow::CloseWindow() {
    if (!IsTipOnScreen()) {
        Close();
        return;
    }
    // Set in both branches that go on to the follow-up; the remaining branch returns before it is
    // used.
    const char* followUp = nullptr;
    if (Shown(4)) {
        CompleteAndHide(4);
        followUp = "powder_production_map";
    } else if (Shown(7)) {
        CompleteAndHide(7);
        followUp = "pasta_required";
    } else {
        // A tip that waits on the player (to buy, to speed up) does not keep them in: it goes
        // with the window, undone, and comes back when the house is opened again.
        Close();
        return;
    }
    // The tip is created only to reach its step: completing that marks the follow-up as done
    // without this window ever showing it.
    CTutorialTip::Handle next = CTutorialTip::Create(followUp);
    if (TutorialStep* step = next->GetStep()) step->Complete();
    next->Hide();
    AddFlags(mwk::gui::WF_REMOVE);
}

// Production pets: two pages of three cells.

CMapHouseProductionPetWindow::CMapHouseProductionPetWindow() : CMapHouseWindow("map_house_prodpet_window") {
    SetTitleOf(kMapHousePets);
    // SetupPages asks FillPage for the content, and FillPage works only while this flag is set. A
    // later request for a page is ignored and cannot add the same cells twice.
    m_Building = true;
    // Rounds up: (4 + 3 - 1) / 3 = 2 pages for four pets.
    const int pages = (kPets + kCellsPerPage - 1) / kCellsPerPage;
    SetupPages(pages, 0);
    m_Building = false;
    HideArrow();
}

void CMapHouseProductionPetWindow::FillPage(int number, mwk::gui::CWidget* page) {
    if (!m_Building || !page || number < 1) return;
    UpdateLayout();
    auto* table = FindWidget<CTableExtWidget>(page, "table_pets");
    if (!table) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "pet window: page %i has no table", number);
        return;
    }
    // Page numbers start at 1. Page 1 takes cells 0 to 2; page 2 takes 3 to 5, where 3 is the last
    // pet and 4 and 5 are empty cells.
    for (int i = kCellsPerPage * (number - 1); i < kCellsPerPage * number; ++i) {
        if (i < kPets) {
            mwk::misc::CRefHandle<CMapHouseProductionPetWidget> cell(new CMapHouseProductionPetWidget(i));
            cell->LoadTemplate(mwk::gui::CFixedString88(cell->GetLayoutName().c_str()));
            cell->SetItem();
            table->AddCell(mwk::gui::CWidgetRef(cell.Get()));
        } else {
            mwk::misc::CRefHandle<CMapHouseProductionPetEmptyWidget> cell(new CMapHouseProductionPetEmptyWidget());
            cell->LoadTemplate(mwk::gui::CFixedString88(cell->GetLayoutName().c_str()));
            table->AddCell(mwk::gui::CWidgetRef(cell.Get()));
        }
    }
}

bool CMapHouseProductionPetWindow::OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    const bool taken = CMapHouseWindow::OnMouseUp(p, button, modifiers, pass);
    if (pass == 0) HideArrow();
    return taken;
}

// A house not yet available.

CMapHouseWillBeWindow::CMapHouseWillBeWindow(int house) : m_House(house) {
    // A missing layout is only logged; the window is still made.
    if (!LoadTemplate(mwk::gui::CFixedString88("willbe_maphouse_dialog")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", "willbe_maphouse_dialog");
    const MapHouseConfig& config = CGameConstants::GetInstance().GetMapHouseConfig(house);
    SetChildImage("icon", config.icon_image);
    SetChildText("title", config.name);
}

CMapHouseWillBeWindow* CMapHouseWillBeWindow::Show(CWindow* parent, int house) {
    if (!parent) return nullptr;
    auto* window = new CMapHouseWillBeWindow(house);
    // Holds the new window while it is measured and centred, until the parent takes it as a child.
    // Without it, a passing reference could be the only one and delete the window on release.
    mwk::misc::CRefHandle<CMapHouseWillBeWindow> hold(window);
    window->UpdateLayout();
    CenterOver(window, parent);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window));
    return window;
}

int CMapHouseWillBeWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    (void)sender;
    // The sender does not matter: a press from any widget closes the window, and other events are
    // left unhandled.
    if (!Is(name, "pressed")) return 0;
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

}  // namespace game
