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
//
// StandInCreators makes sure the game's class keys are registered (as the application does at
// start-up); a key that still has no creator gets the engine's base object of its record kind.
#pragma once

#include "src/game/app/gameapplication.h"
#include "src/game/app/gameservices.h"
#include "src/game/level/sceneobjecttypes.h"
#include "src/game/map/mapobjects.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"

#include "GameServer.h"
#include "qe/areaobject.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/objecttyperegistry.h"
#include "test_support.h"

#include <d3d9/testing.h>
#include <json/json.h>
#include <win32/time.h>
#include <win32/window.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mwk::graphics {
class CRenderer;
}

namespace level_test {

// A headless desktop of width x height, the display's only mode, whose work area has room for a
// window of that size too: the game starts full screen on it, as a new player's settings have
// it. compat::ResetVirtualDisplay() takes it back.
inline void UseDesktop(int width, int height) {
    compat::VirtualDisplay display;
    display.desktop = compat::DisplayMode{static_cast<UINT>(width), static_cast<UINT>(height), 60, 32};
    display.workArea = RECT{0, 0, 2 * width, 2 * height};
    display.modes = {display.desktop};
    compat::SetVirtualDisplay(display);
}

// The game's creators first; then, for any key still without one, the engine base object of
// the kind its records have, counted in `made` and unregistered again when the test ends.
class StandInCreators {
public:
    StandInCreators() {
        game::RegisterSceneObjectTypes(game::MapSceneObjectCreators());
        static const char* const groups[] = {
            "airplane", "balance", "cat", "dog", "bear", "ferret", "cage", "car", "depot", "house", "pet_food",
            "product", "parachute", "progress_bar", "house_progress_bar", "well_progress_bar", "round_progress_bar",
            "production_pet", "production_bee_pet", "upgrade_button", "well", "map_house_class", "map_mission_class",
            "map_stone_class", "map_avatar_class", "map_cloud_class", "drop_item", "quest_item", "coin_object",
            "buf_fx_object"};
        qe::ObjectTypeRegistry& registry = qe::ObjectTypeRegistry::GetInstance();
        auto add = [&](const std::string& key, qe::ObjectTypeRegistry::Creator make) {
            if (registry.IsRegistered(key)) return;
            registry.Register(key, [this, key, make](qe::CScene* scene) {
                ++made[key];
                return make(scene);
            });
            m_Added.push_back(key);
        };
        for (const char* key : groups) add(key, [](qe::CScene* s) { return new qe::CGroupObject(s); });
        for (const char* key : {"arrow_pointer", "image_ext_object"})
            add(key, [](qe::CScene* s) { return new qe::CImageObject(s); });
        add("area_produce", [](qe::CScene* s) { return new qe::CAreaObject(s); });
    }
    ~StandInCreators() {
        for (const std::string& key : m_Added) qe::ObjectTypeRegistry::GetInstance().Unregister(key);
    }
    StandInCreators(const StandInCreators&) = delete;
    StandInCreators& operator=(const StandInCreators&) = delete;
    std::map<std::string, int> made;

private:
    std::vector<std::string> m_Added;
};


class LevelWorld {
public:
    LevelWorld();
    ~LevelWorld();
    LevelWorld(const LevelWorld&) = delete;
    LevelWorld& operator=(const LevelWorld&) = delete;

    // Lays out the run folder, starts the server and the application, signs in and puts a
    // plain game window up as the root. False with Error() set when a step fails.
    bool Start();
    // Before Start: the server's data folder (server/dicts.json ...) instead of the shipped one.
    void SetServerData(const std::filesystem::path& dir) { m_ServerData = dir; }
    // Before Start: the window's size in pixels (0 x 0: the description's default).
    void SetScreenSize(int width, int height) {
        m_ScreenWidth = width;
        m_ScreenHeight = height;
    }
    // Before Start: the shipped tutorial, as a new player meets it, instead of every step done.
    void KeepShippedTutorial() { m_ShippedTutorial = true; }
    // Shuts the application down and stops the server; safe to call twice.
    void Stop();
    // The player's next session: the application ends and starts again, as a new process,
    // on the same server and account.
    bool Restart();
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
    // Frames (with a short real pause for the network) until `done`; `realMs` only guards
    // against a hang, far above what a loaded machine takes.
    bool PumpUntil(const std::function<bool()>& done, int realMs = 120000);

private:
    bool Fail(const std::string& why);
    // From the game description to the signed-in player and the root window.
    bool StartApplication();
    void StopApplication();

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
    std::filesystem::path m_ServerData;
    int m_ScreenWidth = 0, m_ScreenHeight = 0;
    bool m_ShippedTutorial = false;
    std::string m_Error;
    bool m_Started = false;
};

// The shipped server data copied into `dir`/server, its dictionaries edited on the way (for a
// world's SetServerData).
void WriteServerData(const std::filesystem::path& dir, const std::function<void(Json::Value&)>& edit);

// A press and release on the widget's centre through the application's GUI root, as a
// player's click arrives (no frame is run besides those WaitUntilStanding runs); false for a
// null widget or no GUI root.
bool PressCentre(LevelWorld& world, mwk::gui::CBaseWidget* widget);

// Frames until a press would be taken: a person reads a window that came before pressing in it
// (the GUI root drops a press on a window that does not stand yet).
void WaitUntilStanding(LevelWorld& world);

// One frame drawn by `draw` on the application's renderer and presented on the CPU device:
// its read-back (empty, with a failure, when the application has no renderer to draw on).
compat::d3d9::testing::Image ReadBack(LevelWorld& world, const std::function<void(mwk::graphics::CRenderer&)>& draw);
// The same with the application's GUI root drawn.
compat::d3d9::testing::Image ReadBackGui(LevelWorld& world);
// How many pixels two read-backs of one size differ in.
std::size_t PixelsChanged(const compat::d3d9::testing::Image& a, const compat::d3d9::testing::Image& b);

}  // namespace level_test
