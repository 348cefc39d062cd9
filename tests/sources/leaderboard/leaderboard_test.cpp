#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kosu/entry_impl.h"
#include "leaderboard/service.h"
#include "log_capture.h"
#include "netlib/network_data.h"
#include "scripted_server.h"

using namespace leaderboard;
using netlib_test::ScriptedServer;

namespace {

const char* kSecret = "test-secret";

// A stand-in of the leaderboard service: it checks every query's signature the way the
// service does, records the queries and answers each action with a canned reply.
class LeaderboardStandIn {
public:
    LeaderboardStandIn() {
        m_Server.Http().Get("/lb", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
        m_Server.Start();
    }
    // A handler still held is let go before the server stops, so that it need not sit out its wait
    // of up to ten seconds.
    ~LeaderboardStandIn() {
        Release();
        m_Server.Stop();
    }

    std::string Url() const { return m_Server.Url("/lb"); }
    void Reply(const std::string& action, const std::string& body) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Replies[action] = body;
    }
    // One action is held at a time; a second call replaces the first. Call it before sending the
    // request, or the answer may already be out.
    void Hold(const std::string& action) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Held = action;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Held.clear();
        m_Cv.notify_all();
    }
    // Raw query texts, in arrival order.
    std::vector<std::string> Queries() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Queries;
    }
    std::vector<std::map<std::string, std::string>> Params() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Params;
    }

private:
    // Runs on a server thread, so the recorded queries, replies and hold are touched only under
    // m_Mutex. The query is recorded before any waiting, which lets a test see that a request has
    // arrived while its answer is still held.
    void Handle(const httplib::Request& req, httplib::Response& res) {
        // A std::map sorts its keys byte-wise, the order the signature needs. If a key came twice,
        // the last one read would stay.
        std::map<std::string, std::string> params;
        for (auto& [k, v] : req.params) params[k] = v;
        std::string action = params["action"];
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Without a '?' find gives npos, and npos + 1 wraps to 0, so the whole target would be
        // kept.
        m_Queries.push_back(req.target.substr(req.target.find('?') + 1));
        m_Params.push_back(params);
        // The wait gives up the mutex, so other queries can be handled and Release can get in.
        // After ten seconds the answer goes out even if the hold is still on.
        m_Cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_Held != action; });
        // The signature: values in byte-wise key order, then the secret.
        std::string signed_;
        // The hash itself is left out. For action=update-user, appid=42, uid=u7 the signed text is
        // "update-user42u7test-secret".
        for (auto& [k, v] : params)
            if (k != "hash") signed_ += v;
        signed_ += kSecret;
        if (netlib::CalculateMd5(netlib::NetworkData(signed_)).ToHexString() != params["hash"]) {
            // The refusal is carried by the status inside the JSON; no HTTP error status is set,
            // so the client has to read the body to notice it.
            res.set_content(R"({"Response":{"status":403,"message":"bad hash"}})", "application/json");
            return;
        }
        auto reply = m_Replies.find(action);
        // An action without a scripted reply still gets status 0, which is enough for tests that
        // look only at the queries.
        res.set_content(reply != m_Replies.end() ? reply->second : R"({"Response":{"status":0}})", "application/json");
    }

    // Declared first and therefore destroyed last, after the mutex and containers its handlers
    // use. That is why the destructor body stops it while they still exist.
    ScriptedServer m_Server;
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::string m_Held;
    std::map<std::string, std::string> m_Replies;
    std::vector<std::string> m_Queries;
    std::vector<std::map<std::string, std::string>> m_Params;
};

// Flattens each callback into one line of text, so that a single vector comparison covers the
// kind, content, order and number of results.
struct RecordingListener : ILeaderboardListener {
    void OnRequestDone(std::int32_t code) override { calls.push_back("done " + std::to_string(code)); }
    void OnUserScore(const double& score, std::uint64_t position) override {
        std::ostringstream s;
        s << "score " << score << " " << position;
        calls.push_back(s.str());
    }
    void OnLeaderboard(std::deque<LeaderboardEntry>& e) override {
        // Copied so that the test can look at the entries after the callback has returned.
        entries = e;
        calls.push_back("leaderboard " + std::to_string(e.size()));
    }
    void OnPlayingFriends(std::deque<std::string>& ids) override {
        std::string s = "friends";
        for (auto& id : ids) s += " " + id;
        calls.push_back(s);
    }
    void OnUserRewards(std::deque<Reward>& r) override {
        rewards = r;
        calls.push_back("rewards " + std::to_string(r.size()));
    }
    void OnRewardsInfo(std::deque<Reward>& r) override {
        rewards = r;
        calls.push_back("rewards info " + std::to_string(r.size()));
    }
    void OnLeaderboardId(const std::string& id) override { calls.push_back("id " + id); }
    void OnRequestFailed(std::int32_t kind, const std::string& text) override {
        calls.push_back("failed " + std::to_string(kind) + " " + text);
    }
    std::vector<std::string> calls;
    std::deque<LeaderboardEntry> entries;
    // Written by both OnUserRewards and OnRewardsInfo, so it holds the result of whichever came
    // last.
    std::deque<Reward> rewards;
};

class LeaderboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        kosu::detail::CreateKosu();
        service = kosu::GetKosu()->GetLeaderboard(false);
        service->Init("42", kSecret, "u7", standIn.Url());
        listener = std::make_shared<RecordingListener>();
        service->SetListener(listener);
    }
    // The test's reference to the service is let go before the Kosu instance it came from is
    // destroyed.
    void TearDown() override {
        service.reset();
        kosu::DestroyKosu();
    }
    // Calls Update until the listener has heard n results in all.
    void Pump(std::size_t n) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a guard against a hang
        while (listener->calls.size() < n && std::chrono::steady_clock::now() < deadline) {
            service->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Catches too many results as well as too few. A fatal assertion in a helper leaves only
        // the helper, so the calling test goes on after a failure here.
        ASSERT_EQ(listener->calls.size(), n);
    }
    // Splits a raw query at '&' and keeps the text before each '='. A part without '=' is kept
    // whole, as substr with npos takes everything: "a=1&rewards&hash=x" gives a, rewards, hash.
    static std::vector<std::string> Keys(const std::string& query) {
        std::vector<std::string> keys;
        std::size_t at = 0;
        while (at <= query.size()) {
            std::size_t end = query.find('&', at);
            if (end == std::string::npos) end = query.size();
            std::string pair = query.substr(at, end - at);
            keys.push_back(pair.substr(0, pair.find('=')));
            at = end + 1;
        }
        return keys;
    }

    kosu_test::LogCapture log;
    LeaderboardStandIn standIn;
    std::shared_ptr<Service> service;
    std::shared_ptr<RecordingListener> listener;
};

// Sends fourteen requests and compares them by index with the cases below, so a new request needs
// its case at the same place and a new count in Pump.
TEST_F(LeaderboardTest, QueriesCarryTheirKeysInOrderAndASignatureTheServiceAccepts) {
    UserInfo bare;
    service->UpdateUser(bare, {}, {});
    UserInfo user;
    user.name = "Ann & Bob=1";
    user.gender = kGenderFemale;
    user.location = "here";
    user.photo = "p.png";
    service->UpdateUser(user, {"f1", "f2"}, {"f3"});
    // Scores are sent with six significant digits: 1234567 becomes 1.23457e+06, while 12.5 stays
    // as it is.
    service->UpdateUserScore("stars", 1234567.0);
    service->UpdateUserScore("stars", 12.5);
    service->RequestUserScore("weekly", 1700000000, true);
    // An empty field at the front adds no comma, so {"", "a"} is sent as "a". One in the middle
    // does, so {"a", "", "b"} is sent as "a,,b". With no fields at all the progressFields key is
    // left out.
    service->RequestLeaderboard("weekly", 1700000000, false, 10, 20, {"", "a"});
    service->RequestLeaderboard("weekly", 1700000000, true, 10, 0, {"a", "", "b"});
    service->RequestLeaderboard("weekly", 1, false, 5, 0, {});
    service->RequestLeaderboardId("weekly", 1700000000);
    service->RequestPlayingFriends();
    service->RequestUserRewards();
    service->MarkRewardsReceived({7, 12});
    service->MarkRewardsReceived({});
    // Extra parameters go in ahead of the hash. One with an empty value is dropped, and one whose
    // key is already there replaces the value in place: uid keeps its position but becomes
    // "other".
    service->RequestRewardsInfo("weekly", 3, {{"b", "2"}, {"empty", ""}, {"uid", "other"}});
    Pump(14);
    for (auto& call : listener->calls) EXPECT_EQ(call.find("failed"), std::string::npos) << call;

    using K = std::vector<std::string>;
    // keys must match the query completely and in order. values names only the parameters worth
    // checking, and an empty map checks none.
    struct Case {
        K keys;
        std::map<std::string, std::string> values;
    } cases[] = {
        {{"action", "appid", "uid", "hash"}, {{"action", "update-user"}, {"appid", "42"}, {"uid", "u7"}}},
        {{"action", "appid", "uid", "name", "gender", "location", "photo", "addFriends", "deleteFriends", "hash"},
         {{"name", "Ann & Bob=1"}, {"gender", "female"}, {"addFriends", "f1,f2"}, {"deleteFriends", "f3"}}},
        {{"action", "appid", "uid", "scoreType", "score", "hash"}, {{"score", "1.23457e+06"}}},
        {{"action", "appid", "uid", "scoreType", "score", "hash"}, {{"score", "12.5"}}},
        {{"action", "appid", "uid", "tournamentType", "userType", "tournamentTimestamp", "hash"},
         {{"userType", "friends"}, {"tournamentTimestamp", "1700000000"}}},
        {{"action", "appid", "uid", "tournamentType", "limit", "offset", "progressFields", "tournamentTimestamp", "hash"},
         {{"action", "get-leaderboard"}, {"progressFields", "a"}, {"offset", "20"}}},
        {{"action", "appid", "uid", "tournamentType", "limit", "offset", "progressFields", "tournamentTimestamp", "hash"},
         {{"action", "get-friends-leaderboard"}, {"progressFields", "a,,b"}}},
        {{"action", "appid", "uid", "tournamentType", "limit", "offset", "tournamentTimestamp", "hash"}, {}},
        {{"action", "appid", "uid", "tournamentType", "tournamentTimestamp", "hash"}, {{"action", "get-leaderboard-id"}}},
        {{"action", "appid", "uid", "hash"}, {{"action", "get-user-playing-friends"}}},
        {{"action", "appid", "uid", "hash"}, {{"action", "get-user-rewards"}}},
        {{"action", "appid", "uid", "rewards", "hash"}, {{"rewards", "7,12"}}},
        {{"action", "appid", "uid", "rewards", "hash"}, {{"rewards", ""}}},
        {{"action", "appid", "uid", "tournamentType", "tournamentTimestamp", "b", "hash"}, {{"uid", "other"}, {"b", "2"}}},
    };
    auto queries = standIn.Queries();
    auto params = standIn.Params();
    // Fatal because the loop uses the query index on cases as well.
    ASSERT_EQ(queries.size(), std::size(cases));
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(Keys(queries[i]), cases[i].keys) << queries[i];
        for (auto& [k, v] : cases[i].values) EXPECT_EQ(params[i][k], v) << queries[i];
    }
    // Outside text is escaped in the query; the signature covers it as it was.
    EXPECT_NE(queries[1].find("name=Ann%20%26%20Bob%3D1"), std::string::npos) << queries[1];
    // An empty list is sent as a bare key without '='. The parameter map cannot show this, since
    // reading a missing key from it gives an empty string too.
    EXPECT_NE(queries[12].find("&rewards&"), std::string::npos) << queries[12];
}

TEST_F(LeaderboardTest, AnswersAreReadAndDeliveredOnePerUpdate) {
    standIn.Reply("get-user-score", R"({"Response":{"status":0,"score":12.5,"position":3}})");
    // Three users go in and two come out: the entry with a numeric id is skipped without failing
    // the rest. The last user leaves out most fields.
    standIn.Reply("get-leaderboard", R"({"Response":{"status":0,"users":[
        {"id":"a","name":"Ann","photo":"p","birthDate":"2000-01-01","location":"x","gender":"female",
         "progressFields":{"level":4},"score":99.5,"position":1},
        {"id":17,"name":"numeric id"},
        {"id":"b","gender":"Male","score":3,"position":2}]}})");
    standIn.Reply("get-user-playing-friends", R"({"Response":{"status":0,"friends":["f1","f2"]}})");
    standIn.Reply("get-user-rewards",
                  R"({"Response":{"status":0,"rewards":[{"id":5,"product":"gold","amount":10,"source":{"t":"w"}}]}})");
    standIn.Reply("get-leaderboards-rewards-info",
                  R"({"Response":{"status":0,"rewards":[{"id":9,"product":"gem","amount":2,"source":{}}]}})");
    standIn.Reply("get-leaderboard-id", R"({"Response":{"status":0,"leaderboardId":"lb-1"}})");

    service->RequestUserScore("w", 1, false);
    service->RequestLeaderboard("w", 1, false, 10, 0, {});
    service->RequestPlayingFriends();
    service->RequestUserRewards();
    // These three requests have no scripted reply. The bare status 0 they get is reported through
    // OnRequestDone.
    service->UpdateUser(UserInfo(), {}, {});
    service->UpdateUserScore("s", 1);
    service->MarkRewardsReceived({1});
    service->RequestLeaderboardId("w", 1);
    service->RequestRewardsInfo("w", 1, {});
    // With answers waiting (all asked, and a pause for them to come), each Update still
    // hands over at most one result. How many came in the pause does not matter.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (standIn.Queries().size() < 9 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (listener->calls.size() < 9 && std::chrono::steady_clock::now() < deadline) {
        // Counting before and after a single Update shows how many results it delivered.
        const std::size_t before = listener->calls.size();
        service->Update();
        ASSERT_LE(listener->calls.size(), before + 1) << "one result per Update";
        if (listener->calls.size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Returns at once if all nine have come. Otherwise it keeps trying and then reports the wrong
    // count as a failure.
    Pump(9);
    // The numbers after "done" tell the requests apart: 0 for UpdateUser, 1 for UpdateUserScore
    // and 3 for MarkRewardsReceived.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"score 12.5 3", "leaderboard 2", "friends f1 f2", "rewards 1",
                                                         "done 0", "done 1", "done 3", "id lb-1", "rewards info 1"}));
    ASSERT_EQ(listener->entries.size(), 2u);
    const LeaderboardEntry& a = listener->entries[0];
    EXPECT_EQ(a.id, "a");
    EXPECT_EQ(a.birthDate, "2000-01-01");
    EXPECT_EQ(a.gender, kGenderFemale);
    EXPECT_EQ(a.progressFields.GetValue<int>("level"), 4);
    EXPECT_DOUBLE_EQ(a.score, 99.5);
    EXPECT_EQ(a.position, 1u);
    EXPECT_EQ(listener->entries[1].gender, kGenderNotGiven);  // "Male" is not "male"
    // The rewards info came after the user rewards and overwrote them, so this is the "gem" entry
    // and not "gold".
    ASSERT_EQ(listener->rewards.size(), 1u);
    EXPECT_EQ(listener->rewards[0].id, 0u);  // rewards info leaves the id unread
    EXPECT_EQ(listener->rewards[0].product, "gem");
}

// Covers a body that is not JSON, a status other than 0, a missing status and a refused signature.
// Each still uses up its place in the queue and gives one failed call.
TEST_F(LeaderboardTest, FailuresReachTheListenerWithTheRequestKind) {
    standIn.Reply("get-user-score", "not json");
    standIn.Reply("get-leaderboard", R"({"Response":{"status":5,"message":"x"}})");
    // A missing status is a failure too, although the error text shows it as 0.
    standIn.Reply("get-leaderboard-id", R"({"Response":{"message":"no status"}})");
    service->RequestUserScore("w", 1, false);
    service->RequestLeaderboard("w", 1, false, 1, 0, {});
    service->RequestLeaderboardId("w", 1);
    // A query signed with another secret is refused by the service.
    auto stranger = kosu::GetKosu()->GetLeaderboard(false);
    stranger->Init("42", "wrong", "u7", standIn.Url());
    // Both services report to the same listener, but Pump updates only the fixture's service. The
    // stranger's failure therefore cannot get in among the first three.
    stranger->SetListener(listener);
    stranger->RequestPlayingFriends();
    Pump(3);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listener->calls.size() < 4 && std::chrono::steady_clock::now() < deadline) stranger->Update();
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"failed 3 Incorrect JSON. http body: not json",
                                                         "failed 4 JSON Response.status: 5. Response.message: x",
                                                         "failed 9 JSON Response.status: 0. Response.message: no status",
                                                         "failed 5 JSON Response.status: 403. Response.message: bad hash"}));
    // The secret goes into the signatures but must not turn up in the log.
    EXPECT_FALSE(log.Has(kSecret));
}

TEST_F(LeaderboardTest, AnUnfinishedFrontRequestHoldsBackLaterAnswers) {
    // Set before the request, so that its answer cannot slip out early.
    standIn.Hold("get-user-score");
    service->RequestUserScore("w", 1, false);
    service->RequestPlayingFriends();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (standIn.Queries().size() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The score request is known to have arrived and is held, so none of these calls may deliver
    // anything, whether or not the friends answer is in.
    for (int i = 0; i < 20; ++i) service->Update();
    EXPECT_TRUE(listener->calls.empty());
    standIn.Release();
    Pump(2);
    // rfind with position 0 tests for a prefix. The replies are not scripted, so only the kind of
    // result is compared.
    EXPECT_EQ(listener->calls[0].rfind("score", 0), 0u);
    EXPECT_EQ(listener->calls[1].rfind("friends", 0), 0u);
}

TEST_F(LeaderboardTest, WithoutAListenerRequestsStayQueued) {
    service->RequestPlayingFriends();
    auto weak = std::weak_ptr<RecordingListener>(listener);
    listener.reset();
    // Shows that the service does not keep the listener alive; otherwise the Update below would
    // still have somebody to report to.
    ASSERT_TRUE(weak.expired());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (standIn.Queries().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With nobody to tell, this Update must leave the result queued for the listener set next.
    service->Update();
    listener = std::make_shared<RecordingListener>();
    service->SetListener(listener);
    Pump(1);
    EXPECT_EQ(listener->calls[0].rfind("friends", 0), 0u);
}

TEST_F(LeaderboardTest, RequestsBeforeInitFailInTurnWithoutSending) {
    // Built directly and left without Init, so it has no address or secret to send with.
    Service fresh;
    fresh.SetListener(listener);
    fresh.RequestUserRewards();
    fresh.MarkRewardsReceived({1});
    // Two calls without a pause are enough: the failures do not wait for the network, yet each
    // still takes an Update of its own.
    fresh.Update();
    fresh.Update();
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"failed 6 Leaderboard client is not initialized",
                                                         "failed 7 Leaderboard client is not initialized"}));
    EXPECT_TRUE(standIn.Queries().empty());
}

}  // namespace
