/*
 * Ties a fading veil to an action's life: the constructor builds the veil, Start hangs it on the
 * window, Update polls it, and Apply flags it for removal.
 */
#include "src/game/ui/darkaction.h"

#include "src/game/ui/darkwidget.h"

namespace game {

CDarkAction::CDarkAction(mwk::gui::CBaseWidget* window, std::uint32_t duration)
    : CAction(qe::actions::ActionsTimerGroup()), m_Window(window) {
    if (duration == 0) duration = 1;
    // The veil fixes its end time here, not in Start, so time spent waiting before Start comes off
    // the visible fade.
    m_Veil = mwk::gui::CWidgetRef(new CDarkWidget(static_cast<std::int32_t>(duration)));
    if (m_Window) {
        const mwk::gui::CWidgetSize& size = m_Window->GetActualSize();
        m_Veil->SetSize(size.width, size.height);
    }
    m_Veil->UpdateLayout();
    SetDuration(duration);
}

CDarkAction::~CDarkAction() = default;

CDarkWidget* CDarkAction::GetVeil() const { return static_cast<CDarkWidget*>(m_Veil.Get()); }

std::uint32_t CDarkAction::Start(std::uint32_t time) {
    const std::uint32_t start = CAction::Start(time);
    if (m_Window) m_Window->AddChild(m_Veil);
    return start;
}

void CDarkAction::Update() {
    CAction::Update();
    // The veil's own clock decides the end here, not the action's duration.
    if (!IsFinished() && GetVeil()->IsDone()) Finish();
}

void CDarkAction::Apply() { m_Veil->AddFlags(mwk::gui::WF_REMOVE); }

}  // namespace game
