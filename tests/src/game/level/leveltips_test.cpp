// Tutorial tips over level play in a running application: the shipped tip layouts, the level
// paused under a tip window and resumed when the player taps it away, and no tip once the
// level's end is processed.
#include "level_fixture.h"

#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include <gtest/gtest.h>

namespace {

struct TiplessLevelWindow : game::ILevelWindow {
    void SetScore(int) override {}
    void SetTimeLeft(int) override {}
    void RefreshAims() override {}
    bool IsTipShown() const override { return false; }
    void ShowLevelLost(bool) override {}
    void OnTimeUp() override {}
    void OnLevelCompleted() override {}
};

TEST(LevelTips, ATipWindowPausesThePlayedLevelUntilThePlayerTapsItAway) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    game::CTutorialManager& tutorial = *game::CTutorialManager::GetInstance();
    tutorial.GetStep("chicken")->Reset();  // the run folder starts with every step done
    tutorial.GetStep("product")->Reset();
    {
        TiplessLevelWindow window;
        game::CLevelView view(&window, 1, 1);
        view.Activate();
        ASSERT_TRUE(tutorial.ShowTipWidget("chicken", &world.Root(), 500, 600, true, true));
        auto* tip = dynamic_cast<game::CTipWindow*>(world.Root().GetChild());
        ASSERT_NE(tip, nullptr);
        EXPECT_NE(game::GetChildWidget(tip, "dialog_balloon_left"), nullptr) << "the shipped layout";
        EXPECT_EQ(tip->GetX0(), 240.0f) << "\"chicken\" stands on the left";
        EXPECT_TRUE(view.IsPaused());
        EXPECT_EQ(world.Root().GetFaderLockCount(), 1);

        world.Frames(20, 25);
        EXPECT_TRUE(world.Root().OnTap({100, 100}, 0));
        world.Frames(2);
        EXPECT_EQ(world.Root().GetChild(), nullptr);
        EXPECT_FALSE(view.IsPaused());
        EXPECT_EQ(world.Root().GetFaderLockCount(), 0);
        EXPECT_TRUE(tutorial.GetStep("chicken")->IsDone());

        // A widget tip while the level runs; none once its end is processed.
        EXPECT_TRUE(tutorial.ShowTipWindow("product", &world.Root(), 300, 300, false, true));
        tutorial.GetShownTip()->Hide();
        view.CompleteLevel();  // the end is processed
        EXPECT_FALSE(tutorial.ShowTipWindow("product", &world.Root(), 300, 300, false, true));
        EXPECT_FALSE(tutorial.HasShownTip());
    }
    world.Stop();
}

}  // namespace
