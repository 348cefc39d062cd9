// The game's actions on a level's action list: the action client's bookkeeping, the circle
// and zig-zag moves on the level's clock, and the dark veil on "app" over a real window,
// all on a manual clock.
#include "src/game/ui/actionclient.h"
#include "src/game/ui/actionhost.h"
#include "src/game/ui/circleaction.h"
#include "src/game/ui/darkaction.h"
#include "src/game/ui/darkwidget.h"
#include "src/game/ui/sinusmoveaction.h"

#include "engine/gui/widget.h"
#include "gui_test_kit.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/scene.h"
#include "scene_test_kit.h"

#include <win32/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using mwk::core::CTimeSystem;
using mwk::misc::CPoint2f;
using qe::actions::ActionHandle;

namespace {

// Where the next test's manual clock starts: an hour ahead of the real clock, and past where
// the previous test's manual clock stopped, so that the time system never steps back.
std::uint64_t g_NextClockStartUs = 0;

std::uint64_t NextClockStartUs() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::uint64_t ahead = static_cast<std::uint64_t>(now.QuadPart) + 3'600'000'000ull;
    return std::max(ahead, g_NextClockStartUs);
}

// The level being played: its action list and its own timer group.
class Level : public game::IActionHost {
public:
    Level() : group(CTimeSystem::Instance()->CreateGroup("test_level")) { SetCurrent(this); }
    ~Level() override {
        SetCurrent(nullptr);
        CTimeSystem::Instance()->RemoveGroup(group);
    }
    ActionHandle AddAction(qe::actions::CAction* action, qe::actions::CAction::Callback callback,
                           std::uintptr_t userData, bool start) override {
        return list.Add(action, std::move(callback), userData, start);
    }
    CTimeSystem::CTimerGroup* GetActionTimerGroup() override { return group; }

    qe::actions::CActionList list;
    CTimeSystem::CTimerGroup* group;
};

// A client that counts its finish functions.
struct Owner : game::CActionClient {
    int finished = 0, other = 0;
};

void CountFinish(game::CActionClient* c) { ++static_cast<Owner*>(c)->finished; }
void CountOther(game::CActionClient* c) { ++static_cast<Owner*>(c)->other; }

class ActionsTest : public testing::Test {
protected:
    void SetUp() override {
        CTimeSystem* time = CTimeSystem::Instance();
        if (time->FindGroup("app") == nullptr) time->CreateGroup("app");
        Step(100);  // the time system's first step is short: start the actions on positive times
    }
    // The clock, the time system and the level's list, as a frame does.
    void Step(std::uint32_t ms) {
        clock.advanceMs(ms);
        CTimeSystem::Instance()->Update();
        level.list.Update();
    }

    void TearDown() override { g_NextClockStartUs = clock.nowUs() + 1000; }

    compat::ManualClock clock{NextClockStartUs()};
    Level level;
};

TEST_F(ActionsTest, AClientKeepsOneEntryPerActionAndCallsBackAfterErasing) {
    Owner owner;
    ActionHandle wait(new qe::actions::CDelayAction(100, level.group));
    owner.RunAction(wait, &CountOther);
    owner.RunAction(wait, &CountFinish);  // the same action: one entry, the newer function
    EXPECT_EQ(owner.GetRunningActionCount(), 1u);
    Step(50);
    Step(60);
    Step(0);
    EXPECT_EQ(owner.finished, 1);
    EXPECT_EQ(owner.other, 0);
    EXPECT_EQ(owner.GetRunningActionCount(), 0u);

    // A finish function that starts the next action on the same client.
    static ActionHandle next;
    next = ActionHandle(new qe::actions::CDelayAction(10, level.group));
    owner.RunAction(ActionHandle(new qe::actions::CDelayAction(10, level.group)), [](game::CActionClient* c) {
        ++static_cast<Owner*>(c)->other;
        c->RunAction(next, &CountFinish);
    });
    Step(20);
    Step(0);
    EXPECT_EQ(owner.other, 1);
    EXPECT_EQ(owner.GetRunningActionCount(), 1u);  // the next one runs
    Step(20);
    Step(0);
    EXPECT_EQ(owner.finished, 2);
    next = ActionHandle();
}

TEST_F(ActionsTest, DestroyingTheClientCancelsItsActionsWithoutCallingBack) {
    auto* object = new qe::CImageObject(nullptr);
    object->SetPosition(0, 0);
    ActionHandle move;
    {
        Owner owner;
        move = owner.RunAction(ActionHandle(new game::CSinusMoveAction(object, CPoint2f(100, 0), 0, 10, 1000)),
                               [](game::CActionClient*) { ADD_FAILURE() << "a destroyed owner was called back"; });
        Step(500);
    }
    EXPECT_TRUE(move->IsCancelled());
    const CPoint2f stopped = object->GetPosition();
    Step(600);
    Step(0);
    EXPECT_EQ(object->GetPosition(), stopped);  // stopped in place
    EXPECT_TRUE(level.list.IsEmpty());
    delete object;
}

TEST_F(ActionsTest, WithoutALevelNothingRunsAndNothingWaitsForAFinish) {
    Level* saved = static_cast<Level*>(game::IActionHost::GetCurrent());
    game::IActionHost::SetCurrent(nullptr);
    Owner owner;
    ActionHandle wait(new qe::actions::CDelayAction(1, nullptr));
    EXPECT_EQ(owner.RunAction(wait, &CountFinish).Get(), wait.Get());
    EXPECT_EQ(owner.GetRunningActionCount(), 0u);
    EXPECT_FALSE(wait->IsFinished());
    game::IActionHost::SetCurrent(saved);
    Step(10);
    EXPECT_EQ(owner.finished, 0);
}

TEST_F(ActionsTest, ADelayedActionIsOneSequenceKeyedForItsFinish) {
    Owner owner;
    ActionHandle inner(new qe::actions::CDelayAction(100, level.group));
    ActionHandle sequence = owner.RunActionDelayed(inner, &CountFinish, 200);
    EXPECT_NE(sequence.Get(), inner.Get());
    EXPECT_EQ(sequence->GetDuration(), 300u);
    Step(250);
    Step(0);
    EXPECT_EQ(owner.finished, 0);
    Step(100);
    Step(0);
    Step(0);
    EXPECT_EQ(owner.finished, 1);
}

TEST_F(ActionsTest, ACircleMovesAWidgetAlongItsArcAndEndsAtTheEndAngle) {
    mwk::gui::CWidgetRef widget(new mwk::gui::CWidget("coin"));
    widget->AddFlags(mwk::gui::WF_HIDDEN);
    Owner owner;
    const float pi = std::numbers::pi_v<float>;
    ActionHandle circle =
            owner.RunAction(ActionHandle(new game::CCircleAction(widget.Get(), {100, 100}, 0, pi, 1000, 50)), nullptr);
    EXPECT_FALSE(widget->GetFlags() & mwk::gui::WF_HIDDEN);  // shown on start
    EXPECT_NEAR(widget->GetPos().X, 150, 1e-3);
    Step(500);
    EXPECT_NEAR(widget->GetPos().X, 100, 1e-3);  // a quarter turn: straight below the centre
    EXPECT_NEAR(widget->GetPos().Y, 150, 1e-3);
    Step(501);
    EXPECT_TRUE(circle->IsFinished());
    EXPECT_NEAR(widget->GetPos().X, 50, 1e-3);
    EXPECT_NEAR(widget->GetPos().Y, 100, 1e-3);

    // Equal angles keep the widget still; a duration of 0 is kept as 1 ms.
    game::CCircleAction still(widget.Get(), {0, 0}, 1.0f, 1.0f, 0, 10);
    EXPECT_EQ(still.GetDuration(), 1u);
    EXPECT_EQ(still.GetStartPosition(), still.GetEndPosition());
}

TEST_F(ActionsTest, AZigZagSwingsByTheTriangleWaveAndStopsWhileTheLevelIsPaused) {
    qe::CImageObject object(nullptr);
    Owner owner;
    // Along x: length 100 (|dx| + |dy|), amplitude 10, period 40, 1000 ms.
    ActionHandle move = owner.RunAction(
            ActionHandle(new game::CSinusMoveAction(&object, {0, 0}, {100, 0}, 10, 40, 1000)), &CountFinish);
    struct Case {
        std::uint32_t step;
        float x, y;
    } cases[] = {
            {100, 10, 10},   // s 10: p 0.25, the top of the swing
            {100, 20, 0},    // s 20: p 0.5, back on the line
            {100, 30, -10},  // s 30: p 0.75, the bottom
            {50, 35, -5},    // s 35: p 0.875
    };
    for (const Case& c : cases) {
        Step(c.step);
        EXPECT_NEAR(object.GetPosition().X, c.x, 1e-4) << c.step;
        EXPECT_NEAR(object.GetPosition().Y, c.y, 1e-4) << c.step;
    }
    level.group->SetPaused(true);
    Step(5000);
    EXPECT_NEAR(object.GetPosition().X, 35, 1e-4);
    level.group->SetPaused(false);
    Step(1000);
    EXPECT_TRUE(move->IsFinished());
    EXPECT_EQ(object.GetPosition(), CPoint2f(100, 0));
    Step(0);
    EXPECT_EQ(owner.finished, 1);

    // Amplitude 0 is a straight line.
    ActionHandle straight = owner.RunAction(
            ActionHandle(new game::CSinusMoveAction(&object, {0, 0}, {60, 60}, 0, 7, 1000)), nullptr);
    Step(500);
    EXPECT_NEAR(object.GetPosition().X, object.GetPosition().Y, 1e-4);
}

TEST_F(ActionsTest, TheVeilFadesOnAppAndTakesThePointerUntilItGoes) {
    mwk::gui::CWidgetRef window(new mwk::gui::CWidget("window"));
    window->SetSize(200, 100);
    int downs = 0;
    struct Button : mwk::gui::CWidget {
        explicit Button(int* n) : CWidget("button", 0, mwk::gui::IM_MOUSE_DOWN), count(n) {}
        bool OnMouseDown(mwk::gui::CPoint2i, int, std::uint32_t, int) override {
            ++*count;
            return true;
        }
        int* count;
    };
    mwk::gui::CWidgetRef button(new Button(&downs));
    button->SetSize(200, 100);
    window->AddChild(button);
    window->OnMouseDown({10, 10}, 0, 0, 0);
    EXPECT_EQ(downs, 1);

    Owner owner;
    auto* dark = new game::CDarkAction(window.Get(), 1000);
    game::CDarkWidget* veil = dark->GetVeil();
    EXPECT_EQ(veil->GetSize().width, 200);
    ActionHandle action = owner.RunAction(ActionHandle(dark), &CountFinish);
    EXPECT_EQ(dark->GetTimerGroup(), CTimeSystem::Instance()->FindGroup("qe_actions"));
    window->OnMouseDown({10, 10}, 0, 0, 0);
    window->OnMouseMove({10, 10}, 0, 0);
    EXPECT_EQ(downs, 1);  // the veil took it
    Step(250);
    veil->Update();
    EXPECT_EQ(veil->GetVeilColor().a, 191);  // 750 x 255 / 1000
    Step(750);
    veil->Update();
    EXPECT_TRUE(veil->IsDone());
    Step(0);
    EXPECT_TRUE(action->IsFinished());
    EXPECT_TRUE(veil->GetFlags() & mwk::gui::WF_REMOVE);
    Step(0);
    EXPECT_EQ(owner.finished, 1);
    window->OnMouseDown({10, 10}, 0, 0, 0);  // a veil being removed takes nothing
    EXPECT_EQ(downs, 2);
}

// A level compiled from descriptions, played: its own timer group and action list.
class PlayedLevel : public game::IActionHost {
public:
    PlayedLevel()
        : image(qe_test::OneSceneLevel({qe_test::ImageDesc("hen", "none", 0, 0, 20, 20)})), level(nullptr) {
        level.Init(image.Level(), nullptr, nullptr, nullptr);
        SetCurrent(this);
    }
    ~PlayedLevel() override { SetCurrent(nullptr); }
    ActionHandle AddAction(qe::actions::CAction* action, qe::actions::CAction::Callback callback,
                           std::uintptr_t userData, bool start) override {
        return list.Add(action, std::move(callback), userData, start);
    }
    CTimeSystem::CTimerGroup* GetActionTimerGroup() override { return level.GetTimerGroup(); }
    qe::CSceneObject* hen() { return level.GetScene(0)->GetLiveObjects()[0]; }

    qe_test::LevelImage image;
    qe::CLevel level;
    qe::actions::CActionList list;
};

TEST_F(ActionsTest, AZigZagOnACompiledSceneEndsExactlyAtItsEndPoint) {
    PlayedLevel played;
    qe::CSceneObject* hen = played.hen();
    Owner owner;
    ActionHandle move = owner.RunAction(
            ActionHandle(new game::CSinusMoveAction(hen, {10, 10}, {113, 57}, 15, 33, 700)), &CountFinish);
    EXPECT_EQ(move->GetTimerGroup(), played.level.GetTimerGroup());
    for (int i = 0; i < 9; ++i) {
        clock.advanceMs(90);
        CTimeSystem::Instance()->Update();
        played.list.Update();
    }
    played.list.Update();
    EXPECT_TRUE(move->IsFinished());
    EXPECT_EQ(hen->GetPosition(), CPoint2f(113, 57));
    EXPECT_EQ(owner.finished, 1);
}

// The veil over a real window, drawn by the CPU device and read back.
class VeilRenderTest : public gui_test::GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        CTimeSystem* time = CTimeSystem::Instance();
        if (time->FindGroup("app") == nullptr) time->CreateGroup("app");
        clock.advanceMs(100);
        time->Update();
    }
    void TearDown() override {
        g_NextClockStartUs = clock.nowUs() + 1000;
        GuiRenderTest::TearDown();
    }
    // A frame: time, the level's actions, the window's widgets, then the drawing.
    compat::d3d9::testing::Image Frame(std::uint32_t ms) {
        clock.advanceMs(ms);
        CTimeSystem::Instance()->Update();
        level.list.Update();
        window->UpdateTree();
        beginFrame(mwk::misc::CColor(255, 255, 255, 255));
        window->RenderWidget(*renderer);
        return endFrame();
    }

    compat::ManualClock clock{NextClockStartUs()};
    Level level;
    mwk::gui::CWidgetRef window{new mwk::gui::CWidget("window")};
};

TEST_F(VeilRenderTest, TheWindowGoesFromBlackToClearUnderTheVeil) {
    window->SetSize(static_cast<float>(width), static_cast<float>(height));
    Owner owner;
    owner.RunAction(ActionHandle(new game::CDarkAction(window.Get(), 1000)), &CountFinish);
    auto red = [](std::uint32_t argb) { return (argb >> 16) & 0xFFu; };
    EXPECT_EQ(red(Frame(0).at(10, 10)), 0u);  // opaque black
    const std::uint32_t half = red(Frame(500).at(10, 10));
    EXPECT_GT(half, 100u);
    EXPECT_LT(half, 160u);
    Frame(600);  // the veil is done, the action finishes and marks it
    Frame(0);
    EXPECT_EQ(red(Frame(0).at(10, 10)), 255u);  // gone: the white underneath
    EXPECT_EQ(owner.finished, 1);
    EXPECT_TRUE(window->GetChildren().empty());
}

}  // namespace
