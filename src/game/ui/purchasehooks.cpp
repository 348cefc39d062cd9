/*
 * Keeps the shop opener in one variable that a later call replaces, and puts map requests into the
 * shared set, where a repeated number stays one entry.
 */
#include "src/game/ui/purchasehooks.h"

#include "engine/core/log.h"
#include "src/game/ui/maprequests.h"

#include <utility>

namespace game {

namespace {
ShopWindowOpener g_Shop;
}  // namespace

void SetShopWindowOpener(ShopWindowOpener opener) { g_Shop = std::move(opener); }

void OpenShopWindow(CWindow* parent, int kind) {
    if (!g_Shop) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "no shop window to open for kind %d", kind);
        return;
    }
    g_Shop(parent, kind);
}

void AddMapWindowRequest(int request) { GetMapWindowRequests().insert(request); }

}  // namespace game
