/*
 * Builds the library's services on first request, hands them out as shared or separate objects,
 * and takes them down in a fixed order. The getters mostly go through Singleton, which fills a
 * member once under the recursive mutex, or Instance, which can also make a fresh object and
 * remember it weakly. CreateKosu and DestroyKosu count their calls on the process-wide holder. The
 * first creation installs the entry, and the destruction that brings the count back to zero runs
 * Shutdown before the holder lets the entry go.
 */
#include "kosu/entry_impl.h"

#include "downloadmgr/IDownloadManager.h"
#include "filedownloader/IDownloadManager.h"
#include "kosu/env_info.h"
#include "kosu/filesystem/file_manager.h"
#include "leaderboard/service.h"
#include "netlib/http.h"
#include "netlib/session_manager.h"
#include "profilelib/sync_server_client.h"

namespace kosu {

using diag::LL_CHECK;

// The mutex has to be recursive: GetSessionManager calls this while it already holds the lock.
template <class T>
std::shared_ptr<T> EntryImpl::Singleton(std::shared_ptr<T>& member, std::shared_ptr<T> (*make)()) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!member) member = make();
    return member;
}

template <class T>
std::shared_ptr<T> EntryImpl::Instance(std::shared_ptr<T>& member, std::deque<std::weak_ptr<T>>& instances, bool shared,
                                       std::shared_ptr<T> (*make)()) {
    if (shared) return Singleton(member, make);
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::shared_ptr<T> instance = make();
    // The caller owns a separate instance. The weak pointer does not prolong its life, and it lets
    // Shutdown tell whether somebody still holds it.
    instances.push_back(instance);
    return instance;
}

std::shared_ptr<EnvInfo<1>> EntryImpl::GetEnvInfo() { return Singleton(m_EnvInfoSingletone); }

std::shared_ptr<filesystem::FileManager<1>> EntryImpl::GetFileManager() { return Singleton(m_FileManagerSingletone); }

std::shared_ptr<netlib::ISessionManager> EntryImpl::GetSessionManager() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_NetLibSingletone) {
        // libcurl's process-wide set-up comes first and goes last.
        Singleton(m_NetlibGlobalContext);
        m_NetLibSingletone = std::make_shared<netlib::SessionManager>();
    }
    return m_NetLibSingletone;
}

std::shared_ptr<filedownloader::IDownloadManager> EntryImpl::GetFileDownloader(bool shared) {
    return Instance(m_FileDownloaderSingletone, m_FileDownloaderInstances, shared, &filedownloader::CreateDownloadManager);
}

std::shared_ptr<downloadmgr::IDownloadManager> EntryImpl::GetDownloadManager(bool shared) {
    return Instance(m_DownloadMgrSingletone, m_DownloadMgrInstances, shared, &downloadmgr::CreateDownloadManager);
}

std::shared_ptr<leaderboard::Service> EntryImpl::GetLeaderboard(bool shared) {
    return Instance(m_LeaderboardSingletone, m_LeaderboardInstances, shared);
}

std::shared_ptr<profilelib::SyncServerClient> EntryImpl::GetProfileLib(bool shared) {
    return Instance(m_ProfilelLibSingletone, m_ProfileLibInstances, shared);
}

namespace {
template <class T>
void Release(std::shared_ptr<T>& member, const char* message, const char* expression) {
    // The member itself is one owner, so a count of 2 already means somebody outside holds the
    // object. This only reports; the reset below happens either way, and an outside owner keeps
    // the object alive.
    if (diag::Logger::Enabled(LL_CHECK) && member && member.use_count() > 1)
        KOSU_LOG(LL_CHECK, "kosu::EntryImpl::Shutdown")
            .Write(message)
            .Comparison(expression, "<=", "1", member.use_count(), 1);
    member.reset();
}

template <class T>
void ReportHeld(const std::deque<std::weak_ptr<T>>& instances, const char* message) {
    for (auto itemIter = instances.begin(); itemIter != instances.end(); ++itemIter)
        KOSU_CHECK(itemIter->expired(), "kosu::EntryImpl::Shutdown", message);
}
}  // namespace

void EntryImpl::Shutdown() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    Release(m_ProfilelLibSingletone, "Profilelib singletone is not released", "m_ProfilelLibSingletone.use_count()");
    Release(m_LeaderboardSingletone, "Leaderboard singletone is not released", "m_LeaderboardSingletone.use_count()");
    Release(m_DownloadMgrSingletone, "DownloadManager singletone is not released", "m_DownloadMgrSingletone.use_count()");
    Release(m_FileDownloaderSingletone, "FileDownloader singletone is not released",
            "m_FileDownloaderSingletone.use_count()");
    // The session manager goes before the libcurl context, the reverse of the order in which
    // GetSessionManager makes them.
    Release(m_NetLibSingletone, "NetLib singletone is not released", "m_NetLibSingletone.use_count()");
    Release(m_NetlibGlobalContext, "NetLib global context is not released", "m_NetlibGlobalContext.use_count()");
    Release(m_FileManagerSingletone, "FileManager singletone is not released", "m_FileManagerSingletone.use_count()");
    Release(m_EnvInfoSingletone, "EnvInfo singletone is not released", "m_EnvInfoSingletone.use_count()");
    if (!diag::Logger::Enabled(LL_CHECK)) return;
    ReportHeld(m_ProfileLibInstances, "ProfileLib instance is not released");
    ReportHeld(m_LeaderboardInstances, "Leaderboard instance is not released");
    ReportHeld(m_DownloadMgrInstances, "DownloadManager instance is not released");
    ReportHeld(m_FileDownloaderInstances, "FileDownloader instance is not released");
}

namespace detail {

void CreateKosu() {
    KosuEntryHolder& holder = EntryHolderState();
    // Only the call that raises the count from 0 to 1 builds the entry. After three creations, two
    // destructions just lower the count and the third takes the entry down.
    if (++holder.createCount != 1) return;
    std::shared_ptr<Entry> held = holder.Get();
    if (held) {
        KOSU_LOG(diag::LL_ERROR, "kosu::detail::CreateKosu") << "Creating Kosu while holding pointer on it. Returning";
        return;
    }
    // The holder knows the entry only by its base type, so the cast lives in this callback. The
    // holder's destructor runs it when an entry is still set at process exit.
    holder.shutdown = [](Entry& entry) {
        if (auto* impl = dynamic_cast<EntryImpl*>(&entry)) impl->Shutdown();
    };
    holder.Set(std::make_shared<EntryImpl>());
}

}  // namespace detail

void DestroyKosu() {
    detail::KosuEntryHolder& holder = detail::EntryHolderState();
    if (holder.createCount.load() < 0)
        KOSU_LOG(diag::LL_ERROR, "kosu::DestroyKosu") << "DestroyKosu() was called more times than CreateKosu()";
    if (--holder.createCount != 0) return;
    std::shared_ptr<Entry> entry = holder.Get();
    // Our copy and the holder's: anything more is somebody still holding the entry.
    if (!entry || entry.use_count() != 2)
        KOSU_LOG(diag::LL_ERROR, "kosu::DestroyKosu")
            << "Destroying Kosu while holding pointer on it. Instance of Kosu will not be valid after this moment";
    // Shutdown runs while the local pointer and the holder still own the entry. Anyone else who
    // keeps a pointer is left with an entry whose singletons have been reset.
    if (auto* impl = dynamic_cast<EntryImpl*>(entry.get())) impl->Shutdown();
    holder.Set(nullptr);
}

}  // namespace kosu
