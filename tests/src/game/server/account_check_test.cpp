// The account check (tests/support/account_check.h) against the local game server: the account
// the game holds after a lost level and after a batch whose answer was lost equals what a new
// login would load, read through the game's own readers at the same server time; and the check
// names a field the server forgets.
#include "account_check.h"
#include "tournament_world.h"

#include "src/game/server/networkprofile.h"
#include "src/game/server/shopactions.h"

#include "GameServer.h"
#include "kosu/entry_impl.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <win32/time.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

namespace {

[[maybe_unused]] const bool g_account_check_folders = (mwk_test::UsePrivateDataFolders(), true);

// A signed-in player on the local server, the server's clock and the game's reading of it
// standing still but for `passed`, which moves them on together (a loaded machine's pumps
// never pass a second between a change and its check); the program clock (the pause before a
// request goes again) is the manual one, moved on as the profile is pumped.
struct SignedIn {
    mwk_test::TempDir dir;
    compat::ManualClock clock;
    const long long start = static_cast<long long>(std::time(nullptr));
    std::atomic<long long> passed{0};
    std::unique_ptr<game_server::GameServer> server;
    game::CNetworkProfile* profile = nullptr;
    int userId = 0;

    explicit SignedIn(const char* login, const char* fault = nullptr) {
        game_server::Options o;
        o.dataDir = mwk_test::sourceDir() / "data";
        o.signingValue = "00000000000000000000000000000002";
        o.logEventToken = "0f0e0d0c0b0a09080706050403020100";
        o.clock = [this] { return start + passed.load(); };
        if (fault) {
            game_server::Fault f;
            parsed = game_server::Fault::Parse(fault, f);
            if (parsed) o.faults.push_back(f);
        }
        server = std::make_unique<game_server::GameServer>(o);
        EXPECT_TRUE(server->Start());
        tournament_test::WriteGameXml(dir, *server, o);
        std::filesystem::current_path(dir.path());
        game::CNetworkProfile::SetLocalTimeSource([this] { return start + passed.load(); });
        kosu::detail::CreateKosu();
        profile = game::CNetworkProfile::GetInstance();
        EXPECT_TRUE(Pump([&] { return profile->IsReady(); }));
        profile->SetLogin("unknown", login);
        EXPECT_TRUE(Pump([&] { return Settled(); }));
        userId = profile->GetUserId();
    }
    ~SignedIn() {
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        kosu::DestroyKosu();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }
    template <class F>
    bool Pump(F done, int ms = 60000) {  // ms: a guard against a hang
        for (int i = 0; i < ms / 5 && !done(); ++i) {
            game::CNetworkClient::GetInstance()->Update();
            profile->Update();
            clock.advanceMs(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    bool TournamentRuns() {
        const game::DictConstants& c = profile->GetConstants();
        return account_check::TournamentRuns(server->AccountStore()->Schedule(), server->Now(), c.tournament_time,
                                             c.tournament_delay);
    }
    bool Settled() const {
        return profile->IsProfileLoaded() && !profile->HasPendingEvents() && !profile->HasPendingRequests() &&
               !profile->IsRequestInFlight() && !profile->HasError();
    }
    // The check: every field (of those named from `prefix` on) where the game and a new
    // login's read of the server differ.
    std::string Differences(const std::vector<std::string>& prefixes = {""}) {
        const account_check::Dump game = account_check::OfGame(*profile);
        const account_check::Dump stored =
            account_check::OfStored(*profile, server->Account(userId), profile->GetServerTime(), TournamentRuns());
        std::string out;
        for (const auto& d : account_check::Compare(game, stored, account_check::Against::kServer))
            for (const std::string& prefix : prefixes)
                if (d.field.rfind(prefix, 0) == 0) {
                    out += "  " + account_check::Describe(d) + "\n";
                    break;
                }
        return out;
    }
    bool parsed = true;
};

// A player with full lives, ten minutes after the account was made, loses a level: the game
// takes a life and starts the clock of the next one at the loss. The server's account must
// hold the same lives and clock, or a new start gives the life back early.
TEST(AccountCheck, ALevelLostFromFullLivesKeepsTheGamesLifeClock) {
    SignedIn world("win_auto_lives");
    const int lifeMax = world.profile->GetConstants().life_max;
    ASSERT_EQ(world.profile->GetCounters().lives, lifeMax);
    EXPECT_EQ(world.Differences(), "") << "a new account as loaded";
    world.passed += 600;
    world.profile->BeginLevel(1);
    ASSERT_TRUE(world.profile->CompleteMissionLevel(1, 1, false, 0));
    ASSERT_TRUE(world.Pump([&] { return world.Settled(); }));
    ASSERT_EQ(world.profile->GetCounters().lives, lifeMax - 1);
    ASSERT_EQ(world.profile->GetCounters().last_life_time, world.profile->GetServerTime());
    EXPECT_EQ(world.Differences({"counters."}), "") << "after a level lost from full lives";
    // Twenty minutes on (less than a life's time): the clock still runs on both sides.
    world.passed += 1200;
    EXPECT_EQ(world.Differences({"counters."}), "") << "twenty minutes after the loss";
    // Past the life's time the game gives it back, and so does a new login's read.
    world.passed += 600;
    EXPECT_EQ(world.Differences({"counters."}), "") << "a life's time after the loss";
}

// A level lost, then won with products made, bears and ferrets caught and pets bought: the
// game counts each into its award, and a new login's read of the server holds the same counts.
TEST(AccountCheck, LevelResultsCountTheSameAwardsOnBothSides) {
    SignedIn world("win_auto_level_awards");
    world.profile->BeginLevel(1);
    ASSERT_TRUE(world.profile->CompleteMissionLevel(1, 1, false, 0));
    ASSERT_TRUE(world.Pump([&] { return world.Settled(); }));
    world.profile->BeginLevel(1);
    game::LevelCounts made;
    made.products = 4;
    made.bears = 1;
    made.ferrets = 2;
    made.pets = 7;
    ASSERT_TRUE(world.profile->CompleteMissionLevel(1, 1, true, 20, made));
    ASSERT_TRUE(world.Pump([&] { return world.Settled(); }));
    const game::AwardState* awards = world.profile->GetAccount().awards;
    ASSERT_EQ(awards[0].count, 4);  // the game counted them: the comparison below is not of zeros
    ASSERT_EQ(awards[4].count, 1);
    ASSERT_EQ(awards[11].count, 7);
    EXPECT_EQ(world.Differences({"awards[", "counters."}), "");
}

// An upgrade bought with the stars and petcoins held: the game spends both, and so must the
// server, or a new start gives them back.
TEST(AccountCheck, AnUpgradeBoughtWithStarsAndPetcoinsIsPaidOnBothSides) {
    SignedIn world("win_auto_upgrade_paid");
    for (int mission = 1; mission <= 3; ++mission) {
        world.profile->BeginLevel(mission);
        ASSERT_TRUE(world.profile->CompleteMissionLevel(mission, 1, true, 20));
    }
    ASSERT_TRUE(world.Pump([&] { return world.Settled(); }));
    const game::Counters before = world.profile->GetCounters();
    ASSERT_TRUE(world.profile->BuyUpgrade(game::CNetworkProfile::UpgradeKind::Production, 1));
    ASSERT_TRUE(world.Pump([&] { return world.Settled(); }));
    ASSERT_LT(world.profile->GetCounters().stars, before.stars) << "the shipped price of the second house has stars";
    ASSERT_LT(world.profile->GetCounters().petcoins, before.petcoins) << "and petcoins";
    EXPECT_EQ(world.Differences({"counters."}), "");
}

// A planted fault: the check names the field the server forgets, with both values.
TEST(AccountCheck, NamesAFieldTheServerForgets) {
    SignedIn world("win_auto_forgets");
    Json::Value account = world.server->Account(world.userId);
    account["state"]["cash"]["time_last_life_create"] = 12345;
    account["state"]["cash"]["stars"] = 7;
    const account_check::Dump game = account_check::OfGame(*world.profile);
    const auto differences = account_check::Compare(
        game, account_check::OfStored(*world.profile, account, world.profile->GetServerTime(), world.TournamentRuns()),
        account_check::Against::kServer);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].field, "counters.stars");
    EXPECT_EQ(differences[0].second, "7");
    EXPECT_EQ(differences[1].field, "counters.last_life_time");
    EXPECT_EQ(differences[1].second, "12345");
    EXPECT_EQ(account_check::Describe(differences[1]),
              "counters.last_life_time: game " + differences[1].first + ", server 12345");
}

// What only the game starts or reads besides the counters: the newbie offer its win of
// mission 5 starts, a running discount's packs, the shop's refresh time and the mailbox's texts
// and senders. Each planted fault in the server's account (the offer forgotten, another price,
// time, text or sender) is named with both values.
struct Planted {
    const char* what;
    void (*plant)(Json::Value& account);
    std::string field, game, server;  // game "": the game's value is not fixed by the test
};

Json::Value& Discount(Json::Value& account) {
    for (Json::Value& o : account["state"]["actions"])
        if (o["type"].asInt() == -1) return o;
    static Json::Value none;
    return none = Json::Value();
}

TEST(AccountCheck, NamesTheOffersTheRefreshTimeAndTheMailboxTheServerForgets) {
    SignedIn world("win_auto_offers");
    // A discount running on the server, which the game asks for (its answer names every offer
    // running: first, so that the newbie offer is not replaced by it).
    Json::Value discount;
    discount["type"] = -1;
    discount["end_time"] = Json::Int64(world.server->Now() + 3600);
    discount["packs"][0]["real_id"] = 3;
    discount["packs"][0]["real"] = 140;
    ASSERT_TRUE(world.server->AccountStore()->StartOffer(world.userId, discount));
    ASSERT_TRUE(world.profile->RequestPart("actions"));
    ASSERT_TRUE(world.profile->RequestNews());
    ASSERT_TRUE(world.Pump([&] { return world.Settled() && world.profile->GetShopActions().GetDiscountCount() > 0; }));
    for (int mission = 1; mission <= 5; ++mission) {
        world.profile->BeginLevel(mission);
        ASSERT_TRUE(world.profile->CompleteMissionLevel(mission, 1, true, 20));
    }
    ASSERT_TRUE(world.Pump([&] { return world.Settled(); }));
    const game::CShopActions& offers = world.profile->GetShopActions();
    const int newbieEnd = world.profile->GetServerTime() + world.profile->GetConstants().action_newbie_time;
    ASSERT_EQ(offers.GetTimeLeft(0, -2), world.profile->GetConstants().action_newbie_time)
        << "the win of mission 5 started the newbie offer";

    const Json::Value account = world.server->Account(world.userId);
    const account_check::Dump game = account_check::OfGame(*world.profile);
    auto differences = [&](const Json::Value& stored) {
        std::map<std::string, account_check::Difference> out;
        for (const auto& d : account_check::Compare(
                 game, account_check::OfStored(*world.profile, stored, world.profile->GetServerTime(), world.TournamentRuns()),
                 account_check::Against::kServer))
            out.emplace(d.field, d);
        return out;
    };
    const auto unplanted = differences(account);
    const Planted cases[] = {
        {"the offer the game started forgotten",
         [](Json::Value& a) {
             Json::Value kept(Json::arrayValue);
             for (const Json::Value& o : a["state"]["actions"])
                 if (o["type"].asInt() != 0) kept.append(o);
             a["state"]["actions"] = kept;
         },
         "offers[0].end", "", "(none)"},
        {"the discount's pack at another price",
         [](Json::Value& a) { Discount(a)["packs"][0]["real"] = 99; },
         "offers[-1].packs[3].real", "140", "99"},
        {"the discount ending at another time",
         [](Json::Value& a) { Discount(a)["end_time"] = 1234; },
         "offers[-1].end", "", "1234"},
        {"the refresh time", [](Json::Value& a) { a["state"]["flags"]["adv_show"] = 5; }, "adv_show", "0", "5"},
        {"a news text",
         [](Json::Value& a) {
             for (Json::Value& m : a["messages"])
                 if (m["id"].asInt() == 103) m["text"] = "NEWS2";
         },
         "mailbox[103].text", "$562", "$563"},
        {"a sender",
         [](Json::Value& a) {
             for (Json::Value& m : a["messages"])
                 if (m["id"].asInt() == 101) m["from_fid"] = "fake_9";
         },
         "mailbox[101].sender", "fake_3", "fake_9"},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value planted = account;
        c.plant(planted);
        const auto found = differences(planted);
        const auto it = found.find(c.field);
        ASSERT_NE(it, found.end()) << "the check does not name " << c.field;
        if (*c.game.c_str()) EXPECT_EQ(it->second.first, c.game);
        EXPECT_EQ(it->second.second, c.server);
        // The game's own offer is what the server must keep; the other fields the check found
        // only once they were planted.
        if (c.field == "offers[0].end")
            EXPECT_EQ(it->second.first, std::to_string(newbieEnd)) << account_check::Describe(it->second);
        else
            EXPECT_EQ(unplanted.count(c.field), 0u) << account_check::Describe(unplanted.at(c.field));
    }
}

// Across a restart a tutorial step may be completed by the restarted game's load (the map
// completes the powder house's steps when a production house is owned), never lost.
TEST(AccountCheck, ARestartMayCompleteTutorialStepsButNeverLosesOne) {
    SignedIn world("win_auto_steps");
    const account_check::Dump before = account_check::OfGame(*world.profile);
    auto withSteps = [&](const std::string& steps) {
        account_check::Dump dump = before;
        for (account_check::Line& l : dump)
            if (l.name == "tutorial_steps") l.value = steps;
        return dump;
    };
    const auto added = account_check::Compare(withSteps("1,5"), withSteps("1,5,73"), account_check::Against::kRestart);
    EXPECT_TRUE(added.empty());
    const auto lost = account_check::Compare(withSteps("1,5,73"), withSteps("1,73"), account_check::Against::kRestart);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(account_check::Describe(lost[0], "before", "after"), "tutorial_steps: before 1,5,73, after 1,73");
    // Against the server every step counts both ways.
    EXPECT_EQ(account_check::Compare(withSteps("1,5"), withSteps("1,5,73"), account_check::Against::kServer).size(), 1u);
}

// The answer of the first event batch is lost after the server applied it, as a network
// loses it: the game sends the batch again, and the fields its event changes must be as after
// one sending.
struct LostAnswerCase {
    const char* what;
    bool (*act)(game::CNetworkProfile&);
    std::vector<std::string> fields;  // what the event changes
};

void PrintTo(const LostAnswerCase& c, std::ostream* out) { *out << c.what; }

class AccountCheckLostAnswer : public ::testing::TestWithParam<LostAnswerCase> {};

TEST_P(AccountCheckLostAnswer, ABatchSentAgainChangesTheAccountOnce) {
    SignedIn world(("win_auto_lost_" + std::string(GetParam().what)).c_str(), "cmd:3 lose x1");
    ASSERT_TRUE(world.parsed) << "the server's fault script has no action that loses an answer after applying it";
    // Gems to spend, bought before (base command 4: no batch, so its answer comes).
    int pack = -1;
    for (int i = 0; i < world.profile->GetShopItemCount(); ++i)
        if (world.profile->GetShopItem(i)->kind == 2 && world.profile->GetShopItem(i)->dict_id == 1) pack = i;
    ASSERT_GE(pack, 0);
    ASSERT_GT(world.profile->PurchaseReal(pack, "lost-answer-gems", "r", "diamonds_pack_1", false), 0);
    ASSERT_TRUE(world.Pump([&] { return world.Settled(); }));
    ASSERT_TRUE(GetParam().act(*world.profile));
    ASSERT_TRUE(world.Pump([&] { return world.Settled(); }));
    int batches = 0;
    for (const Json::Value& c : world.server->Commands()) batches += c["cmd"].asInt() == 3 ? 1 : 0;
    EXPECT_GE(batches, 2) << "the batch went again after its answer was lost";
    EXPECT_EQ(world.Differences(GetParam().fields), "");
}

INSTANTIATE_TEST_SUITE_P(
    Events, AccountCheckLostAnswer,
    ::testing::Values(LostAnswerCase{"level_lost",
                                     [](game::CNetworkProfile& p) {
                                         p.BeginLevel(1);
                                         return p.CompleteMissionLevel(1, 1, false, 0);
                                     },
                                     {"counters.lives", "counters.failed_levels"}},
                      LostAnswerCase{"roulette_spun_again", [](game::CNetworkProfile& p) { return p.PaySpin(); },
                                     {"counters.real", "awards[6]."}}),
    [](const ::testing::TestParamInfo<LostAnswerCase>& info) { return std::string(info.param.what); });

}  // namespace
