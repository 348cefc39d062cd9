// The first two screens of the game.
//
// The splash window ("splash_window") fades its picture "background_image" in over
// 300 ms, holds it until 1,800 ms, fades it out until 2,100 ms, then hides it and waits,
// with the wait dialog over it, until the strings requested from the game server are
// ready; then the main menu follows. It never opens the network wait dialog of the window
// base. Times are the time system's, from the splash's first update.
//
// The start window ("start_window") plays the intro video "video" of the scene "StartScene"
// of the level "StartLevel" and hands over to the world map when the video ends or a tap
// stops it. Without that level or scene it draws nothing and hands over to the map on its
// first update.
//
// Main thread only.
#pragma once

#include "src/game/level/sceneviewtransform.h"
#include "src/game/ui/gamewindow.h"

#include "qe/sceneview.h"

#include <cstdint>
#include <memory>

namespace mwk::gui {
class CImageWidget;
}

namespace qe {
class CLevel;
class CVideoObject;
}  // namespace qe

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

class CStartWindow;

// The intro level shown by the start window: owns the level, shows its scene fitted to the
// design size and keeps the scene's video object (the scene's, not owned).
class CStartView {
public:
    explicit CStartView(CStartWindow* window);
    // Closes the scene (stopping its videos), then deletes the level.
    ~CStartView();
    CStartView(const CStartView&) = delete;
    CStartView& operator=(const CStartView&) = delete;

    qe::CLevel* GetLevel() const { return m_Level.get(); }
    // The level script's view (it holds the scene the script shows).
    qe::CSceneView& GetSceneView() { return m_View; }
    // Places the scene on the screen and runs its object step.
    CSceneViewTransform& GetTransform() { return m_Transform; }
    // Null without the level or its scene.
    qe::CVideoObject* GetVideo() const { return m_Video; }
    CStartWindow* GetWindow() const { return m_Window; }

private:
    std::unique_ptr<qe::CLevel> m_Level;
    CStartWindow* m_Window;
    qe::CSceneView m_View;
    CSceneViewTransform m_Transform;
    qe::CVideoObject* m_Video = nullptr;
};

class CStartWindow : public CWindow {
public:
    CStartWindow();
    ~CStartWindow() override;
    void Update() override;
    void Render(mwk::graphics::CRenderer& renderer) override;
    // The base's handling first; a tap it did not take stops the intro.
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    // Ends the intro without stopping it; the next update hands over to the map.
    void Close() override;
    bool IsIntroPlaying() const;
    CStartView& GetView() { return *m_View; }

private:
    std::unique_ptr<CStartView> m_View;
    bool m_HandedOver = false;
};

}  // namespace game
