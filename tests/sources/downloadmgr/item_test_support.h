// Helpers of the item download and install tests: a platform entry with real network
// sessions and real download queues but a chosen file manager and hashed user id, and nginx
// serving a temporary folder with its access log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "NginxPeer.h"
#include "downloadmgr/DownloadManager.h"
#include "downloadmgr/ItemDownloader.h"
#include "dm_test_support.h"
#include "filedownloader/IDownloadManager.h"
#include "kosu/digest.h"
#include "kosu/env_info.h"
#include "netlib/session_manager.h"
#include "test_support.h"

namespace dm_test {

constexpr const char* kUid = "0123456789abcdef0123456789abcdef01234567";

// A constant user id keeps whatever is built from it the same on every machine and run.
class FixedEnvInfo : public kosu::EnvInfo<1> {
public:
    std::string GetHashedUid() override { return kUid; }
};

// Installed as the live entry by the fixture, it hands the code under test its services. The
// leaderboard and profile services are null, so code that needs them cannot run under it.
class DownloadEntry : public kosu::Entry {
public:
    // Without a file manager a default one is made. The content manager may stay null until
    // SetContent.
    explicit DownloadEntry(std::shared_ptr<kosu::filesystem::FileManager<1>> files = nullptr,
                           std::shared_ptr<downloadmgr::IDownloadManager> content = nullptr)
        : m_Files(files ? std::move(files) : std::make_shared<kosu::filesystem::FileManager<1>>()),
          m_Content(std::move(content)) {}
    std::shared_ptr<kosu::EnvInfo<1>> GetEnvInfo() override { return m_Env; }
    std::shared_ptr<kosu::filesystem::FileManager<1>> GetFileManager() override { return m_Files; }
    std::shared_ptr<netlib::ISessionManager> GetSessionManager() override { return m_Sessions; }
    std::shared_ptr<filedownloader::IDownloadManager> GetFileDownloader(bool shared) override {
        // Each unshared request gets a queue of its own; shared ones all get a single queue, made
        // on first use and kept as long as the entry. Creation is not locked.
        if (!shared) return filedownloader::CreateDownloadManager();
        if (!m_Shared) m_Shared = filedownloader::CreateDownloadManager();
        return m_Shared;
    }
    std::shared_ptr<downloadmgr::IDownloadManager> GetDownloadManager(bool) override { return m_Content; }
    std::shared_ptr<leaderboard::Service> GetLeaderboard(bool) override { return nullptr; }
    std::shared_ptr<profilelib::SyncServerClient> GetProfileLib(bool) override { return nullptr; }
    // The manager is made once the entry is live (it opens its session through it).
    void SetContent(std::shared_ptr<downloadmgr::IDownloadManager> content) { m_Content = std::move(content); }

private:
    std::shared_ptr<kosu::EnvInfo<1>> m_Env = std::make_shared<FixedEnvInfo>();
    std::shared_ptr<kosu::filesystem::FileManager<1>> m_Files;
    std::shared_ptr<downloadmgr::IDownloadManager> m_Content;
    std::shared_ptr<netlib::ISessionManager> m_Sessions = std::make_shared<netlib::SessionManager>();
    std::shared_ptr<filedownloader::IDownloadManager> m_Shared;
};

inline std::string Sha1(const std::string& bytes) { return kosu::Sha1Hex(bytes.data(), bytes.size()); }

inline std::string Bytes(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    // Repeatable content from a seed. i * 31 alone repeats every 256 bytes; i >> 11 shifts the
    // pattern by one per 2048 bytes, so blocks differ. With seed 31, byte 0 is 31, byte 1 is 62
    // and byte 2048 is 32.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed + (i >> 11)) & 0xFF);
    return s;
}

// The file system path behind a platform path ("\" separators inside).
inline std::string SystemPath(const kosu::filesystem::Path& p) {
    std::string text = p.GetUtf8();
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// The predicate runs about every 3 ms on the calling thread and may have side effects, which Pump
// uses to drive the manager.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        // One last check after the deadline, so a condition that came true during the final sleep
        // still counts.
        if (std::chrono::steady_clock::now() > end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

// nginx over a temporary root with its access log.
class Files {
public:
    explicit Files(unsigned slowRate = 1024) {
        mwk_tools::NginxPeer::Options o;
        o.root = (m_Dir / "root").string();
        o.workDir = (m_Dir / "work").string();
        o.slowRate = slowRate;
        o.accessLog = true;
        // Both folders must exist before the peer is constructed with them.
        std::filesystem::create_directories(o.root);
        std::filesystem::create_directories(o.workDir);
        m_Peer = std::make_unique<mwk_tools::NginxPeer>(o);
    }
    bool Running() const { return m_Peer->IsRunning(); }
    std::string Error() const { return m_Peer->Error(); }
    // Serves bytes at "/<name>"; returns the address.
    std::string Put(const std::string& name, const std::string& bytes) {
        m_Dir.write("root/" + name, bytes);
        return Url(name);
    }
    std::string Url(const std::string& name) const { return m_Peer->BaseUrl() + "/" + name; }
    std::string Base() const { return m_Peer->BaseUrl(); }
    // GET requests logged so far whose address starts with the path.
    int Gets(const std::string& pathPrefix) const {
        int n = 0;
        // rfind with position 0 matches only at the start, so "/a.pkg" also counts "/a.pkg?x=1"
        // but not "/v1/a.pkg".
        for (const auto& r : m_Peer->Requests())
            if (r.method == "GET" && r.uri.rfind(pathPrefix, 0) == 0) ++n;
        return n;
    }
    std::vector<mwk_tools::NginxPeer::Request> Requests() const { return m_Peer->Requests(); }

private:
    // Declared before the peer and so destroyed after it: the folder outlives the server that uses
    // it.
    mwk_test::TempDir m_Dir;
    std::unique_ptr<mwk_tools::NginxPeer> m_Peer;
};

using namespace downloadmgr;
using kosu::filesystem::Path;

// Free space per folder; unknown folders have plenty.
class Disks : public kosu::filesystem::FileManager<1> {
public:
    // The key must equal the path's UTF-8 text exactly; a subfolder of a listed folder still gets
    // the default of 2^40 bytes.
    std::uint64_t GetDiskFreeSpace(const Path& path) override {
        auto it = free.find(path.GetUtf8());
        return it != free.end() ? it->second : (1ull << 40);
    }
    // Tests change this through the fixture's shared pointer, also between two starts.
    std::map<std::string, std::uint64_t> free;
};

// Hash and size describe the given bytes, whatever the address serves, so a test can describe a
// file that the server does not deliver. The size is narrowed to 32 bits.
inline FileInfo File(const std::string& relPath, const std::string& url, const std::string& bytes, const std::string& attr = "") {
    FileInfo f;
    f.rel_path = Path(relPath);
    f.url = url;
    f.hash = Sha1(bytes);
    f.size = static_cast<std::uint32_t>(bytes.size());
    f.attr = attr;
    return f;
}

inline ContentInfo List(const std::string& version, std::map<std::string, std::list<FileInfo>> items) {
    ContentInfo list;
    list.contentVersion = version;
    list.items = std::move(items);
    return list;
}

// A content download manager on temporary folders with nginx as its server.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    void Start() {
        // The cast to the concrete class gives access to the item manager, which the helpers below
        // need.
        manager = std::dynamic_pointer_cast<DownloadManager>(CreateDownloadManager());
        // A new handler for each start means events of an earlier manager are not counted. It is
        // set before Init so that start-up events are recorded too.
        handler = std::make_shared<RecordingHandler>();
        manager->SetEventHandler(handler);
        manager->Init(files.Base(), ClientInfo{"pasturo", "en", "1.0.0"}, folders, 1);
    }
    void Stop() {
        // Running downloads are cancelled before the manager is released. The null check lets
        // tests call Stop before the first Start, and TearDown call it again.
        if (manager) Downloader().CancelAll(false);
        manager.reset();
    }
    ItemDownloader& Downloader() { return manager->GetItemManager().GetDownloader(); }
    ItemInstaller& Installer() { return manager->GetItemManager().GetInstaller(); }

    // Item events (12 to 19) delivered so far, as "code:item".
    std::vector<std::string> ItemEvents() const {
        std::vector<std::string> out;
        for (const auto& e : handler->events)
            if (e.code >= MESSAGE_DOWNLOAD_STARTED && e.code <= ERROR_INSTALL)
                out.push_back(std::to_string(e.code) + ":" + e.itemId + ":" + e.contentVersion);
        return out;
    }
    template <typename Pred>
    bool Pump(Pred pred, int ms = 20000) {
        return WaitUntil([&] {
            // Update comes before the check, so the predicate sees the events delivered in the
            // same round.
            manager->Update();
            return pred();
        }, ms);
    }
    // The text must match completely, version included, for example "13:A:1".
    bool PumpUntilEvent(const std::string& event) {
        return Pump([&] {
            auto all = ItemEvents();
            return std::find(all.begin(), all.end(), event) != all.end();
        });
    }
    std::string Path_(const std::string& rel) const { return (dir / rel).string(); }

    // Member order matters: the folders and the server below are set up from earlier members, and
    // destruction runs in reverse, so the manager goes before the entry and this folder last.
    mwk_test::TempDir dir;
    std::shared_ptr<Disks> disks = std::make_shared<Disks>();
    ScopedEntry entry{std::make_shared<DownloadEntry>(disks)};
    Files files{1 << 20};
    Folders folders{Path_("dl"), Path_("inst"), Path_("cache")};
    std::shared_ptr<DownloadManager> manager;
    std::shared_ptr<RecordingHandler> handler;
};

// GTEST_SKIP returns from the function it stands in, so use this directly in the test body, before
// any step that needs the server.
#define DM_REQUIRE_NGINX() \
    if (mwk_tools::NginxPeer::FindBinary().empty()) GTEST_SKIP() << "nginx is not installed"

}  // namespace dm_test
