/*
 * Steps a value through wait, rise and hold on one elapsed time. Update and Advance both go
 * through Step and move that time, so calling both in a frame advances it twice. UpdateBounce uses
 * the same time with its own curve.
 */
#include "src/game/ui/tweenpulse.h"

#include "src/game/ui/easing.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {
constexpr float kTolerance = 1.1920929e-7f;  // 2^-23
}

CTweenPulse::CTweenPulse(float from, float to, float delay, float duration)
    : m_From(from), m_To(to), m_Delay(delay), m_Duration(duration) {}

float CTweenPulse::Step(const float& dt, bool store) {
    const float d = m_Delay, u = m_Duration;
    float value;
    if (m_Elapsed < d) {
        m_Elapsed = std::min(m_Elapsed + dt, d);
        value = m_From;
    } else if (m_Elapsed < d + u) {
        // From 0 to 1 with delay 0.5 and duration 1, an elapsed time of 1 gives 0.5. A duration of
        // 0 skips this branch and the next, so neither divides by zero.
        m_Elapsed = std::min(m_Elapsed + dt, d + u);
        value = m_From + (m_To - m_From) * (m_Elapsed - d) / u;
        // The rise is over: from becomes to, so the hold below stays at to.
        if (std::fabs(m_Elapsed - (d + u)) <= kTolerance) m_From = m_To;
    } else if (m_Elapsed < d + 2 * u) {
        m_Elapsed = std::min(m_Elapsed + dt, d + 2 * u);
        const double mid = static_cast<double>(d) + 0.5 * static_cast<double>(u);
        value = m_From + (m_To - m_From) * static_cast<float>(static_cast<double>(m_Elapsed) - mid) / u;
    } else {
        return store ? m_Value : 0.0f;
    }
    if (store) m_Value = value;
    return value;
}

float CTweenPulse::Update(const float& dt) { return Step(dt, true); }

float CTweenPulse::Advance(const float& dt) { return Step(dt, false); }

void CTweenPulse::UpdateBounce(const float& dt) {
    // Stops at the duration, and the last value stays for GetValue.
    if (m_Elapsed >= m_Duration) return;
    m_Elapsed = std::min(m_Elapsed + dt, m_Duration);
    m_Value = EaseOutBounce(m_Elapsed, m_From, m_To - m_From, m_Duration);
}

bool CTweenPulse::IsFinished() const { return std::fabs(m_Elapsed - (m_Delay + 2 * m_Duration)) <= kTolerance; }

}  // namespace game
