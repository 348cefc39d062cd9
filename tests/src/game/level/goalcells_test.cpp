// The goal cells built from the shipped layouts in a running application: the level window's
// cell with its plate, text, marks, completion animations, progress and pulse, the press of its
// button, and the lines of the start, end and pause dialogs with their colours.
#include "level_fixture.h"

#include "src/game/level/aim.h"
#include "src/game/level/levelgoal.h"

#include "engine/gui/labelwidget.h"
#include "engine/gui/progressbarwidget.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;

// The search goes below direct children. A missing child records a failure here and returns false,
// so a misspelt name still fails a test that expects the widget to be visible.
bool Hidden(const mwk::gui::CBaseWidget& cell, const char* name) {
    mwk::gui::CWidgetRef child = cell.FindChild(std::string_view(name), true);
    EXPECT_TRUE(child) << name;
    return child && (child->GetFlags() & WF_HIDDEN);
}

// The cell must hold a label named "value", since the cast result is dereferenced at once. The
// reference lasts only as long as the cell keeps that label.
const mwk::gui::CLabelWidget& Value(const mwk::gui::CBaseWidget& cell) {
    return *dynamic_cast<const mwk::gui::CLabelWidget*>(cell.FindChild(std::string_view("value"), true).Get());
}

float Progress(const mwk::gui::CBaseWidget& cell) {
    return dynamic_cast<const mwk::gui::CProgressBarWidget*>(cell.FindChild(std::string_view("progress"), false).Get())
            ->GetProgress();
}

// Keeps the presses its children report.
struct PressRecorder : mwk::gui::CWidget {
    // Plain pointers that own nothing; the test compares them while the widgets are still alive.
    std::vector<mwk::gui::CBaseWidget*> pressed;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override {
        // Compares the text, not the pointer. Events with other names are answered with 1 too but
        // leave no record.
        if (std::strcmp(name, "pressed") == 0) pressed.push_back(sender);
        return 1;
    }
};

class GoalCellsTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, but TearDown() still runs, so Stop() is
    // also called after a failed start.
    void SetUp() override { ASSERT_TRUE(world.Start()) << world.Error(); }
    void TearDown() override { world.Stop(); }
    level_test::LevelWorld world;
};

TEST_F(GoalCellsTest, TheTournamentCellShowsThePlateOfItsPlace) {
    const struct {
        // Places 0 to 2 have their own plates; 3 and -1, a goal without a place, share the blue
        // one.
        int position;
        const char* plate;
    } cases[] = {{0, "back_gold"}, {1, "back_silver"}, {2, "back_bronze"}, {3, "back_blue"}, {-1, "back_blue"}};
    for (const auto& c : cases) {
        // Declared before the cell so that it is destroyed after it: the cell refers to this goal
        // and does not copy it.
        game::CLevelGoal goal(1, 1, 10, c.position);
        mwk::gui::CWidgetRef cell(game::CAim::CreateTournament(&goal));
        // Checking all four names, not just the expected one, also catches a second plate left
        // visible.
        for (const char* plate : {"back_gold", "back_silver", "back_bronze", "back_blue"})
            EXPECT_EQ(Hidden(*cell, plate), std::strcmp(plate, c.plate) != 0) << c.position << " " << plate;
    }
    // The simple cell has no button, and does without.
    game::CLevelGoal goal(1, 1, 10, 0);
    mwk::gui::CWidgetRef simple(game::CAim::CreateSimple(&goal));
    EXPECT_FALSE(simple->FindChild(std::string_view("button"), false));
    EXPECT_EQ(Value(*simple).GetText(), L"0/10");
}

TEST_F(GoalCellsTest, TheCellFollowsItsGoalToTheTargetAndPulsesOncePerChange) {
    game::CLevelGoal eggs(1, 1, 10, -1);
    eggs.Add(3);
    // Without this the goal would still count as changed from Add(3), and the pulse count of 0
    // below would not be a fair starting point.
    eggs.ClearChanged();
    mwk::misc::CRefHandle<game::CAim> cell(game::CAim::CreateSimple(&eggs));
    EXPECT_EQ(cell->GetGoal(), &eggs);
    EXPECT_EQ(Value(*cell).GetText(), L"3/10");
    EXPECT_FLOAT_EQ(Progress(*cell), 0.3f);
    EXPECT_TRUE(Hidden(*cell, "tick"));
    EXPECT_TRUE(Hidden(*cell, "cross"));
    EXPECT_TRUE(Hidden(*cell, "goal_completed"));
    EXPECT_EQ(cell->GetPulseCount(), 0);

    eggs.Add(7);  // exactly at the target, changed
    cell->Refresh();
    EXPECT_EQ(Value(*cell).GetText(), L"10/10");
    EXPECT_FALSE(Hidden(*cell, "tick"));
    for (const char* animation : {"goal_completed", "goal_more_completed"}) {
        // Both bits must be clear: the animation has to be enabled as well as shown.
        EXPECT_EQ(cell->FindChild(std::string_view(animation), true)->GetFlags() & (WF_HIDDEN | WF_DISABLED), 0u)
                << animation;
    }
    EXPECT_FALSE(Hidden(*cell, "goal_completed_animation"));
    EXPECT_EQ(cell->GetPulseCount(), 1);
    // The goal is still marked as changed here, so only the running pulse keeps the count at 1.
    cell->Refresh();
    EXPECT_EQ(cell->GetPulseCount(), 1) << "a pulse that still runs ignores the next";
    eggs.ClearChanged();
    // 20 frames of 50 ms make 1000 ms, well past the pulse's 201 ms.
    for (int i = 0; i < 20; ++i) {  // the pulse ends (200 ms and the 1 ms hold)
        world.Frame(50);
        // The cell was never added to a window, so the test updates it by hand after each frame.
        cell->UpdateTree();
    }
    EXPECT_FALSE(cell->IsPulsing());
    cell->Refresh();
    EXPECT_EQ(cell->GetPulseCount(), 1) << "no change, no pulse";
    EXPECT_FALSE(Hidden(*cell, "goal_completed")) << "the animations are left as they are";
    // The first call starts a pulse and raises the count from 1 to 2. No frame passes before the
    // second call, which finds that pulse running and adds nothing.
    cell->Pulse(3000.0f);
    cell->Pulse(3000.0f);
    EXPECT_EQ(cell->GetPulseCount(), 2);
}

TEST_F(GoalCellsTest, ABrokenLimitShowsItsCrossAndATargetOfZeroShowsNoProgress) {
    // For this type the target is a limit: with 0 of 2 lost the goal is already met, so the tick
    // shows from the start.
    game::CLevelGoal lost(1, game::CLevelGoal::kProductsLost, 2, -1);
    mwk::misc::CRefHandle<game::CAim> cell(game::CAim::CreateSimple(&lost));
    EXPECT_FALSE(Hidden(*cell, "tick")) << "within its limit";
    EXPECT_TRUE(Hidden(*cell, "cross"));
    // Three lost against a limit of two. The text below still reads 2/2, because the shown count
    // stops at the target; only the cross tells that the limit is broken.
    lost.Add(3);
    cell->Refresh();
    EXPECT_TRUE(Hidden(*cell, "tick"));
    EXPECT_FALSE(Hidden(*cell, "cross"));
    EXPECT_EQ(Value(*cell).GetText(), L"2/2");

    game::CLevelGoal none(2, 1, 0, -1);
    mwk::misc::CRefHandle<game::CAim> empty(game::CAim::CreateSimple(&none));
    // Dividing 0 by 0 would give NaN, which equals nothing, so this also fails if the cell divides
    // without checking the target.
    EXPECT_EQ(Progress(*empty), 0.0f);
}

TEST_F(GoalCellsTest, APressOfTheButtonReachesTheParentAsAPressOfTheCell) {
    game::CLevelGoal goal(1, 1, 10, 1);
    mwk::misc::CRefHandle<PressRecorder> parent(new PressRecorder());
    game::CAim* cell = game::CAim::CreateTournament(&goal);
    // The parent now holds the cell, and the plain pointer stays usable for as long as the parent
    // lives.
    parent->AddChild(mwk::gui::CWidgetRef(cell));
    mwk::gui::CWidgetRef button = cell->FindChild(std::string_view("button"), false);
    ASSERT_TRUE(button);
    cell->OnEvent("pressed", button.Get());
    cell->OnEvent("released", button.Get());
    // A press that comes from a child other than the button must not be passed on.
    cell->OnEvent("pressed", cell->FindChild(std::string_view("image"), true).Get());
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(parent->pressed.size(), 1u);
    EXPECT_EQ(parent->pressed.front(), cell);
}

TEST_F(GoalCellsTest, DialogLinesMarkAndColourTheirGoals) {
    const mwk::misc::CColor red(255, 0, 0, 255), green(28, 144, 1, 255);
    // Three states: 0 lost of 2 allowed, 3 of 10 collected, and 5 of 5 collected. Their ids 1 to 3
    // name the failing case in the messages.
    game::CLevelGoal within(1, game::CLevelGoal::kProductsLost, 2, -1);
    game::CLevelGoal open(2, 1, 10, -1);
    open.Add(3);
    game::CLevelGoal reached(3, 1, 5, -1);
    reached.Add(5);
    const struct {
        const game::CLevelGoal* goal;
        bool tick, cross;
        // The pause dialog gives an open goal the red colour but neither mark, and no case here
        // expects a cross.
        mwk::misc::CColor colour;
    } pauseCases[] = {{&within, true, false, green}, {&open, false, false, red}, {&reached, true, false, green}};
    for (const auto& c : pauseCases) {
        mwk::gui::CWidgetRef cell(game::CPauseGoalCell::Create(*c.goal));
        EXPECT_EQ(!Hidden(*cell, "tick"), c.tick) << c.goal->GetId();
        EXPECT_EQ(!Hidden(*cell, "cross"), c.cross) << c.goal->GetId();
        EXPECT_EQ(cell->FindChild(std::string_view("value"), false)->GetColor(), c.colour) << c.goal->GetId();
    }
    mwk::gui::CWidgetRef pauseOpen(game::CPauseGoalCell::Create(open));
    EXPECT_NE(Value(*pauseOpen).GetText().find(L"/10"), std::wstring::npos) << "progress over target";

    mwk::gui::CWidgetRef line(game::CGoalCell::Create(open));
    EXPECT_TRUE(Hidden(*line, "tick"));
    // Unlike the pause line, this cell marks the same open goal, at 3 of 10, with a cross.
    EXPECT_FALSE(Hidden(*line, "cross"));
    EXPECT_EQ(line->FindChild(std::string_view("value"), false)->GetColor(), red);
    mwk::gui::CWidgetRef done(game::CGoalCell::Create(reached));
    EXPECT_FALSE(Hidden(*done, "tick"));
    EXPECT_TRUE(Hidden(*done, "cross"));
}

}  // namespace
