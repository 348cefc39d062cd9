/*
 * Keeps the one shared tutorial pointer, null until a caller sets it.
 */
#include "src/game/ui/tutorialtips.h"

namespace game {

namespace {
ITutorialTips* g_Tips = nullptr;
}

void SetTutorialTips(ITutorialTips* tips) { g_Tips = tips; }

ITutorialTips* GetTutorialTips() { return g_Tips; }

}  // namespace game
