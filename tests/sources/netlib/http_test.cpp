/*
 * Runs HTTP operations against three kinds of local peer: nginx for real files, ScriptedServer for
 * routes written inside a test, and RawPeer where the bytes of the request or reply matter.
 * HttpTest owns the pool, the server and the temporary folders. Its Run() creates an operation in
 * a session of its own, waits for it and hands it back, and the test then reads state, error and
 * response. Routes and state callbacks run on other threads, so StateLog and the tests that
 * collect data in routes use a mutex or atomics. A peer must be running before its address is
 * requested.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "NginxPeer.h"
#include "log_capture.h"
#include "netlib/curl_request.h"
#include "netlib/gzip.h"
#include "netlib/http.h"
#include "scripted_server.h"
#include "test_support.h"

using namespace netlib;
using netlib_test::ScriptedServer;

namespace {

constexpr std::int64_t kMs = kTicksPerMillisecond;

// The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
// is 1792 + 1 = 1793, stored as 1. A range or piece that is off by 256 bytes therefore shows up as
// a difference.
std::string sample(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

// Records the states an operation passes through and the threads that reported them.
struct StateLog {
    std::mutex mutex;
    std::vector<int> states;
    std::set<std::thread::id> threads;
    // The callback holds a plain pointer to this log, so the log has to outlive the operation's
    // last state change.
    HttpStateCallback Callback() {
        return [this](const std::shared_ptr<IHttpOperation>& op) {
            std::lock_guard<std::mutex> lock(mutex);
            states.push_back(op->GetState());
            threads.insert(std::this_thread::get_id());
        };
    }
    std::vector<int> States() {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }
};

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override { pool = std::make_shared<CurlPool>(); }
    void TearDown() override {
        pool.reset();  // closes the pool's kept-alive connections first
        server.Stop();
    }

    // Each call gives a new session on the same pool. Operations of one session run one after
    // another, so tests that want parallel transfers take several.
    std::shared_ptr<HttpSession> Session(const std::string& name = "test") {
        return std::make_shared<HttpSession>(name, pool);
    }

    // The session is local and ends with this call. That is harmless to a finished operation,
    // whereas one that is still running would be cancelled by it, so the wait has to come before
    // the return. Without a log the operation gets an empty callback.
    std::shared_ptr<IHttpOperation> Run(HttpRequestParameters p, StateLog* log = nullptr) {
        auto session = Session();
        auto op = session->CreateOperation(std::move(p), log ? log->Callback() : HttpStateCallback());
        EXPECT_TRUE(op->Wait(20 * kTicksPerSecond));
        return op;
    }

    HttpRequestParameters Get(const std::string& url) {
        HttpRequestParameters p;
        p.m_Url = url;
        return p;
    }

    // nginx serving a temporary folder with the given files.
    mwk_tools::NginxPeer& Nginx(const std::map<std::string, std::string>& files) {
        // The files are in place before nginx starts. A failed start is recorded but does not end
        // the test here, because the function has to return a reference.
        for (const auto& [name, bytes] : files) root.write(name, bytes);
        mwk_tools::NginxPeer::Options o;
        o.root = root.str();
        o.workDir = work.str();
        o.slowRate = 200;
        nginx = std::make_unique<mwk_tools::NginxPeer>(o);
        EXPECT_TRUE(nginx->IsRunning()) << nginx->Error();
        return *nginx;
    }

    inline static CurlGlobalContext s_Curl;
    std::shared_ptr<CurlPool> pool;
    ScriptedServer server;
    // Both folders are declared before nginx, so they are destroyed after it and nginx does not
    // lose its files while it runs.
    mwk_test::TempDir root;
    mwk_test::TempDir work;
    std::unique_ptr<mwk_tools::NginxPeer> nginx;
};

}  // namespace

TEST(HttpParameters, DefaultsAreAPlainGet) {
    HttpRequestParameters p;
    EXPECT_EQ(p.m_Method, kHttpGet);
    // -1 stands for an open end, since 0 is a valid first byte.
    EXPECT_EQ(p.m_RangeBegin, -1);
    EXPECT_EQ(p.m_RangeEnd, -1);
    EXPECT_TRUE(p.m_FollowLocation);
    EXPECT_FALSE(p.m_GzipPostData);
    EXPECT_FALSE(p.m_TcpKeepalive.enable);
    EXPECT_EQ(p.m_Timeout, 0);
    EXPECT_EQ(p.m_ConnectTimeout, 0);
    EXPECT_EQ(p.m_LowSpeedLimit, 0);
}

TEST(HttpOperationStates, FinalStatesAbsorbLaterChanges) {
    auto op = std::make_shared<HttpOperation>();
    StateLog log;
    op->SetStateCallback(log.Callback());
    op->SetState(kConnectingHttpState);
    // Setting an error also moves the operation to the failed state; no separate SetState is
    // needed.
    op->SetError(kTimeoutHttpError);
    EXPECT_EQ(op->GetState(), kFailedHttpState);
    EXPECT_EQ(op->GetError(), kTimeoutHttpError);
    op->SetState(kDoneHttpState);
    op->SetError(kTransferHttpError);
    op->Cancel();
    EXPECT_EQ(op->GetState(), kFailedHttpState);
    EXPECT_EQ(op->GetError(), kTimeoutHttpError);
    EXPECT_TRUE(op->IsFinished());
    EXPECT_TRUE(op->IsFailed());
    EXPECT_FALSE(op->IsSucceeded());
    // 1 is the connecting state and 4 the failed one. The later done state, second error and
    // cancel changed nothing and were not reported either.
    EXPECT_EQ(log.States(), (std::vector<int>{1, 4}));
    EXPECT_TRUE(op->Wait(0));
}

TEST(HttpOperationStates, WaitAndCancelWithoutAPool) {
    auto op = std::make_shared<HttpOperation>();
    StateLog log;
    op->SetStateCallback(log.Callback());
    // A negative time returns at once with the current answer, and a positive one gives up when it
    // has passed.
    EXPECT_FALSE(op->Wait(-1));
    EXPECT_FALSE(op->Wait(20 * kMs));
    // Zero means waiting without a limit: if this thread gets there before the Cancel below, the
    // call has to block until the operation ends, or it would return false.
    std::thread waiter([&] { EXPECT_TRUE(op->Wait(0)); });
    op->Cancel();  // no pool: cancelled at once, without the state callback
    waiter.join();
    EXPECT_EQ(op->GetState(), kCancelledHttpState);
    EXPECT_EQ(op->GetError(), kNoHttpError);
    EXPECT_TRUE(log.States().empty());
}

TEST(CurlRequestOptions, RangeTextsAndUserAgent) {
    CurlGlobalContext curl;
    CurlRequest r;
    ASSERT_TRUE(r.Init());
    r.SetRange(100, -1);
    EXPECT_EQ(r.GetRangeText(), "100-");
    // With no begin, the number is a count from the end: the last 499 bytes, not the bytes up to
    // position 499.
    r.SetRange(-1, 499);
    EXPECT_EQ(r.GetRangeText(), "-499");
    r.SetRange(0, 99);
    EXPECT_EQ(r.GetRangeText(), "0-99");
    // Two open ends clear the range text left by the calls before.
    r.SetRange(-1, -1);
    EXPECT_EQ(r.GetRangeText(), "");
    // Brackets of all four kinds, the at sign, colons, the equals sign, question mark, slashes,
    // quote, comma and semicolon are dropped. Dots, hyphens and blanks stay, which is why two
    // blanks remain where the at sign stood.
    EXPECT_EQ(CurlRequest::MakeUserAgent("Libs v2.2 (main @ abc1234). Built on: 2026-01-02 03:04:05 <x>[y]{z}=?/\\\",;"),
              "Libs v2.2 main  abc1234. Built on 2026-01-02 030405 xyz");
}

TEST_F(HttpTest, GetFromNginxWithStatesProgressAndHeaders) {
    std::string body = sample(300000);
    auto& peer = Nginx({{"file.bin", body}});
    StateLog log;
    auto op = Run(Get(peer.BaseUrl() + "/file.bin"), &log);
    ASSERT_EQ(op->GetState(), kDoneHttpState);
    HttpResponse r = op->GetResponse();
    EXPECT_EQ(r.m_StatusCode, 200);
    EXPECT_EQ(r.m_Body.ToString(), body);
    EXPECT_EQ(r.m_Headers["Content-Length"], "300000");
    EXPECT_GE(r.m_ResponseTime, 0);
    HttpProgress progress = op->GetProgress();
    EXPECT_EQ(progress.received, 300000);
    EXPECT_EQ(progress.expected, 300000);
    auto states = log.States();
    // Only the first two states and the last are pinned, so further reports between them would not
    // break the test.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), kConnectingHttpState);
    EXPECT_EQ(states[1], kExecutingHttpState);
    EXPECT_EQ(states.back(), kDoneHttpState);
    // Every state change after queuing happens on the pool's worker thread.
    ASSERT_EQ(log.threads.size(), 1u);
    EXPECT_EQ(*log.threads.begin(), pool->GetThreadId());
}

TEST_F(HttpTest, RangesAndHeadFromNginx) {
    std::string body = sample(1000);
    auto& peer = Nginx({{"r.bin", body}});
    struct Case {
        std::int64_t begin, end;
        std::string expected;
    } cases[] = {{100, -1, body.substr(100)}, {-1, 499, body.substr(501)}, {0, 99, body.substr(0, 100)}};
    for (const auto& c : cases) {
        HttpRequestParameters p = Get(peer.BaseUrl() + "/r.bin");
        p.m_RangeBegin = c.begin;
        p.m_RangeEnd = c.end;
        auto op = Run(p);
        ASSERT_EQ(op->GetState(), kDoneHttpState);
        EXPECT_EQ(op->GetResponse().m_StatusCode, 206);
        EXPECT_EQ(op->GetResponse().m_Body.ToString(), c.expected) << c.begin << "-" << c.end;
    }
    HttpRequestParameters head = Get(peer.BaseUrl() + "/r.bin");
    head.m_Method = kHttpHead;
    StateLog log;
    auto op = Run(head, &log);
    ASSERT_EQ(op->GetState(), kDoneHttpState);
    EXPECT_EQ(op->GetResponse().m_StatusCode, 200);
    EXPECT_TRUE(op->GetResponse().m_Body.IsEmpty());
    // The server announces the size it would send for a GET. The operation must not wait for those
    // 1000 bytes, and it still passes through the executing state.
    EXPECT_EQ(op->GetResponse().m_Headers["Content-Length"], "1000");
    EXPECT_EQ(log.States(), (std::vector<int>{1, 2, 3}));

    auto missing = Run(Get(peer.BaseUrl() + "/none.bin"));
    // An HTTP error status is a completed transfer: the operation is done, and the caller has to
    // look at the status code. The error page is kept as the body.
    EXPECT_EQ(missing->GetState(), kDoneHttpState);
    EXPECT_EQ(missing->GetResponse().m_StatusCode, 404);
    EXPECT_FALSE(missing->GetResponse().m_Body.IsEmpty());
}

TEST_F(HttpTest, RequestShapeQueryUserAgentAndProtocolVersion) {
    netlib_test::RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    HttpRequestParameters p = Get(peer.Url("/q?fixed=1"));
    p.m_QueryData = NetworkData("a=b&c=d");
    p.m_Headers["X-Custom"] = "v";
    auto op = Run(p);
    ASSERT_EQ(op->GetState(), kDoneHttpState);
    EXPECT_EQ(op->GetResponse().m_Body.ToString(), "ok");
    // The query goes after a question mark even when the address has one.
    EXPECT_EQ(op->GetRequestParameters().m_Url, peer.Url("/q?fixed=1?a=b&c=d"));
    const std::string& req = peer.Request();
    // rfind with position 0 can match only at the start, so this checks that the request begins
    // with exactly this line.
    EXPECT_EQ(req.rfind("GET /q?fixed=1?a=b&c=d HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("\r\nX-Custom: v\r\n"), std::string::npos) << req;
    // The test did not set this header: it is added when the caller gives none of its own.
    EXPECT_NE(req.find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos) << req;
    std::string agent = CurlRequest::MakeUserAgent(kosu::GetVersionString());
    EXPECT_NE(req.find("\r\nUser-Agent: " + agent + "\r\n"), std::string::npos) << req;
    EXPECT_EQ(agent.find('('), std::string::npos);
}

TEST_F(HttpTest, PostClearsExpectAndGzipsOnlyWhenSmaller) {
    const char* reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";
    kosu_test::LogCapture capture;

    std::string large(200000, 'x');
    netlib_test::RawPeer big(reply);
    HttpRequestParameters p = Get(big.Url("/p"));
    p.m_Method = kHttpPost;
    p.m_PostData = NetworkData(large);
    p.m_GzipPostData = true;
    EXPECT_EQ(Run(p)->GetResponse().m_Body.ToString(), "done");
    EXPECT_EQ(big.Request().rfind("POST /p HTTP/1.1\r\n", 0), 0u);
    EXPECT_TRUE(big.HasHeader("Content-Encoding: gzip"));
    // libcurl may announce a larger POST with an Expect header and then hold the body back for a
    // reply. This peer has one fixed answer, so the header must not be sent.
    EXPECT_EQ(big.Request().find("Expect:"), std::string::npos);
    std::string packed = big.Body();
    EXPECT_LT(packed.size(), 2000u);
    // Unpacking what arrived shows that the small body still holds all 200000 bytes.
    EXPECT_EQ(gzip::Decompress(NetworkData(packed.data(), static_cast<unsigned>(packed.size()))).first.ToString(), large);

    netlib_test::RawPeer small(reply);
    p.m_Url = small.Url("/p");
    // The parameters are reused with gzip still switched on. A gzip header and trailer alone take
    // 18 bytes, so packing these 20 cannot pay off and the text goes out as it is.
    p.m_PostData = NetworkData("twenty bytes of text");
    EXPECT_EQ(Run(p)->GetState(), kDoneHttpState);
    EXPECT_TRUE(capture.Has("Sending original data because gzipped size bigger than orignal size", 16));
    EXPECT_FALSE(small.HasHeader("Content-Encoding: gzip"));
    EXPECT_EQ(small.Body(), "twenty bytes of text");
    EXPECT_EQ(small.Request().find("Expect:"), std::string::npos);

    netlib_test::RawPeer none(reply);
    HttpRequestParameters empty = Get(none.Url("/p"));
    empty.m_Method = kHttpPost;
    // A POST without data is still carried out: it leaves a record in the log and announces a
    // length of 0.
    EXPECT_EQ(Run(empty)->GetState(), kDoneHttpState);
    EXPECT_TRUE(capture.Has("Performing POST but postSize is incorrect (Expected: postSize != 0)", 64));
    EXPECT_TRUE(none.HasHeader("Content-Length: 0"));
}

TEST_F(HttpTest, GzipBodiesAreUnpackedOnlyWhenContentEncodingSaysSo) {
    std::string text = sample(50000);
    NetworkData packed = gzip::Compress(NetworkData(text.data(), static_cast<unsigned>(text.size())), 9).first;
    std::string gz = packed.ToString();
    std::mutex m;
    std::vector<std::string> acceptEncodings;
    auto reply = [&](const char* name, const char* value, std::string body) {
        // Name, value and body are copied, because the route outlives the call that made it. The
        // mutex and the list are captured by reference and shared by the three routes.
        return [&, name, value, body](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(m);
                acceptEncodings.push_back(req.get_header_value("Accept-Encoding"));
            }
            res.set_header(name, value);
            res.set_content(body, "application/octet-stream");
        };
    };
    server.Http().Get("/gz", reply("Content-Encoding", "gzip", gz));
    server.Http().Get("/lower", reply("content-encoding", "gzip", gz));
    server.Http().Get("/corrupt", reply("Content-Encoding", "gzip", "not gzip at all"));
    ASSERT_TRUE(server.Start());
    kosu_test::LogCapture capture;

    EXPECT_EQ(Run(Get(server.Url("/gz")))->GetResponse().m_Body.ToString(), text);
    EXPECT_EQ(Run(Get(server.Url("/lower")))->GetResponse().m_Body.ToString(), text);
    auto corrupt = Run(Get(server.Url("/corrupt")));
    EXPECT_EQ(corrupt->GetState(), kFailedHttpState);
    EXPECT_EQ(corrupt->GetError(), kDecodeHttpError);
    EXPECT_TRUE(corrupt->GetResponse().m_Body.IsEmpty());
    EXPECT_TRUE(capture.Has("GZip decompress failed", kosu::diag::LL_ERROR));

    // The caller's own Accept-Encoding wins; a data callback takes the body as it comes.
    HttpRequestParameters own = Get(server.Url("/gz"));
    // The route ignores what was asked for and answers with gzip anyway, so this request serves
    // only to show which header was sent.
    own.m_Headers["Accept-Encoding"] = "identity";
    Run(own);
    std::string streamed;
    HttpRequestParameters cb = Get(server.Url("/gz"));
    // With a data callback the pieces go to the caller and m_Body stays empty. The bytes are still
    // packed, and no gzip is asked for in the request, as the empty fifth entry below shows.
    cb.m_DataCallback = [&](const void* d, unsigned n) {
        streamed.append(static_cast<const char*>(d), n);
        return true;
    };
    auto op = Run(cb);
    EXPECT_EQ(op->GetState(), kDoneHttpState);
    EXPECT_TRUE(op->GetResponse().m_Body.IsEmpty());
    EXPECT_EQ(streamed, gz);
    std::lock_guard<std::mutex> lock(m);
    // One entry for each request in the order they were run: gz, lower, corrupt, the caller's own
    // header, the data callback. Indexes 3 and 4 below depend on that order.
    ASSERT_EQ(acceptEncodings.size(), 5u);
    EXPECT_EQ(acceptEncodings[0], "gzip");
    EXPECT_EQ(acceptEncodings[3], "identity");
    EXPECT_EQ(acceptEncodings[4], "");
}

TEST_F(HttpTest, TimeOutsAndLowSpeedEndWithErrorThree) {
    std::atomic<bool> release{false};
    server.Http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        // Holds the answer back for up to 300 * 10 ms = 3 s, ten times the 300 ms limit, unless
        // the test sets release first. That flag spares the server from sleeping out the rest.
        for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server.Start());
    HttpRequestParameters p = Get(server.Url("/stall"));
    p.m_Timeout = 300 * kMs;
    auto op = Run(p);
    release = true;
    EXPECT_EQ(op->GetState(), kFailedHttpState);
    EXPECT_EQ(op->GetError(), kTimeoutHttpError);

    auto& peer = Nginx({{"slow.bin", sample(100000)}});
    HttpRequestParameters slow = Get(peer.BaseUrl() + "/slow/slow.bin");
    // The transfer has to stay under 5000 bytes a second for one second to be given up. Nginx()
    // configures a slow rate of 200 for this, and the result is the same error as a plain timeout.
    slow.m_LowSpeedLimit = 5000;
    slow.m_LowSpeedTime = 1 * kTicksPerSecond;
    auto stalled = Run(slow);
    EXPECT_EQ(stalled->GetState(), kFailedHttpState);
    EXPECT_EQ(stalled->GetError(), kTimeoutHttpError);
}

TEST_F(HttpTest, TransferErrorsAreMapped) {
    server.Http().Get("/body", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100000, 'b'), "text/plain");
    });
    server.Http().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Five pieces of 10000 bytes go out before this, out of an
                                     // announced 1000000. The client sees the connection end early
                                     // and must not take the part it has for a complete body.
                                     if (offset >= 50000) return false;  // the connection drops mid-body
                                     std::string chunk(10000, 'd');
                                     sink.write(chunk.data(), chunk.size());
                                     return true;
                                 });
    });
    ASSERT_TRUE(server.Start());
    kosu_test::LogCapture capture;

    // Nothing listens on a held port.
    mwk_test::HeldPort held;
    auto refused = Run(Get("http://127.0.0.1:" + std::to_string(held.port()) + "/x"));
    EXPECT_EQ(refused->GetState(), kFailedHttpState);
    EXPECT_EQ(refused->GetError(), kTransferHttpError);
    // Code 7 is libcurl's failure to connect. It has no error of its own here, so it is logged and
    // mapped to the general transfer error.
    EXPECT_TRUE(capture.Has("Unknown CURLcode (ecode = 7)", 16));

    HttpRequestParameters refuse = Get(server.Url("/body"));
    // Returning false from the data callback stops the transfer, which is reported as aborted and
    // not as a transfer error.
    refuse.m_DataCallback = [](const void*, unsigned) { return false; };
    auto aborted = Run(refuse);
    EXPECT_EQ(aborted->GetError(), kAbortedHttpError);

    HttpRequestParameters noHeaders = Get(server.Url("/body"));
    int seenStatus = 0;
    // The headers callback can also stop the transfer by returning false. The status code is
    // already known by then, so a caller can decide on it before taking any body.
    noHeaders.m_HeadersCallback = [&](int status, const HttpHeaders&) {
        seenStatus = status;
        return false;
    };
    auto refusedHeaders = Run(noHeaders);
    EXPECT_EQ(refusedHeaders->GetError(), kAbortedHttpError);
    EXPECT_EQ(seenStatus, 200);

    auto dropped = Run(Get(server.Url("/drop")));
    EXPECT_EQ(dropped->GetState(), kFailedHttpState);
    EXPECT_EQ(dropped->GetError(), kTransferHttpError);

    capture.Clear();
    // The empty address is reported in the log and ends as a transfer error like the others, so
    // Run() still gets a finished operation.
    auto empty = Run(Get(""));
    EXPECT_TRUE(capture.Has("Request url is empty", 64));
    EXPECT_EQ(empty->GetError(), kTransferHttpError);

    // Only HTTP and HTTPS, also behind a redirect.
    auto file = Run(Get("file:///etc/hostname"));
    EXPECT_EQ(file->GetError(), kTransferHttpError);
}

TEST_F(HttpTest, RedirectsAreFollowedAndOnlyToHttp) {
    server.Http().Get("/from", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-First", "1");
        res.set_redirect("/to");
    });
    server.Http().Get("/to", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Second", "2");
        res.set_content("arrived", "text/plain");
    });
    server.Http().Get("/evil", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });
    ASSERT_TRUE(server.Start());
    auto op = Run(Get(server.Url("/from")));
    ASSERT_EQ(op->GetState(), kDoneHttpState);
    HttpResponse r = op->GetResponse();
    EXPECT_EQ(r.m_StatusCode, 200);
    EXPECT_EQ(r.m_Body.ToString(), "arrived");
    // The header map gathers the headers of both replies, while status and body come from the last
    // one. A header seen here may therefore belong to the redirect.
    EXPECT_EQ(r.m_Headers["X-First"], "1");
    EXPECT_EQ(r.m_Headers["X-Second"], "2");

    HttpRequestParameters stay = Get(server.Url("/from"));
    stay.m_FollowLocation = false;
    // With following switched off the redirect itself is the result: a done operation with status
    // 302.
    EXPECT_EQ(Run(stay)->GetResponse().m_StatusCode, 302);

    // The first address is plain HTTP, so a check of the given address alone would let this
    // through; the target of the redirect has to be checked too.
    EXPECT_EQ(Run(Get(server.Url("/evil")))->GetError(), kTransferHttpError);
}

TEST_F(HttpTest, OneSessionRunsInOrderAndSessionsRunSideBySide) {
    std::mutex m;
    std::condition_variable cv;
    int running = 0, maxRunning = 0;
    std::vector<std::string> order;
    auto handler = [&](std::chrono::milliseconds hold) {
        return [&, hold](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(m);
            order.push_back(req.matches[1]);
            // Counted under the lock on entry, so maxRunning is the highest number of requests
            // that were inside a route at the same moment.
            maxRunning = std::max(maxRunning, ++running);
            cv.notify_all();
            // Hold the request until three run at once, or give up after a while.
            cv.wait_for(lock, hold, [&] { return running >= 3; });
            --running;
            res.set_content(req.matches[1].str(), "text/plain");
        };
    };
    // The short hold is the window in which a second request of the same session would be noticed
    // if it were started too early.
    server.Http().Get(R"(/seq/(\d+))", handler(std::chrono::milliseconds(50)));
    // The long hold keeps the first requests counted as running while the others are still
    // starting. It has to stay below the 20 seconds the test waits for each operation.
    server.Http().Get(R"(/par/(\d+))", handler(std::chrono::milliseconds(10000)));
    ASSERT_TRUE(server.Start());

    auto one = Session("one");
    std::vector<std::shared_ptr<IHttpOperation>> ops;
    for (int i = 0; i < 3; ++i) ops.push_back(one->CreateOperation(Get(server.Url("/seq/" + std::to_string(i))), {}));
    for (auto& op : ops) ASSERT_TRUE(op->Wait(20 * kTicksPerSecond));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(maxRunning, 1);
        EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "2"}));
        // The sequential part left 1 here; the parallel part needs to count from zero.
        maxRunning = 0;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ops[i]->GetResponse().m_Body.ToString(), std::to_string(i));

    std::vector<std::shared_ptr<HttpSession>> sessions;
    ops.clear();
    for (int i = 0; i < 3; ++i) {
        // The sessions are kept in a vector because destroying one would cancel its operation.
        sessions.push_back(Session("s" + std::to_string(i)));
        ops.push_back(sessions.back()->CreateOperation(Get(server.Url("/par/" + std::to_string(10 + i))), {}));
    }
    for (auto& op : ops) ASSERT_TRUE(op->Wait(20 * kTicksPerSecond));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(maxRunning, 3);
}

TEST_F(HttpTest, CancellingQueuedAndRunningOperations) {
    std::atomic<bool> release{false};
    std::atomic<int> hits{0};
    server.Http().Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        // The first 1000 bytes go out at once and the next call waits, so the client reaches the
        // executing state and then stays in a transfer that is far from complete.
        res.set_content_provider(10000000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         for (int i = 0; i < 500 && !release; ++i)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     std::string chunk(1000, 'h');
                                     return sink.write(chunk.data(), chunk.size());
                                 });
    });
    server.Http().Get("/quick", [](const httplib::Request&, httplib::Response& res) { res.set_content("q", "text/plain"); });
    ASSERT_TRUE(server.Start());
    kosu_test::LogCapture capture;

    auto session = Session();
    StateLog runningLog, queuedLog;
    auto running = session->CreateOperation(Get(server.Url("/hold")), runningLog.Callback());
    auto queued = session->CreateOperation(Get(server.Url("/quick")), queuedLog.Callback());
    auto next = session->CreateOperation(Get(server.Url("/quick")), {});
    // Wait until the first transfer is receiving its body.
    for (int i = 0; i < 12000 && running->GetState() != kExecutingHttpState; ++i)  // a guard against a hang
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(running->GetState(), kExecutingHttpState);

    // A queued operation has not been handed to a transfer yet, so Cancel changes its state on the
    // spot and the next line can check it without waiting.
    queued->Cancel();
    EXPECT_EQ(queued->GetState(), kCancelledHttpState);
    EXPECT_TRUE(capture.Has("Canceled queued operation", 16));
    // A running transfer is cancelled later by the pool, so the test has to wait for the final
    // state. The second call checks that asking twice does no harm.
    running->Cancel();
    running->Cancel();
    EXPECT_TRUE(capture.Has("Postponed active operation cancel", 16));
    release = true;
    ASSERT_TRUE(running->Wait(20 * kTicksPerSecond));
    EXPECT_EQ(running->GetState(), kCancelledHttpState);
    EXPECT_TRUE(capture.Has("Canceled active operation", 16));
    ASSERT_TRUE(next->Wait(20 * kTicksPerSecond));
    // Cancelling the two operations ahead of it did not stop the session from going on to the
    // next.
    EXPECT_EQ(next->GetState(), kDoneHttpState);
    EXPECT_EQ(hits.load(), 1);
    // Cancelled operations do not report that state through the callback: the running one logged
    // just its earlier states, and the queued one logged nothing.
    for (int s : runningLog.States()) EXPECT_NE(s, kCancelledHttpState);
    EXPECT_TRUE(queuedLog.States().empty());
}

TEST_F(HttpTest, DestroyingASessionCancelsItsWork) {
    std::atomic<bool> release{false};
    server.Http().Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    server.Http().Get("/quick", [](const httplib::Request&, httplib::Response& res) { res.set_content("q", "text/plain"); });
    ASSERT_TRUE(server.Start());
    auto session = Session();
    StateLog queuedLog;
    auto running = session->CreateOperation(Get(server.Url("/hold")), {});
    auto q1 = session->CreateOperation(Get(server.Url("/quick")), queuedLog.Callback());
    auto q2 = session->CreateOperation(Get(server.Url("/quick")), queuedLog.Callback());
    // The first operation must have left the queue before the session goes, or the test would
    // cover three queued operations and no running one. The limit is 12000 * 5 ms = 60 s.
    for (int i = 0; i < 12000 && running->GetState() != kConnectingHttpState; ++i)  // a guard against a hang
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    session.reset();
    release = true;
    ASSERT_TRUE(running->Wait(20 * kTicksPerSecond));
    EXPECT_EQ(running->GetState(), kCancelledHttpState);
    // The queued ones end when the pool next looks at its queues.
    auto other = Session("other");
    auto op = other->CreateOperation(Get(server.Url("/quick")), {});
    ASSERT_TRUE(op->Wait(20 * kTicksPerSecond));
    EXPECT_TRUE(q1->Wait(20 * kTicksPerSecond));
    EXPECT_EQ(q1->GetState(), kCancelledHttpState);
    EXPECT_EQ(q2->GetState(), kCancelledHttpState);
    EXPECT_TRUE(queuedLog.States().empty());
}

TEST_F(HttpTest, DestroyingThePoolEndsRunningAndQueuedWorkAndSessionsOutliveIt) {
    std::atomic<bool> release{false};
    server.Http().Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server.Start());
    auto session = Session();
    auto running = session->CreateOperation(Get(server.Url("/hold")), {});
    auto queued = session->CreateOperation(Get(server.Url("/hold")), {});
    for (int i = 0; i < 12000 && running->GetState() != kConnectingHttpState; ++i)  // a guard against a hang
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Sessions do not keep the pool alive, so this destroys it. Both states are read straight
    // afterwards, which means the destructor has to finish the work before it returns.
    pool.reset();
    release = true;
    // The two end differently: the transfer that was running fails with the pool error, while the
    // one that had not started counts as cancelled.
    EXPECT_EQ(running->GetState(), kFailedHttpState);
    EXPECT_EQ(running->GetError(), kPoolHttpError);
    EXPECT_TRUE(queued->Wait(0));
    EXPECT_EQ(queued->GetState(), kCancelledHttpState);
    // The session outlives its pool safely: new work fails at once.
    auto late = session->CreateOperation(Get(server.Url("/hold")), {});
    EXPECT_EQ(late->GetState(), kFailedHttpState);
    EXPECT_EQ(late->GetError(), kPoolHttpError);
    // Cancelling an operation that has already failed, with its pool gone, must be harmless.
    late->Cancel();
    session.reset();
}

TEST_F(HttpTest, UploadCallbackSuppliesTheBody) {
    netlib_test::RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    std::string payload = sample(70000);
    std::size_t offset = 0;
    HttpRequestParameters p = Get(peer.Url("/up"));
    p.m_Method = kHttpPost;
    // Announcing the size up front is what gives the request its Content-Length of 70000; the
    // callback alone does not tell how much will come.
    p.m_UploadSize = static_cast<std::int64_t>(payload.size());
    // Called repeatedly, each time for at most size bytes. The offset carries over between calls,
    // the last piece is whatever remains, and once all 70000 bytes are handed out the result is 0.
    p.m_UploadCallback = [&](void* buffer, unsigned size) {
        unsigned n = static_cast<unsigned>(std::min<std::size_t>(size, payload.size() - offset));
        std::memcpy(buffer, payload.data() + offset, n);
        offset += n;
        return n;
    };
    auto op = Run(p);
    EXPECT_EQ(op->GetState(), kDoneHttpState);
    EXPECT_TRUE(peer.HasHeader("Content-Length: 70000"));
    EXPECT_EQ(peer.Body(), payload);
}

TEST_F(HttpTest, HeaderValuesAreCutAsTheWireGivesThem) {
    // "Name:value" without a blank loses the value's first character, as the wire format
    // of the header parser has it; short lines give empty values.
    netlib_test::RawPeer peer(
        "HTTP/1.1 200 OK\r\nX-Spaced: value\r\nX-Tight:value\r\nX-Empty:\r\nX:\r\nContent-Length: 2\r\n\r\nok");
    auto op = Run(Get(peer.Url("/")));
    ASSERT_EQ(op->GetState(), kDoneHttpState);
    HttpResponse r = op->GetResponse();
    EXPECT_EQ(r.m_Headers["X-Spaced"], "value");
    // The value is taken from two characters past the name, for the colon and the expected blank.
    // Without the blank, that second character is the v.
    EXPECT_EQ(r.m_Headers["X-Tight"], "alue");
    EXPECT_EQ(r.m_Headers["X-Empty"], "");
    EXPECT_EQ(r.m_Headers["X"], "");
    // The unusual header lines must not disturb where the body starts.
    EXPECT_EQ(r.m_Body.ToString(), "ok");
}

TEST_F(HttpTest, ConnectionsAreKeptAliveBetweenOperationsOfAPool) {
    std::mutex m;
    std::vector<int> ports;
    server.Http().Get("/k", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(m);
        // The client's port tells connections apart: the same port in all three requests means
        // that they came over one connection.
        ports.push_back(req.remote_port);
        res.set_content("k", "text/plain");
    });
    ASSERT_TRUE(server.Start());
    HttpRequestParameters p = Get(server.Url("/k"));
    p.m_TcpKeepalive.enable = true;
    p.m_TcpKeepalive.idleDelay = 30 * kTicksPerSecond;
    p.m_TcpKeepalive.interval = 10 * kTicksPerSecond;
    kosu_test::LogCapture capture;
    auto session = Session();
    for (int i = 0; i < 3; ++i) {
        auto op = session->CreateOperation(p, {});
        // Waiting before the next round lets the finished transfer hand its connection back for
        // reuse.
        ASSERT_TRUE(op->Wait(20 * kTicksPerSecond));
        EXPECT_EQ(op->GetState(), kDoneHttpState);
    }
    EXPECT_TRUE(capture.Records(64).empty());  // every keep-alive option was taken
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], ports[1]);
    EXPECT_EQ(ports[1], ports[2]);
}
