// Where the next test's manual clock starts: an hour ahead of the real clock, and past where
// the previous test's manual clock stopped (in any file of the program), so that the time
// system never steps back.
#pragma once

#include <win32/time.h>

#include <algorithm>
#include <cstdint>

namespace ui_test {

inline std::uint64_t g_NextClockStartUs = 0;

inline std::uint64_t NextClockStartUs() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::uint64_t ahead = static_cast<std::uint64_t>(now.QuadPart) + 3'600'000'000ull;
    return std::max(ahead, g_NextClockStartUs);
}

// Called when a test's manual clock stops at `nowUs`.
inline void ClockStoppedAt(std::uint64_t nowUs) { g_NextClockStartUs = std::max(g_NextClockStartUs, nowUs + 1000); }

}  // namespace ui_test
