// The live layer's process-wide objects (and those below) put back after every test of this
// program: a test that ends early on a failed assertion leaves its tutorial, stickers album,
// quests or profile behind, and the next test of the process would start on them.
#include "../live_layer_reset.h"
#include "../singleton_reset.h"

namespace {
[[maybe_unused]] const bool g_live_reset = game_test::InstallSingletonReset([] { game_test::ResetLiveLayer(); });
}  // namespace
