// Stand-ins for the windows the end of a level opens that come with their own work: the
// end-level dialog and the tournament session end window. Each has its final name and call;
// what it does here is the least that keeps a level playable and observable. Main thread only.
#pragma once

namespace game {

class ILevelWindow;

// The end of a level: won hands the level window the completed level, lost the lost one.
class CEndLevelDialog {
public:
    static void Show(ILevelWindow* window, bool won);
};

// The tournament session's end over the level window: the level window is told the session
// ended (its lost end in a tournament).
class CTournamentSessionEndWindow {
public:
    static CTournamentSessionEndWindow* Show(ILevelWindow* window);
};

}  // namespace game
