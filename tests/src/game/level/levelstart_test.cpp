// The level's start on the level scene fixture: glades and the dark-in, the start-level dialog
// or a direct start, the HUD filled in order, the first-start tip holding population back, the
// starting objects dropping in with their drawn delays and the clock two seconds later.
#include "level_scene_fixture.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/house.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tutorialtip.h"

#include "engine/gui/basewindow.h"

#include <win32/debug.h>

#include <algorithm>

namespace {

using level_test::g_FixedObjectLog;

// Drives a level view through its start stages by hand-stepped time. The fixture's window records
// the calls it gets as text, and the tests read the order of the start from that list.
class LevelStartTest : public level_test::LevelSceneTest {
protected:
    game::TutorialStep* FirstStartStep() { return game::CTutorialManager::GetInstance()->GetStep("first_start_level"); }
    // Everything up to the HUD: activation, the whole dark-in (its veil's frame, then the
    // action's), the direct start (a new player).
    void RunUpToHud(game::CLevelView& v) {
        v.Activate();
        // 2300 ms in all: the 2000 ms of the dark-in and a few frames more for the steps around
        // it.
        Steps(23, 100);
    }
    bool Called(const std::string& call) const { return window.count(call) > 0; }
};

// Runs an ordinary level and a tournament level on the same scene, so the second case also shows
// that the glades shown by the first are hidden again.
TEST_F(LevelStartTest, ActivationShowsTheGladesOfTheHousesAndDarkensInFor2000Ms) {
    Profile();
    Scene();
    const struct {
        int mission, level;
        std::vector<std::string> shown;  // every other glade of both groups hidden
    } cases[] = {{1, 1, {"glade_03"}}, {1000, 7, {"tournament_map_glade_2", "tournament_map_glade_4"}}};
    for (const auto& c : cases) {
        game::CLevelView& v = Make(c.mission, c.level);
        // Counted before Activate(), so the veil shows up as exactly one more child and its
        // removal as a return to this number.
        const std::size_t children = gameWindow->GetChildren().size();
        v.Activate();
        EXPECT_EQ(game::CLevelView::GetCurrent(), &v);
        // Both groups are walked in both cases: a level must also hide the glades of the group it
        // does not use.
        for (const char* group : {"glade", "glade_tourn"})
            for (const qe::CSceneObject* glade : view->GetScene()->GetGroup(qe::CScene::Id(group))->GetChildren()) {
                const bool shown = std::count(c.shown.begin(), c.shown.end(), glade->GetId().c_str()) != 0;
                EXPECT_EQ(Hidden(glade), !shown) << c.mission << " " << glade->GetId().c_str();
            }
        ASSERT_EQ(gameWindow->GetChildren().size(), children + 1) << "the veil lies over the window";
        Steps(19, 100);
        EXPECT_FALSE(Called("hud")) << "1900 ms: still dark";
        Steps(4, 100);
        EXPECT_TRUE(Called("hud")) << c.mission << ": play starts once the dark-in is over";
        EXPECT_EQ(gameWindow->GetChildren().size(), children) << "the veil is gone";
        view.reset();
        // The recording window outlives the view. A "hud" left from the first case would fail the
        // check at 1900 ms in the second.
        window.calls.clear();
        Step(10);
    }
}

TEST_F(LevelStartTest, TheDarkInEndsInTheStartDialogOnlyForAPlayerWhoHasReachedALevel) {
    // The dialog needs both a level in the player's state and an ordinary level: the tournament
    // row has the first without the second, and the last row has no level reached.
    const struct {
        int mission, level;
        const char* user;
        bool dialog, synced;
    } cases[] = {
            {1, 1, R"({"missions": [{"mission_id": 1, "level": 1}]})", true, false},
            {1000, 7, R"({"missions": [{"mission_id": 1, "level": 1}]})", false, false},
            {1, 1, "{}", false, true},
    };
    for (const auto& c : cases) {
        Profile({}, c.user);
        Scene();
        // Set to done beforehand so that a reset by the syncing is visible: the step stays done in
        // the first two cases and is undone for the new player.
        FirstStartStep()->SetDone(true);
        std::vector<std::string> traces;
        // The hook writes into a local vector by reference, so it has to be removed before the
        // vector goes out of scope at the end of this pass.
        compat::SetDebugOutputHook([&traces](const char* text) { traces.emplace_back(text); });
        game::CLevelView& v = Make(c.mission, c.level);
        RunUpToHud(v);
        compat::SetDebugOutputHook(nullptr);
        // The trace of the constructor tells that the dialog was created, whatever the window
        // holds by now.
        const bool opened = std::any_of(traces.begin(), traces.end(), [](const std::string& t) {
            return t.find("CStartLevelDialog::CStartLevelDialog constructor") != std::string::npos;
        });
        EXPECT_EQ(opened, c.dialog) << c.mission << " " << c.user;
        EXPECT_EQ(Called("hud"), !c.dialog) << "without the dialog play starts at once";
        // Mission 1 has no star in the new player's state: syncing resets its steps.
        EXPECT_EQ(FirstStartStep()->IsDone(), !c.synced) << c.user;
        if (c.dialog) {
            auto* dialog = dynamic_cast<game::CStartLevelDialog*>(gameWindow->GetChild());
            ASSERT_NE(dialog, nullptr);
            dialog->OnEvent("pressed", dialog->GetChildWidget("play"));
            // Play adds its calls at the end of the list, "music" being the fourth from last. The
            // size check keeps the unsigned subtraction from wrapping when fewer calls were made.
            EXPECT_EQ(window.calls.size() >= 4 ? window.calls[window.calls.size() - 4] : "", "music");
            EXPECT_EQ(window.calls.back(), "slots") << "closing the dialog starts play with the HUD sliding in";
            EXPECT_TRUE(Called("hud"));
            EXPECT_FALSE(v.IsPaused());
        }
        view.reset();
        window.calls.clear();
        // Each case loads its own player state and scene, so the profile and the level manager are
        // emptied after the view that uses them is gone.
        game::CNetworkProfile::Release();
        qe::CLevelManager::GetInstance()->Clear();
        Step(10);
    }
}

TEST_F(LevelStartTest, BeginPlayFillsTheHudInOrderAndSetsTheFixedObjectsUp) {
    Profile([](Json::Value& d) {
        // 40 is below the goal of 100, so the goal shows progress at the start without completing
        // the level.
        d["missions"][0]["start_money"] = 40;
        Json::Value money;
        money["type"] = 0;
        money["val"] = 100;
        d["missions"][0]["goals"].append(money);
    }, R"({"purchased_items": {
          "transports": [{"dict_id": 1, "level": 2, "completed": 1}, {"dict_id": 2, "level": 1, "completed": 1}],
          "outbuildings": [{"dict_id": 1, "level": 3, "completed": 1}, {"dict_id": 2, "level": 2, "completed": 1}]}})");
    Scene();
    FirstStartStep()->SetDone(true);
    // 3 is expected where the level lacks the vehicle, as (1, 1) does, and 0 where it has it.
    const struct {
        int mission, level;
        int carFlags, airplaneFlags;
        const char* aimTable;
    } cases[] = {{1, 1, 3, 3, "aim table"}, {3, 1, 0, 0, "aim table"}, {1000, 7, 0, 0, "aim table tournament"}};
    for (const auto& c : cases) {
        game::CLevelView& v = Make(c.mission, c.level);
        // Leaves out what creating the view recorded. The whole list is compared below, so an
        // extra call or a changed order fails as well.
        window.calls.clear();
        v.BeginPlay();
        const int money = v.GetLevelData()->GetMoney();
        const int score = v.GetLevelData()->GetScore();
        EXPECT_EQ(window.calls, (std::vector<std::string>{"balance " + std::to_string(money), c.aimTable,
                                                          "score " + std::to_string(score), "aims"}))
                << c.mission;
        // Each fixed object has the levels of the level data (the player's, from the shop).
        const game::CLevelData& data = *v.GetLevelData();
        // Without a maximum above zero the comparisons below could pass as 0 against 0, with
        // nothing read from the shop.
        ASSERT_GT(data.GetCarUpgrade().max_level, 0);
        ASSERT_GT(data.GetWellUpgrade().max_level, 0);
        EXPECT_EQ(v.GetAirplane()->GetLevel(), data.GetAirplaneUpgrade().level);
        EXPECT_EQ(v.GetAirplane()->GetMaxLevel(), data.GetAirplaneUpgrade().max_level);
        EXPECT_EQ(v.GetCar()->GetLevel(), data.GetCarUpgrade().level);
        EXPECT_EQ(v.GetCar()->GetMaxLevel(), data.GetCarUpgrade().max_level);
        EXPECT_EQ(v.GetWell()->GetMaxLevel(), data.GetWellUpgrade().max_level);
        EXPECT_EQ(v.GetDepot()->GetMaxLevel(), data.GetDepotUpgrade().max_level);
        EXPECT_EQ(v.GetCar()->GetFlags(), c.carFlags) << c.mission << ": the car follows HasCar";
        EXPECT_EQ(v.GetAirplane()->GetFlags(), c.airplaneFlags) << c.mission << ": the airplane its products";
        // BeginPlay() stops at stage 1; the starting objects come with stage 2, in a later update.
        EXPECT_EQ(v.GetStartStage(), 1);
        if (c.mission == 1) {
            const game::CLevelGoal* goal = nullptr;
            // The loop keeps the last money goal it meets, which is the one appended above.
            for (const game::CLevelGoal& g : v.GetLevelData()->GetGoals())
                if (g.GetType() == game::CLevelGoal::kMoney) goal = &g;
            ASSERT_NE(goal, nullptr);
            EXPECT_EQ(goal->GetCount(), 40) << "the level's money counts for its money goal";
        }
        view.reset();
    }
}

TEST_F(LevelStartTest, GoalsReachedAtTheStartCompleteAnOrdinaryLevelOnly) {
    Profile([](Json::Value& d) {
        d["missions"][0]["start_money"] = 50;
        // The goals are replaced, not extended, so the 50 of start money meets the sole goal and
        // the level completes inside BeginPlay(), before any step.
        d["missions"][0]["goals"] = Level(R"([{"type": 0, "val": 50}])");
    });
    Scene();
    FirstStartStep()->SetDone(true);
    game::CLevelView& v = Make(1, 1);
    v.BeginPlay();
    EXPECT_EQ(window.count("completed"), 1);
    EXPECT_TRUE(v.IsLevelEnded());
}

TEST_F(LevelStartTest, TheFirstStartTipHoldsPopulationUntilItIsClosedAndDone) {
    Profile();
    Scene();
    game::CLevelView& v = Make(1, 1);
    v.Activate();
    // Called directly: the steps up to the view's reset add up to 700 ms, so the 2000 ms dark-in
    // does not get to start play itself.
    v.BeginPlay();
    const game::CTutorialTip::Handle& tip = v.GetFirstStartTip();
    ASSERT_TRUE(tip->IsShown()) << "the first level shows the tip";
    EXPECT_TRUE(game::CTutorialManager::GetInstance()->HasShownTip());
    Steps(5, 100);
    EXPECT_EQ(v.GetStartStage(), 1);
    // Hiding the tip leaves its step open. Population waits for both, the tip closed and the step
    // done, and each is given separately here.
    tip->Hide();
    Step(100);
    EXPECT_EQ(v.GetStartStage(), 1) << "closed but not done";
    FirstStartStep()->Complete();
    Step(100);
    EXPECT_EQ(v.GetStartStage(), 2);

    // A later level: the step is done, the tip is not shown and population follows at once.
    view.reset();
    // The step belongs to the tutorial manager, not to the view, so it is still done for a new
    // view of the same level.
    game::CLevelView& later = Make(1, 1);
    later.Activate();
    later.BeginPlay();
    EXPECT_FALSE(later.GetFirstStartTip()->IsShown());
    Step(10);
    EXPECT_EQ(later.GetStartStage(), 2);
}

TEST_F(LevelStartTest, FourHousesWithoutCarOrAirplaneAreSixStartingObjectsAndTheClockFollows) {
    Profile([](Json::Value& d) {
        d["missions"][0]["pets"] = Level("[4, 5]");
        d["missions"][0]["houses"] = Level(R"([{"type": 0, "position": 0, "upgrade": 1}, {"type": 1, "position": 1},
                                              {"type": 3, "position": 2}, {"type": 6, "position": 3}])");
    });
    // The service animals are clones of their prototypes, named by their records.
    Scene(R"(<group id="cat" ctype="cat" object_flags="2"><image id="cat_pic" size="10 10"/></group>
<group id="dog" ctype="dog" object_flags="2"><image id="dog_pic" size="10 10"/></group>)");
    game::CGameConstants& constants = game::CGameConstants::GetInstance();
    // These names have to match the ids of the prototype groups in the scene above, from which the
    // animals are cloned.
    constants.cat.game_name = game::ConfigId("cat");
    constants.dog.game_name = game::ConfigId("dog");
    FirstStartStep()->SetDone(true);
    game::CLevelView& v = Make(1, 1);
    v.Activate();
    v.BeginPlay();
    // Delays 1000 + draw mod 1000: the cat and the dog, the depot, the well, then the four houses.
    mwk::core::CRandom::GetInstance().Script({5, 1005, 0, 999, 200, 300, 400, 500});
    g_FixedObjectLog.clear();
    window.calls.clear();
    Step(1);
    // Population happened in the step just made, so the drop times in the log and the clock are
    // measured from here.
    level_test::g_FixedObjectTimeBase = LevelTime();
    ASSERT_EQ(v.GetStartStage(), 2);
    EXPECT_EQ(v.GetStartingObjects(), 6) << "animals do not count; no car and no airplane";
    EXPECT_EQ(v.GetHouses().size(), 4u);
    EXPECT_EQ(window.count("lock"), 1);
    EXPECT_FALSE(v.AreStartingObjectsShown());
    EXPECT_EQ(v.GetArrivingAnimals().size(), 2u);

    // Each object comes at its delay (the action list calls back within two frames of it);
    // the clock starts 2000 ms after population and counts its first second a second later.
    int clockAt = 0;
    // Steps of 1 ms keep the measured times exact to a few frames. The limit leaves 100 ms beyond
    // the expected 3000; if the clock never starts, clockAt stays 0 and the range check fails.
    for (int ms = 1; ms <= 3100 && !clockAt; ++ms) {
        Step(1);
        if (v.GetElapsedSeconds() == 1) clockAt = LevelTime() - level_test::g_FixedObjectTimeBase;
    }
    ASSERT_EQ(g_FixedObjectLog.size(), 2u);
    // Takes the number after the last space: "depot drop at 1001" gives 1001.
    const auto dropAt = [](const std::string& line) { return std::stoi(line.substr(line.rfind(' ') + 1)); };
    EXPECT_EQ(g_FixedObjectLog[0].rfind("depot drop at ", 0), 0u);
    EXPECT_GE(dropAt(g_FixedObjectLog[0]), 1000);
    EXPECT_LE(dropAt(g_FixedObjectLog[0]), 1002);
    EXPECT_EQ(g_FixedObjectLog[1].rfind("well drop at ", 0), 0u);
    // The well's draw of 999 gives 1999, and two frames of slack make 2001 the latest drop.
    EXPECT_GE(dropAt(g_FixedObjectLog[1]), 1999);
    EXPECT_LE(dropAt(g_FixedObjectLog[1]), 2001);
    // 2000 ms until the clock starts and 1000 ms for its first second, plus one to four frames.
    EXPECT_GE(clockAt, 3001);
    EXPECT_LE(clockAt, 3004);
    EXPECT_EQ(v.GetShownStartingObjects(), 4) << "the houses (in place at once here) appeared";

    EXPECT_FALSE(v.AreStartingObjectsShown());
    // The depot and the well have logged their drops but not reported themselves shown, so the
    // count stands at 4 of 6. The two reports are made by hand: the fifth changes nothing yet.
    game::ReportStartingObjectShown();
    EXPECT_FALSE(v.AreStartingObjectsShown());
    // Cleared so that the "lock" counted below is the call made by the sixth report; unlocking is
    // recorded under the same word as locking.
    window.calls.clear();
    game::ReportStartingObjectShown();
    EXPECT_TRUE(v.AreStartingObjectsShown()) << "the sixth unlocks the HUD";
    EXPECT_EQ(window.count("lock"), 1);
}

}  // namespace
