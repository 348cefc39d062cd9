/*
 * Holds the shared controller in a function-local static, which lives until program exit.
 */
#include "src/game/downloadcontroller.h"

namespace game {

std::shared_ptr<DownloadController> DownloadController::GetInstance() {
    static const std::shared_ptr<DownloadController> instance = std::make_shared<DownloadController>();
    return instance;
}

}  // namespace game
