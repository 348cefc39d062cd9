// The message queue, window messages and registered messages. One queue per process: input
// from SDL, posted messages and injected test messages all go through it. PostMessageW may be
// called from any thread; the rest belongs to the window thread.
#pragma once

#include "win32/types.h"
#include "win32/gdi.h"
#include "win32/window.h"

#include <cstddef>
#include <string>

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define MAKELONG(a, b) (static_cast<LONG>(static_cast<WORD>(a) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<short>(HIWORD(wp)))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))
#define WHEEL_DELTA 120

// Messages.
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_ENABLE 0x000Au
#define WM_SETTEXT 0x000Cu
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUERYENDSESSION 0x0011u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_SETTINGCHANGE 0x001Au
#define WM_ACTIVATEAPP 0x001Cu
#define WM_SETCURSOR 0x0020u
#define WM_MOUSEACTIVATE 0x0021u
#define WM_GETMINMAXINFO 0x0024u
#define WM_WINDOWPOSCHANGING 0x0046u
#define WM_WINDOWPOSCHANGED 0x0047u
#define WM_ENDSESSION 0x0016u
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
#define WM_NCHITTEST 0x0084u
#define WM_KEYFIRST 0x0100u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_DEADCHAR 0x0103u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_KEYLAST 0x0109u
#define WM_SYSCOMMAND 0x0112u
#define WM_TIMER 0x0113u
#define WM_MOUSEFIRST 0x0200u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_MBUTTONDOWN 0x0207u
#define WM_MBUTTONUP 0x0208u
#define WM_MBUTTONDBLCLK 0x0209u
#define WM_MOUSEWHEEL 0x020Au
#define WM_MOUSEHWHEEL 0x020Eu
#define WM_MOUSELAST 0x020Eu
#define WM_CAPTURECHANGED 0x0215u
#define WM_DISPLAYCHANGE 0x007Eu
#define WM_WTSSESSION_CHANGE 0x02B1u
#define WM_DWMNCRENDERINGCHANGED 0x031Fu
#define WM_DWMSENDICONICTHUMBNAIL 0x0323u
#define WM_DWMSENDICONICLIVEPREVIEWBITMAP 0x0326u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_ACTIVATE states.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SYSCOMMAND commands (the low four bits are the system's own).
#define SC_SIZE 0xF000u
#define SC_MOVE 0xF010u
#define SC_MINIMIZE 0xF020u
#define SC_MAXIMIZE 0xF030u
#define SC_CLOSE 0xF060u
#define SC_KEYMENU 0xF100u
#define SC_RESTORE 0xF120u
#define SC_SCREENSAVE 0xF140u
#define SC_MONITORPOWER 0xF170u

// WM_WTSSESSION_CHANGE reasons.
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8

// WM_NCHITTEST results.
#define HTCLIENT 1

// Mouse key flags of mouse messages.
#define MK_LBUTTON 0x0001u
#define MK_RBUTTON 0x0002u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u
#define MK_MBUTTON 0x0010u

// PeekMessage flags.
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a message; 0 for WM_QUIT, -1 on a bad argument.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Key downs of the keys that type control characters (Backspace, Tab, Enter, Escape,
// Ctrl+letter) post their WM_CHAR; printable characters arrive as WM_CHAR from the text input.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// HWND_BROADCAST reaches every top-level window; a registered message also reaches the
// top-level windows of the user's other processes that use this layer.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Names compare without regard to case; ids from 0xC000 up; 0 for an empty name.
UINT RegisterWindowMessageW(LPCWSTR name);
// The time (timeGetTime milliseconds) of the last message taken by PeekMessageW or GetMessageW.
LONG GetMessageTime();
DWORD GetMessagePos();

namespace compat {

// Tests: a message as if it came from input, with the time it is queued at (timeGetTime).
// Same as PostMessageW, but also for windows of no class procedure of interest.
void InjectMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Tests: a key press or release as the keyboard would give it: the key state changes and
// WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/UP with Alt and no Ctrl) is queued.
void InjectKey(HWND hwnd, int virtualKey, bool down);
// How many messages wait in the queue (WM_PAINT and WM_QUIT not counted).
size_t PendingMessageCount();

// The datagram of a registered message broadcast to other processes: "MWKB", wParam and
// lParam (64-bit little-endian), the name's length (32-bit) and its UTF-8 bytes (1 to 255).
// Empty for a name that does not fit; parsing refuses anything else.
std::string MakeBroadcastPacket(const std::wstring& name, WPARAM wParam, LPARAM lParam);
bool ParseBroadcastPacket(const unsigned char* data, size_t size, std::wstring& name, WPARAM& wParam, LPARAM& lParam);

}  // namespace compat
