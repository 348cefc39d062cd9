// Actions on scene objects (on their level's clock) and widgets (on "qe_actions"), their
// exact end states, zero durations and distances without NaN, sequences and parallel
// groups, and the action list's starting, cancelling and reporting.
#include "qe/actions.h"
#include "qe/clipobject.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/scene.h"
#include "qe_test_kit.h"
#include "scene_test_kit.h"

#include "engine/gui/basewidget.h"

#include <cmath>

using namespace qe_test;
using namespace qe::actions;
using mwk::misc::CPoint2f;

namespace {

// The image is declared before the level, so it is built first and destroyed last: the level is
// initialised from it.
struct Fixture {
    // The order of the two objects matters: tests reach the image "a" as live object 0 and the
    // clip "c" as live object 1.
    Fixture() : image(OneSceneLevel({ImageDesc("a", "none", 0, 0, 100, 50), ClipDesc("c")})), level(nullptr) {
        level.Init(image.Level(), nullptr, nullptr, nullptr);
    }
    qe::CSceneObject* object() { return level.GetScene(0)->GetLiveObjects()[0]; }
    LevelImage image;
    qe::CLevel level;
};

class ActionTest : public QeTest {
protected:
    void SetUp() override {
        QeTest::SetUp();
        Tick(100);  // the process clock's first step is not a whole frame
    }
    Fixture f;
};

// EXPECT_FLOAT_EQ allows a few units in the last place, so a position that overshoots its target
// by one frame fails.
void ExpectAt(qe::CSceneObject* o, float x, float y) {
    EXPECT_FLOAT_EQ(o->GetPosition().X, x);
    EXPECT_FLOAT_EQ(o->GetPosition().Y, y);
}

}  // namespace

// Velocity, acceleration and duration depend on one another, so each constructor is checked for
// the value it derives, and then the list drives some of the moves to their ends.
TEST_F(ActionTest, MovesInterpolateAndEndExactlyAtTheirTarget) {
    qe::CSceneObject* o = f.object();
    CActionList list;
    ActionHandle plain = list.Add(new CMoveAction(o, CPoint2f(0, 0), CPoint2f(100, 0), 1000, 0.0f, 0.0f), {}, 0, true);
    Tick(500);
    list.Update();
    ExpectAt(o, 50, 0);
    // 1,001 ms have now passed. Plain extrapolation would give 100.1, so the expected 100 shows
    // that the end position is set and not computed.
    Tick(501);
    list.Update();
    EXPECT_TRUE(plain->IsFinished());
    ExpectAt(o, 100, 0);

    // The start velocity is what the acceleration leaves over: (100 - 0.0002 x 1000² / 2) / 1000 =
    // 0. Half way in time the object has therefore gone only 0.0002 x 500² / 2 = 25 units.
    auto* accelerated = new CMoveAction(o, CPoint2f(0, 0), CPoint2f(100, 0), 1000, 0.0002f, 0.0f);
    EXPECT_NEAR(accelerated->GetVelocity().X, 0.0f, 1e-8f) << "0 up to the float of 0.0002";
    list.Add(accelerated, {}, 0, true);
    Tick(500);
    list.Update();
    ExpectAt(o, 25, 0);

    ActionHandle still(new CMoveAction(o, CPoint2f(100, 0), 0.0f));
    EXPECT_EQ(still->GetDuration(), 0x7FFFFFFFu) << "speed 0 never arrives";
    // Given a speed instead of a time, the duration is distance over speed: 100 / 0.1 = 1000 ms.
    EXPECT_EQ(ActionHandle(new CMoveAction(o, CPoint2f(0, 0), CPoint2f(100, 0), 0.1f))->GetDuration(), 1000u);
    ActionHandle nowhere(new CMoveAction(o, CPoint2f(7, 7), CPoint2f(7, 7), 0.1f));
    EXPECT_EQ(nowhere->GetDuration(), 0u) << "a distance of 0 takes no time";
    EXPECT_EQ(static_cast<CMoveAction*>(nowhere.Get())->GetVelocity(), CPoint2f(0, 0));
    // The distance is 50 but the time is 0, so no velocity can be derived. It stays 0, and the
    // target is reached by the final placement alone.
    ActionHandle zero(new CMoveAction(o, CPoint2f(0, 0), CPoint2f(30, 40), 0, 0.001f, 0.0f));
    EXPECT_EQ(static_cast<CMoveAction*>(zero.Get())->GetVelocity(), CPoint2f(0, 0)) << "no 0 / 0";
    // The reference count lives in the action itself, so the list can take the raw pointer while
    // the handle keeps its own reference.
    list.Add(zero.Get(), {}, 0, true);
    Tick(1);
    list.Update();
    EXPECT_TRUE(zero->IsFinished());
    ExpectAt(o, 30, 40);

    // This class is given velocity and acceleration and solves for the time: sqrt(2 x 100 /
    // 0.0002) = 1000 ms.
    ActionHandle two(new CMoveAction2(o, CPoint2f(0, 0), CPoint2f(0, 100), 0.0f, 0.0002f));
    EXPECT_EQ(two->GetDuration(), 1000u) << "from rest at 0.0002: 100 units in 1,000 ms";
    // At 0.1 units per ms, losing 0.001 each ms, the object stops after 100 ms and 5 units, far
    // short of 100. The equation has no solution, and the duration becomes the largest signed
    // 32-bit value.
    EXPECT_EQ(ActionHandle(new CMoveAction2(o, CPoint2f(0, 0), CPoint2f(0, 100), 0.1f, -0.001f))->GetDuration(),
              0x7FFFFFFFu)
        << "slowing down too early: never arrives";
    EXPECT_EQ(ActionHandle(new CMoveAction2(o, CPoint2f(5, 5), CPoint2f(5, 5), 0.1f, 0.0f))->GetDuration(), 0u);
}

// All actions here go through one list, one after another on the same object, so each part sets
// the alpha, angle or size it starts from or leaves the previous one finished.
TEST_F(ActionTest, AlphaRotateAndScaleFollowTheirFormulas) {
    qe::CSceneObject* o = f.object();
    CActionList list;
    // From 1 to 0 in 1000 ms with a period of 500: the checks fall at 250 ms, the middle of the
    // first period, at 750 ms, the middle of the second, and at 1050 ms, past the end.
    auto* blink = new CAlphaAction(o, 1.0f, 0.0f, 1000, 500);
    list.Add(blink, {}, 0, true);
    EXPECT_FLOAT_EQ(o->GetAlpha(), 1.0f);
    Tick(250);
    list.Update();
    EXPECT_FLOAT_EQ(o->GetAlpha(), 1.5f) << "above 1 in the first period (clamped when drawn)";
    Tick(500);
    list.Update();
    EXPECT_FLOAT_EQ(o->GetAlpha(), 0.5f) << "falling from 1 in the second";
    Tick(300);
    list.Update();
    EXPECT_FLOAT_EQ(o->GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(ActionHandle(new CAlphaAction(o, 0.2f, 0.8f, 0, 0)).Get() ? 0.2f : 0.0f, 0.2f);
    // The temporary handle lives until the end of the full expression, so the action still exists
    // when Value is called. With no duration the start value 0.2 is returned, not the target 0.8.
    EXPECT_FLOAT_EQ(static_cast<CAlphaAction*>(ActionHandle(new CAlphaAction(o, 0.2f, 0.8f, 0, 0)).Get())->Value(0),
                    0.2f)
        << "duration 0: no 0 / 0";

    o->SetAngle(0.0f);
    // The angle is in degrees for the action and in radians on the object, and it turns the
    // negative way: from 0, a target of 90 ends at -pi/2.
    list.Add(new CRotateAction(o, 90, 400), {}, 0, true);
    Tick(401);
    list.Update();
    EXPECT_FLOAT_EQ(o->GetAngle(), -3.1415927f / 2);
    // A start other than 0 shows the whole formula: 2 x 0.5 - pi/2 is about -0.571.
    o->SetAngle(0.5f);
    list.Add(new CRotateAction(o, 90, 0), {}, 0, true);
    Tick(1);
    list.Update();
    EXPECT_FLOAT_EQ(o->GetAngle(), 1.0f - 3.1415927f / 2) << "2 x start - target, also for duration 0";

    o->SetSize(100, 50);
    // The factor applies to the size at the start. After 200 of 400 ms it is 0.75, which makes 100
    // x 50 into 75 x 37.5.
    list.Add(new CScaleAction(o, 0.5f, 400), {}, 0, true);
    Tick(200);
    list.Update();
    EXPECT_EQ(o->GetSize(), CPoint2f(75, 37.5f));
    Tick(201);
    list.Update();
    EXPECT_EQ(o->GetSize(), CPoint2f(50, 25));
    o->SetSize(100, 50);
    // With an explicit start factor the size changes inside Add, before any Update: 100 x 50 times
    // 2 is 200 x 100.
    list.Add(new CScaleAction(o, 2.0f, 1.0f, 400), {}, 0, true);
    EXPECT_EQ(o->GetSize(), CPoint2f(200, 100));
    Tick(401);
    list.Update();
    EXPECT_EQ(o->GetSize(), CPoint2f(100, 50));
}

TEST_F(ActionTest, ObjectsRunOnTheLevelClockAndWidgetsOnTheActionsClock) {
    qe::CSceneObject* o = f.object();
    mwk::gui::CBaseWidget widget("w");
    CActionList list;
    ActionHandle objectMove = list.Add(new CMoveAction(o, CPoint2f(0, 0), CPoint2f(100, 0), 1000, 0, 0), {}, 0, true);
    ActionHandle widgetMove =
        list.Add(new CMoveAction(&widget, CPoint2f(0, 0), CPoint2f(100, 0), 1000, 0, 0), {}, 0, true);
    EXPECT_EQ(objectMove->GetTimerGroup(), f.level.GetTimerGroup());
    EXPECT_EQ(widgetMove->GetTimerGroup(), mwk::core::CTimeSystem::Instance()->FindGroup("qe_actions"));
    // Pausing stops the level's clock only. The object's 500 ms are not made up later: after
    // another 250 ms it stands at 25, not at 75.
    f.level.SetPaused(true);
    Tick(500);
    list.Update();
    ExpectAt(o, 0, 0);
    EXPECT_EQ(widget.GetPos(), CPoint2f(50, 0)) << "widgets do not stop with the level";
    f.level.SetPaused(false);
    Tick(250);
    list.Update();
    ExpectAt(o, 25, 0);

    widget.SetColor(mwk::misc::CColor(10, 20, 30, 255));
    // For a widget, alpha is written into its colour's fourth component as a whole number: 0.5 x
    // 255 = 127.5 becomes 127, and red, green and blue are kept.
    list.Add(new CAlphaAction(&widget, 1.0f, 0.5f, 100, 0), {}, 0, true);
    Tick(101);
    list.Update();
    EXPECT_EQ(widget.GetColor(), mwk::misc::CColor(10, 20, 30, 127));
}

TEST_F(ActionTest, SequencesCatchUpAndParallelGroupsLastAsLongAsTheirLongestChild) {
    qe::CSceneObject* o = f.object();
    CActionList list;
    auto* first = new CMoveAction(o, CPoint2f(0, 0), CPoint2f(10, 0), 300, 0, 0);
    auto* second = new CMoveAction(o, CPoint2f(10, 0), CPoint2f(10, 20), 300, 0, 0);
    Tick(1000);  // so that "700 ms ago" is a time of this clock
    ActionHandle sequence(new CSequenceAction(first, second));
    EXPECT_EQ(sequence->GetDuration(), 600u);
    const std::uint32_t now = static_cast<std::uint32_t>(f.level.GetTimerGroup()->m_Time);
    // No list and no Update are involved. Of the 700 ms, the first child uses 300 and the second
    // has 400 left for its own 300, so Start has to run through both.
    sequence->Start(now - 700);
    EXPECT_TRUE(first->IsFinished());
    EXPECT_TRUE(second->IsFinished());
    EXPECT_TRUE(sequence->IsFinished()) << "finished inside Start";
    ExpectAt(o, 10, 20);

    auto* shortOne = new CDelayAction(200, f.level.GetTimerGroup());
    auto* longOne = new CDelayAction(500, f.level.GetTimerGroup());
    ActionHandle parallel = list.Add(new CParallelAction(shortOne, longOne), {}, 0, true);
    EXPECT_EQ(parallel->GetDuration(), 500u);
    // Four steps make 404 ms, past the short child's 200 but before the long one's 500. The fifth
    // step brings 505.
    for (int i = 0; i < 4; ++i) {
        Tick(101);
        list.Update();
    }
    EXPECT_TRUE(shortOne->IsFinished());
    EXPECT_FALSE(parallel->IsFinished());
    Tick(101);
    list.Update();
    // The clock has not moved since the call before. The group's end is only required after this
    // second pass.
    list.Update();
    EXPECT_TRUE(parallel->IsFinished());

    // A running sequence moves on from child to child.
    ActionHandle running = list.Add(new CSequenceAction(new CDelayAction(100, f.level.GetTimerGroup()),
                                                        new CMoveAction(o, CPoint2f(0, 0), CPoint2f(0, 50), 100, 0, 0)),
                                    {}, 0, true);
    // Both children together need 200 ms, which four steps of 60 cover. The limit of six leaves
    // room for the handover and ends the loop if the sequence hangs.
    for (int i = 0; i < 6 && !running->IsFinished(); ++i) {
        Tick(60);
        list.Update();
    }
    EXPECT_TRUE(running->IsFinished());
    ExpectAt(o, 0, 50);
}

TEST_F(ActionTest, TheListStopsCancelledActionsAndReportsFinishedOnes) {
    qe::CSceneObject* o = f.object();
    CActionList list;
    std::vector<std::uintptr_t> reported;
    auto record = [&](std::uintptr_t data, const ActionHandle&) { reported.push_back(data); };

    ActionHandle cancelled = list.Add(new CDelayAction(10, nullptr), record, 1, true);
    // The number after the callback is handed to it when the action finishes. With 0 the callback
    // is not called, which is why only 3 is expected.
    ActionHandle silent = list.Add(new CDelayAction(10, nullptr), record, 0, true);
    ActionHandle reportedOne = list.Add(new CDelayAction(10, nullptr), record, 3, true);
    cancelled->Cancel();
    Tick(11);
    list.Update();  // takes them in: the cancelled one goes, the others finish
    list.Update();  // the finished ones are reported
    EXPECT_EQ(reported, (std::vector<std::uintptr_t>{3}));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(cancelled->GetRefCount(), 1u) << "only our handle is left";

    // Added while the list updates: started on the next Update.
    ActionHandle late;
    // The callback runs inside the second Update below and calls Add on the list that is being
    // updated, so the list must stand being extended there. The value 9 matters, since 0 would
    // suppress the callback.
    list.Add(new CDelayAction(0, nullptr),
             [&](std::uintptr_t, const ActionHandle&) { late = list.Add(new CDelayAction(1000, nullptr), {}, 0, false); },
             9, true);
    Tick(1);
    list.Update();
    list.Update();
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->IsFinished());

    // Cancelling a sequence cancels its running child.
    auto* child = new CDelayAction(1000, nullptr);
    // The handle is needed beyond the list's reference: the list drops the cancelled sequence in
    // Update, and the child is still read afterwards.
    ActionHandle sequence = list.Add(new CSequenceAction(child, new CDelayAction(1000, nullptr)), {}, 0, true);
    list.Update();
    sequence->Cancel();
    list.Update();
    EXPECT_TRUE(child->IsCancelled());

    // A play-clip action told to remove its clip takes it out of the scene when it goes.
    qe::CScene* scene = f.level.GetScene(0);
    auto* clip = dynamic_cast<qe::CClipObject*>(scene->GetLiveObjects()[1]);
    ASSERT_NE(clip, nullptr);
    {
        // The block ends the action's life before the scene updates. Stop alone leaves the clip in
        // place; it is the action's going that asks for the removal, which the scene's Update then
        // carries out.
        ActionHandle play(new CPlayClipAction(clip, true, -1));
        EXPECT_EQ(play->GetDuration(), 0u) << "a clip without objects has no length";
        play->Start(0);
        EXPECT_TRUE(clip->IsPlaying());
        play->Stop();
        EXPECT_FALSE(clip->IsPlaying());
    }
    scene->Update();
    EXPECT_EQ(scene->GetLiveObjects().size(), 1u);
    (void)o;
}
