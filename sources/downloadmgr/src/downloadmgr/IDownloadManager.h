// What a client of the content download manager sees: the events it reports, the handler that
// receives them, the settings of Init, progress figures and the manager's interface.
// Every operation is called on the owner's thread; events reach the handler on that thread,
// inside Update.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "kosu/filesystem/path.h"

namespace downloadmgr {

// Codes 24 to 30 are internal: Update hands them to the handler as public codes.
enum EventCode : int {
    ERROR_UNKNOWN = 0,
    MESSAGE_CUR_CONTENT_LIST_LOADED = 1,
    ERROR_LOAD_CONTENT_LIST_CACHE = 2,
    ERROR_DOWNLOAD_CONTENT_LIST_CACHE = 3,
    ERROR_DOWNLOAD_CONTENT_LIST_CACHE_NOT_FOUND = 4,
    MESSAGE_UPDATE_AVAILABLE = 5,
    MESSAGE_UPDATE_NOT_AVAILABLE = 6,
    ERROR_DOWNLOAD_CONTENT_VERSION = 7,
    ERROR_DOWNLOAD_CONTENT_VERSION_TIMEOUT = 8,
    ERROR_PARSE_CONTENT_VERSION = 9,
    ERROR_DOWNLOAD_CONTENT_LIST = 10,
    ERROR_PARSE_CONTENT_LIST = 11,
    MESSAGE_DOWNLOAD_STARTED = 12,
    MESSAGE_DOWNLOAD_COMPLETED = 13,
    ERROR_DOWNLOAD = 14,
    ERROR_NOT_ENOUGH_FREE_SPACE = 15,
    MESSAGE_INSTALL_STARTED = 16,
    MESSAGE_INSTALL_COMPLETED = 17,
    MESSAGE_INSTALL_FILE = 18,
    ERROR_INSTALL = 19,
    MESSAGE_PROGRESS_STOPPED = 20,
    MESSAGE_PROGRESS_RESUMED = 21,
    MESSAGE_INTERNAL_CUR_CONTENT_LIST_DOWNLOADED = 22,
    MESSAGE_INTERNAL_NEW_CONTENT_LIST_DOWNLOADED = 23,
    MESSAGE_INTERNAL_UPDATE_DOWNLOAD_STARTED = 24,
    MESSAGE_INTERNAL_UPDATE_DOWNLOAD_COMPLETED = 25,
    MESSAGE_INTERNAL_UPDATE_DOWNLOAD_ERROR = 26,
    MESSAGE_INTERNAL_UPDATE_NOT_ENOUGH_FREE_SPACE = 27,
    MESSAGE_INTERNAL_UPDATE_INSTALL_STARTED = 28,
    MESSAGE_INTERNAL_UPDATE_INSTALL_COMPLETED = 29,
    MESSAGE_INTERNAL_UPDATE_INSTALL_ERROR = 30,
};

// The enumerator's name, "" for a code outside 0 to 30.
const char* EventCodeName(int code);

// One event, queued and passed by value.
struct EventInfo {
    int code = ERROR_UNKNOWN;        // an EventCode
    std::string contentVersion;      // the content list version it refers to; may be empty
    std::string itemId;              // for MESSAGE_INSTALL_FILE: the installed file's path
    std::string attribute;           // for MESSAGE_INSTALL_FILE: the file's "attr" text, else empty
};

class IDownloadManager;

class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void OnEvent(std::shared_ptr<IDownloadManager> manager, int code, const std::string& contentVersion,
                         const std::string& itemId, const std::string& attribute) = 0;
};

// They form the content list file names.
struct ClientInfo {
    std::string clientName;
    std::string clientLocale;
    std::string clientVersion;
};

struct Folders {
    kosu::filesystem::Path downloadFolder;  // state file, new-list cache, downloaded temporary files
    kosu::filesystem::Path installFolder;   // installed item files
    kosu::filesystem::Path cacheFolder;     // current-list cache file
};

enum ProcessType : int {
    PROCESS_DOWNLOAD = 0,  // the item downloader
    PROCESS_INSTALL = 1,   // the item installer
};

struct Progress {
    float progress = 0.0f;    // done / total; 0 when total is 0
    std::uint64_t done = 0;   // bytes for the downloader, files for the installer
    std::uint64_t total = 0;
};

class IDownloadManager {
public:
    virtual ~IDownloadManager() = default;
    virtual void SetEventHandler(std::shared_ptr<EventHandler> handler) = 0;
    // The pump: at most one event per call; true when more events wait.
    virtual bool Update() = 0;
    virtual void Init(const std::string& url, const ClientInfo& clientInfo, const Folders& folders,
                      unsigned maxBlocksCount) = 0;
    // True once a current content list is loaded.
    virtual bool IsInitialized() = 0;
    virtual bool DownloadItem(const std::string& itemId) = 0;
    virtual bool InstallItem(const std::string& itemId) = 0;
    virtual void CheckUpdates() = 0;
    virtual bool DownloadUpdates() = 0;
    virtual bool InstallUpdates() = 0;
    virtual const std::string& GetNewContentVersion() = 0;
    virtual const std::string& GetNewContentUserData() = 0;
    virtual const std::string& GetContentVersion() = 0;
    virtual const std::string& GetContentUserData() = 0;
    virtual std::uint64_t GetUpdatesSize() = 0;
    virtual std::uint64_t GetItemSize(const std::string& itemId) = 0;
    virtual void StopProgress() = 0;
    virtual void ResumeProgress() = 0;
    virtual bool Cleanup() = 0;
    virtual void CancelItemDownloading(const std::string& itemId, bool removeFiles) = 0;
    virtual void CancelAllDownloads(bool removeFiles) = 0;
    virtual std::uint32_t& GetOption() = 0;
    virtual void SetOption(const std::uint32_t& option) = 0;
    virtual bool IsUpdateDownloaded() = 0;
    virtual bool IsBusy(ProcessType type) = 0;
    virtual std::list<std::string> GetPendingItems(ProcessType type) = 0;
    // An empty id: all items.
    virtual Progress GetProgress(const std::string& itemId, ProcessType type) = 0;
    virtual bool IsUpdateInProgress() = 0;
    virtual bool IsItemInstalled(const std::string& itemId) = 0;
    virtual std::list<std::string> GetListOfDownloadedItems() = 0;
    virtual std::list<std::string> GetListOfInstalledItems() = 0;
    virtual bool IsDownloadingCompleted(const std::string& itemId) = 0;
    // Target paths relative to the install folder; empty for an unknown id.
    virtual std::list<kosu::filesystem::Path> GetItemFiles(const std::string& itemId, bool fromNewList) = 0;
};

// A new content download manager; the platform entry hands these out.
std::shared_ptr<IDownloadManager> CreateDownloadManager();

}  // namespace downloadmgr
