// The running game for the game's benches: the program folder's content in a temporary
// folder, the local game server in this process, the application on the headless window
// (the CPU device rasterising on two threads), a player signed in, and a test clock that
// moves 16 ms a frame. Nothing outlives Stop.
#pragma once

#include "src/game/app/gameapplication.h"
#include "src/game/app/gameservices.h"

#include "GameServer.h"

#include <win32/time.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mwk::graphics {
class CRenderer;
}

namespace game {
class CNetworkProfile;
}

namespace bench {

class GameWorld {
public:
    ~GameWorld() { Stop(); }

    // `longFirstLevel`: level (1, 1) gets a time limit that no run of a bench reaches.
    // False with Error() when a step fails.
    bool Start(const std::string& login, bool longFirstLevel);
    void Stop();

    // The clock on by one frame, then the time system, the game's hook and the GUI.
    void Frame();
    // Frames (5 ms of real time apart, for the server's replies) until `done`, at most 10 s.
    bool PumpUntil(const std::function<bool()>& done);
    // The clock on by one frame and the time system, nothing else.
    void Tick();

    game::CGameApplication& App() { return *m_App; }
    game::CNetworkProfile& Profile();
    // The application's renderer on the CPU device, or null.
    mwk::graphics::CRenderer* AppRenderer();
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
