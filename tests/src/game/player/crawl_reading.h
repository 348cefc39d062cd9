// How the crawl (crawl.h) reads the game's screen: the window stack, the controls of the top
// window a press reaches (buttons and boxes, a tip's window, a mailbox message that acts on a tap,
// the houses, markers and stones of the map's scene, the objects of a level's field), what a
// player sees of it and the tips. The widget walks go through screen_reading.h. Main thread only.
#pragma once

#include "crawl_rules.h"
#include "player.h"

#include "engine/gui/basewindow.h"

#include <string>
#include <utility>
#include <vector>

namespace game {
class CGameObject;
class CLevelView;
}  // namespace game

namespace player_test {
namespace crawl_reading {

// A control as the crawl knows it: by its path (what a state's key and a finding name) and, to
// press it, by its kind and its widget or number.
struct Control {
    enum class Kind {
        kWidget,  // a button or a box: pressed at its centre
        kTap,     // tapped where it stands (a tip's window, a message's cell)
        kHouse,   // a house on the map, by its number
        kMarker,  // a mission's marker on the map, by its mission
        kStone,   // a stone on the map, by its number
        kField,   // an object of the level's field, by its place in FieldObjects
    };
    std::string path;
    Kind kind = Kind::kWidget;
    mwk::gui::CBaseWidget* widget = nullptr;  // kWidget, kTap
    mwk::misc::CPoint2f at;                    // kTap: where, in design units
    int number = 0;                            // kHouse, kMarker, kStone, kField
};

// A control as its window's layout knows it: the window's name and the path within it
// ("\"map_billing_window/slide_left\""); a control of a scene keeps its path.
std::string LayoutKey(const Control& control);
std::string LayoutKey(const mwk::gui::CBaseWidget* widget);

// Whether the crawl leaves the control at this path alone (a reason for each in its list).
bool NotPressed(const std::string& path);

// The windows from the root up that are drawn.
std::vector<mwk::gui::CBaseWindow*> Chain(Player& player);
// The same as the rules read them.
std::vector<crawl_rules::Window> ChainShot(Player& player);
// The controls of the top window a press reaches, by path (a path met twice gets "#2").
std::vector<Control> ControlsOf(Player& player);
// The buttons and boxes below `w` (with `shownOnly`, only drawn ones), appended to `out`.
void Buttons(mwk::gui::CBaseWidget* w, bool shownOnly, std::vector<mwk::gui::CBaseWidget*>& out);
// The field's objects a tap opens a window for, by name, in the order a kField control numbers them.
std::vector<std::pair<std::string, const game::CGameObject*>> FieldObjects(game::CLevelView& view);
// The words a control shows: its drawn labels, in order, joined by " / ".
std::string WordsOf(const mwk::gui::CBaseWidget* w);
// A length in design units rounded to 16 (what a player tells apart).
std::string Rounded(float v);

}  // namespace crawl_reading
}  // namespace player_test
