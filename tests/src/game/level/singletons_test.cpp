// The level layer's process-wide objects (and those below) put back after every test of this
// program: a test that ends early on a failed assertion leaves its profile, tutorial, stickers
// album, quests or screens behind, and the next test of the process would start on them.
#include "../live_layer_reset.h"
#include "../singleton_reset.h"

#include "src/game/app/screens.h"
#include "src/game/ui/maprequests.h"

namespace {
[[maybe_unused]] const bool g_level_reset = game_test::InstallSingletonReset([] {
    game::CScreens::GetInstance().Reset();
    game::GetMapWindowRequests().clear();
    game_test::ResetLiveLayer();
    game_test::ResumeTimeSystem();
});
}  // namespace
