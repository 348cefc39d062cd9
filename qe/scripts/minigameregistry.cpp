/*
 * Maps minigame names to creator functions in one process-wide registry and starts minigames for
 * the blocks that ask.
 */
#include "qe/scripts/minigameregistry.h"

#include "engine/core/shellservices.h"

namespace qe::scripts {

CMinigameRegistry* CMinigameRegistry::GetInstance() {
    static CMinigameRegistry registry;
    return &registry;
}

void CMinigameRegistry::Register(const mwk::core::CFixedString88& name, Creator creator) {
    // Registering a name again replaces its creator.
    m_Creators[name.Str()] = std::move(creator);
}

bool CMinigameRegistry::Unregister(const mwk::core::CFixedString88& name) { return m_Creators.erase(name.Str()) != 0; }

void CMinigameRegistry::SetListener(Listener listener, void* data) {
    m_Listener = listener;
    m_ListenerData = data;
}

IMinigame* CMinigameRegistry::Start(CMinigameBlock* block, const mwk::core::CFixedString88& name) {
    auto it = m_Creators.find(name.Str());
    // An empty creator counts as unregistered.
    if (it == m_Creators.end() || !it->second) {
        mwk::core::ShowMessageBoxF("Error", "Minigame is not registered: '%s'", name.c_str());
        return nullptr;
    }
    IMinigame* minigame = it->second(name.c_str());
    if (!minigame) return nullptr;
    // The owner is set first so that the minigame can already reach its block inside Start; the
    // listener hears only of minigames that were created.
    minigame->SetOwner(block);
    minigame->Start();
    if (m_Listener) m_Listener(name.c_str(), minigame, m_ListenerData);
    return minigame;
}

}  // namespace qe::scripts
