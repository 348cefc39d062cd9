// The platform entry: the library set's service locator. Services are made on first request
// and kept until the entry shuts down, which reports every service somebody still holds.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "kosu/entry.h"

namespace netlib {
class CurlGlobalContext;
}

namespace kosu {

class EntryImpl final : public Entry {
public:
    EntryImpl() = default;
    ~EntryImpl() override = default;
    EntryImpl(const EntryImpl&) = delete;
    EntryImpl& operator=(const EntryImpl&) = delete;

    std::shared_ptr<EnvInfo<1>> GetEnvInfo() override;
    std::shared_ptr<filesystem::FileManager<1>> GetFileManager() override;
    std::shared_ptr<netlib::ISessionManager> GetSessionManager() override;
    std::shared_ptr<filedownloader::IDownloadManager> GetFileDownloader(bool shared) override;
    std::shared_ptr<downloadmgr::IDownloadManager> GetDownloadManager(bool shared) override;
    std::shared_ptr<leaderboard::Service> GetLeaderboard(bool shared) override;
    std::shared_ptr<profilelib::SyncServerClient> GetProfileLib(bool shared) override;

    // Releases every service, reporting those that somebody else still holds.
    void Shutdown();

private:
    template <class T>
    static std::shared_ptr<T> MakeShared() {
        return std::make_shared<T>();
    }
    template <class T>
    std::shared_ptr<T> Singleton(std::shared_ptr<T>& member, std::shared_ptr<T> (*make)() = &MakeShared<T>);
    template <class T>
    std::shared_ptr<T> Instance(std::shared_ptr<T>& member, std::deque<std::weak_ptr<T>>& instances, bool shared,
                                std::shared_ptr<T> (*make)() = &MakeShared<T>);

    std::recursive_mutex m_Mutex;
    std::shared_ptr<EnvInfo<1>> m_EnvInfoSingletone;
    std::shared_ptr<filesystem::FileManager<1>> m_FileManagerSingletone;
    std::shared_ptr<netlib::CurlGlobalContext> m_NetlibGlobalContext;
    std::shared_ptr<netlib::ISessionManager> m_NetLibSingletone;
    std::shared_ptr<filedownloader::IDownloadManager> m_FileDownloaderSingletone;
    std::shared_ptr<downloadmgr::IDownloadManager> m_DownloadMgrSingletone;
    std::shared_ptr<leaderboard::Service> m_LeaderboardSingletone;
    std::shared_ptr<profilelib::SyncServerClient> m_ProfilelLibSingletone;
    std::deque<std::weak_ptr<filedownloader::IDownloadManager>> m_FileDownloaderInstances;
    std::deque<std::weak_ptr<downloadmgr::IDownloadManager>> m_DownloadMgrInstances;
    std::deque<std::weak_ptr<leaderboard::Service>> m_LeaderboardInstances;
    std::deque<std::weak_ptr<profilelib::SyncServerClient>> m_ProfileLibInstances;
};

namespace detail {
// Counts one user of the library set; the first one creates the entry.
void CreateKosu();
}  // namespace detail

// Drops one user; the last one shuts the entry down.
void DestroyKosu();

}  // namespace kosu
