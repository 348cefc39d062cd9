/*
 * Gives the updater tests what they share: a real nginx, zip archives, runs of the Updrift
 * program, and ways to read logs and folders. A run forks a child that sends its output to a file
 * beside the game folder; the wait polls for its end, turns the status into one number, then reads
 * and removes that file. Archives are written to a temporary folder and handed back as bytes,
 * ready to be put under the server's www folder. The log listener gathers messages under a mutex,
 * and its reader flushes the log manager before it copies them.
 */
#include "updater_test_helpers.h"

#include "test_support.h"

#include <minizip/zip.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace updater_test {

Nginx::Nginx(const fs::path& root) : m_root(root) {
    fs::create_directories(root / "www");
    fs::create_directories(root / "nginx");
    mwk_tools::NginxPeer::Options o;
    o.root = (root / "www").string();
    o.workDir = (root / "nginx").string();
    o.accessLog = true;
    // $arg_version takes just that parameter from the query, so
    // /A/B/next_update/?version=1.0.1&ts=5 is answered from answers/A/B/1.0.1.json whatever the
    // time stamp is.
    o.locations =
        "    location ~ ^/(?<cls>[^/]+)/(?<code>[^/]+)/next_update/$ {\n"
        "      default_type application/json;\n"
        "      try_files /answers/$cls/$code/$arg_version.json =404;\n"
        "    }\n"
        "    location /stall/ { limit_rate_after 2000; limit_rate 1; sendfile off; }\n";
    m_peer = std::make_unique<mwk_tools::NginxPeer>(o);
    if (!m_peer->IsRunning()) throw std::runtime_error("nginx did not start: " + m_peer->Error());
}

// Replaces a file that is already there, so a test can change an answer between two runs while
// nginx keeps running.
void Nginx::put(const std::string& rel, const std::string& bytes) const {
    fs::path p = www() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Nginx::requests() const {
    std::vector<std::string> out;
    for (const auto& r : m_peer->Requests()) out.push_back(r.uri);
    return out;
}

std::string MakeZip(const std::vector<ZipEntry>& entries) {
    mwk_test::TempDir dir;
    std::string path = (dir / "p.zip").string();
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) throw std::runtime_error("zipOpen failed");
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        // Made on a Unix system, so the entry's mode travels in the upper half.
        unsigned long mode = e.folder ? 040755 : (e.link ? 0120777 : (e.executable ? 0100755 : 0100644));
        // An executable file has mode 0100755, which is 0x81ED, so the field becomes 0x81ED0000.
        // When several flags are set, folder wins over link and link over executable.
        info.external_fa = mode << 16;
        // Method 0 stores the bytes as they are, which lets a test find and alter an entry's text
        // in the archive. The 3 in the upper byte of (3 << 8) | 20 names Unix as the maker;
        // readers go by it when they take the mode.
        zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0);
        if (!e.data.empty()) zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
        zipCloseFileInZip(zf);
    }
    // Closing writes the central directory, so the file is a complete archive only after this and
    // must not be read earlier.
    zipClose(zf, nullptr);
    return mwk_test::readFile(path);
}

RunResult RunUpdrift(const fs::path& gameDir, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
    return WaitUpdrift(SpawnUpdrift(gameDir, args, env));
}

// `gameDir` has to be absolute: the child changes into it before it opens `out`, while the parent
// uses the same path from its own folder.
Spawned SpawnUpdrift(const fs::path& gameDir, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
    fs::path out = gameDir.parent_path() / ("updrift-output-" + std::to_string(::getpid()) + ".txt");
    std::vector<std::string> argvText{UPDRIFT_BINARY};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `argvText`, which must not change from here until
    // execv.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // _exit leaves without running the exit handlers and buffered output copied from the test
        // process. 126 means the folder could not be entered, 127 that the program could not be
        // started.
        if (::chdir(gameDir.c_str()) != 0) ::_exit(126);
        // Set after the fork, so the test's own environment stays as it was.
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return {pid, out};
}

RunResult WaitUpdrift(const Spawned& spawned) {
    pid_t pid = spawned.pid;
    const fs::path& out = spawned.output;
    RunResult r;
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A normal end gives 0 to 255. Death by a signal gives 1000 plus its number, so a run killed
    // after the two minutes reads as 1009.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    r.output = mwk_test::readFile(out);
    // Tests compare snapshots of the folder above the game, where a leftover output file would
    // show as a difference.
    fs::remove(out);
    return r;
}

std::vector<std::string> LogMessages(const std::string& bytes) {
    std::vector<std::string> out;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // " LEVEL hh:mm:ss source function message": the message follows the fifth space.
        std::size_t pos = 0;
        // The first search starts at 0 and finds the leading space; later ones start one past the
        // last hit. In " INFO 12:00:00 Main run Kill finish" the hits are 0, 5, 14, 19 and 23,
        // which leaves "Kill finish".
        for (int i = 0; i < 5 && pos != std::string::npos; ++i) pos = line.find(' ', pos + (i ? 1 : 0));
        if (pos == std::string::npos) continue;
        out.push_back(line.substr(pos + 1));
    }
    return out;
}

// Each element of `actual` is used for one match at most, so a text expected twice must occur
// twice. An empty `expected` is true.
bool ContainsInOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < actual.size() && j < expected.size(); ++i)
        if (actual[i] == expected[j]) ++j;
    return j == expected.size();
}

std::map<std::string, std::string> Snapshot(const fs::path& root, const std::vector<std::string>& skip) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        bool skipped = false;
        // The added slash keeps the match to whole path parts: "game" skips game/x but not
        // gameplay.
        for (const auto& s : skip)
            if (rel == s || rel.rfind(s + "/", 0) == 0) skipped = true;
        if (skipped) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows links, so a link to a file is recorded with its target's bytes.
        out[rel] = it->is_regular_file() ? mwk_test::readFile(it->path()) : std::string("<dir>");
    }
    return out;
}

CollectingListener::CollectingListener() {
    SetLayout({9});
    SetLevelThreshold(3);
    SetDetailThreshold(3);
    // Registered last, when the layout and thresholds are already set.
    updrift::F2PLogManager::Get().Register(this);
}

// Detached here because m_lock and m_lines, which Write uses, are gone by the time the base
// destructor runs.
CollectingListener::~CollectingListener() { Detach(); }

void CollectingListener::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Layout 9 renders " message\n".
    m_lines.push_back(text.substr(1, text.size() - 2));
}

std::vector<std::string> CollectingListener::lines() {
    // Flushed before the lock is taken: Write needs the same mutex and would block on it.
    updrift::F2PLogManager::Get().Flush();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

}  // namespace updater_test
