// A mix-in for level objects and the level controller: starts actions on the level's list
// and calls the owner back when each finishes; destroying the owner cancels its running
// actions, and then no finish function runs. Main thread only.
//
//     class CHen : public qe::CImageObject, public game::CActionClient { ... };
//     RunAction(new game::CSinusMoveAction(this, target, 20, 100, 800),
//               [](game::CActionClient* c) { static_cast<CHen*>(c)->OnArrived(); });
#pragma once

#include "qe/action.h"

#include <cstdint>
#include <map>

namespace game {

class CActionClient {
public:
    using FinishFunction = void (*)(CActionClient* client);

    CActionClient() = default;
    CActionClient(const CActionClient&) = delete;
    CActionClient& operator=(const CActionClient&) = delete;
    // Cancels every action still running; the list drops them without callbacks.
    virtual ~CActionClient();

    // Keeps (or replaces) the action's entry with `finish` (may be null) and hands the action
    // to the current level, which starts it at once. With no level being played nothing
    // runs: the action comes back unstarted, with one log line per client.
    qe::actions::ActionHandle RunAction(const qe::actions::ActionHandle& action, FinishFunction finish);
    // The same, started at `startTime` (ms on its timer group; 0 = now): an action built anew
    // after a pause goes on from where the old one stood at that time.
    qe::actions::ActionHandle RunActionFrom(const qe::actions::ActionHandle& action, FinishFunction finish,
                                            std::uint32_t startTime);
    // The action after a delay (ms, on the level's timer group), as one sequence: `finish`
    // is keyed by the sequence, which is what comes back.
    qe::actions::ActionHandle RunActionDelayed(const qe::actions::ActionHandle& action, FinishFunction finish,
                                               std::uint32_t delay);
    // The list's completion callback: erases the entry, then calls its function.
    static void OnActionFinished(std::uintptr_t client, const qe::actions::ActionHandle& action);

    std::size_t GetRunningActionCount() const { return m_Actions.size(); }

private:
    struct Entry {
        qe::actions::ActionHandle action;  // keeps the action alive while it runs
        FinishFunction finish = nullptr;
    };
    std::map<qe::actions::CAction*, Entry> m_Actions;
    bool m_LoggedNoLevel = false;
};

}  // namespace game
