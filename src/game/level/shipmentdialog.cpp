#include "src/game/level/shipmentdialog.h"

#include "src/game/base/debugtrace.h"

namespace game {

namespace {
int g_Opens = 0;
}

void CShipmentDialog::Open(CDepot* depot, CCar* car) {
    (void)depot;
    (void)car;
    ++g_Opens;
    DebugTrace("CShipmentDialog::Open", "the shipment dialog is not built yet");
}

int CShipmentDialog::GetOpenCount() { return g_Opens; }
void CShipmentDialog::ResetOpenCount() { g_Opens = 0; }

}  // namespace game
