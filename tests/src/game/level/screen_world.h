// A level world on a player's screen size, for the tests that judge what a player sees at the
// sizes players use: the headless desktop of that size, the game full screen on it, and the
// road from the map into a level as the map starts it (the start dialog's Play pressed by a
// person's hand). The map tests have this folder on their include path.
//
//   class MyTest : public level_test::ScreenWorldTest {};
//   TEST_P(MyTest, Something) { game::CGameWindow* level = PlayLevel(3, 1); ... }
//   INSTANTIATE_TEST_SUITE_P(Screens, MyTest, ::testing::Values(level_test::Screen{1024, 768}),
//                            level_test::ScreenName);
#pragma once

#include "level_fixture.h"
#include "person_press.h"

#include "src/game/app/screens.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "engine/gui/basewindow.h"

#include <gtest/gtest.h>

#include <string>

namespace level_test {

struct Screen {
    int width, height;
};

inline std::string NameOf(const Screen& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// The name of a parameterised case: the screen's size.
inline std::string ScreenName(const ::testing::TestParamInfo<Screen>& info) { return NameOf(info.param); }

// The window on top: the root's innermost child window.
inline mwk::gui::CBaseWindow* Innermost(LevelWorld& world) {
    auto* w = dynamic_cast<mwk::gui::CBaseWindow*>(world.App().GetRootWindow().Get());
    while (w && w->GetChildWindow()) w = dynamic_cast<mwk::gui::CBaseWindow*>(w->GetChildWindow().Get());
    return w;
}

// The missions before `mission` won, as the road test wins them, so that the map opens it.
inline void WinMissionsBefore(LevelWorld& world, int mission) {
    game::CNetworkProfile& profile = world.Profile();
    for (int m = 1; m < mission; ++m)
        for (int l = 1; profile.GetMission(m) && l <= profile.GetMission(m)->level_count; ++l)
            EXPECT_TRUE(profile.CompleteMissionLevel(m, l, true, 0, {})) << m << ", " << l;
}

class ScreenWorldTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        UseDesktop(GetParam().width, GetParam().height);
        world.SetScreenSize(GetParam().width, GetParam().height);
        ASSERT_TRUE(world.Start()) << world.Error();
    }
    void TearDown() override {
        world.Stop();
        compat::ResetVirtualDisplay();
    }

    std::string Size() const { return NameOf(GetParam()); }
    mwk::gui::CBaseWindow* Innermost() { return level_test::Innermost(world); }

    // A tip over the level seen to as the player would (its window tapped away, its step
    // done): tips hold the level's clock.
    void SeeToTips() {
        game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
        for (int i = 0; i < 5; ++i) {
            if (auto* window = dynamic_cast<game::CTipWindow*>(Innermost()))
                static_cast<game::CWindow*>(window)->Close();
            else if (const game::CTutorialTip::Handle& tip = tutorial->GetShownTip())
                tip->CompleteAndHide();
            else
                return;
            world.Frame();
        }
    }

    // The level from the map as the map starts it: the start dialog's Play pressed, and any tip
    // or window over it seen to as the player would (its window tapped away, its step done),
    // until the level plays. Null when it does not come to play.
    game::CGameWindow* PlayLevel(int mission, int number) {
        WinMissionsBefore(world, mission);
        game::CScreens::GetInstance().ShowMapWindow(false);
        world.Frames(3);
        auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
        if (!map) return nullptr;
        map->StartLevel(mission, number);
        auto* level = dynamic_cast<game::CGameWindow*>(map->GetChildWindow().Get());
        if (!level || level->GetMission() != mission || level->GetLevelNumber() != number) return nullptr;
        auto playing = [&] {
            return Innermost() == level && !level->IsTipShown() && !level->GetLevelView().IsPaused() &&
                   level->GetLevelView().GetStartStage() >= 2 && level->GetLevelView().AreStartingObjectsShown();
        };
        game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
        for (int round = 0; round < 20 && !playing(); ++round) {
            world.Frames(60);
            if (auto* dialog = dynamic_cast<game::CStartLevelDialog*>(Innermost()); dialog && !tutorial->HasShownTip()) {
                EXPECT_TRUE(HoldPress(world, dialog->GetChildWidget("play"), 130));
            } else if (auto* window = dynamic_cast<game::CTipWindow*>(Innermost())) {
                static_cast<game::CWindow*>(window)->Close();  // as the player's tap closes it
            } else if (const game::CTutorialTip::Handle& tip = tutorial->GetShownTip()) {
                tip->CompleteAndHide();
            }
        }
        return playing() ? level : nullptr;
    }

    LevelWorld world;
};

}  // namespace level_test
