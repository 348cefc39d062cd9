// The start-level dialog, opened over the level window after the dark-in: play starts when it
// closes. This is the least of it: the layout "start_level_dialog" with its "play" button;
// "play", Escape and any other close start play with the HUD sliding in and resume the level.
// The boosters, goals and stars it offers come with its own work. Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"

namespace game {

class ILevelWindow;

class CStartLevelDialog : public CWindow {
public:
    CStartLevelDialog();
    ~CStartLevelDialog() override;

    // Builds the dialog over the level window (its game window) and shows it there. Without a
    // game window or without the layout, play starts at once and null comes back.
    static CStartLevelDialog* Show(ILevelWindow* window);

    // "pressed" from "play" closes it.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Marks it for removal and starts play, once.
    void Close() override;

private:
    bool m_Started = false;
};

}  // namespace game
