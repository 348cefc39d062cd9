// The splash window on the test clock and the main menu against the local game server and
// client-SDK host: logos, version lines, the update offer, Play step by step, the quit
// question. Screens switch through a real GUI root; GUI templates come from the real
// templates factory.
#include "src/game/content/downloadmanager.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/server/externalstrings.h"
#include "src/game/app/mainmenuwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/app/screens.h"
#include "src/game/app/splashwindow.h"
#include "src/game/app/widgettypes.h"

#include "GameServer.h"
#include "ZmqPeer.h"
#include "engine/core/keycodes.h"
#include "engine/core/timesystem.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/resourcemanager.h"
#include "engine/res/strings.h"
#include "kosu/entry_impl.h"
#include "test_support.h"

#include <win32/debug.h>
#include <win32/time.h>

#include "gui_test_kit.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

using mwk::gui::CFixedString88;
using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

namespace {

// The comma expression runs the folder call while globals are initialised, before any test body,
// and the stored value exists only to give that call a place.
[[maybe_unused]] const bool g_mainmenu_folders = (mwk_test::UsePrivateDataFolders(), true);

// The tests look widgets up by these ids, so an id dropped here becomes a null pointer in helpers
// such as hidden(). The two version labels carry recognisable texts so that a test can tell an
// untouched label from one the menu has filled in.
const char* const kMainmenuGui = R"(<?xml version="1.0"?>
<GUI>
  <window id="splash_window" fullscreen="true"><image_widget id="background_image"/></window>
  <window id="main_menu_window" fullscreen="true">
    <box_widget id="container">
      <image_widget id="logo_en"/><image_widget id="logo_ru"/>
      <button_widget id="play"/><button_widget id="facebook"/><button_widget id="invite"/><box_widget id="help"/>
      <label_widget id="version" text="template version"/><label_widget id="version2" text="template server"/>
      <label_widget id="debug_info"/><label_widget id="hint_fb_login_award"/>
    </box_widget>
  </window>
  <window id="start_window"/>
  <window id="bigmap_window"/>
  <window id="wait_dialog" width="100" height="40"/>
  <window id="error_dialog" width="300" height="120"><label_widget id="error"/></window>
  <window id="client_update_window" width="300" height="120"><box_widget id="ok"/></window>
  <window id="yes_no_dialog_big" width="400" height="200">
    <label_widget id="info_description"/><label_widget id="title"/><label_widget id="subtitle"/>
    <box_widget id="yes"/><box_widget id="no"/>
  </window>
</GUI>)";

// Switches screens through a real GUI root, while the rest of the host is reduced to what a test
// can observe: a request to quit only sets a flag and the process goes on.
class GuiRootHost : public game::IScreenHost {
public:
    mwk::core::CAppWindowRef GetRootWindow() override { return root.GetRootWindow(); }
    void SetRootWindow(const mwk::core::CAppWindowRef& window) override { root.SetRootWindow(window); }
    void StopAllAndClear() override {}
    void Quit() override { quit = true; }
    mwk::gui::CGuiRoot root;
    // Nothing sets this back to false, so a test that expects both outcomes has to try the one
    // that does not quit first.
    bool quit = false;
};

// The game's trace lines, as the debugger output gets them.
struct MainmenuTraceCapture {
    // Guards lines, because the hook runs on whichever thread writes a trace line while the test
    // thread may be reading them in with().
    std::mutex lock;
    std::vector<std::string> lines;
    // The hook keeps a raw pointer to this object, so the object must not move. Tests declare the
    // capture before the world: it is then destroyed after it, and lines traced during the world's
    // teardown still find a live object.
    MainmenuTraceCapture() {
        compat::SetDebugOutputHook([this](const char* text) {
            std::lock_guard<std::mutex> g(lock);
            lines.emplace_back(text);
        });
    }
    // Unhooks before the members go, so that no later trace line is appended to a destroyed
    // vector.
    ~MainmenuTraceCapture() { compat::SetDebugOutputHook(nullptr); }
    // "TAG text" of the lines whose tag starts with the prefix, without the time stamp.
    std::vector<std::string> with(const std::string& prefix) {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        for (const auto& l : lines) {
            // The time stamp is the first 13 characters. A line of 13 characters or fewer is kept
            // whole, which also keeps substr within its range.
            std::string body = l.size() > 13 ? l.substr(13) : l;
            if (!body.empty() && body.back() == '\n') body.pop_back();
            // Searching backwards from position 0 can only match at the very start, so this is a
            // starts-with test: "Play step" picks "Play step login" but not "Main menu Play
            // pressed.".
            if (body.rfind(prefix, 0) == 0) out.push_back(body);
        }
        return out;
    }
};

// Texts as the server would send them.
class TestTexts : public mwk::res::IExtStringsSource {
public:
    // 956, 957 and 65 turn up as the description, title and subtitle of the quit question, and the
    // %d of 533 is filled with 100 in the menu's hint. The pointers are to literals, so they stay
    // valid after the source is gone; an id not listed gives null.
    const wchar_t* GetString(int id) override {
        switch (id) {
        case 956: return L"Leave the farm?";
        case 957: return L"Quit";
        case 65: return L"See you soon";
        case 533: return L"Log in and get %d coins";
        default: return nullptr;
        }
    }
};

// GUI assets, a GUI root and the screens; with `online`, the local game server with its
// log-event endpoint and the client-SDK host, and the game description naming them.
struct MainmenuWorld {
    // Declared first and therefore destroyed last: the server is given a data folder inside it and
    // must be gone before the folder is.
    mwk_test::TempDir dir;
    std::unique_ptr<game_server::GameServer> server;
    std::unique_ptr<zmq_peer::Peer> sdk;
    // Borrowed from the singleton and set only in a world with a server. It stays null otherwise,
    // so code that uses it checks online first.
    game::CNetworkProfile* profile = nullptr;
    GuiRootHost host;
    bool online = false;

    // lastVersion: the server's "last_ios_version"; sdkUp false: no SDK host listens.
    // faults: the server's scripted faults from the start.
    explicit MainmenuWorld(bool withServer, const std::string& lastVersion = "1.0.10.0", bool sdkUp = true,
                           const std::string& timeUpdate = "local", const std::vector<std::string>& faults = {},
                           const std::string& extraSettings = "") {
        // These are the attributes of the single element in game.xml. extraSettings is appended
        // straight after a closing quote, so it must bring its own leading space, as in "
        // debug=\"1\"".
        std::string settings = "company=\"c\" product=\"p\"" + extraSettings;
        if (withServer) {
            // The server's data with the latest client version of the test.
            std::filesystem::create_directories(dir / "data/server");
            // The files are copied so that the version can be changed without touching the source
            // tree. One that does not exist is skipped here, but dicts.json is read right
            // afterwards.
            for (const char* f : {"dicts.json", "strings.json", "news.json"}) {
                const auto from = mwk_test::sourceDir() / "data/server" / f;
                if (std::filesystem::exists(from)) std::filesystem::copy_file(from, dir / "data/server" / f);
            }
            std::string dicts = mwk_test::readFile(dir / "data/server/dicts.json");
            dicts = std::regex_replace(dicts, std::regex("\"1\\.0\\.10\\.0\""), "\"" + lastVersion + "\"");
            dir.write("data/server/dicts.json", dicts);
            game_server::Options o;
            o.dataDir = dir / "data";
            // The same value goes into game.xml below as the profile's signature key, so that both
            // ends sign with one key. The log-event token is shared in the same way.
            o.signingValue = "00000000000000000000000000000003";
            o.logEventToken = "0f0e0d0c0b0a09080706050403020100";
            o.timeUpdate = timeUpdate;
            // The faults are in the options before the server starts, so they can hit the very
            // first request. A fault needed only later, such as on the login, is added by the test
            // with AddFault.
            for (const auto& line : faults) {
                game_server::Fault f;
                EXPECT_TRUE(game_server::Fault::Parse(line, f)) << line;
                o.faults.push_back(f);
            }
            server = std::make_unique<game_server::GameServer>(o);
            EXPECT_TRUE(server->Start());
            // The port is asked for only after Start, and the one address serves both the profile
            // URL and the event URL.
            const std::string base = "127.0.0.1:" + std::to_string(server->Port());
            settings += " network_profile_url_ad=\"" + base + "\" network_profile_sig_key=\"" + o.signingValue +
                        "\" log_event_url=\"http://" + base + "/events\" log_event_token=\"" + o.logEventToken + "\"";
            zmq_peer::Mode mode;
            EXPECT_TRUE(zmq_peer::Mode::Parse("sdk", mode));
            int sdkPort = 1;  // nobody listens there
            if (sdkUp) {
                sdk = std::make_unique<zmq_peer::Peer>(mode);
                sdkPort = sdk->port();
            }
            // The port file is in place before the client SDK is pointed at this folder on the
            // next statement.
            dir.write("VemiraSDKData.bin", std::to_string(sdkPort) + "\n");
            // A host that is up answers however loaded the machine is; only the silent port's
            // calls wait out the time-out, so that stays short.
            ResetClientSDKForTests(dir.str(), sdkUp ? 10000 : 300);
        }
        // The description is written and its folder made current before the managers and the
        // network profile are created, because the server's address, the signature key and options
        // such as network_retry_ms reach the game through this file.
        dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings " + settings + "/>");
        std::filesystem::current_path(dir.path());

        mwk::res::CResourceManager::CreateInstance();
        auto* factory = mwk::res::CGuiFactory::CreateInstance();
        mwk::res::CStringsFactory::CreateInstance()->SetExtStringsSource(std::make_shared<TestTexts>());
        // Both sets of widget types are registered before the asset is added, since the templates
        // name widgets and windows of those types.
        mwk::gui::RegisterWidgetTypes();
        game::RegisterGameWidgetTypes();
        EXPECT_EQ(gui_test::AddGuiAsset(*factory, "screens", kMainmenuGui), mwk::res::kResultOk);
        // The screens receive a pointer to a member of this world, which is why the destructor
        // resets them before host is destroyed.
        game::CScreens::GetInstance().SetHost(&host);
        if (withServer) {
            // Kosu is created before the network profile is first asked for and destroyed after
            // the profile and the client are gone. online is set only here, so the destructor
            // takes down exactly what was brought up.
            kosu::detail::CreateKosu();
            online = true;
            profile = game::CNetworkProfile::GetInstance();
        }
    }
    // Takes things down from the users to what they use: the windows first, while the factories
    // behind them still exist, then the screens, the network, and the factories last. The
    // singletons outlive a test, so whatever is left here would leak into the next world.
    ~MainmenuWorld() {
        host.root.Clear();
        game::CScreens::GetInstance().Reset();
        if (online) {
            game::CNetworkProfile::Release();
            game::CNetworkClient::Shutdown();
            kosu::DestroyKosu();
            // Takes the client SDK off this world's folder, which is deleted together with dir,
            // and replaces the test's time-out.
            ResetClientSDKForTests("", 1000);
        }
        mwk::res::CGuiFactory::DestroyInstance();
        // The maker is set through a static call, apart from the instance destroyed above, so it
        // has to be cleared separately.
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CStringsFactory::DestroyInstance();
        mwk::res::CResourceManager::DestroyInstance();
        mwk::core::CGameDescription::ResetForTests();  // the next world writes its own
    }
    // One frame of the game: replies, profile, downloads (the strings), the screens' hook,
    // then the GUI.
    void frame() {
        // Network replies are taken in before the profile looks at them, and both come before the
        // screens and the GUI, so a window can react to a reply in the frame that brought it.
        if (online) {
            game::CNetworkClient::GetInstance()->Update();
            profile->Update();
            game::CDownloadManager::GetInstance()->Update();
        }
        game::CScreens::GetInstance().Update();
        host.root.Update();
    }
    template <class F>
    bool pump(F done, int ms = 60000) {  // ms: a guard against a hang
        // Runs one frame for every 5 ms of the limit: 60000 gives up to 12000 frames, 200 gives
        // 40. The sleep is real time even under a manual clock, which lets the server's threads
        // answer while the game's clock stands still.
        for (int i = 0; i < ms / 5 && !done(); ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The condition is evaluated once more here, even after it has ended the loop, so it must
        // be harmless to repeat. This also counts a success brought by the last frame.
        return done();
    }
    // Null whenever another window is the root, so tests use the result both to see the menu
    // arrive and to see it leave.
    game::CMainMenuWindow* menu() const { return dynamic_cast<game::CMainMenuWindow*>(host.root.GetRoot()); }
    // The menu as the root window.
    game::CMainMenuWindow* showMenu() {
        // Asking for the menu is not enough by itself: the frame that follows makes it the root
        // window and gives it an update. The result is null if that did not happen.
        game::CScreens::GetInstance().ShowMainMenu();
        frame();
        return menu();
    }
};

// A missing or differently typed widget gives a visible marker instead of a crash, so a failed
// comparison shows what went wrong.
std::wstring textOf(game::CWindow* w, const char* name) {
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget(name));
    return label ? label->GetText() : L"<no label>";
}

// Neither this helper nor disabled() checks for a missing widget, so the name must be an id of the
// window's template.
bool hidden(game::CWindow* w, const char* name) { return w->GetChildWidget(name)->GetFlags() & WF_HIDDEN; }
bool disabled(game::CWindow* w, const char* name) { return w->GetChildWidget(name)->GetFlags() & WF_DISABLED; }

// Hands the event straight to the window with the widget as its sender. No mouse input or hit
// testing is involved, so the effect is seen on return or after the next frame.
void press(game::CWindow* w, const char* name) { w->OnEvent("pressed", w->GetChildWidget(name)); }

}  // namespace

TEST(SplashWindow, FadesOnTheTestClockThenWaitsForTheStringsAndHandsOverToTheMenu) {
    // Time moves only through advanceMs, and the game sees it only after the time system's Update.
    // Each step therefore goes in this order: advance, Update, frame.
    compat::ManualClock clock;
    auto* time = mwk::core::CTimeSystem::Instance();
    MainmenuWorld world(false);
    auto* strings = game::CExternalStringsManager::GetInstance();
    // The first half of the test needs the strings to be missing, or the splash would go on to the
    // menu without a wait dialog.
    ASSERT_FALSE(strings->IsReady());
    game::CScreens::GetInstance().ShowSplash();
    time->Update();
    world.frame();  // shown, first update: the start time
    auto* splash = dynamic_cast<game::CSplashWindow*>(world.host.root.GetRoot());
    ASSERT_NE(splash, nullptr);
    mwk::gui::CWidget* image = splash->GetChildWidget("background_image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetColor().a, 0);

    struct Step {
        std::uint64_t at;
        int alpha;
    };
    std::uint64_t now = 0;
    // The steps are absolute times, while the clock takes increments: it advances by 150, 850 and
    // 950 ms, and by a last 150 to reach 2100. They fall in the fade in, the steady part and the
    // fade out.
    for (const Step& s : {Step{150, 127}, Step{1000, 255}, Step{1950, 128}}) {
        clock.advanceMs(s.at - now);
        now = s.at;
        time->Update();
        world.frame();
        EXPECT_EQ(image->GetColor().a, s.alpha) << s.at << " ms";
        EXPECT_FALSE(image->GetFlags() & WF_HIDDEN);
    }
    clock.advanceMs(2100 - now);
    time->Update();
    world.frame();
    EXPECT_TRUE(image->GetFlags() & WF_HIDDEN);
    // The strings are not there: the wait dialog, and the splash stays.
    ASSERT_NE(splash->GetChild(), nullptr);
    EXPECT_NE(dynamic_cast<game::CWaitDialog*>(splash->GetChild()), nullptr);
    world.frame();
    EXPECT_EQ(world.host.root.GetRoot(), splash);

    // Stands in for a finished download: the callback gets the bytes and status 200 directly, with
    // the manager as its context. The length leaves out the literal's closing zero.
    const char reply[] = R"({"ids":[1],"text":["a"]})";
    game::CExternalStringsManager::OnStringsDownloaded(reinterpret_cast<const unsigned char*>(reply),
                                                       sizeof reply - 1, 200, strings);
    world.frame();  // the splash asks for the menu
    world.frame();
    EXPECT_NE(world.menu(), nullptr);

    // Strings ready when the splash ends: the menu the next frame, no wait dialog.
    game::CScreens::GetInstance().ShowSplash();
    world.frame();
    auto* second = dynamic_cast<game::CSplashWindow*>(world.host.root.GetRoot());
    ASSERT_NE(second, nullptr);
    // The clock already stands at 2100 when the second splash is first updated, so it ends at
    // 4200. This shows that a splash counts from its own first update and that one large jump ends
    // it as well as small steps do.
    clock.advanceMs(2100);
    time->Update();
    world.frame();
    // The splash is still alive in the frame in which it ends and only asks for the menu; the
    // switch is seen one frame later.
    EXPECT_EQ(second->GetChild(), nullptr);
    world.frame();
    EXPECT_NE(world.menu(), nullptr);
}

// The server list fails while the splash shows: each failure reaches the player, over the
// picture or in place of the splash's wait for the strings, and OK starts the start-up again
// until the menu comes.
TEST(SplashWindow, AFailingStartUpShowsItsErrorAndOkAsksAgainUntilTheMenuComes) {
    struct Case {
        const char* fault;
        int errors;  // at least: a dropped or broken reply may also fall on a request that follows
    };
    // The first case fails only the server-list request, twice, so two errors are certain. The
    // other two can strike any request, so only one error can be promised.
    for (const Case& c : {Case{"servers status:500:down x2", 2}, Case{"* drop x2", 1},
                          Case{"* malformed x4", 1}}) {
        const char* fault = c.fault;
        SCOPED_TRACE(fault);
        compat::ManualClock clock;
        auto* time = mwk::core::CTimeSystem::Instance();
        MainmenuWorld world(true, "1.0.10.0", true, "local", {fault});
        game::CScreens::GetInstance().ShowSplash();
        time->Update();
        world.frame();
        auto* splash = dynamic_cast<game::CSplashWindow*>(world.host.root.GetRoot());
        ASSERT_NE(splash, nullptr);
        // The manual clock does not move during this wait, so the error is sure to arrive while
        // the picture is still showing.
        ASSERT_TRUE(world.pump([&] { return splash->GetErrorDialog() != nullptr; }));
        EXPECT_FALSE(textOf(splash->GetErrorDialog(), "error").empty());
        // The picture ends with the error open: the strings wait stays behind it.
        clock.advanceMs(2200);
        time->Update();
        world.frame();
        EXPECT_EQ(splash->GetChild(), splash->GetErrorDialog());
        int errors = 1;
        bool waited = false;
        // errors counts the dialogs seen so far, and each pass answers one. With a fault of x2 on
        // the server list, the first OK brings error 2 and the second brings the menu. The limit
        // of 6 makes a start-up that never recovers fail the check below instead of looping.
        while (errors < 6) {
            game::CErrorDialog* dialog = splash->GetErrorDialog();
            ASSERT_NE(dialog, nullptr);
            dialog->OnEvent("pressed", dialog);
            // Without this frame GetErrorDialog could still return the dialog just answered, and
            // the wait below would end at once on the old error.
            world.frame();  // the dialog goes: the start-up begins again
            ASSERT_TRUE(world.pump([&] {
                // Checked first because the splash is no longer the root once the menu is up, and
                // its pointer must not be used from then on.
                if (world.menu()) return true;
                // Noted on every poll, because the next error replaces the wait dialog before the
                // wait ends.
                waited |= dynamic_cast<game::CWaitDialog*>(splash->GetChild()) != nullptr;
                return splash->GetErrorDialog() != nullptr;
            })) << "after error " << errors;
            if (world.menu()) break;
            ++errors;
            EXPECT_EQ(splash->GetChild(), splash->GetErrorDialog()) << "the error replaces the wait";
        }
        EXPECT_NE(world.menu(), nullptr);
        EXPECT_GE(errors, c.errors);
        if (c.errors > 1) {
            EXPECT_TRUE(waited) << "the splash waited for the strings between the errors";
        }
    }
}

TEST(SplashWindow, AlphaRamp) {
    // Both fades take 300 ms and round down: at 299 ms, 299 * 255 / 300 gives 254. The fade out
    // subtracts the same ramp from 255, so 1950 ms gives 255 - 127 = 128 and 2099 ms gives 255 -
    // 254 = 1. Either side of each corner is covered, and the value stays 0 after the end.
    const std::pair<int, int> cases[] = {{0, 0}, {150, 127}, {299, 254}, {300, 255}, {1799, 255},
                                         {1800, 255}, {1950, 128}, {2099, 1}, {2100, 0}, {5000, 0}};
    for (const auto& [at, alpha] : cases) EXPECT_EQ(game::CSplashWindow::AlphaAt(at), alpha) << at;
}

TEST(MainMenu, LogoFollowsTheInterfaceLanguage) {
    MainmenuWorld world(false);
    {
        // Set before the menu is shown and restored at the end of the block. The menu is shown
        // anew for each language, so every check reads a window made under that setting.
        mwk_test::ScopedEnv lang("MWK_UI_LANGUAGE", "ru");
        game::CMainMenuWindow* menu = world.showMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(hidden(menu, "logo_en"));
        EXPECT_FALSE(hidden(menu, "logo_ru"));
        EXPECT_TRUE(hidden(menu, "help"));
        EXPECT_EQ(textOf(menu, "hint_fb_login_award"), L"Log in and get 100 coins");
    }
    // German has no logo of its own and gets the English one.
    for (const char* other : {"en", "de"}) {
        mwk_test::ScopedEnv lang("MWK_UI_LANGUAGE", other);
        game::CMainMenuWindow* menu = world.showMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(hidden(menu, "logo_en")) << other;
        EXPECT_TRUE(hidden(menu, "logo_ru")) << other;
    }
}

// The resource profile label is for developers: the shipped description's debug value (0)
// hides it; a debug description shows it.
TEST(MainMenu, TheDebugLabelShowsOnlyWithTheDescriptionsDebugValue) {
    for (const char* debug : {"0", "1"}) {
        SCOPED_TRACE(debug);
        MainmenuWorld world(false, "1.0.10.0", true, "local", {}, std::string(" debug=\"") + debug + "\"");
        game::CMainMenuWindow* menu = world.showMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(hidden(menu, "debug_info"), std::string(debug) == "0");
    }
}

TEST(MainMenu, UpdateIsOfferedOnlyForANewerVersion) {
    struct Case {
        const char* latest;
        bool offered;
    };
    const game::CVersion program("1.0.10");
    // 1.0.9 against 1.0.10 catches a comparison as text, which would put 9 above 10. "2" shows
    // that missing parts do no harm, 0.9.99 that a large last part does not outweigh a smaller
    // first one, and an equal version is not offered.
    for (const Case& c : {Case{"1.0.11", true}, Case{"1.1.0", true}, Case{"2", true}, Case{"1.0.9", false},
                          Case{"1.0.10", false}, Case{"0.9.99", false}})
        EXPECT_EQ(game::CMainMenuWindow::IsNewer(game::CVersion(c.latest), program), c.offered) << c.latest;
}

TEST(MainMenu, VersionLinesAndUpdateOfferFromTheLocalServer) {
    MainmenuWorld world(true, "1.0.11.0");
    game::CMainMenuWindow* menu = world.showMenu();
    ASSERT_NE(menu, nullptr);
    // Before the dictionaries: the template's texts.
    EXPECT_EQ(textOf(menu, "version"), L"template version");
    EXPECT_EQ(textOf(menu, "version2"), L"template server");
    ASSERT_TRUE(world.pump([&] { return world.profile->IsReady(); }));
    world.frame();
    EXPECT_EQ(textOf(menu, "version"), L"v 1.0.10.0-0.0.0.0-local");
    // No user id yet: the social profile's server id stands in, and without one (below 1)
    // the server name stands alone.
    const int id = world.profile->GetUserIdOrFallback();
    EXPECT_EQ(textOf(menu, "version2"), id < 1 ? std::wstring(L"local") : std::to_wstring(id) + L"-local");
    ASSERT_NE(menu->GetUpdateDialog(), nullptr);
    EXPECT_EQ(menu->GetChild(), menu->GetUpdateDialog());
    menu->GetUpdateDialog()->OnEvent("pressed", menu->GetUpdateDialog()->GetChildWidget("ok"));
    world.frame();
    // Still newer: offered again, Play waits while it is open.
    EXPECT_NE(menu->GetUpdateDialog(), nullptr);
    press(menu, "play");
    world.frame();
    // The press is accepted, but the first step does not move on while the update dialog is open.
    EXPECT_EQ(menu->GetPlayStep(), game::CMainMenuWindow::kInitialize);
}

TEST(MainMenu, NoUpdateForTheSameVersionAndEmptyTimeUpdateKeepsTheTemplate) {
    MainmenuWorld world(true, "1.0.9.0", true, "");
    game::CMainMenuWindow* menu = world.showMenu();
    ASSERT_TRUE(world.pump([&] { return world.profile->IsReady(); }));
    world.frame();
    EXPECT_EQ(menu->GetUpdateDialog(), nullptr);
    EXPECT_EQ(textOf(menu, "version"), L"template version");
    EXPECT_EQ(textOf(menu, "version2"), L"template server");
}

TEST(MainMenu, PlayLogsInStepByStepAndOpensTheStartWindow) {
    MainmenuTraceCapture trace;
    MainmenuWorld world(true);
    game::CMainMenuWindow* menu = world.showMenu();
    // Waiting for the start-up requests to finish as well makes the login the first thing that
    // Play sends.
    ASSERT_TRUE(world.pump([&] { return world.profile->IsReady() && !world.profile->HasPendingRequests(); }));
    press(menu, "play");
    // There has been no frame since the press, so the line must come from the event handler
    // itself.
    EXPECT_EQ(trace.with("Main menu"), std::vector<std::string>{"Main menu Play pressed."});
    world.frame();
    EXPECT_TRUE(disabled(menu, "play"));
    // From here the old menu pointer is only compared, never followed, because the window may be
    // gone after the switch.
    ASSERT_TRUE(world.pump([&] { return world.menu() != menu; }));
    EXPECT_NE(dynamic_cast<game::CStartWindow*>(world.host.root.GetRoot()), nullptr)
        << "a new player has not reached mission 1 level 1";
    EXPECT_EQ(trace.with("Play step"), (std::vector<std::string>{"Play step initialize", "Play step login",
                                                                  "Play step profile", "Play step start!"}));
    EXPECT_EQ(world.server->Commands().at(0)["data"]["value"].asString(), "win_auto_12345");
    // The session event travels in a request of its own and may arrive after the start window is
    // up, so it is polled for. Not every event need have this field, hence the count before at().
    ASSERT_TRUE(world.pump([&] {
        for (const auto& e : world.server->LogEvents())
            if (e.count("event") && e.at("event") == "START_SESSION") return true;
        return false;
    }));
}

TEST(MainMenu, PlayerWhoReachedTheFirstLevelGoesToTheMap) {
    MainmenuWorld world(true);
    game::CMainMenuWindow* menu = world.showMenu();
    ASSERT_TRUE(world.pump([&] { return world.profile->IsReady() && !world.profile->HasPendingRequests(); }));
    press(menu, "play");
    // The wait returns right after the frame that reached this step, so the state put in below is
    // there before the next frame chooses between the start window and the map.
    ASSERT_TRUE(world.pump([&] { return menu->GetPlayStep() == game::CMainMenuWindow::kStart; }));
    EXPECT_EQ(textOf(menu, "version2"), std::to_wstring(world.profile->GetUserId()) + L"-local");
    // The state the server keeps for a player past level 1 of mission 1.
    Json::Value state;
    {
        std::ifstream in(mwk_test::fixture("game/user_fresh.json"));
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &state, &errs));
    }
    // One entry for mission 1 at level 1 is all that separates this player from the fresh one in
    // the fixture, who would get the start window.
    Json::Value mission;
    mission["mission_id"] = 1;
    mission["level"] = 1;
    state["missions"].append(mission);
    world.profile->ParseUserState(state);
    ASSERT_TRUE(world.pump([&] { return world.menu() != menu; }));
    ASSERT_NE(world.host.root.GetRoot(), nullptr);
    EXPECT_EQ(world.host.root.GetRoot()->GetName().Str(), "bigmap_window");
}

TEST(MainMenu, LoginErrorResetsAndEnablesPlayInTheSameFrame) {
    MainmenuTraceCapture trace;
    // The login fails every time: no pause between its tries, so the third error comes at once.
    MainmenuWorld world(true, "1.0.10.0", true, "local", {}, " network_retry_ms=\"0\"");
    game::CMainMenuWindow* menu = world.showMenu();
    ASSERT_TRUE(world.pump([&] { return world.profile->IsReady() && !world.profile->HasPendingRequests(); }));
    game_server::Fault fault;
    // Without a count the fault stays in force, so every retry of the login fails too. The tests
    // that write x1 spoil only the first login.
    ASSERT_TRUE(game_server::Fault::Parse("cmd:0 status:500", fault));
    world.server->AddFault(fault);
    press(menu, "play");
    world.frame();
    EXPECT_TRUE(disabled(menu, "play"));
    // The frame in which the error arrives falls back and enables Play.
    for (int i = 0; i < 12000 && menu->GetPlayStep() != game::CMainMenuWindow::kIdle; ++i) {  // a guard against a hang
        world.frame();
        if (menu->GetPlayStep() == game::CMainMenuWindow::kIdle) break;
        EXPECT_TRUE(disabled(menu, "play"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(menu->GetPlayStep(), game::CMainMenuWindow::kIdle);
    EXPECT_FALSE(disabled(menu, "play"));
    EXPECT_EQ(trace.with("Play step").back(), "Play step reset!");
    EXPECT_EQ(world.menu(), menu);
}

// The login's reply says the platform identity's social account already has a player: the
// game logs in as that player with the social id and Play goes on to the profile.
TEST(MainMenu, APairThatExistsLogsInWithTheSocialIdAndPlayGoesOn) {
    MainmenuTraceCapture trace;
    MainmenuWorld world(true);
    game::CSocialProfile* social = game::CSocialProfile::GetInstance();
    // The social profile does its start only after this many updates, and frame() does not update
    // it, so the test drives it by hand before reading the id.
    for (int i = 0; i < game::CSocialProfileWin::kStartCountdown; ++i) social->Update();
    const std::string socialId = social->GetSocialId();
    ASSERT_FALSE(socialId.empty()) << "the client-SDK host gives the social record";
    game::CMainMenuWindow* menu = world.showMenu();
    ASSERT_TRUE(world.pump([&] { return world.profile->IsReady() && !world.profile->HasPendingRequests(); }));
    game_server::Fault fault;
    ASSERT_TRUE(game_server::Fault::Parse("cmd:0 pair_exists x1", fault));
    world.server->AddFault(fault);
    press(menu, "play");
    ASSERT_TRUE(world.pump([&] { return world.menu() != menu; }));
    EXPECT_EQ(trace.with("Play step"), (std::vector<std::string>{"Play step initialize", "Play step login",
                                                                  "Play step profile", "Play step start!"}));
    // Command 0 is the login. Only the last one is compared, which leaves open how many attempts
    // came before the social one.
    std::vector<std::string> logins;
    for (const auto& c : world.server->Commands())
        if (c["cmd"].asInt() == 0) logins.push_back(c["data"]["type"].asString() + ":" + c["data"]["value"].asString());
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.back(), "facebook:" + socialId);
    EXPECT_TRUE(world.profile->IsProfileLoaded());
    EXPECT_FALSE(world.profile->HasError());
    // Drops the singleton with its record, so that a later test starts without a social id.
    social->Release();
}

// The same reply without a social record to log in with: the player reads the server's
// error, Play is offered again, and no empty login is left waiting.
TEST(MainMenu, APairThatExistsWithoutASocialRecordShowsTheErrorAndPlayComesBack) {
    // Nothing here drives the social profile through its countdown, so there is no id to log in
    // with when the reply comes.
    MainmenuWorld world(true);
    game::CMainMenuWindow* menu = world.showMenu();
    ASSERT_TRUE(world.pump([&] { return world.profile->IsReady() && !world.profile->HasPendingRequests(); }));
    game_server::Fault fault;
    ASSERT_TRUE(game_server::Fault::Parse("cmd:0 pair_exists x1", fault));
    world.server->AddFault(fault);
    press(menu, "play");
    ASSERT_TRUE(world.pump([&] { return menu->GetErrorDialog() != nullptr; }));
    EXPECT_EQ(textOf(menu->GetErrorDialog(), "error"), L"Server error (409).");
    EXPECT_EQ(menu->GetPlayStep(), game::CMainMenuWindow::kIdle);
    EXPECT_FALSE(disabled(menu, "play"));
    // A flag still set here would mean that a login is queued although there is nothing to send.
    EXPECT_FALSE(world.profile->GetFlag(game::CNetworkProfile::FlagLogin));
}

TEST(MainMenu, WithoutThePlatformIdentityNobodyLogsIn) {
    MainmenuTraceCapture trace;
    MainmenuWorld world(true, "1.0.10.0", false);
    game::CMainMenuWindow* menu = world.showMenu();
    ASSERT_TRUE(world.pump([&] { return world.profile->IsReady() && !world.profile->HasPendingRequests(); }));
    press(menu, "play");
    world.frame();
    // The step is already idle after one frame, so the trace below has initialize and reset with
    // no login between them.
    EXPECT_EQ(menu->GetPlayStep(), game::CMainMenuWindow::kIdle) << "back to 0 in the same frame";
    EXPECT_FALSE(disabled(menu, "play"));
    EXPECT_EQ(trace.with("Play step"), (std::vector<std::string>{"Play step initialize", "Play step reset!"}));
    ASSERT_NE(menu->GetMenuErrorDialog(), nullptr);
    EXPECT_EQ(textOf(menu->GetMenuErrorDialog(), "error"), L"Platform service is not available.");
    // The condition is never true, so this simply runs 40 frames and gives a mistaken login time
    // to reach the server before the commands are checked.
    world.pump([] { return false; }, 200);
    EXPECT_TRUE(world.server->Commands().empty()) << "no login as win_auto_0";
}

TEST(MainMenu, EscapeAsksWhetherToQuit) {
    MainmenuWorld world(false);
    game::CMainMenuWindow* menu = world.showMenu();
    // The answers double as the ids of the dialog's buttons. "no" goes first because the host's
    // quit flag is never cleared.
    for (const char* answer : {"no", "yes"}) {
        EXPECT_TRUE(menu->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1));
        auto* dialog = dynamic_cast<game::CYesNoDialog*>(menu->GetChild());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetName().Str(), "yes_no_dialog_big");
        EXPECT_EQ(textOf(dialog, "info_description"), L"Leave the farm?");
        EXPECT_EQ(textOf(dialog, "title"), L"Quit");
        EXPECT_EQ(textOf(dialog, "subtitle"), L"See you soon");
        // While the question is open the menu must not be marked for removal.
        EXPECT_FALSE(menu->GetFlags() & WF_REMOVE);
        press(dialog, answer);
        world.frame();
        EXPECT_EQ(menu->GetChild(), nullptr);
        // The menu stays the root even after "yes", because this host only records the request to
        // quit.
        EXPECT_EQ(world.menu(), menu);
        EXPECT_EQ(world.host.quit, std::strcmp(answer, "yes") == 0) << answer;
    }
}
