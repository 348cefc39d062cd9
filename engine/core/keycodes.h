// The engine's key vocabulary: the key codes that the GUI toolkit's keyboard events carry,
// and the map from virtual keys to them.
#pragma once

#include <cstdint>

namespace mwk::gui {

// Letters 'A' to 'Z' and digits '0' to '9' are their own codes; the other keys the engine
// knows use the codes below. 10028 belongs to no key.
enum EKeyCode : std::uint32_t {
    kKeyNone = 0,
    kKeyLeft = 10000,
    kKeyRight = 10001,
    kKeyUp = 10002,
    kKeyDown = 10003,
    kKeyHome = 10004,
    kKeyEnd = 10005,
    kKeyPageUp = 10006,
    kKeyPageDown = 10007,
    kKeyInsert = 10008,
    kKeyDelete = 10009,
    kKeySpace = 10010,
    kKeyBackspace = 10011,
    kKeyEnter = 10012,
    kKeyTab = 10013,
    kKeyEscape = 10014,
    kKeyF1 = 10015,  // F1 to F12 follow in order
    kKeyF12 = 10026,
    kKeySlash = 10027,
    kKeyMinus = 10029,
    kKeyPlus = 10030,
};

// The engine key code of a virtual key; 0 for a key the engine does not know.
std::uint32_t VirtualKeyToKeyCode(std::uint32_t virtualKey);

}  // namespace mwk::gui
