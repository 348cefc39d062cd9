// Server texts and the strings proxy against the local game server: the request the server
// profile makes once it is ready, the states around it, the reply rules, and event 141 with
// the request counts on the test clock, held back until the player's state has loaded.
#include "src/game/server/externalstrings.h"

#include "GameServer.h"
#include "engine/core/timesystem.h"
#include "engine/res/strings.h"
#include "kosu/entry_impl.h"
#include "src/game/content/downloadmanager.h"
#include "src/game/server/networkprofile.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <win32/time.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// The comma expression lets the call run while globals are initialised, before a test body starts;
// the bool itself is never read.
[[maybe_unused]] const bool g_externalstrings_folders = (mwk_test::UsePrivateDataFolders(), true);

// Goes to the server as its signing value and to the client through game.xml, so both sides of a
// World hold the same one.
const char kSig[] = "0123456789abcdef0123456789abcdef";

// The local server serving `strings` as its strings reply, and a description naming it.
struct World {
    // Declared first so that it is destroyed last: the server, which has its data and request log
    // in this folder, goes before it.
    mwk_test::TempDir dir;
    std::unique_ptr<game_server::GameServer> server;
    // Not owned here: it is the singleton's pointer, valid from the end of the constructor until
    // ~World releases the profile.
    game::CNetworkProfile* profile = nullptr;

    // The steps depend on each other. The data files are written before the server starts, the
    // port goes into game.xml only after Start, and the working directory is moved to that file
    // before the game objects are created.
    explicit World(const std::string& strings, std::vector<std::string> faults = {}) {
        std::filesystem::create_directories(dir / "data" / "server");
        std::filesystem::copy_file(mwk_test::sourceDir() / "data" / "server" / "dicts.json",
                                   dir / "data" / "server" / "dicts.json");
        dir.write("data/server/strings.json", strings);
        game_server::Options o;
        o.dataDir = dir / "data";
        o.signingValue = kSig;
        o.logEventToken = "t";
        o.requestLog = dir / "requests.log";
        // Each line is a request kind followed by what to do to it, such as "strings
        // status:500:broken". A line that does not parse fails the test but does not stop the
        // setup.
        for (const auto& line : faults) {
            game_server::Fault f;
            EXPECT_TRUE(game_server::Fault::Parse(line, f)) << line;
            o.faults.push_back(f);
        }
        server = std::make_unique<game_server::GameServer>(o);
        EXPECT_TRUE(server->Start());
        dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" "
                              "network_profile_url_ad=\"127.0.0.1:" +
                                  std::to_string(server->Port()) + "\" network_profile_sig_key=\"" + kSig + "\"/>");
        std::filesystem::current_path(dir.path());
        kosu::detail::CreateKosu();
        profile = game::CNetworkProfile::GetInstance();
    }
    // This body runs before the members are destroyed, so the client is shut down while the server
    // object still exists.
    ~World() {
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        kosu::DestroyKosu();
    }
    // One frame as the application runs it: replies, the profile, then the URL downloader.
    template <class F>
    bool Pump(F done, int ms = 60000) {  // ms: a guard against a hang
        // The guard counts rounds, not time: 60000 gives 12,000 rounds of at least 5 ms each, so
        // the real limit is somewhat longer. The sleep uses real time and leaves a test's manual
        // clock where it is.
        for (int i = 0; i < ms / 5; ++i) {
            game::CNetworkClient::GetInstance()->Update();
            profile->Update();
            // Checked here as well as after the downloader, so that a caller can stop on a state
            // the profile has just entered, such as a request made but not yet worked on.
            if (done()) return true;
            game::CDownloadManager::GetInstance()->Update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Targets of the requests of a kind, from the server's request log.
    std::vector<std::string> Targets(const std::string& kind) {
        std::vector<std::string> out;
        // Opened afresh on each call, so the result covers what has been logged up to now; a log
        // that does not exist yet gives an empty list.
        std::ifstream in(dir / "requests.log");
        for (std::string line; std::getline(in, line);) {
            Json::Value v;
            Json::CharReaderBuilder b;
            std::unique_ptr<Json::CharReader> r(b.newCharReader());
            std::string errs;
            if (r->parse(line.data(), line.data() + line.size(), &v, &errs) && v["kind"] == kind)
                out.push_back(v["target"].asString());
        }
        return out;
    }
    // Event 141 texts the server received, in order.
    std::vector<std::string> ReportsReceived() {
        std::vector<std::string> out;
        Json::StreamWriterBuilder w;
        // No indentation makes the writer put arrays on one line without spaces, so that reports
        // can be compared as plain text.
        w["indentation"] = "";
        for (const auto& c : server->Commands()) {
            for (const auto& e : c["data"]["list"]) {
                if (e["cmd"].asInt() != 141) continue;
                // Members as the game orders them (the reader sorts them).
                out.push_back("\"ids\":" + Json::writeString(w, e["data"]["ids"]) +
                              ",\"count\":" + Json::writeString(w, e["data"]["count"]));
            }
        }
        return out;
    }
};

// Keeps a missing text (null) apart from one the server sent empty, which comes back as an empty
// string.
std::wstring Text(game::CExternalStringsManager& m, int id) {
    const wchar_t* t = m.GetString(id);
    return t ? std::wstring(t) : std::wstring(L"(none)");
}

TEST(ExternalStrings, TheProfileAsksTheServerOnceItIsReady) {
    mwk_test::ScopedEnv language("MWK_UI_LANGUAGE", "de");  // the language asked is always "ru"
    // Ids and texts pair by position: 5 takes "a", the second 5 uses up "b" without effect, and 7
    // at the third place finds no text left.
    World world(R"({"ids":[5,5,7],"text":["a","b"]})");
    game::CExternalStringsManager* strings = game::CExternalStringsManager::GetInstance();
    EXPECT_FALSE(strings->IsRequested());
    EXPECT_FALSE(strings->IsReady());
    ASSERT_TRUE(world.Pump([&] { return strings->IsRequested(); }));
    EXPECT_TRUE(world.profile->IsReady());
    EXPECT_FALSE(strings->IsReady()) << "not ready while the request runs";
    ASSERT_TRUE(world.Pump([&] { return strings->IsReady(); }));
    EXPECT_EQ(world.Targets("strings"), (std::vector<std::string>{"/game/?lang=ru"}));
    EXPECT_EQ(Text(*strings, 5), L"a") << "an id given twice keeps its first text";
    EXPECT_EQ(Text(*strings, 7), L"") << "three ids and two texts: the third is empty";
    EXPECT_EQ(Text(*strings, 6), L"(none)");
    // The condition never holds, so this just runs 20 more rounds in which a second request would
    // show up in the log.
    world.Pump([] { return false; }, 100);
    EXPECT_EQ(world.Targets("strings").size(), 1u) << "asked once";
}

TEST(ExternalStrings, AFailedRequestMakesTheManagerReadyWithoutTexts) {
    mwk_test::ScopedEnv language("MWK_UI_LANGUAGE", "en");
    // The strings file holds a usable text, so a count of 0 below shows that the failed request
    // delivered none of it.
    World world(R"({"ids":[1],"text":["x"]})", {"strings status:500:broken"});
    game::CExternalStringsManager* strings = game::CExternalStringsManager::GetInstance();
    ASSERT_TRUE(world.Pump([&] { return strings->IsReady(); }));
    EXPECT_TRUE(strings->IsRequested());
    EXPECT_EQ(strings->GetCount(), 0u);
    EXPECT_EQ(world.Targets("strings").size(), 1u);
}

TEST(ExternalStrings, NoCommandAddressOrNoLanguageAsksNothing) {
    World world(R"({"ids":[1],"text":["x"]})");
    {
        mwk_test::ScopedEnv language("MWK_UI_LANGUAGE", "en");
        // No frame has been pumped yet, so the profile has had no chance to fetch its server list.
        // A separate manager lets the test call RequestStrings itself.
        game::CExternalStringsManager own(world.profile);  // the profile has no server list yet
        ASSERT_TRUE(world.profile->GetServerAddress().empty());
        own.RequestStrings();
        EXPECT_TRUE(own.IsRequested());
        EXPECT_FALSE(own.IsReady()) << "stays not ready: the splash keeps waiting";
        EXPECT_EQ(game::CDownloadManager::GetInstance()->GetPendingCount(), 0u);
    }
    // All are blanked together so that the language settings of the machine running the test
    // cannot leak in.
    mwk_test::ScopedEnv a("MWK_UI_LANGUAGE", ""), b("LC_ALL", ""), c("LC_MESSAGES", ""), d("LANG", "");
    // The server address is still empty here, yet this manager becomes ready: having no language
    // decides the outcome before the missing address can leave it waiting.
    game::CExternalStringsManager own(world.profile);
    own.RequestStrings();
    EXPECT_TRUE(own.IsReady()) << "without a language the tables serve";
    EXPECT_EQ(game::CDownloadManager::GetInstance()->GetPendingCount(), 0u);
}

TEST(ExternalStrings, RepliesAddTheirTextsOrNothing) {
    struct Case {
        const char* reply;
        // Lists every text the reply should leave, since its size is compared with GetCount. A
        // text array that is too short still gives empty texts, while a missing one adds nothing
        // at all.
        std::vector<std::pair<int, std::wstring>> expected;
    } cases[] = {
        {R"({"ids":[5,5],"text":["a","b"]})", {{5, L"a"}}},
        {R"({"ids":[1,2,3],"text":["x","y"]})", {{1, L"x"}, {2, L"y"}, {3, L""}}},
        {R"({"ids":[9],"text":["Ферма €"]})", {{9, L"Ферма €"}}},
        {R"({"ids":[1,2]})", {}},
        {R"({"text":["a"]})", {}},
        {R"([1,2])", {}},
        {R"({"ids":[1],"text":)", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        game::CExternalStringsManager m(nullptr);
        m.AddStrings(c.reply, std::strlen(c.reply));
        EXPECT_EQ(m.GetCount(), c.expected.size());
        for (const auto& [id, text] : c.expected) EXPECT_EQ(Text(m, id), text) << id;
    }
    game::CExternalStringsManager m(nullptr);
    const char reply[] = R"({"ids":[4],"text":["ok"]})";
    // Called directly with the manager as its user pointer. The body is a valid reply, so only the
    // 404 can be the reason it is dropped; the manager must become ready all the same.
    game::CExternalStringsManager::OnStringsDownloaded(reinterpret_cast<const unsigned char*>(reply), sizeof reply - 1,
                                                       404, &m);
    EXPECT_TRUE(m.IsReady());
    EXPECT_EQ(m.GetCount(), 0u) << "an error page is no reply";
}

TEST(StringsProxy, ReportsCountsEveryTwentySecondsOnceThePlayersStateHasLoaded) {
    compat::ManualClock clock;
    mwk::core::CTimeSystem time;
    // Both steps are needed: the time system takes up the moved clock only in its Update.
    auto advance = [&](int ms) {
        clock.advanceMs(ms);
        time.Update();
    };
    World world(R"({"ids":[12],"text":["twelve"]})");
    game::CExternalStringsManager strings(world.profile);
    const char twelve[] = R"({"ids":[12],"text":["twelve"]})";
    strings.AddStrings(twelve, sizeof twelve - 1);
    game::CStringsProxy early(&strings, world.profile, &time);
    // Counts queued requests that contain the event, not the events themselves: two in one request
    // would count once.
    auto queued141 = [&] {
        int n = 0;
        for (const auto& r : world.profile->GetQueue()) n += r.data.find("\"cmd\":141") != std::string::npos ? 1 : 0;
        return n;
    };

    // Counted before there is a player, and while the player's state is still on its way.
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsReady(); }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::wstring(early.GetString(12)), L"twelve");
    // More than 20 s have now passed, so from here on it is the missing player state, not the
    // interval, that holds the report back.
    advance(25000);
    early.ReportRequestedStrings();
    world.profile->SetLogin("unknown", "win_auto_12");
    ASSERT_TRUE(world.Pump([&] { return world.profile->HasUserId(); }));
    ASSERT_FALSE(world.profile->IsProfileLoaded());
    // There is no text 40, but the request is counted all the same and appears in the first report
    // as [12,40] with [3,1].
    EXPECT_EQ(early.GetString(40), nullptr);
    early.ReportRequestedStrings();
    EXPECT_EQ(queued141(), 0);
    ASSERT_TRUE(world.Pump([&] { return world.profile->IsProfileLoaded() && !world.profile->HasPendingRequests(); }));
    // No further clock step is needed, as the 25 s from before still count. The emptied counts
    // show that the held-back report has gone out.
    early.ReportRequestedStrings();
    EXPECT_TRUE(early.GetCounts().empty());

    // 1,000 requests within 20 s: one report after the 20 s, at the next check.
    game::CStringsProxy proxy(&strings, world.profile, &time);
    for (int i = 0; i < 1000; ++i) {
        proxy.GetString(12);
        advance(20);
    }
    proxy.ReportRequestedStrings();
    EXPECT_EQ(proxy.GetCounts().at(12), 1000u) << "at exactly 20,000 ms nothing is sent";
    // The interval must be exceeded, not just reached: 20,001 ms is the first moment that sends.
    advance(1);
    proxy.ReportRequestedStrings();
    EXPECT_TRUE(proxy.GetCounts().empty());
    ASSERT_FALSE(world.profile->GetQueue().empty());
    // The creation time between the two parts varies, so the text is checked on either side of it.
    EXPECT_NE(world.profile->GetQueue().back().data.find("\"cmd\":141,\"created\":"), std::string::npos);
    EXPECT_NE(world.profile->GetQueue().back().data.find("\"data\":{\"ids\":[12],\"count\":[1000]}}"),
              std::string::npos)
        << world.profile->GetQueue().back().data;
    proxy.GetString(12);
    // Counted from the last report, this is 1 ms short of even the limit itself, so the single
    // request stays in the proxy and is missing from the reports received below.
    advance(19999);
    proxy.ReportRequestedStrings();
    EXPECT_EQ(proxy.GetCounts().at(12), 1u) << "the next report waits another 20 s";

    ASSERT_TRUE(world.Pump([&] { return world.ReportsReceived().size() >= 2; }));
    EXPECT_EQ(world.ReportsReceived(),
              (std::vector<std::string>{R"("ids":[12,40],"count":[3,1])", R"("ids":[12],"count":[1000])"}));
}

TEST(StringsProxy, TheStringsFactoryAsksTheProxyBeforeItsTables) {
    game::CExternalStringsManager strings(nullptr);
    const char reply[] = R"({"ids":[63],"text":["Spielen"]})";
    strings.AddStrings(reply, sizeof reply - 1);
    mwk::core::CTimeSystem time;
    auto proxy = std::make_shared<game::CStringsProxy>(&strings, nullptr, &time);
    mwk::res::CStringsFactory factory;
    factory.SetExtStringsSource(proxy);
    ASSERT_NE(factory.GetString(63), nullptr);
    EXPECT_EQ(std::wstring(factory.GetString(63)), L"Spielen");
    factory.GetString(64);  // not a server text: the tables answer
    // Id 63 was asked for twice, once in each check above. Id 64 is counted although the proxy had
    // no text for it.
    EXPECT_EQ(proxy->GetCounts(), (std::map<std::int32_t, std::uint32_t>{{63, 2}, {64, 1}}));
    EXPECT_EQ(game::CStringsProxy::GetShared().get(), game::CStringsProxy::GetInstance());
}

TEST(StringsProxy, ManyIdsGoOutAsSeveralReportsThatEachFitAnEvent) {
    game::CExternalStringsManager strings(nullptr);
    mwk::core::CTimeSystem time;
    game::CStringsProxy proxy(&strings, nullptr, &time);
    for (int id = 100000; id < 100300; ++id)
        for (int n = 0; n < 3; ++n) proxy.GetString(id);
    // Asked for last but expected first: reports follow the order of the ids, not of the requests.
    proxy.GetString(5);
    const std::vector<std::string> reports = proxy.BuildReports();
    ASSERT_GT(reports.size(), 1u);
    std::string ids, counts;
    for (const std::string& r : reports) {
        EXPECT_LE(r.size(), game::CStringsProxy::kMaxReportBytes);
        // Cuts the two lists out of the report. In "ids":[5],"count":[1] the opening takes 7
        // characters, mid is 8 and the separator is 11 long, so the ids are the 1 character from 7
        // and the counts the 21 - 8 - 12 = 1 character from 19, without the closing bracket.
        const std::size_t mid = r.find("],\"count\":[");
        ASSERT_EQ(r.rfind("\"ids\":[", 0), 0u) << r;
        ASSERT_NE(mid, std::string::npos) << r;
        ids += (ids.empty() ? "" : ",") + r.substr(7, mid - 7);
        counts += (counts.empty() ? "" : ",") + r.substr(mid + 11, r.size() - mid - 12);
    }
    // The joined lists must equal one unsplit report, so no id may be lost or repeated where one
    // report ends and the next begins.
    std::string wantIds = "5", wantCounts = "1";
    for (int id = 100000; id < 100300; ++id) {
        wantIds += "," + std::to_string(id);
        wantCounts += ",3";
    }
    EXPECT_EQ(ids, wantIds);
    EXPECT_EQ(counts, wantCounts);
}

}  // namespace
