// The download queue: starts queued files up to its limit of active downloads, each with a
// downloader of its own; all transfers of one queue run on one network worker thread. Work
// that transfer callbacks ask for (new requests, dropping finished downloaders) runs on the
// queue's own task thread, outside every lock of the network library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <mutex>
#include <thread>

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

    // Runs `task` on the queue's task thread, in posting order. Tasks still waiting when the
    // queue goes are dropped.
    void Post(std::function<void()> task);

    // The most transfers the queue keeps open at once to one host, over all its files; 0
    // means kDefaultConnectionsPerHost. Requests beyond it wait for a free connection.
    static constexpr std::uint32_t kDefaultConnectionsPerHost = 8;
    void SetMaxConnectionsPerHost(std::uint32_t count);

    // One open connection to a host; it is given back when released or destroyed.
    class ConnectionSlot {
    public:
        ConnectionSlot(std::weak_ptr<DownloadManager> owner, std::string host);
        ~ConnectionSlot() { Release(); }
        ConnectionSlot(const ConnectionSlot&) = delete;
        ConnectionSlot& operator=(const ConnectionSlot&) = delete;
        void Release();

    private:
        std::weak_ptr<DownloadManager> m_Owner;
        std::string m_Host;
        std::atomic<bool> m_Released{false};
    };
    // Runs `launch` with a slot for the URL's host on the task thread: at once when one is
    // free, else when one is given back.
    void RunWithConnection(const std::string& url, std::function<void(std::shared_ptr<ConnectionSlot>)> launch);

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

    // Shared with the task thread, which may outlive the queue when the queue's last owner
    // lets go of it inside a task.
    struct TaskQueue {
        std::mutex mutex;
        std::condition_variable condition;
        std::deque<std::function<void()>> tasks;
        bool stop = false;
    };
    static void RunTasks(const std::shared_ptr<TaskQueue>& queue);
    void GiveBackConnection(const std::string& host);

    struct HostConnections {
        std::uint32_t open = 0;
        std::deque<std::function<void(std::shared_ptr<ConnectionSlot>)>> waiting;
    };
    std::mutex m_ConnectionMutex;
    std::map<std::string, HostConnections> m_Connections;
    std::atomic<std::uint32_t> m_MaxConnectionsPerHost{kDefaultConnectionsPerHost};
    std::shared_ptr<TaskQueue> m_Tasks = std::make_shared<TaskQueue>();
    std::mutex m_TaskThreadMutex;
    std::thread m_TaskThread;  // made on the first post
};

}  // namespace filedownloader
