// The item installer: puts downloaded content items in place. For each item it builds a work
// list (the old version's files that the new list dropped, to delete, then every downloaded
// file, to move from the download folder under the install folder), works through it on each
// tick, reports each placed file, the item's completion or its failure as events, and saves
// and restores its records in the state file ("installer" element).
//
// Threads: every operation runs on the pump's thread.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <pugixml.hpp>

#include "downloadmgr/ContentManager.h"
#include "downloadmgr/IDownloadManager.h"
#include "downloadmgr/ItemDownloader.h"

namespace downloadmgr {

class ItemManager;

// Named after the state file's attributes.
struct FileInstallInfo {
    kosu::filesystem::Path temp_name;  // downloaded file to move; empty for a deletion
    kosu::filesystem::Path path;       // target under the install folder
    std::string attr;                  // from the content list; empty for a deletion
    bool need_delete = false;          // true: delete path; false: move temp_name to path
    bool is_completed = false;
};

struct ItemInstallInfo {
    std::string id;
    std::string version;  // not saved: empty after a restore
    bool is_completed = false;
    bool has_error = false;
    bool need_delete = false;  // kept in the state file only
    std::list<FileInstallInfo> files;
};

class ItemInstaller {
public:
    explicit ItemInstaller(ItemManager& owner) : m_Owner(owner) {}

    // False for an id pending or installed without error.
    bool InstallItem(const ItemDownloadInfo& record, const ContentInfo& oldList, const ContentInfo& newList);
    // True when an item was worked on or failed.
    bool Tick();
    // Files: done and total, per item or over all for an empty id.
    void GetProgress(const std::string& id, std::uint64_t& done, std::uint64_t& total) const;
    bool IsInstalling() const;
    // True also when it holds no item.
    bool IsInstallingCompleted() const;
    bool IsEmpty() const { return m_Items.empty(); }
    // Items completed without error.
    std::list<std::string> GetInstalledItems() const;
    std::list<std::string> GetPendingItems() const;
    void Reset() { m_Items.clear(); }
    void SaveState(pugi::xml_node element) const;
    void ApplyState(const pugi::xml_node& element);

    const std::list<ItemInstallInfo>& GetItems() const { return m_Items; }

private:
    bool InstallItems();
    bool InstallFile(FileInstallInfo& file);
    bool ReportErrors();
    void Post(int code, const std::string& version, const std::string& itemId, const std::string& attribute = "");

    ItemManager& m_Owner;
    std::list<ItemInstallInfo> m_Items;
};

}  // namespace downloadmgr
