/*
 * Holds the state of one level: money, time limit, score, goals, counters and the starting line-up
 * of animals, enemies, houses and buildings. The constructor fills it from the profile's records,
 * by one path for ordinary levels and another for tournaments, where roulette buffs come on top.
 * During play the counting methods raise counters and score, and goals take progress by type or
 * are set again from the field. Completing a tournament target pays its reward, takes its cost and
 * may open a next target. One object is current at a time, and the profile and tournament session
 * read it through callbacks.
 */
#include "src/game/level/leveldata.h"

#include "src/game/base/debugtrace.h"
#include "src/game/level/levelfield.h"
#include "src/game/server/analytics.h"

#include "engine/core/log.h"
#include "engine/core/random.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <optional>
#include <utility>

namespace game {

namespace {

// Not owned: SetCurrent stores the pointer and the destructor clears it.
CLevelData* g_current = nullptr;

constexpr int kAnimalKinds = 9;  // 0 to 8
constexpr int kHouseTypes = 12;
constexpr int kCatKind = 4, kDogKind = 5;
constexpr int kMaxExtraAnimals = 64;  // as many as a level's own list may hold

// Server values added up: held within int instead of wrapping.
int Sum(long long a, long long b) {
    // The sum is made in 64 bits and only then cut to int, so 2147483647 plus 10 stays 2147483647
    // instead of turning negative.
    return static_cast<int>(std::clamp(a + b, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

void Warn(const char* format, int a, int b = 0) {
    mwk::core::CLog::Instance()->LogMessage("level", 2, format, a, b);
}

// Roulette buffs the level reads.
enum Buff {
    // The values are the indexes handed to GetBuffValue, so the gaps at 4 and 7 must stay.
    kBuffStartScore = 0,
    kBuffStartTime = 1,
    kBuffProductScore = 2,
    kBuffStartMoney = 3,
    kBuffTargetTime = 5,
    kBuffTargetScore = 6,
    kBuffMinuteTime = 8,
    kBuffMinuteMoney = 9,
    kBuffMinuteScore = 10,
    kBuffCats = 11,
    kBuffDogs = 12,
};

}  // namespace

CLevelData::CLevelData(int mission, int level) : m_Mission(mission), m_Level(level) {
    DebugTrace("CLevelData::CLevelData()", "Init");
    // Must run before the tournament setup, which overwrites only the products its record lists;
    // the others keep 1 point each.
    std::fill(std::begin(m_ProductScores), std::end(m_ProductScores), 1);
    if (IsTournamentLevel()) InitTournament();
    else InitLevel();
}

CLevelData::~CLevelData() {
    DebugTrace("CLevelData::~CLevelData()", "Delete");
    // Only the current object clears the pointer, so deleting an old level after a new one was
    // made current leaves the new one in place.
    if (g_current == this) g_current = nullptr;
}

CLevelData* CLevelData::GetCurrent() { return g_current; }

// The callbacks capture nothing and read the pointer when they are called. They therefore follow
// later changes, and after the level is destroyed they report that none is running.
void CLevelData::SetCurrent(CLevelData* data) {
    g_current = data;
    // The profile prices level time only while a level runs.
    CNetworkProfile::SetRunningLevelSource([] {
        return CNetworkProfile::RunningLevel{g_current != nullptr, g_current && g_current->IsTournamentLevel()};
    });
    // The tournament record reports the level's score when its play session ends.
    CTournamentSessionInfo::SetLevelScoreSource(
        [] { return g_current ? std::optional<int>(g_current->GetScore()) : std::nullopt; });
}

// Only a time of exactly 0 counts as used up, and without a profile there is no limit.
bool CLevelData::HasTournamentTimeLeft() const {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    return !profile || profile->GetTournamentSession().GetTimeLeft() != 0;
}

// Fills an ordinary level. Without a profile or record the members keep their defaults; single bad
// entries in the lists are logged and skipped, so the rest of the level still loads.
void CLevelData::InitLevel() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    m_Record = profile->GetMissionLevel(m_Mission, m_Level);
    m_State = profile->GetMissionLevelState(m_Mission, m_Level);
    if (!m_Record) {
        Warn("level data: no record of mission %i level %i; the level runs on defaults", m_Mission, m_Level);
        return;
    }
    const LevelRecord& r = *m_Record;
    m_Money = r.start_money;
    m_TimeLimit = r.time;
    ChooseDifficulty(r, *profile);
    // Goal ids count from 1 in the record's order, and the kind -1 marks a goal that belongs to no
    // tournament target.
    for (std::size_t i = 0; i < r.goals.size(); ++i)
        InsertGoal(static_cast<int>(i) + 1, r.goals[i].type, r.goals[i].val, -1);
    for (int kind : r.pets)
        if (kind >= 0 && kind < kAnimalKinds) m_Animals.push_back(kind);
        else Warn("level data: animal kind %i skipped", kind);
    for (const EnemyTime& e : r.enemy_times)
        if (e.type == 0 || e.type == 1) m_Enemies.push_back({e.type, e.timeMs});
        else Warn("level data: enemy kind %i skipped", e.type);
    const AccountState& shops = profile->GetShopStates();
    for (const LevelRecord::House& h : r.houses) {
        if (h.type < 0 || h.type >= kHouseTypes) {
            Warn("level data: house type %i skipped", h.type);
            continue;
        }
        int owned = shops.productions[h.type].level;
        // A positive upgrade is replaced by the player's own level, while 0 stays an empty place.
        // With an own level of 3, upgrade 1 gives start 3 and maximum 3, and upgrade 0 gives start
        // 0 and maximum 3.
        m_Houses.push_back({h.type, h.upgrade > 0 ? owned : h.upgrade, owned, h.position});
    }
    // A building the player has not upgraded yet stands at its base level 1: level 0 has no
    // picture and no shop row (no trip time, no depot boxes, no car slots).
    const auto owned = [](const auto& state) { return std::max(1, state.level); };
    // The first number is the building's index in its shop table. Start and maximum are equal
    // here, so these buildings already stand at their top level.
    m_Airplane = {1, owned(shops.transports[1]), owned(shops.transports[1])};
    m_Car = {0, owned(shops.transports[0]), owned(shops.transports[0])};
    m_Well = {1, owned(shops.outbuildings[1]), owned(shops.outbuildings[1])};
    m_Depot = {0, owned(shops.outbuildings[0]), owned(shops.outbuildings[0])};
    for (int p : r.plane_product_ids)
        if (p >= 0 && p < kProducts) m_PlaneProducts.insert(p);
        else Warn("level data: airplane product %i skipped", p);
}

// The factor is checked after the choice, so the correction covers every branch below. Only the
// factor is replaced; the variant stays as picked.
void CLevelData::ChooseDifficulty(const LevelRecord& r, const CNetworkProfile& profile) {
    PickDifficulty(r, profile);
    if (m_TimeFactor < 1) {
        // A factor of 0 would make every production and trip instant.
        Warn("level data: time factor %i of variant %i taken as 100", m_TimeFactor, m_Variant);
        m_TimeFactor = 100;
    }
}

// The tests go from the longest absence down: very light, then light after enough failures or a
// shorter absence, and only then the weighted draw among normal and the three hard variants.
void CLevelData::PickDifficulty(const LevelRecord& r, const CNetworkProfile& profile) {
    const Counters& c = profile.GetCounters();
    long long elapsed = static_cast<long long>(profile.GetServerTime()) - c.last_profile_time;
    if (elapsed >= r.time_out_too_light) {
        m_Variant = -1;
        m_TimeFactor = r.factor_too_light;
        return;
    }
    if (c.failed_levels >= r.failed_count_light || elapsed >= r.time_out_light) {
        m_Variant = 0;
        m_TimeFactor = r.factor_light;
        return;
    }
    const int weights[4] = {r.hit_normal, r.hit_hard_1, r.hit_hard_2, r.hit_hard_3};
    long long sum = 0;
    for (int w : weights) sum += w;
    if (sum <= 0) {
        // No weights to draw from: the normal variant.
        m_Variant = 1;
        m_TimeFactor = 100;
        return;
    }
    // Draws v from 1 to the sum and walks the weights. With weights 50, 30, 15 and 5 and v = 60,
    // the first leaves 10, which the second covers, so variant 2 with factor_hard_1 is chosen. A
    // weight of 0 is never picked, because v stays at least 1.
    long long v = static_cast<long long>(mwk::core::CRandom::GetInstance().Rand() % static_cast<unsigned long long>(sum)) + 1;
    int variant = 1;
    for (int k = 0; k < 4; ++k) {
        variant = k + 1;
        if (weights[k] >= v) break;
        v -= weights[k];
    }
    const int factors[4] = {100, r.factor_hard_1, r.factor_hard_2, r.factor_hard_3};
    m_Variant = variant;
    m_TimeFactor = factors[variant - 1];
}

void CLevelData::InitTournament() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    const TournamentRecord* t = profile->GetTournament(m_Level);
    if (!t) {
        Warn("level data: no tournament %i; the level runs on defaults", m_Level);
        return;
    }
    m_Money = t->start_money;
    m_TimeLimit = t->start_time;
    m_CoinScore = t->scores_money;
    // Both ends are checked: a short list leaves the remaining scores at their defaults, and
    // entries beyond the table are ignored.
    for (std::size_t i = 0; i < t->scores_products.size() && i < kProducts; ++i)
        m_ProductScores[i] = t->scores_products[i];
    for (std::size_t k = 0; k < t->scores_targets.size() && k < kTargetKinds; ++k)
        m_TargetScores[k] = t->scores_targets[k];
    // Only targets without conditions open at the start; the others are opened by
    // CompleteTournamentTarget.
    for (const TournamentRecord::Target& target : t->targets)
        if (target.need.empty() && target.need_not.empty()) ActivateTarget(target);
    for (int kind : t->pets)
        if (kind >= 0 && kind < kAnimalKinds) m_Animals.push_back(kind);
        else Warn("level data: animal kind %i skipped", kind);
    for (auto [buff, kind] : {std::pair{kBuffCats, kCatKind}, std::pair{kBuffDogs, kDogKind}}) {
        int extra = profile->GetBuffValue(buff, 0);
        if (extra > kMaxExtraAnimals) Warn("level data: %i extra animals cut to %i", extra, kMaxExtraAnimals);
        // A negative buff adds no animals, because the count is clamped to 0 to 64 before the
        // insert.
        m_Animals.insert(m_Animals.end(), std::clamp(extra, 0, kMaxExtraAnimals), kind);
    }
    for (const EnemyTime& e : t->enemy_times)
        if (e.type == 0 || e.type == 1) m_Enemies.push_back({e.type, e.timeMs});
        else Warn("level data: enemy kind %i skipped", e.type);
    const ServerDictionaries& shops = profile->GetShops();
    for (const LevelRecord::House& h : t->houses) {
        if (h.type < 0 || h.type >= kHouseTypes) {
            Warn("level data: house type %i skipped", h.type);
            continue;
        }
        // Unlike in an ordinary level, the player's own levels play no part: the record gives the
        // start and the shop's number of levels the maximum.
        m_Houses.push_back({h.type, h.upgrade, shops.productions[h.type].level_count, h.position});
    }
    m_Airplane = {1, 1, shops.transports[1].level_count};
    m_Car = {0, 1, shops.transports[0].level_count};
    m_Well = {1, 1, shops.outbuildings[1].level_count};
    m_Depot = {0, 1, shops.outbuildings[0].level_count};
    for (int p : t->plane_product_ids)
        if (p >= 0 && p < kProducts) m_PlaneProducts.insert(p);
        else Warn("level data: airplane product %i skipped", p);
    // The buffs come last because the plain assignments from the record above would overwrite
    // them.
    m_Score = profile->GetBuffValue(kBuffStartScore, 0);
    m_TimeLimit = Sum(m_TimeLimit, profile->GetBuffValue(kBuffStartTime, 0));
    m_Money = Sum(m_Money, profile->GetBuffValue(kBuffStartMoney, 0));
}

// A loss is also added up as money paid, measured by the real change after clamping: from 100, a
// delta of -30 leaves 70 and counts 30. The balance is not checked, so a caller must make sure the
// money is there.
void CLevelData::AddMoney(long long delta) {
    const int before = m_Money;
    m_Money = Sum(m_Money, delta);
    if (m_Money < before) m_MoneyPaidForChecks += static_cast<long long>(before) - m_Money;
}

int CLevelData::GetProductsTotal() const {
    return std::accumulate(m_Stats + kStatProducts, m_Stats + kStatProducts + kProducts, 0);
}

int CLevelData::GetPetsBought() const { return std::accumulate(m_Stats + kStatPets, m_Stats + kStatPets + 4, 0); }

LevelCounts CLevelData::GetLevelCounts() const {
    LevelCounts counts;
    counts.products = GetProductsTotal();
    counts.bears = m_Stats[kStatBears];
    counts.ferrets = m_Stats[kStatFerrets];
    counts.pets = GetPetsBought();
    // Shifts the variants -1 to 4 to 0 to 5.
    counts.difficulty = m_Variant + 1;
    return counts;
}

// Raises the sales total and the score but not m_Money. The factor is widened first, so the
// product cannot overflow before Sum cuts it.
void CLevelData::AddSalesMoney(int coins) {
    m_SalesMoney = Sum(m_SalesMoney, coins);
    m_Score = Sum(m_Score, static_cast<long long>(coins) * m_CoinScore);
}

void CLevelData::IncStatCounter(int i) {
    if (i >= 0 && i < kStatCounters) ++m_Stats[i];
}

void CLevelData::IncPetsBought(int kind) {
    // Only kinds 0 to 3 have a counter; cats (4) and dogs (5) are not counted.
    if (kind >= 0 && kind < 4) ++m_Stats[kStatPets + kind];
}

// Counts nothing while no level is current. The roulette's multiplier applies in tournaments only:
// a product worth 5 with a multiplier of 2 adds 10.
void CLevelData::CountCollectedProduct(int product) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !GetCurrent() || product < 0 || product >= kProducts) return;
    int multiplier = IsTournamentLevel() ? profile->GetBuffValue(kBuffProductScore, 1) : 1;
    ++m_Stats[kStatProducts + product];
    m_Score = Sum(m_Score, static_cast<long long>(m_ProductScores[product]) * multiplier);
}

void CLevelData::AddMinuteTime() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (profile && IsTournamentLevel()) m_TimeLimit = Sum(m_TimeLimit, profile->GetBuffValue(kBuffMinuteTime, 0));
}

void CLevelData::AddMinuteMoney() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Changes the balance directly and not through AddMoney, so the total of money paid is left
    // alone.
    if (profile && IsTournamentLevel()) m_Money = Sum(m_Money, profile->GetBuffValue(kBuffMinuteMoney, 0));
}

void CLevelData::AddMinuteScore() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (profile && IsTournamentLevel()) m_Score = Sum(m_Score, profile->GetBuffValue(kBuffMinuteScore, 0));
}

void CLevelData::InsertGoal(int id, int type, int target, int targetKind) {
    if (type < 0 || type >= CLevelGoal::kTypeCount) {
        Warn("level data: goal %i of type %i skipped", id, type);
        return;
    }
    // Keeps the goals sorted by type. A new goal goes in front of those of the same type, so the
    // newest is found first.
    auto at = std::find_if(m_Goals.begin(), m_Goals.end(), [type](const CLevelGoal& g) { return g.GetType() >= type; });
    m_Goals.emplace(at, id, type, target, targetKind);
}

// Uses only the target's first goal. The id is noted after all checks, so a skipped target does
// not count as activated.
bool CLevelData::ActivateTarget(const TournamentRecord::Target& target) {
    int id = TargetGoalId(target);
    if (target.type < 0 || target.type >= kTargetKinds || target.goals.empty()) {
        Warn("level data: tournament target %i of kind %i skipped", id, target.type);
        return false;
    }
    const LevelRecord::Goal& goal = target.goals.front();
    if (goal.type < 0 || goal.type >= CLevelGoal::kTypeCount) {
        Warn("level data: tournament target %i with goal type %i skipped", id, goal.type);
        return false;
    }
    InsertGoal(id, goal.type, goal.val, target.type);
    m_ActivatedTargets.push_back(id);
    return true;
}

bool CLevelData::IsTargetEligible(const TournamentRecord::Target& target) const {
    return IsTargetEligible(target, m_CompletedTargets);
}

// A target opens once at most, when everything it needs is completed and nothing it excludes is.
// With need 1 and 2 and need_not 3, completing 1 and 2 opens it, but 1, 2 and 3 does not.
bool CLevelData::IsTargetEligible(const TournamentRecord::Target& target, const std::vector<int>& completed) const {
    auto has = [](const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    if (has(m_ActivatedTargets, TargetGoalId(target))) return false;
    for (int need : target.need)
        if (!has(completed, need)) return false;
    for (int needNot : target.need_not)
        if (has(completed, needNot)) return false;
    return true;
}

// The same conditions as in ActivateTarget, without logging; the two must be changed together.
bool CLevelData::IsTargetUsable(const TournamentRecord::Target& target) {
    return target.type >= 0 && target.type < kTargetKinds && !target.goals.empty() &&
           target.goals.front().type >= 0 && target.goals.front().type < CLevelGoal::kTypeCount;
}

bool CLevelData::HasTargetAfter(int targetId) const {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const TournamentRecord* t = profile && IsTournamentLevel() ? profile->GetTournament(m_Level) : nullptr;
    if (!t) return false;
    // Works on a copy with the target added, so asking what would follow changes nothing.
    std::vector<int> completed = m_CompletedTargets;
    completed.push_back(targetId);
    return std::any_of(t->targets.begin(), t->targets.end(), [&](const TournamentRecord::Target& next) {
        return IsTargetEligible(next, completed) && IsTargetUsable(next);
    });
}

void CLevelData::AddGoalProgress(int type, int n) {
    for (CLevelGoal& g : m_Goals)
        if (g.GetType() == type) g.Add(n);
}

void CLevelData::SubtractGoalProgress(int type, int n) {
    bool tournament = IsTournamentLevel();
    for (CLevelGoal& g : m_Goals) {
        if (g.GetType() != type) continue;
        // In an ordinary level a reached goal that counts up stays reached, even if the goods are
        // used afterwards. In a tournament the progress is taken back.
        if (!tournament && g.CountsUp() && g.IsReached()) continue;
        g.Subtract(n, tournament || type == CLevelGoal::kMoney);
    }
}

bool CLevelData::IsCountedByOpenGoal(int type) const {
    return std::any_of(m_Goals.begin(), m_Goals.end(),
                       [type](const CLevelGoal& g) { return g.GetType() == type && g.CountsUp() && !g.IsReached(); });
}

bool CLevelData::AreAllGoalsReached() const {
    // True for an empty list as well, so a level without goals counts as reached.
    return std::all_of(m_Goals.begin(), m_Goals.end(), [](const CLevelGoal& g) { return g.IsReached(); });
}

void CLevelData::ClearGoalChanges() {
    for (CLevelGoal& g : m_Goals) g.ClearChanged();
}

int CLevelData::GetGoalDisplayValue(int type) const {
    for (const CLevelGoal& g : m_Goals)
        if (g.GetType() == type) return g.GetDisplayValue();
    return 0;
}

int CLevelData::CountProductionPetsOfKind(int kind) const { return m_Field ? m_Field->CountProductionPets(kind) : 0; }

// Replaces the counts by what is really there: the balance, the animals on the field or the
// depot's stock. Types 1 to 4 stand for animal kinds 0 to 3; goals of other types keep their
// count.
void CLevelData::ResyncGoals() {
    if (!CNetworkProfile::GetExisting() || !m_Field) return;
    for (CLevelGoal& g : m_Goals) {
        int type = g.GetType();
        if (type == CLevelGoal::kMoney) g.SetCount(m_Money);
        else if (type >= 1 && type <= 4) g.SetCount(CountProductionPetsOfKind(type - 1));
        else if (int product = CLevelGoal::GetDepotProduct(type); product >= 0) g.SetCount(m_Field->GetDepotStock(product));
    }
}

// Does nothing unless a reached goal with this id exists. As the goal is erased below, a second
// call for it finds nothing and pays no second reward.
void CLevelData::CompleteTournamentTarget(int targetId) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !IsTournamentLevel()) return;
    const TournamentRecord* t = profile->GetTournament(m_Level);
    auto it = std::find_if(m_Goals.begin(), m_Goals.end(),
                           [targetId](const CLevelGoal& g) { return g.GetId() == targetId && g.IsReached(); });
    if (it == m_Goals.end()) return;
    // Copied out because the iterator is no longer valid once the goal is erased.
    const int kind = it->GetTargetKind(), type = it->GetType(), target = it->GetTarget();
    if (kind < 0 || kind >= kTargetKinds) return;  // every tournament goal has a kind 0 to 3

    ++m_CompletedByKind[kind];
    m_CompletedTargets.push_back(targetId);
    m_Score = Sum(m_Score, m_TargetScores[kind]);
    LogTournamentGoalEvent(targetId);
    // The time reward below wraps around a short list: kind 3 with two entries takes entry 3 % 2 =
    // 1.
    m_Score = Sum(m_Score, profile->GetBuffValue(kBuffTargetScore, 0));
    // Without "inc_time" entries only the roulette's time counts.
    if (t && !t->inc_time.empty())
        m_TimeLimit = Sum(m_TimeLimit, t->inc_time[static_cast<std::size_t>(kind) % t->inc_time.size()]);
    m_TimeLimit = Sum(m_TimeLimit, profile->GetBuffValue(kBuffTargetTime, 0));

    // The goal's amount is handed over: money leaves the balance and products leave the depot.
    if (type == CLevelGoal::kMoney) AddMoney(-static_cast<long long>(target));
    else if (int product = CLevelGoal::GetDepotProduct(type); product >= 0 && m_Field) m_Field->TakeFromDepot(product, target);

    // Erased before the subtraction, so only the remaining goals of the type lose the amount.
    m_Goals.erase(it);
    SubtractGoalProgress(type, target);
    if (t)
        for (const TournamentRecord::Target& next : t->targets)
            if (IsTargetEligible(next) && ActivateTarget(next)) break;
    // Comes last so that a goal just opened starts with what the player still has after the cost
    // was taken.
    ResyncGoals();
}

}  // namespace game
