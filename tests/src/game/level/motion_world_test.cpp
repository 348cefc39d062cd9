// What moves on the field, as a player sees it on the drawn frames of level (3, 1) at 4:3 and at
// 21:9: the pig found on each frame by its colour around its picture's box, a frame every tenth
// of a second. Bought from the animals panel, it falls in over visible frames from above its
// place down onto it, taking as long as its record's start speed gives (the level's houses fall
// at their records' speed too). Landed, it walks: between two drawn frames it moves no farther
// than its walk allows, nor farther than a walk looks (a quarter of its own width a tenth of a
// second), and its satiety bar stays on it. Tapped, it runs at twice its walk and no faster.
// The pig, the cow and the bee bought in level (1, 1), which lists only the chicken, are drawn
// there as well.
//
// The tutorial's steps are all marked done (the world's default): its tips hold the level's
// clock and are not what this test looks at; the screen-fitting test and the scripted player's
// road play them.
#include "screen_world.h"
#include "tests/src/game/map/drawn_frame.h"

#include "src/game/app/screens.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/house.h"
#include "src/game/level/levelview.h"
#include "src/game/level/productionpet.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "engine/gui/basewindow.h"
#include "qe/imageobject.h"

#include <gtest/gtest.h>
#include <win32/window.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using mwk::misc::CPoint2f;
using screen_test::Frame;
using screen_test::Rgb;

using level_test::NameOf;
using level_test::Screen;

// 4:3 and 21:9, the narrowest and the widest screens players use for the field.
const Screen kMotionScreens[] = {{1024, 768}, {2560, 1080}};

constexpr int kFrameMs = 16;
// A frame is drawn every sixth game frame: about a tenth of a second apart.
constexpr int kStride = 6;
// A walk, as a person sees one, covers at most a quarter of the animal's own width in a tenth
// of a second (a tapped animal's run at twice its walk included).
constexpr float kPaceWidthsPerTenth = 0.25f;
// The found middle of the colour moves a little as the picture's direction marker moves.
constexpr float kSlackPx = 3.0f;
// The start acceleration of every drop, in scene units per ms squared.
constexpr float kFallAcceleration = 0.005f;

// The sample pig's colour (content/pictures.list).
constexpr Rgb kPigColour{0xF2, 0xA0, 0xB4};

// Where the frame shows an animal: the middle of the pixels of its colour in and around its
// picture's box (a quarter of the box's size more on every side; another animal of the kind
// may walk near).
struct Sighting {
    bool seen = false;
    float x = 0, y = 0;      // pixels
    float widthPx = 0;       // the picture's width on the frame
    int hits = 0, area = 0;  // pixels of the colour; pixels of the box
};

class MotionTest : public level_test::ScreenWorldTest {
protected:
    // The picture's box on the frame, in pixels.
    void BoxOnFrame(const Frame& frame, game::CLevelView& view, const qe::CSceneObject& picture, float& left,
                    float& top, float& right, float& bottom) {
        const CPoint2f at = picture.GetPosition(), size = picture.GetSize();
        const CPoint2f a = view.GetViewTransform().SceneToView({at.X - size.X / 2, at.Y - size.Y / 2});
        const CPoint2f b = view.GetViewTransform().SceneToView({at.X + size.X / 2, at.Y + size.Y / 2});
        left = static_cast<float>(drawn.PixelX(frame, a.X));
        top = static_cast<float>(drawn.PixelY(frame, a.Y));
        right = static_cast<float>(drawn.PixelX(frame, b.X));
        bottom = static_cast<float>(drawn.PixelY(frame, b.Y));
    }

    Sighting Find(const Frame& frame, game::CLevelView& view, const qe::CSceneObject* picture, const Rgb& colour) {
        Sighting s;
        if (!picture || frame.pixels.empty()) return s;
        float left, top, right, bottom;
        BoxOnFrame(frame, view, *picture, left, top, right, bottom);
        const float w = right - left, h = bottom - top;
        s.widthPx = w;
        s.area = static_cast<int>(w * h);
        double sx = 0, sy = 0;
        for (int y = static_cast<int>(top - h / 4); y < static_cast<int>(bottom + h / 4); ++y) {
            if (y < 0 || y >= static_cast<int>(frame.height)) continue;
            for (int x = static_cast<int>(left - w / 4); x < static_cast<int>(right + w / 4); ++x) {
                if (x < 0 || x >= static_cast<int>(frame.width)) continue;
                if (!screen_test::PixelAt(frame, x, y).Near(colour, 10)) continue;
                ++s.hits;
                sx += x;
                sy += y;
            }
        }
        // The ellipse fills some 60 % of its picture; a box under the bars or another picture
        // shows less.
        s.seen = s.area > 0 && s.hits * 4 >= s.area;
        if (s.hits > 0) {
            s.x = static_cast<float>(sx / s.hits);
            s.y = static_cast<float>(sy / s.hits);
        }
        return s;
    }

    // Pixels per scene unit across the frame.
    float PixelsPerUnit(const Frame& frame, game::CLevelView& view) {
        const CPoint2f a = view.GetViewTransform().SceneToView({0, 0});
        const CPoint2f b = view.GetViewTransform().SceneToView({1000, 0});
        return static_cast<float>(drawn.PixelX(frame, b.X) - drawn.PixelX(frame, a.X)) / 1000.0f;
    }

    bool Alive(game::CLevelView& view, const game::CProductionPet* pet) {
        return view.GetProductionPets().count(const_cast<game::CProductionPet*>(pet)) != 0;
    }

    // Follows the animal over `count` drawn frames a tenth of a second apart, each move judged
    // against its walk times `factor` and against a walk's look; the satiety bar is looked for
    // on the animal. Returns the pixels it covered in all.
    float Follow(game::CLevelView& view, game::CDeadProductionPet* pet, const Rgb& colour, int count, float factor,
                 const std::string& what) {
        const std::string where = NameOf(GetParam()) + " " + what;
        Sighting last;
        int msSince = 0, seenFrames = 0;
        float covered = 0.0f;
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                world.Frames(kStride, kFrameMs);
                msSince += kStride * kFrameMs;
            }
            if (!Alive(view, pet)) {
                ADD_FAILURE() << where << ": the animal left the field at drawn frame " << i;
                return covered;
            }
            const Frame frame = drawn.Draw(NameOf(GetParam()) + "-" + what + "-" + std::to_string(i));
            const qe::CImageObject* picture = pet->GetCurrentImage();
            const Sighting now = Find(frame, view, picture, colour);
            // The bar is placed on the picture each frame: on it, never where it was (before its
            // first placing it has no size and shows nowhere).
            if (const mwk::misc::CRectF& bar = pet->GetSatietyBarRect(); picture && pet->IsProducing() && bar.width > 0) {
                const CPoint2f at = picture->GetPosition(), size = picture->GetSize();
                EXPECT_LE(std::fabs(bar.x + bar.width / 2 - at.X), size.X / 2)
                        << where << ", drawn frame " << i << ": the satiety bar lies beside the animal";
                EXPECT_LE(std::fabs(bar.y + bar.height / 2 - at.Y), size.Y / 2)
                        << where << ", drawn frame " << i << ": the satiety bar lies above or below the animal";
            }
            if (!now.seen) continue;
            ++seenFrames;
            if (last.seen) {
                const float moved = std::hypot(now.x - last.x, now.y - last.y);
                covered += moved;
                const float walk = factor * pet->GetSpeed() * static_cast<float>(msSince) * PixelsPerUnit(frame, view);
                const float pace = kPaceWidthsPerTenth * now.widthPx * static_cast<float>(msSince) / 100.0f;
                EXPECT_LE(moved, walk + kSlackPx)
                        << where << ", drawn frame " << i << ": moved " << moved << " px in " << msSince
                        << " ms; its walk (" << factor << " x " << pet->GetSpeed() << " units a ms) allows " << walk;
                EXPECT_LE(moved, pace + kSlackPx)
                        << where << ", drawn frame " << i << ": moved " << moved << " px in " << msSince
                        << " ms, which no walk does (a quarter of its " << now.widthPx << " px a tenth of a second)";
            }
            last = now;
            msSince = 0;
        }
        EXPECT_GE(seenFrames * 3, count * 2) << where << ": the animal showed on only " << seenFrames << " of "
                                              << count << " drawn frames";
        return covered;
    }

    screen_test::DrawnFrame drawn{world};
};

TEST_P(MotionTest, ABoughtPigFallsOntoItsPlaceWalksAndRunsWhenTapped) {
    const std::string size = NameOf(GetParam());
    game::CGameWindow* level = PlayLevel(3, 1);
    ASSERT_NE(level, nullptr) << size << ": level (3, 1) does not play";
    game::CLevelView& view = level->GetLevelView();

    // The level's houses came down at their records' start speed.
    for (const game::CHouse* house : view.GetHouses())
        EXPECT_FLOAT_EQ(house->GetFallSpeed(),
                        game::CGameConstants::GetInstance().GetHouseConfig(house->GetHouseType()).falling_speed)
                << size << ": house of kind " << house->GetHouseType();

    // A pig bought from the animals panel.
    ASSERT_TRUE(level_test::HoldPress(world, level->GetChildWidget("button_animals"), 150)) << size;
    for (int i = 0; i < 120 && !level->IsAnimalsPanelOpen(); ++i) world.Frame();
    ASSERT_TRUE(level->IsAnimalsPanelOpen()) << size << ": the animals button opened no panel";
    world.Frames(30);  // the panel slides in
    SeeToTips();
    const auto& buttons = level->GetAnimalButtons();
    ASSERT_GT(buttons.size(), 1u) << size;
    ASSERT_NE(buttons[1].button, nullptr) << size << ": level (3, 1) sells no pigs";
    ASSERT_TRUE(level_test::HoldPress(world, buttons[1].button, 140)) << size;
    game::CDeadProductionPet* pig = nullptr;
    for (game::CPet* pet : view.GetArrivingAnimals())
        if (pet->GetKind() == 1) pig = dynamic_cast<game::CDeadProductionPet*>(pet);
    ASSERT_NE(pig, nullptr) << size << ": the pig's button bought no pig";
    const game::AnimalConfig* record = pig->GetConfig();
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(pig->GetFallSpeed(), record->falling_speed)
            << size << ": the pig falls at another start speed than its record gives";

    // Its fall, frame by frame until it lands, every other frame drawn.
    const qe::CImageObject* pic = pig->FindImage("_pic");
    const qe::CImageObject* shadow = pig->FindImage("_shadow");
    ASSERT_TRUE(pic && shadow) << size;
    // Its place: the shadow's, the picture's middle a quarter of its height above it. It falls
    // from just above the scene.
    const float landY = shadow->GetPosition().Y - pic->GetSize().Y / 4;
    const float fromY = -pic->GetSize().Y;
    // The press's last frame ran after the buy.
    int fallMs = kFrameMs, drawnFrames = 0, seenFalling = 0;
    float lastY = -1e9f, firstSeenY = 0.0f;
    Frame frame;
    while (!pig->IsLanded() && fallMs < 5000) {
        world.Frame(kFrameMs);
        fallMs += kFrameMs;
        if (pig->IsLanded() || fallMs % (2 * kFrameMs) != 0) continue;
        frame = drawn.Draw(size + "-fall-" + std::to_string(drawnFrames++));
        const float y = pic->GetPosition().Y;
        EXPECT_GT(y, lastY) << size << ": the falling pig went up at drawn frame " << drawnFrames;
        EXPECT_LE(y, landY + 0.5f) << size << ": the falling pig passed its place";
        lastY = y;
        if (const Sighting s = Find(frame, view, pic, kPigColour); s.seen && seenFalling++ == 0) firstSeenY = s.y;
    }
    ASSERT_TRUE(pig->IsLanded()) << size << ": the pig never landed";
    // It takes visible frames, from well above its place down onto it.
    EXPECT_GE(seenFalling, 4) << size << ": the fall showed on " << seenFalling << " drawn frames";
    if (seenFalling > 0) {
        const float landPx = static_cast<float>(drawn.PixelY(frame, view.GetViewTransform().SceneToView({0, landY}).Y));
        EXPECT_GT(landPx - firstSeenY, pic->GetSize().Y * PixelsPerUnit(frame, view))
                << size << ": the falling pig was first seen less than its height above its place";
    }
    // As long as the record's start speed gives: d = v t + a t^2 / 2.
    const float d = landY - fromY, v = record->falling_speed;
    const float expectedMs = (-v + std::sqrt(v * v + 2.0f * kFallAcceleration * d)) / kFallAcceleration;
    // Frames: the buy's own, and the one in which the landing is seen, either side.
    EXPECT_NEAR(static_cast<float>(fallMs), expectedMs, 4.0f * kFrameMs + 0.1f * expectedMs)
            << size << ": a fall of " << d << " units took " << fallMs << " ms; from the record's start speed " << v
            << " units a ms it takes " << expectedMs << " ms";

    // Landed, it walks.
    ASSERT_TRUE(pig->IsProducing()) << size;
    ASSERT_EQ(pig->GetFeedingState(), game::CDeadProductionPet::kWandering) << size;
    const float walked = Follow(view, pig, kPigColour, 12, 1.0f, "pig-walking");
    EXPECT_GT(walked, 4.0f) << size << ": the pig stood still for a second";

    // Tapped where the frame shows it, it runs off.
    const CPoint2f at = view.GetViewTransform().SceneToView(pig->GetPosition());
    ASSERT_TRUE(level_test::HoldPressAt(world, at, 130)) << size;
    ASSERT_TRUE(pig->IsTapped()) << size << ": the tap on the pig at " << at.X << "," << at.Y << " did not reach it";
    ASSERT_EQ(pig->GetFeedingState(), game::CDeadProductionPet::kRunning) << size;
    const float ran = Follow(view, pig, kPigColour, 8, 2.0f, "pig-running");
    EXPECT_GT(ran, 4.0f) << size << ": the tapped pig did not run";
}

// Level (1, 1) lists the chicken only, yet its animals panel sells the pig, the cow and the bee
// too: each one bought there is drawn on the field (its picture's colour in its box, not only
// its satiety bar).
TEST_P(MotionTest, AnAnimalBoughtInALevelThatDoesNotListItIsDrawn) {
    const std::string size = NameOf(GetParam());
    game::CGameWindow* level = PlayLevel(1, 1);
    ASSERT_NE(level, nullptr) << size << ": level (1, 1) does not play";
    game::CLevelView& view = level->GetLevelView();
    const game::LevelRecord* record = world.Profile().GetMissionLevel(1, 1);
    ASSERT_NE(record, nullptr) << size;
    const struct {
        int kind;
        const char* name;
    } animals[] = {{1, "pig"}, {2, "cow"}, {3, "bee"}};

    // The level's own chicken lands first and its tip is seen to: a tip up takes the panel's
    // presses for itself.
    for (int i = 0, quiet = 0; i < 900 && quiet < 90; ++i) {
        quiet = view.GetArrivingAnimals().empty() && !level->IsTipShown() ? quiet + 1 : 0;
        SeeToTips();
        world.Frame();
    }
    ASSERT_TRUE(view.GetArrivingAnimals().empty()) << size << ": the level's own animals never landed";
    ASSERT_TRUE(level_test::HoldPress(world, level->GetChildWidget("button_animals"), 150)) << size;
    for (int i = 0; i < 120 && !level->IsAnimalsPanelOpen(); ++i) world.Frame();
    ASSERT_TRUE(level->IsAnimalsPanelOpen()) << size << ": the animals button opened no panel";
    world.Frames(30);  // the panel slides in
    std::vector<game::CProductionPet*> bought;
    for (const auto& a : animals) {
        const std::string where = size + " " + a.name;
        ASSERT_EQ(std::count(record->pets.begin(), record->pets.end(), a.kind), 0) << where << ": (1, 1) lists it";
        const auto& buttons = level->GetAnimalButtons();
        ASSERT_GT(buttons.size(), static_cast<std::size_t>(a.kind)) << where;
        ASSERT_NE(buttons[a.kind].button, nullptr) << where << ": the panel does not sell it";
        SeeToTips();
        world.Frames(2);  // the buttons come back from a tip
        ASSERT_FALSE(level->IsTipShown()) << where;
        ASSERT_TRUE(level_test::HoldPress(world, buttons[a.kind].button, 140)) << where;
        game::CProductionPet* pet = nullptr;
        for (game::CPet* arriving : view.GetArrivingAnimals())
            if (arriving->GetKind() == a.kind) pet = dynamic_cast<game::CProductionPet*>(arriving);
        ASSERT_NE(pet, nullptr) << where << ": its button bought none";
        bought.push_back(pet);
    }
    // The panel closed as the player closes it, so that it hides none of them.
    ASSERT_TRUE(level_test::HoldPress(world, level->GetChildWidget("button_animals"), 150)) << size;
    auto landed = [&] {
        return std::all_of(bought.begin(), bought.end(), [](const game::CProductionPet* p) { return p->IsLanded(); });
    };
    for (int i = 0; i < 400 && !landed(); ++i) world.Frame(kFrameMs);
    ASSERT_TRUE(landed()) << size << ": the bought animals never landed";
    // A second of drawn frames: on most of them each animal's picture is drawn, its box changed
    // on a quarter of its pixels against the frame drawn without it (its satiety bar alone is a
    // thin strip).
    constexpr int kDrawn = 10;
    int seen[3] = {};
    for (int i = 0; i < kDrawn; ++i) {
        world.Frames(kStride, kFrameMs);
        const Frame with = drawn.Draw(size + "-bought-" + std::to_string(i));
        for (std::size_t n = 0; n < bought.size(); ++n) {
            game::CProductionPet* pet = bought[n];
            ASSERT_TRUE(Alive(view, pet)) << size << " " << animals[n].name << " left the field";
            const qe::CImageObject* picture = pet->GetCurrentImage();
            if (!picture) continue;
            const std::uint16_t flags = pet->GetFlags();
            pet->SetFlags(static_cast<std::uint16_t>(flags | qe::CSceneObject::FlagHidden));
            const Frame without = drawn.Draw(size + "-bought-" + std::to_string(i) + "-without-" + animals[n].name);
            pet->SetFlags(flags);
            float left, top, right, bottom;
            BoxOnFrame(with, view, *picture, left, top, right, bottom);
            const int x0 = std::max(0, static_cast<int>(left)), x1 = std::min(static_cast<int>(right), static_cast<int>(with.width));
            const int y0 = std::max(0, static_cast<int>(top)), y1 = std::min(static_cast<int>(bottom), static_cast<int>(with.height));
            int changed = 0, area = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++area)
                    changed += screen_test::PixelAt(with, x, y).Near(screen_test::PixelAt(without, x, y), 4) ? 0 : 1;
            if (area > 0 && changed * 4 >= area) ++seen[n];
        }
    }
    for (std::size_t n = 0; n < bought.size(); ++n)
        EXPECT_GE(seen[n] * 2, kDrawn) << size << ": the bought " << animals[n].name << " was drawn on only " << seen[n]
                                       << " of " << kDrawn << " frames";
}

INSTANTIATE_TEST_SUITE_P(Screens, MotionTest, ::testing::ValuesIn(kMotionScreens), level_test::SizeCaseName);

}  // namespace
