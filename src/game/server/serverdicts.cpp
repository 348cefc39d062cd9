/*
 * Turns the server's dictionary JSON into typed tables. Parse clears the whole object, then walks
 * the sections in turn, using helpers for the shapes that recur: number lists, goals, houses,
 * enemy times and shop rows. Unusable entries are skipped or read as 0, and only a root that is
 * not an object makes it answer false. Some sections depend on earlier ones: the shop list takes
 * booster prices from the shops, and tournament targets are attached to tournaments already read.
 * Many ids arrive counted from 1 and are stored, or used as slots, counted from 0.
 */
#include "src/game/base/jsonread.h"
#include "src/game/base/listlimit.h"
#include "src/game/server/serverdicts.h"

#include "engine/core/log.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace game {

namespace {

using json::Int;
const Json::Value& A(const Json::Value& v, const char* key) { return json::Array(v, key); }
int I(const Json::Value& v, const char* key) { return json::Int(v, key); }

// Members of another type than asked read as 0, as the converters do.
bool B(const Json::Value& v, const char* key) { return v.isObject() && v[key].isBool() ? v[key].asBool() : I(v, key) != 0; }

// Bounds of the lists a dictionary fills: a level has at most 4 goals, 64 pets and 32 enemy
// times; the other lists stop far above any real dictionary.
constexpr std::size_t kMaxGoals = 4, kMaxPets = 64, kMaxEnemyTimes = 32;
constexpr std::size_t kMaxLevelList = 256;    // houses, products, boosters, animals of one level
constexpr std::size_t kMaxTableRows = 4096;   // rows of a dictionary table

// A list of records ({type, position, upgrade} and the like): an entry of another form, such as
// a bare number, is skipped and counted rather than read as a record of zeros (a house of the
// first kind on the first place). One log line per list, when the check goes out of scope.
class RecordCheck {
public:
    explicit RecordCheck(const char* what) : m_What(what) {}
    // Reports the total on leaving scope, so a list with 500 bad entries costs one log line
    // instead of 500.
    ~RecordCheck() {
        if (m_Skipped > 0)
            mwk::core::CLog::Instance()->LogMessage("network", 2,
                                                    "dictionaries: %u entries of %s are not records, skipped",
                                                    static_cast<unsigned>(m_Skipped), m_What);
    }
    // A copy would carry the count along and log the same skipped entries a second time.
    RecordCheck(const RecordCheck&) = delete;
    RecordCheck& operator=(const RecordCheck&) = delete;

    // Counts as well as tests, so call it once per entry and before reading any member.
    bool Take(const Json::Value& entry) {
        if (entry.isObject()) return true;
        ++m_Skipped;
        return false;
    }

private:
    // The text is not copied and must live until the destructor logs it; the callers here pass
    // string literals.
    const char* m_What;
    std::size_t m_Skipped = 0;
};

// Whole numbers, range-checked before the shift by `minus`.
std::vector<int> Ints(const Json::Value& list, const char* what, int minus = 0, std::size_t limit = kMaxLevelList) {
    // With minus 1 the list [1, 5] becomes [0, 4]. INT_MIN is dropped in that case because
    // subtracting 1 would overflow. Entries that are not whole numbers are left out without a log
    // line, so positions in the result can differ from those in the JSON. The limit is asked last,
    // so it only sees entries that would otherwise be stored.
    std::vector<int> out;
    ListLimit room(what, limit);
    for (const auto& e : list)
        if (e.isInt() && e.asInt() >= INT_MIN + minus && room.Room(out.size())) out.push_back(e.asInt() - minus);
    return out;
}

// Times in seconds become ms: a time that would not fit in int as ms is refused.
std::vector<EnemyTime> EnemyTimes(const Json::Value& list) {
    std::vector<EnemyTime> out;
    ListLimit room("enemy times", kMaxEnemyTimes);
    RecordCheck records("enemy times");
    for (const auto& e : list) {
        if (!records.Take(e)) continue;
        const int type = I(e, "type"), time = I(e, "time");
        // INT_MIN is refused because 1 is subtracted from the type below. INT_MAX / 1000 is
        // 2147483: that many seconds still fit as 2147483000 ms, one second more would not.
        if (type == INT_MIN || time < 0 || time > INT_MAX / 1000) {
            mwk::core::CLog::Instance()->LogMessage("network", 2, "dictionaries: enemy time %i of type %i refused", time,
                                                    type);
            continue;
        }
        // Types are stored counted from 0 and times in ms: type 2 at 30 seconds becomes {1,
        // 30000}.
        if (room.Room(out.size())) out.push_back({type - 1, time * 1000});
    }
    return out;
}

std::vector<LevelRecord::Goal> Goals(const Json::Value& list) {
    // Goal types stay as sent, without the shift by 1 that enemy types get.
    std::vector<LevelRecord::Goal> out;
    ListLimit room("goals", kMaxGoals);
    RecordCheck records("goals");
    for (const auto& g : list)
        if (records.Take(g) && room.Room(out.size())) out.push_back({I(g, "type"), I(g, "val")});
    return out;
}

std::vector<LevelRecord::House> Houses(const Json::Value& list, bool suggested) {
    std::vector<LevelRecord::House> out;
    ListLimit room("houses", kMaxLevelList);
    // The same reader serves both lists, so the log names which of the two had the bad entries.
    RecordCheck records(suggested ? "suggested houses" : "houses");
    for (const auto& h : list)
        if (records.Take(h) && room.Room(out.size()))
            out.push_back({I(h, "type"), suggested ? 0 : I(h, "position"), I(h, "upgrade")});
    return out;
}

void Skip(const char* what, int id) {
    mwk::core::CLog::Instance()->LogMessage("network", 2, "dictionaries: %s with id %i skipped", what, id);
}

// Sets the one field that belongs to the key. Unknown keys are ignored, so the server can send
// constants this code does not use, and a key sent twice keeps its last value.
void ReadConstant(DictConstants& c, const std::string& key, const Json::Value& value) {
    // Pairs a JSON key with a pointer to the member it fills; a new whole-number constant needs
    // only a row in the table below.
    struct IntKey {
        const char* name;
        int DictConstants::*field;
    };
    static const IntKey ints[] = {
        {"life_max", &DictConstants::life_max}, {"life_time", &DictConstants::life_time},
        {"drop_petcoins_rate", &DictConstants::drop_petcoins_rate}, {"gift_life_max", &DictConstants::gift_life_max},
        {"gift_petcoins_max", &DictConstants::gift_petcoins_max}, {"gift_time", &DictConstants::gift_time},
        {"level_time_mission_id", &DictConstants::level_time_mission_id},
        {"level_time_inc", &DictConstants::level_time_inc},
        {"daily_bonus_mission_id", &DictConstants::daily_bonus_mission_id},
        {"action_newbie_time", &DictConstants::action_newbie_time},
        {"action_kit_time", &DictConstants::action_kit_time},
        {"start_count_accelerators", &DictConstants::start_count_accelerators},
        {"start_price_accelerators", &DictConstants::start_price_accelerators},
        {"og_mission_complete_real", &DictConstants::og_mission_complete_real},
        {"tournament_roulette_real", &DictConstants::tournament_roulette_real},
        {"tournament_start_real", &DictConstants::tournament_start_real},
        {"tournament_start_delay", &DictConstants::tournament_start_delay},
        {"tournament_time", &DictConstants::tournament_time}, {"tournament_delay", &DictConstants::tournament_delay},
        {"exchange_real_keys", &DictConstants::exchange_real_keys},
        {"exchange_real_stars", &DictConstants::exchange_real_stars},
    };
    for (const auto& k : ints)
        if (key == k.name) {
            // A value that is not a whole number writes 0 over the field's default instead of
            // leaving the default in place.
            c.*k.field = value.isInt() ? value.asInt() : 0;
            return;
        }
    if (key == "action_newbie_mission_ids") {
        // Anything but an array is replaced by an empty one, so Ints always walks a list. Only the
        // first mission id is kept, or 0 when there is none.
        auto ids = Ints(value.isArray() ? value : Json::Value(Json::arrayValue), "newbie missions");
        c.action_newbie_mission_id = ids.empty() ? 0 : ids.front();
    } else if (key == "action_kit_mission_ids") {
        c.action_kit_mission_ids = Ints(value.isArray() ? value : Json::Value(Json::arrayValue), "kit missions");
    } else if (key == "start_discount_accelerators") {
        // The discount is kept as text, so a number is converted to its text form; a list or an
        // object gives an empty text.
        c.start_discount_accelerators = value.isString() ? value.asString() : value.isNumeric() ? value.asString() : "";
    } else if (key == "last_ios_version") {
        c.last_ios_version = CVersion(value.isString() ? value.asCString() : "");
    }
}

void ReadLevel(const Json::Value& e, LevelRecord& l) {
    // Ids 1 to 12 become 0 to 11. An id below 1 becomes 12, just past that range, so it cannot be
    // mistaken for the first building.
    l.need_building_id = I(e, "need_building_id") < 1 ? 12 : I(e, "need_building_id") - 1;
    l.need_building_level = I(e, "need_building_level");
    l.start_money = I(e, "start_money");
    l.time = I(e, "time");
    l.object_id = I(e, "object_id");
    l.enemy_killing_num = I(e, "enemy_killing_num");
    l.animal_id = I(e, "animal_id");
    // Pet ids are stored as sent, while the products, boosters and animals further down are
    // shifted to count from 0.
    l.pets = Ints(A(e, "pets"), "pets", 0, kMaxPets);
    l.enemy_times = EnemyTimes(A(e, "enemy_times"));
    l.goals = Goals(A(e, "goals"));
    l.houses = Houses(A(e, "houses"), false);
    l.suggested_houses = Houses(A(e, "suggested_house"), true);
    l.plane_product_ids = Ints(A(e, "plane_product_id"), "airplane products", 1);
    l.accelerators = Ints(A(e, "accelerators"), "boosters", 1);
    l.animals = Ints(A(e, "animals"), "animals", 1);
}

// A shop list's rows: one element per item level, or an item with a "levels" array.
void ReadShop(const Json::Value& list, ShopItem* items, int capacity, const char* idKey, const char* what) {
    // Rows for one item may be spread over the list: each adds its level and packs to the same
    // slot.
    for (const auto& e : list) {
        // The caller names the member that picks the slot. Hunters use "type", the other shops
        // "id"; the item's own id is read from "id" either way.
        int id = I(e, idKey);
        if (id < 1 || id > capacity) {
            Skip(what, id);
            continue;
        }
        ShopItem& item = items[id - 1];
        item.id = I(e, "id");
        item.building_type = I(e, "building_type");
        // These three members are written only when the row has them, so a row for a further level
        // may omit them without clearing what an earlier row set.
        if (e.isMember("input")) item.input = Ints(A(e, "input"), "inputs", 1);
        if (e.isMember("output")) item.output = I(e, "output") - 1;
        if (e.isMember("real")) item.real = I(e, "real");
        // Made anew for each row, but measured against the item's whole pack list, so the limit
        // covers the packs of all its rows together.
        ListLimit packs("packs", kMaxLevelList);
        for (const auto& p : A(e, "packs"))
            if (packs.Room(item.packs.size())) item.packs.push_back({I(p, "count"), I(p, "price")});
        // A plain row is wrapped into a list of one, so both forms go through the same loop.
        Json::Value rows(Json::arrayValue);
        if (e["levels"].isArray()) rows = e["levels"];
        else rows.append(e);
        for (const auto& r : rows) {
            // A row that names no level describes level 1.
            int level = r.isMember("level") ? I(r, "level") : 1;
            // Levels 1 to 6 fill slots 0 to 5; a row outside them is dropped without a log line
            // and the item's other levels are kept.
            if (level < 1 || level > 6) continue;
            // This is the highest level seen, not the number of rows: levels 1 and 3 alone give 3,
            // with level 2 left at its defaults.
            item.level_count = std::max(item.level_count, level);
            ShopItem::Level& l = item.levels[level - 1];
            l.stars = I(r, "stars");
            l.petcoins = I(r, "petcoins");
            l.real = I(r, "real");
            l.create_time = I(r, "create_time");
            l.product_time = I(r, "product_time");
            l.count = I(r, "count");
            l.price = I(r, "price");
            l.production_period = I(r, "production_period");
            l.hungry_value = I(r, "hungry_value");
            l.hungry_threshold = I(r, "hungry_threshold");
            // Sent in thousandths: 1500 becomes 1.5.
            l.hungry_speed = static_cast<float>(I(r, "hungry_speed")) / 1000.0f;
            l.fill_price = I(r, "fill_price");
            l.fill_auto = B(r, "fill_auto");
            l.count_parts = I(r, "count_parts");
            l.parts_stop = I(r, "parts_stop");
            l.hold_time = I(r, "hold_time");
            l.time_part = I(r, "time_part");
            l.time_crash_part = I(r, "time_crash_part");
            l.time_crash_all = I(r, "time_crash_all");
            l.speed = I(r, "speed");
        }
    }
}

}  // namespace

// Old contents are cleared before the root is checked, so a failed parse leaves an empty
// dictionary, not the previous one. True does not mean that each entry was usable, since skipped
// ones do not change the answer.
bool ServerDictionaries::Parse(const Json::Value& d) {
    *this = ServerDictionaries();
    if (!d.isObject()) return false;
    for (const auto& c : A(d, "constants"))
        if (c.isObject() && c["key"].isString()) ReadConstant(constants, c["key"].asString(), c["value"]);
    ListLimit timeRows("times", kMaxTableRows);
    // Lives until Parse returns, so its line about skipped entries is logged after the other
    // sections have been read.
    RecordCheck timeRecords("times");
    for (const auto& t : A(d, "times"))
        if (timeRecords.Take(t) && timeRows.Room(times.size()))
            times.push_back({I(t, "from"), I(t, "to"), I(t, "real")});

    // One row describes one level of one mission, so a mission with three levels comes as three
    // rows that share a record.
    for (const auto& e : A(d, "missions")) {
        int id = I(e, "mission_id"), level = I(e, "level");
        // Both numbers become array indexes below, so this check has to come before any write.
        if (id < 1 || id > kMissions || level < 1 || level > 3) {
            Skip("mission level", id);
            continue;
        }
        MissionRecord& m = missions[id - 1];
        m.level_count = std::max(m.level_count, level);
        // The highest mission id, not a count of rows; ids missing below it keep default records.
        mission_count = std::max(mission_count, id);
        // Written only when nonzero, so a row for another level that leaves the parent out does
        // not erase it. The building type below follows the same rule.
        if (I(e, "parent_mission_id")) m.parent = I(e, "parent_mission_id");
        if (I(e, "building_type")) {
            m.building_type = I(e, "building_type");
            highest_building_type = std::max(highest_building_type, m.building_type);
        }
        LevelRecord& l = m.levels[level - 1];
        l.mission_id = id;
        l.level = level;
        ReadLevel(e, l);
        // ReadLevel has already shifted the boosters to count from 0, so a sent 0 arrives here as
        // -1 and is passed over.
        for (int b : l.accelerators)
            if (b >= 0 && b < kBoosters && boosters[b].unlock_mission == 0) {
                // The first mission in list order wins, not the one with the lowest id: later
                // missions find the field nonzero and leave it.
                boosters[b].unlock_mission = id;
                // Set once, by the first booster to be unlocked at all.
                if (booster_start_mission == 0) booster_start_mission = id;
            }
        for (int a : l.animals) {
            // Keeps the index valid and the list at 65 entries at most, whatever ids are sent.
            if (a < 0 || a > 64) continue;
            // Grows only as far as needed and fills gaps with 0, meaning no mission yet: a sent id
            // of 5 is index 4 and makes the list 5 long.
            if (animal_unlock_missions.size() <= static_cast<std::size_t>(a)) animal_unlock_missions.resize(a + 1, 0);
            if (animal_unlock_missions[a] == 0) animal_unlock_missions[a] = id;
            if (animal_start_mission == 0) animal_start_mission = id;
        }
    }
    // Adds difficulty settings to the level records. Neither level_count nor mission_count changes
    // here, so a row for a mission the previous loop did not list does not make it count.
    for (const auto& e : A(d, "auto_missions")) {
        int id = I(e, "mission_id"), level = I(e, "level");
        if (id < 1 || id > kMissions || level < 1 || level > 3) continue;
        LevelRecord& l = missions[id - 1].levels[level - 1];
        l.time_out_too_light = I(e, "time_out_too_light");
        l.factor_too_light = I(e, "factor_too_light");
        l.failed_count_light = I(e, "failed_count_light");
        l.time_out_light = I(e, "time_out_light");
        l.factor_light = I(e, "factor_light");
        l.factor_hard_1 = I(e, "factor_hard_1");
        l.factor_hard_2 = I(e, "factor_hard_2");
        l.factor_hard_3 = I(e, "factor_hard_3");
        int hits[4] = {I(e, "hit_normal"), I(e, "hit_hard_1"), I(e, "hit_hard_2"), I(e, "hit_hard_3")};
        // Four ints added in long long cannot overflow.
        long long sum = 0;
        for (int h : hits) sum += h;
        // With all weights 0 this avoids a division by zero, and the four shares stay 0.
        if (sum == 0) sum = 100;
        // Weights become percentages of their sum, rounded toward zero: 1, 1, 1, 0 give 33, 33,
        // 33, 0, so the total can fall short of 100. 100LL makes the product long long before it
        // can overflow an int.
        l.hit_normal = static_cast<int>(hits[0] * 100LL / sum);
        l.hit_hard_1 = static_cast<int>(hits[1] * 100LL / sum);
        l.hit_hard_2 = static_cast<int>(hits[2] * 100LL / sum);
        l.hit_hard_3 = static_cast<int>(hits[3] * 100LL / sum);
    }

    for (const auto& e : A(d, "quests")) {
        int id = I(e, "id");
        if (id < 1 || id > kQuests) {
            Skip("quest", id);
            continue;
        }
        QuestRecord& q = quests[id - 1];
        q.id = id;
        // Without a "kind" (0 building quest, 1 task quest) a quest stays hidden (2).
        q.kind = e.isMember("kind") && e["kind"].isInt() && I(e, "kind") >= 0 && I(e, "kind") <= 1 ? I(e, "kind") : 2;
        q.giver = I(e, "giver");
        // Folds larger numbers back into 1 to 100: 101 becomes 1, 150 becomes 50, 200 becomes 100
        // and 201 becomes 1 again. Values up to 100 stay as they are.
        if (q.giver > 100) q.giver = (q.giver - 101) % 100 + 1;
        q.mission_id = I(e, "mission_id");
        q.mission_level = I(e, "mission_level");
        q.object = I(e, "object");
        q.unlocks = Ints(A(e, "quest_unlock"), "quest unlocks", 0, kQuests);
        for (int t = 1; t <= 3; ++t) {
            // Tasks sit in members "task_1" to "task_3" and keep their place: if only "task_2" is
            // present, slot 1 is filled and slot 0 stays not valid.
            const Json::Value& task = e["task_" + std::to_string(t)];
            if (!task.isObject()) continue;
            QuestTask& qt = q.tasks[t - 1];
            qt.valid = true;
            std::string type = task["type"].isString() ? task["type"].asString() : "";
            // "gbc" and "gbu" share kind 0 and "oc" is 1; any other text, or none, is 2.
            qt.kind = type == "gbc" || type == "gbu" ? 0 : type == "oc" ? 1 : 2;
            std::string data = task["data"].isString() ? task["data"].asString() : "";
            // The data text holds up to three numbers split by dashes, and these are the values
            // for parts left out. "5-10" gives object 5, amount 10, count 1; "5-10-3" gives count
            // 3.
            int parts[3] = {0, 0, 1};
            std::size_t at = 0;
            // An index equal to the length is allowed because a text ending in a dash leaves an
            // empty last piece, and substr accepts that position.
            for (int p = 0; p < 3 && at <= data.size(); ++p) {
                std::size_t dash = data.find('-', at);
                std::string piece = data.substr(at, dash == std::string::npos ? std::string::npos : dash - at);
                // An empty piece keeps the default, so "5--3" has amount 0 and count 3. Text that
                // does not start with a number reads as 0.
                if (!piece.empty()) parts[p] = std::atoi(piece.c_str());
                if (dash == std::string::npos) break;
                at = dash + 1;
            }
            qt.object = parts[0];
            qt.amount = parts[1];
            qt.count = parts[2];
        }
        ++quest_count;
    }
    ListLimit productRows("products", kMaxTableRows);
    RecordCheck productRecords("products");
    for (const auto& e : A(d, "products"))
        if (productRecords.Take(e) && productRows.Room(products.size()))
            products.push_back({I(e, "id"), I(e, "price_buy"), I(e, "price_sell"), I(e, "box_capacity")});
    int s = 0;
    // Filled by position in the list; entries after the second are ignored.
    for (const auto& e : A(d, "social_awards"))
        if (s < 2) social_award_real[s++] = I(e, "real");
    for (const auto& e : A(d, "awards")) {
        int type = I(e, "type"), level = I(e, "level");
        // Award types count from 0 and are used as the index directly, unlike mission and quest
        // ids; levels still count from 1.
        if (type < 0 || type >= kAwards || level < 1 || level > 3) {
            Skip("award", type);
            continue;
        }
        AwardRecord& a = awards[type];
        a.id = I(e, "id");
        a.index = type;
        a.levels[level - 1] = {I(e, "count"), I(e, "real")};
    }
    ListLimit bonusRows("daily bonuses", kMaxTableRows), levelTimeRows("level times", kMaxTableRows);
    RecordCheck bonusRecords("daily bonuses"), levelTimeRecords("level times");
    for (const auto& e : A(d, "daily_bonuses"))
        if (bonusRecords.Take(e) && bonusRows.Room(daily_bonuses.size()))
            daily_bonuses.push_back({I(e, "day"), I(e, "type"), I(e, "data"), I(e, "count"), B(e, "secret")});
    // Only the key price is kept, so an entry is known by its position in the list.
    for (const auto& e : A(d, "level_times"))
        if (levelTimeRecords.Take(e) && levelTimeRows.Room(level_times.size())) level_times.push_back(I(e, "keys"));

    const Json::Value& shops = d["shops"];
    // Without a shops object the item tables stay at their defaults, and the shop list below is
    // still built.
    if (shops.isObject()) {
        ReadShop(A(shops, "productions"), productions, 12, "id", "production");
        ReadShop(A(shops, "pets"), pets, 4, "id", "pet");
        ReadShop(A(shops, "outbuildings"), outbuildings, 2, "id", "outbuilding");
        ReadShop(A(shops, "hunters"), hunters, 2, "type", "hunter");
        ReadShop(A(shops, "transports"), transports, 2, "id", "transport");
        int unlocks[kBoosters];
        for (int b = 0; b < kBoosters; ++b) unlocks[b] = boosters[b].unlock_mission;
        ReadShop(A(shops, "accelerators"), boosters, kBoosters, "id", "booster");
        for (int b = 0; b < kBoosters; ++b) boosters[b].unlock_mission = unlocks[b];
        ListLimit animalRows("animal shop", kMaxLevelList);
        for (const auto& e : A(shops, "animals")) {
            if (!animalRows.Room(animals.size())) continue;
            // Animals are appended in list order instead of going to a slot by id, and only their
            // id, building type and packs are read.
            ShopItem item;
            item.id = I(e, "id");
            item.building_type = I(e, "building_type");
            ListLimit packs("packs", kMaxLevelList);
            for (const auto& p : A(e, "packs"))
                if (packs.Room(item.packs.size())) item.packs.push_back({I(p, "count"), I(p, "price")});
            animals.push_back(item);
        }
    }
    const Json::Value& packages = d["packages"];
    // One limit object serves lives, petcoins and reals, and each check uses the shared list's
    // size, so the three together are bounded.
    ListLimit shopRows("shop list", kMaxLevelList);
    for (const auto& e : A(packages, "lifes"))
        if (shopRows.Room(shop_list.size())) shop_list.push_back({0, I(e, "id"), I(e, "real"), I(e, "count")});
    for (const auto& e : A(packages, "petcoins"))
        if (shopRows.Room(shop_list.size())) shop_list.push_back({1, I(e, "id"), I(e, "real"), I(e, "count")});
    // Here the third number comes from "sum" and the fourth from "real", while the two lists above
    // put "real" third and "count" fourth.
    for (const auto& e : A(d, "reals"))
        if (I(e, "id") >= 1 && I(e, "id") <= 6 && shopRows.Room(shop_list.size()))
            shop_list.push_back({2, I(e, "id"), I(e, "sum"), I(e, "real")});
    // Has to follow the booster shop, which supplies the price. Ids are the slot plus 1, and these
    // rows skip the limit, so each booster is listed even when the earlier rows have used it up.
    for (int b = 0; b < kBoosters; ++b) shop_list.push_back({3, b + 1, boosters[b].real, 1});
    // Two fixed entries that do not depend on the dictionary; they close the list, after the
    // boosters.
    shop_list.push_back({4, 1, 0, 0});
    shop_list.push_back({4, 2, 0, 1});

    // These four sections stay as JSON. Assigning copies them, so they remain valid after the
    // caller's document is gone; an absent one is null.
    actions = d["actions"];
    logic_actions = d["logic_actions"];
    tournaments_prizes = d["tournaments_prizes"];
    tournaments_roulette = d["tournaments_roulette"];
    ListLimit tournamentRows("tournaments", kMaxTableRows);
    RecordCheck tournamentRecords("tournaments");
    for (const auto& e : A(d, "tournaments")) {
        // The form is tested first, so an entry that is not a record is counted as skipped even
        // when the list is full.
        if (!tournamentRecords.Take(e) || !tournamentRows.Room(tournaments.size())) continue;
        TournamentRecord t;
        t.id = I(e, "id");
        t.start_money = I(e, "start_money");
        t.start_time = I(e, "start_time");
        // Declared inside the loop, so skipped scores are reported once per tournament.
        RecordCheck scoreRecords("product scores");
        for (const auto& sp : A(e, "scores_products")) {
            if (!scoreRecords.Take(sp)) continue;
            int id = I(sp, "dict_id");
            if (id < 1 || id > 64) continue;
            // The list only grows, since resizing to a smaller id would cut off scores already
            // stored. A first dict_id of 3 gives three entries, the first two 0.
            if (t.scores_products.size() < static_cast<std::size_t>(id)) t.scores_products.resize(id, 0);
            t.scores_products[id - 1] = I(sp, "scores");
        }
        ListLimit incRows("time increments", kMaxLevelList);
        for (const auto& inc : A(e, "inc_time")) {
            if (!incRows.Room(t.inc_time.size())) continue;
            // An increment may be a bare number or a record with a "time"; other forms are left
            // out.
            if (inc.isInt()) t.inc_time.push_back(inc.asInt());
            else if (inc.isObject()) t.inc_time.push_back(I(inc, "time"));
        }
        t.scores_money = I(e, "scores_money");
        t.scores_targets = Ints(A(e, "scores_targets"), "score targets");
        t.plane_product_ids = Ints(A(e, "plane_product_id"), "airplane products", 1);
        t.pets = Ints(A(e, "pets"), "pets", 0, kMaxPets);
        t.houses = Houses(A(e, "houses"), false);
        t.enemy_times = EnemyTimes(A(e, "enemy_times"));
        tournaments.push_back(t);
    }
    ListLimit targetRows("tournament targets", kMaxLevelList);
    RecordCheck targetRecords("tournament targets");
    // Targets come in a list of their own and are joined to tournaments by id, so the tournaments
    // must be complete by now. A target whose tournament is not in the list is dropped without a
    // log line.
    for (const auto& e : A(d, "tournaments_targets")) {
        if (!targetRecords.Take(e)) continue;
        for (auto& t : tournaments) {
            // The limit is measured against this tournament's own targets, so a long list in one
            // does not use up the room of another.
            if (t.id != I(e, "tournament_id") || !targetRows.Room(t.targets.size())) continue;
            TournamentRecord::Target target;
            // The target's id and type are shifted to count from 0, but the ids in need and
            // need_not below stay as sent; allow for that when comparing them.
            target.id = I(e, "id") - 1;
            target.type = I(e, "type") - 1;
            target.goals = Goals(A(e, "goals"));
            target.need = Ints(A(e, "need_target_ids"), "needed targets");
            target.need_not = Ints(A(e, "need_not_target_ids"), "refused targets");
            t.targets.push_back(target);
        }
    }
    // Fixed here, not read from the JSON, and set again on each successful parse because the reset
    // at the top clears it.
    disabled_awards = {5, 8, 21};
    return true;
}

}  // namespace game
