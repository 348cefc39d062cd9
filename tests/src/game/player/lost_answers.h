// A road played with the local server losing the answer of every event batch once, after
// applying it, as a network loses a reply (MWK_PLAYER_LOSE_ANSWERS=1; make player plays the
// tournament road so once, on one screen, after the same road without): the game sends each
// batch again, and its account must stay as one sending leaves it. The account check runs at
// every step as on every road; at the road's end the account is also set against the one the
// same road left without lost answers (the plain road's end, kept in the artifacts folder by
// the run before), the game's random draws (the roulette's reels, the stickers a prize draws)
// counted rather than named, the prices they set held with what the road paid on the screen.
// Sessions that reached other places won other stickers: the stickers held are then left out
// (said so). Any other difference fails the road, and so does a missing plain road's account.
//
// Main thread only: it watches the server's commands once a frame (PlayerWorld's frame hook).
#pragma once

#include "account_check.h"

#include <string>

namespace game_server {
class GameServer;
}

namespace player_test {

class Player;
class PlayerWorld;

class LostAnswers {
public:
    // Arms the first loss when MWK_PLAYER_LOSE_ANSWERS=1; without, the account a play of the
    // road `name` left before is removed (a failed play leaves none to compare against). After
    // the world started: the account is kept by its screen's size.
    LostAnswers(PlayerWorld& world, const std::string& name);
    ~LostAnswers();
    LostAnswers(const LostAnswers&) = delete;
    LostAnswers& operator=(const LostAnswers&) = delete;

    bool On() const { return m_On; }
    // At the road's end: the account (settled) kept as <screen>_<name>_account.txt, or, when
    // answers were lost, set against the plain road's; the differences are failures. `path`
    // names what the play went through that its account follows besides any lost answer,
    // kept with the account: "road.best_place" and "road.total_place" (the places its session
    // reached), "road.gems_paid" (on the roulette's screen) and "road.roulette_levels" (the
    // slots' levels it saw when it left the roulette).
    void AtRoadEnd(Player& player, const account_check::Dump& path);

private:
    void Frame();
    void Arm();

    PlayerWorld& m_World;
    std::string m_Name;
    bool m_On = false;
    const game_server::GameServer* m_Server = nullptr;
    std::size_t m_ArmedAt = 0;  // event batches the server had received when the loss was armed
    int m_Lost = 0, m_Frame = 0;
    long long m_Start = 0;  // the server's clock at the road's start
};

}  // namespace player_test
