// What the crawl (crawl.h) counts as a finding, judged on what it read of the screen before a
// press, as its release went and once the game came to rest after it. Plain data, so that the
// rules are tested on small fixtures without a game.
#pragma once

#include "screen_reading.h"

#include <string>
#include <vector>

namespace crawl_rules {

// A box in design units, read as the checks read it.
using Box = screen_reading::Box;

// One window of the chain from the root up.
struct Window {
    const void* id = nullptr;  // the window itself: two reads name the same window by it
    std::string cls;           // its class ("CContinueLevelDialog")
    std::string layout;        // its name, the layout it was loaded from
    bool fullscreen = false;   // the map, a level, the menu: screens the others stand on
    bool tip = false;          // a tutorial tip's window
    std::string says;          // a tip's window: the tip it shows (one window shows the tutorial's tips in turn)
    // The same window: its address, and its class and layout (a window closed leaves its address
    // to the next one made).
    bool Same(const Window& o) const;
};

// A tip's balloon as a player sees it.
struct Tip {
    std::string name;       // its widget's path
    Box box;                // the balloon with its tap hint
    bool tapped = false;    // tapped away by the player (a tip's window), so it says "Tap to continue"
    bool tapHint = false;   // its "Tap to continue" shown
    Box tapBox;
    // A window (not a tip) opened over the tip's window, and the tip is not under that window's
    // dimming (its fader hidden, faint, or drawn under the tip).
    bool brightUnderWindow = false;
    std::string over;       // that window's layout
};

struct Shot {
    std::vector<Window> chain;
    // The controls a press reaches, by their paths.
    std::vector<std::string> controls;
    // The same controls as their window's layout knows them (the window's name and the path
    // within it): one control of the shop whatever window it was opened over.
    std::vector<std::string> layoutKeys;
    // The layout key of a control of this state ("": not one of its controls).
    std::string LayoutKeyOf(const std::string& control) const;
    // What a player sees: the windows, the top window's shown widgets and texts and the account's
    // counters (a press that changes none of them did nothing visible).
    std::string seen;
    // The account's counters as the top bar shows them.
    std::string counters;
    std::vector<Tip> tips;
    Box screen;
    // How the state is told apart: its window stack and its controls.
    std::string Key() const;
    const Window* Top() const { return chain.empty() ? nullptr : &chain.back(); }
    bool Holds(const Window& window) const;
};

struct Press {
    std::string control;  // the control's path
    std::string how;      // "a press held 173 ms on ..."
    bool leaves = false;  // the control's name says it leaves its window (close, back, no, ok)
    // A press on the scene of a screen (a house, a marker, a stone on the map; the depot on the
    // field): the screen is dragged to bring it in first, so what moved says nothing of the press.
    bool onScene = false;
    // The press went down on a window that came up with the press before it, still in its opening
    // frames (a second press at once).
    bool onOpening = false;
    // The words the pressed control shows, its shown labels in order ("Upgrade Mill / A better
    // house makes goods faster."); a hint's words say what its press brings.
    std::string says;
    Shot before;
    std::vector<Window> atRelease;  // the chain as the button went up
    // The game's wait for a peer stood at some frame from the hand's setting off to the release.
    bool waitCame = false;
    Shot after;
};

// The rules a single press keeps: one press reaches one control (it opens one window at most;
// what a screen it opened shows over itself on arrival is that screen's own,
// and a window that came up under the held press does not take its release); a press closes
// nothing with nothing done and nothing said; a press on a shown, enabled control changes what
// a player sees (on a scene: it opens a window, shows a tip or changes the counters); a window
// takes no press before it stands (in its opening frames); a hint does what its words say
// ("Upgrade Mill": the Mill's house window; "Buy the booster Speed": Speed's buy window; "Take
// the booster Speed": the level anew, where it is taken; "Get more from the shop": the shop).
// Each finding names the control and the press.
std::vector<std::string> JudgePress(const Press& press);
// Whether a control's words hold a hint JudgePress weighs against what its press brings.
bool IsHint(const std::string& says);

// A state at rest: each tip stands whole on the screen with its tap hint, and under the dimming
// of a window opened over its window.
std::vector<std::string> JudgeState(const Shot& shot);

// A window every control of which was pressed, none of them leaving it: a player cannot leave
// it but by Escape.
std::string NoWayOut(const Window& window, const std::vector<std::string>& controls);

// Whether each window class can be left, judged over every state of it pressed through, never
// on one state alone (the roulette mid-spin holds its close; after the spin it takes it): a
// class none of whose states a control of its own left is a window without a way out.
class WaysOut {
public:
    // A state of `window` whose `controls` were all pressed; `left`: one named to leave it did.
    // `where` names the seed and the screen.
    void Pressed(const Window& window, const std::vector<std::string>& controls, bool left, const std::string& where);
    std::vector<std::string> Findings() const;

    struct Class {
        Window window;
        std::vector<std::string> controls;
        std::string where;
        bool left = false;
    };
    // What was pressed of each class, to join two crawls' (Pressed with each).
    const std::vector<Class>& Classes() const { return m_Classes; }

private:
    std::vector<Class> m_Classes;
};

// Whether a control's name says it leaves its window.
bool NamedToLeave(const std::string& path);

}  // namespace crawl_rules
