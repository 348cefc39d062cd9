// The world map as a returning player sees it, over a running application: level (1, 1) won,
// the map's guided steps done, the map the root window with nothing open over it and the
// profile idle.
#pragma once

#include "level_fixture.h"
#include "src/game/app/screens.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapwindow.h"

namespace map_world {

// Null when the map did not come up idle.
inline game::CMapWindow* OpenIdleMap(level_test::LevelWorld& world) {
    game::CNetworkProfile& profile = world.Profile();
    if (!profile.CompleteMissionLevel(1, 1, true, 0, {})) return nullptr;
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                             "powder_production_map", "user_close_powder_window", "user_select_third_level",
                             "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
        game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
    game::CScreens::GetInstance().ShowMapWindow(false);
    world.Frames(3);
    auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
    if (!map) return nullptr;
    // The windows the map opens by itself (the daily bonus, offers, notices) are closed.
    const bool idle = world.PumpUntil([&] {
        if (auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get())) w->Close();
        return !profile.HasPendingRequests() && !profile.HasPendingEvents() && !map->GetChildWindow();
    });
    return idle ? map : nullptr;
}

}  // namespace map_world
