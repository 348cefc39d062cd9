#include "src/game/ui/tweenramp.h"

#include <algorithm>

namespace game {

CTweenRamp::CTweenRamp(float from, float to, float startTime, float endTime)
    : m_From(from), m_To(to), m_StartTime(startTime), m_EndTime(endTime) {}

float CTweenRamp::Advance(const float& dt) {
    if (m_Elapsed < m_StartTime) {
        m_Elapsed = std::min(m_Elapsed + dt, m_StartTime);
        return m_From;
    }
    if (m_Elapsed < m_EndTime) {
        m_Elapsed = std::min(m_Elapsed + dt, m_EndTime);
        return m_From + (m_To - m_From) * (m_Elapsed - m_StartTime) / (m_EndTime - m_StartTime);
    }
    return 0.0f;
}

// The clamp makes the elapsed time equal the end exactly. Written as "not before the end"
// so that a start after the end, or times that are not numbers, still finish instead of
// holding the owner's tween for ever.
bool CTweenRamp::IsFinished() const { return !(m_Elapsed < m_EndTime); }

}  // namespace game
