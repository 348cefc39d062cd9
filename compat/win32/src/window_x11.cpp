// Our windows taken away under X: a window manager or another client may destroy the X
// window behind an SDL window. The window then counts as gone (no more drawing into it) and
// gets the close request the player's close button gives, so the program shuts down in
// order. X errors about our own windows are expected from then on and are not fatal.
#include "window_internal.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>
#include <set>

using namespace compat::detail;

#if defined(SDL_VIDEO_DRIVER_X11)

#include <X11/Xutil.h>

namespace {

XErrorHandler g_previous = nullptr;
std::set<unsigned long>& GoneIds() {
    static auto* ids = new std::set<unsigned long>();  // lives until exit: X may report late
    return *ids;
}

unsigned long XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

// Marks the record whose X window is `id` as gone and asks it to close; false when the id is
// none of ours.
bool WindowGone(unsigned long id) {
    if (id == 0) return false;
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    if (GoneIds().count(id)) return true;
    for (auto& [h, w] : sys.windows) {
        if (!w.sdl || w.sdlGone || XWindowOf(w.sdl) != id) continue;
        w.sdlGone = true;
        GoneIds().insert(id);
        Enqueue(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    return false;
}

// Called inside Xlib: no X requests from here.
int OnXError(Display* display, XErrorEvent* error) {
    const bool aboutWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (aboutWindow && WindowGone(error->resourceid)) return 0;
    return g_previous ? g_previous(display, error) : 0;
}

}  // namespace

namespace compat::detail {

void X11WatchWindows() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XErrorHandler previous = XSetErrorHandler(&OnXError);
    if (previous != &OnXError) g_previous = previous;
}

void X11TranslateEvent(const SDL_SysWMmsg& msg) {
    if (msg.subsystem != SDL_SYSWM_X11) return;
    const XEvent& e = msg.msg.x11.event;
    if (e.type == DestroyNotify) WindowGone(e.xdestroywindow.window);
}

bool X11PutFrame(SDL_Window* window, const void* pixels, int width, int height, int pitch) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Window xw = info.info.x11.window;
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, xw, &attributes)) return false;
    // Only the 24-bit layout that the frame already has, at the screen's depth (its default
    // context draws there), and only unscaled. SDL may give the window a direct-colour visual:
    // its colour map is the identity unless a gamma ramp was set, as for SDL's own surface.
    const Visual* visual = attributes.visual;
    if (attributes.width != width || attributes.height != height || attributes.depth != 24 || !visual ||
        attributes.depth != DefaultDepthOfScreen(attributes.screen) ||
        (visual->c_class != TrueColor && visual->c_class != DirectColor) ||
        visual->red_mask != 0xFF0000 || visual->green_mask != 0x00FF00 || visual->blue_mask != 0x0000FF)
        return false;
    XImage* image = XCreateImage(display, attributes.visual, 24, ZPixmap, 0,
                                 static_cast<char*>(const_cast<void*>(pixels)), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, pitch);
    if (!image) return false;
    image->byte_order = LSBFirst;  // the frame's words as this machine stores them
    XPutImage(display, xw, DefaultGCOfScreen(attributes.screen), image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    image->data = nullptr;  // the frame stays the caller's
    XDestroyImage(image);
    XFlush(display);
    return true;
}

}  // namespace compat::detail

#else

namespace compat::detail {
void X11WatchWindows() {}
void X11TranslateEvent(const SDL_SysWMmsg&) {}
bool X11PutFrame(SDL_Window*, const void*, int, int, int) { return false; }
}  // namespace compat::detail

#endif
