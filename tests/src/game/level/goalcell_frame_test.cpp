// The tournament level's goal cells as a player sees them once a goal is reached, judged on the
// drawn frame at 4:3, 16:9 and 21:9: the tick stands clear of the count it marks, the count is
// whole inside its label, the goal picture's name stays inside the circle that the reached
// goal's ring leaves free, a cell is green only once its goal is reached, and the count keeps
// off its plate's border.
#include "../map/drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/level/aim.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/levelview.h"

#include "engine/core/textconv.h"
#include "engine/graphics/texture.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace {

class GoalCellFrameTest : public level_test::OwnedLevelTest {
protected:
    // Whether the picture list draws words in the picture.
    bool CarriesWords(const std::string& picture) const {
        std::ifstream list(world.SourceDir() / "content" / "pictures.list");
        std::string line;
        while (std::getline(list, line))
            if (line.find(" " + picture + " ") != std::string::npos) return line.find(" text:") != std::string::npos;
        ADD_FAILURE() << picture << " is not in the picture list";
        return false;
    }
};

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
        // A picture too small for its name carries none (the product icons).
        if (!CarriesWords(cell->GetGoal()->GetIconId().Str())) {
            EXPECT_TRUE(letters.empty()) << where << ": a picture without a name shows letters";
            continue;
        }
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

// The money goal the tournament starts with, as play leaves it short and then reaches it: its
// cell is green only once reached (its place's plate is not green), and then, before any tap,
// it says what the tap takes: "Tap to pay" with the money picture and the goal's target, the
// money a press of the cell then takes.
TEST_P(GoalCellFrameTest, AGoalsCellIsGreenOnlyWhenReachedAndSaysWhatItsTapTakesBeforeItTakesIt) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(game::CLevelData::kTournamentMission, 1));
    level_test::FramesClosingTips(world, w, 30);
    game::CLevelData* data = view->GetLevelData();
    mwk::gui::CWidget* table = w->GetAimTable();
    ASSERT_TRUE(data && table);
    const auto moneyCell = [&]() -> game::CAim* {
        for (const mwk::gui::CWidgetRef& child : table->GetChildren())
            if (auto* cell = dynamic_cast<game::CAim*>(child.Get()))
                if (cell->GetGoal() && cell->GetGoal()->GetType() == game::CLevelGoal::kMoney) return cell;
        return nullptr;
    };
    game::CAim* cell = moneyCell();
    ASSERT_NE(cell, nullptr) << Size() << ": the sample tournament starts with a money goal";
    const int target = cell->GetGoal()->GetTarget();
    const auto child = [&](const char* name) { return cell->FindChild(std::string_view(name), true).Get(); };
    mwk::gui::CBaseWidget* progress = child("progress");
    mwk::gui::CBaseWidget* handIn = child("hand_in");
    ASSERT_TRUE(progress && handIn) << Size();
    // Green: what a reached goal shows (its ring, tick and plate) and the progress bar's fill.
    const auto greenOutside = [&](const screen_test::Frame& frame, const text_boxes::Rect& box,
                                  const text_boxes::Rect& bar) {
        screen_test::DrawnFrame drawn(world);
        const screen_test::Box screen = drawn.Screen();
        const float sx = static_cast<float>(frame.width) / screen.right, sy = static_cast<float>(frame.height) / screen.bottom;
        int green = 0;
        for (int y = static_cast<int>(box.top * sy); y < static_cast<int>(box.bottom * sy); ++y)
            for (int x = static_cast<int>(box.left * sx); x < static_cast<int>(box.right * sx); ++x) {
                const float gx = (static_cast<float>(x) + 0.5f) / sx, gy = (static_cast<float>(y) + 0.5f) / sy;
                if (gx >= bar.left && gx < bar.right && gy >= bar.top && gy < bar.bottom) continue;
                const screen_test::Rgb c = screen_test::PixelAt(frame, x, y);
                green += c.g > c.r + 40 && c.g > c.b + 40 ? 1 : 0;
            }
        return green;
    };

    // Short of the target: no green but the progress bar's, and nothing of the tap.
    view->ChangeMoney(target - 51 - data->GetMoney());
    w->RefreshAims();
    level_test::FramesClosingTips(world, w, 40);
    ASSERT_FALSE(cell->GetGoal()->IsReached()) << Size();
    EXPECT_FALSE(text_boxes::Shown(handIn)) << Size() << ": an unreached goal says what its tap takes";
    screen_test::DrawnFrame drawn(world);
    const screen_test::Frame shortOf = drawn.Draw(Size() + "-money-goal-short");
    EXPECT_EQ(greenOutside(shortOf, text_boxes::BoxOf(cell), text_boxes::BoxOf(progress)), 0)
            << Size() << ": the cell of the money goal at " << data->GetMoney() << "/" << target
            << " is green, as a reached goal's";

    // Reached: green, and the tap's price said where the progress stood.
    view->ChangeMoney(51);
    w->RefreshAims();
    level_test::FramesClosingTips(world, w, 40);
    ASSERT_TRUE(cell->GetGoal()->IsReached()) << Size();
    ASSERT_TRUE(text_boxes::Shown(handIn)) << Size() << ": the reached goal does not say what its tap takes";
    EXPECT_FALSE(text_boxes::Shown(progress)) << Size();
    const auto label = [&](const char* name) {
        auto* l = dynamic_cast<mwk::gui::CLabelWidget*>(child(name));
        return l && text_boxes::Shown(l) ? mwk::core::WideToUtf8(l->GetText()) : std::string();
    };
    EXPECT_EQ(label("hand_in_pay"), "Tap to pay") << Size();
    EXPECT_EQ(label("hand_in_count"), std::to_string(target)) << Size();
    EXPECT_FALSE(text_boxes::Shown(child("hand_in_new"))) << Size();
    auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(child("hand_in_icon"));
    ASSERT_TRUE(icon && text_boxes::Shown(icon)) << Size() << ": the tap's price has no picture";
    const mwk::graphics::CTexture* picture = icon->GetImage().GetTexture();
    EXPECT_EQ(picture && picture->GetDesc() ? std::string(picture->GetDesc()->m_Id.c_str()) : std::string("<none>"),
              std::string(cell->GetGoal()->GetIconId().c_str()))
            << Size() << ": the price's picture is not the money's";
    for (const char* name : {"hand_in_pay", "hand_in_icon", "hand_in_count"})
        EXPECT_TRUE(text_boxes::BoxOf(child(name)).Within(text_boxes::BoxOf(cell))) << Size() << ": " << name;
    const screen_test::Frame reached = drawn.Draw(Size() + "-money-goal-reached");
    const screen_test::Frame withoutHandIn = drawn.DrawWithout({handIn}, Size() + "-money-goal-reached-no-hand-in");
    EXPECT_FALSE(drawn.Changed(reached, withoutHandIn, Area(text_boxes::BoxOf(handIn))).empty())
            << Size() << ": what the tap takes is not drawn";
    EXPECT_GT(greenOutside(reached, text_boxes::BoxOf(cell), text_boxes::BoxOf(progress)), 0)
            << Size() << ": the reached goal's cell shows no green";

    // The press takes what the cell said, and no more.
    const int before = data->GetMoney();
    ASSERT_TRUE(level_test::HoldPress(world, cell, 180));
    level_test::FramesClosingTips(world, w, 10);
    EXPECT_EQ(moneyCell(), nullptr) << Size() << ": the press did not renew the goal";
    EXPECT_EQ(data->GetMoney(), before - target) << Size();
}

// The money goal's count as wide as play makes it ("245/400"), drawn on its place's plate: its
// glyphs keep off the plate's border by a sixth of their line, as a dialog's text keeps off an
// edge.
TEST_P(GoalCellFrameTest, TheCountKeepsOffItsPlatesBorder) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(game::CLevelData::kTournamentMission, 1));
    level_test::FramesClosingTips(world, w, 30);
    game::CLevelData* data = view->GetLevelData();
    mwk::gui::CWidget* table = w->GetAimTable();
    ASSERT_TRUE(data && table);
    game::CAim* cell = nullptr;
    for (const mwk::gui::CWidgetRef& child : table->GetChildren())
        if (auto* aim = dynamic_cast<game::CAim*>(child.Get()); aim && aim->GetGoal() &&
                                                              aim->GetGoal()->GetType() == game::CLevelGoal::kMoney)
            cell = aim;
    ASSERT_NE(cell, nullptr) << Size() << ": the sample tournament starts with a money goal";
    const int target = cell->GetGoal()->GetTarget();
    ASSERT_GE(target, 100) << Size() << ": a count of three figures each side";
    view->ChangeMoney(target * 6 / 10 + 5 - data->GetMoney());
    w->RefreshAims();
    level_test::FramesClosingTips(world, w, 40);
    auto* value = dynamic_cast<mwk::gui::CLabelWidget*>(cell->FindChild(std::string_view("value"), true).Get());
    ASSERT_NE(value, nullptr);
    const std::string count = mwk::core::WideToUtf8(value->GetText());
    ASSERT_EQ(count, std::to_string(data->GetMoney()) + "/" + std::to_string(target)) << Size();
    // The plate: the first shown picture of the cell's button, its border 8 of its 230 units.
    mwk::gui::CBaseWidget* plate = nullptr;
    for (const char* back : {"back_gold", "back_silver", "back_bronze", "back_blue"})
        if (mwk::gui::CBaseWidget* b = cell->FindChild(std::string_view(back), true).Get(); b && !plate && text_boxes::Shown(b))
            plate = b;
    ASSERT_NE(plate, nullptr) << Size() << ": the tournament's cell has no plate";
    const text_boxes::Rect outer = text_boxes::BoxOf(plate);
    const float border = (outer.right - outer.left) * 8.0f / 230.0f;
    const text_boxes::Rect text = text_boxes::TextBoxOf(value);
    const float margin = (text.bottom - text.top) / 6.0f;
    const screen_test::Box clear{outer.left + border + margin, outer.top + border + margin,
                                 outer.right - border - margin, outer.bottom - border - margin};

    screen_test::DrawnFrame drawn(world);
    const std::string name = Size() + "-goal-count";
    const screen_test::Frame with = drawn.Draw(name);
    const screen_test::Frame without = drawn.DrawWithout({value}, name + "-without");
    const std::vector<screen_test::Pixel> glyphs = drawn.Changed(with, without, Area(outer));
    ASSERT_FALSE(glyphs.empty()) << Size() << ": the count is not drawn";
    int near = 0;
    for (const screen_test::Pixel& p : glyphs) near += clear.Contains(drawn.DesignPoint(with, p)) ? 0 : 1;
    EXPECT_EQ(near, 0) << Size() << ": " << near << " pixels of \"" << count << "\" lie within a sixth of its line of "
                       << "the plate's border (frames " << name << ")";
}

INSTANTIATE_TEST_SUITE_P(Screens, GoalCellFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
