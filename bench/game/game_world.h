// The running game for the game's benches: the program folder's content in a temporary
// folder, the local game server in this process, the application on the headless window
// (the CPU device, its raster threads set by each bench), a player signed in, and a test
// clock that moves 16 ms a frame. Nothing outlives Stop.
#pragma once

#include "src/game/app/gameapplication.h"
#include "src/game/app/gameservices.h"

#include "GameServer.h"

#include <win32/time.h>

#include <d3d9.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace game {
class CNetworkProfile;
}

namespace benchmark {
class State;
}

namespace bench {

class GameWorld;

// What one frame held: the scene's live objects (set by the bench), the device's draw calls
// and the sprites among them (two triangles each).
struct FrameContent {
    int objects = 0;
    int drawCalls = 0;
    int sprites = 0;
};

// The frame benches. `frame` is one pass of the player's loop (GameWorld::PlayerFrame).
//   OneCoreFrames: the device rasterises on the calling thread and its raster time is taken
//     out, so the figure is the update, the application's frame and the submission into the
//     device on one core.
//   RasterFrames: the whole pass with the device rasterising on two threads; also the
//     process's CPU per pass over all its threads.
// Both put the frame's content and the goal into the counters.
void OneCoreFrames(benchmark::State& state, GameWorld& world, const std::function<void()>& frame,
                   const FrameContent& content, double goalMs);
void RasterFrames(benchmark::State& state, GameWorld& world, const std::function<void()>& frame,
                  const FrameContent& content, double goalMs, double cpuGoalMs);

class GameWorld {
public:
    ~GameWorld() { Stop(); }

    // `longFirstLevel`: level (1, 1) gets a time limit and goals that no run of a bench
    // reaches, so it plays on and is never won or lost.
    // False with Error() when a step fails.
    bool Start(const std::string& login, bool longFirstLevel);
    void Stop();

    // The clock on by one frame, then the time system, the game's hook and the GUI.
    void Frame();
    // Frames (5 ms of real time apart, for the server's replies) until `done`, at most 10 s.
    bool PumpUntil(const std::function<bool()>& done);
    // The clock on by one frame and the time system, nothing else.
    void Tick();
    // One pass of the player's loop: the clock on by one frame, the window messages, the
    // application's tick (input, GUI, time system, sound, resources, the game's update) and
    // its frame drawn into the device and presented.
    void PlayerFrame();
    // The draw calls and sprites of one player's pass (recorded by the device).
    FrameContent RecordFrame();
    // The application's device (the CPU device), or null.
    IDirect3DDevice9* Device();

    game::CGameApplication& App() { return *m_App; }
    game::CNetworkProfile& Profile();
    const std::string& Error() const { return m_Error; }
    bool Fail(const std::string& why) {
        m_Error = why;
        return false;
    }

private:
    std::filesystem::path m_Dir, m_OldCwd;
    compat::ManualClock m_Clock;
    std::unique_ptr<game_server::GameServer> m_Server;
    game::CPasturoServices m_Services;
    std::unique_ptr<game::CGameApplication> m_App;
    std::string m_Error;
};

}  // namespace bench
