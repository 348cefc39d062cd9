// Screen mode and design resolution. Screens are laid out for a design size that follows the
// real screen's aspect: twice the base mode's height high, and as wide as that height times the
// screen's aspect kept within 5:4 .. 12:5 (1920 .. 3686 for the base 1366 x 768, rounded), so every
// screen from 5:4 to 21:9 is filled with no letterbox and layouts anchor to its real edges. The
// switcher also keeps a table of known modes and picks the one that fits a new screen size (the
// same size, else the nearest aspect) for its trace.
//
// The free functions below are the game application's screen-mode switch and its two hooks
// around a mode change; the application's overrides of CApplication's hooks call them with
// its switcher and root window:
//
//     void OnBeforeScreenModeChange(bool fs, bool tc, int32_t w, int32_t h) override {
//         game::OnBeforeScreenModeChange(m_Switcher, GetRootWindow(), fs, tc, w, h);
//     }
//
// Main thread only.
#pragma once

#include "engine/core/appservices.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mwk::core {
class CApplication;
class CGameDescription;
}  // namespace mwk::core

namespace mwk::graphics {
class CRenderer;
}

namespace game {

// A width and height in pixels (a mode) or design units (a design size).
struct ScreenSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const ScreenSize& other) const { return width == other.width && height == other.height; }
};

class CResolutionSwitcher {
public:
    // The table: `base` first, then 1280 x 800, 1024 x 768, 800 x 480, 960 x 640,
    // 1136 x 640, 1920 x 1080. The base mode is current.
    explicit CResolutionSwitcher(ScreenSize base = ScreenSize{1366, 768});

    ScreenSize GetBaseMode() const { return m_Modes.front(); }
    ScreenSize GetCurrentMode() const { return m_Modes[m_Current]; }
    std::size_t GetCurrentIndex() const { return m_Current; }
    const std::vector<ScreenSize>& GetModes() const { return m_Modes; }
    // The design size of the last screen (of the base mode before any).
    ScreenSize GetDesignSize() const;
    // The design size of a table mode.
    ScreenSize GetDesignSize(std::size_t mode) const;
    // The design size for a screen of that size; one with no height takes the base mode's.
    ScreenSize DesignSizeFor(ScreenSize screen) const;

    // Picks the mode for a screen of width x height, gives the renderer the screen's design
    // size and writes the trace "Switched to resolution: <mode width>x<mode height>". Only
    // the size is used.
    void OnChangeScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height);

    // The renderer whose source size follows the mode; null (the default): the current
    // application's renderer, when it has a real one.
    void SetRenderer(mwk::graphics::CRenderer* renderer) { m_Renderer = renderer; }

private:
    std::vector<ScreenSize> m_Modes;
    std::size_t m_Current = 0;
    ScreenSize m_Screen;  // the last screen; 0 x 0 before any
    mwk::graphics::CRenderer* m_Renderer = nullptr;  // not owned
};

// The current application's real renderer, or null (no application, or a stand-in renderer).
mwk::graphics::CRenderer* GetApplicationRenderer();

// The windowed size: "src_resoulution" of the description's "resources_profiles" read as two
// integers separated by a space (a missing number is 0), else 1280 x 720.
ScreenSize GetWindowedModeSize(const mwk::core::CGameDescription& description);

// The application's screen-mode switch: keeps the aspect, then changes to full screen at the
// desktop size, or to a window of GetWindowedModeSize. The second form acts on the current
// application (nothing without one).
void SetScreenMode(mwk::core::CApplication& application, bool fullscreen);
void SetScreenMode(bool fullscreen);

// The hooks: the before-hook acts only for a windowed mode, the after-hook only for full
// screen (when the final size is known). Acting is: the switcher takes the size, then every
// window of the chain is laid out again (RelayoutWindows).
void OnBeforeScreenModeChange(CResolutionSwitcher& switcher, const mwk::core::CAppWindowRef& root, bool fullscreen,
                              bool trueColor, std::int32_t width, std::int32_t height);
void OnScreenModeChanged(CResolutionSwitcher& switcher, const mwk::core::CAppWindowRef& root, bool fullscreen,
                         bool trueColor, std::int32_t width, std::int32_t height);

// Calls `visit` for `root` and then each window's child window down the chain (at most 1,000
// windows, so a window shown inside its own chain cannot loop).
void ForEachWindowInChain(const mwk::core::CAppWindowRef& root,
                          const std::function<void(mwk::core::IAppWindow&)>& visit);
// Lays out every window of the chain: a game window (game::CWindow) runs its Relayout, any
// other toolkit window its layout with the absolutely placed children (UpdateLayoutEx(true)).
void RelayoutWindows(const mwk::core::CAppWindowRef& root);
// The layout of one window, as RelayoutWindows runs it.
void RelayoutWindow(mwk::core::IAppWindow& window);

}  // namespace game
