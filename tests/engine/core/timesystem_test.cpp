/*
 * Drives a time system from a clock that is moved by hand, so the millisecond values asserted
 * follow exactly from the steps taken. The fixture's step moves the clock first and then calls
 * Update, because group and timer values change in Update and not when the clock moves. From there
 * a delta runs from the root group through child groups to their timers, multiplied by scales and
 * stopped by pause counters on the way. The remaining tests cover removing groups, cloning and
 * releasing timers, lookup by name and the shared instance.
 */
#include "engine/core/timesystem.h"

#include "core_test_env.h"

#include <windows.h>

#include <gtest/gtest.h>


using mwk::core::CTimeSystem;

namespace {

class TimeSystemTest : public testing::Test {
protected:
    // Must stay declared above the time system: members are built in declaration order and
    // destroyed in reverse, so the manual clock exists for the time system's whole life.
    compat::ManualClock clock{7'000'000};
    CTimeSystem time;

    void step(std::uint64_t ms) {
        clock.advanceMs(ms);
        time.Update();
    }
};

}  // namespace

// The 20 ms of initial paused time are subtracted from the clock's progress: 100 - 20 = 80 on the
// first step, then 80 + 50 = 130. The two advances of 700 us make 1400 us together, which adds one
// whole millisecond and gives 131; dropping the fraction at each Update would leave it at 130.
TEST_F(TimeSystemTest, PausedTimeStartsAtTwentySoTheFirstStepIsShort) {
    EXPECT_EQ(time.GetPausedTime(), 20.0);
    EXPECT_EQ(time.GetApplicationTime(), 0);
    step(100);
    EXPECT_EQ(time.GetApplicationTime(), 80);
    EXPECT_EQ(time.GetTime(), 80);
    EXPECT_EQ(time.GetLastDelta(), 80);
    EXPECT_EQ(mwk::core::g_FrameStamp, 80);
    step(50);
    EXPECT_EQ(time.GetApplicationTime(), 130);
    EXPECT_EQ(time.GetLastDelta(), 50);
    EXPECT_EQ(mwk::core::g_FrameStamp, 130);
    clock.advanceUs(700);  // fractions are carried, not lost
    time.Update();
    clock.advanceUs(700);
    time.Update();
    EXPECT_EQ(time.GetApplicationTime(), 131);
    EXPECT_EQ(time.GetTime(), 131);
}

TEST_F(TimeSystemTest, PausesAreCounted) {
    CTimeSystem::CTimerGroup* root = time.GetRootGroup();
    CTimeSystem::CTimerGroup* group = time.CreateGroup("levels");
    CTimeSystem::CTimer* timer = time.CreateTimer(group);

    group->SetPaused(false);  // resuming a running group changes nothing
    // The counter has a floor of zero. If it went to -1 here, a later single pause would merely
    // bring it back to zero and not stop the group.
    EXPECT_EQ(group->m_PauseCounter, 0);
    timer->SetPaused(true);
    timer->SetPaused(true);
    timer->SetPaused(false);
    // Two pauses and one resume leave the counter at 1, so the timer misses the next step while
    // its group takes the full 80 ms.
    EXPECT_TRUE(timer->IsPaused());
    step(100);
    EXPECT_EQ(timer->m_Time, 0);
    EXPECT_EQ(group->m_Time, 80);
    timer->SetPaused(false);
    timer->SetPaused(false);
    EXPECT_EQ(timer->m_PauseCounter, 0);

    root->SetPaused(true);
    root->SetPaused(true);
    root->SetPaused(false);
    step(100);
    // The root is still held once, so this step gives a delta of 0 to the root and to the group
    // below it, and the time stays at 80.
    EXPECT_EQ(time.GetTime(), 80);
    EXPECT_EQ(time.GetLastDelta(), 0);
    EXPECT_EQ(group->m_Delta, 0);
    root->SetPaused(false);
    step(100);
    EXPECT_EQ(time.GetTime(), 180);
    // The timer missed the first step through its own pause and the second through the root's, so
    // it holds just the third step's 100 ms while the root has 80 + 100 = 180.
    EXPECT_EQ(timer->m_Time, 100);
}

// Application pauses nest like group pauses and also hold the root group. The 5000 ms that pass
// meanwhile are taken out of application time, so the first step after the last resume has a delta
// of 100 and not 5100.
TEST_F(TimeSystemTest, ApplicationTimeContinuesAfterAPause) {
    step(1000);
    const std::int32_t before = time.GetApplicationTime();
    const std::int32_t rootBefore = time.GetTime();
    time.PauseApplication(true);
    time.PauseApplication(true);
    clock.advanceMs(5000);
    time.PauseApplication(false);  // still paused once
    EXPECT_TRUE(time.GetRootGroup()->IsPaused());
    time.PauseApplication(false);
    EXPECT_EQ(time.GetApplicationTime(), before);
    step(100);
    EXPECT_EQ(time.GetApplicationTime(), before + 100);
    EXPECT_EQ(time.GetTime(), rootBefore + 100);
    EXPECT_EQ(time.GetLastDelta(), 100);
}

TEST_F(TimeSystemTest, ScalesMultiplyDownTheTree) {
    // 20 ms is exactly the initial paused time, so this step yields 0 and later steps count in
    // full.
    step(20);  // take up the short first step
    CTimeSystem::CTimerGroup* fast = time.CreateGroup("fast");
    fast->m_Scale = 2.0f;
    CTimeSystem::CTimerGroup* slow = time.CreateGroup("slow", fast);
    slow->m_Scale = 0.5f;
    CTimeSystem::CTimer* real = time.CreateTimer(slow);
    CTimeSystem::CTimer* backwards = time.CreateTimer(fast);
    backwards->m_Scale = -1.0f;
    // The fast group turns 100 ms into 200, and the slow group below it halves that to 100, which
    // its timer receives. The timer scaled by -1 sits directly in the fast group and so runs to
    // -200.
    step(100);
    EXPECT_EQ(fast->m_Delta, 200);
    EXPECT_EQ(slow->m_Delta, 100);
    EXPECT_EQ(real->m_Time, 100);
    EXPECT_EQ(real->m_Delta, 100);
    EXPECT_EQ(backwards->m_Time, -200);
    EXPECT_EQ(slow->m_Parent, fast);
    EXPECT_EQ(fast->m_Parent, time.GetRootGroup());
}

// The inner group is not paused itself but gets no time from its paused parent, so both new timers
// stay at 0 for 200 ms while the root goes on. After the resume they take just the next 40 ms,
// with nothing made up.
TEST_F(TimeSystemTest, PausedGroupStopsItsSubtreeAndNewTimersStayAtZero) {
    step(20);
    CTimeSystem::CTimerGroup* level = time.CreateGroup("level");
    CTimeSystem::CTimerGroup* inner = time.CreateGroup("", level);
    level->SetPaused(true);
    CTimeSystem::CTimer* timer = time.CreateTimer(level);
    CTimeSystem::CTimer* innerTimer = time.CreateTimer(inner);
    step(100);
    step(100);
    EXPECT_EQ(timer->m_Time, 0);
    EXPECT_EQ(innerTimer->m_Time, 0);
    EXPECT_EQ(inner->m_Time, 0);
    EXPECT_EQ(time.GetTime(), 200);
    level->SetPaused(false);
    step(40);
    EXPECT_EQ(timer->m_Time, 40);
    EXPECT_EQ(innerTimer->m_Time, 40);
}

TEST_F(TimeSystemTest, ARemovedGroupHandsItsTimersAndChildrenToItsParent) {
    step(20);
    CTimeSystem::CTimerGroup* level = time.CreateGroup("level");
    CTimeSystem::CTimerGroup* inner = time.CreateGroup("", level);
    CTimeSystem::CTimer* timer = time.CreateTimer(level);
    // Paused before removal to show that the pause goes away with the group and is not passed on
    // to the timers and children that move to the root.
    level->SetPaused(true);
    time.RemoveGroup(level);
    EXPECT_EQ(time.FindGroup("level"), nullptr);
    EXPECT_EQ(timer->m_Group, time.GetRootGroup());
    EXPECT_EQ(inner->m_Parent, time.GetRootGroup());
    step(30);
    EXPECT_EQ(timer->m_Time, 30) << "no longer held by the removed group's pause";
    EXPECT_EQ(inner->m_Time, 30);
    // A request to remove the root must be ignored, since the step below still expects it to
    // advance.
    time.RemoveGroup(time.GetRootGroup());
    time.RemoveGroup(level);  // already gone: nothing
    const std::int32_t before = time.GetTime();
    step(10);
    EXPECT_EQ(time.GetTime(), before + 10) << "the root still runs";
}

TEST_F(TimeSystemTest, CloneCopiesTimeDeltaCounterAndScale) {
    step(20);
    CTimeSystem::CTimerGroup* a = time.CreateGroup("a");
    CTimeSystem::CTimerGroup* b = time.CreateGroup("b");
    CTimeSystem::CTimer* source = time.CreateTimer(a);
    source->m_Scale = 3.0f;
    step(10);
    // Paused after the step, so the source holds 10 * 3 = 30 ms and a pause count of 1 when it is
    // cloned.
    source->SetPaused(true);
    // Without an argument the clone joins the source's group; with one it joins the given group.
    CTimeSystem::CTimer* same = source->Clone();
    CTimeSystem::CTimer* other = source->Clone(b);
    for (CTimeSystem::CTimer* copy : {same, other}) {
        EXPECT_NE(copy, source);
        EXPECT_EQ(copy->m_Time, 30);
        EXPECT_EQ(copy->m_Delta, 30);
        EXPECT_EQ(copy->m_PauseCounter, 1);
        EXPECT_EQ(copy->m_Scale, 3.0f);
    }
    EXPECT_EQ(same->m_Group, a);
    EXPECT_EQ(other->m_Group, b);
    EXPECT_EQ(a->m_Timers.count(same), 1u);
    EXPECT_EQ(b->m_Timers.count(other), 1u);

    time.ReleaseTimer(same);
    EXPECT_EQ(a->m_Timers.count(same), 0u);
    EXPECT_EQ(a->m_Timers.size(), 1u);
    // Takes the address of the pointer so that it can release the timer and also clear the
    // caller's variable.
    time.ResetTimer(&other);
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(b->m_Timers.empty());
    time.ResetTimer(&other);  // nothing held: nothing happens
}

TEST_F(TimeSystemTest, GroupsAreFoundByName) {
    CTimeSystem::CTimerGroup* app = time.CreateGroup("app");
    CTimeSystem::CTimerGroup* actions = time.CreateGroup("qe_actions", app);
    // A second group may carry a name already in use. It is a separate object, and lookup keeps
    // returning the earlier one.
    CTimeSystem::CTimerGroup* again = time.CreateGroup("app");
    time.CreateGroup("");
    EXPECT_EQ(time.FindGroup("app"), app);  // the first of a name
    EXPECT_NE(again, app);
    EXPECT_EQ(time.FindGroup(CTimeSystem::GroupName("qe_actions")), actions);
    EXPECT_EQ(time.FindGroup("missing"), nullptr);
    EXPECT_EQ(time.FindGroup(""), nullptr);
    EXPECT_EQ(time.FindGroup(nullptr), nullptr);
    EXPECT_STREQ(app->m_Name.c_str(), "app");
    EXPECT_EQ(app->m_Name.GetCapacity(), 24);
}

TEST(TimeSystem, InstanceIsOne) {
    CTimeSystem* instance = CTimeSystem::Instance();
    EXPECT_EQ(CTimeSystem::Instance(), instance);
    CTimeSystem::CTimer* timer = CTimeSystem::NewTimer();
    EXPECT_EQ(timer->m_Group, instance->GetRootGroup());
    // The shared instance outlives this test, so the timer is handed back and does not stay in its
    // root group for later tests.
    instance->ReleaseTimer(timer);
}

TEST(TimeSystem, LogsTheClockItChose) {
    // Has to exist before the time system, because the expected line is written while that object
    // is constructed.
    mwk_test::LogCapture log;
    CTimeSystem time;
    EXPECT_TRUE(log.contains("[core][1]: Time system choose multimedia timer\n")) << log.text();
}
