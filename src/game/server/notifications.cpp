/*
 * Holds the one process-wide notification list, created on first request; after Release the next
 * request starts an empty one.
 */
#include "src/game/server/notifications.h"

namespace game {

namespace {
CNotificationManager* g_manager = nullptr;
}

CNotificationManager* CNotificationManager::GetInstance() {
    if (!g_manager) g_manager = new CNotificationManager();
    return g_manager;
}

void CNotificationManager::Release() {
    delete g_manager;
    g_manager = nullptr;
}

}  // namespace game
