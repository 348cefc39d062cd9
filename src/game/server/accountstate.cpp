/*
 * Turns a user-state reply into an AccountState and derives mission progress from it. Parse resets
 * the whole object, puts back the boosters, service pets and tutorial steps it set aside, then
 * reads the reply section by section into the arrays. Most server ids start at 1, so an entry
 * lands at id - 1. UpdateMissionProgress runs last because it works out open levels, stars and the
 * current mission from the reached marks Parse has just set. The dictionaries must be filled
 * beforehand, since quests, awards and missions are looked up there.
 */
#include "src/game/base/jsonread.h"
#include "src/game/base/listlimit.h"
#include "src/game/server/accountstate.h"

#include "engine/core/log.h"

#include <algorithm>
#include <sstream>

namespace game {

namespace {

using json::Int;
const Json::Value& O(const Json::Value& v, const char* key) { return json::Object(v, key); }
const Json::Value& A(const Json::Value& v, const char* key) { return json::Array(v, key); }
int I(const Json::Value& v, const char* key) { return json::Int(v, key); }

// Counters and days far above any real account: a value outside [0, kMaxCounter] is refused
// (read as 0) with a log line, so that sums of two counters stay inside int.
constexpr int kMaxCounter = 1000000000;
// The tutorial has a few dozen steps; the list a state names stops far above.
constexpr std::size_t kMaxTutorialSteps = 1024;
int Counter(const Json::Value& v, const char* key) {
    const int value = I(v, key);
    if (value >= 0 && value <= kMaxCounter) return value;
    mwk::core::CLog::Instance()->LogMessage("network", 2, "user state: %s %i out of range, read as 0", key, value);
    return 0;
}

// An entry goes to slot dict_id - 1, so capacity must not exceed the size of the array passed in.
// Ids outside 1..capacity are skipped, a repeated id overwrites the earlier entry, and slots the
// list does not name keep their reset values.
void ReadShopStates(const Json::Value& list, ShopState* states, int capacity) {
    for (const auto& e : list) {
        int id = I(e, "dict_id");
        if (id < 1 || id > capacity) continue;
        ShopState& s = states[id - 1];
        s.target_level = I(e, "level");
        s.start_time = I(e, "created");
        // The server's level is the one being built towards. Level 3 with completed 0 gives
        // target_level 3, unfinished, and level 2; with completed 1 it gives level 3. The test for
        // level 0 keeps level from becoming -1.
        s.unfinished = I(e, "completed") == 0 && s.target_level != 0;
        s.level = s.unfinished ? s.target_level - 1 : s.target_level;
        s.finished = false;
    }
}

// A time in seconds: negative times are refused (read as 0) with a log line, so that the
// clocks' differences with the server time stay inside int.
int Time(const Json::Value& v, const char* key) {
    const int value = I(v, key);
    if (value >= 0) return value;
    mwk::core::CLog::Instance()->LogMessage("network", 2, "user state: %s %i out of range, read as 0", key, value);
    return 0;
}

// A stock kept by the server ("stocks": [{"building_type", "dict_id", "count"}]) replaces the
// session's own. What a running level has used is not on the server yet (the level result
// tells it), so it stays used.
void ReadStock(const Json::Value& stocks, const ShopItem& item, StockState& s) {
    if (item.id == 0) return;
    // Once the server sends a list, an item missing from it has a stock of 0. If an item is listed
    // twice, the last count wins.
    int kept = 0;
    for (const auto& e : stocks)
        if (I(e, "building_type") == item.building_type && I(e, "dict_id") == item.id) kept = Counter(e, "count");
    // With 5 at the level's start and 3 left, 2 are used; a server count of 10 then gives
    // at_level_start 10 and stock 8. A server count of 1 gives stock 0, not -1.
    const int used = std::max(0, s.at_level_start - s.stock);
    s.at_level_start = kept;
    s.stock = std::max(0, kept - used);
}

}  // namespace

void AccountState::Parse(const Json::Value& state, const ServerDictionaries& dicts) {
    // These copies must be taken before the reset below. Whatever is not copied aside returns to
    // its default, counters.current_mission included, which is then chosen afresh at the end.
    StockState keptBoosters[6], keptPets[3];
    std::copy(std::begin(boosters), std::end(boosters), keptBoosters);
    std::copy(std::begin(service_pets), std::end(service_pets), keptPets);
    std::vector<int> steps = tutorial_steps;
    *this = AccountState();
    std::copy(std::begin(keptBoosters), std::end(keptBoosters), boosters);
    std::copy(std::begin(keptPets), std::end(keptPets), service_pets);
    tutorial_steps = steps;
    // A server that keeps the stocks gives them with every state; without the list the
    // session's own stay.
    if (state.isObject() && state["stocks"].isArray()) {
        const Json::Value& stocks = state["stocks"];
        for (int b = 0; b < 6; ++b) ReadStock(stocks, dicts.boosters[b], boosters[b]);
        // The animal dictionary can hold fewer than three entries; pets beyond its end keep the
        // session's stock.
        for (int p = 0; p < 3 && p < static_cast<int>(dicts.animals.size()); ++p)
            ReadStock(stocks, dicts.animals[p], service_pets[p]);
    }

    const Json::Value& cash = O(state, "cash");
    counters.last_life_time = Time(cash, "time_last_life_create");
    counters.lives = Counter(cash, "life");
    counters.stars = Counter(cash, "stars");
    counters.petcoins_earned = Counter(cash, "petcoins_game");
    // The total includes the earned part, which is also kept by itself. Each part is at most
    // 1000000000, so the sum is at most 2000000000, below the int limit of 2147483647.
    counters.petcoins = counters.petcoins_earned + Counter(cash, "petcoins_money");
    counters.real_earned = Counter(cash, "real_game");
    counters.real = counters.real_earned + Counter(cash, "real_money");
    counters.failed_levels = I(O(state, "counts"), "failed_levels_count");
    counters.session_number = I(O(state, "counts"), "session_number");
    counters.last_profile_time = I(O(state, "user"), "last_get_profile_time");

    for (const auto& m : A(state, "missions")) {
        int id = I(m, "mission_id");
        if (id < 1 || id > kMissions) continue;
        MissionState& ms = missions[id - 1];
        int level = I(m, "level");
        // The server sends one number for the mission, and it is cumulative: level 2 marks the
        // first two levels reached and leaves the third, 0 marks none, and anything above 3 marks
        // all three.
        for (int i = 0; i < 3; ++i) ms.levels[i].reached = level >= i + 1;
        ms.levels[0].all_goals = I(m, "og_complete_l1") != 0;
        ms.levels[1].all_goals = I(m, "og_complete_l2") != 0;
        ms.levels[2].all_goals = I(m, "og_complete_l3") != 0;
    }
    for (const auto& q : A(state, "quest")) {
        int id = I(q, "quest_id");
        if (id < 1 || id > kQuests) continue;
        QuestState& qs = quests[id - 1];
        const QuestRecord& rec = dicts.quests[id - 1];
        qs.quest_id = id;
        // Being in the list is what makes a quest started; quests not listed stay at their
        // defaults with quest_id 0.
        qs.started = true;
        qs.created = I(q, "created");
        for (int t = 0; t < 3; ++t) {
            std::string n = std::to_string(t + 1);
            qs.tasks[t].done = I(q, ("complete_task_" + n).c_str()) != 0;
            qs.tasks[t].shown = I(q, ("show_task_" + n).c_str()) != 0;
        }
        // Only quests of kind 0 without a mission can be marked as not shown; for others the
        // server's show_quest has no effect.
        qs.not_shown = rec.kind == 0 && rec.mission_id == 0 && I(q, "show_quest") == 0;
    }
    // Here the entries are plain numbers used directly as indexes, so 0 is valid and 127 is the
    // last. The isInt test comes first because asInt throws on a value it cannot convert.
    for (const auto& id : A(state, "quest_unlock"))
        if (id.isInt() && id.asInt() >= 0 && id.asInt() < 128) quest_unlocked[id.asInt()] = true;
    const Json::Value& items = O(state, "purchased_items");
    // Each capacity repeats the array size declared in AccountState, so the two must change
    // together.
    ReadShopStates(A(items, "pets"), pets, 4);
    ReadShopStates(A(items, "outbuildings"), outbuildings, 2);
    ReadShopStates(A(items, "productions"), productions, 12);
    ReadShopStates(A(items, "hunters"), hunters, 2);
    ReadShopStates(A(items, "transports"), transports, 2);

    const Json::Value& user = O(state, "user");
    if (user.isMember("tutorial_step")) {
        // The server's steps replace the session's only when the field is present. A field that is
        // not a string leaves the list empty.
        tutorial_steps.clear();
        std::stringstream text(user["tutorial_step"].isString() ? user["tutorial_step"].asString() : "");
        ListLimit room("tutorial steps", kMaxTutorialSteps);
        // Empty items are skipped, so "3,,7" gives 3 and 7; text that is not a number is stored as
        // 0.
        for (std::string item; std::getline(text, item, ',');)
            if (!item.empty() && room.Room(tutorial_steps.size())) tutorial_steps.push_back(std::atoi(item.c_str()));
    }
    const Json::Value& gifts = O(state, "gift_info");
    gift = {I(gifts, "count_life"), I(gifts, "count_petcoins"), I(gifts, "started")};
    const Json::Value& flags = O(state, "flags");
    social_awards[0] = I(flags, "social_award_login") != 0;
    social_awards[1] = I(flags, "social_award_like_group") != 0;
    tournament_promo_show = I(flags, "tournament_promo_show") != 0;
    const Json::Value& bonus = O(state, "daily_bonus");
    daily_bonus = {Counter(bonus, "last_day"), I(bonus, "next_day"), I(bonus, "accepted") != 0};
    // While the bonus is not accepted, a positive last_day moves on by one: last_day 3 becomes day
    // 4. Day 0 stays 0.
    if (daily_bonus.day > 0 && !daily_bonus.accepted) daily_bonus.day += 1;
    for (const auto& a : A(state, "awards")) {
        for (int i = 0; i < 22; ++i) {
            // Awards are stored by their position in the dictionary, not by id, hence the search.
            // Id 0 marks an unused position and must not match an entry whose award_id reads as 0.
            if (dicts.awards[i].id == 0 || dicts.awards[i].id != I(a, "award_id")) continue;
            awards[i].count = I(a, "count");
            // A level of 2 marks the first two prizes taken; levels above 3 stop at the third.
            for (int l = 0; l < 3 && l < I(a, "level"); ++l) awards[i].taken[l] = true;
        }
    }
    UpdateMissionProgress(dicts);
}

// Stars are recounted from zero, so repeated calls do not add up. Open marks and building types
// are only ever set here; clearing them takes the reset in Parse.
void AccountState::UpdateMissionProgress(const ServerDictionaries& dicts) {
    missions[0].levels[0].open = true;
    counters.highest_open_mission = 1;
    int total = 0;
    for (int id = 1; id <= dicts.mission_count && id <= kMissions; ++id) {
        MissionState& m = missions[id - 1];
        const MissionRecord& rec = dicts.missions[id - 1];
        m.stars = 0;
        m.played = false;
        int parent = rec.parent;
        // Missions are visited in rising id order, so a parent with a lower id already has its
        // stars from this pass.
        if (parent >= 1 && parent <= kMissions && missions[parent - 1].stars > 0) m.levels[0].open = true;
        for (int l = 0; l < rec.level_count && l < 3; ++l) {
            if (m.levels[l].reached) {
                ++m.stars;
                m.levels[l].open = true;
                // Reaching a level opens the next one. With three levels and only the first
                // reached, the mission has 1 star and its first two levels are open.
                if (l + 1 < 3) m.levels[l + 1].open = true;
                m.played = true;
            }
            // An open level is enough, even if none has been reached, so played also covers a
            // mission that has just become available. highest_open_mission below depends on this.
            if (m.levels[l].open) m.played = true;
        }
        if (m.played) counters.highest_open_mission = std::max(counters.highest_open_mission, id);
        if (rec.building_type > 0 && rec.building_type < 32 && m.stars > 0) building_types[rec.building_type] = true;
        total += m.stars;
    }
    star_total = total;
    // A current mission that is already set stays; only an unset one, as after Parse's reset,
    // moves to the highest open mission.
    if (counters.current_mission < 1) counters.current_mission = counters.highest_open_mission;
}

}  // namespace game
