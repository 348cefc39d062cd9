// The scene's progress bars on a level compiled from descriptions, with their class keys
// registered as the game registers them: the clones find their parts, values are clamped,
// parts move together, and what each bar draws is read back from the CPU device.
#include "src/game/ui/houseprogressbar.h"
#include "src/game/ui/progressbar.h"
#include "src/game/ui/roundprogressbar.h"
#include "src/game/ui/wellprogressbar.h"

#include "engine/graphics/renderer.h"
#include "gui_test_kit.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/objecttyperegistry.h"
#include "qe/scene.h"
#include "scene_test_kit.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using mwk::misc::CPoint2f;

// Opaque ARGB values, the form in which pixels are compared after a draw. Each test picture is one
// flat colour, so a single pixel tells which part lies on top at that point.
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu,
                        kYellow = 0xFFFFFF00u;

// A bar of any direction, for what the game's bars never set themselves.
struct AnyDirection : game::CProgressBar {
    // Copies a finished clone and then overrides its direction, so the copy has the clone's parts
    // but a direction of the test's choosing. The copy isn't kept in the fixture's clones, and the
    // test loads its children's resources itself.
    AnyDirection(const game::CProgressBar& bar, std::int32_t direction) : CProgressBar(bar) { SetDirection(direction); }
};

// Takes the description by value so that a temporary from GroupDesc can be passed straight in. The
// ctype must equal one of the keys registered in SetUp, or the group won't get its bar class.
qe::CObjectDesc Typed(qe::CObjectDesc desc, const char* ctype) {
    desc.ctype = ctype;
    return desc;
}

// Bars whose parts lie on a 64 x 48 scene: background red and fill green over (12..52, 14..34).
class ProgressBarTest : public gui_test::GuiRenderTest {
protected:
    // The order matters: class keys and pictures are registered first, because the level built
    // afterwards refers to both by name.
    void SetUp() override {
        GuiRenderTest::SetUp();
        auto& registry = qe::ObjectTypeRegistry::GetInstance();
        // With std::nothrow a failed allocation gives the registry a null pointer instead of an
        // exception.
        registry.Register("progress_bar", [](qe::CScene* s) { return new (std::nothrow) game::CProgressBar(s); });
        registry.Register("house_progress_bar",
                          [](qe::CScene* s) { return new (std::nothrow) game::CHouseProgressBar(s); });
        registry.Register("well_progress_bar",
                          [](qe::CScene* s) { return new (std::nothrow) game::CWellProgressBar(s); });
        registry.Register("round_progress_bar",
                          [](qe::CScene* s) { return new (std::nothrow) game::CRoundProgressBar(s); });
        pictures.add("back", back.texture.get());
        pictures.add("fill", fill.texture.get());
        pictures.add("gloss", gloss.texture.get());
        pictures.add("money", money.texture.get());
        pictures.add("water", water.texture.get());
        using qe_test::GroupDesc;
        using qe_test::ImageDesc;
        // The four numbers of an ImageDesc are centre x, centre y, width and height: 32, 24, 40,
        // 20 covers x from 32 - 20 = 12 to 52 and y from 24 - 10 = 14 to 34. By the same sum the
        // gloss covers x 28..36, the money picture 2..10 and the water picture 54..62, so the last
        // two stand clear of the bar.
        image = std::make_unique<qe_test::LevelImage>(qe_test::OneSceneLevel({
            Typed(GroupDesc("plain", {ImageDesc("background", "back", 32, 24, 40, 20),
                                      ImageDesc("bar", "fill", 32, 24, 40, 20)}),
                  "progress_bar"),
            Typed(GroupDesc("house", {ImageDesc("background", "back", 32, 24, 40, 20),
                                      ImageDesc("bar", "fill", 32, 24, 40, 20),
                                      ImageDesc("gloss", "gloss", 32, 24, 8, 20)}),
                  "house_progress_bar"),
            Typed(GroupDesc("well", {ImageDesc("background", "back", 32, 24, 40, 20),
                                     ImageDesc("bar", "fill", 32, 24, 40, 20),
                                     ImageDesc("money_back", "money", 6, 24, 8, 8),
                                     ImageDesc("gamescreen_icons_water", "water", 58, 24, 8, 8)}),
                  "well_progress_bar"),
            Typed(GroupDesc("round", {ImageDesc("progress", "fill", 10, 10, 8, 8),
                                      ImageDesc("other", "back", 20, 15, 8, 8)}),
                  "round_progress_bar"),
            Typed(GroupDesc("empty", {}), "progress_bar"),
        }));
        // The level is initialised from the data held by `image`, so `image` stays a member and is
        // released after the level.
        level = std::make_unique<qe::CLevel>(nullptr);
        level->Init(image->Level(), nullptr, nullptr, nullptr);
        scene()->Open();
    }
    // Taken down in reverse: the clones go before the level whose prototypes they were made from,
    // and the level before its image. The registry is a singleton that outlives the test, so the
    // keys are removed by hand, or they would leak into later tests.
    void TearDown() override {
        clones.clear();
        level.reset();
        image.reset();
        auto& registry = qe::ObjectTypeRegistry::GetInstance();
        for (const char* key : {"progress_bar", "house_progress_bar", "well_progress_bar", "round_progress_bar"})
            registry.Unregister(key);
        GuiRenderTest::TearDown();
    }
    qe::CScene* scene() { return level->GetScene(0); }
    // A clone of the scene's prototype, as the game makes the bars it shows.
    template <class T>
    T* Clone(const char* id) {
        // If the prototype is missing or has another class, the EXPECT records a failure but
        // doesn't stop the test, and null comes back. That is why callers check the result with
        // ASSERT_NE before using it.
        qe::CSceneObject* prototype = scene()->FindObject(qe::CScene::Id(id));
        EXPECT_NE(dynamic_cast<T*>(prototype), nullptr) << id << " has its class";
        // The fixture owns the clone; the pointer returned is only borrowed and is valid until
        // TearDown.
        clones.emplace_back(prototype ? prototype->Clone() : nullptr);
        auto* bar = dynamic_cast<T*>(clones.back().get());
        if (bar)
            for (qe::CSceneObject* child : bar->GetChildren()) child->LoadResources();
        return bar;
    }
    // Clears the frame to white and draws this one object rather than the scene, so a white pixel
    // means the object drew nothing there and no prototype can show through.
    compat::d3d9::testing::Image Draw(qe::CSceneObject* object) {
        beginFrame(mwk::misc::CColor(255, 255, 255, 255));
        object->Draw(*renderer);
        return endFrame();
    }

    gui_test::PictureServices pictures;
    // Gloss and water are both blue, which is not ambiguous because no group contains both.
    gui_test::TestPicture back{8, 8, kRed}, fill{8, 8, kGreen}, gloss{8, 8, kBlue}, money{8, 8, kYellow},
        water{8, 8, kBlue};
    std::unique_ptr<qe_test::LevelImage> image;
    std::unique_ptr<qe::CLevel> level;
    std::vector<std::unique_ptr<qe::CSceneObject>> clones;
};

TEST_F(ProgressBarTest, ValuesAreClampedToTheMaximumAndTheRatioOfNoMaximumIsZero) {
    game::CProgressBar* bar = Clone<game::CProgressBar>("plain");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetBackground()->GetId(), qe::CScene::Id("background"));
    EXPECT_EQ(bar->GetBar()->GetId(), qe::CScene::Id("bar"));
    const struct {
        std::uint32_t maximum, value, stored;
        float ratio;
    } cases[] = {{100, 40, 40, 0.4f}, {100, 250, 100, 1.0f}, {0, 5, 0, 0.0f}, {0, 0, 0, 0.0f}, {7, 7, 7, 1.0f}};
    for (const auto& c : cases) {
        // The maximum is set first because a value is clamped against the maximum in force: 250
        // against 100 is stored as 100. With a maximum of 0 the value 5 becomes 0 and the ratio is
        // 0 rather than a division by zero. One bar runs through all the cases, so each also
        // starts from the previous one's state.
        bar->SetMaximum(c.maximum);
        bar->SetValue(c.value);
        EXPECT_EQ(bar->GetValue(), c.stored) << c.maximum << " " << c.value;
        EXPECT_FLOAT_EQ(bar->GetRatio(), c.ratio) << c.maximum << " " << c.value;
    }
}

TEST_F(ProgressBarTest, MovingABarPutsItsBackgroundThereAndKeepsTheOtherPartsOffsets) {
    game::CWellProgressBar* well = Clone<game::CWellProgressBar>("well");
    ASSERT_NE(well, nullptr);
    well->SetPosition(100, 50);
    EXPECT_EQ(well->GetPosition(), CPoint2f(100, 50));
    EXPECT_EQ(well->GetBar()->GetPosition(), CPoint2f(100, 50));
    // The money picture starts at x 6, 26 left of the background's 32, so it lands at 100 - 26 =
    // 74; the water picture, 26 to the right, lands at 126.
    EXPECT_EQ(well->GetMoneyBack()->GetPosition(), CPoint2f(74, 50));
    EXPECT_EQ(well->GetWaterIcon()->GetPosition(), CPoint2f(126, 50));

    game::CRoundProgressBar* round = Clone<game::CRoundProgressBar>("round");
    ASSERT_NE(round, nullptr);
    round->SetPosition(100, 50);
    EXPECT_EQ(round->GetProgress()->GetPosition(), CPoint2f(100, 50));
    // This bar has no background, and its progress picture is the anchor. The other child starts
    // at (20, 15), which is (10, 5) from the progress at (10, 10), hence (110, 55).
    EXPECT_EQ(round->GetChildren().at(1)->GetPosition(), CPoint2f(110, 55));
    EXPECT_EQ(round->GetPosition(), CPoint2f(100, 50));
}

TEST_F(ProgressBarTest, TheFillGrowsFromTheLeftForDirectionsZeroAndTwoAndFromTheBottomForOne) {
    game::CProgressBar* plain = Clone<game::CProgressBar>("plain");
    ASSERT_NE(plain, nullptr);
    plain->SetMaximum(4);
    // One of four fills a quarter of the 40 pixel width, x 12..22, so 14 is inside the fill and 30
    // is beyond it.
    plain->SetValue(1);
    const compat::d3d9::testing::Image left = Draw(plain);
    EXPECT_EQ(left.at(14, 24), kGreen) << "the first quarter is filled";
    EXPECT_EQ(left.at(30, 24), kRed) << "past the quarter only the background";
    EXPECT_EQ(left.at(5, 24), kWhite) << "nothing outside the bar";
    AnyDirection two(*plain, 2), other(*plain, 7);
    for (AnyDirection* bar : {&two, &other}) {
        // The copies didn't go through Clone, so their pictures have to be loaded here before
        // drawing.
        for (qe::CSceneObject* child : bar->GetChildren()) child->LoadResources();
        bar->SetMaximum(4);
        bar->SetValue(1);
    }
    EXPECT_EQ(Draw(&two).pixels, left.pixels) << "direction 2 fills as 0 does";
    const compat::d3d9::testing::Image whole = Draw(&other);
    EXPECT_EQ(whole.at(14, 24), kGreen);
    // The value is still 1 of 4, yet x 50 is near the right end of the bar, so the ratio has no
    // effect here.
    EXPECT_EQ(whole.at(50, 24), kGreen) << "any other direction draws the whole fill";

    game::CHouseProgressBar* house = Clone<game::CHouseProgressBar>("house");
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->GetDirection(), game::CProgressBar::kFromBottom);
    house->SetMaximum(100);
    // Half of the 20 pixel height is filled from the bottom, y 24..34, so y 31 shows the fill and
    // y 17 does not.
    house->SetValue(50);
    const compat::d3d9::testing::Image half = Draw(house);
    EXPECT_EQ(half.at(14, 31), kGreen) << "the lower half is filled";
    EXPECT_EQ(half.at(14, 17), kRed) << "the upper half shows the background";
    // This point is above the fill, so the gloss keeps its full height and isn't cut to the value.
    EXPECT_EQ(half.at(32, 17), kBlue) << "the gloss lies over the bar";
    house->SetValue(0);
    const compat::d3d9::testing::Image none = Draw(house);
    EXPECT_EQ(none.at(14, 31), kRed) << "value 0 draws the background only";
    EXPECT_EQ(none.at(32, 31), kRed) << "and no gloss";
}

TEST_F(ProgressBarTest, AWellBarDrawsItsPartsUnlessHiddenAndARoundBarOnlyItsProgress) {
    game::CWellProgressBar* well = Clone<game::CWellProgressBar>("well");
    ASSERT_NE(well, nullptr);
    // A full bar puts the fill under the centre pixel, which lets the same point be compared with
    // the parts shown and hidden.
    well->SetMaximum(100);
    well->SetValue(100);
    const compat::d3d9::testing::Image shown = Draw(well);
    EXPECT_EQ(shown.at(6, 24), kYellow);
    EXPECT_EQ(shown.at(58, 24), kBlue);
    EXPECT_EQ(shown.at(32, 24), kGreen);
    well->SetPartsShown(false);
    const compat::d3d9::testing::Image hidden = Draw(well);
    EXPECT_EQ(hidden.at(6, 24), kWhite);
    EXPECT_EQ(hidden.at(58, 24), kWhite);
    EXPECT_EQ(hidden.at(32, 24), kGreen) << "background and water still drawn";

    game::CRoundProgressBar* round = Clone<game::CRoundProgressBar>("round");
    ASSERT_NE(round, nullptr);
    const compat::d3d9::testing::Image drawn = Draw(round);
    EXPECT_EQ(drawn.at(10, 10), kGreen);
    // The point lies inside the other child's square, x 16..24 and y 11..19, and outside the
    // progress picture's 6..14, so white proves that child was skipped.
    EXPECT_EQ(drawn.at(22, 17), kWhite) << "the other child is not drawn by the bar";
}

// Parts are looked up when a bar is cloned, so the prototype fetched straight from the scene has
// null parts while its clone has them.
TEST_F(ProgressBarTest, ABarWithoutPartsFallsBackToTheLevelsDefaultPictureAndPrototypesHaveNone) {
    auto* prototype = dynamic_cast<game::CProgressBar*>(scene()->FindObject(qe::CScene::Id("empty")));
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetBackground(), nullptr) << "a prototype has no parts";
    // Only surviving the call is tested; the resulting position isn't checked.
    prototype->SetPosition(3, 4);  // no background: the group's own placement, nothing to crash on
    game::CProgressBar* clone = Clone<game::CProgressBar>("empty");
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->GetBackground(), nullptr) << "a missing part stands as the default picture";
}

}  // namespace
