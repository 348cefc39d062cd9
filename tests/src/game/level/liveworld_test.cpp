// Live features in a running application against the local game server: tutorial tips over
// level play (the shipped tip layouts, the level paused under a tip window until the player
// taps it away, no tip once the level's end is processed) and the sticker album made at
// start-up, whose changes come back in the next user state.
#include "level_fixture.h"

#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include <gtest/gtest.h>

#include "level_window_fakes.h"

namespace {

using TiplessLevelWindow = level_test::NullLevelWindow;

TEST(LiveWorld, ATipWindowPausesThePlayedLevelUntilThePlayerTapsItAway) {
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

        // Without the arrow the shipped dialog stays where it is laid out; its parent closing
        // it completes nothing.
        tutorial.GetStep("grass_feeding")->Reset();
        ASSERT_TRUE(tutorial.ShowTipWidgetAt("grass_feeding", &world.Root(), 300, 300, false));
        ASSERT_NE(world.Root().GetChild(), nullptr);
        EXPECT_EQ(world.Root().GetChild()->GetPos().X, 244.0f);
        EXPECT_EQ(world.Root().GetChild()->GetPos().Y, 418.0f);
        EXPECT_TRUE(world.Root().CloseChildWindow());
        EXPECT_FALSE(tutorial.GetStep("grass_feeding")->IsDone());
        EXPECT_FALSE(tutorial.HasShownTip());

        // A widget tip while the level runs; none once its end is processed.
        EXPECT_TRUE(tutorial.ShowTipWindow("product", &world.Root(), 300, 300, false, true));
        tutorial.GetShownTip()->Hide();
        view.CompleteLevel();  // the end is processed
        EXPECT_FALSE(tutorial.ShowTipWindow("product", &world.Root(), 300, 300, false, true));
        EXPECT_FALSE(tutorial.HasShownTip());
    }
    world.Stop();
}

TEST(LiveWorld, StickerChangesComeBackInTheNextUserState) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    game::CStickersAlbum* album = game::CStickersAlbum::GetExisting();
    ASSERT_NE(album, nullptr) << "made at start-up";
    ASSERT_NE(album->GetSticker(5), nullptr) << "the shipped catalogue";
    ASSERT_NE(album->GetGroup(1), nullptr);
    EXPECT_EQ(album->GetFriendAskTimeout(), 86400) << "the shipped configuration";
    EXPECT_EQ(album->GetSticker(5)->count, 0) << "a new account";

    album->AddSticker(5);
    album->AddSticker(5);
    album->TakeGroupAward(1);
    album->MarkGroupSeen(1);
    ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingEvents(); }));
    album->GetSticker(5)->count = 0;
    album->GetGroup(1)->awardTaken = false;
    ASSERT_TRUE(world.Profile().RequestProfile());
    ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingRequests(); }));
    EXPECT_EQ(album->GetSticker(5)->count, 2) << "the server kept the stickers";
    EXPECT_FALSE(album->GetSticker(5)->changed) << "and that they were seen";
    EXPECT_TRUE(album->GetGroup(1)->awardTaken);
    EXPECT_FALSE(album->GetGroup(2)->awardTaken);

    album->GiveStickerToFriend(5, "local_friend_1");
    album->RequestFriendsStickers();
    EXPECT_TRUE(album->IsFriendsRequestPending());
    ASSERT_TRUE(world.PumpUntil([&] { return !album->IsFriendsRequestPending(); }));
    ASSERT_EQ(album->GetFriendsStickers().count("local_friend_1"), 1u) << "the server's data folder";
    EXPECT_EQ(album->GetFriendsStickers().at("local_friend_1"), (std::map<int, int>{{4, 2}, {9, 1}}));
    ASSERT_TRUE(world.Profile().RequestProfile());
    ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingRequests(); }));
    EXPECT_EQ(album->GetSticker(5)->count, 1) << "one given away";
    world.Stop();
}

}  // namespace
