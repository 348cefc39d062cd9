// The world map's shop window. Until the shop window itself is built this is its opener
// alone: it records each request (parent window, resource kind) and opens nothing, so the
// purchase windows that lead to the shop can already be wired up and tested. Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"

#include <utility>
#include <vector>

namespace game {

class CMapBillingWindow {
public:
    // Records (parent, kind); null: no window is opened yet.
    static CWindow* Show(CWindow* parent, int kind);
    static const std::vector<std::pair<CWindow*, int>>& GetRequests();
    static void ClearRequests();
};

}  // namespace game
