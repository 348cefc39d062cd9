/*
 * Passes the UI dialogs' tutorial calls on to the tutorial manager, and answers false or does
 * nothing while there is none.
 */
#include "src/game/live/uitutorialtips.h"

#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/tutorialtips.h"

namespace game {

namespace {

class CUiTutorialTips : public ITutorialTips {
public:
    bool IsTipShown(const char* step) override {
        const CTutorialManager* manager = CTutorialManager::GetExisting();
        return manager && manager->IsTipShown(step);
    }
    void CompleteAndHide(const char* step) override {
        CTutorialManager* manager = CTutorialManager::GetExisting();
        if (!manager) return;
        // The step is completed even when its tip is not on screen.
        if (TutorialStep* s = manager->GetStep(step)) s->Complete();
        if (manager->IsTipShown(step)) {
            // A copy, because Hide empties the manager's own handle.
            const CTutorialTip::Handle shown = manager->GetShownTip();
            shown->Hide();
        }
    }
    bool ShowModalWindow(const char* step, mwk::gui::CBaseWidget* parent, float x, float y) override {
        // Checked first, since Create would otherwise make the manager.
        if (!CTutorialManager::GetExisting()) return false;
        return CTutorialTip::Create(step)->ShowModalWindow(parent, x, y, true, false);
    }
};

}  // namespace

void InstallUiTutorialTips() {
    static CUiTutorialTips tips;
    SetTutorialTips(&tips);
}

}  // namespace game
