// The tutorial's answers to the UI kit's dialogs (src/game/ui/tutorialtips.h), over the
// tutorial manager when it exists. The application installs them at start-up. Main thread only.
#pragma once

namespace game {

// Installs the answers with the UI kit; they hold no state, so they may stay installed.
void InstallUiTutorialTips();

}  // namespace game
