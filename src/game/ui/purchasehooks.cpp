#include "src/game/ui/purchasehooks.h"

#include "engine/core/log.h"

#include <utility>

namespace game {

namespace {
ShopWindowOpener g_Shop;
MapRequestSink g_Requests;
}  // namespace

void SetShopWindowOpener(ShopWindowOpener opener) { g_Shop = std::move(opener); }

void SetMapRequestSink(MapRequestSink sink) { g_Requests = std::move(sink); }

void OpenShopWindow(CWindow* parent, int kind) {
    if (!g_Shop) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "no shop window to open for kind %d", kind);
        return;
    }
    g_Shop(parent, kind);
}

void AddMapWindowRequest(int request) {
    if (!g_Requests) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "no map window to take request %d", request);
        return;
    }
    g_Requests(request);
}

}  // namespace game
