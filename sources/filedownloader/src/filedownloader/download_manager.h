// The file downloader as the platform entry hands it out. So far it holds only what its
// construction promises: empty download queues, its own lock and no running download.
#pragma once

#include <memory>
#include <mutex>

namespace filedownloader {

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
public:
    DownloadManager() = default;
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    bool IsDownloading() const;

private:
    mutable std::mutex m_Mutex;
    bool m_Downloading = false;
};

}  // namespace filedownloader
