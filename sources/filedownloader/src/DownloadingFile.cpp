/*
 * Holds the caller's view of one download: its state, error, progress and paths, kept under the
 * recursive m_StateMutex. The downloader reports through SetState, SetError and SetProgress, and
 * threads blocked in Wait are released once a finished state is set. SetState and SetError leave a
 * finished state alone; Restart is what puts it back to Queued. Cancel and Restart pass the
 * request on to the downloader, which is held weakly, after letting go of m_StateMutex.
 */
#include "filedownloader/DownloadingFile.h"

#include <chrono>

#include "filedownloader/FileDownloader.h"
#include "kosu/diag/logger.h"

namespace filedownloader {

using namespace kosu::diag;

bool DownloadingFile::IsFinished() const { return IsFinishedState(GetState()); }
bool DownloadingFile::IsSucceeded() const { return GetState() == Completed; }
// A cancelled download counts as failed too; GetState tells the two apart.
bool DownloadingFile::IsFailed() const {
    int s = GetState();
    return s == Failed || s == Cancelled;
}

DownloadProgress DownloadingFile::GetProgress() const {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    return m_Progress;
}

int DownloadingFile::GetError() const {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    return m_Error;
}

kosu::filesystem::Path DownloadingFile::GetTempFilePath() const {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    return m_TempFilePath;
}

kosu::filesystem::Path DownloadingFile::GetFilePath() const {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    return m_FilePath;
}

void DownloadingFile::WakeWaiters() {
    // Taken so that a waiter between its test and its sleep can't miss the signal.
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    m_FinishedCondition.notify_all();
}

// timeout is in units of 100 ns, so 10000000 waits one second. Zero waits without limit and a
// negative value only polls. The result says whether the download has finished, not whether it
// succeeded.
bool DownloadingFile::Wait(const std::int64_t& timeout) {
    if (IsFinished()) return true;
    if (timeout < 0) return IsFinished();
    std::unique_lock<std::mutex> lock(m_WaitMutex);
    if (timeout == 0) {
        m_FinishedCondition.wait(lock, [this] { return IsFinished(); });
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(timeout);
    m_FinishedCondition.wait_until(lock, deadline, [this] { return IsFinished(); });
    return IsFinished();
}

// The first finished state wins, so a late report can't turn Cancelled into Completed. The
// callback runs with m_StateMutex held: it may call getters on the same thread, but must not wait
// for another thread that needs them.
void DownloadingFile::SetState(int state) {
    bool finished = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
        if (IsFinished()) return;
        m_State = state;
        if (m_StateCallback)
            if (std::shared_ptr<DownloadingFile> self = weak_from_this().lock()) m_StateCallback(self);
        finished = IsFinishedState(state);
    }
    if (finished) WakeWaiters();
}

void DownloadingFile::SetError(int error) {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    if (IsFinished()) return;
    // Stored before SetState so that the state callback already sees the code.
    m_Error = error;
    SetState(Failed);
}

void DownloadingFile::SetProgress(const DownloadProgress& progress) {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    m_Progress = progress;
}

void DownloadingFile::SetFilePath(const kosu::filesystem::Path& path) {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    m_FilePath = path;
}

void DownloadingFile::SetCallback(const DownloadCallback& callback) {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    m_Callback = callback;
}

void DownloadingFile::SetStateCallback(const FileStateCallback& callback) {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    m_StateCallback = callback;
}

void DownloadingFile::SetTempFilePath(const kosu::filesystem::Path& path) {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    m_TempFilePath = path;
}

void DownloadingFile::SetFileDownloader(const std::weak_ptr<FileDownloader>& downloader) {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    m_FileDownloader = downloader;
}

DownloadCallback DownloadingFile::GetCallback() const {
    std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
    return m_Callback;
}

// m_StateMutex is released before the downloader is called. The downloader takes its own lock and
// then this one when it reports a state, so taking them in the reverse order could deadlock.
void DownloadingFile::Cancel(bool removeFiles) {
    std::shared_ptr<FileDownloader> downloader;
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
        if (IsFinished()) return;
        downloader = m_FileDownloader.lock();
        // With no downloader left to report the end, the state is set here, without the state
        // callback.
        if (!downloader) m_State = Cancelled;
    }
    // The downloader stops its blocks without the file's lock, then reports state 5.
    if (downloader)
        downloader->Cancel(removeFiles);
    else
        WakeWaiters();
}

void DownloadingFile::Restart() {
    std::shared_ptr<FileDownloader> downloader;
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateMutex);
        if (!IsFinished()) {
            KOSU_LOG(LL_CHECK, "filedownloader::DownloadingFile::Restart")
                    .Write("Can't restart download while it is in progress")
                    .Expectation("IsFinished()");
            return;
        }
        downloader = m_FileDownloader.lock();
        if (!downloader) return;
        // Assigned directly because SetState refuses to leave a finished state; otherwise the
        // downloader's next report, Started, would be dropped.
        m_State = Queued;
        m_Error = NoError;
    }
    downloader->Restart();
}

}  // namespace filedownloader
