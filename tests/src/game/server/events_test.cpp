// Analytics uploads recorded by the local game server's log-event endpoint, their texts, and
// account changes that queue their events first, with the tournament roulette.
#include "src/game/server/analytics.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/notificationsink.h"

#include "GameServer.h"
#include "engine/core/gamedescription.h"
#include "kosu/entry_impl.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <win32/time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

[[maybe_unused]] const bool g_events_folders = (mwk_test::UsePrivateDataFolders(), true);

// The server's options and game.xml both carry this token, so the two sides compute the same
// signature. It must stay out of the request log, which the first test checks.
const char kToken[] = "0f0e0d0c0b0a09080706050403020100";

// A failed parse is recorded without stopping the test, because gtest's ASSERT macros cannot be
// used in a function that returns a value. The caller then goes on with whatever the parser left
// in v.
Json::Value EventsLoad(const std::filesystem::path& path) {
    std::ifstream in(path);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << path;
    return v;
}

// The local server with its log-event endpoint, and a description naming both.
struct Online {
    // Declared before the server, so it is destroyed after it: the server's request log lies in
    // this folder.
    mwk_test::TempDir dir;
    std::unique_ptr<game_server::GameServer> server;
    // Not owned here: it points at the process-wide instance, which the destructor releases. A
    // test that calls Release itself must fetch the instance again before it uses Pump, as Pump
    // calls Update through this pointer.
    game::CNetworkProfile* profile = nullptr;
    // accounts: the server's account file (none: accounts in memory); clock: the server's
    // (none: the system's).
    explicit Online(const std::filesystem::path& accounts = {}, std::function<long long()> clock = {}) {
        game_server::Options o;
        o.accountFile = accounts;
        o.clock = std::move(clock);
        o.dataDir = mwk_test::sourceDir() / "data";
        // The same value goes into game.xml as network_profile_sig_key below; if the two differed,
        // the two sides would sign with different keys.
        o.signingValue = "00000000000000000000000000000002";
        o.logEventToken = kToken;
        o.requestLog = dir / "requests.log";
        server = std::make_unique<game_server::GameServer>(o);
        // The server has to be started before the description is written, since its port becomes
        // part of both URLs there.
        EXPECT_TRUE(server->Start());
        std::string base = "127.0.0.1:" + std::to_string(server->Port());
        dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" "
                              "network_profile_url_ad=\"" + base + "\" network_profile_sig_key=\"" + o.signingValue +
                                  "\" log_event_url=\"http://" + base + "/events\" log_event_token=\"" + kToken + "\"/>");
        // The working directory moves to the folder with game.xml before the engine and the
        // profile are created, so that a lookup by relative path finds this world's description
        // and not another one.
        std::filesystem::current_path(dir.path());
        kosu::detail::CreateKosu();
        profile = game::CNetworkProfile::GetInstance();
    }
    ~Online() {
        // The client side goes first, profile, then network client, then engine, while the server
        // still runs. The server and its folder follow as members, after this body.
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        kosu::DestroyKosu();
    }
    // Tests done before each round, so a condition that already holds costs no update. The default
    // of 60000 ms allows 12000 rounds of 5 ms sleep, plus the time the updates take. Running out
    // of rounds is not a failure in itself: the last call of done decides the result, and the
    // caller has to assert it. A condition that stays false with a small ms makes this a plain
    // wait that keeps the client running.
    template <class F>
    bool Pump(F done, int ms = 60000) {  // ms: a guard against a hang
        for (int i = 0; i < ms / 5 && !done(); ++i) {
            game::CNetworkClient::GetInstance()->Update();
            profile->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // A logged-in player whose highest open mission is 5.
    void LogIn() {
        // A failed ASSERT here leaves this method but not the test that called it; the caller
        // would go on with a player who is not logged in.
        ASSERT_TRUE(Pump([&] { return profile->IsReady(); }));
        profile->SetLogin("unknown", "win_auto_42");
        ASSERT_TRUE(Pump([&] { return profile->IsProfileLoaded() && !profile->HasPendingRequests(); }));
        // The state the server sent is replaced on the game's side by the fixture with level 1 of
        // missions 1 to 4 added, which opens mission 5. The server is not told, so its account and
        // the profile differ from here on.
        Json::Value state = EventsLoad(mwk_test::fixture("game/user_fresh.json"));
        for (int m = 1; m <= 4; ++m) {
            Json::Value e;
            e["mission_id"] = m;
            e["level"] = 1;
            state["missions"].append(e);
        }
        profile->ParseUserState(state);
    }
    // Reads the server's request log, one JSON object a line, and returns the targets of the
    // entries of kind "log" in the order they were written. A line that does not parse is passed
    // over.
    std::vector<std::string> Targets() {
        std::vector<std::string> out;
        std::ifstream in(dir / "requests.log");
        for (std::string line; std::getline(in, line);) {
            Json::Value v;
            Json::CharReaderBuilder b;
            std::unique_ptr<Json::CharReader> r(b.newCharReader());
            std::string errs;
            if (r->parse(line.data(), line.data() + line.size(), &v, &errs) && v["kind"] == "log")
                out.push_back(v["target"].asString());
        }
        return out;
    }
};

TEST(Analytics, EventsReachTheLogEventServiceSignedAndEscaped) {
    Online world;
    // With no player yet, the event still goes out, under user -1 and level 1, and is the first
    // the server records. The same call after the login shows the real user id and mission 5.
    game::LogLivesReceived(2);  // before login: user -1, level 1
    world.LogIn();
    EXPECT_EQ(world.profile->GetCounters().highest_open_mission, 5);
    game::LogLivesReceived(2);
    // One offer purchase makes two events: the pack's, with the price rounded to whole units (1049
    // cents gives 10), and REVENUE_TRACKING, with the exact 1049. With two lives events and one
    // tutorial event that makes the five awaited below.
    game::LogOfferPurchase(0, 1049);
    game::SendLogEvent({{"st1", "no name"}});
    game::LogTutorialEvent("step a b;c&d=e#f");
    ASSERT_TRUE(world.Pump([&] { return world.server->LogEvents().size() >= 5; }));
    // Goes on for another 200 ms so that a sixth event, such as one from the map without a name,
    // would have time to arrive before the count is checked.
    world.Pump([] { return false; }, 200);
    auto events = world.server->LogEvents();
    ASSERT_EQ(events.size(), 5u) << "a map without a name sends nothing; all others are accepted";
    EXPECT_EQ(events[0].at("user_id"), "-1");
    EXPECT_EQ(events[0].at("l"), "1");
    EXPECT_EQ(events[1].at("user_id"), std::to_string(world.profile->GetUserId()));
    EXPECT_EQ(events[1].at("l"), "5");
    EXPECT_EQ(events[1].at("v"), "2");
    EXPECT_EQ(events[2].at("event"), "Pack_Noob");
    EXPECT_EQ(events[2].at("v"), "10");
    EXPECT_EQ(events[3].at("event"), "REVENUE_TRACKING");
    EXPECT_EQ(events[3].at("amountInCents"), "1049");
    EXPECT_EQ(events[3].count("l"), 0u);
    EXPECT_EQ(events[4].at("event"), "step a b;c&d=e#f") << "escaping keeps a value whole";
    auto targets = world.Targets();
    ASSERT_GE(targets.size(), 2u);
    // Here the raw target is checked and not the decoded fields: parameters are parted by
    // semicolons, in a fixed order from event to v, and the signature follows after an ampersand
    // as md5. The timestamp is left out of the comparison, as it changes from run to run.
    EXPECT_NE(targets[1].find("?event=Received;user_id=" + std::to_string(world.profile->GetUserId()) + ";timestamp="),
              std::string::npos)
        << targets[1];
    EXPECT_NE(targets[1].find(";l=5;st1=Game_Balance;st2=Resources;st3=Live;v=2&md5="), std::string::npos) << targets[1];
    EXPECT_EQ(game::GetLogEventSignature(), game_server::GameServer::LogEventSignature(kToken));
    EXPECT_EQ(world.dir.read("requests.log").find(kToken), std::string::npos);
}

TEST(Analytics, MissionBuildingAndQuestTexts) {
    Online world;
    std::string dicts = world.dir.write("d.json", "").string();
    world.profile->ParseDictionaries(EventsLoad(mwk_test::fixture("game/dicts_full.json")));
    // The three mission results give the first eight texts of the list below. The mission number
    // is padded to three digits and the level is not, so mission 3, level 2 reads Played_003_2
    // when won, and level 1 reads Losing_003_1 when lost.
    game::LogMissionResult(3, 2, true, 1, false, 2, 10);
    game::LogMissionResult(3, 2, true, 9, true, 0, 0);
    game::LogMissionResult(3, 1, false, -1, false, 0, 0);
    // Three calls for levels 0, 1 and 2 give two events, one Building_Unlock and one Level_02, so
    // one of the levels sends nothing.
    game::LogBuildingLevel("Depot", 0);
    game::LogBuildingLevel("Depot", 1);
    game::LogBuildingLevel("Depot", 2);
    game::LogQuestStarted(2, 7);
    ASSERT_TRUE(world.Pump([&] { return world.server->LogEvents().size() >= 11; }));
    world.Pump([] { return false; }, 200);
    std::vector<std::string> names;
    // The st1 field is looked up with count first, because at would throw for an event that lacks
    // it. Comparing whole vectors checks the order of the events as well as their texts.
    for (const auto& e : world.server->LogEvents()) names.push_back(e.at("event") + "|" + (e.count("st1") ? e.at("st1") : ""));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Stars_2|Missions_Complete", "Played_003_2|Game_Balance", "Played_003_2_Normal|Game_Balance",
                         "Step02|LevelTime", "Played_003_2|Game_Balance", "Played_003_2_Hard_3|Game_Balance",
                         "Losing_003_1|Game_Balance", "Losing_003_1_Light|Game_Balance", "Building_Unlock|Unlock",
                         "Level_02|Upgrade", "Start_Quest_007|Quests"}));
}

TEST(AccountChanges, EventsFirstThenTheLocalChange) {
    Online world;
    world.LogIn();
    world.profile->ParseDictionaries(EventsLoad(mwk_test::fixture("game/dicts_full.json")));
    // Held by reference, so the checks below see each change to the counters, also after
    // ParseUserState loads a new state.
    const auto& c = world.profile->GetCounters();
    EXPECT_FALSE(world.profile->BuyBoosterPack(0, 0)) << "too little real";
    EXPECT_EQ(world.profile->GetBoosterStock(0), 0);
    EXPECT_TRUE(world.profile->GetQueue().empty());

    Json::Value state = EventsLoad(mwk_test::fixture("game/user_fresh.json"));
    state["cash"]["stars"] = 4;
    state["cash"]["real_money"] = 60;
    world.profile->ParseUserState(state);
    // The price is 10 stars and the player has 4, so 6 are missing; at 10 real each they cost 60,
    // exactly what the player holds. One real less would not cover it. The last check of the three
    // is at the same edge, a price of 60 real paid with 60.
    EXPECT_EQ(world.profile->GetPaymentKind(10, 0, 0), 1) << "4 stars and 60 real at 10 a star";
    EXPECT_EQ(world.profile->GetPaymentKind(0, 100, 0), 0);
    EXPECT_EQ(world.profile->GetPaymentKind(0, 0, 60), 3);

    // The pack costs 8 real and holds 3 boosters, so 60 becomes 52 and the stock goes from 0 to 3.
    EXPECT_TRUE(world.profile->BuyBoosterPack(0, 0));
    EXPECT_EQ(world.profile->GetBoosterStock(0), 3);
    EXPECT_EQ(c.real, 52);
    EXPECT_TRUE(world.profile->SendTutorialStep(5));
    EXPECT_FALSE(world.profile->SendTutorialStep(5)) << "a step is reported once";
    EXPECT_FALSE(world.profile->AcceptMessages({-1, -2})) << "only negative ids queue nothing";
    // Nothing has been pumped since the purchase, so the booster pack and the tutorial step share
    // one waiting batch. Each event is an object with a data object inside, which is why two
    // events show four opening braces.
    ASSERT_EQ(world.profile->GetQueue().size(), 1u);
    EXPECT_NE(world.profile->GetQueue().front().data.find("\"pack_count\":3"), std::string::npos);
    EXPECT_EQ(std::count(world.profile->GetQueue().front().data.begin(), world.profile->GetQueue().front().data.end(), '{'),
              4) << "two events in one batch";

    int livesBefore = c.lives;
    // A lost level takes one life and passes 3 petcoins. Its event joins the batch that is still
    // waiting at the front of the queue, while the statistics follow as a request of their own,
    // command 12.
    world.profile->CompleteMissionLevel(2, 1, false, 3);
    EXPECT_EQ(c.lives, livesBefore - 1);
    EXPECT_EQ(c.last_life_time, world.profile->GetServerTime()) << "from life_max the life clock restarts";
    EXPECT_EQ(world.profile->GetAccount().awards[4].count, 1);
    const auto& queue = world.profile->GetQueue();
    ASSERT_EQ(queue.back().command, 12u) << "the level's statistics follow its event";
    // Copied, since the queue changes once Pump starts to send. The lost level 1 is written in the
    // event as level 0.
    std::string batch = queue.front().data;
    EXPECT_NE(batch.find(R"("data":{"stats":{},"accelerators":[],"animals":[],"mission_id":2,"level":0,"petcoins":3})"),
              std::string::npos)
        << batch;
    // Up to here the test looked at the game's side alone; now the batch really goes out, and a
    // form the server refuses would show as an error.
    ASSERT_TRUE(world.Pump([&] { return !world.profile->HasPendingRequests() && !world.profile->HasPendingEvents(); }));
    EXPECT_FALSE(world.profile->HasError()) << "the server accepts the batch";
}

TEST(AccountChanges, TheLocalServerKeepsUpgradesQuestsAndAwards) {
    Online world;
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
    world.profile->SetLogin("unknown", "win_auto_ops");
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    world.profile->AddReal(50);  // local only: the server applies the events, not the prices
    EXPECT_TRUE(world.profile->StartProductionUpgrade(0));
    EXPECT_TRUE(world.profile->FinishProductionUpgrade(0));
    EXPECT_TRUE(world.profile->StartQuest(1));
    EXPECT_TRUE(world.profile->MarkQuestTaskShown(1, 1));
    EXPECT_TRUE(world.profile->TakeAwardLevel(0, 1));
    ASSERT_TRUE(world.Pump([&] { return !world.profile->HasPendingEvents() && !world.profile->HasPendingRequests(); }));
    EXPECT_FALSE(world.profile->HasError());

    // A new login reads the account back from the server.
    world.profile->Logout();
    world.profile->SetLogin("unknown", "win_auto_ops");
    // Proves that the logout dropped the loaded profile. Without this check, values left over from
    // the first session could pass for ones read back from the server.
    ASSERT_FALSE(world.profile->IsProfileLoaded());
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    const game::ShopState& production = world.profile->GetShopStates().productions[0];
    EXPECT_EQ(production.level, 1);
    EXPECT_FALSE(production.unfinished);
    ASSERT_NE(world.profile->GetQuestState(1), nullptr);
    EXPECT_TRUE(world.profile->GetQuestState(1)->started);
    // Tasks and award levels are numbered from 1 in the calls and from 0 in the stored lists: task
    // 1 of quest 1 is tasks[0], and level 1 of award 0 is taken[0].
    EXPECT_TRUE(world.profile->GetQuestState(1)->tasks[0].shown);
    EXPECT_TRUE(world.profile->GetAwardState(0)->taken[0]);
}

// The server cannot keep the batch with a won level (its accounts file cannot be written: a
// folder stands where the new copy goes, which stops root too) and answers "not kept, try
// again". The game keeps the batch at the head of its queue and the level's star on screen,
// a batch queued later waits behind it, and after the pause the batch goes again: the
// server, able to write again, keeps the level once, and a new login reads it back.
TEST(AccountChanges, ALevelTheServerCouldNotKeepIsSentAgainAndItsStarArrivesOnce) {
    // This clock stands still until the test advances it, so the repeat cannot start early however
    // long Pump runs. It is declared before the world and so outlives the profile that reads it.
    compat::ManualClock clock;  // the pause before the batch goes again
    mwk_test::TempDir keep;
    Online world(keep / "accounts.json");
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
    world.profile->SetLogin("unknown", "win_auto_stars");
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    const int userId = world.profile->GetUserId();
    const int stars = world.profile->GetCounters().stars;
    // Lists the change batches the server received (command 3), a refused one included, since the
    // server records a command whether or not it could keep it. That makes the number of sendings
    // visible.
    auto batches = [&] {
        std::vector<Json::Value> out;
        for (const auto& c : world.server->Commands())
            if (c["cmd"] == 3) out.push_back(c["data"]["list"]);
        return out;
    };
    // Made after the login has settled, so the account itself is already stored and the level's
    // batch is the first thing the server fails to keep.
    ASSERT_TRUE(std::filesystem::create_directory(keep / "accounts.json.tmp"));

    world.profile->BeginLevel(1);
    ASSERT_TRUE(world.profile->CompleteMissionLevel(1, 1, true, 0));
    ASSERT_EQ(world.profile->GetCounters().stars, stars + 1);
    // Both conditions are needed: the server records the batch before the game has read the
    // answer, so the count alone could let the checks below run before the refusal is handled.
    ASSERT_TRUE(world.Pump([&] { return batches().size() == 1 && !world.profile->IsRequestInFlight(); }));
    EXPECT_FALSE(world.profile->HasError()) << "one refusal passes quietly";
    EXPECT_TRUE(world.profile->HasPendingEvents()) << "the batch is still queued";
    EXPECT_EQ(world.profile->GetCounters().stars, stars + 1) << "the star stays on screen";
    EXPECT_TRUE(world.profile->SendTutorialStep(4));
    const auto& queue = world.profile->GetQueue();
    EXPECT_EQ(std::count_if(queue.begin(), queue.end(), [](const auto& r) { return r.command == 3; }), 2)
        << "a new batch behind the refused one (and the level's statistics)";
    // The manual clock has not moved, so an update here must send nothing, neither the refused
    // batch nor the one behind it.
    world.profile->Update();
    EXPECT_FALSE(world.profile->IsRequestInFlight()) << "both wait for the pause";

    // The folder has to go before the clock moves; otherwise the repeat would be refused as well
    // and the count of three batches below would not hold.
    std::filesystem::remove(keep / "accounts.json.tmp");
    clock.advanceMs(game::CNetworkProfile::kDefaultRetryPauseMs);
    ASSERT_TRUE(world.Pump([&] { return !world.profile->HasPendingEvents() && !world.profile->HasPendingRequests(); }));
    EXPECT_FALSE(world.profile->HasError());
    const std::vector<Json::Value> sent = batches();
    // The three are the refused batch, its repeat and the later one. Inside a batch, cmd 110 is
    // the level's result and cmd 113 the tutorial step. The repeat equals the first sending, and
    // the later batch has not overtaken it.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], sent[0]) << "the same batch again";
    ASSERT_EQ(sent[0].size(), 1u);
    EXPECT_EQ(sent[0][0]["cmd"], 110);
    ASSERT_EQ(sent[2].size(), 1u);
    EXPECT_EQ(sent[2][0]["cmd"], 113) << "the later batch after it";
    const Json::Value account = world.server->Account(userId)["state"];
    EXPECT_EQ(account["cash"]["stars"].asInt(), stars + 1) << "the level's star once";
    EXPECT_EQ(account["user"]["tutorial_step"].asString(), "4");

    world.profile->Logout();
    world.profile->SetLogin("unknown", "win_auto_stars");
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    EXPECT_EQ(world.profile->GetCounters().stars, stars + 1);
    ASSERT_NE(world.profile->GetMissionLevelState(1, 1), nullptr);
    EXPECT_TRUE(world.profile->GetMissionLevelState(1, 1)->reached);
}

// A login the server cannot keep (the same unwritable accounts file) is answered "not kept,
// try again" like the batch above: the login goes again after the pause instead of showing
// the player an error, and once the file can be written the player has one account.
TEST(AccountChanges, ALoginTheServerCouldNotKeepGoesAgainAfterThePause) {
    compat::ManualClock clock;  // the pause before the login goes again
    mwk_test::TempDir keep;
    Online world(keep / "accounts.json");
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
    // The game is ready but has not logged in yet, so the account's very first write is the one
    // that fails.
    ASSERT_TRUE(std::filesystem::create_directory(keep / "accounts.json.tmp"));
    // Counts the login requests the server received (command 0), refused ones included: one after
    // the refusal and two at the end, so the game repeated the login once and no more.
    auto logins = [&] {
        int n = 0;
        for (const auto& c : world.server->Commands()) n += c["cmd"] == 0 ? 1 : 0;
        return n;
    };
    world.profile->SetLogin("unknown", "win_auto_late");
    ASSERT_TRUE(world.Pump([&] { return logins() == 1 && !world.profile->IsRequestInFlight(); }));
    EXPECT_FALSE(world.profile->HasError()) << "one refusal passes quietly";
    EXPECT_FALSE(world.profile->HasUserId());
    std::filesystem::remove(keep / "accounts.json.tmp");
    clock.advanceMs(game::CNetworkProfile::kDefaultRetryPauseMs);
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    EXPECT_FALSE(world.profile->HasError());
    EXPECT_EQ(logins(), 2);
    EXPECT_EQ(world.server->Account(world.profile->GetUserId())["user_id"], world.profile->GetUserId());
}

// What a player takes and buys is kept by the server as the game counts it: after the game
// and the server both start again, the gems (real), keys (petcoins) and daily bonus read back
// are those the game showed, and the bonus taken stays taken.
TEST(AccountChanges, TheDailyBonusAndPurchasesOutliveARestartOfGameAndServer) {
    mwk_test::TempDir keep;
    const auto accounts = keep / "accounts.json";
    // A copy of the values by which the two runs are compared. It must hold no reference into the
    // profile, which is released with the first world.
    struct Seen {
        int real, realEarned, petcoins, petcoinsEarned, day, next;
        bool accepted;
        int boosters[6], pets[3];
    };
    auto seen = [](const game::CNetworkProfile& p) {
        const auto& c = p.GetCounters();
        const auto& b = p.GetDailyBonusState();
        // The values are given by position, so their order must follow the members of Seen. The
        // two arrays start as zeros and are filled by the loops below.
        Seen s{c.real, c.real_earned, c.petcoins, c.petcoins_earned, b.day, b.next_day_time, b.accepted, {}, {}};
        for (int i = 0; i < 6; ++i) s.boosters[i] = p.GetBoosterStock(i);
        for (int i = 0; i < 3; ++i) s.pets[i] = p.GetServicePetStock(i);
        return s;
    };
    Seen before{};
    {
        Online world(accounts);
        ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
        // The daily bonus opens with an account's second session.
        for (int session = 0; session < 2; ++session) {
            // The logout before each login is what makes the second pass a new session; in the
            // first pass there is no session to end. The assertion after the loop relies on this,
            // as a single session would leave the bonus on day 0.
            world.profile->Logout();
            world.profile->SetLogin("unknown", "win_auto_keeper");
            ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
        }
        ASSERT_EQ(world.profile->GetDailyBonusState().day, 1);
        int realPack = -1;
        // The pack is found by its kind and dictionary id, because its index depends on how the
        // shop list is built. The -1 stays if there is no such pack, and the assertion then stops
        // the test before it is used as an index.
        for (int i = 0; i < world.profile->GetShopItemCount(); ++i)
            if (world.profile->GetShopItem(i)->kind == 2 && world.profile->GetShopItem(i)->dict_id == 1) realPack = i;
        ASSERT_GE(realPack, 0);
        EXPECT_EQ(world.profile->PurchaseReal(realPack, "tok1", "r", "diamonds_pack_1", false), 10);
        EXPECT_TRUE(world.profile->PurchaseRealForOffer("tok2", "r", "noob_pack", 0));
        EXPECT_TRUE(world.profile->AcceptDailyBonus());
        EXPECT_TRUE(world.profile->BuyBoosterPack(0, 0));
        EXPECT_TRUE(world.profile->BuyServicePetPack(0, 0));
        EXPECT_TRUE(world.profile->BuyServicePetPack(0, 0));
        // A level that uses one booster and one service pet: the level result tells the server.
        world.profile->BeginLevel(1);
        // The use of a booster and a pet has to come between BeginLevel and CompleteMissionLevel
        // to be part of this level's result.
        world.profile->UseBooster(0, 1, 1, "");
        world.profile->UseServicePet(0, 1, 1);
        EXPECT_TRUE(world.profile->CompleteMissionLevel(1, 1, true, 0));
        ASSERT_TRUE(world.Pump([&] { return !world.profile->HasPendingEvents() && !world.profile->HasPendingRequests(); }));
        EXPECT_FALSE(world.profile->HasError());
        // Taken after the requests have settled, so it describes a state the server has had the
        // chance to store. The sums below come to 22 real, 4 boosters of the first kind, 1 pet and
        // 201 petcoins.
        before = seen(*world.profile);
        EXPECT_EQ(before.real, 10 + 30 - 8 - 2 * 5) << "a real pack, the newbie offer, a booster pack, two pet packs";
        EXPECT_EQ(before.boosters[0], 3 + 2 - 1) << "the booster pack and the newbie offer's boosters, one used";
        EXPECT_EQ(before.pets[0], 2 - 1);
        EXPECT_EQ(before.petcoins, 200 + 1) << "the newbie offer and day 1's bonus";
        EXPECT_TRUE(before.accepted);
    }
    mwk::core::CGameDescription::ResetForTests();  // the next world names its own server
    Online world(accounts);
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
    world.profile->SetLogin("unknown", "win_auto_keeper");
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    const Seen after = seen(*world.profile);
    EXPECT_EQ(after.real, before.real);
    EXPECT_EQ(after.realEarned, before.realEarned);
    EXPECT_EQ(after.petcoins, before.petcoins);
    EXPECT_EQ(after.petcoinsEarned, before.petcoinsEarned);
    EXPECT_EQ(after.day, before.day);
    EXPECT_EQ(after.next, before.next);
    EXPECT_TRUE(after.accepted);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after.boosters[i], before.boosters[i]) << "booster " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after.pets[i], before.pets[i]) << "service pet " << i;
    // Guards the comparisons above, which would also hold if both runs had read nothing but zeros.
    EXPECT_GT(after.boosters[0], 0);
    EXPECT_FALSE(world.profile->AcceptDailyBonus()) << "the bonus is spent";
}

// Resets the game's clock source when a test ends.
struct LocalClockReset {
    // As a destructor it also runs when an ASSERT leaves the test early. The time source refers to
    // a local variable of the test, so it must not stay set for the next one. Declare this after
    // that variable and before the world: the world then goes first, the source next and the
    // variable last.
    ~LocalClockReset() { game::CNetworkProfile::SetLocalTimeSource({}); }
};

// A signed-in player of that login whose requests have settled.
void SignIn(Online& world, const char* login) {
    // A fatal failure here returns from this function alone. A test that must not go on wraps the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
    world.profile->SetLogin("unknown", login);
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
}

// Stricter than the wait in SignIn: no change waits, no request is queued and none is on its way.
// It returns false when Pump runs out of time, so callers have to assert it.
bool Settled(Online& world) {
    return world.Pump([&] {
        return !world.profile->HasPendingEvents() && !world.profile->HasPendingRequests() &&
               !world.profile->IsRequestInFlight();
    });
}

// A player signed in with two packs of gems bought (the diamonds pack, kind 2, dictionary id 1),
// the game settled.
void SignInWithGems(Online& world, const std::string& login) {
    SignIn(world, login.c_str());
    int realPack = -1;
    for (int i = 0; i < world.profile->GetShopItemCount(); ++i)
        if (world.profile->GetShopItem(i)->kind == 2 && world.profile->GetShopItem(i)->dict_id == 1) realPack = i;
    ASSERT_GE(realPack, 0);
    // The two purchases carry different tokens, so they count as two. Each pack gives 10 gems and
    // a booster pack costs 8, so the 20 gems pay for the two booster packs (16) that the tests
    // buy; one pack of gems would pay for one.
    ASSERT_GT(world.profile->PurchaseReal(realPack, login + "-1", "r", "diamonds_pack_1", false), 0);
    ASSERT_GT(world.profile->PurchaseReal(realPack, login + "-2", "r", "diamonds_pack_1", false), 0);
    ASSERT_TRUE(Settled(world));
}

// Two taps on one booster pack in one second, the first batch answered before the second is
// made: two equal batches, each under its own id, and the server applies both.
TEST(AccountChanges, OneChangeMadeTwiceInOneSecondIsTwoBatchesAndBothApply) {
    // One fixed second for both the game and the server. The changes can then differ in nothing
    // that comes from the time, and the batch id alone has to tell them apart.
    const long long t = 1'800'000'000;
    game::CNetworkProfile::SetLocalTimeSource([&] { return t; });
    LocalClockReset reset;
    Online world({}, [&] { return t; });
    ASSERT_NO_FATAL_FAILURE(SignInWithGems(world, "win_auto_two_taps"));
    const int stock = world.profile->GetBoosterStock(0);
    for (int tap = 0; tap < 2; ++tap) {
        ASSERT_TRUE(world.profile->BuyBoosterPack(0, 0)) << "tap " << tap;
        // Settling inside the loop keeps the taps in separate batches; without it the second
        // purchase could join the first one's batch, as two changes do when nothing is pumped
        // between them.
        ASSERT_TRUE(Settled(world));
    }
    EXPECT_FALSE(world.profile->HasError());
    std::vector<Json::Value> batches;
    for (const auto& c : world.server->Commands())
        if (c["cmd"] == 3) batches.push_back(c["data"]);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1]["list"], batches[0]["list"]) << "the same change in the same second";
    EXPECT_NE(batches[1]["batch_id"], batches[0]["batch_id"]);
    const int bought = world.profile->GetBoosterStock(0);
    EXPECT_GT(bought, stock);
    // The server's own account is read as well, because the game adds the boosters at once and its
    // stock would look right even if the server had taken the second batch for a repeat.
    const Json::Value stocks = world.server->Account(world.profile->GetUserId())["state"]["stocks"];
    ASSERT_EQ(stocks.size(), 1u) << stocks;
    EXPECT_EQ(stocks[0]["count"].asInt(), bought) << "the server applied both taps";
}

// The game started again in the same process within the second of its last login (a player
// who quits to the menu and presses Play at once): the new session's first batch is its own,
// not the last session's sent again, and the server applies it.
TEST(AccountChanges, ASecondLoginOfTheProcessInTheSameSecondNamesItsBatchesApart) {
    const long long t = 1'800'000'000;
    game::CNetworkProfile::SetLocalTimeSource([&] { return t; });
    LocalClockReset reset;
    Online world({}, [&] { return t; });
    ASSERT_NO_FATAL_FAILURE(SignInWithGems(world, "win_auto_two_logins"));
    const int stock = world.profile->GetBoosterStock(0);
    ASSERT_TRUE(world.profile->BuyBoosterPack(0, 0));
    ASSERT_TRUE(Settled(world));
    const int once = world.profile->GetBoosterStock(0);
    ASSERT_GT(once, stock);
    // The same player signs in again: a new profile of the same process, the same second.
    game::CNetworkProfile::Release();
    // Only the profile is made anew; the server, the network client and the engine go on. The
    // world's pointer has to be renewed here, as the old instance is gone and Pump and SignIn work
    // through it.
    world.profile = game::CNetworkProfile::GetInstance();
    SignIn(world, "win_auto_two_logins");
    // The new profile starts without the old one's state, so this stock comes from the server and
    // shows that the first session's batch was applied.
    ASSERT_EQ(world.profile->GetBoosterStock(0), once);
    ASSERT_TRUE(world.profile->BuyBoosterPack(0, 0));
    ASSERT_TRUE(Settled(world));
    std::vector<std::string> ids;
    for (const auto& c : world.server->Commands())
        if (c["cmd"] == 3) ids.push_back(c["data"]["batch_id"].asString());
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[1], ids[0]);
    const Json::Value stocks = world.server->Account(world.profile->GetUserId())["state"]["stocks"];
    ASSERT_EQ(stocks.size(), 1u) << stocks;
    EXPECT_EQ(stocks[0]["count"].asInt(), world.profile->GetBoosterStock(0)) << "the server dropped the second session's batch";
    EXPECT_GT(world.profile->GetBoosterStock(0), once);
}

// The newbie and kit offers a won first level starts on the game's side are kept by the
// server: game and server started again show them with the same time left, and a later win
// while they run keeps their ends on both sides.
TEST(AccountChanges, TheOffersAWonFirstLevelStartsOutliveARestartOfGameAndServer) {
    // Atomic because the server runs alongside the test, not from within Pump, and may ask for the
    // time while the test moves it.
    std::atomic<long long> now{1'800'000'000};
    game::CNetworkProfile::SetLocalTimeSource([&] { return now.load(); });
    LocalClockReset reset;
    mwk_test::TempDir keep;
    const auto accounts = keep / "accounts.json";
    int newbieLeft = 0, kitLeft = 0;
    {
        Online world(accounts, [&] { return now.load(); });
        SignIn(world, "win_auto_offers_kept");
        const game::DictConstants& k = world.profile->GetConstants();
        // What the test needs from the dictionaries: missions that start both offers, and offers
        // that last longer than the 150 seconds the clock moves below, so that neither runs out
        // midway.
        ASSERT_NE(k.action_newbie_mission_id, 0);
        ASSERT_FALSE(k.action_kit_mission_ids.empty());
        ASSERT_GT(k.action_newbie_time, 200);
        ASSERT_GT(k.action_kit_time, 200);
        game::CShopActions& offers = world.profile->GetShopActions();
        ASSERT_EQ(offers.GetTimeLeft(0, -2), 0) << "no offer runs before the win";
        ASSERT_TRUE(world.profile->CompleteMissionLevel(k.action_newbie_mission_id, 1, true, 0));
        now += 100;
        ASSERT_TRUE(world.profile->CompleteMissionLevel(k.action_kit_mission_ids[0], 1, true, 0));
        now += 50;
        // The newbie offer began 150 seconds ago and the kit offer 50 seconds ago. If this second
        // win started the newbie offer again, its full time would be left instead of the full time
        // less 150.
        ASSERT_TRUE(world.profile->CompleteMissionLevel(k.action_newbie_mission_id, 1, true, 0));
        ASSERT_TRUE(Settled(world));
        EXPECT_FALSE(world.profile->HasError());
        // The first argument picks the offer, 0 for the newbie one and 1 for the kit. Both values
        // are kept outside the block, as this profile ends with it.
        newbieLeft = offers.GetTimeLeft(0, -2);
        kitLeft = offers.GetTimeLeft(1, -2);
        EXPECT_EQ(newbieLeft, k.action_newbie_time - 150) << "the second win kept the running offer's end";
        EXPECT_EQ(kitLeft, k.action_kit_time - 50);
    }
    mwk::core::CGameDescription::ResetForTests();  // the next world names its own server
    Online world(accounts, [&] { return now.load(); });
    SignIn(world, "win_auto_offers_kept");
    // The clock has not moved since the first world read these values, so they must match to the
    // second. The ends were stored as points in time by the server; a restart that began the
    // offers anew would show the full times.
    EXPECT_EQ(world.profile->GetShopActions().GetTimeLeft(0, -2), newbieLeft);
    EXPECT_EQ(world.profile->GetShopActions().GetTimeLeft(1, -2), kitLeft);
}

// Counts the lives-full notices ("Your lives are full!").
struct LivesFullNotes : game::INotificationSink {
    int livesFull = 0;
    int AddType0(int) override { return 0; }
    int AddProductionUpgrade(int, int) override { return 0; }
    int AddOutbuildingUpgrade(int, int) override { return 0; }
    int AddTransportUpgrade(int, int) override { return 0; }
    int AddPetUpgrade(int, int) override { return 0; }
    int AddHunterUpgrade(int, int) override { return 0; }
    // This is the lives-full call, the one the test counts; the other calls are accepted, answer 0
    // and leave no trace.
    int AddType6() override { return ++livesFull; }
    int AddType7(int) override { return 0; }
};

// A level lost from full lives, its batch's answer lost once (the game sends it again): the
// server takes one life and starts the clock at the loss, as the game does. Game and server
// then start again after more than a life's time: the new login reads the lives and the time
// of the last life that the first game showed at that moment, with no lives-full notice.
TEST(AccountChanges, ALostLevelsLivesAndTheirClockOutliveALostAnswerAndARestart) {
    compat::ManualClock ticks;  // the pause before the batch goes again
    std::atomic<long long> serverNow{1'800'000'000}, gameNow{1'800'000'000};
    game::CNetworkProfile::SetLocalTimeSource([&] { return gameNow.load(); });
    LivesFullNotes notes;
    game::SetNotificationSink(&notes);
    // Both the sink and the time source point at locals of this test. This object is declared
    // after them, so it clears both before they are destroyed, also when an ASSERT ends the test
    // early.
    struct Reset {
        ~Reset() {
            game::SetNotificationSink(nullptr);
            game::CNetworkProfile::SetLocalTimeSource({});
        }
    } reset;
    auto advance = [&](long long s) {
        serverNow += s;
        gameNow += s;
    };
    mwk_test::TempDir keep;
    const auto accounts = keep / "accounts.json";
    auto signIn = [](Online& world) {
        ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
        world.profile->SetLogin("unknown", "win_auto_lives");
        ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    };
    int shownLives = 0, shownLast = 0, lifeMax = 0, lifeTime = 0;
    {
        Online world(accounts, [&] { return serverNow.load(); });
        signIn(world);
        lifeMax = world.profile->GetConstants().life_max;
        lifeTime = world.profile->GetConstants().life_time;
        // A new account starts with full lives. The test depends on it: the loss then starts the
        // life clock, and a single life's time is enough to fill the lives again.
        ASSERT_EQ(world.profile->GetCounters().lives, lifeMax);
        ASSERT_GT(lifeTime, 60);
        const int userId = world.profile->GetUserId();
        game_server::Fault lose;
        // The server handles the next batch (command 3) but its answer is lost, one time. It is
        // added after the sign-in, so the login is not touched.
        ASSERT_TRUE(game_server::Fault::Parse("cmd:3 lose x1", lose));
        world.server->AddFault(lose);
        // Puts the loss 100 seconds after the login, so a life clock that started at the login
        // instead of the loss would show a different time from the 1'800'000'100 expected below.
        advance(100);
        world.profile->BeginLevel(1);
        ASSERT_TRUE(world.profile->CompleteMissionLevel(1, 1, false, 0));
        ASSERT_EQ(world.profile->GetCounters().lives, lifeMax - 1);
        ASSERT_EQ(world.profile->GetCounters().last_life_time, 1'800'000'100);
        auto batches = [&] {
            std::vector<Json::Value> out;
            for (const auto& c : world.server->Commands())
                if (c["cmd"] == 3) out.push_back(c["data"]);
            return out;
        };
        // The network client sends it again on a fresh connection by itself, or the profile
        // after its pause.
        ASSERT_TRUE(world.Pump([&] { return !batches().empty() && !world.profile->IsRequestInFlight(); }));
        // Lets the profile's pause run out in case the repeat is its own to send. If the network
        // client has already repeated the batch, this does no harm to the count of two.
        ticks.advanceMs(game::CNetworkProfile::kDefaultRetryPauseMs);
        ASSERT_TRUE(world.Pump([&] { return !world.profile->HasPendingEvents() && !world.profile->HasPendingRequests(); }));
        EXPECT_FALSE(world.profile->HasError());
        const std::vector<Json::Value> sent = batches();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1], sent[0]) << "the batch whose answer was lost, again under its id";
        EXPECT_TRUE(sent[0]["batch_id"].isString() && !sent[0]["batch_id"].asString().empty()) << sent[0];
        const Json::Value cash = world.server->Account(userId)["state"]["cash"];
        // The batch arrived twice under one id, and a server that applied both would have taken
        // two lives. The time of the last life is the moment of the loss, not that of the repeat.
        EXPECT_EQ(cash["life"].asInt(), lifeMax - 1) << "one life taken";
        EXPECT_EQ(cash["time_last_life_create"].asInt64(), 1'800'000'100);

        // The game runs on past a life's time: what it shows then is what a restart must read.
        advance(lifeTime + 5);
        world.profile->Update();
        shownLives = world.profile->GetCounters().lives;
        shownLast = world.profile->GetCounters().last_life_time;
        ASSERT_EQ(shownLives, lifeMax) << "a life came back";
        // The life that came back may have raised the notice in this first game. Starting from
        // zero makes the last check speak of the second game alone.
        notes.livesFull = 0;
    }
    mwk::core::CGameDescription::ResetForTests();  // the next world names its own server
    Online world(accounts, [&] { return serverNow.load(); });
    signIn(world);
    EXPECT_EQ(world.profile->GetCounters().lives, shownLives);
    EXPECT_EQ(world.profile->GetCounters().last_life_time, shownLast);
    EXPECT_EQ(notes.livesFull, 0) << "the lives were full before the restart: no notice of it";
}

TEST(Analytics, APurchaseReplySendsItsBillingEvent) {
    Online world;
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
    world.profile->SetLogin("unknown", "win_auto_buyer");
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    int pack = -1;
    for (int i = 0; i < world.profile->GetShopItemCount(); ++i)
        if (world.profile->GetShopItem(i)->kind == 2 && world.profile->GetShopItem(i)->dict_id == 1) pack = i;
    ASSERT_GE(pack, 0);
    // The price is in cents. The purchase event carries it rounded to the nearest whole unit by
    // adding 50 and dividing by 100, so 1049 gives 10 and 1050 gives 11, while the revenue event
    // after it carries the cents as they are.
    const int cents = world.profile->GetShopItem(pack)->price;
    EXPECT_GT(world.profile->PurchaseReal(pack, "tok9", "", "diamonds_pack_1", false), 0);
    // Read before anything is pumped, so the events that follow the purchase's reply are found
    // from this index on, whatever was recorded earlier.
    std::size_t before = world.server->LogEvents().size();
    ASSERT_TRUE(world.Pump([&] { return world.server->LogEvents().size() >= before + 2; }));
    auto events = world.server->LogEvents();
    EXPECT_EQ(events[before].at("event"), "Pack_1_custom");
    EXPECT_EQ(events[before].at("v"), std::to_string((cents + 50) / 100));
    EXPECT_EQ(events[before + 1].at("amountInCents"), std::to_string(cents));
}

TEST(Roulette, BuffsSlotsUpgradesAndSpins) {
    Online world;
    world.LogIn();
    Json::Value d = EventsLoad(mwk_test::fixture("game/dicts_full.json"));
    Json::Value& buffs = d["tournaments_roulette"];
    // Three entries with the same id become one buff with three levels. Ids count from 1 and the
    // profile's buffs from 0, so id 3 is GetBuff(2), and the chance of 40 percent is kept as 0.4.
    for (int level = 1; level <= 3; ++level) {
        Json::Value b;
        b["id"] = 3;
        b["chance"] = 40;
        b["level"] = level;
        b["real"] = 5 * level;
        b["value"] = 100 * level;
        buffs.append(b);
    }
    Json::Value bad;
    // One past the last known buff: id 14 would be index 13, for which there is neither a buff nor
    // a name.
    bad["id"] = 14;
    buffs.append(bad);
    // An empty entry placed before the spin's price. The price of 4 taken by PaySpin below shows
    // that reading went on past it.
    d["constants"].append(Json::Value());
    Json::Value spin;
    spin["key"] = "tournament_roulette_real";
    spin["value"] = 4;
    d["constants"].append(spin);
    world.profile->ParseDictionaries(d);
    ASSERT_NE(world.profile->GetBuff(2), nullptr);
    EXPECT_FLOAT_EQ(world.profile->GetBuff(2)->chance, 0.4f);
    EXPECT_EQ(world.profile->GetBuff(2)->levels.size(), 3u);
    EXPECT_EQ(world.profile->GetBuff(13), nullptr);

    Json::Value state = EventsLoad(mwk_test::fixture("game/user_fresh.json"));
    state["cash"]["real_money"] = 100;
    Json::Value slot;
    // The slot's position, buff and level all count from 1 here and from 0 in the profile, so this
    // is slot 1 holding buff 2 at level 1. Its value is the second level's, 200.
    slot["pos"] = 2;
    slot["dict_id"] = 3;
    slot["level"] = 2;
    state["tournament_roulette"].append(slot);
    Json::Value outside;
    // Position 0 would become index -1, in front of the first slot, so the entry has to be left
    // out.
    outside["pos"] = 0;
    outside["dict_id"] = 3;
    outside["level"] = 1;
    state["tournament_roulette"].append(outside);
    world.profile->ParseUserState(state);
    EXPECT_EQ(world.profile->GetSlot(1).type, 2);
    EXPECT_EQ(world.profile->GetSlot(0).type, -1) << "pos below 1 is ignored";
    EXPECT_EQ(world.profile->GetBuffValue(2, -7), 200);
    // The second argument is what comes back when no slot holds the buff; -7 is chosen as a value
    // that no level here has.
    EXPECT_EQ(world.profile->GetBuffValue(4, -7), -7);
    EXPECT_FALSE(world.profile->AreSlotsFull());

    // Going from the second level to the third costs that level's 15 real, so 100 becomes 85. The
    // profile now shows level 2, its highest, and the event names the same slot, buff and level
    // counted from 1: 2, 3 and 3.
    EXPECT_TRUE(world.profile->UpgradeBuff(2));
    EXPECT_EQ(world.profile->GetSlot(1).level, 2);
    EXPECT_EQ(world.profile->GetCounters().real, 85);
    EXPECT_FALSE(world.profile->UpgradeBuff(2)) << "the top level cannot be upgraded";
    EXPECT_FALSE(world.profile->UpgradeBuff(5)) << "an unheld buff";
    // The two refused upgrades, one at the top level and one of a buff not held, must not have
    // taken any real.
    EXPECT_EQ(world.profile->GetCounters().real, 85);
    ASSERT_FALSE(world.profile->GetQueue().empty());
    EXPECT_NE(world.profile->GetQueue().back().data.find(R"("data":{"pos":2,"dict_id":3,"level":3})"), std::string::npos)
        << world.profile->GetQueue().back().data;

    EXPECT_TRUE(world.profile->PaySpin());
    EXPECT_EQ(world.profile->GetCounters().real, 81);
    // New changes join the waiting batch, so the number of requests alone would not show one more;
    // the length of the batch's text does.
    std::size_t queued = world.profile->GetQueue().back().data.size();
    EXPECT_FALSE(world.profile->ResetSlots(false));
    EXPECT_EQ(world.profile->GetQueue().back().data.size(), queued) << "a refused reset queues nothing";
    EXPECT_EQ(world.profile->GetSlot(1).type, 2);
    // The plain reset was refused while the slots were not full; with true the same slots are
    // emptied, and the type -1 marks an empty one.
    EXPECT_TRUE(world.profile->ResetSlots(true));
    EXPECT_EQ(world.profile->GetSlot(1).type, -1);
    EXPECT_EQ(game::CNetworkProfile::GetBuffName(11), "Cat");
    EXPECT_EQ(game::CNetworkProfile::GetBuffName(13), "");
}

}  // namespace
