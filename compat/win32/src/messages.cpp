// The message queue, dispatch, default processing and registered messages.
#include "window_internal.h"

#include "win32/time.h"

#include <algorithm>
#include <chrono>

using namespace compat::detail;

namespace {

// Both values belong to the message this thread last removed; a peek without PM_REMOVE leaves them
// unchanged.
thread_local DWORD t_lastMessageTime = 0;
thread_local DWORD t_lastMessagePos = 0;

// Both bounds are inclusive, and 0 with 0 means no filter.
bool InFilter(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

// A null filter accepts everything, while -1 accepts only messages that have no window.
bool HwndMatches(HWND filter, HWND hwnd) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return hwnd == nullptr;
    return filter == hwnd;
}

// The mouse wheel messages have higher codes and fall outside this range.
bool IsMouseButtonOrMove(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK; }

// Packs x into the low word and y into the high word: (100, 50) becomes 0x00320064.
void Remember(const MSG& m) {
    t_lastMessageTime = m.time;
    t_lastMessagePos = static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
}

}  // namespace

namespace compat::detail {

// Time and cursor position are taken when the message is queued, so GetMessageTime and
// GetMessagePos tell about that moment and not about when it is handled.
void Enqueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& sys = System();
    POINT pt = CursorPosition();
    {
        std::lock_guard lock(sys.mutex);
        sys.queue.push_back(MSG{hwnd, msg, wParam, lParam, timeGetTime(), pt});
    }
    sys.queueChanged.notify_all();
}

}  // namespace compat::detail

// Searches in a fixed order: queued messages first, then a pending quit, then windows that need
// painting. WM_QUIT therefore shows up only once no queued message matches, and WM_PAINT only when
// there is neither. With no match, *msg is left untouched.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // These calls come before the search and outside the lock, so whatever they queue can be found
    // by this same call.
    if (SdlActive()) PumpSdlEvents();
    DeliverCloseSignal();
    PollBroadcast();
    auto& sys = System();
    MSG found{};
    bool have = false;
    {
        std::lock_guard lock(sys.mutex);
        // The sweep ends at the first match, so messages of vanished windows behind it stay queued
        // until a later call.
        for (auto it = sys.queue.begin(); it != sys.queue.end();) {
            // Messages of windows that are gone are dropped.
            if (it->hwnd && !FindRecord(it->hwnd)) {
                it = sys.queue.erase(it);
                continue;
            }
            if (HwndMatches(hwnd, it->hwnd) && InFilter(it->message, filterMin, filterMax)) {
                found = *it;
                have = true;
                // Erasing invalidates the iterator, so the message is copied first and the loop is
                // left right after.
                if (removeFlags & PM_REMOVE) sys.queue.erase(it);
                break;
            }
            ++it;
        }
        // WM_QUIT belongs to no window, so a filter for one particular window hides it and it
        // stays pending.
        if (!have && sys.quitPosted && InFilter(WM_QUIT, filterMin, filterMax) &&
            (hwnd == nullptr || hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))) {
            found = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(sys.quitCode), 0, timeGetTime(), CursorPosition()};
            have = true;
            if (removeFlags & PM_REMOVE) sys.quitPosted = false;
        }
        if (!have && InFilter(WM_PAINT, filterMin, filterMax)) {
            // WM_PAINT stays until the window is validated (BeginPaint or the default processing).
            for (HWND h : sys.order) {
                const WindowRecord* w = FindRecord(h);
                // Hidden and minimized windows are passed over with needsPaint still set, so their
                // paint comes once they are shown again.
                if (w && w->needsPaint && (w->style & WS_VISIBLE) && !w->minimized && HwndMatches(hwnd, h)) {
                    found = MSG{h, WM_PAINT, 0, 0, timeGetTime(), CursorPosition()};
                    have = true;
                    break;
                }
            }
        }
    }
    if (!have) return FALSE;
    *msg = found;
    // From here on the mutex is released, which matters because WM_SETCURSOR below runs a window
    // procedure.
    if (removeFlags & PM_REMOVE) {
        Remember(found);
        UpdateSyncKeyState(found);
        // The cursor shape is asked for before each mouse message, as the system does.
        if (found.hwnd && IsMouseButtonOrMove(found.message) && GetCapture() != found.hwnd)
            SendMessageW(found.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(found.hwnd),
                         MAKELPARAM(HTCLIENT, found.message));
    }
    return TRUE;
}

// Returns FALSE for WM_QUIT and -1 for a null msg, so a loop that only tests for nonzero would go
// on after the error.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto& sys = System();
    for (;;) {
        if (PeekMessageW(msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // A notification sent between the peek and this lock is missed; the timeout limits the
        // delay, and the loop peeks again whatever ended the wait.
        std::unique_lock lock(sys.mutex);
        // Short waits: SDL input and other processes do not signal the condition.
        sys.queueChanged.wait_for(lock, std::chrono::milliseconds(10));
    }
}

// Produces only control characters. Other key presses return TRUE with no character queued.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const int vk = static_cast<int>(msg->wParam);
        // Ctrl with a letter gives its place in the alphabet: for Ctrl+C, 'C' - 'A' + 1 is 3. Ctrl
        // with Alt is left out, as that pair stands for AltGr on many layouts. GetKeyState gives
        // the modifiers as of the messages removed so far, not as they are now.
        wchar_t ch = 0;
        if (vk == VK_BACK)
            ch = 0x08;
        else if (vk == VK_TAB)
            ch = 0x09;
        else if (vk == VK_RETURN)
            ch = 0x0D;
        else if (vk == VK_ESCAPE)
            ch = 0x1B;
        else if (vk >= 'A' && vk <= 'Z' && (GetKeyState(VK_CONTROL) & 0x8000) && !(GetKeyState(VK_MENU) & 0x8000))
            ch = static_cast<wchar_t>(vk - 'A' + 1);
        // The character joins the end of the queue, behind messages that are already waiting.
        if (ch) Enqueue(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), msg->lParam);
        return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: return TRUE;
    default: return FALSE;
    }
}

// A message without a window, or whose window has gone since it was fetched, is dropped with 0.
LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd || !IsWindow(msg->hwnd)) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows()) Enqueue(h, msg, wParam, lParam);
        // Registered messages lie in this range. Their ids come from this process's own counter,
        // so other processes are addressed by name. The name is copied under the lock and sent
        // after it.
        if (msg >= 0xC000 && msg <= 0xFFFF) {
            std::wstring name;
            {
                auto& sys = System();
                std::lock_guard lock(sys.mutex);
                auto it = sys.registeredNames.find(msg);
                if (it != sys.registeredNames.end()) name = it->second;
            }
            if (!name.empty()) SendBroadcast(name, wParam, lParam);
        }
        return TRUE;
    }
    // A null window is allowed and queues a message that belongs to no window.
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(1400u);
        return FALSE;
    }
    Enqueue(hwnd, msg, wParam, lParam);
    return TRUE;
}

// Goes straight to CallProc and past the queue, so the message time and the key state of
// GetKeyState do not change. Unlike PostMessageW, a broadcast here does not go on to
// SendBroadcast.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows()) CallProc(h, msg, wParam, lParam);
        return 0;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(1400u);
        return 0;
    }
    return CallProc(hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // FALSE here would refuse the creation of the window.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // The paint request must be cleared, or PeekMessageW would keep reporting WM_PAINT for this
    // window.
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    case WM_ERASEBKGND: return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_MOUSEACTIVATE: return 1;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_SETCURSOR: {
        HCURSOR classCursor = nullptr;
        {
            auto& sys = System();
            std::lock_guard lock(sys.mutex);
            if (const WindowRecord* w = FindRecord(hwnd)) classCursor = w->classCursor;
        }
        if (LOWORD(lParam) == HTCLIENT && classCursor) {
            SetCursor(classCursor);
            return TRUE;
        }
        return FALSE;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && IsWindow(hwnd)) SetFocus(hwnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window.
        if (wParam == VK_F4 && (lParam & (1 << 29))) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are reserved for the system and masked off: 0xF063 becomes 0xF060,
        // which is SC_CLOSE.
        switch (wParam & 0xFFF0) {
        // WM_CLOSE goes to the window's own procedure first, which may refuse it; the window is
        // destroyed only if the message comes back to the default case above.
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
        }
    default: return 0;
    }
}

// Sets a flag instead of queueing a message, which is what lets queued messages go first. A second
// call before WM_QUIT is removed replaces the exit code.
void PostQuitMessage(int exitCode) {
    auto& sys = System();
    {
        std::lock_guard lock(sys.mutex);
        sys.quitPosted = true;
        sys.quitCode = exitCode;
    }
    sys.queueChanged.notify_all();
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT id = 0;
    {
        auto& sys = System();
        std::lock_guard lock(sys.mutex);
        // The result of Lower is the lookup key, while registeredNames keeps the spelling of the
        // first registration for broadcasts.
        std::wstring key = Lower(name);
        auto it = sys.registered.find(key);
        if (it != sys.registered.end()) return it->second;
        // Checked after the lookup, so names already registered still resolve when the ids have
        // run out.
        if (sys.nextRegistered > 0xFFFF) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        id = sys.nextRegistered++;
        sys.registered[key] = id;
        sys.registeredNames[id] = name;
    }
    // From now on this process can hear the message from others.
    StartBroadcastListener();
    return id;
}

LONG GetMessageTime() { return static_cast<LONG>(t_lastMessageTime); }
DWORD GetMessagePos() { return t_lastMessagePos; }

namespace compat {

void InjectMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { Enqueue(hwnd, msg, wParam, lParam); }

// The order matters: wasDown is read before SetKeyDown overwrites it, Alt and Ctrl after it, so
// that a modifier's own press counts. X with Alt held gives WM_SYSKEYDOWN, but WM_KEYDOWN if Ctrl
// is held too.
void InjectKey(HWND hwnd, int virtualKey, bool down) {
    const bool wasDown = (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
    SetKeyDown(virtualKey, down);
    const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
    const bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    // The Alt codes are listed because on their release alt is already false, yet the message must
    // still be WM_SYSKEYUP.
    const bool sys = (alt && !ctrl) || virtualKey == VK_F10 || virtualKey == VK_MENU || virtualKey == VK_LMENU ||
                     virtualKey == VK_RMENU;
    const UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    Enqueue(hwnd, msg, static_cast<WPARAM>(virtualKey), KeyLParam(virtualKey, down, wasDown));
}

// Leaves out a pending quit and due paints, which are not in the queue, but counts messages of
// vanished windows until PeekMessageW drops them.
size_t PendingMessageCount() {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    return sys.queue.size();
}

}  // namespace compat
