// Key state, mouse capture and the key translation from SDL.
#include "window_internal.h"

#include <SDL.h>

#include <array>
#include <atomic>

using namespace compat::detail;

namespace {

// The immediate state: SetKeyDown changes it at once, without waiting for the key's message to
// leave the queue.
std::array<std::atomic<bool>, 256> g_keys{};
// The state as of the key messages taken from the queue so far (GetKeyState).
std::array<std::atomic<bool>, 256> g_syncKeys{};

// Codes outside 0 to 255 count as up, which keeps the index inside the array.
bool Down(int vk) { return vk >= 0 && vk < 256 && g_keys[static_cast<size_t>(vk)].load(); }
bool SyncDown(int vk) { return vk >= 0 && vk < 256 && g_syncKeys[static_cast<size_t>(vk)].load(); }

}  // namespace

// A plain modifier is down if its own slot or its left or right slot is set, because
// VirtualKeyFromSdl yields the sided codes such as VK_LSHIFT. Only the top bit is ever reported.
SHORT GetAsyncKeyState(int vk) {
    bool down = false;
    switch (vk) {
    case VK_SHIFT: down = Down(VK_SHIFT) || Down(VK_LSHIFT) || Down(VK_RSHIFT); break;
    case VK_CONTROL: down = Down(VK_CONTROL) || Down(VK_LCONTROL) || Down(VK_RCONTROL); break;
    case VK_MENU: down = Down(VK_MENU) || Down(VK_LMENU) || Down(VK_RMENU); break;
    default: down = Down(vk); break;
    }
    return down ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}

// Reads the state that moves with the queue: if Ctrl is released while the message of an earlier
// Ctrl+C is still waiting, Ctrl is still down here when that message is taken.
SHORT GetKeyState(int vk) {
    bool down = false;
    switch (vk) {
    case VK_SHIFT: down = SyncDown(VK_SHIFT) || SyncDown(VK_LSHIFT) || SyncDown(VK_RSHIFT); break;
    case VK_CONTROL: down = SyncDown(VK_CONTROL) || SyncDown(VK_LCONTROL) || SyncDown(VK_RCONTROL); break;
    case VK_MENU: down = SyncDown(VK_MENU) || SyncDown(VK_LMENU) || SyncDown(VK_RMENU); break;
    default: down = SyncDown(vk); break;
    }
    return down ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}

// Returns the previous owner, or null if there was none. An unknown window also gives null and
// leaves the capture as it was.
HWND SetCapture(HWND hwnd) {
    HWND previous = nullptr;
    {
        auto& sys = System();
        std::lock_guard lock(sys.mutex);
        if (!FindRecord(hwnd)) return nullptr;
        previous = sys.capture;
        sys.capture = hwnd;
    }
    if (SdlActive() && SdlIsReal()) SDL_CaptureMouse(SDL_TRUE);
    // Sent after the lock scope has ended, so the old owner's procedure runs without this function
    // holding the mutex. Setting the same window again sends nothing.
    if (previous && previous != hwnd && IsWindow(previous))
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = nullptr;
    {
        auto& sys = System();
        std::lock_guard lock(sys.mutex);
        previous = sys.capture;
        sys.capture = nullptr;
    }
    if (SdlActive() && SdlIsReal()) SDL_CaptureMouse(SDL_FALSE);
    // The lParam is 0 because no window takes over the capture.
    if (previous && IsWindow(previous)) SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    return sys.capture;
}

namespace compat {

// Leaves g_syncKeys alone; that table follows when PeekMessageW removes the matching key message.
void SetKeyDown(int vk, bool down) {
    if (vk < 0 || vk >= 256) return;
    g_keys[static_cast<size_t>(vk)] = down;
}

// Clears both tables without queueing any key-up messages.
void ReleaseAllKeys() {
    for (auto& k : g_keys) k = false;
    for (auto& k : g_syncKeys) k = false;
}

}  // namespace compat

namespace compat::detail {

// Unlike ReleaseCapture, this drops the owner without sending WM_CAPTURECHANGED and without
// calling SDL.
void ResetInputState() {
    compat::ReleaseAllKeys();
    auto& sys = System();
    std::lock_guard lock(sys.mutex);
    sys.capture = nullptr;
}

void UpdateSyncKeyState(const MSG& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_KEYUP && m.message != WM_SYSKEYDOWN && m.message != WM_SYSKEYUP)
        return;
    // The wParam can be any value a caller posted, so it is bounded before it becomes an index.
    if (m.wParam >= 256) return;
    g_syncKeys[m.wParam] = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
}

WPARAM MouseKeyFlags() {
    WPARAM f = 0;
    if (Down(VK_LBUTTON)) f |= MK_LBUTTON;
    if (Down(VK_RBUTTON)) f |= MK_RBUTTON;
    if (Down(VK_MBUTTON)) f |= MK_MBUTTON;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) f |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) f |= MK_CONTROL;
    return f;
}

// Packs the key message bits: repeat count in the low word, 24 extended, 29 Alt held, 30 was down
// before, 31 release. With Alt up, a first press of A gives 1, a repeat 0x40000001 and a release
// 0xC0000001.
LPARAM KeyLParam(int vk, bool down, bool wasDown) {
    DWORD l = 1;  // repeat count
    // InjectKey records the key change before calling this, so without the second test a press of
    // VK_MENU would report itself as held.
    if ((GetAsyncKeyState(VK_MENU) & 0x8000) && vk != VK_MENU) l |= 1u << 29;
    // A release implies that the key was down, so bit 30 is set then whatever wasDown says.
    if (!down || wasDown) l |= 1u << 30;
    if (!down) l |= 1u << 31;
    // The range VK_PRIOR to VK_DOWN takes in Page Up, Page Down, End, Home and the four arrows.
    const bool extended = vk == VK_RCONTROL || vk == VK_RMENU || (vk >= VK_PRIOR && vk <= VK_DOWN) ||
                          vk == VK_INSERT || vk == VK_DELETE || vk == VK_DIVIDE;
    if (extended) l |= 1u << 24;
    return static_cast<LPARAM>(l);
}

// Letters and digits go by keycode and so follow the keyboard layout; the other keys go by
// scancode, which is the physical position. SDLK_c gives 'A' + 2, which is 'C'. A key without a
// mapping gives 0.
int VirtualKeyFromSdl(int key, int scancode) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return VK_F1 + (scancode - SDL_SCANCODE_F1);
    // SDL places keypad 0 after keypad 9, so it cannot join this range and has its own case below.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD1 + (scancode - SDL_SCANCODE_KP_1);
    switch (scancode) {
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    default: return 0;
    }
}

}  // namespace compat::detail
