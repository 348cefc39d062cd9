// The live layer's process-wide objects (and those below) put back after every test of this
// program: a test that ends early on a failed assertion leaves its tutorial, stickers album,
// quests or profile behind, and the next test of the process would start on them.
#include "../profile_layer_reset.h"
#include "../singleton_reset.h"

#include "src/game/live/questsconfig.h"
#include "src/game/live/rouletteamenities.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/tutorialmanager.h"

namespace {
[[maybe_unused]] const bool g_live_reset = game_test::InstallSingletonReset([] {
    game::CTutorialManager::Release();
    game::CStickersAlbum::Release();
    game::CQuestDialogs::Release();
    game::CQuestsConfig::Release();
    game::CRouletteAmenities::Release();
    game_test::ResetProfileLayer();
});
}  // namespace
