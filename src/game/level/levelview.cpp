/*
 * Runs the playing field of one level: it loads the packages and the scene, keeps registers of the
 * animals, products and houses, and drives play from Update. The constructor prepares packages,
 * level data and scene in that order; MakeCurrent then publishes the view and its data for other
 * level code to find. Update advances the scene and its actions, then the clock with timers and
 * boosters, then the enemies, cats and dogs. Objects enter and leave the registers through the
 * add, place and remove methods, which also move goals or tell hunters that a target is gone. The
 * registers hold plain pointers, so an object must be taken out before it is destroyed.
 */
#include "src/game/level/levelview.h"

#include "src/game/base/debugtrace.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/airplane.h"
#include "src/game/level/bear.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/car.h"
#include "src/game/level/cat.h"
#include "src/game/level/depot.h"
#include "src/game/level/dog.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/ferret.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/level/questitem.h"
#include "src/game/level/well.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/timesystem.h"
#include "engine/res/package.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/levelmanager.h"
#include "qe/scene.h"

#include <cmath>
#include <cstdio>

namespace game {

namespace {

// Not owned: MakeCurrent sets it, and the view's destructor clears it if it still points there.
CLevelView* g_CurrentView = nullptr;
ILevelPackageLoader* g_PackageLoader = nullptr;

// A cloud of speed factor 1 crosses the scene in this many milliseconds.
constexpr std::int64_t kCloudCrossingMs = 180000;

// The clouds run on the application's timer group and not on the level's; without that group the
// time reads 0.
std::int32_t AppTime() {
    mwk::core::CTimeSystem* system = mwk::core::CTimeSystem::Instance();
    mwk::core::CTimeSystem::CTimerGroup* app = system ? system->FindGroup("app") : nullptr;
    return app ? app->m_Time : 0;
}

// Accepts null, so a lookup can be passed in directly even when the scene lacks the image.
void Hide(qe::CSceneObject* object) {
    if (object) object->SetFlags(static_cast<std::uint16_t>(object->GetFlags() | qe::CSceneObject::FlagHidden));
}

int SceneWidth(const qe::CScene* scene) {
    std::int32_t w = 0, h = 0;
    if (scene) scene->GetSize(w, h);
    return w;
}

// A missing scene, a missing group and a group of another class all give null, so the caller has a
// single case to test.
template <typename T>
T* FindGroupAs(qe::CScene* scene, const char* id) {
    qe::CGroupObject* group = nullptr;
    if (!scene || !scene->TryGetGroup(qe::CScene::Id(id), group)) return nullptr;
    return dynamic_cast<T*>(group);
}

}  // namespace

ILevelPackageLoader* ILevelPackageLoader::Get() { return g_PackageLoader; }

void UpdateLoadedPackages(const ILevelPackageLoader::PackageList& list) {
    if (!list) return;
    for (const std::weak_ptr<mwk::res::CPackage>& weak : list->m_Packages) {
        if (std::shared_ptr<mwk::res::CPackage> package = weak.lock())
            package->Update();
        else
            mwk::core::CLog::Instance()->LogMessage("res", 3,
                                                    "Abnormal usage of resources subsystem. One of your objects has "
                                                    "link to the package which had been deleted");
    }
}
void ILevelPackageLoader::Set(ILevelPackageLoader* loader) { g_PackageLoader = loader; }

// The packages are loaded before the scene is opened, so its objects can find their resources.
// m_Packages is created with ReleasePackages as its deleter, which ties the packages to the life
// of that list.
CLevelView::CLevelView(ILevelWindow* window, int mission, int level)
    : m_Window(window), m_Mission(mission), m_LevelNumber(level),
      m_FirstStartTip(CTutorialTip::Create("first_start_level")),
      m_Packages(new mwk::res::CPackagePrefetchCtx(), &CLevelView::ReleasePackages) {
    char text[64];
    std::snprintf(text, sizeof text, "Init mission:%d, level:%d", mission, level);
    DebugTrace("CLevelView::CLevelView()", text);
    std::set<std::string> packages, objects;
    CollectLevelPackages(mission, level, packages, objects);
    // The list exists already, so LoadLevelPackages fills it and keeps its deleter.
    LoadLevelPackages(packages, m_Packages);
    // Needed before PreloadObjectResources, which asks it whether the level has a car and plane
    // products.
    m_LevelData = std::make_unique<CLevelData>(mission, level);
    OpenScene();
    // OpenScene may find no level or scene; the view then lives on without one, and Update returns
    // early.
    if (m_Scene) PreloadObjectResources(m_Scene, objects);
    DebugTrace("CLevelView::CLevelView()", "Done");
}

// The globals are cleared only where they still refer to this view or its data: a newer view may
// have become current before this one is destroyed.
CLevelView::~CLevelView() {
    if (g_CurrentView == this) g_CurrentView = nullptr;
    if (IActionHost::GetCurrent() == this) IActionHost::SetCurrent(nullptr);
    if (m_LevelData && CLevelData::GetCurrent() == m_LevelData.get()) CLevelData::SetCurrent(nullptr);
    if (m_LevelData) m_LevelData->SetField(nullptr);
    // Both let go of the scene before m_Level, which owns it, is reset below.
    m_Transform.SetScene(nullptr);
    m_View.SetScene(nullptr);
    // The registers are emptied before the level goes, so nothing can walk pointers to objects
    // that are destroyed with it.
    m_Animals.clear();
    m_Arriving.clear();
    m_ProductionPets.clear();
    m_Enemies.clear();
    m_Dogs.clear();
    m_Cats.clear();
    m_AppearingProducts.clear();
    m_GroundProducts.clear();
    m_QuestItems.clear();
    m_Houses.clear();
    m_Level.reset();
    m_LevelData.reset();
}

CLevelView* CLevelView::GetCurrent() { return g_CurrentView; }

// Replaces whichever view was current. The last call gives the level data its way back to this
// field, which the destructor undoes.
void CLevelView::MakeCurrent() {
    g_CurrentView = this;
    IActionHost::SetCurrent(this);
    CLevelData::SetCurrent(m_LevelData.get());
    m_LevelData->SetField(this);
}

void CLevelView::LoadLevelPackages(const std::set<std::string>& names, ILevelPackageLoader::PackageList& list) {
    // A list made here, unlike the constructor's, does not get ReleasePackages as its deleter.
    if (!list) list = std::make_shared<mwk::res::CPackagePrefetchCtx>();
    if (ILevelPackageLoader* loader = ILevelPackageLoader::Get())
        for (const std::string& name : names) loader->LoadResourcePack(ILevelPackageLoader::PackId(name.c_str()), list);
    UpdateLoadedPackages(list);
}

void CLevelView::OpenScene() {
    // m_Level takes ownership of the loaded level; m_Scene and the objects found below are plain
    // pointers into it.
    m_Level.reset(qe::CLevelManager::GetInstance()->LoadLevel("GameLevel", &m_View, this));
    if (!m_Level) {
        DebugTrace("CLevelView::CLevelView()", "no level GameLevel");
        return;
    }
    m_Scene = m_Level->FindScene(qe::CLevel::Id("GameScene"));
    if (!m_Scene) {
        DebugTrace("CLevelView::CLevelView()", "no scene GameScene");
        return;
    }
    // PlaceStartingObject derives an object's Z from its Y and relies on this sorting.
    m_Scene->SetZSortEnabled(true);
    m_Level->StartScripts();
    m_View.SetScene(m_Scene);
    m_Transform.SetScene(m_Scene);

    const int width = SceneWidth(m_Scene);
    mwk::core::CRandom& random = mwk::core::CRandom::GetInstance();
    // One offset serves all the clouds, so they keep their spacing while the sky differs from
    // level to level. The width test avoids a remainder by zero.
    const int offset = width > 0 ? static_cast<int>(random.Rand() % static_cast<std::uint32_t>(width)) : 0;
    qe::CGroupObject* background = m_Scene->GetGroup(qe::CScene::Id("background"));
    for (int n = 1; n <= kClouds; ++n) {
        char id[16];
        std::snprintf(id, sizeof id, "cloud_%d", n);
        qe::CSceneObject* cloud = background->GetChildImage(qe::CScene::Id(id));
        const mwk::misc::CPoint2f p = cloud->GetPosition();
        cloud->SetPosition(p.X + static_cast<float>(offset), p.Y);
        m_Clouds[n - 1] = cloud;
        // The speed factor runs from 0.60 to 0.99: the remainder 0..39 less 20 gives -20..19, then
        // -0.20..0.19, then 0.8 is added. The cast to int comes before the subtraction so that the
        // result can go below zero.
        m_CloudSpeeds[n - 1] = static_cast<float>(static_cast<int>(random.Rand() % 40) - 20) / 100.0f + 0.8f;
    }
    // The first MoveClouds measures its step from this moment.
    m_CloudTime = AppTime();

    // Any of these four may be null, and the code that uses them tests for it.
    m_Airplane = FindGroupAs<CAirplane>(m_Scene, "airplane");
    m_Car = FindGroupAs<CCar>(m_Scene, "car");
    m_Well = FindGroupAs<CWell>(m_Scene, "well");
    m_Depot = FindGroupAs<CDepot>(m_Scene, "depot");
    m_Balance = m_Scene->GetGroup(qe::CScene::Id("balance"));

    // The scene holds the backgrounds of both kinds of level, and the one not needed is hidden.
    if (m_Mission == CLevelData::kTournamentMission) {
        Hide(m_Scene->GetImage(qe::CScene::Id("back")));
        Hide(background->GetChildImage(qe::CScene::Id("water2")));
        Hide(background->GetChildImage(qe::CScene::Id("water_fall")));
    } else {
        Hide(m_Scene->GetImage(qe::CScene::Id("tournament_map_back")));
    }
}

mwk::core::CTimeSystem::CTimerGroup* CLevelView::GetLevelTimer() const {
    return m_Level ? m_Level->GetTimerGroup() : nullptr;
}

// The order matters: the scene and its actions move first, then the clock may end the level, and
// the animals act last on what is left.
void CLevelView::Update() {
    if (!CNetworkProfile::GetExisting() || !m_Level || !m_Scene) return;
    if (m_Window) m_Window->SetScore(m_LevelData->GetScore());
    MoveClouds();
    if (m_EndRequested) RunDeferredEnd();
    m_Level->Update();
    m_Transform.ApplyPending();
    m_Actions.Update();
    const bool tipShown = m_Window && m_Window->IsTipShown();
    // A tournament level shows no welcome tip: it never holds the field back there.
    if (m_StartStage == 1 && !m_FirstStartTip->IsShown() &&
        (m_FirstStartTip->IsDone() || m_LevelData->IsTournamentLevel()))
        PopulateLevel();
    // The clock waits until StartClock has set a time, and stands still during a tip or after the
    // end. When it returns false the level has just ended, and the rest of this pass is dropped.
    if (m_NextSecond > 0 && !tipShown && !m_LevelEnded && !RunLevelClock()) return;

    // Enemies: the hammer catches them all at once (a caught enemy may leave the set, so the
    // walk goes over a copy); the bear and ferret behaviour comes with the registry behaviours.
    if (IsBoosterActive(kBoosterHammer)) {
        for (CEnemy* enemy : std::vector<CEnemy*>(m_Enemies.begin(), m_Enemies.end())) enemy->Catch();
        // Cleared even if there was no enemy to catch, so the hammer does not wait for a later
        // one.
        SetBoosterActive(kBoosterHammer, false);
    } else if (!tipShown && !m_LevelEnded) {
        // An enemy's behaviour may take animals and products off the field, never an enemy.
        for (CEnemy* enemy : std::vector<CEnemy*>(m_Enemies.begin(), m_Enemies.end()))
            if (m_Enemies.count(enemy)) RunEnemyBehaviour(enemy);
    }
    // Cats and dogs also run during a tip, and after the enemies have had their turn.
    RunCats();
    AssignDogs();
}

void CLevelView::MoveClouds() {
    const std::int32_t now = AppTime();
    const float width = static_cast<float>(SceneWidth(m_Scene));
    // The distance for speed factor 1: with a scene 1800 wide and 100 ms passed it is 100 * 1800 /
    // 180000 = 1. The product is 64-bit because a gap of half an hour at that width already
    // exceeds 32 bits.
    const float step = static_cast<float>(static_cast<std::int64_t>(now - m_CloudTime) * SceneWidth(m_Scene)) /
                       static_cast<float>(kCloudCrossingMs);
    for (int i = 0; i < kClouds; ++i) {
        qe::CSceneObject* cloud = m_Clouds[i];
        if (!cloud) continue;
        const mwk::misc::CPoint2f p = cloud->GetPosition();
        const float cloudWidth = cloud->GetSize().X;
        float x = p.X + m_CloudSpeeds[i] * step;
        // A cloud wholly past the right edge comes back at the left and keeps its overshoot. In a
        // scene 1800 wide, a cloud 200 wide at 1901 moves back by 2000 to -99.
        if (x - cloudWidth / 2.0f > width) x -= cloudWidth + width;
        cloud->SetPosition(x, p.Y);
    }
    m_CloudTime = now;
}

// Returns false when the level's time is over, which tells Update to stop there; enemy timers and
// boosters are then left alone.
bool CLevelView::RunLevelClock() {
    mwk::core::CTimeSystem::CTimerGroup* timer = GetLevelTimer();
    const int dt = timer ? timer->m_Delta : 0;
    const int now = timer ? timer->m_Time : 0;
    // Added before the end checks, so the pass that ends the level is counted too.
    m_PlayedMs += dt;
    if (m_LevelData->IsTournamentLevel() && !m_TournamentEndDone && !m_LevelData->HasTournamentTimeLeft()) {
        CompleteLevel();
        return false;
    }
    if (m_NextSecond < now) {
        ++m_ElapsedSeconds;
        // The next tick is set from the present time, so a long gap between two passes counts as
        // one second and not as several.
        m_NextSecond = now + 1000;
        const int limit = m_LevelData->GetTimeLimit();
        // A limit of 90 ends the level on the 90th second. The label is set to 0 first, because
        // the usual update further down is not reached.
        if (limit <= m_ElapsedSeconds) {
            if (m_Window) m_Window->SetTimeLeft(0);
            OnTimeUp();
            return false;
        }
        if (m_ElapsedSeconds % 60 == 0) {
            m_LevelData->AddMinuteTime();
            m_LevelData->AddMinuteMoney();
            m_LevelData->AddMinuteScore();
        }
        // The limit is read again, since AddMinuteTime may have run after the value above was
        // taken.
        if (m_Window) m_Window->SetTimeLeft(m_LevelData->GetTimeLimit() - m_ElapsedSeconds);
    }
    RunEnemyTimers(dt);
    // Inside the clock, so these boosters stay pending while a tip is shown and take effect when
    // the clock runs again.
    ApplyBoosters();
    return true;
}

// At most one enemy appears in a call. Leaving right after the erase also avoids stepping an
// iterator that is no longer valid.
void CLevelView::RunEnemyTimers(int dt) {
    for (auto it = m_EnemyTimers.begin(); it != m_EnemyTimers.end(); ++it) {
        it->remaining_ms -= dt;
        // A timer is due at 0 or below: with 10 ms left and a dt of 16 it stands at -6 and fires.
        if (it->remaining_ms >= 1) continue;
        CEnemy* enemy = nullptr;
        if (it->kind == 0)
            enemy = CreateBear(m_Scene);
        else if (it->kind == 1)
            enemy = CreateFerret(m_Scene);
        // The timer is used up even if the scene could not make the enemy.
        if (enemy) enemy->StartDrop();
        m_EnemyTimers.erase(it);
        return;
    }
}

void CLevelView::ApplyBoosters() {
    const bool candy = IsBoosterActive(kBoosterCandy), immunity = IsBoosterActive(kBoosterImmunity);
    if (candy || immunity) {
        // Both boosters share one walk over a copy, so a pet that leaves the set meanwhile does
        // not disturb it.
        for (CProductionPet* pet : std::vector<CProductionPet*>(m_ProductionPets.begin(), m_ProductionPets.end())) {
            if (candy) pet->ProduceNow();
            if (immunity && pet->IsAttackable()) pet->Protect();
        }
        // Clearing both is harmless for the one that was not active, and each works for a single
        // pass.
        SetBoosterActive(kBoosterCandy, false);
        SetBoosterActive(kBoosterImmunity, false);
    }
    if (IsBoosterActive(kBoosterJerrycan)) {
        // The booster is spent whether or not a vehicle is under way; CanUseBooster tells
        // beforehand if it would help.
        SetBoosterActive(kBoosterJerrycan, false);
        if (m_Airplane && m_Airplane->GetState() == CAirplane::kStateFlying) m_Airplane->FinishFlight();
        if (m_Car && m_Car->GetState() == CCar::kStateTravelling) m_Car->FinishTrip();
    }
    if (IsBoosterActive(kBoosterBattery)) {
        SetBoosterActive(kBoosterBattery, false);
        for (CHouse* house : m_Houses)
            if (house->GetState() == CHouse::kStateProducing) house->FinishNow();
    }
}

void CLevelView::Render(mwk::graphics::CRenderer& renderer) { m_Transform.Render(renderer); }

void CLevelView::FitToWindow(ScreenSize design) { m_Transform.FitToWindow(design); }

// The first thing hit takes the press, so the order is the priority: cheats, quest items,
// products, drop items, then the scene with its buildings. False means that the level is not ready
// or that nothing used the press.
bool CLevelView::HandleFieldPress(int x, int y, const char* event) {
    if (!m_Level || !m_Scene || m_Level->IsScriptBusy()) return false;
    const qe::CScenePoint point = m_Transform.ViewToScenePoint({x, y});
    if (m_Scene->HitTestCheats(point)) return true;
    for (CQuestItem* item : m_QuestItems)
        if (item->HitTest(point)) {
            // The walk must end here, as a tap may take the item out of the set being walked; the
            // same holds for the products below.
            item->OnTap(point);
            return true;
        }
    for (CProduct* product : m_GroundProducts)
        if (product->HitTest(point)) {
            product->OnTap(point);
            return true;
        }
    // A petcoin lies on the ground like a product: one that fell by the depot or a house is
    // picked up by a tap on it, not taken by the building (mission 5's tip waits for it).
    for (qe::CSceneObject* object : m_Scene->GetLiveObjects())
        if (auto* item = dynamic_cast<CDropItem*>(object);
            item && !item->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap) && item->HitTest(point))
            return item->OnTap(point);
    return m_Scene->OnTap(point, event);
}

// The flag is kept even without a level, while the pause itself is passed on to the level's own
// timing.
void CLevelView::SetPaused(bool paused) {
    m_Paused = paused;
    if (m_Level) m_Level->SetPaused(paused);
}

// Answers whether the booster would have something to act on right now, and changes nothing.
bool CLevelView::CanUseBooster(int kind) const {
    switch (kind) {
    case kBoosterBattery:
        for (const CHouse* house : m_Houses)
            if (house->GetState() == CHouse::kStateProducing) return true;
        return false;
    case kBoosterJerrycan:
        return (m_Airplane && m_Airplane->GetState() == CAirplane::kStateFlying) ||
               (m_Car && m_Car->GetState() == CCar::kStateTravelling);
    case kBoosterCandy:
        return !m_ProductionPets.empty();
    case kBoosterTambourine:
        return true;
    case kBoosterHammer:
        for (const CEnemy* enemy : m_Enemies)
            if (!enemy->IsCaught()) return true;
        return false;
    // Needs at least one pet that can be attacked and is not yet protected; when all are protected
    // the booster is refused.
    case kBoosterImmunity:
        for (const CProductionPet* pet : m_ProductionPets)
            if (pet->IsAttackable() && !pet->IsProtected()) return true;
        return false;
    default:
        return false;
    }
}

// Takes a time on the level timer, to be compared with its current time. With 0 or less Update
// does not run the clock.
void CLevelView::StartLevelClock(int atMs) { m_NextSecond = atMs; }

void CLevelView::AddEnemyTimer(int kind, int ms) {
    // RunEnemyTimers can make just these two kinds, so another would use up its time for nothing.
    if (kind != 0 && kind != 1) {
        char text[64];
        std::snprintf(text, sizeof text, "enemy kind %d skipped", kind);
        DebugTrace("CLevelView::AddEnemyTimer", text);
        return;
    }
    m_EnemyTimers.push_back({kind, ms});
}

// Update advances what is added here together with the coin flights, since both live in m_Actions.
qe::actions::ActionHandle CLevelView::AddAction(qe::actions::CAction* action, qe::actions::CAction::Callback callback,
                                                std::uintptr_t userData, bool start) {
    return m_Actions.Add(action, callback, userData, start);
}

void CLevelView::RefreshGoals() {
    // The window has to read the changes before they are cleared below; without a window they are
    // dropped unseen.
    if (m_Window) m_Window->RefreshAims();
    m_LevelData->ClearGoalChanges();
}

void CLevelView::AddGoalProgress(int type, int n) {
    m_LevelData->AddGoalProgress(type, n);
    RefreshGoals();
    // The m_LevelEnded test keeps progress that arrives after the end from completing the level
    // again.
    if (!m_LevelData->IsTournamentLevel() && !m_LevelEnded && m_LevelData->AreAllGoalsReached()) CompleteLevel();
}

void CLevelView::SubtractGoalProgress(int type, int n) {
    m_LevelData->SubtractGoalProgress(type, n);
    RefreshGoals();
}

// An animal goes into the register of its kind and into m_Animals. A production pet moves two
// goals, kPetsOnField and the one for its own type.
void CLevelView::AddAnimal(CPet* animal) {
    if (!animal) return;
    const int kind = animal->GetKind();
    if (kind == CPet::kBear || kind == CPet::kFerret) {
        if (auto* enemy = dynamic_cast<CEnemy*>(animal)) m_Enemies.insert(enemy);
    } else if (kind == CPet::kCat) {
        if (auto* cat = dynamic_cast<CCat*>(animal)) m_Cats.insert(cat);
    } else if (kind == CPet::kDog) {
        if (auto* dog = dynamic_cast<CDog*>(animal)) m_Dogs.insert(dog);
    } else if (animal->IsProductionKind()) {
        if (auto* pet = dynamic_cast<CProductionPet*>(animal)) {
            m_ProductionPets.insert(pet);
            AddGoalProgress(CLevelGoal::kPetsOnField, 1);
        }
    }
    // Registered before the goal moves, because the progress may complete the level and the field
    // should then include this animal.
    m_Animals.insert(animal);
    AddGoalProgress(animal->GetGoalType(), 1);
}

void CLevelView::RemoveAnimal(CPet* animal) {
    if (!animal) return;
    const int kind = animal->GetKind();
    // Set only when a register really held the animal, so a second call for the same one does not
    // take its goal progress off twice.
    bool registered = false;
    if (kind == CPet::kBear || kind == CPet::kFerret) {
        auto* enemy = dynamic_cast<CEnemy*>(animal);
        registered = m_Enemies.erase(enemy) != 0;
        // Dogs drop the enemy as a target before its pointer can go stale.
        for (CDog* dog : m_Dogs) dog->OnEnemyGone(enemy);
    } else if (kind == CPet::kCat) {
        registered = m_Cats.erase(dynamic_cast<CCat*>(animal)) != 0;
    } else if (kind == CPet::kDog) {
        registered = m_Dogs.erase(dynamic_cast<CDog*>(animal)) != 0;
    } else if (animal->IsProductionKind()) {
        auto* pet = dynamic_cast<CProductionPet*>(animal);
        if (pet && m_ProductionPets.count(pet)) {
            pet->ClearProducing();
            m_ProductionPets.erase(pet);
            registered = true;
            SubtractGoalProgress(CLevelGoal::kPetsOnField, 1);
        }
    }
    m_Animals.erase(animal);
    if (registered) {
        m_LevelData->SubtractGoalProgress(animal->GetGoalType(), 1);
        RefreshGoals();
    }
}

// Arriving animals count as well, so one still on its way to the field is already seen. Each
// comparison adds 0 or 1.
int CLevelView::CountAnimalsOfKind(int kind) const {
    int n = 0;
    for (const CPet* animal : m_Animals) n += animal->GetKind() == kind;
    for (const CPet* animal : m_Arriving) n += animal->GetKind() == kind;
    return n;
}

// Splits the pets into groups of one kind with at most five in each: 7 of kind 0 and 3 of kind 1
// give groups of 5, 2 and 3. A full group is passed over, and a new one is opened when none has
// room.
void CLevelView::GetProductionPetGroups(std::vector<PetGroup>& out) const {
    constexpr int kGroupSize = 5;
    out.clear();
    for (const CProductionPet* pet : m_ProductionPets) {
        bool joined = false;
        for (PetGroup& group : out)
            if (group.kind == pet->GetKind() && group.count < kGroupSize) {
                ++group.count;
                joined = true;
                break;
            }
        if (!joined) out.push_back({pet->GetKind(), 1});
    }
}

// Searches afresh for each pet, because removing one changes the set. It stops early when the kind
// runs out: asked for 5 with 3 on the field, it sends away 3.
void CLevelView::SendAwayProductionPets(int kind, int count) {
    for (int unit = 0; unit < count; ++unit) {
        CProductionPet* found = nullptr;
        for (CProductionPet* pet : m_ProductionPets)
            if (pet->GetKind() == kind) {
                found = pet;
                break;
            }
        if (!found) return;
        found->RemoveFromScene();
        // A pet leaving the scene unregisters itself; one that has not yet must not be taken twice.
        if (m_ProductionPets.count(found)) RemoveAnimal(found);
    }
}

// Counts the loss and nothing more; taking the pet out of the registers is left to RemoveAnimal.
void CLevelView::OnProductionPetLost(CPet* animal) {
    if (animal && animal->IsProductionKind()) AddGoalProgress(CLevelGoal::kPetsLost, 1);
}

void CLevelView::CountCaughtEnemy(CEnemy* enemy) {
    if (!enemy) return;
    if (enemy->GetKind() == CPet::kBear)
        m_LevelData->IncStatCounter(CLevelData::kStatBears);
    else if (enemy->GetKind() == CPet::kFerret)
        m_LevelData->IncStatCounter(CLevelData::kStatFerrets);
}

// The first enemy under the point decides, and its own answer is returned even if it declines the
// tap.
bool CLevelView::TapEnemyAt(const qe::CScenePoint& point) {
    for (CEnemy* enemy : m_Enemies)
        if (enemy->HitTest(point)) return enemy->OnTap(point);
    return false;
}

// The well comes first, so a tap on it does not reach the grass behind.
void CLevelView::TapWellOrGrass(const qe::CScenePoint& point) {
    if (m_Well && m_Well->HitTest(point)) {
        m_Well->OnTap(point);
        return;
    }
    if (CAreaProduce* area = CAreaProduce::Get(m_Scene)) area->OnTap(point);
}

// From here on the product can be picked up, since HandleFieldPress looks through the ground set
// and not the appearing one.
void CLevelView::PlaceProductOnGround(CProduct* product) {
    m_AppearingProducts.erase(product);
    m_GroundProducts.insert(product);
}

// Cats and ferrets hear of it first, so none keeps a product that is gone. Both sets are erased
// because the product may be at either stage.
void CLevelView::RemoveProduct(CProduct* product) {
    for (CCat* cat : m_Cats) cat->OnProductGone(product);
    for (CEnemy* enemy : m_Enemies)
        if (auto* ferret = dynamic_cast<CFerret*>(enemy)) ferret->OnProductGone(product);
    m_AppearingProducts.erase(product);
    m_GroundProducts.erase(product);
}

void CLevelView::OnProductLost(CProduct* product) {
    AddGoalProgress(CLevelGoal::kProductsLost, 1);
    RemoveProduct(product);
}

// The statistics and the depot read the kind before the product leaves the registers.
void CLevelView::OnProductCollected(CProduct* product) {
    if (!product) return;
    m_LevelData->CountCollectedProduct(product->GetKind());
    if (m_Depot) m_Depot->ShowArrived(product->GetKind());
    RemoveProduct(product);
}

void CLevelView::OnDropItemCollected(CDropItem* item) {
    if (item && m_LevelData) m_LevelData->IncPetcoinsCollected();
}

// Counts just the registered pets, unlike CountAnimalsOfKind, which adds those still arriving.
int CLevelView::CountProductionPets(int kind) const {
    int n = 0;
    for (const CProductionPet* pet : m_ProductionPets) n += pet->GetKind() == kind;
    return n;
}

// Without a depot the stock reads 0, and TakeFromDepot does nothing.
int CLevelView::GetDepotStock(int product) const { return m_Depot ? m_Depot->CountOf(product) : 0; }

void CLevelView::TakeFromDepot(int product, int count) {
    if (m_Depot) m_Depot->TakeProduct(product, count);
}

}  // namespace game
