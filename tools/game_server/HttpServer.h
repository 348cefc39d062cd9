// A small HTTP/1.1 server on 127.0.0.1 for the local game server, reading through Boost.Beast
// on a few threads of one I/O context: a connection costs a socket and its buffers, not a
// thread, so slow senders cannot lock others out. The head (request line and headers, long
// enough for the game's command queries) and the body are size-capped and each must arrive
// within its deadline; bodies, as sent and gunzipped, draw on one memory budget for the whole
// server, and a request that would pass it is answered 503. A handler turns each request
// into an answer; Stop() ends every connection and joins the threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace game_server {

struct HttpRequest {
    std::string method;   // "GET", "POST", ...
    std::string target;   // path and raw query, as sent
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;     // already gunzipped when sent with Content-Encoding gzip

    // Value of a header, matched ignoring case, trimmed; empty when absent.
    std::string Header(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int stallMs = 0;      // wait this long before answering (the connection stays open)
    bool drop = false;    // close the connection without an answer
};

struct HttpLimits {
    std::size_t maxRequestLine = (1u << 20) + 4096;  // 1 MiB of query plus the method and path
    std::size_t maxHeaderBytes = 64 * 1024;
    std::size_t maxBody = 16u << 20;                 // as sent
    std::size_t maxInflatedBody = 16u << 20;         // after gunzip
    // A gzip body may grow this many times its size once past inflateRatioStart bytes.
    std::size_t maxInflateRatio = 200;
    std::size_t inflateRatioStart = 1u << 20;
    // From the moment a connection waits for a request until its head is complete.
    int headerTimeoutMs = 5000;
    int bodyTimeoutMs = 20000;                       // from the head until the whole body
    // After a refusal, how long what the sender still writes is read and dropped.
    int lingerMs = 5000;
    int maxConnections = 1024;                       // more wait in the listen queue
    // Bodies held at once by the whole server, as sent and gunzipped.
    std::size_t memoryBudget = 256u << 20;
    int threads = 4;
};

// Bytes that the connections may hold at once; Take fails rather than pass the total.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t total) : m_left(total) {}
    bool Take(std::size_t n);
    void Give(std::size_t n) { m_left.fetch_add(n); }

private:
    std::atomic<std::size_t> m_left;
};

enum class GunzipResult {
    kOk,
    kCorrupt,   // not gzip, damaged or cut short
    kTooLarge,  // would pass the size cap or grow more than the ratio allows
    kOverBudget // the server's memory budget ran dry
};

// Decompresses a gzip stream. The output may not pass `cap` bytes, nor, once past
// `ratioStart` bytes, grow more than `maxRatio` times the input read so far (0: no ratio
// guard).
// With a budget the output's bytes are taken from it as they grow (and kept taken: the
// caller gives back out.size() when done); kOverBudget when it runs dry.
GunzipResult Gunzip(const std::string& in, std::size_t cap, std::string& out, std::size_t maxRatio = 200,
                    std::size_t ratioStart = 1u << 20, MemoryBudget* budget = nullptr);

// Reads one whole request from bytes as a connection would (the head's and body's caps,
// gunzip): 0 with `out` filled, or the status to answer. For tests and fuzzing.
int ParseRequest(const std::string& bytes, const HttpLimits& limits, HttpRequest& out);
// Compresses to a gzip stream.
std::string Gzip(const std::string& in);

class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    explicit HttpServer(Handler handler, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1 (port 0: a free one). False with a message on stderr on failure.
    bool Start(int port = 0);
    int Port() const { return m_port; }
    void Stop();

    struct Impl;

private:
    Handler m_handler;
    HttpLimits m_limits;
    int m_port = 0;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace game_server
