// The running game's GUI root window, and its main menu once it stands alone, for the checks'
// tests that show planted windows over the menu. Main thread only.
#pragma once

#include "player_world.h"

#include "src/game/app/mainmenuwindow.h"

#include "engine/gui/guiroot.h"

namespace player_test {

inline mwk::gui::CBaseWindow* RootOf(PlayerWorld& world) {
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    return gui ? gui->GetRoot() : nullptr;
}

// Frames until the main menu has stood alone (the start-up requests' wait dialog gone) for 30
// frames; the menu, or null when it never did within 4000 frames.
inline game::CMainMenuWindow* MenuAlone(PlayerWorld& world) {
    game::CMainMenuWindow* menu = nullptr;
    int alone = 0;
    for (int frame = 0; frame < 4000 && alone < 30; ++frame) {
        world.Frame(16, frame % 30 == 0);
        menu = dynamic_cast<game::CMainMenuWindow*>(RootOf(world));
        alone = menu && !menu->GetChild() ? alone + 1 : 0;
    }
    return alone >= 30 ? menu : nullptr;
}

}  // namespace player_test
