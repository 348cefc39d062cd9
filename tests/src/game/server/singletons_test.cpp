// The server layer's process-wide objects (and those below) put back after every test of
// this program.
#include "../profile_layer_reset.h"
#include "../singleton_reset.h"

namespace {
[[maybe_unused]] const bool g_server_reset = game_test::InstallSingletonReset(&game_test::ResetProfileLayer);
}  // namespace
