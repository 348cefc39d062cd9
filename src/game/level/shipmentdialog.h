// The shipment dialog, opened by a tap on the depot: the player loads the car with goods from
// the depot. Until the dialog itself is built, opening it only counts the opens, so that the
// depot's tap can be followed. Main thread only.
#pragma once

namespace game {

class CCar;
class CDepot;

class CShipmentDialog {
public:
    static void Open(CDepot* depot, CCar* car);
    // Opens since the last reset (tests).
    static int GetOpenCount();
    static void ResetOpenCount();
};

}  // namespace game
