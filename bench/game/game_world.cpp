/*
 * Sets up a private, headless copy of the game against a local server, drives it pass by pass and
 * times such passes for the benches. Start builds a temporary folder, directs the engine to it
 * through environment variables and the working directory, and logs in; Stop takes this down
 * again. Frame updates without drawing, while PlayerFrame also handles messages and renders; both
 * move m_Clock by 16 ms. RecordFrame counts what a pass draws, and OneCoreFrames and RasterFrames
 * use such counts to refuse an empty frame before they set the raster threads and start timing.
 */
#include "game_world.h"

#include "game_run_kit.h"

#include "src/game/app/screens.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/application.h"
#include "engine/core/gamedescription.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/gui/guiroot.h"
#include "qe/levelmanager.h"

#include <benchmark/benchmark.h>
#include <d3d9/hooks.h>
#include <d3d9/testing.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <windows.h>

namespace fs = std::filesystem;

namespace bench {

using mwk_test::kServerEventToken;
using mwk_test::kServerSignature;

// Returns at the first step that fails, with the reason given to Fail. The steps build on each
// other: folders and environment come before the application, server data before the server, and
// the server's port before game.xml.
bool GameWorld::Start(const std::string& login, bool longFirstLevel) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/game_bench_XXXXXX";
    if (!mkdtemp(pattern)) return Fail("no temporary folder");
    m_Dir = pattern;
    const fs::path run = m_Dir / "program";
    for (const char* sub : {"user", "common", "tmp", "runtime"}) fs::create_directories(m_Dir / sub);
    setenv("MWK_USER_DATA_DIR", (m_Dir / "user").c_str(), 1);
    setenv("MWK_COMMON_DATA_DIR", (m_Dir / "common").c_str(), 1);
    setenv("MWK_TEMP_DIR", (m_Dir / "tmp").c_str(), 1);
    setenv("MWK_RUNTIME_DIR", (m_Dir / "runtime").c_str(), 1);
    setenv("MWK_HEADLESS", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("MWK_MESSAGE_BOX", "stderr", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);

    const fs::path program(PASTURO_PROGRAM_DIR), source(MWK_SOURCE_DIR);
    fs::create_directories(run);
    // A subfolder that the program folder lacks is skipped without an error.
    for (const char* sub : {"packages", "levels", "project", "shaders"})
        if (fs::exists(program / sub)) fs::copy(program / sub, run / sub, fs::copy_options::recursive);
    // Has to follow the copy above, since it replaces the tutorial file that came with the project
    // folder.
    fs::copy_file(source / "tests/fixtures/game/tutorial_done.xml", run / "project/tutorial.xml",
                  fs::copy_options::overwrite_existing);

    fs::create_directories(m_Dir / "data");
    // The server works on a copy, so the change to dicts.json below and anything written later
    // leave the source tree alone.
    fs::copy(source / "data/server", m_Dir / "data/server", fs::copy_options::recursive);
    if (longFirstLevel) {
        Json::Value dicts;
        std::ifstream in(m_Dir / "data/server/dicts.json");
        Json::CharReaderBuilder reader;
        std::string errors;
        if (!Json::parseFromStream(reader, in, &dicts, &errors)) return Fail("dicts.json: " + errors);
        // Its goals out of reach too: with the animals at their real pace, the restocked field
        // delivers the level's five eggs within a run, and a won level pauses behind its end
        // dialog, where no drop lands and the clock stands still.
        for (Json::Value& mission : dicts["missions"])
            if (mission["mission_id"].asInt() == 1 && mission["level"].asInt() == 1) {
                mission["time"] = 1000000;
                for (Json::Value& goal : mission["goals"]) goal["val"] = 1000000;
            }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the server starts on it.
        std::ofstream(m_Dir / "data/server/dicts.json") << dicts;
    }
    m_Server = mwk_test::StartLocalGameServer(m_Dir / "data");
    if (!m_Server) return Fail("the local game server did not start");
    const std::string base = "127.0.0.1:" + std::to_string(m_Server->Port());
    std::ofstream(run / "game.xml")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings product=\"Pasturo\" version=\"100\" "
               "full_version=\"1.0.10\" network_profile_url_ad=\"" << base << "\" network_profile_sig_key=\""
            << kServerSignature << "\" log_event_url=\"http://" << base << "/events\" log_event_token=\"" << kServerEventToken
            << "\">\n  <resources_profiles default=\"hd\" live=\"false\" src_resoulution=\"1366 768\">"
               "<profile id=\"hd\" lang=\"en\"/></resources_profiles>\n</settings>\n";

    m_OldCwd = fs::current_path();
    // game.xml is loaded below by its bare name, so the working directory must be the run folder
    // by then. The old one is kept for Stop.
    fs::current_path(run);
    // A fixed seed makes the engine's random choices start from the same state in each run.
    mwk::core::CRandom::GetInstance().Seed(1);
    mwk::core::SetEngineServices(&m_Services);
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    description->m_Root = mwk::core::CSettingsGroup::Create();
    if (!description->m_Root->LoadXmlFile(L"game.xml")) return Fail("game.xml does not load");
    m_App = std::make_unique<game::CGameApplication>(description->GetResourcesProfile(), description->IsLive());
    if (!m_App->Init()) return Fail("the application did not start");
    // The benches time each pass's work; the limiter's wait for the next 16 ms is not part of it.
    m_App->SetFrameRate(0);
    game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    if (!profile) return Fail("no network profile");
    // The login waits until the profile is ready and its first requests are done; the second wait
    // then covers the requests of the login itself.
    if (!PumpUntil([&] { return profile->IsReady() && !profile->HasPendingRequests(); }))
        return Fail("the profile did not become ready");
    // The process id keeps logins of separate processes apart: "bench" in process 4711 becomes
    // "bench_4711".
    profile->SetLogin("unknown", login + "_" + std::to_string(getpid()));
    if (!PumpUntil([&] { return profile->HasUserId() && !profile->HasPendingRequests(); }))
        return Fail("the login did not finish");
    return true;
}

// Shuts the application down while its server still runs, and then stops the server. Handles and
// paths are tested first and cleared afterwards, so a second call skips those steps.
void GameWorld::Stop() {
    if (m_App) {
        m_App->Shutdown();
        m_App.reset();
    }
    game::CScreens::GetInstance().Reset();
    if (m_Server) {
        m_Server->Stop();
        m_Server.reset();
    }
    qe::CLevelManager::GetInstance()->Clear();
    // Removes the engine services just when they are still this object's own, so services
    // installed by someone else stay in place.
    if (mwk::core::GetEngineServices() == &m_Services) mwk::core::SetEngineServices(nullptr);
    if (!m_OldCwd.empty()) {
        std::error_code ec;
        // Leaves the run folder before it is deleted below. The error code keeps a vanished old
        // directory from throwing during teardown.
        fs::current_path(m_OldCwd, ec);
        m_OldCwd.clear();
    }
    if (!m_Dir.empty()) {
        std::error_code ec;
        fs::remove_all(m_Dir, ec);
        m_Dir.clear();
    }
}

// m_Clock moves by 16 ms per pass however long the pass really takes, and it moves before the time
// system updates.
void GameWorld::Tick() {
    m_Clock.advanceMs(16);
    mwk::core::CTimeSystem::Instance()->Update();
}

void GameWorld::Frame() {
    Tick();
    m_App->Update();
    m_App->GetGuiRoot()->Update();
}

// Tests the condition before the first pass, so nothing moves when it already holds. The limit is
// 10 s of real time, while m_Clock gains 16 ms per pass: with pauses of 5 ms, that is at most
// about 2000 passes or 32 s of game clock. The pause leaves time for the server to answer.
bool GameWorld::PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

game::CNetworkProfile& GameWorld::Profile() { return *game::CNetworkProfile::GetExisting(); }

void GameWorld::PlayerFrame() {
    m_Clock.advanceMs(16);
    MSG msg{};
    // Empties the message queue before the tick, so input posted since the last pass takes effect
    // in this one.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    m_App->Tick();
    m_App->RenderFrame();
}

IDirect3DDevice9* GameWorld::Device() {
    mwk::graphics::CD3D9Device* device = mwk::graphics::CD3D9Device::Instance();
    return device ? device->GetDevice() : nullptr;
}

// Plays one real frame under recording, so the game moves on by 16 ms as well. Without a device it
// returns the counts untouched. It does not fill in objects; the caller must, because HasFrame
// rejects a count of zero.
FrameContent GameWorld::RecordFrame() {
    FrameContent content;
    IDirect3DDevice9* device = Device();
    if (!device) return content;
    compat::d3d9::testing::ClearRecorded(device);
    compat::d3d9::testing::StartRecording(device);
    PlayerFrame();
    compat::d3d9::testing::StopRecording(device);
    for (const compat::d3d9::testing::Call& call : compat::d3d9::testing::Recorded(device)) {
        if (call.name != "DrawPrimitiveUP") continue;
        ++content.drawCalls;
        // The second argument of DrawPrimitiveUP is the number of triangles, and a sprite takes
        // two: a call with 40 triangles counts as 20 sprites.
        content.sprites += static_cast<int>(call.args.size() > 1 ? call.args[1] / 2 : 0);
    }
    compat::d3d9::testing::ClearRecorded(device);
    return content;
}

namespace {

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A frame that drew nothing would time an empty pass.
bool HasFrame(benchmark::State& state, const FrameContent& content) {
    if (content.objects > 0 && content.drawCalls > 0 && content.sprites > 0) return true;
    const std::string why = "the frame held nothing (" + std::to_string(content.objects) + " objects, " +
                            std::to_string(content.drawCalls) + " draw calls, " + std::to_string(content.sprites) +
                            " sprites)";
    state.SkipWithError(why.c_str());
    return false;
}

void Report(benchmark::State& state, const FrameContent& content, double goalMs) {
    state.counters["objects"] = content.objects;
    state.counters["draw_calls"] = content.drawCalls;
    state.counters["sprites"] = content.sprites;
    state.counters["goal_ms"] = goalMs;
}

}  // namespace

// Times the pass without the rasterising: the growth of the device's raster counter is taken off
// the wall time, so 9 ms with 6 ms of raster work counts as 3 ms. The result goes in through
// SetIterationTime, so the benchmark has to be registered with UseManualTime.
void OneCoreFrames(benchmark::State& state, GameWorld& world, const std::function<void()>& frame,
                   const FrameContent& content, double goalMs) {
    IDirect3DDevice9* device = world.Device();
    if (!device) {
        state.SkipWithError("no CPU device");
        return;
    }
    if (!HasFrame(state, content)) return;
    compat::d3d9::SetRasterThreads(1);
    double total = 0;
    for (auto _ : state) {
        const std::uint64_t raster = compat::d3d9::testing::RasterNanoseconds(device);
        const auto start = std::chrono::steady_clock::now();
        frame();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double seconds =
                wall - static_cast<double>(compat::d3d9::testing::RasterNanoseconds(device) - raster) / 1e9;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    compat::d3d9::SetRasterThreads(0);
    Report(state, content, goalMs);
    // iterations is 0 when no pass ran, for example after an error, and must not be divided by.
    const double ms = state.iterations() ? total * 1000.0 / static_cast<double>(state.iterations()) : 0;
    state.SetLabel(ms < goalMs ? "goal met" : "GOAL MISSED");
}

// Unlike OneCoreFrames, this keeps the raster work in the time and uses two raster threads. It
// judges two figures: wall time per pass, and processor time per pass summed over the threads of
// the process.
void RasterFrames(benchmark::State& state, GameWorld& world, const std::function<void()>& frame,
                  const FrameContent& content, double goalMs, double cpuGoalMs) {
    if (!world.Device()) {
        state.SkipWithError("no CPU device");
        return;
    }
    if (!HasFrame(state, content)) return;
    compat::d3d9::SetRasterThreads(2);
    double total = 0;
    // Read once around the whole loop, so the small cost of the loop itself is included. If two
    // threads are both busy for 3 ms of a 5 ms pass, and one for the rest, the pass costs 8 ms of
    // processor time.
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    compat::d3d9::SetRasterThreads(0);
    Report(state, content, goalMs);
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    const double ms = total * 1000.0 / n, cpuMs = cpu * 1000.0 / n;
    state.counters["cpu_per_pass_ms"] = cpuMs;
    state.counters["cpu_goal_ms"] = cpuGoalMs;
    state.SetLabel(std::string(ms < goalMs ? "goal met" : "GOAL MISSED") + "; CPU per pass " +
                   (cpuMs < cpuGoalMs ? "goal met" : "GOAL MISSED"));
}

}  // namespace bench
