/*
 * Stores one sink pointer without owning it; setting another never deletes the previous one.
 */
#include "src/game/server/notificationsink.h"

namespace game {

namespace {
INotificationSink* g_sink = nullptr;
}

void SetNotificationSink(INotificationSink* sink) { g_sink = sink; }

INotificationSink* GetNotificationSink() { return g_sink; }

}  // namespace game
