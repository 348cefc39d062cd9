// The game server's dictionaries: constants, prices, missions and levels, quests, shops with
// their levels, awards, daily bonuses, level times, the real-currency shop list and
// tournaments, read from the "dicts" object of the dictionaries reply. Ids from the server are
// checked before they index a table: 0, negative or past a table skips the element.
#pragma once

#include "src/game/base/helpers.h"

#include <json/json.h>

#include <set>
#include <string>
#include <vector>

namespace game {

struct DictConstants {
    int life_max = 0, life_time = 0, drop_petcoins_rate = 0, gift_life_max = 0, gift_petcoins_max = 0, gift_time = 0;
    int level_time_mission_id = 0, level_time_inc = 0, daily_bonus_mission_id = 0;
    int action_newbie_mission_id = 0;
    std::vector<int> action_kit_mission_ids;
    int action_newbie_time = 0, action_kit_time = 0;
    int start_count_accelerators = 0, start_price_accelerators = 0;
    std::string start_discount_accelerators;
    int og_mission_complete_real = 0, tournament_roulette_real = 0, tournament_start_real = 0;
    int tournament_start_delay = 0, tournament_time = 0, tournament_delay = 0;
    int exchange_real_keys = 0, exchange_real_stars = 0;
    CVersion last_ios_version;
};

struct TimePrice {
    int from = 0, to = 0, real = 0;
};

struct EnemyTime {
    int type = 0;    // stored minus 1
    int timeMs = 0;  // stored times 1,000
};

struct LevelRecord {
    int mission_id = 0, level = 0;
    int need_building_id = 12;  // stored minus 1; 12: none
    int need_building_level = 0, start_money = 0, time = 0, object_id = 0, enemy_killing_num = 0, animal_id = 0;
    std::vector<int> pets;
    std::vector<EnemyTime> enemy_times;
    struct Goal {
        int type = 0, val = 0;
    };
    std::vector<Goal> goals;
    struct House {
        int type = 0, position = 0, upgrade = 0;
    };
    std::vector<House> houses;
    std::vector<House> suggested_houses;  // type and upgrade
    std::vector<int> plane_product_ids;   // stored minus 1
    std::vector<int> accelerators;        // stored minus 1
    std::vector<int> animals;             // stored minus 1

    // What the level's start window offers in its two slots: the first two entries of the
    // list, each a booster kind 0..5 (service-pet kind 0..2) in range; an entry out of range is
    // a locked slot and offers nothing. Every window that names what a level offers reads this.
    static constexpr int kStartSlots = 2, kBoosterKinds = 6, kServicePetKinds = 3;
    std::vector<int> OfferedBoosters() const { return Offered(accelerators, kBoosterKinds); }
    std::vector<int> OfferedServicePets() const { return Offered(animals, kServicePetKinds); }
    static std::vector<int> Offered(const std::vector<int>& kinds, int count) {
        std::vector<int> out;
        for (std::size_t j = 0; j < kinds.size() && j < kStartSlots; ++j)
            if (kinds[j] >= 0 && kinds[j] < count) out.push_back(kinds[j]);
        return out;
    }
    // Difficulty of a level without a difficulty row: time-outs 0 (always played too light),
    // factors 100 (a factor of 0 would zero every time), no weights for the harder variants.
    int time_out_too_light = 0, factor_too_light = 100, failed_count_light = 0, time_out_light = 0;
    int factor_light = 100, hit_normal = 0, factor_hard_1 = 100, hit_hard_1 = 0, factor_hard_2 = 100;
    int hit_hard_2 = 0, factor_hard_3 = 100, hit_hard_3 = 0;
};

struct MissionRecord {
    int parent = 0;
    int building_type = 0;
    int level_count = 0;
    LevelRecord levels[3];
};

struct QuestTask {
    bool valid = false;
    int kind = 2;  // 0 "gbc"/"gbu", 1 "oc", 2 others
    int object = 0, amount = 0, count = 1;
};

struct QuestRecord {
    int id = 0, kind = 2, giver = 0, mission_id = 0, mission_level = 0, object = 0;
    std::vector<int> unlocks;
    QuestTask tasks[3];
};

struct ProductRecord {
    int id = 0, price_buy = 0, price_sell = 0, box_capacity = 0;
};

struct AwardRecord {
    int id = 0, index = 0;
    struct Level {
        int target = 0, real = 0;
    } levels[3];
};

struct DailyBonusRecord {
    int day = 0, type = 0, data = 0, count = 0;
    bool secret = false;
};

// One shop item with its levels (1 to 6); per-level values by key.
struct ShopItem {
    int id = 0, building_type = 0, level_count = 0;
    std::vector<int> input;  // productions: product ids minus 1
    int output = 0;          // productions: minus 1
    int real = 0;            // boosters
    struct Pack {
        int count = 0, price = 0;
    };
    std::vector<Pack> packs;  // animals, boosters
    struct Level {
        int stars = 0, petcoins = 0, real = 0, create_time = 0, product_time = 0, count = 0, price = 0;
        int production_period = 0, hungry_value = 0, hungry_threshold = 0, fill_price = 0;
        int count_parts = 0, parts_stop = 0, hold_time = 0, time_part = 0, time_crash_part = 0, time_crash_all = 0;
        int speed = 0;
        float hungry_speed = 0;  // stored divided by 1,000
        bool fill_auto = false;
    } levels[6];
    int unlock_mission = 0;  // boosters
};

struct ShopListEntry {
    int kind = 0, dict_id = 0, price = 0, count = 0;
};

struct TournamentRecord {
    int id = 0, start_money = 0, start_time = 0, scores_money = 0;
    std::vector<int> scores_products;  // by dict_id - 1
    std::vector<int> inc_time;         // each entry's "time"; a plain number entry is its time
    std::vector<int> scores_targets, plane_product_ids, pets;
    std::vector<LevelRecord::House> houses;
    std::vector<EnemyTime> enemy_times;
    struct Target {
        int id = 0, type = 0;             // both stored minus 1
        std::vector<LevelRecord::Goal> goals;
        std::vector<int> need, need_not;  // target ids as sent
    };
    std::vector<Target> targets;
};

struct ServerDictionaries {
    static constexpr int kMissions = 127, kQuests = 127, kAwards = 22, kBoosters = 6;

    DictConstants constants;
    std::vector<TimePrice> times;
    MissionRecord missions[kMissions];
    int mission_count = 0, highest_building_type = 0;
    int booster_start_mission = 0, animal_start_mission = 0;
    std::vector<int> animal_unlock_missions;
    QuestRecord quests[kQuests];
    int quest_count = 0;
    std::vector<ProductRecord> products;
    int social_award_real[2] = {0, 0};
    AwardRecord awards[kAwards];
    std::set<int> disabled_awards;
    std::vector<DailyBonusRecord> daily_bonuses;
    std::vector<int> level_times;
    ShopItem productions[12], pets[4], outbuildings[2], hunters[2], transports[2], boosters[kBoosters];
    std::vector<ShopItem> animals;
    std::vector<ShopListEntry> shop_list;
    std::vector<TournamentRecord> tournaments;
    Json::Value actions, logic_actions, tournaments_prizes, tournaments_roulette;

    // Fills the records from "dicts"; false (nothing kept) when it is not an object.
    bool Parse(const Json::Value& dicts);
};

}  // namespace game
