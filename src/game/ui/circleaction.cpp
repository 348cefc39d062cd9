/*
 * Runs a widget round a circular arc at constant angular speed. The constructor works out both end
 * positions and the speed, Start reveals the widget, and Update derives each position from the
 * elapsed time until the time is over. The widget pointer may be null, and then only the timing
 * runs.
 */
#include "src/game/ui/circleaction.h"

#include "engine/gui/basewidget.h"
#include "src/game/ui/actionhost.h"

#include <cmath>

namespace game {

namespace {
// Looked up when the action is built, so the action belongs to the host that is current at that
// moment; null without a host.
mwk::core::CTimeSystem::CTimerGroup* LevelGroup() {
    IActionHost* host = IActionHost::GetCurrent();
    return host ? host->GetActionTimerGroup() : nullptr;
}
}  // namespace

CCircleAction::CCircleAction(mwk::gui::CBaseWidget* widget, const mwk::misc::CPoint2f& centre, float startAngle,
                             float endAngle, std::uint32_t duration, std::int32_t radius)
    : CAction(LevelGroup()), m_Widget(widget), m_Centre(centre), m_Radius(radius), m_StartAngle(startAngle) {
    // At least 1 ms, because the angular speed below is divided by the duration.
    SetDuration(duration == 0 ? 1 : duration);
    m_Start = PositionAt(startAngle);
    m_End = PositionAt(endAngle);
    m_Current = m_Start;
    // An end angle below the start angle gives a negative speed and so the opposite direction.
    // From 0 to 3.0 over 1000 ms the speed is 0.003, and at 500 ms the angle is 1.5.
    m_AngularSpeed = (endAngle - startAngle) / static_cast<float>(GetDuration());
}

mwk::misc::CPoint2f CCircleAction::PositionAt(float theta) const {
    return {m_Centre.X + static_cast<float>(m_Radius) * std::cos(theta),
            m_Centre.Y + static_cast<float>(m_Radius) * std::sin(theta)};
}

std::uint32_t CCircleAction::Start(std::uint32_t time) {
    const std::uint32_t start = CAction::Start(time);
    if (m_Widget && m_ShowOnStart) {
        m_Widget->SetFlags(m_Widget->GetFlags() & ~static_cast<std::uint32_t>(mwk::gui::WF_HIDDEN));
        m_Widget->SetPosXY(m_Start.X, m_Start.Y);
    }
    return start;
}

void CCircleAction::Update() {
    CAction::Update();
    if (IsFinished()) return;
    const std::int32_t elapsed = GetElapsed();
    if (elapsed == 0) return;
    if (IsTimeOver()) {
        Finish();
        return;
    }
    // Computed from the start angle rather than the previous position, so uneven frames add up no
    // error.
    m_Current = PositionAt(m_StartAngle + m_AngularSpeed * static_cast<float>(elapsed));
    if (m_Widget) m_Widget->SetPosXY(m_Current.X, m_Current.Y);
}

void CCircleAction::Apply() {
    if (m_Widget) m_Widget->SetPosXY(m_End.X, m_End.Y);
}

}  // namespace game
