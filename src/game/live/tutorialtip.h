// A tutorial tip: the handle game code keeps for one step's tip. This is the least of it that
// the tutorial manager needs (its step, shown or not, hidden through the manager); the views
// that draw it come with their own code. Main thread only.
#pragma once

#include "engine/core/refcounted.h"

namespace mwk::gui {
class CBaseWidget;
}

namespace game {

class CWindow;
struct TutorialStep;

class CTutorialTip : public mwk::misc::CRefCountedObj {
public:
    using Handle = mwk::misc::CRefHandle<CTutorialTip>;

    // A tip of the manager's step for the name (never null: unknown names get "dummy").
    static Handle Create(const char* stepName);

    TutorialStep* GetStep() const { return m_Step; }
    // Each asks the manager to make this the shown tip; false when it refuses.
    bool ShowWidget(CWindow* parent, float x, float y, bool pause, bool arrow);
    bool ShowWidgetAt(CWindow* parent, float x, float y, bool arrow);
    bool ShowWindow(mwk::gui::CBaseWidget* parent, float x, float y, bool arrow, bool finger);
    bool ShowModalWindow(mwk::gui::CBaseWidget* parent, float x, float y, bool arrow, bool finger);
    // When shown: not shown any more, and released from the manager.
    void Hide();
    bool IsShown() const { return m_Shown; }
    bool IsDone() const;

private:
    explicit CTutorialTip(TutorialStep* step) : m_Step(step) {}
    bool Show();

    TutorialStep* m_Step;
    bool m_Shown = false;
};

}  // namespace game
