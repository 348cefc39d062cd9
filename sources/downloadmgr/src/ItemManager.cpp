#include "downloadmgr/ItemManager.h"

#include <algorithm>

#include "downloadmgr/DownloadManager.h"
#include "kosu/diag/logger.h"

namespace downloadmgr {

using namespace kosu::diag;
using kosu::filesystem::Path;

ItemManager::ItemManager(DownloadManager* owner) : m_Owner(owner), m_ContentManager(*this), m_Downloader(*this), m_Installer(*this) {}

void ItemManager::Init(const std::string& url, const ClientInfo& clientInfo, const Folders& folders,
                       std::uint32_t option, std::uint32_t maxBlocksCount) {
    m_Url = url;
    m_ClientInfo = clientInfo;
    m_Folders = folders;
    m_Option = option;
    m_MaxBlocksCount = std::max<std::uint32_t>(maxBlocksCount, 1);
    m_ContentManager.Init();
    m_Downloader.Init(m_MaxBlocksCount, m_Folders.downloadFolder);
}

bool ItemManager::IsInitialized() const { return m_ContentManager.IsLoaded(); }

void ItemManager::CheckUpdates() { m_ContentManager.RequestContentVersion(); }

bool ItemManager::DownloadItem(const std::string&) { return false; }

bool ItemManager::InstallItem(const std::string&) { return false; }

bool ItemManager::DownloadUpdates() { return false; }

bool ItemManager::InstallUpdates() { return false; }

void ItemManager::CancelItemDownloading(const std::string& itemId, bool removeFiles) {
    m_Downloader.CancelItem(itemId, removeFiles);
}

void ItemManager::CancelAllDownloads(bool removeFiles) {
    m_Downloader.CancelAll(removeFiles);
    m_UpdateContext.state = UPDATE_IDLE;
}

bool ItemManager::Cleanup() { return false; }

std::uint32_t ItemManager::GetUpdatesSize() { return 0; }

std::uint32_t ItemManager::GetItemSize(const std::string& itemId) const { return m_ContentManager.GetItemSize(itemId); }

std::list<Path> ItemManager::GetItemFiles(const std::string& itemId, bool fromNewList) const {
    return m_ContentManager.GetItemFiles(itemId, fromNewList);
}

const std::string& ItemManager::GetNewContentVersion() const { return m_ContentManager.GetNewContent().contentVersion; }
const std::string& ItemManager::GetNewContentUserData() const { return m_ContentManager.GetNewContent().userData; }
const std::string& ItemManager::GetContentVersion() const { return m_ContentManager.GetContent().contentVersion; }
const std::string& ItemManager::GetContentUserData() const { return m_ContentManager.GetContent().userData; }

Progress ItemManager::GetProgress(const std::string& itemId, ProcessType type) {
    Progress progress;
    if (type == PROCESS_DOWNLOAD)
        m_Downloader.GetProgress(itemId, progress.done, progress.total);
    else if (type == PROCESS_INSTALL)
        m_Installer.GetProgress(itemId, progress.done, progress.total);
    else
        return progress;
    progress.progress = progress.total != 0 ? static_cast<float>(progress.done) / static_cast<float>(progress.total) : 0.0f;
    return progress;
}

bool ItemManager::IsBusy(ProcessType type) const {
    if (type == PROCESS_DOWNLOAD) return m_Downloader.IsDownloading();
    if (type == PROCESS_INSTALL) return m_Installer.IsInstalling();
    return false;
}

std::list<std::string> ItemManager::GetPendingItems(ProcessType type) const {
    if (type == PROCESS_DOWNLOAD) return m_Downloader.GetPendingItems();
    if (type == PROCESS_INSTALL) return m_Installer.GetPendingItems();
    return {};
}

bool ItemManager::IsUpdateDownloaded() const { return false; }

bool ItemManager::IsUpdateInProgress() const {
    return m_UpdateContext.state == UPDATE_DOWNLOADING || m_UpdateContext.state == UPDATE_DOWNLOADED ||
           m_UpdateContext.state == UPDATE_INSTALLING;
}

bool ItemManager::IsItemInstalled(const std::string& itemId) const {
    return std::find(m_InstalledItems.begin(), m_InstalledItems.end(), itemId) != m_InstalledItems.end();
}

bool ItemManager::IsDownloadingCompleted(const std::string& itemId) const {
    return m_Downloader.IsItemDownloaded(itemId);
}

std::list<std::string> ItemManager::GetListOfDownloadedItems() const { return m_Downloader.GetCompletedItems(); }

void ItemManager::Tick() {
    ++m_TickCount;
    bool downloaded = m_Downloader.Tick();
    bool installed = m_Installer.Tick();
    if (installed)
        for (const std::string& id : m_Installer.GetInstalledItems())
            if (!IsItemInstalled(id)) m_InstalledItems.push_back(id);
    if (downloaded || installed) m_Owner->SaveState();
}

// The update filters come with the update procedure; until then every event is delivered.
bool ItemManager::HandleEvent(const EventInfo& event) { return m_ContentManager.HandleEvent(event); }

void ItemManager::LoadState(const pugi::xml_node& element) {
    m_Downloader.ApplyState(element.child("downloader"));
    m_Installer.ApplyState(element.child("installer"));
    int state = element.attribute("update_state").as_int(UPDATE_IDLE);
    m_UpdateContext.state = state >= UPDATE_IDLE && state <= UPDATE_INSTALLING ? state : UPDATE_IDLE;
    for (pugi::xml_node item : element.children("item")) m_InstalledItems.push_back(item.attribute("id").value());
}

void ItemManager::SaveState(pugi::xml_node element) const {
    m_Downloader.SaveState(element.append_child("downloader"));
    m_Installer.SaveState(element.append_child("installer"));
    element.append_attribute("update_state").set_value(m_UpdateContext.state);
    for (const std::string& id : m_InstalledItems)
        element.append_child("item").append_attribute("id").set_value(id.c_str());
}

void ItemManager::Reset() {
    m_Downloader.Reset();
    m_ContentManager.Reset();
    m_InstalledItems.clear();
}

void ItemManager::PostEvent(const EventInfo& event) { m_Owner->PostEvent(event); }

}  // namespace downloadmgr
