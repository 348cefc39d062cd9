// A there-and-hold tween: waits `delay` at `from`, moves linearly to `to` over `duration`,
// holds `to` for another `duration`, and is finished at delay + 2 x duration. Its owner
// advances it by hand every frame with the frame time in seconds ("app" delta x 0.001) and
// deletes it when finished. A frame never crosses a phase boundary: the rest of its time
// is dropped. Main thread only.
#pragma once

namespace game {

class CTweenPulse {
public:
    CTweenPulse(float from, float to, float delay, float duration);

    // One step; the value is stored and returned (after the end: the stored value).
    float Update(const float& dt);
    // The same walk without storing the value; 0 after the end.
    float Advance(const float& dt);
    // The bounce ease-out from `from` to `to` over `duration` (the delay is not used);
    // stores the value, read it with GetValue.
    void UpdateBounce(const float& dt);
    // |elapsed - (delay + 2 x duration)| <= 2^-23.
    bool IsFinished() const;

    float GetValue() const { return m_Value; }
    float GetElapsed() const { return m_Elapsed; }

private:
    float Step(const float& dt, bool store);

    float m_From, m_To, m_Delay, m_Duration;
    float m_Elapsed = 0;
    float m_Value = 0;
};

}  // namespace game
