// The ramp tween advanced frame by frame, and the engine formatter as the UI kit uses it
// on texts from content.
#include "src/game/ui/tweenramp.h"

#include "engine/core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// The ramp runs from 0.8 to 0.3 between times 0.1 and 0.4. The first step of 0.25 crosses the
// start, so time stops at 0.1 with the value still 0.8.
TEST(TweenRamp, HoldsThenMovesAndFinishesExactlyAtTheEnd) {
    game::CTweenRamp ramp(0.8f, 0.3f, 0.1f, 0.4f);
    const float dt = 0.25f;
    EXPECT_FALSE(ramp.IsFinished());
    EXPECT_EQ(ramp.Advance(dt), 0.8f) << "the rest of the frame past the start is dropped";
    EXPECT_FALSE(ramp.IsFinished());
    // Time is 0.1 + 0.25 = 0.35, which is 0.25 / 0.3 of the way: 0.8 - 0.5 * 0.8333 = 0.38333.
    EXPECT_NEAR(ramp.Advance(dt), 0.38333f, 1e-5f);
    EXPECT_FALSE(ramp.IsFinished());
    EXPECT_EQ(ramp.Advance(dt), 0.3f);
    EXPECT_TRUE(ramp.IsFinished());
    EXPECT_EQ(ramp.Advance(dt), 0.0f) << "past the end";
}

TEST(TweenRamp, RampsThatEndAtOnceOrNeverCouldEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float start, end;
        int advancesToFinish;
    };
    const Case cases[] = {
        {"ends at 0", 0.0f, 0.0f, 0},
        {"starts and ends at once", 0.2f, 0.2f, 1},
        {"start after the end", 0.5f, 0.2f, 1},
        {"times that are not numbers", nan, nan, 0},
    };
    for (const Case& c : cases) {
        game::CTweenRamp ramp(0.5f, 1.0f, c.start, c.end);
        int n = 0;
        // The limit of 10 makes a ramp that never finishes fail the count below instead of hanging
        // the test.
        while (!ramp.IsFinished() && n < 10) {
            ramp.Advance(1.0f);
            ++n;
        }
        EXPECT_EQ(n, c.advancesToFinish) << c.what;
    }
    // A ramp that is finished as built gives 0 at once, neither its 0.5 nor its 1.0.
    game::CTweenRamp atOnce(0.5f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(atOnce.Advance(0.1f), 0.0f);
}

TEST(ContentFormats, ReadOnlyTheArgumentsGivenAndStoreNothing) {
    struct Case {
        const wchar_t* format;
        const wchar_t* expected;
    };
    // Each with the one integer argument 5, as the layouts' count texts get it.
    const Case cases[] = {
        {L"x%d", L"x5"},
        {L"[%s]", L"[]"},
        {L"a%nb", L"ab"},
        {L"%d and %d", L"5 and "},
        {L"%i%%", L"5%"},
    };
    // A specifier without a matching argument prints nothing, and %n must not treat the 5 as an
    // address to write to.
    for (const Case& c : cases) {
        wchar_t out[16] = {};
        mwk::core::FormatStringW(out, 16, c.format, 5);
        EXPECT_EQ(std::wstring(out), c.expected) << c.format;
    }
    // The buffer sizes stay as cut limits.
    wchar_t small[4] = {};
    // Size 4 includes the terminator, so 3 characters fit, and the result counts those written,
    // not the 6 of the full text.
    EXPECT_EQ(mwk::core::FormatStringW(small, 4, L"x%d", 12345), 3u);
    EXPECT_EQ(std::wstring(small), L"x12");
}
