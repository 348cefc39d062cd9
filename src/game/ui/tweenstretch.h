// A there-and-back tween on two channels (a button's idle stretch): channel A grows to
// 1 + A% and channel B shrinks to 1 - B% over the first half of the duration, and both
// come back to 1 over the second half. A start elapsed other than 0 starts part-way.
// Advanced by hand with the frame time in seconds; main thread only.
#pragma once

namespace game {

class CTweenStretch {
public:
    CTweenStretch(float percentA, float percentB, float startElapsed, float duration);

    void Update(const float& dt);
    // |elapsed - duration| <= 2^-23.
    bool IsFinished() const;

    float GetValueA() const { return m_ValueA; }
    float GetValueB() const { return m_ValueB; }

private:
    float m_FromA, m_ToA, m_FromB, m_ToB;
    float m_Duration;
    float m_Elapsed;
    float m_ValueA = 1, m_ValueB = 1;
};

}  // namespace game
