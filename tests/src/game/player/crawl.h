// The crawl: from a few seed states, every control a player can press in a state is pressed in
// turn with a person's press, and the states those presses reach are pressed through in their
// turn, breadth first, to a depth. Each press is judged by the player's checks (prices, what
// stands over what, the account against the server's, the map at rest against a fresh start)
// and by the rules of a press (crawl_rules.h); presses are also timed as a person's are: a
// second press at once on the spot of the first (into a window's opening or closing frames),
// and a press as a countdown runs out.
//
// A control a player can press: a button of the top window (where presses go), shown, enabled,
// on the screen, and reached by a press at its centre as the engine routes it (the widget the
// press reaches lies within the control: not under a fader or another widget, not outside a box
// that holds it, as a shop's page not shown); a tip's window is pressed as its "Tap to continue"
// asks, and a mailbox message that acts on a tap (news, a reward, a sticker) is tapped. A state is told apart by its
// window stack and its controls. It is reached again as a player reaches it: the windows over
// the seed's state left by their own controls (their close, back, no or OK; Escape only where
// none takes them away, as a person tries), then the state's presses replayed; where that does
// not come back to it, the seed is made again in a new world and the presses replayed there.
//
//   Crawl crawl("1366x768", 2, 40);
//   crawl.Run(seed);
//   crawl.Report(player)  // "[player] crawl: S states, P presses, ..."
#pragma once

#include "crawl_rules.h"
#include "crawl_seeds.h"
#include "player.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace player_test {

class Crawl {
public:
    // `depth`: presses from the seed's state at most; `states`: states pressed through at most
    // per seed (the breadth a run can afford).
    // `unreached`: the classes no seed reaches, whose facts it checks in its worlds on the map.
    Crawl(std::string screen, int depth, int states, std::vector<CrawlUnreached> unreached);
    ~Crawl();

    // The seed's state reached in a new world and crawled from; false when the seed could not
    // be reached (a finding).
    bool Run(const CrawlSeed& seed);

    // "crawl: S states, P presses, W of K window classes reached, C of D controls pressed; N found"
    std::string Summary() const;
    // How deep it went, the timed presses, the worlds it made and the states it could not reach again.
    std::string Details() const;
    // Every finding, each naming its control and press, and each window class of the code
    // not reached and not listed with its reason.
    std::vector<std::string> Findings() const;
    // The window classes not reached that are listed, with their reasons (and whether their
    // facts held).
    std::vector<std::string> ListedUnreached() const;
    // The controls shown in the windows reached that no judged press reached.
    std::vector<std::string> ControlsNotPressed() const;

    // A crawl run in parts, side by side in processes (a part a few seeds): each part saved to a
    // file, and the whole judged from the parts (what one part did not reach another may have).
    // False when the file could not be written or read whole.
    bool SavePart(const std::string& path) const;
    bool LoadPart(const std::string& path);

private:
    class Impl;
    std::unique_ptr<Impl> m_Impl;
};

// Reads the screen as the crawl does (for a test of the reading).
crawl_rules::Shot ReadScreen(Player& player);

}  // namespace player_test
