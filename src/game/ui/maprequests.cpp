/*
 * Holds one process-wide set, so a repeated code counts once.
 */
#include "src/game/ui/maprequests.h"

namespace game {

std::set<int>& GetMapWindowRequests() {
    static std::set<int> requests;
    return requests;
}

}  // namespace game
