/*
 * Runs the game application inside the test's process, against a local game server and an SDK
 * peer, on a clock that each frame moves forward by the time it is given. Start lays out the run
 * folder and brings up both peers before StartApp, because the application's settings carry the
 * server's port. StopApp clears process-wide state along with the application, so that RestartApp
 * can start again in the same process, while Stop also takes down the peers and puts back the
 * display and the working folder. Failures go through Fail, and LogTail and the frame readers
 * supply what a failure report shows. The free functions at the end build the event lists that
 * move an account forward without playing.
 */
#include "player_world.h"

#include "game_run_kit.h"

#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/gamesettings.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/inapppurchase.h"

#include "engine/core/gamedescription.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"

#include <ctime>
#include "engine/core/timesystem.h"
#include "engine/graphics/d3d9device.h"
#include "qe/levelmanager.h"

#include <d3d9/testing.h>
#include <win32/debug.h>
#include <win32/window.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace player_test {

namespace {

// The comma expression calls UsePrivateDataFolders while this file's globals are initialised, so
// the folders are switched before a test body can construct a world.
[[maybe_unused]] const bool g_player_folders = (mwk_test::UsePrivateDataFolders(), true);

// Watching takes both the value "1" and a non-empty DISPLAY; otherwise the constructor sets up a
// headless run.
bool WatchRequested() {
    const char* watch = std::getenv("MWK_PLAYER_WATCH");
    const char* display = std::getenv("DISPLAY");
    return watch && std::strcmp(watch, "1") == 0 && display && *display;
}

// MWK_PLAYER_SCREEN as width and height; false when it is unset. A text that is not two sizes
// from 640x480 to 7680x4320 sets `error`.
bool ScreenRequested(int& width, int& height, std::string& error) {
    const char* screen = std::getenv("MWK_PLAYER_SCREEN");
    if (!screen || !*screen) return false;
    char x = 0, rest = 0;
    // Exactly three conversions must succeed: "1280x800" gives 3, "1280" gives 1, and "1280x800p"
    // gives 4 because the last %c catches the trailing character.
    if (std::sscanf(screen, "%d%c%d%c", &width, &x, &height, &rest) != 3 || (x != 'x' && x != 'X') || width < 640 ||
        height < 480 || width > 7680 || height > 4320)
        error = std::string("MWK_PLAYER_SCREEN=\"") + screen + "\" is not a screen size such as 1280x800";
    // A malformed size also returns true, so the caller has to look at the error before it uses
    // width and height.
    return true;
}

}  // namespace

// The source path is made absolute here because Start changes the working folder later, and
// RestartAppAndServer still needs the data folder after that. The run and runtime folders lie
// under m_Dir, which therefore has to be constructed before them.
PlayerWorld::PlayerWorld()
    : m_Run(m_Dir.path() / "program"),
      m_Source(fs::absolute(mwk_test::sourceDir())),
      m_Watch(WatchRequested()),
      m_Runtime("MWK_RUNTIME_DIR", (m_Dir.path() / "runtime").string()),
      m_Clock(mwk_test::WorldClockStartUs()) {
    fs::create_directories(m_Dir.path() / "runtime");
    if (!m_Watch) {
        m_Headless.emplace("MWK_HEADLESS", "1");
        m_Driver.emplace("SDL_VIDEODRIVER", "dummy");
    }
    m_StartMs = m_Clock.nowUs() / 1000;
    // The hook holds this world's address, so the destructor has to remove it. The lock is shared
    // with LogTail, and one trailing newline is dropped because LogTail adds its own.
    compat::SetDebugOutputHook([this](const char* text) {
        std::lock_guard<std::mutex> g(m_TraceLock);
        m_Trace.emplace_back(text);
        if (!m_Trace.back().empty() && m_Trace.back().back() == '\n') m_Trace.back().pop_back();
        // Only the newest 400 lines stay; the 401st pushes out the oldest.
        if (m_Trace.size() > 400) m_Trace.pop_front();
    });
}

PlayerWorld::~PlayerWorld() {
    // Stopping comes before the hook is removed, so that what is traced during shut-down is still
    // recorded.
    Stop();
    compat::SetDebugOutputHook(nullptr);
}

// The first reason is kept, since later failures are often its consequences. The result is false
// in each case, so a caller can return the call directly.
bool PlayerWorld::Fail(const std::string& why) {
    if (m_Error.empty()) m_Error = why;
    return false;
}

bool PlayerWorld::Start() {
    if (m_Started) return true;
    m_Started = true;
    m_Log.emplace();
    int width = 0, height = 0;
    std::string screenError;
    if (ScreenRequested(width, height, screenError)) {
        if (!screenError.empty()) return Fail(screenError);
        // A desktop of that size, a task bar below, and its size among the display's modes.
        compat::VirtualDisplay display;
        display.desktop = compat::DisplayMode{static_cast<UINT>(width), static_cast<UINT>(height), 60, 32};
        // At 1280x800 the work area is 1280x760.
        display.workArea = RECT{0, 0, width, height - 40};
        display.modes = compat::GetDisplayModes();
        // Only width and height are compared, so a mode already listed at another refresh rate
        // counts and no second entry is added.
        const bool listed = std::any_of(display.modes.begin(), display.modes.end(), [&](const compat::DisplayMode& m) {
            return m.width == display.desktop.width && m.height == display.desktop.height;
        });
        if (!listed) {
            display.modes.push_back(display.desktop);
            std::sort(display.modes.begin(), display.modes.end(),
                      [](const compat::DisplayMode& a, const compat::DisplayMode& b) {
                          return a.width != b.width ? a.width < b.width : a.height < b.height;
                      });
        }
        compat::SetVirtualDisplay(display);
        // Stop resets the display only when this is set, which leaves the display alone in runs
        // that asked for no size.
        m_Screen = true;
    }
    // The run folder: what the build laid out, with the shipped project files as they are.
    std::string error;
    if (!mwk_test::LayOutRunFolder(PASTURO_PROGRAM_DIR, m_Run, error)) return Fail(error);

    if (m_ServerClockOnGameTime) {
        // Game time is counted on from the wall time at this moment. The same function goes to the
        // client's profile and to the server, so both sides read one clock.
        m_ServerClockBase = static_cast<long long>(std::time(nullptr));
        m_ServerClock = [this] { return ServerSeconds(); };
        game::CNetworkProfile::SetLocalTimeSource(m_ServerClock);
    }
    m_Server = mwk_test::StartLocalGameServer(m_Source / "data", m_ServerClock, m_Dir.path() / "accounts.json");
    if (!m_Server) return Fail("the local game server did not start");

    // The platform identity of this player: new on this server.
    m_UserId = 70000u + static_cast<unsigned>(getpid() % 20000);
    zmq_peer::Mode mode;
    zmq_peer::Mode::Parse("sdk", mode);
    zmq_peer::SdkOptions sdk;
    // The id lies between 70000 and 89999: process 123456 leaves 3456 and gets 73456.
    sdk.userId = m_UserId;
    m_Sdk = std::make_unique<zmq_peer::Peer>(mode, sdk);
    std::ofstream(m_Run / "VemiraSDKData.bin") << m_Sdk->port() << "\n";

    // The server has to be running by now, as its port goes into this file.
    std::ofstream(m_Run / "game.xml") << mwk_test::GameXmlFor(m_Server->Port());
    m_OldCwd = fs::current_path();
    // StartApp opens game.xml by its bare name, so the run folder has to be the working folder
    // first. The old one is kept for Stop.
    fs::current_path(m_Run);
    mwk::core::CRandom::GetInstance().Seed(1);
    return StartApp();
}

// Start and both restarts come through here, so whatever must be fresh for each application is
// reset here. The order matters: the engine services are set before the description is loaded, and
// the application takes its profile and live flag from that loaded description.
bool PlayerWorld::StartApp() {
    game::CGameConstants::ResetForTests();
    ResetClientSDKForTests(m_Run.string(), 1000);
    mwk::core::SetEngineServices(&m_Services);
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    // A new root group takes the place of the one from an earlier start, so no old settings mix
    // with the file's.
    description->m_Root = mwk::core::CSettingsGroup::Create();
    if (!description->m_Root->LoadXmlFile(L"game.xml")) return Fail("the run folder's game.xml does not load");
    game::CGameSettings::Release();
    m_App = std::make_unique<game::CGameApplication>(description->GetResourcesProfile(), description->IsLive());
    if (!m_App->Init()) return Fail("the application did not start");
    return true;
}

// Does nothing without an application, so Stop may follow an earlier StopApp.
void PlayerWorld::StopApp() {
    if (!m_App) return;
    m_App->Shutdown();
    m_App.reset();
    game::CGameSettings::Release();
    // The application pauses the process-wide clock when its window goes inactive at
    // shut-down; the next start, as a new process would, has it running.
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    // One call may not be enough to lift the pause, so it is repeated until the root group runs;
    // the limit of 256 keeps a group that stays paused from hanging the test.
    for (int i = 0; i < 256 && time->GetRootGroup()->IsPaused(); ++i) time->PauseApplication(false);
    game::CScreens::GetInstance().Reset();
    qe::CLevelManager::GetInstance()->Clear();
    ResetClientSDKForTests("", 1000);
    // The services are withdrawn only while they are still this world's, so that another world's
    // are not taken away.
    if (mwk::core::GetEngineServices() == &m_Services) mwk::core::SetEngineServices(nullptr);
}

bool PlayerWorld::RestartApp() {
    StopApp();
    return StartApp();
}

bool PlayerWorld::RestartAppAndServer() {
    StopApp();
    // The port is read before the server goes. The new server takes the same one because game.xml,
    // written only in Start, still names it, and it opens the same accounts.json.
    const int port = m_Server ? m_Server->Port() : 0;
    m_Server.reset();
    m_Server = mwk_test::StartLocalGameServer(m_Source / "data", m_ServerClock, m_Dir.path() / "accounts.json", port);
    if (!m_Server) return Fail("the local game server did not start again on port " + std::to_string(port));
    return StartApp();
}

// The application goes first, while its server and SDK peer still exist.
void PlayerWorld::Stop() {
    mwk_test::WorldClockStopped(m_Clock.nowUs());
    StopApp();
    if (m_Server) {
        m_Server->Stop();
        m_Server.reset();
    }
    m_Sdk.reset();
    // The time source captured this world, so it must not outlive it.
    if (m_ServerClockOnGameTime) game::CNetworkProfile::SetLocalTimeSource(nullptr);
    if (m_Screen) {
        compat::ResetVirtualDisplay();
        m_Screen = false;
    }
    if (!m_OldCwd.empty()) {
        // The error code form does not throw on a failed change of folder, which matters because
        // the destructor calls Stop.
        std::error_code ec;
        fs::current_path(m_OldCwd, ec);
        m_OldCwd.clear();
    }
}

// Needs a running application. The clock moves first, so that the updates below see the new time;
// the hook runs after them and before the drawing, and a watched world draws each frame.
void PlayerWorld::Frame(int ms, bool draw) {
    m_Clock.advanceMs(static_cast<std::uint64_t>(ms));
    m_App->GetGuiRoot()->Update();
    mwk::core::CTimeSystem::Instance()->Update();
    if (m_App->GetAudioManager()) m_App->GetAudioManager()->Update();
    m_App->GetServices().Resources().Update();
    m_App->Update();
    if (m_FrameHook) m_FrameHook();
    if (draw || m_Watch) Draw();
    if (m_Watch) {
        // A watcher sees the game at its own pace: game time no faster than wall time.
        const auto now = std::chrono::steady_clock::now();
        // With the last deadline at T, a 16 ms frame that is ready at T+5 sleeps 11 ms. After a
        // stall of 2 s the deadline is pulled up to 100 ms behind now, so only that much is caught
        // up at full speed.
        m_Paced = std::max(m_Paced + std::chrono::milliseconds(ms), now - std::chrono::milliseconds(100));
        if (m_Paced > now) std::this_thread::sleep_for(m_Paced - now);
    }
}

void PlayerWorld::Draw() { m_App->RenderFrame(); }

bool PlayerWorld::AwaitingPeers() const {
    // The running application made its client; without one nothing is on its way. A purchase
    // the store has started is on its way too: its record comes with the game's next poll of
    // the client-SDK host (every 200 ms of the wall clock, many frames of the manual one), and a
    // press judged before it came did nothing.
    if (!m_App) return false;
    game::CInAppPurchase* store = game::CInAppPurchase::GetExisting();
    // A store that does not exist counts as idle.
    return !game::CNetworkClient::GetInstance()->AllRequestsEnded() || (store && store->IsBusy());
}

long long PlayerWorld::ServerSeconds() const {
    // Parts of a second are dropped: with a base of 1000, 2500 ms of game time and 3600 s passed,
    // the result is 4602.
    return m_ServerClockBase + static_cast<long long>(GameMs() / 1000) + m_Passed.load();
}

bool PlayerWorld::SaveLastFrame(const fs::path& png) {
    auto* device = mwk::graphics::CD3D9Device::Instance();
    if (!device || !device->GetDevice()) return false;
    const compat::d3d9::testing::Image image = compat::d3d9::testing::LastPresented(device->GetDevice());
    // Nothing is written when the device has no presented frame to give.
    if (image.pixels.empty()) return false;
    fs::create_directories(png.parent_path());
    return compat::d3d9::testing::SavePng(image, png.string());
}

compat::d3d9::testing::Image PlayerWorld::DrawnFrame() {
    Draw();
    auto* device = mwk::graphics::CD3D9Device::Instance();
    if (!device || !device->GetDevice()) return {};
    // The back buffer still holds the frame just presented: read there, since asking for the
    // last presented frame has the device copy every frame it presents from then on.
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetDevice()->GetRenderTarget(0, &target)) || !target) return {};
    compat::d3d9::testing::Image image = compat::d3d9::testing::ReadBack(target);
    // GetRenderTarget added a reference to the surface, which has to be given back once the pixels
    // are copied.
    target->Release();
    return image;
}

std::string PlayerWorld::LogTail(std::size_t count) {
    std::ostringstream out;
    if (m_Log) {
        const std::string log = m_Log->text();
        std::size_t from = log.size(), lines = 0;
        // Walks back one newline further than count, since a log normally ends with one. For
        // "a\nb\nc\n" and a count of 1 it stops at the newline before c. The test for zero keeps
        // from - 1 from wrapping round.
        while (from > 0 && lines <= count) {
            from = log.rfind('\n', from - 1);
            if (from == std::string::npos) {
                from = 0;
                break;
            }
            ++lines;
        }
        out << "-- engine log:\n" << log.substr(from) << "\n-- debug trace:\n";
    }
    std::lock_guard<std::mutex> g(m_TraceLock);
    // Comparing first avoids an unsigned wrap when fewer lines are held than were asked for.
    const std::size_t from = m_Trace.size() > count ? m_Trace.size() - count : 0;
    for (std::size_t i = from; i < m_Trace.size(); ++i) out << m_Trace[i] << "\n";
    return out.str();
}

// Needs a started world, as Start makes the server and the user id. The wins are applied straight
// to the account store; -1 means there is no store.
int SignInWithMissionsWon(PlayerWorld& world, int last) {
    game_server::Accounts* accounts = world.Server().AccountStore();
    if (!accounts) return -1;
    const int userId = accounts->Login("unknown", "win_auto_" + std::to_string(world.UserId()), false);
    accounts->ApplyEvents(userId, WonMissions(last));
    return userId;
}

// Returns a list holding the one event, the same shape WonMissions gives to ApplyEvents. The
// creation time is the wall clock's, not ServerSeconds.
Json::Value GameEvent(int cmd, const Json::Value& data) {
    Json::Value event;
    event["cmd"] = cmd;
    event["created"] = Json::Int64(static_cast<long long>(std::time(nullptr)));
    event["data"] = data;
    Json::Value list(Json::arrayValue);
    list.append(event);
    return list;
}

// Each mission gets its three levels in rising order, so a last of 2 gives six events; a last of 0
// gives an empty array rather than a null value.
Json::Value WonMissions(int last) {
    Json::Value events(Json::arrayValue);
    const long long now = static_cast<long long>(std::time(nullptr));
    for (int mission = 1; mission <= last; ++mission)
        for (int level = 1; level <= 3; ++level) {
            Json::Value event;
            event["cmd"] = 110;
            event["created"] = Json::Int64(now);
            event["data"]["mission_id"] = mission;
            event["data"]["level"] = level;
            events.append(event);
        }
    return events;
}

// Scans the file's text for tags instead of parsing it, and makes an event for each tag with a
// step attribute, except names that begin with "tournament" or are in leftOpen. The attribute has
// to follow a space and use double quotes to be found.
Json::Value TutorialDone(const std::set<std::string>& leftOpen) {
    Json::Value events(Json::arrayValue);
    const std::string xml = mwk_test::readFile(mwk_test::sourceDir() / "data/project/tutorial.xml");
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        const std::size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = xml.substr(at + 1, end - at - 1);
        const std::string name = tag.substr(0, tag.find(' '));
        const std::size_t step = tag.find(" step=\"");
        if (step == std::string::npos || name.rfind("tournament", 0) == 0 || leftOpen.count(name)) continue;
        Json::Value event;
        event["cmd"] = 113;
        event["created"] = Json::Int64(static_cast<long long>(std::time(nullptr)));
        // The 7 skips the space, step, the equals sign and the opening quote; atoi then stops at
        // the closing one, so step="12" gives 12.
        event["data"]["tutorial_step"] = std::atoi(tag.c_str() + step + 7);
        events.append(event);
    }
    return events;
}

}  // namespace player_test
