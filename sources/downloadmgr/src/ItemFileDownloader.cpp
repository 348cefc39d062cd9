/*
 * Fetches files by URL through the shared kosu download manager and accepts one only when the
 * SHA-1 of its temporary file matches the expected hash. DownloadFile queues a transfer and
 * records it in m_Files; the completion callback then checks the hash and restarts the transfer on
 * a mismatch, up to a limit. The owner polls GetCompleted and GetWithError, which hand out
 * temporary paths and drop those entries. Init has to find a download manager first, or
 * DownloadFile returns an empty path. m_Mutex guards the table and the manager pointer, and calls
 * into a downloading file are made after it is released.
 */
#include "downloadmgr/ItemFileDownloader.h"

#include <openssl/evp.h>

#include <vector>

#include "downloadmgr/Services.h"
#include "kosu/entry.h"
#include "kosu/env_info.h"
#include "kosu/diag/logger.h"
#include "kosu/filesystem/file_manager.h"

namespace downloadmgr {

using namespace kosu::diag;
using filedownloader::IDownloadingFile;
using kosu::filesystem::Path;

namespace {

// Falls back to a default-constructed EnvInfo when there is no kosu entry or it has no environment
// info, so the request can still be built.
std::string HashedUid() {
    std::shared_ptr<kosu::EnvInfo<1>> env;
    if (std::shared_ptr<kosu::Entry> entry = kosu::GetKosu()) env = entry->GetEnvInfo();
    if (!env) env = std::make_shared<kosu::EnvInfo<1>>();
    return env->GetHashedUid();
}

// Writes two lower-case digits per byte, high half first: 0xA3 becomes "a3". CheckHash compares
// this text exactly, so an expected hash in upper case would not match.
std::string ToHex(const unsigned char* bytes, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace

// Without a download manager this logs and returns with m_Downloader untouched; the caller learns
// of it only when DownloadFile later refuses to start.
void ItemFileDownloader::Init(unsigned maxBlocksCount, const Path& downloadFolder) {
    std::shared_ptr<filedownloader::IDownloadManager> downloader;
    if (std::shared_ptr<kosu::Entry> entry = kosu::GetKosu()) downloader = entry->GetFileDownloader(false);
    if (!downloader) {
        KOSU_LOG(LL_ERROR, "downloadmgr::ItemFileDownloader::Init") << "No file downloader";
        return;
    }
    downloader->SetMaxActiveDownloads(2);
    filedownloader::DownloadParameters defaults;
    defaults.tempDirectory = downloadFolder;
    defaults.connectTimeout = 50000000;
    defaults.maxBlocksCount = maxBlocksCount;
    defaults.confirmCompletion = true;
    downloader->SetDefaultParameters(defaults);
    // The pointer is published last, after the limits and defaults are set, so a concurrent
    // DownloadFile sees either the previous pointer or a fully configured manager.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Downloader = std::move(downloader);
}

// Returns the temporary path at once, while the transfer may still be running; an empty path means
// nothing was queued. The path becomes usable when GetCompleted returns it. Asking again for the
// same URL cancels an unfinished earlier transfer and replaces its entry, which also starts a new
// restart count.
Path ItemFileDownloader::DownloadFile(const std::string& url, const std::string& hash) {
    std::shared_ptr<filedownloader::IDownloadManager> downloader;
    std::shared_ptr<IDownloadingFile> earlier;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        downloader = m_Downloader;
        auto it = m_Files.find(url);
        if (it != m_Files.end()) earlier = it->second.file;
    }
    if (!downloader) {
        KOSU_LOG(LL_ERROR, "downloadmgr::ItemFileDownloader::DownloadFile").Write("Not initialized") << url;
        return Path();
    }
    // Two downloads of one URL would write one temporary file.
    if (earlier && !earlier->IsFinished()) earlier->Cancel(false);

    filedownloader::DownloadRequest request;
    // The identifier is added only to the address that is requested. The table stays keyed by the
    // plain URL, which is what Cancel, FindFile and GetProgress are given.
    request.url = url + "?hashed_uid=" + HashedUid();
    // The callback holds a weak pointer, so a pending transfer does not keep this object alive,
    // and a completion that arrives after its destruction does nothing. The object must be owned
    // by a shared_ptr, or the weak pointer is empty and completions are ignored.
    std::weak_ptr<ItemFileDownloader> weakSelf = weak_from_this();
    auto file = downloader->QueueDownload(request, [weakSelf](const std::shared_ptr<IDownloadingFile>& f) {
        if (std::shared_ptr<ItemFileDownloader> self = weakSelf.lock()) self->OnFileDownloaded(f);
    });
    if (!file) {
        KOSU_LOG(LL_ERROR, "downloadmgr::ItemFileDownloader::DownloadFile").Write("Can't queue download") << url;
        return Path();
    }
    FileEntry entry;
    entry.file = file;
    entry.hash = hash;
    entry.requestUrl = file->GetRequest().url;
    entry.tempPath = file->GetTempFilePath();
    Path tempPath = entry.tempPath;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Files[url] = std::move(entry);
    }
    // A file that was already whole on disk completed inside QueueDownload, before its
    // entry existed: its check runs now.
    HandleCompletion(file);
    return tempPath;
}

void ItemFileDownloader::OnFileDownloaded(const std::shared_ptr<IDownloadingFile>& file) { HandleCompletion(file); }

// Runs on each completion and decides between accepting the file, restarting it and giving up.
// Giving up leaves the entry with checkPending and hashValid both false and the restart count at
// its limit, which is the combination GetWithError looks for.
void ItemFileDownloader::HandleCompletion(const std::shared_ptr<IDownloadingFile>& file) {
    if (!file || file->GetState() != IDownloadingFile::Completed) return;
    bool restart = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        FileEntry* entry = nullptr;
        // Matched by file object rather than by URL, so a late callback from a download that was
        // cancelled or replaced finds no entry and is dropped.
        for (auto& [url, e] : m_Files)
            if (e.file == file) {
                entry = &e;
                break;
            }
        if (!entry || !entry->checkPending) return;
        // Cleared before the check so that one completion is judged once, whichever of the
        // callback and DownloadFile gets here first.
        entry->checkPending = false;
        if (CheckHash(*entry)) return;
        // With a count that starts at zero, a file is fetched at most kMaxRestartCount + 1 times:
        // the first download plus the restarts.
        if (entry->restartCount >= kMaxRestartCount) return;
        ++entry->restartCount;
        // Set again before Restart is called, because the new completion may arrive at once and
        // would be ignored with the flag clear.
        entry->checkPending = true;
        restart = true;
    }
    // Outside the table's lock: a restart reaches the network pool.
    if (restart) file->Restart();
}

// Called with m_Mutex held, since it reads and writes the entry; other users of the table wait
// while the file is hashed. A file that can't be opened counts as a failed check and so uses up a
// restart.
bool ItemFileDownloader::CheckHash(FileEntry& entry) {
    auto input = GetFileManager()->Open(entry.tempPath, kosu::filesystem::READ);
    if (!input) {
        KOSU_LOG(LL_ERROR, "downloadmgr::ItemFileDownloader::CheckHash").Write("Can't open file to check hash");
        return false;
    }
    // The deleter frees the context on every path out. A failed allocation leaves ok false, which
    // skips the reading and ends as an invalid hash.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) == 1;
    std::vector<unsigned char> buffer(kHashPieceSize);
    while (ok) {
        std::int64_t read = input->Read(buffer.data(), buffer.size());
        // Zero or a negative count ends the reading. The digest then covers just the bytes read so
        // far, so a file cut short shows up as a mismatch.
        if (read <= 0) break;
        ok = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(read)) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestSize = 0;
    ok = ok && EVP_DigestFinal_ex(context.get(), digest, &digestSize) == 1;
    entry.hashValid = ok && ToHex(digest, digestSize) == entry.hash;
    if (entry.hashValid)
        KOSU_LOG(LL_INFO, "downloadmgr::ItemFileDownloader::CheckHash").Write("Hash valid")
                << entry.requestUrl << ("(dfile.hash = " + entry.hash + ")");
    else
        KOSU_LOG(LL_ERROR, "downloadmgr::ItemFileDownloader::CheckHash").Write("Hash invalid")
                << entry.requestUrl << ("(dfile.hash = " + entry.hash + ")");
    return entry.hashValid;
}

// Hands over each verified file once, in URL order, and forgets it; from then on the caller is
// responsible for the file on disk.
std::list<Path> ItemFileDownloader::GetCompleted() {
    std::map<std::string, std::shared_ptr<IDownloadingFile>> files;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto& [url, e] : m_Files)
            if (e.hashValid) files[url] = e.file;
    }
    // Asked outside the lock; the table is checked again below.
    for (auto it = files.begin(); it != files.end();)
        it = it->second->IsSucceeded() ? std::next(it) : files.erase(it);
    std::list<Path> result;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& [url, file] : files) {
        auto it = m_Files.find(url);
        // The entry may have been cancelled or replaced while the lock was released, so the same
        // file object must still be there with a valid hash and no check pending.
        if (it == m_Files.end() || it->second.file != file || !it->second.hashValid || it->second.checkPending) continue;
        result.push_back(it->second.tempPath);
        m_Files.erase(it);
    }
    return result;
}

// Collects downloads that are over without a usable file, either because the transfer failed or
// because the hash was still wrong after the last restart. Their entries are removed, but the
// files on disk are left alone.
std::list<Path> ItemFileDownloader::GetWithError() {
    enum Cause { Failed, RestartLimit };
    std::map<std::string, std::pair<std::shared_ptr<IDownloadingFile>, Cause>> candidates;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto& [url, e] : m_Files) candidates[url] = {e.file, Failed};
    }
    for (auto it = candidates.begin(); it != candidates.end();) {
        const auto& file = it->second.first;
        if (file->IsFailed()) {
            ++it;
        } else if (file->IsSucceeded()) {
            // The transfer itself succeeded, so this is an error only if the hash check has given
            // up; the second pass decides that under the lock.
            it->second.second = RestartLimit;
            ++it;
        } else {
            // Still running or otherwise undecided, so it stays in the table for a later call.
            it = candidates.erase(it);
        }
    }
    std::list<Path> result;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& [url, candidate] : candidates) {
        auto it = m_Files.find(url);
        if (it == m_Files.end() || it->second.file != candidate.first) continue;
        FileEntry& e = it->second;
        if (candidate.second == RestartLimit) {
            // Given up only once the last allowed download was checked and failed.
            if (e.checkPending || e.hashValid || e.restartCount < kMaxRestartCount) continue;
            KOSU_LOG(LL_NOTICE, "downloadmgr::ItemFileDownloader::GetWithError")
                    .Write("Stopping file download because restart count reached max value")
                << url;
        }
        result.push_back(e.tempPath);
        m_Files.erase(it);
    }
    return result;
}

filedownloader::DownloadProgress ItemFileDownloader::GetProgress(const std::string& url) const {
    std::shared_ptr<IDownloadingFile> file;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Files.find(url);
        if (it != m_Files.end()) file = it->second.file;
    }
    // An unknown URL gives default-constructed progress rather than an error.
    return file ? file->GetProgress() : filedownloader::DownloadProgress();
}

std::shared_ptr<IDownloadingFile> ItemFileDownloader::FindFile(const std::string& url) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Files.find(url);
    return it != m_Files.end() ? it->second.file : nullptr;
}

void ItemFileDownloader::StopFile(const std::shared_ptr<IDownloadingFile>& file, const Path& tempPath, bool removeFiles) {
    // Asked before Cancel, so that the answer tells how the download ended by itself and is not
    // affected by the cancellation.
    bool finished = file->IsFinished();
    file->Cancel(removeFiles);
    // A finished download ignores Cancel; its files are removed here.
    if (finished && removeFiles) {
        auto files = GetFileManager();
        for (const Path& p : {tempPath, tempPath.Concat(".fdstate"), tempPath.Concat(".fdstate_tmp")})
            if (files->IsExists(p)) files->DeleteFile(p);
    }
}

void ItemFileDownloader::Cancel(const std::string& url, bool removeFiles) {
    FileEntry entry;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Files.find(url);
        if (it == m_Files.end()) return;
        // The entry leaves the table before the transfer is stopped, so a completion arriving
        // meanwhile finds nothing to check or restart.
        entry = std::move(it->second);
        m_Files.erase(it);
    }
    StopFile(entry.file, entry.tempPath, removeFiles);
}

void ItemFileDownloader::CancelAll(bool removeFiles) {
    std::map<std::string, FileEntry> files;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Swapping empties the table in one step, and the files are then stopped without holding
        // the lock.
        files.swap(m_Files);
    }
    for (auto& [url, e] : files) StopFile(e.file, e.tempPath, removeFiles);
}

}  // namespace downloadmgr
