/*
 * Puts one tutorial step on screen, as a window or as an overlay widget, and takes it down again.
 * Each show claims the manager's single slot first, then builds the view and notes where it
 * points. The end comes from the tip through Hide or from the view through Detach; both forget the
 * view and free the slot. Tips are reference counted and the manager's handle may be the last, so
 * methods that can lose it hold one of their own.
 */
#include "src/game/live/tutorialtip.h"

#include "engine/core/log.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

namespace game {

namespace {
// While this step's tip is shown its window leaves the owner's fader alone.
const char kFaderFreeStep[] = "airplan_inside";
}  // namespace

// Makes and loads the manager if there is none yet. The tip keeps a plain pointer to the step and
// does not own it.
CTutorialTip::Handle CTutorialTip::Create(const char* stepName) {
    return Handle(new CTutorialTip(CTutorialManager::GetInstance()->GetStep(stepName)));
}

CTutorialTip::Handle CTutorialTip::GetView(const CTutorialManager& manager) { return manager.GetShownTip(); }

CTutorialTip::~CTutorialTip() = default;

bool CTutorialTip::Claim() {
    // Tested before the manager is asked, so a tip for a done step does not push away the one on
    // screen.
    if (IsDone()) return false;
    Handle self(this);  // the manager may drop its reference to an earlier tip meanwhile
    return CTutorialManager::GetInstance()->SetShownTip(self);
}

void CTutorialTip::ReleaseFromManager() {
    CTutorialManager* manager = CTutorialManager::GetExisting();
    // Acts only while the slot still holds this tip, so a late end cannot release a newer one.
    // GetExisting keeps an ending tip from creating a manager.
    if (manager && manager->GetShownTip().Get() == this) manager->ReleaseTip();
}

bool CTutorialTip::ShowTipWindow(CWindow* parent, const mwk::misc::CPoint2f& point, bool pause, bool arrow) {
    if (!parent) {
        // Callers ask every frame while a window stands where the tip would go: the wait is
        // told once, and again only after the tip had its window and lost it.
        if (!m_WaitingForParent)
            mwk::core::CLog::Instance()->LogMessage("tutorial", 3, "tip '%s' has no parent window", GetName());
        m_WaitingForParent = true;
        return false;
    }
    m_WaitingForParent = false;
    Handle self(this);
    if (!Claim()) return false;
    // Must follow Claim: only then is the manager's shown tip this one, and before it the answer
    // would concern the previous tip.
    const bool lockFader = !CTutorialManager::GetInstance()->IsTipShown(kFaderFreeStep);
    CTipWindow::Ref window(new CTipWindow(this, parent, point, pause, arrow, lockFader));
    window->UpdateLayout();
    // Set before the parent shows the window, so a Detach arriving during that call would already
    // match.
    m_View = window.Get();
    NotePoint(parent, point, arrow);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return true;
}

bool CTutorialTip::ShowTipWidget(mwk::gui::CBaseWidget* parent, const mwk::misc::CPoint2f& point, bool arrow,
                                 bool finger) {
    if (!parent) {
        mwk::core::CLog::Instance()->LogMessage("tutorial", 3, "tip '%s' has no parent widget", GetName());
        return false;
    }
    Handle self(this);
    if (!Claim()) return false;
    CTipWidget::Ref widget(new CTipWidget(this, parent, point, arrow, finger));
    widget->UpdateLayout();
    parent->AddChild(mwk::gui::CWidgetRef(widget.Get()));
    m_View = widget.Get();
    NotePoint(parent, point, arrow || finger);
    return true;
}

bool CTutorialTip::ShowWidget(CWindow* parent, float x, float y, bool pause, bool arrow) {
    return ShowTipWindow(parent, {x, y}, pause, arrow);
}

bool CTutorialTip::ShowWidgetAt(CWindow* parent, float x, float y, bool arrow) {
    return ShowTipWindow(parent, {x, y}, false, arrow);
}

bool CTutorialTip::ShowWindow(mwk::gui::CBaseWidget* parent, float x, float y, bool arrow, bool finger) {
    return ShowTipWidget(parent, {x, y}, arrow, finger);
}

bool CTutorialTip::ShowModalWindow(mwk::gui::CBaseWidget* parent, float x, float y, bool arrow, bool finger) {
    // Set before the view is built, and kept even when the show is refused.
    m_PointerOnly = true;
    return ShowTipWidget(parent, {x, y}, arrow, finger);
}

void CTutorialTip::Hide() {
    if (!m_View) return;
    Handle self(this);  // the manager's reference may be the last one
    CTutorialTipView* view = m_View;
    // Should Close lead to Detach, the slot is already free when it returns, and the two lines
    // below then change nothing.
    view->Close();
    m_View = nullptr;
    ReleaseFromManager();
}

void CTutorialTip::Detach(const CTutorialTipView* view) {
    // A view the tip has already let go of, for example after Hide, is ignored here.
    if (!view || m_View != view) return;
    Handle self(this);
    m_View = nullptr;
    ReleaseFromManager();
}

// After AdvanceToLink the tip's own step is already completed, so the linked one is what remains
// to complete.
void CTutorialTip::CompleteAndHide() {
    Handle self(this);
    (m_LinkedStep ? m_LinkedStep : m_Step)->Complete();
    Hide();
}

bool CTutorialTip::AdvanceToLink() {
    // Links are followed one deep: if "a" links to "b" and "b" to "c", the first call shows "b"
    // and the second returns false.
    if (m_LinkedStep || m_Step->GetLink().Length() == 0) return false;
    m_Step->Complete();
    m_LinkedStep = CTutorialManager::GetInstance()->GetStep(m_Step->GetLink().c_str());
    if (m_View) m_View->SetTexts(m_LinkedStep->GetTitle().c_str(), m_LinkedStep->GetText().c_str());
    return true;
}

void CTutorialTip::MoveTo(const mwk::misc::CPoint2f& point) {
    if (!m_View) return;
    m_View->PlaceAt(point);
    m_Point = point;
}

void CTutorialTip::NotePoint(const mwk::gui::CBaseWidget* parent, const mwk::misc::CPoint2f& point, bool pointing) {
    m_Pointing = pointing;
    m_Point = point;
    m_Origin = {};
    parent->GetAbsolutePos(m_Origin, true);
}

bool CTutorialTip::GetPointedAt(mwk::misc::CPoint2f& point) const {
    if (!m_View || !m_Pointing) return false;
    // A parent at (100, 50) and a tip point of (30, 20) give (130, 70). MoveTo changes the second
    // term only.
    point = m_Origin + m_Point;
    return true;
}

void CTutorialTip::PlaceBefore(mwk::gui::CBaseWidget* sibling) {
    if (m_View) m_View->PlaceBefore(sibling);
}

// Asks the tip's own step, so it is true once AdvanceToLink has succeeded, even while the linked
// text is showing.
bool CTutorialTip::IsDone() const { return m_Step->IsDone(); }
const char* CTutorialTip::GetName() const { return m_Step->GetName().c_str(); }
const char* CTutorialTip::GetText() const { return m_Step->GetText().c_str(); }
const char* CTutorialTip::GetTitle() const { return m_Step->GetTitle().c_str(); }
const char* CTutorialTip::GetLink() const { return m_Step->GetLink().c_str(); }
const char* CTutorialTip::GetSpeaker() const { return m_Step->GetSpeaker().c_str(); }
const char* CTutorialTip::GetAlign() const { return m_Step->GetAlign().c_str(); }

}  // namespace game
