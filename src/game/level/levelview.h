// The controller of the level being played. The level window owns it and drives it: it
// forwards the frame update, the rendering and the presses on the field. The controller opens
// the level "GameLevel" with its scene "GameScene", keeps the registers of the live level
// objects, counts the level time, schedules enemies, applies the boosters and hands the
// game's actions its action list and the level timer while it is current. The level objects
// register and unregister themselves; the controller does not own them. Main thread only.
#pragma once

#include "src/game/level/levelfield.h"
#include "src/game/level/levelpackageloader.h"
#include "src/game/level/sceneviewtransform.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/ui/actionclient.h"
#include "src/game/ui/actionhost.h"

#include "engine/core/math.h"
#include "qe/action.h"
#include "qe/savablestate.h"
#include "qe/sceneobject.h"
#include "qe/sceneview.h"

#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qe {
class CLevel;
class CScene;
class CSceneObject;
struct CScenePoint;
}  // namespace qe

namespace game {

class CAirplane;
class CCar;
class CCat;
class CDepot;
class CDog;
class CDropItem;
class CEnemy;
class CFerret;
class CHouse;
class CLevelData;
class CPet;
class CProduct;
class CProductionPet;
class CQuestItem;
class CWell;
class ILevelWindow;
class CAreaProduce;

class CLevelView : public qe::CSavableState, public CActionClient, public IActionHost, public ILevelField {
public:
    static constexpr int kClouds = 6;

    struct EnemyTimer {
        int kind = 0;  // 0 bear, 1 ferret
        int remaining_ms = 0;
    };
    struct PetGroup {
        int kind = 0;
        int count = 0;
    };

    // Loads the level's packages, builds the level data and opens the level's scene.
    CLevelView(ILevelWindow* window, int mission, int level);
    ~CLevelView() override;
    CLevelView(const CLevelView&) = delete;
    CLevelView& operator=(const CLevelView&) = delete;

    // The controller made current by Activate; null when no level runs.
    static CLevelView* GetCurrent();
    // Makes this controller current (its level data too) and hosts the game's actions.
    void Activate();

    // The package names of a level, in name order.
    static std::set<std::string> GetLevelPackages(int mission, int level);
    using PackageRefs = mwk::res::CPackagePrefetchCtx;
    // The packages a level shows and the scene objects (animals) whose resources load at once.
    // Without the level's record only the fixed objects' packages are chosen.
    static void CollectLevelPackages(int mission, int level, std::set<std::string>& packages,
                                     std::set<std::string>& objects);
    static std::set<std::string> GetLevelPackageNames(int mission, int level);
    // Loads the resources of the named objects (of each child of a group), then the first look
    // of the fixed objects; names the scene lacks are skipped.
    void PreloadObjectResources(qe::CScene* scene, const std::set<std::string>& objects) const;
    // A group loads its child named `base` + the level number; any other object itself.
    static void PreloadLevelOneLook(qe::CSceneObject* object, const char* base, int level);
    // The deleter of the package references: releases each package still alive.
    static void ReleasePackages(PackageRefs* refs);
    // Acquires each named package through the application's loader into `list`, in name order,
    // then loads each one that is still alive; a dead one is logged and skipped.
    static void LoadLevelPackages(const std::set<std::string>& names, ILevelPackageLoader::PackageList& list);

    void Update();
    void Render(mwk::graphics::CRenderer& renderer);
    // Fits the scene to the design size (the resolution switcher's).
    void FitToWindow(ScreenSize design);
    // (x, y) in view coordinates; `event` names the tap for the scene's own dispatch.
    bool HandleFieldPress(int x, int y, const char* event);
    void SetPaused(bool paused);
    bool IsPaused() const { return m_Paused; }
    bool IsLevelEnded() const { return m_LevelEnded; }
    bool CanUseBooster(int kind) const;

    mwk::core::CTimeSystem::CTimerGroup* GetLevelTimer() const;
    ILevelWindow* GetGameWindow() const { return m_Window; }
    CDepot* GetDepot() const { return m_Depot; }
    CAirplane* GetAirplane() const { return m_Airplane; }
    CCar* GetCar() const { return m_Car; }
    CWell* GetWell() const { return m_Well; }
    qe::CLevel* GetLevel() const { return m_Level.get(); }
    qe::CScene* GetScene() const { return m_Scene; }
    CLevelData* GetLevelData() const { return m_LevelData.get(); }
    // The level script's view: it holds the scene the script shows.
    qe::CSceneView& GetSceneView() { return m_View; }
    // Places the scene on the screen and runs its object step.
    const CSceneViewTransform& GetViewTransform() const { return m_Transform; }
    qe::CSceneObject* GetCloud(int i) const { return i >= 0 && i < kClouds ? m_Clouds[i] : nullptr; }
    float GetCloudSpeed(int i) const { return i >= 0 && i < kClouds ? m_CloudSpeeds[i] : 0.0f; }
    int GetElapsedSeconds() const { return m_ElapsedSeconds; }
    int GetPlayedMilliseconds() const { return m_PlayedMs; }
    int GetStartStage() const { return m_StartStage; }
    const std::list<EnemyTimer>& GetEnemyTimers() const { return m_EnemyTimers; }

    // Start sequence: the dark-in ends in the start-level dialog or a direct start; the HUD
    // comes in (StartPlay), play begins (BeginPlay, stage 1), the field is populated once the
    // first-start tip is out of the way (stage 2) and the clock starts 2000 ms later.
    void OnDarkInFinished();
    void StartPlay(bool atOnce);
    void BeginPlay();
    void PopulateLevel();
    void StartClock();
    // The level clock starts at that level-timer time (ms, above 0).
    void StartLevelClock(int atMs);
    void ApplyUpgradeLevels();
    // A house, the well, the depot, the car or the airplane has appeared.
    void OnStartingObjectShown();
    bool AreStartingObjectsShown() const { return m_ShownStartingObjects >= m_StartingObjects; }
    int GetStartingObjects() const { return m_StartingObjects; }
    int GetShownStartingObjects() const { return m_ShownStartingObjects; }
    const std::vector<CHouse*>& GetHouses() const { return m_Houses; }
    const CTutorialTip::Handle& GetFirstStartTip() const { return m_FirstStartTip; }
    // Kinds other than 0 bear and 1 ferret are skipped with a log line.
    void AddEnemyTimer(int kind, int ms);
    void AddHouse(CHouse* house) { m_Houses.push_back(house); }

    // End of the level. Won: CompleteLevel (once; a quest object first drops the quest item,
    // whose effect ends in FinishWithQuestItem). Lost: EndByTimeOut, or the deferred end that
    // RequestLevelEnd asks of the next update. The level-ended flag marks the won end only.
    void RequestLevelEnd() { m_EndRequested = true; }
    void CompleteLevel();
    void FinishWithQuestItem();
    // The time limit is reached: the continue offer when it is open, else the lost end.
    void OnTimeUp();
    void EndByTimeOut();
    void ForceTimeOutEnd();
    // A bought continue: the level resumes with "level_time_inc" seconds more.
    void ContinueWithExtraTime();
    bool IsEndRequested() const { return m_EndRequested; }
    bool IsTournamentEndDone() const { return m_TournamentEndDone; }

    // Money: every change goes through here so the balance and the money goals follow.
    void ChangeMoney(int delta);
    // With ten coins flying between the field object (its place in the scene) and the balance.
    void ChangeMoneyWithCoins(int delta, const qe::CSceneObject& object);
    // The same for a point on the screen (view coordinates: a widget of the level window's).
    void ChangeMoneyWithCoinsAtView(int delta, mwk::misc::CPoint2f view);
    // Pays with the coins flying to the field object. False without paying: while the starting
    // objects appear, or (with the "not_money" tip) when the money is short.
    bool TrySpend(int price, const qe::CSceneObject& object);
    void BuyChicken() { BuyProductionPet(0); }
    void BuyPig() { BuyProductionPet(1); }
    void BuyCow() { BuyProductionPet(2); }
    void BuyBee() { BuyProductionPet(3); }
    void BuyProductionPet(int kind);
    void OnProductionPetBought(CPet* animal);

    // Goal progress with the goal refresh and, in a level that is not a tournament level, the
    // completion check.
    void AddGoalProgress(int type, int n);
    void SubtractGoalProgress(int type, int n);

    // Registry of the live level objects.
    void AddArrivingAnimal(CPet* animal) { m_Arriving.insert(animal); }
    void RemoveArrivingAnimal(CPet* animal) { m_Arriving.erase(animal); }
    void AddAnimal(CPet* animal);
    void RemoveAnimal(CPet* animal);
    int CountAnimalsOfKind(int kind) const;
    void GetProductionPetGroups(std::vector<PetGroup>& out) const;
    // Takes `count` production pets of the kind off the field, first in set order; fewer when
    // there are fewer.
    void SendAwayProductionPets(int kind, int count);
    void OnProductionPetLost(CPet* animal);
    void CountCaughtEnemy(CEnemy* enemy);
    bool TapEnemyAt(const qe::CScenePoint& point);
    // The well when its hit test takes the point, else the grass area "area_produce".
    void TapWellOrGrass(const qe::CScenePoint& point);
    void AddAppearingProduct(CProduct* product) { m_AppearingProducts.insert(product); }
    void PlaceProductOnGround(CProduct* product);
    void RemoveProduct(CProduct* product);
    void OnProductLost(CProduct* product);
    void OnProductCollected(CProduct* product);
    // A petcoin drop item was tapped: the level's count of collected drop items rises.
    void OnDropItemCollected(CDropItem* item);
    // A produced product has reached the ground: the chance of a petcoin drop item, then the
    // product lies on the ground.
    void OnProductDropped(CProduct* product);
    // A petcoin drop item at a random point of the grass area where it lies open to a tap;
    // null without the area.
    CDropItem* DropPetcoin();
    // The behaviour of one enemy this frame: a scaring bear sends the first attackable animal
    // in reach flying, a ferret looking for a product is offered the first one it may take.
    void RunEnemyBehaviour(CEnemy* enemy);
    // Each idle cat is offered the first ground product the depot has room for.
    void RunCats();
    struct DogTarget {
        unsigned distance = 0;
        CDog* dog = nullptr;
        CEnemy* enemy = nullptr;
    };
    // The idle dog and untargeted catchable enemy closest together; false when there is none.
    bool FindClosestDogTarget(DogTarget& out) const;
    // Pairs idle dogs with enemies, closest first, one pair per dog at most.
    void AssignDogs();
    void AddQuestItem(CQuestItem* item) { m_QuestItems.insert(item); }
    void RemoveQuestItem(CQuestItem* item) { m_QuestItems.erase(item); }

    const std::set<CPet*>& GetAnimals() const { return m_Animals; }
    const std::set<CPet*>& GetArrivingAnimals() const { return m_Arriving; }
    const std::set<CProductionPet*>& GetProductionPets() const { return m_ProductionPets; }
    const std::set<CEnemy*>& GetEnemies() const { return m_Enemies; }
    const std::set<CCat*>& GetCats() const { return m_Cats; }
    const std::set<CDog*>& GetDogs() const { return m_Dogs; }
    const std::set<CProduct*>& GetAppearingProducts() const { return m_AppearingProducts; }
    const std::set<CProduct*>& GetGroundProducts() const { return m_GroundProducts; }
    const std::set<CQuestItem*>& GetQuestItems() const { return m_QuestItems; }

    // qe::CSavableState: the level keeps no saved state.
    bool SaveState() override { return false; }
    // IActionHost.
    qe::actions::ActionHandle AddAction(qe::actions::CAction* action, qe::actions::CAction::Callback callback,
                                        std::uintptr_t userData, bool start) override;
    mwk::core::CTimeSystem::CTimerGroup* GetActionTimerGroup() override { return GetLevelTimer(); }
    // ILevelField.
    int CountProductionPets(int kind) const override;
    int GetDepotStock(int product) const override;
    void TakeFromDepot(int product, int count) override;

private:
    // Brings one starting object onto the field when its delay has passed, unless the scene
    // has deleted it meanwhile.
    class CStartingDrop : public CActionClient {
    public:
        explicit CStartingDrop(qe::CSceneObject* object) : m_Object(object) {}
        qe::CSceneObject* GetObject() const { return m_Object.Get(); }

    private:
        qe::CSceneObjectHandle m_Object;
    };
    static void OnDarkInDone(CActionClient* client);
    static void OnClockDelayDone(CActionClient* client);
    static void ObjectDelayElapsed(CActionClient* client);
    // A coin from the scene's prototype "coin_fx" flying between two scene points; null
    // without the prototype.
    qe::CSceneObject* CreateCoin(mwk::misc::CPoint2f from, mwk::misc::CPoint2f to, std::uint32_t duration);
    // Ten coins between the scene point and the balance: to the balance for a gain, from it
    // for a loss.
    void FlyCoins(int delta, mwk::misc::CPoint2f scene);
    void OpenScene();
    // A point of the grass area where a dropped petcoin lies open to a tap: no shown widget of
    // the level window (a house's upgrade button, say) lies over its tap square.
    mwk::misc::CPoint2f OpenGrassPoint(CAreaProduce& area);
    // This controller, its level data and its action host become the current ones.
    void MakeCurrent();
    void PauseForEnd();
    void TournamentEnd();
    void RunDeferredEnd();
    void MoveClouds();
    // False when the update stops here.
    bool RunLevelClock();
    void RunEnemyTimers(int dt);
    void ApplyBoosters();
    void RefreshGoals();

    qe::actions::CActionList m_Actions;
    qe::CSceneView m_View;  // declared before the level: the level goes first
    CSceneViewTransform m_Transform;
    std::unique_ptr<qe::CLevel> m_Level;
    std::unique_ptr<CLevelData> m_LevelData;
    ILevelWindow* m_Window;  // not owned
    qe::CScene* m_Scene = nullptr;
    int m_Mission, m_LevelNumber;
    int m_ElapsedSeconds = 0;
    int m_PlayedMs = 0;
    int m_NextSecond = 0;
    std::vector<CHouse*> m_Houses;
    std::list<EnemyTimer> m_EnemyTimers;
    std::set<CPet*> m_Animals, m_Arriving;
    std::set<CProductionPet*> m_ProductionPets;
    std::set<CEnemy*> m_Enemies;
    std::set<CDog*> m_Dogs;
    std::set<CCat*> m_Cats;
    std::set<CProduct*> m_AppearingProducts, m_GroundProducts;
    std::set<CQuestItem*> m_QuestItems;
    CAirplane* m_Airplane = nullptr;
    CCar* m_Car = nullptr;
    CWell* m_Well = nullptr;
    CDepot* m_Depot = nullptr;
    qe::CSceneObject* m_Balance = nullptr;
    int m_StartStage = 0;
    bool m_WelcomeHoldsFixedObjects = false;  // the well and the depot wait for the welcome tip
    int m_StartingObjects = 0;
    int m_ShownStartingObjects = 0;
    CTutorialTip::Handle m_FirstStartTip;
    std::vector<std::unique_ptr<CStartingDrop>> m_StartingDrops;
    bool m_LevelEnded = false;
    bool m_Paused = false;
    bool m_EndRequested = false;
    bool m_TournamentEndDone = false;
    qe::CSceneObject* m_Clouds[kClouds] = {};
    float m_CloudSpeeds[kClouds] = {};
    std::int32_t m_CloudTime = 0;
    ILevelPackageLoader::PackageList m_Packages;
};

}  // namespace game
