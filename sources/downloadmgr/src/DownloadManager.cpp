/*
 * Forwards a client's download and install requests to one item manager and carries the events
 * they cause back to the client's handler. Work moves forward when Update is called: it ticks the
 * item manager unless progress is stopped, takes one event from the queue, lets the item manager
 * see it, and then passes it on under its public code. The queue is guarded by a recursive mutex,
 * and PostEvent fills it. Init has to come before the requests that go through Guard, since those
 * are refused until the item manager is initialized. State is kept as an XML document, loaded at
 * the end of Init and written by SaveState and by the destructor.
 */
#include "downloadmgr/DownloadManager.h"

#include <iterator>

#include "downloadmgr/Services.h"
#include "kosu/diag/logger.h"

namespace downloadmgr {

using namespace kosu::diag;
using kosu::filesystem::Path;

namespace {
// The position in this table is the code, so entry 0 names code 0 and a new event code needs its
// name at the matching index. Inserting a name in the middle shifts all later ones.
const char* const kEventCodeNames[] = {
    "ERROR_UNKNOWN",
    "MESSAGE_CUR_CONTENT_LIST_LOADED",
    "ERROR_LOAD_CONTENT_LIST_CACHE",
    "ERROR_DOWNLOAD_CONTENT_LIST_CACHE",
    "ERROR_DOWNLOAD_CONTENT_LIST_CACHE_NOT_FOUND",
    "MESSAGE_UPDATE_AVAILABLE",
    "MESSAGE_UPDATE_NOT_AVAILABLE",
    "ERROR_DOWNLOAD_CONTENT_VERSION",
    "ERROR_DOWNLOAD_CONTENT_VERSION_TIMEOUT",
    "ERROR_PARSE_CONTENT_VERSION",
    "ERROR_DOWNLOAD_CONTENT_LIST",
    "ERROR_PARSE_CONTENT_LIST",
    "MESSAGE_DOWNLOAD_STARTED",
    "MESSAGE_DOWNLOAD_COMPLETED",
    "ERROR_DOWNLOAD",
    "ERROR_NOT_ENOUGH_FREE_SPACE",
    "MESSAGE_INSTALL_STARTED",
    "MESSAGE_INSTALL_COMPLETED",
    "MESSAGE_INSTALL_FILE",
    "ERROR_INSTALL",
    "MESSAGE_PROGRESS_STOPPED",
    "MESSAGE_PROGRESS_RESUMED",
    "MESSAGE_INTERNAL_CUR_CONTENT_LIST_DOWNLOADED",
    "MESSAGE_INTERNAL_NEW_CONTENT_LIST_DOWNLOADED",
    "MESSAGE_INTERNAL_UPDATE_DOWNLOAD_STARTED",
    "MESSAGE_INTERNAL_UPDATE_DOWNLOAD_COMPLETED",
    "MESSAGE_INTERNAL_UPDATE_DOWNLOAD_ERROR",
    "MESSAGE_INTERNAL_UPDATE_NOT_ENOUGH_FREE_SPACE",
    "MESSAGE_INTERNAL_UPDATE_INSTALL_STARTED",
    "MESSAGE_INTERNAL_UPDATE_INSTALL_COMPLETED",
    "MESSAGE_INTERNAL_UPDATE_INSTALL_ERROR",
};

// The public code an internal one is delivered as, and whether the item id is dropped;
// 0 for a code that is not translated.
struct Translation {
    int code;
    // Set for the three failure codes, so the handler gets those with an empty item id.
    bool clearItem;
};

// Update reads a result of 0 as "not translated", so no internal code can be mapped to a public
// code whose value is 0.
Translation Translate(int code) {
    switch (code) {
        case MESSAGE_INTERNAL_UPDATE_DOWNLOAD_STARTED: return {MESSAGE_DOWNLOAD_STARTED, false};
        case MESSAGE_INTERNAL_UPDATE_DOWNLOAD_COMPLETED: return {MESSAGE_DOWNLOAD_COMPLETED, false};
        case MESSAGE_INTERNAL_UPDATE_DOWNLOAD_ERROR: return {ERROR_DOWNLOAD, true};
        case MESSAGE_INTERNAL_UPDATE_NOT_ENOUGH_FREE_SPACE: return {ERROR_NOT_ENOUGH_FREE_SPACE, true};
        case MESSAGE_INTERNAL_UPDATE_INSTALL_STARTED: return {MESSAGE_INSTALL_STARTED, false};
        case MESSAGE_INTERNAL_UPDATE_INSTALL_COMPLETED: return {MESSAGE_INSTALL_COMPLETED, false};
        case MESSAGE_INTERNAL_UPDATE_INSTALL_ERROR: return {ERROR_INSTALL, true};
        default: return {0, false};
    }
}
}  // namespace

// Codes outside the table give an empty string instead of null, so the result can be printed
// without a check. With 31 names, 0 to 30 are valid and 31 gives "". The cast keeps the comparison
// signed.
const char* EventCodeName(int code) {
    if (code < 0 || code >= static_cast<int>(std::size(kEventCodeNames))) return "";
    return kEventCodeNames[code];
}

// Shared ownership matters here: Update passes the handler a pointer obtained from weak_from_this,
// which would be null for an object not held by a shared_ptr.
std::shared_ptr<IDownloadManager> CreateDownloadManager() { return std::make_shared<DownloadManager>(); }

DownloadManager::DownloadManager() : m_ItemManager(this) {}

// The state is written before the reset, while the item manager still has something to write. No
// lock is taken, so no other thread may still be using the object.
DownloadManager::~DownloadManager() {
    SaveStateUnlocked();
    m_ItemManager.Reset();
}

// Callers put this in front of && or in an if, so a false result logs the refused function's name
// and skips the forwarded call.
bool DownloadManager::Guard(const char* function) {
    if (IsInitialized()) return true;
    KOSU_LOG(LL_ERROR, function).Write("Not initialized");
    return false;
}

void DownloadManager::SetEventHandler(std::shared_ptr<EventHandler> handler) { m_Handler = std::move(handler); }

// Delivers at most one event per call. The result says whether more are waiting, so a caller can
// repeat the call until it returns false to drain the queue.
bool DownloadManager::Update() {
    // Stopping halts only the ticking. Queued events still go out below, including the one that
    // announces the stop.
    if (!m_Stopped) m_ItemManager.Tick();
    EventInfo event;
    bool taken = false;
    {
        // The lock covers just the removal from the queue. Holding it during the handler call
        // would block other threads in PostEvent for as long as the handler runs.
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (!m_Events.empty()) {
            event = std::move(m_Events.front());
            m_Events.pop_front();
            taken = true;
        }
    }
    if (taken) {
        // The item manager has to see the event before translation, while it still carries the
        // internal code. Its answer decides delivery for untranslated codes only; a translated
        // event is delivered regardless.
        bool deliver = m_ItemManager.HandleEvent(event);
        Translation translation = Translate(event.code);
        if (translation.code != 0) {
            event.code = translation.code;
            // For example, MESSAGE_INTERNAL_UPDATE_DOWNLOAD_ERROR for item "a" reaches the handler
            // as ERROR_DOWNLOAD with an empty id, while the matching started event keeps "a".
            if (translation.clearItem) event.itemId.clear();
            deliver = true;
        }
        // The handler may replace itself while it runs.
        if (deliver)
            if (std::shared_ptr<EventHandler> handler = m_Handler)
                handler->OnEvent(weak_from_this().lock(), event.code, event.contentVersion, event.itemId,
                                 event.attribute);
    }
    // The queue is examined again under the lock because the item manager or the handler may have
    // posted events since the removal above.
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return !m_Events.empty();
}

// A folder that can't be created is logged and does not stop initialization. The order below
// matters: the state path must be set before LoadState reads it, and the item manager is reset
// before it is set up again.
void DownloadManager::Init(const std::string& url, const ClientInfo& clientInfo, const Folders& folders,
                           unsigned maxBlocksCount) {
    auto files = GetFileManager();
    for (const Path* folder : {&folders.downloadFolder, &folders.installFolder, &folders.cacheFolder})
        if (!files->CreateDirs(*folder))
            KOSU_LOG(LL_ERROR, "downloadmgr::DownloadManager::Init").Write("Can't create") << folder->GetUtf8();
    m_State.SetPath(folders.downloadFolder.Join("config.xml"));
    m_ItemManager.Reset();
    KOSU_LOG(LL_INFO, "downloadmgr::DownloadManager::Init")
        .Group("_url", url)
        .Group("_clientInfo.clientName", clientInfo.clientName)
        .Group("_clientInfo.clientLocale", clientInfo.clientLocale)
        .Group("_clientInfo.clientVersion", clientInfo.clientVersion);
    m_ItemManager.Init(url, clientInfo, folders, m_Option, maxBlocksCount);
    // Comes last because applying saved downloads checks their temporary files against the
    // configured download folder, which must be known by then.
    LoadState();
}

bool DownloadManager::IsInitialized() { return m_ItemManager.IsInitialized(); }

bool DownloadManager::DownloadItem(const std::string& itemId) {
    return Guard("downloadmgr::DownloadManager::DownloadItem") && m_ItemManager.DownloadItem(itemId);
}

bool DownloadManager::InstallItem(const std::string& itemId) {
    return Guard("downloadmgr::DownloadManager::InstallItem") && m_ItemManager.InstallItem(itemId);
}

void DownloadManager::CheckUpdates() {
    if (Guard("downloadmgr::DownloadManager::CheckUpdates")) m_ItemManager.CheckUpdates();
}

// Unlike its neighbours, this returns false without logging when the manager is not initialized.
bool DownloadManager::DownloadUpdates() { return IsInitialized() && m_ItemManager.DownloadUpdates(); }

bool DownloadManager::InstallUpdates() {
    return Guard("downloadmgr::DownloadManager::InstallUpdates") && m_ItemManager.InstallUpdates();
}

const std::string& DownloadManager::GetNewContentVersion() { return m_ItemManager.GetNewContentVersion(); }
const std::string& DownloadManager::GetNewContentUserData() { return m_ItemManager.GetNewContentUserData(); }
const std::string& DownloadManager::GetContentVersion() { return m_ItemManager.GetContentVersion(); }
const std::string& DownloadManager::GetContentUserData() { return m_ItemManager.GetContentUserData(); }

// A result of 0 can mean either nothing to download or a manager that is not initialized; the log
// tells the two apart.
std::uint64_t DownloadManager::GetUpdatesSize() {
    return Guard("downloadmgr::DownloadManager::GetUpdatesSize") ? m_ItemManager.GetUpdatesSize() : 0;
}

std::uint64_t DownloadManager::GetItemSize(const std::string& itemId) {
    KOSU_CHECK(m_ItemManager.IsInitialized(), "downloadmgr::DownloadManager::GetItemSize",
               "Can't work while not initialized");
    return m_ItemManager.GetItemSize(itemId);
}

// Only sets the flag that Update tests and queues a notice. It cancels nothing, and the handler
// hears of it during a later Update.
void DownloadManager::StopProgress() {
    m_Stopped = true;
    PostEvent(EventInfo{MESSAGE_PROGRESS_STOPPED, {}, {}, {}});
}

void DownloadManager::ResumeProgress() {
    m_Stopped = false;
    PostEvent(EventInfo{MESSAGE_PROGRESS_RESUMED, {}, {}, {}});
}

bool DownloadManager::Cleanup() { return Guard("downloadmgr::DownloadManager::Cleanup") && m_ItemManager.Cleanup(); }

void DownloadManager::CancelItemDownloading(const std::string& itemId, bool removeFiles) {
    if (Guard("downloadmgr::DownloadManager::CancelItemDownloading"))
        m_ItemManager.CancelItemDownloading(itemId, removeFiles);
}

void DownloadManager::CancelAllDownloads(bool removeFiles) {
    if (Guard("downloadmgr::DownloadManager::CancelAllDownloads")) m_ItemManager.CancelAllDownloads(removeFiles);
}

// Returns a reference to the member, so a caller can change the option through it without
// SetOption.
std::uint32_t& DownloadManager::GetOption() { return m_Option; }

void DownloadManager::SetOption(const std::uint32_t& option) { m_Option = option; }

bool DownloadManager::IsUpdateDownloaded() { return m_ItemManager.IsUpdateDownloaded(); }

bool DownloadManager::IsBusy(ProcessType type) { return m_ItemManager.IsBusy(type); }

std::list<std::string> DownloadManager::GetPendingItems(ProcessType type) { return m_ItemManager.GetPendingItems(type); }

Progress DownloadManager::GetProgress(const std::string& itemId, ProcessType type) {
    return m_ItemManager.GetProgress(itemId, type);
}

bool DownloadManager::IsUpdateInProgress() { return m_ItemManager.IsUpdateInProgress(); }

bool DownloadManager::IsItemInstalled(const std::string& itemId) { return m_ItemManager.IsItemInstalled(itemId); }

std::list<std::string> DownloadManager::GetListOfDownloadedItems() {
    if (!Guard("downloadmgr::DownloadManager::GetListOfDownloadedItems")) return {};
    return m_ItemManager.GetListOfDownloadedItems();
}

std::list<std::string> DownloadManager::GetListOfInstalledItems() {
    if (!Guard("downloadmgr::DownloadManager::GetListOfInstalledItems")) return {};
    return m_ItemManager.GetListOfInstalledItems();
}

bool DownloadManager::IsDownloadingCompleted(const std::string& itemId) {
    return Guard("downloadmgr::DownloadManager::IsDownloadingCompleted") && m_ItemManager.IsDownloadingCompleted(itemId);
}

std::list<Path> DownloadManager::GetItemFiles(const std::string& itemId, bool fromNewList) {
    return m_ItemManager.GetItemFiles(itemId, fromNewList);
}

// Events are appended at the back and taken from the front, so they arrive in posting order. The
// handler is never called from here.
void DownloadManager::PostEvent(const EventInfo& event) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Events.push_back(event);
}

void DownloadManager::SaveState() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    SaveStateUnlocked();
}

// The caller holds m_Mutex, except in the destructor. The node names config and item_manager must
// match those LoadState looks up.
void DownloadManager::SaveStateUnlocked() {
    pugi::xml_document document;
    m_ItemManager.SaveState(document.append_child("config").append_child("item_manager"));
    m_State.Save(document);
}

// If nothing was loaded, child() gives an empty node rather than failing, so the item manager is
// handed a node without children or attributes.
void DownloadManager::LoadState() {
    pugi::xml_document document;
    m_State.Load(document);
    m_ItemManager.LoadState(document.child("config").child("item_manager"));
}

}  // namespace downloadmgr
