// The pause menu over the level window, in its least form: the level stays paused while it
// is open; "continue", Escape or any way it goes resumes the level and the sounds that the
// level window paused. Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"

namespace game {

class CGameMenuDialog : public CWindow {
public:
    // Opens the menu over the level window, centred; the window keeps it.
    static CGameMenuDialog* Show(CWindow* parent);

    CGameMenuDialog();
    // Resumes the running level and the sounds.
    ~CGameMenuDialog() override;
    // "pressed" of "continue" closes the menu.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
};

}  // namespace game
