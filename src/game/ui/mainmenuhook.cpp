/*
 * Keeps one replaceable callback in a function-local static, built at its first use, and runs it
 * on request, telling the caller whether there was one.
 */
#include "src/game/ui/mainmenuhook.h"

#include "engine/core/log.h"

#include <utility>

namespace game {

namespace {
std::function<void()>& opener() {
    static std::function<void()> slot;
    return slot;
}
}  // namespace

void SetMainMenuOpener(std::function<void()> open) { opener() = std::move(open); }

bool OpenMainMenu() {
    if (!opener()) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "no main menu to go back to");
        return false;
    }
    opener()();
    return true;
}

}  // namespace game
