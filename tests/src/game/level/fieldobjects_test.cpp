// The small objects of the field on the shipped sample level: the petcoin drop item (its place,
// its pulse, the "key" tip, the collect), the flying coin's fade and zig-zag, the enemy arrow's
// fade, the balance's arrow, and the booster-active flags.
#include "animal_fixture.h"

#include "src/game/level/arrowpointer.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/depot.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/leveldata.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/core/random.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using level_test::IsLive;
using level_test::Shown;
using mwk::misc::CPoint2f;

// Runs the field's small objects frame by frame, at 16 ms a frame, and compares their size, alpha
// and place with times worked out from the frame count. Tests on this fixture call Open first and
// then work through its scene and view: some taps go through the view as a player's press, others
// straight to the object. Booster flags and the tutorial manager are reached through global
// functions and outlast a single test, so TearDown resets them. The plain BoosterFlags test has no
// fixture and expects to find the flags clear.
class FieldObjectsTest : public level_test::AnimalFieldTest {
protected:
    void TearDown() override {
        for (int k = 0; k <= game::kBoosterImmunity; ++k) game::SetBoosterActive(k, false);
        // GetExisting rather than GetInstance, so a test without tutorials does not create the
        // manager here. The tip goes before the base teardown because tests show tips on the
        // world's root.
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        AnimalFieldTest::TearDown();
    }
};

TEST(BoosterFlags, SixFlagsSetAndClearedEachOnItsOwn) {
    for (int k = 0; k <= game::kBoosterImmunity; ++k) EXPECT_FALSE(game::IsBoosterActive(k)) << k;
    game::SetBoosterActive(game::kBoosterJerrycan, true);
    // The whole mask is kept, so later comparisons also catch a stray bit in another kind's place.
    const std::uint32_t once = game::GetBoosterFlags();
    game::SetBoosterActive(game::kBoosterJerrycan, true);
    EXPECT_EQ(game::GetBoosterFlags(), once) << "setting a set flag changes nothing";
    game::SetBoosterActive(game::kBoosterTambourine, true);
    game::SetBoosterActive(game::kBoosterTambourine, false);
    EXPECT_TRUE(game::IsBoosterActive(game::kBoosterJerrycan)) << "clearing kind 3 leaves kind 1 set";
    EXPECT_FALSE(game::IsBoosterActive(game::kBoosterTambourine));
    // kBoosterNone and -1 lie outside the range the loop above walks; setting them must leave the
    // mask as it was.
    game::SetBoosterActive(game::kBoosterNone, true);
    game::SetBoosterActive(-1, true);
    EXPECT_EQ(game::GetBoosterFlags(), once) << "no seventh kind";
    game::SetBoosterActive(game::kBoosterJerrycan, false);
    EXPECT_EQ(game::GetBoosterFlags(), 0u);
}

TEST_F(FieldObjectsTest, ADropItemLiesAtItsPointPulsesEveryTwoAndAHalfSecondsAndATapTakesItToTheDepot) {
    ASSERT_TRUE(Open());
    game::CDropItem* item = game::CDropItem::Create(scene, {700, 900});
    ASSERT_NE(item, nullptr);
    qe::CImageObject* picture = item->GetPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetId(), qe::CSceneObject::Id("petcoin"));
    EXPECT_FLOAT_EQ(item->GetPosition().X, 700.0f);
    EXPECT_FLOAT_EQ(picture->GetPosition().Y, 900.0f);
    EXPECT_EQ(item->GetFlags(), 0) << "every scene flag cleared";
    EXPECT_EQ(picture->GetFlags(), 0);
    // Depth is the picture's bottom edge: with a height of 40 the item at y 900 would get Z 920.
    // Things lower on the field thus sort in front.
    EXPECT_FLOAT_EQ(item->GetZ(), 900.0f + picture->GetSize().Y / 2.0f);
    EXPECT_TRUE(Shown(item->FindChild(qe::CSceneObject::Id("fx"))));
    EXPECT_TRUE(item->IsPulsing());
    // Taken at rest, before the first frame, as the base for the pulse's factors.
    const CPoint2f size = picture->GetSize();

    // 250 ms up to 1.5 and alpha 0.8, 250 ms back, then a pause of 2 s; and again.
    Frames(1);
    // With the frame before, 16 frames or 256 ms: 6 ms past the peak. A linear way back gives a
    // factor near 1.488 and alpha near 0.805, which the tolerances allow.
    Frames(15);  // 256 ms
    EXPECT_NEAR(picture->GetSize().X, size.X * 1.5f, size.X * 0.05f);
    EXPECT_NEAR(picture->GetAlpha(), 0.8f, 0.02f);
    // 36 frames in all; the pulse ended at 500 ms, so in the pause the values must be exact.
    Frames(20);  // 576 ms
    EXPECT_FLOAT_EQ(picture->GetSize().X, size.X);
    EXPECT_FLOAT_EQ(picture->GetAlpha(), 1.0f);
    // 168 frames make 2688 ms. A cycle is 250 + 250 + 2000 = 2500 ms, so the second pulse is 188
    // ms old and still growing.
    Frames(122 + 10);  // about 2.7 s: the next pulse has begun
    EXPECT_GT(picture->GetSize().X, size.X);
    EXPECT_TRUE(item->IsPulsing());

    // A tap always collects: the picture reaches the depot in 100 ms and the item leaves.
    const qe::CScenePoint at{700, 900};
    EXPECT_TRUE(item->HitTest(at));
    EXPECT_FALSE(item->HitTest({700 + 40, 900})) << "outside the tap square";
    EXPECT_EQ(view->GetLevelData()->GetPetcoinsCollected(), 0);
    // The press takes view pixels, so the scene point is converted first; this checks the whole
    // way from the field press to the item.
    EXPECT_TRUE(view->HandleFieldPress(static_cast<int>(view->GetViewTransform().SceneToView({700, 900}).X),
                                       static_cast<int>(view->GetViewTransform().SceneToView({700, 900}).Y), "tap"));
    EXPECT_EQ(view->GetLevelData()->GetPetcoinsCollected(), 1);
    EXPECT_FALSE(item->IsPulsing());
    EXPECT_FLOAT_EQ(picture->GetAlpha(), 1.0f);
    EXPECT_TRUE(item->HasAnyFlag(qe::CSceneObject::FlagNoTap));
    // Called on the item directly, past the view; true means the tap is consumed although the
    // count stays at 1.
    EXPECT_TRUE(item->OnTap(at)) << "a second tap is taken and counts nothing";
    EXPECT_EQ(view->GetLevelData()->GetPetcoinsCollected(), 1);
    const int tapped = Now();
    // Twelve frames are 192 ms, enough for the 100 ms flight. The item and its picture are not
    // read after this, as the item has left the scene.
    ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, item); }, 12));
    EXPECT_GE(Now(), tapped + 100) << "after the 100 ms flight to the depot";
}

// A petcoin that fell just above the depot's roof line is drawn behind the depot, half
// hidden; a tap on it picks it up, and the depot in front does not take the tap.
TEST_F(FieldObjectsTest, APetcoinHalfBehindTheDepotIsPickedUpByATapOnIt) {
    ASSERT_TRUE(Open());
    game::CDepot* depot = view->GetDepot();
    ASSERT_NE(depot, nullptr);
    // The wait ends when both flags are clear.
    ASSERT_TRUE(FramesUntil([&] { return !depot->HasAnyFlag(qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden); }, 600))
        << "the depot landed and takes taps";
    // The depot's top edge above its position.
    const CPoint2f base = depot->GetPosition();
    const int x = static_cast<int>(base.X);
    int top = static_cast<int>(base.Y);
    // The walk upwards must start from a point that hits, or top would not end on the depot's
    // edge.
    ASSERT_TRUE(depot->HitTest({x, top}));
    while (depot->HitTest({x, top - 1})) --top;
    // Ten units below the edge, so the tap point lies on the depot and the coin alike: an edge at
    // 940 puts the coin at 950.
    const CPoint2f at{static_cast<float>(x), static_cast<float>(top + 10)};
    game::CDropItem* item = game::CDropItem::Create(scene, at);
    ASSERT_NE(item, nullptr);
    Frames(1);
    // The premise of the test: with the coin in front, the press would prove nothing about the
    // depot.
    ASSERT_LT(item->GetZ(), depot->GetZ()) << "drawn behind the depot";
    const CPoint2f tap = view->GetViewTransform().SceneToView(at);
    EXPECT_TRUE(view->HandleFieldPress(static_cast<int>(tap.X), static_cast<int>(tap.Y), "tap"));
    EXPECT_EQ(view->GetLevelData()->GetPetcoinsCollected(), 1);
    EXPECT_TRUE(item->IsCollected());
}

TEST_F(FieldObjectsTest, TheKeyTipShowsInMissionFiveWhenNoOtherTipIsOnScreenAndATapCompletesIt) {
    ASSERT_TRUE(Open(5, 1));
    window.window = &world.Root();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    game::TutorialStep* key = tutorial->GetStep("key");
    // The tutorial file marks steps as done, and a done step would keep its tip away; the same
    // goes for the other tip's step below.
    key->Reset();
    // Another tip on screen holds it back.
    game::CTutorialTip::Handle other = game::CTutorialTip::Create("catch_enemy");
    other->GetStep()->Reset();
    ASSERT_TRUE(other->ShowWindow(&world.Root(), 10, 10, true, false));
    game::CDropItem* item = game::CDropItem::Create(scene, {700, 900});
    ASSERT_NE(item, nullptr);
    Frames(2);
    EXPECT_FALSE(item->GetTip()->IsShown());
    other->Hide();
    // One frame is enough: the item keeps checking whether the screen is free, not just when it is
    // created.
    Frames(1);
    EXPECT_TRUE(item->GetTip()->IsShown());
    item->OnTap({700, 900});
    EXPECT_TRUE(key->IsDone()) << "the tap completes it";
    EXPECT_FALSE(item->GetTip()->IsShown());
}

TEST_F(FieldObjectsTest, TheKeyTipIsNotShownOutsideMissionFive) {
    ASSERT_TRUE(Open(4, 1));
    window.window = &world.Root();
    // Without the reset a done step could hide the tip, and the test would pass whatever the
    // mission.
    game::CTutorialManager::GetInstance()->GetStep("key")->Reset();
    game::CDropItem* item = game::CDropItem::Create(scene, {700, 900});
    ASSERT_NE(item, nullptr);
    Frames(3);
    EXPECT_FALSE(item->GetTip()->IsShown());
    EXPECT_FALSE(item->GetTip()->IsDone());
}

TEST_F(FieldObjectsTest, ACoinFadesInFliesAZigZagTurnsAndFadesOutThenLeaves) {
    ASSERT_TRUE(Open());
    // The values are drawn in this order. 1000 mod 720 is 280, less 360 gives a rotation of -80,
    // which is not zero, as the angle check below needs.
    mwk::core::CRandom::GetInstance().Script({1500, 1000});  // period 2500, rotation 1000 mod 720 - 360
    game::CCoinObject* coin = game::CCoinObject::Create(scene, {100, 100}, {1100, 100}, 600);
    ASSERT_NE(coin, nullptr);
    EXPECT_FLOAT_EQ(coin->GetDepthOffset(), 1000.0f);
    const int start = Now();
    // Counts from start, not from the previous wait: until(250) stops at the first frame at or
    // past 250 ms, here 256.
    const auto until = [&](int ms) { ASSERT_TRUE(FramesUntil([&] { return Now() >= start + ms; }, 100)); };
    until(48);
    // 48 of 100 ms gives about 0.48.
    EXPECT_GT(coin->GetAlpha(), 0.3f);
    EXPECT_LT(coin->GetAlpha(), 0.7f) << "fading in over the first 100 ms";
    until(250);
    EXPECT_FLOAT_EQ(coin->GetAlpha(), 1.0f);
    // Both ends of the flight are at y 100, so another height can come only from the zig-zag.
    EXPECT_NE(coin->GetPosition().Y, 100.0f) << "off the straight line";
    EXPECT_NE(coin->GetAngle(), 0.0f);
    until(496);
    // At 496 ms 104 of the last 200 ms remain, about 0.52.
    EXPECT_LT(coin->GetAlpha(), 0.6f);
    EXPECT_GT(coin->GetAlpha(), 0.4f) << "fading out over the last 200 ms";
    ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, coin); }, 20)) << "gone at the end";
    EXPECT_GE(Now(), start + 600);
}

TEST_F(FieldObjectsTest, TheArrowHoldsTwoSecondsThenFadesOutUnlessShownForGoodOrHidden) {
    ASSERT_TRUE(Open());
    auto* arrow = dynamic_cast<game::CArrowPointer*>(scene->FindObject(qe::CSceneObject::Id("enemy_arrow")));
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(arrow->GetImage(), nullptr);
    EXPECT_FLOAT_EQ(arrow->GetSize().X, arrow->GetImage()->GetInitialSize().X) << "the image's own size";

    arrow->Show(true);
    EXPECT_TRUE(arrow->IsShown());
    Frames(120);  // 1920 ms
    // An alpha of -1 is how the arrow reads while no fade has touched it.
    EXPECT_FLOAT_EQ(arrow->GetAlpha(), -1.0f) << "held at full";
    // 183 frames, 2928 ms: some 900 ms after the hold, about midway through the fade.
    Frames(63);  // 3 s
    EXPECT_GT(arrow->GetAlpha(), 0.3f);
    EXPECT_LT(arrow->GetAlpha(), 0.7f);
    Frames(70);
    EXPECT_FLOAT_EQ(arrow->GetAlpha(), 0.0f);
    EXPECT_FALSE(arrow->IsFading());
    // The fade ends in alpha 0 without hiding the arrow, so IsShown does not tell whether it can
    // be seen.
    EXPECT_TRUE(arrow->IsShown()) << "stays, invisible";

    // A new show cancels a running fade; without fading it stays.
    arrow->Show(true);
    // 2080 ms, just past the hold, so the next Show meets a fade that has already begun.
    Frames(130);
    arrow->Show(false);
    EXPECT_FALSE(arrow->IsFading());
    // 3200 ms, longer than the hold; a fade still pending would have lowered the alpha by now.
    Frames(200);
    EXPECT_FLOAT_EQ(arrow->GetAlpha(), -1.0f);
    arrow->Show(true);
    // Hidden within the hold: the pending fade must be dropped along with the arrow.
    arrow->Hide();
    EXPECT_FALSE(arrow->IsShown());
    EXPECT_FALSE(arrow->IsFading());
}

TEST_F(FieldObjectsTest, TheBalanceFindsItsArrowOnceAndACopyKeepsIt) {
    ASSERT_TRUE(Open());
    game::CBalance* balance = game::CBalance::Get(scene);
    ASSERT_NE(balance, nullptr);
    qe::CImageObject* arrow = balance->GetArrow();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->GetId(), qe::CSceneObject::Id("balance_arrow"));
    // The clone is the caller's to delete, hence the unique_ptr.
    std::unique_ptr<qe::CSceneObject> copy(balance->Clone());
    // The copy returns the original's arrow, not one looked up anew among its own children.
    EXPECT_EQ(static_cast<game::CBalance*>(copy.get())->GetArrow(), arrow) << "the cached pointer";
}

}  // namespace
