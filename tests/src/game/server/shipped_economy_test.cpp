// The shipped economy against the map's tutorial: what the tutorial asks a new player to buy
// is affordable with what the start account and the levels before it surely give. The local
// game server makes the account and applies the level results; the client's profile decides
// the purchases, as in the game.
#include "src/game/live/notificationmanager.h"
#include "src/game/server/networkprofile.h"

#include "Accounts.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

[[maybe_unused]] const bool g_economy_folders = (mwk_test::UsePrivateDataFolders(), true);

Json::Value ShippedDicts() {
    std::ifstream in(std::filesystem::path(mwk_test::sourceDir()) / "data" / "server" / "dicts.json");
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << errs;
    return v;
}

// A new account on the local server with the given levels won, and the client's profile of it.
struct NewPlayer {
    long long now = 1700000000;
    Json::Value dicts = ShippedDicts();
    game_server::Accounts accounts{{}, dicts};
    int user = accounts.Login("unknown", "economy_1", true);
    std::unique_ptr<game::CNetworkProfile> profile;

    NewPlayer() {
        game::CNetworkProfile::SetLocalTimeSource([this] { return now; });
        profile = std::make_unique<game::CNetworkProfile>();
        game::SetNotificationSink(game::CNotificationManager::GetInstance());
        EXPECT_TRUE(profile->ParseDictionaries(dicts));
        profile->DispatchReply(netlib::NetworkData(R"({"user_id":42})"), 0, 0);
    }
    ~NewPlayer() {
        profile.reset();
        game::CNetworkClient::Shutdown();
        delete game::CNotificationManager::GetInstance();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }
    // The level won with no key picked up: keys drop by chance, so none is sure.
    void Win(int mission, int level) {
        Json::Value event;
        event["cmd"] = 110;
        event["created"] = Json::Int64(now);
        event["data"]["mission_id"] = mission;
        event["data"]["level"] = level;
        event["data"]["petcoins"] = 0;
        Json::Value list(Json::arrayValue);
        list.append(event);
        accounts.ApplyEvents(user, list);
        profile->ParseUserState(accounts.State(user));
    }
};

// The map shows the powder house's tip once mission 1 has a star; the earliest a player meets
// it is back on the map after level (1, 1), before level (2, 1) is won (a lost (2, 1) comes
// back to the map too). The tip asks to build the house and to finish it at once.
TEST(ShippedEconomy, TheMapTutorialsPowderHouseIsAffordableWhenItIsAsked) {
    NewPlayer player;
    player.Win(1, 1);
    ASSERT_TRUE(player.profile->IsBuildingTypeUnlocked(1)) << "the tip's condition holds after level (1, 1)";
    EXPECT_EQ(player.profile->GetCounters().petcoins, 0);
    EXPECT_EQ(player.profile->GetCounters().real, 0);

    ASSERT_TRUE(player.profile->BuyProductionUpgrade(0))
            << "stars " << player.profile->GetCounters().stars << ": the build the tip asks for is not affordable";
    const int left = player.profile->GetProductionUpgradeTimeLeft(0);
    EXPECT_GT(left, 0) << "a build in no time leaves the speed-up tip nothing to press";
    EXPECT_EQ(player.profile->GetSkipTimePrice(left), 0);
    EXPECT_TRUE(player.profile->SpeedUpProductionUpgrade(0)) << "the speed-up the tip asks for is not affordable";
    EXPECT_EQ(player.profile->GetProductionUpgradeTimeLeft(0), 0);
    EXPECT_TRUE(player.profile->FinishProductionUpgrade(0));
    EXPECT_EQ(player.profile->GetShopStates().productions[0].level, 1);
}

// Speeding up is free only for the last minute: a longer wait still costs crystals.
TEST(ShippedEconomy, OnlyTheLastMinuteIsFreeToSkip) {
    NewPlayer player;
    EXPECT_EQ(player.profile->GetSkipTimePrice(60), 0);
    EXPECT_GT(player.profile->GetSkipTimePrice(61), 0);
    EXPECT_GT(player.profile->GetSkipTimePrice(120), 0);
    EXPECT_GT(player.profile->GetSkipTimePrice(3600), 0);
}

}  // namespace
