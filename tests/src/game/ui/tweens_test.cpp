// The game's hand-driven tweens, the bounce easing, the clip key-point callback and the clip
// helpers (over the real clips factory).
#include "src/game/ui/cliphelpers.h"
#include "src/game/ui/clipkeycallback.h"
#include "src/game/ui/easing.h"
#include "src/game/ui/tweenpulse.h"
#include "src/game/ui/tweenstretch.h"

#include "render_test_kit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Slack for one addition of elapsed time; the check after two additions doubles it.
constexpr float kTolerance = 1.1920929e-7f;

// The rise and the hold last 0.2 each, with no delay. A step of 1.0 would cover both, but time
// stops at each phase's end (0.2, then 0.4), so a long frame cannot skip the hold.
TEST(TweenPulse, RisesHoldsAndFinishesOnePhasePerFrame) {
    game::CTweenPulse pulse(0.0f, 1.0f, 0.0f, 0.2f);
    const float dt = 1.0f;
    EXPECT_FLOAT_EQ(pulse.Update(dt), 1.0f);
    EXPECT_NEAR(pulse.GetElapsed(), 0.2f, kTolerance);
    EXPECT_FALSE(pulse.IsFinished());
    EXPECT_FLOAT_EQ(pulse.Update(dt), 1.0f);
    EXPECT_NEAR(pulse.GetElapsed(), 0.4f, 2 * kTolerance);
    EXPECT_TRUE(pulse.IsFinished());
    EXPECT_FLOAT_EQ(pulse.Update(dt), 1.0f);  // the stored value stays
}

TEST(TweenPulse, AdvanceWaitsAtFromAndGivesZeroAfterTheEnd) {
    game::CTweenPulse pulse(2.0f, 4.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(pulse.Advance(0.25f), 2.0f);  // in the delay
    EXPECT_FLOAT_EQ(pulse.Advance(0.25f), 2.0f);  // the delay ends
    EXPECT_FLOAT_EQ(pulse.Advance(0.25f), 3.0f);  // half-way up
    EXPECT_FLOAT_EQ(pulse.Advance(0.25f), 4.0f);
    EXPECT_FLOAT_EQ(pulse.Advance(0.5f), 4.0f);  // holding
    EXPECT_TRUE(pulse.IsFinished());
    EXPECT_FLOAT_EQ(pulse.Advance(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(pulse.GetValue(), 0.0f);  // Advance never stored
}

TEST(TweenPulse, BounceRunsTheEaseOverTheDurationWithoutTheDelay) {
    game::CTweenPulse pulse(10.0f, 20.0f, 5.0f, 1.0f);
    // With the delay of 5 counted, the value would still be 10 here. The easing takes the change,
    // 20 - 10 = 10, as its third argument, not the target.
    pulse.UpdateBounce(0.5f);
    EXPECT_FLOAT_EQ(pulse.GetValue(), game::EaseOutBounce(0.5f, 10.0f, 10.0f, 1.0f));
    pulse.UpdateBounce(1.0f);
    EXPECT_FLOAT_EQ(pulse.GetValue(), 20.0f);
    pulse.UpdateBounce(1.0f);  // over: nothing changes
    EXPECT_FLOAT_EQ(pulse.GetValue(), 20.0f);
}

// The arcs change at 1 / 2.75, 2 / 2.75 and 2.5 / 2.75, about 0.364, 0.727 and 0.909, so 0.2, 0.5,
// 0.8 and 0.95 fall on one arc each, and 0 and 1 check the ends.
TEST(EaseOutBounce, FollowsTheFourArcs) {
    struct Case {
        float x, want;
    } cases[] = {
            {0.0f, 0.0f},
            {0.2f, 7.5625f * 0.04f},
            {0.5f, 7.5625f * (0.5f - 1.5f / 2.75f) * (0.5f - 1.5f / 2.75f) + 0.75f},
            {0.8f, 7.5625f * (0.8f - 2.25f / 2.75f) * (0.8f - 2.25f / 2.75f) + 0.9375f},
            {0.95f, 7.5625f * (0.95f - 2.625f / 2.75f) * (0.95f - 2.625f / 2.75f) + 0.984375f},
            {1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // Time is x scaled to a duration of 4, and the result runs from 3 over a change of 2. For
        // x = 0.5 the curve gives 0.015625 + 0.75 = 0.765625, so 4.53125 is expected.
        EXPECT_NEAR(game::EaseOutBounce(c.x * 4.0f, 3.0f, 2.0f, 4.0f), 3.0f + 2.0f * c.want, 1e-5f) << c.x;
    }
    // The third bound is 2.5 / 2.75 in double: a float just below it in float terms but
    // above in double stays on the last arc.
    const float edge = static_cast<float>(2.5 / 2.75);
    // Rounding to float can put the edge on either side of the double bound, so the expected arc
    // is chosen by the same double comparison. The arcs meet here at 1 (0.0625 + 0.9375 and
    // 0.015625 + 0.984375), so the two results differ by rounding at most.
    const bool belowInDouble = static_cast<double>(edge) < 2.5 / 2.75;
    const float d3 = edge - 2.25f / 2.75f, d4 = edge - 2.625f / 2.75f;
    const float want = belowInDouble ? 7.5625f * d3 * d3 + 0.9375f : 7.5625f * d4 * d4 + 0.984375f;
    EXPECT_FLOAT_EQ(game::EaseOutBounce(edge, 0.0f, 1.0f, 1.0f), want);
}

// The amounts are percentages: 10 takes channel A up to 1.1 and channel B down to 0.9 at half the
// duration, then both return to 1. At 0.75 the way back is half done, so A is 1.05; the last step
// passes the end and lands on exactly 1.
TEST(TweenStretch, GoesOutAndBackOnBothChannels) {
    game::CTweenStretch stretch(10.0f, 10.0f, 0.0f, 1.0f);
    stretch.Update(0.5f);
    EXPECT_FLOAT_EQ(stretch.GetValueA(), 1.1f);
    EXPECT_FLOAT_EQ(stretch.GetValueB(), 0.9f);
    EXPECT_FALSE(stretch.IsFinished());
    stretch.Update(0.25f);
    EXPECT_NEAR(stretch.GetValueA(), 1.05f, 1e-6f);
    stretch.Update(0.5f);
    EXPECT_FLOAT_EQ(stretch.GetValueA(), 1.0f);
    EXPECT_FLOAT_EQ(stretch.GetValueB(), 1.0f);
    EXPECT_TRUE(stretch.IsFinished());

    game::CTweenStretch offset(10.0f, 10.0f, 0.25f, 1.0f);  // starts a quarter of the way
    offset.Update(0.125f);
    // Time is 0.25 + 0.125 = 0.375, three quarters of the way to the peak at 0.5: 1 + 0.1 * 0.75 =
    // 1.075.
    EXPECT_NEAR(offset.GetValueA(), 1.075f, 1e-6f);
}

TEST(ClipKeyCallback, RunsOnlyOnItsIdWithAFunction) {
    game::CClipKeyCallback callback;
    callback.OnKeyPoint(mwk::core::CFixedString88("drop"));  // nothing set: nothing runs
    int runs = 0;
    callback.SetCallback(mwk::core::CFixedString88("drop"), nullptr);
    // The id matches but the function is empty, and calling an empty std::function would throw.
    callback.OnKeyPoint(mwk::core::CFixedString88("drop"));
    callback.SetCallback(mwk::core::CFixedString88("drop"), [&] { ++runs; });
    // A shorter and a longer id must both fail, so the whole id is compared, not a prefix.
    callback.OnKeyPoint(mwk::core::CFixedString88("dro"));
    callback.OnKeyPoint(mwk::core::CFixedString88("drops"));
    EXPECT_EQ(runs, 0);
    callback.OnKeyPoint(mwk::core::CFixedString88("drop"));
    EXPECT_EQ(runs, 1);
}

class ClipHelpersTest : public anim_test::ClipFixture {};

// Builds an image object with two key points, at 0 and at `end`, so `end` is its length. Only the
// first key point sets itpl, which the path test relies on. `extra` adds attributes, such as the
// at values that keep an object out of the clip's duration.
std::string Moving(const std::string& id, int end, const std::string& extra = "") {
    return "<image id=\"" + id + "\" i_id=\"green\" vis=\"true\" c=\"-1\" p=\"0 0\" py=\"-4 -4 4 -4 4 4 -4 4\" " +
           extra + "><kp t=\"0\" p=\"0 0\" itpl=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/><kp t=\"" +
           std::to_string(end) + "\" p=\"10 0\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/></image>";
}

TEST_F(ClipHelpersTest, ClipDurationIsTheLongestPlayOnceObjectOverItsSpeed) {
    AddClip("c", "w=\"100\" h=\"100\"",
            Moving("a", 1000) + Moving("loop", 9000, "at=\"1\"") + Moving("pingpong", 9000, "at=\"2\"") +
                    Moving("b", 3000) + Moving("same", 3000));
    mwk::misc::anim::CClip clip;
    ASSERT_TRUE(clip.Load(mwk::core::CFixedString88("c"), true));
    // The two objects of 9000 carry an at value and are passed over, which leaves 3000 as the
    // longest.
    EXPECT_EQ(game::GetClipDuration(clip), 3000);
    clip.FindObject("b")->SetSpeedFactor(2.0f);
    EXPECT_EQ(game::GetClipDuration(clip), 1500);
    // A later object of the same length does not replace the first: its speed is not read.
    clip.FindObject("same")->SetSpeedFactor(3.0f);
    // Reading the speed of "same" would give 3000 / 3 = 1000 instead of 3000 / 2 = 1500.
    EXPECT_EQ(game::GetClipDuration(clip), 1500);
    // Dividing by 0.5 would give 6000; only a factor above 1 changes the result.
    clip.FindObject("b")->SetSpeedFactor(0.5f);  // slower than 1: the plain length
    EXPECT_EQ(game::GetClipDuration(clip), 3000);

    mwk::misc::anim::CClip empty;
    EXPECT_EQ(game::GetClipDuration(empty), 0);
}

TEST_F(ClipHelpersTest, PathBecomesTwoKeyPointsAndImagesChangeOnImageObjectsOnly) {
    AddClip("c", "w=\"100\" h=\"100\"", Moving("a", 800));
    mwk::misc::anim::CClip clip;
    ASSERT_TRUE(clip.Load(mwk::core::CFixedString88("c"), true));
    // The new path keeps the object's length: its two points are placed at 0 and at the old last
    // time, 800.
    game::SetClipObjectPath(clip, {5, 6}, {50, 60}, "a");
    mwk::misc::anim::CClipObject* a = clip.FindObject("a");
    ASSERT_EQ(a->GetKeyPointCount(), 2u);
    EXPECT_EQ(a->GetKeyPoint(0).p, mwk::misc::CPoint2f(5, 6));
    EXPECT_EQ(a->GetKeyPoint(1).p, mwk::misc::CPoint2f(50, 60));
    EXPECT_EQ(a->GetKeyPoint(0).t, 0);
    EXPECT_EQ(a->GetKeyPoint(1).t, 800);
    EXPECT_TRUE(a->GetKeyPoint(0).itpl);  // the rest comes from the object's first key point
    game::SetClipObjectPath(clip, {0, 0}, {1, 1}, "missing");  // no such object: nothing

    game::SetClipObjectImage(a, mwk::core::CFixedString88("blue"));
    EXPECT_EQ(a->GetResourceId().Str(), "blue");
    // A null object is accepted and ignored, so the result of FindObject can be passed on
    // unchecked.
    game::SetClipObjectImage(nullptr, mwk::core::CFixedString88("blue"));
}

}  // namespace
