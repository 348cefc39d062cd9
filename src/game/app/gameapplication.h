// The game's application: the engine application with the game's start-up and shut-down
// orders, its per-frame hook (network client, profile, social profile, downloads, content
// reload, the pending map window, the social login report) and the registry of pack files
// added while the game runs. One per process (g_GameApplication); main thread only.
//
// Start-up brings up, in order: the platform entry, the logger bridge, the window, the
// engine, the thread pool, the configuration, the screen mode, the packages, the constants,
// the game singletons, the widget types, the "app" timer group and the splash window.
// Shut-down releases the singletons, runs the engine's shut-down and destroys the platform
// entry last. Each step is reported to OnLifeCycleStep, which logs it.
#pragma once

#include "engine/core/application.h"
#include "engine/core/fixedstring.h"
#include "engine/core/shellservices.h"
#include "engine/core/systemintegration.h"
#include "engine/core/timesystem.h"
#include "engine/res/package.h"
#include "src/game/base/screenmode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace game {

class CGameApplication;
class CStringsProxy;

// From the command line: the flag that makes the tournament results request answer local
// sample rows ("test_tournament" anywhere). The user id is g_CommandLineUserId (base).
extern bool g_TestTournament;
// The application of the process; null before it is made and after it is gone.
extern CGameApplication* g_GameApplication;
// The "app" timer group that game windows, widgets and the level view take their timers
// from; null outside the application's life.
extern mwk::core::CTimeSystem::CTimerGroup* g_AppTimerGroup;

struct CommandLine {
    std::int32_t userId = 1;
    bool testTournament = false;
};
// "user_id=" counts only when the first ";" of the text stands after it with at least one
// character between; those characters go through atoi (letters give 0). Never fails.
CommandLine ParseCommandLine(const std::string& text);

// The texture memory the image cache may fill before it trims (bytes), and what a trim leaves.
constexpr std::uint32_t kTextureTrimTrigger = 0x20000000u;
constexpr std::uint32_t kTextureTrimTarget = 0x10000000u;

// How long a window is on screen before it takes a press (milliseconds).
constexpr std::int32_t kWindowOpeningMs = 250;

class CGameApplication : public mwk::core::CApplication {
public:
    using PackId = mwk::core::CFixedString<char, 88>;
    using PackageList = std::shared_ptr<mwk::res::CPackagePrefetchCtx>;

    // The engine base is built for the resources profile and live flag (it sets up the
    // resource system for them); sets g_GameApplication.
    CGameApplication(const ProfileName& profile, bool live);
    ~CGameApplication() override;

    // False only when the engine's own start-up fails (another instance runs, no window):
    // then no loop is run, but Shutdown still is.
    bool Init() override;
    // Safe after a failed Init and more than once.
    void Shutdown() override;
    void Update() override;
    void Tick() override;
    // The developers' hot key, then the engine's handling.
    void OnWindowMessage() override;
    // Full screen: the switcher takes the final size and the windows are laid out again.
    void OnScreenModeChanged(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) override;
    // Windowed: the same, before the change.
    void OnBeforeScreenModeChange(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) override;
    CResolutionSwitcher& GetResolutionSwitcher() { return *m_ResolutionSwitcher; }

    // (Re)acquires and loads "main_package", then the groups "start", "sounds" and "music".
    void LoadMainPackage();
    // true: acquires and loads the groups; false: drops the application's references to them.
    void LoadResourceGroups(bool load);

    // Registers a pack file (replacing the package of `id` when it is not empty); answers the
    // id stored in the file, empty when the file does not exist.
    PackId RegisterResourcePack(const std::wstring& path, const PackId& id);
    // Registers a downloaded pack under its file name without the last extension; a pack of
    // that id that is loaded (or loading) is left alone and its id answered.
    PackId RegisterResourcePackFile(const std::wstring& path);
    // Acquires a registered, usable pack into the caller's list; the caller loads it.
    void LoadResourcePack(const PackId& id, PackageList list);
    bool IsResourcePackRegistered(const PackId& id);
    // Ids registered while running, in registration order (a reload does not empty it).
    const std::vector<PackId>& GetRegisteredPacks() const { return m_RegisteredPacks; }

    // Window switching: the new window becomes the pending root window.
    void ShowSplash();
    void ShowMainMenu();
    // true: the map is created once the current root window has gone; false: now.
    void ShowMapWindow(bool deferred);
    bool IsMapPending() const;

    // The image cache's texture memory limits of the game (the image factory must exist).
    static void SetImageCacheLimits();

    // Closes the window as the player would after that many passes of the loop (0: never).
    void SetFrameLimit(long passes) { m_FrameLimit = passes; }
    long GetPasses() const { return m_Passes; }
    mwk::core::CStandaloneApplicationWindows* GetWindow() const { return m_Window.get(); }

protected:
    // Each start-up and shut-down step, by name ("init 1 platform entry", "shutdown 7 platform
    // entry"); logged under the tag "app".
    virtual void OnLifeCycleStep(const char* step);

private:
    void CreateApplicationWindow();
    void LoadPackageList(const PackageList& list);
    void ApplyContentReload();
    void ReportSocialLogin();

    PackageList m_MainPackages;
    PackageList m_GroupPackages;
    std::vector<PackId> m_RegisteredPacks;
    bool m_ReloadStarted = false;
    bool m_SocialLoginReported = false;
    // Built with the design size 1366 x 768 (the base mode).
    std::unique_ptr<CResolutionSwitcher> m_ResolutionSwitcher;
    std::shared_ptr<CStringsProxy> m_StringsProxy;

    std::unique_ptr<mwk::core::CTaskbarThumbnail> m_Thumbnail;
    std::unique_ptr<mwk::core::CStandaloneApplicationWindows> m_Window;
    bool m_KosuCreated = false;
    bool m_SingletonsCreated = false;
    bool m_GameShutDown = false;
    long m_FrameLimit = 0;
    long m_Passes = 0;
};

}  // namespace game
