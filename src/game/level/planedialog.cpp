#include "src/game/level/planedialog.h"

#include "src/game/base/debugtrace.h"

namespace game {

void CPlaneDialog::Open(CAirplane* airplane) {
    (void)airplane;
    DebugTrace("CPlaneDialog::Open", "the plane dialog is not built yet");
}

}  // namespace game
