// One frame of the sample level (1, 1) in the running game at 1366 x 768: the game on the
// headless window, signed in to the local game server, the level window over its owner with
// the HUD in, every production animal, the service animals and the enemies on the field.
//   LevelFrameUpdate: the level window's update and its draw submission on one core, nothing
//     rasterised (a renderer without a device). Goal: under 4 ms.
//   LevelFrameRaster: the whole frame drawn and rasterised by the CPU device on two threads.
//     Goal: under 8 ms.
//   LevelBehaviourWalks: the controller's per-frame walks over the field's sets (each enemy's
//     scaring or product choice, the cats' product choice, the dogs' pairing) with 8 dogs,
//     8 enemies, 8 cats and 60 products on the ground. Goal: under 50 us.
// The world lives in a temporary folder; nothing outlives the run.
#include "src/game/app/gameapplication.h"
#include "src/game/app/gameservices.h"
#include "src/game/app/screens.h"
#include "src/game/level/bear.h"
#include "src/game/level/cat.h"
#include "src/game/level/dog.h"
#include "src/game/level/ferret.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelowner.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"

#include "GameServer.h"
#include "engine/core/application.h"
#include "engine/core/gamedescription.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/guiroot.h"
#include "qe/levelmanager.h"

#include <win32/time.h>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The server gets this value through its options and the game through game.xml, so both must be
// filled from the same constant. The same holds for the event token below.
constexpr const char* kSignature = "00000000000000000000000000000005";
constexpr const char* kEventToken = "0f0e0d0c0b0a09080706050403020100";

// Stands where the game's own level owner would. Its callbacks are empty, so a result reported by
// the level opens no other window and starts no other level.
struct Owner : game::CWindow, game::ILevelOwner {
    void OnLevelResult(int, int) override {}
    void ShowTournamentBegin() override {}
    void StartLevel(int, int) override {}
};

// The running game with the level window open; false from Start with a message when a step fails.
class LevelWorld {
public:
    // Covers a Start that failed halfway. After main's own call to Stop it finds nothing left to
    // undo.
    ~LevelWorld() { Stop(); }

    // Builds the world in a fixed order: folders and environment, server, game.xml, application,
    // login, level, animals. Each step relies on the earlier ones. On false, Error holds the
    // reason and whatever was already set up stays until Stop.
    bool Start() {
        // A writable array, because mkdtemp puts the folder's real name over the X characters.
        char pattern[] = "/tmp/level_bench_XXXXXX";
        if (!mkdtemp(pattern)) return Fail("no temporary folder");
        m_Dir = pattern;
        const fs::path run = m_Dir / "program";
        for (const char* sub : {"user", "common", "tmp", "runtime"}) fs::create_directories(m_Dir / sub);
        // The variables are set before the server and the application are created, and replace
        // values from the caller's environment. The D3D9 thread count of 2 is the one the raster
        // goal is stated for.
        setenv("MWK_USER_DATA_DIR", (m_Dir / "user").c_str(), 1);
        setenv("MWK_COMMON_DATA_DIR", (m_Dir / "common").c_str(), 1);
        setenv("MWK_TEMP_DIR", (m_Dir / "tmp").c_str(), 1);
        setenv("MWK_RUNTIME_DIR", (m_Dir / "runtime").c_str(), 1);
        setenv("MWK_HEADLESS", "1", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("MWK_MESSAGE_BOX", "stderr", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("MWK_D3D9_THREADS", "2", 1);

        const fs::path program(PASTURO_PROGRAM_DIR), source(MWK_SOURCE_DIR);
        fs::create_directories(run);
        // A folder the program directory does not have is passed over.
        for (const char* sub : {"packages", "levels", "project", "shaders"})
            if (fs::exists(program / sub)) fs::copy(program / sub, run / sub, fs::copy_options::recursive);
        // Comes after the loop, because it replaces the tutorial.xml copied with the project
        // folder.
        fs::copy_file(source / "tests/fixtures/game/tutorial_done.xml", run / "project/tutorial.xml",
                      fs::copy_options::overwrite_existing);

        // The shipped dictionaries, with a time limit for (1, 1) that no run of the bench reaches.
        fs::create_directories(m_Dir / "data");
        // The server works on a copy, so the edit below leaves the source tree as it was.
        fs::copy(source / "data/server", m_Dir / "data/server", fs::copy_options::recursive);
        {
            Json::Value dicts;
            std::ifstream in(m_Dir / "data/server/dicts.json");
            Json::CharReaderBuilder reader;
            std::string errors;
            if (!Json::parseFromStream(reader, in, &dicts, &errors)) return Fail("dicts.json: " + errors);
            for (Json::Value& mission : dicts["missions"])
                if (mission["mission_id"].asInt() == 1 && mission["level"].asInt() == 1) mission["time"] = 1000000;
            // The input is fully parsed by now, so the same file can be written again. The
            // temporary stream closes at the end of the statement, which puts the whole file in
            // place before the server starts.
            std::ofstream(m_Dir / "data/server/dicts.json") << dicts;
        }
        game_server::Options options;
        options.dataDir = m_Dir / "data";
        options.signingValue = kSignature;
        options.logEventToken = kEventToken;
        options.timeUpdate = "local";
        m_Server = std::make_unique<game_server::GameServer>(options);
        if (!m_Server->Start()) return Fail("the local game server did not start");
        // game.xml needs the server's port, so it is written only after Start has succeeded.
        const std::string base = "127.0.0.1:" + std::to_string(m_Server->Port());
        std::ofstream(run / "game.xml")
                << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings product=\"Pasturo\" version=\"100\" "
                   "full_version=\"1.0.10\" network_profile_url_ad=\"" << base << "\" network_profile_sig_key=\""
                << kSignature << "\" log_event_url=\"http://" << base << "/events\" log_event_token=\"" << kEventToken
                << "\">\n  <resources_profiles default=\"hd\" live=\"false\" src_resoulution=\"1366 768\">"
                   "<profile id=\"hd\" lang=\"en\"/></resources_profiles>\n</settings>\n";

        // The game loads game.xml by a relative name, so the process moves into the run folder.
        // The old directory is kept for Stop to return to.
        m_OldCwd = fs::current_path();
        fs::current_path(run);
        // A fixed seed, together with the fixed 16 ms frames, makes what this generator decides
        // more alike from run to run.
        mwk::core::CRandom::GetInstance().Seed(1);
        // The engine gets a pointer to a member of this object, so Stop has to take it back before
        // the object goes.
        mwk::core::SetEngineServices(&m_Services);
        mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
        description->m_Root = mwk::core::CSettingsGroup::Create();
        if (!description->m_Root->LoadXmlFile(L"game.xml")) return Fail("game.xml does not load");
        m_App = std::make_unique<game::CGameApplication>(description->GetResourcesProfile(), description->IsLive());
        if (!m_App->Init()) return Fail("the application did not start");
        game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
        if (!profile) return Fail("no network profile");
        // Replies arrive while frames run, so the wait pumps the game instead of blocking.
        if (!PumpUntil([&] { return profile->IsReady() && !profile->HasPendingRequests(); }))
            return Fail("the profile did not become ready");
        // The process id keeps the login different between benches that run at the same time.
        profile->SetLogin("unknown", "level_bench_" + std::to_string(getpid()));
        if (!PumpUntil([&] { return profile->HasUserId() && !profile->HasPendingRequests(); }))
            return Fail("the login did not finish");

        // The owner becomes the current screen and gets one frame before the level is opened as
        // its child.
        m_Owner = game::CWindowRef(new Owner());
        game::CScreens::GetInstance().SwitchTo(m_Owner);
        Frame();
        m_Level = new game::CGameWindow(1, 1);
        // This reference keeps the window alive even if the owner drops it, so m_Level can still
        // be compared and used after the level has ended.
        m_LevelRef = game::CWindowRef(m_Level);
        m_Owner->ShowChildWindow(mwk::gui::CBaseWindowRef(m_Level));
        game::CLevelView& view = m_Level->GetLevelView();
        // At most 600 frames, 9.6 s of game time. Running out is not reported here; the check on
        // the starting objects below catches a level that never got going.
        for (int i = 0; i < 600 && view.GetStartStage() == 0; ++i) Frame();
        // A tutorial tip that is up by now is marked done and hidden before the wait for the
        // starting objects.
        if (game::CTutorialTip* tip = game::CTutorialManager::GetInstance()->GetShownTip().Get()) {
            tip->GetStep()->SetDone(true);
            tip->Hide();
        }
        for (int i = 0; i < 600 && !view.AreStartingObjectsShown(); ++i) Frame();
        if (!view.AreStartingObjectsShown()) return Fail("the starting objects did not land");
        // The level counts as open while it is still the owner's child. The same test is repeated
        // after each longer stretch of frames.
        if (m_Owner->GetChild() != m_Level) return Fail("the level ended before play");
        qe::CScene* scene = view.GetScene();
        // Asks for three of each of four kinds, twelve in all. A creator may return null, and that
        // animal is then left out.
        for (int kind = 0; kind < 4; ++kind)
            for (int n = 0; n < 3; ++n)
                if (game::CProductionPet* pet = game::CreateProductionPet(scene, kind)) pet->StartDrop();
        if (game::CCat* cat = game::CreateCat(scene)) cat->StartDrop();
        if (game::CDog* dog = game::CreateDog(scene)) dog->StartDrop();
        if (game::CBear* bear = game::CreateBear(scene)) bear->StartDrop();
        if (game::CFerret* ferret = game::CreateFerret(scene)) ferret->StartDrop();
        // The animals land and the production animals start producing.
        for (int i = 0; i < 300; ++i) Frame();
        // The 300 frames above are 4.8 s of game time, long enough for the level to have ended by
        // itself.
        if (m_Owner->GetChild() != m_Level) return Fail("the level ended while it was set up");
        m_Level->ToggleAnimalsPanel(false);
        for (int i = 0; i < 20; ++i) Frame();
        if (m_Owner->GetChild() != m_Level) return Fail("the level ended while it was set up");
        return true;
    }

    // Takes things down in reverse: the windows before the application that runs them, and the
    // server after the application that talks to it. Each guarded part clears its own state, so a
    // second call, or one after a partial Start, skips what is not there.
    void Stop() {
        if (m_App) {
            m_Owner = game::CWindowRef();
            m_LevelRef = game::CWindowRef();
            m_Level = nullptr;
            m_App->Shutdown();
            m_App.reset();
        }
        game::CScreens::GetInstance().Reset();
        if (m_Server) {
            m_Server->Stop();
            m_Server.reset();
        }
        qe::CLevelManager::GetInstance()->Clear();
        // Clears the pointer only if it is still this object's, so services set by someone else
        // stay.
        if (mwk::core::GetEngineServices() == &m_Services) mwk::core::SetEngineServices(nullptr);
        if (!m_OldCwd.empty()) {
            // Stop also runs from the destructor, so failures here go into an error code instead
            // of an exception. The process leaves the folder first, and only then is the folder
            // removed.
            std::error_code ec;
            fs::current_path(m_OldCwd, ec);
            m_OldCwd.clear();
        }
        if (!m_Dir.empty()) {
            std::error_code ec;
            fs::remove_all(m_Dir, ec);
            m_Dir.clear();
        }
    }

    // The clock on by one frame, then the time system, the game's hook and the GUI.
    void Frame() {
        // Game time moves only by these steps, 16 ms per frame however long the frame really took.
        // The time system has to read the clock before the updates that depend on it.
        m_Clock.advanceMs(16);
        mwk::core::CTimeSystem::Instance()->Update();
        m_App->Update();
        m_App->GetGuiRoot()->Update();
    }
    // The level frame alone: the clock, the time system and the window tree.
    void LevelUpdate() {
        m_Clock.advanceMs(16);
        mwk::core::CTimeSystem::Instance()->Update();
        // Goes straight to the owner's tree and leaves out the application's update and the GUI
        // root, so their cost is not in the measured frame.
        m_Owner->UpdateTree();
    }

    game::CGameWindow& Level() { return *m_Level; }
    bool IsLevelOpen() const { return m_Owner && m_Owner->GetChild() == m_Level; }
    // Null when the application's renderer is of another type; LevelFrameRaster then reports an
    // error instead of running.
    mwk::graphics::CRenderer* AppRenderer() {
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(m_App->GetRenderer());
        return app ? &app->GetRenderer() : nullptr;
    }
    const std::string& Error() const { return m_Error; }

private:
    // Returns false so that a step can store its reason and leave in one statement.
    bool Fail(const std::string& why) {
        m_Error = why;
        return false;
    }
    // The limit of 10 s is real time, since the manual clock only moves with Frame. The 5 ms sleep
    // gives the server's threads real time to answer. A condition that already holds costs no
    // frame.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    fs::path m_Dir, m_OldCwd;
    compat::ManualClock m_Clock;
    std::unique_ptr<game_server::GameServer> m_Server;
    game::CPasturoServices m_Services;
    std::unique_ptr<game::CGameApplication> m_App;
    game::CWindowRef m_Owner;
    game::CGameWindow* m_Level = nullptr;  // the owner's child
    game::CWindowRef m_LevelRef;           // held: the bench's frames never end the level
    std::string m_Error;
};

// Benchmark functions receive only their state, so the world reaches them through this pointer. It
// is set only while main runs the benchmarks.
LevelWorld* g_World = nullptr;

void LevelFrameUpdate(benchmark::State& state) {
    mwk::graphics::CRenderer submission;  // no device: draw calls are submitted, nothing rasterised
    for (auto _ : state) {
        // The level really plays on: 1,000 iterations are 16 s of game time, on top of what
        // earlier runs used. That is why the mission's time limit is raised so far.
        g_World->LevelUpdate();
        g_World->Level().Render(submission);
    }
    // Checked once after the loop, outside the timing. Frames of a level that had already ended
    // would say nothing about play, so the result is turned into an error.
    if (!g_World->IsLevelOpen()) state.SkipWithError("the level ended during the run");
    // Only shown beside the result; nothing in this bench compares the time with the goal.
    state.counters["goal_ms"] = 4.0;
}
BENCHMARK(LevelFrameUpdate)->Unit(benchmark::kMillisecond);

void LevelFrameRaster(benchmark::State& state) {
    mwk::graphics::CRenderer* renderer = g_World->AppRenderer();
    if (!renderer) {
        state.SkipWithError("no CPU device");
        return;
    }
    for (auto _ : state) {
        g_World->LevelUpdate();
        renderer->BeginFrame();
        renderer->Clear(mwk::misc::CColor(0, 0, 0, 255));
        g_World->Level().Render(*renderer);
        // Flush comes before Present so that draws still held in the renderer's batch belong to
        // this frame.
        renderer->Flush();
        renderer->GetBackend()->Present();
    }
    state.counters["goal_ms"] = 8.0;
}
BENCHMARK(LevelFrameRaster)->Unit(benchmark::kMillisecond);

// Runs last: it fills the field for good.
void LevelBehaviourWalks(benchmark::State& state) {
    game::CLevelView& view = g_World->Level().GetLevelView();
    qe::CScene* scene = view.GetScene();
    std::vector<game::CPet*> added;
    // Tops the field up to 8 and counts what is already there: with the one dog from Start, n runs
    // from 1 to 7 and seven are added. The cats and enemies below work the same way.
    for (int n = static_cast<int>(view.GetDogs().size()); n < 8; ++n)
        if (game::CDog* dog = game::CreateDog(scene)) added.push_back(dog);
    for (int n = static_cast<int>(view.GetCats().size()); n < 8; ++n)
        if (game::CCat* cat = game::CreateCat(scene)) added.push_back(cat);
    // Odd n gives a ferret, even n a bear. With two enemies on the field, n = 2 to 7 adds three of
    // each.
    for (int n = static_cast<int>(view.GetEnemies().size()); n < 8; ++n)
        if (game::CEnemy* enemy = n % 2 ? static_cast<game::CEnemy*>(game::CreateFerret(scene))
                                        : static_cast<game::CEnemy*>(game::CreateBear(scene)))
            added.push_back(enemy);
    for (game::CPet* pet : added) pet->StartDropAtOnce();
    // Lays the products out in rows of 40, 20 apart, with the rows 10 apart: n = 45 lands at x =
    // 300 + 20 * 5 = 400, y = 700 + 10 = 710. The kinds take turns through n % 3.
    for (int n = static_cast<int>(view.GetGroundProducts().size()); n < 60; ++n)
        if (game::CProduct* product = game::CProduct::Create(scene, n % 3, {300.0f + 20.0f * (n % 40), 700.0f + 10.0f * (n / 40)}))
            product->PlaceOnGround();
    // 200 frames, 3.2 s of game time, let the new animals come down before anything is timed.
    for (int i = 0; i < 200; ++i) g_World->LevelUpdate();
    // A copy, because an enemy's behaviour may change the view's set while it is being walked. The
    // lookup in the loop skips an enemy that has left the set, and it compares only the pointer.
    const std::vector<game::CEnemy*> enemies(view.GetEnemies().begin(), view.GetEnemies().end());
    for (auto _ : state) {
        for (game::CEnemy* enemy : enemies)
            if (view.GetEnemies().count(enemy)) view.RunEnemyBehaviour(enemy);
        view.RunCats();
        // One search per dog on the field, each with a fresh target. No frame is advanced in this
        // loop, so only the walks are timed.
        for (std::size_t i = 0; i < view.GetDogs().size(); ++i) {
            game::CLevelView::DogTarget target;
            benchmark::DoNotOptimize(view.FindClosestDogTarget(target));
        }
    }
    // Read after the loop, so the report shows what the field really held, which can differ from
    // the 8, 8, 8 and 60 aimed for.
    state.counters["dogs"] = static_cast<double>(view.GetDogs().size());
    state.counters["enemies"] = static_cast<double>(view.GetEnemies().size());
    state.counters["cats"] = static_cast<double>(view.GetCats().size());
    state.counters["products"] = static_cast<double>(view.GetGroundProducts().size());
    state.counters["goal_us"] = 50.0;
}
BENCHMARK(LevelBehaviourWalks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    LevelWorld world;
    // On failure main returns straight away, and the destructor of world removes whatever was set
    // up.
    if (!world.Start()) {
        std::fprintf(stderr, "level_bench: %s\n", world.Error().c_str());
        return 1;
    }
    g_World = &world;
    benchmark::RunSpecifiedBenchmarks();
    // Cleared before Stop, so the pointer never refers to a world that is already taken down.
    g_World = nullptr;
    world.Stop();
    benchmark::Shutdown();
    return 0;
}
