// What the tournament roulette's results give and what a refusal leaves, over the running
// application at 16:9: the shipped layouts, amenities and roll parameters, the local game server
// with its sample tournament and a signed-in player, a person's presses. A re-spin refused for
// want of gems leaves the reels as they stood; two reels that landed on one amenity are two
// results, each upgraded on its own reel for its own price.
#include "person_press.h"
#include "screen_world.h"

#include "src/game/live/roulettewindow.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/shortagedialogs.h"

#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class RouletteResultsTest : public level_test::ScreenWorldTest {
protected:
    bool AnyReelMoving(game::CRouletteWindow* w) {
        for (int k = 0; k < game::CRouletteWindow::kReels; ++k)
            if (w->GetReel(k)->IsMoving()) return true;
        return false;
    }
    // Each reel's items as the player sees them: the amenity and where it stands, top to bottom.
    std::vector<std::vector<std::pair<int, float>>> Reels(game::CRouletteWindow* w) {
        std::vector<std::vector<std::pair<int, float>>> reels;
        for (int k = 0; k < game::CRouletteWindow::kReels; ++k) {
            reels.emplace_back();
            for (const auto& item : w->GetReel(k)->GetItems())
                reels.back().emplace_back(item->GetBuffType(), item->GetPos().Y);
        }
        return reels;
    }
    void SpendAllGems(game::CNetworkProfile& profile) {
        if (profile.GetCounters().real > 0) profile.SpendReal(profile.GetCounters().real, "test", "test");
        ASSERT_EQ(profile.GetCounters().real, 0);
    }
};

TEST_P(RouletteResultsTest, ASpinAgainRefusedForWantOfGemsLeavesTheReelsAsTheyStood) {
    game::CMapWindow* map = level_test::ShowQuietMap(world, 11);
    ASSERT_NE(map, nullptr) << Size();
    game::CNetworkProfile& profile = world.Profile();
    game::CRouletteWindow* w = game::CRouletteWindow::Show(map);
    ASSERT_NE(w, nullptr);
    world.Frames(3);
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("turn_button"), 180)) << Size();
    ASSERT_TRUE(world.PumpUntil([&] { return !AnyReelMoving(w); })) << Size();
    world.Frames(2);
    ASSERT_TRUE(profile.AreSlotsFull()) << Size();
    ASSERT_NO_FATAL_FAILURE(SpendAllGems(profile));
    const auto before = Reels(w);
    std::vector<game::CNetworkProfile::Slot> slots;
    for (int k = 0; k < game::CRouletteWindow::kReels; ++k) slots.push_back(profile.GetSlot(k));

    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("return_button"), 150)) << Size();
    auto* question = dynamic_cast<game::CWindow*>(w->GetChildWindow().Get());
    ASSERT_NE(question, nullptr) << Size() << ": Spin again asked nothing";
    ASSERT_TRUE(level_test::HoldPress(world, question->GetChildWidget("yes"), 150)) << Size();
    world.Frames(3);
    auto* shortage = dynamic_cast<game::CNoMoreResourcesDialog*>(w->GetChildWindow().Get());
    ASSERT_NE(shortage, nullptr) << Size() << ": the re-spin without gems was not refused";
    EXPECT_FALSE(AnyReelMoving(w)) << Size();
    EXPECT_EQ(Reels(w), before) << Size() << ": the refused re-spin changed the reels' pictures";
    for (int k = 0; k < game::CRouletteWindow::kReels; ++k) {
        EXPECT_EQ(profile.GetSlot(k).type, slots[static_cast<std::size_t>(k)].type) << Size() << ": slot " << k;
        EXPECT_EQ(w->GetReel(k)->GetHead()->GetBuffType(), slots[static_cast<std::size_t>(k)].type) << Size();
    }
    // Closed, the shortage leaves the same reels.
    ASSERT_TRUE(level_test::HoldPress(world, shortage->GetChildWidget("button_close"), 150)) << Size();
    world.Frames(3);
    EXPECT_EQ(Reels(w), before) << Size();
}

TEST_P(RouletteResultsTest, TwoReelsOnOneAmenityAreUpgradedEachOnItsOwnReelForItsOwnPrice) {
    game::CMapWindow* map = level_test::ShowQuietMap(world, 11);
    ASSERT_NE(map, nullptr) << Size();
    game::CNetworkProfile& profile = world.Profile();
    // The reels' draw is the roulette's own tests'; here the first two reels landed on the start
    // score, the third on the start time, as a spin may leave them.
    constexpr int kStartScore = 0, kStartTime = 1;
    ASSERT_NE(profile.GetBuff(kStartScore), nullptr);
    ASSERT_GT(profile.GetBuff(kStartScore)->levels.size(), 1u) << "the start score has no level to upgrade to";
    ASSERT_TRUE(profile.SaveRouletteStatus({kStartScore, 0}, 0));
    ASSERT_TRUE(profile.SaveRouletteStatus({kStartScore, 0}, 1));
    ASSERT_TRUE(profile.SaveRouletteStatus({kStartTime, 0}, 2));
    const int price = profile.GetBuff(kStartScore)->levels[1].real;
    ASSERT_NO_FATAL_FAILURE(SpendAllGems(profile));
    profile.AddReal(price);

    game::CRouletteWindow* w = game::CRouletteWindow::Show(map);
    ASSERT_NE(w, nullptr);
    world.Frames(3);
    ASSERT_EQ(w->GetReel(1)->GetHead()->GetBuffType(), kStartScore);
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget("upgrade_label_1"));
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->GetText(), std::to_wstring(price)) << Size();
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("upgrade_1"), 150)) << Size();
    world.Frames(2);
    EXPECT_EQ(profile.GetSlot(1).level, 1) << Size() << ": the second reel's amenity was not upgraded";
    EXPECT_EQ(profile.GetSlot(0).level, 0) << Size() << ": the first reel's amenity was upgraded in its place";
    EXPECT_EQ(w->GetReel(1)->GetHead()->GetLevel(), 1) << Size();
    EXPECT_EQ(w->GetReel(0)->GetHead()->GetLevel(), 0) << Size();
    EXPECT_EQ(profile.GetCounters().real, 0) << Size() << ": the upgrade took other than its price";
}

INSTANTIATE_TEST_SUITE_P(Screens, RouletteResultsTest, ::testing::Values(level_test::Screen{1366, 768}),
                         level_test::ScreenName);

}  // namespace
