// The item downloader as the item manager sees it, for now a stand-in that downloads
// nothing: it holds no item, and keeps its state-file element as it was read so that the
// state file loses nothing when it is written back.
#pragma once

#include <list>
#include <string>

#include <pugixml.hpp>

#include "downloadmgr/IDownloadManager.h"

namespace downloadmgr {

class ItemManager;

class ItemDownloader {
public:
    explicit ItemDownloader(ItemManager& owner) : m_Owner(owner) {}

    void Init(std::uint32_t /*maxBlocksCount*/, const kosu::filesystem::Path& /*downloadFolder*/) {}
    // True when a file download completed or failed.
    bool Tick() { return false; }
    void Reset() { m_Element.reset(); }
    bool IsDownloading() const { return false; }
    // True also when it holds no item.
    bool IsDownloadingCompleted() const { return true; }
    bool IsDownloadingCompleted(const std::string& /*itemId*/) const { return false; }
    std::list<std::string> GetCompletedItems() const { return {}; }
    std::list<std::string> GetPendingItems() const { return {}; }
    Progress GetProgress(const std::string& /*itemId*/) const { return {}; }
    void CancelItem(const std::string& /*itemId*/, bool /*removeFiles*/) {}
    void CancelAll(bool /*removeFiles*/) {}

    void ApplyState(const pugi::xml_node& element) {
        m_Element.reset();
        for (pugi::xml_node child : element.children()) m_Element.append_copy(child);
    }
    void SaveState(pugi::xml_node element) const {
        for (pugi::xml_node child : m_Element.children()) element.append_copy(child);
    }

private:
    [[maybe_unused]] ItemManager& m_Owner;
    pugi::xml_document m_Element;  // the children of "downloader" as read
};

}  // namespace downloadmgr
