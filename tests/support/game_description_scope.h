// The process's game description read afresh for one test. The description is read once per
// process, from the first test's "game.xml"; a test that writes a "game.xml" of its own (a
// local game server's address, say) makes one of these after changing to that folder, so it
// sees its own settings, and the tree in place before comes back when the scope ends.
#pragma once

#include "engine/core/settings.h"

namespace mwk_test {

class ScopedGameDescription {
public:
    // Reads "game.xml" of the current folder into the process's description.
    ScopedGameDescription();
    ~ScopedGameDescription();
    ScopedGameDescription(const ScopedGameDescription&) = delete;
    ScopedGameDescription& operator=(const ScopedGameDescription&) = delete;

private:
    mwk::core::CSettingsGroupPtr m_Saved;
};

}  // namespace mwk_test
