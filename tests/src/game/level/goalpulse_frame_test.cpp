// A goal cell's pulse caught by the end of the level, as a player meets it: the last goal is
// reached, its cell starts to pulse and the level's end dialog opens over the level in the
// same frame. Once the dialog stands, every goal picture is back at its rest size and, judged
// on the drawn frame by the overlap check, nothing of the HUD stands wrongly over anything.
#include "../map/overlap_eyes.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/level/aim.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/levelview.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class GoalPulseFrameTest : public level_test::OwnedLevelTest {
protected:
    std::map<game::CAim*, mwk::gui::CWidgetSize> RestSizes() {
        std::map<game::CAim*, mwk::gui::CWidgetSize> out;
        for (const mwk::gui::CWidgetRef& child : w->GetAimTable()->GetChildren())
            if (auto* cell = dynamic_cast<game::CAim*>(child.Get()))
                out[cell] = cell->FindChild(std::string_view("image"), true)->GetSize();
        return out;
    }
    // Every goal reached as play reaches it; the level ends with "Level complete".
    void ReachEveryGoal() {
        for (const game::CLevelGoal& goal : game::CLevelData::GetCurrent()->GetGoals())
            if (goal.CountsUp() && !goal.IsReached())
                view->AddGoalProgress(goal.GetType(), goal.GetTarget() - goal.GetCount());
    }
    void CheckBackAtRestUnderTheDialog(const std::map<game::CAim*, mwk::gui::CWidgetSize>& rest) {
        // The dialog's own entrance plays out.
        world.Frames(90);  // well inside a reminder pulse's 3 s hold
        ASSERT_NE(dynamic_cast<game::CEndLevelDialog*>(w->GetChild()), nullptr) << Size() << ": the end dialog went";
        for (const auto& [cell, size] : rest) {
            const std::string where = Size() + ": the goal cell of " + cell->GetGoal()->GetIconId().Str();
            const mwk::gui::CWidgetSize now = cell->FindChild(std::string_view("image"), true)->GetSize();
            EXPECT_FALSE(cell->IsPulsing()) << where << " still pulses under the end dialog";
            EXPECT_FLOAT_EQ(now.width, size.width) << where << ": its picture is left enlarged";
            EXPECT_FLOAT_EQ(now.height, size.height) << where << ": its picture is left enlarged";
        }
        auto* root = dynamic_cast<mwk::gui::CBaseWindow*>(world.App().GetRootWindow().Get());
        const overlap_check::Result result = overlap_check::Check(root, map_test::EyesOn(world), Size());
        std::string found;
        for (const overlap_check::Finding& f : result.findings) found += "  " + overlap_check::Describe(f) + "\n";
        EXPECT_TRUE(result.findings.empty()) << Size() << ": under \"Level complete\":\n" << found;
    }
};

TEST_P(GoalPulseFrameTest, TheLastGoalsPulseComesToRestUnderTheEndDialog) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(2, 1));
    level_test::FramesClosingTips(world, w, 30);
    ASSERT_NE(w->GetAimTable(), nullptr);
    const auto rest = RestSizes();
    ASSERT_FALSE(rest.empty()) << Size() << ": the level shows no goal";
    ReachEveryGoal();
    auto* dialog = dynamic_cast<game::CEndLevelDialog*>(w->GetChild());
    ASSERT_NE(dialog, nullptr) << Size() << ": reaching every goal opened no end dialog";
    int pulsing = 0;
    for (const auto& [cell, size] : rest) pulsing += cell->IsPulsing() ? 1 : 0;
    ASSERT_GT(pulsing, 0) << Size() << ": no cell pulses as the dialog opens";
    ASSERT_NO_FATAL_FAILURE(CheckBackAtRestUnderTheDialog(rest));
}

TEST_P(GoalPulseFrameTest, AReminderPulseComesToRestUnderTheEndDialog) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(2, 1));
    level_test::FramesClosingTips(world, w, 30);
    ASSERT_NE(w->GetAimTable(), nullptr);
    const auto rest = RestSizes();
    ASSERT_FALSE(rest.empty()) << Size() << ": the level shows no goal";
    // The goal reminder's pulse (the window sends it at 30 s in the first levels; started here
    // at once rather than after half a minute of play), caught while its picture stands enlarged.
    for (const auto& [cell, size] : rest) cell->Pulse(3000.0f);
    level_test::FramesClosingTips(world, w, 20);
    for (const auto& [cell, size] : rest)
        ASSERT_GT(cell->FindChild(std::string_view("image"), true)->GetSize().width, size.width) << Size();
    ReachEveryGoal();
    ASSERT_NE(dynamic_cast<game::CEndLevelDialog*>(w->GetChild()), nullptr) << Size() << ": no end dialog";
    ASSERT_NO_FATAL_FAILURE(CheckBackAtRestUnderTheDialog(rest));
}

INSTANTIATE_TEST_SUITE_P(Screens, GoalPulseFrameTest,
                         ::testing::Values(level_test::Screen{1280, 800}, level_test::Screen{1024, 768}),
                         level_test::ScreenName);

}  // namespace
