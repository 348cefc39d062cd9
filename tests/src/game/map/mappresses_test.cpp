// Presses on the world map that must say or do something, with the shipped tutorial and a
// person's presses: a closed mission's marker says why it is closed each time, and "Play" or
// "To the mission" of the stars windows opens the mission to play for stars, its level's start
// window over the map.
#include "idle_map.h"
#include "person_press.h"

#include "engine/core/textconv.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/optionsdialog.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindowparts.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/maprequests.h"
#include "src/game/ui/shortagedialogs.h"

#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class MapPressesTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.KeepShippedTutorial();
        ASSERT_TRUE(world.Start()) << world.Error();
        map = map_world::OpenIdleMap(world);
        ASSERT_NE(map, nullptr) << "the map did not come up idle";
    }
    void TearDown() override { game::GetMapWindowRequests().clear(); }

    // Frames until `done`, at most `frames` of them (each one of 16 ms on the test clock).
    bool FramesUntil(const std::function<bool()>& done, int frames = 300) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            world.Frame();
        }
        return done();
    }
    mwk::gui::CBaseWidget* Child() { return dynamic_cast<mwk::gui::CBaseWidget*>(map->GetChildWindow().Get()); }

    level_test::LevelWorld world;
    level_test::StandInCreators creators;
    game::CMapWindow* map = nullptr;
};

TEST_F(MapPressesTest, AClosedMissionsMarkerSaysWhyEachTimeItIsPressed) {
    game::CTutorialManager& tutorial = *game::CTutorialManager::GetInstance();
    const std::string why = tutorial.GetStep("level_not_available")->GetText().Str();
    ASSERT_FALSE(why.empty()) << "the shipped tutorial says why a mission is closed";
    const game::MissionState* fourth = world.Profile().GetMissionState(4);
    ASSERT_TRUE(fourth && !fourth->levels[0].open) << "mission 4 is closed after level (1, 1)";

    // The first press: the tip, tapped away on its balloon.
    ASSERT_TRUE(level_test::HoldPressAt(world, map->GetMapView()->GetMissionPosition(4), 150));
    ASSERT_TRUE(FramesUntil([&] { return dynamic_cast<game::CTipWindow*>(Child()) != nullptr; }))
            << "the closed marker's first press said nothing";
    auto* tip = dynamic_cast<game::CTipWindow*>(Child());
    ASSERT_TRUE(FramesUntil([&] { return tip->IsTapGuardOver(); }));
    ASSERT_TRUE(level_test::HoldPress(world, tip, 150));
    ASSERT_TRUE(FramesUntil([&] { return !map->GetChildWindow(); }));
    ASSERT_TRUE(tutorial.GetStep("level_not_available")->IsDone());

    // Every later press: the same words, in a message that its OK closes.
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(level_test::HoldPressAt(world, map->GetMapView()->GetMissionPosition(4), 150));
        ASSERT_TRUE(FramesUntil([&] { return Child() != nullptr; })) << "press " << press + 2 << " said nothing";
        auto* message = dynamic_cast<game::CErrorDialog*>(Child());
        ASSERT_NE(message, nullptr) << press;
        auto* text = dynamic_cast<mwk::gui::CLabelWidget*>(message->GetChildWidget("error"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(mwk::core::WideToUtf8(text->GetText()), why);
        EXPECT_EQ(Child(), static_cast<mwk::gui::CBaseWidget*>(message)) << "no level opened";
        ASSERT_TRUE(level_test::HoldPress(world, message->GetChildWidget("ok"), 150));
        ASSERT_TRUE(FramesUntil([&] { return !map->GetChildWindow(); }));
    }
}

// A "Tap to continue" tip over the map (the closed marker's): Options, pressed beside its
// balloon, takes the tip away and opens the options, as it does with no tip.
TEST_F(MapPressesTest, OptionsPressedBesideATapToContinueTipOpensTheOptions) {
    ASSERT_TRUE(level_test::HoldPressAt(world, map->GetMapView()->GetMissionPosition(4), 150));
    ASSERT_TRUE(FramesUntil([&] { return dynamic_cast<game::CTipWindow*>(Child()) != nullptr; }));
    auto* tip = dynamic_cast<game::CTipWindow*>(Child());
    ASSERT_TRUE(FramesUntil([&] { return tip->IsTapGuardOver(); }));
    mwk::gui::CWidget* options = map->GetChildWidget("options");
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(level_test::HoldPress(world, options, 150));
    ASSERT_TRUE(FramesUntil([&] { return Child() && !dynamic_cast<game::CTipWindow*>(Child()); }, 60))
            << "Options only closed the tip";
    EXPECT_NE(dynamic_cast<game::COptionsDialog*>(Child()), nullptr);
    EXPECT_TRUE(game::CTutorialManager::GetInstance()->GetStep("level_not_available")->IsDone());
}

// "Need more stars?" (the map's star counter) offers "To the mission"; "Not enough stars" over a
// house window offers "Play", which closes the house window too. Either opens the first mission
// short of stars: its level's start window stands over the map.
TEST_F(MapPressesTest, PlayForStarsOpensTheMissionsStartWindow) {
    struct Case {
        const char* what;
        int missing;
        const char* button;
    };
    for (const Case& c : {Case{"Need more stars?", 0, "play_button"}, Case{"Not enough stars", 3, "play"}}) {
        SCOPED_TRACE(c.what);
        game::CNoMoreStarsWindow* stars = nullptr;
        if (c.missing == 0) {
            ASSERT_TRUE(level_test::HoldPress(world, map->GetChildWidget("add_user_stars"), 150));
            ASSERT_TRUE(FramesUntil([&] { return dynamic_cast<game::CNoMoreStarsWindow*>(Child()) != nullptr; }));
            stars = dynamic_cast<game::CNoMoreStarsWindow*>(Child());
        } else {
            // The house window's own way here needs a house short of stars; its window is what
            // the "Play" press closes.
            game::OpenHouseWindow(map, 0, -1);
            ASSERT_TRUE(FramesUntil([&] { return dynamic_cast<game::CMapHouseWindow*>(Child()) != nullptr; }));
            auto* house = dynamic_cast<game::CMapHouseWindow*>(Child());
            stars = game::CNoMoreStarsWindow::Show(house, c.missing);
        }
        ASSERT_NE(stars, nullptr);
        world.Frames(2);
        ASSERT_TRUE(level_test::HoldPress(world, stars->GetChildWidget(c.button), 150));

        const int mission = world.Profile().GetFirstUnfinishedMission();
        ASSERT_GT(mission, 0);
        ASSERT_TRUE(FramesUntil([&] { return dynamic_cast<game::CGameWindow*>(Child()) != nullptr; }, 600))
                << c.button << " opened no level";
        auto* level = dynamic_cast<game::CGameWindow*>(Child());
        EXPECT_EQ(level->GetMission(), mission);
        ASSERT_TRUE(FramesUntil([&] { return dynamic_cast<game::CStartLevelDialog*>(level->GetChild()) != nullptr; }, 600))
                << "the level's start window did not come";
        EXPECT_TRUE(game::GetMapWindowRequests().empty());

        // Back on the map for the next case, as the start window's exit leaves the level.
        ASSERT_TRUE(level_test::HoldPress(world, game::GetChildWidget(level->GetChild(), "exit"), 150));
        ASSERT_TRUE(world.PumpUntil([&] {
            if (auto* w = dynamic_cast<game::CWindow*>(Child()); w && !dynamic_cast<game::CGameWindow*>(w)) w->Close();
            return !map->GetChildWindow() && !world.Profile().HasPendingEvents();
        }));
    }
}

}  // namespace
