#include "engine/core/framelimiter.h"

#include <atomic>

namespace mwk::graphics {

namespace {

// The limiter thread reads the interval without a lock once per pass.
std::atomic<std::uint32_t> g_Interval{0};
HANDLE g_Event = nullptr;
HANDLE g_Thread = nullptr;

DWORD WINAPI LimiterThread(LPVOID) {
    for (;;) {
        const std::uint32_t interval = g_Interval.load();
        if (interval == 0) return 0;
        ::Sleep(interval);
        SetEvent(g_Event);
    }
}

}  // namespace

void CFrameLimiter::SetFrameRate(std::uint32_t framesPerSecond) {
    const std::uint32_t interval = framesPerSecond == 0 ? 0 : 1000 / framesPerSecond;
    g_Interval = interval;
    if (interval != 0) {
        if (!g_Event) g_Event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!g_Thread) {
            g_Thread = CreateThread(nullptr, 0, LimiterThread, nullptr, 0, nullptr);
            if (g_Thread) SetThreadPriority(g_Thread, THREAD_PRIORITY_TIME_CRITICAL);
        }
        return;
    }
    // The thread is joined before the event goes, so it never signals a closed handle.
    if (g_Thread) {
        WaitForSingleObject(g_Thread, INFINITE);
        CloseHandle(g_Thread);
        g_Thread = nullptr;
    }
    if (g_Event) {
        CloseHandle(g_Event);
        g_Event = nullptr;
    }
}

void CFrameLimiter::Stop() { SetFrameRate(0); }

void CFrameLimiter::Wait() {
    if (g_Event) WaitForSingleObject(g_Event, INFINITE);
}

std::uint32_t CFrameLimiter::GetInterval() { return g_Interval.load(); }
HANDLE CFrameLimiter::GetEvent() { return g_Event; }
HANDLE CFrameLimiter::GetThread() { return g_Thread; }

}  // namespace mwk::graphics
