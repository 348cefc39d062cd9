// The world the scripted player plays in: the real game application in-process on the
// headless window and the CPU device, in a run folder laid out from the program folder the
// build made with the shipped project files (the tutorial on), the local game server
// in-process on a free loopback port (its accounts in the world's own file, so every world's
// player is new) and the client-SDK host in-process, which gives the player's platform
// identity. Nothing is signed in: the player does that by pressing Play. The manual clock
// drives every frame.
//
// The application can end and start again while the server and the SDK host stay, so a
// second session meets the same account (RestartApp); or the server ends and starts again
// with it, on its port and its accounts file (RestartAppAndServer).
//
// The screen is the machine's, or the one MWK_PLAYER_SCREEN names ("1280x800"): the display
// then reports that desktop size and the game, full screen as a new player's is, plays at it.
//
// With MWK_PLAYER_WATCH=1 and DISPLAY set, the application opens a real window on the SDL
// video driver of the environment, every frame is presented and game time runs no faster
// than wall time, so a person can watch.
#pragma once

#include "src/game/app/gameapplication.h"
#include "src/game/app/gameservices.h"

#include "GameServer.h"
#include "ZmqPeer.h"
#include "engine_log_capture.h"
#include "test_support.h"

#include <d3d9/testing.h>
#include <win32/time.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace player_test {

class PlayerWorld {
public:
    PlayerWorld();
    ~PlayerWorld();
    PlayerWorld(const PlayerWorld&) = delete;
    PlayerWorld& operator=(const PlayerWorld&) = delete;

    // The run folder, the server and the SDK host, then the application (the splash shows).
    // False with Error() set when a step fails.
    bool Start();
    // Ends the application as the window's close would and starts it again in the same run
    // folder, against the same server and account.
    bool RestartApp();
    // Ends the application and the local server, then starts the server again on the same
    // port, accounts file and clock, and the application in the same run folder.
    bool RestartAppAndServer();
    // Ends the application, then the peers; safe to call twice.
    void Stop();
    const std::string& Error() const { return m_Error; }

    game::CGameApplication& App() { return *m_App; }
    game_server::GameServer& Server() { return *m_Server; }
    compat::ManualClock& Clock() { return m_Clock; }
    const std::filesystem::path& RunDir() const { return m_Run; }
    // The platform identity the SDK host gives ("win_auto_<id>" on the server).
    unsigned UserId() const { return m_UserId; }
    bool Watching() const { return m_Watch; }

    // One frame as the program's loop runs it, on the manual clock: the clock moves on by
    // `ms`, then input, GUI, time, audio, resources and the game's hook; the frame is drawn
    // when `draw` (always when watching).
    void Frame(int ms, bool draw);
    // Draws a frame now (the player looks before it presses).
    void Draw();
    // The last drawn frame saved as PNG; false when none was drawn or the write failed.
    bool SaveLastFrame(const std::filesystem::path& png);
    // A frame drawn now, read back from the device (empty when nothing could be drawn).
    compat::d3d9::testing::Image DrawnFrame();
    // The last `count` lines of the engine log and of the debug trace of this world.
    std::string LogTail(std::size_t count = 60);
    // Whether a request of the game is on its way to a peer or its answer still to come (a
    // purchase the store started included).
    bool AwaitingPeers() const;
    // Milliseconds the manual clock moved since Start.
    std::uint64_t GameMs() const { return m_Clock.nowUs() / 1000 - m_StartMs; }

    // Before Start: the server's clock, and the game's reading of it, run with the game's time
    // (the manual clock) from the present moment on, so that a test lets time pass (PassTime)
    // without sleeping.
    void RunServerClockOnGameTime() { m_ServerClockOnGameTime = true; }
    // Lets `seconds` pass at once for the server and the game: a player who waits.
    void PassTime(long long seconds) { m_Passed += seconds; }
    // The server's clock in seconds.
    long long ServerSeconds() const;
    // Runs after every frame (null: none), for a test that works the peers as the game plays.
    void SetFrameHook(std::function<void()> hook) { m_FrameHook = std::move(hook); }

private:
    bool Fail(const std::string& why);
    bool StartApp();
    void StopApp();

    mwk_test::TempDir m_Dir;
    std::filesystem::path m_Run;
    std::filesystem::path m_Source;
    bool m_Watch = false;
    bool m_Screen = false;
    std::optional<mwk_test::ScopedEnv> m_Headless, m_Driver;
    mwk_test::ScopedEnv m_Boxes{"MWK_MESSAGE_BOX", "stderr"};
    mwk_test::ScopedEnv m_Audio{"ALSOFT_DRIVERS", "null"};
    mwk_test::ScopedEnv m_Runtime;
    compat::ManualClock m_Clock;
    std::uint64_t m_StartMs = 0;
    std::filesystem::path m_OldCwd;
    std::unique_ptr<game_server::GameServer> m_Server;
    std::unique_ptr<zmq_peer::Peer> m_Sdk;
    game::CPasturoServices m_Services;
    std::unique_ptr<game::CGameApplication> m_App;
    unsigned m_UserId = 0;
    std::string m_Error;
    bool m_Started = false;
    std::mutex m_TraceLock;
    std::deque<std::string> m_Trace;
    std::optional<mwk_test::LogCapture> m_Log;
    std::chrono::steady_clock::time_point m_Paced{};
    std::function<long long()> m_ServerClock;
    bool m_ServerClockOnGameTime = false;
    long long m_ServerClockBase = 0;
    std::atomic<long long> m_Passed{0};
    std::function<void()> m_FrameHook;
};

// The results a player who won every level of missions 1 to `last` sent the server, as the
// game sends them (one event 110 per level won, "level" the level's number).
Json::Value WonMissions(int last);

// One event of the game, made now, as the account store takes a list of them.
Json::Value GameEvent(int cmd, const Json::Value& data);

// The world's player signed in on its local server with missions 1 to `last` won; its user id,
// or -1 without the server's account store.
int SignInWithMissionsWon(PlayerWorld& world, int last);

// The tutorial steps a player finished on the way to mission 10, as the game reports them
// (event 113 each): every step of the shipped tutorial but the tournament's own, which stay for
// the tournament to show, and those named in `leftOpen`.
Json::Value TutorialDone(const std::set<std::string>& leftOpen = {});

}  // namespace player_test
