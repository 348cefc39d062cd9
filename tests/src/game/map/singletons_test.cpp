// The map layer's process-wide objects put back after every test of this program: the quest
// texts and conversations are read once, from the folder the first map was opened in, and a
// later test's folder has its own.
#include "../singleton_reset.h"

#include "src/game/live/questsconfig.h"

namespace {
[[maybe_unused]] const bool g_map_reset = game_test::InstallSingletonReset([] {
    game::CQuestDialogs::Release();
    game::CQuestsConfig::Release();
});
}  // namespace
