// A small HTTP/1.1 server on 127.0.0.1 for the local game server: one thread accepts, one
// thread serves each connection (keep-alive), and a handler turns each request into an
// answer. It is our own reader rather than a library's because the game sends command
// queries far longer than common request-line limits (event batches reach tens of KiB).
// Every size read from a peer is capped, a request's head must arrive within a deadline (so
// slow senders cannot hold every connection), and a full house leaves newcomers waiting in
// the listen queue rather than refused; Stop() ends every connection and joins its thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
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
    int idleTimeoutMs = 5000;                        // a body that stops arriving is dropped
    int maxConnections = 64;
};

enum class GunzipResult {
    kOk,
    kCorrupt,   // not gzip, damaged or cut short
    kTooLarge   // would pass the size cap or grow more than the ratio allows
};

// Decompresses a gzip stream. The output may not pass `cap` bytes, nor, once past
// `ratioStart` bytes, grow more than `maxRatio` times the input read so far (0: no ratio
// guard).
GunzipResult Gunzip(const std::string& in, std::size_t cap, std::string& out, std::size_t maxRatio = 200,
                    std::size_t ratioStart = 1u << 20);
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

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Serve(Connection* c);
    void ReapFinished();
    bool Sleep(int ms);  // false when stopped meanwhile

    Handler m_handler;
    HttpLimits m_limits;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::list<Connection> m_connections;
};

}  // namespace game_server
