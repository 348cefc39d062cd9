/*
 * Runs actions on behalf of a client by handing them to the current host, which reports back
 * through a static function with the client's address as an integer. The client keeps a handle to
 * each running action, keyed by its raw pointer, until that report arrives or the client is
 * destroyed.
 */
#include "src/game/ui/actionclient.h"

#include "qe/actions.h"
#include "src/game/base/debugtrace.h"
#include "src/game/ui/actionhost.h"

namespace game {

namespace {
IActionHost* g_CurrentHost = nullptr;
}

IActionHost* IActionHost::GetCurrent() { return g_CurrentHost; }

void IActionHost::SetCurrent(IActionHost* host) { g_CurrentHost = host; }

CActionClient::~CActionClient() {
    // The host was given this client's address, so its running actions are cancelled before the
    // client goes.
    for (auto& [raw, entry] : m_Actions) entry.action->Cancel();
    m_Actions.clear();
}

qe::actions::ActionHandle CActionClient::RunAction(const qe::actions::ActionHandle& action, FinishFunction finish) {
    return RunActionFrom(action, finish, 0);
}

qe::actions::ActionHandle CActionClient::RunActionFrom(const qe::actions::ActionHandle& action, FinishFunction finish,
                                                       std::uint32_t startTime) {
    if (!action) return action;
    IActionHost* host = IActionHost::GetCurrent();
    if (host == nullptr) {
        // Nothing would ever update it, so nothing may wait for its finish function.
        if (!m_LoggedNoLevel) DebugTrace("CActionClient::RunAction", "no level is played: the action does not run");
        m_LoggedNoLevel = true;
        return action;
    }
    // Stored before the host sees the action, so a finish report finds its entry even if it comes
    // at once.
    m_Actions[action.Get()] = Entry{action, finish};
    host->AddAction(action.Get(), &CActionClient::OnActionFinished, reinterpret_cast<std::uintptr_t>(this),
                    startTime == 0);
    // A start time of 0 passes true to the host above; any other passes false, and the action is
    // started here with that time.
    if (startTime != 0) action->Start(startTime);
    return action;
}

qe::actions::ActionHandle CActionClient::RunActionDelayed(const qe::actions::ActionHandle& action,
                                                          FinishFunction finish, std::uint32_t delay) {
    if (!action) return action;
    IActionHost* host = IActionHost::GetCurrent();
    mwk::core::CTimeSystem::CTimerGroup* group = host ? host->GetActionTimerGroup() : nullptr;
    qe::actions::ActionHandle sequence(
            new qe::actions::CSequenceAction(new qe::actions::CDelayAction(delay, group), action.Get()));
    // The caller gets the sequence, not the action passed in, and the finish function belongs to
    // that sequence.
    return RunAction(sequence, finish);
}

void CActionClient::OnActionFinished(std::uintptr_t client, const qe::actions::ActionHandle& action) {
    auto* self = reinterpret_cast<CActionClient*>(client);
    auto it = self->m_Actions.find(action.Get());
    // An action no longer listed is ignored, so one entry leads to at most one finish call.
    if (it == self->m_Actions.end()) return;
    const FinishFunction finish = it->second.finish;
    self->m_Actions.erase(it);  // first: the function may start new actions
    if (finish != nullptr) finish(self);
}

}  // namespace game
