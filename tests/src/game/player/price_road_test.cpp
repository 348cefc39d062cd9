// The price check on the game's own chain of windows: a house's build pressed with a key or two
// held and too few for its price, "Not enough keys" over the house window, and its Buy, which takes
// the keys held, the stars and gems for the keys missing. The check follows the price from the
// build's press through the dialog to the goods and finds it taken whole; the accounts say what
// was taken.
//
// Played by make player's first run (MWK_PLAYER_ROAD=full, the release build).
#include "map_player.h"
#include "player.h"

#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/shortagedialogs.h"

#include "Accounts.h"
#include "GameServer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <string>

namespace {

using player_test::MapAnswers;
using player_test::Player;
using player_test::PlayerWorld;

bool Requested() {
    const char* road = std::getenv("MWK_PLAYER_ROAD");
    return road && std::string(road) == "full";
}

struct Held {
    int gems = 0, keys = 0, stars = 0;
};

Held OnTheServer(PlayerWorld& world, int userId) {
    const Json::Value cash = world.Server().Account(userId)["state"]["cash"];
    return {cash["real_money"].asInt() + cash["real_game"].asInt(), cash["petcoins_money"].asInt() + cash["petcoins_game"].asInt(),
            cash["stars"].asInt()};
}

}  // namespace

TEST(PlayerPrices, ABuildBoughtThroughNotEnoughKeysWithKeysHeldIsTakenWhole) {
    if (!Requested()) GTEST_SKIP() << "played by make player";
    // The check judges this chain here, whatever the run's mode.
    mwk_test::ScopedEnv prices("MWK_PLAYER_PRICES", "fail");
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const int userId = player_test::SignInWithMissionsWon(world, 10);
    ASSERT_GE(userId, 0);
    game_server::Accounts* accounts = world.Server().AccountStore();
    accounts->ApplyEvents(userId, player_test::TutorialDone());
    // One key held, stars and gems enough: earning them would only make the road longer.
    const Held start{300, 1, 30};
    Json::Value cash;
    cash["real_money"] = start.gems;
    cash["real_game"] = 0;
    cash["petcoins_money"] = start.keys;
    cash["petcoins_game"] = 0;
    cash["stars"] = start.stars;
    ASSERT_TRUE(accounts->SetCash(userId, cash));

    Player player(world);
    player.Rests().SetMode("off");
    MapAnswers answers(player);
    ASSERT_TRUE(player.Step("the player comes to the idle map",
                            [&] { return player_test::ComeToTheIdleMap(player, answers) != nullptr; }));
    game::CMapHouseProcessWindow* chain = nullptr;
    ASSERT_TRUE(player.Step("house 2's window", [&] {
        return player_test::PressHouse(player, 2) &&
               player.WaitFor([&] { return (chain = player.Top<game::CMapHouseProcessWindow>()) != nullptr; }, 5000);
    }));
    game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    ASSERT_NE(profile, nullptr);

    // The first house of the second chain not built whose first level costs more keys than the one
    // held (the first chain's first house costs none).
    mwk::gui::CBaseWidget* build = nullptr;
    int item = -1, keys = 0, stars = 0;
    for (int n = 0; n < 3 && !build; ++n) {
        game::CMapHouseProcessWidget* house = chain->GetHouse(n);
        if (!house || house->GetItem() < 0) continue;
        const game::ShopItem& record = profile->GetShops().productions[house->GetItem()];
        if (profile->GetShopStates().productions[house->GetItem()].level != 0 || record.levels[0].petcoins <= start.keys)
            continue;
        build = Player::Usable(house, "upgrade");
        if (!build) build = Player::Usable(house, "open");
        item = house->GetItem();
        keys = record.levels[0].petcoins;
        stars = record.levels[0].stars;
    }
    ASSERT_NE(build, nullptr) << "house 2's window offers no house to build that costs more keys than one";
    // The map's own gifts on the way (the day's bonus) came before: the chain is weighed from here.
    const Held before = OnTheServer(world, userId);
    ASSERT_GE(before.keys, 1);
    ASSERT_LT(before.keys, keys);
    ASSERT_LE(stars, before.stars);

    game::CNoMoreResourcesDialog* shortage = nullptr;
    ASSERT_TRUE(player.Step("the build pressed: \"Not enough keys\"", [&] {
        return player.PressWidgetFor(build, "open the shortage dialog",
                                     [&] { return (shortage = player.Top<game::CNoMoreResourcesDialog>()) != nullptr; });
    }));
    const game::DictConstants& rate = profile->GetConstants();
    const int gems = (keys - before.keys) * rate.exchange_real_keys;
    ASSERT_TRUE(player.Step("its Buy", [&] {
        return player.PressWidgetFor(Player::Usable(shortage, "buy3"), "build the house", [&] {
            return player.TopWindow() == chain && profile->GetShopStates().productions[item].unfinished;
        });
    }));
    player.Prices().Settle();
    EXPECT_GE(player.Prices().ChainsJudged(), 1) << "the check followed no price to its goods";
    for (const price_check::Finding& f : player.Prices().Findings()) ADD_FAILURE() << price_check::Describe(f);
    const Held now = OnTheServer(world, userId);
    EXPECT_EQ(now.keys, 0) << "the keys held";
    EXPECT_EQ(now.stars, before.stars - stars);
    EXPECT_EQ(now.gems, before.gems - gems) << "the gems of the keys missing";
}
