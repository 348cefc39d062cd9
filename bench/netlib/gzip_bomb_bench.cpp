// A peer on loopback answers with a gzip bomb (600 MiB of zeros in about 600 KB) marked as
// "Content-Encoding: gzip"; an HTTP session fetches it into a buffered body. Prints, for the
// default limits and for the size cap alone (ratio guard off), the final error, the time taken
// and the peak resident memory of the process during the transfer.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "gzip_bomb.h"
#include "netlib/http.h"

namespace {

// Peak resident memory in KiB since the last reset.
long peakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

long currentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Answers one request on a free loopback port with the given bytes.
class OneShotPeer {
public:
    explicit OneShotPeer(std::string reply) : m_Reply(std::move(reply)) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_Port = ntohs(addr.sin_port);
        ::listen(m_Fd, 1);
        m_Thread = std::thread([this] {
            int c = ::accept(m_Fd, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            for (std::size_t at = 0; at < m_Reply.size();) {
                ssize_t n = ::write(c, m_Reply.data() + at, m_Reply.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::close(c);
        });
    }
    ~OneShotPeer() {
        ::shutdown(m_Fd, SHUT_RDWR);
        if (m_Thread.joinable()) m_Thread.join();
        ::close(m_Fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/bomb"; }

private:
    std::string m_Reply;
    int m_Fd = -1;
    int m_Port = 0;
    std::thread m_Thread;
};

}  // namespace

int main() {
    std::string bomb = netlib_test::GzipBomb(600);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                        "\r\nConnection: close\r\n\r\n" + bomb;
    netlib::CurlGlobalContext curl;
    auto pool = std::make_shared<netlib::CurlPool>();
    auto session = std::make_shared<netlib::HttpSession>("bench", pool);
    std::printf("netlib_gzip_bomb_bench: 600 MiB of zeros as %zu bytes of gzip\n", bomb.size());
    struct Setting {
        const char* name;
        std::uint32_t ratio;
    };
    int rc = 0;
    for (const Setting& s : {Setting{"default limits", 0}, Setting{"size cap only", 1000000}}) {
        OneShotPeer peer(reply);
        netlib::HttpRequestParameters p;
        p.m_Url = peer.Url();
        p.m_MaxGzipRatio = s.ratio;
        long before = currentKib();
        resetPeak();
        auto start = std::chrono::steady_clock::now();
        auto op = session->CreateOperation(p, {});
        op->Wait(0);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long peak = peakKib();
        bool refused = op->GetError() == netlib::kTooLargeHttpError;
        if (!refused) rc = 1;
        std::printf("  %-15s error %d (%s), %.3f s, peak memory %.1f MiB above the %.1f MiB before\n", s.name,
                    op->GetError(), refused ? "too large" : "NOT REFUSED", seconds, (peak - before) / 1024.0,
                    before / 1024.0);
    }
    return rc;
}
