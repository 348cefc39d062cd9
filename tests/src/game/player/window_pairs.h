// Which window the game opens over which, read from the game's sources, and the rule such a pair
// must keep on the screen.
//
// The pairs: every call that opens a window over `this` in a method of a window class, followed
// through the opening functions (a function that shows a window over its first parameter, or hands
// that parameter to another such function, or to an opener a setter installed). Each pair is
// (opener class, opened classes): the classes one call may open (a house window of any kind)
// are one pair, shown by any of them; a class stands for its subclasses.
//
// The rule: a window opened over a window that is not fullscreen dims it with that window's
// fader (its direct child "fader", shown, drawn over the rest of it, over the whole of it and
// dark) or covers it whole. A fullscreen window is the screen the others stand on (the map, a
// level, the menu): what opens over it is judged alone.
//
//   const std::vector<window_pairs::Pair> pairs = window_pairs::Scan(sourceDir / "src" / "game");
//   if (auto fault = window_pairs::Judge(lower, upper)) report(*fault);
#pragma once

#include "engine/gui/basewindow.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace window_pairs {

struct Pair {
    std::string opener;               // a class name without its namespace ("CMapHouseWindow")
    std::set<std::string> opened;     // the classes the call may open
    std::string where;                // the first call found: "<file>:<function>"
    // "CMapHouseWindow -> CNoMoreStarsWindow (maphousewindow.cpp:OnEvent)"
    std::string Name() const;
};

struct Sources {
    std::vector<Pair> pairs;
    // Each class's direct bases, as the headers declare them.
    std::map<std::string, std::set<std::string>> bases;
    // Whether `derived` is `base` or derives from it.
    bool IsA(const std::string& derived, const std::string& base) const;
};

// Reads every .h and .cpp below `folder`.
Sources Scan(const std::filesystem::path& folder);

// A window's class name without its namespace ("CMapHouseProcessWindow").
std::string ClassOf(const mwk::gui::CBaseWindow* window);

// What is wrong with `upper` standing over `lower` (a window, not fullscreen, and its child
// window); nothing when it keeps the rule.
std::optional<std::string> Judge(const mwk::gui::CBaseWindow* lower, const mwk::gui::CBaseWindow* upper);

}  // namespace window_pairs
