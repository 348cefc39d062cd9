// Switching the game's top-level screens. A new screen is built at once and handed to the
// GUI root as the pending root window; the old root is only marked for removal (flag 8) and
// goes when the GUI root takes the pending one at its next update. The world map can also
// be asked for "deferred": then every sound is stopped and cleared, the old root is marked,
// and the map is built in the first frame in which no root window is left, so a leaving
// level is gone completely before the map loads.
//
// The same object answers the developers' hot key: the key left of "1" (WM_KEYDOWN with
// virtual key 0xC0) opens the window template named by "test_window" in the game
// description's "settings", centred over the root window as its child.
//
// The application owns the frame: it calls Update once per frame and OnWindowMessage for
// every window message before its own handling. Main thread only.
#pragma once

#include "engine/core/appservices.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/ui/maprequests.h"

#include <windows.h>

#include <functional>
#include <set>

namespace game {

// What switching needs of the application; the default is the current application.
class IScreenHost {
public:
    virtual ~IScreenHost() = default;
    virtual mwk::core::CAppWindowRef GetRootWindow() = 0;
    virtual void SetRootWindow(const mwk::core::CAppWindowRef& window) = 0;
    // The audio manager's stop-and-clear of every sound.
    virtual void StopAllAndClear() = 0;
    virtual void Quit() = 0;
};

class CScreens {
public:
    using WindowMaker = std::function<CWindowRef()>;

    static CScreens& GetInstance();

    // Not owned; null goes back to the current application.
    void SetHost(IScreenHost* host) { m_Host = host; }
    IScreenHost& Host();

    void ShowSplash();
    void ShowMainMenu();
    void ShowStartWindow();
    // false: the map now; true: after the current root window has gone.
    void ShowMapWindow(bool deferred);
    bool IsMapPending() const { return m_MapPending; }
    // The world map window is built by this maker; by default the world map window itself.
    void SetMapWindowMaker(WindowMaker maker) { m_MapMaker = std::move(maker); }

    // Per frame: builds a deferred map once no root window is left.
    void Update();
    // Forgets the host and every window; the application calls it when it shuts down.
    void Reset();
    // The hot key; true when it opened the test window. The engine's handling follows in
    // every case.
    bool OnWindowMessage(UINT message, WPARAM wParam);

    // Marks the old root (and a window handed over earlier that is still pending), hands
    // the window over as the pending root. Null: only marks.
    void SwitchTo(const CWindowRef& window);

private:
    IScreenHost* m_Host = nullptr;
    // The window last handed over: still pending when another switch follows in the same
    // frame, and then marked as well.
    CWindowRef m_LastSwitched;
    bool m_MapPending = false;
    WindowMaker m_MapMaker;
};

}  // namespace game
