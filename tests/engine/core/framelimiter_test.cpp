#include "engine/core/framelimiter.h"

#include <gtest/gtest.h>

#include <chrono>

using mwk::graphics::CFrameLimiter;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The limiter is process-wide: every test leaves it stopped.
class FrameLimiterTest : public testing::Test {
protected:
    void TearDown() override { CFrameLimiter::Stop(); }
};

}  // namespace

TEST_F(FrameLimiterTest, IntervalIsAThousandDividedByTheRate) {
    const struct {
        std::uint32_t fps, interval;
    } cases[] = {{60, 16}, {1000, 1}, {30, 33}, {250, 4}, {1001, 0}, {5000, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        CFrameLimiter::SetFrameRate(c.fps);
        EXPECT_EQ(CFrameLimiter::GetInterval(), c.interval);
        EXPECT_EQ(CFrameLimiter::GetThread() != nullptr, c.interval != 0);
        EXPECT_EQ(CFrameLimiter::GetEvent() != nullptr, c.interval != 0);
        CFrameLimiter::Stop();
        EXPECT_EQ(CFrameLimiter::GetThread(), nullptr);
        EXPECT_EQ(CFrameLimiter::GetEvent(), nullptr);
    }
}

TEST_F(FrameLimiterTest, SecondRateKeepsTheOneEventAndThread) {
    CFrameLimiter::SetFrameRate(60);
    const HANDLE event = CFrameLimiter::GetEvent();
    const HANDLE thread = CFrameLimiter::GetThread();
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    CFrameLimiter::SetFrameRate(100);
    EXPECT_EQ(CFrameLimiter::GetEvent(), event);
    EXPECT_EQ(CFrameLimiter::GetThread(), thread);
    EXPECT_EQ(CFrameLimiter::GetInterval(), 10u);
    for (int i = 0; i < 3; ++i) CFrameLimiter::Wait();  // signals keep coming
}

TEST_F(FrameLimiterTest, StopReturnsWithinAnIntervalAndWaitNoLongerBlocks) {
    CFrameLimiter::SetFrameRate(5);  // 200 ms
    CFrameLimiter::Wait();
    const auto start = Clock::now();
    CFrameLimiter::Stop();
    // One interval; the bound only tells a join from a hang, with room for a loaded machine.
    EXPECT_LT(msSince(start), 200 + 10000);
    const auto afterStop = Clock::now();
    CFrameLimiter::Wait();
    CFrameLimiter::Wait();
    EXPECT_LT(msSince(afterStop), 10000) << "a Wait on a stopped limiter would never return";
}

TEST_F(FrameLimiterTest, ALatePassFindsOneSignalNotSeveral) {
    // Long intervals, so that a loaded machine's delays stay well inside the half interval
    // between the pass's end and the next signal.
    CFrameLimiter::SetFrameRate(2);  // 500 ms
    CFrameLimiter::Wait();
    ::Sleep(1750);  // a long pass: three signals fall into it
    const auto start = Clock::now();
    CFrameLimiter::Wait();  // the one pending signal
    EXPECT_LT(msSince(start), 200) << "the next signal is 250 ms away";
    // Nothing else is pending: the next signal is about 250 ms away.
    EXPECT_EQ(WaitForSingleObject(CFrameLimiter::GetEvent(), 0), WAIT_TIMEOUT);
}

TEST_F(FrameLimiterTest, StoppedLimiterDoesNotBlock) {
    const auto start = Clock::now();
    CFrameLimiter::Wait();
    CFrameLimiter::Stop();
    CFrameLimiter::Wait();
    EXPECT_LT(msSince(start), 10000) << "a Wait on a stopped limiter would never return";
}
