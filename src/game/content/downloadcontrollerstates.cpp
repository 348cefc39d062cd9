/*
 * Carries out the four stages of content work on the shared download manager: waiting for it to
 * initialise, updating the content, fetching a required list of packs, and downloading others in
 * the background. Manager events arrive in OnEvent and the regular polling happens in Tick. A
 * state reports its end through m_Finished and its failure through an error text, and does not
 * switch to another state itself. Results go back through the controller, which builds pack paths,
 * registers packs and holds the pending list.
 */
#include "src/game/content/downloadcontrollerstates.h"

#include <algorithm>

#include "engine/core/timesystem.h"
#include "kosu/entry.h"
#include "src/game/base/debugtrace.h"
#include "src/game/content/downloadcontroller.h"

namespace game {

using downloadmgr::PROCESS_DOWNLOAD;
using kosu::filesystem::Path;

namespace {

const char* const kTag = "DownloadController";

void Trace(const std::string& text) { DebugTrace(kTag, text.c_str()); }

// The extension is compared without a dot and exactly. Files of an item that fail this test are
// neither registered nor put on the list of packs to keep.
bool IsPackFile(const Path& path) { return path.GetExtension().GetUtf8() == "pkg"; }

}  // namespace


void DownloadControllerState::OnEnter(const std::weak_ptr<DownloadControllerState>& previous) {
    // Overrides call this before their own work. Done afterwards, the reset would undo an
    // m_Finished that StartDownloads sets at once when nothing is left to fetch.
    m_Finished = false;
    std::shared_ptr<DownloadControllerState> self = m_Controller.GetState(GetId());
    Trace(std::string("State transfer from '") + GetStateName(previous.lock()) + "' to '" + GetStateName(self) + "'");
}

void DownloadControllerState::ClearError() {
    m_HasError = false;
    m_ErrorMessage.clear();
}

void DownloadControllerState::SetError(const wchar_t* text) {
    // The text must not be empty: the controller's RetryAfterError takes an empty message as "no
    // error".
    m_HasError = true;
    m_ErrorMessage = text;
}

const char* DownloadControllerState::GetStateName(const std::shared_ptr<DownloadControllerState>& state) {
    // A null state counts as id 0 and gets the empty name, so the traces work without a current
    // state.
    switch (state ? state->GetId() : 0) {
    case 1: return "Initialization";
    case 2: return "Updating content";
    case 3: return "Getting required packs";
    case 4: return "Background work";
    default: return "";
    }
}

std::shared_ptr<downloadmgr::IDownloadManager> DownloadControllerState::Manager() {
    // The manager is asked for on each use and may be null, so callers have to check it.
    std::shared_ptr<kosu::Entry> entry = kosu::GetKosu();
    return entry ? entry->GetDownloadManager(true) : nullptr;
}


void DCInitializationState::Tick() {
    auto manager = Manager();
    if (manager && manager->IsInitialized()) {
        m_Finished = true;
        return;
    }
    // The 21st failure is the one that raises the error; the first 20 are only counted.
    // Initialisation is tested above, so a manager that comes up late still ends the state
    // normally.
    if (!m_HasError && m_FailCount > 20) SetError(L"Content downloading server is unavailable");
}

void DCInitializationState::OnEvent(int code, const std::string&) {
    switch (code) {
    case downloadmgr::ERROR_LOAD_CONTENT_LIST_CACHE:
        Trace("Loading of content list cache is failed");
        ++m_FailCount;
        break;
    case downloadmgr::ERROR_DOWNLOAD_CONTENT_LIST_CACHE:
        Trace("Downloading of content list cache is failed");
        ++m_FailCount;
        break;
    case downloadmgr::ERROR_DOWNLOAD_CONTENT_LIST_CACHE_NOT_FOUND:
        Trace("Downloading of content list cache is failed (not found)");
        // "Not found" jumps straight past the limit of 20, so the next Tick reports the error
        // without waiting for more failures.
        m_FailCount = 21;
        break;
    default:
        break;
    }
}

void DCInitializationState::ClearError() {
    DownloadControllerState::ClearError();
    // If the count stayed above 20, the next Tick would raise the same error again.
    m_FailCount = 0;
}


void DCUpdateContentState::OnEnter(const std::weak_ptr<DownloadControllerState>& previous) {
    DownloadControllerState::OnEnter(previous);
    // The state object is reused, and a leftover m_InstallDone would let the next Tick finish
    // before anything was checked. The flags are reset ahead of CheckUpdates so that an answer
    // arriving during that call is not lost.
    m_InstallDone = false;
    m_Answered = false;
    if (auto manager = Manager()) manager->CheckUpdates();
}

void DCUpdateContentState::OnEvent(int code, const std::string& itemId) {
    auto manager = Manager();
    if (!manager) return;
    // These codes concern the update check itself and count whatever the item id is. Download and
    // install results are sorted out further down, after the item id test.
    switch (code) {
    case downloadmgr::MESSAGE_UPDATE_AVAILABLE:
        m_Answered = true;
        if (manager->IsUpdateDownloaded()) {
            manager->InstallUpdates();
        } else {
            // The cancel comes before the request, so that it cannot hit the update's own
            // downloads.
            manager->CancelAllDownloads(false);
            manager->DownloadUpdates();
        }
        return;
    case downloadmgr::MESSAGE_UPDATE_NOT_AVAILABLE:
        m_Answered = true;
        m_Finished = true;
        return;
    case downloadmgr::ERROR_DOWNLOAD_CONTENT_VERSION: SetError(L"Content updating error (code=1003)"); return;
    case downloadmgr::ERROR_DOWNLOAD_CONTENT_VERSION_TIMEOUT: SetError(L"Content updating error (code=1007)"); return;
    case downloadmgr::ERROR_PARSE_CONTENT_VERSION: SetError(L"Content updating error (code=1004)"); return;
    case downloadmgr::ERROR_DOWNLOAD_CONTENT_LIST: SetError(L"Content updating error (code=1005)"); return;
    case downloadmgr::ERROR_PARSE_CONTENT_LIST: SetError(L"Content updating error (code=1006)"); return;
    default: break;
    }
    // Only events of the whole update (no item id) count.
    if (!itemId.empty()) return;
    switch (code) {
    case downloadmgr::MESSAGE_DOWNLOAD_COMPLETED: manager->InstallUpdates(); break;
    case downloadmgr::ERROR_DOWNLOAD: SetError(L"Content updating error (code=1101)"); break;
    case downloadmgr::ERROR_NOT_ENOUGH_FREE_SPACE: SetError(L"Content updating error (code=1103)"); break;
    // Only a flag is set here; removing stale packs and finishing are left to the next Tick.
    case downloadmgr::MESSAGE_INSTALL_COMPLETED: m_InstallDone = true; break;
    case downloadmgr::ERROR_INSTALL: SetError(L"Content updating error (code=1102)"); break;
    default: break;
    }
}

void DCUpdateContentState::Tick() {
    if (!m_InstallDone) return;
    CleanupStalePacks();
    m_Finished = true;
}

void DCUpdateContentState::ClearError() {
    DownloadControllerState::ClearError();
    // m_Answered is kept on purpose, as Retry needs it to choose where to resume.
    m_InstallDone = false;
}

void DCUpdateContentState::Retry() {
    auto manager = Manager();
    if (!manager) return;
    // Once the check has been answered there is no need to repeat it, so an error such as 1101
    // resumes at the download. An error that came before any answer starts again with the check.
    if (m_Answered)
        manager->DownloadUpdates();
    else
        manager->CheckUpdates();
}

bool DCUpdateContentState::IsDownloading() const {
    if (m_InstallDone) return false;
    auto manager = Manager();
    return manager && manager->IsBusy(PROCESS_DOWNLOAD);
}

downloadmgr::Progress DCUpdateContentState::GetProgress() const {
    auto manager = Manager();
    return manager ? manager->GetProgress("", PROCESS_DOWNLOAD) : downloadmgr::Progress();
}

void DCUpdateContentState::CleanupStalePacks() {
    auto manager = Manager();
    // Going on without a manager would pass an empty list, and DeleteStalePacks would then remove
    // every pack it finds.
    if (!manager) return;
    std::list<Path> keep;
    for (const std::string& id : manager->GetListOfInstalledItems())
        for (const Path& file : manager->GetItemFiles(id, false))
            if (IsPackFile(file)) keep.push_back(m_Controller.GetPackPath(file));
    m_Controller.DeleteStalePacks(keep);
}


void DCGetRequiredPacksState::OnEnter(const std::weak_ptr<DownloadControllerState>& previous) {
    DownloadControllerState::OnEnter(previous);
    StartDownloads();
}

void DCGetRequiredPacksState::StartDownloads() {
    auto manager = Manager();
    if (!manager) return;
    // Earlier downloads are dropped first; cancelling after the loop would hit the packs just
    // requested.
    manager->CancelAllDownloads(false);
    m_AllInstalled = true;
    m_InstallStarted = false;
    for (const std::string& pack : m_Packs) {
        // With one pack installed, one downloaded and one missing, only the missing one is
        // requested. The downloaded one waits for Tick to install it.
        if (manager->IsItemInstalled(pack)) continue;
        m_AllInstalled = false;
        if (!manager->IsDownloadingCompleted(pack)) manager->DownloadItem(pack);
    }
    // This also covers an empty pack list: the loop leaves the flag true and the state finishes on
    // entry.
    if (m_AllInstalled) {
        RegisterPacks();
        m_Finished = true;
    }
}

void DCGetRequiredPacksState::Tick() {
    // After success this keeps the packs from being registered twice. After an error it holds
    // everything still until the error is cleared.
    if (m_AllInstalled || m_HasError) return;
    auto manager = Manager();
    if (!manager) return;
    bool ready = std::all_of(m_Packs.begin(), m_Packs.end(), [&](const std::string& pack) {
        return manager->IsDownloadingCompleted(pack) || manager->IsItemInstalled(pack);
    });
    // Installation waits until every pack is downloaded or already installed, so one slow pack
    // holds back the rest. m_InstallStarted keeps later Ticks from asking for the same installs
    // again.
    if (ready && !m_InstallStarted) {
        for (const std::string& pack : m_Packs)
            if (!manager->IsItemInstalled(pack)) manager->InstallItem(pack);
        m_InstallStarted = true;
    }
    // The installed state is asked for again after the requests, so installs that complete at once
    // are noticed in the same Tick.
    m_AllInstalled = std::all_of(m_Packs.begin(), m_Packs.end(),
                                 [&](const std::string& pack) { return manager->IsItemInstalled(pack); });
    if (m_AllInstalled) {
        RegisterPacks();
        m_Finished = true;
    }
}

void DCGetRequiredPacksState::OnEvent(int code, const std::string& itemId) {
    auto manager = Manager();
    switch (code) {
    case downloadmgr::ERROR_DOWNLOAD:
        Trace("Item downloading error - " + itemId);
        // One failed download stops the others too, as the list is useful only when complete. The
        // error is set even without a manager.
        if (manager) manager->CancelAllDownloads(false);
        SetError(L"Content downloading error (code=1007)");
        break;
    case downloadmgr::ERROR_INSTALL:
        Trace("Item installation error - " + itemId);
        SetError(L"Content downloading error (code=1008)");
        break;
    case downloadmgr::ERROR_NOT_ENOUGH_FREE_SPACE:
        Trace("Not enough free space error - " + itemId);
        if (manager) manager->CancelAllDownloads(false);
        SetError(L"Content downloading error: Not enough free space");
        break;
    default:
        break;
    }
}

bool DCGetRequiredPacksState::IsDownloading() const {
    if (m_AllInstalled) return false;
    // The installing phase counts as downloading, although the manager may have no download
    // running by then.
    if (m_InstallStarted) return true;
    auto manager = Manager();
    return manager && manager->IsBusy(PROCESS_DOWNLOAD);
}

downloadmgr::Progress DCGetRequiredPacksState::GetProgress() const {
    auto manager = Manager();
    return manager ? manager->GetProgress("", PROCESS_DOWNLOAD) : downloadmgr::Progress();
}

void DCGetRequiredPacksState::RegisterPacks() {
    auto manager = Manager();
    if (!manager) return;
    for (const std::string& pack : m_Packs)
        for (const Path& file : manager->GetItemFiles(pack, false))
            if (IsPackFile(file)) m_Controller.RegisterPackFile(m_Controller.GetPackPath(file));
}


void DCBackgroundWorkState::SetPacks(const std::list<std::string>& packs) {
    m_Entries.clear();
    for (const std::string& pack : packs) m_Entries.push_back({pack, false});
}

void DCBackgroundWorkState::OnEnter(const std::weak_ptr<DownloadControllerState>& previous) {
    DownloadControllerState::OnEnter(previous);
    m_LastCheck.reset();
    // Packs the controller already lists need no more work here.
    m_Entries.remove_if([&](const Entry& e) { return m_Controller.HasPack(e.packId); });
    // OnLeave cancels the downloads, so on the way back in each remaining pack has to be requested
    // again.
    for (Entry& e : m_Entries) e.requested = false;
}

void DCBackgroundWorkState::OnLeave(const std::weak_ptr<DownloadControllerState>&) {
    if (auto manager = Manager()) manager->CancelAllDownloads(false);
    // The exit reason lasts only until the state is left, so it has to be read before then.
    m_ExitReason = EXIT_NONE;
}

void DCBackgroundWorkState::Tick() {
    auto manager = Manager();
    if (!manager) return;
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        if (!manager->IsItemInstalled(it->packId)) {
            ++it;
            continue;
        }
        m_Controller.AddPack(it->packId);
        // erase returns the following entry, so the iterator is advanced by hand only for packs
        // that stay.
        it = m_Entries.erase(it);
    }
    for (Entry& e : m_Entries) {
        if (manager->IsDownloadingCompleted(e.packId)) {
            // A finished download is installed here and moves to the pending list in a later Tick,
            // when the loop above finds it installed.
            manager->InstallItem(e.packId);
        } else if (!e.requested) {
            manager->DownloadItem(e.packId);
            // Without this mark each Tick would request the same download again.
            e.requested = true;
        }
    }
    // A single pending pack is enough to end the background work. Entries not yet installed stay
    // in the list and are taken up again on the next entry, unless SetPacks replaces them.
    if (m_Controller.HasPendingPacks()) {
        manager->CancelAllDownloads(false);
        m_ExitReason = EXIT_PENDING_PACKS;
        m_Finished = true;
    }
    const std::int32_t now = mwk::core::CTimeSystem::Instance()->GetTime();
    // With no earlier check since entry the first Tick asks at once; after that the interval is
    // counted from the last request.
    if (!m_LastCheck || now - *m_LastCheck >= kCheckIntervalMs) {
        m_LastCheck = now;
        manager->CheckUpdates();
    }
}

void DCBackgroundWorkState::OnEvent(int code, const std::string&) {
    // The update is only announced to the controller here, not downloaded.
    if (code == downloadmgr::MESSAGE_UPDATE_AVAILABLE) m_Controller.SetUpdateReady(true);
}

void DCBackgroundWorkState::Stop() {
    // The flag is dropped so that an update announced before the reload is not reported after it.
    m_Controller.SetUpdateReady(false);
    m_Finished = true;
    // This replaces a reason Tick may have set earlier, such as EXIT_PENDING_PACKS.
    m_ExitReason = EXIT_RELOAD;
}

}  // namespace game
