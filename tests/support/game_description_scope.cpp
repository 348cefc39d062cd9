/*
 * Swaps the process description's root for a newly constructed description's and puts the saved
 * root back on destruction.
 */
#include "game_description_scope.h"

#include "engine/core/gamedescription.h"

namespace mwk_test {

ScopedGameDescription::ScopedGameDescription() {
    mwk::core::CGameDescription* process = mwk::core::CGameDescription::GetInstance();
    m_Saved = process->m_Root;
    mwk::core::CGameDescription fresh;
    process->m_Root = fresh.m_Root;
}

// Nested scopes must end innermost first.
ScopedGameDescription::~ScopedGameDescription() { mwk::core::CGameDescription::GetInstance()->m_Root = m_Saved; }

}  // namespace mwk_test
