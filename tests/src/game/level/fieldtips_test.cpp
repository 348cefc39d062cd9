// Tips and pointers over the shipped level that must not hold the level: the "product" tip
// follows its target (collected, expired or stolen) and never outlives it, and the balance's
// "not money" arrow fades after its two seconds.
#include "animal_fixture.h"

#include "src/game/level/arrowpointer.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/product.h"
#include "src/game/level/startingobject.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"

#include "qe/groupobject.h"

#include <gtest/gtest.h>

namespace {

using mwk::misc::CPoint2f;

class FieldTipsTest : public level_test::AnimalFieldTest {
protected:
    // (1, 1) with the product tip still to come. The world's tutorial file has every step done
    // so that the field's other tips stay away; the product step is the one these tests watch.
    bool OpenWithTheProductTip() {
        if (!Open(1, 1)) return false;
        window.window = &world.Root();
        tutorial = game::CTutorialManager::GetExisting();
        if (!tutorial) return false;
        tutorial->GetStep("product")->SetDone(false);
        return true;
    }
    game::CProduct* Lay(CPoint2f at) {
        game::CProduct* product = game::CProduct::Create(scene, 0, at);
        if (product) product->PlaceOnGround();
        return product;
    }
    bool ProductTipShown() const { return tutorial->IsTipShown("product"); }
    // Frames of 100 ms until the product tip shows (its delay is a second).
    bool UntilTheTipShows() {
        return FramesUntil([&] { return ProductTipShown(); }, 30, 100);
    }
    // The field with the product tip, a first egg that the tip shows on and a second egg
    // laid after it; false when any of that does not happen.
    bool TheTipOnAFirstProductThenASecond() {
        if (!OpenWithTheProductTip()) return false;
        first = Lay({700, 900});
        EXPECT_NE(first, nullptr);
        if (!first) return false;
        EXPECT_TRUE(UntilTheTipShows());
        if (!ProductTipShown()) return false;
        second = Lay({1200, 900});
        EXPECT_NE(second, nullptr);
        return second != nullptr;
    }

    game::CTutorialManager* tutorial = nullptr;
    game::CProduct* first = nullptr;
    game::CProduct* second = nullptr;
};

TEST_F(FieldTipsTest, TappingAnyProductAnswersTheProductTip) {
    ASSERT_TRUE(TheTipOnAFirstProductThenASecond());
    EXPECT_TRUE(second->OnTap({1200, 900}));
    EXPECT_FALSE(tutorial->HasShownTip()) << "the tip is the step's, not the first egg's";
    EXPECT_TRUE(tutorial->GetStep("product")->IsDone());
}

TEST_F(FieldTipsTest, AProductTakenAwayHandsTheTipToAStandingOneOrClosesIt) {
    ASSERT_TRUE(TheTipOnAFirstProductThenASecond());
    // Under the tip that asks for its tap a product does not run out: its warning starts again.
    first->OnExpired();
    EXPECT_EQ(view->GetGroundProducts().count(first), 1u);
    first->FlyAway();  // a ferret takes it
    EXPECT_TRUE(ProductTipShown()) << "the tip moved to the egg that still lies there";
    EXPECT_FALSE(tutorial->GetStep("product")->IsDone());
    second->FlyAway();  // a ferret takes it
    EXPECT_FALSE(tutorial->HasShownTip()) << "no product left: the tip closes and the clock runs";
    EXPECT_FALSE(tutorial->GetStep("product")->IsDone()) << "the next product shows it again";
    game::CProduct* third = Lay({900, 900});
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(UntilTheTipShows());
}

// While a tip over the level's buttons asks for its answer, the field takes no tap: an egg the
// player taps then stays, and runs out no sooner than the player can take it. Once the tip is
// answered the egg goes to the depot and counts for the eggs' goal.
TEST_F(FieldTipsTest, AnEggWaitsWhileATipHoldsTheFieldAndCountsOnceTapped) {
    ASSERT_TRUE(Open(1, 1));
    window.window = &world.Root();
    while (!view->AreStartingObjectsShown()) game::ReportStartingObjectShown();
    tutorial = game::CTutorialManager::GetExisting();
    ASSERT_NE(tutorial, nullptr);
    game::CProduct* egg = game::CProduct::Create(scene, 8, {900, 900});
    ASSERT_NE(egg, nullptr);
    egg->PlaceOnGround();
    game::CTutorialTip::Handle tip = game::CTutorialTip::Create("buy_pets_button_1");
    tip->GetStep()->SetDone(false);
    ASSERT_TRUE(tip->ShowWindow(&world.Root(), 100, 100, true, false));
    ASSERT_TRUE(tutorial->IsShopTipShown()) << "a tip that holds the field";
    const int eggs = view->GetLevelData()->GetGoalDisplayValue(5);
    const auto standing = [&] { return view->GetGroundProducts().count(egg) != 0; };
    // Longer than an egg's life and warning together.
    Frames(300, 100);
    ASSERT_TRUE(standing()) << "the egg ran out while the player's taps could not take it";
    tip->CompleteAndHide();
    EXPECT_TRUE(egg->OnTap({900, 900}));
    EXPECT_FALSE(standing());
    EXPECT_EQ(view->GetLevelData()->GetGoalDisplayValue(5), eggs + 1) << "the tapped egg counts";
}

TEST_F(FieldTipsTest, TheNotMoneyArrowFadesAfterTwoSeconds) {
    ASSERT_TRUE(Open(1, 1));
    while (!view->AreStartingObjectsShown()) game::ReportStartingObjectShown();
    const int money = view->GetLevelData()->GetMoney();
    ASSERT_NE(view->GetWell(), nullptr);
    EXPECT_FALSE(view->TrySpend(money + 1, *view->GetWell()));
    auto* balance = dynamic_cast<qe::CGroupObject*>(scene->FindObject(qe::CScene::Id("balance")));
    ASSERT_NE(balance, nullptr);
    auto* arrow = dynamic_cast<game::CArrowPointer*>(balance->FindChild(qe::CScene::Id("balance_arrow")));
    ASSERT_NE(arrow, nullptr) << "the shipped balance arrow is a pointer";
    EXPECT_TRUE(arrow->IsShown());
    EXPECT_TRUE(arrow->IsFading());
    Frames(15, 100);
    EXPECT_TRUE(arrow->IsFading()) << "it holds for two seconds";
    EXPECT_TRUE(arrow->GetAlpha() < 0.0f || arrow->GetAlpha() >= 1.0f) << "at full alpha while it holds";
    EXPECT_TRUE(FramesUntil([&] { return !arrow->IsFading(); }, 40, 100));
    EXPECT_GE(arrow->GetAlpha(), 0.0f);
    EXPECT_LE(arrow->GetAlpha(), 0.01f) << "then it is gone from sight";
}

}  // namespace
