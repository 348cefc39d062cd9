// The player's account as the server last reported it (the user-state reply), adjusted by
// the game's own changes: counters, missions, quests, shops, boosters, awards, daily bonus,
// gifts, tutorial steps. Indexes from the server are checked before use.
#pragma once

#include "src/game/server/serverdicts.h"

#include <json/json.h>

#include <vector>

namespace game {

struct Counters {
    int lives = 0, stars = 0, petcoins = 0, real = 0, last_life_time = 0, current_mission = 0;
    int highest_open_mission = 0, failed_levels = 0, last_profile_time = 0, session_number = 0;
    int real_earned = 0, petcoins_earned = 0;
};

struct MissionState {
    struct Level {
        bool open = false, reached = false, all_goals = false;
    } levels[3];
    int stars = 0;
    bool played = false;

    // The stars won in a mission of `levelCount` levels, from its levels' reached marks as they
    // are now: what its map marker, its start window and its end window all show.
    int EarnedStars(int levelCount) const {
        int count = 0;
        for (int l = 0; l < levelCount && l < 3; ++l)
            if (levels[l].reached) ++count;
        return count;
    }
};

struct QuestState {
    int quest_id = 0;
    bool started = false, changed = false, not_shown = false;
    int created = 0;
    struct Task {
        bool done = false, shown = false;
    } tasks[3];
};

struct ShopState {
    int level = 0, target_level = 0, start_time = 0;
    bool unfinished = false, finished = false;
};

struct StockState {
    int stock = 0, at_level_start = 0;
};

struct AwardState {
    int count = 0;
    bool taken[3] = {false, false, false};
};

struct DailyBonusState {
    int day = 0, next_day_time = 0;
    bool accepted = false;
};

struct GiftState {
    int lives = 0, petcoins = 0, started = 0;
};

struct AccountState {
    static constexpr int kMissions = ServerDictionaries::kMissions, kQuests = ServerDictionaries::kQuests;

    Counters counters;
    MissionState missions[kMissions];
    bool building_types[32] = {};
    QuestState quests[kQuests];
    bool quest_unlocked[128] = {};
    ShopState productions[12], outbuildings[2], pets[4], transports[2], hunters[2];
    StockState boosters[6], service_pets[3];
    AwardState awards[22];
    bool social_awards[2] = {false, false};
    DailyBonusState daily_bonus;
    GiftState gift;
    std::vector<int> tutorial_steps;
    bool tournament_promo_show = false;
    int star_total = 0;

    // Reads a user-state reply over a reset account (boosters and service pets are kept).
    void Parse(const Json::Value& state, const ServerDictionaries& dicts);
    // Opens levels and counts stars from the reached levels and the mission parents.
    void UpdateMissionProgress(const ServerDictionaries& dicts);
};

}  // namespace game
