// The item downloader: works out which files of a content item must be fetched, checks the
// free disk space, downloads them through its item file downloader, keeps per item and per
// file what is done, reports an item's start, completion and failure as events, and saves and
// restores its records in the state file ("downloader" element). The installer takes the
// finished records from here.
//
// Threads: every operation runs on the pump's thread; file completions reach it only through
// the file downloader's GetCompleted and GetWithError during Tick.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "downloadmgr/ContentManager.h"
#include "downloadmgr/IDownloadManager.h"
#include "downloadmgr/ItemFileDownloader.h"

namespace downloadmgr {

class ItemManager;

// Named after the state file's attributes.
struct FileDownloadInfo {
    FileInfo info;
    kosu::filesystem::Path temp_file;  // where the download writes
    bool completed = false;            // finished and verified
};

struct ItemDownloadInfo {
    std::string id;       // empty: no record
    std::string version;  // contentVersion of the list the item was taken from
    std::list<FileDownloadInfo> files;
    bool is_completed = false;
    std::uint32_t completed_count = 0;
    std::uint64_t completed_size = 0;  // bytes on disk of the completed files
};

// rel_path joined with the file name that ends the url ("/" or "\" separated).
kosu::filesystem::Path GetTargetPath(const FileInfo& file);

class ItemDownloader {
public:
    explicit ItemDownloader(ItemManager& owner);

    void Init(std::uint32_t maxBlocksCount, const kosu::filesystem::Path& downloadFolder);
    // False for an id already held (nothing posted) or when the disks are too full (15).
    bool DownloadItem(const std::string& id, const ContentInfo& oldList, const ContentInfo& newList);
    // True when a file download completed or failed.
    bool Tick();
    // Per item (or over all for an empty id): bytes of the completed files plus what the
    // running files have written.
    void GetProgress(const std::string& id, std::uint64_t& downloaded, std::uint64_t& total);
    std::uint64_t GetUpdatesSize(const std::list<std::string>& ids, const ContentInfo& oldList,
                                 const ContentInfo& newList) const;
    void CancelAll(bool removeFiles);
    void CancelItem(const std::string& id, bool removeFiles);
    // Drops the record; its downloads are left alone (its installation starts).
    void RemoveItem(const std::string& id);
    void Reset();
    bool IsDownloading() const;
    // True also when it holds no item.
    bool IsDownloadingCompleted() const;
    bool IsItemDownloaded(const std::string& id) const;
    bool IsEmpty() const { return m_Items.empty(); }
    // A copy; a record with an empty id when there is none.
    ItemDownloadInfo FindItem(const std::string& id) const;
    std::list<std::string> GetCompletedItems() const;
    std::list<std::string> GetPendingItems() const;
    void SaveState(pugi::xml_node element) const;
    void ApplyState(const pugi::xml_node& element);

    // The new item's files that are new or changed against the old list, in list order.
    static std::list<FileInfo> GetFilesToDownload(const std::string& id, const ContentInfo& oldList,
                                                  const ContentInfo& newList);
    bool HasEnoughSpace(const std::list<FileInfo>& files) const;
    const std::shared_ptr<ItemFileDownloader>& GetFileDownloader() const { return m_FileDownloader; }
    // Replaces the records as they stand, starting nothing (for tests).
    void SetItemsForTest(std::list<ItemDownloadInfo> items) { m_Items = std::move(items); }

private:
    void StartItem(ItemDownloadInfo record, const std::list<FileInfo>& files);
    bool ProcessErrors();
    bool ProcessCompleted();
    void RestartDownloads();
    void Post(int code, const ItemDownloadInfo& record);

    ItemManager& m_Owner;
    std::shared_ptr<ItemFileDownloader> m_FileDownloader;
    std::list<ItemDownloadInfo> m_Items;
};

}  // namespace downloadmgr
