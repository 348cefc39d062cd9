/*
 * Brings the game up around the engine's application class and takes it down again. Init announces
 * each numbered step through OnLifeCycleStep before doing its work; Shutdown reads m_KosuCreated
 * and m_SingletonsCreated, so it tears down the platform entry and the singletons only if Init got
 * as far as making them. Packages load in two moves: the resource manager fills a prefetch list
 * through AcquirePackage, then LoadPackageList updates the packages in it. Level play, tutorial
 * and shop code reach their targets through the loader, handlers and hooks installed by the
 * constructor and Init.
 */
#include "src/game/app/gameapplication.h"

#include "engine/core/filemanager.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/core/threadpool.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/cursormanager.h"
#include "engine/gui/gestures.h"
#include "engine/gui/guiroot.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/resourcemanager.h"
#include "engine/res/strings.h"
#include "sound/openal/audiomanager.h"
#include "qe/levelmanager.h"
#include "src/game/server/analytics.h"
#include "src/game/base/debugtrace.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelpackageloader.h"
#include "src/game/level/levelview.h"
#include "src/game/level/sceneobjecttypes.h"
#include "src/game/map/mapobjects.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/content/downloadmanager.h"
#include "src/game/server/externalstrings.h"
#include "src/game/base/gamesettings.h"
#include "src/game/base/readfile.h"
#include "src/game/app/screens.h"
#include "src/game/app/widgettypes.h"
#include "src/game/base/gameconstants.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/server/networkclient.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/server/networkprofile.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/uitutorialtips.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/mapwindowparts.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/ui/mainmenuhook.h"
#include "src/game/ui/purchasehooks.h"
#include "src/game/server/profilecredit.h"
#include "src/game/store/socialprofile.h"

#include "kosu/entry_impl.h"

#include <windows.h>

#include <cstdlib>

namespace game {

bool g_TestTournament = false;
CGameApplication* g_GameApplication = nullptr;
mwk::core::CTimeSystem::CTimerGroup* g_AppTimerGroup = nullptr;

namespace {

using mwk::core::CLog;

// 4u << 20 is 4,194,304 bytes, the size bound Init passes when it reads project/config.xml.
constexpr std::size_t kMaxConfigBytes = 4u << 20;

// Answers null both for a null argument and for a renderer of another type, so the caller has to
// test the result.
mwk::graphics::CRenderer* Renderer(mwk::core::IAppRenderer* renderer) {
    auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(renderer);
    return app ? &app->GetRenderer() : nullptr;
}

// The level play reaches the application's packs through this.
class CLevelPackLoader : public ILevelPackageLoader {
public:
    // With no application alive the request is dropped and the list stays as it was.
    void LoadResourcePack(const PackId& id, PackageList list) override {
        if (g_GameApplication) g_GameApplication->LoadResourcePack(id, std::move(list));
    }
};
// Static storage keeps the pointer handed to ILevelPackageLoader::Set valid for longer than the
// application. The object has no state: it looks up g_GameApplication on each call.
CLevelPackLoader g_LevelPackLoader;

}  // namespace

// Both searches start at the front of the text. "user_id=42;test_tournament" gives key 0 and
// semicolon 10, so characters 8 and 9 are read: user 42, flag true. In "a;user_id=42;" the first
// semicolon is at 1, before the digits, and the user id stays 1.
CommandLine ParseCommandLine(const std::string& text) {
    CommandLine out;
    const std::size_t key = text.find("user_id=");
    const std::size_t semicolon = text.find(';');
    if (key != std::string::npos && semicolon != std::string::npos) {
        // 8 is the length of "user_id=". For "user_id=;" begin and semicolon are both 8, nothing
        // is read and the default 1 remains.
        const std::size_t begin = key + 8;
        if (semicolon > begin) out.userId = std::atoi(text.substr(begin, semicolon - begin).c_str());
    }
    out.testTournament = text.find("test_tournament") != std::string::npos;
    return out;
}

CGameApplication::CGameApplication(const ProfileName& profile, bool live)
    : CApplication(profile, live), m_ResolutionSwitcher(std::make_unique<CResolutionSwitcher>(ScreenSize{1366, 768})) {
    // The base class and the members are already built here, so code run by their constructors
    // does not yet find this object through the global.
    g_GameApplication = this;
    ILevelPackageLoader::Set(&g_LevelPackLoader);
}

CGameApplication::~CGameApplication() {
    // Virtual calls made from a destructor stop at this class: an OnLifeCycleStep override in a
    // derived class sees the shut-down steps only if Shutdown was called before destruction began.
    Shutdown();
    m_StringsProxy.reset();
    m_ResolutionSwitcher.reset();
    m_RegisteredPacks.clear();
    m_GroupPackages.reset();
    m_MainPackages.reset();
    // Another application may have taken over the global since; its registration and pack loader
    // are then left in place.
    if (g_GameApplication == this) {
        g_GameApplication = nullptr;
        ILevelPackageLoader::Set(nullptr);
    }
}

void CGameApplication::SetImageCacheLimits() {
    // Trimming starts at 536,870,912 bytes (512 MiB) and goes down to 268,435,456 (256 MiB).
    if (mwk::res::CGraphicsFactory* images = mwk::res::CGraphicsFactory::GetInstance())
        images->SetTextureMemoryLimits(kTextureTrimTrigger, kTextureTrimTarget);
}

// The step text goes in as an argument of "%s", so a percent sign in it is not read as a format.
void CGameApplication::OnLifeCycleStep(const char* step) { CLog::Instance()->LogMessage("app", 1, "%s", step); }

void CGameApplication::CreateApplicationWindow() {
    // A press reaches the tap recogniser before the drag recogniser.
    if (auto* root = dynamic_cast<mwk::gui::CGuiRoot*>(GetGuiRoot())) {
        root->AddGesture(std::make_shared<mwk::gui::gestures::CTapGestureRecognizer>());
        root->AddGesture(std::make_shared<mwk::gui::gestures::CDragGestureRecognizer>());
        // A window opens over a quarter of a second (its fader's fade), however it came: a press
        // that goes down on it sooner was aimed at what stood there before.
        root->SetSettleMs(kWindowOpeningMs);
    }
    m_Window = std::make_unique<mwk::core::CStandaloneApplicationWindows>(false);
    m_Thumbnail = std::make_unique<mwk::core::CTaskbarThumbnail>();
    // The window gets a bare pointer. m_Thumbnail is declared before m_Window, so on destruction
    // the window goes first and the thumbnail outlives it.
    m_Window->SetTaskbarThumbnail(m_Thumbnail.get());
    // Borrowed from m_Window; Shutdown sets it to null before it destroys the window.
    m_SystemIntegration = m_Window.get();
}

bool CGameApplication::Init() {
    OnLifeCycleStep("init 1 platform entry");
    kosu::detail::CreateKosu();
    m_KosuCreated = true;
    OnLifeCycleStep("init 2 logger bridge");
    RegisterKosuLoggerSink();
    OnLifeCycleStep("init 3 application window");
    // Must come before CApplication::Init, which then runs with m_SystemIntegration already set.
    CreateApplicationWindow();
    OnLifeCycleStep("init 4 keep aspect");
    if (mwk::graphics::CRenderer* renderer = Renderer(GetRenderer())) renderer->SetKeepAspect(true);
    OnLifeCycleStep("init 5 frame rate");
    SetFrameRate(60);
    OnLifeCycleStep("init 6 engine");
    // On this early return m_KosuCreated is true and m_SingletonsCreated still false, so Shutdown
    // destroys the platform entry but skips the game singletons.
    if (!CApplication::Init()) return false;
    // The game's trace lives beside its log.
    const std::wstring& userFolder = mwk::core::CGameDescription::GetInstance()->m_UserDataFolder;
    if (!userFolder.empty())
        compat::SetDebugOutputPath(userFolder + L"/debug_trace.log");
    OnLifeCycleStep("init 7 thread pool");
    if (mwk::mt::CThreadPool* pool = mwk::mt::CThreadPool::Instance()) pool->Start();
    OnLifeCycleStep("init 8 strings proxy");
    // Shared with the strings factory below. Shutdown takes it back from the factory, while the
    // application's own reference lasts until the destructor.
    m_StringsProxy = CStringsProxy::GetShared();
    if (mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance())
        strings->SetExtStringsSource(m_StringsProxy);
    OnLifeCycleStep("init 9 configuration");
    // Without the file the constants keep their built-in values.
    LoadSmallXmlGameFile(*mwk::core::CGameDescription::GetInstance()->m_Root, L"project/config.xml", kMaxConfigBytes);
    OnLifeCycleStep("init 10 settings");
    CGameSettings* settings = CGameSettings::GetInstance();
    // Installed before Load, so that it is in place if loading finds a first launch.
    settings->SetFirstLaunchHandler([] {
        LogGameInstalled();
        CSocialProfile::GetInstance()->OnFirstLaunch();
    });
    settings->Load();
    OnLifeCycleStep("init 11 screen mode");
    // Needs the settings loaded above, since the saved full-screen choice comes from them.
    SetScreenMode(*this, settings->IsFullscreen());
    OnLifeCycleStep("init 12 main package");
    LoadMainPackage();
    OnLifeCycleStep("init 13 constants");
    // The result is dropped: the call is made so that the instance exists from this step on. The
    // bare GetInstance calls below serve the same end.
    CGameConstants::GetInstance();
    OnLifeCycleStep("init 14 singletons");
    CNetworkClient::GetInstance();
    CNetworkProfile::GetInstance();
    SetNotificationSink(CNotificationManager::GetInstance());  // the profile's clock adds to it
    CDownloadManager::GetInstance();
    // The lambda captures this, so Shutdown has to clear the registrar before the application
    // goes.
    DownloadController::GetInstance()->SetPackRegistrar(
        [this](const std::wstring& path) { RegisterResourcePackFile(path); });
    CSocialProfile::GetInstance();
    SetDefaultPurchaseCredit(&CProfileCredit::Get());  // the front credits through the profile
    CInAppPurchase::GetInstance();
    CStickersAlbum::GetInstance();  // registered before the first user state gives its counts
    CTutorialManager::GetInstance();  // registered before the first user state marks its steps
    // The tips ask level play, a layer above them, whether the level has ended and to pause it.
    CTutorialManager::SetLevelEndedCheck([] {
        // Without a current level view the answer is false, not "ended".
        const CLevelView* view = CLevelView::GetCurrent();
        return view && view->IsLevelEnded();
    });
    CTutorialManager::SetTournamentLevelCheck([] {
        const CLevelView* view = CLevelView::GetCurrent();
        return view && view->GetLevelData() && view->GetLevelData()->IsTournamentLevel();
    });
    CTutorialManager::SetLevelPauseHook([](bool paused) {
        if (CLevelView* view = CLevelView::GetCurrent()) view->SetPaused(paused);
    });
    InstallUiTutorialTips();
    // This opener and the two after it capture nothing and find their target when called, so they
    // keep no pointer to the application.
    SetShopWindowOpener([](CWindow* parent, int kind) { CMapBillingWindow::Show(parent, kind); });
    SetMainMenuOpener([] { CScreens::GetInstance().ShowMainMenu(); });
    CEndLevelDialog::SetHouseWindowOpener([](CWindow* parent, int houseType, int neededLevel) {
        return CMapHouseWindow::OpenForHouseType(parent, houseType, neededLevel);
    });
    // Set only after the whole step has run; Shutdown relies on it to know that there are
    // singletons to release.
    m_SingletonsCreated = true;
    OnLifeCycleStep("init 15 volumes");
    if (auto* audio = dynamic_cast<mwk::sound::CBaseAudioManager*>(GetAudioManager())) {
        audio->SetGroupVolume(mwk::core::CFixedString88("sound"), static_cast<float>(settings->GetSoundVolume()));
        audio->SetGroupVolume(mwk::core::CFixedString88("music"), static_cast<float>(settings->GetMusicVolume()));
    }
    OnLifeCycleStep("init 16 widget types");
    // The scene object and widget types are registered before step 17 loads the levels.
    RegisterSceneObjectTypes(MapSceneObjectCreators());
    RegisterGameWidgetTypes();
    OnLifeCycleStep("init 17 levels");
    qe::CLevelManager::GetInstance()->LoadAllLevels(false);
    OnLifeCycleStep("init 18 timer group");
    // A child of the root timer group, made before the splash because game windows take their
    // timers from it.
    g_AppTimerGroup = mwk::core::CTimeSystem::Instance()->CreateGroup(
        mwk::core::CTimeSystem::GroupName("app"), mwk::core::CTimeSystem::Instance()->GetRootGroup());
    OnLifeCycleStep("init 19 cursor mode 0");
    // Drawn mode is off while the splash is being created and goes on right after.
    mwk::gui::CCursorManager::Instance().SetDrawnMode(false);
    OnLifeCycleStep("init 20 splash");
    ShowSplash();
    OnLifeCycleStep("init 21 cursor mode 1");
    mwk::gui::CCursorManager::Instance().SetDrawnMode(true);
    OnLifeCycleStep("init 22 done");
    return true;
}

void CGameApplication::Shutdown() {
    if (m_GameShutDown) return;
    // Set before the work starts, so a second call returns at once, whether it comes from the
    // destructor or from within one of the steps below.
    m_GameShutDown = true;
    // Every HTTP session goes before the platform entry that owns their transfer pools.
    OnLifeCycleStep("shutdown 1 purchase front");
    if (CInAppPurchase* front = CInAppPurchase::GetExisting()) front->Release();
    OnLifeCycleStep("shutdown 2 social profile, client-SDK channel");
    if (CSocialProfile* social = CSocialProfile::PeekInstance()) social->Release();
    // The poller hands records to the store and calls through the platform's sockets: it
    // ends here, before either goes, not at the process's exit.
    ShutdownClientSDK();
    OnLifeCycleStep("shutdown 3 profile, downloader, notifications");
    // Skipped when Init stopped at step 6. Calling the GetInstance functions here would otherwise
    // ask for objects that start-up never reached.
    if (m_SingletonsCreated) {
        CStickersAlbum::Release();
        CTutorialManager::Release();
        CTutorialManager::SetLevelEndedCheck(nullptr);
        CTutorialManager::SetTournamentLevelCheck(nullptr);
        CTutorialManager::SetLevelPauseHook(nullptr);
        CNetworkProfile::Release();
        // Drops the lambda that holds this application's pointer.
        DownloadController::GetInstance()->SetPackRegistrar(nullptr);
        // The application ends the life of this object and the next with delete, so pointers taken
        // from their GetInstance earlier are dead from here on.
        delete CDownloadManager::GetInstance();
        delete CNotificationManager::GetInstance();  // also takes it off the profile's clock
    }
    OnLifeCycleStep("shutdown 4 network client");
    // The client was made first in step 14 and goes after the profile and the download manager.
    if (m_SingletonsCreated) CNetworkClient::Shutdown();
    OnLifeCycleStep("shutdown 5 settings");
    // Comes after the releases above, so a setting changed during them is still saved.
    CGameSettings::GetInstance()->Save();
    OnLifeCycleStep("shutdown 6 engine");
    // The package references are dropped while the engine's resource system still stands.
    m_MainPackages.reset();
    m_GroupPackages.reset();
    if (mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance())
        strings->SetExtStringsSource(nullptr);
    CApplication::Shutdown();
    CScreens::GetInstance().Reset();
    m_SystemIntegration = nullptr;
    m_Window.reset();
    // Only the pointer is cleared; this class does not delete the group.
    g_AppTimerGroup = nullptr;
    OnLifeCycleStep("shutdown 7 platform entry");
    if (m_KosuCreated) {
        m_KosuCreated = false;
        kosu::DestroyKosu();
    }
}

void CGameApplication::Tick() {
    CApplication::Tick();
    ++m_Passes;
    // Equality makes the close request go out once: with a limit of 3 the third pass posts it and
    // the fourth does not. A limit set to a count already passed has no effect. The message is
    // posted, not sent, so this pass finishes before the window handles it.
    if (m_FrameLimit > 0 && m_Passes == m_FrameLimit && m_Window) {
        CLog::Instance()->LogMessage("app", 1, "closing the window after %i passes", static_cast<int>(m_Passes));
        PostMessageW(m_Window->GetWindowHandle(), WM_CLOSE, 0, 0);
    }
}

// The list itself must not be null. Its entries are weak: lock keeps a package alive during
// Update, and an expired entry is logged without stopping the rest.
void CGameApplication::LoadPackageList(const PackageList& list) {
    for (const std::weak_ptr<mwk::res::CPackage>& weak : list->m_Packages) {
        if (std::shared_ptr<mwk::res::CPackage> package = weak.lock())
            package->Update();
        else
            CLog::Instance()->LogMessage("res", 3,
                                         "Abnormal usage of resources subsystem. One of your objects has link to the "
                                         "package which had been deleted");
    }
}

void CGameApplication::LoadMainPackage() {
    // Assigning a new context drops the application's reference to the old one, which is how a
    // content reload lets go of the former list.
    m_MainPackages = std::make_shared<mwk::res::CPackagePrefetchCtx>();
    if (mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance()) {
        manager->AcquirePackage(PackId("main_package"), &m_MainPackages);
        LoadPackageList(m_MainPackages);
    }
    LoadResourceGroups(true);
}

void CGameApplication::LoadResourceGroups(bool load) {
    if (!load) {
        m_GroupPackages.reset();
        return;
    }
    m_GroupPackages = std::make_shared<mwk::res::CPackagePrefetchCtx>();
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    if (!manager) return;
    // The three groups are acquired into one list before any of them is loaded.
    for (const char* name : {"start", "sounds", "music"}) manager->AcquirePackage(PackId(name), &m_GroupPackages);
    LoadPackageList(m_GroupPackages);
}

}  // namespace game
