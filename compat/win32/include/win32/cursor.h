// The system cursor: standard cursors by id, position, clipping and visibility.
#pragma once

#include "win32/types.h"
#include "win32/gdi.h"
#include "win32/window.h"

#include <string>

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

// Without a module: the standard cursors by id; a name is looked up as a cursor file
// (.cur/.bmp/.png through SDL) relative to the current folder, and gives null when there is none.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorFromFileW(LPCWSTR fileName);
// Null hides the cursor over our windows.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The display counter: the cursor shows while it is 0 or more.
int ShowCursor(BOOL show);
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(LPPOINT point);
// Null removes the clip.
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(LPRECT rect);

namespace compat {

// What the cursor calls did, for tests.
struct CursorState {
    HCURSOR current = nullptr;
    int displayCount = 0;
    POINT position{};
    bool clipped = false;
    RECT clip{};
    // The last LoadCursorW request: an id (0 for a name) or a name.
    UINT lastLoadedId = 0;
    std::wstring lastLoadedName;
};
CursorState GetCursorState();
// The standard id a cursor handle stands for (0 for a loaded file or none).
UINT GetCursorId(HCURSOR cursor);

}  // namespace compat
