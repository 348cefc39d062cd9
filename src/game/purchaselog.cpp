/*
 * Forwards purchase messages to the engine log, tagged "purchase", at the caller's level.
 */
#include "src/game/purchaseitem.h"

#include "engine/core/log.h"

namespace purchase {

void LogLine(int level, const std::string& text) {
    mwk::core::CLog::Instance()->LogMessage("purchase", level, "%s", text);
}

}  // namespace purchase
