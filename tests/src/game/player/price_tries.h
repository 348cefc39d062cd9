// The price check's tries: every control of the window on top that shows a price, pressed in
// turn as a person trying each pack does, and the confirmation a press brings answered Yes, so
// that the player's price check (price_check.h) judges what each took. A control outside the
// window's view (a shop page not turned to) is left for its page. Main thread only.
#pragma once

#include "player.h"

#include <functional>

namespace player_test {

// Presses each priced control of the top window `window`; `closeDown` closes what a press left
// over it. Returns how many were pressed.
int TryEachPrice(Player& player, mwk::gui::CBaseWindow* window, const std::function<void()>& closeDown);

}  // namespace player_test
