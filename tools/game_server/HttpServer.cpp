#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace game_server {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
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
    default: return "Status";
    }
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
    std::string want = Lower(name);
    for (const auto& h : headers)
        if (Lower(h.first) == want) return Trim(h.second);
    return {};
}

GunzipResult Gunzip(const std::string& in, std::size_t cap, std::string& out, std::size_t maxRatio,
                    std::size_t ratioStart) {
    z_stream z{};
    out.clear();
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return GunzipResult::kCorrupt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[16384];
    GunzipResult result = GunzipResult::kCorrupt;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        std::size_t produced = sizeof buf - z.avail_out;
        std::size_t consumed = in.size() - z.avail_in;
        if (out.size() + produced > cap ||
            (maxRatio && out.size() + produced > ratioStart && out.size() + produced > consumed * maxRatio)) {
            result = GunzipResult::kTooLarge;
            break;
        }
        out.append(buf, produced);
        if (rc == Z_STREAM_END) {
            result = GunzipResult::kOk;
            break;
        }
        if (z.avail_in == 0 && z.avail_out != 0) break;  // ends short
    }
    inflateEnd(&z);
    if (result != GunzipResult::kOk) out.clear();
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
        rc = deflate(&z, Z_FINISH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    deflateEnd(&z);
    return out;
}

HttpServer::HttpServer(Handler handler, HttpLimits limits)
    : m_handler(std::move(handler)), m_limits(limits) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(int port) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return false;
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 64) != 0) {
        std::fprintf(stderr, "game_server: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void HttpServer::Stop() {
    if (m_stop.exchange(true)) return;
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::list<Connection> conns;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& c : m_connections) ::shutdown(c.fd, SHUT_RDWR);
        conns.splice(conns.end(), m_connections);
    }
    for (auto& c : conns) {
        if (c.thread.joinable()) c.thread.join();
        ::close(c.fd);
    }
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
}

void HttpServer::ReapFinished() {
    std::list<Connection> finished;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), m_connections, it);
            it = next;
        }
    }
    for (auto& c : finished) {
        c.thread.join();
        ::close(c.fd);
    }
}

void HttpServer::AcceptLoop() {
    while (!m_stop) {
        ReapFinished();
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            full = static_cast<int>(m_connections.size()) >= m_limits.maxConnections;
        }
        if (full) {
            // Newcomers wait in the listen queue until a connection ends (each has its deadlines).
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(m_lock);
        m_connections.emplace_back();
        Connection* c = &m_connections.back();
        c->fd = fd;
        c->thread = std::thread([this, c] {
            Serve(c);
            c->done = true;
        });
    }
}

bool HttpServer::Sleep(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !m_stop;
}

void HttpServer::Serve(Connection* c) {
    std::string buf;
    using Clock = std::chrono::steady_clock;
    // Reads until buf holds at least `want` bytes; false on close, error, stop, a silence of
    // the idle limit, or the deadline passing (Clock::time_point::max(): none).
    auto fill = [&](std::size_t want, Clock::time_point deadline) -> bool {
        char chunk[65536];
        auto lastByte = Clock::now();
        while (buf.size() < want) {
            if (m_stop) return false;
            auto now = Clock::now();
            if (now >= deadline || now - lastByte >= std::chrono::milliseconds(m_limits.idleTimeoutMs)) return false;
            pollfd p{c->fd, POLLIN, 0};
            int r = ::poll(&p, 1, 50);
            if (r == 0) continue;
            if (r < 0) return false;
            ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buf.append(chunk, static_cast<std::size_t>(n));
            lastByte = Clock::now();
        }
        return true;
    };
    auto answerError = [&](int status) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(c->fd, head);
    };

    while (!m_stop) {
        // Request line and headers, whole within the head deadline however they trickle in.
        const auto headDeadline = Clock::now() + std::chrono::milliseconds(m_limits.headerTimeoutMs);
        std::size_t end = std::string::npos;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            std::size_t firstLine = buf.find("\r\n");
            if (firstLine == std::string::npos && buf.size() > m_limits.maxRequestLine) return answerError(414);
            if (buf.size() > m_limits.maxRequestLine + m_limits.maxHeaderBytes) return answerError(431);
            if (!fill(buf.size() + 1, headDeadline)) return;
        }
        HttpRequest req;
        std::string head = buf.substr(0, end);
        buf.erase(0, end + 4);
        std::size_t lineEnd = head.find("\r\n");
        std::string line = head.substr(0, lineEnd);
        if (line.size() > m_limits.maxRequestLine) return answerError(414);
        std::size_t s1 = line.find(' '), s2 = line.rfind(' ');
        if (s1 == std::string::npos || s2 == s1) return answerError(400);
        req.method = line.substr(0, s1);
        req.target = line.substr(s1 + 1, s2 - s1 - 1);
        req.version = line.substr(s2 + 1);
        if (req.version.rfind("HTTP/1.", 0) != 0) return answerError(400);
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string h = head.substr(pos, e - pos);
            std::size_t colon = h.find(':');
            if (colon != std::string::npos) req.headers.emplace_back(h.substr(0, colon), Trim(h.substr(colon + 1)));
            pos = e + 2;
        }
        if (!req.Header("Transfer-Encoding").empty()) return answerError(411);
        std::string lengthText = req.Header("Content-Length");
        std::size_t length = 0;
        if (!lengthText.empty()) {
            char* endp = nullptr;
            unsigned long long v = std::strtoull(lengthText.c_str(), &endp, 10);
            if (!endp || *endp || v > m_limits.maxBody) return answerError(413);
            length = static_cast<std::size_t>(v);
        }
        if (!fill(length, Clock::time_point::max())) return;
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        if (Lower(req.Header("Content-Encoding")) == "gzip") {
            std::string plain;
            switch (Gunzip(req.body, m_limits.maxInflatedBody, plain, m_limits.maxInflateRatio,
                           m_limits.inflateRatioStart)) {
            case GunzipResult::kOk: break;
            case GunzipResult::kCorrupt: return answerError(400);
            case GunzipResult::kTooLarge: return answerError(413);
            }
            req.body.swap(plain);
        }

        HttpResponse res;
        m_handler(req, res);
        if (res.stallMs > 0 && !Sleep(res.stallMs)) return;
        if (res.drop) return;
        bool close = Lower(req.Header("Connection")) == "close" || req.version == "HTTP/1.0";
        std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
        for (const auto& h : res.headers) out += h.first + ": " + h.second + "\r\n";
        out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
        out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        if (req.method != "HEAD") out += res.body;
        if (!SendAll(c->fd, out) || close) return;
    }
}

}  // namespace game_server
