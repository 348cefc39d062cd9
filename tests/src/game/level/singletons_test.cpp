// The level layer's process-wide objects (and those below) put back after every test of this
// program: a test that ends early on a failed assertion leaves its profile, tutorial, stickers
// album, quests or screens behind, and the next test of the process would start on them.
#include "../profile_layer_reset.h"
#include "../singleton_reset.h"

#include "engine/core/timesystem.h"
#include "src/game/app/screens.h"
#include "src/game/live/questsconfig.h"
#include "src/game/live/rouletteamenities.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/tutorialmanager.h"

namespace {
[[maybe_unused]] const bool g_level_reset = game_test::InstallSingletonReset([] {
    game::CScreens::GetInstance().Reset();
    game::CTutorialManager::Release();
    game::CStickersAlbum::Release();
    game::CQuestDialogs::Release();
    game::CQuestsConfig::Release();
    game::CRouletteAmenities::Release();
    game_test::ResetProfileLayer();
    // An application that went inactive leaves the time system paused.
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    for (int i = 0; i < 256 && time->GetRootGroup()->IsPaused(); ++i) time->PauseApplication(false);
});
}  // namespace
