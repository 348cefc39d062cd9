// The two views of a tutorial tip (tutorialtip.h), each built from its layout:
//   CTipWidget  "tutorial_widget"  an overlay widget added to a parent widget; the owner
//                                  removes it by hiding or completing the tip;
//   CTipWindow  "tutorial_dialog"  a child window over a parent window; a tap after 500 ms
//                                  on the "app" timer group, or any "pressed" child, closes
//                                  it and completes the step (the linked step first shows
//                                  in the same window when the step has a "link").
//
// Both layouts hold a balloon, portrait, title and text for each side ("dialog_balloon_left"
// / "_right", "dialog_person_left" / "_right", "title_left" / "_right", "dialog_left_text" /
// "dialog_right_text"), a tap hint per side ("tap_hint_left" / "_right" in the widget,
// "tap_continue_left" / "_right" in the window) and an "arrow"; the widget also a "finger".
// A step whose "align" contains "left" uses the left side, any other the right side, whose
// balloon and portrait are mirrored. The view is placed by the target point: above it or
// below it (y 0 or 740), the arrow pointing at the point and flipped near the edges. Those
// places are the screen's: in a dialog that it would hang out of, the widget drops its portrait,
// is scaled down no further than its text stays readable, and goes where on the screen it
// covers the least of the dialog's buttons, texts and the point it shows.
//
// Each view holds a counted reference to its tip, and clears the tip's view when it goes.
// Main thread only.
#pragma once

#include "engine/core/math.h"
#include "qe/action.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

namespace game {

namespace tip_detail {
// The game window and the tip view both name an operation Close: each gets a name of its
// own here, so that the tip window can give them different meanings.
class CWindowClose : public CWindow {
public:
    void Close() final { CloseWindow(); }

protected:
    virtual void CloseWindow() = 0;
};
class CViewClose : public CTutorialTipView {
public:
    void Close() final { CloseView(); }

protected:
    virtual void CloseView() = 0;
};
}  // namespace tip_detail

class CTipWidget : public CWidget, public CTutorialTipView {
public:
    using Ref = mwk::misc::CRefHandle<CTipWidget>;

    // Loads "tutorial_widget" and places it for the point within the parent's size; the
    // caller adds it to the parent.
    CTipWidget(CTutorialTip* tip, const mwk::gui::CBaseWidget* parent, const mwk::misc::CPoint2f& point, bool arrow,
               bool finger);
    ~CTipWidget() override;

    // Resumes the level when paused by this view, and marks the widget for removal.
    void Close() override;
    // Runs the placement again for the point, within the current parent's size.
    void PlaceAt(const mwk::misc::CPoint2f& point) override;
    void SetTexts(const char*, const char*) override {}
    void PlaceBefore(mwk::gui::CBaseWidget* sibling) override;
    // While the window it stands in has a window open over it, the tip is not drawn: what it
    // asks waits for that window, and it stands under it as the rest of its window does.
    void Update() override;

    CTutorialTip* GetTip() const { return m_Tip.Get(); }
    // 240 for the left layout, 0 for the right one (plus the placement's shift).
    float GetX0() const { return m_X0; }

private:
    void Place(const mwk::gui::CBaseWidget* parent, const mwk::misc::CPoint2f& point);

    CTutorialTip::Handle m_Tip;
    float m_BaseX0 = 240.0f;
    float m_X0 = 240.0f;
    float m_UpperY = 0.0f;  // the upper place: below the parent's top band, if it has one
    bool m_Pause = false;  // never set: overlays do not pause the level
    bool m_Arrow = false;
    bool m_Finger = false;
    bool m_UnderWindow = false;  // hidden while a window stands over its own
};

class CTipWindow : public tip_detail::CWindowClose, public tip_detail::CViewClose {
public:
    using Ref = mwk::misc::CRefHandle<CTipWindow>;

    // The tap guard: taps before this many ms on the "app" timer group do nothing.
    static constexpr std::uint32_t kTapGuardMs = 500;

    // Loads "tutorial_dialog", places it for the point within its own size, pauses the level
    // when asked and starts the tap guard. With `lockFader` the owner's fader is locked
    // until the window goes. The caller shows it over the owner.
    CTipWindow(CTutorialTip* tip, CWindow* owner, const mwk::misc::CPoint2f& point, bool pause, bool arrow,
               bool lockFader);
    ~CTipWindow() override;

    // Any "pressed" child closes the window as a tap does.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Pass 0 only: closes once the guard is over; taken either way.
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    // The window's update, then its actions (the tap guard).
    void Update() override;
    // The owner lets the window go: the fader lock is given back, a paused level resumes,
    // and the tip is completed when the player closed the window, else only hidden.
    bool OnClose() override;

    void PlaceAt(const mwk::misc::CPoint2f&) override {}
    // The title and text labels of the side of the tip's own step.
    void SetTexts(const char* title, const char* text) override;
    void PlaceBefore(mwk::gui::CBaseWidget*) override {}

    CTutorialTip* GetTip() const { return m_Tip.Get(); }
    float GetX0() const { return m_X0; }
    bool IsClosedByPlayer() const { return m_ClosedByPlayer; }
    bool IsTapGuardOver() const;

protected:
    // The window's Close (a tap, a pressed child, Escape): first to the linked step when
    // the step has one; else closed by the player, marked for removal.
    void CloseWindow() override;
    // The tip view's Close: the window goes only by the player or its owner.
    void CloseView() override {}

private:
    void Leave();
    void ResumeLevel();

    CTutorialTip::Handle m_Tip;
    CWindow* m_OwnerWindow;  // valid until Leave: the owner calls OnClose before it goes
    float m_X0 = 240.0f;
    bool m_Pause;
    bool m_Arrow;
    bool m_FaderLocked = false;
    bool m_LevelPaused = false;
    bool m_ClosedByPlayer = false;
    bool m_Left = false;
    qe::actions::CActionList m_Actions;
    qe::actions::ActionHandle m_Delay;
};

}  // namespace game
