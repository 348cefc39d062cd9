// One queued download: its request, state, error, progress and paths, shared by the client,
// the queue and the downloader that works on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "filedownloader/IDownloadManager.h"

namespace filedownloader {

class FileDownloader;
class DownloadingFile;

using FileStateCallback = std::function<void(const std::shared_ptr<DownloadingFile>&)>;

class DownloadingFile : public IDownloadingFile, public std::enable_shared_from_this<DownloadingFile> {
public:
    DownloadingFile() = default;

    bool IsFinished() const override;
    bool IsSucceeded() const override;
    bool IsFailed() const override;
    const DownloadRequest& GetRequest() const override { return m_Request; }
    int GetState() const override { return m_State.load(); }
    DownloadProgress GetProgress() const override;
    int GetError() const override;
    kosu::filesystem::Path GetTempFilePath() const override;
    kosu::filesystem::Path GetFilePath() const override;
    bool Wait(const std::int64_t& timeout) override;
    void Restart() override;
    void Cancel(bool removeFiles) override;

    // Called by the downloader.
    void SetState(int state);
    void SetError(int error);
    void SetProgress(const DownloadProgress& progress);
    void SetFilePath(const kosu::filesystem::Path& path);

    // Called by the queue.
    void SetRequest(const DownloadRequest& request) { m_Request = request; }
    void SetCallback(const DownloadCallback& callback);
    void SetStateCallback(const FileStateCallback& callback);
    void SetTempFilePath(const kosu::filesystem::Path& path);
    void SetFileDownloader(const std::weak_ptr<FileDownloader>& downloader);
    DownloadCallback GetCallback() const;

private:
    static bool IsFinishedState(int state) { return state >= Completed; }
    void WakeWaiters();

    mutable std::recursive_mutex m_StateMutex;
    std::mutex m_WaitMutex;
    std::condition_variable m_FinishedCondition;
    // Written under the state lock; read without it so that a waiter needs only the wait lock.
    std::atomic<int> m_State{Queued};
    int m_Error = NoError;
    DownloadProgress m_Progress;
    DownloadRequest m_Request;
    DownloadCallback m_Callback;
    FileStateCallback m_StateCallback;
    kosu::filesystem::Path m_TempFilePath;
    kosu::filesystem::Path m_FilePath;
    std::weak_ptr<FileDownloader> m_FileDownloader;
};

}  // namespace filedownloader
