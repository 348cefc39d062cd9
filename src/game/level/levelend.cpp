// The level's end: won by its goals (after the quest item, when the level has a quest object),
// lost by time-out unless the player buys a continue, and in a tournament through the session
// end window.
#include "src/game/base/debugtrace.h"
#include "src/game/level/continueleveldialog.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/questitem.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/application.h"
#include "qe/areaobject.h"
#include "qe/scene.h"

#include <algorithm>

namespace game {

namespace {

// Does nothing when there is no application or no audio manager.
void PauseAllSounds() {
    mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent();
    if (mwk::core::IAudioManager* audio = app ? app->GetAudioManager() : nullptr) audio->PauseAll(true);
}

// The centre of the smallest rectangle that holds the produce area's points; (0, 0) without one.
mwk::misc::CPoint2f ProduceAreaCenter(qe::CScene* scene) {
    // The cast gives null both for a missing object and for one of another type, so both end in
    // the (0, 0) fallback.
    auto* area = scene ? dynamic_cast<qe::CAreaObject*>(scene->FindObject(qe::CScene::Id("area_produce"))) : nullptr;
    if (!area || area->GetPointCount() == 0) {
        DebugTrace("CLevelView::CompleteLevel", "no area_produce: the quest item drops at (0, 0)");
        return {};
    }
    // Both corners start at the first point, not at zero, which would pull the origin into the
    // rectangle. Points (10, 20), (30, 20) and (20, 60) give lo (10, 20), hi (30, 60) and the
    // centre (20, 40).
    mwk::misc::CPoint2f lo = area->GetPoint(0), hi = lo;
    for (std::uint32_t i = 1; i < area->GetPointCount(); ++i) {
        const mwk::misc::CPoint2f p = area->GetPoint(i);
        lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y)};
        hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y)};
    }
    return {lo.X + (hi.X - lo.X) / 2.0f, lo.Y + (hi.Y - lo.Y) / 2.0f};
}

int ReachedLevels(const MissionState& state) {
    int n = 0;
    for (const MissionState::Level& level : state.levels) n += level.reached;
    return n;
}

}  // namespace

void CLevelView::PauseForEnd() { SetPaused(true); }

void CLevelView::TournamentEnd() {
    // The level window opens the session end window over itself.
    if (m_Window) m_Window->ShowLevelLost(true);
    if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) {
        profile->GetTournamentSession().EndPlay();
        profile->GetTournamentSession().RequestSession();
    }
    // Set even when there was no window to tell or no profile to end the session with.
    m_TournamentEndDone = true;
}

void CLevelView::CompleteLevel() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // The flag lets the win run once; without a profile it stays unset, so a later call can still
    // complete the level.
    if (!profile || m_LevelEnded) return;
    m_LevelEnded = true;
    if (m_LevelData->IsTournamentLevel()) {
        PauseForEnd();
        PauseAllSounds();
        TournamentEnd();
        return;
    }
    const LevelRecord* record = profile->GetMissionLevel(m_LevelData->GetMission(), m_LevelData->GetLevel());
    // This branch returns without pausing: the level runs on with the item in the scene, and
    // FinishWithQuestItem does the pausing and shows the dialog.
    if (record && record->object_id > 0) {
        CQuestItem::Drop(m_Scene, ProduceAreaCenter(m_Scene));
        return;
    }
    PauseForEnd();
    PauseAllSounds();
    CEndLevelDialog::Show(m_Window, true);
}

void CLevelView::FinishWithQuestItem() {
    m_LevelEnded = true;  // already set when the item came from CompleteLevel
    PauseForEnd();
    CEndLevelDialog::Show(m_Window, true);
}

void CLevelView::OnTimeUp() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // The continue depends on the mission before level_time_mission_id: with id 3, mission 2 needs
    // a reached level. Id 1 or a missing profile gives a mission below 1, which also keeps the
    // next line from using a null profile.
    const int mission = profile ? profile->GetConstants().level_time_mission_id - 1 : 0;
    const MissionState* state = mission >= 1 ? profile->GetMissionState(mission) : nullptr;
    if (state && ReachedLevels(*state) > 0) {
        PauseForEnd();
        CContinueLevelDialog::Show();
        return;
    }
    EndByTimeOut();
}

void CLevelView::EndByTimeOut() {
    // Without a profile the level is not even paused.
    if (!CNetworkProfile::GetExisting()) return;
    PauseForEnd();
    if (m_LevelData->IsTournamentLevel())
        TournamentEnd();
    else
        CEndLevelDialog::Show(m_Window, false);
}

void CLevelView::ForceTimeOutEnd() {
    EndByTimeOut();
    // An ordinary level's end leaves this flag alone, so it is set here for both kinds of level.
    m_TournamentEndDone = true;
}

void CLevelView::ContinueWithExtraTime() {
    SetPaused(false);
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const int seconds = profile ? profile->GetConstants().level_time_inc : 0;
    // Time is given back by lowering the elapsed seconds: at 300 elapsed, an increment of 60
    // leaves 240, and the window shows 60 left.
    m_ElapsedSeconds -= seconds;
    if (m_Window) m_Window->SetTimeLeft(seconds);
}

void CLevelView::RunDeferredEnd() {
    // Cleared first, so one request ends the level once.
    m_EndRequested = false;
    if (m_LevelData->IsTournamentLevel())
        TournamentEnd();
    else
        CEndLevelDialog::Show(m_Window, false);
}

}  // namespace game
