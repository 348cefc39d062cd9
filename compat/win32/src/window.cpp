// Windows and window classes: our own records, mirrored by SDL windows when there is video.
#include "window_internal.h"

#include <algorithm>
#include <atomic>
#include <cwctype>

#include <unistd.h>

namespace compat::detail {

namespace {

// Numbers start at 1, so a 0 in t_threadNumber means none has been given yet.
std::atomic<DWORD> g_nextThreadNumber{1};
thread_local DWORD t_threadNumber = 0;

#define ERROR_INVALID_WINDOW_HANDLE_ 1400u
#define ERROR_CLASS_ALREADY_EXISTS_ 1410u
#define ERROR_CLASS_DOES_NOT_EXIST_ 1411u
#define ERROR_CANNOT_FIND_WND_CLASS_ 1407u

// Messages to send once the lock is released, in order.
struct Outbox {
    // Window procedures may call back into these functions, so messages are gathered under the
    // lock and sent without it.
    std::vector<MSG> msgs;
    void add(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { msgs.push_back(MSG{hwnd, msg, wParam, lParam, 0, {}}); }
    void send() {
        // CallProc looks the window up anew for each message. If an earlier message destroyed the
        // window, its old procedure is not called.
        for (const MSG& m : msgs) CallProc(m.hwnd, m.message, m.wParam, m.lParam);
        msgs.clear();
    }
};

LPARAM ClientSizeLParam(const WindowRecord& w) {
    RECT c = ClientRectScreen(w);
    // Width goes in the low word and height in the high word: 640 by 480 packs to 0x01E00280.
    return MAKELPARAM(c.right - c.left, c.bottom - c.top);
}

LPARAM ClientOriginLParam(const WindowRecord& w) {
    RECT c = ClientRectScreen(w);
    // Screen coordinates, left in the low word and top in the high word. Each is cut to 16 bits,
    // so a reader must sign-extend them for places left of or above the origin.
    return MAKELPARAM(c.left, c.top);
}

void SetLastErrorInvalidWindow() { SetLastError(ERROR_INVALID_WINDOW_HANDLE_); }

}  // namespace

WindowSystem& System() {
    static WindowSystem* s = new WindowSystem();  // lives until exit: windows outlive statics
    return *s;
}

DWORD CurrentThreadNumber() {
    // Assigned on first use and kept for the thread's life. Windows store it as their threadId.
    if (t_threadNumber == 0) t_threadNumber = g_nextThreadNumber++;
    return t_threadNumber;
}

WindowRecord* FindRecord(HWND hwnd) {
    auto& sys = System();
    // Takes no lock: the caller must hold sys.mutex and must not use the pointer after releasing
    // it, since the window may then be destroyed.
    auto it = sys.windows.find(hwnd);
    return it == sys.windows.end() ? nullptr : &it->second;
}

bool TakeFailure(FailingCall call) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    // Erasing both tests and uses up the request, so an ordered failure hits one call. This takes
    // the lock itself, which is why callers run it before locking.
    return sys.failNext.erase(call) > 0;
}

// A window with a parent but without WS_CHILD still counts as top-level.
bool IsTopLevel(const WindowRecord& w) { return (w.style & WS_CHILD) == 0; }

RECT ClientRectScreen(const WindowRecord& w) {
    // A minimised window has an empty client area at its top left corner.
    if (w.minimized) return RECT{w.rect.left, w.rect.top, w.rect.left, w.rect.top};
    RECT in = FrameInsets(w.style, w.exStyle);
    // With insets 8, 31, 8, 8 the window rectangle 0, 0, 656, 519 gives the client area 8, 31,
    // 648, 511, which is 640 by 480.
    RECT c{w.rect.left + in.left, w.rect.top + in.top, w.rect.right - in.right, w.rect.bottom - in.bottom};
    // A window smaller than its frame gets an empty client area, never a negative one.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

std::vector<HWND> TopLevelWindows() {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    std::vector<HWND> out;
    // Follows sys.order, where BringWindowToTop moves a window to the end, so the topmost comes
    // last.
    for (HWND h : sys.order) {
        const WindowRecord* w = FindRecord(h);
        if (w && IsTopLevel(*w)) out.push_back(h);
    }
    return out;
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        auto& sys = System();
        std::lock_guard lock(sys.mutex);
        // The procedure is copied under the lock and called without it, so it may destroy its
        // window or replace itself while running.
        if (const WindowRecord* w = FindRecord(hwnd)) proc = w->proc;
    }
    if (!proc) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return proc(hwnd, msg, wParam, lParam);
}

void Activate(HWND hwnd) {
    auto& sys = System();
    Outbox out;
    {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        // Activating the foreground window again sends nothing, so repeated requests cause no
        // message loops.
        if (!w || sys.foreground == hwnd) return;
        HWND previous = sys.foreground;
        if (previous && FindRecord(previous)) out.add(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
        // Only the change from an inactive to an active program is announced, and it goes to every
        // top-level window. A switch between two of our own windows skips this.
        if (!sys.appActive) {
            sys.appActive = true;
            for (HWND h : sys.order)
                if (const WindowRecord* t = FindRecord(h); t && IsTopLevel(*t)) out.add(h, WM_ACTIVATEAPP, TRUE, 0);
        }
        // The state is complete before any message goes out, so a handler that asks for the
        // foreground or focus window sees the new one.
        sys.foreground = hwnd;
        out.add(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
        // Focus goes to the activated window itself, even when one of its children held it before.
        if (sys.focus != hwnd) {
            if (sys.focus && FindRecord(sys.focus)) out.add(sys.focus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
            HWND oldFocus = sys.focus;
            sys.focus = hwnd;
            out.add(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(oldFocus), 0);
        }
    }
    out.send();
}

void DeactivateApp() {
    auto& sys = System();
    Outbox out;
    {
        std::lock_guard lock(sys.mutex);
        // A second loss of activation is ignored, so windows get one WM_ACTIVATEAPP FALSE for each
        // time the program was active.
        if (!sys.appActive) return;
        sys.appActive = false;
        HWND fg = sys.foreground;
        sys.foreground = nullptr;
        // Zero for the other window: activation goes outside the program, and no window of ours
        // takes over.
        if (fg && FindRecord(fg)) out.add(fg, WM_ACTIVATE, WA_INACTIVE, 0);
        if (sys.focus && FindRecord(sys.focus)) out.add(sys.focus, WM_KILLFOCUS, 0, 0);
        sys.focus = nullptr;
        for (HWND h : sys.order)
            if (const WindowRecord* t = FindRecord(h); t && IsTopLevel(*t)) out.add(h, WM_ACTIVATEAPP, FALSE, 0);
    }
    out.send();
}

std::wstring Lower(const std::wstring& text) {
    std::wstring out(text);
    // Class names are matched without regard to case, so the class table is keyed by this form.
    // Each lookup must use it too.
    for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

}  // namespace compat::detail

using namespace compat::detail;

namespace compat {

RECT FrameInsets(DWORD style, DWORD /*exStyle*/) {
    if (style & WS_CHILD) {
        // Child windows have at most a one-pixel border, and a caption style on them adds no
        // height.
        int b = (style & WS_BORDER) ? 1 : 0;
        return RECT{b, b, b, b};
    }
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together. A plain test for nonzero would
    // take a bare border for a caption.
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    LONG border = 0;
    if (style & WS_THICKFRAME)
        border = 8;
    else if (caption || (style & WS_DLGFRAME))
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    // A sizable window with a caption gets 8 + 23 = 31 at the top and 8 on the other sides. A
    // fixed one with a caption gets 26 and 3.
    const LONG top = border + (caption ? 23 : 0);
    return RECT{border, top, border, border};
}

WindowInfo GetWindowInfo(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    WindowInfo info;
    const WindowRecord* w = FindRecord(hwnd);
    if (!w) return info;
    // Set only once the record is found. For an unknown handle the caller gets the default info.
    info.exists = true;
    info.className = w->className;
    info.title = w->title;
    info.style = w->style;
    info.exStyle = w->exStyle;
    info.rect = w->rect;
    info.client = ClientRectScreen(*w);
    info.visible = (w->style & WS_VISIBLE) != 0;
    info.minimized = w->minimized;
    info.maximized = w->maximized;
    info.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    info.sessionNotifications = w->sessionNotifications;
    info.needsPaint = w->needsPaint;
    info.foregroundRequests = w->foregroundRequests;
    info.bringToTopRequests = w->bringToTopRequests;
    return info;
}

std::vector<HWND> GetTopLevelWindows() { return TopLevelWindows(); }

EXECUTION_STATE GetRecordedExecutionState() {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    return sys.executionState;
}

void FailNextCall(FailingCall call) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    sys.failNext.insert(call);
}

void ResetWindowSystem() {
    auto& sys = System();
    {
        std::lock_guard lock(sys.mutex);
        // The records hold the SDL windows, so these must go before the records are cleared. No
        // window messages are sent on this path.
        for (auto& [h, w] : sys.windows) SdlDestroyWindow(w);
        sys.windows.clear();
        sys.order.clear();
        sys.classes.clear();
        sys.queue.clear();
        sys.quitPosted = false;
        sys.quitCode = 0;
        // sys.nextHandle is left alone, so handles from before the reset do not come to name new
        // windows.
        sys.foreground = sys.focus = sys.capture = nullptr;
        sys.appActive = false;
        sys.failNext.clear();
        sys.executionState = ES_CONTINUOUS;
    }
    // These run after the lock is released.
    ResetInputState();
    ResetCursorState();
    ResetClipboard();
    ResetDisplay();
}

SDL_Window* GetSdlWindow(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    // The record can outlast its SDL window. sdlGone then keeps the old pointer from being handed
    // out.
    return w && !w->sdlGone ? w->sdl : nullptr;
}

}  // namespace compat

// ---- classes ----

ATOM RegisterClassW(const WNDCLASSW* wc) {
    // The order matters: a small integer in place of a name is no pointer, so it must be ruled out
    // before the first character is read.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (TakeFailure(compat::FailingCall::RegisterClass)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    std::wstring key = Lower(wc->lpszClassName);
    // Names differing only in case collide here, and the first registration stays as it was.
    if (sys.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS_);
        return 0;
    }
    ClassRecord c;
    c.name = wc->lpszClassName;
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    c.instance = wc->hInstance;
    c.icon = wc->hIcon;
    c.cursor = wc->hCursor;
    c.background = wc->hbrBackground;
    sys.classes[key] = c;
    // Incremented under sys.mutex, so a plain static is enough. Starting at 0xC000 keeps 0 free to
    // mean failure.
    static ATOM nextAtom = 0xC000;
    return nextAtom++;
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The size and small icon fields have no place in WNDCLASSW and are dropped.
    WNDCLASSW c{wc->style,   wc->lpfnWndProc, wc->cbClsExtra,    wc->cbWndExtra,   wc->hInstance,
                wc->hIcon,   wc->hCursor,     wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName};
    return RegisterClassW(&c);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    if (!className || IS_INTRESOURCE(className)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    std::wstring key = Lower(className);
    if (!sys.classes.count(key)) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST_);
        return FALSE;
    }
    // A class must outlive its windows. They keep the name as it was registered, so it is lowered
    // again for the comparison.
    for (auto& [h, w] : sys.windows)
        if (Lower(w.className) == key) {
            SetLastError(1412u);  // class still has windows
            return FALSE;
        }
    sys.classes.erase(key);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* out) {
    if (!className || IS_INTRESOURCE(className) || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    auto it = sys.classes.find(Lower(className));
    if (it == sys.classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS_);
        return FALSE;
    }
    // The extra byte counts and menu name are not recorded, so they come back as zero and null.
    // The returned name is the caller's own pointer.
    const ClassRecord& c = it->second;
    *out = WNDCLASSW{c.style, c.proc, 0, 0, c.instance, c.icon, c.cursor, c.background, nullptr, className};
    return TRUE;
}

// ---- windows ----

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    if (!className || IS_INTRESOURCE(className)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (TakeFailure(compat::FailingCall::CreateWindow)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto& sys = System();
    HWND hwnd = nullptr;
    {
        std::lock_guard lock(sys.mutex);
        auto it = sys.classes.find(Lower(className));
        if (it == sys.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS_);
            return nullptr;
        }
        // The parent must exist, whether or not the new window is a child.
        if (parent && !FindRecord(parent)) {
            SetLastErrorInvalidWindow();
            return nullptr;
        }
        // CW_USEDEFAULT in x or width decides for its partner too: y and height are then ignored,
        // and the window starts at 0, 0 or with no size.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
        WindowRecord w;
        hwnd = reinterpret_cast<HWND>(sys.nextHandle);
        sys.nextHandle += 4;
        w.handle = hwnd;
        w.className = it->second.name;
        // The window gets its own copy, so replacing it through SetWindowLongPtrW affects this
        // window and not the class.
        w.proc = it->second.proc;
        w.classStyle = it->second.style;
        w.classCursor = it->second.cursor;
        w.parent = parent;
        w.style = style & ~WS_VISIBLE;  // shown below, with its messages
        w.exStyle = exStyle;
        // Negative sizes count as 0, so right is never less than left, nor bottom less than top.
        w.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w.normalRect = w.rect;
        w.title = windowName ? windowName : L"";
        w.threadId = CurrentThreadNumber();
        sys.windows[hwnd] = w;
        sys.order.push_back(hwnd);
        // w was copied into the table, so SDL must work on the stored record for its changes to
        // last.
        WindowRecord& rec = sys.windows[hwnd];
        if (IsTopLevel(rec)) SdlCreateWindow(rec);
    }
    // Carries the requested style with WS_VISIBLE still in it, and the position and size after
    // defaults were filled in.
    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, className,
                     exStyle};
    // The record already exists, so handlers can use the handle. A zero from WM_NCCREATE or -1
    // from WM_CREATE refuses the window, and after the first refusal WM_CREATE is not sent.
    if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        // Set after DestroyWindow, whose handlers may change the last error.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LPARAM size = 0, origin = 0;
    {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w) return nullptr;  // destroyed by its own creation messages
        size = ClientSizeLParam(*w);
        origin = ClientOriginLParam(*w);
    }
    // Sent even for a hidden window, so the program knows its client size before it is first
    // shown.
    CallProc(hwnd, WM_SIZE, SIZE_RESTORED, size);
    CallProc(hwnd, WM_MOVE, 0, origin);
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    // Sizing or showing handlers may have destroyed the window, and the caller must not get a dead
    // handle.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    auto& sys = System();
    {
        std::lock_guard lock(sys.mutex);
        if (!FindRecord(hwnd)) {
            SetLastErrorInvalidWindow();
            return FALSE;
        }
    }
    // Children first, as Windows does.
    std::vector<HWND> children;
    {
        std::lock_guard lock(sys.mutex);
        // Gathered into a list first, because each nested DestroyWindow changes sys.order. Windows
        // with this parent are included even without WS_CHILD.
        for (HWND h : sys.order)
            if (const WindowRecord* w = FindRecord(h); w && w->parent == hwnd) children.push_back(h);
    }
    for (HWND c : children) DestroyWindow(c);
    bool wasForeground = false;
    {
        std::lock_guard lock(sys.mutex);
        wasForeground = sys.foreground == hwnd;
    }
    // Done before WM_DESTROY, so the window still learns in working order that it lost activation
    // and focus.
    if (wasForeground) DeactivateApp();
    // The record stays through both messages, so handlers can still read the window's user data or
    // title.
    CallProc(hwnd, WM_DESTROY, 0, 0);
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        // A handler may have called DestroyWindow on this window itself. The cleanup is then
        // already done, and the call still succeeds.
        if (!w) return TRUE;
        SdlDestroyWindow(*w);
        sys.windows.erase(hwnd);
        sys.order.erase(std::remove(sys.order.begin(), sys.order.end(), hwnd), sys.order.end());
        if (sys.focus == hwnd) sys.focus = nullptr;
        if (sys.foreground == hwnd) sys.foreground = nullptr;
        if (sys.capture == hwnd) sys.capture = nullptr;
        // Queued messages for the window go with it, so the message loop does not deliver to a
        // dead handle.
        sys.queue.erase(std::remove_if(sys.queue.begin(), sys.queue.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                        sys.queue.end());
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    return FindRecord(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    return (w && (w->style & WS_VISIBLE)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    return (w && w->minimized) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    return (w && w->maximized) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    auto& sys = System();
    Outbox out;
    // The return value tells whether the window was visible before, not whether the call worked.
    bool wasVisible = false;
    bool activate = false;
    bool deactivate = false;
    bool maximize = false;
    {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w) {
            SetLastErrorInvalidWindow();
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        const bool top = IsTopLevel(*w);
        switch (cmd) {
        case SW_HIDE:
            if (wasVisible) {
                w->style &= ~WS_VISIBLE;
                out.add(hwnd, WM_SHOWWINDOW, FALSE, 0);
                // Only noted here. Changing the activation sends messages, so it waits until the
                // lock is released.
                deactivate = sys.foreground == hwnd;
            }
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            if (!wasVisible) out.add(hwnd, WM_SHOWWINDOW, TRUE, 0);
            w->style |= WS_VISIBLE;
            if (!w->minimized) {
                // A maximised window saved its normal place when it was maximised. Saving again
                // would replace that with the maximised rectangle.
                if (!w->maximized) w->normalRect = w->rect;
                // The maximised flag is left as it is. A later SW_RESTORE clears both flags and
                // goes to normalRect.
                w->minimized = true;
                w->style |= WS_MINIMIZE;
                out.add(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
                deactivate = top && sys.foreground == hwnd;
            }
            break;
        case SW_MAXIMIZE:
            if (!wasVisible) out.add(hwnd, WM_SHOWWINDOW, TRUE, 0);
            w->style |= WS_VISIBLE;
            maximize = !w->maximized;
            activate = top;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            if (!wasVisible) out.add(hwnd, WM_SHOWWINDOW, TRUE, 0);
            w->style |= WS_VISIBLE;
            if (w->minimized || w->maximized) {
                // The flags must be cleared before the sizes below are worked out, since a
                // minimised window reports an empty client area.
                w->minimized = false;
                w->maximized = false;
                w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                w->rect = w->normalRect;
                out.add(hwnd, WM_SIZE, SIZE_RESTORED, ClientSizeLParam(*w));
                out.add(hwnd, WM_MOVE, 0, ClientOriginLParam(*w));
            }
            w->needsPaint = true;
            activate = top;
            break;
        default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
            if (!wasVisible) {
                out.add(hwnd, WM_SHOWWINDOW, TRUE, 0);
                w->style |= WS_VISIBLE;
                w->needsPaint = true;
            }
            // The other two commands show the window and leave the activation alone. Children are
            // never activated.
            activate = top && cmd == SW_SHOW;
            break;
        }
        // SDL follows once the record holds its new state, still under the lock so that no other
        // change comes between.
        SdlSyncWindow(*w);
    }
    // Sending also empties the outbox, so the maximising step below can use it again.
    out.send();
    if (maximize) {
        // The window asks for its maximised place first (WM_GETMINMAXINFO).
        MINMAXINFO mmi{};
        RECT work = compat::GetWorkArea();
        RECT in{};
        {
            std::lock_guard lock(sys.mutex);
            if (WindowRecord* w = FindRecord(hwnd)) in = compat::FrameInsets(w->style, w->exStyle);
        }
        // The frame hangs over the edges so that the client area fills the work area. With insets
        // 8, 31, 8, 8 and a work area of 1920 by 1040 at the origin, the window goes to -8, -31
        // and measures 1936 by 1079.
        mmi.ptMaxPosition = POINT{work.left - in.left, work.top - in.top};
        mmi.ptMaxSize = POINT{work.right - work.left + in.left + in.right, work.bottom - work.top + in.top + in.bottom};
        mmi.ptMaxTrackSize = mmi.ptMaxSize;
        // The procedure may change these proposals. Its position and size are used, while a
        // changed ptMaxTrackSize has no effect.
        CallProc(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        {
            std::lock_guard lock(sys.mutex);
            // Looked up again, because the window may have been destroyed during WM_GETMINMAXINFO.
            if (WindowRecord* w = FindRecord(hwnd)) {
                // For a minimised window normalRect was already saved when it was minimised.
                if (!w->minimized) w->normalRect = w->rect;
                w->minimized = false;
                w->maximized = true;
                w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
                w->rect = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                               mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
                w->needsPaint = true;
                out.add(hwnd, WM_SIZE, SIZE_MAXIMIZED, ClientSizeLParam(*w));
                out.add(hwnd, WM_MOVE, 0, ClientOriginLParam(*w));
                SdlSyncWindow(*w);
            }
        }
        out.send();
    }
    // Last of all, so windows hear of their new visibility and size before activation changes.
    if (deactivate) DeactivateApp();
    if (activate) Activate(hwnd);
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    bool paint = false;
    {
        auto& sys = System();
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w) return FALSE;
        // A hidden window is not painted, and its request stays pending. The flag is only read
        // here, not cleared.
        paint = w->needsPaint && (w->style & WS_VISIBLE);
    }
    if (paint) CallProc(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    if (!w) {
        SetLastErrorInvalidWindow();
        return 0;
    }
    switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_USERDATA: return w->userData;
    // This is the window's current procedure, which may differ from the one its class was
    // registered with.
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    if (TakeFailure(compat::FailingCall::SetWindowLong)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    WindowRecord* w = FindRecord(hwnd);
    if (!w) {
        SetLastErrorInvalidWindow();
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWL_STYLE: {
        previous = static_cast<LONG_PTR>(w->style);
        // These two bits mirror the minimised and maximised state, so the caller's values for them
        // are ignored. Writing back a style read earlier cannot undo a minimise.
        const DWORD keep = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
        w->style = (static_cast<DWORD>(value) & ~(WS_MINIMIZE | WS_MAXIMIZE)) | keep;
        // Making a window visible through its style asks for a paint but sends no WM_SHOWWINDOW
        // and does not activate it.
        if ((w->style & WS_VISIBLE) && !(previous & WS_VISIBLE)) w->needsPaint = true;
        SdlSyncWindow(*w);
        break;
    }
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(w->exStyle);
        // The topmost bit only moves through SetWindowPos.
        w->exStyle = (static_cast<DWORD>(value) & ~WS_EX_TOPMOST) | (w->exStyle & WS_EX_TOPMOST);
        break;
    case GWL_USERDATA:
        previous = w->userData;
        w->userData = value;
        break;
    case GWL_WNDPROC:
        // A replacement procedure needs this value to pass on the messages it does not handle.
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    // A previous value of 0 looks the same as a failure, so the return value alone does not tell
    // them apart.
    return previous;
}

// Narrows the result to a LONG. Where pointers are wider, procedures and pointers in the user data
// need the Ptr form.
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    // Styles are unsigned bit sets carried in a LONG.
    LONG_PTR v = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value;
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, v));
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (TakeFailure(compat::FailingCall::SetWindowPos)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto& sys = System();
    Outbox out;
    bool show = false, hide = false, activate = false;
    {
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w) {
            SetLastErrorInvalidWindow();
            return FALSE;
        }
        // Only the topmost bit is taken from insertAfter. Another window given there does not
        // change sys.order.
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~WS_EX_TOPMOST;
        }
        // For a minimised window the new place applies to normalRect. It takes effect on restore,
        // and no messages go out now.
        RECT r = w->minimized ? w->normalRect : w->rect;
        const LONG oldW = r.right - r.left, oldH = r.bottom - r.top;
        RECT n = r;
        // Moving keeps the size, and sizing then works from the moved corner, so either flag can
        // be left out alone. Moving 10, 10, 110, 60 to 0, 0 with SWP_NOSIZE gives 0, 0, 100, 50.
        if (!(flags & SWP_NOMOVE)) n = RECT{x, y, x + oldW, y + oldH};
        if (!(flags & SWP_NOSIZE)) {
            n.right = n.left + std::max(cx, 0);
            n.bottom = n.top + std::max(cy, 0);
        }
        const bool moved = n.left != r.left || n.top != r.top;
        const bool sized = (n.right - n.left) != oldW || (n.bottom - n.top) != oldH;
        if (w->minimized) {
            w->normalRect = n;
        } else {
            // A maximised window that is moved or resized becomes a normal one at the new place. A
            // call that changes nothing leaves it maximised.
            if (moved || sized) w->maximized = false, w->style &= ~WS_MAXIMIZE;
            w->rect = n;
            // After a change of style the outer rectangle can stay the same while the client area
            // does not, so SWP_FRAMECHANGED forces both messages.
            if (sized || (flags & SWP_FRAMECHANGED)) out.add(hwnd, WM_SIZE, SIZE_RESTORED, ClientSizeLParam(*w));
            if (moved || (flags & SWP_FRAMECHANGED)) out.add(hwnd, WM_MOVE, 0, ClientOriginLParam(*w));
            if (sized) w->needsPaint = true;
        }
        show = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
        hide = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
        // show counts as visible because the window is shown below, before it is activated.
        activate = !(flags & SWP_NOACTIVATE) && IsTopLevel(*w) && ((w->style & WS_VISIBLE) || show) &&
                   sys.foreground != hwnd && !w->minimized;
        SdlSyncWindow(*w);
    }
    out.send();
    // SW_SHOWNA keeps the showing free of activation, so SWP_NOACTIVATE holds for it too.
    if (show) ShowWindow(hwnd, SW_SHOWNA);
    if (hide) ShowWindow(hwnd, SW_HIDE);
    if (activate) Activate(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    // The repaint argument is ignored: a change of size marks the window for painting anyway.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The reverse of the client calculation: 0, 0, 640, 480 with a caption and sizing border
    // becomes -8, -31, 648, 488. A menu takes another 20 off the top.
    RECT in = compat::FrameInsets(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top + (menu ? 20 : 0);
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    if (!w || !rect) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    // Client coordinates start at 0, 0, so right and bottom are the width and height. Both are 0
    // while minimised.
    RECT c = ClientRectScreen(*w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    if (!w || !rect) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    *rect = w->rect;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    if (!w || !point) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    // The client origin includes the frame, so a window at 100, 100 with insets 8 and 31 maps
    // screen point 108, 131 to 0, 0.
    RECT c = ClientRectScreen(*w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    if (!w || !point) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    RECT c = ClientRectScreen(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    if (!w || !placement) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    placement->flags = 0;
    // Minimised is tested first because a window can carry both flags.
    placement->showCmd = w->minimized   ? SW_SHOWMINIMIZED
                         : w->maximized ? SW_SHOWMAXIMIZED
                         : (w->style & WS_VISIBLE) ? SW_SHOWNORMAL
                                                   : SW_HIDE;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    // The place the window would return to, which is its present rectangle only when it is neither
    // minimised nor maximised.
    placement->rcNormalPosition = (w->minimized || w->maximized) ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    WindowRecord* w = FindRecord(hwnd);
    if (!w) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    w->title = text ? text : L"";
    SdlSyncWindow(*w);
    return TRUE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    if (!w || !buffer || maxCount <= 0) return 0;
    // One place is kept for the terminator: a title of 10 characters with maxCount 5 copies 4 and
    // returns 4.
    int n = std::min<int>(static_cast<int>(w->title.size()), maxCount - 1);
    std::copy_n(w->title.data(), n, buffer);
    buffer[n] = L'\0';
    return n;
}

int GetWindowTextLengthW(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    // Leaves out the terminator, so a buffer for GetWindowTextW needs one more.
    return w ? static_cast<int>(w->title.size()) : 0;
}

HWND GetForegroundWindow() {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    return sys.foreground;
}

BOOL SetForegroundWindow(HWND hwnd) {
    {
        auto& sys = System();
        std::lock_guard lock(sys.mutex);
        WindowRecord* w = FindRecord(hwnd);
        if (!w) return FALSE;
        // Counts each request, even when the window is already in front and Activate has nothing
        // to do.
        w->foregroundRequests++;
        SdlRaiseWindow(*w);
    }
    // Called without the lock, as Activate takes it itself and then runs window procedures.
    Activate(hwnd);
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    WindowRecord* w = FindRecord(hwnd);
    if (!w) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    // This changes the stacking order only. Activation and focus stay, and no messages are sent.
    w->bringToTopRequests++;
    // Move it to the end of the stacking order.
    sys.order.erase(std::remove(sys.order.begin(), sys.order.end(), hwnd), sys.order.end());
    sys.order.push_back(hwnd);
    SdlRaiseWindow(*w);
    return TRUE;
}

HWND GetActiveWindow() { return GetForegroundWindow(); }

HWND SetActiveWindow(HWND hwnd) {
    // Read first, because Activate replaces it.
    HWND previous = GetForegroundWindow();
    if (!IsWindow(hwnd)) return nullptr;
    Activate(hwnd);
    return previous;
}

HWND GetFocus() {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    return sys.focus;
}

HWND SetFocus(HWND hwnd) {
    auto& sys = System();
    HWND previous = nullptr;
    {
        std::lock_guard lock(sys.mutex);
        previous = sys.focus;
        // An unknown window leaves the focus where it is. A null handle is allowed and takes the
        // focus from every window.
        if (hwnd && !FindRecord(hwnd)) return nullptr;
        if (previous == hwnd) return previous;
        // Set before the messages, so GetFocus inside either handler already gives the new window.
        sys.focus = hwnd;
    }
    // Checked again now that the lock is released, as the old window may have been destroyed
    // since.
    if (previous && IsWindow(previous)) CallProc(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

// Focus and activation are shared by all threads here, so there are no input states to join.
BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    const WindowRecord* w = FindRecord(hwnd);
    if (!w) return 0;
    if (processId) *processId = static_cast<DWORD>(getpid());
    // The number of the thread that created the window. It comes from CurrentThreadNumber, a
    // separate series from the ids of GetCurrentThreadId.
    return w->threadId;
}

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    EXECUTION_STATE previous = sys.executionState;
    // The flags are kept exactly as given and become the return value of the next call.
    sys.executionState = flags;
    SdlApplyExecutionState(flags);
    return previous;
}

BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    WindowRecord* w = FindRecord(hwnd);
    if (!w) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    // Only a mark on the record. Registering twice is harmless, and a single unregister clears it.
    w->sessionNotifications = true;
    return TRUE;
}

BOOL WTSUnRegisterSessionNotification(HWND hwnd) {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    WindowRecord* w = FindRecord(hwnd);
    if (!w) {
        SetLastErrorInvalidWindow();
        return FALSE;
    }
    w->sessionNotifications = false;
    return TRUE;
}
