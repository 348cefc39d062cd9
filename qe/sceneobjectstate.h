// The saved state of one scene object or one script block: the leaves "id" (the guid),
// "flags" and "z" of the savable tree. A group object's state also keeps the states of its
// children, owned here and found by guid; those child states have an empty node id and no
// parent, so they live in memory only. Main thread only.
#pragma once

#include "qe/gamestate/savable.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qe {

class CSceneObjectState : public gamestate::CSavableGameState {
public:
    explicit CSceneObjectState(gamestate::ISavable* parent = nullptr,
                               const gamestate::SavableId& id = gamestate::SavableId());
    ~CSceneObjectState() override;

    std::uint64_t GetGuid() const { return static_cast<std::uint64_t>(m_Guid.Get()); }
    void SetGuid(std::uint64_t guid) { m_Guid.Set(static_cast<std::int64_t>(guid)); }
    int GetFlags() const { return m_Flags.Get(); }
    void SetFlags(int flags) { m_Flags.Set(flags); }
    float GetZ() const { return m_Z.Get(); }
    void SetZ(float z) { m_Z.Set(z); }

    // The child state whose "id" is `guid`, or null.
    CSceneObjectState* FindChildState(std::uint64_t guid) const;
    // A new child state with that guid, appended after the others.
    CSceneObjectState* AddChildState(std::uint64_t guid);
    const std::vector<std::unique_ptr<CSceneObjectState>>& GetChildStates() const { return m_ChildStates; }

private:
    gamestate::CSavable<std::int64_t> m_Guid{this, "id"};
    gamestate::CSavable<int> m_Flags{this, "flags"};
    gamestate::CSavable<float> m_Z{this, "z"};
    std::vector<std::unique_ptr<CSceneObjectState>> m_ChildStates;
};

}  // namespace qe
