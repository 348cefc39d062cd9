// Downloads a 256 MB file from nginx on loopback through an HTTP session and with the curl
// command line in the same run, and prints the time of each and their ratio.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NginxPeer.h"
#include "netlib/http.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = 256u * 1024u * 1024u;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double viaSession(netlib::HttpSession& session, const std::string& url, std::size_t& received) {
    netlib::HttpRequestParameters p;
    p.m_Url = url;
    received = 0;
    // Large downloads stream through the data callback, as content downloads do.
    p.m_DataCallback = [&received](const void*, unsigned size) {
        received += size;
        return true;
    };
    auto start = std::chrono::steady_clock::now();
    auto op = session.CreateOperation(p, {});
    op->Wait(0);
    double t = seconds(start);
    if (op->GetState() != netlib::kDoneHttpState) received = 0;
    return t;
}

double viaCurlTool(const std::string& url, bool& ok) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execlp("curl", "curl", "-s", "-o", "/dev/null", url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return seconds(start);
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("netlib-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "work");
    {
        std::ofstream f(dir / "root" / "big.bin", std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
        for (std::size_t i = 0; i < kFileSize / block.size(); ++i) f.write(block.data(), block.size());
    }
    int rc = 0;
    {
        mwk_tools::NginxPeer::Options o;
        o.root = (dir / "root").string();
        o.workDir = (dir / "work").string();
        mwk_tools::NginxPeer nginx(o);
        if (!nginx.IsRunning()) {
            std::fprintf(stderr, "nginx did not start: %s\n", nginx.Error().c_str());
            rc = 1;
        } else {
            netlib::CurlGlobalContext curl;
            auto pool = std::make_shared<netlib::CurlPool>();
            auto session = std::make_shared<netlib::HttpSession>("bench", pool);
            std::string url = nginx.BaseUrl() + "/big.bin";
            std::size_t received = 0;
            viaSession(*session, url, received);  // warm the page cache
            double best = 1e9, bestTool = 1e9;
            bool ok = true;
            for (int round = 0; round < 3; ++round) {
                best = std::min(best, viaSession(*session, url, received));
                if (received != kFileSize) ok = false;
                bool toolOk = false;
                bestTool = std::min(bestTool, viaCurlTool(url, toolOk));
                if (!toolOk) ok = false;
            }
            if (!ok) {
                std::fprintf(stderr, "a download failed\n");
                rc = 1;
            } else {
                std::printf("netlib_download_bench: 256 MB from nginx on loopback\n");
                std::printf("  session:  %.3f s (%.0f MB/s)\n", best, 256.0 / best);
                std::printf("  curl:     %.3f s (%.0f MB/s)\n", bestTool, 256.0 / bestTool);
                std::printf("  ratio session/curl: %.3f (goal: at most 1.10)\n", best / bestTool);
            }
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
