#include "src/game/level/levelendstandins.h"

#include "src/game/level/levelwindow.h"

namespace game {

void CEndLevelDialog::Show(ILevelWindow* window, bool won) {
    if (!window) return;
    if (won)
        window->OnLevelCompleted();
    else
        window->ShowLevelLost(false);
}

CTournamentSessionEndWindow* CTournamentSessionEndWindow::Show(ILevelWindow* window) {
    if (window) window->ShowLevelLost(true);
    return nullptr;
}

}  // namespace game
