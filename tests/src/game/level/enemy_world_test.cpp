// A bear in a level played in the running application: it falls in on the level's schedule
// (the sample level (2, 2) of the local game server's dictionaries), the hammer booster cages
// it, the CPU read-back shows the caged picture at its place, and the player's tap through
// the GUI root carries it into the depot.
#include "level_fixture.h"
#include "level_owner.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/bear.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/cage.h"
#include "src/game/level/depot.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/guiroot.h"
#include "qe/scene.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

using mwk::misc::CPoint2f;

// Runs the level inside a started application world and checks it through game state and through
// pixels read back from the presented frame. DrawField must run before CageBarsAt or ColourAt,
// because it records the source size they scale by; passing its result as their argument keeps
// that order.
class EnemyWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
    }
    // The test framework runs this even after a fatal failure in SetUp or the test body. The
    // booster flag is held outside the world, so a test that stops between setting and using it
    // would otherwise leave it on for the next one. GetExisting is used so that a manager that was
    // never made is not created here.
    void TearDown() override {
        game::SetBoosterActive(game::kBoosterHammer, false);
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        world.Stop();
    }
    // The player closes whatever tip the level shows: a tip window by its close, an overlay by
    // completing it.
    void CloseTips(game::CGameWindow& w) {
        // The window's child is tried first and the overlay only when that child is no tip window.
        // With neither shown nothing happens, so the tests can call this after every frame.
        if (auto* tip = dynamic_cast<game::CTipWindow*>(w.GetChild()))
            static_cast<game::CWindow*>(tip)->Close();
        else if (game::CTutorialTip* shown = game::CTutorialManager::GetInstance()->GetShownTip().Get())
            shown->CompleteAndHide();
    }
    // Draws only the level view on opaque black, without the widgets, so no button or dialog can
    // cover the field or add matching colours. Without an application renderer it returns an empty
    // image and leaves the source size as it was.
    compat::d3d9::testing::Image DrawField(game::CGameWindow& w) {
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
        if (!app) return {};
        mwk::graphics::CRenderer& renderer = app->GetRenderer();
        sourceWidth = static_cast<float>(renderer.GetSourceWidth());
        sourceHeight = static_cast<float>(renderer.GetSourceHeight());
        EXPECT_TRUE(renderer.BeginFrame());
        renderer.Clear(mwk::misc::CColor(0, 0, 0, 255));
        w.GetLevelView().Render(renderer);
        renderer.Flush();
        renderer.GetBackend()->Present();
        return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
    }
    // Pixels of the caged picture's bars (0x303030) within 48 scene units of the point.
    int CageBarsAt(game::CGameWindow& w, const compat::d3d9::testing::Image& image, CPoint2f scene) const {
        // Two mappings follow each other: scene to view, then view to image pixels by the ratio of
        // image size to source size. With an image 800 wide and a source 1600 wide, sx is 0.5 and
        // view x 300 becomes column 150.
        const game::CSceneViewTransform& t = w.GetLevelView().GetViewTransform();
        const CPoint2f a = t.SceneToView({scene.X - 48, scene.Y - 48}), b = t.SceneToView({scene.X + 48, scene.Y + 48});
        const float sx = static_cast<float>(image.width) / sourceWidth, sy = static_cast<float>(image.height) / sourceHeight;
        int n = 0;
        // Clamping comes before the cast because converting a negative float to an unsigned type
        // is undefined. The upper limit may equal the width since the loops stop below it; a
        // square wholly off the image gives an empty loop and a count of 0.
        const auto clampX = [&](float v) { return static_cast<UINT>(std::clamp(v, 0.0f, static_cast<float>(image.width))); };
        const auto clampY = [&](float v) { return static_cast<UINT>(std::clamp(v, 0.0f, static_cast<float>(image.height))); };
        // The mask drops the top byte, so only the colour is compared. The match is exact: a
        // blended or filtered edge pixel does not count.
        for (UINT y = clampY(a.Y * sy); y < clampY(b.Y * sy); ++y)
            for (UINT x = clampX(a.X * sx); x < clampX(b.X * sx); ++x) n += (image.at(x, y) & 0xFFFFFF) == 0x303030;
        return n;
    }

    // Pixels of the colour within `half` scene units of the point.
    int ColourAt(game::CGameWindow& w, const compat::d3d9::testing::Image& image, CPoint2f scene, float half,
                 std::uint32_t rgb) const {
        // Same mapping as CageBarsAt, but the lambdas scale as well as clamp, so they take view
        // coordinates. A half of 64 covers a square of 128 scene units.
        const game::CSceneViewTransform& t = w.GetLevelView().GetViewTransform();
        const CPoint2f a = t.SceneToView({scene.X - half, scene.Y - half});
        const CPoint2f b = t.SceneToView({scene.X + half, scene.Y + half});
        const float sx = static_cast<float>(image.width) / sourceWidth, sy = static_cast<float>(image.height) / sourceHeight;
        const auto cx = [&](float v) { return static_cast<UINT>(std::clamp(v * sx, 0.0f, static_cast<float>(image.width))); };
        const auto cy = [&](float v) { return static_cast<UINT>(std::clamp(v * sy, 0.0f, static_cast<float>(image.height))); };
        int n = 0;
        for (UINT y = cy(a.Y); y < cy(b.Y); ++y)
            for (UINT x = cx(a.X); x < cx(b.X); ++x) n += (image.at(x, y) & 0xFFFFFF) == rgb;
        return n;
    }
    // The level window of (2, 2) playing until its bear has landed; null when it does not come.
    game::CBear* PlayUntilTheBear(game::CGameWindow& w) {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a method that
        // returns a value. The caller has to check the result for null.
        EXPECT_TRUE(level_test::PlayIn(world, w));
        // 2400 frames of 50 ms give at most 120 s, well beyond the 50 s at which the bear is due.
        for (int i = 0; i < 2400; ++i) {
            world.Frame(50);
            CloseTips(w);
            for (game::CEnemy* enemy : w.GetLevelView().GetEnemies())
                if (auto* bear = dynamic_cast<game::CBear*>(enemy)) return bear;
        }
        return nullptr;
    }
    // The fatal assertion here leaves only this helper, not the calling test. Press and release
    // are sent with no frame between them; the callers run a frame before they look at the result.
    void TapThroughTheGui(game::CGameWindow& w, CPoint2f scene) {
        auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
        ASSERT_NE(gui, nullptr);
        const CPoint2f v = w.GetLevelView().GetViewTransform().SceneToView(scene);
        const mwk::gui::CPoint2i p{static_cast<int>(v.X), static_cast<int>(v.Y)};
        gui->MouseDown(p, 0, 0);
        gui->MouseUp(p, 0, 0);
    }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
    // Written by DrawField; the initial 1 keeps the divisions defined before the first draw.
    float sourceWidth = 1, sourceHeight = 1;
};

TEST_F(EnemyWorldTest, ABearFallsInOnScheduleTheHammerCagesItAndATapCarriesItIntoTheDepot) {
    game::CGameWindow* w = owner->Open(2, 2);
    ASSERT_TRUE(level_test::PlayIn(world, *w));
    game::CLevelView& view = w->GetLevelView();
    const game::EnemyConfig* record = game::CGameConstants::GetInstance().GetEnemyConfig(0);
    ASSERT_NE(record, nullptr);

    // The level's record brings a bear at 50 s of play.
    game::CBear* bear = nullptr;
    for (int i = 0; i < 2400 && !bear; ++i) {
        world.Frame(50);
        CloseTips(*w);
        for (game::CEnemy* enemy : view.GetEnemies())
            if (auto* b = dynamic_cast<game::CBear*>(enemy)) bear = b;
    }
    ASSERT_NE(bear, nullptr) << "the bear landed; stage " << view.GetStartStage() << ", " << view.GetElapsedSeconds()
                             << " s, timers " << view.GetEnemyTimers().size() << ", arriving "
                             << view.GetArrivingAnimals().size() << ", ended " << view.IsLevelEnded();
    EXPECT_GE(view.GetElapsedSeconds(), 50);
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateBear);
    // Only X is compared, and exactly, so this has to come before further frames could move the
    // bear sideways.
    EXPECT_TRUE(std::any_of(record->fall_positions.begin(), record->fall_positions.end(),
                            [&](const game::IntPoint& p) { return static_cast<float>(p.x) == bear->GetPosition().X; }))
            << "on one of its fall positions";
    world.Frame(16);
    CloseTips(*w);
    // The baseline for the later count: with no bar-coloured pixel here now, those found after the
    // hammer come from the cage.
    EXPECT_EQ(CageBarsAt(*w, DrawField(*w), bear->GetPosition()), 0) << "no cage yet";

    // The hammer booster catches every enemy on the next update.
    ASSERT_TRUE(view.CanUseBooster(game::kBoosterHammer));
    game::SetBoosterActive(game::kBoosterHammer, true);
    world.Frame(16);
    EXPECT_FALSE(game::IsBoosterActive(game::kBoosterHammer)) << "used up";
    ASSERT_EQ(bear->GetState(), game::CEnemy::kStateCaught);
    // The bear is counted when it is caught; the same check at the end shows that delivery does
    // not count it again.
    EXPECT_EQ(view.GetLevelData()->GetStatCounter(game::CLevelData::kStatBears), 1);
    CloseTips(*w);
    world.Frame(16);
    // A copy taken before the tap, so that the pixels are judged and the tap lands at the same
    // point.
    const CPoint2f at = bear->GetPosition();
    EXPECT_GT(CageBarsAt(*w, DrawField(*w), at), 20) << "the caged picture at the bear's place";

    // The player's tap on the caged bear, through the GUI root.
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    ASSERT_NE(gui, nullptr);
    const CPoint2f v = view.GetViewTransform().SceneToView(at);
    const mwk::gui::CPoint2i p{static_cast<int>(v.X), static_cast<int>(v.Y)};
    gui->MouseDown(p, 0, 0);
    gui->MouseUp(p, 0, 0);
    world.Frame(16);
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateDelivering);
    game::CDepot* depot = view.GetDepot();
    ASSERT_NE(depot, nullptr);
    // The goods are booked as soon as delivery starts, while the bear is still on its way. The
    // repeated check after the loop shows that its arrival adds no second unit.
    EXPECT_EQ(depot->CountOf(record->product), 1);
    qe::CScene* scene = view.GetScene();
    bool gone = false;
    // The delivery time in frames of 16 ms plus 60 spare ones: a depot_time of 2 gives 125 + 60 =
    // 185 frames.
    for (int i = 0; i < record->depot_time * 1000 / 16 + 60 && !gone; ++i) {
        world.Frame(16);
        CloseTips(*w);
        const auto& live = scene->GetLiveObjects();
        // Only the pointer's value is looked up in the live list. The bear is not dereferenced
        // from here on, as it may no longer exist once it has left the scene.
        gone = std::find(live.begin(), live.end(), bear) == live.end();
    }
    EXPECT_TRUE(gone) << "carried off the field";
    EXPECT_EQ(depot->CountOf(record->product), 1) << "one unit of the bear's goods";
    EXPECT_EQ(view.GetLevelData()->GetStatCounter(game::CLevelData::kStatBears), 1);
}

TEST_F(EnemyWorldTest, FiveTapsWithinASecondCageTheBearAndTheReadBacksShowTheCageFramesAsItIsBuilt) {
    // Cages of five parts that stop the bear at three.
    Json::Value dicts;
    std::ifstream in(world.SourceDir() / "data/server/dicts.json");
    Json::CharReaderBuilder b;
    std::string errs;
    ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
    // Only the first level entry of each hunter is changed, so the test relies on the profile
    // using that entry. The dictionaries are parsed before the level is opened, so it plays with
    // these values.
    for (Json::Value& hunter : dicts["shops"]["hunters"]) {
        hunter["levels"][0]["count_parts"] = 5;
        hunter["levels"][0]["parts_stop"] = 3;
        hunter["levels"][0]["time_crash_part"] = 1;
    }
    ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    game::CGameWindow* w = owner->Open(2, 2);
    game::CBear* bear = PlayUntilTheBear(*w);
    ASSERT_NE(bear, nullptr);
    world.Frame(16);
    CloseTips(*w);

    // Each frame of the cage has a square of its own colour.
    const std::uint32_t marks[4] = {0xE01010, 0x10E010, 0x1010E0, 0xE0E010};
    const int start = w->GetLevelView().GetPlayedMilliseconds();
    // The fifth tap stands outside the loop because it ends the caging state that each of these
    // four must leave in place.
    for (int tap = 1; tap <= 4; ++tap) {
        SCOPED_TRACE(tap);
        // The position is read anew for each tap, since the bear is stopped only at the third
        // part.
        TapThroughTheGui(*w, bear->GetPosition());
        world.Frame(16);
        ASSERT_EQ(bear->GetState(), game::CEnemy::kStateCaging);
        game::CCage* cage = bear->GetCage();
        ASSERT_NE(cage, nullptr);
        ASSERT_EQ(cage->GetParts(), tap);
        const compat::d3d9::testing::Image image = DrawField(*w);
        // After tap 3 the cage has three parts, so marks[2] must fill over 100 pixels and the
        // other three colours none. This also catches an earlier frame left visible under the new
        // one.
        for (int frame = 0; frame < 4; ++frame) {
            const int n = ColourAt(*w, image, cage->GetPosition(), 64, marks[frame]);
            if (frame == tap - 1)
                EXPECT_GT(n, 100) << "frame " << frame << " shows";
            else
                EXPECT_EQ(n, 0) << "frame " << frame << " does not";
        }
    }
    TapThroughTheGui(*w, bear->GetPosition());
    world.Frame(16);
    EXPECT_EQ(bear->GetState(), game::CEnemy::kStateCaught) << "the fifth tap completes the cage";
    // Five taps with one 16 ms frame each take about 80 ms of play, far inside the second.
    EXPECT_LT(w->GetLevelView().GetPlayedMilliseconds() - start, 1000);
    EXPECT_EQ(w->GetLevelView().GetLevelData()->GetStatCounter(game::CLevelData::kStatBears), 1);
}

}  // namespace
