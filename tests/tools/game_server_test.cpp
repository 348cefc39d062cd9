// The local game server against plain HTTP clients: start-up replies, signed commands in
// their raw, escaped and gzip forms, accounts kept across a restart, scripted faults, log
// events, a request log that holds no secret, and the HTTP layer's guards against slow
// heads and gzip bombs.
#include "GameServer.h"
#include "http_probe.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <fstream>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using game_server::GameServer;
using tools_test::Get;
using tools_test::Post;

const char kSig[] = "00112233445566778899aabbccddeeff";
const char kToken[] = "ffeeddccbbaa99887766554433221100";

Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << text;
    return v;
}

std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The shipped server data copied into `dir`, for a test that changes a file.
std::filesystem::path CopyData(const mwk_test::TempDir& dir) {
    std::filesystem::create_directories(dir / "server");
    for (const auto& e : std::filesystem::directory_iterator(mwk_test::sourceDir() / "data/server"))
        std::filesystem::copy_file(e.path(), dir / "server" / e.path().filename());
    return dir.path();
}

void WriteJson(const std::filesystem::path& path, const Json::Value& v) {
    std::ofstream(path) << Json::writeString(Json::StreamWriterBuilder(), v);
}

struct ServerFixture : ::testing::Test {
    mwk_test::TempDir dir;
    std::unique_ptr<GameServer> server;

    game_server::Options Opts() {
        game_server::Options o;
        o.dataDir = mwk_test::sourceDir() / "data";
        o.signingValue = kSig;
        o.logEventToken = kToken;
        o.requestLog = dir / "requests.log";
        return o;
    }
    void Start(game_server::Options o) {
        server = std::make_unique<GameServer>(o);
        ASSERT_TRUE(server->Start());
    }
    void SetUp() override { Start(Opts()); }

    // A command form: the JSON as it is, then its signature (the server takes it raw or escaped).
    std::string Form(const std::string& json) { return "data=" + json + "&sig=" + GameServer::Sign(json, kSig); }
    // As the game sends it: the JSON percent-escaped in the query.
    Json::Value Command(const std::string& json) {
        auto a = Get(server->Port(), "/game?data=" + Escape(json) + "&sig=" + GameServer::Sign(json, kSig));
        EXPECT_TRUE(a.received);
        EXPECT_EQ(a.status, 200);
        return Parse(a.body);
    }
    int Login(const std::string& value) {
        return Command(R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":")" + value + R"("}})")["user_id"]
            .asInt();
    }
};

TEST_F(ServerFixture, StartUpRepliesGiveTheSchemeLessCommandAddressTimeDictionariesAndStrings) {
    auto servers = Parse(Get(server->Port(), "/?servers").body);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0]["version"].asString(), "*");
    EXPECT_EQ(servers[1]["version"].asString(), "1.0.10");
    EXPECT_EQ(servers[1]["url"].asString(), "127.0.0.1:" + std::to_string(server->Port()) + "/game");

    long long now = std::time(nullptr);
    auto time = Parse(Get(server->Port(), "/game?time").body);
    EXPECT_NEAR(static_cast<double>(time["time"].asInt64()), static_cast<double>(now), 5.0);

    auto dicts = Parse(Get(server->Port(), "/game?dicts").body);
    EXPECT_EQ(dicts["server"].asString(), "local");
    EXPECT_FALSE(dicts["time_update"].asString().empty());
    ASSERT_TRUE(dicts["dicts"]["constants"].isArray());
    bool version = false;
    for (const auto& c : dicts["dicts"]["constants"])
        version = version || (c["key"] == "last_ios_version" && c["value"] == "1.0.10.0");
    EXPECT_TRUE(version);
    EXPECT_GE(dicts["dicts"]["daily_bonuses"].size(), 11u);

    auto strings = Parse(Get(server->Port(), "/game/?lang=ru").body);
    ASSERT_TRUE(strings["ids"].isArray());
    EXPECT_EQ(strings["ids"].size(), strings["text"].size());
}

TEST_F(ServerFixture, EachCommandAnswersWhatTheGameReads) {
    int id = Login("win_auto_12345");
    EXPECT_GT(id, 0);
    EXPECT_EQ(Login("win_auto_12345"), id) << "a login is stable";
    EXPECT_NE(Login("win_auto_99"), id) << "a new login makes a new account";

    std::string uid = std::to_string(id);
    auto state = Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}");
    for (const char* m : {"cash", "counts", "user", "actions", "flags", "missions", "quest", "quest_unlock",
                          "purchased_items", "gift_info", "daily_bonus", "awards", "tournament_roulette"})
        EXPECT_TRUE(state.isMember(m)) << m;
    EXPECT_TRUE(state["user"]["tutorial_step"].isString());
    EXPECT_EQ(state["cash"]["life"].asInt(), 5);

    struct Case {
        std::string json;
        std::string expected;
    } cases[] = {
        {R"({"cmd":1,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"type":"facebook","value":"7"}})",
         R"({"success":true})"},
        {R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[]}})", "{}"},
        {R"({"cmd":6,"platform":"pc_ad","data":{"user_id":)" + uid + "}}", R"({"list":[]})"},
        {R"({"cmd":10,"data":{},"platform":"pc_ad"})",
         R"({"list":[{"friend_fid":"local_friend_1","stickers":[{"id":4,"count":2},{"id":9,"count":1}]},
                     {"friend_fid":"local_friend_2","stickers":[{"id":1,"count":1},{"id":12,"count":0}]}]})"},
        {R"({"cmd":13,"data":{"user_id":1,"part":"actions"}})", R"({"actions":[],"adv_show":0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(Command(c.json), Parse(c.expected)) << c.json;

    // The tournament replies come from the data folder: the session placed by "start_offset"
    // against the server's clock, the results, and a window of a leaderboard.
    auto session = Command(R"({"cmd":7,"platform":"pc_ad","data":{"user_id":1}})");
    EXPECT_EQ(session["have_tournament"].asInt(), 1);
    EXPECT_FALSE(session.isMember("start_offset"));
    EXPECT_NEAR(static_cast<double>(session["start_time"].asInt64()), static_cast<double>(std::time(nullptr) - 600), 5.0);
    EXPECT_EQ(Command(R"({"cmd":9,"data":{},"platform":"pc_ad"})")["tournaments"], Json::Value(Json::arrayValue))
        << "no tournament has ended yet";
    // The 150 sample players, and the player, who has no score yet, after them.
    auto board = Command(R"({"cmd":8,"platform":"pc_ad","data":{"user_id":)" + uid +
                         R"(,"type":2,"limit":100,"offset":140,"friends":0}})");
    EXPECT_EQ(board["type"].asInt(), 2);
    EXPECT_EQ(board["offset"].asInt(), 140);
    EXPECT_EQ(board["count"].asInt(), 151);
    ASSERT_EQ(board["list"].size(), 11u) << "the last eleven of 151";
    EXPECT_EQ(board["list"][0]["position"].asInt(), 140);
    EXPECT_EQ(board["list"][10]["user_id"].asInt(), id);
    EXPECT_EQ(board["player"]["position"].asInt(), 150);
    // The 11 sample friends, and the player after them: the window of 10 ends at the player.
    auto around = Command(R"({"cmd":8,"platform":"pc_ad","data":{"user_id":)" + uid +
                          R"(,"type":1,"limit":10,"offset":-1,"friends":1}})");
    EXPECT_EQ(around["offset"].asInt(), 6);
    EXPECT_EQ(around["list"].size(), 6u);
    EXPECT_EQ(around["player"]["position"].asInt(), 11);

    auto social = Command(R"({"cmd":11,"data":{"type":"unknown","value":"win_auto_12345"},"platform":"pc_ad"})");
    EXPECT_EQ(social["user_id"].asInt(), id);
    auto stats = Command(R"({"cmd":12,"data":{"user_id":1,"type":"lvl","archon":3},"platform":"pc_ad"})");
    EXPECT_TRUE(stats["id"].isString());
    EXPECT_FALSE(stats["id"].asString().empty());
}

// The social login information names the player a login belongs to and makes no account; a
// social login bound to a player (base command 1) names that player from then on, to its
// look-up and its login alike, and cannot be bound to a second player.
TEST_F(ServerFixture, ASocialLoginNamesThePlayerItWasBoundToAndALookUpMakesNoAccount) {
    const std::string social = R"({"cmd":11,"platform":"pc_ad","data":{"type":"facebook","value":"12345"}})";
    EXPECT_FALSE(Command(social).isMember("user_id")) << "an unknown social login names nobody";
    const int player = Login("win_auto_7");
    ASSERT_GT(player, 0);
    EXPECT_FALSE(Command(social).isMember("user_id")) << "the look-up made no account";
    auto bind = [&](int userId) {
        return Command(R"({"cmd":1,"platform":"pc_ad","data":{"user_id":)" + std::to_string(userId) +
                       R"(,"type":"facebook","value":"12345"}})");
    };
    EXPECT_TRUE(bind(player)["success"].asBool());
    EXPECT_EQ(Command(social)["user_id"].asInt(), player) << "the main menu and the game name one player";
    EXPECT_TRUE(bind(player)["success"].asBool()) << "bound again to the same player";
    const int other = Login("win_auto_8");
    ASSERT_NE(other, player);
    const Json::Value refused = bind(other);
    EXPECT_EQ(refused["error"].asInt(), 1);
    EXPECT_NE(refused["message"].asString().find("this pair exists"), std::string::npos) << refused.toStyledString();
    EXPECT_EQ(Command(R"({"cmd":0,"platform":"pc_ad","data":{"type":"facebook","value":"12345"}})")["user_id"].asInt(),
              player)
        << "the social login logs the bound player in";
    EXPECT_EQ(Command(R"({"cmd":11,"platform":"pc_ad","data":{"type":"unknown","value":"win_auto_8"}})")["user_id"]
                  .asInt(),
              other);
}

TEST_F(ServerFixture, ASignatureOverOtherBytesIsRefusedAndRawEscapedAndGzipFormsAgree) {
    std::string json = R"({"cmd":4,"platform":"pc_ad","data":{"user_id":)" + std::to_string(Login("signer")) +
                       R"(,"dict_id":3,"key":"k+1","product_id":"p",)"
                       R"("purchase":{"signature":"k+1","response":"r"},"action":1,"actionType":2}})";
    std::string sig = GameServer::Sign(json, kSig);
    auto raw = Post(server->Port(), "/game", "data=" + json + "&sig=" + sig, false);
    auto escaped = Post(server->Port(), "/game", "data=" + Escape(json) + "&sig=" + sig, false);
    auto zipped = Post(server->Port(), "/game", "data=" + json + "&sig=" + sig, true);
    Json::Value expected = Parse(R"({"success":true,"action":1,"action_type":2,"dict_id":3})");
    EXPECT_EQ(Parse(raw.body), expected);
    EXPECT_EQ(Parse(escaped.body), expected);
    EXPECT_EQ(Parse(zipped.body), expected);
    EXPECT_EQ(server->Commands().back()["data"]["key"].asString(), "k+1") << "'+' is not a space";

    std::string changed = json;
    changed[changed.find("\"dict_id\":3") + 10] = '4';
    auto refused = Parse(Post(server->Port(), "/game", "data=" + changed + "&sig=" + sig, false).body);
    EXPECT_EQ(refused["error"].asInt(), 1);
    EXPECT_EQ(refused["message"].asString(), "bad signature");
    EXPECT_EQ(refused["code"].asInt(), 401);
    auto get = Parse(Get(server->Port(), "/game?data=" + changed + "&sig=" + sig).body);
    EXPECT_EQ(get["message"].asString(), "bad signature");
}

TEST_F(ServerFixture, ASeventyKilobyteEventBatchIsAcceptedAndApplied) {
    int id = Login("batch");
    std::string list;
    for (int i = 1; list.size() < 70 * 1024; ++i) {
        if (!list.empty()) list += ",";
        list += R"({"cmd":113,"created":1700000000,"data":{"tutorial_step":)" + std::to_string(i % 40) + "}}";
    }
    std::string json = R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + std::to_string(id) + R"(,"list":[)" +
                       list + "]}}";
    ASSERT_GT(json.size(), 70u * 1024);
    EXPECT_EQ(Command(json), Json::Value(Json::objectValue));
    auto state = Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + std::to_string(id) + "}}");
    std::string steps = state["user"]["tutorial_step"].asString();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), ',') + 1, 40) << "each step once: " << steps;
}

TEST_F(ServerFixture, ProgressIsKeptAcrossARestartAndABrokenAccountFileIsNeverOverwritten) {
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    server->Stop();
    Start(o);
    int id = Login("keeper");
    std::string uid = std::to_string(id);
    Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid +
            R"(,"list":[{"cmd":110,"created":1,"data":{"stats":{},"accelerators":[],"animals":[],"mission_id":1,"level":2,"petcoins":7}},)"
            R"({"cmd":113,"created":2,"data":{"tutorial_step":4}}]}})");
    server->Stop();
    Start(o);
    EXPECT_EQ(Login("keeper"), id);
    auto state = Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}");
    ASSERT_EQ(state["missions"].size(), 1u);
    EXPECT_EQ(state["missions"][0]["level"].asInt(), 2);
    EXPECT_EQ(state["cash"]["stars"].asInt(), 2);
    EXPECT_EQ(state["cash"]["petcoins_game"].asInt(), 7);
    EXPECT_EQ(state["user"]["tutorial_step"].asString(), "4");
    EXPECT_EQ(state["counts"]["session_number"].asInt(), 2) << "each login starts a session";
    server->Stop();

    dir.write("accounts.json", "{\"accounts\": [");
    GameServer broken(o);
    EXPECT_FALSE(broken.Start());
    EXPECT_EQ(dir.read("accounts.json"), "{\"accounts\": [");
}

TEST_F(ServerFixture, ScriptedFaultsAnswerAsScriptedThenNormally) {
    using game_server::Fault;
    Fault f;
    ASSERT_TRUE(Fault::Parse("time status:500:boom x2", f));
    server->AddFault(f);
    for (int i = 0; i < 2; ++i) {
        auto a = Get(server->Port(), "/game?time");
        EXPECT_EQ(a.status, 500);
        EXPECT_EQ(a.body, "boom");
    }
    EXPECT_EQ(Get(server->Port(), "/game?time").status, 200) << "after two failures the time answers";

    ASSERT_TRUE(Fault::Parse("dicts status:404", f));
    server->AddFault(f);
    EXPECT_EQ(Get(server->Port(), "/game?dicts").status, 404);

    ASSERT_TRUE(Fault::Parse("servers drop x1", f));
    server->AddFault(f);
    EXPECT_FALSE(Get(server->Port(), "/?servers").received);

    ASSERT_TRUE(Fault::Parse("servers malformed x1", f));
    server->AddFault(f);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs, body = Get(server->Port(), "/?servers").body;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_FALSE(r->parse(body.data(), body.data() + body.size(), &v, &errs));

    ASSERT_TRUE(Fault::Parse("servers gzip x1", f));
    server->AddFault(f);
    auto zipped = Get(server->Port(), "/?servers");
    EXPECT_EQ(zipped.Header("Content-Encoding"), "gzip") << "the header name exactly as the game compares it";
    std::string plain;
    ASSERT_EQ(game_server::Gunzip(zipped.body, 1 << 20, plain), game_server::GunzipResult::kOk);
    EXPECT_EQ(Parse(plain).size(), 2u);

    ASSERT_TRUE(Fault::Parse("cmd:1 pair_exists x1", f));
    server->AddFault(f);
    auto pair = Command(R"({"cmd":1,"platform":"pc_ad","data":{"user_id":1,"type":"facebook","value":"7"}})");
    EXPECT_NE(pair["message"].asString().find("this pair exists"), std::string::npos);
    EXPECT_EQ(pair["error"].asInt(), 1);

    ASSERT_TRUE(Fault::Parse("time stall:60000 x1", f));
    server->AddFault(f);
    EXPECT_FALSE(Get(server->Port(), "/game?time", 300).received) << "no answer within the client's limit";
    auto before = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30)) << "a stall never holds Stop";

    for (const char* bad : {"time", "time status:99", "time stall:0", "time nonsense", "time drop x0"})
        EXPECT_FALSE(Fault::Parse(bad, f)) << bad;
}

TEST_F(ServerFixture, LogEventsAreCheckedSplitAndDecoded) {
    std::string md5 = GameServer::LogEventSignature(kToken);
    EXPECT_EQ(md5.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(md5.size(), 22u);
    auto ok = Get(server->Port(), "/events/pasturoinc_ad_pc.log?event=Received;user_id=7;timestamp=1700000000;"
                                  "st1=a%20b%3Bc;v=5&md5=" + md5);
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.body.empty());
    auto bad = Get(server->Port(), "/events/pasturoinc_ad_pc.log?event=X;user_id=7&md5=" + md5 + "x");
    EXPECT_EQ(bad.status, 403);
    auto events = server->LogEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("event"), "Received");
    EXPECT_EQ(events[0].at("user_id"), "7");
    EXPECT_EQ(events[0].at("st1"), "a b;c") << "an escaped value is kept whole";
}

TEST_F(ServerFixture, TheRequestLogNamesEachRequestAndHoldsNoSecret) {
    std::string json = R"({"cmd":4,"platform":"pc_ad","data":{"user_id":5,"dict_id":3,"key":"PURCHASEKEY",)"
                       R"("product_id":"p","purchase":{"signature":"PURCHASEKEY","response":"RECEIPTTEXT"},"action":0,"actionType":-2}})";
    Post(server->Port(), "/game", Form(json), true);
    std::string md5 = GameServer::LogEventSignature(kToken);
    Get(server->Port(), "/e/pasturoinc_ad_pc.log?event=A;user_id=1&md5=" + md5);
    Get(server->Port(), "/game?time");
    server->Stop();
    std::string log = dir.read("requests.log");
    for (const std::string& secret : {std::string(kSig), std::string(kToken), md5, std::string("PURCHASEKEY"),
                                     std::string("RECEIPTTEXT")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    int lines = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line); ++lines) {
        auto v = Parse(line);
        EXPECT_TRUE(v.isMember("target") && v.isMember("version") && v.isMember("verdict")) << line;
        if (v["kind"] == "cmd") {
            EXPECT_EQ(v["command"]["data"]["purchase"]["response"].asString(), "<redacted>");
            EXPECT_EQ(v["command"]["data"]["dict_id"].asInt(), 3);
        }
    }
    EXPECT_EQ(lines, 3);
}

TEST(GameServerGunzip, SizeAndRatioGuardsRefuseBombsAndKeepOrdinaryBodies) {
    using game_server::GunzipResult;
    const std::string zeros(4u << 20, '\0');
    std::string noisy(2u << 20, ' ');
    std::mt19937 random(7);
    for (char& c : noisy) c = static_cast<char>('a' + random() % 16);  // compresses about two to one
    const std::string zeroGz = game_server::Gzip(zeros);
    const std::string noisyGz = game_server::Gzip(noisy);
    struct Case {
        const char* name;
        std::string in;
        std::size_t cap, ratio;
        GunzipResult want;
        const std::string* plain;  // the expected output when kOk
    };
    const std::string hello = "hello";
    const Case cases[] = {
        {"small", game_server::Gzip(hello), 1 << 20, 200, GunzipResult::kOk, &hello},
        {"ordinary data past the ratio start", noisyGz, 16u << 20, 200, GunzipResult::kOk, &noisy},
        {"a thousand to one", zeroGz, 64u << 20, 200, GunzipResult::kTooLarge, nullptr},
        {"a thousand to one without a ratio guard", zeroGz, 16u << 20, 0, GunzipResult::kOk, &zeros},
        {"over the cap", zeroGz, 1u << 20, 0, GunzipResult::kTooLarge, nullptr},
        {"not gzip", "plain text", 1 << 20, 200, GunzipResult::kCorrupt, nullptr},
        {"cut short", noisyGz.substr(0, noisyGz.size() / 2), 16u << 20, 200, GunzipResult::kCorrupt, nullptr},
        {"empty", "", 1 << 20, 200, GunzipResult::kCorrupt, nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(game_server::Gunzip(c.in, c.cap, out, c.ratio), c.want) << c.name;
        if (c.plain) EXPECT_TRUE(out == *c.plain) << c.name;
        else EXPECT_TRUE(out.empty()) << c.name << ": nothing half-inflated is handed on";
    }
}

TEST_F(ServerFixture, AGzipBombIsRefusedAsTooLargeAndTheServerGoesOn) {
    std::string bomb = "data=" + std::string(32u << 20, 'a');
    auto refused = Post(server->Port(), "/game", bomb, true, 20000);
    ASSERT_TRUE(refused.received);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(Get(server->Port(), "/?servers").status, 200);
}

// A loopback connection to a port, closed when it goes.
class LoopbackConnection {
public:
    explicit LoopbackConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~LoopbackConnection() { ::close(m_fd); }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    bool Connected() const { return m_connected; }

protected:
    int m_fd;
    bool m_connected = false;
};

// `count` slow connections of one kind, each dripping a byte at once and then every
// `everyMs` from a thread of their own until Stop (or the set goes).
template <class Slow>
class DrippingSet {
public:
    DrippingSet(int port, int count, int everyMs) {
        for (int i = 0; i < count; ++i) {
            m_Slow.push_back(std::make_unique<Slow>(port));
            m_Slow.back()->Drip();
        }
        m_Dripper = std::thread([this, everyMs] {
            while (m_Dripping) {
                for (auto& s : m_Slow) s->Drip();
                std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
            }
        });
    }
    ~DrippingSet() { Stop(); }
    bool AllConnected() const {
        return std::all_of(m_Slow.begin(), m_Slow.end(), [](const auto& s) { return s->Connected(); });
    }
    const std::vector<std::unique_ptr<Slow>>& Connections() const { return m_Slow; }
    void Stop() {
        m_Dripping = false;
        if (m_Dripper.joinable()) m_Dripper.join();
    }

private:
    std::vector<std::unique_ptr<Slow>> m_Slow;
    std::atomic<bool> m_Dripping{true};
    std::thread m_Dripper;
};

// A loopback connection that sends a request's head one byte at a time.
class SlowHead : public LoopbackConnection {
public:
    using LoopbackConnection::LoopbackConnection;
    void Drip() {
        static const std::string head = "GET /?servers HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
        char c = m_sent < head.size() ? head[m_sent] : 'x';
        if (::send(m_fd, &c, 1, MSG_NOSIGNAL) == 1) ++m_sent;
    }

private:
    std::size_t m_sent = 0;
};

TEST(GameServerHttp, HeadsThatTrickleInCannotLockOtherClientsOut) {
    game_server::HttpLimits limits;
    limits.headerTimeoutMs = 400;
    game_server::HttpServer http([](const game_server::HttpRequest&, game_server::HttpResponse& r) { r.body = "ok"; },
                                 limits);
    ASSERT_TRUE(http.Start());
    DrippingSet<SlowHead> slow(http.Port(), 64, 50);
    ASSERT_TRUE(slow.AllConnected());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // every slow one holds a connection
    auto answer = tools_test::Get(http.Port(), "/", 10000);
    slow.Stop();
    ASSERT_TRUE(answer.received) << "slow heads hold no one else up";
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
}

// A body that trickles in, one byte at a time, after a head that promises a million.
class SlowBody : public LoopbackConnection {
public:
    explicit SlowBody(int port) : LoopbackConnection(port) {
        const std::string head = "POST /game HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n";
        m_connected = m_connected &&
                      ::send(m_fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    }
    void Drip() { ::send(m_fd, "d", 1, MSG_NOSIGNAL | MSG_DONTWAIT); }
    // Whether the server still holds the connection (it never answers a body that is not whole).
    bool Open() const {
        char c;
        ssize_t n = ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
};

// 64 bodies that trickle in and 64 gzip bodies that inflate past their caps, all at once:
// a plain request is answered while the slow ones still hold their connections, and every
// gzip one gets its answer.
TEST(GameServerHttp, SlowBodiesAndGzipBombsAtOnceLeaveRoomForAPlainRequest) {
    game_server::HttpLimits limits;
    limits.bodyTimeoutMs = 120000;  // the slow bodies stay for the whole test
    game_server::HttpServer http([](const game_server::HttpRequest&, game_server::HttpResponse& r) { r.body = "ok"; },
                                 limits);
    ASSERT_TRUE(http.Start());
    DrippingSet<SlowBody> slow(http.Port(), 64, 100);
    ASSERT_TRUE(slow.AllConnected());
    // About 80 KB each, inflating a thousand to one.
    const std::string bomb = game_server::Gzip("data=" + std::string(80u << 20, 'a'));
    std::atomic<int> bombsAnswered{0};
    std::vector<std::thread> bombers;
    for (int i = 0; i < 64; ++i)
        bombers.emplace_back([&] {
            auto a = tools_test::PostGzipped(http.Port(), "/game", bomb, 120000);
            if (a.received && (a.status == 413 || a.status == 503)) ++bombsAnswered;
        });
    auto answer = Get(http.Port(), "/", 60000);
    bool slowStillThere = true;
    for (auto& s : slow.Connections()) slowStillThere = slowStillThere && s->Open();
    for (auto& t : bombers) t.join();
    slow.Stop();
    ASSERT_TRUE(answer.received);
    EXPECT_EQ(answer.body, "ok");
    EXPECT_TRUE(slowStillThere) << "answered while the slow bodies were still arriving";
    EXPECT_EQ(bombsAnswered, 64) << "each gzip bomb is refused as too large or over the budget";
}

// A body has a deadline however steadily it trickles in, and bodies draw on one memory
// budget: what would pass it is refused as 503 while smaller requests go on.
TEST(GameServerHttp, ABodyPastItsDeadlineIsDroppedAndTheBudgetBoundsWhatBodiesHold) {
    game_server::HttpLimits limits;
    limits.bodyTimeoutMs = 300;
    limits.memoryBudget = 4u << 20;
    game_server::HttpServer http(
        [](const game_server::HttpRequest& q, game_server::HttpResponse& r) { r.body = std::to_string(q.body.size()); },
        limits);
    ASSERT_TRUE(http.Start());
    SlowBody slow(http.Port());
    ASSERT_TRUE(slow.Connected());
    bool dropped = false;
    for (int i = 0; i < 600 && !dropped; ++i) {  // a hang guard of a minute
        slow.Drip();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dropped = !slow.Open();
    }
    EXPECT_TRUE(dropped) << "the body's deadline passed";
    http.Stop();

    // Megabytes take longer than that deadline to arrive on a loaded machine.
    limits.bodyTimeoutMs = 60000;
    game_server::HttpServer budgeted(
        [](const game_server::HttpRequest& q, game_server::HttpResponse& r) { r.body = std::to_string(q.body.size()); },
        limits);
    ASSERT_TRUE(budgeted.Start());
    std::string noisy(5u << 20, ' ');
    std::mt19937 random(3);
    for (char& c : noisy) c = static_cast<char>('a' + random() % 16);
    EXPECT_EQ(Post(budgeted.Port(), "/game", noisy, false, 60000).status, 503) << "5 MiB as sent";
    EXPECT_EQ(Post(budgeted.Port(), "/game", noisy, true, 60000).status, 503) << "5 MiB once gunzipped";
    auto small = Post(budgeted.Port(), "/game", noisy.substr(0, 1u << 20), true, 60000);
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.body, std::to_string(1u << 20));
}

// Requests built from bytes as a connection reads them: what the fuzz target and the
// sessions share.
TEST(GameServerHttp, ParseRequestAnswersEachFaultWithItsStatus) {
    game_server::HttpLimits limits;
    limits.maxRequestLine = 64;
    limits.maxHeaderBytes = 64;
    limits.maxBody = 64;
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"plain", "POST /game?x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 0},
        {"gzip", "POST / HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(game_server::Gzip("abc").size()) + "\r\n\r\n" + game_server::Gzip("abc"), 0},
        {"head too long", "GET /" + std::string(200, 'a') + " HTTP/1.1\r\n\r\n", 431},
        {"body too long", "POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n" + std::string(65, 'b'), 413},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 411},
        {"cut short", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", 400},
        {"not HTTP", "hello\r\n\r\n", 400},
        {"bad gzip", "POST / HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", 400},
    };
    for (const Case& c : cases) {
        game_server::HttpRequest req;
        EXPECT_EQ(game_server::ParseRequest(c.bytes, limits, req), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(req.body, "abc") << c.name;
        }
    }
}

// No request ends the server: each of these is answered as an error (and logged), and the
// next request is served.
TEST_F(ServerFixture, BadRequestsAreAnsweredAsErrorsAndTheServerGoesOn) {
    const std::string uid = std::to_string(Login("win_auto_bad"));
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    const std::string cases[] = {
        "data=" + deep + "&sig=0",
        "data={\"cmd\":" + deep + "}&sig=0",
        Form(R"({"cmd":3,"data":{"user_id":)" + uid + R"(,"list":)" + deep + "}}"),
        Form(R"({"cmd":"x","data":{}})"),
        Form(R"({"cmd":99999999999,"data":{}})"),
        Form(R"({"cmd":2,"data":5})"),
        Form(R"({"cmd":0,"data":{"type":{},"value":[]}})"),
        Form(R"({"cmd":8,"data":"x"})"),
        Form(R"({"cmd":4,"data":{"user_id":)" + uid + R"(,"dict_id":"x","action":[],"actionType":{}}})"),
        Form(R"({"cmd":3,"data":{"user_id":)" + uid +
             R"(,"list":[5,{"cmd":106,"data":7},{"cmd":113,"data":{"tutorial_step":[1]}},{"cmd":124,"created":"x"},)"
             R"({"cmd":105,"data":{"building_type":701,"dict_id":1,"pack_count":99}}]}})"),
    };
    for (const std::string& body : cases) {
        auto a = Post(server->Port(), "/game", body, false);
        EXPECT_TRUE(a.received) << body.substr(0, 120);
        ASSERT_EQ(Get(server->Port(), "/?servers").status, 200) << "after " << body.substr(0, 120);
    }
    EXPECT_EQ(Parse(Post(server->Port(), "/game", cases[0], false).body)["error"].asInt(), 1);
    auto state = Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}");
    EXPECT_EQ(state["cash"]["real_game"].asInt() + state["cash"]["real_money"].asInt(), 0) << "nothing was credited";
    const std::string log = dir.read("requests.log");
    EXPECT_NE(log.find("bad json"), std::string::npos) << "the refusals are logged";
}

// The data folder's files as shipped, in a folder of the test's own.
// A data file that is there but broken stops the start with a message naming it; a wrong
// type where the server reads a number or a list is refused the same way.
TEST(GameServerData, ABrokenDataFileStopsTheStartNamingTheFile) {
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    struct Case {
        const char* file;
        std::function<void(const std::filesystem::path&)> spoil;
    } cases[] = {
        {"news.json", [&](const std::filesystem::path& p) { std::ofstream(p) << deep; }},
        {"tournament_results.json",
         [&](const std::filesystem::path& p) { std::ofstream(p) << "{\"tournaments\":" << deep << "}"; }},
        {"strings.json", [](const std::filesystem::path& p) { std::ofstream(p) << "{\"ids\": ["; }},
        {"friends_stickers.json", [](const std::filesystem::path& p) { std::ofstream(p) << "[1, 2]"; }},
        {"dicts.json",
         [](const std::filesystem::path& p) {
             Json::Value d = Parse(mwk_test::readFile(p));
             d["constants"] = 1;
             WriteJson(p, d);
         }},
        {"dicts.json",
         [](const std::filesystem::path& p) {
             Json::Value d = Parse(mwk_test::readFile(p));
             d["constants"] = Parse("[1]");
             WriteJson(p, d);
         }},
        {"dicts.json",
         [](const std::filesystem::path& p) {
             Json::Value d = Parse(mwk_test::readFile(p));
             d["quests"][0]["quest_unlock"] = Parse(R"(["x", 2])");
             WriteJson(p, d);
         }},
    };
    for (const Case& c : cases) {
        mwk_test::TempDir dir;
        game_server::Options o;
        o.dataDir = CopyData(dir);
        o.signingValue = kSig;
        o.logEventToken = kToken;
        c.spoil(dir / "server" / c.file);
        GameServer server(o);
        testing::internal::CaptureStderr();
        const bool started = server.Start();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started) << c.file;
        EXPECT_NE(said.find(c.file), std::string::npos) << said;
    }
}

// A tournament file spoiled while the server runs stops the tournament and nothing else: the
// account still loads (its promotion counted as seen, as while no tournament runs), the session
// answers that none runs, the leaderboards and results are empty, and a log line names the file.
// Mended, the tournament runs again.
TEST(GameServerData, ATournamentFileSpoiledLaterStopsOnlyTheTournament) {
    const std::string deep = std::string(1001, '{');
    const struct Case {
        const char* file;
        std::string text;
    } cases[] = {
        {"tournament_session.json", deep},
        {"tournament_session.json", "[1, 2]"},
        {"tournament_results.json", "{\"tournaments\": [1, "},
        {"tournament_tables.json", deep},
    };
    for (const Case& c : cases) {
        mwk_test::TempDir dir;
        game_server::Options o;
        o.dataDir = CopyData(dir);
        o.signingValue = kSig;
        o.logEventToken = kToken;
        GameServer server(o);
        ASSERT_TRUE(server.Start());
        auto command = [&](const std::string& json, int status = 200) {
            auto a = Get(server.Port(), "/game?data=" + Escape(json) + "&sig=" + GameServer::Sign(json, kSig));
            EXPECT_EQ(a.status, status) << c.file;
            return Parse(a.body);
        };
        const std::string uid = std::to_string(
            command(R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":"spoiled"}})")["user_id"].asInt());
        const std::string user = R"("data":{"user_id":)" + uid;
        ASSERT_EQ(command(R"({"cmd":7,"platform":"pc_ad",)" + user + "}}")["have_tournament"].asInt(), 1);
        ASSERT_EQ(command(R"({"cmd":2,"platform":"pc_ad",)" + user + "}}")["flags"]["tournament_promo_show"].asInt(), 0);

        const std::string shipped = dir.read(std::string("server/") + c.file);
        dir.write(std::string("server/") + c.file, c.text);
        testing::internal::CaptureStderr();
        const Json::Value state = command(R"({"cmd":2,"platform":"pc_ad",)" + user + "}}");
        const Json::Value session = command(R"({"cmd":7,"platform":"pc_ad",)" + user + "}}");
        const Json::Value board =
            command(R"({"cmd":8,"platform":"pc_ad",)" + user + R"(,"type":1,"limit":100,"offset":-1,"friends":0}})");
        const Json::Value results = command(R"({"cmd":9,"platform":"pc_ad",)" + user + "}}");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(state["cash"].isObject()) << c.file << ": the account loads";
        EXPECT_EQ(state["flags"]["tournament_promo_show"].asInt(), 1) << c.file;
        EXPECT_EQ(session, Parse(R"({"have_tournament": 0})")) << c.file;
        EXPECT_EQ(board["count"].asInt(), 0) << c.file;
        EXPECT_EQ(board["list"], Json::Value(Json::arrayValue)) << c.file;
        EXPECT_EQ(results["tournaments"], Json::Value(Json::arrayValue)) << c.file;
        EXPECT_NE(said.find(c.file), std::string::npos) << said;

        dir.write(std::string("server/") + c.file, shipped);
        EXPECT_EQ(command(R"({"cmd":7,"platform":"pc_ad",)" + user + "}}")["have_tournament"].asInt(), 1)
            << c.file << " mended";
    }
}

// An account file of the wrong shape or nested too deep is refused whole and left as it is.
TEST(GameServerData, AccountsOfTheWrongShapeAreRefusedNeverACrash) {
    mwk_test::TempDir dir;
    game_server::Options o;
    o.dataDir = CopyData(dir);
    o.signingValue = kSig;
    o.logEventToken = kToken;
    o.accountFile = dir / "accounts.json";
    const std::string accounts[] = {
        R"({"next_id":1001,"accounts":[{"type":"unknown","value":"v","user_id":"7","state":{}}]})",
        R"({"next_id":1001,"accounts":[5]})",
        R"({"next_id":1001,"accounts":[],"tournament":{"start":"soon","history_id":1}})",
        R"({"next_id":1001,"accounts":[],"tournament":{"start":1800000000,"history_id":0}})",
        R"({"next_id":1001,"accounts":[{"type":"unknown","value":"v","user_id":7,"state":)" + std::string(1001, '[') + "]}",
    };
    for (const std::string& text : accounts) {
        dir.write("accounts.json", text);
        GameServer server(o);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(server.Start()) << text.substr(0, 100);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("accounts.json"), std::string::npos);
        EXPECT_EQ(dir.read("accounts.json"), text);
    }
}

// The mailbox is the account's own: a new account starts with the sample messages, event
// 117 takes the accepted ones out (other ids and other accounts untouched), and an unknown
// user has none.
TEST_F(ServerFixture, EachAccountKeepsItsMailboxAndAcceptedMessagesLeaveIt) {
    const Json::Value sample = Parse(mwk_test::readFile(mwk_test::sourceDir() / "data/server/news.json"));
    ASSERT_GE(sample.size(), 3u);
    const std::string a = std::to_string(Login("win_auto_mail_a"));
    const std::string b = std::to_string(Login("win_auto_mail_b"));
    auto mailbox = [&](const std::string& uid) {
        return Command(R"({"cmd":5,"platform":"pc_ad","data":{"user_id":)" + uid + "}}")["list"];
    };
    EXPECT_EQ(mailbox(a), sample);
    const int first = sample[0]["id"].asInt(), third = sample[2]["id"].asInt();
    Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + a + R"(,"list":[{"cmd":117,"created":1,"data":{"ids":[)" +
            std::to_string(first) + "," + std::to_string(third) + R"(,99999,"x"],"all":0}}]}})");
    const Json::Value left = mailbox(a);
    ASSERT_EQ(left.size(), sample.size() - 2);
    for (const Json::Value& m : left) {
        EXPECT_NE(m["id"].asInt(), first);
        EXPECT_NE(m["id"].asInt(), third);
    }
    EXPECT_EQ(left[0], sample[1]);
    // The gifts accepted are the player's, as the game gives them: gems and keys earned, lives
    // up to full.
    int gems = 0, keys = 0;
    for (const Json::Value& m : {sample[0], sample[2]})
        if (m["type"].asInt() == 1 || m["type"].asInt() == 3) {
            if (m["content_type"].asInt() == 2) gems += m["data"].asInt();
            if (m["content_type"].asInt() == 1) keys += m["data"].asInt();
        }
    EXPECT_GT(gems + keys, 0) << "the shipped mailbox opens with a gift";
    const Json::Value cash = server->Account(std::stoi(a))["state"]["cash"];
    EXPECT_EQ(cash["real_game"].asInt(), gems);
    EXPECT_EQ(cash["petcoins_game"].asInt(), keys);
    EXPECT_EQ(mailbox(b), sample) << "another account keeps its messages";
    EXPECT_EQ(mailbox("424242"), Json::Value(Json::arrayValue)) << "an unknown user has none";
    // What a test reads of the server's side: the same account, nothing changed by the read.
    const Json::Value held = server->Account(std::stoi(a));
    EXPECT_EQ(held["messages"], left);
    EXPECT_EQ(held["state"]["counts"]["session_number"].asInt(), 1);
    EXPECT_EQ(server->Account(std::stoi(a)), held);
    EXPECT_TRUE(server->Account(424242).isNull());
    EXPECT_EQ(Login("win_auto_mail_a"), std::stoi(a));
    EXPECT_EQ(mailbox(a).size(), sample.size() - 2) << "a new session keeps what was accepted";
}

// Stickers: 136 adds (and marks unseen), 137 marks seen, 138 takes a collection's award,
// 140 gives one away (never below 0); the next user state has them.
TEST_F(ServerFixture, StickerEventsChangeTheAccountsStickersAndGroups) {
    const std::string uid = std::to_string(Login("win_auto_stickers"));
    auto events = [&](const std::string& list) {
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[)" + list + "]}}");
    };
    events(R"({"cmd":136,"created":1,"data":{"list":[{"sticker_id":5,"count":2},{"sticker_id":9,"count":1}]}},
              {"cmd":136,"created":2,"data":{"list":[{"sticker_id":5,"count":1}]}},
              {"cmd":137,"created":3,"data":{"list":[9,77,"x"]}},
              {"cmd":138,"created":4,"data":{"group_id":3}},{"cmd":138,"created":5,"data":{"group_id":3}},
              {"cmd":140,"created":6,"data":{"fid":"f","sticker_id":9,"count":4}},
              {"cmd":140,"created":7,"data":{"fid":"f","sticker_id":8,"count":1}})");
    auto state = Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}");
    EXPECT_EQ(state["stickers"], Parse(R"([{"sticker_id":5,"count":3,"changed":1},{"sticker_id":9,"count":0,"changed":0}])"));
    EXPECT_EQ(state["stickers_groups"], Parse(R"([{"group_id":3,"flag":1}])"));
    EXPECT_TRUE(Parse(Get(server->Port(), "/?servers").body).isArray()) << "the server goes on";
}

// The slots as the game reads them: position, buff and level.
Json::Value Slots(const Json::Value& kept) {
    Json::Value out(Json::arrayValue);
    for (const auto& e : kept) {
        Json::Value slot;
        for (const char* key : {"pos", "dict_id", "level"}) slot[key] = e[key];
        out.append(slot);
    }
    return out;
}

// The tournament roulette: 128 keeps one slot per position (a later one replaces it, positions
// outside 1..3 are dropped), 132 empties them; the next user state has them.
TEST_F(ServerFixture, RouletteEventsKeepTheSlotsUntilTheyAreReset) {
    const std::string uid = std::to_string(Login("win_auto_roulette"));
    auto events = [&](const std::string& list) {
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[)" + list + "]}}");
    };
    auto slots = [&] { return Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}")["tournament_roulette"]; };
    events(R"({"cmd":128,"created":1,"data":{"pos":1,"dict_id":4,"level":1}},
              {"cmd":128,"created":2,"data":{"pos":3,"dict_id":9,"level":1}},
              {"cmd":128,"created":3,"data":{"pos":1,"dict_id":4,"level":2}},
              {"cmd":128,"created":4,"data":{"pos":4,"dict_id":2,"level":1}})");
    EXPECT_EQ(Slots(slots()), Parse(R"([{"pos":3,"dict_id":9,"level":1},{"pos":1,"dict_id":4,"level":2}])"));
    events(R"({"cmd":132,"created":5,"data":{}})");
    EXPECT_EQ(slots(), Parse("[]"));
}

// An offer a test starts for one account comes back with its user state and with command 13,
// for that account only; a start the store cannot take is refused.
TEST_F(ServerFixture, AnOfferStartedForAnAccountIsItsRunningOfferAlone) {
    const int uid = Login("win_auto_offer"), other = Login("win_auto_no_offer");
    const Json::Value offer = Parse(R"({"type":-1,"end_time":1900000000,"before_type":-2,"dict_id":0,
                                        "packs":[{"real_id":2,"real":7}]})");
    ASSERT_TRUE(server->AccountStore()->StartOffer(uid, offer));
    EXPECT_FALSE(server->AccountStore()->StartOffer(uid, Parse("[1]")));
    EXPECT_FALSE(server->AccountStore()->StartOffer(987654, offer));
    const auto actions = [&](int id) {
        return Command(R"({"cmd":13,"data":{"user_id":)" + std::to_string(id) + R"(,"part":"actions"}})")["actions"];
    };
    EXPECT_EQ(actions(uid), Parse("[" + Json::writeString(Json::StreamWriterBuilder(), offer) + "]"));
    EXPECT_EQ(Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + std::to_string(uid) + "}}")["actions"],
              actions(uid));
    EXPECT_EQ(actions(other), Parse("[]"));
}

// A player who never spun the roulette before a session has no results to see; once entered,
// a result the player saw (event 143) comes back marked shown, for that player only.
TEST_F(ServerFixture, SeenTournamentResultsComeBackMarkedShown) {
    // A results file with one finished tournament of its own.
    mwk_test::TempDir data;
    game_server::Options o = Opts();
    o.dataDir = CopyData(data);
    data.write("server/tournament_results.json", R"({"tournaments": [{"have_result": 1, "tournament_id": 1,
        "th_id": 1, "show_result_best": 0, "show_result_total": 0,
        "positions": [{"type": 1, "position": 0}, {"type": 2, "position": 2}]}]})");
    server->Stop();
    Start(o);
    const std::string uid = std::to_string(Login("win_auto_results"));
    const std::string other = std::to_string(Login("win_auto_results_other"));
    auto results = [&](const std::string& id) {
        return Command(R"({"cmd":9,"platform":"pc_ad","data":{"user_id":)" + id + "}}")["tournaments"];
    };
    ASSERT_EQ(results(uid).size(), 1u);
    EXPECT_EQ(results(uid)[0]["show_result_best"].asInt(), 1) << "not entered: nothing to show";
    EXPECT_EQ(results(uid)[0]["show_result_total"].asInt(), 1);
    for (const std::string& id : {uid, other})
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + id +
                R"(,"list":[{"cmd":128,"created":1,"data":{"pos":1,"dict_id":4,"level":1}}]}})");
    const int history = results(uid)[0]["th_id"].asInt();
    EXPECT_EQ(results(uid)[0]["show_result_best"].asInt(), 0);
    Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[
        {"cmd":143,"created":1,"data":{"tournament_history_id":)" + std::to_string(history) + R"(,"type":"best"}},
        {"cmd":143,"created":2,"data":{"tournament_history_id":)" + std::to_string(history) + R"(,"type":"best"}},
        {"cmd":143,"created":3,"data":{"tournament_history_id":)" + std::to_string(history) + R"(,"type":"nope"}}]}})");
    EXPECT_EQ(results(uid)[0]["show_result_best"].asInt(), 1);
    EXPECT_EQ(results(uid)[0]["show_result_total"].asInt(), 0);
    EXPECT_EQ(results(other)[0]["show_result_best"].asInt(), 0);
}


// The local tournament's schedule against a clock the test sets: the shipped session file, its
// length and pause from the shipped constants.
struct TournamentClockFixture : ServerFixture {
    std::atomic<long long> now{1'800'000'000};
    long long length = 0, pause = 0, offset = 0;
    Json::Value file, tables;

    game_server::Options ClockOpts() {
        game_server::Options o = Opts();
        o.clock = [this] { return now.load(); };
        o.accountFile = dir / "accounts.json";
        return o;
    }
    void SetUp() override {
        const Json::Value dicts = Parse(mwk_test::readFile(mwk_test::sourceDir() / "data/server/dicts.json"));
        for (const auto& c : dicts["constants"]) {
            if (c["key"] == "tournament_time") length = c["value"].asInt64();
            if (c["key"] == "tournament_delay") pause = c["value"].asInt64();
        }
        file = Parse(mwk_test::readFile(mwk_test::sourceDir() / "data/server/tournament_session.json"));
        tables = Parse(mwk_test::readFile(mwk_test::sourceDir() / "data/server/tournament_tables.json"));
        offset = file["start_offset"].asInt64();
        ASSERT_GT(length, 0);
        ASSERT_LT(offset, 0) << "the shipped tournament runs when the server starts";
        ASSERT_LT(-offset, length);
        Start(ClockOpts());
    }
    long long SessionStart() {
        return Command(R"({"cmd":7,"platform":"pc_ad","data":{"user_id":1}})")["start_time"].asInt64();
    }
    Json::Value Results(const std::string& uid) {
        return Command(R"({"cmd":9,"platform":"pc_ad","data":{"user_id":)" + uid + "}}")["tournaments"];
    }
    // A play session's status as the game sends it when the session starts or ends.
    void Played(const std::string& uid, long long created, int score) {
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[{"cmd":130,"created":)" +
                std::to_string(created) + R"(,"data":{"tournament_id":1,"session_id":"1","duration":0,"score":)" +
                std::to_string(score) + "}}]}})");
    }
    // The place (0 the first) that a score takes among the shipped sample players of a board (1
    // best, 2 total): after each of them that scored as much or more.
    int SamplePlace(int board, int score) {
        int place = 0, rows = 0;
        for (const auto& t : tables["tables"])
            if (t["type"].asInt() == board && t["friends"].asInt() == 0)
                for (const auto& r : t["rows"]) {
                    ++rows;
                    place += r["score"].asInt() >= score ? 1 : 0;
                }
        EXPECT_GT(rows, 0) << "the shipped leaderboard " << board << " has no rows";
        return place;
    }
    // {best score, best place, total score, total place} of the player's session reply.
    std::vector<int> Standing(const std::string& uid) {
        const Json::Value reply = Command(R"({"cmd":7,"platform":"pc_ad","data":{"user_id":)" + uid + "}}");
        std::vector<int> out(4, -1);
        for (const auto& p : reply["positions"]) {
            if (p["type"].asInt() == 2) out[0] = p["score"].asInt(), out[1] = p["position"].asInt();
            if (p["type"].asInt() == 3) out[2] = p["score"].asInt(), out[3] = p["position"].asInt();
        }
        return out;
    }
    // A play session started and ended `score` points later, reported as the game reports them.
    void Session(const std::string& uid, long long start, int score, int id = 1) {
        const std::string sid = std::to_string(id);
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[{"cmd":130,"created":)" +
                std::to_string(start) + R"(,"data":{"tournament_id":1,"session_id":")" + sid +
                R"(","duration":0,"score":0}},{"cmd":130,"created":)" + std::to_string(start + 300) +
                R"(,"data":{"tournament_id":1,"session_id":")" + sid + R"(","duration":300,"score":)" +
                std::to_string(score) + "}}]}})");
    }
    // The game's next events (the tournament seen), sent once it had the session reply.
    void NextEvents(const std::string& uid) {
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[{"cmd":133,"created":)" +
                std::to_string(now) + R"(,"data":{}}]}})");
    }
};

// The start is fixed at the first look and stays while the clock runs; the tournament runs its
// length (inclusive), waits its pause with the ended tournament's start, then the next one begins.
// Whoever played a session in a tournament gets its result once it ended, with the session's
// best and total places; a tournament not played gives none.
TEST_F(TournamentClockFixture, ATournamentRunsItsLengthEndsAndTheNextBeginsAfterThePause) {
    EXPECT_EQ(Parse(Get(server->Port(), "/game?time").body)["time"].asInt64(), now.load()) << "one clock";
    const long long start = SessionStart();
    EXPECT_EQ(start, now + offset);
    const std::string uid = std::to_string(Login("win_auto_tourney"));
    const std::string idle = std::to_string(Login("win_auto_tourney_idle"));

    now += 30 * 60;
    EXPECT_EQ(SessionStart(), start) << "a later look sees the same tournament";
    Played(uid, now, 420);
    now = start + length;
    EXPECT_EQ(SessionStart(), start);
    EXPECT_EQ(Results(uid), Json::Value(Json::arrayValue)) << "still running at its last second";

    now = start + length + 1;
    EXPECT_EQ(SessionStart(), start) << "ended: the game counts the pause from its start";
    Json::Value results = Results(uid);
    ASSERT_EQ(results.size(), 1u) << results;
    EXPECT_EQ(results[0]["th_id"].asInt(), 1);
    EXPECT_EQ(results[0]["tournament_id"].asInt(), file["tournament_id"].asInt());
    EXPECT_EQ(results[0]["show_result_best"].asInt(), 0);
    EXPECT_EQ(results[0]["positions"], Parse(R"([{"type": 1, "position": )" + std::to_string(SamplePlace(1, 420)) +
                                             R"(}, {"type": 2, "position": )" + std::to_string(SamplePlace(2, 420)) +
                                             "}]"));
    EXPECT_EQ(Results(idle), Json::Value(Json::arrayValue)) << "no session played: no result";

    now = start + length + pause - 1;
    EXPECT_EQ(SessionStart(), start);
    now = start + length + pause;
    const long long next = SessionStart();
    EXPECT_EQ(next, start + length + pause);
    // The end cut a session short: its report comes in the pause and counts for the ended one.
    Played(idle, start + length + 20, 80);
    now = next + length + pause + 5;
    EXPECT_EQ(SessionStart(), next + length + pause);
    results = Results(uid);
    ASSERT_EQ(results.size(), 1u) << "the second tournament was not played: " << results;
    EXPECT_EQ(results[0]["th_id"].asInt(), 1);
    ASSERT_EQ(Results(idle).size(), 1u);
    EXPECT_EQ(Results(idle)[0]["th_id"].asInt(), 1);

    // Seen results come back marked shown.
    Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[
        {"cmd":143,"created":1,"data":{"tournament_history_id":1,"type":"best"}}]}})");
    EXPECT_EQ(Results(uid)[0]["show_result_best"].asInt(), 1);
    EXPECT_EQ(Results(uid)[0]["show_result_total"].asInt(), 0);
}

// The schedule is kept with the accounts: a restart neither moves the start nor forgets the
// history, and a clock far ahead skips the tournaments that ran meanwhile.
TEST_F(TournamentClockFixture, ARestartKeepsTheScheduleAndTheResultsToCome) {
    const long long start = SessionStart();
    const std::string uid = std::to_string(Login("win_auto_restart"));
    Played(uid, now + 60, 300);
    server->Stop();
    now += 120;
    Start(ClockOpts());
    EXPECT_EQ(SessionStart(), start) << "the restart did not move the start";

    server->Stop();
    now = start + 3 * (length + pause) + 10;
    Start(ClockOpts());
    EXPECT_EQ(SessionStart(), start + 3 * (length + pause));
    const Json::Value results = Results(uid);
    ASSERT_EQ(results.size(), 1u) << results;
    EXPECT_EQ(results[0]["th_id"].asInt(), 1);
    const Json::Value kept = Parse(dir.read("accounts.json"))["tournament"];
    EXPECT_EQ(kept["start"].asInt64(), start + 3 * (length + pause));
    EXPECT_EQ(kept["history_id"].asInt(), 4);
}

// What the session end window credits, kept by the server from the session's end report
// (event 130): the goals are the tournament's simple-condition rows by score, places 0 to 2
// going round two rows (the 100-point row twice), and each goal reached gives its prizes.
// The start report and the same end report sent again (its answer lost) credit nothing; the
// account keeps what was credited across a restart.
TEST_F(TournamentClockFixture, ASessionsEndCreditsTheGoalsItReachedOnceAndTheAccountKeepsThem) {
    mwk_test::TempDir data;
    game_server::Options o = ClockOpts();
    o.dataDir = CopyData(data);
    Json::Value dicts = Parse(data.read("server/dicts.json"));
    dicts["tournaments_prizes"] = Parse(R"([
        {"id": 1, "tournament_id": 1, "type": 1, "score": 500, "prizes": [{"type": 3, "data": 0, "val": 5}]},
        {"id": 2, "tournament_id": 1, "type": 1, "score": 100, "prizes": [{"type": 0, "data": 2, "val": 1},
            {"type": 4, "data": 0, "val": 2}, {"type": 2, "data": 1, "val": 9}]},
        {"id": 3, "tournament_id": 1, "type": 2, "score": 0, "position_from": 1, "position_to": 100,
         "prizes": [{"type": 4, "data": 0, "val": 50}]},
        {"id": 4, "tournament_id": 2, "type": 1, "score": 0, "prizes": [{"type": 4, "data": 0, "val": 70}]}])");
    WriteJson(data / "server/dicts.json", dicts);
    server->Stop();
    Start(o);
    std::map<int, std::string> uids;
    auto report = [](long long created, int duration, int score) {
        return R"({"cmd":130,"created":)" + std::to_string(created) +
               R"(,"data":{"tournament_id":1,"session_id":"1","duration":)" + std::to_string(duration) +
               R"(,"score":)" + std::to_string(score) + "}}";
    };
    auto batch = [&](int player, const std::string& list) {
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uids[player] + R"(,"list":[)" + list + "]}}");
    };
    struct Held {
        int keys, real, boosters;
    };
    auto held = [&](int player) {
        const Json::Value state = Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uids[player] + "}}");
        int boosters = 0;
        for (const auto& stock : state["stocks"])
            if (stock["dict_id"].asInt() == 3) boosters += stock["count"].asInt();
        return Held{state["cash"]["petcoins_game"].asInt() + state["cash"]["petcoins_money"].asInt(),
                    state["cash"]["real_game"].asInt() + state["cash"]["real_money"].asInt(), boosters};
    };
    const struct Case {
        int score;
        Held credited;
    } cases[] = {
        {811, {5, 4, 2}},   // every goal: the 100-point row twice, the 500-point row
        {500, {5, 4, 2}},   // a threshold reached exactly
        {300, {0, 4, 2}},   // the 100-point goals only
        {99, {0, 0, 0}},    // none
    };
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        uids[i] = std::to_string(Login("win_auto_goals_" + std::to_string(i)));
        const long long start = now;
        batch(i, report(start, 0, 0));
        EXPECT_EQ(held(i).keys + held(i).real + held(i).boosters, 0) << c.score << ": the start credits nothing";
        const std::string end = report(start + 240, 240, c.score);
        batch(i, end);
        Held got = held(i);
        EXPECT_EQ(got.keys, c.credited.keys) << c.score;
        EXPECT_EQ(got.real, c.credited.real) << c.score;
        EXPECT_EQ(got.boosters, c.credited.boosters) << c.score;
        batch(i, end);
        batch(i, report(start, 0, 0) + "," + end);
        got = held(i);
        EXPECT_EQ(got.keys, c.credited.keys) << c.score << ": the end sent again credits nothing";
        EXPECT_EQ(got.real, c.credited.real) << c.score;
        EXPECT_EQ(got.boosters, c.credited.boosters) << c.score;
    }
    // A second session of the same player, with the same session id and a later start, is
    // another session.
    now += 600;
    batch(0, report(now, 0, 0) + "," + report(now + 200, 200, 811));
    const Held twice = held(0);
    EXPECT_EQ(twice.keys, 10);
    EXPECT_EQ(twice.real, 8);
    EXPECT_EQ(twice.boosters, 4);

    server->Stop();
    Start(o);
    const Held kept = held(0);
    EXPECT_EQ(kept.keys, 10) << "the credits are kept across a restart";
    EXPECT_EQ(kept.real, 8);
    EXPECT_EQ(kept.boosters, 4);
}

// The best and total a player is told are that player's own sessions of the running
// tournament, at the places they take among the sample leaderboards. The replies that follow a
// session's end report leave that session's score out (the game adds it itself) until the game's
// next events show that it has the reply; its places count it from the first.
TEST_F(TournamentClockFixture, TheBestAndTotalAreThePlayersOwnSessionsOfThisTournament) {
    const std::string uid = std::to_string(Login("win_auto_scores"));
    const std::string other = std::to_string(Login("win_auto_scores_other"));
    auto want = [&](int best, int bestHeld, int total, int totalHeld) {
        return std::vector<int>{best, SamplePlace(1, bestHeld), total, SamplePlace(2, totalHeld)};
    };
    EXPECT_EQ(Standing(uid), want(0, 0, 0, 0)) << "no session yet";
    const long long start = SessionStart();
    Session(uid, now, 811);
    EXPECT_EQ(Standing(uid), want(0, 811, 0, 811)) << "the game adds the session it ended";
    NextEvents(uid);
    EXPECT_EQ(Standing(uid), want(811, 811, 811, 811));
    now += 600;
    Session(uid, now, 500);
    EXPECT_EQ(Standing(uid), want(811, 811, 811, 1311));
    NextEvents(uid);
    EXPECT_EQ(Standing(uid), want(811, 811, 1311, 1311));
    EXPECT_EQ(Standing(other), want(0, 0, 0, 0)) << "another player's own";

    server->Stop();
    Start(ClockOpts());
    EXPECT_EQ(Standing(uid), want(811, 811, 1311, 1311)) << "kept across a restart";
    now = start + length + pause + 1;
    EXPECT_EQ(Standing(uid), want(0, 0, 0, 0)) << "the next tournament starts from nothing";
}

// The session reply after a session's end is lost and the game sends the request again: the
// session stays out of the scores of that reply too, so the game, which adds the session it
// ended to each reply its end window gets, counts it once. The game's next events or a new
// start's user-state request show that it has the reply; from then on the replies hold it. Two
// ends before one reply are both left out.
TEST_F(TournamentClockFixture, ASessionReplyLostAfterASessionsEndLosesNothingAndCountsNothingTwice) {
    const std::string uid = std::to_string(Login("win_auto_lost_reply"));
    auto want = [&](int best, int bestHeld, int total, int totalHeld) {
        return std::vector<int>{best, SamplePlace(1, bestHeld), total, SamplePlace(2, totalHeld)};
    };
    Session(uid, now, 700);
    Standing(uid);
    NextEvents(uid);
    now += 600;
    Session(uid, now, 900);
    Standing(uid);  // its answer lost on the way
    EXPECT_EQ(Standing(uid), want(700, 900, 700, 1600)) << "sent again: the game adds 900 itself";
    EXPECT_EQ(Standing(uid), want(700, 900, 700, 1600)) << "asked again while the end window is open";
    Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}");
    EXPECT_EQ(Standing(uid), want(900, 900, 1600, 1600)) << "the game started again: nothing to add";

    now += 600;
    Session(uid, now, 100, 2);
    now += 600;
    Session(uid, now, 50, 3);
    EXPECT_EQ(Standing(uid), want(900, 900, 1600, 1750));
    NextEvents(uid);
    EXPECT_EQ(Standing(uid), want(900, 900, 1750, 1750));
}

// One ranking answers everything: the session's places are the places of the player's rows on
// the leaderboards (type 1 the best session, type 2 all sessions), which hold the player's user
// id among the sample players in score order, and a finished tournament's places are the same.
// The part around the player (offset -1) holds the player's row; the friends' boards rank the
// player among the friends.
TEST_F(TournamentClockFixture, TheSessionsPlacesAreThePlayersRowsOnTheLeaderboards) {
    int top = 0, tie = 0;
    for (const auto& t : tables["tables"])
        if (t["type"].asInt() == 1 && t["friends"].asInt() == 0)
            for (const auto& r : t["rows"]) top = std::max(top, r["score"].asInt());
    for (const auto& t : tables["tables"])
        if (t["type"].asInt() == 1 && t["friends"].asInt() == 0 && t["rows"].size() > 3) tie = t["rows"][3]["score"].asInt();
    ASSERT_GT(tie, 0);
    const long long start = SessionStart();
    const struct Case {
        const char* what;
        std::vector<int> sessions;
    } cases[] = {
        {"one session of a few thousand", {3116}},
        {"two sessions", {3116, 2000}},
        {"above every sample player", {top + 1}},
        {"as much as a sample player", {tie}},
    };
    std::vector<std::pair<std::string, std::vector<int>>> played;
    for (const Case& c : cases) {
        const std::string uid = std::to_string(Login(std::string("win_auto_rank_") + c.what));
        int id = 0;
        for (int score : c.sessions) {
            ++id;
            Session(uid, now + 400 * id, score, id);
        }
        Standing(uid);  // the reply after the end, to which the game adds the session itself
        NextEvents(uid);
        const std::vector<int> standing = Standing(uid);
        ASSERT_EQ(standing[0], *std::max_element(c.sessions.begin(), c.sessions.end())) << c.what;
        for (int board : {1, 2}) {
            const int score = board == 1 ? standing[0] : standing[2], place = board == 1 ? standing[1] : standing[3];
            EXPECT_EQ(place, SamplePlace(board, score)) << c.what << ", board " << board;
            const Json::Value reply = Command(R"({"cmd":8,"platform":"pc_ad","data":{"user_id":)" + uid +
                                              R"(,"type":)" + std::to_string(board) +
                                              R"(,"limit":7,"offset":-1,"friends":0}})");
            EXPECT_EQ(reply["player"]["position"].asInt(), place) << c.what;
            EXPECT_EQ(reply["player"]["score"].asInt(), score) << c.what;
            const Json::Value& list = reply["list"];
            ASSERT_FALSE(list.empty()) << c.what;
            int mine = 0;
            for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
                EXPECT_EQ(list[i]["position"].asInt(), reply["offset"].asInt() + static_cast<int>(i)) << c.what;
                if (i > 0) EXPECT_GE(list[i - 1]["score"].asInt(), list[i]["score"].asInt()) << c.what;
                if (list[i]["user_id"].asInt() == std::stoi(uid)) {
                    ++mine;
                    EXPECT_EQ(list[i]["position"].asInt(), place) << c.what;
                    EXPECT_EQ(list[i]["score"].asInt(), score) << c.what;
                }
            }
            EXPECT_EQ(mine, 1) << c.what << ": the player's row is in the part around it";
            EXPECT_EQ(reply["count"].asInt(), SamplePlace(board, std::numeric_limits<int>::min()) + 1) << c.what;

            const Json::Value friends = Command(R"({"cmd":8,"platform":"pc_ad","data":{"user_id":)" + uid +
                                                R"(,"type":)" + std::to_string(board) +
                                                R"(,"limit":100,"offset":0,"friends":1}})");
            int friendRows = 0, mineAmongFriends = 0;
            for (const auto& row : friends["list"]) {
                if (row["user_id"].asInt() == std::stoi(uid)) ++mineAmongFriends;
                else friendRows += row["is_friend"].asInt();
            }
            EXPECT_EQ(mineAmongFriends, 1) << c.what;
            EXPECT_EQ(friendRows + 1, friends["count"].asInt()) << c.what << ": the others are friends";
        }
        played.emplace_back(uid, standing);
    }
    now = start + length + 1;
    for (const auto& [uid, standing] : played) {
        const Json::Value results = Results(uid);
        ASSERT_EQ(results.size(), 1u) << results;
        EXPECT_EQ(results[0]["positions"], Parse(R"([{"type": 1, "position": )" + std::to_string(standing[1]) +
                                                 R"(}, {"type": 2, "position": )" + std::to_string(standing[3]) + "}]"));
    }
}

// The NEW badge and the promotion, per player: a tournament is new until the player saw it
// (event 133), and new again when the next one begins; the promotion, once seen (event 134),
// stays seen, and while no tournament runs it counts as seen (nothing to promote). Both are
// kept across a restart.
TEST_F(TournamentClockFixture, ATournamentIsNewUntilSeenAndItsPromotionShowsOnce) {
    const std::string uid = std::to_string(Login("win_auto_seen"));
    const std::string other = std::to_string(Login("win_auto_seen_other"));
    auto isNew = [&](const std::string& id) {
        return Command(R"({"cmd":7,"platform":"pc_ad","data":{"user_id":)" + id + "}}")["tournament_is_new"].asInt();
    };
    auto promoSeen = [&](const std::string& id) {
        const Json::Value state = Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + id + "}}");
        return state["flags"]["tournament_promo_show"].asInt();
    };
    const long long start = SessionStart();
    EXPECT_EQ(isNew(uid), 1);
    EXPECT_EQ(promoSeen(uid), 0);
    Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[{"cmd":133,"created":)" +
            std::to_string(now) + R"(,"data":{}},{"cmd":134,"created":)" + std::to_string(now) + R"(,"data":{}}]}})");
    EXPECT_EQ(isNew(uid), 0);
    EXPECT_EQ(promoSeen(uid), 1);
    EXPECT_EQ(isNew(other), 1) << "another player has not seen it";
    EXPECT_EQ(promoSeen(other), 0);

    server->Stop();
    Start(ClockOpts());
    EXPECT_EQ(isNew(uid), 0) << "kept across a restart";
    EXPECT_EQ(promoSeen(uid), 1);

    now = start + length + 1;
    EXPECT_EQ(promoSeen(other), 1) << "no tournament runs in the pause: no promotion";
    now = start + length + pause;
    EXPECT_EQ(isNew(uid), 1) << "the next tournament is new";
    EXPECT_EQ(promoSeen(uid), 1) << "the promotion was seen";
    EXPECT_EQ(promoSeen(other), 0);
}

// Base command 4 as the game sends it: a real pack (action 0) or an offer (action 1).
std::string PurchaseJson(const std::string& uid, const std::string& key, int dictId, int action = 0, int actionType = -2) {
    return R"({"cmd":4,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"dict_id":)" + std::to_string(dictId) +
           R"(,"key":")" + key + R"(","product_id":"p","purchase":{"signature":")" + key +
           R"(","response":"r"},"action":)" + std::to_string(action) + R"(,"actionType":)" + std::to_string(actionType) +
           "}}";
}

// A purchase key is taken once: the command sent again with that key by the same account (the
// same pack, another pack, after a restart) answers as the first did and credits nothing; a
// new key credits. The file keeps digests, not the keys.
TEST_F(ServerFixture, APurchaseKeyIsTakenOnceAndAnsweredAsTheFirstTime) {
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    server->Stop();
    Start(o);
    const std::string uid = std::to_string(Login("buyer"));
    auto real = [&](const std::string& id) {
        return server->Account(std::stoi(id))["state"]["cash"]["real_money"].asInt();
    };
    const Json::Value first = Command(PurchaseJson(uid, "tok-1", 4));
    EXPECT_EQ(first, Parse(R"({"success":true,"action":0,"action_type":-2,"dict_id":4})"));
    EXPECT_EQ(real(uid), 40);
    EXPECT_EQ(Command(PurchaseJson(uid, "tok-1", 4)), first);
    EXPECT_EQ(Command(PurchaseJson(uid, "tok-1", 6)), first) << "the key, not the pack, names the purchase";
    EXPECT_EQ(real(uid), 40);
    server->Stop();
    Start(o);
    EXPECT_EQ(Command(PurchaseJson(uid, "tok-1", 4)), first);
    EXPECT_EQ(real(uid), 40) << "taken keys are kept across a restart";
    Command(PurchaseJson(uid, "tok-2", 4));
    EXPECT_EQ(real(uid), 80) << "a new key credits";
    EXPECT_EQ(dir.read("accounts.json").find("tok-"), std::string::npos);
}

// The taken purchase keys are bounded: past the cap the oldest is dropped, with a line on
// stderr, and the newest stay taken across a restart (sent again, they credit nothing); the
// dropped one is no longer known, so sent again it credits again.
TEST_F(ServerFixture, TakenPurchaseKeysAreKeptUpToTheirCapTheOldestDroppedAndLogged) {
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    o.purchaseKeysKept = 3;
    server->Stop();
    Start(o);
    const std::string uid = std::to_string(Login("buyer"));
    const auto real = [&] { return server->Account(std::stoi(uid))["state"]["cash"]["real_money"].asInt(); };
    const auto kept = [&] { return Parse(dir.read("accounts.json"))["purchase_keys"].size(); };
    for (const char* key : {"tok-1", "tok-2", "tok-3"}) ASSERT_EQ(Command(PurchaseJson(uid, key, 4))["success"], true);
    EXPECT_EQ(kept(), 3u);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Command(PurchaseJson(uid, "tok-4", 4))["success"], true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("more than 3 purchase keys kept: the oldest (taken 1) dropped"), std::string::npos) << log;
    EXPECT_EQ(kept(), 3u);
    EXPECT_EQ(real(), 160);
    server->Stop();
    Start(o);
    for (const char* key : {"tok-2", "tok-3", "tok-4"}) EXPECT_EQ(Command(PurchaseJson(uid, key, 4))["success"], true);
    EXPECT_EQ(real(), 160) << "the newest keys stay taken";
    EXPECT_EQ(kept(), 3u);
    testing::internal::CaptureStderr();
    Command(PurchaseJson(uid, "tok-1", 4));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(real(), 200) << "the dropped key is no longer known";
    EXPECT_EQ(kept(), 3u);
}

// A roulette slot's upgrade is paid as the game pays it: a spin lands a buff at level 1 for
// nothing, an upgrade raises the slot's buff a level at that level's real (3 for level 2, 8 for
// level 3 in the shipped roulette), and an upgrade of a buff the slot does not hold was paid
// from level 1. The same events sent again (the answer lost) pay nothing more; a new landing
// of the same buff is free again. The slots and the real are kept across a restart.
TEST_F(ServerFixture, ARouletteUpgradeIsPaidAtItsLevelsRealOnceAndKept) {
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    server->Stop();
    Start(o);
    const std::string uid = std::to_string(Login("win_auto_upgrade"));
    ASSERT_EQ(Command(PurchaseJson(uid, "tok-real", 4))["success"], true);
    auto state = [&] { return Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}"); };
    auto real = [&] {
        const Json::Value s = state();
        return s["cash"]["real_game"].asInt() + s["cash"]["real_money"].asInt();
    };
    ASSERT_EQ(real(), 40);
    auto slot = [](int created, int pos, int dict, int level) {
        return R"({"cmd":128,"created":)" + std::to_string(created) + R"(,"data":{"pos":)" + std::to_string(pos) +
               R"(,"dict_id":)" + std::to_string(dict) + R"(,"level":)" + std::to_string(level) + "}}";
    };
    const struct Step {
        std::string events;
        int real;
        const char* slots;
        const char* what;
    } steps[] = {
        {slot(1, 1, 4, 1) + "," + slot(1, 2, 7, 1) + "," + slot(1, 3, 2, 1), 40,
         R"([{"pos":1,"dict_id":4,"level":1},{"pos":2,"dict_id":7,"level":1},{"pos":3,"dict_id":2,"level":1}])",
         "three landings are free"},
        {slot(2, 1, 4, 2), 37, nullptr, "level 2 costs 3"},
        {slot(1, 1, 4, 1) + "," + slot(2, 1, 4, 2), 37, nullptr, "the landing and the upgrade sent again"},
        {slot(3, 1, 4, 3), 29, nullptr, "level 3 costs 8"},
        {slot(3, 1, 4, 3), 29, nullptr, "the upgrade sent again"},
        {slot(4, 1, 4, 4), 29, nullptr, "no level 4: nothing to pay"},
        {slot(5, 2, 5, 2), 26, nullptr, "an upgrade of a buff the slot did not hold, from level 1"},
        {slot(6, 3, 2, 3), 15, nullptr, "two levels at once"},
        {slot(7, 3, 2, 1), 15, nullptr, "a new landing of the same buff"},
    };
    for (const Step& step : steps) {
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[)" + step.events + "]}}");
        EXPECT_EQ(real(), step.real) << step.what;
        if (step.slots) {
            EXPECT_EQ(Slots(state()["tournament_roulette"]), Parse(step.slots)) << step.what;
        }
    }
    const Json::Value slots = Slots(state()["tournament_roulette"]);
    EXPECT_EQ(slots, Parse(R"([{"pos":1,"dict_id":4,"level":4},{"pos":2,"dict_id":5,"level":2},
                               {"pos":3,"dict_id":2,"level":1}])"));
    server->Stop();
    Start(o);
    EXPECT_EQ(real(), 15) << "kept across a restart";
    EXPECT_EQ(Slots(state()["tournament_roulette"]), slots);
}

// The tournament's other gems and the award progress it makes, as the game counts them: a
// spin again (129) and a skipped wait for the next session (131) cost their constants; every
// gem spent counts for the gems-spent award (type 6) and every session's end, once, for the
// sessions-played award (type 12), kept under the id of the last entry of the award's type.
TEST_F(ServerFixture, TheTournamentsGemsAndAwardProgressAreKept) {
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    server->Stop();
    Start(o);
    const std::string uid = std::to_string(Login("win_auto_tournament_gems"));
    ASSERT_EQ(Command(PurchaseJson(uid, "tok-gems", 4))["success"], true);
    const Json::Value dicts = Parse(mwk_test::readFile(mwk_test::sourceDir() / "data/server/dicts.json"));
    int respin = 0, skip = 0, spentAward = 0, playedAward = 0;
    for (const auto& c : dicts["constants"]) {
        if (c["key"] == "tournament_roulette_real") respin = c["value"].asInt();
        if (c["key"] == "tournament_start_real") skip = c["value"].asInt();
    }
    for (const auto& a : dicts["awards"]) {
        if (a["type"].asInt() == 6) spentAward = a["id"].asInt();
        if (a["type"].asInt() == 12) playedAward = a["id"].asInt();
    }
    ASSERT_GT(respin, 0);
    ASSERT_GT(skip, 0);
    ASSERT_GT(spentAward, 0);
    ASSERT_GT(playedAward, 0);
    const std::string events = R"({"cmd":129,"created":10,"data":{}},{"cmd":131,"created":11,"data":{}},
        {"cmd":128,"created":12,"data":{"pos":1,"dict_id":4,"level":1}},
        {"cmd":128,"created":13,"data":{"pos":1,"dict_id":4,"level":2}},
        {"cmd":130,"created":14,"data":{"tournament_id":1,"session_id":"1","duration":0,"score":0}},
        {"cmd":130,"created":300,"data":{"tournament_id":1,"session_id":"1","duration":286,"score":40}})";
    Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[)" + events + "]}}");
    auto check = [&](const char* when) {
        const Json::Value state = Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}");
        EXPECT_EQ(state["cash"]["real_game"].asInt() + state["cash"]["real_money"].asInt(), 40 - respin - skip - 3)
            << when;
        std::map<int, int> progress;
        for (const auto& a : state["awards"]) progress[a["award_id"].asInt()] = a["count"].asInt();
        EXPECT_EQ(progress[spentAward], respin + skip + 3) << when;
        EXPECT_EQ(progress[playedAward], 1) << when;
    };
    check("applied");
    // The end sent again (its answer lost) counts nothing more.
    Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[
        {"cmd":130,"created":300,"data":{"tournament_id":1,"session_id":"1","duration":286,"score":40}}]}})");
    check("the end sent again");
    server->Stop();
    Start(o);
    check("after a restart");
}

// A purchase the server cannot credit is answered with an error the game shows ("Server
// error (code).") and leaves the account file as it was: one without a key (missing, empty
// or not a text; each sent twice, as keyless purchases would all look alike), one whose key
// another account took first, one for a user the server does not know. The owner of a key
// still gets its first answer, and the refused account can still buy with a key of its own.
TEST_F(ServerFixture, APurchaseWithoutAKeyOrWithAnotherAccountsKeyIsRefusedAndCreditsNothing) {
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    server->Stop();
    Start(o);
    const std::string owner = std::to_string(Login("owner")), other = std::to_string(Login("other"));
    const Json::Value first = Command(PurchaseJson(owner, "tok-1", 4));
    ASSERT_EQ(first["success"], true);
    const Json::Value before = Parse(dir.read("accounts.json"));
    std::string keyless = PurchaseJson(other, "", 4);
    keyless.replace(keyless.find(R"("key":"",)"), 9, "");
    ASSERT_EQ(keyless.find("\"key\""), std::string::npos);
    std::string numberKey = PurchaseJson(other, "", 4);
    numberKey.replace(numberKey.find(R"("key":"")"), 8, R"("key":7)");
    const struct Case {
        const char* name;
        std::string json;
        int code;
    } cases[] = {
        {"no key", keyless, 400},
        {"an empty key", PurchaseJson(other, "", 4), 400},
        {"a key that is not a text", numberKey, 400},
        {"another account's key", PurchaseJson(other, "tok-1", 4), 409},
        {"an unknown user", PurchaseJson("424242", "tok-2", 4), 404},
    };
    for (const Case& c : cases)
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const Json::Value answer = Command(c.json);
            EXPECT_EQ(answer["error"], 1) << c.name << ", attempt " << attempt << ": " << answer;
            EXPECT_EQ(answer["code"], c.code) << c.name;
            EXPECT_TRUE(answer["message"].isString()) << c.name;
            EXPECT_FALSE(answer.isMember("success")) << c.name;
            EXPECT_EQ(Parse(dir.read("accounts.json")), before) << c.name << ": nothing credited, no key taken";
        }
    EXPECT_EQ(Command(PurchaseJson(owner, "tok-1", 6)), first) << "the key's owner is answered as the first time";
    EXPECT_EQ(Command(PurchaseJson(other, "tok-3", 4))["success"], true);
    const Json::Value after = Parse(dir.read("accounts.json"));
    for (const Json::Value& a : after["accounts"])
        EXPECT_EQ(a["state"]["cash"]["real_money"].asInt(), 40) << "each account bought one pack: " << a["value"];
    EXPECT_EQ(after["purchase_keys"].size(), 2u);
    const std::string log = dir.read("requests.log");
    EXPECT_NE(log.find("refused: key of another account"), std::string::npos) << "the refusals are logged";
}

// The accounts file cannot be written (a folder stands where its new copy goes, which stops
// root too): the purchase is refused with an error that may pass, nothing of it stays in
// memory or on disk, and once the file can be written the same key buys as a new one.
TEST_F(ServerFixture, APurchaseThatCannotBeWrittenIsRefusedAndCreditsNothing) {
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    server->Stop();
    Start(o);
    const int id = Login("buyer");
    const std::string uid = std::to_string(id);
    const std::string fileBefore = dir.read("accounts.json");
    const Json::Value accountBefore = server->Account(id);
    std::filesystem::create_directory(dir / "accounts.json.tmp");
    for (const std::string& json : {PurchaseJson(uid, "tok-1", 4), PurchaseJson(uid, "tok-2", 0, 1, 0)}) {
        const Json::Value answer = Command(json);
        EXPECT_EQ(answer["error"], 1) << json << ": " << answer;
        EXPECT_EQ(answer["code"], 503) << json;
        EXPECT_FALSE(answer.isMember("success")) << json;
        EXPECT_EQ(server->Account(id), accountBefore) << json << ": nothing credited, no offer ended";
        EXPECT_EQ(dir.read("accounts.json"), fileBefore) << json;
    }
    EXPECT_EQ(Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}")["cash"]["real_money"], 0);
    EXPECT_NE(dir.read("requests.log").find("not written"), std::string::npos) << "the refusal is logged";

    std::filesystem::remove(dir / "accounts.json.tmp");
    EXPECT_EQ(Command(PurchaseJson(uid, "tok-1", 4))["success"], true) << "the key was not taken";
    EXPECT_EQ(server->Account(id)["state"]["cash"]["real_money"].asInt(), 40);
    server->Stop();
    Start(o);
    EXPECT_EQ(Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}")["cash"]["real_money"], 40);
}

// A login or an event batch the accounts file cannot keep is refused as a server error (the
// game sends it again), and nothing of it stays: no new account, no session counted, no event
// applied. Once the file can be written, the same requests pass and are kept.
TEST_F(ServerFixture, ALoginOrAnEventBatchThatCannotBeWrittenIsRefusedAndKeepsNothing) {
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    server->Stop();
    Start(o);
    const int id = Login("player");
    const std::string uid = std::to_string(id);
    const std::string fileBefore = dir.read("accounts.json");
    const Json::Value accountBefore = server->Account(id);
    const std::string events = R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid +
                               R"(,"list":[{"cmd":113,"created":2,"data":{"tutorial_step":4}}]}})";
    const std::string newLogin = R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":"newcomer"}})";
    const std::string again = R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":"player"}})";
    std::filesystem::create_directory(dir / "accounts.json.tmp");
    for (const std::string& json : {events, newLogin, again}) {
        const Json::Value answer = Command(json);
        EXPECT_EQ(answer["error"], 1) << json << ": " << answer;
        EXPECT_EQ(answer["code"], 503) << json;
        EXPECT_FALSE(answer.isMember("user_id")) << json;
        EXPECT_EQ(server->Account(id), accountBefore) << json << ": nothing applied, no session counted";
        EXPECT_EQ(dir.read("accounts.json"), fileBefore) << json;
    }
    EXPECT_NE(dir.read("requests.log").find("events not written"), std::string::npos) << "the refusal is logged";

    std::filesystem::remove(dir / "accounts.json.tmp");
    EXPECT_EQ(Command(events), Json::Value(Json::objectValue));
    const int newcomer = Command(newLogin)["user_id"].asInt();
    EXPECT_GT(newcomer, id) << "the refused login took no id";
    EXPECT_EQ(Login("player"), id);
    server->Stop();
    Start(o);
    EXPECT_EQ(Login("newcomer"), newcomer);
    EXPECT_EQ(Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}")["user"]["tutorial_step"].asString(),
              "4");
}

// A next id that names an account already there (an older or hand-edited file) gives new
// accounts the next free ids instead; past the last id they are still refused.
TEST_F(ServerFixture, ANextIdInUseGivesNewAccountsTheNextFreeIds) {
    constexpr int kMax = std::numeric_limits<int>::max();
    const struct Case {
        int nextId;
        std::vector<int> existing;
        std::vector<int> given;  // to three new logins; 0: refused
    } cases[] = {
        {1001, {1001, 1002}, {1003, 1004, 1005}},
        {5, {1001, 5, 7}, {6, 8, 9}},
        {kMax - 1, {kMax - 1}, {kMax, 0, 0}},
    };
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    for (const Case& c : cases) {
        Json::Value file;
        file["next_id"] = c.nextId;
        file["accounts"] = Json::Value(Json::arrayValue);
        for (int id : c.existing) {
            Json::Value a;
            a["type"] = "unknown";
            a["value"] = "old-" + std::to_string(id);
            a["user_id"] = id;
            a["state"] = Json::Value(Json::objectValue);
            file["accounts"].append(a);
        }
        WriteJson(o.accountFile, file);
        server->Stop();
        Start(o);
        for (std::size_t i = 0; i < c.given.size(); ++i) {
            const std::string json =
                R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":"new-)" + std::to_string(i) + "\"}}";
            const Json::Value answer = Command(json);
            if (c.given[i] == 0) EXPECT_EQ(answer["code"], 503) << c.nextId << ", login " << i << ": " << answer;
            else EXPECT_EQ(answer["user_id"], c.given[i]) << c.nextId << ", login " << i << ": " << answer;
        }
        for (int id : c.existing) EXPECT_EQ(Login("old-" + std::to_string(id)), id) << "still its own account";
        server->Stop();
        const Json::Value kept = Parse(dir.read("accounts.json"));
        std::vector<int> ids;
        for (const Json::Value& a : kept["accounts"]) ids.push_back(a["user_id"].asInt());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << c.nextId << ": no id twice";
        EXPECT_EQ(ids.size(), c.existing.size() + std::count_if(c.given.begin(), c.given.end(), [](int g) { return g; }));
    }
}

// Ids run up to the largest int: once the last one is given, a new login is refused with an
// error and no account is made, while the accounts already there still log in.
TEST_F(ServerFixture, NewAccountsPastTheLastIdAreRefusedNeverGivenAnIdInUse) {
    constexpr int kMax = std::numeric_limits<int>::max();
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    WriteJson(o.accountFile, Parse(R"({"next_id":)" + std::to_string(kMax - 1) + R"(,"accounts":[]})"));
    server->Stop();
    Start(o);
    EXPECT_EQ(Login("first"), kMax - 1);
    EXPECT_EQ(Login("last"), kMax);
    const std::string json = R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":"late"}})";
    const Json::Value answer = Command(json);
    EXPECT_EQ(answer["error"], 1) << json << ": " << answer;
    EXPECT_EQ(answer["code"], 503) << json;
    EXPECT_FALSE(answer.isMember("user_id")) << json;
    // A look-up of a login makes no account: it names nobody, and is no error.
    EXPECT_EQ(Command(R"({"cmd":11,"data":{"type":"unknown","value":"later"},"platform":"pc_ad"})"), Parse("{}"));
    EXPECT_EQ(Login("first"), kMax - 1);
    EXPECT_EQ(Login("last"), kMax);
    server->Stop();
    const Json::Value file = Parse(dir.read("accounts.json"));
    ASSERT_EQ(file["accounts"].size(), 2u) << file;
    EXPECT_EQ(file["accounts"][0]["user_id"].asInt(), kMax - 1);
    EXPECT_EQ(file["accounts"][1]["user_id"].asInt(), kMax);
    Start(o);
    EXPECT_EQ(Command(R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":"late"}})")["code"], 503)
        << "still refused after a restart";
}

// Every credit stops at the largest int, as the game's own counters do: a pack, an offer
// (real, keys, boosters), the daily bonus, a won level's petcoins and stars, stickers and
// the session count, on an account a few units below it. UBSan watches the sums.
TEST_F(ServerFixture, EveryCreditStopsAtTheLargestInt) {
    constexpr int kMax = std::numeric_limits<int>::max();
    auto o = Opts();
    o.accountFile = dir / "accounts.json";
    server->Stop();
    Start(o);
    const int id = Login("rich");
    const std::string uid = std::to_string(id);
    auto events = [&](const std::string& list) {
        Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid + R"(,"list":[)" + list + "]}}");
    };
    // Stocks and a sticker to grow later.
    Command(PurchaseJson(uid, "k0", 0, 1, 0));
    events(R"({"cmd":136,"created":1,"data":{"list":[{"sticker_id":4,"count":1}]}})");
    server->Stop();
    Json::Value file = Parse(dir.read("accounts.json"));
    for (Json::Value& a : file["accounts"]) {
        if (a["user_id"].asInt() != id) continue;
        Json::Value& s = a["state"];
        for (const char* k : {"real_money", "petcoins_money", "real_game", "petcoins_game", "stars"})
            s["cash"][k] = kMax - 2;
        ASSERT_EQ(s["stocks"].size(), 2u);
        for (Json::Value& stock : s["stocks"]) stock["count"] = kMax - 1;
        s["stickers"][0]["count"] = kMax - 1;
        s["counts"]["session_number"] = kMax;
        // Day 2 taken and over: day 3's bonus (3 real) is the one to take.
        s["daily_bonus"]["last_day"] = 2;
        s["daily_bonus"]["accepted"] = 1;
        s["daily_bonus"]["next_day"] = Json::Int64(std::time(nullptr) - 60);
    }
    WriteJson(dir / "accounts.json", file);
    Start(o);
    EXPECT_EQ(Login("rich"), id);
    Command(PurchaseJson(uid, "k1", 2));
    Command(PurchaseJson(uid, "k2", 0, 1, 0));
    events(R"({"cmd":124,"created":)" + std::to_string(std::time(nullptr)) + R"(,"data":{}},
              {"cmd":110,"created":2,"data":{"stats":{},"accelerators":[],"animals":[],"mission_id":1,"level":3,"petcoins":50}},
              {"cmd":136,"created":3,"data":{"list":[{"sticker_id":4,"count":5}]}})");
    const Json::Value state = server->Account(id)["state"];
    EXPECT_EQ(state["daily_bonus"]["last_day"].asInt(), 3) << "the bonus was taken";
    for (const char* k : {"real_money", "petcoins_money", "real_game", "petcoins_game", "stars"})
        EXPECT_EQ(state["cash"][k].asInt(), kMax) << k;
    for (const Json::Value& stock : state["stocks"]) EXPECT_EQ(stock["count"].asInt(), kMax) << stock;
    EXPECT_EQ(state["stickers"][0]["count"].asInt(), kMax);
    EXPECT_EQ(state["counts"]["session_number"].asInt(), kMax);
}


// Accounts on a clock the test sets, kept in a file, with the shipped lives constants.
struct AccountClockFixture : ServerFixture {
    static constexpr long long kStart = 1'800'000'000;
    std::atomic<long long> now{kStart};
    int lifeMax = 0, lifeTime = 0;
    Json::Value dicts;

    game_server::Options ClockOpts() {
        game_server::Options o = Opts();
        o.clock = [this] { return now.load(); };
        o.accountFile = dir / "accounts.json";
        return o;
    }
    void SetUp() override {
        dicts = Parse(mwk_test::readFile(mwk_test::sourceDir() / "data/server/dicts.json"));
        for (const auto& c : dicts["constants"]) {
            if (c["key"] == "life_max") lifeMax = c["value"].asInt();
            if (c["key"] == "life_time") lifeTime = c["value"].asInt();
        }
        ASSERT_GT(lifeMax, 2);
        ASSERT_GT(lifeTime, 0);
        Start(ClockOpts());
    }
    void Restart() {
        server->Stop();
        Start(ClockOpts());
    }
    // id: the batch's "batch_id" ("": none).
    std::string BatchJson(const std::string& uid, const std::string& events, const std::string& id = "") {
        return R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid +
               (id.empty() ? "" : R"(,"batch_id":")" + id + "\"") + R"(,"list":[)" + events + "]}}";
    }
    Json::Value State(const std::string& uid) {
        return Command(R"({"cmd":2,"platform":"pc_ad","data":{"user_id":)" + uid + "}}");
    }
    static std::string Lost(long long created) {
        return R"({"cmd":110,"created":)" + std::to_string(created) +
               R"(,"data":{"stats":{},"accelerators":[],"animals":[],"mission_id":7,"level":0,"petcoins":2}})";
    }
    static int Real(const Json::Value& state) {
        return state["cash"]["real_game"].asInt() + state["cash"]["real_money"].asInt();
    }
};

// Lives and their clock as the game keeps them: a loss from full starts the clock, a life
// comes back each life_time from it until full, a loss after lives came back counts from
// them. What a login reads after a restart is what the game showed: the same lives and the
// same time of the last life.
TEST_F(AccountClockFixture, LivesAndTheirClockAreTheGamesAcrossRestarts) {
    const std::string uid = std::to_string(Login("win_auto_lives"));
    const long long t = kStart, L = lifeTime;
    const int max = lifeMax;
    const struct Step {
        std::string events;
        long long read;
        int lives;
        long long last;
        const char* what;
    } steps[] = {
        {Lost(t + 100), t + 100 + L - 1, max - 1, t + 100, "a loss from full starts the clock"},
        {"", t + 100 + L, max, t + 100 + L, "a life comes back after life_time"},
        {Lost(t + 5000) + "," + Lost(t + 5010), t + 5010, max - 2, t + 5000, "a second loss leaves the clock"},
        {Lost(t + 5000 + L + 20), t + 5000 + L + 20, max - 2, t + 5000 + L, "a loss after a life came back"},
        {"", t + 5000 + 3 * L + 1, max, t + 5000 + 3 * L, "one life each life_time until full"},
        {"", t + 5000 + 9 * L, max, t + 5000 + 3 * L, "full: the clock stands"},
        {Lost(t + 90000), t + 90000 + 1, max - 1, t + 90000, "the next loss from full starts it anew"},
    };
    for (const Step& step : steps) {
        if (!step.events.empty()) Command(BatchJson(uid, step.events));
        Restart();
        now = step.read;
        EXPECT_EQ(Login("win_auto_lives"), std::stoi(uid));
        const Json::Value cash = State(uid)["cash"];
        EXPECT_EQ(cash["life"].asInt(), step.lives) << step.what;
        EXPECT_EQ(cash["time_last_life_create"].asInt64(), step.last) << step.what;
    }
    // A read works the clock out for its answer alone: the file keeps the lives as the events
    // left them.
    now = t + 90000 + L;
    EXPECT_EQ(State(uid)["cash"]["life"].asInt(), max);
    Json::Value kept;
    const Json::Value file = Parse(dir.read("accounts.json"));
    for (const auto& a : file["accounts"])
        if (a["user_id"].asInt() == std::stoi(uid)) kept = a["state"]["cash"];
    EXPECT_EQ(kept["life"].asInt(), max - 1);
    EXPECT_EQ(kept["time_last_life_create"].asInt64(), t + 90000);
}

// An event created before the last state read (a batch sent again, a game clock a second
// behind) runs the lives' clock from what the events left to its own time: a loss created
// 10 s before the last life came back is a loss from one below full, and the next life
// comes a whole life_time after the one before it.
TEST_F(AccountClockFixture, AnEventCreatedBeforeAStateReadCountsFromTheLivesOfItsOwnTime) {
    const std::string uid = std::to_string(Login("win_auto_late_event"));
    const long long t = kStart + 100, L = lifeTime;
    Command(BatchJson(uid, Lost(t)));
    now = t + L + 5;
    const Json::Value read = State(uid)["cash"];
    ASSERT_EQ(read["life"].asInt(), lifeMax) << "the read sees the life that came back";
    ASSERT_EQ(read["time_last_life_create"].asInt64(), t + L);
    Command(BatchJson(uid, Lost(t + L - 10)));
    for (const bool restart : {false, true}) {
        if (restart) Restart();
        const Json::Value cash = State(uid)["cash"];
        EXPECT_EQ(cash["life"].asInt(), lifeMax - 1) << (restart ? "restarted" : "");
        EXPECT_EQ(cash["time_last_life_create"].asInt64(), t + L) << (restart ? "restarted" : "");
    }
    now = t + 2 * L - 1;
    EXPECT_EQ(State(uid)["cash"]["life"].asInt(), lifeMax - 1) << "not a second early";
    now = t + 2 * L;
    EXPECT_EQ(State(uid)["cash"]["life"].asInt(), lifeMax);
}

// The offers a won first level starts: the newbie offer for the first of the newbie
// missions, the kit offer for each kit mission, each ending its constant's time after the
// win. The user state and command 13 list them, a restart keeps them with their ends, a later
// win keeps a running offer's end and starts an ended one again, a bought offer ends and a
// win starts it anew. Other levels, other missions and lost levels start nothing.
TEST_F(AccountClockFixture, AWonFirstLevelStartsItsMissionsOffersAndARestartKeepsTheirEnds) {
    std::vector<int> newbie, kit;
    long long newbieTime = 0, kitTime = 0;
    for (const auto& c : dicts["constants"]) {
        if (c["key"] == "action_newbie_mission_ids")
            for (const auto& id : c["value"]) newbie.push_back(id.asInt());
        if (c["key"] == "action_kit_mission_ids")
            for (const auto& id : c["value"]) kit.push_back(id.asInt());
        if (c["key"] == "action_newbie_time") newbieTime = c["value"].asInt();
        if (c["key"] == "action_kit_time") kitTime = c["value"].asInt();
    }
    ASSERT_GE(newbie.size(), 2u);
    ASSERT_GE(kit.size(), 1u);
    ASSERT_GT(newbieTime, 0);
    ASSERT_GT(kitTime, 0);
    const std::string uid = std::to_string(Login("win_auto_offers"));
    const auto level = [&](int mission, int level, long long created) {
        Command(BatchJson(uid, R"({"cmd":110,"created":)" + std::to_string(created) +
                                   R"(,"data":{"stats":{},"accelerators":[],"animals":[],"mission_id":)" +
                                   std::to_string(mission) + R"(,"level":)" + std::to_string(level) + R"(,"petcoins":0}})"));
    };
    // type -> end_time, of the user state's offers; each type once.
    const auto offers = [&] {
        std::map<int, long long> out;
        const Json::Value actions = State(uid)["actions"];
        for (const auto& a : actions) {
            EXPECT_FALSE(out.count(a["type"].asInt())) << actions;
            EXPECT_FALSE(a.isMember("before_type")) << "an offer the game starts has none";
            out[a["type"].asInt()] = a["end_time"].asInt64();
        }
        EXPECT_EQ(Command(R"({"cmd":13,"data":{"user_id":)" + uid + R"(,"part":"actions"}})")["actions"], actions);
        return out;
    };
    const long long t = kStart;
    using Ends = std::map<int, long long>;
    level(newbie[1], 1, t);
    level(newbie[0], 2, t);
    level(newbie[0], 0, t);
    level(kit[0], 2, t);
    EXPECT_EQ(offers(), Ends{}) << "the second newbie mission, second levels and a loss start nothing";
    level(newbie[0], 1, t + 10);
    EXPECT_EQ(offers(), (Ends{{0, t + 10 + newbieTime}}));
    level(kit[0], 1, t + 20);
    Restart();
    EXPECT_EQ(offers(), (Ends{{0, t + 10 + newbieTime}, {1, t + 20 + kitTime}})) << "kept across a restart";
    level(newbie[0], 1, t + 10 + newbieTime - 1);
    EXPECT_EQ(offers(), (Ends{{0, t + 10 + newbieTime}, {1, t + 20 + kitTime}})) << "a running offer keeps its end";
    const long long again = t + 10 + newbieTime;
    level(newbie[0], 1, again);
    EXPECT_EQ(offers(), (Ends{{0, again + newbieTime}, {1, t + 20 + kitTime}})) << "an ended offer starts again";
    ASSERT_EQ(Command(PurchaseJson(uid, "offers-kit", 0, 1, 1))["success"], true);
    EXPECT_EQ(offers(), (Ends{{0, again + newbieTime}})) << "the kit offer bought";
    level(kit[0], 1, t + 30);
    EXPECT_EQ(offers(), (Ends{{0, again + newbieTime}, {1, t + 30 + kitTime}})) << "a win after the purchase";
}

// The days-in-a-row award counts the day whose daily bonus was taken (event 124), as the game
// sets it when it shows that day's bonus: day 1, the next day 2, and 1 again after a day
// missed; kept across a restart.
TEST_F(AccountClockFixture, TheDaysInARowAwardCountsTheDayOfTheBonusTaken) {
    int award = 0;
    for (const auto& a : dicts["awards"])
        if (a["type"].asInt() == 7) award = a["id"].asInt();
    ASSERT_NE(award, 0) << "the shipped awards have a days-in-a-row award";
    const std::string name = "win_auto_days";
    const int user = Login(name);
    EXPECT_EQ(Login(name), user) << "a second session: the bonus runs";
    const std::string uid = std::to_string(user);
    const struct {
        long long created;
        int day;
    } takes[] = {{kStart + 10, 1}, {kStart + 86400 + 10, 2}, {kStart + 2 * 86400 + 20, 3}, {kStart + 5 * 86400 + 100, 1}};
    for (const auto& take : takes) {
        Command(BatchJson(uid, R"({"cmd":124,"created":)" + std::to_string(take.created) + R"(,"data":{}})"));
        Restart();
        const Json::Value state = server->Account(user)["state"];
        EXPECT_EQ(state["daily_bonus"]["last_day"].asInt(), take.day) << take.created - kStart;
        int count = -1;
        for (const auto& a : state["awards"])
            if (a["award_id"].asInt() == award) count = a["count"].asInt();
        EXPECT_EQ(count, take.day) << take.created - kStart;
    }
}

// Lives and keys bought for real (event 111, the pack's id): the gems are spent and the lives
// (up to full; the pack of count -1 fills them) or keys are kept. An id that names a pack of
// both lists says nothing of what was bought and keeps nothing.
TEST_F(AccountClockFixture, LivesAndKeysBoughtForGemsAreKept) {
    const std::string uid = std::to_string(Login("win_auto_shop"));
    // Gems for every shipped pack.
    ASSERT_EQ(Command(PurchaseJson(uid, "tok-shop", 4))["success"], true);
    ASSERT_EQ(Command(PurchaseJson(uid, "tok-shop-2", 4))["success"], true);
    int real = Real(State(uid));
    Command(BatchJson(uid, Lost(kStart + 1) + "," + Lost(kStart + 2)));
    int lives = lifeMax - 2, keys = 0, packs = 0;
    for (const char* list : {"lifes", "petcoins"})
        for (const auto& pack : dicts["packages"][list]) {
            const int count = pack["count"].asInt();
            Command(BatchJson(uid, R"({"cmd":111,"created":)" + std::to_string(kStart + 3) + R"(,"data":{"dict_id":)" +
                                           std::to_string(pack["id"].asInt()) + "}}"));
            real -= pack["real"].asInt();
            if (std::string(list) == "lifes") lives = count == -1 ? lifeMax : std::min(lifeMax, lives + count);
            else keys += count;
            ++packs;
            Restart();
            const Json::Value state = State(uid);
            EXPECT_EQ(Real(state), real) << list << " pack " << pack;
            EXPECT_EQ(state["cash"]["life"].asInt(), lives) << list << " pack " << pack;
            EXPECT_EQ(state["cash"]["petcoins_money"].asInt(), keys) << list << " pack " << pack;
        }
    EXPECT_EQ(packs, 6) << "three packs of each list are shipped";
    EXPECT_GE(real, 0);
    EXPECT_EQ(lives, lifeMax);

    // Dictionaries whose lists share an id.
    mwk_test::TempDir data;
    CopyData(data);
    Json::Value shared = dicts;
    shared["packages"]["petcoins"][0]["id"] = shared["packages"]["lifes"][0]["id"];
    WriteJson(data / "server/dicts.json", shared);
    auto o = ClockOpts();
    o.dataDir = data.path();
    server->Stop();
    Start(o);
    EXPECT_EQ(Login("win_auto_shop"), std::stoi(uid));
    const Json::Value before = State(uid)["cash"];
    Command(BatchJson(uid, R"({"cmd":111,"created":)" + std::to_string(kStart + 4) + R"(,"data":{"dict_id":)" +
                                   std::to_string(shared["packages"]["lifes"][0]["id"].asInt()) + "}}"));
    EXPECT_EQ(State(uid)["cash"], before);
}

// The pack that fills the lives (count -1) costs what the game shows for it: its own price, or
// less when the cheapest lives packs that give the lives missing cost less (two lives short,
// the pack of two), whichever is less.
TEST_F(AccountClockFixture, TheFullLivesPackCostsNoMoreThanThePacksThatGiveTheLivesMissing) {
    const std::string uid = std::to_string(Login("win_auto_fill"));
    ASSERT_EQ(Command(PurchaseJson(uid, "tok-fill", 4))["success"], true);
    ASSERT_EQ(Command(PurchaseJson(uid, "tok-fill-2", 4))["success"], true);
    int fullId = -1, fullReal = 0;
    std::vector<std::pair<int, int>> packs;  // count, real
    for (const auto& pack : dicts["packages"]["lifes"])
        if (pack["count"].asInt() == -1) {
            fullId = pack["id"].asInt();
            fullReal = pack["real"].asInt();
        } else {
            packs.emplace_back(pack["count"].asInt(), pack["real"].asInt());
        }
    ASSERT_GE(fullId, 0) << "no pack fills the lives";
    ASSERT_EQ(packs.size(), 2u);
    // The least real of any mix of the two packs (up to `missing` of each) that gives `missing`.
    const auto cheapest = [&](int missing) {
        int best = INT_MAX;
        for (int a = 0; a <= missing; ++a)
            for (int b = 0; b <= missing; ++b)
                if (a * packs[0].first + b * packs[1].first >= missing)
                    best = std::min(best, a * packs[0].second + b * packs[1].second);
        return best;
    };
    long long t = kStart + 1;
    bool cheaperSeen = false;
    for (int missing = 1; missing <= lifeMax; ++missing) {
        std::string lost;
        for (int i = 0; i < missing; ++i) lost += (i ? "," : "") + Lost(t++);
        Command(BatchJson(uid, lost));
        ASSERT_EQ(State(uid)["cash"]["life"].asInt(), lifeMax - missing);
        const int before = Real(State(uid));
        Command(BatchJson(uid, R"({"cmd":111,"created":)" + std::to_string(t++) + R"(,"data":{"dict_id":)" +
                                       std::to_string(fullId) + "}}"));
        const Json::Value state = State(uid);
        const int want = std::min(fullReal, cheapest(missing));
        cheaperSeen = cheaperSeen || want < fullReal;
        EXPECT_EQ(before - Real(state), want) << missing << " lives missing";
        EXPECT_EQ(state["cash"]["life"].asInt(), lifeMax) << missing << " lives missing";
    }
    EXPECT_TRUE(cheaperSeen) << "the shipped packs never beat the full pack: the case is not met";
}

// A batch whose answer is lost (the fault applies it, then closes without an answer) and that
// the game sends again under its id changes the account once: the lost level takes one life,
// the skipped wait (131), the spin again (129), a booster pack (105) and a keys pack (111)
// charge their gems once. Between the first sending and the next come a state read and a
// second client of the account with a batch of its own, alike but under another id, and for
// one of the two plays a restart of the server: the second client's batch is applied, the
// first one's resends are not. A batch without an id is applied as it comes, twice when sent
// twice.
TEST_F(AccountClockFixture, ABatchIsAppliedOncePerIdAroundOtherCommandsAndRestarts) {
    game_server::Fault lose;
    ASSERT_TRUE(game_server::Fault::Parse("cmd:3 lose x1", lose));
    EXPECT_EQ(lose.kind, game_server::Fault::LoseAnswer);
    EXPECT_EQ(lose.count, 1);
    int respin = 0, skip = 0;
    for (const auto& c : dicts["constants"]) {
        if (c["key"] == "tournament_roulette_real") respin = c["value"].asInt();
        if (c["key"] == "tournament_start_real") skip = c["value"].asInt();
    }
    const Json::Value& booster = dicts["shops"]["accelerators"][0];
    const Json::Value& keys = dicts["packages"]["petcoins"][0];
    const int cost = respin + skip + booster["packs"][0]["price"].asInt() + keys["real"].asInt();
    ASSERT_GT(respin, 0);
    ASSERT_GT(skip, 0);
    const std::string events =
        Lost(kStart + 10) + R"(,{"cmd":131,"created":)" + std::to_string(kStart + 11) + R"(,"data":{}},)" +
        R"({"cmd":129,"created":)" + std::to_string(kStart + 12) + R"(,"data":{}},)" +
        R"({"cmd":105,"created":)" + std::to_string(kStart + 13) + R"(,"data":{"building_type":)" +
        std::to_string(booster["building_type"].asInt()) + R"(,"dict_id":)" + std::to_string(booster["id"].asInt()) +
        R"(,"level":1,"for_real":0,"pack_count":)" + std::to_string(booster["packs"][0]["count"].asInt()) + "}}," +
        R"({"cmd":111,"created":)" + std::to_string(kStart + 14) + R"(,"data":{"dict_id":)" +
        std::to_string(keys["id"].asInt()) + "}}";
    for (const bool restart : {false, true}) {
        const std::string name = restart ? "win_auto_lost_restart" : "win_auto_lost";
        const std::string uid = std::to_string(Login(name));
        ASSERT_EQ(Command(PurchaseJson(uid, name + "-1", 4))["success"], true);
        ASSERT_EQ(Command(PurchaseJson(uid, name + "-2", 6))["success"], true);
        ASSERT_EQ(Command(PurchaseJson(uid, name + "-3", 6))["success"], true);
        const int real = Real(State(uid));
        ASSERT_GE(real, 4 * cost);
        ASSERT_GE(lifeMax, 4);
        auto check = [&](int times, const char* when) {
            const Json::Value state = server->Account(std::stoi(uid))["state"];
            EXPECT_EQ(state["cash"]["life"].asInt(), lifeMax - times) << when << (restart ? ", restarted" : "");
            EXPECT_EQ(Real(state), real - times * cost) << when << (restart ? ", restarted" : "");
            EXPECT_EQ(state["cash"]["petcoins_money"].asInt(), times * keys["count"].asInt()) << when;
            ASSERT_EQ(state["stocks"].size(), 1u) << when;
            EXPECT_EQ(state["stocks"][0]["count"].asInt(), times * booster["packs"][0]["count"].asInt()) << when;
        };
        const std::string batch = BatchJson(uid, events, "1800000000.41.1");
        server->AddFault(lose);
        EXPECT_FALSE(Get(server->Port(), "/game?data=" + Escape(batch) + "&sig=" + GameServer::Sign(batch, kSig)).received)
            << "the answer is lost";
        check(1, "applied, its answer lost");
        State(uid);
        EXPECT_EQ(Login(name), std::stoi(uid)) << "a second client of the account";
        EXPECT_EQ(Command(BatchJson(uid, events, "1800000003.42.1")), Json::Value(Json::objectValue));
        check(2, "the second client's batch, alike under its own id");
        if (restart) Restart();
        EXPECT_EQ(Command(batch), Json::Value(Json::objectValue));
        check(2, "the lost answer's batch sent again");
        State(uid);
        EXPECT_EQ(Command(batch), Json::Value(Json::objectValue));
        check(2, "sent again after another command");
        for (int i = 0; i < 2; ++i) EXPECT_EQ(Command(BatchJson(uid, events)), Json::Value(Json::objectValue));
        check(4, "without an id, twice");
    }
}

// The same change made twice in one second is two batches under two ids: both apply, on the
// connection a client keeps or on new ones alike. One id sent twice on the kept connection
// applies once. Ids are per account: another account's batch under the same id applies.
TEST_F(AccountClockFixture, EqualBatchesUnderOtherIdsApplyWhateverTheirConnection) {
    const std::string uid = std::to_string(Login("win_auto_twice")), other = std::to_string(Login("win_auto_other"));
    const Json::Value& keys = dicts["packages"]["petcoins"][0];
    ASSERT_EQ(Command(PurchaseJson(uid, "twice-1", 6))["success"], true);
    ASSERT_EQ(Command(PurchaseJson(other, "other-1", 6))["success"], true);
    const int real = Real(State(uid));
    const std::string pack = R"({"cmd":111,"created":)" + std::to_string(kStart + 1) + R"(,"data":{"dict_id":)" +
                             std::to_string(keys["id"].asInt()) + "}}";
    const auto target = [&](const std::string& user, const std::string& id) {
        const std::string batch = BatchJson(user, pack, id);
        return "/game?data=" + Escape(batch) + "&sig=" + GameServer::Sign(batch, kSig);
    };
    tools_test::KeptConnection kept(server->Port());
    for (const char* id : {"t.1", "t.2", "t.2"}) {
        const tools_test::HttpAnswer a = kept.Get(target(uid, id));
        ASSERT_TRUE(a.received);
        EXPECT_EQ(a.status, 200);
    }
    EXPECT_EQ(Get(server->Port(), target(uid, "t.3")).status, 200);
    EXPECT_EQ(Get(server->Port(), target(uid, "t.1")).status, 200);
    EXPECT_EQ(Get(server->Port(), target(other, "t.1")).status, 200);
    const auto bought = [&](const std::string& user) {
        return server->Account(std::stoi(user))["state"]["cash"]["petcoins_money"].asInt() / keys["count"].asInt();
    };
    EXPECT_EQ(bought(uid), 3) << "t.1, t.2 and t.3 once each";
    EXPECT_EQ(Real(server->Account(std::stoi(uid))["state"]), real - 3 * keys["real"].asInt());
    EXPECT_EQ(bought(other), 1) << "the other account's t.1";
}

// An account keeps the ids of its last kMaxBatchesKept batches in the accounts file: past
// them the oldest is forgotten (and applied again if it ever came), the others stay known
// across a restart. A known id tells again the tournament sessions its first sending ended.
TEST_F(AccountClockFixture, TheRecentBatchIdsAreKeptBoundedWithTheSessionsTheyEnded) {
    const int user = Login("win_auto_many");
    const std::string uid = std::to_string(user);
    game_server::Accounts& accounts = *server->AccountStore();
    const auto step = [](int i) {
        return Parse(R"([{"cmd":113,"created":)" + std::to_string(kStart + i) + R"(,"data":{"tutorial_step":)" +
                     std::to_string(1000 + i) + "}}]");
    };
    const int n = game_server::Accounts::kMaxBatchesKept;
    for (int i = 0; i <= n; ++i)
        ASSERT_EQ(accounts.ApplyBatch(user, "many." + std::to_string(i), step(i)), game_server::Accounts::Batch::kApplied);
    Restart();
    game_server::Accounts& kept = *server->AccountStore();
    EXPECT_EQ(server->Account(user)["batches"].size(), static_cast<unsigned>(n));
    EXPECT_EQ(kept.ApplyBatch(user, "many.1", step(1)), game_server::Accounts::Batch::kKnown);
    EXPECT_EQ(kept.ApplyBatch(user, "many." + std::to_string(n), step(n)), game_server::Accounts::Batch::kKnown);
    EXPECT_EQ(kept.ApplyBatch(user, "many.0", step(0)), game_server::Accounts::Batch::kApplied) << "forgotten";

    const Json::Value end = Parse(R"([{"cmd":130,"created":)" + std::to_string(kStart + 500) +
                                  R"(,"data":{"tournament_id":3,"session_id":9,"duration":120,"score":40}}])");
    std::vector<game_server::Accounts::PlayedSession> first, again;
    ASSERT_EQ(kept.ApplyBatch(user, "end.1", end, &first), game_server::Accounts::Batch::kApplied);
    Restart();
    ASSERT_EQ(server->AccountStore()->ApplyBatch(user, "end.1", end, &again), game_server::Accounts::Batch::kKnown);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].tournament, 3);
    EXPECT_EQ(again[0].session, 9);
    EXPECT_EQ(again[0].start, kStart + 380);
    EXPECT_EQ(first[0].start, again[0].start);
}

// One request leaves a bounded record in the file: a batch that names one session's end
// 500 times keeps it once with its id, and one that ends more sessions than a session reply
// leaves out keeps the last of them alone; the file grows by a few kilobytes for either.
TEST_F(AccountClockFixture, ABatchKeepsEachSessionItEndedOnceAndNoMoreThanTheAnswerTells) {
    const int user = Login("win_auto_flood");
    const std::string uid = std::to_string(user);
    const auto end = [](int session) {
        return R"({"cmd":130,"created":)" + std::to_string(kStart + 500) + R"(,"data":{"tournament_id":3,"session_id":)" +
               std::to_string(session) + R"(,"duration":120,"score":40}})";
    };
    const auto post = [&](const std::string& json) {
        const tools_test::HttpAnswer a = Post(server->Port(), "/game", Form(json), false, 60000);
        EXPECT_EQ(a.status, 200);
        return Parse(a.body);
    };
    const auto fileSize = [&] { return std::filesystem::file_size(dir / "accounts.json"); };
    const auto kept = [&](int batch) { return server->Account(user)["batches"][batch]["ended"]; };

    std::string flood = end(9);
    for (int i = 1; i < 500; ++i) flood += "," + end(9);
    const auto before = fileSize();
    EXPECT_EQ(post(BatchJson(uid, flood, "flood.1")), Json::Value(Json::objectValue));
    EXPECT_LT(fileSize(), before + 12 * 1024) << "one session's end, once";
    ASSERT_EQ(kept(0).size(), 1u);
    EXPECT_EQ(kept(0)[0], Parse("[3, 9, " + std::to_string(kStart + 380) + "]"));
    EXPECT_EQ(server->Account(user)["state"]["tournament_plays"].size(), 1u);
    EXPECT_EQ(post(BatchJson(uid, flood, "flood.1")), Json::Value(Json::objectValue)) << "sent again: known";

    std::string many;
    for (int i = 1; i <= 40; ++i) many += (i > 1 ? "," : "") + end(100 + i);
    many += "," + end(140);  // the last one again
    const auto between = fileSize();
    EXPECT_EQ(post(BatchJson(uid, many, "flood.2")), Json::Value(Json::objectValue));
    const Json::Value last = kept(1);
    ASSERT_EQ(last.size(), game_server::Accounts::kMaxEndsTold);
    for (Json::ArrayIndex i = 0; i < last.size(); ++i)
        EXPECT_EQ(last[i][1].asInt(), 140 - static_cast<int>(game_server::Accounts::kMaxEndsTold) + 1 + static_cast<int>(i));
    EXPECT_LT(fileSize(), between + 40 * 256 + 4096) << "40 sessions played, 16 of them kept with the id";
}

// Lists of the state that events name by ids hold a bounded number of entries, and a login's
// texts are bounded: a second flood of new ids grows the accounts file by next to nothing, and
// a login with a value no game sends is refused.
TEST_F(AccountClockFixture, FloodsOfNewIdsAndLongLoginsLeaveTheFileBounded) {
    const int user = Login("win_auto_ids");
    const std::string uid = std::to_string(user);
    const int most = static_cast<int>(game_server::Accounts::kMaxListEntries);
    // An account that reached as many tutorial steps as are kept (each event works on a copy of
    // the state: a thousand step events would make a slow test).
    server->Stop();
    Json::Value file = Parse(dir.read("accounts.json"));
    std::string reached = "1";
    for (int i = 2; i <= most; ++i) reached += "," + std::to_string(i);
    for (Json::Value& a : file["accounts"])
        if (a["user_id"] == user) a["state"]["user"]["tutorial_step"] = reached;
    WriteJson(dir / "accounts.json", file);
    Start(ClockOpts());
    // New steps, then one event of many new stickers.
    const auto flood = [&](int from, int stickers) {
        std::string events, list;
        for (int i = from; i < from + 20; ++i)
            events += R"({"cmd":113,"created":)" + std::to_string(kStart) + R"(,"data":{"tutorial_step":)" +
                      std::to_string(i) + "}},";
        for (int i = from; i < from + stickers; ++i)
            list += std::string(i > from ? "," : "") + R"({"sticker_id":)" + std::to_string(i) + R"(,"count":1})";
        return events + R"({"cmd":136,"created":)" + std::to_string(kStart) + R"(,"data":{"list":[)" + list + "]}}";
    };
    const auto post = [&](const std::string& json) {
        const tools_test::HttpAnswer a = Post(server->Port(), "/game", Form(json), false, 60000);
        EXPECT_EQ(a.status, 200);
        return Parse(a.body);
    };
    const auto fileSize = [&] { return std::filesystem::file_size(dir / "accounts.json"); };
    EXPECT_EQ(post(BatchJson(uid, flood(100000, most + 20), "ids.1")), Json::Value(Json::objectValue));
    const Json::Value state = server->Account(user)["state"];
    EXPECT_EQ(state["stickers"].size(), game_server::Accounts::kMaxListEntries);
    EXPECT_EQ(state["user"]["tutorial_step"].asString(), reached);
    const auto full = fileSize();
    EXPECT_EQ(post(BatchJson(uid, flood(200000, 20), "ids.2")), Json::Value(Json::objectValue));
    EXPECT_LT(fileSize(), full + 1024) << "the lists were full: only the batch's id is kept";

    const std::string longValue(100000, 'v');
    for (const char* cmd : {R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":")",
                            R"({"cmd":1,"platform":"pc_ad","data":{"type":"facebook","user_id":1001,"value":")"}) {
        const Json::Value refused = Parse(Post(server->Port(), "/game", Form(cmd + longValue + "\"}}"), false).body);
        EXPECT_EQ(refused["code"], 400) << refused;
    }
    EXPECT_LT(fileSize(), full + 1024);
}

// A known id comes again only with its own list (an answer lost): another list under it is
// refused with an error and logged, and none of it is applied, now or when it comes again.
TEST_F(AccountClockFixture, AKnownIdWithAnotherListIsRefusedAndAppliedNever) {
    const std::string uid = std::to_string(Login("win_auto_other_list"));
    ASSERT_EQ(Command(PurchaseJson(uid, "other-list-1", 6))["success"], true);
    const int real = Real(State(uid));
    const auto spend = [](int gems) {
        return R"({"cmd":114,"created":)" + std::to_string(kStart + 1) + R"(,"data":{"real":)" + std::to_string(gems) + "}}";
    };
    EXPECT_EQ(Command(BatchJson(uid, spend(5), "same.1")), Json::Value(Json::objectValue));
    EXPECT_EQ(Real(State(uid)), real - 5);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        const Json::Value refused = Command(BatchJson(uid, spend(5) + "," + spend(7), "same.1"));
        EXPECT_EQ(refused["error"], 1) << refused;
        EXPECT_EQ(refused["code"], 409) << refused;
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("known id with another list"), std::string::npos) << logged;
    EXPECT_EQ(Real(State(uid)), real - 5) << "nothing of the other list";
    EXPECT_EQ(Command(BatchJson(uid, spend(5), "same.1")), Json::Value(Json::objectValue)) << "its own list: known";
    EXPECT_EQ(Real(State(uid)), real - 5);
    EXPECT_NE(dir.read("requests.log").find("batch id known with another list"), std::string::npos);
}

// A batch that cannot be applied is answered with an error the game reads, never 200: an
// unknown user 404 (as the account's other commands answer), a list that is no array or an id
// that is no text 400. Nothing of it is applied.
TEST_F(AccountClockFixture, ABatchOfAnUnknownUserOrOfTheWrongShapeIsRefused) {
    const std::string uid = std::to_string(Login("win_auto_refused"));
    ASSERT_EQ(Command(PurchaseJson(uid, "refused-1", 6))["success"], true);
    const int real = Real(State(uid));
    const std::string spend = R"({"cmd":114,"created":)" + std::to_string(kStart + 1) + R"(,"data":{"real":5}})";
    const auto batch = [&](const std::string& data) { return R"({"cmd":3,"platform":"pc_ad","data":)" + data + "}"; };
    struct Case {
        std::string json;
        int code;
    } const cases[] = {
        {BatchJson("999999", spend, "u.1"), 404},
        {BatchJson("999999", spend), 404},
        {batch(R"({"user_id":)" + uid + R"(,"batch_id":"s.1","list":)" + spend + "}"), 400},
        {batch(R"({"user_id":)" + uid + R"(,"batch_id":"s.2"})"), 400},
        {batch(R"({"user_id":)" + uid + R"(,"batch_id":7,"list":[)" + spend + "]}"), 400},
        {batch(R"({"user_id":)" + uid + R"(,"batch_id":null,"list":[)" + spend + "]}"), 400},
        {batch("[1]"), 400},
    };
    for (const Case& c : cases) {
        const Json::Value answer = Command(c.json);
        EXPECT_EQ(answer["error"], 1) << c.json << ": " << answer;
        EXPECT_EQ(answer["code"], c.code) << c.json << ": " << answer;
    }
    EXPECT_EQ(Real(server->Account(std::stoi(uid))["state"]), real);
    EXPECT_EQ(Command(BatchJson(uid, spend, "s.1")), Json::Value(Json::objectValue)) << "a refused id is not kept";
    EXPECT_EQ(Real(server->Account(std::stoi(uid))["state"]), real - 5);
}

// A binding kept in the file for an account the file lacks is dropped at the start with a log
// line: its login makes one account, and every later login of it names that one.
TEST_F(AccountClockFixture, ABindingToAMissingAccountIsDroppedAndItsLoginMakesOneAccount) {
    const int first = Login("win_auto_bound");
    ASSERT_TRUE(server->AccountStore()->Bind(first, "facebook", "fb-kept") == game_server::Accounts::Binding::kBound);
    server->Stop();
    Json::Value file = Parse(dir.read("accounts.json"));
    Json::Value stray;
    stray["type"] = "facebook";
    stray["value"] = "fb-stray";
    stray["user_id"] = first + 50;
    file["bindings"].append(stray);
    WriteJson(dir / "accounts.json", file);
    testing::internal::CaptureStderr();
    Start(ClockOpts());
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("to account " + std::to_string(first + 50) + ", which is not there, dropped"), std::string::npos)
        << logged;
    const auto login = [&](const char* value) {
        return Command(R"({"cmd":0,"platform":"pc_ad","data":{"type":"facebook","value":")" + std::string(value) + R"("}})")
            ["user_id"].asInt();
    };
    const int made = login("fb-stray");
    EXPECT_NE(made, first);
    EXPECT_EQ(login("fb-stray"), made) << "one account for the login";
    Restart();
    EXPECT_EQ(login("fb-stray"), made) << "and after a restart";
    EXPECT_EQ(login("fb-kept"), first) << "a binding to an account that is there stays";
}

}  // namespace

namespace {

// The award ids of the dictionaries by award type, as the accounts keep their progress (the
// last entry of each type).
std::map<int, int> AwardIdsByType(const Json::Value& dicts) {
    std::map<int, int> ids;
    for (const auto& a : dicts["awards"]) ids[a["type"].asInt()] = a["id"].asInt();
    return ids;
}

std::map<int, int> AwardCounts(const Json::Value& state) {
    std::map<int, int> counts;
    for (const auto& a : state["awards"]) counts[a["award_id"].asInt()] = a["count"].asInt();
    return counts;
}

}  // namespace

// A level's result counts its awards as the game counts them from the same data: boosters
// and service pets used, products made, bears (catch 0) and ferrets (catch 1), pets bought,
// and one for a lost level; kept across a restart.
TEST_F(AccountClockFixture, ALevelsResultCountsItsAwardsAsTheGameDoes) {
    const std::string uid = std::to_string(Login("win_auto_level_awards"));
    const std::map<int, int> id = AwardIdsByType(dicts);
    for (int type : {0, 2, 3, 4, 9, 10, 11}) ASSERT_GT(id.count(type), 0u) << type;
    const int booster = dicts["shops"]["accelerators"][0]["id"].asInt();
    const std::string won = R"({"cmd":110,"created":)" + std::to_string(kStart + 1) +
                            R"(,"data":{"stats":{},"accelerators":[{"dict_id":)" + std::to_string(booster) +
                            R"(,"count":2}],"animals":[{"dict_id":1,"count":1},{"dict_id":2,"count":-1}],)"
                            R"("products":4,"catch":[{"id":0,"count":1},{"id":1,"count":3}],"pets":7,)"
                            R"("mission_id":1,"level":1,"petcoins":0}})";
    Command(BatchJson(uid, won + "," + Lost(kStart + 2)));
    const std::map<int, int> want = {{id.at(0), 4}, {id.at(2), 3}, {id.at(3), 1}, {id.at(4), 1},
                                     {id.at(9), 1}, {id.at(10), 2}, {id.at(11), 7}};
    for (const char* when : {"applied", "after a restart"}) {
        std::map<int, int> got = AwardCounts(State(uid));
        for (const auto& [award, count] : want) EXPECT_EQ(got[award], count) << when << ": award " << award;
        Restart();
    }
}

// An upgrade's start is paid as the game pays it: for real, the level's real; else all of its
// stars and petcoins, of each what is held and the rest in real at the exchange rate (the
// shortage dialog's one price), whichever kinds are short. A speed-up pays the real of the
// time left.
TEST_F(AccountClockFixture, AnUpgradeIsPaidAsTheGamePaidIt) {
    int realPerStar = 0, realPerKey = 0;
    for (const auto& c : dicts["constants"]) {
        if (c["key"] == "exchange_real_stars") realPerStar = c["value"].asInt();
        if (c["key"] == "exchange_real_keys") realPerKey = c["value"].asInt();
    }
    const Json::Value& house = dicts["shops"]["productions"][1];
    const Json::Value& price = house["levels"][0];
    const int stars = price["stars"].asInt(), petcoins = price["petcoins"].asInt(), real = price["real"].asInt();
    ASSERT_GT(stars, 1);
    ASSERT_GT(petcoins, 1);
    ASSERT_GT(real, 0);
    ASSERT_GT(realPerStar, 0);
    ASSERT_GT(realPerKey, 0);
    struct Case {
        const char* name;
        int heldStars, heldPetcoins, forReal;
        int starsPaid, petcoinsPaid, realPaid;
    };
    const Case cases[] = {
        {"held", stars + 1, petcoins + 1, 0, stars, petcoins, 0},
        {"for real", 0, 0, 1, 0, 0, real},
        {"short of petcoins", stars, petcoins - 1, 0, stars, petcoins - 1, realPerKey},
        {"short of stars", stars - 1, petcoins, 0, stars - 1, petcoins, realPerStar},
        {"short of both", 1, 2, 0, 1, 2, (stars - 1) * realPerStar + (petcoins - 2) * realPerKey},
        {"none held", 0, 0, 0, 0, 0, stars * realPerStar + petcoins * realPerKey},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string uid = std::to_string(Login("win_auto_upgrade_" + std::to_string(++n)));
        ASSERT_EQ(Command(PurchaseJson(uid, "tok-upgrade-" + std::to_string(n), 4))["success"], true) << c.name;
        // Stars from mission levels won (one each), petcoins collected in a level lost.
        std::string setup;
        for (int m = 1; m <= c.heldStars; ++m)
            setup += R"({"cmd":110,"created":)" + std::to_string(kStart) +
                     R"(,"data":{"stats":{},"accelerators":[],"animals":[],"mission_id":)" + std::to_string(m) +
                     R"(,"level":1,"petcoins":0}},)";
        setup += R"({"cmd":110,"created":)" + std::to_string(kStart) +
                 R"(,"data":{"stats":{},"accelerators":[],"animals":[],"mission_id":1,"level":0,"petcoins":)" +
                 std::to_string(c.heldPetcoins) + "}}";
        Command(BatchJson(uid, setup));
        const Json::Value before = State(uid);
        ASSERT_EQ(before["cash"]["stars"].asInt(), c.heldStars) << c.name;
        Command(BatchJson(uid, R"({"cmd":105,"created":)" + std::to_string(kStart + 5) +
                                   R"(,"data":{"building_type":)" + house["building_type"].asString() +
                                   R"(,"dict_id":)" + house["id"].asString() + R"(,"level":1,"for_real":)" +
                                   std::to_string(c.forReal) + R"(,"pack_count":0}})"));
        const Json::Value after = State(uid);
        const auto petcoinsOf = [](const Json::Value& s) {
            return s["cash"]["petcoins_game"].asInt() + s["cash"]["petcoins_money"].asInt();
        };
        EXPECT_EQ(before["cash"]["stars"].asInt() - after["cash"]["stars"].asInt(), c.starsPaid) << c.name;
        EXPECT_EQ(petcoinsOf(before) - petcoinsOf(after), c.petcoinsPaid) << c.name;
        EXPECT_EQ(Real(before) - Real(after), c.realPaid) << c.name;
    }

    // Extra level time (event 123) by the same rule: the keys held, the rest in real.
    {
        const std::string uid = std::to_string(Login("win_auto_level_time"));
        ASSERT_EQ(Command(PurchaseJson(uid, "tok-level-time", 4))["success"], true);
        Command(BatchJson(uid, R"({"cmd":110,"created":)" + std::to_string(kStart) +
                                   R"(,"data":{"stats":{},"accelerators":[],"animals":[],"mission_id":1,"level":0,"petcoins":2}})"));
        const Json::Value before = State(uid);
        Command(BatchJson(uid, R"({"cmd":123,"created":)" + std::to_string(kStart + 5) + R"(,"data":{"keys":5}})"));
        const Json::Value after = State(uid);
        const auto keysOf = [](const Json::Value& s) {
            return s["cash"]["petcoins_game"].asInt() + s["cash"]["petcoins_money"].asInt();
        };
        EXPECT_EQ(keysOf(before), 2);
        EXPECT_EQ(keysOf(after), 0) << "the keys held";
        EXPECT_EQ(Real(before) - Real(after), 3 * realPerKey) << "and the 3 missing in real";
    }

    // Level 2 started for real and sped up at once: its whole build time skipped.
    const Json::Value& level2 = house["levels"][1];
    ASSERT_EQ(level2["create_time"].asInt(), 120) << "the price below is the shipped times table's for 120 s";
    const std::string uid = std::to_string(Login("win_auto_upgrade_speed"));
    ASSERT_EQ(Command(PurchaseJson(uid, "tok-upgrade-speed", 4))["success"], true);
    const int start = Real(State(uid));
    const std::string item = R"("building_type":)" + house["building_type"].asString() + R"(,"dict_id":)" +
                             house["id"].asString();
    Command(BatchJson(uid, R"({"cmd":105,"created":)" + std::to_string(kStart + 10) + R"(,"data":{)" + item +
                               R"(,"level":2,"for_real":1,"pack_count":0}},{"cmd":109,"created":)" +
                               std::to_string(kStart + 10) + R"(,"data":{)" + item + "}}"));
    EXPECT_EQ(start - Real(State(uid)), level2["real"].asInt() + 1);
}

// Keys asked for (a request: type 0, keys) and keys a friend gave (a gift: type 1, keys, from a
// sender that is not a sample one) count for their awards when accepted, as the game counts
// them; a sample sender's gift counts for none.
TEST_F(ServerFixture, AcceptedKeyMessagesCountForTheirAwards) {
    const std::filesystem::path data = CopyData(dir);
    Json::Value news(Json::arrayValue);
    const char* rows[][3] = {{"0", "fake_1", "4"}, {"1", "friend_9", "3"}, {"1", "fake_2", "5"}};
    int id = 500;
    for (const auto& r : rows) {
        Json::Value m;
        m["id"] = id++;
        m["type"] = std::atoi(r[0]);
        m["content_type"] = 1;
        m["from_fid"] = r[1];
        m["text"] = "";
        m["data"] = std::atoi(r[2]);
        m["created"] = 1700000000;
        news.append(m);
    }
    WriteJson(data / "server/news.json", news);
    auto o = Opts();
    o.dataDir = data;
    server->Stop();
    Start(o);
    const Json::Value dicts = Parse(mwk_test::readFile(mwk_test::sourceDir() / "data/server/dicts.json"));
    const std::map<int, int> award = AwardIdsByType(dicts);
    ASSERT_GT(award.count(5), 0u);
    ASSERT_GT(award.count(8), 0u);
    const std::string uid = std::to_string(Login("win_auto_key_awards"));
    Command(R"({"cmd":3,"platform":"pc_ad","data":{"user_id":)" + uid +
            R"(,"list":[{"cmd":117,"created":1,"data":{"ids":[500,501,502],"all":0}}]}})");
    std::map<int, int> counts = AwardCounts(server->Account(std::stoi(uid))["state"]);
    EXPECT_EQ(counts[award.at(5)], 4);
    EXPECT_EQ(counts[award.at(8)], 3);
}
