// The depot on a compiled field scene with the local game server's dictionaries: the room
// test, packing and removal, the display list and the nine drawn boxes, the full-depot
// hint, the tap to the shipment dialog, the landing and the upgrade.
#include "field_fixture.h"

#include "src/game/level/depot.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include "qe/imageobject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Each number does two jobs here: it is the product's index in dicts["products"] and the product
// number handed to the depot, so the two have to agree.
constexpr int kEgg = 8, kMilk = 1;  // the shipped config's numbers

// Each test begins with Depot(), which opens the level and hands back the view's own depot; the
// tests then drive it directly and let time pass with Step and Run. The window, view and
// dictionaries come from the field fixture.
class DepotTest : public field_test::FieldTest {
protected:
    // `capacity` eggs and milk to a box, `slots` boxes at levels 1 and 2.
    game::CDepot& Depot(int capacity, int slots, int level = 1, int maxLevel = 1) {
        // The sizes go into the dictionaries before Open(), so the level opens with them already
        // in place.
        dicts["products"][kEgg]["box_capacity"] = capacity;
        dicts["products"][kMilk]["box_capacity"] = capacity;
        dicts["shops"]["outbuildings"][0]["levels"][0]["count"] = slots;
        // Level 2 has three slots more than level 1, so a depot of 9 grows to 12 when upgraded.
        dicts["shops"]["outbuildings"][0]["levels"][1]["count"] = slots + 3;
        dicts["shops"]["outbuildings"][0]["levels"][1]["price"] = 30;
        Open();
        game::CGameConstants::GetInstance().storages[0].falling_speed = 0.5f;  // units per ms
        // These tips start out as done, so they don't come up in tests about something else;
        // DepotTipsToDo puts the first two back for the tests that want them.
        Done({"depot1", "depot2", "depot_sell_two_eggs_out", "depot_sell_chicken_out"});
        game::CDepot* depot = view->GetDepot();
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function
        // returning a reference can't do.
        EXPECT_NE(depot, nullptr);
        // With the default maxLevel of 1 the depot is already at its top level; the landing and
        // upgrade tests pass 2 to leave one upgrade open.
        depot->Init(window.Get(), level, maxLevel);
        return *depot;
    }
    // (product, count) of each box.
    static std::vector<std::pair<int, int>> Boxes(const game::CDepot& depot) {
        // The pairs keep the order of the boxes, so a comparison checks which box was filled or
        // emptied as well as the totals.
        std::vector<std::pair<int, int>> out;
        for (const game::ProductItem& box : depot.GetBoxes()) out.emplace_back(box.GetProductIndex(), box.GetCount());
        return out;
    }
    using Boxed = std::vector<std::pair<int, int>>;
    // The depot's first two tips not done, as a new player has them, and the car in `state`;
    // null without the car.
    field_test::FieldCar* DepotTipsToDo(int state) {
        game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
        tutorial->GetStep("depot1")->SetDone(false);
        tutorial->GetStep("depot2")->SetDone(false);
        auto* car = dynamic_cast<field_test::FieldCar*>(view->GetCar());
        // The tips are reset even without a car; the null goes back to the caller, whose ASSERT_NE
        // stops the test.
        if (car) car->SetState(state);
        return car;
    }
};

TEST_F(DepotTest, NineSlotsOfFourWithEightFullBoxesTakeFourMoreEggsButNotFive) {
    game::CDepot& depot = Depot(4, 9);
    EXPECT_EQ(depot.GetBoxSlots(), 9);
    // Eight boxes of 4 hold 32 eggs, which leaves one of the nine slots free.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(depot.AddProduct(kEgg, 4), 4);
    EXPECT_TRUE(depot.CanStore(kEgg, 4));
    EXPECT_FALSE(depot.CanStore(kEgg, 5));
    // Five eggs need two boxes and one slot is left. The answer is 0 and not 4: a store goes in
    // whole or not at all.
    EXPECT_EQ(depot.AddProduct(kEgg, 5), 0);
    EXPECT_EQ(depot.CountOf(kEgg), 32) << "a refused store changes nothing";
    EXPECT_EQ(depot.AddProduct(kEgg, 4), 4);
    // The 36 eggs now take all nine slots, and a box holds one product, so even a single milk has
    // nowhere to go.
    EXPECT_EQ(depot.AddProduct(kMilk, 1), 0) << "no slot left for another product";
    // Zero and negative amounts store nothing and answer 0; a negative store doesn't work as a
    // removal.
    EXPECT_EQ(depot.AddProduct(kEgg, 0), 0);
    EXPECT_EQ(depot.AddProduct(kEgg, -2), 0);
}

TEST_F(DepotTest, PartialBoxesFillFirstInBoxOrderAndANewBoxTakesOnlyTheRest) {
    game::CDepot& depot = Depot(4, 9);
    depot.AddProduct(kEgg, 3);
    depot.AddProduct(kMilk, 2);
    depot.AddProduct(kEgg, 4);  // 1 into the first egg box, 3 into a new one
    EXPECT_EQ(Boxes(depot), (Boxed{{kEgg, 4}, {kMilk, 2}, {kEgg, 3}}));
    // The single egg tops up the third box from 3 to 4 and opens no new one.
    depot.AddProduct(kEgg, 1);
    EXPECT_EQ(Boxes(depot), (Boxed{{kEgg, 4}, {kMilk, 2}, {kEgg, 4}}));
    // One store of more than a box holds takes as many boxes as the room test counted.
    EXPECT_TRUE(depot.CanStore(kMilk, 10));
    // Of the 10 milk, 2 fill the box that held 2, and the other 8 make two new full boxes at the
    // end, five boxes in all.
    EXPECT_EQ(depot.AddProduct(kMilk, 10), 10);
    EXPECT_EQ(Boxes(depot), (Boxed{{kEgg, 4}, {kMilk, 4}, {kEgg, 4}, {kMilk, 4}, {kMilk, 4}}));
}

TEST_F(DepotTest, TakingRemovesFromTheLastBoxFirstAndNeverMoreThanStored) {
    game::CDepot& depot = Depot(4, 9);
    depot.AddProduct(kEgg, 4);
    depot.AddProduct(kMilk, 1);
    depot.AddProduct(kEgg, 3);
    ASSERT_EQ(Boxes(depot), (Boxed{{kEgg, 4}, {kMilk, 1}, {kEgg, 3}}));
    // Taking goes from the back: 3 from the last egg box, which is emptied and leaves the list,
    // then 2 of the 4 in the first. The milk box between them is passed over.
    EXPECT_EQ(depot.TakeProduct(kEgg, 5), 5);
    EXPECT_EQ(Boxes(depot), (Boxed{{kEgg, 2}, {kMilk, 1}})) << "the 3-box goes, then 2 from the first";
    // Asking for more than is stored is no error: the answer is the number really taken, here 2 of
    // 9.
    EXPECT_EQ(depot.TakeProduct(kEgg, 9), 2) << "what was there";
    EXPECT_EQ(depot.CountOf(kEgg), 0);
    EXPECT_EQ(depot.TakeProduct(kEgg, 1), 0);
    EXPECT_EQ(depot.TakeProduct(kMilk, 0), 0);
    EXPECT_EQ(Boxes(depot), (Boxed{{kMilk, 1}}));
    EXPECT_EQ(view->GetDepotStock(kMilk), 1) << "the level data reads the depot through the controller";
    // Taking the last milk through the view empties the same box list that the direct calls
    // changed.
    view->TakeFromDepot(kMilk, 1);
    EXPECT_TRUE(depot.GetBoxes().empty());
}

TEST_F(DepotTest, AUnitTakenBeforeItArrivesLeavesMinusOneThatItsArrivalCancels) {
    game::CDepot& depot = Depot(4, 9);
    ASSERT_EQ(depot.AddProduct(kEgg, 1), 1);
    EXPECT_TRUE(depot.GetDisplayList().empty()) << "shown only on arrival";
    // Storing counts the egg at once but leaves the display list alone until it arrives. Taking
    // lowers both, so the display, which had no egg to give, goes to -1.
    EXPECT_EQ(depot.TakeProduct(kEgg, 1), 1);
    ASSERT_EQ(depot.GetDisplayList().size(), 1u);
    EXPECT_EQ(depot.GetDisplayList()[0].GetCount(), -1);
    // The arrival adds 1 to the -1. The entry stays in the list at 0, and a count of 0 draws no
    // box.
    depot.ShowArrived(kEgg);
    EXPECT_EQ(depot.GetDisplayList()[0].GetCount(), 0);
    EXPECT_TRUE(depot.GetBoxObjects().empty()) << "nothing drawn for it";
}

TEST_F(DepotTest, OnlyTheFirstNineBoxesAreDrawnWithTheThirdOfEachRowTwoLower) {
    game::CDepot& depot = Depot(4, 12);
    EXPECT_EQ(depot.GetBoxSlots(), 12);
    // 40 eggs make ten boxes and 6 milk make two, which fills the 12 slots exactly.
    ASSERT_EQ(depot.AddProduct(kEgg, 40), 40);
    ASSERT_EQ(depot.AddProduct(kMilk, 6), 6);
    EXPECT_EQ(depot.GetBoxes().size(), 12u) << "more stored than drawn";
    // The display is fed apart from the store, so 30 eggs can be shown while 40 are stored.
    depot.AddToDisplay(kEgg, 30);
    depot.AddToDisplay(kMilk, 6);
    // Egg boxes 1 to 8 (30 = 7 x 4 + 2), milk box 9; the second milk box is not drawn.
    const std::vector<qe::CSceneObject*>& drawn = depot.GetBoxObjects();
    ASSERT_EQ(drawn.size(), 27u) << "box, picture and gauge for each of nine boxes";
    const float z = depot.GetZ();
    const game::StorageConfig& config = game::CGameConstants::GetInstance().GetStorageConfig(0);
    // The objects come in threes, in the order box, picture, gauge, so box b starts at index 3 *
    // b.
    for (int b = 0; b < 9; ++b) {
        qe::CSceneObject* box = drawn[3 * b];
        qe::CSceneObject* picture = drawn[3 * b + 1];
        qe::CSceneObject* gauge = drawn[3 * b + 2];
        // Boxes 2, 5 and 8 end their rows. Box 2 would stand at z + 3 and is lowered to z + 1; its
        // picture at z + 5 and its gauge at z + 4 are not lowered.
        const float lowered = b % 3 == 2 ? 2.0f : 0.0f;
        EXPECT_EQ(box->GetZ(), z + static_cast<float>(b + 1) - lowered) << "box " << b;
        EXPECT_EQ(picture->GetZ(), z + static_cast<float>(b + 3)) << b;
        EXPECT_EQ(gauge->GetZ(), z + static_cast<float>(b + 2)) << b;
        EXPECT_FALSE(box->HasAnyFlag(qe::CSceneObject::FlagHidden)) << b;
        EXPECT_EQ(picture->GetPosition(), mwk::misc::CPoint2f(config.boxes_center[b].x, config.boxes_center[b].y));
        const float fill = b == 7 ? 0.5f : 1.0f;  // the eighth egg box holds 2 of 4
        EXPECT_EQ(gauge->GetSize().Y, 20.0f * fill) << b;
        // A full gauge is 20 high and centred on the box. At half fill it is 10 high and its
        // centre moves down by 5, so its bottom edge stays 10 below the box's centre.
        EXPECT_EQ(gauge->GetPosition().Y, config.boxes_center[b].y + 10.0f - 10.0f * fill) << "bottom-aligned " << b;
    }
    EXPECT_EQ(drawn[3 * 8 + 1]->GetId(), qe::CScene::Id("milk"));
    EXPECT_EQ(drawn[1]->GetId(), qe::CScene::Id("egg"));
    Step(16);
    const std::vector<qe::CSceneObject*>& live = view->GetScene()->GetLiveObjects();
    EXPECT_NE(std::find(live.begin(), live.end(), drawn[0]), live.end()) << "the boxes are in the scene";
    // The size is copied now because live is a reference, and the scene's list changes below.
    const std::size_t before = live.size();
    // Taking the 30 eggs off the display leaves 6 milk in two boxes. The second milk box, which
    // had no place among the nine, is now drawn; 27 objects become 6, hence 21 fewer in the scene.
    depot.AddToDisplay(kEgg, -30);
    Step(16);
    EXPECT_EQ(depot.GetBoxObjects().size(), 6u) << "milk only: two boxes";
    EXPECT_EQ(view->GetScene()->GetLiveObjects().size(), before - 21) << "the last layout left the scene";
}

TEST_F(DepotTest, AFullDepotFlashesItsArrowAndShowsTheFullnessTipAtItsWindowPosition) {
    game::CDepot& depot = Depot(4, 1);
    // One slot of 4 is full after this, and filling it exactly doesn't bring the arrow; the
    // refused egg below does.
    ASSERT_EQ(depot.AddProduct(kEgg, 4), 4);
    ASSERT_NE(depot.GetArrow(), nullptr);
    EXPECT_TRUE(depot.GetArrow()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_EQ(depot.AddProduct(kEgg, 1), 0);
    EXPECT_FALSE(depot.GetArrow()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "the arrow flashes";
    EXPECT_EQ(depot.GetArrow()->GetPosition(), mwk::misc::CPoint2f(800, 320)) << "the image's top-right corner";
    EXPECT_TRUE(game::CTutorialManager::GetInstance()->IsTipShown("depot_is_fullness"));
    Run(2100);
    EXPECT_LT(depot.GetArrow()->GetAlpha(), 1.0f) << "then it fades";
}

TEST_F(DepotTest, ATapOpensTheShipmentDialogUnlessTheCarIsAwayOrUntappableOrAnotherTipIsShown) {
    game::CDepot& depot = Depot(4, 9);
    auto* car = dynamic_cast<field_test::FieldCar*>(view->GetCar());
    ASSERT_NE(car, nullptr);
    // The dialog that a tap opened over the level window; closed again, so the next tap can open one.
    const auto opened = [&] {
        auto* dialog = dynamic_cast<game::CShipmentDialog*>(window->GetChild());
        if (!dialog) return false;
        EXPECT_TRUE(view->IsPaused()) << "the level waits under the dialog";
        // The dialog is closed first and then taken off the level window; the level has to run
        // again after both, or the next tap would start from a paused level.
        dialog->Close();
        window->CloseChildWindow();
        EXPECT_FALSE(view->IsPaused());
        return true;
    };
    EXPECT_TRUE(depot.OnTap({700, 400}));
    EXPECT_TRUE(opened());

    car->SetState(game::CCar::kStateTravelling);
    // OnTap answers true even when no dialog opens, so the test has to look at the window to tell
    // the cases apart.
    EXPECT_TRUE(depot.OnTap({700, 400})) << "the tap is taken";
    EXPECT_FALSE(opened());
    // The car leaves the travelling state first, so the flag alone is what keeps the dialog shut.
    car->SetState(2);
    car->SetFlags(qe::CSceneObject::FlagNoTap);
    EXPECT_TRUE(depot.OnTap({700, 400}));
    EXPECT_FALSE(opened());
    car->SetFlags(0);
    game::CTutorialTip::Handle other = game::CTutorialTip::Create("well_empty");
    ASSERT_TRUE(other->ShowWindow(window.Get(), 0, 0, false, false));
    EXPECT_TRUE(depot.OnTap({700, 400}));
    EXPECT_FALSE(opened()) << "another tip holds the tap";
    // This tip has to be gone before the depot's own is shown, or it would still hold the tap.
    other->Hide();

    // Depot() marked this step done; it is opened again so that the tap can be seen to complete it
    // and take its tip away.
    game::CTutorialManager::GetInstance()->GetStep("depot2")->SetDone(false);
    game::CTutorialTip::Handle depot2 = game::CTutorialTip::Create("depot2");
    ASSERT_TRUE(depot2->ShowWindow(window.Get(), 0, 0, false, false));
    EXPECT_TRUE(depot.OnTap({700, 400}));
    EXPECT_TRUE(opened()) << "the depot's own tip lets the tap through";
    EXPECT_TRUE(game::CTutorialManager::GetInstance()->GetStep("depot2")->IsDone());
    EXPECT_FALSE(game::CTutorialManager::GetInstance()->HasShownTip());
}

TEST_F(DepotTest, TheFirstBoxBringsTheDepotTipAndAFreeCarTheSellTip) {
    game::CDepot& depot = Depot(4, 9);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    field_test::FieldCar* car = DepotTipsToDo(game::CCar::kStateTravelling);
    ASSERT_NE(car, nullptr);
    Step(16);
    EXPECT_FALSE(tutorial->HasShownTip()) << "no box, no tip";
    // Milk: (1, 1)'s goals do not count it, so selling it takes back nothing.
    depot.AddProduct(kMilk, 1);
    Step(16);
    EXPECT_TRUE(tutorial->IsTipShown("depot1")) << "a box; the car is away";
    // The step is marked done before its tip is hidden, so the next frame has no reason to bring
    // the same tip back.
    tutorial->GetStep("depot1")->SetDone(true);
    tutorial->GetShownTip()->Hide();
    Step(16);
    EXPECT_FALSE(tutorial->HasShownTip()) << "the sell tip waits for the car";
    car->SetState(game::CCar::kStateHome);
    Step(16);
    EXPECT_TRUE(tutorial->IsTipShown("depot2")) << "a box and a free car";
}

// (1, 1)'s goals count the eggs: with only eggs in the depot the sell tip never comes, since
// selling them would take back the goal's progress.
TEST_F(DepotTest, TheSellTipNeverLeadsToSellingWhatAnOpenGoalCounts) {
    game::CDepot& depot = Depot(4, 9);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    ASSERT_NE(DepotTipsToDo(game::CCar::kStateHome), nullptr);
    // With the first tip out of the way, the sell tip is the one the depot could bring next, so
    // its absence is due to the eggs.
    tutorial->GetStep("depot1")->SetDone(true);
    depot.AddProduct(kEgg, 2);
    for (int frame = 0; frame < 10; ++frame) {
        Step(16);
        ASSERT_FALSE(tutorial->IsTipShown("depot2")) << "the eggs' goal is open";
    }
    // The eggs are still there: one product that no open goal counts is enough for the tip.
    depot.AddProduct(kMilk, 1);
    Step(16);
    EXPECT_TRUE(tutorial->IsTipShown("depot2")) << "milk sells freely";
}

// The car is home when the first box comes (the tournament's level has it from the start): the
// depot's tip window stands alone until the player taps it away, and only then the sell tip
// comes. The sell tip took the screen from the window before, and the window came back the
// next frame: the two took turns for good and the level stayed paused.
TEST_F(DepotTest, WithTheCarHomeTheDepotTipsWindowIsAnsweredBeforeTheSellTipComes) {
    game::CDepot& depot = Depot(4, 9);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    ASSERT_NE(DepotTipsToDo(game::CCar::kStateHome), nullptr);
    depot.AddProduct(kMilk, 1);
    // The tip is checked after each frame, since two tips taking turns would look right on every
    // other one.
    for (int frame = 0; frame < 10; ++frame) {
        Step(16);
        ASSERT_TRUE(tutorial->IsTipShown("depot1")) << "frame " << frame << ": the depot's tip lost the screen to "
                << (tutorial->GetShownTip() ? tutorial->GetShownTip()->GetName() : "none");
    }
    auto* tipWindow = dynamic_cast<game::CTipWindow*>(window->GetChild());
    ASSERT_NE(tipWindow, nullptr) << "the depot's tip is a window over the level";
    EXPECT_EQ(tipWindow->GetChildWindow().Get(), nullptr) << "one tip window, not one over another";
    static_cast<game::CWindow*>(tipWindow)->Close();  // as the player's tap does once its guard is over
    window->CloseChildWindow();
    // Nothing in this test sets the step done: closing the window did it, which is what lets the
    // sell tip come.
    EXPECT_TRUE(tutorial->GetStep("depot1")->IsDone());
    Step(16);
    EXPECT_TRUE(tutorial->IsTipShown("depot2")) << "the sell tip after the depot's";
    EXPECT_EQ(dynamic_cast<game::CTipWindow*>(window->GetChild()), nullptr) << "no tip window is left";
}

TEST_F(DepotTest, TheDepotLandsOnItsFirstPictureAndCountsAsAStartingObject) {
    game::CDepot& depot = Depot(4, 9, 1, 2);
    ASSERT_NE(depot.GetDepotImage(), nullptr);
    EXPECT_TRUE(depot.GetDepotImage()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "hidden until landing";
    EXPECT_TRUE(depotButton->GetFlags() & mwk::gui::WF_HIDDEN);
    // The count is kept outside the depot, so the landing is judged by its change and not by a
    // fixed number.
    const int shown = game::level_money::GetStartingObjectsShown();
    depot.StartDrop();
    EXPECT_FALSE(depot.GetDepotImage()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_TRUE(depot.HasAnyFlag(qe::CSceneObject::FlagNoTap)) << "not tappable while falling";
    EXPECT_EQ(depot.GetPosition().Y, -160.0f) << "from above the scene";
    Step(16);
    // Two frames of equal length are compared: the second has to cover more ground than the first.
    const float early = depot.GetPosition().Y;
    Step(16);
    const float step1 = early - (-160.0f), step2 = depot.GetPosition().Y - early;
    EXPECT_GT(step2, step1) << "it speeds up";
    // The fall goes from -160 to 400, 560 units, and has to end within this run.
    Run(3000);
    EXPECT_TRUE(depot.IsLanded());
    EXPECT_EQ(depot.GetPosition(), mwk::misc::CPoint2f(700, 400)) << "at depot_01";
    EXPECT_FALSE(depot.HasAnyFlag(qe::CSceneObject::FlagNoTap));
    EXPECT_EQ(game::level_money::GetStartingObjectsShown(), shown + 1);
    EXPECT_FALSE(depotButton->GetFlags() & mwk::gui::WF_HIDDEN) << "level 1 of 2: the button shows";
}

TEST_F(DepotTest, AnUpgradeIsPaidAtTheDepotAndBringsTheNextLevelsBoxesAndPicture) {
    game::CDepot& depot = Depot(4, 9, 1, 2);
    EXPECT_EQ(depot.GetUpgradePrice(), 30);
    // AddMoney takes a difference, so this sets the money to 29 whatever the level started with,
    // one short of the price.
    view->GetLevelData()->AddMoney(29 - view->GetLevelData()->GetMoney());
    EXPECT_FALSE(depot.TryUpgrade());
    EXPECT_EQ(depot.GetLevel(), 1);
    view->GetLevelData()->AddMoney(1);
    EXPECT_TRUE(depot.TryUpgrade());
    // 29 + 1 - 30 = 0, which also shows that the refused try took nothing.
    EXPECT_EQ(view->GetLevelData()->GetMoney(), 0);
    EXPECT_EQ(depot.GetLevel(), 2);
    EXPECT_EQ(depot.GetBoxSlots(), 12);
    EXPECT_EQ(depot.GetDepotImage()->GetId(), qe::CScene::Id("depot_02"));
    EXPECT_EQ(depot.GetUpgradePrice(), 0) << "at the top";
    EXPECT_TRUE(depotButton->GetFlags() & mwk::gui::WF_HIDDEN) << "the button goes at the top level";
    // Price and money are both 0 here, so it is the top level and not a lack of money that refuses
    // the upgrade.
    EXPECT_FALSE(depot.TryUpgrade()) << "nothing above the top";
    EXPECT_EQ(depot.GetLevel(), 2);
}

}  // namespace
