// The download queue: starts queued files up to its limit of active downloads, each with a
// downloader of its own; all transfers of one queue run on one network worker thread.
#pragma once

#include <atomic>
#include <list>
#include <mutex>

#include "filedownloader/DownloadingFile.h"
#include "netlib/http.h"

namespace filedownloader {

class FileDownloader;

class DownloadManager : public IDownloadManager, public std::enable_shared_from_this<DownloadManager> {
public:
    DownloadManager();
    ~DownloadManager() override;
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    void SetMaxActiveDownloads(std::uint32_t count) override;
    void SetDefaultParameters(const DownloadParameters& parameters) override;
    std::shared_ptr<IDownloadingFile> QueueDownload(DownloadRequest request, const DownloadCallback& callback) override;
    ThreadPriority GetCurlThreadPriority() override;
    void SetCurlThreadPriority(ThreadPriority priority) override;
    kosu::filesystem::Path GetTempFileName(const std::string& url) override;

    bool SetRequestParameters(DownloadRequest& request);

    // A new HTTP session on this queue's network worker: the session manager's worker keyed by
    // this queue when the platform entry has one, else the queue's own.
    std::shared_ptr<netlib::IHttpSession> CreateHttpSession(const std::string& name);

private:
    std::shared_ptr<netlib::CurlPool> OwnPool();
    void ProcessQueue();
    void StartFile(const std::shared_ptr<DownloadingFile>& file);
    void OnFileStateChanged(const std::shared_ptr<DownloadingFile>& file);
    void RemoveStoppedDownloaders(const std::shared_ptr<DownloadingFile>& file);
    // Runs the queue passes that state changes asked for while the lock was held, then
    // releases it; no request for a pass is lost between the last pass and the release.
    void RunPendingPassesAndUnlock(std::unique_lock<std::mutex>& lock);

    std::atomic<std::uint32_t> m_MaxActiveDownloads{1};
    DownloadParameters m_DefaultParameters;
    std::mutex m_QueueMutex;
    std::list<std::shared_ptr<DownloadingFile>> m_Queue;
    std::list<std::shared_ptr<FileDownloader>> m_RunningDownloaders;
    std::atomic<bool> m_PassRequested{false};

    // This queue's own network worker, used only while no platform entry offers a session
    // manager; made on first use.
    std::mutex m_PoolMutex;
    std::shared_ptr<netlib::CurlPool> m_Pool;
};

}  // namespace filedownloader
