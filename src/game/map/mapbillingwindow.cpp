#include "src/game/map/mapbillingwindow.h"

#include "engine/core/log.h"

namespace game {

namespace {
std::vector<std::pair<CWindow*, int>> g_Requests;
}

CWindow* CMapBillingWindow::Show(CWindow* parent, int kind) {
    mwk::core::CLog::Instance()->LogMessage("game", 2, "the shop window for kind %d is not built yet", kind);
    g_Requests.emplace_back(parent, kind);
    return nullptr;
}

const std::vector<std::pair<CWindow*, int>>& CMapBillingWindow::GetRequests() { return g_Requests; }

void CMapBillingWindow::ClearRequests() { g_Requests.clear(); }

}  // namespace game
