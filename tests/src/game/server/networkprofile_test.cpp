// The game's network client and its server profile against the local game server: sessions,
// error mapping and callback order, the signed queue with its batches and retries, the
// start-up chain, account requests in priority order, and the platform services.
#include "src/game/server/networkprofile.h"
#include "src/game/store/platformservices.h"
#include "src/game/store/socialprofile.h"

#include "GameServer.h"
#include "ZmqPeer.h"
#include "engine/core/gamedescription.h"
#include "engine_log_capture.h"
#include "kosu/entry.h"
#include "kosu/entry_impl.h"
#include "netlib/session_manager.h"
#include "src/game/store/clientsdk.h"
#include "test_support.h"

#include <win32/debug.h>
#include <win32/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace {

[[maybe_unused]] const bool g_networkprofile_folders = (mwk_test::UsePrivateDataFolders(), true);

const char kNetworkprofileSig[] = "0123456789abcdef0123456789abcdef";

// A local game server and a game description naming it, in the current folder of this test.
struct NetworkprofileWorld {
    mwk_test::TempDir dir;
    std::unique_ptr<game_server::GameServer> server;
    // settings: more attributes of the game description.
    explicit NetworkprofileWorld(std::vector<std::string> faults = {}, const std::string& settings = "") {
        game_server::Options o;
        o.dataDir = mwk_test::sourceDir() / "data";
        o.signingValue = kNetworkprofileSig;
        o.logEventToken = "t";
        o.requestLog = dir / "requests.log";
        for (const auto& line : faults) {
            game_server::Fault f;
            EXPECT_TRUE(game_server::Fault::Parse(line, f)) << line;
            o.faults.push_back(f);
        }
        server = std::make_unique<game_server::GameServer>(o);
        EXPECT_TRUE(server->Start());
        dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" "
                              "network_profile_url_ad=\"127.0.0.1:" +
                                  std::to_string(server->Port()) + "\" network_profile_sig_key=\"" + kNetworkprofileSig + "\" " +
                                  settings + "/>");
        std::filesystem::current_path(dir.path());
        kosu::detail::CreateKosu();
    }
    ~NetworkprofileWorld() {
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        kosu::DestroyKosu();
        mwk::core::CGameDescription::ResetForTests();  // the next world writes its own
    }
    template <class F>
    bool Pump(F done, int ms = 60000) {  // ms: a guard against a hang
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            game::CNetworkClient::GetInstance()->Update();
            if (auto* p = game::CNetworkProfile::GetInstance()) p->Update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    std::vector<int> Commands() {
        std::vector<int> out;
        for (const auto& c : server->Commands()) out.push_back(c["cmd"].asInt());
        return out;
    }
};

struct Collected {
    std::vector<std::string> calls;
    static void Done(const netlib::NetworkData* body, int error, void* user) {
        static_cast<Collected*>(user)->calls.push_back(std::to_string(error) + ":" + body->ToString());
    }
};

TEST(NetworkClient, SessionsStatusesAndCallbackOrder) {
    NetworkprofileWorld world({"time status:404:missing x1", "dicts status:500:broken x1"});
    auto* client = game::CNetworkClient::GetInstance();
    EXPECT_EQ(client->GetDefaultAddress(), "127.0.0.1:" + std::to_string(world.server->Port()));
    auto manager = kosu::GetKosu()->GetSessionManager();
    for (const char* name : {"Sync-Session-0", "Async-Session-0", "Async-Session-1"})
        EXPECT_NE(manager->GetActiveHttpSession(name), nullptr) << name;

    Collected got;
    std::string cmd = world.server->CommandAddress();
    client->SendAsync(cmd, 0, netlib::NetworkData("time"), &Collected::Done, &got);
    client->Send(0, cmd, 0, netlib::NetworkData("dicts"), &Collected::Done, &got);
    client->Send(0, "", 0, netlib::NetworkData("servers"), &Collected::Done, &got);
    client->Send(1, cmd, 0, netlib::NetworkData("servers"), &Collected::Done, &got);
    // Wait until all three operations ended, then poll once: sync ones first, in send order.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!client->AllRequestsEnded() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(client->AllRequestsEnded());
    client->Update();
    ASSERT_EQ(got.calls.size(), 3u) << "session 1 does not exist: nothing happens";
    EXPECT_EQ(got.calls[0], "2:broken") << "500 gives 2 with the body";
    EXPECT_EQ(got.calls[1].substr(0, 3), "0:[") << "no address: the configured server list";
    EXPECT_EQ(got.calls[2], "2:missing");

    Collected never;
    client->Send(0, cmd, 0, netlib::NetworkData("time"), &Collected::Done, &never);
    game::CNetworkClient::Shutdown();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(never.calls.empty()) << "a destroyed client calls nothing back";
}

TEST(NetworkClient, LibraryErrorsMapToNetworkErrors) {
    struct Op : netlib::IHttpOperation {
        bool ok;
        int status, error;
        Op(bool o, int s, int e) : ok(o), status(s), error(e) {}
        bool IsFinished() const override { return true; }
        bool IsSucceeded() const override { return ok; }
        bool IsFailed() const override { return !ok; }
        const netlib::HttpRequestParameters& GetRequestParameters() const override {
            static netlib::HttpRequestParameters p;
            return p;
        }
        std::int32_t GetState() const override { return ok ? 3 : 4; }
        netlib::HttpProgress GetProgress() const override { return {}; }
        netlib::HttpResponse GetResponse() const override {
            netlib::HttpResponse r;
            r.m_StatusCode = status;
            return r;
        }
        std::int32_t GetError() const override { return error; }
        bool Wait(const std::int64_t&) override { return true; }
        void Cancel() override {}
    };
    struct Case {
        bool ok;
        int status, error, expected;
    } cases[] = {{true, 200, 0, 0},  {true, 399, 0, 0},  {true, 404, 0, 2}, {true, 500, 0, 2}, {true, 199, 0, 2},
                 {false, 0, 2, 3},   {false, 0, 3, 4},   {false, 0, 4, 5},  {false, 0, 5, 6},  {false, 0, 1, 1},
                 {false, 0, 7, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(game::CNetworkClient::MapError(Op(c.ok, c.status, c.error)), c.expected) << c.status << "/" << c.error;
}

TEST(NetworkProfile, ServerListsChooseTheCommandAddress) {
    const std::string list = R"([{"version":"*","url":"A"},{"version":"1.0.10","url":"B"}])";
    struct Case {
        const char* program;
        std::string body;
        const char* expected;
    } cases[] = {
        {"1.0.10", list, "B"},
        {"1.0.9", list, "A"},
        {"1.0.10", R"([{"version":"2.0.0","url":"X"}])", "conf"},
        {"1.0.10.5", R"([{"version":"1.0.10.3","url":"C"},{"version":"1.0.9","url":"D"}])", "C"},
        {"1.0.10", R"([{"version":"*","url":"bad url"},{"version":"*","url":"ftp://x/y"}])", "conf"},
        {"1.0.10", R"([{"version":"*","url":"https://ok.example/game"}])", "https://ok.example/game"},
    };
    for (const auto& c : cases) {
        game::CVersion version;
        bool parsed = false;
        EXPECT_EQ(game::CNetworkProfile::ChooseCommandAddress(c.body, game::CVersion(c.program), "conf", version, parsed),
                  c.expected)
            << c.program << " " << c.body;
        EXPECT_TRUE(parsed);
    }
    game::CVersion version;
    bool parsed = true;
    EXPECT_EQ(game::CNetworkProfile::ChooseCommandAddress("not json", game::CVersion("1.0.10"), "conf", version, parsed),
              "conf");
    EXPECT_FALSE(parsed);
    EXPECT_EQ(game::CNetworkProfile::ComputeTimeOffset(500, 502, 1000), 499);
}

TEST(NetworkProfile, EnvelopesBatchesAndSignaturesTheServerAccepts) {
    NetworkprofileWorld world;
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
    EXPECT_EQ(profile->GetServerAddress(), world.server->CommandAddress());
    EXPECT_EQ(profile->GetServerName(), "local");

    struct Case {
        unsigned command;
        const char* data;
        const char* json;
    } cases[] = {
        {5, "\"user_id\":42", R"({"cmd":5,"platform":"pc_ad","data":{"user_id":42}})"},
        {9, "\"a\":1", R"({"cmd":9,"data":{"a":1},"platform":"pc_ad"})"},
        {10, "", R"({"cmd":10,"data":{},"platform":"pc_ad"})"},
        {11, "\"b\":2", R"({"cmd":11,"data":{"b":2},"platform":"pc_ad"})"},
        {13, "\"part\":\"actions\"", R"({"cmd":13,"data":{"part":"actions"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(profile->BuildJson({c.command, c.data, 0, false, {}, {}, -1, {}}), c.json);
    // A batch names itself once it has gone; before that it has no id to send.
    EXPECT_EQ(profile->BuildJson({3, "{}", 0, true, {}, "17.2.\"3", -1, {}}),
              R"({"cmd":3,"platform":"pc_ad","data":{"user_id":-1,"batch_id":"17.2.\"3","list":[{}]}})");
    EXPECT_EQ(profile->BuildJson({3, "{}", 0, false, {}, {}, -1, {}}), R"({"cmd":3,"platform":"pc_ad","data":{"user_id":-1,"list":[{}]}})");

    // Events and a purchase queued before there is a player wait for a login; the login goes
    // past them, and they follow in their order with the id it gave.
    profile->SendEvent(113, 1, "\"tutorial_step\":1");
    profile->SendBaseCommand(4, "\"dict_id\":2,\"key\":\"early\"", 2);
    profile->Update();
    EXPECT_FALSE(profile->IsRequestInFlight()) << "nothing goes without a player";
    EXPECT_FALSE(profile->HasPendingRequests()) << "nothing that could go is waiting";
    profile->SetLogin("unknown", "win_auto_7");
    ASSERT_TRUE(world.Pump([&] { return profile->HasUserId() && !profile->HasPendingRequests() && !profile->HasPendingEvents(); }));
    const std::vector<int> first = world.Commands();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 3), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(world.server->Commands()[1]["data"]["user_id"], profile->GetUserId());
    EXPECT_EQ(world.server->Commands()[2]["data"]["user_id"], profile->GetUserId());
    EXPECT_EQ(world.server->Commands()[2]["data"]["key"], "early");
    EXPECT_FALSE(profile->HasError()) << "the server took both";
    std::size_t before = world.server->Commands().size();
    // Three events make one batch; one queued after the batch went out starts a new one.
    for (int i = 0; i < 3; ++i) profile->SendEvent(113, 1, "\"tutorial_step\":" + std::to_string(i + 1));
    ASSERT_EQ(profile->GetQueue().size(), 1u);
    EXPECT_TRUE(profile->HasPendingEvents());
    profile->SendNextRequest();
    profile->SendEvent(113, 1, "\"tutorial_step\":4");
    EXPECT_EQ(profile->GetQueue().size(), 2u);
    ASSERT_TRUE(world.Pump([&] { return !profile->HasPendingEvents(); }));
    auto commands = world.server->Commands();
    ASSERT_EQ(commands.size(), before + 2);
    EXPECT_EQ(commands[before]["cmd"].asInt(), 3);
    EXPECT_EQ(commands[before]["data"]["list"].size(), 3u) << "one batch of three, signature accepted";
    EXPECT_EQ(commands[before + 1]["data"]["list"].size(), 1u);
    // Each batch under its own id: the early one, the three and the one.
    std::set<std::string> ids;
    for (const Json::Value& c : {world.server->Commands()[1], commands[before], commands[before + 1]}) {
        ASSERT_TRUE(c["data"]["batch_id"].isString()) << c;
        EXPECT_FALSE(c["data"]["batch_id"].asString().empty());
        ids.insert(c["data"]["batch_id"].asString());
    }
    EXPECT_EQ(ids.size(), 3u);

    // A purchase of the signed-in player goes out as a POST; the server checks its signature
    // over the unescaped JSON.
    profile->SendBaseCommand(4, "\"dict_id\":2,\"key\":\"a b&c+d\"", 2);
    ASSERT_TRUE(world.Pump([&] { return world.Commands().back() == 4; }));
    EXPECT_EQ(world.server->Commands().back()["data"]["key"].asString(), "a b&c+d");
    EXPECT_NE(world.dir.read("requests.log").find("\"method\":\"POST\""), std::string::npos);
    EXPECT_FALSE(profile->HasError());

    EXPECT_FALSE(profile->SendEvent(113, 1, std::string(1100, 'x'))) << "an event over 1,024 bytes is refused";
}

TEST(NetworkProfile, AccountRequestsFollowTheirPriorityAndNewsComeEveryTwoMinutes) {
    NetworkprofileWorld world;
    long long now = 1700000000;
    game::CNetworkProfile::SetLocalTimeSource([&] { return now; });
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
    profile->SetLogin("unknown", "win_auto_9");
    ASSERT_TRUE(world.Pump([&] { return world.Commands().size() >= 4 && !profile->HasPendingRequests(); }));
    EXPECT_EQ(world.Commands(), (std::vector<int>{0, 2, 6, 5})) << "login, profile, friends' missions, news";
    EXPECT_TRUE(profile->IsProfileLoaded());
    now += 121;
    ASSERT_TRUE(world.Pump([&] { return world.Commands().size() >= 5; }));
    EXPECT_EQ(world.Commands().back(), 5) << "news again after 120 s";
    game::CNetworkProfile::SetLocalTimeSource(nullptr);
}

// A request that fails goes again after a pause that doubles, and what queued after it waits
// behind it; the third failure in a row is shown, and nothing goes while it stands. A server
// that answers "not now" in its reply (a server error, throttling) counts as a failure too.
TEST(NetworkProfile, AFailedRequestGoesAgainAfterAGrowingPauseAndTheThirdFailureIsShown) {
    struct Case {
        const char* fault;  // three times
        const wchar_t* shown;  // the error the player sees
    } const cases[] = {
        {"cmd:13 status:503:busy x3", L"HTTP error."},
        {R"(cmd:13 status:200:{"error":1,"message":"busy","code":503} x3)", L"Server error (503)."},
        {R"(cmd:13 status:200:{"error":1,"message":"slow_down","code":429} x3)", L"Server error (429)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        compat::ManualClock clock;
        NetworkprofileWorld world;
        auto* profile = game::CNetworkProfile::GetInstance();
        ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
        profile->SetLogin("unknown", "win_auto_3");
        ASSERT_TRUE(world.Pump([&] { return profile->HasUserId() && !profile->HasPendingRequests(); }));
        game_server::Fault fault;
        ASSERT_TRUE(game_server::Fault::Parse(c.fault, fault));
        world.server->AddFault(fault);
        profile->SendBaseCommand(13, "\"user_id\":1,\"part\":\"actions\"", 0);
        profile->Update();
        ASSERT_TRUE(profile->IsRequestInFlight());
        profile->SendEvent(113, 1, "\"tutorial_step\":2");  // queued behind the failing request
        for (int pause : {1000, 2000}) {
            ASSERT_TRUE(world.Pump([&] { return !profile->IsRequestInFlight(); }));
            EXPECT_FALSE(profile->HasError()) << "a failure before the third passes quietly";
            ASSERT_FALSE(profile->GetQueue().empty());
            EXPECT_EQ(profile->GetQueue().front().command, 13u) << "it keeps its place";
            clock.advanceMs(pause - 1);
            profile->Update();
            EXPECT_FALSE(profile->IsRequestInFlight()) << "nothing goes within the pause of " << pause << " ms";
            clock.advanceMs(1);
            profile->Update();
            EXPECT_TRUE(profile->IsRequestInFlight()) << "it goes again after " << pause << " ms";
        }
        ASSERT_TRUE(world.Pump([&] { return profile->HasError(); }));
        EXPECT_EQ(profile->GetErrorText(), c.shown);
        clock.advanceMs(60000);
        profile->Update();
        EXPECT_FALSE(profile->IsRequestInFlight()) << "nothing goes while the error stands";
        profile->ClearError();
        profile->Update();
        EXPECT_TRUE(profile->IsRequestInFlight()) << "cleared by the player: it goes at once";
        ASSERT_TRUE(world.Pump([&] { return !profile->HasPendingRequests() && !profile->HasPendingEvents(); }));
        EXPECT_FALSE(profile->HasError());
        const std::vector<int> sent = world.Commands();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[sent.size() - 2], 13) << "the request went through first";
        EXPECT_EQ(sent.back(), 3) << "then what waited behind it";
    }
}

// Real time-outs: the server holds the reply past the no-progress limit of the game
// description three times in a row. The description sets no pause between the tries (the
// growing pause, and a cleared request going through, are checked on the manual clock above).
TEST(NetworkProfile, ThreeTimeOutsInARowShowTheTimeOutErrorUntilCleared) {
    NetworkprofileWorld world({}, "network_no_progress_ms=\"1000\" network_connect_ms=\"2000\" network_retry_ms=\"0\"");
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
    profile->SetLogin("unknown", "win_auto_4");
    ASSERT_TRUE(world.Pump([&] { return profile->HasUserId() && !profile->HasPendingRequests(); }));
    game_server::Fault stall;
    ASSERT_TRUE(game_server::Fault::Parse("cmd:13 stall:3500 x3", stall));
    world.server->AddFault(stall);
    const auto tries = [&] {
        const std::vector<int> sent = world.Commands();
        return std::count(sent.begin(), sent.end(), 13);
    };
    profile->SendBaseCommand(13, "\"user_id\":1,\"part\":\"actions\"", 0);
    ASSERT_TRUE(world.Pump([&] { return profile->HasError(); }));
    EXPECT_EQ(profile->GetErrorText(), L"Network request is timeout.");
    // A loaded machine can read a try only after the client gave it up: every stalled try
    // reaches the server before the error is cleared, so that no stall is left for the next.
    ASSERT_TRUE(world.Pump([&] { return tries() >= 3; }));
    EXPECT_EQ(tries(), 3) << "the third time-out shows the error and holds the request";
    EXPECT_TRUE(profile->HasError());
    profile->ClearError();
    EXPECT_FALSE(profile->HasError());
    // Not whether this try beats the one-second limit: that is up to the machine's load.
    EXPECT_TRUE(world.Pump([&] { return tries() >= 4; })) << "once cleared, the request goes again";
}

TEST(NetworkProfile, ServerErrorsAndAStartUpFailureClearedAsksTheServerListAgain) {
    NetworkprofileWorld world({"servers status:500:down x1"});
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->HasError(); }));
    EXPECT_EQ(profile->GetErrorText(), L"HTTP error.");
    profile->ClearError();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); })) << "the chain starts again";

    std::wstring text;
    game_server::Fault bad;
    ASSERT_TRUE(game_server::Fault::Parse("cmd:0 status:200:{\"error\":1,\"message\":\"nope\",\"code\":7} x1", bad));
    world.server->AddFault(bad);
    profile->SetLogin("unknown", "win_auto_1");
    ASSERT_TRUE(world.Pump([&] { return profile->HasError(); }));
    EXPECT_EQ(profile->GetErrorText(), L"Server error (7).");
}

// The queue's trace names each request by one address from its addition to its removal.
TEST(NetworkProfile, TheQueueTraceNamesARequestAlikeWhenAddedAndRemoved) {
    std::mutex lock;
    std::vector<std::string> added, removed;
    compat::SetDebugOutputHook([&](const char* text) {
        static const std::regex add("Add request (\\S+), command"), remove("Remove request (\\S+) from queue");
        std::smatch m;
        const std::string line = text;
        std::lock_guard<std::mutex> g(lock);
        if (std::regex_search(line, m, add)) added.push_back(m[1]);
        if (std::regex_search(line, m, remove)) removed.push_back(m[1]);
    });
    struct Unhook {
        ~Unhook() { compat::SetDebugOutputHook(nullptr); }
    } unhook;  // before the lists go, whatever ends the test
    NetworkprofileWorld world;
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
    profile->SetLogin("unknown", "win_auto_8");
    ASSERT_TRUE(world.Pump([&] { return profile->IsProfileLoaded() && !profile->HasPendingRequests(); }));
    compat::SetDebugOutputHook(nullptr);
    ASSERT_GE(removed.size(), 2u);
    for (const std::string& r : removed) EXPECT_NE(std::find(added.begin(), added.end(), r), added.end()) << r;
}

// A reply nested deeper than the reader takes is a parser error of its request; once
// cleared, the start-up runs again.
TEST(NetworkProfile, ADeeplyNestedReplyIsAParserErrorNeverAnAbort) {
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    for (const char* match : {"servers", "time", "dicts", "cmd:0"}) {
        SCOPED_TRACE(match);
        NetworkprofileWorld world({std::string(match) + " status:200:" + deep + " x1"});
        auto* profile = game::CNetworkProfile::GetInstance();
        if (std::string(match) == "cmd:0") {
            ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
            profile->SetLogin("unknown", "win_auto_6");
        }
        ASSERT_TRUE(world.Pump([&] { return profile->HasError(); }));
        EXPECT_EQ(profile->GetErrorText(), L"Parser error.");
        profile->ClearError();
        ASSERT_TRUE(world.Pump([&] { return profile->IsReady() && !profile->HasError(); }));
    }
}

TEST(NetworkProfile, ALogoutWithARequestInFlightDropsItsReply) {
    NetworkprofileWorld world({"cmd:0 stall:300 x1"});
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
    profile->SetLogin("unknown", "win_auto_5");
    ASSERT_TRUE(world.Pump([&] { return !world.server->Commands().empty(); }));
    profile->Logout();
    EXPECT_TRUE(profile->GetQueue().empty());
    world.Pump([] { return false; }, 800);
    EXPECT_FALSE(profile->HasUserId()) << "the login reply of a logged-out request changes nothing";
    EXPECT_FALSE(profile->HasError());
}

// The time request's send time is the profile's: shutting down with the request still
// running loses nothing (the leak checker fails this test otherwise).
TEST(NetworkProfile, AServerTimeRequestRunningAtShutdownIsFreed) {
    NetworkprofileWorld world({"time stall:3000 x1"});
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_NE(profile, nullptr);
    world.Pump([] { return false; }, 600);
    EXPECT_FALSE(profile->IsReady()) << "the time reply is held back";
}

// The events of a batch change one player's account. A login switch (the social login bound
// to another player: "this pair exists") must not carry the batches queued before it to the
// other account: they go under the player they were made for, and what is queued after the
// new login goes under the new player.
TEST(NetworkProfile, BatchesQueuedAcrossALoginSwitchGoUnderThePlayerTheyWereMadeFor) {
    NetworkprofileWorld world;
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("sdk", mode));
    zmq_peer::Peer host(mode);
    world.dir.write("VemiraSDKData.bin", std::to_string(host.port()) + "\n");
    ResetClientSDKForTests(world.dir.str(), 10000);  // the host answers, however loaded the machine
    struct Reset {
        ~Reset() {
            if (game::CSocialProfile* social = game::CSocialProfile::PeekInstance()) social->Release();
            ResetClientSDKForTests("", 1000);
        }
    } reset;
    game::CSocialProfile* social = game::CSocialProfile::GetInstance();
    for (int i = 0; i < game::CSocialProfileWin::kStartCountdown; ++i) social->Update();
    const std::string socialId = social->GetSocialId();
    ASSERT_FALSE(socialId.empty()) << "the client-SDK host gives the social record";
    // Another player holds the social login.
    game_server::Accounts& accounts = *world.server->AccountStore();
    const int other = accounts.Login("unknown", "win_auto_holder", false);
    ASSERT_EQ(accounts.Bind(other, "facebook", socialId), game_server::Accounts::Binding::kBound);

    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
    profile->SetLogin("unknown", "win_auto_switch");
    ASSERT_TRUE(world.Pump([&] { return profile->IsProfileLoaded() && !profile->HasPendingRequests() && !profile->HasPendingEvents(); }));
    const int first = profile->GetUserId();
    ASSERT_GT(first, 0);
    ASSERT_NE(first, other);
    // The bind goes first and the first player's steps wait behind it; their first sending is
    // lost to a dropped connection, so that they go again after the switch.
    game_server::Fault lose;
    ASSERT_TRUE(game_server::Fault::Parse("cmd:3 drop x1", lose));
    world.server->AddFault(lose);
    ASSERT_TRUE(profile->BindSocialAccount("facebook", socialId));
    profile->SendEvent(113, profile->GetServerTime(), "\"tutorial_step\":71");
    profile->SendEvent(113, profile->GetServerTime(), "\"tutorial_step\":72");
    ASSERT_TRUE(world.Pump([&] { return profile->GetUserId() == other && profile->IsProfileLoaded(); }));
    profile->SendEvent(113, profile->GetServerTime(), "\"tutorial_step\":73");
    ASSERT_TRUE(world.Pump([&] { return !profile->HasPendingRequests() && !profile->HasPendingEvents(); }));
    EXPECT_EQ(profile->GetErrorText(), L"");

    std::map<int, int> sentFor;  // tutorial step -> the user id its batch went under
    for (const Json::Value& c : world.server->Commands())
        if (c["cmd"] == 3)
            for (const Json::Value& e : c["data"]["list"])
                if (e["cmd"] == 113) sentFor[e["data"]["tutorial_step"].asInt()] = c["data"]["user_id"].asInt();
    EXPECT_EQ(sentFor, (std::map<int, int>{{71, first}, {72, first}, {73, other}}));
    const auto steps = [&](int user) { return world.server->Account(user)["state"]["user"]["tutorial_step"].asString(); };
    EXPECT_NE(steps(first).find("71"), std::string::npos) << steps(first);
    EXPECT_NE(steps(first).find("72"), std::string::npos) << steps(first);
    EXPECT_EQ(steps(other).find("71"), std::string::npos) << steps(other);
    EXPECT_NE(steps(other).find("73"), std::string::npos) << steps(other);
}

// A purchase belongs to the player who bought: one queued under a player and a login to
// another begun before it went out is credited to the buyer, never to the next player. Events
// made while a login is under way are that login's: the player switched again before its
// answer, they wait for it and go under it, not under the first login answered; events made
// before any login was named are the first login's.
TEST(NetworkProfile, PurchasesAndEventsGoUnderThePlayerOfTheMomentTheyWereMade) {
    NetworkprofileWorld world;
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
    game_server::Accounts& accounts = *world.server->AccountStore();
    profile->SendEvent(113, profile->GetServerTime(), "\"tutorial_step\":80");  // no login named yet
    profile->SetLogin("unknown", "win_auto_buyer");
    ASSERT_TRUE(world.Pump([&] { return profile->IsProfileLoaded() && !profile->HasPendingRequests() && !profile->HasPendingEvents(); }));
    const int buyer = profile->GetUserId();
    ASSERT_GT(buyer, 0);

    // The purchase is queued under the buyer; another player's login begins at once.
    const std::string purchase =
            R"("dict_id":4,"key":"tok-buyer","product_id":"p","purchase":{"signature":"tok-buyer","response":"r"},"action":0,"actionType":-2)";
    ASSERT_TRUE(profile->SendBaseCommand(4, purchase.c_str(), 4));
    profile->SetLogin("unknown", "win_auto_next");
    ASSERT_TRUE(world.Pump([&] { return profile->IsProfileLoaded() && profile->GetUserId() > 0 && !profile->HasPendingRequests(); }));
    const int next = profile->GetUserId();
    ASSERT_NE(next, buyer);
    // Made while a third player's login is under way; the player switches back before its
    // answer.
    profile->SetLogin("unknown", "win_auto_third");
    profile->SendEvent(113, profile->GetServerTime(), "\"tutorial_step\":81");
    profile->SetLogin("unknown", "win_auto_next");
    ASSERT_TRUE(world.Pump([&] { return profile->IsProfileLoaded() && profile->GetUserId() == next && !profile->HasPendingRequests(); }));
    EXPECT_EQ(accounts.Find("unknown", "win_auto_third"), 0) << "its login never went out";
    EXPECT_TRUE(profile->HasPendingEvents()) << "the event made under the third login waits for it";
    profile->SetLogin("unknown", "win_auto_third");
    ASSERT_TRUE(world.Pump([&] { return profile->GetUserId() > 0 && profile->GetUserId() != next && !profile->HasPendingEvents(); }));
    const int third = profile->GetUserId();
    EXPECT_EQ(accounts.Find("unknown", "win_auto_third"), third);
    EXPECT_EQ(profile->GetErrorText(), L"");

    int purchasedFor = 0;
    std::map<int, int> sentFor;  // tutorial step -> the user id its batch went under
    for (const Json::Value& c : world.server->Commands()) {
        if (c["cmd"] == 4) purchasedFor = c["data"]["user_id"].asInt();
        if (c["cmd"] == 3)
            for (const Json::Value& e : c["data"]["list"])
                if (e["cmd"] == 113) sentFor[e["data"]["tutorial_step"].asInt()] = c["data"]["user_id"].asInt();
    }
    EXPECT_EQ(purchasedFor, buyer);
    const auto real = [&](int user) { return world.server->Account(user)["state"]["cash"]["real_money"].asInt(); };
    EXPECT_EQ(real(buyer), 40) << "the pack is the buyer's";
    EXPECT_EQ(real(next), 0);
    EXPECT_EQ(sentFor, (std::map<int, int>{{80, buyer}, {81, third}}));
}

// A batch the server refuses for good (here its player unknown to a server that lost its
// accounts) is never dropped quietly as if sent: the player reads the server's error and the
// log names the batch dropped.
TEST(NetworkProfile, ABatchTheServerRefusesIsShownAndLogged) {
    NetworkprofileWorld world;
    auto* profile = game::CNetworkProfile::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return profile->IsReady(); }));
    profile->SetLogin("unknown", "win_auto_forgotten");
    ASSERT_TRUE(world.Pump([&] { return profile->IsProfileLoaded() && !profile->HasPendingRequests(); }));
    // The server starts again on its port without the account (it kept none in a file).
    game_server::Options o;
    o.dataDir = mwk_test::sourceDir() / "data";
    o.signingValue = kNetworkprofileSig;
    o.logEventToken = "t";
    const int port = world.server->Port();
    world.server->Stop();
    world.server = std::make_unique<game_server::GameServer>(o);
    ASSERT_TRUE(world.server->Start(port));
    mwk_test::LogCapture log;
    profile->SendEvent(113, profile->GetServerTime(), "\"tutorial_step\":5");
    ASSERT_TRUE(world.Pump([&] { return profile->HasError(); }));
    EXPECT_EQ(profile->GetErrorText(), L"Server error (404).");
    EXPECT_TRUE(log.contains("refused (error 404): dropped")) << log.text();
}

TEST(PlatformServices, VersionAndPlatformUserId) {
    NetworkprofileWorld world;
    EXPECT_EQ(game::GetApplicationVersion().build, 10);
    EXPECT_EQ(game::GetApplicationVersion().revision, 0);
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("sdk", mode));
    {
        zmq_peer::Peer host(mode);
        world.dir.write("VemiraSDKData.bin", std::to_string(host.port()) + "\n");
        ResetClientSDKForTests(world.dir.str(), 10000);  // the host answers, however loaded the machine
        EXPECT_EQ(game::GetPlatformUserId(), "win_auto_12345");
    }
    ResetClientSDKForTests(world.dir.str(), 300);
    EXPECT_EQ(game::GetPlatformUserId(), "") << "no host within the time-out: nobody logs in as user 0";
    ResetClientSDKForTests("", 1000);
}

}  // namespace
