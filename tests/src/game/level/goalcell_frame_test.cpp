// The tournament level's goal cells as a player sees them once a goal is reached, judged on the
// drawn frame at 4:3, 16:9 and 21:9: the tick stands clear of the count it marks, the count is
// whole inside its label, and the goal picture's name stays inside the circle that the reached
// goal's ring leaves free.
#include "../map/drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/level/aim.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/levelview.h"

#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

namespace {

class GoalCellFrameTest : public level_test::OwnedLevelTest {};

screen_test::Box Area(const text_boxes::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The changed pixels as a set of places.
std::set<std::pair<int, int>> Places(const std::vector<screen_test::Pixel>& pixels) {
    std::set<std::pair<int, int>> out;
    for (const screen_test::Pixel& p : pixels) out.insert({p.x, p.y});
    return out;
}

TEST_P(GoalCellFrameTest, AReachedGoalsTickStandsClearOfItsCountAndThePicturesNameInsideItsRing) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(game::CLevelData::kTournamentMission, 1));
    level_test::FramesClosingTips(world, w, 30);
    mwk::gui::CWidget* table = w->GetAimTable();
    ASSERT_NE(table, nullptr);
    ASSERT_FALSE(table->GetChildren().empty()) << Size() << ": the tournament shows no goal";
    // Every goal reached, as play reaches it.
    for (const game::CLevelGoal& goal : game::CLevelData::GetCurrent()->GetGoals())
        if (goal.CountsUp()) view->AddGoalProgress(goal.GetType(), goal.GetTarget() - goal.GetCount());
    w->RefreshAims();
    level_test::FramesClosingTips(world, w, 40);  // the pulse of the change plays out

    screen_test::DrawnFrame drawn(world);
    int judged = 0;
    for (const mwk::gui::CWidgetRef& child : table->GetChildren()) {
        auto* cell = dynamic_cast<game::CAim*>(child.Get());
        ASSERT_NE(cell, nullptr);
        const std::string where = Size() + ": the goal cell of " + cell->GetGoal()->GetIconId().Str();
        ASSERT_TRUE(cell->GetGoal()->IsReached()) << where;
        mwk::gui::CBaseWidget* tick = cell->FindChild(std::string_view("tick"), true).Get();
        auto* value = dynamic_cast<mwk::gui::CLabelWidget*>(cell->FindChild(std::string_view("value"), true).Get());
        mwk::gui::CBaseWidget* picture = cell->FindChild(std::string_view("image"), true).Get();
        mwk::gui::CBaseWidget* ring = cell->FindChild(std::string_view("goal_completed_animation"), true).Get();
        ASSERT_TRUE(tick && value && picture && ring) << where;
        ASSERT_TRUE(text_boxes::Shown(tick)) << where << ": a reached goal shows no tick";
        ASSERT_TRUE(text_boxes::Shown(ring)) << where << ": a reached goal shows no ring";
        ++judged;
        const text_boxes::Rect box = text_boxes::BoxOf(cell);

        // The count is whole inside its label, and the tick's pixels are none of the count's.
        EXPECT_TRUE(text_boxes::TextBoxOf(value).Within(text_boxes::BoxOf(value)))
                << where << ": the count " << text_boxes::TextBoxOf(value) << " runs out of its label "
                << text_boxes::BoxOf(value);
        const std::string name = Size() + "-goal-cell-";
        const screen_test::Frame all = drawn.Draw(name + "reached");
        const screen_test::Frame noTick = drawn.DrawWithout({tick}, name + "no-tick");
        const screen_test::Frame bare = drawn.DrawWithout({tick, value}, name + "no-tick-no-count");
        const auto tickPixels = Places(drawn.Changed(all, noTick, Area(box)));
        const auto countPixels = Places(drawn.Changed(noTick, bare, Area(box)));
        EXPECT_FALSE(tickPixels.empty()) << where << ": the tick is not drawn";
        EXPECT_FALSE(countPixels.empty()) << where << ": the count is not drawn";
        int covered = 0;
        for (const auto& p : countPixels) covered += tickPixels.count(p) ? 1 : 0;
        EXPECT_EQ(covered, 0) << where << ": the tick covers " << covered << " pixels of the count \""
                              << mwk::core::WideToUtf8(value->GetText()) << "\"";

        // The picture's lettering, drawn without the ring over it, lies inside the ring's hole.
        const screen_test::Frame lettered = drawn.DrawWithout({tick, ring}, name + "picture");
        const screen_test::Frame blank = drawn.DrawWithout({tick, ring, picture}, name + "no-picture");
        // The lettering is dark grey; the picture's edge, blended with what lies under it, is not.
        std::vector<screen_test::Pixel> letters;
        for (const screen_test::Pixel& p : drawn.Changed(lettered, blank, Area(text_boxes::BoxOf(picture))))
            if (p.colour.Max() < 80 && std::abs(p.colour.r - p.colour.b) < 16) letters.push_back(p);
        EXPECT_FALSE(letters.empty()) << where << ": the picture's name is not drawn";
        const text_boxes::Rect r = text_boxes::BoxOf(ring);
        const screen_test::Box screen = drawn.Screen();
        const float sx = static_cast<float>(all.width) / screen.right, sy = static_cast<float>(all.height) / screen.bottom;
        // The ring is 5 of its picture's 64 pixels thick on each side.
        const float cx = (r.left + r.right) / 2 * sx, cy = (r.top + r.bottom) / 2 * sy;
        const float hole = (r.right - r.left) / 2 * (27.0f / 32.0f) * sx;
        int outside = 0;
        for (const screen_test::Pixel& p : letters) {
            const float dx = static_cast<float>(p.x) + 0.5f - cx, dy = static_cast<float>(p.y) + 0.5f - cy;
            outside += std::sqrt(dx * dx + dy * dy) > hole ? 1 : 0;
        }
        EXPECT_EQ(outside, 0) << where << ": " << outside << " of the " << letters.size()
                              << " pixels of the picture's name lie under the ring or outside it";
    }
    EXPECT_GT(judged, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, GoalCellFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
