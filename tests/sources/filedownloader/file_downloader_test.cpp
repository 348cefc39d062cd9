// The segmented downloader against nginx and scripted servers: ranged blocks into a
// pre-allocated file, one stream without ranges, the confirmation request, and answers that
// must never land in the file.
#include <gmock/gmock.h>

#include <cstdio>

#include "fd_test_support.h"
#include "filedownloader/Block.h"
#include "filedownloader/Services.h"
#include "log_capture.h"

using namespace fd_test;
using filedownloader::DownloadRequest;
using filedownloader::IDownloadingFile;

namespace {

// A file of this size splits into four blocks of exactly 262144 bytes, the numbers that the range
// checks below use.
constexpr std::size_t kMiB = 1024 * 1024;

// `blocks` is the upper limit on parallel blocks for the file; 1 asks for a single stream.
DownloadRequest Request(const std::string& url, const std::string& dir, unsigned blocks, bool confirm = false) {
    DownloadRequest r;
    r.url = url;
    r.parameters.tempDirectory = kosu::filesystem::Path(dir);
    r.parameters.maxBlocksCount = blocks;
    r.parameters.confirmCompletion = confirm;
    return r;
}

// Queues without a callback and blocks until the file finishes or the 30 second limit runs out.
// ASSERT can't be used in a function that returns a value, so a timeout is recorded and the file
// is still returned; callers check the final state themselves.
std::shared_ptr<IDownloadingFile> Download(const std::shared_ptr<filedownloader::IDownloadManager>& manager,
                                           const DownloadRequest& request) {
    auto file = manager->QueueDownload(request, {});
    EXPECT_TRUE(WaitFinished(file));
    return file;
}

TEST(FileDownloaderTest, NginxFileDownloadsOverFourBlocksIntoAnAllocatedFile) {
    NginxFiles nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    std::string body = Content(kMiB);
    // The file has to be in nginx's root before the download starts; Put writes it and returns its
    // address.
    std::string url = nginx.Put("big.bin", body);
    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    auto file = Download(manager, Request(url, dir.str(), 4));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed) << file->GetError();
    // One digest over the whole file catches a block written at a wrong offset, a gap left from
    // the allocation, or a wrong length.
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(body));
    EXPECT_TRUE(log.Has("File allocated for downloading"));
    // The log text is matched literally, including the two spaces after "=".
    EXPECT_TRUE(log.Has("m_Length =  1048576"));
    EXPECT_TRUE(log.Has("Starting additional blocks"));
    EXPECT_TRUE(log.Has("blocksCount =  4"));
    EXPECT_EQ(file->GetProgress().length, static_cast<std::int64_t>(kMiB));
    // `written` must equal the length exactly: bytes counted twice where blocks meet would push it
    // past 1048576.
    EXPECT_EQ(file->GetProgress().written, static_cast<std::int64_t>(kMiB));
    // GetFilePath gives the name taken from the address, while the data itself lies under the
    // hashed temporary name.
    EXPECT_EQ(file->GetFilePath().GetUtf8(), "big.bin");
    // Completion removes the resume state.
    EXPECT_FALSE(std::filesystem::exists(SystemPath(file->GetTempFilePath()).string() + ".fdstate"));
}

class RangedServer {
public:
    // Logs each routed request and then answers it with `m_Script` if one is set, or with the body
    // and range support if not. The handler reads `m_Script` without a lock, so it must not change
    // while the server runs.
    explicit RangedServer(std::string body) : m_Body(std::move(body)) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            m_Log.Add(req);
            if (m_Script) m_Script(req, res);
            else ServeRanged(req, res, m_Body);
        };
        // The server library also sends HEAD requests to Get handlers, so confirmation requests
        // arrive here too.
        m_Server.Http().Get(".*", handler);
        // Requests the server library refuses before routing (a second '?') are logged too.
        m_Server.Http().set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            // Limited to 400 because routed requests were already logged by the handler and would
            // otherwise count twice.
            if (res.status == 400) m_Log.Add(req);
        });
    }
    bool Start() { return m_Server.Start(); }
    std::string Url(const std::string& p) { return m_Server.Url(p); }
    RequestLog& Log() { return m_Log; }
    const std::string& Body() const { return m_Body; }
    // Set before the server starts.
    std::function<void(const httplib::Request&, httplib::Response&)> m_Script;

private:
    std::string m_Body;
    RequestLog m_Log;
    // Declared last so that it goes first, before the body, log and script that its handlers use.
    netlib_test::ScriptedServer m_Server;
};

TEST(FileDownloaderTest, BlocksAskForTheirRangesEndInclusive) {
    RangedServer server(Content(kMiB, 3));
    ASSERT_TRUE(server.Start());
    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    auto file = Download(manager, Request(server.Url("/pack.bin"), dir.str(), 4));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
    // On a loaded machine a slow block may be restarted or split; that adds requests for
    // parts of the blocks' ranges, never anything outside them.
    auto ranges = server.Log().Ranges();
    // 1048576 / 4 = 262144, so block k covers k * 262144 up to (k + 1) * 262144 - 1; the last one
    // ends at 1048575. The first block has no entry because the opening request, sent without a
    // range, delivers it.
    EXPECT_THAT(ranges, testing::IsSupersetOf({"bytes=262144-524287", "bytes=524288-786431", "bytes=786432-1048575"}));
    for (const std::string& r : ranges) {
        unsigned long long first = 0, last = 0;
        // Both numbers must be there, so an open-ended "bytes=N-" fails.
        ASSERT_EQ(std::sscanf(r.c_str(), "bytes=%llu-%llu", &first, &last), 2) << r;
        // Nothing below 262144 may be asked for by range, since those bytes belong to the opening
        // request.
        EXPECT_GE(first, 262144u) << r;
        EXPECT_LE(first, last) << r;
        EXPECT_LE(last, 1048575u) << r;
    }
    // The opening request can't name a range, because the file's length isn't known before its
    // answer.
    EXPECT_EQ(server.Log().All().front().range, "");
    // The opening answer would run to the end of the file, so the downloader has to cut that
    // connection once the first block is full.
    EXPECT_TRUE(log.Has("reached end position. Terminating connection"));
}

TEST(FileDownloaderTest, WithoutAcceptRangesOneStreamFetchesTheFile) {
    RangedServer server(Content(kMiB, 4));
    // ServeWhole is called without its last argument, so the answer is a plain 200 with no
    // Accept-Ranges header, and four allowed blocks must shrink to one stream.
    server.m_Script = [&server](const httplib::Request& req, httplib::Response& res) { ServeWhole(req, res, server.Body()); };
    ASSERT_TRUE(server.Start());
    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    // A stale longer file is emptied, not reused.
    std::filesystem::create_directories(dir.path());
    // Planted under the very name the manager will use. It is 100 bytes longer than the real file,
    // so leftovers would show in both the digest and the size.
    dir.write(manager->GetTempFileName(server.Url("/one")).GetUtf8(), std::string(kMiB + 100, 'z'));
    auto file = Download(manager, Request(server.Url("/one"), dir.str(), 4));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
    EXPECT_TRUE(log.Has("Range unsupported"));
    EXPECT_FALSE(log.Has("File allocated for downloading"));
    // A file without a state proves nothing: the download starts over, written from byte 0.
    EXPECT_TRUE(log.Has("File without fdstate. Starting over"));
    auto requests = server.Log().All();
    // Exactly one request: no probe beforehand, no extra blocks and no second try.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(std::filesystem::file_size(SystemPath(file->GetTempFilePath())), kMiB);
}

// The confirmation is a HEAD request to the same address with "?ok" added. It is expected for
// downloads allowed several blocks, while a limit of one block sends none even with confirmation
// switched on.
TEST(FileDownloaderTest, ConfirmationIsAHeadRequestWithOk) {
    struct Case {
        std::string path;
        unsigned blocks;
        bool expectHead;
        std::string target;
    };
    // "?ok" is added even after an existing query, so "/q.bin?x=1" becomes "/q.bin?x=1?ok". The
    // server library answers that with 400 before routing, and the test sees it only through the
    // logger in RangedServer.
    for (const Case& c : {Case{"/c.bin", 4, true, "/c.bin?ok"}, Case{"/q.bin?x=1", 4, true, "/q.bin?x=1?ok"},
                          Case{"/one.bin", 1, false, ""}}) {
        SCOPED_TRACE(c.path);
        RangedServer server(Content(200000, 5));
        ASSERT_TRUE(server.Start());
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        auto file = Download(manager, Request(server.Url(c.path), dir.str(), c.blocks, true));
        ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
        EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
        // Reads the log afresh on each call, so it can be polled.
        auto heads = [&server] {
            std::vector<std::string> targets;
            for (auto& r : server.Log().All())
                if (r.method == "HEAD") targets.push_back(r.target);
            return targets;
        };
        if (c.expectHead) {
            // The file may count as Completed before the confirmation reaches the server, so the
            // test waits for it.
            ASSERT_TRUE(WaitUntil([&] { return !heads().empty(); }));
            EXPECT_THAT(heads(), testing::ElementsAre(c.target));
            EXPECT_EQ(server.Log().All().back().method, "HEAD");
        } else {
            EXPECT_TRUE(heads().empty());
        }
    }
}

// Each case spoils the first answers to ranged requests in its own way. The downloader must reject
// them before writing anything, ask again, and still end with the right content.
TEST(FileDownloaderTest, WrongAnswersToRangesNeverLandInTheFile) {
    struct Case {
        const char* name;
        std::function<void(const httplib::Request&, httplib::Response&, const std::string&)> bad;
    };
    std::vector<Case> cases = {
        {"whole file", [](const httplib::Request& req, httplib::Response& res, const std::string& body) {
             // Claims range support but sends the file from byte 0 with status 200. Written at a
             // block's offset, it would put the start of the file in the middle.
             ServeWhole(req, res, body, true);
         }},
        {"error page", [](const httplib::Request& req, httplib::Response& res, const std::string&) {
             // With the ranges left in, the server library would cut the body to the requested
             // range itself.
             const_cast<httplib::Request&>(req).ranges.clear();
             res.status = 500;
             // 70000 bytes is more than the 65536 at which a block's buffer is due for writing, so
             // an accepted error page would reach the disk.
             res.set_content(std::string(70000, 'E'), "text/html");
         }},
        {"wrong range", [](const httplib::Request& req, httplib::Response& res, const std::string& body) {
             const_cast<httplib::Request&>(req).ranges.clear();
             res.status = 206;
             // The status is right for a range, but no block asked for bytes 0 to 99999. Only a
             // comparison of Content-Range with the block's own range can show it.
             res.set_header("Content-Range", "bytes 0-99999/" + std::to_string(body.size()));
             res.set_content(body.substr(0, 100000), "application/octet-stream");
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        RangedServer server(Content(kMiB, 6));
        // Atomic because several blocks may be answered at once on different server threads.
        std::atomic<int> ranged{0};
        // The three bad answers match the three blocks fetched by range. The opening request has
        // no Range header, so it isn't counted and gets a proper answer; repeated requests after
        // the third do too.
        server.m_Script = [&](const httplib::Request& req, httplib::Response& res) {
            // Every first answer to a ranged request is wrong.
            if (!req.get_header_value("Range").empty() && ranged++ < 3) c.bad(req, res, server.Body());
            else ServeRanged(req, res, server.Body());
        };
        ASSERT_TRUE(server.Start());
        kosu_test::LogCapture log;
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        auto file = Download(manager, Request(server.Url("/r.bin"), dir.str(), 4));
        ASSERT_EQ(file->GetState(), IDownloadingFile::Completed) << file->GetError();
        EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
        EXPECT_TRUE(log.Has("Unexpected answer to block request"));
    }
}

// The server offers ranges but gives no length: a chunked answer has no Content-Length, and no
// Content-Range is set. The file can't be divided, and its end is known only when the stream ends.
TEST(FileDownloaderTest, RangesWithoutAnyLengthStillFinish) {
    RangedServer server(Content(300000, 8));
    server.m_Script = [&server](const httplib::Request& req, httplib::Response& res) {
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_header("Accept-Ranges", "bytes");
        res.set_chunked_content_provider("application/octet-stream", [&server](size_t offset, httplib::DataSink& sink) {
            // Ends the chunked body properly; without done() the client couldn't tell a complete
            // file from one still coming.
            if (offset >= server.Body().size()) {
                sink.done();
                return true;
            }
            // 300000 bytes go out as 15 pieces of 20000.
            std::size_t n = std::min<std::size_t>(20000, server.Body().size() - offset);
            return sink.write(server.Body().data() + offset, n);
        });
    };
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    auto file = Download(manager, Request(server.Url("/chunked"), dir.str(), 4));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
    // No header gave this length, so it has to come from the bytes received.
    EXPECT_EQ(file->GetProgress().length, 300000);
}

// Drives blocks by hand, without a connection: Prepare sets the range, OnReceive only collects
// bytes in memory, NeedsWrite tells when to flush, and WriteBuffer writes at the block's position
// and moves it on.
TEST(BlockTest, BuffersAreWrittenInChunkSizes) {
    mwk_test::TempDir dir;
    // The dots make untouched bytes visible in the checks at the end.
    dir.write("f", std::string(300000, '.'));
    auto fm = filedownloader::GetFileManager();
    auto file = fm->Open(kosu::filesystem::Path((dir / "f").string()), kosu::filesystem::READ | kosu::filesystem::WRITE);
    ASSERT_TRUE(file);

    netlib::HttpRequestParameters unused;
    filedownloader::Block block;
    // -1 and -1 mean no range: the block starts at byte 0 and has no end.
    block.Prepare(unused, -1, -1);
    std::string chunk(16384, 'a');
    // Three chunks make 49152 bytes, below the write size; the fourth brings the buffer to 65536
    // and a write is due.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(block.OnReceive(chunk.data(), 16384));
        EXPECT_FALSE(block.NeedsWrite(false)) << i;
    }
    ASSERT_TRUE(block.OnReceive(chunk.data(), 16384));
    EXPECT_TRUE(block.NeedsWrite(false));
    EXPECT_EQ(block.WriteBuffer(*file), 65536);
    EXPECT_EQ(block.m_CurPos, 65536);
    // The buffer is empty after the write, so even with true there is nothing to write.
    EXPECT_FALSE(block.NeedsWrite(true));

    // A segment [100, 200) given 150 bytes writes 100 of them and reaches its end.
    filedownloader::Block segment;
    // The block's end is exclusive but the HTTP range is inclusive, so [100, 200) becomes 100 to
    // 199 in the request parameters.
    segment.Prepare(unused, 100, 200);
    EXPECT_EQ(unused.m_RangeBegin, 100);
    EXPECT_EQ(unused.m_RangeEnd, 199);
    std::string bytes(150, 'b');
    ASSERT_TRUE(segment.OnReceive(bytes.data(), 150));
    // 150 bytes are far below 65536, but they cover the rest of the segment, so the write is due
    // at once.
    EXPECT_TRUE(segment.NeedsWrite(false));
    // OnReceive took all 150 bytes; the 50 past the segment's end are dropped here, so they can't
    // overwrite a neighbouring block.
    EXPECT_EQ(segment.WriteBuffer(*file), 100);
    EXPECT_EQ(segment.m_State, filedownloader::Block::ReachedEnd);
    EXPECT_EQ(segment.m_CurPos, 200);
    EXPECT_TRUE(segment.IsCompleted());
    file->Close();
    std::string on = mwk_test::readFile(dir / "f");
    EXPECT_TRUE(on.substr(0, 100) == std::string(100, 'a'));
    EXPECT_TRUE(on.substr(100, 100) == std::string(100, 'b'));
    // 65536 - 200 = 65336 bytes from the first block must survive behind the segment, and the dots
    // begin again at 65536.
    EXPECT_TRUE(on.substr(200, 65336) == std::string(65336, 'a'));
    EXPECT_EQ(on.substr(65536, 10), "..........");

    // A chunk past the buffer's capacity is refused, not copied.
    kosu_test::LogCapture log;
    filedownloader::Block full;
    full.Prepare(unused, -1, -1);
    std::string big(filedownloader::Block::kBufferCapacity, 'c');
    // Filling the buffer to exactly its capacity is allowed; the single byte after that is
    // refused.
    ASSERT_TRUE(full.OnReceive(big.data(), static_cast<unsigned>(big.size())));
    EXPECT_FALSE(full.OnReceive("x", 1));
    EXPECT_TRUE(log.Has("WriteBuffer were not called, buffer overflow", kosu::diag::LL_CHECK));
}

}  // namespace
