// The level window's tutorial tips on the shipped sample levels in a running application,
// signed in to the local game server: when a tip may show, which one, and how the player's
// presses (through the GUI root) answer it.
#include "level_hud_fixture.h"

#include "engine/core/textconv.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/gui/buttonwidget.h"
#include "engine/gui/guiroot.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using mwk::gui::WF_HIDDEN;

class LevelTipsTest : public level_test::LevelHudTest {};

TEST_F(LevelTipsTest, TheWindowHoldsItsTwentyStepsInTheTableOrder) {
    game::CGameWindow* w = owner->Open(1, 1);
    const std::vector<std::string> expected = {
            "level_goals",         "depot1",           "buy_pets_button_1",  "buy_pets_button_2",
            "use_bufs_button",     "use_buf_jerrycan", "use_buf_hammer",     "use_buf_tambourine",
            "use_buf_candy",       "use_buf_battery",  "use_buf_immunity",   "new_animal_in_goals",
            "select_pig",          "buy_second_pig",   "second_chicken_info", "second_chicken_buy",
            "use_service_pets_button", "use_dog",      "use_cat",            "tournament_renew_aim"};
    std::vector<std::string> names;
    for (int i = 0; i < game::CGameWindow::kTips; ++i) names.emplace_back(w->GetTip(i)->GetName());
    EXPECT_EQ(names, expected);
    // Each is bound to the step of the shipped tutorial, none to the placeholder.
    for (int i = 0; i < game::CGameWindow::kTips; ++i) EXPECT_NE(w->GetTip(i)->GetStep()->GetStepNumber(), 0) << i;
}

TEST_F(LevelTipsTest, NoTipInTheFirstSecondsWithAChildWindowOrWithEventsPending) {
    game::CGameWindow* w = Play(2, 1, {"second_chicken_info", "second_chicken_buy"}, 3);
    game::CLevelData* data = w->GetLevelView().GetLevelData();
    data->AddMoney(1000);
    ASSERT_GE(data->GetMoney(), w->GetAnimalButtons()[0].price);
    world.Frames(5);
    EXPECT_EQ(ShownName(), "") << "3 s are not yet above 3";

    game::CLevelView& view = w->GetLevelView();
    HoldTips(*w, [&] {
        for (int i = 0; i < 200 && view.GetElapsedSeconds() < 5; ++i) world.Frame(20);
        EXPECT_EQ(ShownName(), "") << "a child window is open";
    });
    // An event still waiting for the server's answer holds the tips back (below): the answer is
    // waited for, on a loaded machine it may take longer than the frames above.
    ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingEvents() && !world.Profile().HasPendingRequests(); }));
    world.Frame();
    ASSERT_EQ(ShownName(), "second_chicken_info") << "once the child window is gone";
    Tutorial().GetShownTip()->Hide();
    // An event waiting for the server keeps the tips back.
    Tutorial().GetStep("depot2")->SetDone(false);
    Tutorial().GetStep("depot2")->Complete();
    ASSERT_TRUE(world.Profile().HasPendingEvents() || world.Profile().HasPendingRequests());
    w->UpdateTutorialTips();
    EXPECT_EQ(ShownName(), "");
    ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingEvents() && !world.Profile().HasPendingRequests(); }));
    world.Frame();
    ASSERT_EQ(ShownName(), "second_chicken_info");
    const int clock = view.GetElapsedSeconds();
    world.Frames(100, 20);
    EXPECT_EQ(view.GetElapsedSeconds(), clock) << "the level clock stands while a tip is on screen";
    Tutorial().GetShownTip()->CompleteAndHide();
    world.Frames(100, 20);
    EXPECT_GT(view.GetElapsedSeconds(), clock) << "and goes on once it is gone";
    EXPECT_EQ(ShownName(), "");
}

TEST_F(LevelTipsTest, TheSecondChickenIsTaughtOverTheAnimalButtonThenBoughtThroughTheModalTip) {
    // The animal panel's own tips would apply as well: the mission's tips come first.
    game::CGameWindow* w =
            Play(2, 1, {"second_chicken_info", "second_chicken_buy", "buy_pets_button_1", "buy_pets_button_2"}, 4);
    game::CLevelView& view = w->GetLevelView();
    game::CLevelData* data = view.GetLevelData();
    data->AddMoney(1000);
    ASSERT_TRUE(world.PumpUntil([] { return !ShownName().empty(); }));
    ASSERT_EQ(ShownName(), "second_chicken_info");
    auto* overlay = dynamic_cast<game::CTipWidget*>(Tutorial().GetShownTip()->GetTipView());
    ASSERT_NE(overlay, nullptr) << "a passive tip widget: the HUD still takes the press";
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(w->HandleFieldPress(1300, 700)) << "a HUD tip keeps presses off the field";

    // Presses elsewhere on the HUD do nothing while the tip is up.
    Press(w->GetChildWidget("button_bafs"));
    EXPECT_FALSE(w->IsBoostersPanelOpen());
    EXPECT_EQ(ShownName(), "second_chicken_info");

    Press(w->GetChildWidget("button_animals"));
    EXPECT_TRUE(w->IsAnimalsPanelOpen());
    EXPECT_TRUE(Tutorial().GetStep("second_chicken_info")->IsDone());
    EXPECT_EQ(ShownName(), "") << "not before the panel has arrived";
    ASSERT_TRUE(world.PumpUntil([] { return ShownName() == "second_chicken_buy"; }));
    EXPECT_FALSE(Tutorial().GetShownTip()->IsPointerOnly()) << "with its balloon: the greyed animals are held for a reason";
    EXPECT_TRUE(w->GetAnimalsPanelAction()->IsFinished());

    const int chickens = view.CountAnimalsOfKind(0);
    const int money = data->GetMoney();
    Press(w->GetChildWidget("buy_chicken_button"));
    EXPECT_EQ(view.CountAnimalsOfKind(0), chickens + 1);
    EXPECT_EQ(data->GetMoney(), money - w->GetAnimalButtons()[0].price);
    EXPECT_TRUE(Tutorial().GetStep("second_chicken_buy")->IsDone());
    EXPECT_EQ(ShownName(), "");
    EXPECT_FALSE(Tutorial().GetStep("buy_pets_button_1")->IsDone()) << "the press answered the shown tip only";
    // With the mission's steps done, the panel's chicken tip has its turn.
    EXPECT_TRUE(world.PumpUntil([] { return ShownName() == "buy_pets_button_2"; }));
}

// With the shipped tutorial's texts, not the fixture's.
class ShippedTipsTest : public LevelTipsTest {
protected:
    void SetUp() override {
        world.KeepShippedTutorial();
        LevelTipsTest::SetUp();
    }
};

// The missions' own tips speak of the animal the level's goal counts: mission 2's chicken tips
// and mission 4's pig tips show in levels whose goals ask for pigs and cows.
TEST_F(ShippedTipsTest, TheMissionsAnimalTipsSpeakOfTheAnimalTheLevelsGoalCounts) {
    struct Case {
        int mission;
        const char* info;
        const char* buy;
    };
    for (const Case& c : {Case{2, "second_chicken_info", "second_chicken_buy"}, Case{4, "new_animal_in_goals", "select_pig"}}) {
        SCOPED_TRACE("mission " + std::to_string(c.mission));
        game::CGameWindow* w = Play(c.mission, 1, {c.info, c.buy}, 4);
        game::CLevelData* data = w->GetLevelView().GetLevelData();
        data->AddMoney(1000);
        std::vector<std::string> animals;
        for (const game::CLevelGoal& goal : data->GetGoals())
            if (goal.GetType() >= 1 && goal.GetType() <= 4) {
                std::string name = mwk::core::WideToUtf8(game::CGameConstants::GetInstance().GetPetConfig(goal.GetType() - 1)->name);
                for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                animals.push_back(name);
            }
        ASSERT_FALSE(animals.empty()) << "the level's goals count animals";
        const auto speaksOfTheGoal = [&](const char* step) {
            ASSERT_TRUE(world.PumpUntil([&] { return ShownName() == step; })) << step;
            const game::TutorialStep& shown = *Tutorial().GetShownTip()->GetStep();
            std::string words = std::string(shown.GetTitle().Str()) + " " + shown.GetText().Str();
            for (char& ch : words) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            for (const std::string& animal : animals)
                EXPECT_NE(words.find(animal), std::string::npos) << step << " says \"" << words << "\" on a goal of " << animal;
        };
        speaksOfTheGoal(c.info);
        Press(w->GetChildWidget("button_animals"));
        speaksOfTheGoal(c.buy);
        w->ExitToMap(c.mission, 1);
        world.Frames(2);
    }
}

TEST_F(LevelTipsTest, ATournamentLevelShowsNoneOfTheHudTips) {
    // A session of the shipped length that starts now: the level runs.
    Json::Value session;
    session["have_tournament"] = 1;
    session["tournament_id"] = 1;
    session["start_time"] = static_cast<Json::Int64>(world.Profile().GetServerTime());
    world.Profile().GetTournamentSession().ParseSessionReply(session);
    std::vector<const char*> open(game::CGameWindow::TipNames().begin(), game::CGameWindow::TipNames().end() - 1);
    game::CGameWindow* w = owner->Open(game::CLevelData::kTournamentMission, 1);
    ASSERT_TRUE(level_test::PlayIn(world, *w));
    OnlyOpen(open);
    Tutorial().GetStep("depot1")->SetDone(true);
    // The first-start tip's window goes as the player taps it away.
    for (int i = 0; i < 10 && dynamic_cast<game::CTipWindow*>(w->GetChild()); ++i) {
        static_cast<game::CWindow*>(static_cast<game::CTipWindow*>(w->GetChild()))->Close();
        world.Frame();
    }
    ASSERT_EQ(w->GetChild(), nullptr);
    game::CLevelView& view = w->GetLevelView();
    view.GetLevelData()->AddMoney(1000);
    for (int i = 0; i < 1000 && owner->GetChild() == w && view.GetElapsedSeconds() < 6; ++i) {
        world.Frame(20);
        const std::string shown = ShownName();
        ASSERT_TRUE(shown.empty() || shown == "tournament_renew_aim") << shown;
    }
    ASSERT_EQ(owner->GetChild(), w) << "the level runs";
    EXPECT_GE(view.GetElapsedSeconds(), 6);
    w->ExitToMap(1, 1);
    world.Frames(2);
    // The same steps open in a mission level show at once.
    game::CGameWindow* mission = Play(2, 1, open, 3);
    mission->GetLevelView().GetLevelData()->AddMoney(1000);
    EXPECT_TRUE(world.PumpUntil([] { return !ShownName().empty(); }));
}

TEST_F(LevelTipsTest, WithThePanelOpenedByHandTheFirstChickenTipIsATipWindowOverTheAnimalButton) {
    game::CGameWindow* w = Play(2, 1, {"second_chicken_info", "second_chicken_buy"}, 3);
    w->GetLevelView().GetLevelData()->AddMoney(1000);
    Press(w->GetChildWidget("button_animals"));
    ASSERT_TRUE(w->IsAnimalsPanelOpen());
    game::CLevelView& view = w->GetLevelView();
    for (int i = 0; i < 200 && ShownName().empty(); ++i) world.Frame(20);
    EXPECT_GT(view.GetElapsedSeconds(), 3);
    ASSERT_EQ(ShownName(), "second_chicken_info");
    auto* window = dynamic_cast<game::CTipWindow*>(w->GetChild());
    ASSERT_NE(window, nullptr) << "the tip window the player taps away";
    EXPECT_EQ(window->GetTip(), w->GetTip(14).Get());
    // Tapped away, the step is done and the modal tip over the chicken button follows.
    world.Frames(40, 20);
    window->OnTap({0, 0}, 0);
    world.Frames(3);
    EXPECT_TRUE(Tutorial().GetStep("second_chicken_info")->IsDone());
    // The step's report goes to the server first: no tip while it is on its way.
    EXPECT_TRUE(world.PumpUntil([] { return ShownName() == "second_chicken_buy"; }));
}

TEST_F(LevelTipsTest, TheGoalTableTipIgnoresTheChickenButtonAndTheAnimalPanelTipsFollowIt) {
    game::CGameWindow* w = Play(1, 1, {"level_goals", "buy_pets_button_1", "buy_pets_button_2"}, 4);
    game::CLevelView& view = w->GetLevelView();
    view.GetLevelData()->AddMoney(1000);
    world.Frame();
    ASSERT_EQ(ShownName(), "level_goals");
    auto* window = dynamic_cast<game::CTipWindow*>(w->GetChild());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(w->GetChildWidget("goals_tutor_fx")->GetFlags() & WF_HIDDEN, 0u);

    const int chickens = view.CountAnimalsOfKind(0);
    const int money = view.GetLevelData()->GetMoney();
    w->OnTutorialButtonPressed(w->GetChildWidget("buy_chicken_button"));
    w->OnEvent("pressed", w->GetChildWidget("buy_chicken_button"));
    EXPECT_EQ(view.CountAnimalsOfKind(0), chickens);
    EXPECT_EQ(view.GetLevelData()->GetMoney(), money);
    EXPECT_EQ(ShownName(), "level_goals");

    world.Frames(40, 20);
    window->OnTap({0, 0}, 0);
    world.Frames(3);
    ASSERT_TRUE(Tutorial().GetStep("level_goals")->IsDone());
    EXPECT_NE(w->GetChildWidget("goals_tutor_fx")->GetFlags() & WF_HIDDEN, 0u) << "the highlight goes with its tip";
    ASSERT_TRUE(world.PumpUntil([] { return ShownName() == "buy_pets_button_1"; }));
    auto* overlay = dynamic_cast<game::CTipWidget*>(Tutorial().GetShownTip()->GetTipView());
    ASSERT_NE(overlay, nullptr);
    // Above the animals button, the balloon stays below the goal display and the money counter.
    const mwk::gui::CWidget* band = w->GetChildWidget("top_gui");
    ASSERT_NE(band, nullptr);
    for (const char* name : {"dialog_balloon_left", "dialog_balloon_right"}) {
        const mwk::gui::CWidget* balloon = game::GetChildWidget(overlay, name);
        ASSERT_NE(balloon, nullptr) << name;
        if (balloon->GetFlags() & WF_HIDDEN) continue;
        EXPECT_GE(overlay->GetPos().Y + balloon->GetPos().Y, band->GetPos().Y + band->GetActualSize().height) << name;
    }
    Press(w->GetChildWidget("button_animals"));
    EXPECT_TRUE(Tutorial().GetStep("buy_pets_button_1")->IsDone());
    ASSERT_TRUE(world.PumpUntil([] { return ShownName() == "buy_pets_button_2"; }));
    Press(w->GetChildWidget("buy_chicken_button"));
    EXPECT_EQ(view.CountAnimalsOfKind(0), chickens + 1);
    EXPECT_TRUE(Tutorial().GetStep("buy_pets_button_2")->IsDone());
}

TEST_F(LevelTipsTest, ABoosterThatWouldHelpIsTaughtThroughThePanelButtonAndADoneOneNeverRearmsIt) {
    // Candy (kind 2) acts on the production pets that every sample level has.
    ChangeLevels([](Json::Value& level) {
        level["accelerators"] = Json::arrayValue;
        level["accelerators"].append(3);
        level["animals"] = Json::arrayValue;
    });
    world.Profile().ParseUserState([] {
        Json::Value state;
        state["cash"]["real_game"] = 100;
        return state;
    }());
    ASSERT_TRUE(world.Profile().BuyBoosterPack(game::kBoosterCandy, 0));
    const int stock = world.Profile().GetBoosterStock(game::kBoosterCandy);
    ASSERT_GT(stock, 0);
    game::CGameWindow* w = Play(2, 1, {"use_bufs_button", "use_buf_candy"}, 4);
    ASSERT_TRUE(w->GetLevelView().CanUseBooster(game::kBoosterCandy));
    w->RefreshSlotCounts();
    world.Frame();
    ASSERT_EQ(ShownName(), "use_bufs_button");
    Press(w->GetChildWidget("button_bafs"));
    EXPECT_TRUE(w->IsBoostersPanelOpen());
    EXPECT_TRUE(Tutorial().GetStep("use_bufs_button")->IsDone());
    ASSERT_TRUE(world.PumpUntil([] { return ShownName() == "use_buf_candy"; }));
    mwk::gui::CWidget* slot = w->GetBoosterSlots()[0].button;
    ASSERT_EQ(slot, w->GetChildWidget("button_buf_3"));
    Press(slot);
    EXPECT_TRUE(Tutorial().GetStep("use_buf_candy")->IsDone());
    EXPECT_EQ(world.Profile().GetBoosterStock(game::kBoosterCandy), stock - 1) << "the press used the booster";
    EXPECT_TRUE(w->IsEffectPlaying());
    for (int i = 0; i < 200 && w->IsEffectPlaying(); ++i) world.Frame(20);
    ASSERT_FALSE(w->IsEffectPlaying());

    // The booster's tip is done: with the panel closed and candy still useful, the panel
    // button is not taught again.
    Press(w->GetChildWidget("button_bafs"));
    ASSERT_FALSE(w->IsBoostersPanelOpen());
    ASSERT_TRUE(w->GetLevelView().CanUseBooster(game::kBoosterCandy));
    world.Frames(60, 20);
    EXPECT_EQ(ShownName(), "");
    EXPECT_TRUE(Tutorial().GetStep("use_bufs_button")->IsDone());
}

TEST_F(LevelTipsTest, TheFirstLevelHoldsPopulationUntilTheFirstStartTipIsTappedAwayAndAReturningPlayerSeesNoTip) {
    // A new player: the fresh account has done no step.
    game::CGameWindow* w = owner->Open(1, 1);
    game::CLevelView& view = w->GetLevelView();
    for (int i = 0; i < 400 && view.GetStartStage() == 0; ++i) world.Frame(16);
    ASSERT_EQ(view.GetStartStage(), 1);
    world.Frames(5);
    auto* tip = dynamic_cast<game::CTipWindow*>(w->GetChild());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(std::string(tip->GetTip()->GetName()), "first_start_level");
    world.Frames(100, 20);
    EXPECT_EQ(view.GetStartStage(), 1) << "no animals before the tip is gone";
    EXPECT_EQ(view.GetElapsedSeconds(), 0);
    tip->OnTap({0, 0}, 0);
    world.Frames(3);
    EXPECT_TRUE(Tutorial().GetStep("first_start_level")->IsDone());
    EXPECT_EQ(view.GetStartStage(), 2);
    w->ExitToMap(1, 1);
    world.Frames(3);

    // A player who has finished the level: the start-level dialog syncs the steps with the
    // missions, and with every step done no tip shows.
    Json::Value state;
    state["missions"][0]["mission_id"] = 1;
    state["missions"][0]["level"] = 1;
    world.Profile().ParseUserState(state);
    OnlyOpen({});
    w = owner->Open(1, 1);
    game::CLevelView& again = w->GetLevelView();
    game::CWindow* dialog = nullptr;
    for (int i = 0; i < 400 && !dialog; ++i) {
        world.Frame(16);
        dialog = dynamic_cast<game::CWindow*>(w->GetChild());
    }
    ASSERT_NE(dialog, nullptr) << "the start-level dialog";
    ASSERT_EQ(dynamic_cast<game::CTipWindow*>(dialog), nullptr);
    dialog->OnEvent("pressed", dialog->GetChildWidget("play"));
    for (int i = 0; i < 600; ++i) {
        world.Frame(25);
        ASSERT_EQ(ShownName(), "") << "at " << again.GetElapsedSeconds() << " s";
    }
    EXPECT_GT(again.GetElapsedSeconds(), 6);
    EXPECT_EQ(again.GetStartStage(), 2);
}

}  // namespace
