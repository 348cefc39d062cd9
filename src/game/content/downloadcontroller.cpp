/*
 * Answers the game's questions about downloadable content by passing them to the current state,
 * and gives the states what they share: pack paths, the list of pending packs, removal of stale
 * packs and registration of new ones. The controller owns the four state objects for its whole
 * life and points to the current one weakly. Without a current state the queries return idle
 * values and events are traced but go no further. On a change of state the old one leaves before
 * the new one enters.
 */
#include "src/game/content/downloadcontroller.h"

#include <algorithm>

#include "kosu/entry.h"
#include "kosu/filesystem/file_manager.h"
#include "src/game/base/debugtrace.h"
#include "src/game/content/downloadcontrollerstates.h"

namespace game {

using kosu::filesystem::Path;

std::shared_ptr<DownloadController> DownloadController::GetInstance() {
    static const std::shared_ptr<DownloadController> instance = std::make_shared<DownloadController>();
    return instance;
}

DownloadController::DownloadController() {
    // The slots are indexed by StateId; slot 0 stays null, as STATE_NONE has no object.
    m_States[STATE_INITIALIZATION] = std::make_shared<DCInitializationState>(*this);
    m_States[STATE_UPDATE_CONTENT] = std::make_shared<DCUpdateContentState>(*this);
    m_States[STATE_GET_REQUIRED_PACKS] = std::make_shared<DCGetRequiredPacksState>(*this);
    m_States[STATE_BACKGROUND_WORK] = std::make_shared<DCBackgroundWorkState>(*this);
}

DownloadController::~DownloadController() = default;

void DownloadController::OnEvent(std::shared_ptr<downloadmgr::IDownloadManager>, int code,
                                 const std::string& contentVersion, const std::string& itemId,
                                 const std::string& attribute) {
    const char* const tag = "DownloadController::OnEvent";
    // The locked pointer keeps the state alive until its handler has returned.
    std::shared_ptr<DownloadControllerState> state = m_CurrentState.lock();
    if (!state) DebugTrace(tag, "Incorrect logic in DownloadController (code = 1)");
    const std::string line = std::string("active state = '") + DownloadControllerState::GetStateName(state) +
                             "', code = '" + downloadmgr::EventCodeName(code) + "', item id = '" + itemId +
                             "', version = '" + contentVersion + "', attr = '" + attribute + "'";
    DebugTrace(tag, line.c_str());
    if (state) state->OnEvent(code, itemId);
}

bool DownloadController::IsDownloading() const {
    std::shared_ptr<DownloadControllerState> state = m_CurrentState.lock();
    return state && state->IsDownloading();
}

std::wstring DownloadController::GetErrorMessage() const {
    std::shared_ptr<DownloadControllerState> state = m_CurrentState.lock();
    return state ? state->GetErrorMessage() : std::wstring();
}

void DownloadController::RetryAfterError() {
    std::shared_ptr<DownloadControllerState> state = m_CurrentState.lock();
    // An empty message is the test for "no error", so a state has to give its error a text for a
    // retry to be possible.
    if (!state || state->GetErrorMessage().empty()) return;
    // The error is cleared before the retry, so one that Retry raises at once is not wiped out.
    state->ClearError();
    state->Retry();
}

downloadmgr::Progress DownloadController::GetProgress() const {
    std::shared_ptr<DownloadControllerState> state = m_CurrentState.lock();
    return state ? state->GetProgress() : downloadmgr::Progress();
}

void DownloadController::AddPack(const std::string& packId) {
    if (!HasPack(packId)) m_PendingPacks.push_back(packId);
}

bool DownloadController::HasPack(const std::string& packId) const {
    return std::find(m_KnownPacks.begin(), m_KnownPacks.end(), packId) != m_KnownPacks.end() ||
           std::find(m_PendingPacks.begin(), m_PendingPacks.end(), packId) != m_PendingPacks.end();
}

void DownloadController::OnReloadDone() {
    m_ReloadRequested = false;
    // The background state is stopped whether or not it is the current one. The cast relies on the
    // constructor having put that type in this slot.
    std::static_pointer_cast<DCBackgroundWorkState>(m_States[STATE_BACKGROUND_WORK])->Stop();
}

Path DownloadController::GetPackPath(const Path& relativePath) const {
    // The folder's text as it stands (a path value would drop its trailing separator); no
    // separator is put between the two.
    std::string folder = Path(m_InstallFolder.c_str()).GetUtf8();
    // The separator lost in the Path is put back: "C:\content\" and "a.pkg" give
    // "C:\content\a.pkg". A folder stored without one would give "C:\contenta.pkg", which is why
    // SetInstallFolderForTest adds it.
    if (!m_InstallFolder.empty() && (m_InstallFolder.back() == L'\\' || m_InstallFolder.back() == L'/')) folder += '\\';
    return Path(folder + relativePath.GetUtf8());
}

void DownloadController::DeleteStalePacks(const std::list<Path>& keep) {
    auto files = kosu::GetKosu() ? kosu::GetKosu()->GetFileManager() : nullptr;
    if (!files) return;
    const Path folder(m_InstallFolder.c_str());
    const Path program = files->GetCurrentDir();
    // Without its own folder the search would reach the program's own files and packs.
    if (folder.IsEmpty() || folder == program || folder == program.Join("data") || folder == program.Join("packages")) {
        DebugTrace("DownloadController", "Stale packs are not deleted: the install folder is not set");
        return;
    }
    // Files are matched by their whole path, so the entries of `keep` have to be built with
    // GetPackPath on the same install folder. An empty list deletes every pack file the search
    // finds.
    for (const auto& found : files->Search(folder, Path("*.pkg"), false, true))
        if (std::find(keep.begin(), keep.end(), found.path) == keep.end()) files->DeleteFile(found.path);
}

void DownloadController::RegisterPackFile(const Path& path) {
    if (m_Registrar)
        m_Registrar(path.GetWide());
    else
        DebugTrace("DownloadController", "No pack registrar: a downloaded pack is not registered");
}

std::shared_ptr<DownloadControllerState> DownloadController::GetState(int id) const {
    // The range check also keeps a wrong id from reading outside the array.
    return id >= STATE_INITIALIZATION && id <= STATE_BACKGROUND_WORK ? m_States[id] : nullptr;
}

void DownloadController::SetCurrentStateForTest(int id, const std::list<std::string>& packs) {
    std::shared_ptr<DownloadControllerState> next = GetState(id);
    std::shared_ptr<DownloadControllerState> previous = m_CurrentState.lock();
    // The pack list has to be in place before OnEnter, which starts downloads from it or filters
    // it.
    if (id == STATE_GET_REQUIRED_PACKS) std::static_pointer_cast<DCGetRequiredPacksState>(next)->SetPacks(packs);
    if (id == STATE_BACKGROUND_WORK) std::static_pointer_cast<DCBackgroundWorkState>(next)->SetPacks(packs);
    if (previous) previous->OnLeave(next);
    // The new state becomes current between OnLeave and OnEnter, so a query made from OnEnter
    // already reaches it. For an id without a state the old one is left and the controller goes
    // idle.
    m_CurrentState = next;
    if (next) next->OnEnter(previous);
}

void DownloadController::SetInstallFolderForTest(const std::wstring& folder) {
    m_InstallFolder = folder;
    // An empty folder stays empty, as DeleteStalePacks takes that to mean "not set".
    if (!m_InstallFolder.empty() && m_InstallFolder.back() != L'/' && m_InstallFolder.back() != L'\\')
        m_InstallFolder.push_back(L'\\');
}

}  // namespace game
