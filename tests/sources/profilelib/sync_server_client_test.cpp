#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "kosu/entry_impl.h"
#include "log_capture.h"
#include "netlib/network_data.h"
#include "profilelib/sync_server_client.h"
#include "scripted_server.h"
#include "test_support.h"

using namespace profilelib;
using netlib::converters::JsonObject;
using netlib_test::ScriptedServer;

namespace {

const char* kSecret = "sync-secret";

// A stand-in of the profile service: one save with a version, optimistic updates, and the
// signature check over "action", "appid", "uid" (and "version") as the service makes it.
class ProfileStandIn {
public:
    ProfileStandIn() {
        m_Server.Http().Get("/profile", [this](const httplib::Request& q, httplib::Response& r) { Handle(q, r); });
        m_Server.Http().Post("/profile", [this](const httplib::Request& q, httplib::Response& r) { Handle(q, r); });
        m_Server.Start();
    }
    // Release comes first, because a handler still waiting in Handle would otherwise sit out its
    // ten seconds while the server stops.
    ~ProfileStandIn() {
        Release();
        m_Server.Stop();
    }
    std::string Url() const { return m_Server.Url("/profile"); }

    // Replaces one package and leaves the others, but the version belongs to the save as a whole.
    void SetSave(const std::string& packageKey, const std::string& json, unsigned long long version) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Data[packageKey] = json;
        m_Version = version;
    }
    void SetVersion(unsigned long long version) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Version = version;
    }
    // Stays in force for all later requests until it is called again; 0 means no forced answer.
    // Status 200 is of use too: it sends a body of the test's choice with a good HTTP status.
    void FailWith(int httpStatus, const std::string& body) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FailStatus = httpStatus;
        m_FailBody = body;
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hold = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hold = false;
        m_Cv.notify_all();
    }
    std::vector<std::map<std::string, std::string>> Requests() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }
    // The count check keeps operator[] from inserting an empty package, which would make m_Data
    // non-empty and end the 501 answers.
    std::string Package(const std::string& key) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Data.count(key) ? m_Data[key] : "";
    }

private:
    void Handle(const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> p;
        // Request parameters may repeat a name, and then the last value wins. "method" and "body"
        // are set afterwards, so they replace parameters of those names.
        for (auto& [k, v] : req.params) p[k] = v;
        std::unique_lock<std::mutex> lock(m_Mutex);
        p["method"] = req.method;
        p["body"] = req.body;
        // Recorded before the wait and the checks, so held, failed and refused requests show up in
        // Requests() as well.
        m_Requests.push_back(p);
        // The wait gives up the mutex, so a test can call Requests or Release meanwhile. When
        // nothing is held it returns at once; after ten seconds the request is answered even if
        // still held.
        m_Cv.wait_for(lock, std::chrono::seconds(10), [&] { return !m_Hold; });
        if (m_FailStatus) {
            res.status = m_FailStatus;
            res.set_content(m_FailBody, "text/plain");
            return;
        }
        std::string signed_;
        // The order is part of the signature, and absent parameters are skipped. A get_save for
        // app 12 and user 34 without a version signs "get_save1234" followed by the secret.
        for (const char* k : {"action", "appid", "uid", "version"})
            if (p.count(k)) signed_ += p[k];
        signed_ += kSecret;
        if (netlib::CalculateMd5(netlib::NetworkData(signed_)).ToHexString() != p["hash"]) {
            // Refusals travel in the JSON status while the HTTP status stays good, so the client
            // has to read the body to see them.
            res.set_content(R"({"Response":{"status":403}})", "application/json");
            return;
        }
        if (p["action"] == "get_save") {
            // 501 means that there is no package at all. A save that merely lacks the wanted
            // package is answered with status 0, and the client must notice the gap itself.
            if (m_Data.empty()) {
                res.set_content(R"({"Response":{"status":501}})", "application/json");
                return;
            }
            res.set_content(R"({"Response":{"status":0,"data":)" + Data() + R"(,"version_info":{"version":)" +
                                std::to_string(m_Version) + "}}}",
                            "application/json");
            return;
        }
        // update: accepted only with the current version.
        if (std::stoull(p["version"]) != m_Version) {
            // The refusal carries the current data and version, which lets the client take both
            // over without a second request.
            res.set_content(R"({"Response":{"status":500,"data":)" + Data() + R"(,"version_info":{"version":)" +
                                std::to_string(m_Version) + "}}}",
                            "application/json");
            return;
        }
        JsonObject body(netlib::NetworkData(req.body));
        JsonObject set = body.GetValue<JsonObject>("$set");
        for (auto& key : set.GetKeys()) {
            JsonObject package = set.GetValue<JsonObject>(key.c_str());
            netlib::Json::FastWriter writer;
            std::string text = writer.write(package.GetJsonValue());
            // FastWriter ends its text with a newline; without this, Package() would not equal
            // literals such as {"coins":5}.
            if (!text.empty() && text.back() == '\n') text.pop_back();
            m_Data[key] = text;
        }
        // Counts once per update, however many packages "$set" held: an update sent with 5 leaves
        // the save at 6.
        ++m_Version;
        res.set_content(R"({"Response":{"status":0,"version_info":{"version":)" + std::to_string(m_Version) + "}}}",
                        "application/json");
    }
    // Called with m_Mutex already held, so it must not lock again. Values are pasted in as raw
    // JSON: a = {"x":1} and b = {"y":2} give {"a":{"x":1},"b":{"y":2}}.
    std::string Data() {
        std::string s = "{";
        for (auto& [k, v] : m_Data) s += (s.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
        return s + "}";
    }

    // Declared first and so destroyed last, after the mutex and data its handlers use; that is why
    // the destructor stops it explicitly.
    ScriptedServer m_Server;
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Hold = false;
    int m_FailStatus = 0;
    std::string m_FailBody;
    std::map<std::string, std::string> m_Data;
    unsigned long long m_Version = 0;
    std::vector<std::map<std::string, std::string>> m_Requests;
};

// Keeps each callback as one line of text, so a test compares whole sequences. The client is given
// a plain pointer, and the tests pump a listener to its result before it goes out of scope.
struct Listener : ISyncListener {
    void OnRequestStarted(const PackageKey& key, std::int32_t kind) override {
        calls.push_back("started " + key.ToString() + " " + std::to_string(kind));
    }
    JsonObject GetSaveData(const PackageKey&) override { return toStore; }
    void OnSaveData(const PackageKey& key, const JsonObject& local, const JsonObject& server) override {
        EXPECT_TRUE(local.IsEmpty());
        received = server;
        calls.push_back("data " + key.ToString());
    }
    void OnRequestDone(const PackageKey& key, std::int32_t kind) override {
        calls.push_back("done " + key.ToString() + " " + std::to_string(kind));
    }
    void OnRequestFailed(const PackageKey& key, std::int32_t kind, std::int32_t error, const std::string& text) override {
        calls.push_back("failed " + key.ToString() + " " + std::to_string(kind) + " " + std::to_string(error) + " " + text);
    }
    // rfind with position 0 is a starts-with test. Each "data", "done" or "failed" line counts as
    // an end, so a request that reported two of them would fail Pump's exact count.
    std::size_t Ends() const {
        std::size_t n = 0;
        for (auto& c : calls)
            if (c.rfind("started", 0) != 0) ++n;
        return n;
    }
    std::vector<std::string> calls;
    JsonObject toStore;
    JsonObject received;
};

// Timeouts are in units of 100 ns: 10,000 make a millisecond and 10,000,000 a second.
constexpr std::int64_t kSecond = 10000000;

class SyncServerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        kosu::detail::CreateKosu();
        // Neither folder exists yet; Init has to make them.
        configFile = (dir / "nested/folder/sync.json").string();
        client = kosu::GetKosu()->GetProfileLib(false);
        client->SetSecret(kSecret);
        client->SetAppId("12");
        client->SetUserId("34");
        ASSERT_TRUE(client->Init(standIn.Url(), configFile));
    }
    void TearDown() override {
        client.reset();
        kosu::DestroyKosu();
    }
    // Drives the client until the listener has n results.
    void Pump(Listener& l, std::size_t n) {
        // The deadline only guards against a hang. The final check is for equality, so surplus
        // results fail too; being fatal, it leaves Pump but not the calling test.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (l.Ends() < n && std::chrono::steady_clock::now() < deadline) {
            client->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(l.Ends(), n);
    }
    JsonObject Config() { return JsonObject(netlib::NetworkData(mwk_test::readFile(configFile))); }

    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    std::string configFile;
    ProfileStandIn standIn;
    std::shared_ptr<SyncServerClient> client;
};

TEST(PackageKeyTest, TextNamesPlatformAndDeviceWhenGiven) {
    EXPECT_EQ((PackageKey{"save", "", ""}).ToString(), "save");
    EXPECT_EQ((PackageKey{"save", "pc", ""}).ToString(), "save_platform_pc");
    EXPECT_EQ((PackageKey{"save", "", "d1"}).ToString(), "save_device_d1");
    EXPECT_EQ((PackageKey{"save", "pc", "d1"}).ToString(), "save_platform_pc_device_d1");
}

TEST_F(SyncServerClientTest, StoresFetchesAndKeepsVersionsInTheLocalFile) {
    // Other members and other users' versions survive.
    std::filesystem::create_directories(std::filesystem::path(configFile).parent_path());
    {
        // Written after SetUp's Init, so these members survive only if the client merges its
        // versions into the file as it finds it when writing.
        std::ofstream(configFile) << R"({"other":"keep","version_99_1":7})";
    }
    PackageKey key{"save", "pc", ""};
    Listener l;
    l.toStore.SetValue("coins", 5);
    client->UpdateSave(key, &l, 10 * kSecond);
    Pump(l, 1);
    // The number at the end is the kind of request: 0 for an update, 1 for a fetch.
    EXPECT_EQ(l.calls, (std::vector<std::string>{"started save_platform_pc 0", "done save_platform_pc 0"}));
    auto sent = standIn.Requests().back();
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["version"], "0");
    EXPECT_NE(sent["body"].find("\"$set\""), std::string::npos);
    EXPECT_EQ(standIn.Package("save_platform_pc"), R"({"coins":5})");
    JsonObject config = Config();
    // Two records are kept: one version for app 12 and user 34, and one for each package under
    // "packages_versions".
    EXPECT_EQ(config.GetValue<unsigned long long>("version_12_34"), 1u);
    EXPECT_EQ(config.GetValue<JsonObject>("packages_versions").GetValue<unsigned long long>("save_platform_pc"), 1u);
    EXPECT_EQ(config.GetValue<std::string>("other"), "keep");
    EXPECT_EQ(config.GetValue<int>("version_99_1"), 7);
    EXPECT_FALSE(std::filesystem::exists(configFile + ".tmp"));

    // The version seen is the service's: nothing to hand over, and no file write.
    std::filesystem::remove(configFile);
    Listener again;
    client->GetSave(key, &again, false, 10 * kSecond);
    Pump(again, 1);
    EXPECT_EQ(again.calls.back(), "done save_platform_pc 1");
    EXPECT_FALSE(std::filesystem::exists(configFile));

    Listener forced;
    client->GetSave(key, &forced, true, 10 * kSecond);
    Pump(forced, 1);
    EXPECT_EQ(forced.calls.back(), "data save_platform_pc");
    EXPECT_EQ(forced.received.GetValue<int>("coins"), 5);
    EXPECT_EQ(Config().GetValue<unsigned long long>("version_12_34"), 1u);

    // A fresh client for the same app and user reads the versions back.
    auto reader = kosu::GetKosu()->GetProfileLib(false);
    reader->SetAppId("12");
    reader->SetUserId("34");
    ASSERT_TRUE(reader->Init(standIn.Url(), configFile));
    EXPECT_EQ(reader->GetVersion(), 1u);
}

TEST_F(SyncServerClientTest, AConflictingUpdateBringsBackTheServiceSaveAndItsVersion) {
    standIn.SetSave("save", R"({"coins":50})", 5);  // another device stored version 5
    PackageKey key{"save", "", ""};
    Listener l;
    l.toStore.SetValue("coins", 1);
    // The client still holds version 0, which does not match 5, so the service refuses the update.
    client->UpdateSave(key, &l, 10 * kSecond);
    Pump(l, 1);
    EXPECT_EQ(l.calls.back(), "data save");
    EXPECT_EQ(l.received.GetValue<int>("coins"), 50);
    EXPECT_EQ(standIn.Package("save"), R"({"coins":50})");  // not overwritten
    EXPECT_EQ(client->GetVersion(), 5u);
    JsonObject config = Config();
    EXPECT_EQ(config.GetValue<unsigned long long>("version_12_34"), 5u);
    // The save's version moves to 5, but the package gets no version entry, since its data was
    // handed over and not stored.
    EXPECT_FALSE(config.GetValue<JsonObject>("packages_versions").HasValue("save"));

    // The next update goes with the version it brought back, and wins.
    Listener retry;
    retry.toStore.SetValue("coins", 51);
    client->UpdateSave(key, &retry, 10 * kSecond);
    Pump(retry, 1);
    EXPECT_EQ(retry.calls.back(), "done save 0");
    EXPECT_EQ(standIn.Requests().back()["version"], "5");
    EXPECT_EQ(standIn.Package("save"), R"({"coins":51})");
    EXPECT_EQ(client->GetVersion(), 6u);
}

TEST_F(SyncServerClientTest, MissingPackagesAndFailedRepliesAreReportedOnce) {
    PackageKey key{"save", "", ""};
    Listener l;
    client->GetSave(key, &l, false, 10 * kSecond);  // no save at all: 501
    // One listener serves the whole test, so the counts given to Pump add up from 1 to 4.
    Pump(l, 1);
    standIn.SetSave("other", R"({"x":1})", 3);
    client->GetSave(key, &l, false, 10 * kSecond);  // a save without this package
    Pump(l, 2);
    // Even a missing package has the version noted at which it was found missing.
    EXPECT_EQ(Config().GetValue<JsonObject>("packages_versions").GetValue<unsigned long long>("save"), 3u);
    standIn.FailWith(404, "gone");
    client->GetSave(key, &l, false, 10 * kSecond);
    Pump(l, 3);
    standIn.FailWith(200, "{}");
    client->GetSave(key, &l, false, 10 * kSecond);
    Pump(l, 4);
    std::vector<std::string> ends;
    for (auto& c : l.calls)
        if (c.rfind("started", 0) != 0) ends.push_back(c);
    EXPECT_EQ(ends, (std::vector<std::string>{
                        "failed save 1 5 Package not found: save",
                        "failed save 1 5 Package not found: save",
                        "failed save 1 1 Response error code: 0. HTTP response code is >= 400. It is: 404. Content: gone",
                        "failed save 1 1 'Response' element not found",
                    }));
    // The capture is a fixture member, so it also covers SetUp, where the secret was handed over.
    EXPECT_FALSE(log.Has(kSecret));
}

TEST_F(SyncServerClientTest, RequestsRunOneAtATimeAndWaitingCanGiveUp) {
    // False means that no request was there to wait for; the later call returns true although it
    // gives up.
    EXPECT_FALSE(client->WaitForRequest(kSecond));
    PackageKey key{"save", "", ""};
    Listener first, second;
    standIn.SetSave("save", R"({"a":1})", 1);
    client->GetSave(key, &first, true, 10 * kSecond);
    client->GetSave(key, &second, true, 10 * kSecond);
    Pump(first, 1);
    EXPECT_EQ(standIn.Requests().size(), 1u) << "the second is sent by a later Update";
    // Not even "started" is reported while a request waits for its turn.
    EXPECT_TRUE(second.calls.empty());
    Pump(second, 1);
    EXPECT_EQ(standIn.Requests().size(), 2u);

    standIn.Hold();
    Listener slow;
    client->GetSave(key, &slow, true, 10 * kSecond);
    EXPECT_TRUE(client->WaitForRequest(50 * 10000));  // 50 ms: gives up and cancels
    Pump(slow, 1);  // the service is still holding the answer
    EXPECT_EQ(slow.calls.back(), "failed save 1 4 Internal session error.");
    standIn.Release();
}

TEST_F(SyncServerClientTest, AFailedVersionsWriteLeavesTheOldFileWhole) {
    PackageKey key{"save", "", ""};
    Listener l;
    client->UpdateSave(key, &l, 10 * kSecond);
    Pump(l, 1);
    std::string before = mwk_test::readFile(configFile);
    ASSERT_FALSE(before.empty());
    std::filesystem::create_directory(configFile + ".tmp");  // the temporary file cannot be made
    client->UpdateSave(key, &l, 10 * kSecond);
    Pump(l, 2);
    // The version in memory moves on to 2 although the file still says 1.
    EXPECT_EQ(client->GetVersion(), 2u);
    EXPECT_EQ(mwk_test::readFile(configFile), before);
}

// Does without the fixture, whose SetUp demands that Init succeeds.
TEST(SyncServerClientInit, FailsWhenTheConfigFolderCannotBeMade) {
    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    kosu::detail::CreateKosu();
    {
        // A regular file stands where the config path needs a folder, so "sub" cannot be made
        // below it.
        std::ofstream(dir.str() + "/file") << "x";
        auto client = kosu::GetKosu()->GetProfileLib(false);
        EXPECT_FALSE(client->Init("http://127.0.0.1:1/", dir.str() + "/file/sub/config.json"));
        EXPECT_TRUE(log.Has("Can't create directory for config file", kosu::diag::LL_ERROR));
    }
    kosu::DestroyKosu();
}

}  // namespace
