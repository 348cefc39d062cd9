// A value that holds `from` until the start time, then moves linearly to `to` by the end
// time. The owner advances it by hand once per frame with the frame time in seconds (the
// "app" timer group's delta) and deletes it once it reports finished. A frame never crosses
// the start: the rest of its time is dropped and the move begins with the next frame.
// Main thread only.
//
//   game::CTweenRamp fade(0.0f, 0.6f, 0.0f, 0.25f);
//   while (!fade.IsFinished()) alpha = fade.Advance(dt);
#pragma once

namespace game {

class CTweenRamp {
public:
    // Times in seconds from the first Advance.
    CTweenRamp(float from, float to, float startTime, float endTime);

    // Adds dt (seconds) to the elapsed time, clamped at the end of the current phase, and
    // answers the value: `from` before the start, the linear value up to the end, 0 after
    // the end (owners delete the ramp before that).
    float Advance(const float& dt);
    // The elapsed time reached the end time; a ramp that ends at 0 is finished at once.
    bool IsFinished() const;

private:
    float m_From;
    float m_To;
    float m_StartTime;
    float m_EndTime;
    float m_Elapsed = 0.0f;
};

}  // namespace game
