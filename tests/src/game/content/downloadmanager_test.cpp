// The game's URL downloader: whole answers delivered one per update in the order asked,
// failures and HTTP errors with their status, and nothing after the downloader is deleted.
#include "src/game/content/downloadmanager.h"

#include "../../../sources/netlib/scripted_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Polls `done` every 5 ms for ms / 5 rounds, so the default 20000 allows 4000 sleeps, then looks
// once more after the last one. `done` may have effects, as the callers that run Update() inside
// it need: it is called once a round and not again after it returns true.
template <class F>
bool DownloadmanagerWaitFor(F done, int ms = 20000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

struct Delivery {
    std::string body;
    std::uint32_t size;
    int status;
    int tag;
};

// The callback is a plain function whose context already carries the tag, so it finds the test's
// vector through this pointer, which must be set before an Update() can deliver.
std::vector<Delivery>* g_Deliveries = nullptr;

// Copies the bytes, so a record does not depend on `data` after the call; null data becomes an
// empty body while `size` is kept as reported. `context` must point to an int that is still alive
// at delivery.
void DownloadmanagerRecord(const unsigned char* data, std::uint32_t size, int status, void* context) {
    g_Deliveries->push_back({data ? std::string(reinterpret_cast<const char*>(data), size) : std::string(), size, status,
                             *static_cast<int*>(context)});
}

TEST(GameDownloadManagerTest, DeliversOnePerUpdateInCallOrder) {
    netlib_test::ScriptedServer server;
    std::atomic<int> answered{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    server.Http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/slow") {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate covers a spurious wake and an `open` set before the wait began; after
            // 10 s the answer goes out anyway, so a failed test does not hold the handler for
            // good.
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
            res.set_content("slow body", "text/plain");
        } else if (req.path == "/missing") {
            res.status = 404;
            res.set_content("no such page", "text/html");
        } else if (req.path == "/empty") {
            res.set_content("", "text/plain");
        } else {
            res.set_content("fast body", "text/plain");
        }
        ++answered;
    });
    ASSERT_TRUE(server.Start());
    std::vector<Delivery> deliveries;
    g_Deliveries = &deliveries;
    int tags[] = {0, 1, 2, 3, 4};
    game::CDownloadManager* manager = game::CDownloadManager::GetInstance();
    EXPECT_EQ(game::CDownloadManager::GetInstance(), manager);
    EXPECT_FALSE(manager->Download(nullptr, &DownloadmanagerRecord, &tags[0]));
    EXPECT_FALSE(manager->Download(server.Url("/x").c_str(), nullptr, &tags[0]));
    ASSERT_TRUE(manager->Download(server.Url("/slow").c_str(), &DownloadmanagerRecord, &tags[0]));
    ASSERT_TRUE(manager->Download(server.Url("/fast").c_str(), &DownloadmanagerRecord, &tags[1]));
    ASSERT_TRUE(manager->Download(server.Url("/missing").c_str(), &DownloadmanagerRecord, &tags[2]));
    ASSERT_TRUE(manager->Download(server.Url("/empty").c_str(), &DownloadmanagerRecord, &tags[3]));
    // No server is expected on port 1, so the connection itself fails: it still counts as finished
    // and is delivered, with status -1 where the 404 keeps its status and body.
    ASSERT_TRUE(manager->Download("http://127.0.0.1:1/refused", &DownloadmanagerRecord, &tags[4]));

    // The unfinished first request holds nobody back; the others come one per update, in
    // call order once they have all ended.
    ASSERT_TRUE(DownloadmanagerWaitFor([&] { return manager->GetFinishedCount() == 4; }));
    ASSERT_TRUE(DownloadmanagerWaitFor([&] {
        std::size_t had = deliveries.size();
        manager->Update();
        EXPECT_LE(deliveries.size(), had + 1);
        return deliveries.size() == 4;
    }));
    {
        // Setting `open` under the mutex keeps the handler from reading false and then missing the
        // notification before it sleeps.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(DownloadmanagerWaitFor([&] {
        manager->Update();
        return deliveries.size() == 5;
    }));
    ASSERT_EQ(deliveries.size(), 5u);
    EXPECT_EQ(deliveries[0].tag, 1);
    EXPECT_EQ(deliveries[0].body, "fast body");
    EXPECT_EQ(deliveries[0].status, 200);
    EXPECT_EQ(deliveries[1].tag, 2);
    EXPECT_EQ(deliveries[1].status, 404);
    EXPECT_EQ(deliveries[1].body, "no such page");
    EXPECT_EQ(deliveries[2].tag, 3);
    EXPECT_EQ(deliveries[2].size, 0u);
    EXPECT_EQ(deliveries[2].status, 200);
    EXPECT_EQ(deliveries[3].tag, 4);
    EXPECT_EQ(deliveries[3].status, -1);
    EXPECT_EQ(deliveries[3].size, 0u);
    EXPECT_EQ(deliveries[4].tag, 0);
    EXPECT_EQ(deliveries[4].body, "slow body");

    // Two finished in the same frame come in two updates, in call order.
    int before = answered;
    ASSERT_TRUE(manager->Download(server.Url("/a").c_str(), &DownloadmanagerRecord, &tags[1]));
    ASSERT_TRUE(manager->Download(server.Url("/b").c_str(), &DownloadmanagerRecord, &tags[2]));
    // The handler counts before its response is sent, so the manager's own count is needed too.
    // With both finished, each single Update() below must deliver exactly one.
    ASSERT_TRUE(DownloadmanagerWaitFor([&] { return answered == before + 2 && manager->GetFinishedCount() == 2; }));
    manager->Update();
    ASSERT_EQ(deliveries.size(), 6u);
    EXPECT_EQ(deliveries[5].tag, 1);
    manager->Update();
    ASSERT_EQ(deliveries.size(), 7u);
    EXPECT_EQ(deliveries[6].tag, 2);

    // Deleting drops what was not delivered; the next instance starts empty.
    ASSERT_TRUE(manager->Download(server.Url("/c").c_str(), &DownloadmanagerRecord, &tags[3]));
    // The request may still be running here. The total staying at 7 (five, then two) shows that
    // neither the deletion nor the new instance's Update() delivered it.
    delete manager;
    game::CDownloadManager* fresh = game::CDownloadManager::GetInstance();
    EXPECT_EQ(fresh->GetPendingCount(), 0u);
    fresh->Update();
    EXPECT_EQ(deliveries.size(), 7u);
    delete fresh;
    g_Deliveries = nullptr;
}

}  // namespace
