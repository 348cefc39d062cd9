// The scripted player on the world map: the map's tips and windows answered, mission markers
// found and pressed, and levels won from their markers.
#pragma once

#include "player.h"

#include <memory>

namespace game {
class CMapWindow;
}

namespace player_test {

// Whatever the map puts over itself that a player answers to go on. `leaveTheMap` false: the
// answers that keep the player on the map only (no start dialog's Play, no house a map tip
// points at), as the rest check answers what the map opens by itself.
class MapAnswers {
public:
    explicit MapAnswers(Player& player, bool leaveTheMap = true);
    ~MapAnswers();
    // True when something was answered.
    bool Act();

private:
    class Impl;
    std::unique_ptr<Impl> m_Impl;
};

// The mission's marker pressed, the map dragged first until it is well inside the screen.
bool PressMissionMarker(Player& player, int mission);
// From the map: the mission's marker pressed until its level opens (a person presses again when
// a press missed, and the player says so); false after three presses.
bool OpenMissionFromItsMarker(Player& player, MapAnswers& answers, int mission);
// The house pressed on the map (1 the powder house), the map dragged first until it is well
// inside the screen; false when the map has no such house.
bool PressHouse(Player& player, int house);
// The stone (1..10) pressed on the map likewise; false when the map has no such stone.
bool PressStone(Player& player, int stone);
// What a player reads of a house on the map: its open look and its upgrade's progress bar.
bool HouseLooksOpen(Player& player, int house);
bool HouseBarShown(Player& player, int house);
// The level the house window's item shows: its lit stars; -1 without a shown item.
int ShownItemLevel(mwk::gui::CBaseWidget* item);
// Whether the house window's item shows an upgrade running (its "green" state).
bool ShownItemUpgrading(mwk::gui::CBaseWidget* item);
// From the idle map: the house tapped, its window's item `item` read (its level and no
// upgrade running), the window closed by its button and the map idle again. False with the
// player's why set when something is not as a player expects. With `heldByTip`, a map tip
// that keeps the house out of reach (see below) sets it instead of failing.
bool HouseWindowShowsLevel(Player& player, MapAnswers& answers, int house, int item, int level,
                           bool* heldByTip = nullptr);
// True when the shown map tip asks for a mission (it holds the map, which cannot be dragged
// then) and the house lies off the screen or under the tip: a person picks the mission first.
bool TipKeepsHouseOutOfReach(Player& player, int house);

// Waits, answering the map, until the map is the top window, then lets it settle half a second.
bool WaitForAnIdleMap(Player& player, MapAnswers& answers, int mission);
// The mission the shown tip asks the player to tap; 0 for none.
int AskedMission();
// Missions up to `last` from the map, a level a step, in the order the map's tips and the
// missions' stars give.
void WinMissionsFromTheMap(Player& player, int last);
// From the map: the level's marker, its start-level dialog, the level won, back to the map.
bool WinLevelFromTheMap(Player& player, int mission, int level);
// A level its marker opened: its start-level dialog answered, the level won, back to the map.
bool WinTheOpenedLevel(Player& player, MapAnswers& answers, int mission, int level);
// Play on the main menu pressed once the menu stands alone.
bool PressPlayOnTheMenu(Player& player);
// From the main menu: Play, the map, and the map on top for two seconds with what it opens by
// itself answered; the map, or null with the player's why set.
game::CMapWindow* ComeToTheIdleMap(Player& player, MapAnswers& answers);

}  // namespace player_test
