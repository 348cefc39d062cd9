// Bears and ferrets on the shipped sample level: the fall onto a record's fall position, the
// screams and the tips, caging by taps, the catch, the hold, the breaking and the flight off
// the field, the delivery into the depot, the ferret's theft and its look around, and what an
// enemy takes along when it leaves.
#include "animal_fixture.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/arrowpointer.h"
#include "src/game/level/bear.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/cage.h"
#include "src/game/level/depot.h"
#include "src/game/level/ferret.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/product.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/core/random.h"

#include "engine/graphics/texture.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

using level_test::IsLive;
using level_test::Shown;
using mwk::misc::CPoint2f;

// Drives bears and ferrets frame by frame on an opened sample level and checks their state, cage,
// sound, tips and place in the scene after each step. Most tests call Open first, then land an
// enemy with its fall position fixed by a scripted random draw, then tap or catch it and let
// frames run until the state changes. The scene, the view, the tutorial steps and the game
// constants are shared by the helpers, so anything a test resets or scripts must be in place
// before the enemy lands. Tests often end on IsLive, because an enemy or a cage leaves the scene's
// live list during a frame.
class EnemyTest : public level_test::AnimalFieldTest {
protected:
    // The sample level with the enemies' tips behind the player; a test that wants one resets it.
    bool Open() {
        // The base level has to be open before the tutorial steps are touched. A failure is passed
        // back, so callers wrap this in ASSERT_TRUE and stop there.
        if (!AnimalFieldTest::Open()) return false;
        // A step marked done keeps its tip from coming up in the middle of a test. GetStep's
        // result is used unchecked, so each name listed here must exist as a tutorial step.
        for (const char* name : {"bear", "ferret", "catch_enemy", "caged_enemy", "depot_enemy", "depot1", "depot2",
                                 "depot_sell_two_eggs_out", "depot_sell_chicken_out"})
            Tutorial().GetStep(name)->SetDone(true);
        return true;
    }
    void TearDown() override {
        // The tip is let go before the base class takes the level down. GetExisting may give null,
        // hence the check.
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        AnimalFieldTest::TearDown();
    }
    // An enemy dropped at once onto fall position `position` of its record, landed.
    template <class T>
    T* Land(T* enemy, int position) {
        // A function that returns a value cannot use the ASSERT macros, so a null enemy is
        // reported here and handed back as null. Callers therefore assert on the result before
        // they use it.
        EXPECT_NE(enemy, nullptr);
        if (!enemy) return nullptr;
        // The draw is scripted directly before the drop, so that the drop is what consumes it. The
        // value is taken modulo the number of fall positions: with three entries, 0, 1 and 2 pick
        // the first, second and third.
        mwk::core::CRandom::GetInstance().Script({static_cast<std::uint32_t>(position)});
        enemy->StartDropAtOnce();
        EXPECT_TRUE(FramesUntil([&] { return enemy->HasLanded(); }, 400));
        return enemy;
    }
    game::CBear* LandBear(int position = 1) { return Land(game::CreateBear(scene), position); }
    game::CFerret* LandFerret(int position = 1) { return Land(game::CreateFerret(scene), position); }
    // The depot's boxes, as at the level's start.
    game::CDepot& Depot() {
        game::CDepot* depot = view->GetDepot();
        EXPECT_NE(depot, nullptr);
        // Each call runs Init again, so a test calls Depot once and keeps the reference; a second
        // call would start the boxes over.
        depot->Init(&window, 1, 1);
        return *depot;
    }
    bool Tap(game::CEnemy* enemy) {
        const CPoint2f p = enemy->GetPosition();
        // The enemy's position is cut to whole numbers and handed straight to OnTap, without going
        // through the view. True means that the enemy took the tap.
        return enemy->OnTap({static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y)});
    }
    int Stat(int counter) const { return view->GetLevelData()->GetStatCounter(counter); }
    static game::CTutorialManager& Tutorial() { return *game::CTutorialManager::GetInstance(); }
    static qe::CImageObject* Picture(game::CPet* pet, const char* suffix) { return pet->FindImage(suffix); }
    // The shipped dictionaries with the first cage level of both kinds changed, parsed again.
    void Hunters(int parts, int stop, int hold, int crashPart, int crashAll) {
        Json::Value dicts;
        std::ifstream in(world.SourceDir() / "data/server/dicts.json");
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
        for (Json::Value& hunter : dicts["shops"]["hunters"]) {
            // Only the first level of each hunter is changed, which is the level the player's cage
            // has in these tests.
            Json::Value& level = hunter["levels"][0];
            level["count_parts"] = parts;
            level["parts_stop"] = stop;
            level["hold_time"] = hold;
            level["time_crash_part"] = crashPart;
            level["time_crash_all"] = crashAll;
        }
        ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    }
};

TEST_F(EnemyTest, ABearLandsOnItsScriptedFallPositionAndScreamsAtOnceThenEveryScreamTime) {
    ASSERT_TRUE(Open());
    const game::EnemyConfig* record = game::CGameConstants::GetInstance().GetEnemyConfig(0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->fall_positions.size(), 3u);
    game::CBear* bear = game::CreateBear(scene);
    ASSERT_NE(bear, nullptr);
    // Creating a bear does not drop it: it stays inactive in state 0 until Land starts the fall.
    EXPECT_EQ(bear->GetState(), 0) << "stopped until it lands";
    EXPECT_FALSE(bear->IsActive());
    bear = Land(bear, 2);  // 2 mod 3: the third entry
    ASSERT_NE(bear, nullptr);
    const float h = Picture(bear, "_pic")->GetSize().Y;
    EXPECT_FLOAT_EQ(bear->GetPosition().X, static_cast<float>(record->fall_positions[2].x));
    // The bear stands a quarter of its picture's height above the record's point. With a picture
    // 200 high and a fall position at y 1000 it would be at 950.
    EXPECT_FLOAT_EQ(bear->GetPosition().Y, static_cast<float>(record->fall_positions[2].y) - h / 4.0f);
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateBear);
    EXPECT_TRUE(bear->IsCatchable());
    EXPECT_TRUE(bear->IsScaring());
    EXPECT_FALSE(bear->HasAnyFlag(qe::CSceneObject::FlagNoTap)) << "taps allowed";
    EXPECT_TRUE(bear->IsWalking()) << "wandering";
    EXPECT_EQ(bear->GetGoalType(), game::CLevelGoal::kNoGoal);
    EXPECT_EQ(bear->GetScareRadius(), static_cast<unsigned>(record->safe_radius));

    // The first update after the landing screams; the next one a scream time later.
    Frames(1);
    const int first = bear->GetLastScream();
    EXPECT_EQ(first, Now());
    // Stops just short of the next scream. With a scream time of 5 seconds, 5000 / 16 gives 312
    // and less 2 is 310 frames, or 4960 ms, so the first scream must still be the last one. The
    // scream then has to fall within one frame of the 5000 ms mark.
    Frames(record->scream_time * 1000 / 16 - 2);
    EXPECT_EQ(bear->GetLastScream(), first);
    ASSERT_TRUE(FramesUntil([&] { return bear->GetLastScream() != first; }, 10));
    EXPECT_GE(bear->GetLastScream(), first + record->scream_time * 1000);
    EXPECT_LT(bear->GetLastScream(), first + record->scream_time * 1000 + 16);

    // A ferret lands on the field in its own state and never screams.
    game::CFerret* ferret = LandFerret(0);
    ASSERT_NE(ferret, nullptr);
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateFerret);
    // The expected X comes from the same record the bear was checked against, so this holds as
    // long as both kinds share their first fall position.
    EXPECT_FLOAT_EQ(ferret->GetPosition().X, static_cast<float>(record->fall_positions[0].x));
    EXPECT_EQ(ferret->GetGoalType(), game::CLevelGoal::kNoGoal);
    EXPECT_EQ(view->GetEnemies().size(), 2u);
}

TEST_F(EnemyTest, TheOwnTipShowsOnLandingAndOnceDoneTheCatchTipAndTheArrowFollowTheEnemy) {
    ASSERT_TRUE(Open());
    window.window = &world.Root();
    // Open marked both steps as done. They are reset before the landing because the bear's own tip
    // comes up as soon as it has landed.
    Tutorial().GetStep("bear")->Reset();
    Tutorial().GetStep("catch_enemy")->Reset();
    game::CBear* bear = LandBear();
    ASSERT_NE(bear, nullptr);
    ASSERT_NE(bear->GetOwnTip(), nullptr);
    EXPECT_STREQ(bear->GetOwnTip()->GetName(), "bear") << "named by the scene id";
    EXPECT_TRUE(bear->GetOwnTip()->IsShown());
    auto* arrow = dynamic_cast<game::CArrowPointer*>(scene->FindObject(qe::CSceneObject::Id("enemy_arrow")));
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(bear->GetArrow(), arrow);
    EXPECT_FALSE(bear->GetCatchTip()->IsShown()) << "the own tip first";

    // The two tips take turns: the catch tip and its arrow wait until the own tip is done, and
    // come up in the frame after that.
    bear->GetOwnTip()->CompleteAndHide();
    Frames(1);
    EXPECT_TRUE(bear->GetCatchTip()->IsShown());
    EXPECT_TRUE(arrow->IsShown());
    Frames(30);
    const CPoint2f p = bear->GetPosition();
    // The arrow sits a quarter of its own size right of and below the enemy. An arrow 80 wide on a
    // bear at x 500 has its own x at 520. The 30 frames before this give the bear time to move, so
    // a position set only once would fail.
    EXPECT_FLOAT_EQ(arrow->GetPosition().X, p.X + arrow->GetSize().X / 4.0f) << "the arrow follows";
    EXPECT_FLOAT_EQ(arrow->GetPosition().Y, p.Y + arrow->GetSize().Y / 4.0f);

    // The catch completes the catch tip; the arrow goes with it.
    bear->Catch();
    // The tip is done as soon as Catch returns, while the arrow is checked only after one more
    // frame.
    EXPECT_TRUE(bear->GetCatchTip()->IsDone());
    EXPECT_FALSE(bear->GetCatchTip()->IsShown());
    Frames(1);
    EXPECT_FALSE(arrow->IsShown());
}

TEST_F(EnemyTest, TapsBuildACageJustBeforeTheEnemyThatFollowsItAndOtherStatesRefuseTheTap) {
    ASSERT_TRUE(Open());
    game::CBear* bear = LandBear();
    ASSERT_NE(bear, nullptr);
    EXPECT_EQ(bear->GetCage(), nullptr);
    EXPECT_TRUE(Tap(bear));
    game::CCage* cage = bear->GetCage();
    ASSERT_NE(cage, nullptr);
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateCaging);
    EXPECT_EQ(cage->GetParts(), 1);
    Frames(1);
    const auto& live = scene->GetLiveObjects();
    const auto at = std::find(live.begin(), live.end(), bear);
    ASSERT_NE(at, live.end());
    // Guards the step back to the element before the enemy, which would be invalid if the enemy
    // were first in the list.
    ASSERT_NE(at, live.begin());
    EXPECT_EQ(*(at - 1), cage) << "inserted just before the enemy";
    Frames(3);
    EXPECT_FLOAT_EQ(cage->GetPosition().X, bear->GetPosition().X);
    // Y grows downwards, so subtracting the lift puts the cage higher up. The cage keeps to the
    // bear's position while the bear is still walking, which is why both are read after the same
    // frames.
    EXPECT_FLOAT_EQ(cage->GetPosition().Y, bear->GetPosition().Y - game::CEnemy::kBearCageLift) << "a bear's is higher";
    EXPECT_FLOAT_EQ(cage->GetZ(), bear->GetZ() + 1.0f);

    // A ferret's cage stands on the ferret itself.
    game::CFerret* ferret = LandFerret();
    ASSERT_NE(ferret, nullptr);
    EXPECT_TRUE(Tap(ferret));
    Frames(2);
    ASSERT_NE(ferret->GetCage(), nullptr);
    EXPECT_FLOAT_EQ(ferret->GetCage()->GetPosition().Y, ferret->GetPosition().Y);

    // Stopped, falling, carried or fleeing: the tap is not the enemy's.
    ferret->SetWandering(false);
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateStopped);
    EXPECT_FALSE(Tap(ferret));
    game::CBear* falling = game::CreateBear(scene);
    EXPECT_FALSE(Tap(falling));
}

TEST_F(EnemyTest, ACatchCagesTheEnemyCountsItOnceAndTheHoldThenTheBreakLetItRunOffTheField) {
    ASSERT_TRUE(Open());
    game::CBear* bear = LandBear(0);  // left of the middle: it runs off to the left
    ASSERT_NE(bear, nullptr);
    ASSERT_TRUE(Tap(bear));
    game::CCage* cage = bear->GetCage();
    ASSERT_NE(cage, nullptr);
    // Both times are read from the cage before the catch, because Catch drops the cage and the
    // bear carries the values on itself from then on.
    const int hold = cage->GetHoldTime(), breaking = cage->GetBreakTime();
    EXPECT_GT(hold, 0);
    EXPECT_GT(breaking, 0);

    bear->Catch();
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateCaught);
    EXPECT_TRUE(bear->IsCaught());
    EXPECT_FALSE(bear->IsCatchable());
    EXPECT_EQ(bear->GetCage(), nullptr) << "the cage gives way to the caged picture";
    EXPECT_FALSE(bear->IsWalking());
    EXPECT_EQ(bear->GetHoldTime(), hold);
    EXPECT_EQ(bear->GetBreakTime(), breaking);
    EXPECT_EQ(bear->GetCurrentImage(), Picture(bear, "_caged"));
    EXPECT_TRUE(Shown(Picture(bear, "_caged")));
    EXPECT_EQ(Stat(game::CLevelData::kStatBears), 1);
    bear->Catch();
    EXPECT_EQ(Stat(game::CLevelData::kStatBears), 1) << "a caught enemy is not caught again";
    Frames(1);
    EXPECT_FALSE(IsLive(scene, cage));

    // The hold time over, the cage breaks; the break time over, the bear flees.
    const int caged = bear->GetCagedStart();
    // The frame limit is the hold time in frames plus a little slack: 5000 ms would allow 312 + 5
    // = 317 frames. The check below then makes sure that the cage did not break early, counted
    // from the moment of the catch.
    ASSERT_TRUE(FramesUntil([&] { return bear->GetState() == game::CEnemy::kStateBreaking; }, hold / 16 + 5));
    EXPECT_GE(Now(), caged + hold);
    EXPECT_EQ(bear->GetCurrentImage(), Picture(bear, "_caged"));
    // Breaking is still a catchable state. Catching the bear again starts a new hold and counts a
    // second time in the statistics, unlike the repeated catch of a caught bear above.
    bear->Catch();
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateCaught) << "a breaking enemy can be caught again";
    EXPECT_EQ(Stat(game::CLevelData::kStatBears), 2);
    ASSERT_TRUE(FramesUntil([&] { return bear->GetState() == game::CEnemy::kStateBreaking; }, hold / 16 + 5));
    ASSERT_TRUE(FramesUntil([&] { return bear->GetState() == game::CEnemy::kStateFleeing; }, breaking / 16 + 5));
    EXPECT_EQ(bear->GetBreakingSound(), -1) << "the breaking sound stopped";
    EXPECT_TRUE(bear->GetFleeAction());
    bear->Catch();
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateFleeing) << "nor a fleeing one";
    float lastX = bear->GetPosition().X;
    bool leftward = true;
    ASSERT_TRUE(FramesUntil(
            [&] {
                // Asked first, so that a bear that has left the scene is not read any more. lastX
                // thus keeps the position of the last frame in which the bear was still there.
                if (!IsLive(scene, bear)) return true;
                // Standing still for a frame is allowed; a single step to the right makes this
                // false for good.
                leftward = leftward && bear->GetPosition().X <= lastX;
                lastX = bear->GetPosition().X;
                return false;
            },
            4000));
    EXPECT_TRUE(leftward);
    // Not fitted to a screen, the level shows its play field (x 883 to 2803 of the shipped
    // scene): off that, past the margin.
    EXPECT_NEAR(lastX, 883.0f - game::CEnemy::kFleeMargin, 0.5f);
    EXPECT_EQ(view->GetEnemies().count(bear), 0u);
}

// The scene reaches past the field to fill wide screens. A fleeing enemy walks off the edge of
// the screen the level is shown on, and vanishes soon after it passes it: neither a long walk
// unseen beyond a narrow screen's edge nor a vanishing in sight on a wide one.
TEST_F(EnemyTest, AFleeingEnemyVanishesSoonAfterItPassesTheScreensEdgeOnEveryShape) {
    ASSERT_TRUE(Open());
    struct Case {
        game::ScreenSize design;  // 5:4, 4:3, 16:9 and 21:9 at the design height
        int fallPosition;         // 0: left of the middle, 2: right of it
    };
    const Case cases[] = {{{1920, 1536}, 0}, {{1920, 1536}, 2}, {{2048, 1536}, 0},
                          {{2731, 1536}, 2}, {{3641, 1536}, 0}, {{3641, 1536}, 2}};
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.design.width) + " wide, fall position " + std::to_string(c.fallPosition);
        // Fitted before the bear lands, so that the whole flight is measured against this screen
        // shape. The view keeps the shape until the next case replaces it.
        view->FitToWindow(c.design);
        game::CBear* bear = LandBear(c.fallPosition);
        ASSERT_NE(bear, nullptr) << where;
        const bool right = c.fallPosition == 2;
        // The bear is stopped where it landed, so the side it flees to follows from its fall
        // position and not from a stretch of wandering. A stopped bear can still be caught.
        bear->SetWandering(false);
        bear->Catch();
        ASSERT_TRUE(FramesUntil([&] { return bear->GetState() == game::CEnemy::kStateFleeing; }, 2000)) << where;
        const game::CSceneViewTransform& t = view->GetViewTransform();
        const float edge = right ? static_cast<float>(c.design.width) : 0.0f;
        int passed = -1, vanished = -1;
        ASSERT_TRUE(FramesUntil(
                [&] {
                    if (!IsLive(scene, bear)) {
                        vanished = Now();
                        return true;
                    }
                    // The screen's edges are at 0 and at the design width in view coordinates, so
                    // the scene position is converted before it is compared.
                    const float x = t.SceneToView(bear->GetPosition()).X;
                    // Only the first frame past the edge is kept, since passed is no longer
                    // negative afterwards. The time spent unseen is counted from there.
                    if (passed < 0 && (right ? x > edge : x < edge)) passed = Now();
                    return false;
                },
                4000))
                << where;
        ASSERT_GE(passed, 0) << where << ": it vanished before it passed the screen's edge";
        const float speed = game::CGameConstants::GetInstance().GetEnemyConfig(0)->runaway_speed;
        ASSERT_GT(speed, 0.0f);
        // The margin at its speed, and a frame either side.
        EXPECT_LE(vanished - passed, static_cast<int>(game::CEnemy::kFleeMargin / speed) + 40)
                << where << ": it walked on unseen past the screen's edge";
    }
}

TEST_F(EnemyTest, WhileATipIsOnScreenABreakingEnemyStays) {
    ASSERT_TRUE(Open());
    window.window = &world.Root();
    game::CFerret* ferret = LandFerret(2);
    ASSERT_NE(ferret, nullptr);
    ferret->Catch();
    ASSERT_TRUE(FramesUntil([&] { return ferret->GetState() == game::CEnemy::kStateBreaking; }, 1000));
    game::TutorialStep* step = Tutorial().GetStep("caged_enemy");
    // The step is reset only once the ferret is breaking, and the tip is then shown by hand. This
    // way the tip is on screen during the break time and not during the hold before it.
    step->Reset();
    ASSERT_TRUE(ferret->GetCagedTip()->ShowWindow(&world.Root(), 10, 10, true, false));
    // Runs past the end of the break time: 3000 ms would give 187 + 20 = 207 frames, or 3312 ms.
    // Without the tip the ferret would have fled by now.
    Frames(ferret->GetBreakTime() / 16 + 20);
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateBreaking);
    ferret->GetCagedTip()->CompleteAndHide();
    // The break time ran on behind the tip, so the ferret flees within three frames of its closing
    // and does not wait for the break time again.
    ASSERT_TRUE(FramesUntil([&] { return ferret->GetState() == game::CEnemy::kStateFleeing; }, 3));
    std::int32_t w = 0, h = 0;
    scene->GetSize(w, h);
    ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, ferret); }, 4000));
}

TEST_F(EnemyTest, ATapOnACagedEnemyCarriesItIntoTheDepotUnlessTheDepotIsFull) {
    ASSERT_TRUE(Open());
    game::CDepot& depot = Depot();
    const game::EnemyConfig* record = game::CGameConstants::GetInstance().GetEnemyConfig(0);
    game::CBear* bear = LandBear();
    ASSERT_NE(bear, nullptr);
    bear->Catch();
    ASSERT_TRUE(Tap(bear));
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateDelivering);
    // The unit is booked when the flight starts, not when it ends. The same count is checked again
    // after the arrival, to show that the arrival does not add a second unit.
    EXPECT_EQ(depot.CountOf(record->product), 1) << "the depot takes one unit at once";
    EXPECT_FALSE(bear->DeliverToDepot()) << "only once";
    EXPECT_FALSE(Tap(bear)) << "a carried enemy takes no taps";
    const int start = Now();
    const float width = bear->GetSize().X;
    // Half of the way to the depot: a depot time of 1 second gives 1000 / 16 / 2 = 31 frames, or
    // 496 ms. The size and the angle are compared while the bear is still in the scene.
    Frames(record->depot_time * 1000 / 16 / 2);
    EXPECT_LT(bear->GetSize().X, width) << "shrinking on the way";
    EXPECT_NE(bear->GetAngle(), 0.0f) << "and turning";
    ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, bear); }, record->depot_time * 1000 / 16 + 20));
    EXPECT_GE(Now(), start + record->depot_time * 1000);
    EXPECT_EQ(depot.CountOf(record->product), 1);
    EXPECT_EQ(Stat(game::CLevelData::kStatBears), 1);

    // A full depot refuses: the enemy stays caged and the tap goes on to the well or the grass.
    depot.SetBoxSlots(0);
    game::CFerret* ferret = LandFerret();
    ASSERT_NE(ferret, nullptr);
    ferret->Catch();
    // The tap's result does not tell a refused delivery from an accepted one, as both return true.
    // The state and the depot's count show the difference.
    EXPECT_TRUE(Tap(ferret));
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateCaught);
    EXPECT_EQ(depot.CountOf(record->product), 1);
}

TEST_F(EnemyTest, TheFirstDeliveryShowsTheDepotTipAtTheDepotAndTheDepotShowsTheArrival) {
    ASSERT_TRUE(Open());
    window.window = &world.Root();
    game::CDepot& depot = Depot();
    game::TutorialStep* step = Tutorial().GetStep("depot_enemy");
    step->Reset();
    game::CFerret* ferret = LandFerret();
    ASSERT_NE(ferret, nullptr);
    ferret->Catch();
    ASSERT_TRUE(ferret->DeliverToDepot());
    EXPECT_FALSE(ferret->GetDepotTip()->IsShown()) << "not before the arrival";
    // Taken while the ferret is still there, because the count below is also made after it has
    // left the scene.
    const int product = ferret->GetEnemyConfig()->product;
    // Adds up what the depot displays of this product. That is kept apart from CountOf, which
    // already rises when the delivery starts: the display stays at 0 until the ferret arrives.
    const auto displayed = [&] {
        int n = 0;
        for (const game::ProductItem& item : depot.GetDisplayList())
            if (item.GetProductIndex() == product) n += item.GetCount();
        return n;
    };
    EXPECT_EQ(displayed(), 0);
    ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, ferret); }, 400));
    game::CTutorialTip* tip = Tutorial().GetShownTip().Get();
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->GetName(), "depot_enemy");
    EXPECT_EQ(displayed(), 1) << "the depot shows the arrival";
}

TEST_F(EnemyTest, AReleasedEnemyWalksAgainWithoutItsCageAndALeavingOneTakesItsCageAlong) {
    ASSERT_TRUE(Open());
    game::CFerret* ferret = LandFerret();
    ASSERT_NE(ferret, nullptr);
    ASSERT_TRUE(Tap(ferret));
    game::CCage* cage = ferret->GetCage();
    ASSERT_NE(cage, nullptr);
    Frames(1);
    // The ferret lets go of its cage at once, but the cage object stays in the scene until the
    // next frame, so its removal is checked after Frames(1).
    ferret->Release();
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateFerret);
    EXPECT_EQ(ferret->GetCage(), nullptr);
    EXPECT_TRUE(ferret->IsWalking());
    Frames(1);
    EXPECT_FALSE(IsLive(scene, cage));

    game::CBear* bear = LandBear();
    ASSERT_NE(bear, nullptr);
    ASSERT_TRUE(Tap(bear));
    Frames(1);
    cage = bear->GetCage();
    ASSERT_NE(cage, nullptr);
    bear->Release();
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateBear);
    ASSERT_TRUE(Tap(bear));
    Frames(1);
    // Fetched again, because Release dropped the earlier cage and the second tap built a new one.
    cage = bear->GetCage();
    // The walk and the link to the cage end at once, so they are read now. After the next frame
    // both objects are gone and their pointers are only compared, not followed.
    bear->RemoveFromScene();
    EXPECT_FALSE(bear->IsWalking());
    EXPECT_EQ(bear->GetCage(), nullptr);
    Frames(1);
    EXPECT_FALSE(IsLive(scene, bear));
    EXPECT_FALSE(IsLive(scene, cage));
    EXPECT_EQ(view->GetEnemies().count(bear), 0u);
}

TEST_F(EnemyTest, AFerretStealsTheProductItReachesAndOnlyStopsWhenItWasCollectedFirst) {
    ASSERT_TRUE(Open());
    game::CFerret* ferret = LandFerret(1);
    ASSERT_NE(ferret, nullptr);
    const game::EnemyConfig* record = ferret->GetEnemyConfig();
    ASSERT_NE(record, nullptr);
    const CPoint2f p = ferret->GetPosition();
    game::CProduct* egg = game::CProduct::Create(scene, 0, {p.X + 120, p.Y});
    ASSERT_NE(egg, nullptr);
    egg->PlaceOnGround();
    // Two steps are needed: the product is put into its ground state, and the view takes it into
    // its set of ground products, from which the theft removes it again.
    view->PlaceProductOnGround(egg);

    EXPECT_FALSE(ferret->GoForProduct(nullptr));
    EXPECT_TRUE(ferret->CanSeekProduct());
    ASSERT_TRUE(ferret->GoForProduct(egg));
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateStealing);
    EXPECT_EQ(ferret->GetTargetProduct(), egg);
    EXPECT_FLOAT_EQ(ferret->GetWalkSpeed(), record->stealing_speed);
    // The animation speeds up in step with the walk. A normal speed of 0.1 and a stealing speed of
    // 0.25 would give 2.5, and after the theft it is back at 1.
    EXPECT_FLOAT_EQ(ferret->GetAnimationSpeed(), record->stealing_speed / record->speed);
    EXPECT_FALSE(ferret->CanSeekProduct());
    EXPECT_FALSE(ferret->GoForProduct(egg)) << "one target at a time";
    EXPECT_TRUE(ferret->IsCatchable()) << "going for a product";

    // The target is cleared when the ferret reaches the product, which marks the moment of the
    // theft. The product itself stays in the scene for a while, carried off.
    ASSERT_TRUE(FramesUntil([&] { return ferret->GetTargetProduct() == nullptr; }, 400));
    EXPECT_TRUE(egg->IsCarried()) << "stolen";
    EXPECT_EQ(view->GetGroundProducts().count(egg), 0u);
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateFerret);
    EXPECT_FLOAT_EQ(ferret->GetWalkSpeed(), record->speed);
    EXPECT_FLOAT_EQ(ferret->GetAnimationSpeed(), 1.0f);
    ASSERT_TRUE(FramesUntil([&] { return !IsLive(scene, egg); }, 400)) << "the product flies off the field";

    // A product collected before the ferret gets there: nothing is stolen.
    game::CDepot& depot = Depot();
    const CPoint2f q = ferret->GetPosition();
    game::CProduct* milk = game::CProduct::Create(scene, 2, {q.X, q.Y + 200});
    ASSERT_NE(milk, nullptr);
    milk->PlaceOnGround();
    view->PlaceProductOnGround(milk);
    ASSERT_TRUE(ferret->GoForProduct(milk));
    // Two frames are 32 ms, too short for the ferret to cover the 200 units, so the milk is
    // collected while it is still on its way.
    Frames(2);
    ASSERT_TRUE(milk->Collect());
    // No frame runs between the collection and this check: collecting the product clears the
    // ferret's target directly.
    EXPECT_EQ(ferret->GetTargetProduct(), nullptr);
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateFerret);
    EXPECT_FALSE(milk->IsCarried());
    EXPECT_EQ(depot.CountOf(2), 1);

    // Caught, it goes for nothing.
    ferret->Catch();
    EXPECT_FALSE(ferret->CanSeekProduct());
    game::CProduct* egg2 = game::CProduct::Create(scene, 0, {q.X, q.Y});
    EXPECT_FALSE(ferret->GoForProduct(egg2));
}

TEST_F(EnemyTest, AFerretLooksAroundToTheSideItWalkedAndWandersAgainAfterThePicture) {
    ASSERT_TRUE(Open());
    game::CFerret* ferret = LandFerret(1);
    ASSERT_NE(ferret, nullptr);
    struct Case {
        float dx, dy;
        std::initializer_list<std::uint32_t> draws;
        const char* picture;
    };
    // A sideways walk fixes the side, so one draw picks the picture: 0 for look1, 1 for look2. A
    // straight walk up or down needs a draw for the side first, 0 for left and 1 for right. So {1,
    // 0} gives right and look1, and {0, 1} gives left and look2.
    const Case cases[] = {
            {-200, 0, {1}, "_look2_left"},      // left: the left pair, the second by draw
            {200, 0, {0}, "_look1_right"},      // right
            {-200, -200, {0}, "_look1_left"},   // up left
            {200, 200, {1}, "_look2_right"},    // down right
            {0, -200, {1, 0}, "_look1_right"},  // up: a random side first
            {0, 200, {0, 1}, "_look2_left"},    // down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const CPoint2f p = ferret->GetPosition();
        // The walk is started only to set its direction and is cancelled at once; the end of the
        // walk is then reported by hand. The draws are scripted between the two, so that starting
        // the walk cannot use them up.
        ferret->WalkTo(p.X + c.dx, p.Y + c.dy);
        ferret->CancelWalk();
        mwk::core::CRandom::GetInstance().Script(c.draws);
        ferret->OnWalkFinished();
        EXPECT_EQ(ferret->GetCurrentImage(), Picture(ferret, c.picture));
        EXPECT_TRUE(ferret->IsLooking());
        EXPECT_FALSE(ferret->IsWalking());
        ASSERT_TRUE(FramesUntil([&] { return !ferret->IsLooking(); }, 400));
        EXPECT_TRUE(ferret->IsWalking()) << "wandering after the look";
    }
}

TEST_F(EnemyTest, WithoutFallPositionsOrACagePrototypeNothingBreaks) {
    ASSERT_TRUE(Open());
    // A record without fall positions: the enemy is not dropped.
    game::CGameConstants& constants = game::CGameConstants::GetInstance();
    // A copy, since clear empties the vector in the constants. It is put back right after
    // StartDrop because the constants are one shared instance that later tests read too.
    const std::vector<game::IntPoint> kept = constants.ferret.fall_positions;
    constants.ferret.fall_positions.clear();
    game::CFerret* ferret = game::CreateFerret(scene);
    ASSERT_NE(ferret, nullptr);
    ferret->StartDrop();
    constants.ferret.fall_positions = kept;
    Frames(2);
    EXPECT_FALSE(IsLive(scene, ferret));
    EXPECT_EQ(view->GetArrivingAnimals().size(), 0u);

    // An enemy that gets no cage: a tap is taken and changes nothing, a catch holds for no time.
    struct Caveless : game::CEnemy {
        // A kind for which no cage can be made. The state is set directly, so that taps and
        // catches treat it like a landed bear without a drop.
        explicit Caveless(qe::CScene* scene) : CEnemy(scene, game::CPet::kButterfly) { m_State = kStateBear; }
    } odd(scene);
    EXPECT_EQ(game::CCage::Create(scene, &odd), nullptr);
    EXPECT_TRUE(odd.OnTap({0, 0}));
    EXPECT_EQ(odd.GetState(), game::CEnemy::kStateBear);
    EXPECT_EQ(odd.GetCage(), nullptr);
    odd.Catch();
    EXPECT_EQ(odd.GetState(), game::CEnemy::kStateCaught);
    EXPECT_EQ(odd.GetHoldTime(), 0);
    EXPECT_EQ(odd.GetBreakTime(), 0);
    EXPECT_EQ(odd.GetBreakingSound(), -1);
}

TEST_F(EnemyTest, TheCageTakesTheValuesOfThePlayersCageLevelAndNoneForAnotherKind) {
    ASSERT_TRUE(Open());
    // Five different numbers, so a value read from the wrong field would show. The seconds come
    // back as milliseconds: a hold of 4 as 4000, a part lost every 3 as 3000, a break of 6 as
    // 6000.
    Hunters(7, 2, 4, 3, 6);
    game::CBear* bear = LandBear();
    ASSERT_NE(bear, nullptr);
    game::CCage* cage = game::CCage::Create(scene, bear);
    ASSERT_NE(cage, nullptr);
    EXPECT_EQ(cage->GetCageLevel(), 1) << "the cage every player has";
    EXPECT_EQ(cage->GetPartsNeeded(), 7);
    EXPECT_EQ(cage->GetStopThreshold(), 2);
    EXPECT_EQ(cage->GetHoldTime(), 4000);
    EXPECT_EQ(cage->GetDecayInterval(), 3000);
    EXPECT_EQ(cage->GetBreakTime(), 6000);
    EXPECT_EQ(cage->GetAnimal(), bear);
    ASSERT_NE(cage->GetImage(), nullptr);
    EXPECT_EQ(cage->GetImage()->GetId(), qe::CSceneObject::Id("cage_bear1")) << "the build name with the level";
    EXPECT_TRUE(Shown(cage->GetImage()));
    EXPECT_TRUE(Shown(cage));
    EXPECT_FALSE(Shown(cage->FindChild(qe::CSceneObject::Id("cage_bear2")))) << "only the player's level";
    cage->Remove();

    // Without a hunters entry for the kind the cage keeps its first values.
    game::CCage bare(scene);
    bare.Init(5);
    EXPECT_EQ(bare.GetPartsNeeded(), game::CCage::kDefaultPartsNeeded);
    EXPECT_EQ(bare.GetDecayInterval(), game::CCage::kDefaultDecayMs);
    EXPECT_EQ(bare.GetHoldTime(), 0);
    EXPECT_EQ(bare.GetBreakTime(), 0);
    EXPECT_EQ(bare.GetStopThreshold(), 0);
}

TEST_F(EnemyTest, FiveTapsInTheFirstSecondCatchFourAndAPauseFreeAndBuildingShowsTheFrames) {
    ASSERT_TRUE(Open());
    // Five parts make a catch, three stop the enemy, a part falls off after 1 second, the hold
    // lasts 5 seconds and the break 3.
    Hunters(5, 3, 5, 1, 3);
    game::CBear* bear = LandBear();
    ASSERT_NE(bear, nullptr);
    const float speed = bear->GetSpeed();
    // Each factor is 1 - parts / 3, not below zero: one part leaves 2/3 of the speed, two leave
    // 1/3, three stop the bear, and a fourth cannot push it below a standstill.
    const float factors[] = {2.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f};
    for (int tap = 1; tap <= 4; ++tap) {
        ASSERT_TRUE(Tap(bear));
        game::CCage* cage = bear->GetCage();
        ASSERT_NE(cage, nullptr);
        EXPECT_EQ(cage->GetParts(), tap);
        EXPECT_EQ(cage->GetState(), game::CCage::kStateBuilding);
        EXPECT_FLOAT_EQ(bear->GetWalkSpeed(), speed * factors[tap - 1]) << "slowed to a stop at three parts";
        ASSERT_NE(cage->GetImage(), nullptr);
        mwk::graphics::CTexture* strip = cage->GetImage()->GetImage();
        ASSERT_NE(strip, nullptr);
        ASSERT_TRUE(strip->IsAnimated()) << "the shipped cage is a frame strip";
        EXPECT_EQ(strip->GetFrameAt(cage->GetImage()->GetAnimationTime()), tap - 1) << "frame parts - 1";
        // Ten frames are 160 ms, so the fifth tap comes after 640 ms, before the first part would
        // fall off at 1000 ms.
        Frames(10);
    }
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateCaging);
    ASSERT_TRUE(Tap(bear));
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateCaught) << "the fifth part within the first second";
    EXPECT_EQ(bear->GetCage(), nullptr);

    // Four taps, then a part falls off every second: the fourth loss frees the ferret.
    game::CFerret* ferret = LandFerret();
    ASSERT_NE(ferret, nullptr);
    for (int tap = 0; tap < 4; ++tap) ASSERT_TRUE(Tap(ferret));
    game::CCage* cage = ferret->GetCage();
    ASSERT_NE(cage, nullptr);
    const int start = Now();
    ASSERT_TRUE(FramesUntil([&] { return cage->GetParts() == 3; }, 100));
    EXPECT_GE(Now(), start + 1000);
    // The parts fall at about 1, 2, 3 and 4 seconds, so the ferret cannot be free before 4000 ms
    // have passed since the last tap.
    ASSERT_TRUE(FramesUntil([&] { return ferret->GetCage() == nullptr; }, 300));
    EXPECT_GE(Now(), start + 4000);
    // The old cage can still be read here, as it leaves the scene only in the next frame. After
    // Frames(1) its pointer serves for the IsLive check alone.
    EXPECT_EQ(cage->GetParts(), 0);
    EXPECT_EQ(cage->GetState(), game::CCage::kStateIdle);
    EXPECT_EQ(ferret->GetState(), game::CEnemy::kStateFerret) << "free again";
    EXPECT_FLOAT_EQ(ferret->GetWalkSpeed(), ferret->GetSpeed());
    Frames(1);
    EXPECT_FALSE(IsLive(scene, cage));

    // A tap after that builds again from nothing.
    ASSERT_TRUE(Tap(ferret));
    // (The old cage is gone: its memory may hold the new one, so pointers are not compared.)
    ASSERT_NE(ferret->GetCage(), nullptr);
    EXPECT_EQ(ferret->GetCage()->GetParts(), 1);
    EXPECT_EQ(ferret->GetCage()->GetState(), game::CCage::kStateBuilding);
}

}  // namespace
