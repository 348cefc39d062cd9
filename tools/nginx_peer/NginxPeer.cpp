#include "NginxPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace mwk_tools {

namespace {

// The path of this peer's token; its body is the token alone.
const char kTokenPath[] = "/.nginx-peer-token";

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// A free loopback port, held by a socket that is bound but not listening: connections to it
// are refused, and neither a port-0 bind nor a plain bind elsewhere can take it, while nginx
// (which reuses addresses) can bind it beside. -1 when none was free.
int holdFreePort(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof(addr);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

std::string randomToken() {
    std::random_device device;
    std::string token;
    char part[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(part, sizeof(part), "%08x", static_cast<unsigned>(device()));
        token += part;
    }
    return token;
}

enum class Answer {
    None,     // nobody listens yet, or the listener has not answered in time
    Own,      // this peer's token: its nginx serves the port
    Another,  // someone else answered, or closed the connection: the port is theirs
};

// Asks the listener on the port for the token.
Answer askToken(int port, const std::string& token) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Answer::None;
    // Short: no answer yet only means asking again.
    timeval limit{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return Answer::None;
    }
    const std::string request = std::string("GET ") + kTokenPath + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string reply;
    bool closed = false;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[512];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                closed = true;
                break;
            }
            if (n < 0) break;  // no answer in time
            reply.append(buf, static_cast<std::size_t>(n));
            if (reply.size() > 4096) break;  // far more than the token's answer: not nginx's
        }
    } else {
        closed = true;
    }
    ::close(fd);
    // nginx sends its whole answer at once and closes: anything else is another program.
    if (!closed) return reply.empty() ? Answer::None : Answer::Another;
    const std::size_t body = reply.find("\r\n\r\n");
    const bool own = reply.rfind("HTTP/1.1 200 ", 0) == 0 && body != std::string::npos && reply.substr(body + 4) == token;
    return own ? Answer::Own : Answer::Another;
}

// True when nginx's error log says it could not bind the port.
bool bindFailed(const std::string& errorLog, int port) {
    std::ifstream in(errorLog);
    const std::string mark = "bind() to 127.0.0.1:" + std::to_string(port) + " failed";
    for (std::string line; std::getline(in, line);)
        if (line.find(mark) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string NginxPeer::FindBinary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (::access(p, X_OK) == 0) return p;
    return std::string();
}

NginxPeer::NginxPeer(const Options& options) {
    // Another program can still take the port before nginx binds it (one that also reuses
    // addresses, or the first pick when the caller names it): then try another.
    for (int attempt = 0; attempt < 8 && !IsRunning(); ++attempt) Start(options, attempt == 0 ? options.firstPort : 0);
}

NginxPeer::~NginxPeer() { Stop(); }

std::vector<NginxPeer::Request> NginxPeer::Requests() const {
    std::vector<Request> out;
    if (m_AccessLog.empty()) return out;
    std::ifstream in(m_AccessLog);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t a = line.find(' ');
        const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        const std::size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
        if (c == std::string::npos) continue;  // a line still being written
        Request r;
        r.method = line.substr(0, a);
        r.status = std::atoi(line.substr(a + 1, b - a - 1).c_str());
        r.range = line.substr(b + 1, c - b - 1);
        if (r.range == "-") r.range.clear();  // nginx's mark for an absent header
        r.uri = line.substr(c + 1);
        out.push_back(std::move(r));
    }
    return out;
}

std::string NginxPeer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

bool NginxPeer::Start(const Options& o, int port) {
    std::string nginx = FindBinary();
    if (nginx.empty()) {
        m_Error = "nginx is not installed";
        return false;
    }
    // The port stays held until this nginx answers on it, so that a test beside this one
    // cannot take it in between.
    int held = -1;
    m_Port = port;
    if (m_Port == 0 && (held = holdFreePort(m_Port)) < 0) {
        m_Error = "no free port";
        return false;
    }
    struct Release {
        int fd;
        ~Release() {
            if (fd >= 0) ::close(fd);
        }
    } release{held};
    const std::string token = randomToken();
    const std::string errorLog = o.workDir + "/logs/error.log";
    ::mkdir((o.workDir + "/logs").c_str(), 0700);
    ::mkdir((o.workDir + "/tmp").c_str(), 0700);
    std::string conf = o.workDir + "/nginx.conf";
    if (o.accessLog) {
        m_AccessLog = o.workDir + "/logs/access.log";
        std::ofstream(m_AccessLog, std::ios::trunc);
    }
    {
        std::ofstream c(conf, std::ios::trunc);
        // One process as the calling user: no privileges needed, nothing survives the test.
        c << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
          << "pid " << o.workDir << "/nginx.pid;\n"
          << "error_log " << errorLog << " warn;\n"
          << "events { worker_connections 256; }\n"
          << "http {\n"
          << (o.accessLog ? "  log_format mwk_peer '$request_method $status $http_range $request_uri';\n  access_log " +
                                 m_AccessLog + " mwk_peer;\n"
                           : std::string("  access_log off;\n"))
          << "  client_body_temp_path " << o.workDir << "/tmp/body;\n"
          << "  proxy_temp_path " << o.workDir << "/tmp/proxy;\n"
          << "  fastcgi_temp_path " << o.workDir << "/tmp/fastcgi;\n"
          << "  uwsgi_temp_path " << o.workDir << "/tmp/uwsgi;\n"
          << "  scgi_temp_path " << o.workDir << "/tmp/scgi;\n"
          << "  default_type application/octet-stream;\n"
          << "  sendfile on;\n  tcp_nopush on;\n  keepalive_timeout 30s;\n"
          << "  server {\n"
          << "    listen 127.0.0.1:" << m_Port << ";\n"
          << "    root " << o.root << ";\n"
          << "    location / { }\n"
          << "    location = " << kTokenPath << " { access_log off; default_type text/plain; return 200 \"" << token
          << "\"; }\n"
          << "    location /slow/ { alias " << o.root << "/; limit_rate " << o.slowRate << "; sendfile off; }\n"
          << o.locations << "\n"
          << "  }\n"
          << "}\n";
    }
    std::ofstream(errorLog, std::ios::trunc);
    pid_t pid = ::fork();
    if (pid < 0) {
        m_Error = "fork failed";
        return false;
    }
    if (pid == 0) {
        if (o.stopWithParent && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() == 1)) ::_exit(127);
        std::vector<std::string> args = {nginx, "-p", o.workDir, "-c", conf, "-e", errorLog};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(nginx.c_str(), argv.data());
        ::_exit(127);
    }
    m_Pid = pid;
    // An nginx that exits or loses its port ends the wait at once; the minute only guards
    // against one that hangs, whatever a loaded machine makes of its start.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            m_Error = "nginx exited at start; see " + errorLog;
            return false;
        }
        const Answer answer = askToken(m_Port, token);
        if (answer == Answer::Own) return true;
        if (answer == Answer::Another || bindFailed(errorLog, m_Port)) {
            Stop();
            m_Error = "port " + std::to_string(m_Port) + " is another program's";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    m_Error = "nginx did not answer on its port";
    return false;
}

void NginxPeer::Stop() {
    if (m_Pid <= 0) return;
    ::kill(m_Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_Pid, SIGKILL);
    ::waitpid(m_Pid, &status, 0);
    m_Pid = -1;
}

}  // namespace mwk_tools
