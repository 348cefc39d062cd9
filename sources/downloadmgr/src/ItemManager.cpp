/*
 * Coordinates content lists, downloads and installation of items, and runs a full update as one
 * operation made of many item operations. Single items go through DownloadItem and InstallItem,
 * while DownloadUpdates and InstallUpdates start the two halves of an update. Tick drives the
 * downloader and installer, and the events they post come back through HandleEvent, where
 * FilterEvent advances m_UpdateContext.state from idle through downloading, downloaded and
 * installing back to idle. While an update is in progress, single item requests are refused.
 * Changes are written out through the owning DownloadManager.
 */
#include "downloadmgr/ItemManager.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "downloadmgr/DownloadManager.h"
#include "downloadmgr/Services.h"
#include "kosu/diag/logger.h"

namespace downloadmgr {

using namespace kosu::diag;
using kosu::filesystem::Path;

// The parts receive this manager while it is still being constructed, so their constructors may
// keep it but must not call it. The owner is held by plain pointer and has to outlive this object.
ItemManager::ItemManager(DownloadManager* owner) : m_Owner(owner), m_ContentManager(*this), m_Downloader(*this), m_Installer(*this) {}

void ItemManager::Init(const std::string& url, const ClientInfo& clientInfo, const Folders& folders,
                       std::uint32_t option, std::uint32_t maxBlocksCount) {
    m_Url = url;
    m_ClientInfo = clientInfo;
    m_Folders = folders;
    m_Option = option;
    // At least one block is always allowed: a passed 0 becomes 1.
    m_MaxBlocksCount = std::max<std::uint32_t>(maxBlocksCount, 1);
    m_ContentManager.Init();
    m_Downloader.Init(m_MaxBlocksCount, m_Folders.downloadFolder);
}

bool ItemManager::IsInitialized() const { return m_ContentManager.IsLoaded(); }

void ItemManager::CheckUpdates() { m_ContentManager.RequestContentVersion(); }

namespace {

// "(check value)" groups of a refusal, booleans as 1 or 0.
std::string Check(const char* text, long long value) { return std::string("(") + text + std::to_string(value) + ")"; }

// A download file or its resume state: 40 lower-case hexadecimal digits, maybe followed by
// ".fdstate" or ".fdstate_tmp".
bool IsDownloadLeftover(const std::string& name) {
    std::string stem = name;
    for (const char* suffix : {".fdstate_tmp", ".fdstate"})
        if (stem.size() > 40 && stem.ends_with(suffix)) {
            stem.resize(stem.size() - std::char_traits<char>::length(suffix));
            break;
        }
    return stem.size() == 40 &&
           std::all_of(stem.begin(), stem.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Downloads a single item from the current content list, outside any update. It is refused during
// an update, for an item that is already installed and for one the content manager does not report
// as available.
bool ItemManager::DownloadItem(const std::string& itemId) {
    const char* const where = "downloadmgr::ItemManager::DownloadItem";
    if (IsUpdateInProgress()) {
        KOSU_LOG(LL_WARNING, where).Write("Can't download item:") << itemId << Check("IsUpdateInProgress() = ", 1);
        return false;
    }
    if (IsItemInstalled(itemId)) {
        KOSU_LOG(LL_WARNING, where).Write("Can't download item:") << itemId << Check("IsItemInstalled(id) = ", 1);
        return false;
    }
    if (!m_ContentManager.IsItemAvailable(itemId, false)) {
        KOSU_LOG(LL_WARNING, where).Write("Can't download item:")
                << itemId << Check("m_ContentManager.IsItemAvailable(id, false) = ", 0);
        return false;
    }
    // The empty first list stands for having no earlier version, in contrast to an update, which
    // passes the current list and the new one.
    return m_Downloader.DownloadItem(itemId, ContentInfo(), m_ContentManager.GetContent());
}

// Only queues the installation; Tick performs it. The item must be fully downloaded.
bool ItemManager::InstallItem(const std::string& itemId) {
    const char* const where = "downloadmgr::ItemManager::InstallItem";
    if (IsUpdateInProgress()) {
        KOSU_LOG(LL_WARNING, where).Write("Can't install item:") << itemId << Check("IsUpdateInProgress() = ", 1);
        return false;
    }
    if (!m_Downloader.IsItemDownloaded(itemId)) {
        KOSU_LOG(LL_WARNING, where).Write("Can't install item:")
                << itemId << Check("m_Downloader.IsItemDownloaded(id) = ", 0);
        return false;
    }
    // With an empty old list the installer finds nothing to delete, so a single installation only
    // moves files in.
    return m_Installer.InstallItem(m_Downloader.FindItem(itemId), ContentInfo(), m_ContentManager.GetContent());
}

// Starts the download half of an update. It needs at least one installed item and no other
// download, installation or update under way. True means the update has begun, not that anything
// has been downloaded yet.
bool ItemManager::DownloadUpdates() {
    // All four conditions are evaluated up front so that a refusal logs every one of them, not
    // just the first that failed.
    bool downloading = m_Downloader.IsDownloading(), installing = m_Installer.IsInstalling();
    bool inProgress = IsUpdateInProgress(), none = m_InstalledItems.empty();
    if (downloading || installing || inProgress || none) {
        KOSU_LOG(LL_WARNING, "downloadmgr::ItemManager::DownloadUpdates").Write("Can't download updates")
                << Check("m_Downloader.IsDownloading() = ", downloading) << Check("m_Installer.IsInstalling() = ", installing)
                << Check("IsUpdateInProgress() = ", inProgress) << Check("m_InstalledItems.empty() = ", none);
        return false;
    }
    // Set before the new list is obtained, because FilterEvent continues the update on
    // MESSAGE_UPDATE_AVAILABLE only in this state.
    m_UpdateContext.state = UPDATE_DOWNLOADING;
    // With a cached new list the downloads start right away. Otherwise the list is requested, and
    // DownloadUpdatesInternal runs when the event about it arrives.
    if (m_ContentManager.LoadNewContentCache(true))
        DownloadUpdatesInternal();
    else
        m_ContentManager.RequestNewContentList();
    return true;
}

// Queues the update's downloads once both content lists are at hand. Reached directly from
// DownloadUpdates or later from FilterEvent.
void ItemManager::DownloadUpdatesInternal() {
    const ContentInfo& content = m_ContentManager.GetContent();
    const ContentInfo& newContent = m_ContentManager.GetNewContent();
    if (content.contentVersion == newContent.contentVersion) {
        KOSU_LOG(LL_INFO, "downloadmgr::ItemManager::DownloadUpdatesInternal").Write("Content versions are the same")
                << ("(content.contentVersion = " + content.contentVersion + ")")
                << ("(newContent.contentVersion = " + newContent.contentVersion + ")");
        return;
    }
    // Items that are downloaded but not yet installed are updated along with the installed ones,
    // since their files belong to the current list.
    std::list<std::string> ids = m_Downloader.GetCompletedItems();
    ids.insert(ids.end(), m_InstalledItems.begin(), m_InstalledItems.end());
    if (ids.empty()) {
        KOSU_LOG(LL_INFO, "downloadmgr::ItemManager::DownloadUpdatesInternal").Write("No items to update");
        m_ContentManager.ApplyNewContent();
        m_UpdateContext.state = UPDATE_IDLE;
        PostEvent({MESSAGE_INTERNAL_UPDATE_DOWNLOAD_COMPLETED, m_ContentManager.GetNewContent().contentVersion, "", ""});
        return;
    }
    // Posted before any item is queued, so the start of the update precedes the events of its
    // items.
    PostEvent({MESSAGE_INTERNAL_UPDATE_DOWNLOAD_STARTED, newContent.contentVersion, "", ""});
    for (const std::string& id : ids) m_Downloader.DownloadItem(id, content, newContent);
}

// Starts the install half of an update, allowed only once all downloads have finished. The new
// content list replaces the current one when the last item is installed, not here, except when
// there is nothing to do.
bool ItemManager::InstallUpdates() {
    const char* const where = "downloadmgr::ItemManager::InstallUpdates";
    if (m_UpdateContext.state != UPDATE_DOWNLOADED) {
        KOSU_LOG(LL_WARNING, where).Write("Can't install updates") << Check("m_UpdateContext.state = ", m_UpdateContext.state);
        return false;
    }
    const ContentInfo& content = m_ContentManager.GetContent();
    const ContentInfo& newContent = m_ContentManager.GetNewContent();
    if (content.contentVersion == newContent.contentVersion) {
        KOSU_LOG(LL_WARNING, where).Write("Content versions are the same")
                << ("(content.contentVersion = " + content.contentVersion + ")")
                << ("(newContent.contentVersion = " + newContent.contentVersion + ")");
        return false;
    }
    // Taken as a copy because the downloader loses an item as soon as the start of its
    // installation is handled.
    std::list<std::string> downloaded = m_Downloader.GetCompletedItems();
    std::vector<std::string> d(downloaded.begin(), downloaded.end()), installed(m_InstalledItems.begin(), m_InstalledItems.end());
    // std::set_difference needs both ranges sorted. With a, b and c installed and b and d
    // downloaded, rest becomes a and c.
    std::sort(d.begin(), d.end());
    std::sort(installed.begin(), installed.end());
    std::vector<std::string> rest;
    std::set_difference(installed.begin(), installed.end(), d.begin(), d.end(), std::back_inserter(rest));
    if (d.empty() && rest.empty()) {
        KOSU_LOG(LL_INFO, where).Write("No items to update or cleanup");
        m_ContentManager.ApplyNewContent();
        m_UpdateContext.state = UPDATE_IDLE;
        PostEvent({MESSAGE_INTERNAL_UPDATE_INSTALL_COMPLETED, m_ContentManager.GetNewContent().contentVersion, "", ""});
        return true;
    }
    // Set before anything is queued, so that FilterEvent treats the item events that follow as
    // part of the update.
    m_UpdateContext.state = UPDATE_INSTALLING;
    PostEvent({MESSAGE_INTERNAL_UPDATE_INSTALL_STARTED, newContent.contentVersion, "", ""});
    for (const std::string& id : d) m_Installer.InstallItem(m_Downloader.FindItem(id), content, newContent);
    // Installed items with no download in this update still go through the installer. Their record
    // has no files, so the only work is deleting what the new list dropped.
    for (const std::string& id : rest) {
        ItemDownloadInfo empty;
        empty.id = id;
        empty.version = newContent.contentVersion;
        m_Installer.InstallItem(empty, content, newContent);
    }
    return true;
}

// Refused during an update, which depends on its whole set of downloads; CancelAllDownloads is the
// way to stop one.
void ItemManager::CancelItemDownloading(const std::string& itemId, bool removeFiles) {
    if (IsUpdateInProgress()) {
        KOSU_LOG(LL_WARNING, "downloadmgr::ItemManager::CancelItemDownloading")
                .Write("Can't cancel item downloading while update in progress");
        return;
    }
    m_Downloader.CancelItem(itemId, removeFiles);
}

// Also permitted during an update, which it ends by returning the state to idle.
void ItemManager::CancelAllDownloads(bool removeFiles) {
    m_Downloader.CancelAll(removeFiles);
    m_UpdateContext.state = UPDATE_IDLE;
}

// Drops all downloads and then removes leftover files from the download folder. Refused while
// installing, because the installer moves its files out of that same folder.
bool ItemManager::Cleanup() {
    if (m_Installer.IsInstalling()) {
        KOSU_LOG(LL_WARNING, "downloadmgr::ItemManager::Cleanup").Write("Can't cleanup while installing");
        return false;
    }
    // Transfers are cancelled before the search so that none of them is still writing a file that
    // is about to be deleted.
    m_Downloader.CancelAll(true);
    // The download files are named by the digest of their address; the state and list files
    // beside them are kept.
    auto files = GetFileManager();
    // One failed deletion does not stop the loop; the rest are still tried and the result is
    // false.
    bool all = true;
    for (const auto& found : files->Search(m_Folders.downloadFolder, Path("*"), false, true))
        if (IsDownloadLeftover(found.path.GetFileName().GetUtf8()) && !files->DeleteFile(found.path)) all = false;
    return all;
}

std::uint64_t ItemManager::GetUpdatesSize() {
    return m_Downloader.GetUpdatesSize(m_InstalledItems, m_ContentManager.GetContent(), m_ContentManager.GetNewContent());
}

std::uint64_t ItemManager::GetItemSize(const std::string& itemId) const { return m_ContentManager.GetItemSize(itemId); }

std::list<Path> ItemManager::GetItemFiles(const std::string& itemId, bool fromNewList) const {
    return m_ContentManager.GetItemFiles(itemId, fromNewList);
}

const std::string& ItemManager::GetNewContentVersion() const { return m_ContentManager.GetNewContent().contentVersion; }
const std::string& ItemManager::GetNewContentUserData() const { return m_ContentManager.GetNewContent().userData; }
const std::string& ItemManager::GetContentVersion() const { return m_ContentManager.GetContent().contentVersion; }
const std::string& ItemManager::GetContentUserData() const { return m_ContentManager.GetContent().userData; }

// Fills in the counts and their ratio: 3 done of 4 gives 0.75. An unknown process type returns the
// default-constructed value.
Progress ItemManager::GetProgress(const std::string& itemId, ProcessType type) {
    Progress progress;
    if (type == PROCESS_DOWNLOAD)
        m_Downloader.GetProgress(itemId, progress.done, progress.total);
    else if (type == PROCESS_INSTALL)
        m_Installer.GetProgress(itemId, progress.done, progress.total);
    else
        return progress;
    // The total is 0 for an unknown item or an empty queue, and the ratio is then reported as 0
    // instead of dividing by zero.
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

// The state alone is not enough: there must also be installed items to update and a non-empty set
// of finished downloads.
bool ItemManager::IsUpdateDownloaded() const {
    return m_UpdateContext.state == UPDATE_DOWNLOADED && !m_InstalledItems.empty() && !m_Downloader.IsEmpty() &&
           m_Downloader.IsDownloadingCompleted();
}

// A downloaded update that has not been installed counts as in progress too, so single downloads
// and installations stay blocked until it is installed or cancelled.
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

// Gives both parts a turn and saves the state if either changed something. An installation error
// also counts as a change.
void ItemManager::Tick() {
    ++m_TickCount;
    bool downloaded = m_Downloader.Tick();
    bool installed = m_Installer.Tick();
    // Finished items stay in the installer until new work arrives, so the same id can be returned
    // on several ticks; the membership test keeps it in the list once.
    if (installed)
        for (const std::string& id : m_Installer.GetInstalledItems())
            if (!IsItemInstalled(id)) m_InstalledItems.push_back(id);
    if (downloaded || installed) m_Owner->SaveState();
}

// Returns whether the event should go further. The content manager sees it only if FilterEvent
// lets it through, while removal from the downloader and saving happen for filtered events as
// well.
bool ItemManager::HandleEvent(const EventInfo& event) {
    if (event.code == MESSAGE_INSTALL_STARTED) m_Downloader.RemoveItem(event.itemId);
    bool deliver = FilterEvent(event);
    // Saved after FilterEvent, so that a change of update state caused by this event is stored
    // with it.
    if (event.code == MESSAGE_DOWNLOAD_COMPLETED || event.code == ERROR_DOWNLOAD || event.code == MESSAGE_INSTALL_COMPLETED ||
        event.code == ERROR_INSTALL)
        m_Owner->SaveState();
    return deliver && m_ContentManager.HandleEvent(event);
}

// Moves the update state machine on and decides whether an event passes. Events of single items
// inside an update are swallowed, and internal update events are posted in their place.
bool ItemManager::FilterEvent(const EventInfo& event) {
    const int code = event.code;
    switch (m_UpdateContext.state) {
    // This depends on the item event codes forming one range from MESSAGE_DOWNLOAD_STARTED to
    // ERROR_INSTALL; a new code placed inside it is filtered too. Events carrying another content
    // version pass.
    case UPDATE_IDLE:
        // Item events of an update are the update's own; the client hears of the update as a whole.
        return !(code >= MESSAGE_DOWNLOAD_STARTED && code <= ERROR_INSTALL &&
                 event.contentVersion == m_ContentManager.GetNewContent().contentVersion);
    case UPDATE_DOWNLOADING:
        switch (code) {
        case MESSAGE_UPDATE_AVAILABLE:
            DownloadUpdatesInternal();
            return false;
        case MESSAGE_UPDATE_NOT_AVAILABLE:
            m_UpdateContext.state = UPDATE_IDLE;
            return true;
        case MESSAGE_DOWNLOAD_STARTED:
            return false;
        case MESSAGE_DOWNLOAD_COMPLETED:
            // Each finished item arrives here, but only the one that leaves the whole queue
            // complete moves the update on. With three items, the first two completions are just
            // swallowed.
            if (!m_Downloader.IsEmpty() && m_Downloader.IsDownloadingCompleted()) {
                m_UpdateContext.state = UPDATE_DOWNLOADED;
                PostEvent({MESSAGE_INTERNAL_UPDATE_DOWNLOAD_COMPLETED, event.contentVersion, "", ""});
            }
            return false;
        case ERROR_DOWNLOAD:
        case ERROR_NOT_ENOUGH_FREE_SPACE:
            // One failed item ends the whole update. Passing false keeps the files already fetched
            // on disk.
            m_Downloader.CancelAll(false);
            m_UpdateContext.state = UPDATE_IDLE;
            PostEvent({code == ERROR_DOWNLOAD ? MESSAGE_INTERNAL_UPDATE_DOWNLOAD_ERROR
                                              : MESSAGE_INTERNAL_UPDATE_NOT_ENOUGH_FREE_SPACE,
                       event.contentVersion, event.itemId, ""});
            return false;
        default:
            return true;
        }
    case UPDATE_INSTALLING:
        switch (code) {
        case MESSAGE_INSTALL_STARTED:
            return false;
        case MESSAGE_INSTALL_COMPLETED:
            // The content list is switched only after the last item is installed, so until then
            // GetContentVersion still names the old version.
            if (!m_Installer.IsEmpty() && m_Installer.IsInstallingCompleted()) {
                m_ContentManager.ApplyNewContent();
                m_UpdateContext.state = UPDATE_IDLE;
                PostEvent({MESSAGE_INTERNAL_UPDATE_INSTALL_COMPLETED, event.contentVersion, "", ""});
            }
            return false;
        case ERROR_INSTALL:
            // The first failure discards the rest of the queue. The new list is not applied, so
            // the current content version stays as it was.
            m_Installer.Reset();
            m_UpdateContext.state = UPDATE_IDLE;
            PostEvent({MESSAGE_INTERNAL_UPDATE_INSTALL_ERROR, event.contentVersion, event.itemId, ""});
            return false;
        default:
            return true;
        }
    // In the downloaded state nothing is filtered; the update waits there for InstallUpdates.
    default:
        return true;
    }
}

// Restores both queues before the update state, because the checks at the end ask them whether
// their work is complete. The content lists must already be loaded, since the new version is read
// from them.
void ItemManager::LoadState(const pugi::xml_node& element) {
    m_Downloader.ApplyState(element.child("downloader"));
    m_Installer.ApplyState(element.child("installer"));
    int state = element.attribute("update_state").as_int(UPDATE_IDLE);
    // A missing attribute or a value outside the known states is taken as idle.
    m_UpdateContext.state = state >= UPDATE_IDLE && state <= UPDATE_INSTALLING ? state : UPDATE_IDLE;
    // Ids are appended to the existing list, so loading expects it to be empty, as it is after
    // Reset.
    for (pugi::xml_node item : element.children("item")) m_InstalledItems.push_back(item.attribute("id").value());
    // An update whose items were complete when the program stopped goes on from here.
    const std::string& version = m_ContentManager.GetNewContent().contentVersion;
    // The completion event that would have advanced the state was not handled before the stop, so
    // one is posted again without an item id; FilterEvent then makes the usual transition.
    if (m_UpdateContext.state == UPDATE_DOWNLOADING && m_Downloader.IsDownloadingCompleted())
        PostEvent({MESSAGE_DOWNLOAD_COMPLETED, version, "", ""});
    if (m_UpdateContext.state == UPDATE_INSTALLING && m_Installer.IsInstallingCompleted())
        PostEvent({MESSAGE_INSTALL_COMPLETED, version, "", ""});
}

// Writes the same layout LoadState reads: a child element for each queue, the update state as an
// attribute and one "item" element per installed id.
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
