// The interface through which the library set, the network library and the game reach
// the platform services, and the accessor of the one live entry.
#pragma once

#include <atomic>
#include <memory>

#include "kosu/diag/logger.h"

namespace netlib {
class ISessionManager;
}
namespace filedownloader {
class DownloadManager;
}
namespace downloadmgr {
class DownloadManager;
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
    virtual std::shared_ptr<filedownloader::DownloadManager> GetFileDownloader(bool shared) = 0;
    virtual std::shared_ptr<downloadmgr::DownloadManager> GetDownloadManager(bool shared) = 0;
    virtual std::shared_ptr<leaderboard::Service> GetLeaderboard(bool shared) = 0;
    virtual std::shared_ptr<profilelib::SyncServerClient> GetProfileLib(bool shared) = 0;

    // The process-wide logger; not owned by the entry and outliving it.
    diag::Logger* GetLogger() const { return diag::Logger::GetInstance(); }
};

// A copy of the live entry; empty before the first CreateKosu and after the last DestroyKosu.
// Use it within one statement: a copy still held at shut-down is reported.
std::shared_ptr<Entry> GetKosu();

namespace detail {
// The process-wide holder of the live entry. The entry's life cycle (CreateKosu,
// DestroyKosu) fills and empties it.
struct KosuEntryHolderState {
    std::atomic<int> createCount{0};
    std::shared_ptr<Entry> entry;
};
KosuEntryHolderState& EntryHolderState();
}  // namespace detail

}  // namespace kosu
