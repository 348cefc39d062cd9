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
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <map>
#include <memory>
#include <mutex>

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

// Frame memory in X shared memory, by its address.
struct SharedFrame {
    Display* display = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    int width = 0, height = 0;
};
std::mutex g_sharedMutex;
std::map<const void*, std::unique_ptr<SharedFrame>>& SharedFrames() {
    static auto* frames = new std::map<const void*, std::unique_ptr<SharedFrame>>();
    return *frames;
}

// Set while the server is asked to attach a segment: a display that cannot (a remote one)
// answers with an error, which must not end the process.
bool g_attachFailed = false;
int OnAttachError(Display*, XErrorEvent*) {
    g_attachFailed = true;
    return 0;
}

// The window's attributes when a 32-bit XRGB frame of its size can go into it as it stands:
// 24 bits at the screen's depth (its default context draws there). SDL may give the window
// a direct-colour visual: its colour map is the identity unless a gamma ramp was set, as for
// SDL's own surface.
bool FrameFits(const XWindowAttributes& attributes, int width, int height) {
    const Visual* visual = attributes.visual;
    return attributes.width == width && attributes.height == height && attributes.depth == 24 && visual &&
           attributes.depth == DefaultDepthOfScreen(attributes.screen) &&
           (visual->c_class == TrueColor || visual->c_class == DirectColor) && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
}

bool X11Of(SDL_Window* window, Display*& display, Window& xw) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xw = info.info.x11.window;
    return display != nullptr;
}

// Called inside Xlib: no X requests from here.
int OnXError(Display* display, XErrorEvent* error) {
    const bool aboutWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (aboutWindow && WindowGone(error->resourceid)) return 0;
    // SDL follows up a window that went with requests about the parent it could no longer look
    // up (an id left unset): part of the same loss.
    if (aboutWindow && !GoneIds().empty()) return 0;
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

PutResult X11PutFrame(SDL_Window* window, const void* pixels, int width, int height, int pitch) {
    Display* display = nullptr;
    Window xw = 0;
    XWindowAttributes attributes;
    if (!X11Of(window, display, xw)) return PutResult::NotHere;
    // A window destroyed from outside answers with an error (and counts as gone from then on).
    if (!XGetWindowAttributes(display, xw, &attributes)) return PutResult::Gone;
    if (!FrameFits(attributes, width, height)) return PutResult::NotHere;
    {
        std::lock_guard lock(g_sharedMutex);
        auto it = SharedFrames().find(pixels);
        if (it != SharedFrames().end()) {
            const SharedFrame& frame = *it->second;
            if (frame.display != display || frame.width != width || frame.height != height || pitch != width * 4)
                return PutResult::NotHere;
            XShmPutImage(display, xw, DefaultGCOfScreen(attributes.screen), frame.image, 0, 0, 0, 0,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), False);
            // The next frame is drawn into the same memory: the server has read it first.
            XSync(display, False);
            return PutResult::Shown;
        }
    }
    XImage* image = XCreateImage(display, attributes.visual, 24, ZPixmap, 0,
                                 static_cast<char*>(const_cast<void*>(pixels)), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, pitch);
    if (!image) return PutResult::NotHere;
    image->byte_order = LSBFirst;  // the frame's words as this machine stores them
    XPutImage(display, xw, DefaultGCOfScreen(attributes.screen), image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    image->data = nullptr;  // the frame stays the caller's
    XDestroyImage(image);
    XFlush(display);
    return PutResult::Shown;
}

void* X11AcquireSharedFrame(SDL_Window* window, int width, int height) {
    Display* display = nullptr;
    Window xw = 0;
    XWindowAttributes attributes;
    if (!X11Of(window, display, xw) || !XShmQueryExtension(display)) return nullptr;
    if (!XGetWindowAttributes(display, xw, &attributes) || attributes.depth != 24 ||
        attributes.depth != DefaultDepthOfScreen(attributes.screen))
        return nullptr;
    // The image keeps the segment's address: the record stays where it is made.
    auto frame = std::make_unique<SharedFrame>();
    frame->display = display;
    frame->width = width;
    frame->height = height;
    frame->image = XShmCreateImage(display, attributes.visual, 24, ZPixmap, nullptr, &frame->segment,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!frame->image) return nullptr;
    auto drop = [&frame] {
        frame->image->data = nullptr;
        XDestroyImage(frame->image);
    };
    if (frame->image->bits_per_pixel != 32 || frame->image->bytes_per_line != width * 4) {
        drop();
        return nullptr;
    }
    frame->image->byte_order = LSBFirst;
    const std::size_t bytes = static_cast<std::size_t>(frame->image->bytes_per_line) * static_cast<std::size_t>(height);
    frame->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (frame->segment.shmid < 0) {
        drop();
        return nullptr;
    }
    void* memory = shmat(frame->segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(frame->segment.shmid, IPC_RMID, nullptr);
        drop();
        return nullptr;
    }
    frame->segment.shmaddr = static_cast<char*>(memory);
    frame->image->data = frame->segment.shmaddr;
    frame->segment.readOnly = True;
    XSync(display, False);
    g_attachFailed = false;
    XErrorHandler previous = XSetErrorHandler(&OnAttachError);
    const Bool attached = XShmAttach(display, &frame->segment);
    XSync(display, False);
    XSetErrorHandler(previous);
    // Goes when the last side detaches.
    shmctl(frame->segment.shmid, IPC_RMID, nullptr);
    if (!attached || g_attachFailed) {
        shmdt(memory);
        drop();
        return nullptr;
    }
    std::lock_guard lock(g_sharedMutex);
    SharedFrames()[memory] = std::move(frame);
    return memory;
}

void X11ReleaseSharedFrame(void* pixels) {
    std::unique_ptr<SharedFrame> frame;
    {
        std::lock_guard lock(g_sharedMutex);
        auto it = SharedFrames().find(pixels);
        if (it == SharedFrames().end()) return;
        frame = std::move(it->second);
        SharedFrames().erase(it);
    }
    // The display stays open for the process's life; X requests only from its thread.
    if (SdlActive()) {
        XShmDetach(frame->display, &frame->segment);
        XSync(frame->display, False);
    }
    frame->image->data = nullptr;
    XDestroyImage(frame->image);
    shmdt(frame->segment.shmaddr);
}

}  // namespace compat::detail

#else

namespace compat::detail {
void X11WatchWindows() {}
void X11TranslateEvent(const SDL_SysWMmsg&) {}
PutResult X11PutFrame(SDL_Window*, const void*, int, int, int) { return PutResult::NotHere; }
void* X11AcquireSharedFrame(SDL_Window*, int, int) { return nullptr; }
void X11ReleaseSharedFrame(void*) {}
}  // namespace compat::detail

#endif
