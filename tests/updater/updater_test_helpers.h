// Real peers for the updater's tests: nginx on loopback, zip packages, and the Updrift program.
#pragma once

#include "NginxPeer.h"
#include "updrift/Log.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace updater_test {

// nginx on a free loopback port, serving `root()/www`. The update query
// /<class>/<code>/next_update/?version=V answers with www/answers/<class>/<code>/V.json
// (nginx's own 404 page when that file is missing); files under /stall/ send 2000 bytes
// and then one byte a second. Throws when nginx does not start.
class Nginx {
public:
    explicit Nginx(const std::filesystem::path& root);
    int port() const { return m_peer->Port(); }
    std::string base() const { return m_peer->BaseUrl(); }
    std::filesystem::path www() const { return m_root / "www"; }
    // Writes a file under www.
    void put(const std::string& rel, const std::string& bytes) const;
    // The request URIs received so far.
    std::vector<std::string> requests() const;

private:
    std::filesystem::path m_root;
    std::unique_ptr<mwk_tools::NginxPeer> m_peer;
};

struct ZipEntry {
    std::string name;
    std::string data;
    bool executable = false;
    bool folder = false;
    bool link = false;  // a symbolic link whose target is `data`
};
// A zip archive (stored, not compressed) of the entries, made with minizip.
std::string MakeZip(const std::vector<ZipEntry>& entries);

struct RunResult {
    int exitCode = -1;
    std::string output;
};
// A started Updrift program; its output goes to `output`.
struct Spawned {
    pid_t pid = -1;
    std::filesystem::path output;
};
Spawned SpawnUpdrift(const std::filesystem::path& gameDir, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env);
// Waits for it to end, at most two minutes (then it is killed).
RunResult WaitUpdrift(const Spawned& spawned);

// Runs the Updrift program in `gameDir` with the arguments and extra environment.
RunResult RunUpdrift(const std::filesystem::path& gameDir, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env);

// The messages of the log lines of "updater.log" (" LEVEL hh:mm:ss source function message").
std::vector<std::string> LogMessages(const std::string& logBytes);
// True when `expected` occur in `actual` in this order (others may come between).
bool ContainsInOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

// Every file under `root` with its contents, except below the folders named in `skip`.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root, const std::vector<std::string>& skip);

// A listener that keeps the messages of the records it gets.
class CollectingListener : public updrift::F2PBaseLogListener {
public:
    CollectingListener();
    ~CollectingListener() override;
    void Write(const std::string& text) override;
    std::vector<std::string> lines();

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace updater_test
