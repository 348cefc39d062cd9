// The log lines of the store's code (purchase items and manager, the client-SDK channel).
#include "src/game/store/purchaseitem.h"

#include "engine/core/log.h"

namespace purchase {

void LogLine(int level, const std::string& text) {
    mwk::core::CLog::Instance()->LogMessage("purchase", level, "%s", text);
}

}  // namespace purchase

namespace vemira {

void LogLine(int level, const std::string& text) {
    mwk::core::CLog::Instance()->LogMessage("sdk", level, "%s", text);
}

}  // namespace vemira
