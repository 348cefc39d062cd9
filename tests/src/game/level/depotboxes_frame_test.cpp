// The depot's nine boxes on the shipped field as a player sees them at 4:3, 16:9 and 21:9:
// each box, the product's picture in it and its gauge stand apart from every other box's,
// inside the depot's picture, and every product picture is drawn on the frame.
#include "../map/drawn_frame.h"
#include "screen_world.h"

#include "src/game/level/depot.h"
#include "src/game/level/productitem.h"

#include "qe/sceneobject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks the depot's layout twice at each screen size: by the geometry of its scene objects, then
// by the pixels of drawn frames. The test fills the depot, lets a few frames pass and reads the
// depot's drawn objects in groups of three. The same list serves both halves, so its order of box,
// picture and gauge is what the whole test rests on. The second half hides one picture at a time
// and compares the frame with the complete one.
class DepotBoxesFrameTest : public level_test::OwnedLevelTest {};

struct SceneBox {
    float left, top, right, bottom;
    // Strict comparisons: boxes that merely share an edge stand apart. With one's right and the
    // other's left both at 100, 100 < 100 is false.
    bool Overlaps(const SceneBox& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    // Inclusive, so a picture exactly as large as its box still counts as inside it.
    bool Within(const SceneBox& o) const { return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom; }
};

// A scene image's box: it stands centred on its position.
SceneBox BoxOf(const qe::CSceneObject* o) {
    const mwk::misc::CPoint2f at = o->GetPosition(), size = o->GetSize();
    return {at.X - size.X / 2, at.Y - size.Y / 2, at.X + size.X / 2, at.Y + size.Y / 2};
}

// Edges are cut to whole units for the message, so a failure by a fraction of a unit can print
// equal numbers.
std::string Describe(const SceneBox& b) {
    return std::to_string(static_cast<int>(b.left)) + "," + std::to_string(static_cast<int>(b.top)) + " - " +
           std::to_string(static_cast<int>(b.right)) + "," + std::to_string(static_cast<int>(b.bottom));
}

TEST_P(DepotBoxesFrameTest, NineBoxesStandApartInsideTheDepotEachWithItsProduct) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(3, 1));
    game::CDepot* depot = view->GetDepot();
    ASSERT_NE(depot, nullptr);
    ASSERT_NE(depot->GetDepotImage(), nullptr);
    // Three products, three boxes each, one of them half full: as a full depot shows them.
    depot->SetBoxSlots(game::CDepot::kDrawnBoxes);
    const int products[] = {8, 1, 9};
    for (int i = 0; i < 3; ++i) {
        game::ProductItem item(0);
        item.SetProduct(products[i]);
        const int k = item.GetBoxCapacity();
        // A capacity of 1 would make k / 2 zero, and the third product would have no partly filled
        // box.
        ASSERT_GT(k, 1) << products[i];
        // With a capacity of 10, the first two products get 30 pieces and the third 30 - 5 = 25:
        // two full boxes and one with 5.
        depot->AddToDisplay(products[i], 3 * k - (i == 2 ? k / 2 : 0));
    }
    level_test::FramesClosingTips(world, w, 5);
    const std::vector<qe::CSceneObject*>& drawn = depot->GetBoxObjects();
    // Fatal, because the loops below index up to drawn[26].
    ASSERT_EQ(drawn.size(), 27u) << Size() << ": box, picture and gauge for each of nine boxes";

    const SceneBox house = BoxOf(depot->GetDepotImage());
    std::vector<SceneBox> boxes, pictures;
    for (int b = 0; b < game::CDepot::kDrawnBoxes; ++b) {
        // Box b owns entries 3b, 3b + 1 and 3b + 2; the last one, b = 8, reads 24, 25 and 26.
        const SceneBox box = BoxOf(drawn[3 * b]), picture = BoxOf(drawn[3 * b + 1]), gauge = BoxOf(drawn[3 * b + 2]);
        EXPECT_TRUE(box.Within(house)) << Size() << ": box " << b + 1 << " " << Describe(box) << " outside the depot "
                                       << Describe(house);
        EXPECT_TRUE(picture.Within(box)) << Size() << ": the product of box " << b + 1 << " " << Describe(picture)
                                         << " outside its box " << Describe(box);
        EXPECT_TRUE(gauge.Within(box)) << Size() << ": the gauge of box " << b + 1 << " " << Describe(gauge)
                                       << " outside its box " << Describe(box);
        // Comparing with the earlier boxes alone meets each pair once.
        for (std::size_t o = 0; o < boxes.size(); ++o) {
            EXPECT_FALSE(box.Overlaps(boxes[o])) << Size() << ": boxes " << o + 1 << " and " << b + 1 << " overlap";
            EXPECT_FALSE(picture.Overlaps(pictures[o]))
                    << Size() << ": the products of boxes " << o + 1 << " and " << b + 1 << " are drawn over each other";
        }
        boxes.push_back(box);
        pictures.push_back(picture);
    }

    // On the frame: each product's picture shows where it stands.
    screen_test::DrawnFrame onScreen(world);
    const std::string name = Size() + "-depot-nine-boxes";
    const screen_test::Frame with = onScreen.Draw(name);
    for (int b = 0; b < game::CDepot::kDrawnBoxes; ++b) {
        qe::CSceneObject* picture = drawn[3 * b + 1];
        const std::uint16_t flags = picture->GetFlags();
        picture->SetFlags(static_cast<std::uint16_t>(flags | qe::CSceneObject::FlagHidden));
        const screen_test::Frame without = onScreen.Draw(name + "-without-" + std::to_string(b + 1));
        // Restored before the next turn, so each frame lacks a single picture and a difference can
        // be put down to that box.
        picture->SetFlags(flags);
        // No changed pixel means the picture was covered or not drawn, which the geometry above
        // cannot tell.
        EXPECT_FALSE(onScreen.Changed(with, without, onScreen.Screen()).empty())
                << Size() << ": the product of box " << b + 1 << " is not seen (frames " << name << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, DepotBoxesFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
