// The working core behind the content download manager: it owns the item downloader, the
// item installer and the list of installed items, runs the update procedure, filters queued
// events by the update state and reads and writes the "item_manager" element of the state
// file. Every operation runs on the pump's thread.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <pugixml.hpp>

#include "downloadmgr/ContentManager.h"
#include "downloadmgr/IDownloadManager.h"
#include "downloadmgr/ItemDownloader.h"
#include "downloadmgr/ItemInstaller.h"

namespace downloadmgr {

class DownloadManager;

enum UpdateState : int {
    UPDATE_IDLE = 0,         // single items may be downloaded and installed
    UPDATE_DOWNLOADING = 1,  // the new list is fetched or changed files are downloaded
    UPDATE_DOWNLOADED = 2,   // waiting for InstallUpdates
    UPDATE_INSTALLING = 3,
};

class ItemManager {
public:
    explicit ItemManager(DownloadManager* owner);
    ItemManager(const ItemManager&) = delete;
    ItemManager& operator=(const ItemManager&) = delete;

    void Init(const std::string& url, const ClientInfo& clientInfo, const Folders& folders, std::uint32_t option,
              std::uint32_t maxBlocksCount);
    bool IsInitialized() const;
    void CheckUpdates();
    bool DownloadItem(const std::string& itemId);
    bool InstallItem(const std::string& itemId);
    bool DownloadUpdates();
    bool InstallUpdates();
    void CancelItemDownloading(const std::string& itemId, bool removeFiles);
    void CancelAllDownloads(bool removeFiles);
    bool Cleanup();
    std::uint64_t GetUpdatesSize();
    std::uint64_t GetItemSize(const std::string& itemId) const;
    std::list<kosu::filesystem::Path> GetItemFiles(const std::string& itemId, bool fromNewList) const;
    const std::string& GetNewContentVersion() const;
    const std::string& GetNewContentUserData() const;
    const std::string& GetContentVersion() const;
    const std::string& GetContentUserData() const;
    Progress GetProgress(const std::string& itemId, ProcessType type);
    bool IsBusy(ProcessType type) const;
    std::list<std::string> GetPendingItems(ProcessType type) const;
    bool IsUpdateDownloaded() const;
    bool IsUpdateInProgress() const;
    bool IsItemInstalled(const std::string& itemId) const;
    bool IsDownloadingCompleted(const std::string& itemId) const;
    std::list<std::string> GetListOfDownloadedItems() const;
    const std::list<std::string>& GetListOfInstalledItems() const { return m_InstalledItems; }

    // Advances the downloader and the installer; saves the state when either changed.
    void Tick();
    // Whether the event taken from the queue is delivered; runs the update procedure's
    // reactions of the current update state.
    bool HandleEvent(const EventInfo& event);
    void LoadState(const pugi::xml_node& element);
    void SaveState(pugi::xml_node element) const;
    // Empties the downloader, both content lists and the installed list.
    void Reset();
    void PostEvent(const EventInfo& event);

    const std::string& GetUrl() const { return m_Url; }
    const ClientInfo& GetClientInfo() const { return m_ClientInfo; }
    const Folders& GetFolders() const { return m_Folders; }
    std::uint32_t GetMaxBlocksCount() const { return m_MaxBlocksCount; }
    int GetUpdateState() const { return m_UpdateContext.state; }
    const ContentManager& GetContentManager() const { return m_ContentManager; }
    ContentManager& GetContentManager() { return m_ContentManager; }
    ItemDownloader& GetDownloader() { return m_Downloader; }
    ItemInstaller& GetInstaller() { return m_Installer; }
    // Tick calls so far (for tests and diagnostics).
    std::uint64_t GetTickCount() const { return m_TickCount; }

private:
    void DownloadUpdatesInternal();
    bool FilterEvent(const EventInfo& event);

    struct UpdateContext {
        int state = UPDATE_IDLE;  // an UpdateState
    };

    DownloadManager* m_Owner;
    std::string m_Url;
    ClientInfo m_ClientInfo;
    Folders m_Folders;
    std::uint32_t m_MaxBlocksCount = 1;
    std::uint32_t m_Option = 0;
    ContentManager m_ContentManager;
    ItemDownloader m_Downloader;
    ItemInstaller m_Installer;
    std::list<std::string> m_InstalledItems;
    UpdateContext m_UpdateContext;
    std::uint64_t m_TickCount = 0;
};

}  // namespace downloadmgr
