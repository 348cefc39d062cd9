// The well on a compiled field scene with the local game server's dictionaries and the
// grass area: portions and their rounding, the paid refill in four cycles, the empty-well
// hint, the automatic mode and its paid plantings with the flying label, the tambourine,
// the upgrade and the landing.
#include "field_fixture.h"

#include "src/game/level/areaproduce.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/petfood.h"
#include "src/game/level/well.h"
#include "src/game/ui/wellprogressbar.h"

#include "qe/imageobject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// These tests play a well in a compiled field scene and check its water, money, automatic mode,
// upgrade and fall. Well() edits the shop dictionary, opens the scene, then initialises the
// scene's own well at level 1 and usually lets it land. A test then acts through UseWater(),
// OnTap() or a booster flag, moves time on with Step() or Run(), and reads the result from the
// well, its bar and the window's widgets. The dictionaries, view, window and sounds come from the
// fixture and are shared by the helpers, so a test with dictionary changes of its own must make
// them before calling Well().
class WellTest : public field_test::FieldTest {
protected:
    // The well of `count` portions and fill price `price` at level 1 (2 with `count2`), landed.
    game::CWell& Well(int count, int price, bool automatic = false, int maxLevel = 1, bool land = true) {
        // Entry 0 of the array is level 1 and entry 1 is level 2. The values have to be in place
        // before Open() below, because the scene is opened on these dictionaries.
        Json::Value& levels = dicts["shops"]["outbuildings"][1]["levels"];
        levels[0]["count"] = count;
        levels[0]["fill_price"] = price;
        levels[0]["fill_auto"] = automatic;
        levels[1]["count"] = 4;
        levels[1]["fill_price"] = 7;
        levels[1]["fill_auto"] = false;
        levels[1]["price"] = 25;
        Open();
        // The landing test shows a fall from Y -100 to Y 200, which is 300 units. At this speed
        // the 1500 ms run below is long enough to finish it.
        game::CGameConstants::GetInstance().storages[1].falling_speed = 0.5f;  // units per ms
        game::CWell* well = view->GetWell();
        // The ASSERT_ macros of gtest return without a value, so they cannot be used in a helper
        // that returns a reference. EXPECT_ is used here instead.
        EXPECT_NE(well, nullptr);
        well->Init(window.Get(), 1, maxLevel);
        if (land) {
            well->StartDrop();
            Run(1500);
            EXPECT_TRUE(well->IsLanded());
        }
        return *well;
    }
    int Money() const { return view->GetLevelData()->GetMoney(); }
    // Money can only be changed by an amount here, so the difference is added: going from 50 to 18
    // adds -32.
    void SetMoney(int money) { view->GetLevelData()->AddMoney(money - Money()); }
    // Each use takes a portion; after the last the well is exactly empty and shows its price.
    void CheckPortions(int count, const std::vector<float>& after) {
        game::CWell& well = Well(count, 19);
        for (std::size_t i = 0; i < after.size(); ++i) {
            ASSERT_TRUE(well.UseWater()) << "use " << i;
            // A portion such as 100 / 3 has no exact float value, so the steps are compared with a
            // tolerance.
            EXPECT_NEAR(well.GetWater(), after[i], 1e-4) << "use " << i;
        }
        // Compared without a tolerance, since a tiny rounding rest would pass the check in the
        // loop and still leave the well not empty.
        EXPECT_EQ(well.GetWater(), 0.0f) << "exactly empty";
        EXPECT_EQ(well.GetWaterBar()->GetValue(), 0u);
        EXPECT_FALSE(well.UseWater()) << "no more portions";
        EXPECT_FALSE(well.GetWaterBar()->GetMoneyBack()->HasAnyFlag(qe::CSceneObject::FlagHidden))
            << "the refill price shows";
        EXPECT_FALSE(window->FindChild(std::string_view("well_money_icon"), true)->GetFlags() & mwk::gui::WF_HIDDEN);
    }
    // The tambourine's draw r plants 3 + r patches.
    void CheckTambourine(std::uint32_t draw, bool automatic) {
        game::CWell& well = Well(1, 19, automatic);
        if (!automatic) {
            // A manual well of one portion is emptied by this single use, so the patches counted
            // later cannot come from its water.
            ASSERT_TRUE(well.UseWater());
        }
        // The difference is checked and not the total, so patches that are already in the area do
        // not disturb the result.
        const int before = Patches();
        // The draw must be scripted before the step in which the well sees the flag. A draw of 0
        // then gives 3 patches and a draw of 2 gives 5.
        mwk::core::CRandom::GetInstance().Script({draw});
        game::SetBoosterActive(game::kBoosterTambourine, true);
        Step(16);
        EXPECT_FALSE(game::IsBoosterActive(game::kBoosterTambourine)) << "the flag is taken";
        EXPECT_EQ(Patches() - before, 3 + static_cast<int>(draw));
    }
    // Planted patches: each planting puts one tuft of 28 at its centre.
    int Patches() const {
        int n = 0;
        // A scene without a grass area counts as no patches. The other tufts of a patch are passed
        // over, and a centre tuft whose amount has changed would no longer be counted.
        if (game::CAreaProduce* area = game::CAreaProduce::Get(view->GetScene()))
            for (const game::CPetFood* tuft : area->GetTufts()) n += tuft->GetAmount() == game::CAreaProduce::kCentreAmount;
        return n;
    }
};

TEST_F(WellTest, FiveUsesOfAFiveCountWellTakeTwentyEach) { CheckPortions(5, {80, 60, 40, 20, 0}); }

TEST_F(WellTest, TheThirdUseOfAThreeCountWellRoundsToExactlyEmpty) {
    // Each use takes 33.33, so about 66.67 and 33.33 are left. The third use has to end at 0
    // itself, not at a rounding rest.
    CheckPortions(3, {100 - 100 / 3.0f, 100 - 2 * (100 / 3.0f), 0});
}

TEST_F(WellTest, OnlyAnEmptyWellIsRefilledAndThatForItsPriceInFourCyclesOfAQuarter) {
    game::CWell& well = Well(5, 19);
    SetMoney(50);
    ASSERT_TRUE(well.UseWater());
    // With 80 left and 50 in hand the price of 19 could be paid, so only the remaining water
    // prevents the refill. The tap still returns true.
    EXPECT_TRUE(well.OnTap({300, 200}));
    EXPECT_EQ(Money(), 50) << "a well that still holds water is not refilled";
    EXPECT_FALSE(well.IsRefilling());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(well.UseWater());
    ASSERT_EQ(well.GetWater(), 0.0f);

    // One below the price of 19, the nearest amount that must be refused.
    SetMoney(18);
    well.OnTap({300, 200});
    EXPECT_FALSE(well.IsRefilling()) << "money below the price";
    EXPECT_EQ(Money(), 18);
    SetMoney(50);
    well.OnTap({300, 200});
    // 50 less the price of 19.
    EXPECT_EQ(Money(), 31);
    EXPECT_TRUE(well.IsRefilling());
    EXPECT_EQ(sounds.plays("action_well_fish"), 1);
    EXPECT_TRUE(well.GetWaterBar()->GetMoneyBack()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_FALSE(well.UseWater()) << "no planting while refilling";
    // The remaining 31 would cover another 19, so unchanged money proves that the running refill
    // blocks the tap, not a lack of money.
    well.OnTap({300, 200});
    EXPECT_EQ(Money(), 31) << "one refill at a time";
    std::vector<float> seen;
    // The water is noted only when it changes, so the list does not depend on how many frames a
    // cycle takes. The limit of 10 steps ends the loop if the refill never reaches 100.
    for (int i = 0; i < 10 && (seen.empty() || seen.back() < 100.0f); ++i) {
        Step(16);
        if (seen.empty() || seen.back() != well.GetWater()) seen.push_back(well.GetWater());
    }
    // The leading 0 is the water after the first step: a quarter is added at the end of a cycle,
    // not at the moment of paying.
    EXPECT_EQ(seen, (std::vector<float>{0, 25, 50, 75, 100}));
    EXPECT_EQ(well.GetWaterBar()->GetValue(), 100u);
    EXPECT_FALSE(well.IsRefilling());
    EXPECT_TRUE(well.UseWater());
}

TEST_F(WellTest, AnEmptyWellFlashesItsArrowAndSaysSoWhileGrassCanGrow) {
    game::CWell& well = Well(1, 19);
    ASSERT_TRUE(well.UseWater());
    ASSERT_NE(well.GetArrow(), nullptr);
    // Using the last portion does not bring up the arrow. It takes the refused use on the next
    // line, which also plays the sound and shows the tip.
    EXPECT_TRUE(well.GetArrow()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_FALSE(well.UseWater());
    EXPECT_FALSE(well.GetArrow()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_EQ(sounds.plays("fool_action"), 1);
    EXPECT_TRUE(game::CTutorialManager::GetInstance()->IsTipShown("well_empty"));
    // A tap that refills hides the arrow and completes the tip.
    SetMoney(40);
    well.OnTap({300, 200});
    EXPECT_TRUE(well.GetArrow()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_TRUE(game::CTutorialManager::GetInstance()->GetStep("well_empty")->IsDone());
    EXPECT_FALSE(game::CTutorialManager::GetInstance()->HasShownTip());
}

TEST_F(WellTest, PlantingWaitsForTheLandingAndATapOnTheGrassUsesAPortion) {
    // The last argument keeps the well from dropping, so the test can try to use it before it has
    // landed.
    game::CWell& well = Well(5, 19, false, 1, false);
    EXPECT_FALSE(well.UseWater()) << "not landed";
    EXPECT_EQ(well.GetWater(), 100.0f);
    well.StartDrop();
    Run(1500);
    ASSERT_TRUE(well.IsLanded());
    game::CAreaProduce* area = game::CAreaProduce::Get(view->GetScene());
    ASSERT_NE(area, nullptr);
    // The tap goes to the grass area and not to the well. The area asks the well for a portion,
    // which takes 100 down to 80 and leaves one patch.
    area->OnTap({500, 300});
    EXPECT_EQ(well.GetWater(), 80.0f);
    EXPECT_EQ(Patches(), 1);
}

TEST_F(WellTest, AnAutomaticWellSwitchesByTapsSettledNextFrameAndPaysOncePerSecond) {
    game::CWell& well = Well(5, 10, true);
    ASSERT_TRUE(well.IsAutomatic());
    EXPECT_TRUE(well.GetWaterBar()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "no water bar";
    EXPECT_FALSE(well.UseWater()) << "never uses its water";
    // Enough for two plantings at 10 each, with 5 left over that cannot pay for a third.
    SetMoney(25);
    EXPECT_EQ(well.GetAutoState(), game::CWell::kAutoOff);
    well.OnTap({300, 200});
    EXPECT_EQ(well.GetAutoState(), game::CWell::kAutoStartRequested);
    // A tap only files a request, and the next step settles it. A second tap before that step
    // plays its sound again but neither cancels the start nor turns it into a stop.
    well.OnTap({300, 200});
    EXPECT_EQ(well.GetAutoState(), game::CWell::kAutoStartRequested) << "the second tap of the frame";
    EXPECT_EQ(sounds.plays("action_well_auto"), 2);
    Step(16);
    EXPECT_EQ(well.GetAutoState(), game::CWell::kAutoRunning);
    EXPECT_EQ(Money(), 25) << "nothing paid in the frame it starts";
    Run(1000);
    EXPECT_EQ(Money(), 15) << "one paid planting after a second";
    EXPECT_EQ(Patches(), 1);
    // Half a second after the first payment nothing is due. The 600 ms that follow bring the total
    // to 1100 ms, so the second payment falls in them and 15 becomes 5.
    Run(500);
    EXPECT_EQ(Money(), 15) << "not twice within a second";
    Run(600);
    EXPECT_EQ(Money(), 5);
    Run(3000);
    EXPECT_EQ(Money(), 5) << "below the price it stands still";
    // Running out of money does not switch the mode off. That takes a tap, and like the start it
    // is settled in the next step.
    EXPECT_EQ(well.GetAutoState(), game::CWell::kAutoRunning);
    EXPECT_EQ(Patches(), 2);
    well.OnTap({300, 200});
    EXPECT_EQ(well.GetAutoState(), game::CWell::kAutoStopRequested);
    Step(16);
    EXPECT_EQ(well.GetAutoState(), game::CWell::kAutoOff);
}

TEST_F(WellTest, TheFlyingLabelCirclesToTheUpperRightAndFadesOverNineHundredMilliseconds) {
    game::CWell& well = Well(5, 10, true);
    SetMoney(100);
    auto* label = window->FindChild(std::string_view("fly_balance_label"), true).Get();
    ASSERT_NE(label, nullptr);
    well.OnTap({300, 200});
    Step(16);
    const auto& circle = game::CGameConstants::GetInstance().flying_balance_label_circle;
    // Steps of 10 ms stop shortly after the payment, when the label has hardly left its starting
    // point. The 3 units of tolerance below cover that small way.
    Run(1010, 10);  // the step runs just past a second
    ASSERT_EQ(Money(), 90);
    // 3.1415 is half a turn, where the cosine is about -1 and the sine about 0. The start is
    // therefore one radius to the left of the centre, at the same height.
    const mwk::misc::CPoint2f start(circle.center_x + circle.radius * std::cos(3.1415f),
                                    circle.center_y + circle.radius * std::sin(3.1415f));
    EXPECT_NEAR(label->GetPos().X, start.X, 3.0f) << "from the left of the circle";
    EXPECT_NEAR(label->GetPos().Y, start.Y, 3.0f);
    // This ends about 1910 ms after the mode started, before a second payment is due, so the label
    // is still on its first flight.
    Run(900, 10);
    // 1.0471667 is a third of 3.1415, or 60 degrees: half a radius to the right of the centre and
    // about 0.866 of a radius away from it in Y.
    EXPECT_NEAR(label->GetPos().X, circle.center_x + circle.radius * std::cos(1.0471667f), 0.5f);
    EXPECT_NEAR(label->GetPos().Y, circle.center_y + circle.radius * std::sin(1.0471667f), 0.5f);
    EXPECT_EQ(label->GetColor().a, 0) << "faded out";
    EXPECT_EQ(LabelText("fly_balance_label"), L"10") << "the price it pays";
}

TEST_F(WellTest, TheTambourinePlantsThreePatchesInAnEmptyWell) { CheckTambourine(0, false); }

TEST_F(WellTest, TheTambourinePlantsFivePatchesInAnAutomaticWell) { CheckTambourine(2, true); }

TEST_F(WellTest, AnUpgradeIsPaidAtTheWellAndBringsTheNextLevelsPortionsAndPrice) {
    // Level 1 of mission 1 gets a goal of three upgrades, so that the paid upgrade has a goal to
    // be counted in. It must be added before Well() opens the scene.
    for (Json::Value& mission : dicts["missions"])
        if (mission["mission_id"].asInt() == 1 && mission["level"].asInt() == 1) {
            Json::Value upgrades;
            upgrades["type"] = game::CLevelGoal::kUpgrades;
            upgrades["val"] = 3;
            mission["goals"].append(upgrades);
        }
    game::CWell& well = Well(5, 19, false, 2);
    EXPECT_FALSE(wellButton->GetFlags() & mwk::gui::WF_HIDDEN) << "shown after landing below the top";
    EXPECT_EQ(LabelText("well_money_label"), L"19");
    EXPECT_EQ(well.GetUpgradePrice(), 25);
    // The upgrade costs 25, the price entered for level 2. With 24 the attempt must change
    // nothing.
    SetMoney(24);
    EXPECT_FALSE(well.TryUpgrade());
    EXPECT_EQ(well.GetLevel(), 1);
    SetMoney(25);
    EXPECT_TRUE(well.TryUpgrade());
    EXPECT_EQ(Money(), 0);
    EXPECT_EQ(well.GetLevel(), 2);
    EXPECT_EQ(view->GetLevelData()->GetGoalDisplayValue(game::CLevelGoal::kUpgrades), 1) << "one upgrade counted";
    // Level 2 has 4 portions, and 100 / 4 is 25.
    EXPECT_FLOAT_EQ(well.GetWaterPerUse(), 25.0f);
    EXPECT_EQ(well.GetFillPrice(), 7);
    EXPECT_EQ(LabelText("well_money_label"), L"7");
    EXPECT_EQ(well.GetWellImage()->GetId(), qe::CScene::Id("well_02"));
    EXPECT_TRUE(wellButton->GetFlags() & mwk::gui::WF_HIDDEN) << "hidden at the top";
}

TEST_F(WellTest, TheWellLandsFromAboveAndCountsAsAStartingObject) {
    game::CWell& well = Well(5, 19, false, 1, false);
    EXPECT_TRUE(well.GetWellImage()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "hidden until landing";
    EXPECT_TRUE(wellButton->GetFlags() & mwk::gui::WF_HIDDEN);
    // The counter is not tied to this well, so its value before the drop is kept and only the
    // increase is checked after the landing.
    const int shown = game::level_money::GetStartingObjectsShown();
    well.StartDrop();
    EXPECT_EQ(well.GetPosition().Y, -100.0f);
    EXPECT_FALSE(well.GetWellImage()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    Step(16);
    // The start is at -100, so adding 100 gives the way covered in the first step. The second
    // value takes that way off again: positions of -99 and then -96 would give 1 and 3.
    const float first = well.GetPosition().Y + 100.0f;
    Step(16);
    const float second = well.GetPosition().Y + 100.0f - first;
    EXPECT_GT(second, first) << "it speeds up";
    Run(1500);
    EXPECT_TRUE(well.IsLanded());
    // An exact comparison: the fall has to end on the resting place itself, without a rest from
    // the last step.
    EXPECT_EQ(well.GetPosition(), mwk::misc::CPoint2f(300, 200));
    EXPECT_EQ(game::level_money::GetStartingObjectsShown(), shown + 1);
    EXPECT_FALSE(well.GetWaterBar()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "a manual well shows its bar";
    EXPECT_EQ(well.GetWaterBar()->GetValue(), 100u);
    EXPECT_TRUE(wellButton->GetFlags() & mwk::gui::WF_HIDDEN) << "at the top level the button stays hidden";
}

}  // namespace
