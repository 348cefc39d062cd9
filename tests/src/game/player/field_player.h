// The scripted player on the field: what it reads of a level and how it plays one, as a
// player with a mouse would (tips answered, products collected, animals bought and fed, the
// well refilled, houses run and the car sent).
#pragma once

#include "player.h"

#include <memory>
#include <set>
#include <string>

namespace game {
class CGameWindow;
}

namespace player_test {

// The level window over the map, when a level is being played.
game::CGameWindow* LevelWindow(Player& player);
// The names of the tips the player has seen on screen, and the one shown now ("" for none).
std::set<std::string>& SeenTips();
std::string ShownTipName();
// A tip window is on top: the player taps it away. False when none is on top.
bool AnswerTipWindow(Player& player);
// Where the shown tip's finger or arrow points (GUI coordinates); false when it shows none.
bool TipPointsAt(mwk::misc::CPoint2f& target);

// What the player sees of the field and does about it, once per call.
class FieldPlayer {
public:
    FieldPlayer(Player& player, game::CGameWindow& window);
    ~FieldPlayer();
    // Only what the tips ask for (a tip holds the level's clock).
    void AnswerTipsOnly();
    void Act();
    // What the last three turns of Act did, for a trace.
    const std::string& LastTurns() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_Impl;
};

// Plays the level shown in the level window until its end-level dialog; true when it ended,
// with `won` set.
bool PlayLevelToItsEnd(Player& player, int mission, int level, bool& won);

}  // namespace player_test
