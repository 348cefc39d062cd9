// The lowest layer of the item downloader: fetches the single files of content items through
// a private download queue, adds the installation's hashed user id to every request, checks
// each finished file against the SHA-1 of the content list and downloads it again (at most
// five times) while the check fails.
//
// Threads: OnFileDownloaded runs on the queue's worker; everything else on the pump's thread.
// One mutex guards the table. It is never held while a download object is asked or told
// anything: the worker calls OnFileDownloaded under the file's and the network pool's locks.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "filedownloader/IDownloadManager.h"
#include "kosu/filesystem/path.h"

namespace downloadmgr {

class ItemFileDownloader : public std::enable_shared_from_this<ItemFileDownloader> {
public:
    static constexpr int kMaxRestartCount = 5;
    static constexpr std::size_t kHashPieceSize = 16384;

    struct FileEntry {
        std::shared_ptr<filedownloader::IDownloadingFile> file;
        std::string hash;          // expected SHA-1, lower-case hexadecimal
        bool hashValid = false;    // the last check matched
        int restartCount = 0;      // restarts after failed checks, 0..kMaxRestartCount
        // Copies of the file's request URL (with the hashed user id) and temporary path, so
        // the table is read without asking the file.
        std::string requestUrl;
        kosu::filesystem::Path tempPath;
        // The file's latest completion has not been checked yet.
        bool checkPending = true;
    };

    ItemFileDownloader() = default;
    ItemFileDownloader(const ItemFileDownloader&) = delete;
    ItemFileDownloader& operator=(const ItemFileDownloader&) = delete;

    // Gets a private queue from the platform entry: two downloads at a time, files in
    // downloadFolder, completions confirmed to the server.
    void Init(unsigned maxBlocksCount, const kosu::filesystem::Path& downloadFolder);
    // Starts one file; returns where it will be stored (empty when it could not be queued).
    // An unfinished earlier download of the same URL is stopped first, keeping its data.
    kosu::filesystem::Path DownloadFile(const std::string& url, const std::string& hash);
    // Completion handler of every queued file.
    void OnFileDownloaded(const std::shared_ptr<filedownloader::IDownloadingFile>& file);
    // Reads the entry's file in constant memory; stores and returns whether it matches.
    bool CheckHash(FileEntry& entry);
    // Files finished and verified; their entries are removed.
    std::list<kosu::filesystem::Path> GetCompleted();
    // Files that failed, were cancelled, or still mismatch after the last restart; removed.
    std::list<kosu::filesystem::Path> GetWithError();
    // Zeros for a URL not in the table.
    filedownloader::DownloadProgress GetProgress(const std::string& url) const;
    void Cancel(const std::string& url, bool removeFiles);
    void CancelAll(bool removeFiles);

    // The download of a URL in the table, or null (for tests and diagnostics).
    std::shared_ptr<filedownloader::IDownloadingFile> FindFile(const std::string& url) const;
    // The queue (for tests); empty before Init.
    const std::shared_ptr<filedownloader::IDownloadManager>& GetDownloader() const { return m_Downloader; }

private:
    // Runs the check of a completed file whose completion is still unchecked; restarts it
    // when the check fails and restarts are left.
    void HandleCompletion(const std::shared_ptr<filedownloader::IDownloadingFile>& file);
    static void StopFile(const std::shared_ptr<filedownloader::IDownloadingFile>& file,
                         const kosu::filesystem::Path& tempPath, bool removeFiles);

    std::shared_ptr<filedownloader::IDownloadManager> m_Downloader;
    std::map<std::string, FileEntry> m_Files;  // key: the URL as the caller gave it
    mutable std::mutex m_Mutex;
};

}  // namespace downloadmgr
