// Minigames that minigame blocks start by name: the game registers a creator per name
// (nothing in the engine does) and may set a listener told of every start. A minigame
// reports its end by calling its owner block's Run. The registry does not own the
// minigames. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"

#include <functional>
#include <map>
#include <string>

namespace qe {
class CSceneObject;
}

namespace qe::scripts {

class CMinigameBlock;

class IMinigame {
public:
    virtual ~IMinigame() = default;
    virtual void Start() = 0;
    // The block ended the minigame (its Run was called).
    virtual void Finish() = 0;
    // The object on which the hint overlay marks the running minigame, or null.
    virtual CSceneObject* GetHintObject() = 0;

    // Set by the registry when it starts the minigame for a block.
    void SetOwner(CMinigameBlock* owner) { m_Owner = owner; }
    CMinigameBlock* GetOwner() const { return m_Owner; }

private:
    CMinigameBlock* m_Owner = nullptr;
};

class CMinigameRegistry {
public:
    using Creator = std::function<IMinigame*(const char* name)>;
    using Listener = void (*)(const char* name, IMinigame* minigame, void* data);

    static CMinigameRegistry* GetInstance();

    void Register(const mwk::core::CFixedString88& name, Creator creator);
    // false when the name is unknown.
    bool Unregister(const mwk::core::CFixedString88& name);
    // Null: no listener.
    void SetListener(Listener listener, void* data);

    // The started minigame (owned by the game), or null: an unknown name shows the "Error"
    // box "Minigame is not registered: '<name>'"; a creator may refuse.
    IMinigame* Start(CMinigameBlock* block, const mwk::core::CFixedString88& name);

private:
    CMinigameRegistry() = default;

    std::map<std::string, Creator> m_Creators;
    Listener m_Listener = nullptr;
    void* m_ListenerData = nullptr;
};

}  // namespace qe::scripts
