#include "level_fixture.h"

#include "engine/gui/guiroot.h"

#include "src/game/base/gamesettings.h"

#include "engine/core/application.h"
#include "engine/core/gamedescription.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "engine/core/textconv.h"
#include "engine/core/timesystem.h"
#include "qe/levelmanager.h"
#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace level_test {

namespace {

[[maybe_unused]] const bool g_level_folders = (mwk_test::UsePrivateDataFolders(), true);

// The server's signing value and log-event token: test values, also written to game.xml.
constexpr const char* kSignature = "00000000000000000000000000000005";
constexpr const char* kEventToken = "0f0e0d0c0b0a09080706050403020100";

// The engine's time system lives for the whole process and does not run backwards: every
// world's test clock starts where the last one stopped, a second later.
std::uint64_t g_ClockStartUs = 1'000'000;

std::string NextLogin() {
    static std::atomic<int> counter{0};
    return "level_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

LevelWorld::LevelWorld()
    : m_Run(m_Dir.path() / "program"),
      m_Source(fs::absolute(mwk_test::sourceDir())),
      m_Runtime("MWK_RUNTIME_DIR", (m_Dir.path() / "runtime").string()),
      m_Clock(g_ClockStartUs) {
    fs::create_directories(m_Dir.path() / "runtime");
}

LevelWorld::~LevelWorld() { Stop(); }

bool LevelWorld::Fail(const std::string& why) {
    if (m_Error.empty()) m_Error = why;
    return false;
}

bool LevelWorld::Start() {
    if (m_Started) return true;
    m_Started = true;
    // The constants come from this world's description, not from what an earlier test built.
    game::CGameConstants::ResetForTests();
    // The run folder: what the build laid out, less the program itself; the project files
    // of the build with the tutorial whose steps are all done.
    const fs::path program(PASTURO_PROGRAM_DIR);
    if (!fs::is_directory(program / "levels") || !fs::is_directory(program / "packages"))
        return Fail("the build's program folder has no levels or packages: " + program.string());
    fs::create_directories(m_Run);
    for (const char* sub : {"packages", "levels", "project", "shaders", "properties"})
        if (fs::exists(program / sub)) fs::copy(program / sub, m_Run / sub, fs::copy_options::recursive);
    fs::copy_file(m_Source / "tests/fixtures/game/tutorial_done.xml", m_Run / "project/tutorial.xml",
                  fs::copy_options::overwrite_existing);

    // The local game server on the shipped dictionaries; its accounts live in memory, so
    // every world's account is new.
    game_server::Options options;
    options.dataDir = m_ServerData.empty() ? m_Source / "data" : m_ServerData;
    options.signingValue = kSignature;
    options.logEventToken = kEventToken;
    options.timeUpdate = "local";
    m_Server = std::make_unique<game_server::GameServer>(options);
    if (!m_Server->Start()) return Fail("the local game server did not start");
    const std::string base = "127.0.0.1:" + std::to_string(m_Server->Port());
    std::string gameXml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<settings company=\"Vemira Moonwick\" product=\"Pasturo\" version=\"100\" full_version=\"1.0.10\" "
        "network_profile_url_ad=\"" + base + "\" network_profile_sig_key=\"" + kSignature + "\" "
        "log_event_url=\"http://" + base + "/events\" log_event_token=\"" + kEventToken + "\">\n"
        "  <resources_profiles default=\"hd\" live=\"false\"><profile id=\"hd\" lang=\"en\"/></resources_profiles>\n"
        "</settings>\n";
    m_Dir.write("program/game.xml", gameXml);

    m_OldCwd = fs::current_path();
    fs::current_path(m_Run);
    m_Login = NextLogin();
    return StartApplication();
}

bool LevelWorld::StartApplication() {
    mwk::core::CRandom::GetInstance().Seed(1);
    mwk::core::SetEngineServices(&m_Services);
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    // The description is read once per process: every world reads its own game.xml (this
    // server's address) into a new tree, where the application merges the project files.
    description->m_Root = mwk::core::CSettingsGroup::Create();
    if (!description->m_Root->LoadXmlFile(L"game.xml")) return Fail("the run folder's game.xml does not load");
    // The settings of an earlier world (or of none) go: this world's user folder holds its own.
    game::CGameSettings::Release();
    m_App = std::make_unique<game::CGameApplication>(description->GetResourcesProfile(), description->IsLive());
    if (!m_App->Init()) return Fail("the application did not start");
    m_Profile = game::CNetworkProfile::GetExisting();
    if (!m_Profile) return Fail("no network profile after start-up");

    // Signed in through the real client: server list, time and dictionaries first, then the
    // login with a name of its own.
    if (!PumpUntil([&] { return m_Profile->IsReady() && !m_Profile->HasPendingRequests(); }))
        return Fail("the profile did not become ready: " + mwk::core::WideToUtf8(m_Profile->GetErrorText()));
    m_Profile->SetLogin("unknown", m_Login);
    if (!PumpUntil([&] { return m_Profile->HasUserId() && !m_Profile->HasPendingRequests(); }))
        return Fail("the login did not finish: " + mwk::core::WideToUtf8(m_Profile->GetErrorText()));

    m_Root = game::CWindowRef(new game::CWindow());
    game::CScreens::GetInstance().SwitchTo(m_Root);
    Frame();
    if (m_App->GetRootWindow().Get() != static_cast<mwk::core::IAppWindow*>(m_Root.Get()))
        return Fail("the game window did not become the root");
    return true;
}

void LevelWorld::StopApplication() {
    if (m_App) {
        m_Root = game::CWindowRef();
        m_App->Shutdown();
        m_App.reset();
        game::CGameSettings::Release();
    }
    m_Profile = nullptr;
    // The application pauses the process-wide clock when its window goes inactive at
    // shut-down; the next world starts, as a new process would, with the clock running.
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    for (int i = 0; i < 256 && time->GetRootGroup()->IsPaused(); ++i) time->PauseApplication(false);
    game::CScreens::GetInstance().Reset();
}

bool LevelWorld::Restart() {
    if (!m_Started || !m_Server) return Fail("Restart before Start");
    StopApplication();
    qe::CLevelManager::GetInstance()->Clear();
    return StartApplication();
}

void LevelWorld::Stop() {
    g_ClockStartUs = std::max(g_ClockStartUs, m_Clock.nowUs() + 1'000'000);
    StopApplication();
    if (m_Server) {
        m_Server->Stop();
        m_Server.reset();
    }
    // The next world loads the levels of its own run folder.
    qe::CLevelManager::GetInstance()->Clear();
    if (mwk::core::GetEngineServices() == &m_Services) mwk::core::SetEngineServices(nullptr);
    if (!m_OldCwd.empty()) {
        std::error_code ec;
        fs::current_path(m_OldCwd, ec);
        m_OldCwd.clear();
    }
}

void LevelWorld::Frame(int ms) {
    m_Clock.advanceMs(static_cast<std::uint64_t>(ms));
    mwk::core::CTimeSystem::Instance()->Update();
    m_App->Update();
    m_App->GetGuiRoot()->Update();
}

void LevelWorld::Frames(int count, int ms) {
    for (int i = 0; i < count; ++i) Frame(ms);
}

bool LevelWorld::PumpUntil(const std::function<bool()>& done, int realMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool PressCentre(LevelWorld& world, mwk::gui::CBaseWidget* widget) {
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    if (!widget || !gui) return false;
    mwk::misc::CPoint2f at;
    widget->GetAbsolutePos(at, true);
    const auto& size = widget->GetActualSize();
    const mwk::gui::CPoint2i p{static_cast<int>(at.X + size.width / 2), static_cast<int>(at.Y + size.height / 2)};
    gui->MouseDown(p, 0, 0);
    gui->MouseUp(p, 0, 0);
    return true;
}

}  // namespace level_test
