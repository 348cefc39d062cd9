/*
 * Keeps child states in a flat list in the order they were added; each sits in its own allocation,
 * so pointers handed out earlier stay valid as the list grows.
 */
#include "qe/sceneobjectstate.h"

namespace qe {

CSceneObjectState::CSceneObjectState(gamestate::ISavable* parent, const gamestate::SavableId& id)
    : CSavableGameState(parent, id) {}

CSceneObjectState::~CSceneObjectState() = default;

// Linear scan from the front: among equal guids, which AddChildState does not reject, the oldest
// entry is returned.
CSceneObjectState* CSceneObjectState::FindChildState(std::uint64_t guid) const {
    for (const auto& child : m_ChildStates) {
        if (child->GetGuid() == guid) return child.get();
    }
    return nullptr;
}

CSceneObjectState* CSceneObjectState::AddChildState(std::uint64_t guid) {
    m_ChildStates.push_back(std::make_unique<CSceneObjectState>());
    m_ChildStates.back()->SetGuid(guid);
    return m_ChildStates.back().get();
}

}  // namespace qe
