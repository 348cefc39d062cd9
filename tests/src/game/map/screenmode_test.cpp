// A level open while the screen mode changes under it: from full screen to a window of another
// shape and back, then full screen at 21:9 and at 4:3, as the application changes modes. After
// each change the level is laid out again for the new screen, as the drawn frame shows: neither
// edge is black, the bars reach both edges in their own colours, and the pause menu's fader
// darkens every column the menu leaves free.
#include "drawn_frame.h"
#include "screen_world.h"

#include "src/game/base/screenmode.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/map/mapwindow.h"

#include "engine/graphics/renderer.h"
#include "engine/gui/basewindow.h"

#include <gtest/gtest.h>
#include <win32/window.h>

#include <functional>
#include <typeinfo>
#include <string>

namespace {

class ScreenModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 16:9 desktop whose adapter also offers a 21:9 and a 4:3 mode; the game starts full
        // screen on it, as a new player's settings have it.
        compat::VirtualDisplay display;
        display.desktop = compat::DisplayMode{1366, 768, 60, 32};
        display.workArea = RECT{0, 0, 2560, 1440};
        display.modes = {compat::DisplayMode{1024, 768, 60, 32}, display.desktop, compat::DisplayMode{2560, 1080, 60, 32}};
        compat::SetVirtualDisplay(display);
        world.SetScreenSize(1366, 768);
        ASSERT_TRUE(world.Start()) << world.Error();
    }
    void TearDown() override {
        world.Stop();
        compat::ResetVirtualDisplay();
    }

    // The level as the screen shows it now, and with its pause menu open (then closed again).
    void CheckLevel(game::CGameWindow& level, bool fullscreen, int width, int height, const std::string& where) {
        mwk::graphics::CRenderer* renderer = drawn.Renderer();
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(renderer->IsFullscreen(), fullscreen) << where;
        ASSERT_EQ(renderer->GetWidth(), static_cast<std::uint32_t>(width)) << where;
        ASSERT_EQ(renderer->GetHeight(), static_cast<std::uint32_t>(height)) << where;
        const std::string name = std::to_string(width) + "x" + std::to_string(height) + (fullscreen ? "-full" : "-window");
        const screen_test::Frame frame = drawn.Draw("mode-" + name);
        drawn.CheckEdgesDrawn(frame, where);
        drawn.CheckBarsReachEdges(frame, level, where);

        // A quarter of a second for the level to stand after the last press, and a tip it shows
        // meanwhile seen to as the player would (the tips are not what this test looks at).
        world.Frames(16);
        for (int round = 0; round < 5 && level.IsTipShown(); ++round) {
            if (auto* tip = dynamic_cast<game::CTipWindow*>(level_test::Innermost(world)))
                static_cast<game::CWindow*>(tip)->Close();
            else if (const game::CTutorialTip::Handle& shown = game::CTutorialManager::GetInstance()->GetShownTip())
                shown->CompleteAndHide();
            world.Frames(30);
        }
        ASSERT_TRUE(level_test::HoldPress(world, level.GetChildWidget("menu_button"), 130)) << where;
        mwk::gui::CBaseWindow* top = level_test::Innermost(world);
        auto* menu = dynamic_cast<game::CGameMenuDialog*>(top);
        ASSERT_NE(menu, nullptr) << where << ": the menu button opened no pause menu; on top: "
                                 << (top ? typeid(*top).name() : "nothing") << (top == &level ? " (the level)" : "")
                                 << (level.IsTipShown() ? ", a tip shown" : "");
        world.Frames(30);  // the fader's fade
        const screen_test::Frame paused = drawn.Draw("mode-" + name + "-pause-menu");
        drawn.CheckEdgesDrawn(paused, where + " pause menu");
        drawn.CheckFaderCovers(paused, menu, where + " pause menu");
        ASSERT_TRUE(level_test::HoldPress(world, menu->GetChildWidget("continue"), 130)) << where;
        ASSERT_EQ(level_test::Innermost(world), &level) << where << ": the pause menu's continue left it open";
    }

    level_test::LevelWorld world;
    screen_test::DrawnFrame drawn{world};
};

TEST_F(ScreenModeTest, AnOpenLevelFollowsTheScreenToAWindowBackToFullScreenAndToOtherSizes) {
    // Level (1, 1) from the map as it starts it: the start dialog's Play pressed and each tip
    // seen to (the tips are not what this test looks at), until the level plays. A new player's
    // first level shows tips some seconds into play too (the chicken's): looked at every 150
    // frames, they have come and gone before the screen changes.
    game::CGameWindow* level = level_test::PlayLevel(world, 1, 1, 150);
    ASSERT_NE(level, nullptr) << "level (1, 1) does not play";
    auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(map, nullptr);
    CheckLevel(*level, true, 1366, 768, "full screen 1366x768");

    struct Change {
        const char* what;
        std::function<void()> change;
        bool fullscreen;
        int width, height;
    };
    game::CGameApplication& app = world.App();
    const Change changes[] = {
        {"a 4:3 window", [&] { app.ChangeScreenMode(false, true, 1024, 768); }, false, 1024, 768},
        // The player's way back: the game's own full-screen switch, to the desktop's size.
        {"full screen again", [&] { game::SetScreenMode(app, true); }, true, 1366, 768},
        {"full screen 21:9", [&] { app.ChangeScreenMode(true, true, 2560, 1080); }, true, 2560, 1080},
        {"full screen 4:3", [&] { app.ChangeScreenMode(true, true, 1024, 768); }, true, 1024, 768},
    };
    for (const Change& c : changes) {
        c.change();
        world.Frames(5);
        ASSERT_EQ(map->GetChildWindow().Get(), static_cast<mwk::core::IAppWindow*>(level)) << c.what;
        CheckLevel(*level, c.fullscreen, c.width, c.height, c.what);
    }
}

}  // namespace
