// Shared state of the window, message, input and cursor stand-ins (private to compat/win32).
#pragma once

#include "win32/cursor.h"
#include "win32/input.h"
#include "win32/messages.h"
#include "win32/window.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct SDL_SysWMmsg;

namespace compat::detail {

struct ClassRecord {
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

struct WindowRecord {
    HWND handle = nullptr;
    std::wstring className;
    WNDPROC proc = nullptr;
    UINT classStyle = 0;
    HCURSOR classCursor = nullptr;
    HWND parent = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};        // outer, screen coordinates
    RECT normalRect{};  // the rectangle to restore to
    std::wstring title;
    bool minimized = false;
    bool maximized = false;
    bool needsPaint = false;
    bool sessionNotifications = false;
    LONG_PTR userData = 0;
    int foregroundRequests = 0;
    int bringToTopRequests = 0;
    DWORD threadId = 0;
    SDL_Window* sdl = nullptr;
    bool sdlGone = false;  // its X window was destroyed from outside
};

struct WindowSystem {
    std::recursive_mutex mutex;
    std::condition_variable_any queueChanged;
    std::map<std::wstring, ClassRecord> classes;  // keyed by lower-case name
    std::map<HWND, WindowRecord> windows;
    std::vector<HWND> order;  // creation order
    std::uintptr_t nextHandle = 0x10000;
    std::deque<MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
    HWND foreground = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    bool appActive = false;
    std::map<std::wstring, UINT> registered;  // lower-case name -> id
    std::map<UINT, std::wstring> registeredNames;
    UINT nextRegistered = 0xC000;
    std::set<FailingCall> failNext;
    EXECUTION_STATE executionState = ES_CONTINUOUS;
};

WindowSystem& System();
DWORD CurrentThreadNumber();

// Window records (callers hold System().mutex).
WindowRecord* FindRecord(HWND hwnd);
bool TakeFailure(FailingCall call);
RECT ClientRectScreen(const WindowRecord& w);
bool IsTopLevel(const WindowRecord& w);

// Calls a window's procedure without holding the lock.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues a message with the current time (no window check).
void Enqueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Every live top-level window.
std::vector<HWND> TopLevelWindows();
// Activation of our application (sends WM_ACTIVATEAPP, WM_ACTIVATE, focus messages).
void Activate(HWND hwnd);
void DeactivateApp();

// SDL2 underneath.
bool EnsureSdl();             // video initialised (real or dummy); false without SDL video
bool SdlActive();             // initialised and this is its thread
bool WantRealDisplay();       // a display is there and not overridden
bool SdlIsReal();             // initialised with a real driver
void SdlCreateWindow(WindowRecord& w);
void SdlSyncWindow(WindowRecord& w);
void SdlDestroyWindow(WindowRecord& w);
void PumpSdlEvents();
void SdlApplyCursor();
void SdlApplyClip();
void SdlApplyExecutionState(EXECUTION_STATE flags);
void SdlRaiseWindow(WindowRecord& w);
// X11 only: windows destroyed from outside become gone windows with a close request.
void X11WatchWindows();
void X11TranslateEvent(const SDL_SysWMmsg& msg);
// X11 only: puts a 32-bit XRGB frame of the window's own size straight from `pixels` into the
// window, without SDL's window surface (a second full-size copy of the frame in shared
// memory). NotHere when that cannot be done here (another driver, size or visual); Gone when
// the X window no longer answers (destroyed from outside): nothing may be made for it then.
enum class PutResult { Shown, NotHere, Gone };
PutResult X11PutFrame(SDL_Window* window, const void* pixels, int width, int height, int pitch);
// X11 only: frame memory in X shared memory (null when the display cannot take it), which
// X11PutFrame shows without sending the pixels.
void* X11AcquireSharedFrame(SDL_Window* window, int width, int height);
void X11ReleaseSharedFrame(void* pixels);

// A SIGTERM or SIGINT noted since the last look becomes a close request to every top-level window.
void DeliverCloseSignal();

// Display.
void CheckDisplayChange();

// Cross-process registered-message broadcast.
void StartBroadcastListener();
void SendBroadcast(const std::wstring& name, WPARAM wParam, LPARAM lParam);
void PollBroadcast();

// Input state kept by the SDL translation.
void SetCursorPosition(POINT screen);
POINT CursorPosition();
WPARAM MouseKeyFlags();
void UpdateSyncKeyState(const MSG& m);
void ResetInputState();
void ResetCursorState();
void ResetClipboard();
void ResetDisplay();

// Text at the boundaries (UTF-8 outside, wchar_t inside).
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
std::wstring Lower(const std::wstring& text);

// Key translation.
int VirtualKeyFromSdl(int sdlKeycode, int sdlScancode);
LPARAM KeyLParam(int virtualKey, bool down, bool wasDown);

}  // namespace compat::detail
