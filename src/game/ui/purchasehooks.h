// What the purchase windows of the UI kit reach above it: the world map's shop window, opened
// for a resource kind (1 stars, 2 keys, 3 crystals, 4 lives), which the application installs
// at start-up (with none a call is logged and does nothing), and the requests that the world
// map window acts on at its next update (0: scroll to the current mission). Main thread only.
#pragma once

#include <functional>

namespace game {

class CWindow;

using ShopWindowOpener = std::function<void(CWindow* parent, int kind)>;

// Empty: none.
void SetShopWindowOpener(ShopWindowOpener opener);

void OpenShopWindow(CWindow* parent, int kind);
void AddMapWindowRequest(int request);

}  // namespace game
