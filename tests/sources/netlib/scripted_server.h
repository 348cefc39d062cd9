// An in-process HTTP server on 127.0.0.1 and a free port for scripted answers: each test
// registers its handlers, then starts the server; the destructor stops it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace netlib_test {

class ScriptedServer {
public:
    ScriptedServer() = default;
    ~ScriptedServer() { Stop(); }

    httplib::Server& Http() { return m_Server; }

    bool Start() {
        m_Server.set_keep_alive_timeout(1);
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
        if (m_Port <= 0) return false;
        m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
        for (int i = 0; i < 15000 && !m_Server.is_running(); ++i)  // a guard against a hang
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return m_Server.is_running();
    }

    void Stop() {
        if (m_Thread.joinable()) {
            m_Server.stop();
            m_Thread.join();
        }
    }

    int Port() const { return m_Port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }

private:
    httplib::Server m_Server;
    std::thread m_Thread;
    int m_Port = 0;
};

// A one-shot peer on a raw socket: it accepts one connection, keeps what the client sent up
// to the end of its headers, and answers with the given bytes.
class RawPeer {
public:
    explicit RawPeer(std::string reply) : m_Reply(std::move(reply)) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_Port = ntohs(addr.sin_port);
        ::listen(m_Fd, 1);
        m_Thread = std::thread([this] {
            int c = ::accept(m_Fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            while (m_Request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof(buf));
                if (n <= 0) break;
                m_Request.append(buf, static_cast<size_t>(n));
            }
            // Then the body that Content-Length announces.
            std::size_t end = m_Request.find("\r\n\r\n");
            std::size_t lenPos = m_Request.find("\r\nContent-Length: ");
            if (end != std::string::npos && lenPos != std::string::npos && lenPos < end) {
                std::size_t want = std::stoul(m_Request.substr(lenPos + 18));
                while (m_Request.size() < end + 4 + want) {
                    ssize_t n = ::read(c, buf, sizeof(buf));
                    if (n <= 0) break;
                    m_Request.append(buf, static_cast<size_t>(n));
                }
            }
            (void)!::write(c, m_Reply.data(), m_Reply.size());
            ::close(c);
        });
    }
    ~RawPeer() {
        ::shutdown(m_Fd, SHUT_RDWR);
        if (m_Thread.joinable()) m_Thread.join();
        ::close(m_Fd);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }
    // Valid once the client's operation has finished.
    const std::string& Request() const { return m_Request; }
    std::string Body() const {
        std::size_t end = m_Request.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : m_Request.substr(end + 4);
    }
    bool HasHeader(const std::string& line) const {
        std::size_t end = m_Request.find("\r\n\r\n");
        std::size_t at = m_Request.find("\r\n" + line + "\r\n");
        return at != std::string::npos && at < end;
    }

private:
    std::string m_Reply;
    std::string m_Request;
    int m_Fd = -1;
    int m_Port = 0;
    std::thread m_Thread;
};

}  // namespace netlib_test
