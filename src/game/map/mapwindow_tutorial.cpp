// The map's guided first steps and its quest bookkeeping.
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/map/mapwindowparts.h"
#include "src/game/server/networkprofile.h"

#include <tuple>
#include <utility>
#include <vector>

namespace game {

namespace {

// The values index m_Tips, so their order has to match the order in which that table is filled; a
// value put in the middle shifts those after it.
enum Tip {
    kFinishFirstLevel,
    kDescription1,
    kDescription2,
    kSecondLevel,
    kPowderProduction,
    kUserClosePowder,
    kSelectThird,
    kSelectFourth,
    kSelectFifth,
    kGetStars,
};

const MissionState* stateOf(const CNetworkProfile& profile, int mission) { return profile.GetMissionState(mission); }
// Not the opposite of noStars: a mission without a state fails both tests, so steps that depend on
// either one are skipped for it.
bool hasStars(const CNetworkProfile& profile, int mission) {
    const MissionState* s = stateOf(profile, mission);
    return s && s->stars > 0;
}
// Only a state that exists can be without stars.
bool noStars(const CNetworkProfile& profile, int mission) {
    const MissionState* s = stateOf(profile, mission);
    return s && s->stars == 0;
}

// The process-wide count of parsed user states the quest check saw last.
int g_SeenProfileUpdates = 0;

}  // namespace

// Picks at most one guided step per call, trying them from the earliest on; a step that applies
// returns at once. Progress is read from the finished tips and the stars, so the function can be
// called again and again. It stays out while requests or events are pending or a window covers the
// map.
void CMapWindow::UpdateTutorial() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile || !m_MapView || profile->HasPendingRequests() || profile->HasPendingEvents() || HasChildWindow())
        return;
    // A missing tip counts as not done, so steps that build on it do not start.
    auto done = [&](Tip t) { return m_Tips[t] && m_Tips[t]->IsDone(); };
    // Each place a tip points at is scrolled into the free part of the screen first.
    auto at = [&](int mission) { return BringIntoView(m_MapView->GetMissionPosition(mission)); };
    // A tip window over the map: the player taps it away, which completes its step.
    auto tapAway = [&](Tip t, mwk::misc::CPoint2f p, bool arrow) {
        if (m_Tips[t] && !done(t)) m_Tips[t]->ShowWidgetAt(this, p.X, p.Y, arrow);
    };
    // A tip over the map's widgets with its arrow on the point: the tap it asks for ends it.
    auto showAt = [&](Tip t, mwk::misc::CPoint2f p) {
        if (m_Tips[t] && !done(t)) m_Tips[t]->ShowWindow(this, p.X, p.Y, true, false);
    };
    if (hasStars(*profile, 1) && noStars(*profile, 2) && !done(kFinishFirstLevel)) {
        tapAway(kFinishFirstLevel, {0.0f, 0.0f}, false);
        return;
    }
    if (done(kFinishFirstLevel) && !done(kDescription1)) {
        // Centring comes before the point is worked out, because scrolling moves it; the tip and
        // the arrow then share the final position.
        CenterOnMission(1);
        const mwk::misc::CPoint2f p = at(1);
        tapAway(kDescription1, p, false);
        ShowArrowAt(p.X, p.Y);
        return;
    }
    // The map's description is read (its linked second page goes with the same tip): the
    // arrow goes, and the later steps are looked at.
    if (done(kDescription1) && !done(kDescription2)) HideArrow();
    // The stars are tested as well, so a player who has already won mission 2 is not sent back to
    // it.
    if (done(kDescription2) && !done(kSecondLevel) && noStars(*profile, 2)) {
        HideArrow();
        CenterOnMission(2);
        showAt(kSecondLevel, at(2));
        return;
    }
    // Finishing either the powder tip or the one for closing its window ends this step. The map
    // goes to mission 3 first and is then scrolled to the house.
    if (!done(kPowderProduction) && profile->IsBuildingTypeUnlocked(1) && !done(kUserClosePowder)) {
        CenterOnMission(3);
        showAt(kPowderProduction, BringIntoView(m_MapView->GetHousePosition(1)));
        return;
    }
    if (done(kUserClosePowder) && !done(kSelectThird) && noStars(*profile, 3)) {
        CenterOnMission(3);
        showAt(kSelectThird, at(3));
        return;
    }
    // Each row holds a tip, the tip that must be done before it, and its mission. The first row
    // applies when the third-mission tip is done, mission 3 has stars and mission 4 has none.
    for (const auto& [tip, before, mission] : {std::tuple{kSelectFourth, kSelectThird, 4}, {kSelectFifth, kSelectFourth, 5}}) {
        if (done(before) && !done(tip) && hasStars(*profile, mission - 1) && noStars(*profile, mission)) {
            CenterOnMission(mission);
            const mwk::misc::CPoint2f p = at(mission);
            // The tip brings its own arrow only when the map's arrow is not up, so the player does
            // not see two.
            if (m_Tips[tip]) m_Tips[tip]->ShowModalWindow(this, p.X, p.Y, !IsArrowShown(), false);
            return;
        }
    }
    // Reached when no tip step applied: the map's arrow alone now leads on. Mission 4 cannot both
    // have stars and lack them, so at most one of the two arrows is placed.
    if (hasStars(*profile, 3)) {
        if (!stateOf(*profile, 4)) return;
        if (noStars(*profile, 4)) {
            CenterOnMission(4);
            const mwk::misc::CPoint2f p = at(4);
            ShowArrowAt(p.X, p.Y);
        }
        if (hasStars(*profile, 4) && noStars(*profile, 5)) {
            CenterOnMission(5);
            const mwk::misc::CPoint2f p = at(5);
            ShowArrowAt(p.X, p.Y);
        }
    }
}

void CMapWindow::ShowStarsTip() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile || !m_MapView) return;
    const int highest = profile->GetCounters().highest_open_mission;
    // Looks for the lowest mission still short of three stars, leaving out mission 1 and the
    // highest open one: with 6 as the highest, missions 2 to 5 are tried.
    for (int i = 2; i <= highest - 1; ++i) {
        const MissionState* s = stateOf(*profile, i);
        if (!s || s->stars == 3) continue;
        HideArrow();
        CenterOnMission(i);
        const mwk::misc::CPoint2f p = BringIntoView(m_MapView->GetMissionPosition(i));
        if (m_Tips[kGetStars]) m_Tips[kGetStars]->ShowWidgetAt(this, p.X, p.Y, true);
        return;
    }
    // Nothing is left to improve in that range, so the step is completed and its tip taken down.
    if (m_Tips[kGetStars]) {
        if (TutorialStep* step = m_Tips[kGetStars]->GetStep()) step->Complete();
        m_Tips[kGetStars]->Hide();
    }
}

// An early return leaves the changed mark set, so the check is made again when the map is free.
void CMapWindow::CheckQuestCompletion() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile || !profile->HasQuestListChanged() || HasChildWindow() || profile->HasPendingRequests() ||
        profile->HasPendingEvents() || IsTipShown())
        return;
    UpdateQuestPanel();
    profile->ClearQuestListChanged();
    for (int id = 1; id <= profile->GetQuestCount(); ++id) {
        const QuestRecord* record = profile->GetQuest(id);
        const QuestState* state = profile->GetQuestState(id);
        if (!record || !state || state->created == 0) continue;
        bool finished = true;
        // A quest has three task places, and unused ones are passed over: with two valid tasks,
        // both done, it is finished.
        for (int t = 0; t < 3; ++t)
            if (record->tasks[t].valid && !state->tasks[t].done) finished = false;
        if (!finished) continue;
        ShowCongratulationWindow(this, id);
        // The quest is completed as soon as its window is up, and the loop goes on, so several
        // finished quests are handled in one pass.
        profile->CompleteQuest(id);
        UpdateQuestPanel();
    }
}

// True means that a quest entry was opened. Either a newly parsed user state or the progress mark
// makes the check due.
bool CMapWindow::CheckQuestProgress() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return false;
    const bool due = profile->GetProfileUpdateCount() != g_SeenProfileUpdates || profile->HasQuestProgress();
    if (!due || HasChildWindow() || profile->HasPendingRequests() || profile->HasPendingEvents()) return false;
    UpdateQuestPanel();
    // Counted as seen only after the guards above, so an update that comes in under a window is
    // still looked at later.
    g_SeenProfileUpdates = profile->GetProfileUpdateCount();
    const bool opened = OpenPendingQuestEntry();
    // The mark stays set after an entry has opened, so the next call looks for a further one.
    if (!opened) profile->ClearQuestProgress();
    return opened;
}

bool CMapWindow::OpenPendingQuestEntry() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return false;
    std::vector<std::pair<int, int>> entries;
    profile->CollectPendingEntries(entries);
    // Stops at the first entry that opens, so entries come up one per call.
    for (const auto& [key, key2] : entries)
        if (OpenQuestEntry(this, key, key2)) return true;
    return false;
}

}  // namespace game
