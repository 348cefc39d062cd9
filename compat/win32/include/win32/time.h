// Clocks. Every clock of this layer reads one monotonic source that a test can replace,
// so time-driven behaviour is tested without sleeping.
#pragma once

#include "win32/types.h"

#include <cstdint>
#include <functional>

struct LARGE_INTEGER {
    LONGLONG QuadPart;
};

// Milliseconds since an arbitrary start; wraps like the originals.
DWORD timeGetTime();
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Ticks of QueryPerformanceFrequency per second (1,000,000 here: microseconds).
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// The timer resolution requests do nothing on Linux but keep their contract.
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
#define TIMERR_NOERROR 0u

// Sleeps the calling thread for real (not affected by the test clock).
void Sleep(DWORD milliseconds);

namespace compat {

// Replaces the clock behind every call above with a function returning microseconds.
// Pass an empty function to go back to the real monotonic clock.
void SetClockSource(std::function<std::uint64_t()> microseconds);

// A manual clock for tests: starts at `startUs` and moves only when told.
class ManualClock {
public:
    explicit ManualClock(std::uint64_t startUs = 1'000'000);
    // Restores the clock that was in place when this one was made (the real clock, or a
    // test's longer-lived manual clock): clocks end in the reverse order of their making.
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    void advanceMs(std::uint64_t ms);
    void advanceUs(std::uint64_t us);
    std::uint64_t nowUs() const;

private:
    struct State;
    State* m_state;
};

}  // namespace compat
