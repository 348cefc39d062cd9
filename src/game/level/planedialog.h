// The plane dialog, opened by a tap on the airplane at home: the player orders products.
// Main thread only.
#pragma once

namespace game {

class CAirplane;

class CPlaneDialog {
public:
    static void Open(CAirplane* airplane);
};

}  // namespace game
