// A PID controller that steps on a timer of the time system: each step with a new timer
// time moves the output toward the target. The integral starts at the start value, so the
// output begins where the controlled value is. The output clamp applies only while Min or
// Max is not 0. Main thread only (the timer is the time system's).
#pragma once

#include "engine/core/timesystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mwk::misc {

template <class T>
class CPid {
public:
    CPid(T kp, T ki, T kd, T tolerance, T min, T max, T target, T start)
        : Kp(kp), Ki(ki), Kd(kd), Tolerance(tolerance), Min(min), Max(max), Target(target), Output(start),
          Integral(start) {
        Timer = core::CTimeSystem::Instance()->CreateTimer();
    }
    ~CPid() {
        if (Timer) Timer->m_Group->GetTimeSystem()->ReleaseTimer(Timer);
    }
    CPid(const CPid&) = delete;
    CPid& operator=(const CPid&) = delete;

    void SetTarget(T value) {
        Target = value;
        Settled = 0;
    }

    // One step toward the target from `current` when the timer moved since the last one;
    // false when it did not.
    bool Step(T current) {
        const std::int32_t t = Timer->m_Time;
        if (t == LastTime) return false;
        const T dt = static_cast<T>(t - LastTime);
        const T e = Target - current;
        Integral += Ki * dt * e;
        LastTime = t;
        Output = Kp * e + Integral + (e - PrevError) * (Kd / dt);
        if (Min != 0 || Max != 0) Output = std::clamp(Output, std::min(Min, Max), std::max(Min, Max));
        PrevError = e;
        Settled = std::fabs(e) <= Tolerance ? 1 : 0;
        return true;
    }

    T Kp, Ki, Kd;
    T Tolerance;
    T Min, Max;
    core::CTimeSystem::CTimer* Timer = nullptr;
    T Target;
    T Output;
    T PrevError = 0;
    T Integral;
    std::int32_t LastTime = 0;
    std::uint8_t Settled = 0;
};

}  // namespace mwk::misc
