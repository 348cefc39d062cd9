// Paces the main loop: a thread of its own signals an auto-reset event at a fixed
// interval, and the loop waits for that event once per pass.
#pragma once

#include <windows.h>

#include <cstdint>

namespace mwk::graphics {

// One process-wide limiter; every operation acts on it.
class CFrameLimiter {
public:
    // interval = 1000 / fps ms; an interval of 0 (fps 0 or above 1000) stops the limiter.
    static void SetFrameRate(std::uint32_t framesPerSecond);
    // Joins the thread (it ends after its current sleep) and closes the event.
    static void Stop();
    // Blocks until the next signal; returns at once while the limiter is stopped.
    static void Wait();

    static std::uint32_t GetInterval();
    // The event and the thread, null while stopped.
    static HANDLE GetEvent();
    static HANDLE GetThread();
};

}  // namespace mwk::graphics
