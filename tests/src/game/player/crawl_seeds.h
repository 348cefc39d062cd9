// The crawl's seeds (crawl.h): the states it starts from, each reached from the main menu as a
// player reaches it, on an account set up on the local server the way the roads leave theirs;
// and the window classes of the code no seed reaches, each with the fact of the code or the
// shipped content that keeps it out of reach, which the crawl checks in its worlds.
#pragma once

#include "player.h"

#include <functional>
#include <string>
#include <vector>

namespace player_test {

struct CrawlSeed {
    std::string name;
    // The account, set up on the world's server before Play.
    std::function<bool(PlayerWorld&)> account;
    // From the main menu to the seed's state; false with the player's why set.
    std::function<bool(Player&)> arrive;
    // From the idle map of the same world back to the seed's state (a marker pressed again);
    // null: the seed is made again in a new world.
    std::function<bool(Player&)> again;
    // The map at rest against a fresh start after each press (a seed on the map).
    bool watchRests = false;
    // Presses beyond the crawl's depth from this seed (a window that only a third press opens).
    int deeper = 0;
    // Presses from this seed at most, whatever the crawl's depth (-1: the crawl's): a seed whose
    // state a world makes only after minutes of play (an upgrade's end, a session played out)
    // is pressed through itself, what lies beyond it being the other seeds' states.
    int most = -1;
};

// A window class no seed reaches: why, and the fact that says so, read in a world standing on
// the map (true: it still holds). A null fact: the local peers' own behaviour (they answer
// every request), which the crawl cannot read in a world.
struct CrawlUnreached {
    std::string cls;
    std::string why;
    std::function<bool(Player&)> holds;
};

std::vector<CrawlSeed> CrawlSeeds();
std::vector<CrawlUnreached> CrawlUnreachedClasses();

}  // namespace player_test
