// The world that level-play tests run in: the game application in-process on the headless
// window, in a run folder laid out from the program folder the build made (packages,
// compiled levels, the project files with every tutorial step done), the local game server
// in-process on a free loopback port with a fresh account, and the player signed in through
// the real network client and profile. The test clock drives every timer group; the game's
// draws start from a fixed seed and can be scripted. Stop() (or the destructor) shuts the
// application down and stops the server, so nothing outlives a test.
//
//   level_test::LevelWorld world;
//   ASSERT_TRUE(world.Start()) << world.Error();
//   world.Frames(10);
//   mwk::core::CRandom::GetInstance().Script({79});
#pragma once

#include "src/game/app/gameapplication.h"
#include "src/game/app/gameservices.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"

#include "GameServer.h"
#include "test_support.h"

#include <win32/time.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace level_test {

class LevelWorld {
public:
    LevelWorld();
    ~LevelWorld();
    LevelWorld(const LevelWorld&) = delete;
    LevelWorld& operator=(const LevelWorld&) = delete;

    // Lays out the run folder, starts the server and the application, signs in and puts a
    // plain game window up as the root. False with Error() set when a step fails.
    bool Start();
    // Shuts the application down and stops the server; safe to call twice.
    void Stop();
    const std::string& Error() const { return m_Error; }

    game::CGameApplication& App() { return *m_App; }
    game::CNetworkProfile& Profile() { return *m_Profile; }
    game::CWindow& Root() { return *m_Root; }
    game_server::GameServer& Server() { return *m_Server; }
    compat::ManualClock& Clock() { return m_Clock; }
    const std::filesystem::path& RunDir() const { return m_Run; }
    // The source tree, absolute (the world works in its run folder).
    const std::filesystem::path& SourceDir() const { return m_Source; }
    // The account the player signed in with (fresh for every world).
    const std::string& Login() const { return m_Login; }

    // One frame: the clock moves on by `ms`, then the timer groups, the game's hook (network,
    // profile) and the GUI.
    void Frame(int ms = 16);
    void Frames(int count, int ms = 16);
    // Frames (with a short real pause for the network) until `done`, at most `realMs`.
    bool PumpUntil(const std::function<bool()>& done, int realMs = 10000);

private:
    bool Fail(const std::string& why);

    mwk_test::TempDir m_Dir;
    std::filesystem::path m_Run;
    std::filesystem::path m_Source;
    mwk_test::ScopedEnv m_Headless{"MWK_HEADLESS", "1"};
    mwk_test::ScopedEnv m_Driver{"SDL_VIDEODRIVER", "dummy"};
    mwk_test::ScopedEnv m_Boxes{"MWK_MESSAGE_BOX", "stderr"};
    mwk_test::ScopedEnv m_Audio{"ALSOFT_DRIVERS", "null"};
    mwk_test::ScopedEnv m_Runtime;
    compat::ManualClock m_Clock;
    std::filesystem::path m_OldCwd;
    std::unique_ptr<game_server::GameServer> m_Server;
    game::CPasturoServices m_Services;
    std::unique_ptr<game::CGameApplication> m_App;
    game::CNetworkProfile* m_Profile = nullptr;
    game::CWindowRef m_Root;
    std::string m_Login;
    std::string m_Error;
    bool m_Started = false;
};

}  // namespace level_test
