// The game application in-process on the headless window, in a program folder laid out in
// a temporary folder with the packages the build made: the command line, the start-up and
// shut-down orders, the content reload and the pack registry. Packs of the tests' own are
// made by the real packer.
#include "src/game/app/gameapplication.h"
#include "src/game/level/levelview.h"

#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/gamedescription.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/surface.h"
#include "engine/gui/imagewidget.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/resourcemanager.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/content/downloadcontrollerstates.h"
#include "src/game/store/clientsdk.h"
#include "NginxPeer.h"
#include "downloadmgr/IDownloadManager.h"
#include "kosu/digest.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/app/gameservices.h"
#include "src/game/app/mainmenuwindow.h"
#include "src/game/app/splashwindow.h"

#include "kosu/entry.h"
#include "log_capture.h"
#include "test_support.h"

#include <win32/debug.h>
#include <win32/time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

namespace {

// The id counts only when a semicolon closes it; otherwise the default 1 stays. A leading
// semicolon also gives the default, while other text in front does no harm. Letters convert to 0,
// but an empty value leaves 1. The tournament flag is found anywhere in the text, even inside a
// longer word.
TEST(CommandLine, UserIdAndTournamentFlagFromTheText) {
    const struct {
        const char* text;
        std::int32_t userId;
        bool tournament;
    } cases[] = {
        {"user_id=42;", 42, false},
        {"user_id=42", 1, false},
        {";user_id=42;", 1, false},
        {"user_id=;", 1, false},
        {"a;b", 1, false},
        {"user_id=ab;", 0, false},
        {"user_id=007;", 7, false},
        {"x user_id=5;y", 5, false},
        {"", 1, false},
        {"xtest_tournamentx", 1, true},
        {"user_id=3; test_tournament", 3, true},
    };
    for (const auto& c : cases) {
        const game::CommandLine line = game::ParseCommandLine(c.text);
        EXPECT_EQ(line.userId, c.userId) << c.text;
        EXPECT_EQ(line.testTournament, c.tournament) << c.text;
    }
}

// Notes the life-cycle steps in the order the application reports them and passes each on to the
// base class, so start-up and shut-down run as usual.
class RecordingApp : public game::CGameApplication {
public:
    using CGameApplication::CGameApplication;
    std::vector<std::string> steps;

protected:
    void OnLifeCycleStep(const char* step) override {
        steps.push_back(step);
        CGameApplication::OnLifeCycleStep(step);
    }
};

// A program folder with the game's description and the packages the build made; the
// application runs there on the headless window, and every trace line is kept.
class GameApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"user", "common", "tmp", "runtime"}) fs::create_directories(m_Dir.path() / sub);
        // Read through CGameDescription further down. Its single "hd" profile and live="false"
        // become the two constructor arguments of the application.
        m_Dir.write("program/game.xml",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<settings company=\"Vemira Moonwick\" product=\"Pasturo\" version=\"100\" "
                    "network_profile_url_ad=\"127.0.0.1:9\" network_profile_sig_key=\"k\">\n"
                    "  <resources_profiles default=\"hd\" live=\"false\"><profile id=\"hd\" lang=\"en\"/>"
                    "</resources_profiles>\n</settings>\n");
        // A copy, so packs made or removed by a test do not touch the build's own folder.
        fs::copy(fs::path(PASTURO_PROGRAM_DIR) / "packages", program() / "packages", fs::copy_options::recursive);
        // Made absolute before the working directory changes; a relative source path would
        // afterwards resolve against the program folder.
        m_Source = fs::absolute(mwk_test::sourceDir());
        m_OldCwd = fs::current_path();
        fs::current_path(program());
        compat::SetDebugOutputHook([this](const char* line) { m_Trace.push_back(line); });
        // Set before the description and the application are created. The engine gets a pointer,
        // so m_Services has to outlive its use, and TearDown clears it once the application is
        // gone.
        mwk::core::SetEngineServices(&m_Services);
        mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
        app = std::make_unique<RecordingApp>(description->GetResourcesProfile(), description->IsLive());
    }
    void TearDown() override {
        // TearDown runs even if SetUp failed before the application was made, hence the check. A
        // test may have shut it down already; a second Shutdown takes no steps.
        if (app) app->Shutdown();
        app.reset();
        mwk::core::SetEngineServices(nullptr);
        compat::SetDebugOutputHook(nullptr);
        // The temporary folder is removed after TearDown, when the members are destroyed, so the
        // process must have left it by then.
        fs::current_path(m_OldCwd);
    }

    fs::path program() const { return m_Dir.path() / "program"; }
    // Trace lines holding `piece`, in order.
    std::vector<std::string> traced(const std::string& piece) const {
        std::vector<std::string> out;
        // What is kept starts after the line's first space, which drops the leading word of the
        // trace. In a line without a space, find gives npos, and adding 1 wraps to 0, so the whole
        // line stays.
        for (const std::string& line : m_Trace)
            if (line.find(piece) != std::string::npos) out.push_back(line.substr(line.find(' ') + 1));
        return out;
    }
    // A pack file named `file` in the program folder holding one file asset, made by the packer
    // for the package `id`.
    fs::path makePack(const std::string& file, const std::string& id) {
        // Named after the pack file, so two packs made in one test do not mix their sources.
        const std::string src = "src_" + file + "/";
        const fs::path root = m_Dir.path() / src;
        m_Dir.write(src + "assets/t.col/collection.xml",
                                     "<?xml version=\"1.0\"?>\n<collection id=\"t\"><res id=\"note_" + id +
                                         "\"/></collection>\n");
        m_Dir.write(src + "assets/t.col/note_" + id + ".xml",
                                     "<?xml version=\"1.0\"?>\n<File id=\"note_" + id +
                                         "\"><profile id=\"hd\" file=\"note.txt\"/></File>\n");
        m_Dir.write(src + "assets/t.col/note.txt", "a note\n");
        // The package names the asset note_<id> in collection "t", the collection lists it, and
        // its own xml ties the "hd" profile to note.txt. All three must agree on the id for the
        // packer to find the text.
        m_Dir.write(src + "packages/p.xml", "<?xml version=\"1.0\"?>\n<package id=\"" + id +
                                                                  "\"><res id=\"note_" + id +
                                                                  "\" collection=\"t\"/></package>\n");
        const fs::path out = program() / file;
        // The paths are quoted for the shell, and both output streams go to packer.out, whose text
        // is shown if the packer fails.
        const std::string cmd = std::string(PKGPACKER_PATH) + " --root '" + root.string() +
                                "' --list packages/p.xml --profile hd --out '" + out.string() + "' > '" +
                                (root / "packer.out").string() + "' 2>&1";
        // A fatal assertion is not possible in a function that returns a value, so after a failure
        // the path is still returned.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << mwk_test::readFile(root / "packer.out");
        return out;
    }

    // Comes before m_Runtime, whose initialiser already needs the folder's path.
    mwk_test::TempDir m_Dir;
    // The environment is set while the fixture is constructed, thus before SetUp creates the
    // application, and is put back after TearDown.
    mwk_test::ScopedEnv m_Headless{"MWK_HEADLESS", "1"};
    mwk_test::ScopedEnv m_Driver{"SDL_VIDEODRIVER", "dummy"};
    mwk_test::ScopedEnv m_Boxes{"MWK_MESSAGE_BOX", "stderr"};
    mwk_test::ScopedEnv m_Audio{"ALSOFT_DRIVERS", "null"};
    mwk_test::ScopedEnv m_Runtime{"MWK_RUNTIME_DIR", (m_Dir.path() / "runtime").string()};
    fs::path m_OldCwd;
    fs::path m_Source;
    std::vector<std::string> m_Trace;
    game::CPasturoServices m_Services;
    // Declared last and so destroyed first, should TearDown not have reset it, while the services
    // and the environment still stand.
    std::unique_ptr<RecordingApp> app;
};

TEST_F(GameApplicationTest, StartsAndShutsDownInTheirOrdersWithThePlatformEntryLast) {
    // Created before Init so that it covers the platform entry's whole life, its end included.
    kosu_test::LogCapture platformLog;
    ASSERT_TRUE(app->Init());
    const std::vector<std::string> init = {
        "init 1 platform entry", "init 2 logger bridge",   "init 3 application window", "init 4 keep aspect",
        "init 5 frame rate",     "init 6 engine",          "init 7 thread pool",        "init 8 strings proxy",
        "init 9 configuration",  "init 10 settings",       "init 11 screen mode",       "init 12 main package",
        "init 13 constants",     "init 14 singletons",     "init 15 volumes",           "init 16 widget types",
        "init 17 levels",        "init 18 timer group",    "init 19 cursor mode 0",     "init 20 splash",
        "init 21 cursor mode 1", "init 22 done"};
    // Compares order and number, so a step added, dropped or moved in the application has to be
    // changed here too.
    EXPECT_THAT(app->steps, ElementsAreArray(init));
    EXPECT_NE(kosu::GetKosu(), nullptr);
    // The profile's clock reports into the notification list the start made.
    ASSERT_NE(game::GetNotificationSink(), nullptr);
    // Added through the sink and counted through the manager, which shows that both reach the same
    // list.
    game::GetNotificationSink()->AddType6();
    EXPECT_EQ(game::CNotificationManager::GetInstance()->GetCount(), 1);
    EXPECT_NE(game::g_AppTimerGroup, nullptr);
    // No "project/config.xml" here: the splash is still the window that comes first.
    // Pending until the GUI's next update.
    app->GetGuiRoot()->Update();
    EXPECT_NE(dynamic_cast<game::CSplashWindow*>(app->GetRootWindow().Get()), nullptr);
    // The packages of the start: "main_package" and its three groups, all loaded.
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    for (const char* name : {"main_package", "start", "sounds", "music"}) {
        auto found = manager->FindContainer(mwk::core::CFixedString88(name), false);
        // Fatal, because the next line dereferences the iterator.
        ASSERT_NE(found, manager->GetPackages().end()) << name;
        EXPECT_EQ((*found)->GetState(), mwk::res::CPackage::kLoaded) << name;
    }

    GetClientSDK();  // the channel and its poller, as Play opens them
    ASSERT_TRUE(HasClientSDKTransport());
    // Drops the 22 start-up steps, so that what follows is compared with the shut-down alone.
    app->steps.clear();
    app->Shutdown();
    EXPECT_FALSE(HasClientSDKTransport()) << "the poller and its channel end with the application";
    const std::vector<std::string> shutdown = {
        "shutdown 1 purchase front", "shutdown 2 social profile, client-SDK channel",
        "shutdown 3 profile, downloader, notifications",
        "shutdown 4 network client", "shutdown 5 settings",       "shutdown 6 engine",
        "shutdown 7 platform entry"};
    EXPECT_THAT(app->steps, ElementsAreArray(shutdown));
    EXPECT_EQ(kosu::GetKosu(), nullptr);
    EXPECT_EQ(game::g_AppTimerGroup, nullptr);
    EXPECT_EQ(game::GetNotificationSink(), nullptr) << "the notification list went with its sink";
    EXPECT_EQ(game::CNotificationManager::GetInstance()->GetCount(), 0) << "a new list after the old one went";
    // The count above made a new list after the application had ended, so the test has to delete
    // it itself.
    delete game::CNotificationManager::GetInstance();
    // The platform entry went last: it found none of its services still held.
    EXPECT_FALSE(platformLog.Records().empty());
    EXPECT_FALSE(platformLog.Has("not released"));
    app->steps.clear();
    app->Shutdown();
    EXPECT_TRUE(app->steps.empty());
}

TEST_F(GameApplicationTest, TheSampleConfigurationFillsTheLastEntryOfEveryTable) {
    // The file must be in place before Init, which reads the configuration in its ninth step.
    fs::create_directories(program() / "project");
    fs::copy_file(m_Source / "data/project/config.xml", program() / "project/config.xml");
    ASSERT_TRUE(app->Init());
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    // Indexes count from 0 while the names count from 1, so the last goal, 36, carries
    // goal_icon_37; an entry lost on the way would shift or empty it.
    EXPECT_EQ(constants.GetGoalConfig(36).icon_image.Str(), "goal_icon_37");
    EXPECT_EQ(constants.GetProductConfig(28).game_name.Str(), "basket");
    EXPECT_EQ(constants.GetProductPetConfig(3).game_name.Str(), "bee");
    EXPECT_EQ(constants.GetHouseConfig(11).game_name.Str(), "pie_house");
    EXPECT_EQ(constants.GetTransportConfig(1).name, L"Airplane");
    EXPECT_EQ(constants.GetCageConfig(1).build_name.Str(), "cage_ferret");
    EXPECT_EQ(constants.GetMapHouseConfig(9).icon_image.Str(), "map_house_icon_10");
    EXPECT_EQ(constants.GetBuff(5).name, L"Shield");
    EXPECT_EQ(constants.GetAward(21).image.Str(), "award_22");
    EXPECT_EQ(constants.GetSpeakerConfig(2).name, L"Mayor");
    const game::EnemyConfig* ferret = constants.GetEnemyConfig(1);
    ASSERT_NE(ferret, nullptr);
    EXPECT_EQ(ferret->fall_positions.size(), 3u);
}

TEST_F(GameApplicationTest, TheImageCacheTrimsAtHalfAGigabyteDownToAQuarter) {
    // Static, and called without Init, so the limits are checked without starting the application.
    game::CGameApplication::SetImageCacheLimits();
    mwk::res::CGraphicsFactory* images = mwk::res::CGraphicsFactory::GetInstance();
    ASSERT_NE(images, nullptr);
    // 0x20000000 bytes are 512 MiB, the level at which trimming starts; 0x10000000 are 256 MiB,
    // the level it trims down to.
    EXPECT_EQ(images->GetTextureMemoryLimit(), 0x20000000u);
    EXPECT_EQ(images->GetTextureMemoryBudget(), 0x10000000u);
}

// The splash picture is shown once: its texture goes when the splash ends, before the menu
// loads its own pictures, and comes back from its package if it is ever drawn again.
TEST_F(GameApplicationTest, TheSplashPictureLeavesTheTextureMemoryWhenTheSplashEnds) {
    // Time moves only by advanceMs from here on, so a slow machine cannot end the splash early.
    compat::ManualClock clock;
    ASSERT_TRUE(app->Init());
    auto* time = mwk::core::CTimeSystem::Instance();
    // The time system is updated before the GUI in every step, since otherwise the windows would
    // still work with the old time.
    time->Update();
    app->GetGuiRoot()->Update();  // the splash is the root; its first update takes the start time
    auto* splash = dynamic_cast<game::CSplashWindow*>(app->GetRootWindow().Get());
    ASSERT_NE(splash, nullptr);
    auto* image = dynamic_cast<mwk::gui::CImageWidget*>(splash->GetChildWidget("background_image"));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetImage().GetTexture(), nullptr);
    // Kept as a plain pointer to look at the same surface after the splash has ended.
    mwk::graphics::CSurface* surface = image->GetImage().GetTexture()->GetSurface();
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->GetTexture(), nullptr) << "drawn, the picture is decoded into its texture";
    const std::uint32_t withPicture = mwk::res::CGraphicsFactory::GetInstance()->GetTextureMemoryUsed();

    clock.advanceMs(1000);
    time->Update();
    app->GetGuiRoot()->Update();
    // PeekTexture only looks, whereas GetTexture loads a missing texture; using GetTexture here
    // would bring back the very thing whose absence is checked below.
    EXPECT_NE(surface->PeekTexture(), nullptr) << "still showing";

    // Together 2100 ms after the splash's first update. The test thus places its end between 1000
    // and 2100 ms without fixing the exact moment.
    clock.advanceMs(1100);
    time->Update();
    app->GetGuiRoot()->Update();
    // A picture still drawn would fetch its texture again, so it has to be hidden when the texture
    // is dropped.
    EXPECT_TRUE(image->GetFlags() & mwk::gui::WF_HIDDEN);
    EXPECT_EQ(surface->PeekTexture(), nullptr);
    EXPECT_LT(mwk::res::CGraphicsFactory::GetInstance()->GetTextureMemoryUsed(), withPicture);
    // Kept for the end, because this call loads the texture again and would spoil the memory
    // comparison above.
    EXPECT_NE(surface->GetTexture(), nullptr) << "drawn again, it loads from its package";
}

TEST_F(GameApplicationTest, AReloadLeavesOneFrameWithoutRootThenShowsTheMenuAndUnregistersPacksInOrder) {
    ASSERT_TRUE(app->Init());
    // The order of registration matters: abc.def first, then extra, is the order in which the
    // reload is expected to unregister them.
    makePack("abc.def.pack", "abc.def");
    makePack("extra.pack", "extra");
    EXPECT_EQ(app->RegisterResourcePackFile((program() / "abc.def.pack").wstring()).Str(), "abc.def");
    EXPECT_EQ(app->RegisterResourcePackFile((program() / "extra.pack").wstring()).Str(), "extra");
    EXPECT_TRUE(app->IsResourcePackRegistered(game::CGameApplication::PackId("abc.def")));
    m_Trace.clear();

    std::shared_ptr<game::DownloadController> controller = game::DownloadController::GetInstance();
    for (int reload = 1; reload <= 2; ++reload) {
        SCOPED_TRACE(reload);
        // A frame is the GUI's update, then the game's.
        controller->RequestReload();
        app->GetGuiRoot()->Update();
        EXPECT_TRUE(app->GetRootWindow());
        // Sees the request and takes the root window away, but the change waits for the next GUI
        // update, so nothing may be unloaded yet.
        app->Update();
        EXPECT_TRUE(traced("UnloadResources").empty());
        app->GetGuiRoot()->Update();
        EXPECT_FALSE(app->GetRootWindow());
        // Runs while no window is the root. Here the packs and packages are unloaded, the main
        // package is loaded again and the menu is set as the next root.
        app->Update();
        app->GetGuiRoot()->Update();
        EXPECT_NE(dynamic_cast<game::CMainMenuWindow*>(app->GetRootWindow().Get()), nullptr);
        EXPECT_FALSE(controller->IsReloadRequested());
        // The list is not emptied: the second reload unregisters the same ids again.
        EXPECT_THAT(traced("UnloadResources"),
                    ElementsAreArray({"UnloadResources: Unregister resource package starting... abc.def\n",
                                      "UnloadResources: Unregister resource package finished abc.def\n",
                                      "UnloadResources: Unregister resource package starting... extra\n",
                                      "UnloadResources: Unregister resource package finished extra\n"}));
        EXPECT_FALSE(app->IsResourcePackRegistered(game::CGameApplication::PackId("abc.def")));
        // The main package is back and loaded.
        mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
        auto main = manager->FindContainer(mwk::core::CFixedString88("main_package"), true);
        EXPECT_NE(main, manager->GetPackages().end());
        // Leaves the second round with its own four lines; without it the expected list would be
        // met by eight.
        m_Trace.clear();
    }
    // No request: the menu stays.
    const mwk::core::CAppWindowRef menu = app->GetRootWindow();
    app->Update();
    app->GetGuiRoot()->Update();
    EXPECT_EQ(app->GetRootWindow(), menu);
}

TEST_F(GameApplicationTest, PackFilesAreRegisteredByTheirNameAndALoadedPackIsLeftAlone) {
    ASSERT_TRUE(app->Init());
    const fs::path pack = makePack("abc.def.pack", "abc.def");
    using Id = game::CGameApplication::PackId;
    // A missing file: nothing registered, nothing traced.
    EXPECT_TRUE(app->RegisterResourcePackFile((program() / "none.pack").wstring()).IsEmpty());
    EXPECT_TRUE(traced("RegisterResourcePack:").empty());

    // The expected id is the file name without its last extension, so the dot inside abc.def
    // stays. The package in the file carries the same id.
    EXPECT_EQ(app->RegisterResourcePackFile(pack.wstring()).Str(), "abc.def");
    EXPECT_THAT(traced("RegisterResourcePack:"), ElementsAreArray({"RegisterResourcePack: abc.def\n"}));
    // Registered but not loaded: the file replaces it, and the id is listed again.
    EXPECT_EQ(app->RegisterResourcePackFile(pack.wstring()).Str(), "abc.def");
    // The list keeps duplicates: one pack registered twice gives two entries.
    ASSERT_EQ(app->GetRegisteredPacks().size(), 2u);

    game::CGameApplication::PackageList list = std::make_shared<mwk::res::CPackagePrefetchCtx>();
    app->LoadResourcePack(Id("abc.def"), list);
    // An unknown id leaves a trace but adds nothing to the list, so one package is expected after
    // two calls.
    app->LoadResourcePack(Id("nothing"), list);
    // The piece is searched in lower case with a space, so the earlier "RegisterResourcePack:"
    // lines, still in the trace, do not match.
    EXPECT_THAT(traced("resource pack:"), ElementsAreArray({"Load resource pack: abc.def\n"}));
    EXPECT_THAT(traced("Pack not registered:"), ElementsAreArray({"Pack not registered: nothing\n"}));
    ASSERT_EQ(list->m_Packages.size(), 1u);
    // The list holds weak references; locking one keeps the package alive and gives the pointer
    // for the identity checks below.
    std::shared_ptr<mwk::res::CPackage> loaded = list->m_Packages[0].lock();
    ASSERT_TRUE(loaded);
    // After this Update the package must be loaded, because the next registration tests how a
    // loaded pack is treated.
    loaded->Update();
    ASSERT_EQ(loaded->GetState(), mwk::res::CPackage::kLoaded);

    // Loaded: its id comes back, the pack stays as it is and nothing is registered.
    EXPECT_EQ(app->RegisterResourcePackFile(pack.wstring()).Str(), "abc.def");
    EXPECT_EQ(app->GetRegisteredPacks().size(), 2u);
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    auto found = manager->FindContainer(Id("abc.def"), true);
    ASSERT_NE(found, manager->GetPackages().end());
    // Compares the objects and not the ids, since a replaced pack would carry the same id.
    EXPECT_EQ(found->get(), loaded.get());
    EXPECT_FALSE(app->IsResourcePackRegistered(Id("nothing")));

    // The level play acquires its packs through the application.
    game::ILevelPackageLoader::PackageList levelList;
    // Fills levelList, which starts out empty. The unknown "nothing" is passed over, and "abc.def"
    // comes back as the package loaded above.
    game::CLevelView::LoadLevelPackages({"nothing", "abc.def"}, levelList);
    ASSERT_EQ(levelList->m_Packages.size(), 1u);
    EXPECT_EQ(levelList->m_Packages[0].lock().get(), loaded.get());
}

TEST_F(GameApplicationTest, ARequiredPackIsDownloadedInstalledAndRegisteredThroughTheController) {
    if (mwk_tools::NginxPeer::FindBinary().empty()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(app->Init());
    // The served pack is a real one, made by the packer.
    const std::string bytes = mwk_test::readFile(makePack("p1.pkg", "p1"));
    // The bytes are kept in memory and the file goes, so the pack can only come back by way of the
    // download.
    fs::remove(program() / "p1.pkg");
    mwk_tools::NginxPeer::Options options;
    options.root = (m_Dir.path() / "served").string();
    options.workDir = (m_Dir.path() / "nginx").string();
    // Made by hand, while the "served" folder comes into being when the pack is written into it.
    fs::create_directories(options.workDir);
    m_Dir.write("served/p1.pkg", bytes);
    mwk_tools::NginxPeer nginx(options);
    ASSERT_TRUE(nginx.IsRunning()) << nginx.Error();
    const std::string url = nginx.BaseUrl() + "/p1.pkg";
    // The file name is put together from the product, language and version given to the manager's
    // Init below. Hash and size are taken from the same bytes that are served, so the entry fits
    // the download.
    m_Dir.write("served/XML/ContentUpdate_pasturo_en_1.0.0.xml",
                "<downloadable_content version=\"1\" min_client=\"1\" user_data=\"\"><item id=\"p1\"><file rel_path=\"\" "
                "url=\"" + url + "\" hash=\"" + kosu::Sha1Hex(bytes.data(), bytes.size()) + "\" size=\"" +
                        std::to_string(bytes.size()) + "\"/></item></downloadable_content>");

    // The test is the driver: the platform entry's shared manager, the controller as its handler.
    std::shared_ptr<downloadmgr::IDownloadManager> manager = kosu::GetKosu()->GetDownloadManager(true);
    auto controller = std::make_shared<game::DownloadController>();
    // Registered where the application's own controller registers.
    controller->SetPackRegistrar(game::DownloadController::GetInstance()->GetPackRegistrar());
    ASSERT_TRUE(controller->GetPackRegistrar());
    // Has to be the same "inst" folder that the manager gets as its second folder below, or the
    // controller would look for the pack elsewhere.
    controller->SetInstallFolderForTest((m_Dir.path() / "inst").wstring());
    // Set before Init, so that the events of the start reach the controller.
    manager->SetEventHandler(controller);
    manager->Init(nginx.BaseUrl(), downloadmgr::ClientInfo{"pasturo", "en", "1.0.0"},
                  downloadmgr::Folders{(m_Dir.path() / "dl").string(), (m_Dir.path() / "inst").string(),
                                       (m_Dir.path() / "cache").string()},
                  1);
    // Sleeps 5 ms only when Update returns false, so the waits add up to at most 24,000 × 5 ms, or
    // two minutes. The condition is asked once more at the end, so it must bear being called again
    // after it was true.
    auto pump = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 24000 && !done(); ++i) {  // a guard against a hang
            if (!manager->Update()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(pump([&] { return manager->IsInitialized(); }));
    // Puts the controller straight into this state with "p1" as the wanted pack, without going
    // through the states before it.
    controller->SetCurrentStateForTest(game::DownloadController::STATE_GET_REQUIRED_PACKS, {"p1"});
    std::shared_ptr<game::DownloadControllerState> state =
            controller->GetState(game::DownloadController::STATE_GET_REQUIRED_PACKS);
    // The condition does work as well: each round ticks the state, then the manager is updated. An
    // error also ends the loop, so the message check below can show it without waiting for the
    // limit.
    ASSERT_TRUE(pump([&] {
        state->Tick();
        return state->IsFinished() || state->HasError();
    }));
    EXPECT_EQ(controller->GetErrorMessage(), L"");
    EXPECT_EQ(mwk_test::readFile(m_Dir.path() / "inst" / "p1.pkg"), bytes);
    EXPECT_TRUE(app->IsResourcePackRegistered(game::CGameApplication::PackId("p1")));
    // The handler is taken off and both references are dropped before TearDown, whose Shutdown
    // ends the platform entry and expects its services to be no longer held.
    manager->SetEventHandler(nullptr);
    state.reset();
    manager.reset();
}

}  // namespace
