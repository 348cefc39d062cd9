// Requests that other windows leave for the world map window, which takes them up when it is
// idle (code 0: point the player at the first unfinished mission). Main thread only.
#pragma once

#include <set>

namespace game {

std::set<int>& GetMapWindowRequests();

}  // namespace game
