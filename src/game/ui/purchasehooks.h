// What the purchase windows of the UI kit reach above it: the world map's shop window, opened
// for a resource kind (1 stars, 2 keys, 3 crystals, 4 lives), and the requests that the
// world map window acts on at its next update (0: scroll to the current mission). The
// application installs both at start-up; with none installed a call is logged and does
// nothing. Main thread only.
#pragma once

#include <functional>

namespace game {

class CWindow;

using ShopWindowOpener = std::function<void(CWindow* parent, int kind)>;
using MapRequestSink = std::function<void(int request)>;

// Empty: none.
void SetShopWindowOpener(ShopWindowOpener opener);
void SetMapRequestSink(MapRequestSink sink);

void OpenShopWindow(CWindow* parent, int kind);
void AddMapWindowRequest(int request);

}  // namespace game
