// The resets of the live layer and those below it (tutorial, stickers album, quests, roulette
// amenities, then the profile layer), and of what a world above leaves (the screens, a paused
// time system), for the singleton reset of the programs that link them.
#pragma once

#include "profile_layer_reset.h"

#include "engine/core/timesystem.h"
#include "src/game/live/questsconfig.h"
#include "src/game/live/rouletteamenities.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/tutorialmanager.h"

namespace game_test {

inline void ResetLiveLayer() {
    game::CTutorialManager::Release();
    game::CStickersAlbum::Release();
    game::CQuestDialogs::Release();
    game::CQuestsConfig::Release();
    game::CRouletteAmenities::Release();
    ResetProfileLayer();
}

// An application that went inactive leaves the time system paused.
inline void ResumeTimeSystem() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    for (int i = 0; i < 256 && time->GetRootGroup()->IsPaused(); ++i) time->PauseApplication(false);
}

}  // namespace game_test
