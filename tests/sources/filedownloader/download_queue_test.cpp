// The download queue: temporary names, refusals, defaults, the active limit, callbacks,
// cancel, wait and restart, against real servers on loopback.
#include <gmock/gmock.h>

#include "fd_test_support.h"
#include "log_capture.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace fd_test;
using filedownloader::DownloadRequest;
using filedownloader::IDownloadingFile;

namespace {

// Sets just the address and the temp folder, so other parameters stay unset and can take the
// manager's defaults. An empty `dir` gives an empty path, which the refusal test needs.
DownloadRequest Request(const std::string& url, const std::string& dir) {
    DownloadRequest r;
    r.url = url;
    r.parameters.tempDirectory = kosu::filesystem::Path(dir);
    return r;
}

// The expected values are the standard SHA-1 test digests in lower-case hex. The name depends on
// the address alone, with no extension or folder, and even an empty address has one, although
// QueueDownload refuses it.
TEST(DownloadQueueTest, TempFileNameIsTheSha1OfTheAddress) {
    auto manager = filedownloader::CreateDownloadManager();
    EXPECT_EQ(manager->GetTempFileName("abc").GetUtf8(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(manager->GetTempFileName("").GetUtf8(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Each refusal returns a null file, so callers must check the pointer. The requests break one
// condition at a time, and the log text tells which check stopped them; the level differs too,
// LL_ERROR for some and LL_CHECK for others.
TEST(DownloadQueueTest, RefusalsAreLoggedAndQueueNothing) {
    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();

    EXPECT_EQ(manager->QueueDownload(Request("", dir.str()), {}), nullptr);
    EXPECT_TRUE(log.Has("Url is empty. Can't start download", kosu::diag::LL_ERROR));

    EXPECT_EQ(manager->QueueDownload(Request("http://127.0.0.1:1/a", ""), {}), nullptr);
    EXPECT_TRUE(log.Has("Temp directory is not set. Can't start download", kosu::diag::LL_CHECK));
    EXPECT_TRUE(log.Has("request.url =  http://127.0.0.1:1/a", kosu::diag::LL_CHECK));

    // A folder can't be made below a plain file.
    dir.write("plain", "x");
    // "plain" exists as a file, so making "plain/sub" fails whatever rights the test runs with.
    EXPECT_EQ(manager->QueueDownload(Request("http://127.0.0.1:1/a", (dir / "plain" / "sub").string()), {}), nullptr);
    EXPECT_TRUE(log.Has("Can't create temp directory for downloads", kosu::diag::LL_ERROR));
}

TEST(DownloadQueueTest, DefaultsFillUnsetParametersAndFoldersAreCreated) {
    netlib_test::ScriptedServer server;
    server.Http().Get("/f", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    filedownloader::DownloadParameters defaults;
    // Neither "made" nor "here" exists yet, so the manager has to create both levels.
    defaults.tempDirectory = kosu::filesystem::Path((dir / "made" / "here").string());
    // Times count in units of which kSecond holds 10,000,000, so this is 50,000,000 units.
    defaults.connectTimeout = 5 * kSecond;
    defaults.maxBlocksCount = 3;
    defaults.confirmCompletion = true;
    manager->SetDefaultParameters(defaults);

    // The temp folder is left out on purpose. Without the defaults set above, this request would
    // be refused for lacking one.
    DownloadRequest request;
    request.url = server.Url("/f");
    auto a = manager->QueueDownload(request, {});
    ASSERT_TRUE(WaitFinished(a));
    EXPECT_EQ(a->GetState(), IDownloadingFile::Completed);
    // The file's own request shows the merged result: the caller's `request` held none of these
    // values.
    const auto& p = a->GetRequest().parameters;
    EXPECT_EQ(p.tempDirectory, defaults.tempDirectory);
    EXPECT_EQ(p.connectTimeout, 5 * kSecond);
    EXPECT_EQ(p.maxBlocksCount, 3u);
    EXPECT_TRUE(p.confirmCompletion);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made" / "here"));

    // The same address queued again shares the temporary file.
    auto b = manager->QueueDownload(request, {});
    // The first download has finished by now, so the two never write to the shared file at the
    // same time.
    ASSERT_TRUE(WaitFinished(b));
    EXPECT_EQ(a->GetTempFilePath(), b->GetTempFilePath());
    EXPECT_EQ(a->GetTempFilePath(), defaults.tempDirectory.Join(manager->GetTempFileName(request.url)));
    EXPECT_EQ(mwk_test::readFile(SystemPath(b->GetTempFilePath())), "hello");
}

// A server whose first answer waits until the test lets it go.
class GatedServer {
public:
    // The pattern takes one path segment of word characters, and the captured word picks the
    // behaviour: "gated" waits, another word is answered at once with "body of <word>".
    GatedServer() {
        m_Server.Http().Get(R"(/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Logged before the wait, so a test can see that the gated request has arrived while
            // its answer is still held back.
            m_Log.Add(req);
            if (req.matches[1] == "gated") {
                std::unique_lock<std::mutex> lock(m_Mutex);
                // The predicate lets a request through at once when the gate is already open and
                // ignores spurious wake-ups. After 20 seconds the answer goes out anyway, so a
                // failed test doesn't hang the server thread.
                m_Condition.wait_for(lock, std::chrono::seconds(20), [this] { return m_Open; });
            }
            res.set_content("body of " + std::string(req.matches[1]), "application/octet-stream");
        });
    }
    bool Start() { return m_Server.Start(); }
    void Open() {
        // The flag changes under the mutex so that a handler can't miss the wake-up between
        // testing `m_Open` and going to sleep. The gate never closes again: later "gated" requests
        // pass straight through.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Condition.notify_all();
    }
    std::string Url(const std::string& p) { return m_Server.Url(p); }
    RequestLog& Log() { return m_Log; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Open = false;
    RequestLog m_Log;
    // Declared last so that it is destroyed first, before the mutex, condition and log that its
    // handler uses.
    netlib_test::ScriptedServer m_Server;
};

// No limit is set here, so the test relies on the default letting one file run at a time. The
// gated first file holds that slot while the second waits.
TEST(DownloadQueueTest, ActiveLimitHoldsFilesQueuedUntilASlotFrees) {
    GatedServer server;
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();

    // Guards the vectors and the thread id, because callbacks may run on other threads than the
    // test's.
    std::mutex mutex;
    std::vector<int> firstStates, secondStates;
    std::thread::id firstCallThread;
    std::thread::id caller = std::this_thread::get_id();
    auto first = manager->QueueDownload(Request(server.Url("/gated"), dir.str()), [&](const auto& f) {
        std::lock_guard<std::mutex> lock(mutex);
        // Just the first call's thread is kept; later state changes may come from elsewhere.
        if (firstStates.empty()) firstCallThread = std::this_thread::get_id();
        firstStates.push_back(f->GetState());
    });
    auto second = manager->QueueDownload(Request(server.Url("/second"), dir.str()), [&](const auto& f) {
        std::lock_guard<std::mutex> lock(mutex);
        secondStates.push_back(f->GetState());
    });
    ASSERT_TRUE(first && second);
    // The first state change comes inside QueueDownload, on the caller's thread.
    EXPECT_EQ(firstCallThread, caller);
    // Once the gated request is in the log, the first file is known to hold the slot.
    ASSERT_TRUE(WaitUntil([&] { return server.Log().All().size() == 1; }));
    // Gives a second file started too early time to reach the server, where the request count
    // below would show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(second->GetState(), IDownloadingFile::Queued);
    EXPECT_EQ(server.Log().All().size(), 1u);

    server.Open();
    ASSERT_TRUE(WaitFinished(first));
    ASSERT_TRUE(WaitFinished(second));
    EXPECT_EQ(first->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(second->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(first->GetTempFilePath())), Sha1("body of gated"));
    EXPECT_EQ(FileSha1(SystemPath(second->GetTempFilePath())), Sha1("body of second"));
    std::lock_guard<std::mutex> lock(mutex);
    // States are compared as raw enum numbers, in order: a repeated, skipped or extra callback
    // fails the match.
    EXPECT_THAT(firstStates, testing::ElementsAre(1, 2, 3));
    EXPECT_THAT(secondStates, testing::ElementsAre(1, 2, 3));
}

TEST(DownloadQueueTest, CancelWhileQueuedWakesWaitersWithoutCallback) {
    GatedServer server;
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    std::atomic<int> cancelledCalls{0};
    auto first = manager->QueueDownload(Request(server.Url("/gated"), dir.str()), {});
    auto second = manager->QueueDownload(Request(server.Url("/second"), dir.str()), [&](const auto& f) {
        if (f->GetState() == IDownloadingFile::Cancelled) ++cancelledCalls;
    });
    // The rest makes sense only if the second file hasn't started, which the gated first one
    // ensures.
    ASSERT_EQ(second->GetState(), IDownloadingFile::Queued);

    std::atomic<bool> woke{false};
    // Wait(0) has to mean waiting without a limit: a mere poll would return false here, long
    // before the cancel.
    std::thread waiter([&] { woke = second->Wait(0); });
    // Lets the waiter get into Wait first. If the cancel came earlier, Wait would find a finished
    // file and prove nothing about waking.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    second->Cancel(false);
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(second->GetState(), IDownloadingFile::Cancelled);
    EXPECT_TRUE(second->IsFailed());
    EXPECT_TRUE(second->IsFinished());

    // Cancelling the running one reports 5 to nobody either, and the queue goes on.
    first->Cancel(true);
    // The state must be Cancelled as soon as Cancel returns, while the server still holds the
    // answer back. This call passes true, and the file's temporary data is expected to be gone at
    // the end.
    EXPECT_EQ(first->GetState(), IDownloadingFile::Cancelled);
    server.Open();
    // Shows that the cancelled file gave up its slot. If it still held it, the third would stay
    // queued until WaitFinished ran out of time.
    auto third = manager->QueueDownload(Request(server.Url("/third"), dir.str()), {});
    ASSERT_TRUE(WaitFinished(third));
    EXPECT_EQ(third->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(cancelledCalls.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(SystemPath(first->GetTempFilePath())));
}

TEST(DownloadQueueTest, WaitRestartAndTimeouts) {
    kosu_test::LogCapture log;
    GatedServer server;
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    std::atomic<int> calls{0};
    auto file = manager->QueueDownload(Request(server.Url("/gated"), dir.str()), [&](const auto&) { ++calls; });
    ASSERT_TRUE(file);
    // Neither wait may succeed while the gate is shut: -1 gives false for an unfinished file, and
    // kSecond / 20 runs out after 50 ms.
    EXPECT_FALSE(file->Wait(-1));
    EXPECT_FALSE(file->Wait(kSecond / 20));
    // A restart in progress is refused with a log entry and must leave the running transfer alone,
    // which the normal finish below confirms.
    file->Restart();
    EXPECT_TRUE(log.Has("Can't restart download while it is in progress (Expected: IsFinished())", kosu::diag::LL_CHECK));

    server.Open();
    ASSERT_TRUE(WaitFinished(file));
    EXPECT_TRUE(file->Wait(0));
    EXPECT_TRUE(file->IsSucceeded());
    // Read before Restart, since a state change may be reported inside that call. The restarted
    // run must then add three callbacks, as many as a first run makes.
    int before = calls;
    // A finished file starts again from the beginning, past the queue.
    file->Restart();
    ASSERT_TRUE(WaitFinished(file));
    EXPECT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(calls - before, 3);
    EXPECT_EQ(mwk_test::readFile(SystemPath(file->GetTempFilePath())), "body of gated");
}

// This manager is a plain local object, not one held by a shared pointer. QueueDownload still
// returns a file, but it stays Queued instead of changing state within the call, so no connection
// is tried.
TEST(DownloadQueueTest, ManagerNotOwnedBySharedPointerStartsNothing) {
    mwk_test::TempDir dir;
    filedownloader::DownloadManager manager;
    auto file = manager.QueueDownload(Request("http://127.0.0.1:1/x", dir.str()), {});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetState(), IDownloadingFile::Queued);
    file->Cancel(false);
}

}  // namespace

TEST(DownloadQueueTest, ManyFilesShareTheQueuesFewConnectionsPerHost) {
    // Twelve files of eight blocks each, three at a time, over at most three connections.
    // The server keeps each answer's span in one order of events: from its handler to the
    // moment its last piece goes out (once the client holds every byte it may send the next
    // request at once, before this server thread gets on). An answer the client dropped halfway
    // (the whole-file request that is split into blocks) ended for the client before the server
    // noticed, and its bytes still go out into the socket's buffer: only block answers (ranged)
    // sent in full count toward the overlap, and one block that the client dropped (a block cut
    // short when its neighbour reached it) may still overlap the next block it started.
    constexpr std::size_t kSize = 8 * 32768;
    // 262144 bytes, so each of the eight blocks is 32768 bytes long.
    std::string body = Content(kSize, 31);
    // `begin` and `end` are event numbers, not byte positions or times. Events count from 1, so an
    // `end` of 0 marks an answer that is still open.
    struct Span {
        int begin = 0;
        int end = 0;
        bool sent = false;
        bool ranged = false;
    };
    std::mutex spansLock;
    std::vector<Span> spans;
    std::atomic<int> events{0};
    // The first call for an answer wins. A complete answer is closed with `sent` true at its last
    // piece, and the later release call with false changes nothing; for a dropped answer the
    // release call comes first and leaves `sent` false.
    auto finish = [&](std::size_t index, bool sent) {
        std::lock_guard<std::mutex> hold(spansLock);
        Span& span = spans[index];
        if (span.end == 0) {
            span.end = ++events;
            span.sent = sent;
        }
    };
    netlib_test::ScriptedServer server;
    server.Http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::size_t begin = 0, end = kSize;
        // Without a range, `begin` and `end` keep the whole file. "bytes=32768-65535" becomes
        // begin 32768 and end 65536, one past the last byte.
        bool ranged = ParseRange(req.get_header_value("Range"), kSize, begin, end);
        std::size_t index = 0;
        {
            // Numbering and appending under one lock keeps the spans in event order. The handler
            // keeps an index because a reference would dangle once the vector grows.
            std::lock_guard<std::mutex> hold(spansLock);
            index = spans.size();
            spans.push_back({++events, 0, false, ranged});
        }
        // Stops the server library from applying the range a second time to content that is
        // already cut to it.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = ranged ? 206 : 200;
        res.set_header("Accept-Ranges", "bytes");
        if (ranged)
            res.set_header("Content-Range", "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1) + "/" +
                                                std::to_string(kSize));
        std::size_t total = end - begin;
        // No body follows here, so the content provider can't close the span.
        if (total == 0 || req.method == "HEAD") {
            finish(index, true);
            return;
        }
        // Sent in small pieces, so that the transfers overlap.
        res.set_content_provider(
                total, "application/octet-stream",
                [&body, &finish, index, begin, total](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // A 32768-byte block takes four pieces and so at least 4 ms. The provider runs
                    // after the handler has returned, hence the copies of `index`, `begin` and
                    // `total`; `body` and `finish` are declared before the server and outlive it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    std::size_t piece = std::min<std::size_t>(length, 8192);
                    if (offset + piece >= total) finish(index, true);
                    return sink.write(body.data() + begin + offset, piece);
                },
                [&finish, index](bool) { finish(index, false); });
    });
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    manager->SetMaxActiveDownloads(3);
    // The setter is reached through the concrete class. Three active files of eight blocks could
    // want 24 connections to this one host, so this limit is what holds them to three.
    std::dynamic_pointer_cast<filedownloader::DownloadManager>(manager)->SetMaxConnectionsPerHost(3);
    std::vector<std::shared_ptr<IDownloadingFile>> files;
    for (int i = 0; i < 12; ++i) {
        // Different addresses give different temporary names, so the twelve files don't share data
        // on disk.
        DownloadRequest r = Request(server.Url("/many/" + std::to_string(i) + ".bin"), dir.str());
        r.parameters.maxBlocksCount = 8;
        files.push_back(manager->QueueDownload(r, {}));
    }
    for (auto& f : files) {
        ASSERT_TRUE(WaitFinished(f));
        EXPECT_EQ(f->GetState(), IDownloadingFile::Completed);
        EXPECT_EQ(FileSha1(SystemPath(f->GetTempFilePath())), Sha1(body));
    }
    // The most block answers sent in full that overlapped.
    int most = 0;
    {
        std::lock_guard<std::mutex> hold(spansLock);
        std::vector<std::pair<int, int>> marks;  // (event, +1 start / -1 end)
        for (const Span& span : spans) {
            // Leaves out the whole-file requests and the answers that were dropped or are still
            // open.
            if (!span.sent || !span.ranged) continue;
            marks.emplace_back(span.begin, 1);
            marks.emplace_back(span.end, -1);
        }
        // Event numbers are unique, so no start and end can tie. Spans (1,4) and (2,3) give +1,
        // +1, -1, -1, a running sum of 1, 2, 1, 0 and a peak of 2.
        std::sort(marks.begin(), marks.end());
        int now = 0;
        for (const auto& mark : marks) most = std::max(most, now += mark.second);
    }
    // Three connections plus the one dropped block described at the top. The lower bound matters
    // as well: blocks fetched one after another would pass the first check with a peak of 1.
    EXPECT_LE(most, 3 + 1);
    EXPECT_GE(most, 2);
}
