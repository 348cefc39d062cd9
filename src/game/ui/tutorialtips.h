// What the UI kit's dialogs ask of the tutorial, which lives above the kit: whether a step's
// tip is on screen, completing a step (its tip hidden when shown), and showing a step's tip
// as a modal window. The tutorial installs its answers at start-up; with none installed no
// tip is ever shown and nothing is completed. Main thread only.
#pragma once

namespace mwk::gui {
class CBaseWidget;
}

namespace game {

class ITutorialTips {
public:
    virtual ~ITutorialTips() = default;
    // The tip on screen is the step's.
    virtual bool IsTipShown(const char* step) = 0;
    // The step done (server event and analytics, once) and its tip hidden when it is shown.
    virtual void CompleteAndHide(const char* step) = 0;
    // The step's tip as a modal window over `parent` at (x, y); false when the tutorial refuses.
    virtual bool ShowModalWindow(const char* step, mwk::gui::CBaseWidget* parent, float x, float y) = 0;
};

// Not owned; null: none. The installed object must uninstall itself before it goes.
void SetTutorialTips(ITutorialTips* tips);
ITutorialTips* GetTutorialTips();

}  // namespace game
