// The application layer's process-wide objects (and those below) put back after every test of
// this program.
#include "../profile_layer_reset.h"
#include "../singleton_reset.h"

#include "engine/core/timesystem.h"
#include "src/game/app/screens.h"

namespace {
[[maybe_unused]] const bool g_app_reset = game_test::InstallSingletonReset([] {
    game::CScreens::GetInstance().Reset();
    game_test::ResetProfileLayer();
    // An application that went inactive leaves the time system paused.
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    for (int i = 0; i < 256 && time->GetRootGroup()->IsPaused(); ++i) time->PauseApplication(false);
});
}  // namespace
