// The figures of the level being played: mission and level, money, time limit, tournament
// score, the statistics reported at the end, the goals, the animals, houses and enemy schedule
// to place, the levels of the fixed objects and the difficulty variant of this play. Built from
// the server's mission-level record or, for mission 1000, from the tournament record whose id
// is the level number; values from the server outside their tables are skipped with a log
// line. Whoever runs the level makes it current (SetCurrent) and clears that before deleting
// it. Main thread only.
#pragma once

#include "src/game/level/levelgoal.h"
#include "src/game/server/accountstate.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/serverdicts.h"

#include <list>
#include <set>
#include <vector>

namespace game {

class ILevelField;

class CLevelData {
public:
    static constexpr int kTournamentMission = 1000;
    static constexpr int kProducts = 29, kTargetKinds = 4, kStatCounters = 35;
    // Statistics counters: 0 bears caught, 1 ferrets caught, 2 + kind production pets bought,
    // 6 + kind products collected.
    static constexpr int kStatBears = 0, kStatFerrets = 1, kStatPets = 2, kStatProducts = 6;

    struct House {
        int type = 0;  // 0 to 11
        int level = 0, max_level = 0, position = 0;
    };
    // `index` is the object's place in its shop category (outbuildings: 0 depot, 1 well;
    // transports: 0 car, 1 airplane).
    struct Upgrade {
        int index = 2, level = 0, max_level = 0;
    };
    struct Enemy {
        int kind = 0;  // 0 bear, 1 ferret
        int time_ms = 0;
    };

    CLevelData(int mission, int level);
    virtual ~CLevelData();
    CLevelData(const CLevelData&) = delete;
    CLevelData& operator=(const CLevelData&) = delete;

    // The level data of the running level; null when no level runs.
    static CLevelData* GetCurrent();
    static void SetCurrent(CLevelData* data);

    int GetMission() const { return m_Mission; }
    int GetLevel() const { return m_Level; }
    bool IsTournamentLevel() const { return m_Mission == kTournamentMission; }
    bool HasCar() const { return !(m_Mission == 1 && m_Level == 1); }
    bool HasPlaneProducts() const { return !m_PlaneProducts.empty(); }
    int GetMoney() const { return m_Money; }
    // Every coin paid out over the level (purchases, the well's water, a money goal handed in),
    // whatever came in meanwhile; kept for the test checks alone (the game never reads it): a
    // payment and a sale in one frame hide each other in the balance.
    long long GetMoneyPaidForChecks() const { return m_MoneyPaidForChecks; }
    int GetTimeLimit() const { return m_TimeLimit; }
    int GetScore() const { return m_Score; }
    int GetSalesMoney() const { return m_SalesMoney; }
    // -1 too light, 0 light, 1 normal, 2 to 4 hard 1 to 3.
    int GetDifficultyVariant() const { return m_Variant; }
    // Percent applied to production and travel times.
    int GetTimeFactor() const { return m_TimeFactor; }
    int GetPetcoinsCollected() const { return m_PetcoinsCollected; }
    int GetStatCounter(int i) const { return i >= 0 && i < kStatCounters ? m_Stats[i] : 0; }
    int GetProductsTotal() const;
    int GetPetsBought() const;
    int GetProductScore(int product) const { return product >= 0 && product < kProducts ? m_ProductScores[product] : 0; }
    int GetTargetScore(int kind) const { return kind >= 0 && kind < kTargetKinds ? m_TargetScores[kind] : 0; }
    int GetCoinScore() const { return m_CoinScore; }
    int GetCompletedTargets(int kind) const { return kind >= 0 && kind < kTargetKinds ? m_CompletedByKind[kind] : 0; }
    // Null in a tournament and when the server has no such level.
    const LevelRecord* GetLevelRecord() const { return m_Record; }
    const MissionState::Level* GetLevelState() const { return m_State; }
    // False once the tournament's time is up; true without the profile.
    bool HasTournamentTimeLeft() const;
    // What the profile reports with the level's result; the difficulty index is the variant + 1.
    LevelCounts GetLevelCounts() const;

    // Goals in goal-type order. A goal keeps its address while others are added and removed.
    const std::list<CLevelGoal>& GetGoals() const { return m_Goals; }
    // Whether a goal still in play counts what goal type `type` counts: selling one of those
    // would take back progress the player made.
    bool IsCountedByOpenGoal(int type) const;
    const std::vector<int>& GetAnimalList() const { return m_Animals; }
    const std::vector<Enemy>& GetEnemySchedule() const { return m_Enemies; }
    const std::vector<House>& GetHouses() const { return m_Houses; }
    // Product kinds 0 to 28 the airplane can bring; empty: no airplane.
    const std::set<int>& GetPlaneProducts() const { return m_PlaneProducts; }
    const Upgrade& GetAirplaneUpgrade() const { return m_Airplane; }
    const Upgrade& GetCarUpgrade() const { return m_Car; }
    const Upgrade& GetWellUpgrade() const { return m_Well; }
    const Upgrade& GetDepotUpgrade() const { return m_Depot; }
    const std::vector<int>& GetCompletedTargetIds() const { return m_CompletedTargets; }
    const std::vector<int>& GetActivatedTargetIds() const { return m_ActivatedTargets; }

    void AddMoney(long long delta);
    // The car's sales: tournament points at the coin score.
    void AddSalesMoney(int coins);
    void IncStatCounter(int i);
    void IncPetsBought(int kind);
    // Counts a collected product kind 0 to 28 and its tournament points (times roulette buff 2
    // in a tournament); nothing without the profile or a current level.
    void CountCollectedProduct(int product);
    void IncPetcoinsCollected() { ++m_PetcoinsCollected; }
    // Called at every full minute of play; only tournament levels gain (roulette buffs 8, 9, 10).
    void AddMinuteTime();
    void AddMinuteMoney();
    void AddMinuteScore();

    // Goal operations.
    void AddGoalProgress(int type, int n);
    // An ordinary level leaves reached collect goals alone; money goals and every goal of a
    // tournament are re-evaluated.
    void SubtractGoalProgress(int type, int n);
    bool AreAllGoalsReached() const;
    void ClearGoalChanges();
    // The display value of the first goal of the type; 0 when there is none.
    int GetGoalDisplayValue(int type) const;
    // Sets money, production-pet and depot goals to what the field holds.
    void ResyncGoals();
    // Completes a reached tournament goal: counts and scores it, pays its target, removes it,
    // activates at most one further target, then resyncs. Nothing outside a tournament level.
    void CompleteTournamentTarget(int targetId);
    // Whether completing that target would activate a further one (what its goal's tap promises).
    bool HasTargetAfter(int targetId) const;
    int CountProductionPetsOfKind(int kind) const;

    // The running field that goals sync with and pay from; null: none (the level controller
    // sets it while it runs).
    void SetField(ILevelField* field) { m_Field = field; }

private:
    void InitLevel();
    void InitTournament();
    void ChooseDifficulty(const LevelRecord& r, const CNetworkProfile& profile);
    void PickDifficulty(const LevelRecord& r, const CNetworkProfile& profile);
    void InsertGoal(int id, int type, int target, int targetKind);
    // Makes a tournament target a goal and notes it activated; false when the target is unusable.
    bool ActivateTarget(const TournamentRecord::Target& target);
    bool IsTargetEligible(const TournamentRecord::Target& target) const;
    // Eligible once the targets `completed` are completed.
    bool IsTargetEligible(const TournamentRecord::Target& target, const std::vector<int>& completed) const;
    static bool IsTargetUsable(const TournamentRecord::Target& target);
    static int TargetGoalId(const TournamentRecord::Target& target) { return target.id + 1; }

    int m_Mission;
    int m_Level;
    int m_SalesMoney = 0;
    int m_PetcoinsCollected = 0;
    int m_Stats[kStatCounters] = {};
    int m_CompletedByKind[kTargetKinds] = {};
    int m_Variant = 1;
    int m_TimeFactor = 100;
    int m_Money = 0;
    long long m_MoneyPaidForChecks = 0;
    int m_TimeLimit = 0;
    int m_Score = 0;
    int m_ProductScores[kProducts];
    int m_TargetScores[kTargetKinds] = {4, 3, 2, 1};
    int m_CoinScore = 1;
    const LevelRecord* m_Record = nullptr;          // not owned
    const MissionState::Level* m_State = nullptr;  // not owned
    std::list<CLevelGoal> m_Goals;
    std::vector<int> m_Animals;
    std::vector<Enemy> m_Enemies;
    std::vector<House> m_Houses;
    std::set<int> m_PlaneProducts;
    Upgrade m_Airplane, m_Car, m_Well, m_Depot;
    std::vector<int> m_CompletedTargets;
    std::vector<int> m_ActivatedTargets;
    ILevelField* m_Field = nullptr;  // not owned
};

}  // namespace game
