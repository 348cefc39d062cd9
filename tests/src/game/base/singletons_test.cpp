// The base layer's process-wide objects put back after every test of this program.
#include "../singleton_reset.h"

#include "engine/core/gamedescription.h"
#include "src/game/base/gameconstants.h"

namespace {
[[maybe_unused]] const bool g_base_reset = game_test::InstallSingletonReset([] {
    mwk::core::CGameDescription::ResetForTests();
    game::CGameConstants::ResetForTests();
});
}  // namespace
