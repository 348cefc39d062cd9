// The local game server's accounts file for a player who has starred mission 1 and done every
// tutorial step, under both logins the sample client-SDK host gives ("unknown"/"win_auto_12345"
// and "facebook"/"12345"): the world map opens for them with no tip over it. `now` is the
// server's clock in seconds (lives full, the next daily bonus a day ahead).
#pragma once

#include <string>

namespace mwk_test {

inline std::string StarredPlayerAccounts(long long now) {
    std::string steps;
    for (int i = 0; i <= 400; ++i) {
        if (i) steps += ',';
        steps += std::to_string(i);
    }
    const std::string state =
            "{\"cash\":{\"time_last_life_create\":" + std::to_string(now) +
            ",\"life\":5,\"stars\":1,\"petcoins_game\":0,\"petcoins_money\":0,\"real_game\":0,\"real_money\":0},"
            "\"counts\":{\"failed_levels_count\":0,\"session_number\":1},"
            "\"user\":{\"last_get_profile_time\":" + std::to_string(now) + ",\"tutorial_step\":\"" + steps + "\"},"
            "\"actions\":[],\"flags\":{\"adv_show\":0,\"social_award_login\":0,\"social_award_like_group\":0,"
            "\"tournament_promo_show\":0},"
            "\"missions\":[{\"mission_id\":1,\"level\":1,\"og_complete_l1\":0,\"og_complete_l2\":0,\"og_complete_l3\":0}],"
            "\"quest\":[],\"quest_unlock\":[],\"awards\":[],\"tournament_roulette\":[],\"stickers_groups\":[],"
            "\"stickers\":[],\"purchased_items\":{\"pets\":[],\"outbuildings\":[],\"productions\":[],\"hunters\":[],"
            "\"transports\":[]},\"gift_info\":{\"count_life\":0,\"count_petcoins\":0,\"started\":0},"
            "\"daily_bonus\":{\"last_day\":0,\"next_day\":" + std::to_string(now + 86400) + ",\"accepted\":0}}";
    return "{\"next_id\":1003,\"accounts\":[{\"type\":\"unknown\",\"value\":\"win_auto_12345\",\"user_id\":1001,"
           "\"state\":" + state + "},{\"type\":\"facebook\",\"value\":\"12345\",\"user_id\":1002,\"state\":" + state +
           "}]}\n";
}

}  // namespace mwk_test
