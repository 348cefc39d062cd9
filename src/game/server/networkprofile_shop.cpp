// Event operations of the shops, upgrades, quests, awards, extra level time and the daily
// bonus: each queues its event first and changes the account only when it was queued.
#include "src/game/server/analytics.h"
#include "src/game/server/nametables.h"
#include "src/game/server/networkprofile.h"
#include "src/game/base/saturating.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace game {

namespace {

// Gives one "name":value member; the callers add commas between members. The name is not escaped,
// so it must be plain text.
std::string M(const char* name, int value) {
    std::string out = "\"";
    out.append(name).append("\":").append(std::to_string(value));
    return out;
}

// The format must take exactly one int. Numbered("Life_%03d", 5) gives Life_005; a text over 63
// characters is cut by snprintf.
std::string Numbered(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const char* UpgradeName(CNetworkProfile::UpgradeKind kind, int index) {
    switch (kind) {
    case CNetworkProfile::UpgradeKind::Production: return GetHouseName(index);
    case CNetworkProfile::UpgradeKind::Outbuilding: return GetOutbuildingName(index);
    case CNetworkProfile::UpgradeKind::Pet: return GetProductPetName(index);
    case CNetworkProfile::UpgradeKind::Transport: return GetTransportName(index);
    case CNetworkProfile::UpgradeKind::Hunter: return GetCageName(index);
    }
    // Reached only for a value outside the enumeration, so callers get an empty name and not a
    // null pointer.
    return "";
}

// The cheapest way to `missing` lives or more with the lives packs of fixed counts, capped at
// the full pack's own price.
int FillLivesPrice(const std::vector<ShopListEntry>& list, int missing, int fullPrice) {
    // Beyond any stock the game knows, the full pack is the only sensible buy.
    constexpr int kMostMissing = 1000;
    // Nothing missing also gives the full price, so the full pack shown at maximum lives keeps its
    // listed price.
    if (missing <= 0 || missing > kMostMissing) return fullPrice;
    // cheapest[k]: the least price of packs that give k lives or more.
    std::vector<long long> cheapest(static_cast<std::size_t>(missing) + 1, LLONG_MAX);
    cheapest[0] = 0;
    // Builds the answer upwards from 0 lives. With packs of 1 for 10 and 5 for 30, four missing
    // lives cost min(4 * 10, 30) = 30, as the larger pack may overshoot.
    for (int k = 1; k <= missing; ++k)
        for (const ShopListEntry& e : list) {
            // Leaves out other kinds of goods, the full pack itself, whose count is -1, and
            // entries without a price.
            if (e.kind != 0 || e.count <= 0 || e.price <= 0) continue;
            // The index is held at 0 so that a pack larger than the need still counts: k = 3 with
            // a pack of 5 starts from cheapest[0].
            const long long before = cheapest[static_cast<std::size_t>(std::max(0, k - e.count))];
            long long& best = cheapest[static_cast<std::size_t>(k)];
            // LLONG_MAX marks a count that cannot be reached; adding a price to it would overflow.
            if (before != LLONG_MAX) best = std::min(best, before + e.price);
        }
    // If no pack fits, the last entry is still LLONG_MAX and the full price wins. The result is
    // never above fullPrice, so the cast to int loses nothing.
    return static_cast<int>(std::min<long long>(fullPrice, cheapest.back()));
}

}  // namespace

// Price of a shop entry at this moment. The full lives pack, kind 0 with count -1, costs no more
// than filling the missing lives with smaller packs, so its price changes with the lives held. An
// unknown index gives 0.
int CNetworkProfile::GetShopItemPrice(int index) const {
    const ShopListEntry* e = GetShopItem(index);
    if (!e) return 0;
    if (e->kind != 0 || e->count != -1) return e->price;
    return FillLivesPrice(m_Dicts->shop_list, m_Dicts->constants.life_max - m_Account->counters.lives, e->price);
}

// Takes a price already agreed: stars and real for kind 1, petcoins and real for kind 2, nothing
// for another kind. It queues no event and compares no balance, so that is left to the caller.
void CNetworkProfile::SpendResources(int kind, int amount, int real, const std::string& item) {
    if (kind == 1) {
        if (amount > 0) {
            m_Account->counters.stars -= amount;
            LogStarsSpent(amount);
        }
        SpendReal(real, item, "Upgrade");
    } else if (kind == 2) {
        SpendPetcoins(amount, item, "Petcoin");
        SpendReal(real, item, "Petcoin");
    }
}

// Takes one booster from the stock, or does nothing when none is left. at_level_start stays as it
// is: the gap between the two is what CompleteMissionLevel reports as used. A tournament name
// selects the other analytics entry.
void CNetworkProfile::UseBooster(int booster, int mission, int level, const std::string& tournament) {
    if (booster < 0 || booster >= ServerDictionaries::kBoosters || m_Account->boosters[booster].stock <= 0) return;
    if (tournament.empty()) LogBoosterUsed(booster, mission, level);
    else LogTournamentBoosterUsed(booster);
    m_Account->boosters[booster].stock -= 1;
}

void CNetworkProfile::UseServicePet(int pet, int mission, int level) {
    if (pet < 0 || pet >= 3 || m_Account->service_pets[pet].stock <= 0) return;
    LogServicePetUsed(pet, mission, level);
    // The baseline is left alone here too, so CompleteMissionLevel can count this use.
    m_Account->service_pets[pet].stock -= 1;
}

int CNetworkProfile::GetServicePetStock(int pet) const {
    return pet >= 0 && pet < 3 ? m_Account->service_pets[pet].stock : 0;
}

// Once the last level, taken[2], has been claimed the count is frozen. The sum is made in long
// long and then clamped, because adding two ints first could overflow before the clamp sees it.
void CNetworkProfile::AddAwardProgress(int award, int amount) {
    if (award < 0 || award >= ServerDictionaries::kAwards) return;
    AwardState& a = m_Account->awards[award];
    // Amounts come from server data (tournament prizes): held within int.
    if (!a.taken[2])
        a.count = static_cast<int>(std::clamp(static_cast<long long>(a.count) + amount, static_cast<long long>(INT_MIN),
                                              static_cast<long long>(INT_MAX)));
}

// Replaces the count outright and, unlike AddAwardProgress, does so even after the last level was
// taken.
void CNetworkProfile::SetAwardProgress(int award, int count) {
    if (award >= 0 && award < ServerDictionaries::kAwards) m_Account->awards[award].count = count;
}

bool CNetworkProfile::BuyServicePetPack(int pet, int pack) {
    // The list of animals comes from the dictionaries and may be shorter than the three stocks, so
    // both limits are tested.
    if (pet < 0 || pet >= 3 || pet >= static_cast<int>(m_Dicts->animals.size())) return false;
    const ShopItem& item = m_Dicts->animals[pet];
    if (pack < 0 || pack >= static_cast<int>(item.packs.size())) return false;
    const ShopItem::Pack& p = item.packs[pack];
    if (m_Account->counters.real < p.price) return false;
    std::string data = M("building_type", item.building_type) + "," + M("dict_id", item.id) + "," + M("level", 1) + "," +
                       M("for_real", 0) + "," + M("pack_count", p.count);
    if (!SendEvent(105, GetServerTime(), data)) return false;
    SpendReal(p.price, std::string(GetServicePetName(pet)) + std::to_string(pack + 1), "Booster");
    StockState& s = m_Account->service_pets[pet];
    s.stock = SaturatingAdd(s.stock, p.count);
    // Raising the baseline with the stock keeps the purchase out of the usage figures of the
    // level; otherwise CompleteMissionLevel would list it as a negative count.
    s.at_level_start = s.stock;
    return true;
}

bool CNetworkProfile::BuySingleBooster(int booster) {
    if (booster < 0 || booster >= ServerDictionaries::kBoosters) return false;
    const ShopItem& item = m_Dicts->boosters[booster];
    if (m_Account->counters.real < item.real) return false;
    // Uses the same event as a pack. A single piece is marked by for_real 1 and pack_count 0,
    // where a pack sends for_real 0 and its own count.
    std::string data = M("building_type", item.building_type) + "," + M("dict_id", item.id) + "," + M("level", 1) + "," +
                       M("for_real", 1) + "," + M("pack_count", 0);
    if (!SendEvent(105, GetServerTime(), data)) return false;
    SpendReal(item.real, GetBoosterName(booster), "Booster");
    StockState& s = m_Account->boosters[booster];
    s.stock = SaturatingAdd(s.stock, 1);
    s.at_level_start = s.stock;
    return true;
}

bool CNetworkProfile::BuyShopItem(int shopIndex) {
    const ShopListEntry* e = GetShopItem(shopIndex);
    // Fixed before the lives change below, since the price of the full pack depends on them.
    // Calling it before the null test on e is fine: an unknown index gives 0.
    const int price = GetShopItemPrice(shopIndex);
    if (!e || m_Account->counters.real < price) return false;
    Counters& c = m_Account->counters;
    switch (e->kind) {
    case 0: {
        if (!SendEvent(111, GetServerTime(), M("dict_id", e->dict_id))) return false;
        SpendReal(price, e->count < 0 ? std::string("Life_Max") : Numbered("Life_%03d", e->count), "Life");
        const int lifeMax = m_Dicts->constants.life_max, before = c.lives;
        // The full pack raises lives to the maximum and keeps a higher count; a fixed pack stops
        // at the maximum. From 3 lives with a maximum of 5, a pack of 4 gives 5.
        c.lives = e->count == -1 ? std::max(c.lives, lifeMax) : std::min(lifeMax, c.lives + std::max(0, e->count));
        // Logs what was really gained, 2 in the case of going from 3 to 5, and nothing when the
        // count did not rise.
        if (c.lives > before) LogLivesReceived(c.lives - before);
        return true;
    }
    case 1:
        if (!SendEvent(111, GetServerTime(), M("dict_id", e->dict_id))) return false;
        SpendReal(e->price, Numbered("Keys_%03d", e->count), "Petcoin");
        // Added straight to the balance and not through AddPetcoins, so bought petcoins do not
        // raise petcoins_earned.
        if (e->count > 0) c.petcoins += e->count;
        return true;
    // Dictionary ids count from one and booster indices from zero. BuySingleBooster does its own
    // balance check and queues its own event, which is why none is sent here.
    case 3: return BuySingleBooster(e->dict_id - 1);
    case 4: AddReal(e->count); return true;
    default: return false;  // real packs are bought through the store
    }
}

// Starts the next level of an item: checks the price, queues the event, pays, then marks the
// upgrade as running. The level itself rises later, in FinishUpgrade. With exchange set, missing
// stars or petcoins may be covered by real; without it a shortage refuses the purchase.
bool CNetworkProfile::QueueUpgrade(UpgradeKind kind, int item, bool exchange) {
    UpgradeTarget t = FindUpgrade(kind, item);
    // One upgrade runs per item at a time, so an unfinished one blocks the next.
    if (!t.state || t.state->unfinished) return false;
    const int next = t.state->level + 1;
    // Levels count from one and the price table from zero, so level 3 is priced by levels[2].
    if (next > t.item->level_count || next > 6) return false;
    const ShopItem::Level& price = t.item->levels[next - 1];
    const Counters& c = m_Account->counters;
    // A level priced in stars or keys takes all of them (the server pays it by the same rule);
    // one priced in neither is bought for real.
    const bool forReal = price.stars <= 0 && price.petcoins <= 0;
    const ResourceBill bill = GetResourceBill(price.stars, price.petcoins);
    if (forReal) {
        if (price.real <= 0 || c.real < price.real) return false;
    } else if (bill.Short() && (!exchange || c.real < bill.real)) {
        return false;
    }
    std::string data = M("building_type", t.item->building_type) + "," + M("dict_id", t.item->id) + "," +
                       M("level", next) + "," + M("for_real", forReal ? 1 : 0) + "," + M("pack_count", 0);
    if (!SendEvent(105, GetServerTime(), data)) return false;
    const std::string name = UpgradeName(kind, item);
    if (forReal) {
        SpendReal(price.real, name, "Upgrade");
    } else {
        if (bill.stars > 0) {
            m_Account->counters.stars -= bill.stars;
            LogStarsSpent(bill.stars);
        }
        char label[96];
        // The label carries the level in two digits: the name followed by 03 for level 3.
        std::snprintf(label, sizeof label, "%s%02d", name.c_str(), next);
        SpendPetcoins(bill.petcoins, label, "Upgrade");
        // What was missing was bought for the upgrade: the crystals of each kind apart.
        const long long forStars = static_cast<long long>(bill.missingStars) * m_Dicts->constants.exchange_real_stars;
        // Splits the real part of the bill into two entries that add up to bill.real. With 3 stars
        // missing at a rate of 5 and a bill of 25, 15 go to stars and 10 to petcoins. The clamp
        // keeps the second part from going negative.
        const int starsReal = static_cast<int>(std::clamp(forStars, 0LL, static_cast<long long>(bill.real)));
        SpendReal(starsReal, "Dokupka", "Upgrade");
        SpendReal(bill.real - starsReal, "Dokupka", "Petcoin");
    }
    // The target is kept apart from level, which holds its old value while the upgrade runs.
    t.state->target_level = next;
    t.state->start_time = GetServerTime();
    t.state->unfinished = true;
    t.state->finished = false;
    return true;
}

// Allows the exchange of real for missing resources, where BuyUpgrade insists on having them.
// Neither accepts the Hunter kind.
bool CNetworkProfile::StartUpgrade(UpgradeKind kind, int item) {
    return kind != UpgradeKind::Hunter && QueueUpgrade(kind, item, true);
}

bool CNetworkProfile::BuyUpgrade(UpgradeKind kind, int item) {
    return kind != UpgradeKind::Hunter && QueueUpgrade(kind, item, false);
}

bool CNetworkProfile::SpeedUpUpgrade(UpgradeKind kind, int item) {
    UpgradeTarget t = FindUpgrade(kind, item);
    if (!t.state || !t.state->unfinished) return false;
    const int left = UpgradeTimeLeft(kind, item);
    const int price = GetSkipTimePrice(left);
    // A negative price means that no skip can be sold, and with no time left there is nothing to
    // skip.
    if (left <= 0 || price < 0 || m_Account->counters.real < price) return false;
    if (!SendEvent(109, GetServerTime(), M("building_type", t.item->building_type) + "," + M("dict_id", t.item->id)))
        return false;
    SpendReal(price, UpgradeName(kind, item), "Time");
    // Moving the start back by the time left makes the upgrade due now: with 120 seconds left, a
    // start of 1000 becomes 880. The level is not applied here; that is still the work of
    // FinishUpgrade.
    t.state->start_time -= left;
    return true;
}

// Applies a running upgrade. The event names the item but not the level; the level comes from
// target_level, set when the upgrade was queued.
bool CNetworkProfile::FinishUpgrade(UpgradeKind kind, int item) {
    UpgradeTarget t = FindUpgrade(kind, item);
    if (!t.state || !t.state->unfinished) return false;
    if (!SendEvent(112, GetServerTime(), M("building_type", t.item->building_type) + "," + M("dict_id", t.item->id)))
        return false;
    const int level = t.state->target_level;
    switch (kind) {
    case UpgradeKind::Production: LogHouseLevel(item, level); break;
    case UpgradeKind::Outbuilding: LogOutbuildingLevel(item, level); break;
    case UpgradeKind::Pet: LogProductPetLevel(item, level); break;
    case UpgradeKind::Transport: LogTransportLevel(item, level); break;
    case UpgradeKind::Hunter: LogCageLevel(item, level); break;
    }
    t.state->level = level;
    t.state->unfinished = false;
    t.state->finished = false;  // applied: no longer waiting to be finished
    // Tasks of kind 0 name a building type, an id and a level, and only these three kinds of
    // upgrade are matched against them.
    if (kind == UpgradeKind::Production || kind == UpgradeKind::Outbuilding || kind == UpgradeKind::Transport)
        AdvanceQuestTasks(0, 0, t.item->building_type, t.item->id, level);
    return true;
}

// The id must already have been checked, as it is used as an index. Quest states and records are
// zero-based, while quest_unlocked is indexed by the id itself: quest 5 uses quests[4] and
// quest_unlocked[5].
void CNetworkProfile::ApplyQuestCompletion(int quest) {
    // Wipes the whole state, so started, the task flags and not_shown all return to their
    // defaults.
    m_Account->quests[quest - 1] = QuestState();
    m_Account->quest_unlocked[quest] = false;
    // Runs after the quest's own flag is cleared, so a quest that lists itself ends up unlocked
    // again. Ids outside 0..127 are ignored.
    for (int u : m_Dicts->quests[quest - 1].unlocks)
        if (u >= 0 && u < 128) m_Account->quest_unlocked[u] = true;
}

bool CNetworkProfile::CompleteQuest(int quest) {
    const QuestRecord* q = GetQuest(quest);
    if (!q) return false;
    ApplyQuestCompletion(quest);
    if (!SendEvent(106, GetServerTime(), M("quest_id", quest))) return false;
    m_QuestProgress = true;
    LogQuestCompleted(q->kind, quest);
    return true;
}

bool CNetworkProfile::StartQuest(int quest) {
    const QuestRecord* q = GetQuest(quest);
    if (!q || m_Account->quests[quest - 1].started) return false;
    if (!SendEvent(107, GetServerTime(), M("quest_id", quest))) return false;
    QuestState& s = m_Account->quests[quest - 1];
    s.quest_id = quest;
    s.started = true;
    s.created = GetServerTime();
    // Marks a quest of kind 0 without a mission as still to be presented; MarkQuestShown clears
    // the mark.
    if (q->kind == 0 && q->mission_id == 0) s.not_shown = true;
    LogQuestStarted(q->kind, quest);
    return true;
}

// Called by AdvanceQuestTasks when an upgrade fulfils a task of a quest that was not started. It
// shares ApplyQuestCompletion with CompleteQuest but sends event 118 and writes no analytics
// entry.
bool CNetworkProfile::UnlockQuestByTask(int quest) {
    if (!GetQuest(quest)) return false;
    ApplyQuestCompletion(quest);
    if (!SendEvent(118, GetServerTime(), M("quest_id", quest))) return false;
    m_QuestProgress = true;
    return true;
}

bool CNetworkProfile::MarkQuestTaskShown(int quest, int task) {
    if (!GetQuest(quest) || task < 1 || task > 3) return false;
    if (!SendEvent(120, GetServerTime(), M("quest_id", quest) + "," + M("task_id", task))) return false;
    QuestState& s = m_Account->quests[quest - 1];
    s.tasks[task - 1].shown = true;
    // Stays set until ClearQuestChanged is called for the quest.
    s.changed = true;
    return true;
}

bool CNetworkProfile::MarkQuestShown(int quest) {
    if (!GetQuest(quest)) return false;
    m_Account->quests[quest - 1].not_shown = false;
    return SendEvent(121, GetServerTime(), M("quest_id", quest));
}

void CNetworkProfile::ClearQuestChanged(int quest) {
    if (GetQuest(quest)) m_Account->quests[quest - 1].changed = false;
}

// Checks one finished action against the tasks of the quests. Kind 0 is an upgrade and uses
// buildingType, dictId and level; kind 1 is a won level and uses object. Arguments that do not
// belong to the kind are passed as 0.
void CNetworkProfile::AdvanceQuestTasks(int kind, int object, int buildingType, int dictId, int level) {
    for (int id = 1; id <= ServerDictionaries::kQuests; ++id) {
        const QuestRecord* q = GetQuest(id);
        if (!q) continue;
        for (int t = 0; t < 3; ++t) {
            const QuestTask& task = q->tasks[t];
            QuestState& s = m_Account->quests[id - 1];
            if (!task.valid || task.kind != kind || s.tasks[t].done) continue;
            if (kind == 0) {
                // For kind 0 the task's object, amount and count hold the building type, the id
                // and the level. The level must be equal: reaching level 3 does not match a task
                // that names level 2.
                if (buildingType != task.object || dictId != task.amount || level != task.count) continue;
                if (!s.started) {
                    UnlockQuestByTask(id);
                    // The quest state has just been reset, so the task must not be marked done in
                    // it.
                    continue;
                }
            } else if (kind == 1) {
                if (object != task.object) continue;
            } else {
                continue;
            }
            s.tasks[t].done = true;
            m_QuestListChanged = true;
        }
    }
    // Set on each call, whether or not a task matched; m_QuestListChanged is the flag that tells
    // of a match.
    m_QuestProgress = true;
}

bool CNetworkProfile::SpendRealOnSpecialProduct(int real) {
    SpendReal(real, "unknown", "Special_Product");
    return SendEvent(114, GetServerTime(), M("real", real));
}

bool CNetworkProfile::TakeSocialNetworkAward(int type) {
    // The second test keeps the reward to one per type; the flag is set below once the event has
    // been queued.
    if ((type != 0 && type != 1) || m_Account->social_awards[type]) return false;
    if (!SendEvent(122, GetServerTime(), M("type", type))) return false;
    AddReal(m_Dicts->social_award_real[type]);
    m_Account->social_awards[type] = true;
    // The local group-reward message stands in the mailbox only until the reward is taken.
    if (type == 1)
        std::erase_if(m_Messages, [](const MessageInfo& m) { return m.id == -2 && m.type == 5; });
    return true;
}

// Level runs from 1 to 3 and is used as level - 1 in the tables. Taking level 3 sets taken[2],
// which also stops further counting in AddAwardProgress.
bool CNetworkProfile::TakeAwardLevel(int award, int level) {
    const AwardRecord* a = GetAward(award);
    // Disabled awards and awards the dictionaries do not name cannot be taken.
    if (!a || a->id == 0 || !IsAwardAvailable(award) || level < 1 || level > 3 || m_Account->awards[award].taken[level - 1])
        return false;
    if (!SendEvent(126, GetServerTime(), M("award_id", a->id))) return false;
    AddReal(a->levels[level - 1].real);
    m_Account->awards[award].taken[level - 1] = true;
    LogAwardTaken(GetAwardName(award), GetPrizeName(level - 1));
    return true;
}

bool CNetworkProfile::BuyContinueLevel() {
    const RunningLevel level = GetRunningLevel();
    if (!level.running) return false;
    const int price = GetContinueLevelPrice();
    // Petcoins are spent only when held: the shortage dialog comes first.
    if (m_Account->counters.petcoins < price) return false;
    if (!SendEvent(123, GetServerTime(), M("keys", price))) return false;
    // Raised before the label is built, so the first purchase of a level is Step1 and the second
    // Step2. Both totals are cleared by BeginLevel and logged with the mission result.
    m_LevelTimePurchases += 1;
    m_LevelTimeKeys += price;
    if (level.tournament) LogTournamentLevelTime(m_LevelTimePurchases, price);
    SpendPetcoins(price, "Step" + std::to_string(m_LevelTimePurchases), level.tournament ? "Tourn_leveltime" : "LevelTime");
    return true;
}

bool CNetworkProfile::BuyContinueLevelWithResources(int kind, int amount, int real) {
    // What the shortage dialog offered; the purchase pays the price of the moment by the rule
    // the server pays it by: the keys held and the rest in crystals.
    (void)kind;
    (void)amount;
    (void)real;
    const RunningLevel level = GetRunningLevel();
    if (!level.running) return false;
    const int price = GetContinueLevelPrice();
    const ResourceBill bill = GetResourceBill(0, price);
    if (m_Account->counters.real < bill.real) return false;
    // The event carries the full price in keys, even when part of it is paid in real; the split
    // stays on the local side.
    if (!SendEvent(123, GetServerTime(), M("keys", price))) return false;
    m_LevelTimePurchases += 1;
    // Counts the full price as well, so the level's total does not depend on how the purchase was
    // paid.
    m_LevelTimeKeys += price;
    if (level.tournament) LogTournamentLevelTime(m_LevelTimePurchases, price);
    const std::string step = "Step" + std::to_string(m_LevelTimePurchases);
    const char* category = level.tournament ? "Tourn_leveltime" : "LevelTime";
    SpendPetcoins(bill.petcoins, step, category);
    SpendReal(bill.real, "Dokupka_Time", "Petcoin");
    return true;
}

bool CNetworkProfile::AcceptDailyBonus() {
    DailyBonusState& bonus = m_Account->daily_bonus;
    // Read before the day can advance below, so the reward paid is that of the day being accepted
    // and not of the next one.
    const DailyBonusRecord* record = GetDailyBonus(bonus.day);
    // Without a record for the day (the bonus not yet running) there is nothing to accept.
    if (bonus.accepted || !record) return false;
    if (!SendEvent(124, GetServerTime(), "")) return false;
    const int now = GetServerTime();
    // Past the deadline the day moves on by one and the deadline by 86400 seconds, one day: with a
    // deadline of 1000 and a time of 1500, day 3 becomes 4 and the deadline 87400.
    if (now > bonus.next_day_time) {
        bonus.day = SaturatingAdd(bonus.day, 1);
        bonus.next_day_time += 86400;
    }
    bonus.accepted = true;
    switch (record->type) {
    case 0: AddReal(record->count); break;
    case 1: AddPetcoins(record->count); break;
    // The record names a booster by dictionary id, not by index, so the table is searched. Entries
    // with id 0 are passed over, or a record with data 0 would match them.
    case 2:
        for (int b = 0; b < ServerDictionaries::kBoosters; ++b)
            if (m_Dicts->boosters[b].id != 0 && m_Dicts->boosters[b].id == record->data) AddBoosters(b, record->count);
        break;
    default: break;
    }
    return true;
}

}  // namespace game
