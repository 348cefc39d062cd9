/*
 * Runs an asynchronous HTTP server on the loopback address, with gzip and parsing helpers that
 * also work on plain byte strings. An accepted socket becomes a Session, which reads a head,
 * reserves the announced body length from a shared memory budget, reads and gunzips the body,
 * calls the handler, writes the answer, then starts over or closes. A Session has no owner but the
 * callbacks it has pending, so it ends when none is left. Handlers run on the io_context threads
 * and occupy one until they return. Start builds the shared Impl state, and Stop joins the threads
 * before destroying it.
 */
#include "HttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace game_server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, which
    // bytes above 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

using Parser = http::request_parser<http::string_body>;

void SetLimits(Parser& parser, const HttpLimits& limits) {
    // The request line and the headers share one limit, so a short line leaves more room for
    // headers. The sum is capped because Beast takes it as 32 bits.
    parser.header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(limits.maxRequestLine + limits.maxHeaderBytes, UINT32_MAX)));
    parser.body_limit(limits.maxBody);
}

// The status for a failed read of the head or the body; 0 when the peer went away or ran out
// of time (nobody to answer).
int ReadErrorStatus(const beast::error_code& ec) {
    // The two limits are told apart from bad syntax because the peer is still there to read why.
    // Errors not listed here count as malformed input and give 400.
    if (ec == http::error::header_limit) return 431;
    if (ec == http::error::body_limit) return 413;
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof || ec == http::error::partial_message)
        return 0;
    return 400;
}

// After the head: chunked bodies are not taken (the game always sends a length).
int CheckHead(const Parser& parser) {
    // Without a length, a session could not reserve the body's memory before reading it.
    if (parser.get().find(http::field::transfer_encoding) != parser.get().end()) return 411;
    return 0;
}

// The request as the handler sees it, its body gunzipped (out of the budget, when one is
// given: the caller gives back out.body.size()).
int TakeRequest(Parser& parser, const HttpLimits& limits, MemoryBudget* budget, HttpRequest& out) {
    auto& msg = parser.get();
    out.method = std::string(msg.method_string());
    out.target = std::string(msg.target());
    out.version = msg.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    out.headers.clear();
    for (const auto& f : msg) out.headers.emplace_back(std::string(f.name_string()), Trim(std::string(f.value())));
    out.body = std::move(msg.body());
    if (Lower(out.Header("Content-Encoding")) == "gzip") {
        std::string plain;
        // On kOk the plain size has been taken from the budget. On the other results Gunzip has
        // already given its share back, so the caller owes nothing for the body.
        switch (Gunzip(out.body, limits.maxInflatedBody, plain, limits.maxInflateRatio, limits.inflateRatioStart,
                       budget)) {
        case GunzipResult::kOk: break;
        case GunzipResult::kCorrupt: return 400;
        case GunzipResult::kTooLarge: return 413;
        case GunzipResult::kOverBudget: return 503;
        }
        // The body is plain from here on, but the headers still carry Content-Encoding: gzip. A
        // handler must not gunzip again.
        out.body.swap(plain);
    } else if (budget) {
        // The caller gives back what the body holds, gunzipped or not.
        if (!budget->Take(out.body.size())) return 503;
    }
    return 0;
}

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // A handler may set a code that is not listed, such as 502; it still gets a well-formed status
    // line.
    default: return "Status";
    }
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
    std::string want = Lower(name);
    // Names compare without case and the first match wins when a header is repeated. A missing
    // header and a blank one both give an empty string.
    for (const auto& h : headers)
        if (Lower(h.first) == want) return Trim(h.second);
    return {};
}

bool MemoryBudget::Take(std::size_t n) {
    std::size_t left = m_left.load();
    // A failed exchange reloads `left`, so the check is repeated on the current value and the
    // budget cannot go below zero. With 100 left and two threads taking 60, one succeeds; the
    // other then sees 40 and returns false.
    while (left >= n)
        if (m_left.compare_exchange_weak(left, left - n)) return true;
    return false;
}

// Inflates in blocks of 16 KiB and checks the limits before keeping a block, so `out` never grows
// past `cap`. On success the caller owes the budget out.size() bytes; on failure `out` is empty
// and nothing is owed.
GunzipResult Gunzip(const std::string& in, std::size_t cap, std::string& out, std::size_t maxRatio,
                    std::size_t ratioStart, MemoryBudget* budget) {
    z_stream z{};
    out.clear();
    // Adding 16 to the window bits makes zlib accept only the gzip wrapper, not a zlib or raw
    // deflate stream.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return GunzipResult::kCorrupt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[16384];
    GunzipResult result = GunzipResult::kCorrupt;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        int rc = inflate(&z, Z_NO_FLUSH);
        // Empty input makes no progress, which zlib reports as Z_BUF_ERROR, so it leaves here as
        // kCorrupt.
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        std::size_t produced = sizeof buf - z.avail_out;
        std::size_t consumed = in.size() - z.avail_in;
        // The ratio counts only once the output passes ratioStart, and a maxRatio of 0 turns it
        // off. With maxRatio 10 and ratioStart 1000, 50 bytes may give 900, but 150 bytes giving
        // 1600 is too large, since 1600 exceeds 1500.
        if (out.size() + produced > cap ||
            (maxRatio && out.size() + produced > ratioStart && out.size() + produced > consumed * maxRatio)) {
            result = GunzipResult::kTooLarge;
            break;
        }
        // Taken before the append, so at each exit out.size() equals what was taken and the
        // clean-up below gives back exactly that.
        if (budget && !budget->Take(produced)) {
            result = GunzipResult::kOverBudget;
            break;
        }
        out.append(buf, produced);
        if (rc == Z_STREAM_END) {
            result = GunzipResult::kOk;
            break;
        }
        // A full buffer may mean more output is waiting inside zlib even with no input left, so
        // only a part-filled one proves that the stream was cut off.
        if (z.avail_in == 0 && z.avail_out != 0) break;  // ends short
    }
    inflateEnd(&z);
    if (result != GunzipResult::kOk) {
        if (budget) budget->Give(out.size());
        out.clear();
    }
    return result;
}

std::string Gzip(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buf[16384];
    int rc = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        // The whole input is handed over at once, so Z_FINISH applies from the first call. Z_OK
        // means the buffer filled up and more is to come; Z_STREAM_END ends the loop.
        rc = deflate(&z, Z_FINISH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    deflateEnd(&z);
    return out;
}

// Does for a complete request in memory what a Session does for a socket, without a budget.
// Returns 0 with `out` filled, or the status to refuse with.
int ParseRequest(const std::string& bytes, const HttpLimits& limits, HttpRequest& out) {
    Parser parser;
    SetLimits(parser, limits);
    // Makes the parser stop after the head, so CheckHead can refuse before body bytes are parsed.
    // Eager mode is turned on again for the body.
    parser.eager(false);
    beast::error_code ec;
    std::size_t used = parser.put(net::buffer(bytes.data(), bytes.size()), ec);
    if (ec == http::error::need_more) return 400;
    // A 0 means nobody is left to answer on a socket; here the caller still needs a status, so it
    // becomes 400.
    if (ec) return ReadErrorStatus(ec) ? ReadErrorStatus(ec) : 400;
    if (!parser.is_header_done()) return 400;
    if (int status = CheckHead(parser)) return status;
    parser.eager(true);
    while (!parser.is_done()) {
        // The bytes ran out before the body was complete: a Content-Length of 10 with 4 bytes
        // following ends here with 400. Bytes beyond the body are left unread.
        if (used >= bytes.size()) {
            parser.put_eof(ec);
            if (ec || !parser.is_done()) return 400;
            break;
        }
        used += parser.put(net::buffer(bytes.data() + used, bytes.size() - used), ec);
        if (ec == http::error::need_more) return 400;
        if (ec) return ReadErrorStatus(ec) ? ReadErrorStatus(ec) : 400;
    }
    return TakeRequest(parser, limits, nullptr, out);
}

struct HttpServer::Impl {
    explicit Impl(HttpServer& owner)
        : server(owner), budget(owner.m_limits.memoryBudget), acceptor(net::make_strand(ioc)) {}

    // What the sessions touch comes first: sessions still pending end with the context, after
    // the acceptor and before these.
    HttpServer& server;
    MemoryBudget budget;
    std::atomic<int> connections{0};
    // Set while no accept is pending because the server is full. Whoever exchanges it back to
    // false starts the next accept, so there is never more than one.
    std::atomic<bool> acceptPaused{false};
    // Keeps sessions destroyed during Stop from posting a new accept to a context that is going
    // away.
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
    net::io_context ioc;
    tcp::acceptor acceptor;

    void Accept();
    void ConnectionEnded();
};

namespace {

// One connection, for as many requests as it carries. Its callbacks run on the socket's own
// strand, one at a time, so the fields need no lock.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, HttpServer::Impl& impl, const HttpLimits& limits, const HttpServer::Handler& handler)
        : m_stream(std::move(socket)), m_impl(impl), m_limits(limits), m_handler(handler),
          m_timer(m_stream.get_executor()) {}
    // Covers the paths that end without Release, such as a stalled answer discarded by Stop. The
    // decrement matches the one increment made in Accept.
    ~Session() {
        m_impl.budget.Give(m_held);
        m_impl.ConnectionEnded();
    }

    void Run() { ReadHead(); }

private:
    void ReadHead() {
        // A Beast parser serves one message, so each request gets a new one. m_buffer is kept, as
        // it may already hold the start of the next request. The head's timeout also bounds the
        // idle wait between requests.
        m_parser.emplace();
        SetLimits(*m_parser, m_limits);
        m_stream.expires_after(std::chrono::milliseconds(m_limits.headerTimeoutMs));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHead(ec); });
    }

    void OnHead(beast::error_code ec) {
        if (ec) return Fail(ReadErrorStatus(ec));
        if (int status = CheckHead(*m_parser)) return Fail(status);
        // What the body will hold comes out of the budget before it is read.
        const std::size_t length = m_parser->content_length().value_or(0);
        if (!Hold(length)) return Fail(503);
        m_stream.expires_after(std::chrono::milliseconds(m_limits.bodyTimeoutMs));
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
    }

    void OnBody(beast::error_code ec) {
        if (ec) return Fail(ReadErrorStatus(ec));
        // Neither the handler's time nor a stall counts against the connection's timeout.
        m_stream.expires_never();
        HttpRequest req;
        int status = TakeRequest(*m_parser, m_limits, &m_impl.budget, req);
        // Gives back the reservation for the announced length, so it must come before m_held is
        // set anew. A plain body of 1000 bytes is briefly counted twice: 1000 from Hold and 1000
        // from TakeRequest, then 1000 remain held.
        Release();
        // TakeRequest took the handed-on body's bytes; they are held until the answer is out.
        if (status == 0) m_held = req.body.size();
        if (status) return Fail(status);
        m_close = Lower(req.Header("Connection")) == "close" || req.version == "HTTP/1.0";
        m_head = req.method == "HEAD";
        try {
            m_handler(req, m_res);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "game_server: a handler failed: %s\n", e.what());
            // Discards whatever the handler had set before it threw, a stall or a drop included.
            m_res = HttpResponse();
            m_res.status = 500;
        }
        if (m_res.stallMs > 0) {
            // Waits on a timer rather than sleeping, so a stalled answer does not block a thread
            // that other connections need.
            m_timer.expires_after(std::chrono::milliseconds(m_res.stallMs));
            m_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec) self->Answer();
            });
            return;
        }
        Answer();
    }

    void Answer() {
        Release();
        // The handler has already run, so its effects stay although the client gets no byte of an
        // answer.
        if (m_res.drop) return Close();
        m_out = "HTTP/1.1 " + std::to_string(m_res.status) + " " + Reason(m_res.status) + "\r\n";
        for (const auto& h : m_res.headers) m_out += h.first + ": " + h.second + "\r\n";
        m_out += "Content-Length: " + std::to_string(m_res.body.size()) + "\r\n";
        m_out += m_close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        // A HEAD answer still announces the length the body would have had.
        if (!m_head) m_out += m_res.body;
        m_res = HttpResponse();
        Write();
    }

    // The connection cannot be reused after a refusal: unread body bytes would be taken for the
    // next request's head.
    void Fail(int status) {
        Release();
        if (status == 0) return Close();
        std::fprintf(stderr, "game_server: a request refused: %d %s\n", status, Reason(status));
        m_out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        m_close = true;
        m_refused = true;
        Write();
    }

    void Write() {
        // A reader that never reads its answer is not waited for.
        m_stream.expires_after(std::chrono::milliseconds(std::max(m_limits.headerTimeoutMs, m_limits.bodyTimeoutMs)));
        // The write reads from m_out until its callback runs, so the text lives in a field and is
        // not touched before then.
        net::async_write(m_stream, net::buffer(m_out), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->m_out.clear();
            // Tested before m_close because Fail sets both, and a plain close would skip the
            // lingering.
            if (!ec && self->m_refused) return self->Linger();
            if (ec || self->m_close) return self->Close();
            self->ReadHead();
        });
    }

    // A refused sender may still be writing its body: closing on unread bytes resets the
    // connection, and the reset can reach the client before it has read the refusal. So the
    // send side is shut and what still arrives is read and dropped, for a bounded time.
    void Linger() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain. Drain does not renew it, so a peer that keeps sending is
        // still cut off after lingerMs.
        m_stream.expires_after(std::chrono::milliseconds(m_limits.lingerMs));
        Drain();
    }

    void Drain() {
        m_stream.async_read_some(net::buffer(m_drain), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->Drain();
        });
    }

    void Close() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    // m_held grows only when the budget agreed, so Release gives back exactly what was taken.
    // Calling Release again gives back zero.
    bool Hold(std::size_t n) {
        if (!m_impl.budget.Take(n)) return false;
        m_held += n;
        return true;
    }
    void Release() {
        m_impl.budget.Give(m_held);
        m_held = 0;
    }

    beast::tcp_stream m_stream;
    HttpServer::Impl& m_impl;
    // Refers to the HttpServer's own field, as m_handler does; Stop destroys the sessions before
    // those go.
    const HttpLimits& m_limits;
    const HttpServer::Handler& m_handler;
    net::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    HttpResponse m_res;
    std::string m_out;
    std::size_t m_held = 0;
    bool m_close = false, m_head = false, m_refused = false;
    std::array<char, 16384> m_drain;
};

}  // namespace

void HttpServer::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        // A closed or cancelled acceptor ends the chain here. Other accept errors fall through and
        // the next accept is started.
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            // Counted before the Session exists, because its destructor subtracts one.
            connections.fetch_add(1);
            std::make_shared<Session>(std::move(socket), *this, server.m_limits, server.m_handler)->Run();
        }
        if (connections.load() >= server.m_limits.maxConnections) {
            // Newcomers wait in the listen queue until a connection ends.
            acceptPaused = true;
            // A connection may end after the first check but before the flag is set, and would
            // then wake nobody. The second check catches that, and the exchange lets only one side
            // resume.
            if (connections.load() < server.m_limits.maxConnections && acceptPaused.exchange(false)) Accept();
            return;
        }
        Accept();
    });
}

void HttpServer::Impl::ConnectionEnded() {
    connections.fetch_sub(1);
    // Runs on whichever thread drops the last reference, so the accept is posted to the acceptor's
    // strand. The count is lowered first, so the re-check in Accept can see the free place.
    if (!stopping && acceptPaused.exchange(false)) net::post(acceptor.get_executor(), [this] { Accept(); });
}

HttpServer::HttpServer(Handler handler, HttpLimits limits) : m_handler(std::move(handler)), m_limits(limits) {}

HttpServer::~HttpServer() { Stop(); }

// Call it only on a stopped server, since it replaces m_impl. On failure the Impl is dropped
// again, so a later Stop does nothing.
bool HttpServer::Start(int port) {
    m_impl = std::make_unique<Impl>(*this);
    beast::error_code ec;
    const tcp::endpoint at(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    m_impl->acceptor.open(at.protocol(), ec);
    if (!ec) m_impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) m_impl->acceptor.bind(at, ec);
    if (!ec) m_impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        std::fprintf(stderr, "game_server: cannot listen on 127.0.0.1:%d: %s\n", port, ec.message().c_str());
        m_impl.reset();
        return false;
    }
    // Read back from the socket because port 0 lets the system choose a free one.
    m_port = m_impl->acceptor.local_endpoint().port();
    // Must come before the threads start: run() returns at once when the context has no work, and
    // the pending accept is that work.
    m_impl->Accept();
    for (int i = 0; i < std::max(1, m_limits.threads); ++i) m_impl->threads.emplace_back([this] { m_impl->ioc.run(); });
    return true;
}

// Must not be called from a handler, as it joins the thread that handler runs on. Stopping the
// context abandons pending reads, writes and stalls; the join waits for handlers already running,
// and only then is the shared state taken apart.
void HttpServer::Stop() {
    if (!m_impl) return;
    m_impl->stopping = true;
    m_impl->ioc.stop();
    for (auto& t : m_impl->threads) t.join();
    m_impl->threads.clear();
    beast::error_code ignored;
    m_impl->acceptor.close(ignored);
    // Sessions still waiting go with the context's pending work, before the rest of Impl.
    m_impl.reset();
}

}  // namespace game_server
