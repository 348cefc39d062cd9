/*
 * Translates Windows virtual keys to engine key codes by range tests and a switch, and answers
 * kKeyNone for the rest.
 */
#include "engine/core/keycodes.h"

#include <windows.h>

namespace mwk::gui {

std::uint32_t VirtualKeyToKeyCode(std::uint32_t virtualKey) {
    // Windows numbers these keys by their ASCII characters, so 'A' is 65 on both sides and passes
    // unchanged.
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) return virtualKey;
    // Both ranges run without gaps, so the offset carries over: VK_F5 is VK_F1 + 4 and gives
    // 10019.
    if (virtualKey >= VK_F1 && virtualKey <= VK_F12) return kKeyF1 + (virtualKey - VK_F1);
    switch (virtualKey) {
    case VK_LEFT: return kKeyLeft;
    case VK_RIGHT: return kKeyRight;
    case VK_UP: return kKeyUp;
    case VK_DOWN: return kKeyDown;
    case VK_HOME: return kKeyHome;
    case VK_END: return kKeyEnd;
    case VK_PRIOR: return kKeyPageUp;
    case VK_NEXT: return kKeyPageDown;
    case VK_INSERT: return kKeyInsert;
    case VK_DELETE: return kKeyDelete;
    case VK_SPACE: return kKeySpace;
    case VK_BACK: return kKeyBackspace;
    case VK_RETURN: return kKeyEnter;
    case VK_TAB: return kKeyTab;
    case VK_ESCAPE: return kKeyEscape;
    case VK_OEM_2: return kKeySlash;
    case VK_OEM_MINUS: return kKeyMinus;
    case VK_OEM_PLUS: return kKeyPlus;
    default: return kKeyNone;
    }
}

}  // namespace mwk::gui
