// Block division and take-over, error statuses and the error limit, disk space, the resume
// state file and an interrupted download resumed by a new queue.
#include <gmock/gmock.h>


#include "fd_test_support.h"
#include "filedownloader/FileDownloader.h"
#include "kosu/entry.h"
#include "kosu/filesystem/file_manager.h"
#include "log_capture.h"
#include "netlib/json.h"
#include "netlib/session_manager.h"

using namespace fd_test;
using filedownloader::DownloadRequest;
using filedownloader::FileDownloader;
using filedownloader::IDownloadingFile;

namespace {

// The blocks argument is an upper limit; a short file gets fewer.
DownloadRequest Request(const std::string& url, const std::string& dir, unsigned blocks) {
    DownloadRequest r;
    r.url = url;
    r.parameters.tempDirectory = kosu::filesystem::Path(dir);
    r.parameters.maxBlocksCount = blocks;
    return r;
}

// Waits for the end of the transfer, whatever it is. A timeout marks the test as failed but still
// returns the file, so callers check the state themselves.
std::shared_ptr<IDownloadingFile> Download(const std::shared_ptr<filedownloader::IDownloadManager>& manager,
                                           const DownloadRequest& request) {
    auto file = manager->QueueDownload(request, {});
    EXPECT_TRUE(WaitFinished(file));
    return file;
}

// A scripted server whose handler the test sets; every request is logged first.
class Server {
public:
    explicit Server(std::string body) : m_Body(std::move(body)) {
        // The handler keeps a pointer to this object, so a Server must stay where it was built. It
        // also reads m_Script without a lock, which is why tests set the script before Start.
        m_Server.Http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            m_Log.Add(req);
            if (m_Script) m_Script(req, res);
            else ServeRanged(req, res, m_Body);
        });
    }
    bool Start() { return m_Server.Start(); }
    std::string Url(const std::string& p) { return m_Server.Url(p); }
    RequestLog& Log() { return m_Log; }
    const std::string& Body() const { return m_Body; }
    std::function<void(const httplib::Request&, httplib::Response&)> m_Script;

private:
    std::string m_Body;
    RequestLog m_Log;
    // Declared last and so destroyed first, while the script, body and log that the handler uses
    // still exist.
    netlib_test::ScriptedServer m_Server;
};

// A header that can't be parsed gives SIZE_MAX, so it can't be mistaken for a request near the
// start of the file.
std::size_t RangeBegin(const std::string& header) {
    std::size_t b = 0, e = 0;
    return ParseRange(header, SIZE_MAX, b, e) ? b : SIZE_MAX;
}

TEST(BlockDivisionTest, CountsAndRanges) {
    struct Case {
        std::int64_t length;
        std::uint32_t limit;
        std::uint32_t count;
    };
    // The counts agree with one block per full 16384 bytes, capped by the limit and at least one.
    // For 100000 bytes that is 6, below the limit of 8; 30000 bytes hold only one full block;
    // 1048576 bytes would give 64 and are cut to 4. A limit or a length of 0 still gives one
    // block.
    for (const Case& c : {Case{100000, 8, 6}, Case{30000, 8, 1}, Case{1048576, 4, 4}, Case{1048576, 0, 1},
                          Case{32768, 8, 2}, Case{0, 4, 1}}) {
        // The count depends on the limit and the length alone, so the downloader needs no owner
        // and the length is set directly.
        FileDownloader d(nullptr);
        d.SetMaxBlocksCount(c.limit);
        d.m_Length = c.length;
        EXPECT_EQ(d.GetBlocksCount(), c.count) << c.length << " " << c.limit;
    }
    using R = FileDownloader::Range;
    // Ranges are half-open and the last one takes the remainder: 100000 / 6 is 16666, five blocks
    // end at 83330, and the sixth has 16670 bytes.
    auto division = FileDownloader::DivideBlocks(100000, 6);
    std::vector<R> ranges;
    for (auto& [n, r] : division) ranges.push_back(r);
    EXPECT_THAT(ranges, testing::ElementsAre(R{0, 16666}, R{16666, 33332}, R{33332, 49998}, R{49998, 66664},
                                             R{66664, 83330}, R{83330, 100000}));
    // With an odd length the extra byte goes to the upper block: 50000 and 50001 bytes.
    auto halves = FileDownloader::DivideBlocks(100001, 2);
    EXPECT_EQ(halves[0], (R{0, 50000}));
    EXPECT_EQ(halves[1], (R{50000, 100001}));
}

TEST(BlockDivisionTest, ServerSeesTheRangesOfSixBlocks) {
    Server server(Content(100000, 11));
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    auto file = Download(manager, Request(server.Url("/d"), dir.str(), 8));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
    // The exclusive ends of the division become inclusive ones in the header, so 16666 to 33332 is
    // asked for as 16666-33331. Only five ranges are expected, because the first block travels on
    // the main request, which has no Range header. Blocks start side by side, so their order is
    // left open.
    EXPECT_THAT(server.Log().Ranges(),
                testing::UnorderedElementsAre("bytes=16666-33331", "bytes=33332-49997", "bytes=49998-66663",
                                              "bytes=66664-83329", "bytes=83330-99999"));
}

TEST(BlockDivisionTest, AnIdleBlockTakesOverTheUpperHalfOfASlowOne) {
    // Which block is slowest depends on the machine's load; a busy machine can hide the
    // takeover in one run, so the scenario gets three runs to show it. Every run must complete
    // with the right bytes.
    bool split = false, tookOver = false;
    // Both flags are set anew in every run, so the loop ends early only when a single run showed
    // the split and the takeover together.
    for (int attempt = 0; attempt < 3 && !(split && tookOver); ++attempt) {
        Server server(Content(1024 * 1024, 12));
        // The main request trickles; the ranged ones come at once. Every answer waits a few
        // milliseconds first, so each transfer has a measurable first-byte time.
        server.m_Script = [&server](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!req.get_header_value("Range").empty()) return ServeRanged(req, res, server.Body());
            // Tells the downloader that it may ask for the other blocks by range.
            res.set_header("Accept-Ranges", "bytes");
            res.set_content_provider(server.Body().size(), "application/octet-stream",
                                     [&server](size_t offset, size_t, httplib::DataSink& sink) {
                                         // At 8192 bytes per 20 ms the main block's 262144 bytes
                                         // take 32 writes, at least 640 ms. The ranged blocks are
                                         // done long before that and become free to help.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         // Keeps the last write inside the body.
                                         std::size_t n = std::min<std::size_t>(8192, server.Body().size() - offset);
                                         return sink.write(server.Body().data() + offset, n);
                                     });
        };
        ASSERT_TRUE(server.Start());
        kosu_test::LogCapture log;
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        auto file = Download(manager, Request(server.Url("/slow"), dir.str(), 4));
        ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
        EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
        split = log.Has("Splitting block");
        // A freed block asked for a piece of the main block's range.
        tookOver = false;
        for (auto& r : server.Log().Ranges()) {
            std::size_t b = RangeBegin(r);
            // With four blocks of 262144 bytes, the first requests start at 0, 262144, 524288 and
            // 786432. A start strictly between 0 and 262144 can therefore only come from dividing
            // the main block.
            if (b > 0 && b < 262144) tookOver = true;
        }
    }
    EXPECT_TRUE(split);
    EXPECT_TRUE(tookOver);
}

// An error status on the main request ends the download at once, unlike the block failures of the
// next test, which are retried up to a limit.
TEST(DownloadErrorsTest, MainAnswerStatusesGiveTheirErrors) {
    struct Case {
        int status;
        int error;
        const char* text;
    };
    // A 403 has no error code of its own: it ends as ServerError, and the number appears only in
    // the log.
    for (const Case& c : {Case{404, filedownloader::NotFound, "File not found on server"},
                          Case{500, filedownloader::ServerError, "Server error"},
                          Case{403, filedownloader::ServerError, "httpCode =  403"}}) {
        SCOPED_TRACE(c.status);
        Server server("unused");
        server.m_Script = [&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content("<html>nope</html>", "text/html");
        };
        ASSERT_TRUE(server.Start());
        kosu_test::LogCapture log;
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        auto file = Download(manager, Request(server.Url("/e"), dir.str(), 4));
        EXPECT_EQ(file->GetState(), IDownloadingFile::Failed);
        EXPECT_EQ(file->GetError(), c.error);
        EXPECT_TRUE(log.Has(c.text));
        // One request in all: the main answer is not retried and no block was started after it.
        EXPECT_EQ(server.Log().All().size(), 1u);
    }
}

// Block 1 of a two-block download fails as the script says; the main block is served.
struct FailingBlockCase {
    const char* name;
    // For the n-th request of block 1 (from 0): 'f' fails with 500, 'p' sends 50,000 bytes
    // and drops the connection, anything else answers properly.
    std::string plan;
    int state;
};

TEST(DownloadErrorsTest, TenFailuresInARowStopTheDownloadAndDataResetsTheCount) {
    // The first plan holds more failures than the limit of ten. In the second, the data sent by
    // 'p' clears the count of nine; its dropped connection and the eight failures after it make
    // nine again, one short of the limit, and then the block is served.
    for (const FailingBlockCase& c :
         {FailingBlockCase{"ten failures", std::string(12, 'f'), IDownloadingFile::Failed},
          FailingBlockCase{"nine, data, nine", std::string(9, 'f') + "p" + std::string(8, 'f') + "s",
                           IDownloadingFile::Completed}}) {
        SCOPED_TRACE(c.name);
        // 131072 bytes in two blocks put the boundary at 65536, the number the script uses to
        // recognise block 1.
        Server server(Content(131072, 13));
        // Atomic because the server's threads raise it while the test thread reads it.
        std::atomic<std::size_t> n{0};
        server.m_Script = [&](const httplib::Request& req, httplib::Response& res) {
            std::string range = req.get_header_value("Range");
            std::size_t begin = RangeBegin(range);
            // Requests below the boundary, or without a range, belong to the main block and are
            // served properly. After 'p' the block goes on from 65536 + 50000 = 115536, which
            // still counts as block 1.
            if (range.empty() || begin < 65536) return ServeRanged(req, res, server.Body());
            std::size_t i = n++;
            char what = i < c.plan.size() ? c.plan[i] : 's';
            if (what == 'f') {
                // httplib would apply the parsed range to the answer by itself. Emptying the list
                // leaves the status and body as the script sets them; the cast is needed because
                // handlers get a const request.
                const_cast<httplib::Request&>(req).ranges.clear();
                res.status = 500;
                res.set_content("failed", "text/plain");
            } else if (what == 'p') {
                const_cast<httplib::Request&>(req).ranges.clear();
                res.status = 206;
                // Announces everything up to the end of the file, so stopping after 50000 of the
                // 65536 bytes is seen as a broken transfer and not as a short but complete one.
                std::size_t length = server.Body().size() - begin;
                res.set_header("Content-Range", "bytes " + std::to_string(begin) + "-131071/131072");
                res.set_content_provider(length, "application/octet-stream",
                                         [&server, begin](size_t offset, size_t, httplib::DataSink& sink) {
                                             // The first call sends all 50000 bytes in one write;
                                             // the second arrives with offset 50000, and returning
                                             // false drops the connection. A plan may use 'p' only
                                             // while at least 50000 bytes remain after begin,
                                             // which holds here because the failures before it
                                             // delivered no data.
                                             if (offset >= 50000) return false;
                                             return sink.write(server.Body().data() + begin + offset, 50000);
                                         });
            } else {
                ServeRanged(req, res, server.Body());
            }
        };
        ASSERT_TRUE(server.Start());
        kosu_test::LogCapture log;
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        auto file = Download(manager, Request(server.Url("/f"), dir.str(), 2));
        EXPECT_EQ(file->GetState(), c.state);
        if (c.state == IDownloadingFile::Failed) {
            // The first request and ten restarts make the eleven requests awaited below. The last
            // may reach the server after the file is already marked as failed, so the count is
            // waited for and not read once.
            EXPECT_EQ(file->GetError(), filedownloader::TooManyErrors);
            EXPECT_TRUE(log.Has("FileDownloader reached max errors count. Stopping download"));
            // The tenth restart was issued before the download stopped.
            EXPECT_TRUE(WaitUntil([&] { return n.load() >= 11; }));
        } else {
            EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
            EXPECT_FALSE(log.Has("reached max errors count"));
        }
    }
}

// An entry whose file manager reports a fixed free space.
class SmallDisk : public kosu::filesystem::FileManager<1> {
public:
    // A fixed, tiny amount makes the space checks below plain arithmetic, whatever the real disk
    // holds.
    std::uint64_t GetDiskFreeSpace(const kosu::filesystem::Path&) override { return 1000; }
};

class TestEntry : public kosu::Entry {
public:
    // Without a session manager the disk is small; with one it is the real one.
    explicit TestEntry(std::shared_ptr<netlib::ISessionManager> sessions) : m_Sessions(std::move(sessions)) {
        // The member initialiser has already put a SmallDisk here; it is replaced only when a
        // session manager was given.
        if (m_Sessions) m_Files = std::make_shared<kosu::filesystem::FileManager<1>>();
    }
    std::shared_ptr<kosu::EnvInfo<1>> GetEnvInfo() override { return nullptr; }
    std::shared_ptr<kosu::filesystem::FileManager<1>> GetFileManager() override { return m_Files; }
    std::shared_ptr<netlib::ISessionManager> GetSessionManager() override { return m_Sessions; }
    // This and the other services that the tests don't need are reported as absent.
    std::shared_ptr<filedownloader::IDownloadManager> GetFileDownloader(bool) override { return nullptr; }
    std::shared_ptr<downloadmgr::IDownloadManager> GetDownloadManager(bool) override { return nullptr; }
    std::shared_ptr<leaderboard::Service> GetLeaderboard(bool) override { return nullptr; }
    std::shared_ptr<profilelib::SyncServerClient> GetProfileLib(bool) override { return nullptr; }

private:
    std::shared_ptr<netlib::ISessionManager> m_Sessions;
    std::shared_ptr<kosu::filesystem::FileManager<1>> m_Files = std::make_shared<SmallDisk>();
};


struct ScopedEntry {
    explicit ScopedEntry(std::shared_ptr<netlib::ISessionManager> sessions = nullptr) {
        kosu::detail::EntryHolderState().Set(std::make_shared<TestEntry>(std::move(sessions)));
    }
    // Clears the holder and does not bring back an earlier entry, so these scopes can't be nested.
    // Tests declare the entry ahead of the download manager, so that it outlives the manager.
    ~ScopedEntry() { kosu::detail::EntryHolderState().Set(nullptr); }
};

TEST(DownloadQueueSessionsTest, TransfersRunOnTheSessionManagersWorkerForTheQueue) {
    auto sessions = std::make_shared<netlib::SessionManager>();
    ScopedEntry entry(sessions);
    Server server(Content(200000, 18));
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    auto file = Download(manager, Request(server.Url("/via"), dir.str(), 4));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
    // The pool is looked up by the address of the concrete manager. The interface pointer is cast
    // down first because the two addresses may differ.
    auto key = reinterpret_cast<netlib::PoolKey>(static_cast<filedownloader::DownloadManager*>(manager.get()));
    EXPECT_NE(sessions->GetCurlPool(key), nullptr);
    // Set through the manager and read back from the session manager under the same key, so both
    // must be talking about the same worker.
    manager->SetCurlThreadPriority(kosu::ThreadPriority{0});
    EXPECT_EQ(manager->GetCurlThreadPriority().value, sessions->GetCurlThreadPriority(key).value);
}

TEST(DownloadErrorsTest, FreeSpaceCountsTheExistingFile) {
    // The two lengths lie on either side of what is available: 1000 bytes free plus the 500 of the
    // existing file make 1500, so 1400 fits and 1600 does not.
    for (std::size_t length : {1400u, 1600u}) {
        SCOPED_TRACE(length);
        ScopedEntry entry;
        Server server(Content(length, 14));
        ASSERT_TRUE(server.Start());
        kosu_test::LogCapture log;
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        std::string url = server.Url("/space");
        std::string existing = Content(500, 99);
        // The temp name follows from the url, so the file can be put in place before the download
        // is queued. Its bytes differ from the served ones, which shows later whether they were
        // touched.
        dir.write(manager->GetTempFileName(url).GetUtf8(), existing);
        auto file = Download(manager, Request(url, dir.str(), 1));
        if (length == 1400) {
            EXPECT_EQ(file->GetState(), IDownloadingFile::Completed);
            EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
        } else {
            EXPECT_EQ(file->GetState(), IDownloadingFile::Failed);
            EXPECT_EQ(file->GetError(), filedownloader::NotEnoughSpace);
            EXPECT_TRUE(log.Has("Not enough disk free space"));
            EXPECT_TRUE(log.Has("diskFreeSpace =  1500"));
            // Nothing already on disk is lost.
            EXPECT_EQ(mwk_test::readFile(SystemPath(file->GetTempFilePath())), existing);
        }
    }
}

TEST(DownloadErrorsTest, OnAResumeOnlyTheSpaceTheFileHoldsCounts) {
    const std::size_t kSize = 100000;
    for (bool sparse : {true, false}) {
        SCOPED_TRACE(sparse ? "sparse file" : "written file");
        ScopedEntry entry;  // 1000 bytes free
        Server server(Content(kSize, 21));
        ASSERT_TRUE(server.Start());
        kosu_test::LogCapture log;
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        std::string url = server.Url("/resume.bin");
        std::string temp = manager->GetTempFileName(url).GetUtf8();
        if (sparse) {
            dir.write(temp, "");
            // Growing a file this way normally leaves a hole: the length says 100000 bytes while
            // the disk has given almost nothing.
            std::filesystem::resize_file(dir / temp, kSize);
        } else {
            // Same length, but every byte is really written, zeros included, so the space is
            // already taken and the remaining 60000 bytes need no more of it.
            dir.write(temp, server.Body().substr(0, 40000) + std::string(kSize - 40000, '\0'));
        }
        // An end_pos of 0 means that the block runs to the end of the file, which is why the
        // resumed request below is the open range "bytes=40000-".
        std::string state = R"({"version":1,"url":")" + url +
                            R"(","length":100000,"written":40000,"blocks":[{"cur_pos":40000,"end_pos":0}]})";
        dir.write(temp + ".fdstate", state);
        auto file = Download(manager, Request(url, dir.str(), 1));
        if (sparse) {
            // The space was never taken: the download can't fit and says so before any byte.
            EXPECT_EQ(file->GetState(), IDownloadingFile::Failed);
            EXPECT_EQ(file->GetError(), filedownloader::NotEnoughSpace);
            EXPECT_TRUE(log.Has("Not enough disk free space"));
            // The refusal leaves both the file and its saved state exactly as they were.
            EXPECT_EQ(mwk_test::readFile(dir / temp), std::string(kSize, '\0'));
            EXPECT_EQ(mwk_test::readFile(dir / (temp + ".fdstate")), state);
        } else {
            EXPECT_EQ(file->GetState(), IDownloadingFile::Completed);
            EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
            EXPECT_THAT(server.Log().Ranges(), testing::ElementsAre("bytes=40000-"));
        }
    }
}

// Expected text of a state file, written the way the state's own values say.
std::string StyledState(const netlib::converters::JsonObject& state) {
    // Built by hand in jsoncpp's styled layout, with three spaces per level and keys in
    // alphabetical order, so a change of layout shows up as a difference. The array is always
    // spread over several lines, so this suits states with at least one block.
    const Json::Value& v = state.GetJsonValue();
    std::string text = "{\n   \"blocks\" : [\n";
    for (Json::ArrayIndex i = 0; i < v["blocks"].size(); ++i) {
        const Json::Value& b = v["blocks"][i];
        text += "      {\n         \"cur_pos\" : " + std::to_string(b["cur_pos"].asUInt64()) +
                ",\n         \"end_pos\" : " + std::to_string(b["end_pos"].asUInt64()) + "\n      }";
        // A comma follows every block except the last.
        text += i + 1 < v["blocks"].size() ? ",\n" : "\n";
    }
    text += "   ],\n   \"length\" : " + std::to_string(v["length"].asUInt64()) + ",\n   \"url\" : \"" +
            v["url"].asString() + "\",\n   \"version\" : 1,\n   \"written\" : " +
            std::to_string(v["written"].asUInt64()) + "\n}\n";
    return text;
}

TEST(ResumeStateTest, CancelledDownloadResumesEachBlockInANewQueue) {
    constexpr std::size_t kSize = 1024 * 1024;
    Server server(Content(kSize, 15));
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Atomic because the test thread clears it while server threads may be reading it.
    std::atomic<bool> firstRun{true};
    // First run: every answer sends part of its range, pauses past the flush interval,
    // sends some more and then holds its connection until the test lets go.
    server.m_Script = [&](const httplib::Request& req, httplib::Response& res) {
        if (!firstRun) return ServeRanged(req, res, server.Body());
        // Preset to the whole body, which is what the main request asks for without a Range
        // header.
        std::size_t begin = 0, end = kSize;
        ParseRange(req.get_header_value("Range"), kSize, begin, end);
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_header("Accept-Ranges", "bytes");
        if (!req.get_header_value("Range").empty()) {
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1) + "/" +
                                                std::to_string(kSize));
        }
        res.set_content_provider(end - begin, "application/octet-stream",
                                 [&, begin](size_t offset, size_t, httplib::DataSink& sink) {
                                     const char* data = server.Body().data() + begin;
                                     // Each of the four blocks has 262144 bytes and gets at most
                                     // 131072 + 65536 = 196608 of them, so none can finish in the
                                     // first run and all four must appear in the saved state.
                                     if (offset == 0) return sink.write(data, 131072);
                                     if (offset == 131072) {
                                         // Data that arrives after this pause gives the downloader
                                         // a reason to write its state again, now with the first
                                         // parts counted.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(1100));
                                         return sink.write(data + offset, 65536);
                                     }
                                     std::unique_lock<std::mutex> lock(mutex);
                                     // The time limit keeps a server thread from hanging if the
                                     // test stops early and nobody sets the flag.
                                     released.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
                                     return false;
                                 });
    };
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    std::string url = server.Url("/resume.bin");
    std::filesystem::path statePath;
    netlib::converters::JsonObject saved;
    {
        auto manager = filedownloader::CreateDownloadManager();
        auto file = manager->QueueDownload(Request(url, dir.str(), 4), {});
        ASSERT_TRUE(file);
        statePath = SystemPath(file->GetTempFilePath()).string() + ".fdstate";
        auto written = [&] {
            std::string text = mwk_test::readFile(statePath);
            // The state file may not have been written yet. The suffix matters: both returns must
            // have the same type for the lambda's result to be deduced.
            if (text.empty()) return 0ull;
            netlib::converters::JsonObject state{netlib::NetworkData(text)};
            return state.GetValue<unsigned long long>("written");
        };
        // Two blocks can deliver at most 393216 bytes, so reaching 400000 proves that at least
        // three have data on record.
        ASSERT_TRUE(WaitUntil([&] { return written() >= 400000; }, 15000));
        // Cancelling with false keeps the temp file and its state, on which the second half of the
        // test depends.
        file->Cancel(false);
        EXPECT_EQ(file->GetState(), IDownloadingFile::Cancelled);
        {
            // The connections are let go only after the cancel, so their dropping can't reach a
            // running download as errors.
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
        firstRun = false;
        std::string text = mwk_test::readFile(statePath);
        saved = netlib::converters::JsonObject(netlib::NetworkData(text));
        ASSERT_EQ(saved.GetValue<netlib::converters::JsonArray>("blocks").GetSize(), 4u);
        // The file is compared as text too, since parsing it would hide changes in layout or key
        // order.
        EXPECT_EQ(text, StyledState(saved));
        EXPECT_EQ(saved.GetValue<std::string>("url"), url);
        EXPECT_EQ(saved.GetValue<unsigned long long>("length"), kSize);
        EXPECT_TRUE(std::filesystem::exists(SystemPath(file->GetTempFilePath())));
    }
    // The position where each block stopped; the second run must ask for exactly these.
    std::set<std::size_t> savedBegins;
    auto blocks = saved.GetValue<netlib::converters::JsonArray>("blocks");
    for (unsigned i = 0; i < blocks.GetSize(); ++i)
        savedBegins.insert(blocks.Get<netlib::converters::JsonObject>(i).GetValue<unsigned long long>("cur_pos"));
    // Marks where the first run's requests end in the log, which both runs share.
    std::size_t before = server.Log().All().size();

    kosu_test::LogCapture log;
    auto manager = filedownloader::CreateDownloadManager();
    // One block asked for; the saved state brings its four.
    auto file = Download(manager, Request(url, dir.str(), 1));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
    EXPECT_TRUE(log.Has("Continuing download"));
    EXPECT_TRUE(log.Has("Using maxBlocksCount from fdstate"));
    // The first requests resume the saved blocks where they stood; a block that ends early may
    // then take over half of a slow one with a request of its own.
    std::set<std::size_t> resumedBegins;
    auto all = server.Log().All();
    ASSERT_GE(all.size(), before + savedBegins.size());
    // Looks only at as many requests as there were saved blocks and compares them as a set,
    // because the blocks start in no fixed order.
    for (std::size_t i = before; i < before + savedBegins.size(); ++i) resumedBegins.insert(RangeBegin(all[i].range));
    EXPECT_EQ(resumedBegins, savedBegins);
    // Completion removes the saved state along with its temporary twin, so a later download can't
    // pick up a stale one.
    EXPECT_FALSE(std::filesystem::exists(statePath));
    EXPECT_FALSE(std::filesystem::exists(statePath.string() + "_tmp"));
}

// A state that can't be used is not an error for the caller: the reason is logged, the download
// starts from the beginning and still completes.
TEST(ResumeStateTest, SavedStatesThatCantBeUsedAreRefused) {
    struct Case {
        const char* name;
        std::string state;  // "%URL%" stands for the address
        // Size of the zero-filled temp file placed beside the state. Only the "wrong size" row
        // makes it differ from the recorded length, 5000 against 100000, and the rest of that row
        // is consistent, so the size alone causes the refusal.
        std::size_t fileSize;
        const char* log;
    };
    const std::size_t kSize = 100000;
    std::vector<Case> cases = {
        {"other version", R"({"version":2,"url":"%URL%","length":100000,"written":0,"blocks":[]})", kSize,
         "Unsupported fdstate version"},
        {"other url", R"({"version":1,"url":"http://x/","length":100000,"written":0,"blocks":[]})", kSize,
         "Urls in fdstate and requested download are not the same:"},
        {"no length", R"({"version":1,"url":"%URL%","length":0,"written":0})", kSize,
         "Nothing to continue, length equals 0"},
        {"wrong size", R"({"version":1,"url":"%URL%","length":100000,"written":10,"blocks":[{"cur_pos":10,"end_pos":0}]})",
         5000, "File has incorrect size. Can't continue"},
        {"no blocks", R"({"version":1,"url":"%URL%","length":100000,"written":10,"blocks":[]})", kSize,
         "Fdstate doesn't have information about blocks. Can't continue"},
        {"past the end", R"({"version":1,"url":"%URL%","length":100000,"written":0,"blocks":[{"cur_pos":0,"end_pos":200000}]})",
         kSize, "Fdstate values don't fit the file. Can't continue"},
        {"not json", "{{{", kSize, "Unreadable fdstate. Can't continue"},
    };
    // More blocks than any download may run, though they add up.
    std::string many = R"({"version":1,"url":"%URL%","length":100000,"written":0,"blocks":[{"cur_pos":0,"end_pos":100000})";
    // The first block covers the whole file and these 128 are empty, starting and ending at
    // 100000. The byte totals still agree, so only the count of 129 can be the reason for the
    // refusal.
    for (int i = 0; i < 128; ++i) many += R"(,{"cur_pos":100000,"end_pos":100000})";
    cases.push_back({"too many blocks", many + "]}", kSize, "Fdstate values don't fit the file. Can't continue"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(Content(kSize, 16));
        ASSERT_TRUE(server.Start());
        kosu_test::LogCapture log;
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        std::string url = server.Url("/s");
        std::string temp = manager->GetTempFileName(url).GetUtf8();
        std::string state = c.state;
        // The "other url" row has no placeholder and keeps its foreign address. The 5 is the
        // length of "%URL%".
        if (std::size_t at = state.find("%URL%"); at != std::string::npos) state.replace(at, 5, url);
        dir.write(temp, std::string(c.fileSize, '\0'));
        dir.write(temp + ".fdstate", state);
        auto file = Download(manager, Request(url, dir.str(), 4));
        ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
        // The temp file held zeros, so a matching hash means that all of its content was fetched
        // again.
        EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
        EXPECT_TRUE(log.Has(c.log));
        EXPECT_TRUE(log.Has("Starting download from beginning"));
        EXPECT_FALSE(std::filesystem::exists(dir / (temp + ".fdstate")));
    }
}

TEST(ResumeStateTest, FinishedStateAndCheckOfAFileWithoutState) {
    const std::size_t kSize = 100000;
    Server server(Content(kSize, 17));
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    std::string url = server.Url("/done");
    std::string temp = manager->GetTempFileName(url).GetUtf8();

    // Every byte written: completes without asking for data.
    dir.write(temp, server.Body());
    // The usable state is only in the _tmp file, while the plain one is written empty below, so
    // completing without a request shows that the loader falls back to the twin. The empty block
    // list is accepted here because written equals length; the "no blocks" case above, with 10
    // bytes written, is refused.
    dir.write(temp + ".fdstate_tmp",
              R"({"version":1,"url":")" + url + R"(","length":100000,"written":100000,"blocks":[]})");
    dir.write(temp + ".fdstate", "");
    auto file = Download(manager, Request(url, dir.str(), 4));
    EXPECT_EQ(file->GetState(), IDownloadingFile::Completed);
    // With no request made, the file on disk alone was enough to finish.
    EXPECT_TRUE(server.Log().All().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / (temp + ".fdstate_tmp")));

    // A full-size file without state (a pre-allocated one, all zero) is never taken for a
    // finished one: the download starts over and its bytes come from the server.
    dir.write(temp, std::string(kSize, '\0'));
    // Started after the first download, so the messages checked below belong to the second one
    // only.
    kosu_test::LogCapture log;
    auto again = Download(manager, Request(url, dir.str(), 4));
    EXPECT_EQ(again->GetState(), IDownloadingFile::Completed);
    // A one-byte request would be a probe of whether the file is complete; the file must be
    // fetched instead of being checked that way.
    EXPECT_THAT(server.Log().Ranges(), testing::Not(testing::Contains("bytes=0-0")));
    EXPECT_FALSE(server.Log().All().empty());
    EXPECT_TRUE(log.Has("File without fdstate. Starting over"));
    EXPECT_FALSE(log.Has("Continuing to check if completed"));
    EXPECT_EQ(FileSha1(SystemPath(again->GetTempFilePath())), Sha1(server.Body()));
}

}  // namespace
