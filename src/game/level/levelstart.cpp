// The level's start: the glades and the dark-in, the start-level dialog or a direct start, the
// HUD filled from the level data, the field populated with random delays and the clock two
// seconds later.
#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/airplane.h"
#include "src/game/level/car.h"
#include "src/game/level/cat.h"
#include "src/game/level/depot.h"
#include "src/game/level/dog.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/productionpet.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/level/well.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/darkaction.h"
#include "src/game/ui/gamewindow.h"

#include "qe/actions.h"
#include "qe/groupobject.h"
#include "qe/scene.h"

#include <cstdio>

namespace game {

namespace {

constexpr std::uint32_t kDarkInMs = 2000;
// Equal to the longest random drop delay in PopulateLevel, so the clock does not start ahead of
// the drops' own delays.
constexpr std::uint32_t kClockDelayMs = 2000;
// Added to an object's Y to give its Z, so landed objects keep the order of their Y: at Y 250 the
// Z is 350.
constexpr float kLandedDepthOffset = 100.0f;

// Each reached flag adds 0 or 1, so the sum is the number of reached levels.
int ReachedLevelsForStart(const MissionState& state) {
    int n = 0;
    for (const MissionState::Level& level : state.levels) n += level.reached;
    return n;
}

// Hides the children and leaves the group's own flags alone; a scene without the group is
// accepted.
void HideChildren(qe::CScene* scene, const char* group) {
    qe::CGroupObject* glades = nullptr;
    if (!scene->TryGetGroup(qe::CScene::Id(group), glades)) return;
    for (qe::CSceneObject* child : glades->GetChildren())
        child->SetFlags(static_cast<std::uint16_t>(child->GetFlags() | qe::CSceneObject::FlagHidden));
}


}  // namespace


void ReportStartingObjectShown() {
    if (CLevelView* view = CLevelView::GetCurrent()) view->OnStartingObjectShown();
}

// The report goes out even for a null object, so the count of shown objects still moves on.
void PlaceStartingObject(qe::CSceneObject* object) {
    if (object) object->SetZ(kLandedDepthOffset + object->GetPosition().Y);
    ReportStartingObjectShown();
}

// The class is found by trying the casts in turn; null or an object of another class starts
// nothing.
void StartObjectDrop(qe::CSceneObject* object) {
    if (auto* pet = dynamic_cast<CPet*>(object))
        pet->StartDrop();
    else if (auto* house = dynamic_cast<CHouse*>(object))
        house->StartDrop();
    else if (auto* well = dynamic_cast<CWell*>(object))
        well->StartDrop();
    else if (auto* depot = dynamic_cast<CDepot*>(object))
        depot->StartDrop();
    else if (auto* car = dynamic_cast<CCar*>(object))
        car->StartDrop();
    else if (auto* airplane = dynamic_cast<CAirplane*>(object))
        airplane->StartDrop();
}

// First step of the start: the dark-in leads to OnDarkInFinished, then to the dialog or StartPlay.
// BeginPlay later sets stage 1, on which Update calls PopulateLevel.
void CLevelView::Activate() {
    MakeCurrent();
    if (m_Scene) {
        const bool tournament = m_LevelData->IsTournamentLevel();
        // Both sets are hidden first, so that just the glades under this level's houses are shown
        // afterwards.
        HideChildren(m_Scene, "glade");
        HideChildren(m_Scene, "glade_tourn");
        qe::CGroupObject* glades = nullptr;
        if (m_Scene->TryGetGroup(qe::CScene::Id(tournament ? "glade_tourn" : "glade"), glades)) {
            for (const CLevelData::House& house : m_LevelData->GetHouses()) {
                char id[64];
                // House positions count from 0 and glade names from 1: position 0 is "glade_01",
                // or "tournament_map_glade_1" in a tournament.
                std::snprintf(id, sizeof id, "%s%d", tournament ? "tournament_map_glade_" : "glade_0",
                              house.position + 1);
                if (qe::CSceneObject* glade = glades->FindChild(qe::CScene::Id(id)))
                    glade->SetFlags(static_cast<std::uint16_t>(glade->GetFlags() & ~qe::CSceneObject::FlagHidden));
            }
        }
    }
    CWindow* window = m_Window ? m_Window->GetWindow() : nullptr;
    RunAction(qe::actions::ActionHandle(new CDarkAction(window, kDarkInMs)), &CLevelView::OnDarkInDone);
}

// The action hands back the client that ran it, which is this view, so the downcast holds.
void CLevelView::OnDarkInDone(CActionClient* client) { static_cast<CLevelView*>(client)->OnDarkInFinished(); }

void CLevelView::OnDarkInFinished() {
    if (m_LevelData->IsTournamentLevel()) {
        StartPlay(false);
        return;
    }
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const MissionState* state = profile ? profile->GetMissionState(1) : nullptr;
    // One reached level of mission 1 is enough for the dialog, and the start then waits for it. A
    // player with none goes straight on to StartPlay.
    if (state && ReachedLevelsForStart(*state) > 0) {
        CStartLevelDialog::Show(m_Window);
        return;
    }
    if (!state) DebugTrace("CLevelView::OnDarkInFinished", "no state of mission 1: play starts without the dialog");
    if (profile) CTutorialManager::GetInstance()->SyncWithMissions();
    StartPlay(false);
}

// With a window this prepares the HUD and does not call BeginPlay itself; without one there is no
// HUD to wait for, so play begins at once.
void CLevelView::StartPlay(bool atOnce) {
    if (!m_Window) {
        BeginPlay();
        return;
    }
    m_Window->PlayGameMusic();
    m_Window->SetupAnimalPrices();
    m_Window->ShowHud(atOnce);
    m_Window->RefreshSlotCounts();
}

void CLevelView::BeginPlay() {
    // The welcome tip shows the farm as the scene lays it out: the well and the depot are set
    // up (and hidden for their drop) once the tip has been answered.
    const bool tournament = m_LevelData->IsTournamentLevel();
    // Worked out before ApplyUpgradeLevels, which reads it to leave the well and the depot
    // untouched.
    m_WelcomeHoldsFixedObjects = !tournament && !m_FirstStartTip->IsShown() && !m_FirstStartTip->IsDone();
    ApplyUpgradeLevels();
    if (m_Window) {
        m_Window->SetBalance(m_LevelData->GetMoney());
        m_Window->RebuildAimTable(tournament);
        m_Window->SetScore(m_LevelData->GetScore());
    }
    // The starting money counts towards the money goal: a level that opens with 100 and asks for
    // 100 has reached it, which is why the goals are checked right after.
    m_LevelData->AddGoalProgress(CLevelGoal::kMoney, m_LevelData->GetMoney());
    RefreshGoals();
    if (!tournament && m_LevelData->AreAllGoalsReached()) CompleteLevel();
    if (m_Car) m_Car->SetAvailable(m_LevelData->HasCar());
    if (m_Airplane) m_Airplane->SetAvailable(m_LevelData->HasPlaneProducts());
    if (!tournament && !m_FirstStartTip->IsShown() && !m_FirstStartTip->IsDone())
        m_FirstStartTip->ShowWidget(m_Window ? m_Window->GetWindow() : nullptr, 0.0f, 0.0f, false, false);
    // Stage 1 hands over to Update, which populates the field once the welcome tip is done, or
    // without waiting in a tournament.
    m_StartStage = 1;
    m_TournamentEndDone = false;
}

void CLevelView::ApplyUpgradeLevels() {
    // The parameter is auto because the four objects are of different classes that each have this
    // Init; a missing object is passed over.
    const auto init = [this](auto* object, const CLevelData::Upgrade& upgrade) {
        if (object) object->Init(m_Window, upgrade.level, upgrade.max_level);
    };
    init(m_Airplane, m_LevelData->GetAirplaneUpgrade());
    init(m_Car, m_LevelData->GetCarUpgrade());
    if (m_WelcomeHoldsFixedObjects) return;
    init(m_Well, m_LevelData->GetWellUpgrade());
    init(m_Depot, m_LevelData->GetDepotUpgrade());
}

// Runs once for a level, from Update in stage 1. It gathers what has to appear, then gives each
// object its own random delay before the drop.
void CLevelView::PopulateLevel() {
    // The well and the depot that the welcome tip showed standing stay where they stand: a drop
    // would take them off the field first. They land there when their drops would start.
    const bool standing = m_WelcomeHoldsFixedObjects;
    // Makes up for the two Init calls that ApplyUpgradeLevels left out while the tip was up.
    if (m_WelcomeHoldsFixedObjects) {
        m_WelcomeHoldsFixedObjects = false;
        if (m_Well) m_Well->Init(m_Window, m_LevelData->GetWellUpgrade().level, m_LevelData->GetWellUpgrade().max_level);
        if (m_Depot)
            m_Depot->Init(m_Window, m_LevelData->GetDepotUpgrade().level, m_LevelData->GetDepotUpgrade().max_level);
    }
    m_EnemyTimers.clear();
    for (const CLevelData::Enemy& enemy : m_LevelData->GetEnemySchedule()) AddEnemyTimer(enemy.kind, enemy.time_ms);

    std::vector<qe::CSceneObject*> objects;
    // Cats and dogs have makers of their own and other kinds go to the production pets; an animal
    // that cannot be made is left out.
    for (int kind : m_LevelData->GetAnimalList()) {
        CPet* animal = nullptr;
        if (kind == CPet::kCat)
            animal = CreateCat(m_Scene);
        else if (kind == CPet::kDog)
            animal = CreateDog(m_Scene);
        else
            animal = CreateProductionPet(m_Scene, kind);
        if (animal) objects.push_back(animal);
    }
    // Animals join the drops but not this count. A level with a depot, a well and three houses,
    // and no vehicles, has 5 starting objects to wait for.
    const auto startingObject = [&](qe::CSceneObject* object) {
        if (!object) return;
        objects.push_back(object);
        ++m_StartingObjects;
    };
    startingObject(m_Depot);
    if (m_Airplane && m_Airplane->IsTappable()) startingObject(m_Airplane);
    if (m_Car && m_Car->IsTappable()) startingObject(m_Car);
    startingObject(m_Well);
    for (const CLevelData::House& record : m_LevelData->GetHouses()) {
        CHouse* house =
                CHouse::Create(m_Scene, m_Window, record.type, record.position + 1, record.level, record.max_level);
        if (!house) continue;
        m_Houses.push_back(house);
        startingObject(house);
    }

    // Has to follow the Init calls above and come before the delays start, so both stand in their
    // final look until their drops.
    if (standing) {
        if (m_Depot) m_Depot->StandUntilItsDrop();
        if (m_Well) m_Well->StandUntilItsDrop();
    }
    mwk::core::CTimeSystem::CTimerGroup* timer = GetLevelTimer();
    for (qe::CSceneObject* object : objects) {
        const auto delay = static_cast<std::uint32_t>(RandomInRange(1000, 2000));
        // Each object gets a client of its own, so the callback knows which one to drop. The list
        // owns the clients and keeps them alive through the delay.
        m_StartingDrops.push_back(std::make_unique<CStartingDrop>(object));
        m_StartingDrops.back()->RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(delay, timer)),
                                          &CLevelView::ObjectDelayElapsed);
    }
    RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(kClockDelayMs, timer)),
              &CLevelView::OnClockDelayDone);
    // Called once m_StartingObjects is complete, and again from OnStartingObjectShown for each
    // landing.
    if (m_Window) m_Window->UpdateButtonsLock();
    // Stage 2 keeps Update from populating the field a second time.
    m_StartStage = 2;
}

void CLevelView::ObjectDelayElapsed(CActionClient* client) {
    StartObjectDrop(static_cast<CStartingDrop*>(client)->GetObject());
}

void CLevelView::OnClockDelayDone(CActionClient* client) { static_cast<CLevelView*>(client)->StartClock(); }

// Sets the first tick one second ahead: at a timer time of 5000 it is 6000. A value above 0 is
// also what makes Update run the clock at all.
void CLevelView::StartClock() {
    mwk::core::CTimeSystem::CTimerGroup* timer = GetLevelTimer();
    m_NextSecond = (timer ? timer->m_Time : 0) + 1000;
}

void CLevelView::OnStartingObjectShown() {
    ++m_ShownStartingObjects;
    if (m_Window) m_Window->UpdateButtonsLock();
}

}  // namespace game
