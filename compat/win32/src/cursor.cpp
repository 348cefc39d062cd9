// The system cursor over SDL: standard shapes, cursor files, visibility, position and clip.
#include "window_internal.h"

#include <SDL.h>

#include <algorithm>
#include <map>

using namespace compat::detail;

namespace {

// One cursor behind a handle, described either by a standard id or by an image, and turned into an
// SDL cursor when first shown.
struct CursorRecord {
    UINT id = 0;            // standard cursor id, 0 for a file
    std::wstring file;      // the file it came from
    SDL_Surface* image = nullptr;
    SDL_Cursor* sdl = nullptr;
};

// Recursive because LoadCursorW holds it while calling LoadCursorFromFileW, which takes it again.
std::recursive_mutex g_cursorMutex;
std::map<HCURSOR, CursorRecord> g_cursors;
// Handles are plain numbers, 0x30000, 0x30004 and so on. ResetCursorState leaves the counter
// alone, so a handle from before a reset is unknown afterwards and does not name a new cursor.
std::uintptr_t g_nextCursor = 0x30000;
compat::CursorState g_state;
bool g_cursorSet = false;  // before any SetCursor the desktop's arrow shows

// Ids without a case here, such as 32516 and 32651, are shown as the arrow.
SDL_SystemCursor SdlShape(UINT id) {
    switch (id) {
    case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514: return SDL_SYSTEM_CURSOR_WAIT;
    case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32642: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 32643: return SDL_SYSTEM_CURSOR_SIZENESW;
    case 32644: return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645: return SDL_SYSTEM_CURSOR_SIZENS;
    case 32646: return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32648: return SDL_SYSTEM_CURSOR_NO;
    case 32649: return SDL_SYSTEM_CURSOR_HAND;
    case 32650: return SDL_SYSTEM_CURSOR_WAITARROW;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// The ids LoadCursorW accepts. It must not accept 0, which marks records loaded from a file.
bool IsStandardId(UINT id) {
    switch (id) {
    case 32512: case 32513: case 32514: case 32515: case 32516: case 32642: case 32643:
    case 32644: case 32645: case 32646: case 32648: case 32649: case 32650: case 32651: return true;
    default: return false;
    }
}

// The caller must hold g_cursorMutex.
HCURSOR NewHandle(CursorRecord rec) {
    HCURSOR h = reinterpret_cast<HCURSOR>(g_nextCursor);
    g_nextCursor += 4;
    g_cursors[h] = std::move(rec);
    return h;
}

// The right and bottom edges lie outside the clip: with left 100 and right 200, an x of 250
// becomes 199. The inner max keeps the upper bound from falling below the lower one, which
// std::clamp requires.
POINT Clamped(POINT p) {
    if (g_state.clipped) {
        p.x = std::clamp<LONG>(p.x, g_state.clip.left, std::max(g_state.clip.left, g_state.clip.right - 1));
        p.y = std::clamp<LONG>(p.y, g_state.clip.top, std::max(g_state.clip.top, g_state.clip.bottom - 1));
    }
    return p;
}

}  // namespace

namespace compat::detail {

// Brings SDL in line with g_state; SetCursor and ShowCursor call it after each change.
void SdlApplyCursor() {
    if (!SdlActive()) return;
    std::lock_guard lock(g_cursorMutex);
    // A null cursor hides the pointer only once SetCursor has been called. Before that the lookup
    // below finds nothing and SDL's current cursor is shown as it is. A negative display count
    // hides it in both cases.
    const bool show = (g_state.current != nullptr || !g_cursorSet) && g_state.displayCount >= 0;
    if (show) {
        auto it = g_cursors.find(g_state.current);
        if (it != g_cursors.end()) {
            CursorRecord& rec = it->second;
            // Made on first use and kept in the record until ResetCursorState. Image cursors have
            // their hot spot at the top left corner.
            if (!rec.sdl)
                rec.sdl = rec.image ? SDL_CreateColorCursor(rec.image, 0, 0) : SDL_CreateSystemCursor(SdlShape(rec.id));
            if (rec.sdl) SDL_SetCursor(rec.sdl);
        }
    }
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// Confines the mouse to the clip in the foreground window, or lifts the limit; without an SDL
// window there it does nothing.
void SdlApplyClip() {
    if (!SdlActive()) return;
    HWND fg = GetForegroundWindow();
    SDL_Window* window = compat::GetSdlWindow(fg);
    if (!window) return;
    std::lock_guard lock(g_cursorMutex);
    if (!g_state.clipped) {
        SDL_SetWindowMouseRect(window, nullptr);
        return;
    }
    // SDL wants the rectangle relative to the window while the clip is in screen coordinates, so
    // the corner is converted and the size carried over.
    POINT tl{g_state.clip.left, g_state.clip.top};
    ScreenToClient(fg, &tl);
    SDL_Rect r{tl.x, tl.y, g_state.clip.right - g_state.clip.left, g_state.clip.bottom - g_state.clip.top};
    SDL_SetWindowMouseRect(window, &r);
}

// Records the place without moving the desktop's pointer; SetCursorPos does both.
void SetCursorPosition(POINT screen) {
    std::lock_guard lock(g_cursorMutex);
    g_state.position = Clamped(screen);
}

POINT CursorPosition() {
    std::lock_guard lock(g_cursorMutex);
    return g_state.position;
}

void ResetCursorState() {
    std::lock_guard lock(g_cursorMutex);
    const bool sdl = SdlActive();
    for (auto& [h, rec] : g_cursors) {
        // SDL cursors are freed only while SDL is active, the image surfaces in either case.
        if (sdl && rec.sdl) SDL_FreeCursor(rec.sdl);
        if (rec.image) SDL_FreeSurface(rec.image);
    }
    g_cursors.clear();
    g_state = compat::CursorState{};
    g_cursorSet = false;
}

}  // namespace compat::detail

// The name is either a small integer id or a path. What was asked for is noted in g_state before
// the checks, so it is recorded even when loading fails.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(g_cursorMutex);
    if (IS_INTRESOURCE(name)) {
        const UINT id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
        g_state.lastLoadedId = id;
        g_state.lastLoadedName.clear();
        // Standard cursors are served for a null instance alone.
        if (instance || !IsStandardId(id)) {
            SetLastError(1813u);  // resource type not found
            return nullptr;
        }
        // Standard cursors are shared: one handle per id.
        for (const auto& [h, rec] : g_cursors)
            if (rec.id == id) return h;
        CursorRecord rec;
        rec.id = id;
        return NewHandle(std::move(rec));
    }
    g_state.lastLoadedId = 0;
    g_state.lastLoadedName = name;
    return LoadCursorFromFileW(name);
}

// Reads a BMP file. Each call makes a new handle, even for a file already loaded.
HCURSOR LoadCursorFromFileW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = ToUtf8(fileName);
    std::replace(path.begin(), path.end(), '\\', '/');
    SDL_Surface* image = SDL_LoadBMP(path.c_str());
    if (!image) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(g_cursorMutex);
    CursorRecord rec;
    rec.file = fileName;
    rec.image = image;
    return NewHandle(std::move(rec));
}

// A null cursor is valid and hides the pointer. An unknown handle changes nothing, and the current
// cursor is returned.
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = nullptr;
    {
        std::lock_guard lock(g_cursorMutex);
        previous = g_state.current;
        if (cursor && !g_cursors.count(cursor)) return previous;
        g_state.current = cursor;
        g_cursorSet = true;
    }
    SdlApplyCursor();
    return previous;
}

HCURSOR GetCursor() {
    std::lock_guard lock(g_cursorMutex);
    return g_state.current;
}

// Calls add up: two hides from 0 give -2, and two shows are needed before the pointer is visible
// again.
int ShowCursor(BOOL show) {
    int count = 0;
    {
        std::lock_guard lock(g_cursorMutex);
        g_state.displayCount += show ? 1 : -1;
        count = g_state.displayCount;
    }
    SdlApplyCursor();
    return count;
}

// The place is clamped to the clip first, and the pointer is then warped to the clamped point, so
// g_state and the desktop are given the same target.
BOOL SetCursorPos(int x, int y) {
    POINT p{};
    {
        std::lock_guard lock(g_cursorMutex);
        g_state.position = Clamped(POINT{x, y});
        p = g_state.position;
    }
    if (SdlActive() && SdlIsReal()) {
        // Relative to our window: its Win32 place need not be where the desktop shows it.
        HWND fg = GetForegroundWindow();
        SDL_Window* window = compat::GetSdlWindow(fg);
        POINT client = p;
        if (window && ScreenToClient(fg, &client))
            SDL_WarpMouseInWindow(window, client.x, client.y);
        else
            SDL_WarpMouseGlobal(p.x, p.y);
    }
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *point = CursorPosition();
    return TRUE;
}

// A null or empty rectangle lifts the clip. A valid one also pulls the recorded position inside at
// once.
BOOL ClipCursor(const RECT* rect) {
    {
        std::lock_guard lock(g_cursorMutex);
        if (rect && rect->right > rect->left && rect->bottom > rect->top) {
            g_state.clipped = true;
            g_state.clip = *rect;
            g_state.position = Clamped(g_state.position);
        } else {
            g_state.clipped = false;
            g_state.clip = RECT{};
        }
    }
    SdlApplyClip();
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_cursorMutex);
    // With no clip set, the whole desktop is reported.
    if (g_state.clipped) {
        *rect = g_state.clip;
    } else {
        compat::DisplayMode d = compat::GetDesktopMode();
        *rect = RECT{0, 0, static_cast<LONG>(d.width), static_cast<LONG>(d.height)};
    }
    return TRUE;
}

namespace compat {

CursorState GetCursorState() {
    std::lock_guard lock(g_cursorMutex);
    return g_state;
}

// Gives 0 both for an unknown handle and for a cursor loaded from a file.
UINT GetCursorId(HCURSOR cursor) {
    std::lock_guard lock(g_cursorMutex);
    auto it = g_cursors.find(cursor);
    return it == g_cursors.end() ? 0 : it->second.id;
}

}  // namespace compat
