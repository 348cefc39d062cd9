/*
 * Takes the player from a tap on the map into a level and back again, and works out where on the
 * screen the map may point at something. A mission tap passes the tip and quest checks, puts up a
 * wait dialog and queues a delayed action, which then runs the last checks and lays the level
 * window over the map. While that start is pending m_WaitWindow is filled, and further mission
 * taps are dropped. Starting a level closes the map's scene, so the result handler reopens it
 * before it touches the markers. House taps take a shorter way but share the rule for dismissing
 * tips.
 */
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "src/game/base/helpers.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewidget.h"

#include "engine/core/application.h"
#include "engine/core/timesystem.h"
#include "engine/res/resourcemanager.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/level/optionsdialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/map/maplevelrequirementswindow.h"
#include "src/game/map/maplevelselectwindow.h"
#include "src/game/map/mapwindowparts.h"
#include "src/game/server/analytics.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/minibillingwindow.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace game {

namespace {
// The tip of a mission that is not open yet.
constexpr char kClosedMissionStep[] = "level_not_available";
}  // namespace

// Stands the arrow above the point: with y at 200 and an arrow 60 high, its top goes to 140. The x
// is used as it comes. Without an arrow widget nothing changes, m_ArrowShown included.
void CMapWindow::ShowArrowAt(float x, float y) {
    mwk::gui::CWidget* arrow = GetChildWidget("arrow");
    if (!arrow) return;
    // The arrow's lower edge on the point: it points down at it.
    arrow->SetPosXY(x, y - arrow->GetSize().height);
    ShowChildWidget("arrow");
    m_ArrowShown = true;
}

// The lowest lower edge among those of the five widgets that exist. It is 0 when there are none,
// which GetFreeArea takes to mean that no bar needs room.
float CMapWindow::GetTopBarBottom() const {
    float bottom = 0.0f;
    for (const char* name : {"add_user_live", "add_user_stars", "add_user_money", "add_user_petcoins", "options"})
        if (const mwk::gui::CWidget* w = GetChildWidget(name))
            bottom = std::max(bottom, w->GetPos().Y + w->GetActualSize().height);
    return bottom;
}

// Starts from the whole window and moves each side inwards past the widgets found there. In a
// window of 1000 by 700, a bar ending at 80 and an arrow 60 high give a top of 160; a shop button
// at y 600 gives a bottom of 580, so the height is 420.
mwk::misc::CRectF CMapWindow::GetFreeArea() const {
    const mwk::gui::CWidgetSize size = GetActualSize();
    float left = 0.0f, top = 0.0f, right = size.width, bottom = size.height;
    // Leaves both outputs untouched when the widget is missing, so they may be read only after it
    // returns true.
    auto box = [this](const char* name, mwk::misc::CPoint2f& at, mwk::gui::CWidgetSize& extent) {
        const mwk::gui::CWidget* w = GetChildWidget(name);
        if (!w) return false;
        at = w->GetPos();
        extent = w->GetActualSize();
        return true;
    };
    mwk::misc::CPoint2f at;
    mwk::gui::CWidgetSize extent;
    constexpr float kGap = 20.0f;
    if (const float bar = GetTopBarBottom(); bar > 0.0f) top = bar + kGap;
    // Room for the arrow is kept whether or not it is on show, because ShowArrowAt places it above
    // the point.
    if (const mwk::gui::CWidget* arrow = GetChildWidget("arrow")) top += arrow->GetActualSize().height;
    for (const char* name : {"bottom_back", "awards_button", "stickers_button", "shop", "messages_manager_button"})
        if (box(name, at, extent)) bottom = std::min(bottom, at.Y - kGap);
    if (box("quest_panel", at, extent)) left = std::max(left, at.X + extent.width + kGap);
    if (box("tournament_button", at, extent)) right = std::min(right, at.X - kGap);
    // Widgets that crowd each other could push one side past the other; the size then stops at
    // zero and does not go negative.
    return {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

// Scrolling moves the point on the screen, so callers must go on with the returned position and
// not the one they passed in. Without a map view the point comes back as it was.
mwk::misc::CPoint2f CMapWindow::BringIntoView(const mwk::misc::CPoint2f& point) {
    return m_MapView ? m_MapView->ScrollIntoView(point, GetFreeArea()) : point;
}

// Clears the request flag as well, so an arrow put up on request does not stay marked as such
// after it has gone.
void CMapWindow::HideArrow() {
    HideChildWidget("arrow");
    m_ArrowShown = false;
    m_ArrowByRequest = false;
}

bool CMapWindow::IsArrowShown() const { return m_ArrowShown; }

void CMapWindow::ShowOptionsDialog() { COptionsDialog::ShowOver(this); }

// True means the caller may go on: either no tip was up, or it was a CTipWidget and has now been
// hidden. False means the tip has another kind of view and keeps the player's input.
bool CMapWindow::LetGoOfMapTip() {
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    const CTutorialTip::Handle tip = tutorial ? tutorial->GetShownTip() : CTutorialTip::Handle();
    if (!tip) return true;
    // The cast also gives null for a tip that has no view, so such a tip holds the player as well.
    if (!dynamic_cast<CTipWidget*>(tip->GetTipView())) return false;
    tip->Hide();
    return true;
}

// More than a question: it can hide a tip, refresh the quest panel and open quest windows. A false
// answer may therefore mean that something else has just come up over the map.
bool CMapWindow::CanOpenMission(int mission) {
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    if (tutorial) {
        // While one of these tips is shown, just the mission it points at may open: under
        // second_level a tap on mission 2 passes and one on mission 3 is refused.
        const std::pair<const char*, int> tips[] = {{"second_level", 2},
                                                    {"user_select_third_level", 3},
                                                    {"user_select_fourth_level", 4},
                                                    {"user_select_fifth_level", 5}};
        for (const auto& [tip, owner] : tips)
            if (tutorial->IsTipShown(tip) && owner != mission) return false;
        // The powder house tip points the way but does not hold the missions: it goes for the
        // level and comes back on the idle map until the house is seen to.
        if (tutorial->IsTipShown("powder_production_map")) LetGoOfMapTip();
    }
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return false;
    // Finished quests are shown before a level can cover them. If that opened no window, the tap
    // carries on.
    if (profile->HasQuestListChanged()) {
        CheckQuestCompletion();
        if (HasChildWindow()) return false;
    }
    if (profile->HasQuestProgress()) {
        CheckQuestProgress();
        // CheckQuestProgress clears the progress mark only when it found nothing to open. A mark
        // still set means that an entry was opened or that requests or events are pending, and the
        // tap is refused in both cases.
        if (profile->HasQuestProgress() || HasChildWindow()) return false;
    }
    return true;
}

void CMapWindow::OnMissionTap(int mission) {
    // A tap reaches YOU and the marker under it, the marker's after its pulse: by then the level
    // may be starting or running, and a window over the map is what the player sees.
    if (m_WaitWindow || HasChildWindow()) return;
    // Noted before the checks, so a refused tap is remembered too.
    m_LastMissionTap = mission;
    if (!CanOpenMission(mission)) return;
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    const MissionRecord* record = profile ? profile->GetMission(mission) : nullptr;
    const MissionState* state = profile ? profile->GetMissionState(mission) : nullptr;
    // The state of the first level decides for the whole mission.
    const bool available = record && state && state->levels[0].open;
    // With a user id above 1 from this global, the level is picked in a window and not worked out
    // from the stars.
    if (available && g_CommandLineUserId > 1) {
        CMapLevelSelectWindow::Open(this, mission);
        return;
    }
    if (available) {
        // The next level is one above the stars held, capped at the mission's last. With three
        // levels, 0 stars start level 1, 2 stars level 3, and 3 stars level 3 again. A mission
        // with no levels gives 0 and starts nothing.
        const int level = std::min(record->level_count, state->stars + 1);
        if (level > 0) StartLevelDelayed(mission, level);
        return;
    }
    // A closed marker says why each time it is tapped: its tip the first time, then the tip's
    // own text in a message.
    CTutorialManager* tutorial = CTutorialManager::GetInstance();
    if (!tutorial) return;
    if (m_MapView) {
        const mwk::misc::CPoint2f at = m_MapView->GetMissionPosition(mission);
        if (tutorial->ShowTipWidgetAt(kClosedMissionStep, this, at.X, at.Y, false)) return;
    }
    // The tip is still on the screen and already gives the reason, so no message is put on top of
    // it.
    if (tutorial->IsTipShown(kClosedMissionStep)) return;
    // The text is used only if the step handed back really bears the name asked for.
    if (const TutorialStep* step = tutorial->GetStep(kClosedMissionStep);
        step && step->GetName().CompareCStr(kClosedMissionStep) == 0)
        CErrorDialog::Show(this, mwk::core::Utf8ToWide(step->GetText().Str()));
}

// Mission and level wait in members until the delayed action reads them. The check on m_WaitWindow
// keeps a second call from overwriting them in the meantime.
void CMapWindow::StartLevelDelayed(int mission, int level) {
    if (m_WaitWindow) return;
    m_WaitWindow = mwk::gui::CBaseWindowRef(CWaitDialog::Show(this));
    m_PendingMission = mission;
    m_PendingLevel = level;
    auto* delay = new qe::actions::CDelayAction(1, mwk::core::CTimeSystem::Instance()->FindGroup("app"));
    m_Actions.Add(
        delay,
        [this](std::uintptr_t, const qe::actions::ActionHandle&) {
            mwk::gui::CBaseWindowRef wait = m_WaitWindow;
            // Emptied before StartLevel, which may refuse and return without a level window; the
            // map would otherwise go on ignoring mission taps.
            m_WaitWindow = mwk::gui::CBaseWindowRef();
            // The wait dialog goes first: the level window takes its place over the map.
            if (auto* dialog = dynamic_cast<CWindow*>(wait.Get())) {
                dialog->Close();
                CloseChildWindow();
            }
            StartLevel(m_PendingMission, m_PendingLevel);
        },
        1, true);
}

// Goes straight to StartLevel, without the wait dialog and the tap checks. Audio is paused first,
// and does nothing for a player who is not new.
void CMapWindow::StartFirstLevel() {
    if (!IsNewPlayer()) return;
    if (mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent())
        if (mwk::core::IAudioManager* audio = app->GetAudioManager()) audio->PauseAll(true);
    StartLevel(1, 1);
}

// All refusals come before the profile is told of the level, so a refused start leaves the arrow,
// the tips and the map's scene alone. The order decides what the player sees: missing lives first,
// then the level's requirements; the last check refuses without a window.
void CMapWindow::StartLevel(int mission, int level) {
    mwk::core::CLog::Instance()->LogMessage("game", 1, "map: level (%i, %i) asked for", mission, level);
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    if (profile->GetCounters().lives < 1) {
        if (CMapMiniBillingWindow* shop = CMapMiniBillingWindow::Show(this, 4))
            shop->AddCloseCallback(&CMapMiniBillingWindow::HandleResult, this);
        return;
    }
    if (CMapLevelRequirementsWindow::IsLevelLocked(mission, level)) {
        CMapLevelRequirementsWindow::Open(this, mission, level);
        return;
    }
    if (!profile->CanPlayMissionLevel(mission, level)) return;
    if (std::shared_ptr<DownloadController> controller = DownloadController::GetInstance()) {
        mwk::res::CResourceManager* resources = mwk::res::CResourceManager::GetInstance();
        for (const std::string& name : CLevelView::GetLevelPackages(mission, level)) {
            // Packages the resource manager does not know are handed to the download controller,
            // and the start does not wait for them here. Without a resource manager each package
            // counts as unknown.
            const bool known = resources && resources->FindContainer(mwk::res::CFixedString88(name.c_str()), false) !=
                                                 resources->GetPackages().end();
            if (!known) controller->AddPack(name);
        }
    }
    HideArrow();
    if (CTutorialManager* tutorial = CTutorialManager::GetExisting())
        if (const CTutorialTip::Handle& tip = tutorial->GetShownTip()) tip->Hide();
    profile->BeginLevel(mission);
    LogResourceLoading(mission, level, 2);
    // The map is put to rest before the level window covers it: its timers are paused and its
    // scene closed, which EnsureSceneOpen makes up for when the result comes in.
    if (GetTimerGroup()) GetTimerGroup()->SetPaused(true);
    if (m_MapView) m_MapView->CloseScene();
    ShowChildWindow(mwk::gui::CBaseWindowRef(new CGameWindow(mission, level)));
}

void CMapWindow::OnLevelResult(int mission, int level) {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    m_WiFiPending = true;
    EnsureSceneOpen();
    if (CInAppPurchase* store = CInAppPurchase::GetExisting()) store->Reinitialize();
    // A tournament level has no marker, so for it the work ends with the scene and the store.
    if (mission == 1000 || !m_MapView) return;
    // Marks quest progress as due, which makes CheckQuestProgress look for entries to open once
    // the map is free.
    profile->SetQuestProgress();
    UpdateQuestPanel();
    profile->SetFriendMissionsDue();
    m_MapView->SelectMission(mission, true);
    int target = mission;
    const MissionState* next = profile->GetMissionState(mission + 1);
    // The map moves on only when a first level has left the next mission open and still without
    // stars. After level 1 of mission 4 with mission 5 in that state the target is 5; after level
    // 2 of mission 4 it stays 4.
    if (level == 1 && next && next->levels[0].open && next->stars == 0) target = mission + 1;
    m_MapView->SelectMission(target, false);
    CenterOnMission(target);
}

void CMapWindow::OnHouseTap(int house) {
    m_LastHouseTap = house;
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    // While the powder house tip is up, house 1 is the only one that answers.
    if (tutorial && tutorial->IsTipShown("powder_production_map") && house != 1) return;
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    // The tips that point at the next mission do not keep the houses from a player, nor do
    // the missions 4 and 5 they lead to: a returning player's houses always open.
    if (!LetGoOfMapTip()) return;
    if (profile->IsBuildingTypeUnlocked(house))
        OpenHouseWindow(this, house - 1, -1);
    else
        OpenHouseWillBeWindow(this, house - 1);
}

}  // namespace game
