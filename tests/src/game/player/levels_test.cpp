// Every shipped level of missions 4 to 10 is won by the scripted player from its marker on
// the map, through the start-level dialog, with what the level gives.
//
// Each mission is one test whose player's account already holds the missions before it won
// with three stars: the local server's account store is given the level results the game
// itself sends (event 110) before the player signs in. The CI road test plays the road
// through missions 1 to 3 from a new account; playing 4 to 10 after it, one after another,
// would not fit the CI run's two-core budget, and each mission here stands alone.
#include "field_player.h"
#include "held_sources.h"
#include "map_player.h"
#include "player.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/app/splashwindow.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using player_test::AnswerTipWindow;
using player_test::AskedMission;
using player_test::HeldSources;
using player_test::WaitForAnIdleMap;
using player_test::Player;
using player_test::PlayerWorld;
using player_test::WonMissions;
using player_test::LevelWindow;
using player_test::MapAnswers;
using player_test::PlayLevelToItsEnd;
using player_test::PressMissionMarker;
using player_test::PressPlayOnTheMenu;
using player_test::WaitForHeldSourcesAtMost;
using player_test::WinTheOpenedLevel;


// The player signs in (Play on the main menu) and comes to the map.
bool ComeToTheMap(Player& player) {
    if (!PressPlayOnTheMenu(player)) return false;
    player.SetWhy("Play did not lead to the map");
    return player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 30000,
                          [&] { AnswerTipWindow(player); });
}

// From the map: the level's marker, its start-level dialog, the level won, back to the map.
// A press while the map still moves may miss the marker: the player presses again while
// nothing came of it.
bool WinTheLevel(Player& player, int mission, int level, bool asking = false) {
    MapAnswers answers(player);
    if (!WaitForAnIdleMap(player, answers, mission)) return false;
    // The map's scene opens when the map is first drawn: its markers stand once it has.
    player.SetWhy("mission " + std::to_string(mission) + "'s marker is not on the map");
    if (!player.WaitFor([&] {
            auto* map = player.Root<game::CMapWindow>();
            const mwk::misc::CPoint2f at = map && map->GetMapView() ? map->GetMapView()->GetMissionPosition(mission)
                                                                   : mwk::misc::CPoint2f();
            return at.X != 0 || at.Y != 0;
        }, 20000, [&] { answers.Act(); }))
        return false;
    for (int attempt = 0; attempt < 5 && !LevelWindow(player); ++attempt) {
        // The map's tip that asks for another mission holds this one: the player does as it
        // asks first, and comes back.
        if (const int asked = AskedMission(); asked != 0 && asked != mission && !asking) {
            const game::MissionState* state = game::CNetworkProfile::GetInstance()->GetMissionState(asked);
            const int next = std::min(3, (state ? state->stars : 0) + 1);
            if (!WinTheLevel(player, asked, next, true)) return false;
            if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }))
                return false;
            player.Frames(30);
        }
        // A window the idle map opens by itself (an offer, the day's bonus) is answered first,
        // and so is the powder house's tip (the player goes to the house as it asks).
        player.WaitFor([&] {
            return player.TopWindow() == player.RootWindow() && player_test::ShownTipName() != "powder_production_map";
        }, 60000, [&] { answers.Act(); });
        player.SetWhy("mission " + std::to_string(mission) + "'s marker cannot be pressed");
        if (!PressMissionMarker(player, mission)) continue;
        if (!player.WaitFor([&] { return LevelWindow(player) != nullptr; }, 5000, [&] { answers.Act(); }))
            player.PressedAgain(player.LastPressOn("mission " + std::to_string(mission) + "'s marker") +
                                " opened no level");
    }
    return WinTheOpenedLevel(player, answers, mission, level);
}

class PlayerLevels : public ::testing::TestWithParam<int> {};

// Played by make player (MWK_PLAYER_LEVELS=1) on the release build, which CI runs after the
// unit tests: under the sanitizers the seven missions take too long for the unit tests' budget.
bool LevelsRequested() {
    const char* levels = std::getenv("MWK_PLAYER_LEVELS");
    return levels && std::string(levels) == "1";
}

TEST_P(PlayerLevels, TheMissionsThreeLevelsAreWonFromItsMarker) {
    if (!LevelsRequested()) GTEST_SKIP() << "missions 4 to 10 are played by make player";
    const int mission = GetParam();
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    // The account the game will sign in with ("unknown" and the platform identity), made now
    // and given the earlier missions' results.
    const int userId = SignInWithMissionsWon(world, mission - 1);
    ASSERT_GE(userId, 0);
    game_server::Accounts* accounts = world.Server().AccountStore();
    ASSERT_EQ(accounts->State(userId)["cash"]["stars"].asInt(), 3 * (mission - 1));

    Player player(world);
    // Frames of 32 ms of game time while the player waits and plays: the levels take half as
    // many frames as at the program's 16 ms, which keeps the seven missions within CI's time.
    player.SetWaitFrameMs(32);
    // Every rest on the map against a fresh start of the account (MWK_PLAYER_RESTS).
    player.Rests().Watch();
    player.Step("a player with missions 1 to " + std::to_string(mission - 1) + " won comes to the map",
                [&] { return ComeToTheMap(player); });
    // The most a fresh map holds: its sounds still in flight count too.
    const int freshMapSources = HeldSources();
    for (int level = 1; level <= 3 && !player.Failed(); ++level)
        player.Step("level (" + std::to_string(mission) + ", " + std::to_string(level) + ") won from the map",
                    [&] { return WinTheLevel(player, mission, level); });
    // The three levels were left: none of their sounds may keep its source.
    player.Step("no sound keeps its source after mission " + std::to_string(mission), [&] {
        return WaitForHeldSourcesAtMost(player, freshMapSources,
                                        "back on the map after mission " + std::to_string(mission) + "'s levels");
    });
    EXPECT_FALSE(player.Failed());
}

INSTANTIATE_TEST_SUITE_P(Missions, PlayerLevels, ::testing::Range(4, 11),
                         [](const ::testing::TestParamInfo<int>& info) { return "Mission" + std::to_string(info.param); });

}  // namespace
