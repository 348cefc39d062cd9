// The content download manager: the single entry point of the content download library.
// It keeps the content lists, downloads and installs items and updates through its item
// manager, keeps its progress in a state file, and reports what happens as events.
//
// Threads: the owner's thread calls every operation and Update, and the handler runs there,
// inside Update. PostEvent may be called from any thread; the queue is the hand-over point.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "downloadmgr/IDownloadManager.h"
#include "downloadmgr/ItemManager.h"
#include "downloadmgr/State.h"
#include "netlib/http.h"

namespace downloadmgr {

class DownloadManager : public IDownloadManager, public std::enable_shared_from_this<DownloadManager> {
public:
    DownloadManager();
    // Saves the state file first.
    ~DownloadManager() override;
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    void SetEventHandler(std::shared_ptr<EventHandler> handler) override;
    bool Update() override;
    void Init(const std::string& url, const ClientInfo& clientInfo, const Folders& folders,
              unsigned maxBlocksCount) override;
    bool IsInitialized() override;
    bool DownloadItem(const std::string& itemId) override;
    bool InstallItem(const std::string& itemId) override;
    void CheckUpdates() override;
    bool DownloadUpdates() override;
    bool InstallUpdates() override;
    const std::string& GetNewContentVersion() override;
    const std::string& GetNewContentUserData() override;
    const std::string& GetContentVersion() override;
    const std::string& GetContentUserData() override;
    std::uint64_t GetUpdatesSize() override;
    std::uint64_t GetItemSize(const std::string& itemId) override;
    void StopProgress() override;
    void ResumeProgress() override;
    bool Cleanup() override;
    void CancelItemDownloading(const std::string& itemId, bool removeFiles) override;
    void CancelAllDownloads(bool removeFiles) override;
    std::uint32_t& GetOption() override;
    void SetOption(const std::uint32_t& option) override;
    bool IsUpdateDownloaded() override;
    bool IsBusy(ProcessType type) override;
    std::list<std::string> GetPendingItems(ProcessType type) override;
    Progress GetProgress(const std::string& itemId, ProcessType type) override;
    bool IsUpdateInProgress() override;
    bool IsItemInstalled(const std::string& itemId) override;
    std::list<std::string> GetListOfDownloadedItems() override;
    std::list<std::string> GetListOfInstalledItems() override;
    bool IsDownloadingCompleted(const std::string& itemId) override;
    std::list<kosu::filesystem::Path> GetItemFiles(const std::string& itemId, bool fromNewList) override;

    // Appends a copy to the queue; never waits for delivery. Any thread.
    void PostEvent(const EventInfo& event);
    // Writes the state file under the queue's mutex.
    void SaveState();

    const ItemManager& GetItemManager() const { return m_ItemManager; }
    ItemManager& GetItemManager() { return m_ItemManager; }
    const State& GetState() const { return m_State; }

    // The content list's session, "ContentListManager"; empty without a platform entry.
    const std::shared_ptr<netlib::IHttpSession>& GetContentListSession() const {
        return m_ItemManager.GetContentManager().GetSession();
    }

private:
    // Logs "Not initialized" under the operation's name when the manager is not initialised.
    bool Guard(const char* function);
    void SaveStateUnlocked();
    void LoadState();

    bool m_Stopped = false;
    std::recursive_mutex m_Mutex;
    std::deque<EventInfo> m_Events;
    std::shared_ptr<EventHandler> m_Handler;
    ItemManager m_ItemManager;
    std::uint32_t m_Option = 0;
    State m_State;
};

}  // namespace downloadmgr
