// The price check's tries: every control of the window on top that shows a price, pressed in
// turn as a person trying each pack does, and the confirmation a press brings answered Yes, so
// that the player's price check (price_check.h) judges what each took. A control outside the
// window's view (a shop page not turned to) is left for its page. Main thread only.
#pragma once

#include "player.h"

#include <functional>
#include <string>
#include <vector>

namespace player_test {

// What the tries reached: the controls pressed, and those left unpressed, each by its path and
// why (it could not be pressed; the window kept showing new ones).
struct PriceTries {
    int pressed = 0;
    std::vector<std::string> left;
};

// Presses each priced control of the top window `window`, every one it shows as the presses
// go; `closeDown` closes what a press left over it.
PriceTries TryEachPrice(Player& player, mwk::gui::CBaseWindow* window, const std::function<void()>& closeDown);

}  // namespace player_test
