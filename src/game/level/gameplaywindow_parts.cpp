// The level window's parts that stand in for what comes later: the ends that the end-level
// dialog will take. Each keeps its final signature. The slots are in gameplaywindow_slots.cpp,
// the tips in gameplaywindow_tips.cpp. The displays are in gameplaywindow_displays.cpp.
#include "src/game/level/gameplaywindow.h"

#include "src/game/base/helpers.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/tournamentsessionendwindow.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/dynamiccounterwidget.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/tweenpulse.h"

#include "engine/core/log.h"

namespace game {

// A normal level ends with the end-level dialog over the window, a tournament level with the
// session end window.
void CGameWindow::ShowLevelLost(bool tournament) {
    if (tournament)
        CTournamentSessionEndWindow::Show(this);
    else
        CEndLevelDialog::Show(GetWindow(), false);
}

void CGameWindow::OnLevelCompleted() { CEndLevelDialog::Show(GetWindow(), true); }

}  // namespace game
