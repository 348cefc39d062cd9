// A mission's stars as the map's marker shows them and as the level's start and "Level failed"
// windows show them, over the running application: the shipped map, content and levels, a
// fresh account on the local game server, the marker tapped as a person taps it, and the
// windows judged on the drawn frame.
#include "drawn_frame.h"
#include "person_press.h"
#include "screen_world.h"

#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/gamewindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

class MapStarsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.Start()) << world.Error(); }
    void TearDown() override { world.Stop(); }

    // The colour drawn at the middle of the window's child `place`.
    static screen_test::Rgb ColourAt(screen_test::DrawnFrame& drawn, const screen_test::Frame& frame,
                                     mwk::gui::CBaseWidget* window, const char* place) {
        const screen_test::Box box = screen_test::BoxOf(game::GetChildWidget(window, place));
        return screen_test::PixelAt(frame, drawn.PixelX(frame, (box.left + box.right) / 2),
                                    drawn.PixelY(frame, (box.top + box.bottom) / 2));
    }
    static bool Gold(const screen_test::Rgb& c) { return c.r > 200 && c.g > 160 && c.b < 120; }

    // Each of the three star places of the window drawn gold, as the map's marker has them.
    void ExpectThreeGoldStars(mwk::gui::CBaseWidget* window, const char* what) {
        world.Frames(60);
        screen_test::DrawnFrame drawn(world);
        const screen_test::Frame frame = drawn.Draw(what);
        ASSERT_GT(frame.width, 0u);
        for (const char* place : {"star_lock_1", "star_lock_2", "star_lock_3"}) {
            const screen_test::Rgb c = ColourAt(drawn, frame, window, place);
            EXPECT_TRUE(Gold(c)) << what << ": " << place << " is drawn " << screen_test::Describe(c) << ", not gold";
        }
    }

    level_test::LevelWorld world;
    level_test::StandInCreators creators;
};

// Mission 1 won on all three levels: its marker shows three gold dots. Its tap starts level 3
// again; the start window shows three gold stars, and so does "Level failed" when that replay
// is lost: a loss takes no star the map still shows.
TEST_F(MapStarsTest, AMissionWithThreeGoldDotsShowsThreeGoldStarsInItsStartAndFailedWindows) {
    game::CNetworkProfile& profile = world.Profile();
    for (int level = 1; level <= 3; ++level) ASSERT_TRUE(profile.CompleteMissionLevel(1, level, true, 0, {}));
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                             "powder_production_map", "user_close_powder_window", "user_select_third_level",
                             "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
        tutorial->GetStep(step)->SetDone(true);
    game::CMapWindow* map = level_test::ShowQuietMap(world, 1);
    ASSERT_NE(map, nullptr) << "the map did not come up quiet";
    game::CMapMissionObject* marker = map->GetMapView()->GetMarker(1);
    ASSERT_NE(marker, nullptr);
    ASSERT_EQ(marker->GetLevelCount(), 3);
    ASSERT_EQ(marker->GetStars(), 3) << "the marker's gold dots";

    ASSERT_TRUE(level_test::HoldPressAt(world, map->GetMapView()->GetMissionPosition(1), 150));
    game::CStartLevelDialog* start = nullptr;
    ASSERT_TRUE(world.PumpUntil([&] {
        if (auto* tip = dynamic_cast<game::CTipWindow*>(level_test::Innermost(world))) static_cast<game::CWindow*>(tip)->Close();
        return (start = dynamic_cast<game::CStartLevelDialog*>(level_test::Innermost(world))) != nullptr;
    })) << "the marker's tap opened no start window";
    auto* level = dynamic_cast<game::CGameWindow*>(map->GetChildWindow().Get());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetLevelNumber(), 3);
    ExpectThreeGoldStars(start, "start-window");

    ASSERT_TRUE(level_test::HoldPress(world, start->GetChildWidget("play"), 130));
    ASSERT_TRUE(world.PumpUntil([&] {
        if (auto* tip = dynamic_cast<game::CTipWindow*>(level_test::Innermost(world))) static_cast<game::CWindow*>(tip)->Close();
        return level_test::Innermost(world) == level;
    }));
    level->ShowLevelLost(false);
    auto* failed = dynamic_cast<game::CEndLevelDialog*>(level->GetChildWindow().Get());
    ASSERT_NE(failed, nullptr);
    ASSERT_FALSE(failed->IsWon());
    ExpectThreeGoldStars(failed, "failed-window");

    // Replayed from there: the next start window still shows the three.
    ASSERT_TRUE(level_test::HoldPress(world, failed->GetChildWidget("replay_button"), 130));
    game::CStartLevelDialog* again = nullptr;
    ASSERT_TRUE(world.PumpUntil([&] {
        if (auto* tip = dynamic_cast<game::CTipWindow*>(level_test::Innermost(world))) static_cast<game::CWindow*>(tip)->Close();
        again = dynamic_cast<game::CStartLevelDialog*>(level_test::Innermost(world));
        return again != nullptr && again != start;
    })) << "Replay opened no start window";
    ExpectThreeGoldStars(again, "start-window-again");
}

}  // namespace
