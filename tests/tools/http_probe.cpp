#include "http_probe.h"

#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace tools_test {

std::string HttpAnswer::Header(const std::string& exactName) const {
    for (const auto& h : headers)
        if (h.first == exactName) return h.second;
    return {};
}

namespace {

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request on the open connection and reads one answer.
HttpAnswer ExchangeOn(int fd, const std::string& request, int timeoutMs) {
    HttpAnswer a;
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string buf;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t headEnd = std::string::npos, want = std::string::npos;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buf.append(chunk, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos && (headEnd = buf.find("\r\n\r\n")) != std::string::npos) {
            std::string head = buf.substr(0, headEnd);
            a.status = std::atoi(head.substr(head.find(' ') + 1).c_str());
            std::size_t pos = head.find("\r\n");
            while (pos != std::string::npos && pos < head.size()) {
                std::size_t e = head.find("\r\n", pos + 2);
                std::string h = head.substr(pos + 2, (e == std::string::npos ? head.size() : e) - pos - 2);
                std::size_t colon = h.find(':');
                if (colon != std::string::npos) a.headers.emplace_back(h.substr(0, colon), h.substr(colon + 2));
                pos = e;
            }
            want = headEnd + 4 + static_cast<std::size_t>(std::atoll(a.Header("Content-Length").c_str()));
        }
        if (want != std::string::npos && buf.size() >= want) {
            a.received = true;
            a.body = buf.substr(headEnd + 4, want - headEnd - 4);
            break;
        }
    }
    return a;
}

HttpAnswer Exchange(int port, const std::string& request, int timeoutMs) {
    const int fd = Connect(port);
    if (fd < 0) return {};
    HttpAnswer a = ExchangeOn(fd, request, timeoutMs);
    ::close(fd);
    return a;
}

}  // namespace

HttpAnswer Get(int port, const std::string& target, int timeoutMs) {
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", timeoutMs);
}

HttpAnswer Post(int port, const std::string& target, const std::string& body, bool gzip, int timeoutMs) {
    return gzip ? PostGzipped(port, target, game_server::Gzip(body), timeoutMs)
                : Exchange(port,
                           "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body,
                           timeoutMs);
}

KeptConnection::KeptConnection(int port) : m_fd(Connect(port)) {}

KeptConnection::~KeptConnection() {
    if (m_fd >= 0) ::close(m_fd);
}

HttpAnswer KeptConnection::Get(const std::string& target, int timeoutMs) {
    if (m_fd < 0) return {};
    return ExchangeOn(m_fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", timeoutMs);
}

HttpAnswer PostGzipped(int port, const std::string& target, const std::string& bytes, int timeoutMs) {
    std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                       "Content-Type: application/x-www-form-urlencoded\r\nContent-Encoding: gzip\r\n" +
                       "Content-Length: " + std::to_string(bytes.size()) + "\r\n\r\n";
    return Exchange(port, head + bytes, timeoutMs);
}

}  // namespace tools_test
