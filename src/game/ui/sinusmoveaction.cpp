/*
 * Moves a scene object along a straight path while swinging it to both sides. The constructor
 * fixes the path's length, unit vector and normal; Start puts the object at the first point, and
 * each Update computes the position afresh from the elapsed time, so no error builds up between
 * frames.
 */
#include "src/game/ui/sinusmoveaction.h"

#include "qe/sceneobject.h"
#include "src/game/ui/actionhost.h"

#include <cmath>

namespace game {

namespace {
mwk::core::CTimeSystem::CTimerGroup* LevelGroup() {
    IActionHost* host = IActionHost::GetCurrent();
    return host ? host->GetActionTimerGroup() : nullptr;
}

mwk::misc::CPoint2f PositionOf(qe::CSceneObject* object) {
    return object ? object->GetPosition() : mwk::misc::CPoint2f();
}
}  // namespace

// m_Unit and m_Normal are computed from m_Direction, so m_Direction must stay declared before
// them. The period and the duration are divisors in Update, hence the least value of 1.
CSinusMoveAction::CSinusMoveAction(qe::CSceneObject* object, const mwk::misc::CPoint2f& from,
                                   const mwk::misc::CPoint2f& to, std::int32_t amplitude, std::uint32_t period,
                                   std::uint32_t duration)
    : CAction(LevelGroup()),
      m_Object(object),
      m_Start(from),
      m_Current(from),
      m_End(to),
      m_Amplitude(amplitude),
      m_Period(period == 0 ? 1 : period),
      m_Direction(from.X, from.Y, to.X, to.Y),
      m_Unit(m_Direction.GetNormalized()),
      m_Normal(m_Direction.GetNormal()) {
    SetDuration(duration == 0 ? 1 : duration);
}

CSinusMoveAction::CSinusMoveAction(qe::CSceneObject* object, const mwk::misc::CPoint2f& to, std::int32_t amplitude,
                                   std::uint32_t period, std::uint32_t duration)
    : CSinusMoveAction(object, PositionOf(object), to, amplitude, period, duration) {}

std::uint32_t CSinusMoveAction::Start(std::uint32_t time) {
    const std::uint32_t start = CAction::Start(time);
    if (m_Object && m_ShowOnStart) {
        m_Object->SetFlags(static_cast<std::uint16_t>(m_Object->GetFlags() & ~2u));  // shown
        m_Object->SetPosition(m_Start.X, m_Start.Y);
    }
    return start;
}

void CSinusMoveAction::Update() {
    CAction::Update();
    if (IsFinished()) return;
    const std::int32_t elapsed = GetElapsed();
    if (elapsed == 0) return;
    // The end point is set exactly, since the swing is seldom at 0 when the time runs out.
    if (IsTimeOver()) {
        if (m_Object) m_Object->SetPosition(m_End.X, m_End.Y);
        Finish();
        return;
    }
    // s: whole scene units along the path; p: where s falls in the current period.
    const double along =
            std::trunc(static_cast<double>(elapsed) / static_cast<double>(GetDuration()) * m_Direction.length);
    // A negative double must not be converted to an unsigned integer, so it becomes 0 first.
    const auto s = static_cast<std::uint32_t>(along < 0 ? 0 : along);
    const float p = static_cast<float>(s % m_Period) / static_cast<float>(m_Period);
    // A triangle wave from -0.25 to 0.25, which the 4 below stretches to the full amplitude.
    // Halfway along a path of 250 with period 100, s is 125 and p 0.25, so the object is a full
    // amplitude to the side; at p 0.5 it is back on the path.
    const float w = p <= 0.25f ? p : (p < 0.75f ? 0.5f - p : p - 1.0f);
    const float side = static_cast<float>(m_Amplitude) * w * 4.0f;
    m_Current = {m_Start.X + m_Unit.x * static_cast<float>(s) + m_Normal.x * side,
                 m_Start.Y + m_Unit.y * static_cast<float>(s) + m_Normal.y * side};
    if (m_Object) m_Object->SetPosition(m_Current.X, m_Current.Y);
}

void CSinusMoveAction::Apply() {
    if (m_Object) m_Object->SetPosition(m_End.X, m_End.Y);
}

}  // namespace game
