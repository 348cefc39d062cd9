// The application's per-frame hook, the content reload and the registry of pack files added
// while the game runs.
#include "src/game/app/gameapplication.h"

#include "engine/core/filemanager.h"
#include "engine/core/textconv.h"
#include "engine/res/resourcemanager.h"
#include "sound/openal/audiomanager.h"
#include "src/game/server/analytics.h"
#include "src/game/base/debugtrace.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/socialprofile.h"

#include "src/game/content/downloadmanager.h"
#include "src/game/app/screens.h"

namespace game {

namespace {

// Answers false as well when there is no file manager. Exists is handed a local copy, so the
// caller's path cannot change.
bool FileExists(const std::wstring& path) {
    mwk::core::CFileManager* files = mwk::core::CFileManager::GetInstance();
    std::wstring copy = path;
    return files && files->Exists(copy);
}

}  // namespace

void CGameApplication::Update() {
    // The shared pointer is held for the whole frame, so the controller stays alive through a
    // reload and can be told when it is done.
    std::shared_ptr<DownloadController> controller = DownloadController::GetInstance();
    controller->Update();
    // Replies of this frame are handled before the profile decides what to send next.
    if (CNetworkClient* client = CNetworkClient::GetInstance()) client->Update();
    if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->Update();
    if (CSocialProfile* social = CSocialProfile::PeekInstance()) social->Update();
    CDownloadManager::GetInstance()->Update();

    // A reload spans two frames: the first clears the root window and sets m_ReloadStarted, the
    // second applies the reload and reports it. The request has to stay raised in between, and
    // OnReloadDone is called only at the end.
    if (controller->IsReloadRequested()) {
        if (!m_ReloadStarted) {
            // No window may hold assets while they are released: one frame without a root.
            SetRootWindow(mwk::core::CAppWindowRef());
            m_ReloadStarted = true;
        } else {
            m_ReloadStarted = false;
            ApplyContentReload();
            controller->OnReloadDone();
        }
    }
    // A deferred map comes once the previous root window has gone.
    CScreens::GetInstance().Update();
    ReportSocialLogin();
}

// The order matters: users of the assets let go first (sounds, then cursor images), the resources
// are released, the main package is loaded again, and only then does a window return.
void CGameApplication::ApplyContentReload() {
    if (auto* audio = dynamic_cast<mwk::sound::CBaseAudioManager*>(GetAudioManager())) {
        // Stopped without a fade, and updated at once so that the stop is processed before the
        // resources go, not a frame later.
        audio->StopAll(0.0f);
        audio->Update();
    }
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    GetServices().CursorManager().ReleaseImages();
    if (manager) manager->ReleaseAllResources();
    LoadMainPackage();
    if (manager) {
        for (const PackId& id : m_RegisteredPacks) {
            DebugTrace("UnloadResources: Unregister resource package starting...", id.c_str());
            manager->UnregisterPackage(id, true);
            DebugTrace("UnloadResources: Unregister resource package finished", id.c_str());
        }
        PackId none;
        // This package's id is not added to m_RegisteredPacks, so the loop above does not
        // unregister it on the next reload.
        manager->RegisterPackage(L"start.pkg", none, false, nullptr);
    }
    // Update cleared the root window a frame earlier, so a new one is needed here.
    ShowMainMenu();
}

// Runs each frame but reports once per login; logging out clears the flag, so the next login is
// reported again.
void CGameApplication::ReportSocialLogin() {
    CSocialProfile* social = CSocialProfile::PeekInstance();
    if (!social || !social->IsLoggedIn()) {
        m_SocialLoginReported = false;
        return;
    }
    if (m_SocialLoginReported) return;
    const std::string id = social->GetSocialId();
    // The flag stays false while the id is empty, so the next frame tries again.
    if (id.empty()) return;
    LogFacebookLogin(id);
    m_SocialLoginReported = true;
}

CGameApplication::PackId CGameApplication::RegisterResourcePack(const std::wstring& path, const PackId& id) {
    if (!FileExists(path)) return PackId();
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    if (!manager) return PackId();
    // Done after the file check, so a missing file does not cost the package already registered
    // under this id.
    if (!id.IsEmpty()) manager->UnregisterPackage(id, true);
    PackId registered;
    manager->RegisterPackage(path, registered, false, nullptr);
    DebugTrace("RegisterResourcePack:", registered.c_str());
    if (!registered.IsEmpty()) m_RegisteredPacks.push_back(registered);
    return registered;
}

CGameApplication::PackId CGameApplication::RegisterResourcePackFile(const std::wstring& path) {
    std::wstring name = mwk::core::GetFileNameFromPath(path);
    // Only the last dot counts: "level.one.pkg" becomes "level.one", and a name without a dot is
    // used whole.
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    const PackId id(mwk::core::WideToUtf8(name).c_str());
    if (!FileExists(path)) return PackId();
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    if (!manager) return PackId();
    auto found = manager->FindContainer(id, false);
    // An unknown pack replaces nothing, hence the empty id.
    if (found == manager->GetPackages().end()) return RegisterResourcePack(path, PackId());
    switch ((*found)->GetState()) {
    case mwk::res::CPackage::kLoaded:
    case mwk::res::CPackage::kLoading:
        // In use: the new file waits for the next start.
        return id;
    case mwk::res::CPackage::kRegistered:
    case mwk::res::CPackage::kReleasing:
        // Known but not in use: passing the id has the old package unregistered before the new
        // file is registered.
        return RegisterResourcePack(path, id);
    default:
        // Other states, kUnusable among them, register the file without unregistering anything
        // first.
        return RegisterResourcePack(path, PackId());
    }
}

void CGameApplication::LoadResourcePack(const PackId& id, PackageList list) {
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    if (manager && IsResourcePackRegistered(id)) {
        // The address is that of this method's own copy of the pointer. Packages added to the
        // shared context reach the caller, but a context created for a null list would not, so the
        // caller should pass an existing one.
        manager->AcquirePackage(id, &list);
        DebugTrace("Load resource pack:", id.c_str());
    } else {
        DebugTrace("Pack not registered:", id.c_str());
    }
}

bool CGameApplication::IsResourcePackRegistered(const PackId& id) {
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    if (!manager) return false;
    auto found = manager->FindContainer(id, false);
    // A pack that is known but unusable counts as not registered, which makes LoadResourcePack
    // refuse it.
    return found != manager->GetPackages().end() && (*found)->GetState() != mwk::res::CPackage::kUnusable;
}

}  // namespace game
