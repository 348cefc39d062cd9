/*
 * Runs the map screen as the root window: input handlers turn touches into scroll, zoom and map
 * taps, while Update polls the profile, store and downloads once a frame and opens windows from
 * what it finds. The constructor publishes the window through a file-level pointer, builds the
 * view, then loads the template; the destructor undoes this. OnMouseDown decides whether a press
 * belongs to a widget, and the tap, drag and pinch handlers rely on that answer. A drag leaves a
 * speed and direction behind that Update plays out as a flick. Delayed work goes through one
 * action list, which advances only inside Update.
 */
#include "src/game/map/mapwindow.h"

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/imagewidget.h"
#include "engine/res/package.h"
#include "src/game/base/helpers.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/map/mapawardwindow.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindowparts.h"
#include "src/game/map/mapzoomgesture.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/downloaddialog.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/maprequests.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace game {

namespace {

// Non-owning. The constructor sets it, and the destructor clears it only if it still points to the
// window being destroyed, so a newer map is not unregistered by an older one.
CMapWindow* g_Current = nullptr;

bool isHidden(const mwk::gui::CBaseWidget* widget) { return (widget->GetFlags() & mwk::gui::WF_HIDDEN) != 0; }

ILevelPackageLoader::PackageList& mapPackages() {
    static ILevelPackageLoader::PackageList list;
    return list;
}

int nowMs() { return mwk::core::CTimeSystem::Instance()->GetTime(); }

// Matched by index with m_Tips: the constructor creates tip i from step i, so the order and the
// count of 10 must stay in line with that array.
constexpr const char* kTipSteps[10] = {
    "finish_first_level",       "description1_map",        "description2_map",        "second_level",
    "powder_production_map",    "user_close_powder_window", "user_select_third_level", "user_select_fourth_level",
    "user_select_fifth_level",  "get_stars",
};

}  // namespace

const std::array<const char*, 10>& MapPackageNames() {
    static const std::array<const char*, 10> names = {"game",    "effects_new", "awards", "cages",    "tournament",
                                                      "promo",   "stickers",    "roulet", "upgrades", "quests_giver"};
    return names;
}

// Loading assigns a new context, which drops this list's hold on the previous one. Without a
// loader the list is still non-null, just with nothing requested into it.
void LoadMapPackages(bool load) {
    ILevelPackageLoader::PackageList& list = mapPackages();
    if (!load) {
        list.reset();
        return;
    }
    list = std::make_shared<mwk::res::CPackagePrefetchCtx>();
    if (ILevelPackageLoader* loader = ILevelPackageLoader::Get())
        for (const char* name : MapPackageNames()) loader->LoadResourcePack(ILevelPackageLoader::PackId(name), list);
}

const ILevelPackageLoader::PackageList& GetMapPackages() { return mapPackages(); }

CMapWindow* CMapWindow::GetCurrent() { return g_Current; }

CMapWindow::CMapWindow() {
    for (std::size_t i = 0; i < m_Tips.size(); ++i) m_Tips[i] = CTutorialTip::Create(kTipSteps[i]);
    // A request is taken up once the map is idle: one an earlier map left (its session ended
    // first) is not this session's player's.
    GetMapWindowRequests().erase(0);

    // Has to come first, because it replaces the list that GetMapPackages hands to the next call.
    LoadMapPackages(true);
    UpdateLoadedPackages(GetMapPackages());

    // Published before the view is built and Init runs, so GetCurrent already answers this window
    // for whatever they call. The view pointer itself is still null until the next line has
    // finished.
    g_Current = this;
    m_MapView = std::make_unique<CMapView>(this);
    // The gesture gets a raw pointer to the view, so it must be destroyed before the view; the
    // destructor resets them in that order.
    m_ZoomGesture = std::make_unique<CMapZoomGesture>(m_MapView.get());

    LoadMapSingletons();
    InstallHouseUpgradeQuery();
    Init();
    if (CNetworkProfile* profile = CNetworkProfile::GetInstance()) {
        bool ownsProduction = false;
        // One production above level 0 among the 12 is enough: the player has got past these steps
        // already, so they are marked complete.
        for (int i = 0; i < 12; ++i)
            if (profile->GetAccount().productions[i].level > 0) ownsProduction = true;
        if (ownsProduction) CTutorialManager::GetInstance()->CompletePowderProductionSteps();
    }

    // New stars: the star clip is put back on its first pose half a second later.
    CNetworkProfile::SetStarsAddedHandler([](int) {
        // The handler is static and captures nothing, so it looks the map up on each call. It does
        // nothing unless that map is the application's root window.
        CMapWindow* map = GetCurrent();
        mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent();
        if (!map || !app || app->GetRootWindow().Get() != static_cast<mwk::core::IAppWindow*>(map)) return;
        map->RunDelayed(500, [map] {
            if (auto* clip = dynamic_cast<mwk::gui::CClipWidget*>(map->GetChildWidget("star_clip"))) {
                clip->GetClip().Rewind();
                clip->GetClip().Stop();
            }
        });
    });

    if (IsNewPlayer()) {
        // One millisecond moves the launch out of the constructor and into the first action update
        // after it. The application's time group is used because Render resumes the window's own
        // group only past its new-player return.
        auto* delay = new qe::actions::CDelayAction(1, mwk::core::CTimeSystem::Instance()->FindGroup("app"));
        // The list reports a finished action only with user data other than 0.
        m_Actions.Add(delay, [this](std::uintptr_t, const qe::actions::ActionHandle&) { StartFirstLevel(); }, 1, true);
    }
}

CMapWindow::~CMapWindow() {
    // Cleared only by the current map; otherwise a handler installed by a later map would be lost.
    if (g_Current == this) CNetworkProfile::SetStarsAddedHandler(nullptr);
    LoadMapPackages(false);
    m_WaitPoll = nullptr;
    m_WaitFollowUp = nullptr;
    m_WaitWindow = mwk::gui::CBaseWindowRef();
    m_ZoomGesture.reset();
    for (auto& tip : m_Tips) tip = nullptr;
    m_QuestPanel = mwk::gui::CWidgetRef();
    m_MapView.reset();
    if (g_Current == this) g_Current = nullptr;
}

void CMapWindow::Init() {
    // The template comes first, since the child lookups below find their widgets in it.
    LoadTemplate(mwk::gui::CFixedString88("bigmap_window"));
    HideChildWidget("test_button");
    for (const char* button : {"awards_button", "stickers_button"})
        if (mwk::gui::CWidget* parent = GetChildWidget(button)) game::HideChildWidget(parent, "new");
    if (mwk::gui::CWidget* panel = GetChildWidget("quest_panel")) m_QuestPanel = mwk::gui::CWidgetRef(panel);
    HideArrow();
    if (GetChildWidget("messages_count_back")) {
        HideChildWidget("messages_count_back");
        HideChildWidget("messages_count");
    }
    if (auto* clip = dynamic_cast<mwk::gui::CClipWidget*>(GetChildWidget("star_clip"))) RewindClip(clip);
    // The view already exists here, so this also sizes it to the screen and centres it. The offer
    // slots below are measured after this call so that they hold final positions.
    Relayout();
    // The offers' places as laid out for this screen, measured from its right edge, where the
    // column of offers stands on every screen.
    const char* slots[3] = {"action_noob_button", "action_vip_button", "discount_button"};
    for (int i = 0; i < 3; ++i)
        if (mwk::gui::CWidget* slot = GetChildWidget(slots[i]))
            m_OfferSlots[i] = {slot->GetPos().X - GetActualSize().width, slot->GetPos().Y};
}

bool CMapWindow::HasChildWindow() const { return static_cast<bool>(GetChildWindow()); }

// The cast gives null both for no child window and for a child of another kind, so either answers
// false.
bool CMapWindow::IsLevelRunning() const {
    return dynamic_cast<const CGameWindow*>(GetChildWindow().Get()) != nullptr;
}

// Decided by mission 1 having no stars. With no profile, or no state for that mission, the answer
// is false and the map behaves as for a returning player.
bool CMapWindow::IsNewPlayer() const {
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    const MissionState* first = profile ? profile->GetMissionState(1) : nullptr;
    return first && first->stars == 0;
}

bool CMapWindow::IsTipShown() const {
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->HasShownTip();
}

// The gate for windows that open by themselves, such as the daily bonus and the tournament.
// Pending requests or events count as busy, as their answers may still change the profile.
bool CMapWindow::IsIdle() const {
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    return !HasChildWindow() && profile && !profile->HasPendingRequests() && !profile->HasPendingEvents() &&
           !IsTipShown();
}

bool CMapWindow::IsOnTop() const {
    const mwk::core::CAppWindowRef top = mwk::gui::CGuiEnvironment::Get().GetTopWindow();
    return top.Get() == static_cast<const mwk::core::IAppWindow*>(this);
}

// Called every frame by both Render and Update, so it returns at once while a scene is open. The
// packs are requested before the scene opens, since opening it needs the list in place.
void CMapWindow::EnsureSceneOpen() {
    if (!m_MapView || m_MapView->IsSceneOpen()) return;
    LoadMapPackages(true);
    m_MapView->OpenScene();
    m_MapView->ResetAvatarPhotos(false);
}

void CMapWindow::Render(mwk::graphics::CRenderer& renderer) {
    if (isHidden(this)) return;
    if (IsLevelRunning()) {
        // The level covers the map: the map's own buttons would show beside a field narrower
        // than the screen and under the level's bars.
        if (auto* level = dynamic_cast<mwk::gui::CBaseWindow*>(GetChildWindow().Get())) level->RenderWidget(renderer);
        return;
    }
    EnsureSceneOpen();
    // A new player gets only the child windows drawn, so the map does not flash up before level 1.
    if (IsNewPlayer()) {
        if (HasChildWindow()) mwk::gui::CWindow::Render(renderer);
        return;
    }
    if (m_MapView) m_MapView->Render(renderer);
    if (m_MapView && !m_FirstFrameDrawn) {
        m_FirstFrameDrawn = true;
        mwk::core::CLog::Instance()->LogMessage("game", 1, "map: first frame drawn");
        mwk::core::CLog::Instance()->Flush();
    }
    // RunDelayed counts its delays on this group, so it is set running again once no window stands
    // over the map.
    if (!HasChildWindow() && GetTimerGroup()) GetTimerGroup()->SetPaused(false);
    mwk::gui::CWindow::Render(renderer);
}

// Pass 0 decides who owns the press: true if a widget took it and no child window is open. Later
// passes can only take that back: if pass 0 set true and a child window is open by pass 1, the
// flag drops to false.
bool CMapWindow::OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    const bool handled = CWindow::OnMouseDown(p, button, modifiers, pass);
    if (pass == 0)
        m_PressOnWidget = handled && !HasChildWindow();
    else
        m_PressOnWidget = m_PressOnWidget && !HasChildWindow();
    return handled;
}

// The primary button's release is claimed on pass 0 even when no widget wanted it.
bool CMapWindow::OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    const bool handled = CWindow::OnMouseUp(p, button, modifiers, pass);
    return handled || (button == 0 && pass == 0);
}

// Widgets are asked first; only an unhandled tap on pass 0 reaches the map, which then claims it
// whether or not it hit anything. A press that began on a widget is not offered to the map.
bool CMapWindow::OnTap(mwk::gui::CPoint2i p, int pass) {
    if (pass == 0 && m_PressOnWidget) return false;
    const bool handled = CWindow::OnTap(p, pass);
    if (pass != 0 || handled) return handled;
    if (m_MapView) m_MapView->OnTap(p.x, p.y, "");
    return true;
}

void CMapWindow::ScrollBy(float dx, float dy) {
    if (!m_MapView) return;
    const mwk::misc::CPoint2f scroll = m_MapView->GetScroll();
    m_MapView->SetScroll(scroll.X + dx, scroll.Y + dy);
}

// A shown tip cancels the drag and holds the map still. Otherwise the base window and the pressed
// widget have priority, and only what remains on pass 0 scrolls the map. Phase 1 begins, 2 moves
// and 3 ends.
bool CMapWindow::OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) {
    if (IsTipShown()) {
        m_Dragging = false;
        return false;
    }
    if (pass != 0) return CWindow::OnDrag(p, speed, phase, pass);
    if (CWindow::OnDrag(p, speed, phase, pass)) return true;
    if (m_PressOnWidget) return false;
    HideArrow();
    const int now = nowMs();
    switch (phase) {
    case 1:
        m_Dragging = false;
        m_DragStarted = true;
        // Two reference points start together: m_DragLast feeds the scroll steps, m_FlickSample
        // the speed measurement.
        m_DragLast = m_FlickSample = p;
        m_FlickSampleTime = now;
        break;
    case 2: {
        // A move without a begin seen here, for example when a tip or a widget took the start, is
        // refused, because m_DragLast would be stale.
        if (!m_DragStarted) return false;
        if (!m_Dragging) {
            const float dx = static_cast<float>(p.x - m_DragLast.x), dy = static_cast<float>(p.y - m_DragLast.y);
            // Dead zone against shaky fingers: an offset of (6, 8) is exactly 10 and still waits,
            // while (8, 8) is about 11.3 and starts the drag. m_DragLast stays put meanwhile, so
            // the first scroll step covers the whole distance and the map catches up with the
            // finger.
            if (std::sqrt(dx * dx + dy * dy) <= 10.0f) return true;
            m_Dragging = true;
        }
        ScrollBy(static_cast<float>(p.x - m_DragLast.x), static_cast<float>(p.y - m_DragLast.y));
        m_DragLast = p;
        // Two moves can fall within the same millisecond; skipping the second avoids dividing by
        // zero and keeps the older sample for the next move.
        if (now > m_FlickSampleTime) {
            const float dt = static_cast<float>(now - m_FlickSampleTime) / 1000.0f;
            const float sx = static_cast<float>(p.x - m_FlickSample.x), sy = static_cast<float>(p.y - m_FlickSample.y);
            const float d = std::sqrt(sx * sx + sy * sy);
            // Units per second: a move of (30, 40) in 20 ms is 50 / 0.02 = 2500, with direction
            // (0.6, 0.8). A move of zero length sets the speed to 0, which stops the flick, but
            // keeps the last direction, as 0 / 0 has none.
            m_FlickSpeed = d / dt;
            if (d > 0.0f) {
                m_FlickDirX = sx / d;
                m_FlickDirY = sy / d;
            }
            m_FlickSample = p;
            m_FlickSampleTime = now;
        }
        break;
    }
    case 3:
        // The flick speed is left as last measured; with m_Dragging false, Update takes over and
        // lets the map glide on.
        m_Dragging = false;
        m_DragStarted = false;
        break;
    default:
        break;
    }
    return true;
}

// The base window sees the gesture first, but its answer counts only on later passes or under a
// child window. On pass 0 over the bare map the zoom follows the pinch and the gesture is claimed
// either way.
bool CMapWindow::OnGestureD(mwk::gui::CPoint2i p, float value, void* recogniser, int phase, int pass) {
    if ((pass == 0 && m_PressOnWidget) || IsTipShown() || IsArrowShown()) return false;
    const bool handled = CWindow::OnGestureD(p, value, recogniser, phase, pass);
    if (pass != 0 || HasChildWindow()) return handled;
    if (m_ZoomGesture) {
        if (phase == 1) m_ZoomGesture->Begin(p, value);
        else if (phase == 2) m_ZoomGesture->Change(p, value);
        else if (phase == 3) m_ZoomGesture->End(p, value);
    }
    return true;
}

void CMapWindow::OnShow() {
    CWindow::OnShow();
    if (m_MapView) m_MapView->ResizeToScreen();
}

void CMapWindow::Relayout() {
    CWindow::Relayout();
    // The counters' bar spans the screen, whatever its shape, so the scene passes under it.
    if (mwk::gui::CWidget* bar = GetChildWidget("top_back")) {
        bar->SetPosXY(0.0f, 0.0f);
        bar->SetSize(GetActualSize().width, bar->GetSize().height);
    }
    // So does the buttons' bar, down to the screen's bottom edge.
    if (mwk::gui::CWidget* bar = GetChildWidget("bottom_back")) {
        const float top = bar->GetPos().Y;
        bar->SetPosXY(0.0f, top);
        // The height runs from the bar's own top to the screen's bottom: a top of 700 on a screen
        // 768 high gives 68. A top below the screen's edge gives 0 instead of a negative size.
        bar->SetSize(GetActualSize().width, std::max(0.0f, GetActualSize().height - top));
    }
    if (!m_MapView) return;
    // A new screen shape: the view takes it, then the scroll limits follow.
    m_MapView->ResizeToScreen();
    m_MapView->CenterOnCurrentMission();
}

// The flag is only a request. Update carries it out on the first frame without a child window,
// which is after the dialog has gone.
void CMapWindow::Close() {
    m_CenterPending = true;
    ShowOptionsDialog();
}

// The callable runs from m_Actions.Update within this window's Update, so it waits while the
// window is hidden. A negative delay counts as 0, and an empty callable is logged and dropped. The
// user data of 1 is needed for the finished action to be reported.
void CMapWindow::RunDelayed(int delayMs, Callable callable) {
    if (!callable) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "CMapWindow::RunDelayed: nothing to run");
        return;
    }
    auto* delay = new qe::actions::CDelayAction(static_cast<std::uint32_t>(std::max(0, delayMs)), GetTimerGroup());
    m_Actions.Add(
        delay, [callable = std::move(callable)](std::uintptr_t, const qe::actions::ActionHandle&) { callable(); }, 1,
        true);
}

void CMapWindow::CenterOnMission(int mission) {
    if (m_MapView) m_MapView->CenterOnMission(mission);
}

void CMapWindow::UpdateQuestPanel() {
    if (m_QuestPanel) UpdateQuestsPanel(m_QuestPanel.Get());
}

// One wait at a time: a second call replaces the poll and the follow-up, so the earlier follow-up
// does not run, and the dialog already up is reused. Without a poll nothing changes and the
// follow-up is ignored.
void CMapWindow::WaitWhile(std::function<bool()> poll, Callable followUp) {
    if (!poll) return;
    m_WaitPoll = std::move(poll);
    m_WaitFollowUp = std::move(followUp);
    if (!m_WaitWindow) m_WaitWindow = mwk::gui::CBaseWindowRef(CWaitDialog::Show(this));
}

void CMapWindow::CheckWaitDialog() {
    if (!m_WaitWindow || !m_WaitPoll) return;
    if (m_WaitPoll()) return;
    // All wait state moves into locals before the follow-up runs, so the follow-up may call
    // WaitWhile itself: it finds an empty slot and gets its own dialog. The old dialog closes
    // last, through the local reference, and so cannot take the new one with it.
    Callable followUp = std::move(m_WaitFollowUp);
    m_WaitPoll = nullptr;
    m_WaitFollowUp = nullptr;
    mwk::gui::CBaseWindowRef wait = m_WaitWindow;
    m_WaitWindow = mwk::gui::CBaseWindowRef();
    if (followUp) followUp();
    if (auto* dialog = dynamic_cast<CWindow*>(wait.Get())) dialog->Close();
}

// Forgets the dialog once it has closed by itself, so UpdateDownloads does not use a dead pointer
// and may open another while the download goes on.
void CMapWindow::OnContentDialogClosed(void* window, int) {
    if (auto* map = static_cast<CMapWindow*>(window)) map->m_ContentDialog = nullptr;
}

// Runs for any result of the update dialog: the session is ended first, then the reload is
// requested.
void CMapWindow::OnUpdateDialogClosed(void*, int) {
    if (CNetworkProfile* profile = CNetworkProfile::GetInstance()) profile->Logout();
    if (auto controller = DownloadController::GetInstance()) controller->RequestReload();
}

// The time left is life_time + last_life_time - server time: with 1800, 10000 and 10600 it is
// 1200. At full lives the text is set once and m_LivesFullShown spares the later frames; dropping
// below the maximum rearms it.
void CMapWindow::UpdateLives() {
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    const Counters& counters = profile->GetCounters();
    const DictConstants& constants = profile->GetConstants();
    if (counters.lives < constants.life_max) {
        m_LivesFullShown = false;
        // A last life long past counts down from 0, never below.
        const int left = std::max(0, constants.life_time + counters.last_life_time - profile->GetServerTime());
        SetChildText("user_live_time", FormatClock(left, true));
    } else if (!m_LivesFullShown) {
        SetChildText("user_live_time", L"$2");
        m_LivesFullShown = true;
    }
}

void CMapWindow::UpdateBadge(const char* button, bool shown) {
    mwk::gui::CWidget* parent = GetChildWidget(button);
    mwk::gui::CWidget* badge = parent ? game::GetChildWidget(parent, "new") : nullptr;
    if (!badge) return;
    if (!shown) {
        game::HideChildWidget(parent, "new");
        return;
    }
    // Only a badge that is about to appear gets a new start frame. This runs every frame, so
    // restarting a visible one would keep its animation from playing.
    if (isHidden(badge)) StartBadgeAtRandomFrame(badge);
    game::ShowChildWidget(parent, "new");
}

// Both state widgets are hidden first and at most one is shown again: "soon" while the tournament
// is locked, "zzz" when it is unlocked but not running, and neither while it runs, when the timer
// shows instead.
void CMapWindow::UpdateTournament() {
    HideChildWidget("zzz");
    HideChildWidget("soon");
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    const TournamentView view = ReadTournament(*profile);
    // Without a tournament in the profile the values from the last one read stay in use.
    if (view.hasTournament) {
        m_TournamentRunning = view.running;
        m_TournamentTimeLeft = view.timeLeft;
        m_TournamentReport = view.pendingReport;
    }
    mwk::gui::CWidget* button = GetChildWidget("tournament_button");
    if (profile->IsTournamentUnlocked()) {
        if (m_TournamentRunning) {
            if (button && game::SetChildText(button, "timer", FormatClock(m_TournamentTimeLeft, false)))
                game::ShowChildWidget(button, "timer");
        } else {
            if (button) game::HideChildWidget(button, "timer");
            ShowChildWidget("zzz");
        }
        if (button) {
            if (m_TournamentRunning && m_TournamentReport)
                game::ShowChildWidget(button, "new");
            else
                game::HideChildWidget(button, "new");
        }
    } else {
        if (button) {
            game::HideChildWidget(button, "timer");
            game::HideChildWidget(button, "new");
        }
        ShowChildWidget("soon");
    }
}

// The count and its backing are switched together, so the backing's flag speaks for both and they
// are touched only when the state changes. The number itself is written on every call with mail.
void CMapWindow::UpdateMailbox() {
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    const int n = static_cast<int>(profile->GetMessages().size());
    mwk::gui::CWidget* back = GetChildWidget("messages_count_back");
    if (!back) return;
    if (n < 1) {
        if (!isHidden(back)) {
            HideChildWidget("messages_count_back");
            HideChildWidget("messages_count");
        }
        return;
    }
    SetChildNumber("messages_count", n);
    if (isHidden(back)) {
        ShowChildWidget("messages_count_back");
        ShowChildWidget("messages_count");
    }
}

void CMapWindow::UpdateDownloads() {
    std::shared_ptr<DownloadController> controller = DownloadController::GetInstance();
    if (!controller) return;
    const bool downloading = controller->IsDownloading();
    // Asked at most once per map window. It comes before the content dialog, whose own test for a
    // child window then holds it back while this one is up.
    if (m_WiFiPending && CWiFiDialog::IsRequired() && downloading && !HasChildWindow()) {
        m_WiFiPending = false;
        CWiFiDialog::Show(this);
    }
    if (downloading) {
        if (!m_ContentDialog && !HasChildWindow()) {
            m_ContentDialog = CDownloadContentDialog::Show(this);
            if (m_ContentDialog) m_ContentDialog->AddCloseCallback(&CMapWindow::OnContentDialogClosed, this);
        }
    } else if (m_ContentDialog) {
        // The member is cleared and the callback removed before closing, so the close does not
        // come back into OnContentDialogClosed.
        CDownloadContentDialog* dialog = m_ContentDialog;
        m_ContentDialog = nullptr;
        dialog->RemoveCloseCallback(&CMapWindow::OnContentDialogClosed, this);
        // Its window-base close is refused (Escape keeps it up): the owner's close.
        dialog->CloseDialog();
    }
    // m_UpdateShown keeps this to one prompt per map window, even though the controller may go on
    // answering that an update is ready.
    if (controller->IsUpdateReady() && !m_UpdateShown) {
        m_UpdateShown = true;
        m_UpdateDialog = CUpdateDialog::Show(this);
        if (m_UpdateDialog) m_UpdateDialog->AddCloseCallback(&CMapWindow::OnUpdateDialogClosed, this);
    }
}

// Results 0 to 5 and 6 to 11 lead to the same shop entries 6 to 11: r = 2 shows entry 8 at the
// plain price, r = 8 shows entry 8 as discounted. Nothing is popped under a child window, so a
// result waits in the store until its confirmation can be seen. Other values show nothing.
void CMapWindow::UpdatePurchaseResult() {
    if (HasChildWindow()) return;
    CInAppPurchase* store = CInAppPurchase::GetExisting();
    if (!store) return;
    const std::int32_t r = store->PopResult();
    if (r >= 0 && r <= 5)
        ShowBuyComplete(this, r + 6, false);
    else if (r >= 6 && r <= 11)
        ShowBuyComplete(this, r, true);  // the discounted product r is the pack of shop entry r
}

// The order matters: state shown under open windows is refreshed first, then come windows that
// open by themselves, and last the requests and waits. Several early returns cut the frame short,
// so work that must run every frame belongs above them.
void CMapWindow::Update() {
    CWindow::Update();
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    if (isHidden(this)) {
        profile->SetStatusFlag(false);
        UpdatePurchaseResult();
        return;
    }
    if (CInAppPurchase* store = CInAppPurchase::GetExisting()) store->Update();
    profile->SetStatusFlag(!HasChildWindow());

    if (!IsLevelRunning()) EnsureSceneOpen();
    if (m_MapView) m_MapView->Update();
    if (HasChildWindow() && m_ArrowByRequest) HideArrow();
    // Only the action list runs for a new player, and it has to, because it carries the delayed
    // start of the first level.
    if (IsNewPlayer()) {
        m_Actions.Update();
        return;
    }
    if (m_CenterPending && !HasChildWindow()) {
        m_CenterPending = false;
        if (m_MapView) m_MapView->CenterOnCurrentMission();
    }

    const int now = nowMs();
    const float dt = static_cast<float>(now - m_LastFrameTime) / 1000.0f;
    m_LastFrameTime = now;

    UpdateLives();
    bool award = false;
    // The || stops asking once one of the 22 awards can be taken, as the badge needs only a yes or
    // no.
    for (int i = 0; i < 22; ++i) award = award || CMapAwardWindow::HasRewardToTake(i);
    UpdateBadge("awards_button", award);
    UpdateBadge("stickers_button", StickersHaveNews());
    // The mail count follows the mailbox under whatever stands over the map (the day's bonus,
    // the tournament's end, a tip): it is no part of the map's idle work.
    UpdateMailbox();
    UpdateTournament();
    CheckTournamentResults();
    UpdateOfferButtons();

    // Finished upgrades become levels at once, once, wherever the player is on the map (a
    // house window open included); a running level leaves them to its end-level dialog.
    if (CNotificationManager* notifications = CNotificationManager::GetInstance(); notifications && !IsLevelRunning()) {
        for (int i = 0; i < notifications->GetCount(); ++i) {
            NotificationInfo* n = notifications->GetAt(i);
            if (n && !n->done) notifications->Apply(n);
        }
    }

    // The glide loses 2000 units per second each second: from 2500, a frame of 16 ms scrolls 40
    // and leaves 2468, and the map stops after about 1.25 seconds. The distance is scaled by dt,
    // so it hardly depends on the frame rate.
    if (!m_Dragging && m_FlickSpeed > 0.01f) {
        ScrollBy(m_FlickDirX * m_FlickSpeed * dt, m_FlickDirY * m_FlickSpeed * dt);
        m_FlickSpeed -= 2000.0f * dt;
    }

    const DailyBonusState& bonus = profile->GetDailyBonusState();
    // Once a day per map: a bonus the server cannot settle does not reopen every frame.
    if (IsIdle() && !bonus.accepted && bonus.day >= 1 && bonus.day != m_DailyBonusShownDay) {
        m_DailyBonusShownDay = bonus.day;
        ShowDailyBonusWindow(this);
        profile->SetAwardProgress(7, bonus.day);
    }

    CheckQuestCompletion();

    bool questBusy = false;
    const bool avatarMoving = m_MapView && m_MapView->IsAvatarMoving();
    if (!m_ContentDialog && !avatarMoving && !profile->HasQuestListChanged()) {
        // A shown tip ends the frame here. Downloads, the tournament window, star requests, wait
        // polls and purchase results all hold until it has gone.
        if (IsTipShown()) {
            CWindow::Update();
            m_Actions.Update();
            return;
        }
        CNotificationManager* notifications = CNotificationManager::GetInstance();
        if (!HasChildWindow() && notifications && notifications->GetCount() > 0) {
            // Upgrade notices of the first three kinds (applied above) go unseen; any other is shown.
            if (NotificationInfo* n = notifications->GetAt(0)) {
                if (n->type >= 1 && n->type <= 3)
                    notifications->Remove(n);
                else
                    ShowNotificationWindow(this, n);
            }
        }
        // While a quest check holds the map, the blocks below open no tournament window, draw no
        // arrows and do not poll the wait dialog.
        questBusy = CheckQuestProgress();
        UpdateTutorial();
    }

    m_Actions.Update();
    UpdateDownloads();

    if (IsIdle() && !profile->HasQuestProgress() && profile->IsTournamentUnlocked() && !IsTournamentPromoSeen(*profile) &&
        m_TournamentAutoOpen && !questBusy) {
        // Cleared before opening, so the tournament window offers itself once per map window.
        m_TournamentAutoOpen = false;
        OpenTournamentSimpleWindow(this, 0);
    }

    if (!questBusy) {
        if (IsTournamentArrowWanted(*profile) && m_TournamentArrow) {
            m_TournamentArrow = false;
            if (mwk::gui::CWidget* button = GetChildWidget("tournament_button")) {
                mwk::misc::CPoint2f at;
                button->GetAbsolutePos(at, true);
                // Points at the button's top right corner: its absolute position plus its width.
                ShowArrowAt(at.X + button->GetSize().width, at.Y);
            }
        }
        // The player asked to play for stars: once the windows that asked have gone, the
        // mission opens its level as a tap on its marker does; a tip that holds the missions
        // leaves the arrow on it instead.
        std::set<int>& requests = GetMapWindowRequests();
        if (requests.count(0) > 0 && !HasChildWindow() && !m_WaitWindow) {
            // Taken off before acting, so a request that cannot be met is not tried again each
            // frame.
            requests.erase(0);
            const int m = profile->GetFirstUnfinishedMission();
            if (m > 0 && m_MapView) {
                CenterOnMission(m);
                OnMissionTap(m);
                // Neither a wait dialog nor a child window means the tap launched nothing, so the
                // arrow marks the mission instead. m_ArrowByRequest lets a later Update hide it as
                // soon as a window opens.
                if (!m_WaitWindow && !HasChildWindow()) {
                    const mwk::misc::CPoint2f at = m_MapView->GetMissionPosition(m);
                    ShowArrowAt(at.X, at.Y);
                    m_ArrowByRequest = true;
                }
            }
        }
        CheckWaitDialog();
    }
    UpdatePurchaseResult();
}

}  // namespace game
