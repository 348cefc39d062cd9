// Stand-in for a window the end of a level opens that comes with its own work: the tournament
// session end window (the end-level dialog is endleveldialog.h). It has its final name and call;
// what it does here is the least that keeps a level playable and observable. Main thread only.
#pragma once

#include "src/game/level/endleveldialog.h"

namespace game {

class ILevelWindow;

// The tournament session's end over the level window: the level window is told the session
// ended (its lost end in a tournament).
class CTournamentSessionEndWindow {
public:
    static CTournamentSessionEndWindow* Show(ILevelWindow* window);
};

}  // namespace game
