// The game's single entry to downloadable content: it answers the application, the main menu,
// the download-content dialog and the world map, and forwards the content download manager's
// events to its current state. Four states (downloadcontrollerstates.h) drive the shared
// manager; nothing in the game makes one current, registers the controller or pumps the
// manager, so the delivered game keeps the idle answers (not downloading, no error, zero
// progress, content 0.0.0.0). Tests drive the states through the seams at the end.
// Main thread only.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "downloadmgr/IDownloadManager.h"
#include "kosu/filesystem/path.h"
#include "src/game/base/helpers.h"

namespace game {

class DownloadControllerState;

class DownloadController : public downloadmgr::EventHandler {
public:
    enum StateId : int {
        STATE_NONE = 0,
        STATE_INITIALIZATION = 1,
        STATE_UPDATE_CONTENT = 2,
        STATE_GET_REQUIRED_PACKS = 3,
        STATE_BACKGROUND_WORK = 4,
    };

    // The process-wide controller, made on first use.
    static std::shared_ptr<DownloadController> GetInstance();

    DownloadController();
    ~DownloadController() override;
    DownloadController(const DownloadController&) = delete;
    DownloadController& operator=(const DownloadController&) = delete;

    // Hooks of the application; nothing drives the states from here.
    void Start() {}
    void Update() {}
    void OnEvent(std::shared_ptr<downloadmgr::IDownloadManager> manager, int code, const std::string& contentVersion,
                 const std::string& itemId, const std::string& attribute) override;

    // The current state's answers; the idle ones without a current state.
    bool IsDownloading() const;
    // Empty without an error.
    std::wstring GetErrorMessage() const;
    // Clears the error and retries; nothing without an error.
    void RetryAfterError();
    downloadmgr::Progress GetProgress() const;
    // Always 0.0.0.0.
    CVersion GetContentVersion() const { return CVersion("0.0.0.0"); }

    // Lists a pack a level needs; a pack already known or pending is not listed again.
    void AddPack(const std::string& packId);
    bool HasPack(const std::string& packId) const;
    bool HasPendingPacks() const { return !m_PendingPacks.empty(); }
    const std::list<std::string>& GetPendingPacks() const { return m_PendingPacks; }

    void RequestReload() { m_ReloadRequested = true; }
    bool IsReloadRequested() const { return m_ReloadRequested; }
    // Clears the request and stops the background work.
    void OnReloadDone();
    bool IsUpdateReady() const { return m_UpdateReady; }
    void SetUpdateReady(bool ready) { m_UpdateReady = ready; }

    // The install folder's text followed directly by the relative path, normalised.
    kosu::filesystem::Path GetPackPath(const kosu::filesystem::Path& relativePath) const;
    // Deletes the install folder's "*.pkg" files that are not in keep. Refused (logged) while
    // the install folder is unset or is the program's folder, its data or its packages folder.
    void DeleteStalePacks(const std::list<kosu::filesystem::Path>& keep);
    // Hands a pack file to the game application.
    void RegisterPackFile(const kosu::filesystem::Path& path);

    // The state of an id (1 to 4); null for any other.
    std::shared_ptr<DownloadControllerState> GetState(int id) const;
    std::shared_ptr<DownloadControllerState> GetCurrentState() const { return m_CurrentState.lock(); }

    // Test seams: make a state current (leaving the current one) with the pack list of the
    // required-packs or background state; set the install folder (a trailing separator is
    // added); replace where pack files are registered (null: the game application).
    void SetCurrentStateForTest(int id, const std::list<std::string>& packs = {});
    void SetInstallFolderForTest(const std::wstring& folder);
    // Registers a downloaded pack file with the resources: the application supplies it (it
    // stands above this folder), tests their recorder. Without one a pack is only logged.
    void SetPackRegistrar(std::function<void(const std::wstring&)> registrar) { m_Registrar = std::move(registrar); }
    const std::function<void(const std::wstring&)>& GetPackRegistrar() const { return m_Registrar; }

private:
    std::shared_ptr<DownloadControllerState> m_States[5];
    std::weak_ptr<DownloadControllerState> m_CurrentState;
    std::wstring m_InstallFolder;
    std::list<std::string> m_KnownPacks;
    std::list<std::string> m_PendingPacks;
    bool m_ReloadRequested = false;
    bool m_UpdateReady = false;
    std::function<void(const std::wstring&)> m_Registrar;
};

}  // namespace game
