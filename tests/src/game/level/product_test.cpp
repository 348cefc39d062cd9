// Products on a compiled field scene with the sample game constants and the local game
// server's dictionaries: the tap square, collecting into the depot (and the full depot's
// refusal), blinking and loss, the parachute drop, and the ferret's theft.
#include "field_fixture.h"

#include "src/game/level/depot.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/product.h"

#include "qe/imageobject.h"

#include <gtest/gtest.h>

namespace {

constexpr int kProductEgg = 8;  // the shipped config's egg

// A test calls OpenField first, as depot is null until then and Lay needs the opened view. The
// times passed to Run and Step add up, and Lay has already spent 16 ms of an egg's life when it
// returns.
class ProductTest : public field_test::FieldTest {
protected:
    // The level (1, 1) with a goal of lost products; eggs live `life` s, blink for 2 s.
    void OpenField(int life, int slots = 9) {
        // The dictionaries are edited before Open(), so that the scene is opened on the changed
        // mission, depot and box sizes.
        for (Json::Value& mission : dicts["missions"])
            if (mission["mission_id"].asInt() == 1 && mission["level"].asInt() == 1) {
                Json::Value lost;
                lost["type"] = game::CLevelGoal::kProductsLost;
                lost["val"] = 5;
                mission["goals"].append(lost);
            }
        // With a box capacity of 1, the slot count is the number of eggs the depot takes: slots =
        // 1 makes it full after a single egg.
        dicts["shops"]["outbuildings"][0]["levels"][0]["count"] = slots;
        dicts["products"][kProductEgg]["box_capacity"] = 1;
        Open();
        // This is a reference into the shared constants, so the times must be set before a test
        // creates its first egg.
        game::ProductConfig& egg = game::CGameConstants::GetInstance().products[kProductEgg];
        egg.life_time = life;
        egg.warning_time = 2;
        egg.blink_time = 0.5f;
        egg.speed = 1.0f;
        Done({"product", "depot1", "depot2"});
        depot = view->GetDepot();
        ASSERT_NE(depot, nullptr);
        depot->Init(window.Get(), 1, 1);
    }
    game::CProduct* Lay(float x, float y) {
        game::CProduct* product = game::CProduct::Create(view->GetScene(), kProductEgg, {x, y});
        // An ASSERT cannot be used in a function that returns a value, hence the EXPECT and the
        // null check after it.
        EXPECT_NE(product, nullptr);
        if (product) product->PlaceOnGround();
        Step(16);
        return product;
    }
    // The pointer serves as a lookup key, so the question can also be asked about an egg that has
    // already been lost.
    bool OnGround(game::CProduct* product) const { return view->GetGroundProducts().count(product) != 0; }
    int Lost() const { return view->GetLevelData()->GetGoalDisplayValue(game::CLevelGoal::kProductsLost); }

    // Borrowed from the view by OpenField; the fixture does not delete it.
    game::CDepot* depot = nullptr;
};

TEST_F(ProductTest, TheTapSquareTakesItsTopAndLeftEdgesButNotItsBottomAndRightOnes) {
    OpenField(0);
    game::CProduct* egg = Lay(500, 300);
    ASSERT_EQ(game::CGameConstants::GetInstance().tap_settings.product_tap_radius, 60);
    // A setting of 60 reaches 30 to either side of the egg at (500, 300): x from 470 to 529 and y
    // from 270 to 329 hit, while 530 and 330 already miss, as do 469 and 269.
    const struct {
        int x, y;
        bool hit;
    } cases[] = {{470, 270, true}, {529, 329, true}, {500, 300, true}, {530, 300, false},
                 {500, 330, false}, {469, 300, false}, {500, 269, false}};
    for (const auto& c : cases) EXPECT_EQ(egg->HitTest({c.x, c.y}), c.hit) << c.x << ", " << c.y;
    egg->SetFlags(qe::CSceneObject::FlagHidden);
    EXPECT_FALSE(egg->HitTest({500, 300})) << "hidden";
}

TEST_F(ProductTest, ATappedEggFliesIntoTheDepotAndArrivesInItsDisplay) {
    OpenField(0);
    game::CProduct* egg = Lay(500, 300);
    ASSERT_TRUE(OnGround(egg));
    ASSERT_NE(egg->GetPicture(), nullptr);
    EXPECT_EQ(egg->GetPicture()->GetId(), qe::CScene::Id("egg"));
    // This press goes through the view, so it also covers finding the egg under the point; other
    // tests call OnTap on the egg itself.
    EXPECT_TRUE(view->HandleFieldPress(500, 300, "tap"));
    EXPECT_EQ(sounds.plays("product_take"), 1);
    EXPECT_FALSE(OnGround(egg)) << "it left the level's sets";
    EXPECT_TRUE(egg->HasAnyFlag(qe::CSceneObject::FlagNoTap));
    // Storing has two stages: the count rises with the tap, the display list follows when the
    // flight ends. Both are checked before any time passes.
    EXPECT_EQ(depot->CountOf(kProductEgg), 1) << "stored at the tap";
    EXPECT_TRUE(depot->GetDisplayList().empty()) << "shown when it arrives";
    Run(1000);
    ASSERT_EQ(depot->GetDisplayList().size(), 1u);
    EXPECT_EQ(depot->GetDisplayList()[0].GetCount(), 1);
    EXPECT_EQ(view->GetLevelData()->GetStatCounter(game::CLevelData::kStatProducts + kProductEgg), 1);
    const auto& live = view->GetScene()->GetLiveObjects();
    // The egg may be gone by now, so its address is compared and nothing is read through it.
    EXPECT_EQ(std::count(live.begin(), live.end(), static_cast<qe::CSceneObject*>(egg)), 0) << "gone from the scene";
}

TEST_F(ProductTest, WithTheDepotFullATapChangesNothingAndIsStillTaken) {
    OpenField(1, 1);
    // The single slot holds one egg, so this one fills the depot before the tap.
    ASSERT_EQ(depot->AddProduct(kProductEgg, 1), 1);
    game::CProduct* egg = Lay(500, 300);
    // With the 16 ms from Lay the egg is 1116 ms old: past its life of 1 s and well inside the 2 s
    // of warning.
    Run(1100);
    ASSERT_TRUE(egg->IsExpiring());
    EXPECT_TRUE(egg->OnTap({500, 300})) << "the tap is taken";
    EXPECT_TRUE(OnGround(egg)) << "the egg keeps lying";
    EXPECT_FALSE(egg->HasAnyFlag(qe::CSceneObject::FlagNoTap));
    EXPECT_EQ(sounds.plays("product_take"), 0);
    Run(500);
    EXPECT_NE(egg->GetPicture()->GetAlpha(), 1.0f) << "blinking goes on";
    EXPECT_EQ(depot->CountOf(kProductEgg), 1);
}

TEST_F(ProductTest, AnEggThatLivesOutBlinksThenIsLostForTheGoal) {
    OpenField(1);
    game::CProduct* egg = Lay(500, 300);
    // The egg's age runs 916 ms here, 1216 after the next Run, about 2720 after the sampling loop
    // and 3420 at the end. Blinking starts at 1000 and the loss falls at 3000, so each check lies
    // clear of both limits.
    Run(900);
    EXPECT_FALSE(egg->IsExpiring());
    Run(300);
    ASSERT_TRUE(egg->IsExpiring());
    float lowest = 1.0f;
    for (int t = 0; t < 1500; t += 16) {
        Step(16);
        // Alpha is sampled at each step because the lowest point lasts a moment; a single reading
        // could miss it.
        lowest = std::min(lowest, egg->GetPicture()->GetAlpha());
    }
    EXPECT_NEAR(lowest, 0.4f, 0.05f) << "it blinks down to 0.4";
    EXPECT_EQ(Lost(), 0);
    Run(700);
    EXPECT_EQ(Lost(), 1) << "goal type 27 counts it";
    EXPECT_FALSE(OnGround(egg));
}

TEST_F(ProductTest, ABlinkingEggTappedFliesOffOpaque) {
    OpenField(1);
    game::CProduct* egg = Lay(500, 300);
    Run(1300);
    ASSERT_TRUE(egg->IsExpiring());
    ASSERT_NE(egg->GetPicture()->GetAlpha(), 1.0f) << "blinking";
    EXPECT_TRUE(egg->OnTap({500, 300}));
    EXPECT_EQ(egg->GetPicture()->GetAlpha(), 1.0f);
    Step(16);
    EXPECT_EQ(egg->GetPicture()->GetAlpha(), 1.0f) << "the blinking stopped";
    // This runs well past the 3 s at which an untouched egg would be lost, so a loss still pending
    // after the tap would show.
    Run(2500);
    EXPECT_EQ(Lost(), 0) << "collected, not lost";
    EXPECT_EQ(depot->GetDisplayList().at(0).GetCount(), 1);
}

TEST_F(ProductTest, AParachutedEggLivesFromTheDropOrderAndATapDropsItsParachute) {
    OpenField(1);
    game::CProduct* egg = game::CProduct::Create(view->GetScene(), kProductEgg, {0, 0});
    ASSERT_NE(egg, nullptr);
    // The fall of 300 units at 0.2 per ms takes 1500 ms and the delay adds 500, so the egg would
    // land at about 2000. At 1600 it is past its life, which ended at 1500, yet still in the air
    // for the tap.
    egg->DropByParachute({500, 0}, {500, 300}, 500);
    ASSERT_NE(egg->GetParachute(), nullptr);
    EXPECT_EQ(view->GetAppearingProducts().count(egg), 1u);
    Run(1200);
    EXPECT_FALSE(egg->IsExpiring()) << "life 1 s plus the 0.5 s delay";
    EXPECT_LT(egg->GetPosition().Y, 300.0f) << "still sinking at 0.2 per ms";
    EXPECT_GT(egg->GetPosition().Y, 0.0f);
    Run(400);
    EXPECT_TRUE(egg->IsExpiring());
    const float y = egg->GetPosition().Y;
    EXPECT_TRUE(egg->OnTap({500, static_cast<int>(y)}));
    EXPECT_EQ(egg->GetParachute(), nullptr) << "the parachute is dropped at once";
    EXPECT_EQ(view->GetAppearingProducts().count(egg), 0u);
    Run(2000);
    EXPECT_EQ(depot->GetDisplayList().at(0).GetCount(), 1) << "flown to the depot from where it hung";
}

TEST_F(ProductTest, ALandedParachuteEggLiesOnTheGround) {
    OpenField(0);
    game::CProduct* egg = game::CProduct::Create(view->GetScene(), kProductEgg, {0, 0});
    // Without a delay, 200 units at 0.2 per ms take 1000 ms, so 1200 is enough to land.
    egg->DropByParachute({500, 100}, {500, 300}, 0);
    Run(1200);
    EXPECT_EQ(egg->GetParachute(), nullptr);
    EXPECT_EQ(egg->GetPosition(), mwk::misc::CPoint2f(500, 300));
    EXPECT_TRUE(OnGround(egg));
    egg->DropByParachute({500, 100}, {500, 300}, 0);
    EXPECT_NE(egg->GetParachute(), nullptr) << "a new drop once the last has landed";
}

TEST_F(ProductTest, TheProductTipComesASecondAfterTheProductAndATapCompletesIt) {
    OpenField(0);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    // Reopens the step that OpenField passed to Done; it has to happen before the egg is laid.
    tutorial->GetStep("product")->SetDone(false);
    game::CProduct* egg = Lay(500, 300);
    Run(900);
    EXPECT_FALSE(tutorial->HasShownTip());
    Run(200);
    EXPECT_TRUE(tutorial->IsTipShown("product"));
    EXPECT_TRUE(egg->OnTap({500, 300}));
    EXPECT_TRUE(tutorial->GetStep("product")->IsDone());
    EXPECT_FALSE(tutorial->HasShownTip());
    EXPECT_EQ(depot->CountOf(kProductEgg), 1);
}

TEST_F(ProductTest, AProductCarriedOffByAFerretIgnoresTapsAndIsLost) {
    OpenField(0);
    game::CProduct* egg = Lay(500, 300);
    egg->FlyAway();
    EXPECT_TRUE(egg->IsCarried());
    // A carried egg lets the tap go on, unlike an egg in front of a full depot, which takes it and
    // returns true.
    EXPECT_FALSE(egg->OnTap({500, 300}));
    EXPECT_EQ(depot->CountOf(kProductEgg), 0);
    // No time is run after FlyAway: the loss counts at the theft, not when the egg is out of
    // sight.
    EXPECT_EQ(Lost(), 1);
    EXPECT_FALSE(OnGround(egg));
}

}  // namespace
