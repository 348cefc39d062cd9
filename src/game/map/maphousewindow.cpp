#include "src/game/map/maphousewindow.h"

#include "engine/core/log.h"
#include "src/game/ui/downloaddialog.h"

namespace game {

CWindow* CMapHouseWindow::OpenForHouseType(CWindow* parent, int houseType, int neededLevel) {
    if (!parent || houseType < 0 || houseType >= kProductionHouseTypes) return nullptr;
    mwk::core::CLog::Instance()->LogMessage("game", 1, "map: house window for house type %i (level %i)", houseType,
                                            neededLevel);
    return CUnderconstructionDialog::Show(parent);
}

}  // namespace game
