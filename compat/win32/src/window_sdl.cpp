// SDL2 underneath the windows: driver choice, mirroring our window records, and turning
// SDL events into the window messages the engine reads.
#include "window_internal.h"

#include "win32/time.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace compat::detail;

namespace {

// Keeps one SDL window behind a window record and carries changes both ways. EnsureSdl() starts
// the video subsystem once and remembers the thread it ran on; SdlActive() then lets window calls
// through on that thread only. SdlCreateWindow() and SdlSyncWindow() push a record's title, style
// and rectangle out to SDL, while PumpSdlEvents() brings SDL's events back, updates the records
// and key state, and queues messages. Finished frames go to the screen through PresentToWindow(),
// first by way of X11, then by SDL's window surface. The g_sdl variables are guarded by
// g_sdlMutex, the records by System().mutex.
std::mutex g_sdlMutex;
// Set before the first attempt, so a failed start is not tried again: later calls get false at
// once.
bool g_sdlTried = false;
bool g_sdlOk = false;
bool g_sdlReal = false;
// The thread whose EnsureSdl() call succeeded; meaningful only while g_sdlOk is true.
std::thread::id g_sdlThread;

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so DISPLAY="" does not ask for a display.
    return v && *v;
}

bool EnvIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// The lock is released on return, so the record may be gone by the time the handle is used:
// callers look it up again with FindRecord() under their own lock.
HWND HwndOfSdl(Uint32 windowId) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    for (auto& [h, w] : sys.windows)
        if (w.sdl && SDL_GetWindowID(w.sdl) == windowId) return h;
    return nullptr;
}

// Client point of `target` for a point given in the client area of `source`.
POINT ToClient(HWND source, HWND target, int x, int y, POINT* screenOut) {
    // Goes by way of the screen because the capturing window may not be the one under the pointer.
    // With client origins (100,50) for the source and (300,50) for the target, (10,20) becomes
    // (110,70) on the screen and (-190,20) in the target.
    POINT p{x, y};
    ClientToScreen(source, &p);
    if (screenOut) *screenOut = p;
    ScreenToClient(target, &p);
    return p;
}

// Messages carry the side-neutral key code, while the key state is kept under the left or right
// code.
int GenericKey(int vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return vk;
    }
}

void TranslateWindowEvent(const SDL_WindowEvent& e) {
    HWND hwnd = HwndOfSdl(e.windowID);
    if (!hwnd) return;
    auto& sys = System();
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED: InvalidateRect(hwnd, nullptr, FALSE); break;
    case SDL_WINDOWEVENT_MOVED: {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w || w->minimized) break;
        RECT c = ClientRectScreen(*w);
        // SDL reports the client area's position, the record holds the outer rectangle. Moving it
        // by the difference keeps the frame's thickness: client left 108, rect.left 100 and an
        // event of 158 give dx 50 and rect.left 150.
        const int dx = e.data1 - c.left, dy = e.data2 - c.top;
        // No difference means the record already knows, as after a move made by SdlSyncWindow():
        // no second WM_MOVE.
        if (dx == 0 && dy == 0) break;
        w->rect.left += dx;
        w->rect.right += dx;
        w->rect.top += dy;
        w->rect.bottom += dy;
        Enqueue(hwnd, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w || w->minimized) break;
        RECT c = ClientRectScreen(*w);
        // The same by difference for the size: a client width of 640 and an event of 800 push only
        // the right edge out, by 160.
        const int dw = e.data1 - (c.right - c.left), dh = e.data2 - (c.bottom - c.top);
        if (dw == 0 && dh == 0) break;
        w->rect.right += dw;
        w->rect.bottom += dh;
        w->needsPaint = true;
        Enqueue(hwnd, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(e.data1, e.data2));
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED: {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w || w->minimized) break;
        // A maximized window has its normalRect already; overwriting it here would lose the size
        // to restore to.
        if (!w->maximized) w->normalRect = w->rect;
        w->minimized = true;
        w->style |= WS_MINIMIZE;
        Enqueue(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    }
    case SDL_WINDOWEVENT_MAXIMIZED: {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w || w->maximized) break;
        // When coming from the minimized state, normalRect was settled earlier and must stay.
        if (!w->minimized) w->normalRect = w->rect;
        w->minimized = false;
        w->maximized = true;
        w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        RECT c = ClientRectScreen(*w);
        Enqueue(hwnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
        break;
    }
    case SDL_WINDOWEVENT_RESTORED: {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w || (!w->minimized && !w->maximized)) break;
        // Both flags are cleared before SdlSyncWindow() runs below: it leaves the geometry alone
        // while minimized is set.
        w->minimized = false;
        w->maximized = false;
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        w->rect = w->normalRect;
        w->needsPaint = true;
        RECT c = ClientRectScreen(*w);
        Enqueue(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
        SdlSyncWindow(*w);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED: Activate(hwnd); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // A loss reported after another of our windows became the foreground one must not
        // deactivate the whole program.
        if (GetForegroundWindow() == hwnd) DeactivateApp();
        break;
    // Only a request is queued; window and record stay until the message is handled.
    case SDL_WINDOWEVENT_CLOSE: Enqueue(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: CheckDisplayChange(); break;
    default: break;
    }
}

void TranslateMouseButton(const SDL_MouseButtonEvent& e) {
    HWND hwnd = HwndOfSdl(e.windowID);
    if (!hwnd) return;
    // A capturing window gets the mouse wherever the pointer is.
    HWND target = GetCapture() ? GetCapture() : hwnd;
    POINT screen{};
    POINT p = ToClient(hwnd, target, e.x, e.y, &screen);
    SetCursorPosition(screen);
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    UINT msgDown = 0, msgUp = 0, msgDbl = 0;
    int vk = 0;
    switch (e.button) {
    case SDL_BUTTON_LEFT: msgDown = WM_LBUTTONDOWN, msgUp = WM_LBUTTONUP, msgDbl = WM_LBUTTONDBLCLK, vk = VK_LBUTTON; break;
    case SDL_BUTTON_RIGHT: msgDown = WM_RBUTTONDOWN, msgUp = WM_RBUTTONUP, msgDbl = WM_RBUTTONDBLCLK, vk = VK_RBUTTON; break;
    case SDL_BUTTON_MIDDLE: msgDown = WM_MBUTTONDOWN, msgUp = WM_MBUTTONUP, msgDbl = WM_MBUTTONDBLCLK, vk = VK_MBUTTON; break;
    default: return;
    }
    // Comes before MouseKeyFlags() below, so that the message's flags are asked for after this
    // press or release is recorded.
    compat::SetKeyDown(vk, down);
    UINT classStyle = 0;
    {
        auto& sys = System();
        std::lock_guard lock(sys.mutex);
        if (const WindowRecord* w = FindRecord(target)) classStyle = w->classStyle;
    }
    UINT msg = msgUp;
    // SDL counts clicks on without end, so every even one is a double click: 1 down, 2 double, 3
    // down, 4 double. Classes without CS_DBLCLKS get a plain down each time.
    if (down) msg = ((classStyle & CS_DBLCLKS) && e.clicks >= 2 && e.clicks % 2 == 0) ? msgDbl : msgDown;
    // Each coordinate is cut to 16 bits: -190 travels as 0xFF42 and has to be read back as signed.
    Enqueue(target, msg, MouseKeyFlags(), MAKELPARAM(p.x, p.y));
}

void TranslateEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
    case SDL_SYSWMEVENT:
        // These events arrive once X11WatchWindows() has enabled them.
        if (e.syswm.msg) X11TranslateEvent(*e.syswm.msg);
        break;
    case SDL_DISPLAYEVENT: CheckDisplayChange(); break;
    case SDL_MOUSEMOTION: {
        HWND hwnd = HwndOfSdl(e.motion.windowID);
        if (!hwnd) break;
        HWND target = GetCapture() ? GetCapture() : hwnd;
        POINT screen{};
        POINT p = ToClient(hwnd, target, e.motion.x, e.motion.y, &screen);
        SetCursorPosition(screen);
        Enqueue(target, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(p.x, p.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateMouseButton(e.button); break;
    case SDL_MOUSEWHEEL: {
        HWND hwnd = HwndOfSdl(e.wheel.windowID);
        if (!hwnd) hwnd = GetFocus();
        if (!hwnd) break;
        float dy = e.wheel.preciseY, dx = e.wheel.preciseX;
        // A flipped wheel reports the opposite signs; negating gives both kinds one direction.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy, dx = -dx;
        // The wheel message carries the cursor in screen coordinates.
        POINT screen = CursorPosition();
        // Fine wheels give fractions: 0.25 of a notch becomes 30. What rounds to 0 sends no
        // message and is not carried over.
        const int vy = static_cast<int>(std::lround(dy * WHEEL_DELTA));
        const int vx = static_cast<int>(std::lround(dx * WHEEL_DELTA));
        if (vy != 0)
            Enqueue(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeyFlags(), static_cast<WORD>(static_cast<short>(vy))),
                    MAKELPARAM(screen.x, screen.y));
        if (vx != 0)
            Enqueue(hwnd, WM_MOUSEHWHEEL, MAKEWPARAM(MouseKeyFlags(), static_cast<WORD>(static_cast<short>(vx))),
                    MAKELPARAM(screen.x, screen.y));
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HWND hwnd = HwndOfSdl(e.key.windowID);
        if (!hwnd) hwnd = GetFocus();
        const int vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode);
        if (!vk) break;
        const bool down = e.type == SDL_KEYDOWN;
        // Must be read before SetKeyDown() overwrites it: KeyLParam() needs the state before this
        // event.
        const bool wasDown = (GetAsyncKeyState(vk) & 0x8000) != 0;
        compat::SetKeyDown(vk, down);
        // Checked only after the key state is updated, so that the state stays right even when no
        // window can take the message.
        if (!hwnd) break;
        const int generic = GenericKey(vk);
        const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
        const bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
        // Alt+F4 is a system key, Ctrl+Alt+F4 an ordinary one. Testing for VK_MENU itself matters
        // on release, when alt already reads as up.
        const bool sysKey = (alt && !ctrl) || generic == VK_F10 || generic == VK_MENU;
        const UINT msg = down ? (sysKey ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sysKey ? WM_SYSKEYUP : WM_KEYUP);
        Enqueue(hwnd, msg, static_cast<WPARAM>(generic), KeyLParam(generic, down, wasDown || e.key.repeat));
        break;
    }
    case SDL_TEXTINPUT: {
        HWND hwnd = HwndOfSdl(e.text.windowID);
        if (!hwnd) hwnd = GetFocus();
        if (!hwnd) break;
        // One message per code point: a character above 0xFFFF is not split into surrogates. The 1
        // is the repeat count.
        for (wchar_t c : FromUtf8(e.text.text)) Enqueue(hwnd, WM_CHAR, static_cast<WPARAM>(c), 1);
        break;
    }
    default: break;
    }
}

}  // namespace

namespace compat::detail {

// Reads the environment only and starts nothing. MWK_HEADLESS=1 wins over everything else, and a
// display variable alone does not prove that the display can be opened.
bool WantRealDisplay() {
    if (EnvIs("MWK_HEADLESS", "1")) return false;
    if (EnvIs("SDL_VIDEODRIVER", "dummy") || EnvIs("SDL_VIDEODRIVER", "offscreen")) return false;
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

bool EnsureSdl() {
    // Held through the whole start, so a second thread waits and sees the final result.
    std::lock_guard lock(g_sdlMutex);
    if (g_sdlTried) return g_sdlOk;
    g_sdlTried = true;
    // The hints have to be in place before the video subsystem starts. This one keeps SDL from
    // taking over SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A full-screen window stays up when it loses the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The click that activates a window also arrives as a mouse press.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    const bool real = WantRealDisplay();
    // Override priority is needed to beat an SDL_VIDEODRIVER set in the environment.
    if (!real) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 && real) {
        // A display that cannot be opened: go on headless.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    } else if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    g_sdlReal = driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
    g_sdlOk = true;
    g_sdlThread = std::this_thread::get_id();
    // Runs with g_sdlMutex held, which is not recursive: nothing called from here may use
    // SdlActive() or SdlIsReal().
    if (g_sdlReal) X11WatchWindows();
    return true;
}

// Never starts SDL. On any other thread it is false, which turns the window functions below into
// no-ops there.
bool SdlActive() {
    std::lock_guard lock(g_sdlMutex);
    return g_sdlOk && std::this_thread::get_id() == g_sdlThread;
}

bool SdlIsReal() {
    std::lock_guard lock(g_sdlMutex);
    return g_sdlOk && g_sdlReal;
}

void SdlCreateWindow(WindowRecord& w) {
    if (!EnsureSdl() || !SdlActive()) return;
    RECT c = ClientRectScreen(w);
    // Created hidden; SdlSyncWindow() shows it once title, frame and place are set.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (w.style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    // WS_CAPTION is made of two bits, so both must be present: WS_BORDER alone still gives a
    // borderless window.
    if ((w.style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    w.sdl = SDL_CreateWindow(ToUtf8(w.title).c_str(), c.left, c.top, std::max<int>(1, c.right - c.left),
                             std::max<int>(1, c.bottom - c.top), flags);
    if (w.sdl) SdlSyncWindow(w);
}

// Compares the record with SDL's own state and calls SDL only where they differ, so it can be
// repeated after any change to the record.
void SdlSyncWindow(WindowRecord& w) {
    if (!w.sdl || w.sdlGone || !SdlActive()) return;
    SDL_Window* s = w.sdl;
    std::string title = ToUtf8(w.title);
    if (title != SDL_GetWindowTitle(s)) SDL_SetWindowTitle(s, title.c_str());
    const bool caption = (w.style & WS_CAPTION) == WS_CAPTION;
    // A snapshot from before the changes below; the later tests do not see their effect.
    const Uint32 flags = SDL_GetWindowFlags(s);
    if (caption != !(flags & SDL_WINDOW_BORDERLESS)) SDL_SetWindowBordered(s, caption ? SDL_TRUE : SDL_FALSE);
    const bool thick = (w.style & WS_THICKFRAME) != 0;
    if (thick != ((flags & SDL_WINDOW_RESIZABLE) != 0)) SDL_SetWindowResizable(s, thick ? SDL_TRUE : SDL_FALSE);
    const bool topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    if (topmost != ((flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0)) SDL_SetWindowAlwaysOnTop(s, topmost ? SDL_TRUE : SDL_FALSE);
    if (!w.minimized) {
        RECT c = ClientRectScreen(w);
        const compat::DisplayMode desk = compat::GetDesktopMode();
        // A frameless window of the desktop's size is the full-screen mode: the desktop shows
        // it over the whole screen wherever its Win32 rectangle lies (as the exclusive mode
        // of a Direct3D device does).
        const bool full = g_sdlReal && !caption && c.right - c.left == static_cast<LONG>(desk.width) &&
                          c.bottom - c.top == static_cast<LONG>(desk.height);
        // The constant has more than one bit: a plain test would also accept SDL's exclusive
        // full-screen mode.
        const bool isFull = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (full && !isFull) {
            // Onto the screen first: without a window manager the full-screen request alone
            // does not move the window.
            SDL_Rect bounds{};
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(s) < 0 ? 0 : SDL_GetWindowDisplayIndex(s), &bounds) == 0) {
                SDL_SetWindowPosition(s, bounds.x, bounds.y);
                SDL_SetWindowSize(s, bounds.w, bounds.h);
            }
            SDL_SetWindowFullscreen(s, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else if (!full && isFull) {
            SDL_SetWindowFullscreen(s, 0);
        }
        if (!full) {
            int x = 0, y = 0, cw = 0, ch = 0;
            SDL_GetWindowPosition(s, &x, &y);
            SDL_GetWindowSize(s, &cw, &ch);
            // The same minimum as at creation; compared with a bare 0, a 1x1 window would be
            // resized at every call.
            const int nw = std::max<int>(1, c.right - c.left), nh = std::max<int>(1, c.bottom - c.top);
            if (cw != nw || ch != nh) SDL_SetWindowSize(s, nw, nh);
            if (x != c.left || y != c.top) SDL_SetWindowPosition(s, c.left, c.top);
        }
    }
    const bool visible = (w.style & WS_VISIBLE) != 0;
    if (visible && !(flags & SDL_WINDOW_SHOWN)) SDL_ShowWindow(s);
    if (!visible && (flags & SDL_WINDOW_SHOWN)) SDL_HideWindow(s);
    if (w.minimized && !(flags & SDL_WINDOW_MINIMIZED)) SDL_MinimizeWindow(s);
    // Restores only when SDL still has the window minimized or maximized and the record has it as
    // neither.
    if (!w.minimized && (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) && !w.maximized) SDL_RestoreWindow(s);
}

void SdlRaiseWindow(WindowRecord& w) {
    if (w.sdl && !w.sdlGone && SdlActive() && (w.style & WS_VISIBLE)) SDL_RaiseWindow(w.sdl);
}

void SdlDestroyWindow(WindowRecord& w) {
    // A window marked sdlGone is destroyed too: SDL's own object outlives the X window.
    if (w.sdl && SdlActive()) SDL_DestroyWindow(w.sdl);
    w.sdl = nullptr;
}

void SdlApplyExecutionState(EXECUTION_STATE flags) {
    if (!SdlActive()) return;
    // Both flags are needed; ES_DISPLAY_REQUIRED alone leaves the screen saver enabled.
    if ((flags & ES_CONTINUOUS) && (flags & ES_DISPLAY_REQUIRED))
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

void PumpSdlEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) TranslateEvent(e);
}

}  // namespace compat::detail

namespace compat {

// May start SDL, which makes the calling thread the SDL thread. Without a wanted display the test
// stops before that.
bool IsHeadless() { return !(WantRealDisplay() && EnsureSdl() && SdlIsReal()); }

bool PresentToWindow(HWND hwnd, const void* pixels, int width, int height, int pitch) {
    // Pixels take 4 bytes, so a frame 640 wide needs a pitch of at least 2560.
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4 || !SdlActive()) return false;
    SDL_Window* window = GetSdlWindow(hwnd);
    if (!window) return false;
    // A headless window shows nothing: copying the frame into its surface would only cost
    // time and the surface's memory in every frame.
    if (!SdlIsReal()) return true;
    // Under X the frame goes into the window as it stands: no window surface holds a second
    // copy of it. SDL_FRAMEBUFFER_ACCELERATION set in the environment keeps SDL's way.
    if (!SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION")) {
        const PutResult put = X11PutFrame(window, pixels, width, height, pitch);
        // Only NotHere goes on to the surface below; a window that is gone returns false without
        // another attempt.
        if (put != PutResult::NotHere) return put == PutResult::Shown;
    }
    // Otherwise (another size, visual or driver) SDL's plain window surface (X shared memory)
    // shows it without loading an OpenGL stack, which would cost memory, start-up and
    // close time. Read when the window's surface is first made; the environment variable
    // SDL_FRAMEBUFFER_ACCELERATION still overrides it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Asked for in every frame, since a resize invalidates the old surface. SDL owns it: it is not
    // freed here.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return false;
    // Wraps the caller's pixels without copying; the blit only reads them, and freeing the surface
    // leaves them alone.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(pixels), width, height, 32, pitch,
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (!source) return false;
    int rc = 0;
    if (source->w == target->w && source->h == target->h)
        rc = SDL_BlitSurface(source, nullptr, target, nullptr);
    else
        rc = SDL_BlitScaled(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    return rc == 0 && SDL_UpdateWindowSurface(window) == 0;
}

// On nullptr the caller has to use memory of its own. A frame drawn here must be presented with
// the same width and height and a pitch of width * 4, or X11PutFrame() turns it down.
void* AcquireWindowFrameMemory(HWND hwnd, int width, int height) {
    if (width <= 0 || height <= 0 || !SdlActive() || !SdlIsReal()) return nullptr;
    if (SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION")) return nullptr;  // SDL's way asked for
    SDL_Window* window = GetSdlWindow(hwnd);
    return window ? X11AcquireSharedFrame(window, width, height) : nullptr;
}

void ReleaseWindowFrameMemory(void* pixels) {
    // An address that did not come from AcquireWindowFrameMemory() is ignored; one that did is
    // unmapped and must not be touched again.
    if (pixels) X11ReleaseSharedFrame(pixels);
}

}  // namespace compat
