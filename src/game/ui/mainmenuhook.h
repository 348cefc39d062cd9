// The way back to the main menu from the game's windows (the map's log-out, the end of a first
// level never finished): the application, above every window, installs it at start-up. With none
// installed a call is logged and does nothing. Main thread only.
#pragma once

#include <functional>

namespace game {

void SetMainMenuOpener(std::function<void()> opener);
// False when no opener is installed.
bool OpenMainMenu();

}  // namespace game
