/*
 * Reports a tournament session's end to the level window; no window object is created.
 */
#include "src/game/level/levelendstandins.h"

#include "src/game/level/levelwindow.h"

namespace game {

CTournamentSessionEndWindow* CTournamentSessionEndWindow::Show(ILevelWindow* window) {
    if (window) window->ShowLevelLost(true);
    return nullptr;
}

}  // namespace game
