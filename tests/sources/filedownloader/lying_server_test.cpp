// The segmented downloader against a scripted server that answers short, lies about the
// file's total in its ranges, claims a longer file than it has, or drops connections: every
// download restarts, refuses or fails with its own error, and waiting for it always ends.
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fd_test_support.h"
#include "filedownloader/FileDownloader.h"
#include "log_capture.h"

using namespace fd_test;
using filedownloader::DownloadRequest;
using filedownloader::IDownloadingFile;

namespace {

constexpr std::size_t kSize = 131072;

DownloadRequest LyingServerRequest(const std::string& url, const std::string& dir) {
    DownloadRequest r;
    r.url = url;
    r.parameters.tempDirectory = kosu::filesystem::Path(dir);
    r.parameters.maxBlocksCount = 2;
    return r;
}

// A scripted server: ranged requests go to the script, whole-file requests are served truly
// unless the script for them is set.
class LyingServer {
public:
    using Script = std::function<void(const httplib::Request&, httplib::Response&, std::size_t, std::size_t)>;

    explicit LyingServer(Script ranged) : m_Body(Content(kSize, 29)), m_Ranged(std::move(ranged)) {
        m_Server.Http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            m_Log.Add(req);
            std::size_t begin = 0, end = 0;
            if (ParseRange(req.get_header_value("Range"), m_Body.size(), begin, end)) {
                m_Ranged(req, res, begin, end);
            } else if (m_Whole) {
                m_Whole(req, res);
            } else {
                ServeRanged(req, res, m_Body);
            }
        });
    }
    bool Start() { return m_Server.Start(); }
    std::string Url(const std::string& p) { return m_Server.Url(p); }
    RequestLog& Log() { return m_Log; }
    const std::string& Body() const { return m_Body; }
    std::function<void(const httplib::Request&, httplib::Response&)> m_Whole;

private:
    std::string m_Body;
    Script m_Ranged;
    RequestLog m_Log;
    netlib_test::ScriptedServer m_Server;
};

// A 206 answer for [begin, end) of `body` that carries only its first `sent` bytes, with a
// Content-Length that matches what it carries and the total given.
void Partial(const httplib::Request& req, httplib::Response& res, const std::string& body, std::size_t begin,
             std::size_t end, std::size_t sent, std::size_t total) {
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1) + "/" +
                                        std::to_string(total));
    res.set_content(body.substr(begin, sent), "application/octet-stream");
}

std::shared_ptr<IDownloadingFile> Download(LyingServer& server, const mwk_test::TempDir& dir) {
    auto manager = filedownloader::CreateDownloadManager();
    auto file = manager->QueueDownload(LyingServerRequest(server.Url("/f.bin"), dir.str()), {});
    EXPECT_TRUE(WaitFinished(file)) << "Wait did not return";
    return file;
}

}  // namespace

TEST(LyingServerTest, ShortBlockAnswersRestartWhereTheyEnded) {
    std::atomic<int> shortAnswers{0};
    LyingServer* self = nullptr;
    LyingServer server([&](const httplib::Request& req, httplib::Response& res, std::size_t begin, std::size_t end) {
        // The first two ranged answers carry half their range, then the server behaves.
        if (shortAnswers.fetch_add(1) < 2)
            Partial(req, res, self->Body(), begin, end, (end - begin) / 2, kSize);
        else
            ServeRanged(req, res, self->Body());
    });
    self = &server;
    ASSERT_TRUE(server.Start());
    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    auto file = Download(server, dir);
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(server.Body()));
    EXPECT_TRUE(log.Has("Block answer ended short"));
    // The block's first answer ended at its middle; the next request starts there.
    auto ranges = server.Log().Ranges();
    ASSERT_GE(ranges.size(), 2u);
    std::size_t b = 0, e = 0;
    ASSERT_TRUE(ParseRange(ranges[0], kSize, b, e));
    EXPECT_THAT(ranges, testing::Contains("bytes=" + std::to_string(b + (e - b) / 2) + "-" + std::to_string(e - 1)));
}

TEST(LyingServerTest, AServerThatAlwaysAnswersShortEndsTheDownload) {
    LyingServer* self = nullptr;
    LyingServer server([&](const httplib::Request& req, httplib::Response& res, std::size_t begin, std::size_t end) {
        Partial(req, res, self->Body(), begin, end, (end - begin) / 2, kSize);
    });
    self = &server;
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto file = Download(server, dir);
    EXPECT_EQ(file->GetState(), IDownloadingFile::Failed);
    EXPECT_EQ(file->GetError(), filedownloader::TooManyErrors);
}

TEST(LyingServerTest, RangesWithAnotherTotalAreRefusedAndEndInWrongLength) {
    LyingServer* self = nullptr;
    LyingServer server([&](const httplib::Request& req, httplib::Response& res, std::size_t begin, std::size_t end) {
        // The right bytes, under another file's total.
        Partial(req, res, self->Body(), begin, end, end - begin, kSize + 1000);
    });
    self = &server;
    ASSERT_TRUE(server.Start());
    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    auto file = Download(server, dir);
    EXPECT_EQ(file->GetState(), IDownloadingFile::Failed);
    EXPECT_EQ(file->GetError(), filedownloader::WrongLength);
    EXPECT_TRUE(log.Has("Answer disagrees with the file's length"));
    EXPECT_FALSE(log.Has("Block answer ended short"));
}

TEST(LyingServerTest, AFirstAnswerClaimingTwiceTheLengthEndsInWrongLength) {
    LyingServer* self = nullptr;
    LyingServer server([&](const httplib::Request& req, httplib::Response& res, std::size_t, std::size_t) {
        ServeRanged(req, res, self->Body());  // the ranges tell the truth
    });
    self = &server;
    server.m_Whole = [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Accept-Ranges", "bytes");
        const std::string& body = server.Body();
        res.set_content_provider(2 * kSize, "application/octet-stream",
                                 [&body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= body.size()) return false;
                                     return sink.write(body.data() + offset, body.size() - offset);
                                 });
    };
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto file = Download(server, dir);
    EXPECT_EQ(file->GetState(), IDownloadingFile::Failed);
    EXPECT_EQ(file->GetError(), filedownloader::WrongLength);
    EXPECT_LE(server.Log().All().size(), 14u);
}

namespace {

// A bare HTTP peer on loopback: it closes its first `drops` connections without a word, then
// answers every request with the whole body and closes.
class DroppingPeer {
public:
    DroppingPeer(std::string body, int drops) : m_Body(std::move(body)), m_Drops(drops) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_Port = ntohs(addr.sin_port);
        ::listen(m_Fd, 16);
        m_Thread = std::thread([this] { Run(); });
    }
    ~DroppingPeer() {
        m_Stop = true;
        ::shutdown(m_Fd, SHUT_RDWR);
        ::close(m_Fd);
        m_Thread.join();
    }
    std::string Url(const std::string& p) const { return "http://127.0.0.1:" + std::to_string(m_Port) + p; }
    int Accepted() const { return m_Accepted.load(); }

private:
    void Run() {
        while (!m_Stop) {
            int c = ::accept(m_Fd, nullptr, nullptr);
            if (c < 0) return;
            if (m_Accepted++ < m_Drops) {
                ::close(c);
                continue;
            }
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof(buf));
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_Body.size()) +
                                "\r\nConnection: close\r\n\r\n" + m_Body;
            (void)!::write(c, reply.data(), reply.size());
            ::close(c);
        }
    }

    std::string m_Body;
    int m_Drops;
    int m_Fd = -1;
    int m_Port = 0;
    std::atomic<int> m_Accepted{0};
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

}  // namespace

TEST(LyingServerTest, ConnectionsDroppedWithoutAnAnswerAreRetriedNotCounted) {
    // More dropped connections than the error limit allows failures: they don't count.
    DroppingPeer peer(Content(50000, 3), filedownloader::FileDownloader::kMaxErrorsCount + 2);
    kosu_test::LogCapture log;
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    auto file = manager->QueueDownload(LyingServerRequest(peer.Url("/dropped.bin"), dir.str()), {});
    ASSERT_TRUE(WaitFinished(file));
    EXPECT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(Content(50000, 3)));
    EXPECT_TRUE(log.Has("Connection got no answer. Retrying"));
    EXPECT_EQ(peer.Accepted(), filedownloader::FileDownloader::kMaxErrorsCount + 3);

    // A peer that never answers still ends the download, within its own bound.
    DroppingPeer silent("", 1 << 20);
    auto dead = manager->QueueDownload(LyingServerRequest(silent.Url("/never.bin"), dir.str()), {});
    ASSERT_TRUE(WaitFinished(dead));
    EXPECT_EQ(dead->GetState(), IDownloadingFile::Failed);
    EXPECT_EQ(dead->GetError(), filedownloader::TooManyErrors);
}
