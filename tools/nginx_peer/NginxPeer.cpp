#include "NginxPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace mwk_tools {

namespace {

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::string NginxPeer::FindBinary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (::access(p, X_OK) == 0) return p;
    return std::string();
}

NginxPeer::NginxPeer(const Options& options) {
    // A port picked free can be taken before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5 && !IsRunning(); ++attempt) Start(options);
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

bool NginxPeer::Start(const Options& o) {
    std::string nginx = FindBinary();
    if (nginx.empty()) {
        m_Error = "nginx is not installed";
        return false;
    }
    m_Port = freePort();
    if (m_Port == 0) {
        m_Error = "no free port";
        return false;
    }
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
          << "error_log " << o.workDir << "/logs/error.log warn;\n"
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
          << "    location /slow/ { alias " << o.root << "/; limit_rate " << o.slowRate << "; sendfile off; }\n"
          << "  }\n"
          << "}\n";
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        m_Error = "fork failed";
        return false;
    }
    if (pid == 0) {
        if (o.stopWithParent && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() == 1)) ::_exit(127);
        std::vector<std::string> args = {nginx, "-p", o.workDir, "-c", conf, "-e", o.workDir + "/logs/error.log"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(nginx.c_str(), argv.data());
        ::_exit(127);
    }
    m_Pid = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            m_Error = "nginx exited at start; see " + o.workDir + "/logs/error.log";
            return false;
        }
        if (accepts(m_Port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    m_Error = "nginx did not start listening";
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
