/*
 * Keeps one record per item being downloaded and drives its files through a shared file
 * downloader. DownloadItem compares the old and new content lists, checks disk space and queues
 * the files that differ. Each Tick then matches the temporary paths reported as failed or
 * completed against the records, and posts an event to the owner when an item fails or has all its
 * files. Completed records stay in the list until they are removed, cancelled or reset, and they
 * block a second download of the same id. SaveState and ApplyState carry the records across runs,
 * after which unfinished files are requested again.
 */
#include "downloadmgr/ItemDownloader.h"

#include <algorithm>
#include <set>

#include "downloadmgr/ItemManager.h"
#include "downloadmgr/Services.h"
#include "kosu/digest.h"
#include "kosu/entry.h"
#include "kosu/diag/logger.h"
#include "kosu/filesystem/file_manager.h"

namespace downloadmgr {

using namespace kosu::diag;
using kosu::filesystem::Path;

namespace {

const char* const kDownloaderApplyState = "downloadmgr::ItemDownloader::ApplyState";

// Null means the list has no such item, which differs from an item with an empty file list. The
// pointer refers into the list and is valid only as long as that entry is.
const std::list<FileInfo>* FindFiles(const ContentInfo& list, const std::string& id) {
    auto it = list.items.find(id);
    return it == list.items.end() ? nullptr : &it->second;
}

// The name the shared download queue gives the file of a URL.
Path DownloadName(const std::string& url) {
    // Without an entry object or a downloader, the name falls back to the SHA-1 of the URL in hex,
    // so one URL still maps to one name.
    if (std::shared_ptr<kosu::Entry> entry = kosu::GetKosu())
        if (auto downloader = entry->GetFileDownloader(true)) return downloader->GetTempFileName(url);
    return Path(kosu::Sha1Hex(url.data(), url.size()));
}

}  // namespace

// Only the last part of the URL is used, after either kind of slash. With rel_path "data" and url
// "packs/a.bin" the result is "a.bin" inside "data"; a url without a slash is used whole.
Path GetTargetPath(const FileInfo& file) {
    std::size_t slash = file.url.find_last_of("/\\");
    return file.rel_path.Join(slash == std::string::npos ? file.url : file.url.substr(slash + 1));
}

ItemDownloader::ItemDownloader(ItemManager& owner)
    : m_Owner(owner), m_FileDownloader(std::make_shared<ItemFileDownloader>()) {}

void ItemDownloader::Init(std::uint32_t maxBlocksCount, const Path& downloadFolder) {
    m_FileDownloader->Init(maxBlocksCount, downloadFolder);
}

// Returns false if a record for the id exists, even a completed one, or if space is short; the
// second case also posts an event. An item whose files are all unchanged is still started, with no
// files, and completes on the next Tick.
bool ItemDownloader::DownloadItem(const std::string& id, const ContentInfo& oldList, const ContentInfo& newList) {
    if (!FindItem(id).id.empty()) return false;
    std::list<FileInfo> files = GetFilesToDownload(id, oldList, newList);
    ItemDownloadInfo record;
    record.id = id;
    record.version = newList.contentVersion;
    if (!HasEnoughSpace(files)) {
        Post(ERROR_NOT_ENOUGH_FREE_SPACE, record);
        return false;
    }
    StartItem(std::move(record), files);
    return true;
}

// A file is skipped when the old list has one with the same target path and the same hash; a new
// hash or a new target makes it needed. Because the target uses only the end of the URL, moving a
// file to another directory on the server does not by itself cause a download. An id absent from
// the old list yields all its files, one absent from the new list yields none.
std::list<FileInfo> ItemDownloader::GetFilesToDownload(const std::string& id, const ContentInfo& oldList,
                                                       const ContentInfo& newList) {
    const std::list<FileInfo>* newFiles = FindFiles(newList, id);
    if (!newFiles) return {};
    const std::list<FileInfo>* oldFiles = FindFiles(oldList, id);
    if (!oldFiles) return *newFiles;
    std::list<FileInfo> files;
    for (const FileInfo& file : *newFiles) {
        Path target = GetTargetPath(file);
        bool unchanged = std::any_of(oldFiles->begin(), oldFiles->end(), [&](const FileInfo& old) {
            return GetTargetPath(old) == target && old.hash == file.hash;
        });
        if (!unchanged) files.push_back(file);
    }
    return files;
}

// Files already present in the download folder under their queue name cost nothing. With files of
// 300 and 200 bytes and the first one present, 200 is needed and both folders must have more than
// 200 free.
bool ItemDownloader::HasEnoughSpace(const std::list<FileInfo>& files) const {
    auto fileManager = GetFileManager();
    const Folders& folders = m_Owner.GetFolders();
    std::uint64_t needed = 0;
    for (const FileInfo& file : files)
        if (!fileManager->IsExists(folders.downloadFolder.Join(DownloadName(file.url)))) needed += file.size;
    // With nothing left to fetch, free space is irrelevant, so even a full disk passes.
    if (needed == 0) return true;
    return fileManager->GetDiskFreeSpace(folders.downloadFolder) > needed &&
           fileManager->GetDiskFreeSpace(folders.installFolder) > needed;
}

void ItemDownloader::StartItem(ItemDownloadInfo record, const std::list<FileInfo>& files) {
    for (const FileInfo& file : files) {
        FileDownloadInfo info;
        info.info = file;
        // This path is the key by which later failures and completions are matched to the file.
        info.temp_file = m_FileDownloader->DownloadFile(file.url, file.hash);
        record.files.push_back(std::move(info));
    }
    m_Items.push_back(std::move(record));
    // Reads the stored copy, because record was moved from on the line before.
    Post(MESSAGE_DOWNLOAD_STARTED, m_Items.back());
}

// Both steps run into named results first; joining the calls directly with || would skip the
// completions whenever there was an error. Errors go first so that a failed item is gone before
// completions are counted.
bool ItemDownloader::Tick() {
    bool errors = ProcessErrors();
    bool completed = ProcessCompleted();
    return errors || completed;
}

// One failed file drops the whole item, and every item that uses the failed path is dropped. The
// result is true if anything failed, even if no record matched.
bool ItemDownloader::ProcessErrors() {
    std::list<Path> failed = m_FileDownloader->GetWithError();
    if (failed.empty()) return false;
    std::set<Path> paths(failed.begin(), failed.end());
    for (auto it = m_Items.begin(); it != m_Items.end();) {
        bool hit = std::any_of(it->files.begin(), it->files.end(),
                               [&](const FileDownloadInfo& f) { return paths.count(f.temp_file) != 0; });
        if (!hit) {
            ++it;
            continue;
        }
        // The record is moved out before the erase because the event still needs its id and
        // version.
        ItemDownloadInfo record = std::move(*it);
        it = m_Items.erase(it);
        Post(ERROR_DOWNLOAD, record);
    }
    return true;
}

// Counts each newly finished file once and posts completion when the count reaches the number of
// files. An item with no files meets that at once, as 0 equals 0.
bool ItemDownloader::ProcessCompleted() {
    std::list<Path> done = m_FileDownloader->GetCompleted();
    std::set<Path> paths(done.begin(), done.end());
    auto fileManager = GetFileManager();
    for (ItemDownloadInfo& record : m_Items) {
        // Keeps the completion event from being posted again on later ticks.
        if (record.is_completed) continue;
        for (FileDownloadInfo& file : record.files) {
            // The completed flag guards the counters against a path that is reported more than
            // once.
            if (file.completed || paths.count(file.temp_file) == 0) continue;
            ++record.completed_count;
            // Adds the size found on disk, not the size given in the content list.
            record.completed_size += fileManager->GetFileSize(file.temp_file);
            file.completed = true;
        }
        if (record.completed_count == record.files.size()) {
            record.is_completed = true;
            Post(MESSAGE_DOWNLOAD_COMPLETED, record);
        }
    }
    return !done.empty();
}

// An empty id sums over all items; an unknown id leaves both figures at 0. With one file finished
// at 300 bytes and another of 200 with 50 written, the result is 350 of 500.
void ItemDownloader::GetProgress(const std::string& id, std::uint64_t& downloaded, std::uint64_t& total) {
    downloaded = total = 0;
    for (ItemDownloadInfo& record : m_Items) {
        if (!id.empty() && record.id != id) continue;
        for (FileDownloadInfo& file : record.files) {
            if (file.completed) continue;
            std::int64_t written = m_FileDownloader->GetProgress(file.info.url).written;
            // A zero from the downloader does not overwrite the last known figure, so progress
            // restored from saved state remains until new data is reported.
            if (written != 0) file.info.downloaded = static_cast<std::uint32_t>(written);
            downloaded += file.info.downloaded;
            total += file.info.size;
        }
        // Finished files were skipped in the loop, so their total is added to both sides here.
        downloaded += record.completed_size;
        total += record.completed_size;
        if (!id.empty()) break;
    }
}

// Adds the full listed sizes of the files that differ, without deducting what has been downloaded
// already.
std::uint64_t ItemDownloader::GetUpdatesSize(const std::list<std::string>& ids, const ContentInfo& oldList,
                                             const ContentInfo& newList) const {
    std::uint64_t size = 0;
    for (const std::string& id : ids)
        for (const FileInfo& file : GetFilesToDownload(id, oldList, newList)) size += file.size;
    return size;
}

void ItemDownloader::CancelAll(bool removeFiles) {
    m_FileDownloader->CancelAll(removeFiles);
    m_Items.clear();
}

// Cancelling goes by URL and covers the item's finished files too. An unknown id is ignored, and
// no event is posted.
void ItemDownloader::CancelItem(const std::string& id, bool removeFiles) {
    auto it = std::find_if(m_Items.begin(), m_Items.end(), [&](const ItemDownloadInfo& r) { return r.id == id; });
    if (it == m_Items.end()) return;
    for (const FileDownloadInfo& file : it->files) m_FileDownloader->Cancel(file.info.url, removeFiles);
    m_Items.erase(it);
}

// Forgets the record only; unlike CancelItem, it leaves the file downloader alone.
void ItemDownloader::RemoveItem(const std::string& id) {
    auto it = std::find_if(m_Items.begin(), m_Items.end(), [&](const ItemDownloadInfo& r) { return r.id == id; });
    if (it != m_Items.end()) m_Items.erase(it);
}

void ItemDownloader::Reset() { m_Items.clear(); }

// The emptiness test is needed because IsDownloadingCompleted is true for an empty list.
bool ItemDownloader::IsDownloading() const { return !m_Items.empty() && !IsDownloadingCompleted(); }

bool ItemDownloader::IsDownloadingCompleted() const {
    return std::all_of(m_Items.begin(), m_Items.end(), [](const ItemDownloadInfo& r) { return r.is_completed; });
}

bool ItemDownloader::IsItemDownloaded(const std::string& id) const {
    for (const ItemDownloadInfo& record : m_Items)
        if (record.id == id) return record.is_completed;
    return false;
}

// Returns a copy, so changes to it do not reach the stored record. An empty id in the result means
// not found, which DownloadItem relies on.
ItemDownloadInfo ItemDownloader::FindItem(const std::string& id) const {
    for (const ItemDownloadInfo& record : m_Items)
        if (record.id == id) return record;
    return {};
}

std::list<std::string> ItemDownloader::GetCompletedItems() const {
    std::list<std::string> ids;
    for (const ItemDownloadInfo& record : m_Items)
        if (record.is_completed) ids.push_back(record.id);
    return ids;
}

std::list<std::string> ItemDownloader::GetPendingItems() const {
    std::list<std::string> ids;
    for (const ItemDownloadInfo& record : m_Items)
        if (!record.is_completed) ids.push_back(record.id);
    return ids;
}

// ApplyState reads the same attribute names and, apart from "downloaded" and "completed", rejects
// the state if one is missing, so the two must change together.
void ItemDownloader::SaveState(pugi::xml_node element) const {
    for (const ItemDownloadInfo& record : m_Items) {
        pugi::xml_node item = element.append_child("item");
        item.append_attribute("id").set_value(record.id.c_str());
        item.append_attribute("version").set_value(record.version.c_str());
        item.append_attribute("is_completed").set_value(record.is_completed);
        item.append_attribute("completed_count").set_value(record.completed_count);
        item.append_attribute("completed_size").set_value(static_cast<unsigned>(record.completed_size));
        for (const FileDownloadInfo& f : record.files) {
            pugi::xml_node file = item.append_child("file");
            file.append_attribute("rel_path").set_value(f.info.rel_path.GetAnsiCStr());
            file.append_attribute("url").set_value(f.info.url.c_str());
            file.append_attribute("hash").set_value(f.info.hash.c_str());
            file.append_attribute("size").set_value(f.info.size);
            file.append_attribute("downloaded").set_value(f.info.downloaded);
            file.append_attribute("attr").set_value(f.info.attr.c_str());
            file.append_attribute("temp_file").set_value(f.temp_file.GetAnsiCStr());
            file.append_attribute("completed").set_value(f.completed);
        }
    }
}

// Restoring is all or nothing: one bad item or file clears every record, including those accepted
// earlier, and no download is restarted.
void ItemDownloader::ApplyState(const pugi::xml_node& element) {
    bool failed = false;
    for (pugi::xml_node item : element.children("item")) {
        // Tests whether the attribute exists; one that is present with an empty value passes.
        if (!item.attribute("id")) {
            KOSU_LOG(LL_ERROR, kDownloaderApplyState).Write("id attribute is empty. State for item can not be applied");
            m_Items.clear();
            return;
        }
        std::string id = item.attribute("id").value();
        for (const char* name : {"version", "is_completed", "completed_count", "completed_size"})
            if (!item.attribute(name)) {
                KOSU_LOG(LL_ERROR, kDownloaderApplyState).Write(std::string(name) + " attribute is empty. State for item")
                        << id << "can not be applied";
                m_Items.clear();
                return;
            }
        ItemDownloadInfo record;
        record.id = id;
        record.version = item.attribute("version").value();
        record.is_completed = item.attribute("is_completed").as_bool();
        record.completed_count = item.attribute("completed_count").as_uint();
        record.completed_size = item.attribute("completed_size").as_ullong() & 0xFFFFFFFFu;
        const Path& downloadFolder = m_Owner.GetFolders().downloadFolder;
        for (pugi::xml_node file : item.children("file")) {
            if (!file.attribute("rel_path")) {
                KOSU_LOG(LL_ERROR, kDownloaderApplyState).Write("rel_path attribute is empty. State for file in item")
                        << id << "can not be applied";
                failed = true;
                break;
            }
            FileDownloadInfo info;
            info.info.rel_path = Path(file.attribute("rel_path").value());
            auto missing = [&](const char* name) {
                KOSU_LOG(LL_ERROR, kDownloaderApplyState).Write(std::string(name) + " attribute is empty. State for file")
                        << info.info.rel_path.GetUtf8() << "in item" << id << "can not be applied";
            };
            // Goes through all the names before giving up, so the log lists each missing attribute
            // of the file.
            for (const char* name : {"url", "hash", "size", "downloaded", "attr", "temp_file"}) {
                if (file.attribute(name)) continue;
                missing(name);
                // A missing progress figure only means nothing was counted yet.
                if (std::string(name) != "downloaded") failed = true;
            }
            if (failed) break;
            info.info.url = file.attribute("url").value();
            info.info.hash = file.attribute("hash").value();
            info.info.size = file.attribute("size").as_uint();
            info.info.downloaded = file.attribute("downloaded").as_uint();
            info.info.attr = file.attribute("attr").value();
            info.temp_file = Path(file.attribute("temp_file").value());
            // Optional: without it the file counts as unfinished and is requested again.
            info.completed = file.attribute("completed").as_bool(false);
            // A damaged state file must not aim a download, or a later move, elsewhere.
            if (!IsInsideFolder(info.temp_file, downloadFolder)) {
                KOSU_LOG(LL_ERROR, kDownloaderApplyState).Write("temp_file attribute is outside the download folder. State for file")
                        << info.info.rel_path.GetUtf8() << "in item" << id << "can not be applied";
                failed = true;
                break;
            }
            record.files.push_back(std::move(info));
        }
        m_Items.push_back(std::move(record));
        // The incomplete record just added is discarded here along with the others.
        if (failed) {
            m_Items.clear();
            return;
        }
    }
    // Reached only after every item was accepted, so a rejected state never queues a file.
    RestartDownloads();
}

// The path returned by DownloadFile is not stored. Matching continues with the restored temp_file,
// so the downloader has to report the file under that same path.
void ItemDownloader::RestartDownloads() {
    for (const ItemDownloadInfo& record : m_Items)
        for (const FileDownloadInfo& file : record.files)
            if (!file.completed) m_FileDownloader->DownloadFile(file.info.url, file.info.hash);
}

// Copies the id and version into the event, so a record may be erased as soon as this returns.
void ItemDownloader::Post(int code, const ItemDownloadInfo& record) {
    EventInfo event;
    event.code = code;
    event.contentVersion = record.version;
    event.itemId = record.id;
    m_Owner.PostEvent(event);
}

}  // namespace downloadmgr
