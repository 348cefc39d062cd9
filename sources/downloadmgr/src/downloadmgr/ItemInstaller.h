// The item installer as the item manager sees it, for now a stand-in that installs
// nothing: it holds no item, and keeps its state-file element as it was read so that the
// state file loses nothing when it is written back.
#pragma once

#include <list>
#include <string>

#include <pugixml.hpp>

#include "downloadmgr/IDownloadManager.h"

namespace downloadmgr {

class ItemManager;

class ItemInstaller {
public:
    explicit ItemInstaller(ItemManager& owner) : m_Owner(owner) {}

    // True when an item was worked on or failed.
    bool Tick() { return false; }
    void Reset() { m_Element.reset(); }
    bool IsInstalling() const { return false; }
    // True also when it holds no item.
    bool IsInstallingCompleted() const { return true; }
    // Items completed without error.
    std::list<std::string> GetInstalledItems() const { return {}; }
    std::list<std::string> GetPendingItems() const { return {}; }
    Progress GetProgress(const std::string& /*itemId*/) const { return {}; }

    void ApplyState(const pugi::xml_node& element) {
        m_Element.reset();
        for (pugi::xml_node child : element.children()) m_Element.append_copy(child);
    }
    void SaveState(pugi::xml_node element) const {
        for (pugi::xml_node child : m_Element.children()) element.append_copy(child);
    }

private:
    [[maybe_unused]] ItemManager& m_Owner;
    pugi::xml_document m_Element;  // the children of "installer" as read
};

}  // namespace downloadmgr
