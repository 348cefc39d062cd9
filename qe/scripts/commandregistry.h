// The process-wide registry of named script commands: a name maps to a creator that makes
// the command from its record. It starts with the six built-in commands ("hide", "show",
// "sleep", "play_sound", "play_animation", "stop_video"); the game adds further ones (the
// scene block's "open_scene") before levels run. Create also makes the parallel and
// sequence group commands. Main thread only.
#pragma once

#include "qe/scripts/commands.h"

#include <functional>
#include <map>
#include <string>

namespace qe::scripts {

class CCommandRegistry {
public:
    // Makes a command from its record; may return an already finished command, or null.
    using Creator = std::function<CCommandBase*(const unsigned char* record, CScene* scene, CSceneView* view)>;

    static CCommandRegistry* GetInstance();

    // Stores the creator under `name`, replacing an earlier one.
    void Register(const std::string& name, Creator creator);
    // Removes a name (for tests that registered their own commands); false when unknown.
    bool Unregister(const std::string& name);
    bool IsRegistered(const std::string& name) const { return m_Creators.count(name) != 0; }
    // The command of a command record (owned by the caller), or null; an unknown name shows
    // the "Error" box "Command is not registered: '<name>'".
    CCommandBase* Create(const unsigned char* record, CScene* scene, CSceneView* view) const;

private:
    CCommandRegistry();

    std::map<std::string, Creator> m_Creators;
};

}  // namespace qe::scripts
