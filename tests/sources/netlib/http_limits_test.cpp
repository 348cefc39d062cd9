// Limits of HTTP transfers against real peers on loopback: how a gzip body is recognised and
// decoded, body caps and gzip bombs, and the time limits of silent peers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "gzip_bomb.h"
#include "log_capture.h"
#include "netlib/gzip.h"
#include "netlib/http.h"
#include "scripted_server.h"

using namespace netlib;
using netlib_test::RawPeer;
using netlib_test::ScriptedServer;

namespace {

// Deterministic bytes that cover zero and high values. The i / 97 term shifts the pattern as it
// goes: i = 97 gives 1261 + 1 = 1262, which is stored as 238.
std::string kHttpLimitsSample(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 97) & 0xFF);
    return s;
}

std::string gzipped(const std::string& text) {
    return gzip::Compress(NetworkData(text.data(), static_cast<unsigned>(text.size())), 9).first.ToString();
}

// Each header line passed in must end with its own CRLF, because Content-Length is appended right
// behind it. The length counts the bytes as sent, so for a gzip body it is the packed size.
std::string answer(const std::string& headerLines, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headerLines + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A listening socket on a free loopback port. Silent: accepts and reads, never answers.
// Full: its backlog is filled by connections nobody accepts, so new ones never complete.
class QuietListener {
public:
    enum Mode { kSilent, kFull };
    explicit QuietListener(Mode mode) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the system choose a free one. getsockname then writes the chosen
        // port back into addr, which both m_Port and the filler connections below rely on.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_Port = ntohs(addr.sin_port);
        ::listen(m_Fd, 0);
        if (mode == kFull) {
            // With a backlog of 0 a few connections are enough to fill the queue. They are
            // non-blocking because a connect that cannot complete would otherwise hang the
            // constructor, and they stay open in m_Fillers so that their places remain taken.
            for (int i = 0; i < 3; ++i) {
                int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                m_Fillers.push_back(c);
            }
            return;
        }
        // Serves a single client: it reads until that client closes or the read fails. accept
        // returns a negative value when the destructor shuts the listener down before anyone has
        // connected.
        m_Thread = std::thread([this] {
            int c = ::accept(m_Fd, nullptr, nullptr);
            if (c < 0) return;
            char buffer[4096];
            while (::read(c, buffer, sizeof buffer) > 0) {
            }
            ::close(c);
        });
    }
    // The shutdown has to come first, since it wakes a thread still blocked in accept, and the
    // descriptor is closed after the join so that the thread cannot use a closed one. If a client
    // was accepted, the join lasts until that client has closed its connection. In kFull mode no
    // thread was started and there is nothing to join.
    ~QuietListener() {
        ::shutdown(m_Fd, SHUT_RDWR);
        if (m_Thread.joinable()) m_Thread.join();
        for (int c : m_Fillers) ::close(c);
        ::close(m_Fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/"; }

private:
    int m_Fd = -1;
    int m_Port = 0;
    std::thread m_Thread;
    std::vector<int> m_Fillers;
};

class HttpLimitsTest : public ::testing::Test {
protected:
    // The pool goes first, which closes its kept-alive connections before the server is stopped.
    // The session member is still alive at that point, as it does not keep the pool alive.
    void TearDown() override {
        pool.reset();
        server.Stop();
    }

    // Uses the fixture's one session, so operations from several calls run in order. A wait that
    // runs out is recorded as a failure and the unfinished operation is still returned, because a
    // function with a result cannot use the ASSERT macros.
    std::shared_ptr<IHttpOperation> Run(HttpRequestParameters p) {
        auto op = session->CreateOperation(std::move(p), {});
        EXPECT_TRUE(op->Wait(30 * kTicksPerSecond));
        return op;
    }

    static HttpRequestParameters Get(const std::string& url) {
        HttpRequestParameters p;
        p.m_Url = url;
        return p;
    }

    // Shared by all tests of the fixture, so it outlives each test's pool.
    inline static CurlGlobalContext s_Curl;
    // Has to be declared before session, whose initialiser reads it; members are initialised in
    // the order of declaration.
    std::shared_ptr<CurlPool> pool = std::make_shared<CurlPool>();
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>("limits", pool);
    ScriptedServer server;
};

}  // namespace

TEST_F(HttpLimitsTest, GzipCodingIsRecognisedInAnyCaseAndWithBlanks) {
    std::string text = kHttpLimitsSample(40000);
    std::string gz = gzipped(text);
    struct Case {
        const char* header;
        bool decoded;
    };
    // Besides letter case, the accepted forms cover a trailing blank, two leading blanks, a tab,
    // no blank at all and the x-gzip alias. The last two cases guard against decoding too much:
    // another coding, and a header whose name merely ends in Content-Encoding. Their bodies must
    // arrive still packed.
    const Case cases[] = {
        {"Content-Encoding: gzip\r\n", true},     {"content-encoding: gzip\r\n", true},
        {"Content-Encoding: gzip \r\n", true},    {"CONTENT-ENCODING:  GZip\t\r\n", true},
        {"Content-Encoding:gzip\r\n", true},      {"Content-Encoding: x-gzip\r\n", true},
        {"Content-Encoding: identity\r\n", false}, {"X-Content-Encoding: gzip\r\n", false},
    };
    for (const Case& c : cases) {
        RawPeer peer(answer(c.header, gz));
        auto op = Run(Get(peer.Url("/")));
        EXPECT_EQ(op->GetState(), kDoneHttpState) << c.header;
        EXPECT_EQ(op->GetResponse().m_Body.ToString(), c.decoded ? text : gz) << c.header;
    }
}

TEST_F(HttpLimitsTest, CorruptOrCutGzipBodiesFailWithTheDecodeError) {
    std::string gz = gzipped(kHttpLimitsSample(200000));
    kosu_test::LogCapture capture;
    // One body is not gzip from its first byte, the other starts properly and stops halfway.
    // answer() announces the length of the cut body itself, so the transfer completes and the
    // failure can come from decoding alone.
    for (const std::string& body : {std::string("not gzip at all"), gz.substr(0, gz.size() / 2)}) {
        RawPeer peer(answer("Content-Encoding: gzip\r\n", body));
        auto op = Run(Get(peer.Url("/")));
        EXPECT_EQ(op->GetState(), kFailedHttpState);
        EXPECT_EQ(op->GetError(), kDecodeHttpError);
        EXPECT_TRUE(op->GetResponse().m_Body.IsEmpty());
    }
    EXPECT_TRUE(capture.Has("GZip decompress failed", kosu::diag::LL_ERROR));

    // No body bytes at all is an empty body, not a corrupt one.
    RawPeer empty(answer("Content-Encoding: gzip\r\n", ""));
    auto op = Run(Get(empty.Url("/")));
    EXPECT_EQ(op->GetState(), kDoneHttpState);
    EXPECT_TRUE(op->GetResponse().m_Body.IsEmpty());
}

TEST_F(HttpLimitsTest, BuffersAreCappedAndAGzipBombFailsEarly) {
    std::string bomb = netlib_test::GzipBomb(600);
    // Keeps the packed bomb far below the 4 MiB cap used further down, so that cap can be reached
    // by decoded output but not by the bytes received.
    ASSERT_LT(bomb.size(), 1024u * 1024u);
    server.Http().Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content_provider(bomb.size(), "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Hands out at most 16384 bytes a call, so the client sees
                                     // the bomb in pieces and can give up between them.
                                     std::size_t n = std::min<std::size_t>(length, 16384);
                                     return sink.write(bomb.data() + offset, n);
                                 });
    });
    std::string plain = kHttpLimitsSample(100000);
    server.Http().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(plain, "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());
    kosu_test::LogCapture capture;

    // The ratio guard refuses the bomb after its first MiB or so of output.
    auto op = Run(Get(server.Url("/bomb")));
    EXPECT_EQ(op->GetState(), kFailedHttpState);
    EXPECT_EQ(op->GetError(), kTooLargeHttpError);
    EXPECT_TRUE(capture.Has("inflate failed: output grows more than 200 times its input", kosu::diag::LL_ERROR));

    // Without the ratio guard the cap on the decoded size holds it.
    capture.Clear();
    HttpRequestParameters capped = Get(server.Url("/bomb"));
    // Lifts the ratio limit out of the way, so that the size cap of 4 * 1024 * 1024 = 4194304
    // bytes is what ends the transfer. The log text below names that number.
    capped.m_MaxGzipRatio = 1000000;
    capped.m_MaxBodySize = 4 * 1024 * 1024;
    op = Run(capped);
    EXPECT_EQ(op->GetError(), kTooLargeHttpError);
    EXPECT_TRUE(capture.Has("inflate failed: output larger than 4194304 bytes", kosu::diag::LL_ERROR));

    // A plain body has the same kind of cap; at the cap exactly it is taken whole.
    HttpRequestParameters small = Get(server.Url("/plain"));
    // One byte short: the body has 100000 bytes and the cap is 99999, so it is refused. The second
    // run sets the cap to 100000 and succeeds, which shows that the limit is inclusive.
    small.m_MaxBodySize = static_cast<std::int64_t>(plain.size()) - 1;
    op = Run(small);
    EXPECT_EQ(op->GetState(), kFailedHttpState);
    EXPECT_EQ(op->GetError(), kTooLargeHttpError);
    EXPECT_TRUE(capture.Has("Response body larger than 99999 bytes", kosu::diag::LL_ERROR));
    small.m_MaxBodySize = static_cast<std::int64_t>(plain.size());
    op = Run(small);
    EXPECT_EQ(op->GetState(), kDoneHttpState);
    EXPECT_EQ(op->GetResponse().m_Body.ToString(), plain);
}

TEST_F(HttpLimitsTest, ASilentPeerTimesOutAndTheSessionsNextOperationRuns) {
    QuietListener silent(QuietListener::kSilent);
    server.Http().Get("/next", [](const httplib::Request&, httplib::Response& res) { res.set_content("next", "text/plain"); });
    ASSERT_TRUE(server.Start());
    HttpRequestParameters p = Get(silent.Url());
    p.m_NoProgressTimeout = 1 * kTicksPerSecond;
    auto stuck = session->CreateOperation(p, {});
    // Queued behind the stuck operation in the same session, so it can start only once that one
    // has ended. Waiting for it is therefore enough to read the final state of both.
    auto next = session->CreateOperation(Get(server.Url("/next")), {});
    ASSERT_TRUE(next->Wait(30 * kTicksPerSecond));
    EXPECT_EQ(stuck->GetState(), kFailedHttpState);
    EXPECT_EQ(stuck->GetError(), kTimeoutHttpError);
    EXPECT_EQ(next->GetState(), kDoneHttpState);
    EXPECT_EQ(next->GetResponse().m_Body.ToString(), "next");
}

TEST_F(HttpLimitsTest, AConnectionThatNeverCompletesTimesOut) {
    QuietListener full(QuietListener::kFull);
    HttpRequestParameters p = Get(full.Url());
    // The full queue leaves the connection attempt unanswered instead of refused, so this limit
    // has to end it, and the error is a timeout rather than a transfer error.
    p.m_ConnectTimeout = 300 * kTicksPerMillisecond;
    auto op = Run(p);
    EXPECT_EQ(op->GetState(), kFailedHttpState);
    EXPECT_EQ(op->GetError(), kTimeoutHttpError);
}
