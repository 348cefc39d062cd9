// The map layer's process-wide objects (and those below) put back after every test of this
// program: the quest texts and conversations are read once, from the folder the first map was
// opened in, and a later test's folder has its own; a world leaves the game description (and
// the constants read through it), the profile and the screens behind.
#include "../live_layer_reset.h"
#include "../singleton_reset.h"

#include "src/game/app/screens.h"
#include "src/game/ui/maprequests.h"

namespace {
[[maybe_unused]] const bool g_map_reset = game_test::InstallSingletonReset([] {
    game::CScreens::GetInstance().Reset();
    game::GetMapWindowRequests().clear();
    game_test::ResetLiveLayer();
    game_test::ResumeTimeSystem();
});
}  // namespace
