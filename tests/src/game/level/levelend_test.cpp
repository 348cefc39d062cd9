// The end of a level on the level scene fixture: the won end once, the quest item first, the
// time-out with or without the continue offer, the continue dialog's countdown, purchase and
// shortage path, and the tournament's session end.
#include "level_scene_fixture.h"

#include "src/game/level/continueleveldialog.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/level/questitem.h"
#include "src/game/level/startleveldialog.h"

#include "engine/gui/labelwidget.h"
#include "engine_log_capture.h"

#include <cwchar>

namespace {

using level_test::LevelSceneTest;

// (1, 1) with a limit of 5 s, extra time of 30 s for 5 keys; mission 2 reached opens the
// offer when "level_time_mission_id" is 3.
void ContinueDictionaries(Json::Value& d, int missionId) {
    // Entry 0 is mission 1, level 1, the level most tests here run. Its 5 s are short enough for a
    // test to let the real clock run out.
    d["missions"][0]["time"] = 5;
    LevelSceneTest::SetConstant(d, "level_time_mission_id", missionId);
    LevelSceneTest::SetConstant(d, "level_time_inc", 30);
    // One key costs 3 crystals, so a shortage of 3 keys is priced at 3 x 3 = 9 further down.
    LevelSceneTest::SetConstant(d, "exchange_real_keys", 3);
    // The first entry is the price of the first continue: the dialog's button shows 5 and the
    // purchase takes 5 keys.
    d["level_times"] = LevelSceneTest::Level(R"([{"keys": 5}, {"keys": 8}])");
    d["missions"].append(LevelSceneTest::Level(R"({"mission_id": 2, "level": 1, "time": 100})"));
}

// Builds the player's JSON by joining strings. Mission 1 is in the list either way; the last
// argument adds mission 2. Both branches close the array themselves, and the final brace closes
// the whole object, so a new branch has to bring its own closing bracket.
std::string Player(int keys, int crystals, bool reachedMission2) {
    return R"({"cash": {"petcoins_game": )" + std::to_string(keys) + R"(, "real_game": )" + std::to_string(crystals) +
           R"(}, "missions": [{"mission_id": 1, "level": 1})" +
           (reachedMission2 ? R"(, {"mission_id": 2, "level": 1}])" : "]") + "}";
}

// Shared steps for the end-of-level tests: Run brings a level to the point where its clock counts,
// and the helpers read or press the dialog that the end puts into the game window. The view's
// methods are then called directly, and the results are read from the calls the window recorded.
class LevelEndTest : public LevelSceneTest {
protected:
    // The level past its dark-in and start dialog, running with its clock from now on.
    game::CLevelView& Run(int mission, int level) {
        game::CLevelView& v = Make(mission, level);
        v.Activate();
        // 2.3 s in steps of 100 ms. The cast below gives null if no start dialog is open at that
        // point, and then nothing is pressed.
        Steps(23, 100);
        if (auto* start = dynamic_cast<game::CStartLevelDialog*>(gameWindow->GetChild()))
            start->OnEvent("pressed", start->GetChildWidget("play"));
        // The pressed dialog needs one more update before it leaves the game window, which the
        // next line checks. Without this step the old dialog could be mistaken for the window a
        // test expects.
        Step(1);
        EXPECT_EQ(gameWindow->GetChild(), nullptr);
        // Drops what the window recorded during the start, so the counts in a test cover only what
        // happens after Run.
        window.calls.clear();
        v.StartLevelClock(LevelTime() + 1);
        return v;
    }
    // Looks only at the game window's direct child and gives null both for no window and for a
    // window of another type. A shortage dialog opened over the offer is a child of the offer, so
    // the offer is still found.
    game::CContinueLevelDialog* ContinueDialog() const {
        return dynamic_cast<game::CContinueLevelDialog*>(gameWindow->GetChild());
    }
    // Closing a dialog first sets this flag on it. The tests read it right after the closing call
    // or step, before stepping on, while the pointer can still be used.
    bool Removed(const mwk::gui::CBaseWidget* w) const { return (w->GetFlags() & mwk::gui::WF_REMOVE) != 0; }
    int Keys() const { return game::CNetworkProfile::GetInstance()->GetCounters().petcoins; }
    // Hands the event straight to the dialog's handler with the button as its source. No mouse
    // click is simulated, so this says nothing about whether a player could reach the button.
    void Press(game::CWindow* dialog, const char* button) {
        dialog->OnEvent("pressed", dialog->FindChild(button, true).Get());
    }
};

TEST_F(LevelEndTest, ALevelIsWonOnce) {
    Profile();
    Scene();
    game::CLevelView& v = Run(1, 1);
    v.CompleteLevel();
    v.CompleteLevel();
    EXPECT_EQ(window.count("completed"), 1);
    EXPECT_TRUE(v.IsLevelEnded());
    EXPECT_TRUE(v.IsPaused());
    const int seconds = v.GetElapsedSeconds();
    // Each step is just over a second, so a running clock would have moved on by three. An equal
    // reading therefore means it has stopped.
    Steps(3, 1001);
    EXPECT_EQ(v.GetElapsedSeconds(), seconds) << "the clock stops for good";
}

TEST_F(LevelEndTest, AQuestObjectDropsTheItemFirstAndTheEffectEndsTheLevel) {
    // The object id on the mission is what makes CompleteLevel drop an item instead of opening the
    // won dialog at once.
    Profile([](Json::Value& d) { d["missions"][0]["object_id"] = 2; });
    Scene();
    game::CLevelView& v = Run(1, 1);
    Step(1001);
    const int seconds = v.GetElapsedSeconds();
    // The level is now between won and finished: the clock stands still but the view isn't paused,
    // so the scene keeps running until the item's end is reported.
    v.CompleteLevel();
    EXPECT_EQ(window.count("completed"), 0) << "no dialog while the item waits";
    EXPECT_FALSE(v.IsPaused());
    ASSERT_EQ(v.GetQuestItems().size(), 1u);
    const game::CQuestItem* item = *v.GetQuestItems().begin();
    // The produce area spans (100, 200) to (900, 400).
    EXPECT_EQ(item->GetPosition().X, 500.0f);
    // The item lands in the middle of the area: (100 + 900) / 2 = 500 across and (200 + 400) / 2 =
    // 300 down.
    EXPECT_EQ(item->GetPosition().Y, 300.0f);
    Steps(3, 1001);
    EXPECT_EQ(v.GetElapsedSeconds(), seconds) << "the clock no longer counts";
    EXPECT_EQ(window.count("completed"), 0);
    // Called directly in place of the item's effect, which would otherwise have to play to its
    // end. Only this call opens the won dialog and pauses the view.
    v.FinishWithQuestItem();
    EXPECT_EQ(window.count("completed"), 1);
    EXPECT_TRUE(v.IsPaused());
}

// With the constant at 3 the offer hangs on mission 2 alone. With 1 or 0 it stays closed although
// the player has reached levels in both missions. The tournament rows, mission 1000, follow the
// same rule but end with their own window.
TEST_F(LevelEndTest, TheTimeOutOffersTheContinueOnlyWhenThatMissionHasAReachedLevel) {
    const struct {
        int missionId;  // "level_time_mission_id"
        bool reached;   // a level of mission 2 reached
        int mission, level;
        bool offered;
        const char* end;  // the window's lost end when not offered
    } cases[] = {{3, true, 1, 1, true, ""},          {3, false, 1, 1, false, "lost"},
                 {1, true, 1, 1, false, "lost"},     {0, true, 1, 1, false, "lost"},
                 {3, true, 1000, 7, true, ""},       {3, false, 1000, 7, false, "lost tournament"}};
    for (const auto& c : cases) {
        Profile([&c](Json::Value& d) { ContinueDictionaries(d, c.missionId); }, Player(10, 0, c.reached));
        Scene();
        game::CLevelView& v = Run(c.mission, c.level);
        // Reports the time-out directly, so the result doesn't depend on how long each level's
        // limit is.
        v.OnTimeUp();
        EXPECT_EQ(ContinueDialog() != nullptr, c.offered) << c.missionId << " " << c.reached << " " << c.mission;
        EXPECT_TRUE(v.IsPaused());
        EXPECT_FALSE(v.IsLevelEnded()) << "a time-out is not the won end";
        if (!c.offered) {
            EXPECT_EQ(window.count(c.end), 1) << c.missionId;
        }
        // While the offer is open the tournament's end has to wait for the player's answer, so it
        // is done only in the row without an offer.
        if (c.mission == 1000) {
            EXPECT_EQ(v.IsTournamentEndDone(), !c.offered);
        }
        if (ContinueDialog()) gameWindow->CloseChildWindow();
        // Each round builds its own profile, scene and view. The view goes first, before the
        // profile and the level manager it was working with are emptied.
        view.reset();
        window.calls.clear();
        game::CNetworkProfile::Release();
        qe::CLevelManager::GetInstance()->Clear();
        Step(10);
    }
}

TEST_F(LevelEndTest, TheContinueBarRunsDownForSixSecondsAndThenDeclines) {
    Profile([](Json::Value& d) { ContinueDictionaries(d, 3); }, Player(10, 0, true));
    Scene();
    game::CLevelView& v = Run(1, 1);
    v.OnTimeUp();
    game::CContinueLevelDialog* dialog = ContinueDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->GetProgress(), nullptr);
    EXPECT_FLOAT_EQ(dialog->GetProgress()->GetProgress(), 1.0f);
    EXPECT_EQ(dynamic_cast<mwk::gui::CLabelWidget*>(dialog->FindChild("hint", true).Get())->GetText(),
              L"Add 30 seconds");
    EXPECT_EQ(dynamic_cast<mwk::gui::CLabelWidget*>(dialog->FindChild("label_continue_button", true).Get())->GetText(),
              L"5");
    // 30 steps of 100 ms are 3000 of the 6000 ms, so the bar stands at 1 - 3000 / 6000 = 0.5.
    Steps(30, 100);
    EXPECT_FLOAT_EQ(dialog->GetProgress()->GetProgress(), 0.5f);
    Steps(30, 100);
    EXPECT_FLOAT_EQ(dialog->GetProgress()->GetProgress(), 0.0f) << "6000 ms: still open";
    EXPECT_FALSE(Removed(dialog));
    EXPECT_EQ(window.count("lost"), 0);
    // The limit has to be passed, not just reached: at exactly 6000 ms the bar is empty and the
    // dialog is still open, and one more millisecond closes it.
    Step(1);
    EXPECT_TRUE(Removed(dialog)) << "6001 ms: declined";
    // Declining only leaves a request behind. The lost end comes with the following update, so a
    // check straight after the close would still count 0.
    Step(1);
    EXPECT_EQ(window.count("lost"), 1) << "the controller's next update ends the level as lost";
    Steps(3, 1);
    EXPECT_EQ(window.count("lost"), 1) << "once";
}

TEST_F(LevelEndTest, TheCountdownWaitsWhileAWindowIsOpenOverTheDialog) {
    Profile([](Json::Value& d) { ContinueDictionaries(d, 3); }, Player(10, 0, true));
    Scene();
    game::CLevelView& v = Run(1, 1);
    v.OnTimeUp();
    game::CContinueLevelDialog* dialog = ContinueDialog();
    ASSERT_NE(dialog, nullptr);
    // Uses up 2 of the 6 seconds first, so a countdown that merely paused could be told from one
    // that starts again.
    Steps(20, 100);
    game::CWindowRef over(new game::CWindow());
    dialog->ShowChildWindow(mwk::gui::CBaseWindowRef(over.Get()));
    // 8 s is longer than the whole countdown. If time still ran under the covering window, the
    // dialog would have declined by now.
    Steps(80, 100);
    EXPECT_FALSE(Removed(dialog));
    EXPECT_FLOAT_EQ(dialog->GetProgress()->GetProgress(), 1.0f);
    dialog->CloseChildWindow();
    Steps(30, 100);
    // A restart gives 0.5 after 3 s, while going on from the earlier 2 s would give about 0.17.
    // The tolerance of 0.02 is 120 ms, enough for one step of 100 ms more or less.
    EXPECT_NEAR(dialog->GetProgress()->GetProgress(), 0.5f, 0.02f) << "six seconds again from the close";
}

TEST_F(LevelEndTest, AContinueBoughtWithEnoughKeysGivesTheExtraTimeOnce) {
    Profile([](Json::Value& d) { ContinueDictionaries(d, 3); }, Player(5, 0, true));
    Scene();
    game::CLevelView& v = Run(1, 1);
    // Here the clock itself has to bring up the offer. The loop stops at the first dialog and
    // gives up after 8 steps, so a missing offer fails the check below instead of hanging.
    for (int i = 0; i < 8 && !ContinueDialog(); ++i) Step(1001);
    game::CContinueLevelDialog* dialog = ContinueDialog();
    ASSERT_NE(dialog, nullptr) << "the 5 s limit ran out";
    EXPECT_EQ(v.GetElapsedSeconds(), 5);
    Press(dialog, "continue_button");
    EXPECT_TRUE(Removed(dialog));
    EXPECT_EQ(Keys(), 0) << "a price of 5 with 5 keys goes through";
    EXPECT_FALSE(v.IsPaused());
    EXPECT_EQ(window.calls.back(), "time 30") << "the clock shows the extra time exactly";
    EXPECT_EQ(v.GetLevelData()->GetTimeLimit(), 5) << "the limit itself is unchanged";
    // Three more seconds take the shown time from 30 to 27. The steps also give a wrongly left end
    // request the chance to show itself as a lost end.
    Steps(3, 1001);
    EXPECT_EQ(window.calls.back(), "time 27");
    EXPECT_EQ(window.count("lost"), 0) << "no deferred end after a bought continue";
}

TEST_F(LevelEndTest, TooFewKeysOpenTheShortageAndItsCrystalsBuyTheContinue) {
    const struct {
        int crystals;
        bool bought;
    } cases[] = {{50, true}, {0, false}};
    for (const auto& c : cases) {
        // The price is 5 keys and the player holds 2, so 3 are missing and cost 9 crystals. 50
        // crystals cover that and leave 41; 0 crystals lead to a second shortage.
        Profile([](Json::Value& d) { ContinueDictionaries(d, 3); }, Player(2, c.crystals, true));
        Scene();
        game::CLevelView& v = Run(1, 1);
        v.OnTimeUp();
        game::CContinueLevelDialog* dialog = ContinueDialog();
        ASSERT_NE(dialog, nullptr);
        Press(dialog, "continue_button");
        auto* shortage = dynamic_cast<game::CNoMoreResourcesDialog*>(dialog->GetChild());
        ASSERT_NE(shortage, nullptr);
        EXPECT_EQ(shortage->GetKind(), 2);
        EXPECT_EQ(shortage->GetFromStock(), 2) << "all keys from stock";
        EXPECT_EQ(shortage->GetAmount(), 3) << "the missing keys";
        // Its Buy shows what it takes: the 2 keys held and the 9 crystals, each after its picture.
        const auto shown = [&](const char* name) {
            const mwk::gui::CWidget* w = shortage->GetChildWidget(name);
            // A widget that doesn't exist counts as not shown, so a false result doesn't prove
            // that the layout has it.
            return w && !(w->GetFlags() & mwk::gui::WF_HIDDEN);
        };
        const auto said = [&](const char* name) {
            auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(shortage->GetChildWidget(name));
            // The marker text turns a missing label into a readable failed comparison instead of a
            // null access.
            return label ? label->GetText() : std::wstring(L"<none>");
        };
        EXPECT_TRUE(shown("keys3_icon"));
        EXPECT_EQ(said("keys3"), L"2");
        EXPECT_FALSE(shown("stars3_icon"));
        EXPECT_TRUE(shown("currency3"));
        EXPECT_EQ(said("count3"), L"9");
        Press(shortage, "buy3");  // the missing keys for 3 x 3 crystals
        // One press on Buy settles both purchases: the missing keys and then the continue itself,
        // so the offer closes without a second press on it.
        EXPECT_EQ(Removed(dialog), c.bought);
        EXPECT_EQ(v.IsPaused(), !c.bought);
        if (c.bought) {
            EXPECT_EQ(window.calls.back(), "time 30");
            EXPECT_EQ(Keys(), 0) << "the keys from stock are spent";
            EXPECT_EQ(game::CNetworkProfile::GetInstance()->GetCounters().real, 41) << "and the crystals";
        } else {
            auto* crystals = dynamic_cast<game::CNoMoreResourcesDialog*>(dialog->GetChild());
            ASSERT_NE(crystals, nullptr) << "the crystals shortage replaces it";
            // Only the two addresses are compared. The first shortage has been replaced, so
            // nothing may be read through its pointer any more.
            EXPECT_NE(crystals, shortage);
            EXPECT_EQ(crystals->GetKind(), 3);
            EXPECT_EQ(crystals->GetFromStock(), 0);
            EXPECT_EQ(crystals->GetAmount(), 9);
            EXPECT_EQ(Keys(), 2) << "nothing is spent";
            gameWindow->CloseChildWindow();
        }
        view.reset();
        window.calls.clear();
        game::CNetworkProfile::Release();
        qe::CLevelManager::GetInstance()->Clear();
        Step(10);
    }
}

TEST_F(LevelEndTest, SkipEndsTheLevelAsLostAndATournamentInItsSessionEnd) {
    const struct {
        int mission, level;
        const char* end;
    } cases[] = {{1, 1, "lost"}, {1000, 7, "lost tournament"}};
    for (const auto& c : cases) {
        Profile([](Json::Value& d) { ContinueDictionaries(d, 3); }, Player(10, 0, true));
        Scene();
        game::CLevelView& v = Run(c.mission, c.level);
        v.OnTimeUp();
        game::CContinueLevelDialog* dialog = ContinueDialog();
        ASSERT_NE(dialog, nullptr);
        // Asked from the profile rather than written as a number, so the label is held against the
        // same source for the normal level and the tournament.
        const int price = game::CNetworkProfile::GetInstance()->GetContinueLevelPrice();
        EXPECT_EQ(dynamic_cast<mwk::gui::CLabelWidget*>(dialog->FindChild("label_continue_button", true).Get())->GetText(),
                  std::to_wstring(price))
                << c.mission << ": the label shows the price the purchase charges";
        Press(dialog, "skip_button");
        EXPECT_TRUE(Removed(dialog));
        // Skip takes the same path as the countdown running out: the press sets a request, and the
        // next update carries it out and clears it.
        EXPECT_TRUE(v.IsEndRequested());
        Step(1);
        EXPECT_EQ(window.count(c.end), 1) << c.mission;
        EXPECT_FALSE(v.IsEndRequested());
        EXPECT_EQ(v.IsTournamentEndDone(), c.mission == 1000);
        view.reset();
        window.calls.clear();
        game::CNetworkProfile::Release();
        qe::CLevelManager::GetInstance()->Clear();
        Step(10);
    }
}

TEST_F(LevelEndTest, AHintWithoutANumberIsKeptAndOtherConversionsReadNothing) {
    Profile([](Json::Value& d) { ContinueDictionaries(d, 3); }, Player(10, 0, true));
    Scene();
    game::CLevelView& v = Run(1, 1);
    v.OnTimeUp();
    game::CContinueLevelDialog* dialog = ContinueDialog();
    ASSERT_NE(dialog, nullptr);
    const struct {
        const wchar_t* layout;
        const wchar_t* shown;
    } cases[] = {{L"Play on", L"Play on"}, {L"%d s more", L"30 s more"}, {L"%d and %d", L"30 and "},
                 {L"%s more", L" more"}};
    for (const auto& c : cases) {
        // Fill reads its layout from the label and writes the result back to it, so the layout has
        // to be set anew in each round. One number, 30, is filled in; a second %d or a %s leaves
        // an empty place.
        dialog->SetChildText("hint", c.layout);
        dialog->Fill();
        EXPECT_EQ(dynamic_cast<mwk::gui::CLabelWidget*>(dialog->FindChild("hint", true).Get())->GetText(), c.shown)
                << std::string(c.layout, c.layout + std::wcslen(c.layout));
    }
}

TEST_F(LevelEndTest, ForcedTimeOutEndsTheTournamentForGood) {
    Profile();
    Scene();
    game::CLevelView& v = Run(1000, 7);
    // The end is complete when the call returns, with no update in between. As with a normal
    // time-out, IsLevelEnded stays false.
    v.ForceTimeOutEnd();
    EXPECT_EQ(window.count("lost tournament"), 1);
    EXPECT_TRUE(v.IsTournamentEndDone());
    EXPECT_TRUE(v.IsPaused());
    EXPECT_FALSE(v.IsLevelEnded());
}

}  // namespace

namespace {

TEST_F(LevelEndTest, ARefusedPurchaseGivesNoTimeAndKeepsTheOfferOpen) {
    // 10 keys cover the price of 5, so the refusal below can't come from a shortage.
    Profile([](Json::Value& d) { ContinueDictionaries(d, 3); }, Player(10, 0, true));
    Scene();
    game::CLevelView& v = Run(1, 1);
    v.OnTimeUp();
    game::CContinueLevelDialog* dialog = ContinueDialog();
    ASSERT_NE(dialog, nullptr);
    // The profile no longer sees a running level: it refuses to queue the purchase.
    game::CNetworkProfile::SetRunningLevelSource([] { return game::CNetworkProfile::RunningLevel{false, false}; });
    // Has to exist before the press, since the refusal is logged during it.
    mwk_test::LogCapture log;
    Press(dialog, "continue_button");
    game::CLevelData::SetCurrent(v.GetLevelData());
    EXPECT_FALSE(Removed(dialog));
    EXPECT_TRUE(v.IsPaused()) << "no extra time";
    EXPECT_EQ(window.count("time 30"), 0);
    EXPECT_EQ(Keys(), 10);
    EXPECT_TRUE(log.contains("the purchase of extra time was refused"));
}

}  // namespace

namespace {

TEST_F(LevelEndTest, ATournamentEndsWhenItsSessionHasNoTimeLeft) {
    const struct {
        int sessionSeconds;  // "tournament_time" of a session that started now; 0: no session
        bool ended;
    } cases[] = {{3600, false}, {0, true}};
    for (const auto& c : cases) {
        Profile([&c](Json::Value& d) { SetConstant(d, "tournament_time", c.sessionSeconds); });
        // A session starting at the server's present time has its full 3600 s left. In the other
        // row no reply is parsed, so the level runs without a session.
        if (c.sessionSeconds > 0)
            game::CNetworkProfile::GetInstance()->GetTournamentSession().ParseSessionReply(Level(
                    R"({"have_tournament": 1, "tournament_id": 7, "start_time": )" +
                    std::to_string(game::CNetworkProfile::GetInstance()->GetServerTime()) + "}"));
        Scene();
        game::CLevelView& v = Run(1000, 7);
        Steps(3, 100);
        // Unlike a time-out, the end of the session also sets IsLevelEnded.
        EXPECT_EQ(v.IsLevelEnded(), c.ended) << c.sessionSeconds;
        EXPECT_EQ(v.IsTournamentEndDone(), c.ended);
        EXPECT_EQ(window.count("lost tournament"), c.ended ? 1 : 0) << "the session's end window";
        Steps(3, 100);
        EXPECT_EQ(window.count("lost tournament"), c.ended ? 1 : 0) << "once";
        view.reset();
        window.calls.clear();
        game::CNetworkProfile::Release();
        qe::CLevelManager::GetInstance()->Clear();
        Step(10);
    }
}

}  // namespace
