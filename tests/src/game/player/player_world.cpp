#include "player_world.h"

#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/gamesettings.h"
#include "src/game/store/clientsdk.h"

#include "engine/core/gamedescription.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/d3d9device.h"
#include "qe/levelmanager.h"

#include <d3d9/testing.h>
#include <win32/debug.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace player_test {

namespace {

[[maybe_unused]] const bool g_player_folders = (mwk_test::UsePrivateDataFolders(), true);

// The server's signing value and log-event token: test values, also written to game.xml.
constexpr const char* kSignature = "00000000000000000000000000000005";
constexpr const char* kEventToken = "0f0e0d0c0b0a09080706050403020100";

// The engine's time system lives for the whole process and never runs backwards: a world's
// clock starts a second after the last one stopped.
std::uint64_t g_ClockStartUs = 1'000'000;

bool WatchRequested() {
    const char* watch = std::getenv("MWK_PLAYER_WATCH");
    const char* display = std::getenv("DISPLAY");
    return watch && std::strcmp(watch, "1") == 0 && display && *display;
}

}  // namespace

PlayerWorld::PlayerWorld()
    : m_Run(m_Dir.path() / "program"),
      m_Source(fs::absolute(mwk_test::sourceDir())),
      m_Watch(WatchRequested()),
      m_Runtime("MWK_RUNTIME_DIR", (m_Dir.path() / "runtime").string()),
      m_Clock(g_ClockStartUs) {
    fs::create_directories(m_Dir.path() / "runtime");
    if (!m_Watch) {
        m_Headless.emplace("MWK_HEADLESS", "1");
        m_Driver.emplace("SDL_VIDEODRIVER", "dummy");
    }
    m_StartMs = m_Clock.nowUs() / 1000;
    compat::SetDebugOutputHook([this](const char* text) {
        std::lock_guard<std::mutex> g(m_TraceLock);
        m_Trace.emplace_back(text);
        if (!m_Trace.back().empty() && m_Trace.back().back() == '\n') m_Trace.back().pop_back();
        if (m_Trace.size() > 400) m_Trace.pop_front();
    });
}

PlayerWorld::~PlayerWorld() {
    Stop();
    compat::SetDebugOutputHook(nullptr);
}

bool PlayerWorld::Fail(const std::string& why) {
    if (m_Error.empty()) m_Error = why;
    return false;
}

bool PlayerWorld::Start() {
    if (m_Started) return true;
    m_Started = true;
    m_Log.emplace();
    // The run folder: what the build laid out, with the shipped project files as they are.
    const fs::path program(PASTURO_PROGRAM_DIR);
    if (!fs::is_directory(program / "levels") || !fs::is_directory(program / "packages"))
        return Fail("the build's program folder has no levels or packages: " + program.string());
    fs::create_directories(m_Run);
    for (const char* sub : {"packages", "levels", "project", "shaders", "properties"})
        if (fs::exists(program / sub)) fs::copy(program / sub, m_Run / sub, fs::copy_options::recursive);

    game_server::Options options;
    options.dataDir = m_Source / "data";
    options.signingValue = kSignature;
    options.logEventToken = kEventToken;
    options.timeUpdate = "local";
    m_Server = std::make_unique<game_server::GameServer>(options);
    if (!m_Server->Start()) return Fail("the local game server did not start");

    // The platform identity of this player: new on this server.
    m_UserId = 70000u + static_cast<unsigned>(getpid() % 20000);
    zmq_peer::Mode mode;
    zmq_peer::Mode::Parse("sdk", mode);
    zmq_peer::SdkOptions sdk;
    sdk.userId = m_UserId;
    m_Sdk = std::make_unique<zmq_peer::Peer>(mode, sdk);
    std::ofstream(m_Run / "VemiraSDKData.bin") << m_Sdk->port() << "\n";

    const std::string base = "127.0.0.1:" + std::to_string(m_Server->Port());
    std::ofstream(m_Run / "game.xml") << (
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<settings company=\"Vemira Moonwick\" product=\"Pasturo\" version=\"100\" full_version=\"1.0.10\" "
        "network_profile_url_ad=\"" + base + "\" network_profile_sig_key=\"" + kSignature + "\" "
        "log_event_url=\"http://" + base + "/events\" log_event_token=\"" + kEventToken + "\">\n"
        "  <resources_profiles default=\"hd\" live=\"false\"><profile id=\"hd\" lang=\"en\"/></resources_profiles>\n"
        "</settings>\n");
    m_OldCwd = fs::current_path();
    fs::current_path(m_Run);
    mwk::core::CRandom::GetInstance().Seed(1);
    return StartApp();
}

bool PlayerWorld::StartApp() {
    game::CGameConstants::ResetForTests();
    ResetClientSDKForTests(m_Run.string(), 1000);
    mwk::core::SetEngineServices(&m_Services);
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    description->m_Root = mwk::core::CSettingsGroup::Create();
    if (!description->m_Root->LoadXmlFile(L"game.xml")) return Fail("the run folder's game.xml does not load");
    game::CGameSettings::Release();
    m_App = std::make_unique<game::CGameApplication>(description->GetResourcesProfile(), description->IsLive());
    if (!m_App->Init()) return Fail("the application did not start");
    return true;
}

void PlayerWorld::StopApp() {
    if (!m_App) return;
    m_App->Shutdown();
    m_App.reset();
    game::CGameSettings::Release();
    // The application pauses the process-wide clock when its window goes inactive at
    // shut-down; the next start, as a new process would, has it running.
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    for (int i = 0; i < 256 && time->GetRootGroup()->IsPaused(); ++i) time->PauseApplication(false);
    game::CScreens::GetInstance().Reset();
    qe::CLevelManager::GetInstance()->Clear();
    ResetClientSDKForTests("", 1000);
    if (mwk::core::GetEngineServices() == &m_Services) mwk::core::SetEngineServices(nullptr);
}

bool PlayerWorld::RestartApp() {
    StopApp();
    return StartApp();
}

void PlayerWorld::Stop() {
    g_ClockStartUs = std::max(g_ClockStartUs, m_Clock.nowUs() + 1'000'000);
    StopApp();
    if (m_Server) {
        m_Server->Stop();
        m_Server.reset();
    }
    m_Sdk.reset();
    if (!m_OldCwd.empty()) {
        std::error_code ec;
        fs::current_path(m_OldCwd, ec);
        m_OldCwd.clear();
    }
}

void PlayerWorld::Frame(int ms, bool draw) {
    m_Clock.advanceMs(static_cast<std::uint64_t>(ms));
    m_App->GetGuiRoot()->Update();
    mwk::core::CTimeSystem::Instance()->Update();
    if (m_App->GetAudioManager()) m_App->GetAudioManager()->Update();
    m_App->GetServices().Resources().Update();
    m_App->Update();
    if (draw || m_Watch) Draw();
    if (m_Watch) {
        // A watcher sees the game at its own pace: game time no faster than wall time.
        const auto now = std::chrono::steady_clock::now();
        m_Paced = std::max(m_Paced + std::chrono::milliseconds(ms), now - std::chrono::milliseconds(100));
        if (m_Paced > now) std::this_thread::sleep_for(m_Paced - now);
    }
}

void PlayerWorld::Draw() { m_App->RenderFrame(); }

bool PlayerWorld::SaveLastFrame(const fs::path& png) {
    auto* device = mwk::graphics::CD3D9Device::Instance();
    if (!device || !device->GetDevice()) return false;
    const compat::d3d9::testing::Image image = compat::d3d9::testing::LastPresented(device->GetDevice());
    if (image.pixels.empty()) return false;
    fs::create_directories(png.parent_path());
    return compat::d3d9::testing::SavePng(image, png.string());
}

std::string PlayerWorld::LogTail(std::size_t count) {
    std::ostringstream out;
    if (m_Log) {
        const std::string log = m_Log->text();
        std::size_t from = log.size(), lines = 0;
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
    const std::size_t from = m_Trace.size() > count ? m_Trace.size() - count : 0;
    for (std::size_t i = from; i < m_Trace.size(); ++i) out << m_Trace[i] << "\n";
    return out.str();
}

}  // namespace player_test
