// A level world on a player's screen size, for the tests that judge what a player sees at the
// sizes players use: the headless desktop of that size, the game full screen on it, and the
// road from the map into a level as the map starts it (the start dialog's Play pressed by a
// person's hand). The map tests have this folder on their include path.
//
//   class MyTest : public level_test::ScreenWorldTest {};
//   TEST_P(MyTest, Something) { game::CGameWindow* level = PlayLevel(3, 1); ... }
//   INSTANTIATE_TEST_SUITE_P(Screens, MyTest, ::testing::Values(level_test::Screen{1024, 768}),
//                            level_test::ScreenName);
//
// ScreenDesktopTest leaves the world to the test to start, for one that sets it up further
// first (server data, the shipped tutorial); OwnedLevelTest opens a level over a test's own
// owner rather than the map. The free functions serve a world on a desktop of the test's own.
#pragma once

#include "level_fixture.h"
#include "level_owner.h"
#include "person_press.h"

#include "src/game/app/screens.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/tournamentsession.h"
#include "src/game/ui/dialogs.h"

#include "engine/gui/basewindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace level_test {

struct Screen {
    int width, height;
};

inline std::string NameOf(const Screen& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// The name of a parameterised case: the screen's size.
inline std::string ScreenName(const ::testing::TestParamInfo<Screen>& info) { return NameOf(info.param); }
// The same with an "s" before it, as the older suites name their cases (s1024x768).
inline std::string SizeCaseName(const ::testing::TestParamInfo<Screen>& info) { return "s" + NameOf(info.param); }

// 5:4, 4:3, 16:10, the two 16:9 sizes players use most, and 21:9.
inline constexpr Screen kPlayerScreens[] = {{1280, 1024}, {1024, 768}, {1280, 800}, {1366, 768}, {1920, 1080}, {2560, 1080}};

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

// The map of a player who has won the missions before `mission`, with nothing over it: what
// the won missions sent has reached the server (the wait dialog gone), and whatever the map
// opens for the player is closed as the player closes it. Null when it does not come up so.
inline game::CMapWindow* ShowQuietMap(LevelWorld& world, int mission) {
    WinMissionsBefore(world, mission);
    game::CScreens::GetInstance().ShowMapWindow(false);
    world.Frames(3);
    auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
    if (!map) return nullptr;
    game::CNetworkProfile& profile = world.Profile();
    const bool quiet = world.PumpUntil([&] {
        if (auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get()); w && !dynamic_cast<game::CWaitDialog*>(w))
            w->Close();
        return !map->GetChildWindow() && !profile.HasPendingRequests() && !profile.HasPendingEvents();
    });
    return quiet ? map : nullptr;
}

// The quiet map with `messages` unread gifts in the mailbox, as the server's reply would put them.
inline game::CMapWindow* ShowQuietMapWithMail(LevelWorld& world, int mission, int messages) {
    std::vector<game::MessageInfo> list;
    for (int i = 1; i <= messages; ++i) list.push_back({i, 1, 0, "fake_1", "", "", 1, true, 0});
    const_cast<std::vector<game::MessageInfo>&>(world.Profile().GetMessages()) = list;
    return ShowQuietMap(world, mission);
}

// The level from the map as the map starts it: the missions before it won, the start dialog's
// Play pressed, and any tip or window over it seen to as the player would (its window tapped
// away, its step done), looked at every `roundFrames` frames until the level plays with its
// buildings landed. Null when it does not come to play.
inline game::CGameWindow* PlayLevel(LevelWorld& world, int mission, int number, int roundFrames = 60) {
    WinMissionsBefore(world, mission);
    game::CScreens::GetInstance().ShowMapWindow(false);
    world.Frames(3);
    auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
    if (!map) return nullptr;
    map->StartLevel(mission, number);
    auto* level = dynamic_cast<game::CGameWindow*>(map->GetChildWindow().Get());
    if (!level || level->GetMission() != mission || level->GetLevelNumber() != number) return nullptr;
    auto playing = [&] {
        return Innermost(world) == level && !level->IsTipShown() && !level->GetLevelView().IsPaused() &&
               level->GetLevelView().GetStartStage() >= 2 && level->GetLevelView().AreStartingObjectsShown();
    };
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    for (int round = 0; round < 20 && !playing(); ++round) {
        world.Frames(roundFrames);
        if (auto* dialog = dynamic_cast<game::CStartLevelDialog*>(Innermost(world)); dialog && !tutorial->HasShownTip()) {
            EXPECT_TRUE(HoldPress(world, dialog->GetChildWidget("play"), 130));
        } else if (auto* window = dynamic_cast<game::CTipWindow*>(Innermost(world))) {
            static_cast<game::CWindow*>(window)->Close();  // as the player's tap closes it
        } else if (const game::CTutorialTip::Handle& tip = tutorial->GetShownTip()) {
            tip->CompleteAndHide();
        }
    }
    return playing() ? level : nullptr;
}

// The headless desktop of the case's screen and the world sized for it, not yet started: the
// test starts it once it has set it up.
class ScreenDesktopTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        UseDesktop(GetParam().width, GetParam().height);
        world.SetScreenSize(GetParam().width, GetParam().height);
    }
    void TearDown() override {
        world.Stop();
        compat::ResetVirtualDisplay();
    }

    std::string Size() const { return NameOf(GetParam()); }
    mwk::gui::CBaseWindow* Innermost() { return level_test::Innermost(world); }

    LevelWorld world;
};

// The same world started.
class ScreenWorldTest : public ScreenDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScreenDesktopTest::SetUp());
        ASSERT_TRUE(world.Start()) << world.Error();
    }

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

    // level_test::PlayLevel in this world.
    game::CGameWindow* PlayLevel(int mission, int number) { return level_test::PlayLevel(world, mission, number); }
};

// A level the test opens itself, over a RecordingOwner root, rather than from the map (the map's
// road is PlayLevel's); the world starts in OpenLanded, after what the test sets up before it.
class OwnedLevelTest : public ScreenDesktopTest {
protected:
    void TearDown() override {
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        ScreenDesktopTest::TearDown();
    }

    // The world started and level (mission, number) opened, played in until its buildings have
    // landed; a tip that comes meanwhile is closed as the player would. The tournament level
    // gets the server's running tournament first, as the map asks for it before the player
    // enters.
    void OpenLanded(int mission, int number) {
        ASSERT_TRUE(world.Start()) << world.Error();
        if (mission == game::CLevelData::kTournamentMission) {
            game::CTournamentSessionInfo& tournament = world.Profile().GetTournamentSession();
            ASSERT_TRUE(tournament.RequestSession());
            ASSERT_TRUE(world.PumpUntil([&] { return tournament.HasTournament(); })) << Size();
            ASSERT_TRUE(tournament.IsRunning()) << Size() << ": the server's tournament is not on";
        }
        owner = RecordingOwner::MakeRoot(world);
        w = owner->Open(mission, number);
        ASSERT_TRUE(PlayIn(world, *w));
        view = &w->GetLevelView();
        for (int i = 0; i < 900 && !(view->GetStartStage() == 2 && view->AreStartingObjectsShown()); ++i)
            FramesClosingTips(world, w, 1);
        ASSERT_TRUE(view->AreStartingObjectsShown())
                << Size() << ": stage " << view->GetStartStage() << ", " << view->GetShownStartingObjects() << " of "
                << view->GetStartingObjects() << " landed, over the level "
                << (w->GetChild() ? w->GetChild()->GetName().Str() : std::string("nothing"));
    }

    // Set by OpenLanded.
    RecordingOwner* owner = nullptr;
    game::CGameWindow* w = nullptr;
    game::CLevelView* view = nullptr;
};

}  // namespace level_test
