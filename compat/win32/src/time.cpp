/*
 * Serves the Windows tick and performance counters from one microsecond clock, which is the steady
 * clock unless a replacement is installed. All the counters go through nowUs, so a ManualClock or
 * a function given to SetClockSource moves them together. Sleep does not use that clock and waits
 * in real time. A ManualClock remembers the source it displaced and puts it back when destroyed,
 * so nested clocks should end in reverse order of creation.
 */
#include "win32/time.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::uint64_t realMicroseconds() {
    using namespace std::chrono;
    // Time counts from the first call, not from the start of the process.
    static const steady_clock::time_point start = steady_clock::now();
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now() - start).count()) +
           1'000'000;  // never 0, so "not started" stays distinguishable
}

std::mutex g_clockMutex;
std::shared_ptr<std::function<std::uint64_t()>> g_clock;

std::uint64_t nowUs() {
    std::shared_ptr<std::function<std::uint64_t()>> clock;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // The copy keeps the function alive if another thread replaces it, and lets it run without
        // the mutex held.
        clock = g_clock;
    }
    return clock ? (*clock)() : realMicroseconds();
}

}  // namespace

// The 32-bit tick wraps to 0 after 2^32 ms, about 49.7 days, so compare ticks by unsigned
// difference. GetTickCount64 keeps the full value.
DWORD timeGetTime() { return static_cast<DWORD>(nowUs() / 1000); }
DWORD GetTickCount() { return static_cast<DWORD>(nowUs() / 1000); }
ULONGLONG GetTickCount64() { return nowUs() / 1000; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (!counter) return FALSE;
    counter->QuadPart = static_cast<LONGLONG>(nowUs());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    // Matches the microseconds that QueryPerformanceCounter reports.
    frequency->QuadPart = 1'000'000;
    return TRUE;
}

UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace compat {

void SetClockSource(std::function<std::uint64_t()> microseconds) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // An empty function brings back the real clock.
    if (microseconds)
        g_clock = std::make_shared<std::function<std::uint64_t()>>(std::move(microseconds));
    else
        g_clock.reset();
}

struct ManualClock::State {
    // Shared with the clock function, which may outlive the clock as another clock's previous.
    std::shared_ptr<std::atomic<std::uint64_t>> us = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::function<std::uint64_t()>> previous;
};

ManualClock::ManualClock(std::uint64_t startUs) : m_state(new State{}) {
    m_state->us->store(startUs);
    // The function captures this shared counter and not the clock object, so it stays valid after
    // the clock is gone.
    auto us = m_state->us;
    std::lock_guard<std::mutex> lock(g_clockMutex);
    m_state->previous = g_clock;
    g_clock = std::make_shared<std::function<std::uint64_t()>>([us] { return us->load(); });
}

ManualClock::~ManualClock() {
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // This also drops a source that was installed while this clock was alive.
        g_clock = m_state->previous;
    }
    delete m_state;
}

void ManualClock::advanceMs(std::uint64_t ms) { *m_state->us += ms * 1000; }
void ManualClock::advanceUs(std::uint64_t us) { *m_state->us += us; }
std::uint64_t ManualClock::nowUs() const { return m_state->us->load(); }

}  // namespace compat
