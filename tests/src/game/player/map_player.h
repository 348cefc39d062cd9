// The scripted player on the world map: the map's tips and windows answered, mission markers
// found and pressed, and levels won from their markers.
#pragma once

#include "player.h"

#include <memory>

namespace player_test {

// Whatever the map puts over itself that a player answers to go on.
class MapAnswers {
public:
    explicit MapAnswers(Player& player);
    ~MapAnswers();
    // True when something was answered.
    bool Act();

private:
    class Impl;
    std::unique_ptr<Impl> m_Impl;
};

// The mission's marker pressed, the map dragged first until it is well inside the screen.
bool PressMissionMarker(Player& player, int mission);
// The mission the shown tip asks the player to tap; 0 for none.
int AskedMission();
// Missions up to `last` from the map, a level a step, in the order the map's tips and the
// missions' stars give.
void WinMissionsFromTheMap(Player& player, int last);
// From the map: the level's marker, its start-level dialog, the level won, back to the map.
bool WinLevelFromTheMap(Player& player, int mission, int level);

}  // namespace player_test
