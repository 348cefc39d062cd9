/*
 * Moves two scale values away from 1 and back on one elapsed time. Update clamps each step at the
 * halfway point and at the end, and at halfway swaps the end points for the way back.
 */
#include "src/game/ui/tweenstretch.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {
constexpr float kTolerance = 1.1920929e-7f;  // 2^-23
}

CTweenStretch::CTweenStretch(float percentA, float percentB, float startElapsed, float duration)
    : m_FromA(1),
      m_ToA(1 + percentA * 0.01f),
      m_FromB(1),
      m_ToB(1 - percentB * 0.01f),
      m_Duration(duration),
      m_Elapsed(startElapsed) {}

void CTweenStretch::Update(const float& dt) {
    const float h = m_Duration * 0.5f;
    if (m_Elapsed < h) {
        m_Elapsed = std::min(m_Elapsed + dt, h);
        // With 10 percent, duration 1 and a start at 0, channel A is 1.05 at 0.25, 1.1 at 0.5 and
        // 1.05 again at 0.75.
        m_ValueA = m_FromA + (m_ToA - m_FromA) * m_Elapsed / h;
        m_ValueB = m_FromB + (m_ToB - m_FromB) * m_Elapsed / h;
        if (std::fabs(m_Elapsed - h) <= kTolerance) {
            // Halfway: the way back starts where the way out ended.
            m_FromA = m_ValueA;
            m_ToA = 1;
            m_FromB = m_ValueB;
            m_ToB = 1;
        }
    } else if (m_Elapsed < m_Duration) {
        m_Elapsed = std::min(m_Elapsed + dt, m_Duration);
        m_ValueA = m_FromA + (m_ToA - m_FromA) * (m_Elapsed - h) / h;
        m_ValueB = m_FromB + (m_ToB - m_FromB) * (m_Elapsed - h) / h;
    }
}

// Holds once Update has clamped the elapsed time to the duration.
bool CTweenStretch::IsFinished() const { return std::fabs(m_Elapsed - m_Duration) <= kTolerance; }

}  // namespace game
