// The player's waits against a local server that answers late by the machine's clock, as a
// busy machine holds it up: the game's frames cost next to nothing while it waits (30 s of
// game time pass in a tenth of a second on the menu), so a wait that counted them would give
// the server no time at all.
#include "map_player.h"
#include "player.h"

#include "src/game/app/mainmenuwindow.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

using player_test::Player;
using player_test::PlayerWorld;

TEST(PlayerSlowServer, ANewPlayerSignsInWhileTheServerHoldsTheAccountsAnswer) {
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    // The account's answer (base command 2) held back 1.5 s by the server.
    game_server::Fault late;
    ASSERT_TRUE(game_server::Fault::Parse("cmd:2 stall:1500 x1", late));
    world.Server().AddFault(late);
    Player player(world);
    player.Step("a new player's Play leads past the menu while the server answers late", [&] {
        if (!player_test::PressPlayOnTheMenu(player)) return false;
        player.SetWhy("Play did not lead past the menu");
        return player.WaitFor([&] { return player.Root<game::CMainMenuWindow>() == nullptr; }, 30000);
    });
    EXPECT_FALSE(player.Failed());
    // The held answer was the one the game signed in with.
    int accounts = 0;
    for (const Json::Value& c : world.Server().Commands()) accounts += c["cmd"].asInt() == 2 ? 1 : 0;
    EXPECT_EQ(accounts, 1);
}

}  // namespace
