// The first two screens of the game.
//
// The splash window ("splash_window") fades its picture "background_image" in over
// 300 ms, holds it until 1,800 ms, fades it out until 2,100 ms, then hides it and waits,
// with the wait dialog over it, until the strings requested from the game server are
// ready; then the main menu follows. It never opens the network wait dialog of the window
// base. Times are the time system's, from the splash's first update.
//
// The start window ("start_window") plays the intro video of the level "StartLevel" and
// hands over to the world map when the video ends or a tap stops it. Until the scene
// engine's level view exists the start window has no level: it draws nothing and hands
// over to the map on its first update.
//
// Main thread only.
#pragma once

#include "src/game/gamewindow.h"

#include <cstdint>

namespace mwk::gui {
class CImageWidget;
}

namespace game {

class CSplashWindow : public CWindow {
public:
    // The picture ids; the window shows the first.
    static const char* const kSplashImages[];

    CSplashWindow();
    ~CSplashWindow() override;
    void Init() override;
    void Update() override;
    bool ShowsWaitDialog() override { return false; }

    // The picture's alpha at that many milliseconds after the first update (0 from 2,100 on).
    static int AlphaAt(std::int32_t elapsed);
    // Close callback of the strings wait dialog.
    void OnStringsWaitClosed() { m_StringsWait = nullptr; }

private:
    bool m_Started = false;
    std::int32_t m_StartTime = 0;
    std::int32_t m_SplashCounter = 0;
    bool m_HandedOver = false;
    CWaitDialog* m_StringsWait = nullptr;       // our child while open
    mwk::gui::CWidget* m_Background = nullptr;  // null once hidden
};

class CStartWindow : public CWindow {
public:
    CStartWindow();
    void Update() override;
    // The base's handling first; a tap it did not take stops the intro.
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    // Ends the intro without stopping it.
    void Close() override;
    bool IsIntroPlaying() const { return m_IntroPlaying; }

private:
    // Without the intro level nothing plays.
    bool m_IntroPlaying = false;
    bool m_HandedOver = false;
};

}  // namespace game
