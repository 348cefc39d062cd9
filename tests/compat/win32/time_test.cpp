#include <windows.h>

#include <gtest/gtest.h>

TEST(Win32Time, ManualClockDrivesEveryClock) {
    compat::ManualClock clock(5'000'000);
    EXPECT_EQ(timeGetTime(), 5000u);
    clock.advanceMs(1234);
    EXPECT_EQ(timeGetTime(), 6234u);
    EXPECT_EQ(GetTickCount(), 6234u);
    LARGE_INTEGER c{}, f{};
    ASSERT_TRUE(QueryPerformanceCounter(&c));
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(c.QuadPart / f.QuadPart, 6);
}

TEST(Win32Time, RealClockIsMonotonicAfterManualClockEnds) {
    { compat::ManualClock clock(1ull << 40); }
    DWORD a = timeGetTime();
    Sleep(2);
    EXPECT_GE(timeGetTime() - a, 1u);
}

// A test's clock made inside another's (a world with its own clock in a program whose kit
// keeps one for the whole process) hands the outer clock back when it ends.
TEST(Win32Time, AManualClockEndingHandsBackTheClockItReplaced) {
    compat::ManualClock outer(7'000'000);
    {
        compat::ManualClock inner(9'000'000);
        EXPECT_EQ(timeGetTime(), 9000u);
    }
    EXPECT_EQ(timeGetTime(), 7000u);
    outer.advanceMs(5);
    EXPECT_EQ(timeGetTime(), 7005u);
}
