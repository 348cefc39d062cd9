// The interface through which the library set, the network library and the game reach
// the platform services, and the accessor of the one live entry.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "kosu/diag/logger.h"

namespace netlib {
class ISessionManager;
}
namespace filedownloader {
class IDownloadManager;
}
namespace downloadmgr {
class IDownloadManager;
}
namespace leaderboard {
class Service;
}
namespace profilelib {
class SyncServerClient;
}

namespace kosu {

template <int Platform>
class EnvInfo;

namespace filesystem {
template <int Platform>
class FileManager;
}

class Entry {
public:
    virtual ~Entry() = default;

    virtual std::shared_ptr<EnvInfo<1>> GetEnvInfo() = 0;
    virtual std::shared_ptr<filesystem::FileManager<1>> GetFileManager() = 0;
    virtual std::shared_ptr<netlib::ISessionManager> GetSessionManager() = 0;
    virtual std::shared_ptr<filedownloader::IDownloadManager> GetFileDownloader(bool shared) = 0;
    virtual std::shared_ptr<downloadmgr::IDownloadManager> GetDownloadManager(bool shared) = 0;
    virtual std::shared_ptr<leaderboard::Service> GetLeaderboard(bool shared) = 0;
    virtual std::shared_ptr<profilelib::SyncServerClient> GetProfileLib(bool shared) = 0;

    // The process-wide logger; not owned by the entry and outliving it.
    diag::Logger* GetLogger() const { return diag::Logger::GetInstance(); }
};

// A copy of the live entry; empty before the first CreateKosu and after the last DestroyKosu.
// Use it within one statement: a copy still held at shut-down is reported.
std::shared_ptr<Entry> GetKosu();

namespace detail {
// The process-wide holder of the live entry: created on first use, destroyed at process exit,
// where an entry still held is shut down and reported.
struct KosuEntryHolder {
    KosuEntryHolder();
    ~KosuEntryHolder();
    KosuEntryHolder(const KosuEntryHolder&) = delete;
    KosuEntryHolder& operator=(const KosuEntryHolder&) = delete;

    std::shared_ptr<Entry> Get() const;
    void Set(std::shared_ptr<Entry> value);

    // CreateKosu calls minus DestroyKosu calls; may go below zero.
    std::atomic<int> createCount{0};
    // Shuts the live entry down at process exit; set by CreateKosu, whose library (above
    // the services) knows the entry's implementation.
    void (*shutdown)(Entry& entry) = nullptr;

private:
    mutable std::mutex m_EntryMutex;  // only for copying the pointer
    std::shared_ptr<Entry> m_Entry;
};
using KosuEntryHolderState = KosuEntryHolder;
KosuEntryHolder& EntryHolderState();
}  // namespace detail

}  // namespace kosu
