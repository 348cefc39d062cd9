// Downloads a 256 MB file from nginx on loopback with the segmented downloader (4 blocks)
// and with the curl command line into a file, in the same run, and prints their ratio.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NginxPeer.h"
#include "filedownloader/IDownloadManager.h"
#include "netlib/network_data.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = 256u * 1024u * 1024u;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Hashes a file in 1 MiB pieces and returns the digest as hex. A file that cannot be opened skips
// the loop and yields the digest of empty input, which then differs from the expected one.
std::string fileSha1(const fs::path& p) {
    std::vector<unsigned char> ctx(netlib::GetSha1ContextSize());
    netlib::Sha1Init(ctx.data());
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read is usually short and puts the stream into a failed state, yet its bytes
        // still count, so gcount decides and not the stream state. For a file of exactly 256 MiB,
        // the 257th read brings 0 bytes and is skipped.
        if (in.gcount() > 0) netlib::Sha1Update(ctx.data(), buf.data(), static_cast<unsigned>(in.gcount()));
    }
    unsigned char digest[20];
    netlib::Sha1FinalRaw(digest, ctx.data());
    return netlib::NetworkData(digest, 20).ToHexString();
}

// Empties the target folder first, so a round cannot profit from files of the one before. The time
// covers queueing and waiting, not creating the manager or hashing. sha1 is left untouched when
// the download fails.
double viaDownloader(const std::string& url, const fs::path& dir, bool& ok, std::string& sha1) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto manager = filedownloader::CreateDownloadManager();
    filedownloader::DownloadRequest request;
    request.url = url;
    request.parameters.tempDirectory = kosu::filesystem::Path(dir.string());
    request.parameters.maxBlocksCount = 4;
    auto start = std::chrono::steady_clock::now();
    auto file = manager->QueueDownload(request, {});
    // The LL suffix is needed because the product, 6,000,000,000, does not fit a 32-bit int.
    ok = file && file->Wait(600LL * 10000000) && file->IsSucceeded();
    double t = seconds(start);
    if (ok) {
        std::string path = file->GetTempFilePath().GetUtf8();
        // The returned path may use backslashes, which are ordinary name characters here, so they
        // become slashes before the file is opened.
        for (char& c : path)
            if (c == '\\') c = '/';
        sha1 = fileSha1(path);
    }
    return t;
}

// Times the whole command, including starting the process. Without an option to fail on HTTP
// errors, curl can save an error page and still exit with 0, so main also compares the digest.
double viaCurlTool(const std::string& url, const fs::path& out, bool& ok, std::string& sha1) {
    fs::remove(out);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execlp("curl", "curl", "-s", "-o", out.c_str(), url.c_str(), static_cast<char*>(nullptr));
        // Reached when curl could not be started. _exit ends the child without running the
        // parent's exit handlers or flushing its copied output buffers; the code 127 makes ok
        // false.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double t = seconds(start);
    if (ok) sha1 = fileSha1(out);
    return t;
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("filedownloader-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "work");
    {
        std::ofstream f(dir / "root" / "big.bin", std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < kFileSize / block.size(); ++i) {
            // The block number i is added to each byte, so the 256 blocks all differ, and a
            // segment written to the wrong block changes the digest.
            for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>(j * 31 + i);
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    std::string expected = fileSha1(dir / "root" / "big.bin");
    int rc = 0;
    {
        mwk_tools::NginxPeer::Options o;
        o.root = (dir / "root").string();
        o.workDir = (dir / "work").string();
        // Lives in this inner block, so the server object is gone before the folder it serves is
        // removed.
        mwk_tools::NginxPeer nginx(o);
        if (!nginx.IsRunning()) {
            std::fprintf(stderr, "nginx did not start: %s\n", nginx.Error().c_str());
            rc = 1;
        } else {
            std::string url = nginx.BaseUrl() + "/big.bin";
            // Each side keeps its fastest of three rounds, which damps disturbances from other
            // work on the machine.
            double best = 1e9, bestTool = 1e9;
            bool allOk = true;
            for (int round = 0; round < 3; ++round) {
                bool ok = false, toolOk = false;
                std::string sha1, toolSha1;
                best = std::min(best, viaDownloader(url, dir / "dl", ok, sha1));
                bestTool = std::min(bestTool, viaCurlTool(url, dir / "curl.bin", toolOk, toolSha1));
                // One failure or wrong digest in any round discards the comparison, since a broken
                // download could look fast.
                if (!ok || !toolOk || sha1 != expected || toolSha1 != expected) allOk = false;
            }
            if (!allOk) {
                std::fprintf(stderr, "a download failed or its SHA-1 differs\n");
                rc = 1;
            } else {
                std::printf("filedownloader_bench: 256 MB from nginx on loopback into a file\n");
                std::printf("  downloader (4 blocks): %.3f s (%.0f MB/s)\n", best, 256.0 / best);
                std::printf("  curl:                  %.3f s (%.0f MB/s)\n", bestTool, 256.0 / bestTool);
                std::printf("  ratio downloader/curl: %.3f\n", best / bestTool);
            }
        }
    }
    std::error_code ec;
    // With the error code, a failed cleanup neither throws nor changes the exit code.
    fs::remove_all(dir, ec);
    return rc;
}
