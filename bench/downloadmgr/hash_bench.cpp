// Verifies a 256 MB file through the item file downloader's hash check and through the
// sha1sum command on the same file, in the same run; prints both times, their ratio, and the
// peak memory before and after the check (the check reads in fixed pieces, so it stays flat).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloadmgr/ItemFileDownloader.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = 256u * 1024u * 1024u;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The highest resident size this process has reached, which Linux gives in KiB. It does not fall
// again, so a difference of two readings shows new growth beyond the earlier peak. RUSAGE_SELF
// leaves out the sha1sum child.
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The digest printed by sha1sum, empty on failure.
std::string viaSha1sum(const fs::path& file) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and has no use for the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = file.string();
    char* argv[] = {const_cast<char*>("sha1sum"), path.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "sha1sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read below would wait forever for the end of
    // the data.
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = read(out[0], buf, sizeof(buf))) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    // Waits after the pipe is drained, so the child cannot block on a full pipe while the parent
    // waits for it. This also collects the child's exit status.
    if (rc == 0) waitpid(pid, &status, 0);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    // sha1sum prints the digest, spaces and the file name, so the part before the first space is
    // the digest.
    return text.substr(0, text.find(' '));
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("downloadmgr_hash_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "big.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> piece(1 << 20);
        for (std::size_t done = 0; done < kFileSize; done += piece.size()) {
            // done is a multiple of 1 MiB, so its product with 31 adds nothing to the low byte,
            // and done >> 20 makes the pieces differ: byte 2 of piece 3 is 62 + 3 = 65.
            for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(((done + i) * 31 + (done >> 20)) & 0xFF);
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }

    auto start = std::chrono::steady_clock::now();
    // The tool runs first because its digest is the value CheckHash has to confirm.
    std::string expected = viaSha1sum(file);
    double toolTime = seconds(start);

    downloadmgr::ItemFileDownloader checker;
    downloadmgr::ItemFileDownloader::FileEntry entry;
    entry.tempPath = kosu::filesystem::Path(file.string());
    entry.hash = expected;
    // Read directly before the check, so the 1 MiB buffer used for writing is already part of the
    // earlier peak.
    long before = peakKb();
    start = std::chrono::steady_clock::now();
    bool valid = checker.CheckHash(entry);
    double checkTime = seconds(start);
    long after = peakKb();

    std::printf("sha1sum:   %.3f s\nCheckHash: %.3f s (%s)\nratio CheckHash/sha1sum: %.2f\n", toolTime, checkTime,
                valid ? "matches" : "MISMATCH", toolTime > 0 ? checkTime / toolTime : 0.0);
    std::printf("peak memory before the check %ld KiB, after %ld KiB (growth %ld KiB)\n", before, after, after - before);
    fs::remove_all(dir);
    // Succeeds just when sha1sum delivered a digest and CheckHash accepted the file; an empty
    // digest fails the run whatever CheckHash said.
    return valid && !expected.empty() ? 0 : 1;
}
