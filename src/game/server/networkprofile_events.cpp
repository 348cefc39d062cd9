// Account changes: every change is queued as an event for the server first; the local change
// and its analytics follow only when the event was queued. Also the tournament roulette.
#include "src/game/base/listlimit.h"
#include "src/game/server/analytics.h"
#include "src/game/server/nametables.h"
#include "src/game/server/networkprofile.h"
#include "src/game/base/saturating.h"

#include <algorithm>
#include <utility>

namespace game {

namespace {

// Builds one "name":value member with neither braces nor a trailing comma, so M("level", 1) gives
// "level":1. The name goes in as it stands, without JSON escaping, and the callers put the commas
// between members.
std::string M(const char* name, int value) {
    std::string out = "\"";
    out.append(name).append("\":").append(std::to_string(value));
    return out;
}

// "{a,b}": a JSON object of two members.
std::string Pair(const std::string& a, const std::string& b) {
    std::string out = "{";
    out.append(a).append(",").append(b).append("}");
    return out;
}

// The comma goes in before an item when the list already holds something, so the result has no
// leading or trailing comma and an empty list stays empty.
void Join(std::string& list, const std::string& item) {
    if (!list.empty()) list.append(",");
    list.append(item);
}

}  // namespace

// Local half of a purchase. It neither queues an event nor compares the balance; the buying
// methods do both before calling it. An amount of zero or less changes nothing, so callers can
// pass a zero remainder without a test of their own.
void CNetworkProfile::SpendReal(int amount, const std::string& item, const std::string& category) {
    if (amount <= 0) return;
    Counters& c = m_Account->counters;
    // Decided before real_earned is reduced below. With 5 earned and 8 to spend the flag is false
    // and the earned part drops to 0; with 8 or more earned it is true.
    bool fromEarned = c.real_earned >= amount;
    c.real -= amount;
    c.real_earned = std::max(0, c.real_earned - amount);
    LogRealSpent(amount, item, category, fromEarned);
    AwardState& used = m_Account->awards[6];
    // taken[2] is the flag of the third and last award level. Once that level is taken the count
    // stops moving.
    if (!used.taken[2]) used.count = SaturatingAdd(used.count, amount);
}

void CNetworkProfile::SpendPetcoins(int amount, const std::string& item, const std::string& category) {
    if (amount <= 0) return;
    Counters& c = m_Account->counters;
    bool fromEarned = c.petcoins_earned >= amount;
    c.petcoins -= amount;
    c.petcoins_earned = std::max(0, c.petcoins_earned - amount);
    LogPetcoinsSpent(amount, item, category, fromEarned);
}

// The amount goes to the total and to the earned part alike, which is why SpendReal can later tell
// whether earned units covered a purchase. Unlike AddPetcoins, this writes no analytics entry.
void CNetworkProfile::AddReal(int amount) {
    if (amount <= 0) return;
    m_Account->counters.real = SaturatingAdd(m_Account->counters.real, amount);
    m_Account->counters.real_earned = SaturatingAdd(m_Account->counters.real_earned, amount);
}

void CNetworkProfile::AddPetcoins(int amount) {
    if (amount <= 0) return;
    m_Account->counters.petcoins = SaturatingAdd(m_Account->counters.petcoins, amount);
    m_Account->counters.petcoins_earned = SaturatingAdd(m_Account->counters.petcoins_earned, amount);
    LogPetcoinsReceived(amount);
}

namespace {
// The handler is a function-local static, created on first use and shared by all profile objects.
// Setting a new one replaces the old one for all of them.
CNetworkProfile::StarsAddedHandler& starsAddedHandler() {
    static CNetworkProfile::StarsAddedHandler handler;
    return handler;
}
}  // namespace

void CNetworkProfile::SetStarsAddedHandler(StarsAddedHandler handler) { starsAddedHandler() = std::move(handler); }

void CNetworkProfile::AddStars(int count) {
    m_Account->counters.stars = SaturatingAdd(m_Account->counters.stars, count);
    LogStarsReceived(count);
    // Runs after the counter is raised, so a handler that reads the profile sees the new total. An
    // empty handler is skipped.
    if (const StarsAddedHandler& handler = starsAddedHandler()) handler(count);
}

void CNetworkProfile::AddBoosters(int booster, int count) {
    if (booster >= 0 && booster < 6) m_Account->boosters[booster].stock = SaturatingAdd(m_Account->boosters[booster].stock, count);
}

int CNetworkProfile::GetBoosterStock(int booster) const {
    return booster >= 0 && booster < 6 ? m_Account->boosters[booster].stock : 0;
}

// Tells which price can be met, tried in a fixed order: 1 for stars, 2 for petcoins, 3 for real, 0
// for none. A price of zero or less counts as not offered.
int CNetworkProfile::GetPaymentKind(int stars, int petcoins, int real) const {
    const Counters& c = m_Account->counters;
    const DictConstants& k = m_Dicts->constants;
    // A shortage of stars may be covered by real at the exchange rate. For a price of 10 with 7
    // held and a rate of 5, real must be at least 3 * 5 = 15. The product is reached only when
    // stars are short, so the difference is positive there.
    if (stars > 0 && (c.stars >= stars || c.real >= (stars - c.stars) * k.exchange_real_stars)) return 1;
    if (petcoins > 0 && (c.petcoins >= petcoins || c.real >= (petcoins - c.petcoins) * k.exchange_real_keys)) return 2;
    if (real > 0 && c.real >= real) return 3;
    return 0;
}

// Both arguments are zero-based; the analytics label uses pack + 1, so pack 0 of a booster is
// logged as its name followed by 1. The checks come before the event because a queued event is not
// taken back here.
bool CNetworkProfile::BuyBoosterPack(int booster, int pack) {
    if (booster < 0 || booster >= 6) return false;
    const ShopItem& item = m_Dicts->boosters[booster];
    if (pack < 0 || pack >= static_cast<int>(item.packs.size())) return false;
    const ShopItem::Pack& p = item.packs[pack];
    if (m_Account->counters.real < p.price) return false;
    std::string data = M("building_type", item.building_type) + "," + M("dict_id", item.id) + "," + M("level", 1) + "," +
                       M("for_real", 0) + "," + M("pack_count", p.count);
    if (!SendEvent(105, GetServerTime(), data)) return false;
    SpendReal(p.price, std::string(GetBoosterName(booster)) + std::to_string(pack + 1), "Booster");
    StockState& s = m_Account->boosters[booster];
    s.stock = SaturatingAdd(s.stock, p.count);
    // The baseline moves with the stock so that CompleteMissionLevel does not see the purchase as
    // a change. With 3 at the start and 5 bought, an unmoved baseline would report a count of 3 -
    // 8 = -5.
    s.at_level_start = s.stock;
    return true;
}

// Each step is sent once: a step already in the list returns false without an event.
bool CNetworkProfile::SendTutorialStep(int step) {
    auto& steps = m_Account->tutorial_steps;
    if (std::find(steps.begin(), steps.end(), step) != steps.end()) return false;
    steps.push_back(step);  // recorded even when the event is not queued
    return SendEvent(113, GetServerTime(), M("tutorial_step", step));
}

// Claims the listed mailbox messages in one event, then credits their contents and removes them.
// Negative ids belong to local messages, which the server does not know, so they are neither sent
// nor credited.
bool CNetworkProfile::AcceptMessages(const std::vector<int>& ids) {
    std::string list;
    for (int id : ids)
        if (id >= 0) Join(list, std::to_string(id));
    if (list.empty()) return false;
    if (!SendEvent(117, GetServerTime(), "\"ids\":[" + list + "],\"all\":0")) return false;
    const int lifeMax = m_Dicts->constants.life_max;
    for (int id : ids) {
        // The message is looked up again for each id because the erase below invalidates earlier
        // positions. It also means an id given twice is credited once: the second lookup finds
        // nothing.
        auto it = std::find_if(m_Messages.begin(), m_Messages.end(), [&](const MessageInfo& m) { return m.id == id; });
        if (it == m_Messages.end() || id < 0) continue;
        int amount = it->data;
        // This kind of message moves the progress of award 5 and leaves the balances alone.
        if (it->type == 0 && it->contentType == 1) {
            if (!m_Account->awards[5].taken[2]) m_Account->awards[5].count = SaturatingAdd(m_Account->awards[5].count, amount);
        } else if (it->type == 1 || it->type == 3) {
            if (it->contentType == 1) {
                AddPetcoins(amount);
                if (it->type == 1 && !it->fake && !m_Account->awards[8].taken[2]) m_Account->awards[8].count = SaturatingAdd(m_Account->awards[8].count, amount);
            } else if (it->contentType == 0) {
                // Lives from messages stop at the maximum: 4 lives plus 3 with a maximum of 5
                // gives 5.
                m_Account->counters.lives = std::min(lifeMax, m_Account->counters.lives + amount);
                LogLivesReceived(amount);
            } else if (it->contentType == 2) {
                AddReal(amount);
            }
        }
        // A message whose type or content matches no branch above is removed as well, without a
        // credit.
        m_Messages.erase(it);
    }
    return true;
}

// Must run before play starts: it sets the baselines from which CompleteMissionLevel works out
// what was used, and clears the extra-time totals that BuyContinueLevel adds to. Without it the
// figures of the previous level would carry over.
void CNetworkProfile::BeginLevel(int mission) {
    for (auto& b : m_Account->boosters) b.at_level_start = b.stock;
    for (auto& p : m_Account->service_pets) p.at_level_start = p.stock;
    m_LevelTimePurchases = 0;
    m_LevelTimeKeys = 0;
    (void)mission;
}

// Reports a finished level and, once the event is queued, applies the result: analytics, petcoins,
// lives or the reached level, then award progress. The report is built first because it compares
// the stock with the baselines set by BeginLevel.
bool CNetworkProfile::CompleteMissionLevel(int mission, int level, bool won, int petcoins, const LevelCounts& extra) {
    std::string boosters, pets;
    int boostersUsed = 0, petsUsed = 0;
    for (int b = 0; b < 6; ++b) {
        const StockState& s = m_Account->boosters[b];
        // A difference in either direction is listed, with the sign showing the direction: 5 at
        // the start and 3 now gives a count of 2, while a stock that grew gives a negative count.
        if (s.stock != s.at_level_start)
            Join(boosters, Pair(M("dict_id", m_Dicts->boosters[b].id), M("count", s.at_level_start - s.stock)));
        // Award progress takes real use only, so a stock that grew adds 0 instead of cancelling
        // the use of another booster.
        boostersUsed += std::max(0, s.at_level_start - s.stock);
    }
    for (int p = 0; p < 3; ++p) {
        const StockState& s = m_Account->service_pets[p];
        if (s.stock != s.at_level_start)
            Join(pets, Pair(M("dict_id", p + 1), M("count", s.at_level_start - s.stock)));
        petsUsed += std::max(0, s.at_level_start - s.stock);
    }
    std::string data = "\"stats\":{},\"accelerators\":[";
    data.append(boosters).append("],\"animals\":[").append(pets).append("],");
    if (extra.products > 0) data.append(M("products", extra.products)).append(",");
    if (extra.bears > 0 || extra.ferrets > 0) {
        std::string caught;
        if (extra.bears > 0) Join(caught, Pair(M("id", 0), M("count", extra.bears)));
        if (extra.ferrets > 0) Join(caught, Pair(M("id", 1), M("count", extra.ferrets)));
        data.append("\"catch\":[").append(caught).append("],");
    }
    if (extra.pets > 0) data.append(M("pets", extra.pets)).append(",");
    // A lost level is reported as level 0, whatever level was being played.
    data.append(M("mission_id", mission)).append(",").append(M("level", won ? level : 0)).append(",");
    data.append(M("petcoins", petcoins));
    bool queued = SendEvent(110, GetServerTime(), data);
    if (queued) {
        // Null for a mission outside 1..kMissions; the reached flag, star, quest and offer steps
        // below are then skipped.
        MissionState* ms = mission >= 1 && mission <= AccountState::kMissions ? &m_Account->missions[mission - 1] : nullptr;
        // Read before the flag is set further down, so the analytics entry can tell a first win
        // from a replay.
        bool reached = ms && level >= 1 && level <= 3 && ms->levels[level - 1].reached;
        LogMissionResult(mission, level, won, extra.difficulty, reached, m_LevelTimePurchases, m_LevelTimeKeys);
        AddPetcoins(petcoins);
        Counters& c = m_Account->counters;
        c.current_mission = mission;
        c.last_profile_time = GetServerTime();
        if (!won) {
            if (c.lives > 0) {
                // The refill clock starts when the count leaves the maximum. Below it the clock is
                // already running, and restarting it would lose the time waited so far.
                if (c.lives == m_Dicts->constants.life_max) c.last_life_time = GetServerTime();
                c.lives -= 1;
                LogLivesSpent(1);
            }
            c.failed_levels += 1;
        } else if (ms && level >= 1 && level <= 3) {
            // The star belongs to the first win of a level; a replay finds the flag set and adds
            // none.
            if (!ms->levels[level - 1].reached) {
                ms->levels[level - 1].reached = true;
                AddStars(1);
            }
            c.failed_levels = 0;
            const LevelRecord* record = GetMissionLevel(mission, level);
            if (record && record->object_id != 0) AdvanceQuestTasks(1, record->object_id, 0, 0, 0);
            MarkPendingEntry(mission, level);
            if (level == 1) m_ShopActions.StartMissionOffers(mission);
        }
        AddAwardProgress(10, boostersUsed);
        AddAwardProgress(9, petsUsed);
        AddAwardProgress(0, std::max(0, extra.products));
        AddAwardProgress(3, std::max(0, extra.bears));
        AddAwardProgress(2, std::max(0, extra.ferrets));
        AddAwardProgress(11, std::max(0, extra.pets));
        if (!won) AddAwardProgress(4, 1);
        UpdateTimers();
    }
    // Sent whether or not the result event was queued.
    SendLevelStatistics(mission);
    return queued;
}

// Types 0 to 10 get a numbered name, such as BuffTypes4 for 4. A type outside 0..12 gives an empty
// string.
std::string CNetworkProfile::GetBuffName(int type) {
    if (type >= 0 && type <= 10) return "BuffTypes" + std::to_string(type);
    if (type == 11) return "Cat";
    if (type == 12) return "Dog";
    return {};
}

// Clears the buff table as well as the slots. ParseBuffs appends levels, so parsing a second list
// without this reset would add its levels behind the old ones.
void CNetworkProfile::ResetRoulette() {
    for (auto& b : m_Buffs) b = Buff();
    m_Slots.assign(3, Slot());
}

void CNetworkProfile::ParseBuffs(const Json::Value& list) {
    if (!list.isArray()) return;
    // A buff has a few levels; a list far longer is cut.
    ListLimit room("buff levels", 64);
    for (const auto& e : list) {
        // Ids are one-based in the list and zero-based in m_Buffs. An element that is no object,
        // or has no integer id, yields 0 and is dropped by the next line before its other members
        // are read.
        int id = e.isObject() && e["id"].isInt() ? e["id"].asInt() : 0;
        if (id < 1 || id > 13) continue;
        Buff& b = m_Buffs[id - 1];
        b.id = id;
        b.type = id - 1;
        // The chance arrives in percent: 25 is stored as 0.25. A missing or zero chance leaves the
        // stored value alone.
        if (e["chance"].isNumeric() && e["chance"].asDouble() != 0) b.chance = static_cast<float>(e["chance"].asDouble() / 100.0);
        int level = e["level"].isInt() ? e["level"].asInt() : 0;
        if (level < 1 || !room.Room(b.levels.size())) continue;
        // GetBuffValue and UpgradeBuff find a level by its position in this vector, not by the
        // number stored here, so the list has to arrive in ascending order without gaps.
        b.levels.push_back({level - 1, e["real"].isInt() ? e["real"].asInt() : 0, e["value"].isInt() ? e["value"].asInt() : 0});
    }
}

// The current slots are moved in and come back as the result, so a list that is no array leaves
// them as they were.
void CNetworkProfile::ParseSlots(const Json::Value& list) { m_Slots = ReadSlots(list, std::move(m_Slots)); }

// Works on the copy it is given and overwrites the positions the list names; the others keep their
// content. The number of slots is fixed by that copy, as entries beyond it are ignored.
std::vector<CNetworkProfile::Slot> CNetworkProfile::ReadSlots(const Json::Value& list, std::vector<Slot> slots) const {
    if (!list.isArray()) return slots;
    for (const auto& e : list) {
        if (!e.isObject() || !e["pos"].isInt()) continue;
        // Numbers are range-checked before the step to zero-based indices.
        const auto index = [&e](const char* key) {
            const int v = e[key].isInt() ? e[key].asInt() : 0;
            return v >= 1 && v <= 1000000 ? v - 1 : -1;
        };
        const int pos = index("pos"), type = index("dict_id"), level = index("level");
        // Positions and buffs outside their tables are ignored.
        if (pos < 0 || pos >= static_cast<int>(slots.size()) || type < 0 || type >= 13 || level < 0) continue;
        // Levels are checked only when the buff's table is filled. Before ParseBuffs has supplied
        // it, a slot's level is accepted unchecked.
        if (!m_Buffs[type].levels.empty() && level >= static_cast<int>(m_Buffs[type].levels.size())) continue;
        slots[pos] = {type, level};
    }
    return slots;
}

const CNetworkProfile::Buff* CNetworkProfile::GetBuff(int type) const {
    return type >= 0 && type < 13 ? &m_Buffs[type] : nullptr;
}

CNetworkProfile::Slot CNetworkProfile::GetSlot(int index) const {
    return index >= 0 && index < static_cast<int>(m_Slots.size()) ? m_Slots[index] : Slot();
}

bool CNetworkProfile::AreSlotsFull() const {
    // An empty slot has type -1. With no slots at all the answer is true, so the slots must have
    // been set up by ResetRoulette or ResetSlots first.
    return std::none_of(m_Slots.begin(), m_Slots.end(), [](const Slot& s) { return s.type == -1; });
}

// Adds up the values of the slots holding this buff: two slots worth 10 and 20 give 30. A slot
// whose level is missing from the table counts as the fallback, and when no slot holds the buff
// the fallback is returned once.
int CNetworkProfile::GetBuffValue(int type, int fallback) const {
    if (type < 0 || type >= 13) return fallback;
    bool held = false;
    int sum = 0;
    for (int i = 0; i < 3 && i < static_cast<int>(m_Slots.size()); ++i) {
        const Slot& s = m_Slots[i];
        if (s.type != type) continue;
        const auto& levels = m_Buffs[type].levels;
        sum = SaturatingAdd(sum, s.level >= 0 && s.level < static_cast<int>(levels.size()) ? levels[s.level].value : fallback);
        held = true;
    }
    return held ? sum : fallback;
}

bool CNetworkProfile::PaySpin() {
    int price = m_Dicts->constants.tournament_roulette_real;
    // The balance is tested first, so a player who is short queues no event.
    if (m_Account->counters.real < price || !SendEvent(129, GetServerTime(), "")) return false;
    SpendReal(price, "return", "Tournament");
    LogTournamentSpinAgain(price);
    return true;
}

// Sends the slot as m_Slots holds it, with the indices turned one-based. An empty slot, type -1,
// therefore goes out as dict_id 0.
bool CNetworkProfile::SendSlotChanged(int index) {
    if (index < 0 || index >= static_cast<int>(m_Slots.size())) return false;
    const Slot& s = m_Slots[index];
    return SendEvent(128, GetServerTime(), M("pos", index + 1) + "," + M("dict_id", s.type + 1) + "," + M("level", s.level + 1));
}

bool CNetworkProfile::SaveRouletteStatus(const Slot& slot, int index) {
    if (index < 0 || index >= static_cast<int>(m_Slots.size())) return false;
    // Stored before sending because SendSlotChanged reads the slot from m_Slots.
    m_Slots[index] = slot;
    return SendSlotChanged(index);
}

// Without force the slots can be cleared only while a tournament is being played.
bool CNetworkProfile::ResetSlots(bool force) {
    if (!force && !m_TournamentSession.IsPlaying()) return false;
    if (!SendEvent(132, GetServerTime(), "")) return false;
    m_Slots.assign(3, Slot());
    return true;
}

// Raises a held buff by one level for real. The index is a hint: if that slot does not hold the
// buff, the first slot that does is used instead.
bool CNetworkProfile::UpgradeBuff(int type, int index) {
    if (type < 0 || type >= 13) return false;
    if (index < 0 || index >= static_cast<int>(m_Slots.size()) || m_Slots[index].type != type) {
        index = -1;
        for (int i = 0; i < static_cast<int>(m_Slots.size()); ++i)
            if (m_Slots[i].type == type) {
                index = i;
                break;
            }
    }
    // With no slot found the level falls back to 0, but the index stays -1, so SaveRouletteStatus
    // refuses and nothing is paid.
    int held = index >= 0 ? m_Slots[index].level : 0;
    const auto& levels = m_Buffs[type].levels;
    // Levels are zero-based and the next one must exist: with 3 levels, a held level of 2 cannot
    // be raised.
    if (levels.empty() || held + 1 >= static_cast<int>(levels.size())) return false;
    int price = levels[held + 1].real;
    if (m_Account->counters.real < price) return false;
    if (!SaveRouletteStatus({type, held + 1}, index)) return false;
    SpendReal(price, GetBuffName(type), "Tournament");
    // held + 2 is the new level counted from one: going from index 0 to index 1 is logged as level
    // 2.
    LogTournamentBonusUpgrade(GetBuffName(type), held + 2, price);
    return true;
}

}  // namespace game
