// The level being played, as the game's actions see it: the action list that runs them and
// the level's timer group (paused with the level). The level controller, one layer up,
// registers itself as the current host while a level runs and clears it when it goes.
// Main thread only.
#pragma once

#include "qe/action.h"

namespace game {

class IActionHost {
public:
    virtual ~IActionHost() = default;

    // Adds the action to the level's list (started at once with `start`), with the callback
    // the list calls when it finishes.
    virtual qe::actions::ActionHandle AddAction(qe::actions::CAction* action, qe::actions::CAction::Callback callback,
                                                std::uintptr_t userData, bool start) = 0;
    // The level's own timer group.
    virtual mwk::core::CTimeSystem::CTimerGroup* GetActionTimerGroup() = 0;

    // Null while no level is played.
    static IActionHost* GetCurrent();
    static void SetCurrent(IActionHost* host);
};

}  // namespace game
