// Production animals and grass on the shipped sample level: the production delay, the
// factory's kinds, grass tufts and planting, hunger, eating bite by bite, starving, the taps
// on animals and bees; a chicken on grass lays an egg that the CPU read-back shows.
#include "animal_fixture.h"

#include "engine_log_capture.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/well.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/petfood.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/core/random.h"
#include "qe/imageobject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using level_test::AnimalFieldTest;
using level_test::IsLive;
using level_test::Shown;
using mwk::misc::CPoint2f;

// The one tuft picture shown, 0 to 6; -1 when none or several.
int ShownPicture(const game::CPetFood& tuft) {
    // The value -1 stands for "none so far" and is also returned as soon as a second picture turns
    // up. The children are named from 1 and the result counts from 0, so "grass_7" gives 6.
    int shown = -1;
    for (int i = 0; i < game::CPetFood::kPictures; ++i) {
        const qe::CSceneObject* picture = tuft.FindChild(qe::CSceneObject::Id(("grass_" + std::to_string(i + 1)).c_str()));
        if (!Shown(picture)) continue;
        if (shown != -1) return -1;
        shown = i;
    }
    return shown;
}

// Tests open the level first, then create animals in its scene. Time moves when frames are run, so
// values set between two calls of Frames stay put until the next frame.
class ProductionTest : public AnimalFieldTest {
protected:
    // A production animal dropped at once and landed; unless `shipped`, it does not starve
    // before the test wants.
    game::CDeadProductionPet* LandedPet(int kind, const game::AnimalConfig* config = nullptr, bool shipped = false) {
        // The cast yields null for a kind the factory refuses as well as for another class, and a
        // landing that takes more than 200 frames gives null too. Callers therefore assert on the
        // result before using it.
        auto* pet = dynamic_cast<game::CDeadProductionPet*>(game::CreateProductionPet(scene, kind));
        if (!pet) return nullptr;
        if (config) pet->SetConfig(config);
        pet->StartDropAtOnce();
        // The huge value keeps hunger out of tests about other things; a test that needs a hungry
        // animal sets its own satiety after the landing.
        if (!shipped) pet->SetSatiety(1e6f);
        if (!FramesUntil([&] { return pet->HasLanded(); }, 200)) return nullptr;
        return pet;
    }
};

TEST_F(ProductionTest, TheProductionDelayLiesBetween75And124PercentOfThePeriod) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(view->GetLevelData()->GetTimeFactor(), 100);
    game::CProductionPet* hen = game::CreateProductionPet(scene, 0);
    ASSERT_NE(hen, nullptr);
    EXPECT_EQ(hen->GetProductionPeriod(), 10) << "the shop level's period";
    mwk::core::CRandom& random = mwk::core::CRandom::GetInstance();
    // The delay is the period times 75 percent plus the draw modulo 50. For a period of 10 s a
    // draw of 0 gives 7500 ms and 49 gives 124 percent, 12400 ms.
    random.Script({0});
    hen->ScheduleNextProduct();
    EXPECT_EQ(hen->GetNextProductTime() - Now(), 7500);
    random.Script({49});
    hen->ScheduleNextProduct();
    EXPECT_EQ(hen->GetNextProductTime() - Now(), 12400);
    // 75 modulo 50 is 25, so the delay is 75 + 25 = 100 percent of the period. Without the modulo
    // it would be 150 percent.
    random.Script({50 + 25});
    hen->ScheduleNextProduct();
    EXPECT_EQ(hen->GetNextProductTime() - Now(), 10000) << "the draw is taken modulo 50";
    EXPECT_FALSE(hen->IsProducing()) << "not before it lands";
}

TEST_F(ProductionTest, OnlyKindsZeroToThreeAreCreated) {
    ASSERT_TRUE(Open());
    mwk_test::LogCapture log;
    // The values cover both sides of the range: just below it, just above it and far beyond.
    for (int kind : {-1, 4, 8, 1000}) EXPECT_EQ(game::CreateProductionPet(scene, kind), nullptr) << kind;
    EXPECT_TRUE(log.contains("production pet kind 4 is not one of 0 to 3: nothing created")) << log.text();
    for (int kind = 0; kind < 4; ++kind) {
        game::CProductionPet* pet = game::CreateProductionPet(scene, kind);
        ASSERT_NE(pet, nullptr);
        EXPECT_EQ(pet->GetKind(), kind);
        EXPECT_EQ(pet->GetShopKind(), kind);
        // The comparison works both ways: the bee kind must give the bee class, and the other
        // three must not.
        EXPECT_EQ(dynamic_cast<game::CBeeProductionPet*>(pet) != nullptr, kind == game::CPet::kBee);
        EXPECT_TRUE(pet->HasAnyFlag(qe::CSceneObject::FlagNoTap)) << "no taps until it lands";
    }
}

TEST_F(ProductionTest, ATuftShowsItsAmountAndLeavesWhenEatenUp) {
    ASSERT_TRUE(Open());
    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    // The scripted draws are used up in order, so a further draw made inside Create would shift
    // what these two decide.
    mwk::core::CRandom::GetInstance().Script({1, 1});  // "grass2", flipped
    game::CPetFood* tuft = game::CPetFood::Create(area, scene, 1000, 850, 28);
    ASSERT_NE(tuft, nullptr);
    area->AddTuft(tuft);
    EXPECT_STREQ(tuft->GetId().c_str(), "grass2");
    EXPECT_TRUE(Shown(tuft));
    EXPECT_FLOAT_EQ(tuft->GetDepthOffset(), -200.0f + tuft->GetSize().Y / 2.0f) << "below the animals";
    for (qe::CSceneObject* child : tuft->GetChildren())
        EXPECT_EQ(static_cast<qe::CImageObject*>(child)->GetFlip(), 1) << "all seven flipped alike";
    struct Step {
        int amount, picture;
    };
    // The picture does not follow the amount in proportion: 18 still shows the fullest one, and 1
    // shows the first rather than none. The amounts 28, 18 and 8 are also those a tuft passes
    // through under bites of 10.
    for (const Step& s : {Step{28, 6}, Step{18, 6}, Step{8, 2}, Step{1, 0}}) {
        tuft->SetAmount(s.amount);
        EXPECT_EQ(ShownPicture(*tuft), s.picture) << s.amount;
        EXPECT_TRUE(area->HasTuft(tuft));
    }
    Frames(1);
    tuft->SetAmount(0);
    // The area lets go of the tuft within SetAmount itself, so an animal looking for grass cannot
    // pick an empty one. The scene is given a frame to drop the object.
    EXPECT_FALSE(area->HasTuft(tuft));
    EXPECT_TRUE(area->GetTufts().empty());
    Frames(1);
    // The tuft may no longer exist, so its address is all that may be used from here on.
    EXPECT_FALSE(IsLive(scene, tuft)) << "gone from the scene";
}

TEST_F(ProductionTest, PlantingPutsTuftsAroundThePointInsideTheAreaWhileTheWellAllows) {
    ASSERT_TRUE(Open());
    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->CanPlant());
    area->Plant({1819, 850});
    struct Expected {
        float x, y;
        int amount;
    };
    // The order counts, as tufts are compared by index: the point itself, the four diagonals 24
    // away on both axes, then right, left, below and above at 40. The amounts add up to 28 + 4 x
    // 11 + 4 x 7 = 100.
    const Expected expected[] = {{1819, 850, 28}, {1843, 874, 11}, {1843, 826, 11}, {1795, 874, 11}, {1795, 826, 11},
                                 {1859, 850, 7},  {1779, 850, 7},  {1819, 890, 7},  {1819, 810, 7}};
    ASSERT_EQ(area->GetTufts().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const game::CPetFood* tuft = area->GetTufts()[i];
        EXPECT_EQ(tuft->GetPosition().X, expected[i].x) << i;
        EXPECT_EQ(tuft->GetPosition().Y, expected[i].y) << i;
        EXPECT_EQ(tuft->GetAmount(), expected[i].amount) << i;
    }
    const qe::CSceneObject* splash = scene->FindObject(qe::CSceneObject::Id("water_splashes"));
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(Shown(splash));
    EXPECT_EQ(splash->GetPosition().X, 1819.0f);
    EXPECT_TRUE(area->CanPlant()) << "100 units under 30 x the well's count of 5";
    // The splash lies above everything: it goes once it has played, so that what is laid
    // there later is seen.
    const int planted = Now();
    // The 200 frames merely bound the wait; the requirement is the 2000 ms checked next.
    EXPECT_TRUE(FramesUntil([&] { return !Shown(splash); }, 200));
    EXPECT_LT(Now() - planted, 2000) << "within a moment";

    // At the area's corner only the tufts inside it grow.
    area->Plant({979, 530});
    // At the corner the tufts to the left and above fall outside. What remains is the point with
    // 28, the lower right diagonal with 11 and the right and lower ones with 7 each: 53 units.
    // Together with the first 100 that makes 153, over the limit of 30 x 5 = 150.
    EXPECT_EQ(area->GetTufts().size(), std::size(expected) + 4);
    EXPECT_FALSE(area->CanPlant()) << "153 units";
    Frames(1);

    // Without a point inside it an area gives its centre, after a bounded number of draws.
    game::CAreaProduce empty(scene);
    const CPoint2f p = empty.GetRandomPoint();
    EXPECT_EQ(p.X, empty.GetCenter().X);
    EXPECT_EQ(p.Y, empty.GetCenter().Y);
    // Here the height alone is compared, while the plain random point above must match the centre
    // on both axes.
    const CPoint2f upper = empty.GetRandomUpperPoint();
    EXPECT_EQ(upper.Y, empty.GetCenter().Y);
}

TEST_F(ProductionTest, AHungryAnimalEatsBiteByBiteAndAFullOneStops) {
    ASSERT_TRUE(Open());
    // A changed copy leaves the shared constants as they are for other tests. The hen is given the
    // copy's address, so it is kept as a local that lasts as long as the test uses her.
    game::ProductPetConfig slow = game::CGameConstants::GetInstance().GetProductPetConfig(0);
    slow.bite_size = 10;
    slow.speed = 0.1f;
    game::CDeadProductionPet* hen = LandedPet(0, &slow);
    ASSERT_NE(hen, nullptr);
    // These three values carry the sums below: a bite of 10, a maximum of 30 and hunger under 10.
    // If the constants change, the test stops here instead of failing later on a puzzling number.
    ASSERT_EQ(hen->GetBiteSize(), 10);
    ASSERT_EQ(hen->GetMaxSatiety(), 30.0f);
    ASSERT_EQ(hen->GetHungerThreshold(), 10.0f);
    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    const CPoint2f at = hen->GetPosition();
    // The tuft goes 300 units towards the middle, so that it stays on the field wherever the hen
    // landed: from 900 it lies at 1200, from 1400 at 1100.
    const float tuftX = at.X < 1000 ? at.X + 300 : at.X - 300;
    game::CPetFood* tuft = game::CPetFood::Create(area, scene, tuftX, 850, 28);
    ASSERT_NE(tuft, nullptr);
    area->AddTuft(tuft);

    // A satiety of 1 is under the threshold of 10, so the hen looks for grass within a few frames.
    hen->SetSatiety(1);
    ASSERT_TRUE(FramesUntil([&] { return hen->GetFeedingState() == game::CDeadProductionPet::kGoingToGrass; }, 5));
    EXPECT_TRUE(hen->IsHungry());
    EXPECT_EQ(hen->GetGrassTarget(), tuft);
    EXPECT_FLOAT_EQ(hen->GetWalkSpeed(), 0.2f) << "hungry: twice as fast";
    // The tuft of 28 gives bites of 10, 10 and then the 8 that are left, so satiety goes from -25
    // to -15, -5 and 3. Set while she is still walking, it keeps her below the threshold through
    // all three.
    hen->SetSatiety(-25);  // three bites to go
    struct Seen {
        int amount, picture;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    ASSERT_TRUE(FramesUntil(
            [&] {
                // This must come first: once the tuft is eaten up it leaves the area, and its
                // amount and pictures may no longer be read.
                if (!area->HasTuft(tuft)) return true;
                const Seen now{tuft->GetAmount(), ShownPicture(*tuft)};
                // Storing changes alone turns the many frames between two bites into one entry, so
                // the list can be compared whole. The amount 0 never enters it, because the tuft
                // has left the area by then.
                if (seen.empty() || !(seen.back() == now)) seen.push_back(now);
                return false;
            },
            600));
    EXPECT_EQ(seen, (std::vector<Seen>{{28, 6}, {18, 6}, {8, 2}}));
    EXPECT_FLOAT_EQ(hen->GetSatiety(), 3.0f);
    EXPECT_TRUE(FramesUntil([&] { return hen->GetFeedingState() != game::CDeadProductionPet::kEating; }, 5));
    // A satiety of 3 is still hungry, so it is the lack of grass that sends her wandering, not a
    // full stomach.
    EXPECT_EQ(hen->GetFeedingState(), game::CDeadProductionPet::kWandering) << "no grass left";
    EXPECT_EQ(hen->GetGrassTarget(), nullptr);

    // A bite may go over the maximum; the end of that bite brings it back.
    game::CPetFood* more = game::CPetFood::Create(area, scene, tuftX, 900, 28);
    area->AddTuft(more);
    hen->SetSatiety(1);
    ASSERT_TRUE(FramesUntil([&] { return hen->GetFeedingState() == game::CDeadProductionPet::kGoingToGrass; }, 5));
    // The hen needed a low value to choose the tuft. Raising it to 24 on the way lets one bite of
    // 10 pass the maximum of 30.
    hen->SetSatiety(24);
    float highest = 0;
    ASSERT_TRUE(FramesUntil(
            [&] {
                // The 34 lasts until the bite ends, so the peak has to be caught frame by frame.
                highest = std::max(highest, hen->GetSatiety());
                // Both parts are needed: a smaller amount shows that she has bitten, and wandering
                // shows that the bite is over and the clamp has been applied.
                return more->GetAmount() < 28 && hen->GetFeedingState() == game::CDeadProductionPet::kWandering;
            },
            600));
    EXPECT_FLOAT_EQ(highest, 34.0f) << "24 + a bite of 10";
    EXPECT_FLOAT_EQ(hen->GetSatiety(), 30.0f) << "clamped when the bite ended";
    // One bite was taken from 28. Being full, she left the other 18 alone.
    EXPECT_EQ(more->GetAmount(), 18);
    EXPECT_FLOAT_EQ(hen->GetWalkSpeed(), 0.1f) << "full: its own speed again";
}

TEST_F(ProductionTest, AStarvingAnimalLivesOnInTheFirstLevelOfTheFirstTwoMissions) {
    // Mission 2 is the last one with the exception; the next test opens (3, 1), where the same
    // satiety kills.
    ASSERT_TRUE(Open(2, 1));
    game::CDeadProductionPet* hen = LandedPet(0);
    ASSERT_NE(hen, nullptr);
    hen->SetSatiety(0);
    // Thirty frames are three times what the next test allows a starving hen for dying and leaving
    // the scene.
    Frames(30);
    EXPECT_TRUE(IsLive(scene, hen));
    EXPECT_EQ(view->GetProductionPets().count(hen), 1u);
    EXPECT_TRUE(hen->IsHungry()) << "still looking for grass";
    EXPECT_NE(hen->GetFeedingState(), game::CDeadProductionPet::kDying);
    EXPECT_EQ(hen->GetSatiety(), 0.0f) << "never below 0";
}

TEST_F(ProductionTest, AStarvingAnimalDiesElsewhereAndStillLaysWhatIsDue) {
    ASSERT_TRUE(Open(3, 1));
    game::CDeadProductionPet* hen = LandedPet(0);
    ASSERT_NE(hen, nullptr);
    const std::size_t products = view->GetGroundProducts().size();
    // The product is made due before satiety drops to 0, so both fall into the same frame. The egg
    // must be laid in that frame, before death removes the hen.
    hen->ProduceNow();
    hen->SetSatiety(0);
    Frames(1);
    EXPECT_EQ(view->GetGroundProducts().size(), products + 1) << "the product due as it starves is laid";
    // Dying takes a few frames, hence a wait here and not a check straight after the frame above.
    ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, hen); }, 10)) << "dead and gone";
    EXPECT_EQ(view->GetProductionPets().size(), 0u);
}

// The shipped hunger values: a chicken in (3, 1) lives on a full stomach, grows hungry only
// after a while, eats itself full on planted grass, and starves only when none is there.
TEST_F(ProductionTest, WithTheShippedHungerAnAnimalLivesEatsAndStarvesOnlyWithoutGrass) {
    ASSERT_TRUE(Open(3, 1));
    game::CDeadProductionPet* hen = LandedPet(0, nullptr, true);
    ASSERT_NE(hen, nullptr);
    // The shipped values are read rather than written down, so the test holds for other settings
    // as long as hunger grows and the threshold lies below the maximum.
    const float max = hen->GetMaxSatiety(), threshold = hen->GetHungerThreshold(), speed = hen->GetHungerSpeed();
    ASSERT_GT(speed, 0.0f);
    ASSERT_GT(max, threshold);
    const int landed = Now();
    // Fifty frames of 100 ms make the five seconds.
    Frames(50, 100);
    EXPECT_TRUE(IsLive(scene, hen)) << "alive five seconds after landing";
    EXPECT_FALSE(hen->IsHungry());
    // The wait also ends if she dies, so that the next check can tell hunger from death instead of
    // running into the time limit.
    ASSERT_TRUE(FramesUntil([&] { return hen->IsHungry() || !IsLive(scene, hen); }, 2000, 100));
    ASSERT_TRUE(IsLive(scene, hen)) << "hungry before dying";
    EXPECT_GE(Now() - landed, 10000) << "at least ten seconds of play between meals";

    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    const CPoint2f at = hen->GetPosition();
    game::CPetFood* tuft = game::CPetFood::Create(area, scene, at.X < 1000 ? at.X + 200 : at.X - 200, 850, 28);
    ASSERT_NE(tuft, nullptr);
    area->AddTuft(tuft);
    // Walking and eating go back to frames of 16 ms. Hunger ends when she is full, not when she
    // passes the threshold again, which is why satiety equals the maximum afterwards.
    ASSERT_TRUE(FramesUntil([&] { return !hen->IsHungry() || !IsLive(scene, hen); }, 2000, 16));
    ASSERT_TRUE(IsLive(scene, hen)) << "it ate";
    EXPECT_FLOAT_EQ(hen->GetSatiety(), max);

    // No grass left: it starves, but not at once.
    if (area->HasTuft(tuft)) tuft->SetAmount(0);
    const int fed = Now();
    ASSERT_TRUE(FramesUntil([&] { return hen->GetFeedingState() == game::CDeadProductionPet::kDying; }, 3000, 100));
    // Hunger speed is satiety per millisecond, so the maximum divided by it is the time a full
    // stomach lasts. The 200 ms of slack are two of the long frames.
    EXPECT_GE(Now() - fed, static_cast<int>(max / speed) - 200) << "a full animal lasts its whole satiety";
}

TEST_F(ProductionTest, TapsRunOffPlantUnderARunningAnimalAreSwallowedWhenHungryAndLayForADueBee) {
    ASSERT_TRUE(Open());
    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    // A well that keeps its water gives it only once it stands on the field.
    if (auto* well = dynamic_cast<game::CGameObject*>(view->GetWell()); well && !well->IsLanded()) well->OnLanded();
    game::CDeadProductionPet* hen = LandedPet(0);
    ASSERT_NE(hen, nullptr);
    EXPECT_FALSE(hen->HasAnyFlag(qe::CSceneObject::FlagNoTap)) << "taps once landed";

    const CPoint2f p = hen->GetPosition();
    // The first tap makes her run and plants nothing. The answer true means that the tap is used
    // up here.
    EXPECT_TRUE(hen->OnTap({static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y)}));
    EXPECT_TRUE(hen->IsTapped());
    EXPECT_EQ(hen->GetFeedingState(), game::CDeadProductionPet::kRunning);
    EXPECT_FLOAT_EQ(hen->GetWalkSpeed(), 2.0f * hen->GetSpeed());
    EXPECT_TRUE(area->GetTufts().empty());
    // The point lies away from the hen on purpose: the grass must grow where the tap was, not
    // where she stands.
    EXPECT_TRUE(hen->OnTap({1000, 850})) << "running: the tap goes to the grass under it";
    ASSERT_FALSE(area->GetTufts().empty());
    EXPECT_EQ(area->GetTufts().front()->GetPosition().X, 1000.0f);
    const std::size_t tufts = area->GetTufts().size();

    game::CDeadProductionPet* hungry = LandedPet(1);
    ASSERT_NE(hungry, nullptr);
    hungry->SetSatiety(1);
    Frames(1);
    ASSERT_TRUE(hungry->IsHungry());
    // Kept for comparison, as a hungry animal may be in one of several states; what counts is that
    // the tap does not change it.
    const int state = hungry->GetFeedingState();
    EXPECT_TRUE(hungry->OnTap({1200, 900})) << "swallowed";
    EXPECT_FALSE(hungry->IsTapped());
    EXPECT_EQ(hungry->GetFeedingState(), state);
    EXPECT_EQ(area->GetTufts().size(), tufts) << "nothing planted";

    mwk::core::CRandom::GetInstance().Script({0});
    auto* bee = dynamic_cast<game::CBeeProductionPet*>(game::CreateProductionPet(scene, game::CPet::kBee));
    ASSERT_NE(bee, nullptr);
    bee->StartDropAtOnce();
    ASSERT_TRUE(FramesUntil([&] { return bee->HasLanded(); }, 200));
    ASSERT_NE(bee->GetCurrentImage(), nullptr);
    EXPECT_STREQ(bee->GetCurrentImage()->GetId().c_str(), "bee_pic") << "a bee hovers as it came";
    EXPECT_EQ(bee->GetCurrentImage()->GetColor().a, 127);
    EXPECT_FALSE(bee->IsWalking());
    // False hands the tap on to whatever lies beneath, in contrast to the hungry animal above,
    // which takes it and does nothing.
    EXPECT_FALSE(bee->OnTap({0, 0})) << "not due: the tap goes on";
    EXPECT_EQ(bee->GetReadyIcon(), nullptr);
    bee->ProduceNow();
    Frames(1);
    // The icon does not exist before the first product is due. After the tap it is hidden, not
    // removed, so the later check can still use it.
    ASSERT_NE(bee->GetReadyIcon(), nullptr);
    EXPECT_TRUE(Shown(bee->GetReadyIcon()));
    // Counted just before the tap, since the hen of this test may have laid something in the
    // meantime.
    const std::size_t products = view->GetGroundProducts().size();
    const CPoint2f b = bee->GetPosition();
    EXPECT_TRUE(bee->OnTap({0, 0}));
    ASSERT_EQ(view->GetGroundProducts().size(), products + 1);
    bool found = false;
    // The products are searched by kind, because their order in the set does not tell which one is
    // the newest.
    for (game::CProduct* product : view->GetGroundProducts())
        if (product->GetKind() == bee->GetProductConfig()->product) {
            found = true;
            EXPECT_EQ(product->GetPosition().X, b.X);
            EXPECT_EQ(product->GetPosition().Y, b.Y + 50.0f);
        }
    EXPECT_TRUE(found) << "the bee's product";
    EXPECT_FALSE(Shown(bee->GetReadyIcon()));
    EXPECT_GT(bee->GetNextProductTime(), Now()) << "the next one is scheduled";
}

TEST_F(ProductionTest, AnAnimalsTipShowsOnceItProducesAndHoldsProductionWhileOnScreen) {
    ASSERT_TRUE(Open());
    window.window = &world.Root();  // the tip opens over it; the other tests go without tips
    game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
    ASSERT_NE(tutorial, nullptr);
    // Both steps are reopened before the animals are created, since coming into the level is
    // already enough to finish the pig's.
    tutorial->GetStep("chicken")->SetDone(false);
    tutorial->GetStep("pig")->SetDone(false);
    game::CDeadProductionPet* hen = LandedPet(0);
    ASSERT_NE(hen, nullptr);
    ASSERT_NE(hen->GetTip(), nullptr);
    Frames(1);
    EXPECT_TRUE(tutorial->IsTipShown("chicken"));
    EXPECT_TRUE(hen->GetTip()->IsShown());
    const int due = hen->GetNextProductTime(), from = Now();
    Frames(20);
    // The due time moves along with the clock, so the time left stays the same: if 320 ms pass
    // with the tip open, the product comes 320 ms later.
    EXPECT_EQ(hen->GetNextProductTime() - due, Now() - from) << "production waits while the tip is on screen";
    EXPECT_EQ(hen->GetSatiety(), 1e6f) << "and so does hunger";

    hen->GetTip()->GetStep()->Complete();
    hen->GetTip()->Hide();
    // With the tip gone the due time must stand still again while the clock runs towards it.
    const int held = hen->GetNextProductTime();
    Frames(5);
    EXPECT_EQ(hen->GetNextProductTime(), held) << "running again";
    EXPECT_FALSE(tutorial->HasShownTip());

    // The pig's tip is done as soon as a pig comes.
    game::CProductionPet* pig = game::CreateProductionPet(scene, 1);
    ASSERT_NE(pig, nullptr);
    // The pig was neither dropped nor landed; creating it completes the step.
    EXPECT_TRUE(tutorial->GetStep("pig")->IsDone());
}

TEST_F(ProductionTest, TheSatietyBarShowsHowFullTheAnimalIs) {
    ASSERT_TRUE(Open());
    game::CDeadProductionPet* hen = LandedPet(0);
    ASSERT_NE(hen, nullptr);
    // Satiety is set and the scene drawn with no call of Frames in between, so hunger cannot
    // change the value and an empty animal does not starve before it is counted.
    const auto barPixels = [&](float satiety) {
        hen->SetSatiety(satiety);
        const compat::d3d9::testing::Image image = Draw();
        int n = 0;
        // The mask drops the alpha byte, and just the exact colour of the bar's filling counts, so
        // other greens in the scene do not disturb the sum.
        for (std::uint32_t p : image.pixels) n += (p & 0xFFFFFF) == 0x3CB43C;
        return n;
    };
    hen->SetSatiety(1e6f);
    // Walking would move the picture between reading the bar's rectangle and comparing the two.
    hen->CancelWalk();
    Frames(1);
    const mwk::misc::CRectF bar = hen->GetSatietyBarRect();
    EXPECT_EQ(bar.width, 64.0f) << "the bar picture's size";
    EXPECT_EQ(bar.height, 8.0f);
    const qe::CImageObject* picture = hen->GetCurrentImage();
    ASSERT_NE(picture, nullptr);
    // Half of the width of 64 centres the bar on the picture. Below, taking off its height of 8
    // sets it flush with the lower edge: a picture 100 high at (500, 300) has its bar at (468,
    // 342).
    EXPECT_EQ(bar.x, picture->GetPosition().X - 32.0f);
    EXPECT_EQ(bar.y, picture->GetPosition().Y + picture->GetSize().Y / 2.0f - 8.0f);
    const float max = hen->GetMaxSatiety();
    const int full = barPixels(max), half = barPixels(max / 2.0f), none = barPixels(0.0f);
    EXPECT_GT(full, 100);
    // Compared as a share of the full bar, so the check does not depend on the size of the drawn
    // image.
    EXPECT_NEAR(static_cast<double>(half) / full, 0.5, 0.1) << full << " / " << half;
    EXPECT_EQ(none, 0);
    EXPECT_EQ(barPixels(max * 3.0f), full) << "a meal over the maximum fills the bar, no more";
}

TEST_F(ProductionTest, AChickenOnGrassLaysAnEggWithinItsDelayThatTheReadBackShows) {
    ASSERT_TRUE(Open());
    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    // Two plantings inside the grass area, each a full tuft of nine: the hen feeds on them.
    area->Plant({1519, 800});
    area->Plant({2119, 900});
    ASSERT_EQ(area->GetTufts().size(), 18u) << "a planting point outside the area";
    game::CDeadProductionPet* hen = LandedPet(0);
    ASSERT_NE(hen, nullptr);
    // Five lies under the threshold of 10 asserted in the eating test, so she goes for the grass
    // at once and has to live on it until the egg comes.
    hen->SetSatiety(5);
    const int landed = Now();
    const int egg = hen->GetProductConfig()->product;
    ASSERT_STREQ(game::CGameConstants::GetInstance().GetProductConfig(egg).game_name.c_str(), "egg");
    game::CProduct* laid = nullptr;
    // 13000 / 16 gives 812 frames, or 12992 ms, a little more than the longest delay of 12400 ms
    // for a period of 10 s.
    ASSERT_TRUE(FramesUntil(
            [&] {
                for (game::CProduct* product : view->GetGroundProducts())
                    if (product->GetKind() == egg) laid = product;
                return laid != nullptr;
            },
            13000 / 16));
    const int after = Now() - landed;
    // The limits are 75 and 124 percent of the 10 s period. The upper one has a frame added,
    // because a product that falls due between two frames is laid in the later one.
    EXPECT_GE(after, 7500);
    EXPECT_LE(after, 12400 + 16);
    EXPECT_TRUE(IsLive(scene, hen)) << "fed on the grass";
    Frames(1);
    // The hen stands on its egg and the last splash may lie over it: both step aside.
    hen->CancelWalk();
    // The move is 400 units sideways, which clears the small square of pixels examined below.
    hen->SetPosition(laid->GetPosition().X - 400, laid->GetPosition().Y);
    if (qe::CSceneObject* splash = scene->FindObject(qe::CSceneObject::Id("water_splashes")))
        splash->SetFlags(qe::CSceneObject::FlagHidden);

    // The egg's picture (a cream square with its name) lies where it was laid.
    const compat::d3d9::testing::Image image = Draw();
    ASSERT_FALSE(image.pixels.empty());
    // The drawn image need not have the scene's size, so the position is converted before pixels
    // are read.
    const CPoint2f pixel = SceneToPixel(laid->GetPosition(), image);
    int egg_pixels = 0;
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            const int x = static_cast<int>(pixel.X) + dx, y = static_cast<int>(pixel.Y) + dy;
            // Points beyond the image are skipped, as an egg near the edge would otherwise lead to
            // reads outside the pixels.
            if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) continue;
            egg_pixels += (image.at(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFF) == 0xF0E6C8;
        }
    // The square holds 17 x 17 = 289 pixels. Asking for more than 20 leaves room for the name
    // written across the egg and for scaling.
    EXPECT_GT(egg_pixels, 20) << "the egg shows at pixel (" << pixel.X << ", " << pixel.Y << ")";
}

}  // namespace
