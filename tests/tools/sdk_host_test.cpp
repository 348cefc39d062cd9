// The local client-SDK host (zmq_peer in mode "sdk") against a plain REQ socket sending the
// game's request form, and the shared fixture that runs both local peers as real programs.
#include "GameServer.h"
#include "ZmqPeer.h"
#include "http_probe.h"
#include "local_peers.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <zmq.h>

#include <fstream>
#include <set>

namespace {

// One request as the game writes it: tab-indented JSON, then one NUL. Empty: no answer in time.
std::string Call(int port, const std::string& cls, const std::string& method, const Json::Value& params,
                 int timeoutMs = 3000) {
    Json::Value req;
    req["class"] = cls;
    req["method"] = method;
    req["params"] = params;
    Json::StreamWriterBuilder w;
    w["indentation"] = "\t";
    std::string text = Json::writeString(w, req) + "\n";
    void* ctx = zmq_ctx_new();
    void* s = zmq_socket(ctx, ZMQ_REQ);
    int linger = 0;
    zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
    zmq_setsockopt(s, ZMQ_RCVTIMEO, &timeoutMs, sizeof timeoutMs);
    zmq_connect(s, ("tcp://127.0.0.1:" + std::to_string(port)).c_str());
    zmq_send(s, text.c_str(), text.size() + 1, 0);
    char buf[65536];
    int n = zmq_recv(s, buf, sizeof buf, 0);
    zmq_close(s);
    zmq_ctx_term(ctx);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf)));
}

Json::Value Reply(const std::string& bytes) {
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\0') << "one NUL ends the answer";
    std::string text = bytes.substr(0, bytes.find('\0'));
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << text;
    return v;
}

TEST(SdkHost, AnswersTheUserInfoAndBillingCallsAndNullForOthers) {
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("sdk", mode));
    zmq_peer::SdkOptions user;
    user.userId = 777;
    user.nickName = "farmer";
    zmq_peer::Peer peer(mode, user);
    const std::string ui = "F2PClientSDKUserInfo";
    EXPECT_EQ(Reply(Call(peer.port(), ui, "IsAvailable", Json::Value(Json::objectValue)))["return_value"], true);
    EXPECT_EQ(Reply(Call(peer.port(), ui, "GetUserId", Json::Value(Json::objectValue)))["return_value"].asUInt(), 777u);
    EXPECT_EQ(Reply(Call(peer.port(), ui, "GetNickName", Json::Value()))["return_value"].asString(), "farmer");
    EXPECT_TRUE(Reply(Call(peer.port(), ui, "GetBirthdayDate", Json::Value()))["return_value"].isString());
    auto avatar = Reply(Call(peer.port(), ui, "GetAvatar", "big"))["return_value"];
    EXPECT_EQ(avatar["width"].asInt(), 180);
    EXPECT_EQ(avatar["height"].asInt(), 180);
    EXPECT_EQ(avatar["url"].asString(), "");
    auto update = Reply(Call(peer.port(), "F2PClientSDKInAppBilling", "Update", Json::Value()));
    EXPECT_EQ(update["return_value"].asInt(), 0);
    EXPECT_TRUE(update["return_params"]["purchaseData"].isArray());
    EXPECT_EQ(update["return_params"]["purchaseData"].size(), 0u);
    EXPECT_TRUE(Reply(Call(peer.port(), ui, "NoSuchCall", Json::Value()))["return_value"].isNull());
    auto got = peer.messages();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[1].back(), '\0') << "the request is recorded byte for byte";
}

TEST(SdkHost, NotJsonModeAnswersBytesThatDoNotParse) {
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("notjson", mode));
    zmq_peer::Peer peer(mode);
    std::string bytes = Call(peer.port(), "F2PClientSDKUserInfo", "GetUserId", Json::Value());
    std::string text = bytes.substr(0, bytes.find('\0'));
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    EXPECT_FALSE(r->parse(text.data(), text.data() + text.size(), &v, &errs));
}

TEST(LocalPeers, StartsBothProgramsOnFreePortsAndLeavesNothingRunning) {
    mwk_test::TempDir dir;
    pid_t server = -1, sdk = -1;
    {
        mwk_test::LocalPeersOptions o;
        o.sdkArgs = {"--user-id", "4242"};
        mwk_test::LocalPeers peers(dir.path(), o);
        std::string error;
        ASSERT_TRUE(peers.Start(&error)) << error;
        server = peers.ServerPid();
        sdk = peers.SdkPid();
        EXPECT_EQ(mwk_test::readFile(peers.SdkPortFile()), std::to_string(peers.SdkPort()) + "\n");

        auto list = tools_test::Get(peers.ServerPort(), "/?servers");
        ASSERT_TRUE(list.received);
        EXPECT_NE(list.body.find(peers.CommandAddress()), std::string::npos);
        EXPECT_EQ(Reply(Call(peers.SdkPort(), "F2PClientSDKUserInfo", "GetUserId", Json::Value()))["return_value"]
                      .asUInt(),
                  4242u);

        // The server reads its signing value from the game's own description.
        std::string json = R"({"cmd":0,"platform":"pc_ad","data":{"type":"unknown","value":"win_auto_4242"}})";
        auto refused = tools_test::Get(peers.ServerPort(), "/game?data=" + json + "&sig=" +
                                                           game_server::GameServer::Sign(json, "not the key"));
        EXPECT_NE(refused.body.find("bad signature"), std::string::npos);
    }
    EXPECT_NE(::kill(server, 0), 0) << "the game server is gone";
    EXPECT_NE(::kill(sdk, 0), 0) << "the client-SDK host is gone";

    mwk_test::LocalPeersOptions bad;
    bad.gameXml = dir.write("nokeys.xml", "<settings company=\"c\"/>");
    bad.startSdk = false;
    mwk_test::LocalPeers refused(dir.path(), bad);
    EXPECT_FALSE(refused.Start()) << "a server without its keys does not start";
}

// The game server takes a purchase token once and keeps its accounts from run to run, so no
// sale has a token an earlier host gave: another host in this process, or the host program
// started again.
TEST(SdkHost, NoSaleHasATokenAnEarlierHostGave) {
    auto sale = [](int port) {
        Json::Value product;
        product["product"] = "s.d2";
        EXPECT_EQ(Reply(Call(port, "F2PClientSDKInAppBilling", "SellProduct", product))["return_value"], 0);
        const Json::Value records =
            Reply(Call(port, "F2PClientSDKInAppBilling", "Update", Json::Value()))["return_params"]["purchaseData"];
        EXPECT_EQ(records.size(), 1u);
        return records[0]["purchaseToken"].asString();
    };
    std::set<std::string> tokens;
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("sdk", mode));
    for (int host = 0; host < 2; ++host) {
        zmq_peer::Peer peer(mode);
        tokens.insert(sale(peer.port()));
        tokens.insert(sale(peer.port()));
    }
    mwk_test::TempDir dir;
    for (int run = 0; run < 2; ++run) {
        mwk_test::LocalPeersOptions o;
        o.startServer = false;
        mwk_test::LocalPeers peers(dir.path(), o);
        std::string error;
        ASSERT_TRUE(peers.Start(&error)) << error;
        tokens.insert(sale(peers.SdkPort()));
    }
    EXPECT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens.count(""), 0u);
}

}  // namespace
