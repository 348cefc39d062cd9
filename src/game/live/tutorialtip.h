// A tutorial tip: the handle game code keeps for one tutorial step (level play and the world
// map hold them as members of their windows). It shows the step's speech balloon in one of
// two views (tipviews.h):
//   ShowWidget / ShowWidgetAt        a CTipWindow: a child window over the parent window that
//                                    the player taps away (after 500 ms), completing the step;
//   ShowWindow / ShowModalWindow     a CTipWidget: an overlay added to the parent widget; the
//                                    game goes on under it and the owner hides or completes it.
// The manager allows one tip on screen and holds it; showing another hides this one. A done
// step is never shown. Main thread only.
//
//   CTutorialTip::Handle tip = CTutorialTip::Create("chicken");
//   tip->ShowWindow(levelWidget, x, y, true, false);  // arrow at (x, y)
//   ...
//   tip->CompleteAndHide();
#pragma once

#include "engine/core/math.h"
#include "engine/core/refcounted.h"

namespace mwk::gui {
class CBaseWidget;
}

namespace game {

class CTutorialManager;
class CWindow;
struct TutorialStep;

// What both tip views do for their tip.
class CTutorialTipView {
public:
    virtual ~CTutorialTipView() = default;
    // The widget resumes the level when it paused it and leaves its parent; the window does
    // nothing (it goes by the player or by its parent only).
    virtual void Close() = 0;
    // Places the view for a new target point (the widget only).
    virtual void PlaceAt(const mwk::misc::CPoint2f& point) = 0;
    // New title and text, UTF-8 (the window only, on the side of the tip's own step).
    virtual void SetTexts(const char* title, const char* text) = 0;
    // Moves the view to just before the sibling in its parent's child order (the widget only).
    virtual void PlaceBefore(mwk::gui::CBaseWidget* sibling) = 0;
};

class CTutorialTip : public mwk::misc::CRefCountedObj {
public:
    using Handle = mwk::misc::CRefHandle<CTutorialTip>;

    // A tip of the manager's step for the name (never null: unknown names get "dummy").
    static Handle Create(const char* stepName);
    // The manager's shown tip, or null.
    static Handle GetView(const CTutorialManager& manager);

    ~CTutorialTip() override;
    CTutorialTip(const CTutorialTip&) = delete;
    CTutorialTip& operator=(const CTutorialTip&) = delete;

    // Each is false (nothing shown) for a done step, a missing parent, or when the manager
    // refuses (this step is shown already, or the played level has ended).
    // A tip window over `parent`, with the arrow at (x, y); `pause` pauses the level while it
    // is open. The parent's fader stays hidden while it is open.
    bool ShowWidget(CWindow* parent, float x, float y, bool pause, bool arrow);
    bool ShowWidgetAt(CWindow* parent, float x, float y, bool arrow);
    // A tip widget over `parent`, with the arrow and/or the finger at (x, y).
    bool ShowWindow(mwk::gui::CBaseWidget* parent, float x, float y, bool arrow, bool finger);
    // As ShowWindow, for good with the balloon hidden: only the arrow and the finger show.
    bool ShowModalWindow(mwk::gui::CBaseWidget* parent, float x, float y, bool arrow, bool finger);

    // When shown: the view's Close, no view, and the manager lets the tip go.
    void Hide();
    // Completes the linked step once reached, else the step; then Hide.
    void CompleteAndHide();
    // The first time, for a step with a "link": the step is completed and the view shows the
    // linked step's title and text. False when there is no link or it was reached already.
    bool AdvanceToLink();
    void MoveTo(const mwk::misc::CPoint2f& point);
    void PlaceBefore(mwk::gui::CBaseWidget* sibling);

    bool IsDone() const;
    bool IsShown() const { return m_View != nullptr; }
    bool IsDoneOrShown() const { return IsDone() || IsShown(); }
    bool IsPointerOnly() const { return m_PointerOnly; }
    // While shown with the arrow or the finger: true, with the point they show in the GUI
    // root's coordinates (as placed; the parent moving later is not followed).
    bool GetPointedAt(mwk::misc::CPoint2f& point) const;

    TutorialStep* GetStep() const { return m_Step; }
    // Null until AdvanceToLink succeeded.
    TutorialStep* GetLinkedStep() const { return m_LinkedStep; }
    CTutorialTipView* GetTipView() const { return m_View; }
    const char* GetName() const;
    const char* GetText() const;
    const char* GetTitle() const;
    const char* GetLink() const;
    const char* GetSpeaker() const;
    const char* GetAlign() const;

    // A view that goes without the tip asking: when it is the tip's view, the tip has no
    // view any more and the manager lets it go (nothing is completed).
    void Detach(const CTutorialTipView* view);

private:
    explicit CTutorialTip(TutorialStep* step) : m_Step(step) {}
    // Steps 1 and 2 of every show: not done, and the manager takes it.
    bool Claim();
    void ReleaseFromManager();
    bool ShowTipWindow(CWindow* parent, const mwk::misc::CPoint2f& point, bool pause, bool arrow);
    bool ShowTipWidget(mwk::gui::CBaseWidget* parent, const mwk::misc::CPoint2f& point, bool arrow, bool finger);
    void NotePoint(const mwk::gui::CBaseWidget* parent, const mwk::misc::CPoint2f& point, bool pointing);

    TutorialStep* m_Step;
    TutorialStep* m_LinkedStep = nullptr;
    CTutorialTipView* m_View = nullptr;  // not owned: the view lives in the GUI tree
    bool m_PointerOnly = false;
    bool m_Pointing = false;
    bool m_WaitingForParent = false;  // "no parent window" logged since the last parent
    mwk::misc::CPoint2f m_Origin;  // the parent's place in the GUI root
    mwk::misc::CPoint2f m_Point;   // in the parent
};

}  // namespace game
