// The level window's HUD in a running application on the shipped sample levels, signed in to
// the local game server: a level played in with chosen tutorial steps left open, presses
// through the GUI root as the player's, and the server's level records edited for a test.
//
//   class MyTest : public level_test::LevelHudTest {};
//   game::CGameWindow* w = Play(2, 1, {"use_dog"}, 4);  // clock at 4 s
//   Press(w->GetChildWidget("button_bafs"));
#pragma once

#include "level_fixture.h"
#include "level_owner.h"

#include "src/game/level/boosterflags.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/gui/guiroot.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace level_test {

class LevelHudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
    }
    void TearDown() override {
        for (int kind = 0; kind < 6; ++kind) game::SetBoosterActive(kind, false);
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        world.Stop();
    }
    static game::CTutorialManager& Tutorial() { return *game::CTutorialManager::GetInstance(); }
    static std::string ShownName() {
        const game::CTutorialTip* tip = Tutorial().GetShownTip().Get();
        return tip ? tip->GetName() : "";
    }
    // Every step done, then the named ones open again; nothing left on screen.
    static void OnlyOpen(const std::vector<const char*>& steps) {
        std::vector<int> every(300);
        std::iota(every.begin(), every.end(), 0);
        Tutorial().MarkStepsDone(every);
        for (const char* name : steps) Tutorial().GetStep(name)->SetDone(false);
        if (game::CTutorialTip* tip = Tutorial().GetShownTip().Get()) tip->Hide();
    }
    void ChangeLevels(const std::function<void(Json::Value& level)>& change) {
        Json::Value dicts;
        std::ifstream in(world.SourceDir() / "data/server/dicts.json");
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
        for (Json::Value& level : dicts["missions"]) change(level);
        ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    }
    // The level played in with only `open` steps left to do, its starting objects landed and
    // its clock at `seconds`; tips that show meanwhile are closed without completing them.
    game::CGameWindow* Play(int mission, int level, const std::vector<const char*>& open, int seconds) {
        game::CGameWindow* w = owner->Open(mission, level);
        EXPECT_TRUE(level_test::PlayIn(world, *w));
        OnlyOpen(open);
        for (int i = 0; i < 10; ++i) {
            auto* tip = dynamic_cast<game::CTipWindow*>(w->GetChild());
            if (!tip) break;
            static_cast<game::CWindow*>(tip)->Close();
            world.Frame();
        }
        world.Frame();
        game::CLevelView& view = w->GetLevelView();
        for (int i = 0; i < 400 && !view.AreStartingObjectsShown(); ++i) world.Frame(16);
        EXPECT_TRUE(view.AreStartingObjectsShown());
        // Below the threshold the clock counts with no tip holding it.
        HoldTips(*w, [&] {
            for (int i = 0; i < 2000 && view.GetElapsedSeconds() < seconds; ++i) world.Frame(20);
        });
        EXPECT_EQ(view.GetElapsedSeconds(), seconds);
        return w;
    }
    // Runs `what` with the level window's own tips kept off (a child window is up).
    void HoldTips(game::CGameWindow& w, const std::function<void()>& what) {
        game::CWindowRef blocker(new game::CWindow());
        // A child window: only its presence counts here, so it is never drawn.
        blocker->AddFlags(mwk::gui::WF_HIDDEN);
        w.ShowChildWindow(blocker);
        what();
        w.CloseChildWindow();
        world.Frame();
    }
    // A press on the widget's centre through the GUI root, as the player's.
    void Press(mwk::gui::CWidget* widget) {
        ASSERT_TRUE(level_test::PressCentre(world, widget));
        world.Frame();
    }
    static mwk::misc::CPoint2f Centre(mwk::gui::CWidget* widget) {
        mwk::misc::CPoint2f at;
        widget->GetAbsolutePos(at, false);
        return {at.X + widget->GetActualSize().width / 2, at.Y + widget->GetActualSize().height / 2};
    }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
};

}  // namespace level_test
