/*
 * Turns script command records into live commands, choosing by the record's kind and then by its
 * name. The registry is one shared object, and group commands call Create again for their
 * children, so nested groups are built by recursion. A name has to be registered before a record
 * that uses it is made.
 */
#include "qe/scripts/commandregistry.h"

#include "engine/core/shellservices.h"
#include "qe/scripts/scriptrecords.h"

namespace qe::scripts {

namespace {

template <class T>
CCommandBase* MakeCommand(const unsigned char* record, CScene* scene, CSceneView* view) {
    return new T(record, scene, view);
}

}  // namespace

CCommandRegistry* CCommandRegistry::GetInstance() {
    // Made on the first call, so the built-in names are in place before any other Register call
    // can replace one.
    static CCommandRegistry registry;
    return &registry;
}

CCommandRegistry::CCommandRegistry() {
    Register("hide", &MakeCommand<CHideCommand>);
    Register("show", &MakeCommand<CShowCommand>);
    Register("sleep", &MakeCommand<CSleepCommand>);
    Register("play_sound", &MakeCommand<CPlaySoundCommand>);
    Register("play_animation", &MakeCommand<CPlayAnimationCommand>);
    Register("stop_video", &MakeCommand<CStopVideoCommand>);
}

void CCommandRegistry::Register(const std::string& name, Creator creator) { m_Creators[name] = std::move(creator); }

bool CCommandRegistry::Unregister(const std::string& name) { return m_Creators.erase(name) != 0; }

CCommandBase* CCommandRegistry::Create(const unsigned char* record, CScene* scene, CSceneView* view) const {
    if (!record) return nullptr;
    // Group kinds are decided before the name lookup, so a registered name cannot replace them.
    switch (records::U32(record + records::kCommandKind)) {
    case records::CommandParallel: return new CParallelCommand(record, scene, view);
    case records::CommandSequence: return new CSequenceCommand(record, scene, view);
    default: break;
    }
    const char* name = records::Text(record + records::kCommandName);
    auto it = m_Creators.find(name);
    if (it == m_Creators.end() || !it->second) {
        mwk::core::ShowMessageBoxF("Error", "Command is not registered: '%s'", name);
        return nullptr;
    }
    return it->second(record, scene, view);
}

}  // namespace qe::scripts
