// Dogs, cats and the level's shared behaviours on the shipped sample level: the dog's chase and
// fight, the cat's fetch, the bears' scaring, the ferrets' and cats' choice of a product, the
// pairing of dogs with enemies and the petcoin drop of a laid product.
#include "animal_fixture.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/bear.h"
#include "src/game/level/cat.h"
#include "src/game/level/depot.h"
#include "src/game/level/dog.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/ferret.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/core/random.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>

namespace {

using level_test::IsLive;
using level_test::Shown;
using mwk::misc::CPoint2f;

// Puts animals and products at exact points of a real level and checks how the level's behaviours
// make them act on each other. A test opens the level, lands its animals, then either runs frames
// or calls one behaviour of the view directly, and reads states, targets and counters back. Random
// draws are scripted just before the step that uses them, so the order of script and step matters.
// Land leaves dogs and cats stopped, and they must be set wandering again before they accept an
// enemy or a product.
class DogCatTest : public level_test::AnimalFieldTest {
protected:
    bool Open(int mission = 1, int level = 1) {
        if (!AnimalFieldTest::Open(mission, level)) return false;
        // The "key" step also has a say in the petcoin drop, so the test of that drop sets it
        // again for each case.
        for (const char* name : {"bear", "ferret", "catch_enemy", "caged_enemy", "depot_enemy", "depot1", "key"})
            game::CTutorialManager::GetInstance()->GetStep(name)->SetDone(true);
        view->GetDepot()->Init(&window, 1, 1);
        return true;
    }
    void TearDown() override {
        // GetExisting can give null, hence the check; the tip is released before the base fixture
        // takes the level down.
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        AnimalFieldTest::TearDown();
    }
    // Brings an animal through its whole drop and then moves it to `at`. It returns the concrete
    // type, or null after recording a failure, so callers still check the pointer before using it.
    template <class T>
    T* Land(T* animal, CPoint2f at) {
        EXPECT_NE(animal, nullptr);
        if (!animal) return nullptr;
        // The level's own behaviours wait while the animal lands (as under a tip); a dog or a cat
        // then stands still until the test lets it go.
        window.tip = true;
        // Scripted before the drop starts, so that the drop does not depend on a random draw.
        mwk::core::CRandom::GetInstance().Script({0});
        animal->StartDropAtOnce();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result cannot do.
        EXPECT_TRUE(FramesUntil([&] { return animal->HasLanded(); }, 400));
        window.tip = false;
        // Bears and ferrets are not stopped here, so they may leave their point while later
        // animals land.
        if (animal->GetKind() == game::CPet::kDog || animal->GetKind() == game::CPet::kCat) animal->SetWandering(false);
        // Last, because the drop ends where it likes and not at `at`.
        Place(animal, at);
        return animal;
    }
    // Standing still at the point.
    static void Place(game::CPet* animal, CPoint2f at) {
        // The walk is dropped before the move; otherwise its remaining course could carry the
        // animal off the point.
        animal->CancelWalk();
        animal->SetPosition(at.X, at.Y);
    }
    // Creates a product and puts it among the ground products, where ferrets and cats look for
    // one. Null when creation fails.
    game::CProduct* Lay(int kind, CPoint2f at) {
        game::CProduct* product = game::CProduct::Create(scene, kind, at);
        if (product) product->PlaceOnGround();
        return product;
    }
    int Stat(int counter) const { return view->GetLevelData()->GetStatCounter(counter); }
};

TEST_F(DogCatTest, ADogChasesAnEnemyFightsItAtReachCatchesItAtOnceAndIsIdleAfterTheFight) {
    ASSERT_TRUE(Open());
    game::CDog* dog = game::CreateDog(scene);
    ASSERT_NE(dog, nullptr);
    const game::DogConfig* record = dog->GetDogConfig();
    ASSERT_NE(record, nullptr);
    mwk::core::CRandom::GetInstance().Script({0});
    dog->StartDropAtOnce();
    EXPECT_EQ(dog->GetState(), game::CDog::kStateArriving);
    ASSERT_TRUE(FramesUntil([&] { return dog->HasLanded(); }, 400));
    EXPECT_EQ(dog->GetState(), game::CDog::kStateIdle);
    EXPECT_TRUE(dog->IsAutoDepth());
    EXPECT_TRUE(dog->IsWalking()) << "wandering";

    EXPECT_FALSE(dog->Attack(nullptr));
    // Stopped first to show that Attack refuses a dog that is not wandering; the same call
    // succeeds once wandering is back on.
    dog->SetWandering(false);
    game::CBear* bear = Land(game::CreateBear(scene), {1400, 800});
    ASSERT_NE(bear, nullptr);
    Place(dog, {700, 800});
    EXPECT_FALSE(dog->Attack(bear)) << "a stopped dog does not attack";
    dog->SetWandering(true);
    ASSERT_TRUE(dog->Attack(bear));
    EXPECT_EQ(dog->GetState(), game::CDog::kStateChasing);
    EXPECT_EQ(dog->GetTargetEnemy(), bear);
    EXPECT_FLOAT_EQ(dog->GetWalkSpeed(), record->attack_speed);
    // The animation quickens in the ratio of the two speeds: an attack speed of 300 against a
    // walking speed of 100 would play it at 3.
    EXPECT_FLOAT_EQ(dog->GetAnimationSpeed(), record->attack_speed / record->speed);
    EXPECT_FALSE(dog->Attack(bear)) << "one target at a time";

    // The bear moves on: the dog aims again once the re-aim time is over.
    const int aimed = dog->GetLastReaim();
    bear->CancelWalk();
    // The time is in seconds and a frame counts as 16 ms. A time of 0.5 gives 500 / 16 = 31
    // frames, and 3 more make sure it has run out.
    Frames(static_cast<int>(record->retrack_time * 1000) / 16 + 3);
    EXPECT_GT(dog->GetLastReaim(), aimed);
    // The aim times are in milliseconds; this bound fails if the dog aims again too early.
    EXPECT_GE(dog->GetLastReaim(), aimed + static_cast<int>(record->retrack_time * 1000));

    // Within the attack radius the fight starts and the bear is caught at once.
    const float z = dog->GetZ();
    ASSERT_TRUE(FramesUntil([&] { return dog->GetState() == game::CDog::kStateFighting; }, 1000));
    // Read on the very frame the fight is first seen: the catch and its count come with the start
    // of the fight, not with its end.
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateCaught);
    EXPECT_EQ(Stat(game::CLevelData::kStatBears), 1);
    // The depth was read while the dog was still chasing and its depth still followed its place,
    // so the bound leaves 1000 for what changed on the way.
    EXPECT_GT(dog->GetZ(), z + game::CDog::kFightLift - 1000.0f) << "drawn above everything";
    EXPECT_FALSE(dog->IsAutoDepth());
    EXPECT_FLOAT_EQ(dog->GetPosition().X, bear->GetPosition().X) << "on the enemy";
    EXPECT_EQ(dog->GetCurrentImage(), dog->FindImage("_battle"));
    ASSERT_TRUE(FramesUntil([&] { return dog->GetState() == game::CDog::kStateIdle; }, 400));
    // The end of the fight must clear the target, since a dog that still has one refuses the next
    // enemy.
    EXPECT_EQ(dog->GetTargetEnemy(), nullptr);
    EXPECT_TRUE(dog->IsAutoDepth());
    EXPECT_TRUE(dog->IsIdle());
}

TEST_F(DogCatTest, ADogGivesUpWhenItsEnemyLeavesOrIsCaughtOtherwiseAndTheEnemyIsNotCounted) {
    ASSERT_TRUE(Open());
    game::CDog* first = Land(game::CreateDog(scene), {300, 900});
    game::CDog* second = Land(game::CreateDog(scene), {1700, 900});
    game::CFerret* ferret = Land(game::CreateFerret(scene), {1000, 700});
    game::CBear* bear = Land(game::CreateBear(scene), {1200, 700});
    ASSERT_TRUE(first && second && ferret && bear);
    // Land stopped both dogs, and a stopped dog would refuse the attacks below.
    first->SetWandering(true);
    second->SetWandering(true);
    ASSERT_TRUE(first->Attack(ferret));
    ASSERT_TRUE(second->Attack(bear));
    // No frame runs between the removal and the checks: the dog must let go within this call,
    // before its target pointer can go stale.
    ferret->RemoveFromScene();
    EXPECT_EQ(first->GetTargetEnemy(), nullptr);
    EXPECT_EQ(first->GetState(), game::CDog::kStateIdle);
    EXPECT_EQ(second->GetTargetEnemy(), bear) << "only the ferret's dog gives up";
    EXPECT_EQ(Stat(game::CLevelData::kStatFerrets), 0) << "not counted on that path";

    bear->Catch();  // by the player
    // Unlike a removal, a catch by someone else is checked after one frame has passed.
    Frames(1);
    EXPECT_EQ(second->GetTargetEnemy(), nullptr);
    EXPECT_EQ(second->GetState(), game::CDog::kStateIdle);
}

TEST_F(DogCatTest, ACatFetchesAProductIntoTheDepotAndGoesIdleWhenItsProductIsGone) {
    ASSERT_TRUE(Open());
    game::CCat* cat = game::CreateCat(scene);
    ASSERT_NE(cat, nullptr);
    mwk::core::CRandom::GetInstance().Script({0});
    cat->StartDropAtOnce();
    ASSERT_TRUE(FramesUntil([&] { return cat->HasLanded(); }, 400));
    EXPECT_EQ(cat->GetState(), game::CCat::kStateIdle);
    EXPECT_TRUE(cat->IsWalking()) << "wandering";
    Place(cat, {600, 900});
    EXPECT_FALSE(cat->Fetch(nullptr));
    game::CProduct* egg = Lay(0, {800, 900});
    ASSERT_NE(egg, nullptr);
    // Stopped before any frame runs with the egg on the ground, so the refusal is tested before
    // the level can offer the egg itself.
    cat->SetWandering(false);
    EXPECT_FALSE(cat->Fetch(egg)) << "a stopped cat fetches nothing";
    cat->SetWandering(true);
    // The level offers it: the first product the depot has room for.
    Frames(1);
    ASSERT_EQ(cat->GetTargetProduct(), egg);
    EXPECT_EQ(cat->GetState(), game::CCat::kStateFetching);
    const auto* record = static_cast<const game::CatConfig*>(cat->GetConfig());
    EXPECT_FLOAT_EQ(cat->GetWalkSpeed(), record->collecting_speed);
    EXPECT_FALSE(cat->Fetch(egg));
    game::CDepot* depot = view->GetDepot();
    // A cleared target marks the moment the egg is picked up.
    ASSERT_TRUE(FramesUntil([&] { return cat->GetTargetProduct() == nullptr; }, 600));
    EXPECT_EQ(cat->GetState(), game::CCat::kStateIdle);
    EXPECT_EQ(view->GetGroundProducts().count(egg), 0u) << "collected";
    // The depot's count may follow later than the pick-up, so it gets up to 200 further frames.
    EXPECT_TRUE(FramesUntil([&] { return depot->CountOf(0) == 1; }, 200)) << "into the depot";

    // A product taken before the cat arrives: it goes idle and wanders.
    game::CProduct* milk = Lay(2, {cat->GetPosition().X + 300, cat->GetPosition().Y});
    ASSERT_NE(milk, nullptr);
    // One frame is enough for the level to offer the milk, and too short for the cat to cover the
    // 300 units to it.
    Frames(1);
    ASSERT_EQ(cat->GetTargetProduct(), milk);
    // Collected behind the cat's back; the target must be gone when the call returns, without a
    // frame in between.
    ASSERT_TRUE(milk->Collect());
    EXPECT_EQ(cat->GetTargetProduct(), nullptr);
    EXPECT_EQ(cat->GetState(), game::CCat::kStateIdle);
    EXPECT_TRUE(cat->IsWalking());
}

TEST_F(DogCatTest, ABearScaresOneAttackableAnimalInReachPerFrameOnlyWhileScaring) {
    ASSERT_TRUE(Open());
    game::CBear* bear = Land(game::CreateBear(scene), {1000, 800});
    ASSERT_NE(bear, nullptr);
    const float radius = static_cast<float>(bear->GetScareRadius());
    ASSERT_GT(radius, 0.0f);
    // The points lie 20 units on either side of the reach: with a radius of 150 this pet stands at
    // 1130, inside, and the far one at 1170, outside.
    game::CProductionPet* near1 = Land(game::CreateProductionPet(scene, 0), {1000 + radius - 20, 800});
    game::CProductionPet* near2 = Land(game::CreateProductionPet(scene, 0), {1000, 800 + radius - 20});
    game::CProductionPet* far = Land(game::CreateProductionPet(scene, 0), {1000 + radius + 20, 800});
    // Only 10 units from the bear, so distance cannot be the reason it is spared.
    game::CCat* cat = Land(game::CreateCat(scene), {1010, 800});
    ASSERT_TRUE(near1 && near2 && far && cat);
    // All are placed again because each later landing ran frames in which those already down could
    // wander off.
    Place(near1, {1000 + radius - 20, 800});
    Place(near2, {1000, 800 + radius - 20});
    Place(far, {1000 + radius + 20, 800});
    Place(cat, {1010, 800});
    Place(bear, {1000, 800});
    bear->SetWandering(false);
    // Called directly instead of running frames, so nobody walks between the steps and the
    // distances hold.
    view->RunEnemyBehaviour(bear);
    EXPECT_EQ(view->GetProductionPets().size(), 3u) << "a stopped bear scares nobody";
    bear->SetWandering(true);
    // Letting the bear wander can start a walk; placing it again cancels that and restores the
    // distances.
    Place(bear, {1000, 800});
    view->RunEnemyBehaviour(bear);
    EXPECT_EQ(view->GetProductionPets().size(), 2u) << "one per frame";
    view->RunEnemyBehaviour(bear);
    EXPECT_EQ(view->GetProductionPets().size(), 1u);
    view->RunEnemyBehaviour(bear);
    // The third call finds nobody left in reach: the counts go 3, 2, 1 and stay at 1 with the far
    // pet.
    EXPECT_EQ(view->GetProductionPets().count(far), 1u) << "out of reach";
    EXPECT_EQ(view->GetCats().count(cat), 1u) << "the cat cannot be attacked";
    EXPECT_EQ(view->GetEnemies().count(bear), 1u) << "nor does the bear scare itself";
}

TEST_F(DogCatTest, FerretsAndCatsSkipProductsTakenFlaggedOrWithoutRoomAndGoOnToTheNext) {
    ASSERT_TRUE(Open());
    game::CFerret* first = Land(game::CreateFerret(scene), {500, 800});
    game::CFerret* second = Land(game::CreateFerret(scene), {600, 800});
    ASSERT_TRUE(first && second);
    game::CProduct* flagged = Lay(0, {700, 900});
    game::CProduct* free1 = Lay(0, {800, 900});
    game::CProduct* free2 = Lay(0, {900, 900});
    ASSERT_TRUE(flagged && free1 && free2);
    // The flag is added to those already set, so the product differs from the other two in nothing
    // else.
    flagged->SetFlags(static_cast<std::uint16_t>(flagged->GetFlags() | qe::CSceneObject::FlagNoTap));
    const auto order = view->GetGroundProducts();
    view->RunEnemyBehaviour(first);
    view->RunEnemyBehaviour(second);
    ASSERT_NE(first->GetTargetProduct(), nullptr);
    ASSERT_NE(second->GetTargetProduct(), nullptr);
    EXPECT_NE(first->GetTargetProduct(), flagged);
    EXPECT_NE(second->GetTargetProduct(), flagged);
    // The second ferret runs after the first has its target, and must pass over that product.
    EXPECT_NE(first->GetTargetProduct(), second->GetTargetProduct()) << "one ferret to a product";

    // Cats: a product the depot has no room for is skipped, and one another cat takes.
    game::CCat* cat1 = Land(game::CreateCat(scene), {400, 1000});
    game::CCat* cat2 = Land(game::CreateCat(scene), {450, 1000});
    ASSERT_TRUE(cat1 && cat2);
    game::CProduct* milk = Lay(2, {1000, 1000});
    game::CProduct* egg = Lay(0, {1100, 1000});
    ASSERT_TRUE(milk && egg);
    game::CDepot* depot = view->GetDepot();
    // The count bounds the filling loop at 1000 pieces; the assertion after it tells a full depot
    // from a loop that merely ran out.
    int kept = 0;
    while (depot->CanStore(2, 1) && kept < 1000) kept += depot->AddProduct(2, 1);  // no room for milk
    ASSERT_FALSE(depot->CanStore(2, 1));
    (void)order;
    view->RunCats();
    EXPECT_NE(cat1->GetTargetProduct(), milk);
    EXPECT_NE(cat2->GetTargetProduct(), milk);
    // Each comparison adds 1 or 0, giving the number of cats with a target.
    const int fetching = (cat1->GetTargetProduct() != nullptr) + (cat2->GetTargetProduct() != nullptr);
    EXPECT_GE(fetching, 1);
    // Checked only when both have a product: two null targets would compare equal and fail
    // wrongly.
    if (cat1->GetTargetProduct() && cat2->GetTargetProduct()) {
        EXPECT_NE(cat1->GetTargetProduct(), cat2->GetTargetProduct()) << "one cat to a product";
    }
}

TEST_F(DogCatTest, DogsArePairedWithTheClosestEnemiesTruncatingDistancesAndTheFirstDogWinsATie) {
    ASSERT_TRUE(Open());
    game::CDog* dogA = Land(game::CreateDog(scene), {500, 800});
    game::CDog* dogB = Land(game::CreateDog(scene), {1500, 800});
    game::CBear* bear = Land(game::CreateBear(scene), {900, 800});
    game::CFerret* ferret = Land(game::CreateFerret(scene), {1100, 800});
    ASSERT_TRUE(dogA && dogB && bear && ferret);
    // Set order is the dogs' and enemies' own; name them by it.
    const auto& dogs = view->GetDogs();
    // The order of creation does not say which dog the view meets first, and ties depend on that
    // order, so the dogs and enemies are renamed by their place in the sets.
    game::CDog* d1 = *dogs.begin();
    game::CDog* d2 = *std::next(dogs.begin());
    const auto& enemies = view->GetEnemies();
    game::CEnemy* e1 = *enemies.begin();
    game::CEnemy* e2 = *std::next(enemies.begin());
    // The first dog stays at (500, 800) in every arrangement; the other three points set the
    // distances. Wandering is switched on again because Land stopped the dogs.
    const auto stand = [&](CPoint2f dog2, CPoint2f enemy1, CPoint2f enemy2) {
        d1->SetWandering(true);
        d2->SetWandering(true);
        Place(d1, {500, 800});
        Place(d2, dog2);
        Place(e1, enemy1);
        Place(e2, enemy2);
    };

    // 10.7 and 10.3 from the first dog, in that order: the first stays the choice (kept as 10).
    stand({1900, 1200}, {510.7f, 800}, {489.7f, 800});
    game::CLevelView::DogTarget target;
    ASSERT_TRUE(view->FindClosestDogTarget(target));
    EXPECT_EQ(target.dog, d1);
    EXPECT_EQ(target.enemy, e1);
    // 10.7 and 10.3 both become 10, so the second enemy is not closer and does not replace the
    // first. Comparing the exact distances would choose e2.
    EXPECT_EQ(target.distance, 10u);

    // Equal kept distances: the first dog in set order.
    stand({1500, 800}, {520, 800}, {1520.5f, 800});
    ASSERT_TRUE(view->FindClosestDogTarget(target));
    EXPECT_EQ(target.dog, d1);
    EXPECT_EQ(target.enemy, e1);

    // Enemies outside states 1, 2 and 8 are never chosen.
    e1->Catch();
    ASSERT_TRUE(view->FindClosestDogTarget(target));
    EXPECT_EQ(target.enemy, e2);
    // With e1 out, e2 at 1520.5 is about 20 from the second dog and 1020 from the first.
    EXPECT_EQ(target.dog, d2) << "the closer dog to the one left";
}

TEST_F(DogCatTest, TwoDogsDroppedAtOnceFightABearAndAFerretAndACatFetchesAProductIntoTheDepot) {
    ASSERT_TRUE(Open());
    game::CBear* bear = Land(game::CreateBear(scene), {700, 800});
    game::CFerret* ferret = Land(game::CreateFerret(scene), {1300, 800});
    ASSERT_TRUE(bear && ferret);
    game::CDog* dog1 = game::CreateDog(scene);
    game::CDog* dog2 = game::CreateDog(scene);
    ASSERT_TRUE(dog1 && dog2);
    // One draw for each of the two drops.
    mwk::core::CRandom::GetInstance().Script({0, 0});
    dog1->StartDropAtOnce();
    dog2->StartDropAtOnce();
    bool paired = false;
    ASSERT_TRUE(FramesUntil(
            [&] {
                // Remembered from frame to frame, because each fight clears its dog's target and
                // nothing would be left to compare once both enemies are caught.
                if (dog1->GetTargetEnemy() && dog2->GetTargetEnemy())
                    paired = paired || dog1->GetTargetEnemy() != dog2->GetTargetEnemy();
                return Stat(game::CLevelData::kStatBears) == 1 && Stat(game::CLevelData::kStatFerrets) == 1;
            },
            3000));
    EXPECT_TRUE(paired) << "each dog after a different enemy";
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateCaught);
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateCaught);
    // More frames after both catches show that neither enemy is counted a second time.
    Frames(30);
    EXPECT_EQ(Stat(game::CLevelData::kStatBears), 1);
    EXPECT_EQ(Stat(game::CLevelData::kStatFerrets), 1);

    game::CCat* cat = game::CreateCat(scene);
    ASSERT_NE(cat, nullptr);
    mwk::core::CRandom::GetInstance().Script({0});
    cat->StartDropAtOnce();
    // Laid while the cat is still dropping; it has to land, take up the egg and bring it in within
    // the 3000 frames.
    game::CProduct* egg = Lay(0, {1000, 1000});
    ASSERT_NE(egg, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return view->GetDepot()->CountOf(0) == 1; }, 3000)) << "the cat brought the egg";
}

// The petcoin chance of a laid product: r = draw mod 1000 against the server's rate.
TEST_F(DogCatTest, ALaidProductBringsAPetcoinDropOnlyWhenAllowedOnceAndBelowTheRate) {
    // One situation and whether it brings a drop: `r` is the scripted draw and `rate` replaces the
    // server's value in the dictionaries.
    struct Case {
        bool keyDone;
        int mission;
        std::uint32_t r;
        int rate;
        bool collectedBefore;
        bool drop;
    };
    // In order: 10 is below 50 and drops; mission 4 without the key step gives nothing even at 0;
    // mission 5 without it drops although 900 is far above 1; a petcoin already collected prevents
    // it; 50 against 50 is not below; and mission 1000, a tournament, gives nothing.
    const Case cases[] = {
            {true, 3, 10, 50, false, true},   {false, 4, 0, 50, false, false}, {false, 5, 900, 1, false, true},
            {true, 3, 10, 50, true, false},   {true, 3, 50, 50, false, false}, {true, 1000, 10, 50, false, false},
    };
    ASSERT_TRUE(Open());
    Json::Value dicts;
    std::ifstream in(world.SourceDir() / "data/server/dicts.json");
    Json::CharReaderBuilder b;
    std::string errs;
    ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mission " << c.mission << " r " << c.r << " rate " << c.rate);
        for (Json::Value& entry : dicts["constants"])
            if (entry["key"].asString() == "drop_petcoins_rate") entry["value"] = c.rate;
        // Parsed before the new view is built, so the level starts with this case's rate.
        ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
        Frames(1);
        // Destroyed first: assigning the new view straight away would build it while the old one
        // still lives.
        view.reset();
        view = std::make_unique<game::CLevelView>(&window, c.mission, 1);
        view->Activate();
        // The fixture's scene pointer belonged to the view just destroyed and must follow the new
        // one.
        scene = view->GetScene();
        ASSERT_NE(scene, nullptr);
        Frames(2);
        EXPECT_EQ(view->GetLevelData()->IsTournamentLevel(), c.mission == 1000);
        game::CTutorialManager::GetInstance()->GetStep("key")->SetDone(c.keyDone);
        if (c.collectedBefore) view->GetLevelData()->IncPetcoinsCollected();
        game::CProduct* egg = game::CProduct::Create(scene, 0, {800, 900});
        ASSERT_NE(egg, nullptr);
        // The first value is the roll under test; the four 500s stand ready for draws that come
        // after it.
        mwk::core::CRandom::GetInstance().Script({c.r, 500, 500, 500, 500});
        // The view's handler is called directly here; the next test reaches it through the
        // product's own PlaceOnGround.
        view->OnProductDropped(egg);
        EXPECT_EQ(view->GetGroundProducts().count(egg), 1u) << "the product lies on the ground in every case";
        Frames(1);
        int drops = 0;
        for (const qe::CSceneObject* o : scene->GetLiveObjects())
            drops += dynamic_cast<const game::CDropItem*>(o) != nullptr && Shown(o);
        // Counting the shown drops, and not just looking for one, also catches a case that brings
        // two.
        EXPECT_EQ(drops, c.drop ? 1 : 0);
    }
}

// A product a production house throws reaches the ground through the same chance.
TEST_F(DogCatTest, AProductPlacedOnTheGroundByAHouseRollsThePetcoinDropToo) {
    ASSERT_TRUE(Open(5, 1));
    game::CTutorialManager::GetInstance()->GetStep("key")->SetDone(true);
    // A petcoin already collected would suppress the drop and make the result below meaningless.
    ASSERT_EQ(view->GetLevelData()->GetPetcoinsCollected(), 0);
    game::CProduct* flour = game::CProduct::Create(scene, 4, {800, 900});
    ASSERT_NE(flour, nullptr);
    // A roll of 0 passes under any rate above zero, so the dictionaries can stay as shipped.
    mwk::core::CRandom::GetInstance().Script({0, 500, 500, 500, 500});
    flour->PlaceOnGround();  // as the house's throw ends
    EXPECT_EQ(view->GetGroundProducts().count(flour), 1u);
    Frames(1);
    int drops = 0;
    for (const qe::CSceneObject* o : scene->GetLiveObjects())
        drops += dynamic_cast<const game::CDropItem*>(o) != nullptr && Shown(o);
    EXPECT_EQ(drops, 1) << "r 0 is below the shipped rate";
}

}  // namespace
