// The field object bases and the animals on the shipped sample level: depth and drop of a
// game object, the direction table, the arrival from the sky (at once and with the growing
// shadow), walking over the grass area with its path test, protection and the fly-away; the
// landed chicken's walking picture in the CPU read-back.
#include "animal_fixture.h"

#include "gui_test_kit.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/bear.h"
#include "src/game/level/cat.h"
#include "src/game/level/playfield.h"
#include "src/game/level/gameobject.h"
#include "src/game/level/pet.h"
#include "src/game/level/productionpet.h"

#include "engine/core/random.h"
#include "qe/imageobject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using level_test::AnimalFieldTest;
using level_test::IsLive;
using level_test::Shown;
using mwk::misc::CPoint2f;

// The shipped level's field: x 883 to 2803 of its 3686-wide scene (the scene's work area).
const game::FieldSpan kShippedField{883.0f, 2803.0f};

// Returns null when the group has no child of that id or the child is not an image, so tests
// assert on the result before they use it.
qe::CImageObject* Child(qe::CGroupObject& group, const std::string& id) {
    return dynamic_cast<qe::CImageObject*>(group.FindChild(qe::CSceneObject::Id(id.c_str())));
}

// A field object made in code with one picture, so that it has a position.
game::CGameObject* MakeObject(qe::CScene* scene, float x, float y) {
    // The caller owns the object until the scene takes it through AddObject. A test that never
    // adds it has to hold it itself, as the clone test does with a unique_ptr.
    auto* object = new game::CGameObject(scene);
    auto* picture = new qe::CImageObject(scene);
    picture->SetSize(64, 64);
    object->AddChild(picture);
    object->SetPosition(x, y);
    return object;
}

// Scene y grows downward, so an offset of (0, -10) is "_up" and (0, 10) is "_down". The index is
// checked together with the suffix table, because the two have to stay in the same order for the
// right picture to be shown.
TEST(PetDirection, EachOffsetGivesItsPictureIndex) {
    struct Case {
        float dx, dy;
        int index;
        const char* suffix;
    };
    // Close to pi/8 (0.392699 rad), the border between the "right" sector and its two diagonals.
    // The cases below step 0.01 rad to each side: 0.3827 is still "_right", while 0.4027 is
    // already "_up_right", or "_down_right" with a positive sine.
    const float a = 0.3926875f;  // the first threshold
    const Case cases[] = {
            {0, -10, 0, "_up"},          {0, 10, 1, "_down"},        {-10, 0, 2, "_left"},
            {10, 0, 3, "_right"},        {-10, -10, 4, "_up_left"},  {10, -10, 5, "_up_right"},
            {-10, 10, 6, "_down_left"},  {10, 10, 7, "_down_right"}, {std::cos(a - 0.01f), -std::sin(a - 0.01f), 3, "_right"},
            {std::cos(a + 0.01f), -std::sin(a + 0.01f), 5, "_up_right"},
            {std::cos(a + 0.01f), std::sin(a + 0.01f), 7, "_down_right"},
            {0, 0, 2, "_left"},  // no offset: the table's last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(game::CPet::DirectionOf(c.dx, c.dy), c.index) << c.dx << ", " << c.dy;
        EXPECT_STREQ(game::CPet::kDirectionSuffixes[c.index], c.suffix);
    }
}

// Depth is 100 plus y for a placed or landed object, and 100 plus the scene height for a falling
// one. The test takes one object through placed, falling and landed beside a second one that stays
// put.
TEST_F(AnimalFieldTest, AGameObjectDropsInFrontOfTheStandingAndFallsBackIntoOrderByY) {
    ASSERT_TRUE(Open());
    std::int32_t w = 0, h = 0;
    scene->GetSize(w, h);

    game::CGameObject* standing = MakeObject(scene, 500, 900);
    game::CGameObject* dropped = MakeObject(scene, 700, 300);
    scene->AddObject(standing);
    scene->AddObject(dropped);
    // AddObject only queues the insert. The frame brings both objects into the scene and gives
    // them their depth, 1000 for y 900 and 400 for y 300.
    Frames(1);
    EXPECT_EQ(dropped->GetDropState(), game::CGameObject::kPlaced);
    EXPECT_FALSE(dropped->IsLanded()) << "placed, never dropped";
    EXPECT_FLOAT_EQ(standing->GetZ(), 100.0f + 900.0f);
    EXPECT_LT(dropped->GetZ(), standing->GetZ()) << "higher up is further back";

    dropped->StartDrop();
    Frames(3);
    EXPECT_EQ(dropped->GetDropState(), game::CGameObject::kFalling);
    EXPECT_FALSE(dropped->IsLanded());
    EXPECT_FLOAT_EQ(dropped->GetZ(), 100.0f + static_cast<float>(h)) << "in front of everything while falling";
    // By y alone this place would give 100 + 1300 = 1400. The depth has to stay at the falling
    // value, so it must not be worked out from y before the landing.
    dropped->MoveTo(700, 1300);
    Frames(1);
    EXPECT_FLOAT_EQ(dropped->GetZ(), 100.0f + static_cast<float>(h)) << "the fall keeps it in front wherever it is";

    // Set up before the landing so that it catches the sound. It stays in use to the end of the
    // test, where the total must still be the single play of the first landing.
    gui_test::SoundRecorder sounds;
    sounds.add("house_landing");
    dropped->MoveTo(700, 300);
    // The landing is called directly instead of waiting for a fall to end. The state and the sound
    // follow from the call, and the frame after it restores the depth by y.
    dropped->OnLanded();
    Frames(1);
    EXPECT_TRUE(dropped->IsLanded());
    EXPECT_EQ(sounds.plays("house_landing"), 1);
    EXPECT_FLOAT_EQ(dropped->GetZ(), 400.0f) << "back in order by y";
    const auto& live = scene->GetLiveObjects();
    // The live list runs from front to back here: the standing object at depth 1000 comes before
    // the dropped one at 400.
    EXPECT_LT(std::find(live.begin(), live.end(), standing) - live.begin(),
              std::find(live.begin(), live.end(), dropped) - live.begin())
            << "the lower object is drawn after (in front of) the higher one";

    // Without a landing sound the state changes and nothing plays.
    game::CGameObject* quiet = MakeObject(scene, 100, 600);
    scene->AddObject(quiet);
    quiet->SetLandingSound("");
    // No frame runs between these calls: StartDrop and OnLanded change the state at once, even for
    // an object whose insert is still queued.
    quiet->StartDrop();
    quiet->OnLanded();
    EXPECT_TRUE(quiet->IsLanded());
    EXPECT_EQ(sounds.totalPlays(), 1);
}

TEST_F(AnimalFieldTest, ACloneStartsWithTheDefaultsWhateverItsPrototypeChanged) {
    ASSERT_TRUE(Open());
    // Neither the prototype nor its clone is added to the scene, so each is owned by a unique_ptr
    // in the test.
    std::unique_ptr<game::CGameObject> prototype(MakeObject(scene, 10, 20));
    // Every value set here differs from the default expected of the clone below. If Clone copied
    // one of them, the matching check would fail.
    prototype->SetDepthOffset(7);
    prototype->SetAutoDepth(false);
    prototype->SetFallSpeed(1.5f);
    prototype->SetLandingSound("pet_landing");
    prototype->StartDrop();
    std::unique_ptr<qe::CSceneObject> made(prototype->Clone());
    auto* clone = dynamic_cast<game::CGameObject*>(made.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_FLOAT_EQ(clone->GetDepthOffset(), 100.0f);
    EXPECT_TRUE(clone->IsAutoDepth());
    EXPECT_FLOAT_EQ(clone->GetFallSpeed(), 1.0f);
    EXPECT_STREQ(clone->GetLandingSound().c_str(), "house_landing");
    EXPECT_EQ(clone->GetDropState(), game::CGameObject::kPlaced);
    EXPECT_EQ(clone->GetChildren().size(), 1u) << "the group and its children are copied";
    EXPECT_EQ(clone->GetPosition().Y, 20.0f);
}

// Counts its deletions.
struct Counted : game::CGameObject {
    // Not owned. The counter has to outlive the object, because the destructor writes to it.
    int* deaths;
    Counted(qe::CScene* scene, int* d) : CGameObject(scene), deaths(d) {}
    ~Counted() override { ++*deaths; }
};

TEST_F(AnimalFieldTest, AnObjectLeavingBeforeItsInsertIsStillDeletedOnce) {
    ASSERT_TRUE(Open());
    int deaths = 0;
    auto* early = new Counted(scene, &deaths);
    scene->AddObject(early);
    // Both calls come before the first frame, while the insert is still queued. The second one
    // must not lead to another deletion, which would raise the count to 2.
    early->RemoveFromScene();
    early->RemoveFromScene();
    Frames(2);
    EXPECT_EQ(deaths, 1) << "a queued insert that leaves is deleted, once";
    auto* live = new Counted(scene, &deaths);
    scene->AddObject(live);
    // This frame carries out the insert, so the removal below acts on a live object, the other
    // path to deletion. The count runs on from the first object, hence 2.
    Frames(1);
    live->RemoveFromScene();
    Frames(1);
    EXPECT_EQ(deaths, 2);
}

TEST_F(AnimalFieldTest, AChickenDroppedAtAPointLandsThereAndWalksShowingItsDirectionInTheReadBack) {
    ASSERT_TRUE(Open());
    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    // The landing point is the area's corner plus the two draws scripted below: 969 + 450 = 1419
    // and 520 + 280 = 800. If the shipped area moves, the expected positions in this test and in
    // the walk tests move with it.
    EXPECT_FLOAT_EQ(area->GetLeft(), 969.0f);
    EXPECT_FLOAT_EQ(area->GetTop(), 520.0f);
    // The production delay, then the landing point (1419, 800) of the area.
    mwk::core::CRandom::GetInstance().Script({10, 450, 280});
    game::CProductionPet* hen = game::CreateProductionPet(scene, 0);
    ASSERT_NE(hen, nullptr);
    hen->StartDropAtOnce();
    qe::CImageObject* shadow = Child(*hen, "chicken_shadow");
    qe::CImageObject* pic = Child(*hen, "chicken_pic");
    ASSERT_TRUE(shadow && pic);
    // While the animal arrives, its current image is the shadow on the ground. The falling picture
    // is a separate child with its own position.
    EXPECT_EQ(hen->GetCurrentImage(), shadow);
    EXPECT_EQ(shadow->GetPosition().X, 1419.0f);
    EXPECT_EQ(shadow->GetPosition().Y, 800.0f);
    EXPECT_EQ(shadow->GetSize().X, 96.0f) << "at once: the shadow at full size";
    EXPECT_EQ(hen->GetDropState(), game::CGameObject::kFalling) << "falling at once";
    EXPECT_EQ(view->GetArrivingAnimals().count(hen), 1u);
    EXPECT_TRUE(Shown(pic));
    EXPECT_EQ(pic->GetPosition().Y, -96.0f) << "the picture starts above the field";

    // Counts the landing effects that are both live and shown. The caller compares two counts, so
    // effects already on the field do not matter.
    const auto dust = [&] {
        int n = 0;
        for (const qe::CSceneObject* o : scene->GetLiveObjects())
            n += o->GetId() == qe::CSceneObject::Id("landing_effect") && Shown(o);
        return n;
    };
    const int dustBefore = dust();
    ASSERT_TRUE(FramesUntil([&] { return hen->HasLanded(); }, 200));
    EXPECT_TRUE(hen->IsLanded());
    // Objects enter the live list on a frame and not when they are added, so the dust is counted
    // one frame after the landing.
    Frames(1);
    EXPECT_EQ(dust(), dustBefore + 1) << "the landing raises dust";
    // Landing moves the animal from the view's arriving set to its production set.
    EXPECT_EQ(view->GetArrivingAnimals().count(hen), 0u);
    EXPECT_EQ(view->GetProductionPets().count(hen), 1u);
    EXPECT_TRUE(hen->IsProducing());
    EXPECT_FALSE(Shown(shadow));
    EXPECT_FALSE(Shown(pic));
    EXPECT_EQ(hen->GetWalkStart().X, 1419.0f) << "landed where the shadow lay";
    // The walk starts a quarter of the 96-unit size above the shadow: 800 - 24 = 776.
    EXPECT_EQ(hen->GetWalkStart().Y, 800.0f - 96.0f / 4.0f);

    Frames(3);
    qe::CImageObject* walking = hen->GetCurrentImage();
    ASSERT_NE(walking, nullptr);
    // The hen is asked for its direction instead of being expected to take a certain one. The
    // pixel check below then works for any of the eight.
    const int direction = hen->GetDirection();
    EXPECT_EQ(walking, hen->GetDirectionImage(direction));
    EXPECT_TRUE(Shown(walking));
    EXPECT_NE(walking->GetImage(), nullptr) << "the picture is loaded";
    EXPECT_TRUE(Shown(hen));

    // Each walking picture has a square of its own colour; the read-back shows only this one.
    const std::uint32_t marks[8] = {0xFF0000, 0x00A0FF, 0x00C000, 0xC000C0, 0xFF8000, 0x0000FF, 0x808000, 0x00C0C0};
    const compat::d3d9::testing::Image image = Draw();
    ASSERT_FALSE(image.pixels.empty());
    int counts[8] = {};
    // The mask drops the alpha byte, so a pixel counts when its red, green and blue match a mark
    // exactly.
    for (std::uint32_t p : image.pixels)
        for (int d = 0; d < 8; ++d) counts[d] += (p & 0xFFFFFF) == marks[d];
    // The two limits leave a gap: the shown picture needs at least 16 pixels of its mark, while up
    // to 3 stray matches are accepted for each of the others.
    for (int d = 0; d < 8; ++d) {
        SCOPED_TRACE(game::CPet::kDirectionSuffixes[d]);
        if (d == direction)
            EXPECT_GE(counts[d], 16) << "the walking direction's picture is drawn";
        else
            EXPECT_LT(counts[d], 4) << "no other direction's picture is drawn";
    }
}

TEST_F(AnimalFieldTest, AnEnemyShadowGrowsForTwoSecondsBeforeTheFall) {
    ASSERT_TRUE(Open());
    mwk::core::CRandom::GetInstance().Script({850});  // 850 mod 3: the second fall position (1843, 700)
    auto* bear = dynamic_cast<game::CBear*>(scene->CreateObject(qe::CSceneObject::Id("bear")));
    ASSERT_NE(bear, nullptr);
    // The bear is made by its scene id and not through CreateProductionPet, so the test gives it
    // its record itself before it enters the scene.
    bear->SetConfig(game::CGameConstants::GetInstance().GetPetConfig(game::CPet::kBear));
    scene->AddObject(bear);
    bear->StartDrop();
    qe::CImageObject* shadow = Child(*bear, "bear_shadow");
    ASSERT_NE(shadow, nullptr);
    Frames(62);  // about a second
    EXPECT_EQ(bear->GetDropState(), game::CGameObject::kPlaced) << "still growing";
    EXPECT_GT(shadow->GetSize().X, 96.0f * 0.5f);
    EXPECT_LT(shadow->GetSize().X, 96.0f);
    EXPECT_EQ(view->GetArrivingAnimals().count(bear), 1u);
    // 62 + 70 = 132 frames of 16 ms are about 2.1 s, just past the two seconds of growth.
    Frames(70);
    // Only "no longer placed" is asked for, so the check holds whether the bear is still falling
    // or already down.
    EXPECT_NE(bear->GetDropState(), game::CGameObject::kPlaced) << "falling after 2 s";
    EXPECT_FLOAT_EQ(shadow->GetSize().X, 96.0f);
    ASSERT_TRUE(FramesUntil([&] { return bear->IsLanded(); }, 200));
    EXPECT_EQ(view->GetEnemies().count(bear), 1u) << "registered on landing";
    EXPECT_EQ(bear->GetPosition().X, 1843.0f);
}

TEST_F(AnimalFieldTest, AWalkTargetPassesThePathTestOrTheFifteenthIsTaken) {
    ASSERT_TRUE(Open());
    game::CProductionPet* hen = game::CreateProductionPet(scene, 0);
    ASSERT_NE(hen, nullptr);
    mwk::core::CRandom& random = mwk::core::CRandom::GetInstance();

    // Inside the area: the first target's path is clear.
    hen->SetPosition(1819, 850);
    // One draw for each axis, added to the area's corner: 969 + 850 = 1819 and 520 + 130 = 650.
    // The path from (1819, 850) runs straight up inside the area, so the first try is taken.
    random.Script({850, 130});
    hen->ChooseWalkTarget();
    EXPECT_EQ(hen->GetWalkTarget().X, 1819.0f);
    EXPECT_EQ(hen->GetWalkTarget().Y, 650.0f);
    EXPECT_TRUE(hen->IsWalking());

    // Far above the area every path starts outside it: the fifteenth target is walked to.
    hen->SetPosition(10, 10);
    // Fifteen pairs, one for each try. The last pair gives 969 + 1600 = 2569 and 520 + 650 = 1170,
    // a target no earlier pair produces, so the checks show that all fifteen were drawn. The limit
    // is what ends the search for an animal standing outside the area.
    std::initializer_list<std::uint32_t> draws = {100, 100, 200, 200, 300, 300, 400, 400, 500, 500,
                                                  600, 600, 700, 100, 800, 200, 900, 300, 1000, 400,
                                                  1100, 500, 1200, 600, 1300, 100, 1400, 200, 1600, 650};
    random.Script(draws);
    hen->ChooseWalkTarget();
    EXPECT_EQ(hen->GetWalkTarget().X, 2569.0f);
    EXPECT_EQ(hen->GetWalkTarget().Y, 1170.0f);
    EXPECT_EQ(hen->GetWalkStart().X, 10.0f);

    // A bee never wanders; a chicken stops when told.
    game::CProductionPet* bee = game::CreateProductionPet(scene, game::CPet::kBee);
    ASSERT_NE(bee, nullptr);
    // Wandering is switched on and a walk asked for directly, so the bee's standing still comes
    // from its kind and not from the switch.
    bee->SetWandering(true);
    bee->Wander();
    EXPECT_FALSE(bee->IsWalking());
    hen->SetWandering(false);
    EXPECT_FALSE(hen->IsWalking());
    // Switching wandering back on starts a new walk at once, without a frame. The target kept
    // below is therefore read after this call.
    hen->SetWandering(true);
    EXPECT_TRUE(hen->IsWalking());

    // A new speed applies to the walk under way: same target, the record's speed scaled.
    const CPoint2f target = hen->GetWalkTarget();
    hen->ScaleWalkSpeed(0.5f);
    EXPECT_FLOAT_EQ(hen->GetWalkSpeed(), hen->GetSpeed() * 0.5f);
    EXPECT_TRUE(hen->IsWalking());
    EXPECT_EQ(hen->GetWalkTarget().X, target.X);
    EXPECT_EQ(hen->GetWalkTarget().Y, target.Y);
}

TEST_F(AnimalFieldTest, ProtectionTintsProductionAnimalsAndEndsTheirAttackability) {
    ASSERT_TRUE(Open());
    game::CProductionPet* hen = game::CreateProductionPet(scene, 0);
    game::CProductionPet* bee = game::CreateProductionPet(scene, game::CPet::kBee);
    auto* cat = dynamic_cast<game::CCat*>(scene->CreateObject(qe::CSceneObject::Id("cat")));
    ASSERT_TRUE(hen && bee && cat);
    cat->SetConfig(game::CGameConstants::GetInstance().GetPetConfig(game::CPet::kCat));
    scene->AddObject(cat);
    EXPECT_TRUE(hen->IsAttackable()) << "from the record";
    // Colours are read from the current picture, so each animal is given one first. "_down" also
    // differs from the "_right" picture that the walk below brings up.
    for (game::CPet* animal : {static_cast<game::CPet*>(hen), static_cast<game::CPet*>(bee), static_cast<game::CPet*>(cat)})
        animal->ShowImageNamed("_down");
    // Kept from before Protect, so that the cat is compared with its own earlier colour and not
    // with a fixed one.
    const mwk::misc::CColor catColour = cat->GetCurrentImage()->GetColor();

    hen->Protect();
    bee->Protect();
    cat->Protect();
    EXPECT_EQ(hen->GetCurrentImage()->GetColor(), mwk::misc::CColor(255, 0, 0, 255));
    EXPECT_EQ(bee->GetCurrentImage()->GetColor(), mwk::misc::CColor(255, 0, 0, 127)) << "a bee stays half transparent";
    EXPECT_EQ(cat->GetCurrentImage()->GetColor(), catColour) << "only production animals are tinted";
    EXPECT_TRUE(hen->IsProtected());
    EXPECT_FALSE(hen->IsAttackable());
    // The tint follows the animal to its next picture.
    hen->SetPosition(1000, 850);
    // The offset is (500, 0), direction index 3, so the hen changes to its "_right" picture, which
    // was not showing when Protect was called.
    hen->WalkTo(1500, 850);
    EXPECT_EQ(hen->GetCurrentImage(), Child(*hen, "chicken_right"));
    EXPECT_EQ(hen->GetCurrentImage()->GetColor(), mwk::misc::CColor(255, 0, 0, 255));
}

TEST_F(AnimalFieldTest, AFlyingAnimalLeavesToTheSideItStandsOnShrinksTurnsAndVanishes) {
    ASSERT_TRUE(Open());
    mwk::core::CRandom& random = mwk::core::CRandom::GetInstance();
    random.Script({10, 1400, 280});  // lands at (2369, 800 - 24)
    game::CProductionPet* hen = game::CreateProductionPet(scene, 0);
    ASSERT_NE(hen, nullptr);
    hen->StartDropAtOnce();
    ASSERT_TRUE(FramesUntil([&] { return hen->HasLanded(); }, 200));
    // A wandering hen could walk off and use up scripted draws. Stopping it and fixing its place
    // make the flight's start known.
    hen->SetWandering(false);
    hen->SetPosition(2369, 776);
    ASSERT_TRUE(hen->IsAttackable());

    const game::FieldSpan field = kShippedField;
    const int w = static_cast<int>(field.Width());
    // The field is 1920 wide with its middle at 1843, so the top of the flight lies at 1843 + 320
    // + 70 = 2233 and y 45.
    random.Script({70, 5});  // r = w / 6 + 70, top y = 100 - 55
    hen->FlyAway();
    EXPECT_FALSE(hen->IsAttackable());
    EXPECT_EQ(view->GetProductionPets().count(hen), 0u) << "unregistered at once";
    EXPECT_EQ(hen->GetCurrentImage(), Child(*hen, "chicken_pic"));
    // Taken after FlyAway has switched to the flight picture, so the later comparison measures the
    // shrinking and not the change of picture.
    const float size0 = hen->GetSize().X;
    const int total = game::CGameConstants::GetInstance().attacked_pet_anim_time;
    ASSERT_GT(total, 100);
    // Half the flight in 16 ms frames, which is where it tops. The integer divisions can stop
    // slightly early, and the margins of 40 below allow for that.
    Frames(total / 2 / 16);
    EXPECT_NEAR(hen->GetPosition().X, field.Middle() + static_cast<float>(w / 6 + 70), 40.0f)
            << "the right side for an animal on the right";
    EXPECT_NEAR(hen->GetPosition().Y, 45.0f, 40.0f);
    EXPECT_LT(hen->GetSize().X, size0);
    EXPECT_NE(hen->GetAngle(), 0.0f);
    // The scene deletes an object that has left it, so nothing may read the hen once this wait has
    // succeeded; only the pointer is looked up.
    ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, hen); }, total / 16 + 20)) << "vanished at the end";
}

// The scene reaches past the field to fill wide screens; a flight is measured on the field, so
// it looks as it did when the scene was the field: its top a sixth to a quarter of the field's
// width from the field's middle, on the animal's side, whatever the draw.
TEST_F(AnimalFieldTest, AFlightTopsASixthToAQuarterOfTheFieldFromItsMiddleOnTheAnimalsSide) {
    ASSERT_TRUE(Open());
    const game::FieldSpan field = kShippedField;
    std::int32_t sceneWidth = 0, sceneHeight = 0;
    scene->GetSize(sceneWidth, sceneHeight);
    // With equal widths the test could not tell a flight measured on the field from one measured
    // on the scene. As shipped, a sixth of the scene is about 614, beyond the 520 allowed below.
    ASSERT_LT(field.Width(), static_cast<float>(sceneWidth)) << "the shipped field is narrower than its scene";
    const int total = game::CGameConstants::GetInstance().attacked_pet_anim_time;
    ASSERT_GT(total, 100);
    struct Case {
        float x;             // where the animal stands
        std::uint32_t draw;  // the random draw of the distance
    };
    // One place on each side of the middle at 1843, each with the smallest draw and with one far
    // larger than the range, which must still be brought within a quarter of the width.
    const Case cases[] = {{1100.0f, 0}, {1100.0f, 100000}, {2600.0f, 0}, {2600.0f, 100000}};
    for (const Case& c : cases) {
        game::CProductionPet* hen = game::CreateProductionPet(scene, 0);
        ASSERT_NE(hen, nullptr);
        hen->StartDropAtOnce();
        ASSERT_TRUE(FramesUntil([&] { return hen->HasLanded(); }, 200));
        hen->SetWandering(false);
        hen->SetPosition(c.x, 800);
        // Scripted only after the landing and with wandering off, so that the arrival and the
        // walking do not use up the flight's draws.
        mwk::core::CRandom::GetInstance().Script({c.draw, 5});
        hen->FlyAway();
        Frames(total / 2 / 16);
        const float away = hen->GetPosition().X - field.Middle();
        const std::string where = "standing at " + std::to_string(c.x) + ", draw " + std::to_string(c.draw);
        EXPECT_EQ(away > 0, c.x > field.Middle()) << where << ": flew to the other side";
        // For the 1920-wide field the band is 320 to 480, widened by 40 on each side to 280 to
        // 520.
        EXPECT_GE(std::fabs(away), field.Width() / 6 - 40) << where;
        EXPECT_LE(std::fabs(away), field.Width() / 4 + 40) << where << ": flew out toward the fences";
        ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, hen); }, total / 16 + 20)) << where;
    }
}

TEST_F(AnimalFieldTest, AFlyAwayWithoutATimeStillEnds) {
    ASSERT_TRUE(Open());
    game::CGameConstants& constants = game::CGameConstants::GetInstance();
    // The constants are one shared instance, so the changed time would carry over into later tests
    // unless it is put back.
    const int saved = constants.attacked_pet_anim_time;
    constants.attacked_pet_anim_time = 0;
    game::CProductionPet* hen = game::CreateProductionPet(scene, 0);
    ASSERT_NE(hen, nullptr);
    hen->SetPosition(400, 700);
    Frames(1);
    hen->FlyAway();
    // The result is kept so that the constant is restored before the check. Ten frames are enough,
    // as a flight of zero length has nothing to play.
    const bool gone = FramesUntil([&] { return !IsLive(scene, hen); }, 10);
    constants.attacked_pet_anim_time = saved;
    EXPECT_TRUE(gone);
}

}  // namespace
