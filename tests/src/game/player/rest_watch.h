// The scripted player's rest check (tests/support/rest_check.h) on its roads: at the end of
// every passed step that leaves the game resting on the world map (after a win, a loss, a
// purchase, a window closed), what the map shows is read once it stands still, the game is
// started again in the process on the same account and server time (as the road's restart
// step does: the application ends and starts, Play is pressed), and what the fresh map shows
// at rest must be the same. The road then goes on in the started game.
//
// A map rest whose account and map are those of a rest already compared is not started again:
// its fresh map is known. A difference is a finding, kept once per field with the step it was
// first seen at and both values; the findings fail the test at its end under
// MWK_PLAYER_RESTS=fail (make player's), are printed under report, and the check is skipped
// under off (or unset, as in the unit tests' road).
//
// Main thread only; it runs frames and presses through the player.
#pragma once

#include "rest_check.h"

#include <map>
#include <string>
#include <vector>

namespace player_test {

class Player;

class RestWatch {
public:
    explicit RestWatch(Player& player);

    bool On() const { return m_On; }
    // The test's road is watched (the check's mode alone does not start it: a road whose steps
    // count on what the map opens by itself, as the tournament's promotion, keeps it off).
    void Watch();
    // At a passed step's end: the check when the game rests on the map.
    void AtStepEnd(const std::string& step);
    // Prints what the check did and found; a failure of the test under fail.
    void Finish();

private:
    // What the map shows once it has stood still for a while; empty when it did not come to
    // rest within `gameMs`. Without `answer` a window, tip or level that comes up ends the wait
    // (the step's map moved on); with it they are answered as the road answers them.
    rest_check::Dump MapAtRest(int gameMs, bool answer);
    // The game started again and brought to its map at rest; false (with why) when it did not.
    bool StartAgain(rest_check::Dump& fresh, std::string& why);
    void Note(const std::string& field, const std::string& what, const std::string& step);

    Player& m_Player;
    bool m_On = false, m_Fail = false, m_Watched = false;
    int m_Rests = 0, m_Restarts = 0, m_Known = 0, m_Covered = 0, m_Moved = 0;
    double m_Seconds = 0;
    // Fresh maps already seen, by the account and map they were started from.
    std::map<std::string, rest_check::Dump> m_Fresh;
    struct Finding {
        std::string what, step;
        int rests = 0;
    };
    std::map<std::string, Finding> m_Findings;
    std::vector<std::string> m_Order;
};

}  // namespace player_test
