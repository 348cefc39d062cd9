// Helpers of the item download and install tests: a platform entry with real network
// sessions and real download queues but a chosen file manager and hashed user id, and nginx
// serving a temporary folder with its access log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "NginxPeer.h"
#include "dm_test_support.h"
#include "filedownloader/IDownloadManager.h"
#include "kosu/digest.h"
#include "kosu/env_info.h"
#include "netlib/session_manager.h"
#include "test_support.h"

namespace dm_test {

constexpr const char* kUid = "0123456789abcdef0123456789abcdef01234567";

class FixedEnvInfo : public kosu::EnvInfo<1> {
public:
    std::string GetHashedUid() override { return kUid; }
};

class DownloadEntry : public kosu::Entry {
public:
    explicit DownloadEntry(std::shared_ptr<kosu::filesystem::FileManager<1>> files = nullptr,
                           std::shared_ptr<downloadmgr::IDownloadManager> content = nullptr)
        : m_Files(files ? std::move(files) : std::make_shared<kosu::filesystem::FileManager<1>>()),
          m_Content(std::move(content)) {}
    std::shared_ptr<kosu::EnvInfo<1>> GetEnvInfo() override { return m_Env; }
    std::shared_ptr<kosu::filesystem::FileManager<1>> GetFileManager() override { return m_Files; }
    std::shared_ptr<netlib::ISessionManager> GetSessionManager() override { return m_Sessions; }
    std::shared_ptr<filedownloader::IDownloadManager> GetFileDownloader(bool shared) override {
        if (!shared) return filedownloader::CreateDownloadManager();
        if (!m_Shared) m_Shared = filedownloader::CreateDownloadManager();
        return m_Shared;
    }
    std::shared_ptr<downloadmgr::IDownloadManager> GetDownloadManager(bool) override { return m_Content; }
    std::shared_ptr<leaderboard::Service> GetLeaderboard(bool) override { return nullptr; }
    std::shared_ptr<profilelib::SyncServerClient> GetProfileLib(bool) override { return nullptr; }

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

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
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
        for (const auto& r : m_Peer->Requests())
            if (r.method == "GET" && r.uri.rfind(pathPrefix, 0) == 0) ++n;
        return n;
    }
    std::vector<mwk_tools::NginxPeer::Request> Requests() const { return m_Peer->Requests(); }

private:
    mwk_test::TempDir m_Dir;
    std::unique_ptr<mwk_tools::NginxPeer> m_Peer;
};

#define DM_REQUIRE_NGINX() \
    if (mwk_tools::NginxPeer::FindBinary().empty()) GTEST_SKIP() << "nginx is not installed"

}  // namespace dm_test
