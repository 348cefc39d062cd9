// The window that opens a level window as its child and hears back when it goes: the world
// map window in the game, any other window (a test harness) that implements it. The level
// window finds its owner among its owner windows; with none it only closes. Main thread only.
#pragma once

namespace game {

class ILevelOwner {
public:
    virtual ~ILevelOwner() = default;
    // The player leaves the level (mission, level) for the map.
    virtual void OnLevelResult(int mission, int level) = 0;
    // The tournament session is over and the player asked for the tournament window.
    virtual void ShowTournamentBegin() = 0;
    // The level is to be played again: a new level window for (mission, level).
    virtual void StartLevel(int mission, int level) = 0;
};

}  // namespace game
