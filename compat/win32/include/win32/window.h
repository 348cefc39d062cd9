// Windows, window classes, geometry, the display and painting. Our window records are the
// truth; when SDL2 has a video driver each top-level window is mirrored by an SDL window
// (a real one on a desktop, SDL's dummy driver when there is no display).
// Window calls belong to the thread that created the window (as on Windows).
#pragma once

#include "win32/types.h"
#include "win32/gdi.h"

#include <string>
#include <vector>

struct SDL_Window;

struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HDC__;
using HDC = HDC__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Resource names are either texts or small integers carried in the pointer.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_CAPTION 0x00C00000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_APPWINDOW 0x00040000u

#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// Get/SetWindowLong indices.
#define GWL_WNDPROC (-4)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_USERDATA GWL_USERDATA

// Special window handles.
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xffff)))

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOOWNERZORDER 0x0200u

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

ATOM RegisterClassW(const WNDCLASSW* wc);
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* out);

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL UpdateWindow(HWND hwnd);

LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);

HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
// Input queues are per process here: attaching always succeeds and changes nothing.
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
// The id of the thread that created the window (a small number of this layer, stable per thread).
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

HICON LoadIconW(HINSTANCE instance, LPCWSTR name);

// Painting.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
// Screen capabilities of a device context; pixel densities come from the display (default 96).
int GetDeviceCaps(HDC dc, int index);

// The display.
#define ENUM_CURRENT_SETTINGS (static_cast<DWORD>(-1))
#define ENUM_REGISTRY_SETTINGS (static_cast<DWORD>(-2))
#define DM_BITSPERPEL 0x00040000u
#define DM_PELSWIDTH 0x00080000u
#define DM_PELSHEIGHT 0x00100000u
#define DM_DISPLAYFREQUENCY 0x00400000u
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

struct DEVMODEW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    POINT dmPosition;
    DWORD dmDisplayOrientation;
    DWORD dmDisplayFixedOutput;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};

// mode ENUM_CURRENT_SETTINGS: the desktop mode; 0, 1, ...: the display-mode list (false past its end).
BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD mode, DEVMODEW* out);
BOOL EnumDisplaySettingsExW(LPCWSTR device, DWORD mode, DEVMODEW* out, DWORD flags);

#define SPI_GETWORKAREA 0x0030u
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID value, UINT winIni);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
int GetSystemMetrics(int index);

// Power requests: ES_DISPLAY_REQUIRED with ES_CONTINUOUS keeps the screen saver off.
using EXECUTION_STATE = DWORD;
#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_CONTINUOUS 0x80000000u
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);

// Session notifications: registration is recorded; this layer sends no session changes.
#define NOTIFY_FOR_THIS_SESSION 0u
#define NOTIFY_FOR_ALL_SESSIONS 1u
BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags);
BOOL WTSUnRegisterSessionNotification(HWND hwnd);

namespace compat {

// One display mode of the shared list (the Direct3D stand-in enumerates the same list).
struct DisplayMode {
    UINT width = 0;
    UINT height = 0;
    UINT refreshRate = 60;
    UINT bitsPerPixel = 32;
};

// The display this layer reports. Headless it is a fixed virtual display (1920 x 1080,
// work area 1920 x 1040, common modes from 640 x 480 up); on a desktop it comes from SDL.
struct VirtualDisplay {
    DisplayMode desktop;
    RECT workArea{};
    std::vector<DisplayMode> modes;  // in the adapter's order: ascending size, then refresh
    int dpi = 96;
};

DisplayMode GetDesktopMode();
RECT GetWorkArea();
std::vector<DisplayMode> GetDisplayModes();
int GetDisplayDpi();

// Tests: script the display. A desktop size that changes sends WM_DISPLAYCHANGE to every
// top-level window, as a mode switch does on Windows.
void SetVirtualDisplay(const VirtualDisplay& display);
// Back to the display the machine reports.
void ResetVirtualDisplay();

// From now on SIGTERM and SIGINT ask every top-level window to close (WM_SYSCOMMAND with
// SC_CLOSE) at the next look at the message queue, or once the first window exists; a
// second signal ends the process at once. False when the handlers could not be set.
bool CloseWindowsOnSignals();
// A write to a closed socket or pipe fails with EPIPE instead of ending the process.
bool IgnoreBrokenPipes();

// True when no real display is in use (SDL's dummy driver, or no SDL video at all).
bool IsHeadless();
// The SDL window mirroring a top-level window; null when there is none or when its X window
// was destroyed from outside (the window then has a close request queued).
SDL_Window* GetSdlWindow(HWND hwnd);
// Shows a frame of 32-bit BGRA pixels (rows of `pitch` bytes) in the window's client area,
// scaled to fit; headless, where nothing shows, the frame is not copied. Returns false when
// the window or the pixels are unusable.
bool PresentToWindow(HWND hwnd, const void* pixels, int width, int height, int pitch);
// Memory for the window's frames of width x height 32-bit pixels (rows of width * 4 bytes)
// that PresentToWindow shows without copying them (X shared memory), so that a renderer can
// draw straight into it; null where that cannot be (headless, another display driver, no
// shared memory, another thread than the windows'). Handed back by ReleaseWindowFrameMemory.
void* AcquireWindowFrameMemory(HWND hwnd, int width, int height);
void ReleaseWindowFrameMemory(void* pixels);

// What a window is and did, for tests.
struct WindowInfo {
    bool exists = false;
    std::wstring className;
    std::wstring title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};    // outer rectangle, screen coordinates
    RECT client{};  // client rectangle in screen coordinates
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool topmost = false;
    bool sessionNotifications = false;
    bool needsPaint = false;
    int foregroundRequests = 0;  // SetForegroundWindow calls
    int bringToTopRequests = 0;  // BringWindowToTop calls
};
WindowInfo GetWindowInfo(HWND hwnd);
// Every live top-level window, oldest first.
std::vector<HWND> GetTopLevelWindows();
// The name a LoadIconW handle was loaded by (empty for none or for an id).
std::wstring GetIconName(HICON icon);
// The last SetThreadExecutionState flags.
EXECUTION_STATE GetRecordedExecutionState();

// Tests: make the next call of one kind fail once.
enum class FailingCall { RegisterClass, CreateWindow, SetWindowLong, SetWindowPos };
void FailNextCall(FailingCall call);

// Tests: destroy every window (without messages), forget classes, queued messages, key and
// cursor state, recorded state and failure requests; the virtual display is reset too.
void ResetWindowSystem();

// Frame thickness that AdjustWindowRect adds for a style (left, top, right, bottom insets).
RECT FrameInsets(DWORD style, DWORD exStyle);

}  // namespace compat
