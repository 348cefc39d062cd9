// The world map in the running game at 1366 x 768, for a player who has starred missions 1 to
// 4, with friends standing on them: every marker, avatar and map object of the sample map,
// each with its own update (the application's tick runs the whole window tree and the map's
// scene), while the map scrolls back and forth along its width.
//   MapFrame: one pass of the player's loop (window messages, the application's tick, the
//     application's frame submitted into the CPU device and presented) on one core, the
//     device's rasterising taken out. Goal: under 4 ms.
//   MapFrameRaster: the same pass with the frame rasterised on two threads. Goal: under
//     8 ms; the process's CPU per pass over all its threads: under 4 ms.
//   MapStartup: the game run headless through scripts/run against the local peers, from its
//     start to the map's first frame, for a player who has starred mission 1. Taken from the
//     game's log; the splash's own 2,100 ms and the main menu's wait before its Play is pressed
//     are left out. Goal: under 1 s.
// Each frame bench prints what the frame held: the map scene's live objects, the device's
// draw calls and sprites.
// Everything lives in temporary folders; nothing outlives the run.
#include "game_world.h"
#include "starred_player.h"

#include "src/game/app/screens.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "qe/scene.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class MapWorld {
public:
    ~MapWorld() { Stop(); }

    bool Start() {
        if (!m_World.Start("map_bench", false)) return false;
        game::CNetworkProfile& profile = m_World.Profile();
        for (int mission = 1; mission <= 4; ++mission) {
            if (!profile.CompleteMissionLevel(mission, 1, true, 0, {})) return m_World.Fail("a level result was refused");
            if (!m_World.PumpUntil([&] { return !profile.HasPendingEvents(); }))
                return m_World.Fail("the level results were not sent");
        }
        for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                                 "powder_production_map", "user_close_powder_window", "user_select_third_level",
                                 "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
            if (auto* s = game::CTutorialManager::GetInstance()->GetStep(step)) s->SetDone(true);
        // Friends on every open mission, built-in and real ones.
        profile.DispatchReply(netlib::NetworkData(R"({"list":[
            {"fid":"1","mission_id":1,"type":1},{"fid":"2","mission_id":2,"type":0},
            {"fid":"3","mission_id":2,"type":1},{"fid":"4","mission_id":3,"type":0},
            {"fid":"5","mission_id":4,"type":0},{"fid":"6","mission_id":4,"type":1}]})"),
                              6, 0);
        game::CScreens::GetInstance().ShowMapWindow(false);
        // The windows the map opens by itself (bonus, offers, notices, quests' talks) are
        // closed; the map is idle.
        const bool idle = m_World.PumpUntil([&] {
            m_Map = dynamic_cast<game::CMapWindow*>(m_World.App().GetRootWindow().Get());
            if (!m_Map) return false;
            if (auto* w = dynamic_cast<game::CWindow*>(m_Map->GetChildWindow().Get())) w->Close();
            return !profile.HasPendingRequests() && !profile.HasPendingEvents() && !m_Map->GetChildWindow() &&
                   m_Map->GetMapView() && m_Map->GetMapView()->IsSceneOpen();
        });
        if (!idle) return m_World.Fail("the map did not come up idle");
        for (int i = 0; i < 60; ++i) m_World.Frame();
        return true;
    }

    void Stop() {
        m_Map = nullptr;
        m_World.Stop();
    }

    // One pass of the player's loop with the map scrolled a step further along its width
    // (back and forth), as a drag does.
    void MapFrame() {
        game::CMapView* view = m_Map->GetMapView();
        m_Step = (m_Step + 1) % 200;
        const int s = m_Step < 100 ? m_Step : 200 - m_Step;
        view->SetScroll(-13.0f * static_cast<float>(s), view->GetScroll().Y);
        m_World.PlayerFrame();
    }

    bench::FrameContent Content() {
        bench::FrameContent content = m_World.RecordFrame();
        if (qe::CScene* scene = m_Map->GetMapView()->GetScene())
            content.objects = static_cast<int>(scene->GetLiveObjects().size());
        return content;
    }

    game::CMapWindow& Map() { return *m_Map; }
    bool IsMapIdle() const { return m_Map && !m_Map->GetChildWindow(); }
    bench::GameWorld& World() { return m_World; }
    const std::string& Error() const { return m_World.Error(); }

private:
    bench::GameWorld m_World;
    game::CMapWindow* m_Map = nullptr;  // the root window
    int m_Step = 0;
};

MapWorld* g_World = nullptr;

void MapFrame(benchmark::State& state) {
    const bench::FrameContent content = g_World->Content();
    bench::OneCoreFrames(state, g_World->World(), [] { g_World->MapFrame(); }, content, 4.0);
    if (!g_World->IsMapIdle()) state.SkipWithError("a window opened over the map during the run");
}
BENCHMARK(MapFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

void MapFrameRaster(benchmark::State& state) {
    const bench::FrameContent content = g_World->Content();
    bench::RasterFrames(state, g_World->World(), [] { g_World->MapFrame(); }, content, 8.0, 4.0);
    if (!g_World->IsMapIdle()) state.SkipWithError("a window opened over the map during the run");
}
BENCHMARK(MapFrameRaster)->Unit(benchmark::kMillisecond)->UseManualTime();

// The seeded player of the local server (see starred_player.h) in the state folder.
void SeedStarredPlayer(const fs::path& state) {
    fs::create_directories(state);
    std::ofstream(state / "accounts.json") << mwk_test::StarredPlayerAccounts(static_cast<long long>(std::time(nullptr)));
}

// Milliseconds of a log line's time stamp ("[hh:mm:ss:mmm]..."), or -1.
long long StampOf(const std::string& line) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "[%d:%d:%d:%d]", &h, &m, &s, &ms) != 4) return -1;
    return ((h * 60LL + m) * 60LL + s) * 1000LL + ms;
}

// One headless run of the game through scripts/run; the start-up time in seconds, or a
// negative number with `why` set.
double TimeOneStart(std::string& why) {
    char pattern[] = "/tmp/map_start_XXXXXX";
    if (!mkdtemp(pattern)) {
        why = "no temporary folder";
        return -1;
    }
    const fs::path dir = pattern;
    SeedStarredPlayer(dir / "state");
    const fs::path log = dir / "user/Vemira Moonwick/Pasturo/log.mwklog";
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        setenv("MWK_HEADLESS", "1", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("MWK_MESSAGE_BOX", "stderr", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("MWK_PRESS_PLAY", "1", 1);
        setenv("MWK_USER_DATA_DIR", (dir / "user").c_str(), 1);
        setenv("MWK_COMMON_DATA_DIR", (dir / "common").c_str(), 1);
        setenv("MWK_TEMP_DIR", (dir / "tmp").c_str(), 1);
        setenv("MWK_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
        setenv("PASTURO_BUILD", PASTURO_BUILD_DIR, 1);
        setenv("PASTURO_RUN_DIR", (dir / "game").c_str(), 1);
        setenv("PASTURO_STATE_DIR", (dir / "state").c_str(), 1);
        fs::create_directories(dir / "tmp");
        if (!freopen((dir / "run.out").c_str(), "w", stdout) || !freopen((dir / "run.out").c_str(), "a", stderr))
            _exit(126);
        const std::string script = std::string(MWK_SOURCE_DIR) + "/scripts/run";
        execl("/bin/bash", "bash", script.c_str(), "--frames", "1000000", static_cast<char*>(nullptr));
        _exit(127);
    }
    long long menuUp = -1, pressed = -1, firstFrame = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (firstFrame < 0 && std::chrono::steady_clock::now() < end) {
        if (waitpid(child, nullptr, WNOHANG) == child) break;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (menuUp < 0 && line.find("play check: the main menu is up") != std::string::npos) menuUp = StampOf(line);
            if (pressed < 0 && line.find("play check: Play pressed") != std::string::npos) pressed = StampOf(line);
            if (firstFrame < 0 && line.find("map: first frame drawn") != std::string::npos) firstFrame = StampOf(line);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-child, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, nullptr, WNOHANG) != child && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (menuUp < 0 || pressed < 0 || firstFrame < 0) {
        why = "the run did not reach the map's first frame (menu " + std::to_string(menuUp) + ", Play " +
              std::to_string(pressed) + ", map " + std::to_string(firstFrame) + " ms); its files are kept in " +
              dir.string();
        return -1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    constexpr long long kSplashHoldMs = 2100;
    return static_cast<double>(firstFrame - (pressed - menuUp) - kSplashHoldMs) / 1000.0;
}

void MapStartup(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        std::string why;
        const double seconds = TimeOneStart(why);
        if (seconds < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["goal_ms"] = 1000.0;
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.SetLabel(total / n < 1.0 ? "goal met" : "GOAL MISSED");
}
BENCHMARK(MapStartup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MapWorld world;
    if (!world.Start()) {
        std::fprintf(stderr, "map_bench: %s\n", world.Error().c_str());
        return 1;
    }
    g_World = &world;
    benchmark::RunSpecifiedBenchmarks();
    g_World = nullptr;
    world.Stop();
    benchmark::Shutdown();
    return 0;
}
