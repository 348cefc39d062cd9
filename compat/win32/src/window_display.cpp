// The display (desktop mode, work area, mode list, pixel density), device contexts, painting
// and icons.
#include "window_internal.h"

#include <SDL.h>

#include <algorithm>
#include <optional>

using namespace compat::detail;

namespace {

// Guards g_override and g_lastDesktop. It is not recursive, and CurrentDisplay() takes it, so no
// caller may hold it while reading the display.
std::mutex g_displayMutex;
std::optional<compat::VirtualDisplay> g_override;
std::optional<compat::DisplayMode> g_lastDesktop;  // what WM_DISPLAYCHANGE was last computed from

// The work area leaves out a 40-pixel strip at the bottom of the desktop (1080 - 1040). The sizes
// are listed in the same ascending order that SdlDisplay() sorts into, so a mode index behaves
// alike with either source.
compat::VirtualDisplay DefaultDisplay() {
    compat::VirtualDisplay d;
    d.desktop = compat::DisplayMode{1920, 1080, 60, 32};
    d.workArea = RECT{0, 0, 1920, 1040};
    const UINT sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 768},
                             {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1440, 900},
                             {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}};
    for (const auto& s : sizes) d.modes.push_back(compat::DisplayMode{s[0], s[1], 60, 32});
    d.dpi = 96;
    return d;
}

compat::VirtualDisplay SdlDisplay() {
    // Starting from the defaults leaves a usable value wherever an SDL query fails. The dpi is not
    // queried here and stays 96.
    compat::VirtualDisplay d = DefaultDisplay();
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0) {
        d.desktop = compat::DisplayMode{static_cast<UINT>(m.w), static_cast<UINT>(m.h),
                                        static_cast<UINT>(m.refresh_rate > 0 ? m.refresh_rate : 60), 32};
        // Replaces the default work area with the whole desktop, so that a failed usable-bounds
        // query below does not leave a 1920x1040 rectangle on a screen of another size.
        d.workArea = RECT{0, 0, m.w, m.h};
    }
    SDL_Rect usable{};
    // SDL gives a position and a size while RECT holds edges: x 0, y 30, w 1920, h 1050 becomes
    // {0, 30, 1920, 1080}.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        d.workArea = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    d.modes.clear();
    // A negative count, SDL's error result, simply skips the loop.
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
        // The limit is 24 rather than 32 because SDL counts XRGB8888 as 24 bits. Everything that
        // passes is reported as 32.
        if (SDL_BITSPERPIXEL(mode.format) < 24) continue;
        compat::DisplayMode dm{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                               static_cast<UINT>(mode.refresh_rate > 0 ? mode.refresh_rate : 60), 32};
        d.modes.push_back(dm);
    }
    // The adapter's order: ascending size, then refresh rate; no repeats.
    std::sort(d.modes.begin(), d.modes.end(), [](const compat::DisplayMode& a, const compat::DisplayMode& b) {
        if (a.width != b.width) return a.width < b.width;
        if (a.height != b.height) return a.height < b.height;
        return a.refreshRate < b.refreshRate;
    });
    // std::unique drops only neighbouring repeats, so it depends on the sort above. Modes that
    // differed only in pixel format collapse into one here.
    d.modes.erase(std::unique(d.modes.begin(), d.modes.end(),
                              [](const compat::DisplayMode& a, const compat::DisplayMode& b) {
                                  return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate;
                              }),
                  d.modes.end());
    // Keeps the list from being empty, so mode index 0 is always answered.
    if (d.modes.empty()) d.modes.push_back(d.desktop);
    return d;
}

// An override wins, then a real SDL display, then the fixed defaults. The result is a fresh copy,
// and the lock is released before SDL is called.
compat::VirtualDisplay CurrentDisplay() {
    {
        std::lock_guard lock(g_displayMutex);
        if (g_override) return *g_override;
    }
    if (WantRealDisplay() && EnsureSdl() && SdlIsReal()) return SdlDisplay();
    return DefaultDisplay();
}

// The depth travels in wParam and the size in lParam, width in the low word: 1920x1080 gives
// 0x04380780.
void PostDisplayChange(const compat::DisplayMode& mode) {
    for (HWND h : TopLevelWindows())
        PostMessageW(h, WM_DISPLAYCHANGE, mode.bitsPerPixel, MAKELPARAM(mode.width, mode.height));
}

// Either name or id is filled, depending on how the icon was requested; the other keeps its empty
// value.
struct IconRecord {
    std::wstring name;
    UINT id = 0;
};
std::mutex g_iconMutex;
std::map<HICON, IconRecord> g_icons;
std::uintptr_t g_nextIcon = 0x20000;

// A fixed token shared by every window, not a pointer to be followed.
HDC ScreenDc() { return reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x7DC0)); }

}  // namespace

namespace compat::detail {

void CheckDisplayChange() {
    // Read before the lock is taken, because GetDesktopMode() locks the same mutex.
    compat::DisplayMode now = compat::GetDesktopMode();
    bool changed = false;
    {
        std::lock_guard lock(g_displayMutex);
        // With no earlier mode recorded, the call only stores a baseline and reports nothing. A
        // change of refresh rate alone does not count.
        changed = g_lastDesktop && (g_lastDesktop->width != now.width || g_lastDesktop->height != now.height ||
                                    g_lastDesktop->bitsPerPixel != now.bitsPerPixel);
        g_lastDesktop = now;
    }
    if (changed) PostDisplayChange(now);
}

// Forgetting the last desktop too makes the next CheckDisplayChange() start from a new baseline
// instead of announcing the switch away from the override.
void ResetDisplay() {
    std::lock_guard lock(g_displayMutex);
    g_override.reset();
    g_lastDesktop.reset();
}

}  // namespace compat::detail

namespace compat {

DisplayMode GetDesktopMode() { return CurrentDisplay().desktop; }
RECT GetWorkArea() { return CurrentDisplay().workArea; }
std::vector<DisplayMode> GetDisplayModes() { return CurrentDisplay().modes; }
int GetDisplayDpi() { return CurrentDisplay().dpi; }

void SetVirtualDisplay(const VirtualDisplay& display) {
    // Must be read before the override is stored, or the comparison below would see the new mode
    // on both sides.
    DisplayMode before = GetDesktopMode();
    {
        std::lock_guard lock(g_displayMutex);
        g_override = display;
        if (g_override->modes.empty()) g_override->modes.push_back(display.desktop);
        if (g_override->dpi <= 0) g_override->dpi = 96;
        // Recorded here so that the next CheckDisplayChange() sees no difference and does not post
        // the same change again.
        g_lastDesktop = display.desktop;
    }
    if (before.width != display.desktop.width || before.height != display.desktop.height ||
        before.bitsPerPixel != display.desktop.bitsPerPixel)
        PostDisplayChange(display.desktop);
}

void ResetVirtualDisplay() { ResetDisplay(); }

}  // namespace compat

BOOL EnumDisplaySettingsExW(LPCWSTR, DWORD mode, DEVMODEW* out, DWORD) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One snapshot serves the whole call, so the mode and the dpi come from the same display
    // state.
    compat::VirtualDisplay d = CurrentDisplay();
    compat::DisplayMode m;
    if (mode == ENUM_CURRENT_SETTINGS || mode == ENUM_REGISTRY_SETTINGS) {
        m = d.desktop;
    } else if (mode < d.modes.size()) {
        m = d.modes[mode];
    } else {
        // An index past the end is how a caller counting up from 0 learns that the list is
        // finished, so no error code is set.
        return FALSE;
    }
    // The caller's dmDriverExtra has to survive the clearing of the structure.
    const WORD driverExtra = out->dmDriverExtra;
    *out = DEVMODEW{};
    out->dmSize = sizeof(DEVMODEW);
    out->dmDriverExtra = driverExtra;
    const wchar_t name[] = L"\\\\.\\DISPLAY1";
    // std::end(name) lies past the terminating null, so the terminator is copied as well.
    std::copy(std::begin(name), std::end(name), out->dmDeviceName);
    out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    out->dmBitsPerPel = m.bitsPerPixel;
    out->dmPelsWidth = m.width;
    out->dmPelsHeight = m.height;
    out->dmDisplayFrequency = m.refreshRate;
    out->dmLogPixels = static_cast<WORD>(d.dpi);
    return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD mode, DEVMODEW* out) {
    return EnumDisplaySettingsExW(device, mode, out, 0);
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID value, UINT) {
    if (action == SPI_GETWORKAREA) {
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *static_cast<RECT*>(value) = compat::GetWorkArea();
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    // There is a single display, so the virtual screen has the size of the primary one.
    case SM_CXVIRTUALSCREEN: return static_cast<int>(compat::GetDesktopMode().width);
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return static_cast<int>(compat::GetDesktopMode().height);
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    default: return 0;
    }
}

HDC GetDC(HWND) { return ScreenDc(); }
// GetDC() allocates nothing, so there is nothing to free; the result only tells whether the handle
// is the shared token.
int ReleaseDC(HWND, HDC dc) { return dc == ScreenDc() ? 1 : 0; }

int GetDeviceCaps(HDC, int index) {
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return compat::GetDisplayDpi();
    case HORZRES: return static_cast<int>(compat::GetDesktopMode().width);
    case VERTRES: return static_cast<int>(compat::GetDesktopMode().height);
    case BITSPIXEL: return 32;
    default: return 0;
    }
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    WindowRecord* w = FindRecord(hwnd);
    if (!w || !ps) return nullptr;
    // Cleared only after both arguments have been checked, so a failed call leaves the window
    // still waiting for its paint.
    w->needsPaint = false;
    *ps = PAINTSTRUCT{};
    ps->hdc = ScreenDc();
    RECT c = ClientRectScreen(*w);
    // Moves the screen rectangle to a client origin: {100, 130, 740, 610} becomes {0, 0, 640,
    // 480}. It covers the whole client area because only a flag, not a region, is kept per window.
    ps->rcPaint = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return ps->hdc;
}

// The paint flag was already cleared by BeginPaint(), so only the window handle is checked.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT*) { return IsWindow(hwnd); }

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    if (!hwnd) {
        // A null window marks every window for repainting.
        for (auto& [h, w] : sys.windows) w.needsPaint = true;
        return TRUE;
    }
    WindowRecord* w = FindRecord(hwnd);
    if (!w) return FALSE;
    w->needsPaint = true;
    return TRUE;
}

// The rectangle is ignored: validating any part clears the flag for the whole window.
BOOL ValidateRect(HWND hwnd, const RECT*) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    WindowRecord* w = FindRecord(hwnd);
    if (!w) return FALSE;
    w->needsPaint = false;
    return TRUE;
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(g_iconMutex);
    IconRecord rec;
    // A resource number arrives disguised as a pointer with a value below 0x10000. It must be
    // recognised first, since reading it as a string would access an invalid address.
    if (IS_INTRESOURCE(name))
        rec.id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    else
        rec.name = name;
    // Loading the same icon again returns the handle from the first time, so handles can be
    // compared for equality.
    for (const auto& [h, r] : g_icons)
        if (r.id == rec.id && r.name == rec.name) return h;
    HICON h = reinterpret_cast<HICON>(g_nextIcon);
    g_nextIcon += 4;
    g_icons[h] = rec;
    return h;
}

namespace compat {

// Empty for an unknown handle and also for an icon loaded by number. Using find() avoids adding a
// record for a handle that was never issued.
std::wstring GetIconName(HICON icon) {
    std::lock_guard lock(g_iconMutex);
    auto it = g_icons.find(icon);
    return it == g_icons.end() ? std::wstring() : it->second.name;
}

}  // namespace compat
