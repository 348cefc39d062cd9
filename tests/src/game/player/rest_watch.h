// The scripted player's rest check (tests/support/rest_check.h) on its roads: at the end of
// every passed step that leaves the game on the world map (after a win, a loss, a purchase, a
// window closed), what the map shows is read once it stands still, the game is started again
// in the process on the same account and server time (as the road's restart step does: the
// application ends and starts, Play is pressed), and what the fresh map shows at rest must be
// the same. The road then goes on in the started game.
//
// Most steps end before the map has rested: the game still waits for its server (its wait
// dialog over the map), a tip window comes, the map opens something by itself (an offer, a
// quest's word). The check waits for the server, taps tips away and closes what the map opened
// by itself as a person does, which every watched road's next step does first (MapAnswers),
// and reads the map once it stands still with at most a tip pointing over it (it never presses
// what such a tip points at). It never answers what the step itself left open (a window the
// next step goes on in) and never starts a level: a start dialog or a level that comes up means
// the map moved on, and no rest is compared. The fresh start is answered the same way.
//
// A map rest whose account and map are those of a rest already compared is not started again:
// its fresh map is known. A difference is a finding, kept once per field with the step it was
// first seen at and both values; the findings fail the test at its end under
// MWK_PLAYER_RESTS=fail (make player's), are printed under report, and the check is skipped
// under off (or unset, as in the unit tests' road).
//
// A start that changes the account on its way to rest (a new session brings the day's bonus,
// which the check takes as a person does) leaves out of that rest only the map's fields that the
// changed account fields move (the counter of what the bonus paid, the badge of what it gave)
// and compares the started game at rest with a start of its own. Each start it makes is a
// restart the account watch compares too (the account before against after). A watched road
// that compared no rest is a finding: the check looked at nothing.
// MWK_REST_TRACE=1 prints each step's rest, the windows answered and such a start's account
// change.
//
// Main thread only; it runs frames and presses through the player.
#pragma once

#include "rest_check.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace game {
class CMapWindow;
}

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
    // Prints what the check did and found; a failure of the test under fail. Once: the player
    // calls it at its end, a test may before.
    void Finish();

    // For a test of the check itself: the mode ("report" or "fail") whatever the environment
    // says, a fault planted on the running game's map once it rests (run once, at the next rest,
    // before it is read), and what was found so far (Describe's lines).
    void SetMode(const std::string& mode);
    void PlantAtNextRest(std::function<void(game::CMapWindow&)> plant) { m_Plant = std::move(plant); }
    std::vector<std::string> Findings() const;
    int RestsCompared() const { return m_Rests; }
    // One world of many that a run makes (the crawl): a world that rested nowhere is no finding
    // here, as the run judges what its worlds compared together.
    void SetOneWorldOfMany() { m_OneOfMany = true; }

private:
    // What the map shows once it has stood still for a while, the server waited for and what
    // the map opens by itself answered; empty when it did not come to rest within `gameMs` or
    // moved on (a level or a start dialog came up).
    rest_check::Dump MapAtRest(int gameMs);
    // The game started again and brought to its map at rest; false (with why) when it did not.
    bool StartAgain(rest_check::Dump& fresh, std::string& why);
    // The live map at rest against a fresh start's (known, or started now).
    void Compare(const rest_check::Dump& live, const std::string& step);
    void Note(const std::string& field, const std::string& what, const std::string& step);

    Player& m_Player;
    bool m_On = false, m_Fail = false, m_Watched = false, m_Finished = false, m_OneOfMany = false;
    int m_Rests = 0, m_Restarts = 0, m_Known = 0, m_InLevel = 0, m_Covered = 0, m_Moved = 0, m_Answered = 0;
    // Rests whose fresh start changed the account on its way to rest (see Compare).
    int m_StartChanged = 0;
    double m_Seconds = 0;
    // Fresh maps already seen, by the account and map they were started from.
    std::map<std::string, rest_check::Dump> m_Fresh;
    struct Finding {
        std::string what, step;
        int rests = 0;
    };
    std::map<std::string, Finding> m_Findings;
    std::vector<std::string> m_Order;
    std::function<void(game::CMapWindow&)> m_Plant;
};

}  // namespace player_test
