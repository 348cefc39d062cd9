/*
 * Runs the game application and a local server inside the test process, and lets tests step time,
 * press widgets and compare drawn frames. Start builds a run folder, starts the server, writes its
 * port into game.xml and moves the working directory there; StartApplication then signs in over
 * the network and puts up a window. Time advances only through Frame, which the waiting and
 * pressing helpers also use. Much of the state touched is process-wide (working directory, engine
 * services, settings, loaded levels), so Stop must undo it before another world starts.
 */
#include "level_fixture.h"

#include "game_run_kit.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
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
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace level_test {

namespace {

// The comma operator turns the call into an initialiser, so it runs during static initialisation,
// ahead of the test bodies; nothing reads the value.
[[maybe_unused]] const bool g_level_folders = (mwk_test::UsePrivateDataFolders(), true);

// The process id separates test programs running side by side, the counter separates worlds within
// one: process 4711 gets level_test_4711_1, then level_test_4711_2.
std::string NextLogin() {
    static std::atomic<int> counter{0};
    return "level_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

// m_Run and m_Runtime are built from m_Dir, which therefore has to stay declared before them. The
// source path is made absolute here because Start later changes the working directory.
LevelWorld::LevelWorld()
    : m_Run(m_Dir.path() / "program"),
      m_Source(fs::absolute(mwk_test::sourceDir())),
      m_Runtime("MWK_RUNTIME_DIR", (m_Dir.path() / "runtime").string()),
      m_Clock(mwk_test::WorldClockStartUs()) {
    fs::create_directories(m_Dir.path() / "runtime");
}

LevelWorld::~LevelWorld() { Stop(); }

// Keeps the first reason only, so a later failure can't hide the cause; returning false lets
// callers write return Fail(...).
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
    std::string error;
    if (!mwk_test::LayOutRunFolder(PASTURO_PROGRAM_DIR, m_Run, error)) return Fail(error);
    if (!m_ShippedTutorial)
        fs::copy_file(m_Source / "tests/fixtures/game/tutorial_done.xml", m_Run / "project/tutorial.xml",
                      fs::copy_options::overwrite_existing);

    // The local game server on the shipped dictionaries; its accounts live in memory, so
    // every world's account is new.
    m_Server = mwk_test::StartLocalGameServer(m_ServerData.empty() ? m_Source / "data" : m_ServerData);
    if (!m_Server) return Fail("the local game server did not start");
    // A size of 1024 x 768 gives the attribute src_resoulution="1024 768" with a leading space,
    // ready to join others; a width of 0 adds nothing.
    const std::string size = m_ScreenWidth > 0 ? " src_resoulution=\"" + std::to_string(m_ScreenWidth) + " " +
                                                      std::to_string(m_ScreenHeight) + "\""
                                                : std::string();
    m_Dir.write("program/game.xml", mwk_test::GameXmlFor(m_Server->Port(), size));

    // Kept for Stop to go back to. StartApplication opens game.xml by its bare name, so the move
    // must come before it.
    m_OldCwd = fs::current_path();
    fs::current_path(m_Run);
    m_Login = NextLogin();
    return StartApplication();
}

// Shared by Start and Restart. It reuses m_Login, the running server and the game.xml already
// written, which is how a restarted session reaches the same account.
bool LevelWorld::StartApplication() {
    // Seeding on every start makes a restarted session begin the same random sequence as the
    // first.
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
    // Waits for the request queue to empty as well as for the user id, so no request is still in
    // flight when the window goes up.
    if (!PumpUntil([&] { return m_Profile->HasUserId() && !m_Profile->HasPendingRequests(); }))
        return Fail("the login did not finish: " + mwk::core::WideToUtf8(m_Profile->GetErrorText()));

    m_Root = game::CWindowRef(new game::CWindow());
    game::CScreens::GetInstance().SwitchTo(m_Root);
    Frame();
    if (m_App->GetRootWindow().Get() != static_cast<mwk::core::IAppWindow*>(m_Root.Get()))
        return Fail("the game window did not become the root");
    return true;
}

// The window reference is dropped before Shutdown and the application destroyed after it. With no
// application running that block is skipped and only the shared state is reset.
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
    // Repeated because one call may not lift every pause; the bound of 256 ends the loop if the
    // group stays paused.
    for (int i = 0; i < 256 && time->GetRootGroup()->IsPaused(); ++i) time->PauseApplication(false);
    game::CScreens::GetInstance().Reset();
}

// Needs a live server, so it also refuses after Stop. Levels are cleared between the two sessions
// so that the new one loads them afresh.
bool LevelWorld::Restart() {
    if (!m_Started || !m_Server) return Fail("Restart before Start");
    StopApplication();
    qe::CLevelManager::GetInstance()->Clear();
    return StartApplication();
}

// The application goes down while the server is still up. A second call, such as the destructor's,
// finds the application, server and saved directory already cleared and skips them.
void LevelWorld::Stop() {
    mwk_test::WorldClockStopped(m_Clock.nowUs());
    StopApplication();
    if (m_Server) {
        m_Server->Stop();
        m_Server.reset();
    }
    // The next world loads the levels of its own run folder.
    qe::CLevelManager::GetInstance()->Clear();
    // m_Services is a member, so the engine must not keep its address past this world; services
    // installed by someone else are left in place.
    if (mwk::core::GetEngineServices() == &m_Services) mwk::core::SetEngineServices(nullptr);
    if (!m_OldCwd.empty()) {
        // The error_code overload doesn't throw, which matters because Stop also runs from the
        // destructor.
        std::error_code ec;
        fs::current_path(m_OldCwd, ec);
        m_OldCwd.clear();
    }
}

// The clock moves first so that the updates after it see the new time. Needs a running
// application.
void LevelWorld::Frame(int ms) {
    m_Clock.advanceMs(static_cast<std::uint64_t>(ms));
    mwk::core::CTimeSystem::Instance()->Update();
    m_App->Update();
    m_App->GetGuiRoot()->Update();
}

void LevelWorld::Frames(int count, int ms) {
    for (int i = 0; i < count; ++i) Frame(ms);
}

// Two clocks are at work: the deadline is in real time, while each pass moves the test clock by 16
// ms, so ten passes are 160 ms of game time. If the condition already holds, no frame runs.
bool LevelWorld::PumpUntil(const std::function<bool()>& done, int realMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Gives up quietly after 120 frames, 1920 ms on the test clock, so returning doesn't prove that
// the window has settled.
void WaitUntilStanding(LevelWorld& world) {
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    for (int frame = 0; gui && frame < 120 && !gui->TargetSettled(); ++frame) world.Frame();
}

// A widget at (100, 40) measuring 50 x 20 is pressed at (125, 50). True means the press was sent,
// not that the widget reacted.
bool PressCentre(LevelWorld& world, mwk::gui::CBaseWidget* widget) {
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    if (!widget || !gui) return false;
    mwk::misc::CPoint2f at;
    widget->GetAbsolutePos(at, true);
    const auto& size = widget->GetActualSize();
    const mwk::gui::CPoint2i p{static_cast<int>(at.X + size.width / 2), static_cast<int>(at.Y + size.height / 2)};
    WaitUntilStanding(world);
    gui->MouseDown(p, 0, 0);
    gui->MouseUp(p, 0, 0);
    return true;
}

// Clearing to black first gives every read-back the same background, so differences between two
// come from what was drawn. Flush precedes Present so that batched drawing is part of the
// presented image.
compat::d3d9::testing::Image ReadBack(LevelWorld& world, const std::function<void(mwk::graphics::CRenderer&)>& draw) {
    auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
    if (!app) {
        ADD_FAILURE() << "the application draws through no renderer of its own";
        return {};
    }
    mwk::graphics::CRenderer& renderer = app->GetRenderer();
    EXPECT_TRUE(renderer.BeginFrame());
    renderer.Clear(mwk::misc::CColor(0, 0, 0, 255));
    draw(renderer);
    renderer.Flush();
    renderer.GetBackend()->Present();
    return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
}

// Runs no frame, so the test clock stands still between two calls in a row.
compat::d3d9::testing::Image ReadBackGui(LevelWorld& world) {
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    if (!gui) {
        ADD_FAILURE() << "no GUI root";
        return {};
    }
    return ReadBack(world, [gui](mwk::graphics::CRenderer& renderer) { gui->RenderOn(renderer); });
}

// A size mismatch is recorded as a test failure, and the loop then stops at the shorter image to
// avoid reading past its end.
std::size_t PixelsChanged(const compat::d3d9::testing::Image& a, const compat::d3d9::testing::Image& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) changed += a.pixels[i] != b.pixels[i];
    return changed;
}

// Pass the same `dir` to SetServerData, not its server subfolder. Use a fresh folder: copy_file
// throws if the target file exists. Subfolders of the source are not copied.
void WriteServerData(const std::filesystem::path& dir, const std::function<void(Json::Value&)>& edit) {
    const std::filesystem::path source = std::filesystem::path(mwk_test::sourceDir()) / "data" / "server";
    std::filesystem::create_directories(dir / "server");
    for (const auto& entry : std::filesystem::directory_iterator(source))
        if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir / "server" / entry.path().filename());
    Json::Value dicts;
    std::ifstream in(dir / "server" / "dicts.json");
    Json::CharReaderBuilder b;
    std::string errs;
    // On a parse error the assertion returns from here, leaving the copied dictionaries unedited;
    // ASSERT_TRUE requires a function that returns void.
    ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
    edit(dicts);
    // Everything was parsed into memory above, so truncating the file loses nothing; the temporary
    // stream closes at the end of the statement.
    std::ofstream(dir / "server" / "dicts.json") << dicts;
}

}  // namespace level_test
