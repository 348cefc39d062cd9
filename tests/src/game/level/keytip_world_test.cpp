// Mission 5's key (a petcoin), as a player meets it in level (5, 1) at 4:3, 5:4 and 21:9: it
// falls at a random point of the grass, its tip's arrow points at it, and a person's press where
// the arrow points picks it up. The random draws are scripted onto a grid over the whole grass,
// so that every place the key may be drawn at is tried, those under a house's upgrade button
// among them.
//
// The key's step is the only one not done: the other steps hold the level with tips of their
// own, which the road test plays (its key falls where the level's own draw puts it).
#include "screen_world.h"

#include "src/game/level/areaproduce.h"
#include "src/game/level/dropitem.h"
#include "tests/support/tip_pointer.h"

#include "engine/core/random.h"
#include "qe/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using level_test::Screen;
using mwk::misc::CPoint2f;

// 4:3, 5:4 and 21:9.
const Screen kKeyScreens[] = {{1024, 768}, {1280, 1024}, {2560, 1080}};

class KeyTipTest : public level_test::ScreenWorldTest {};

TEST_P(KeyTipTest, WhereverTheKeyFallsItsTipPointsAtItAndAPressThereTakesIt) {
    game::CGameWindow* level = PlayLevel(5, 1);
    ASSERT_NE(level, nullptr) << Size() << ": level (5, 1) does not play";
    game::CLevelView& view = level->GetLevelView();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    game::TutorialStep* step = tutorial->GetStep("key");
    ASSERT_NE(step, nullptr);
    game::CAreaProduce* area = game::CAreaProduce::Get(view.GetScene());
    ASSERT_NE(area, nullptr);
    const float left = area->GetLeft(), top = area->GetTop(), width = area->GetWidth(), height = area->GetHeight();
    constexpr int kColumns = 6, kRows = 5;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            // Only this key on the field: one the level dropped itself goes, with its tip.
            if (tutorial->GetShownTip()) tutorial->GetShownTip()->CompleteAndHide();
            for (qe::CSceneObject* object : std::vector<qe::CSceneObject*>(view.GetScene()->GetLiveObjects()))
                if (auto* other = dynamic_cast<game::CDropItem*>(object)) other->RemoveFromScene();
            world.Frames(2);
            step->Reset();

            const auto x = static_cast<std::uint32_t>(width * (static_cast<float>(column) + 0.5f) / kColumns);
            const auto y = static_cast<std::uint32_t>(height * (static_cast<float>(row) + 0.5f) / kRows);
            const std::string where = Size() + ", the key drawn at (" + std::to_string(left + static_cast<float>(x)) +
                                      ", " + std::to_string(top + static_cast<float>(y)) + ")";
            mwk::core::CRandom::GetInstance().Script({x, y});
            game::CDropItem* key = view.DropPetcoin();
            ASSERT_NE(key, nullptr) << where;
            world.Frames(5);

            CPoint2f target;
            ASSERT_TRUE(tip_test::TipPointsAt(target)) << where << ": no tip arrow shows";
            const CPoint2f lies = key->GetPosition(), at = view.GetViewTransform().SceneToView(lies);
            EXPECT_NEAR(target.X, at.X, 2.0f) << where << ": the arrow points beside the key";
            EXPECT_NEAR(target.Y, at.Y, 2.0f) << where << ": the arrow points beside the key";
            ASSERT_TRUE(level_test::HoldPressAt(world, target, 150));
            world.Frames(3);
            EXPECT_TRUE(step->IsDone()) << where << ", lying at (" << lies.X << ", " << lies.Y
                                        << "): a press where its arrow points did not take it";
        }
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyTipTest, ::testing::ValuesIn(kKeyScreens), level_test::ScreenName);

}  // namespace
