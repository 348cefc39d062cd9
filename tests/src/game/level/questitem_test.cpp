// The quest item on the shipped sample level, whose first levels are given quest objects 1
// and 2: dropped at the centre of the grass area, pulsing, the arrow only for quest object 1,
// and a tap at its view point picks it up and plays the quest item effect, whose end wins.
#include "animal_fixture.h"

#include "gui_test_kit.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/questitem.h"
#include "src/game/server/networkprofile.h"

#include "qe/imageobject.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>

namespace {

using level_test::Shown;
using mwk::misc::CPoint2f;

// What the quest item hands the effect player.
struct PlayedEffect {
    int calls = 0;
    game::CLevelView* view = nullptr;
    CPoint2f from;
};
PlayedEffect g_Played;

class QuestItemTest : public level_test::AnimalFieldTest {
protected:
    void TearDown() override {
        game::CQuestItem::SetEffectPlayer(nullptr);
        AnimalFieldTest::TearDown();
    }
    // The sample dictionaries with quest object 1 on level (1, 1) and 2 on (1, 2).
    bool GiveQuests() {
        std::ifstream in(world.SourceDir() / "data" / "server" / "dicts.json");
        Json::Value dicts;
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!Json::parseFromStream(builder, in, &dicts, &errors)) return false;
        for (Json::Value& m : dicts["missions"])
            if (m["mission_id"].asInt() == 1 && m["level"].asInt() <= 2) m["object_id"] = m["level"].asInt();
        return world.Profile().ParseDictionaries(dicts);
    }
    bool OpenWithQuest(int level) {
        if (!world.Start()) return false;
        if (!GiveQuests()) {
            ADD_FAILURE() << "the dictionaries did not parse";
            return false;
        }
        return Open(1, level);
    }
};

TEST_F(QuestItemTest, QuestObjectOneLiesPulsingWithItsArrowAndATapWinsTheLevel) {
    ASSERT_TRUE(OpenWithQuest(1));
    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    const CPoint2f centre = area->GetCenter();
    game::CQuestItem* item = game::CQuestItem::Drop(scene, centre);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetQuestObject(), 1);
    EXPECT_EQ(view->GetQuestItems().count(item), 1u);
    ASSERT_NE(item->GetPicture(), nullptr);
    EXPECT_STREQ(item->GetPicture()->GetImageId().c_str(), "quest_item_key_game");
    EXPECT_NE(item->GetPicture()->GetImage(), nullptr) << "the quest object's picture is loaded";
    EXPECT_EQ(item->GetPosition().X, centre.X);
    EXPECT_EQ(item->GetPosition().Y, centre.Y);
    EXPECT_TRUE(Shown(item));
    EXPECT_FLOAT_EQ(item->GetDepthOffset(), 100.0f + 32.0f + 10000.0f) << "in front of the field";
    qe::CImageObject* arrow = item->GetArrow();
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(Shown(arrow));
    EXPECT_EQ(arrow->GetZ(), 10000.0f);
    EXPECT_EQ(arrow->GetPosition().X, centre.X + 64.0f);
    EXPECT_EQ(arrow->GetPosition().Y, centre.Y - 64.0f);

    // The hit square has the products' side (60): its right and lower edges are outside.
    const int r = game::CGameConstants::GetInstance().tap_settings.product_tap_radius;
    ASSERT_EQ(r, 60);
    const auto at = [&](float dx, float dy) {
        return qe::CScenePoint{static_cast<std::int32_t>(centre.X + dx), static_cast<std::int32_t>(centre.Y + dy)};
    };
    EXPECT_TRUE(item->HitTest(at(-30, -30)));
    EXPECT_TRUE(item->HitTest(at(29, 29)));
    EXPECT_FALSE(item->HitTest(at(30, 0)));
    EXPECT_FALSE(item->HitTest(at(0, 30)));

    Frames(10);
    EXPECT_TRUE(item->IsPulsing());
    EXPECT_GT(item->GetPicture()->GetSize().X, 64.0f) << "growing in its attention pulse";
    Frames(200);
    EXPECT_TRUE(item->IsPulsing()) << "the pulse repeats";

    // A tap at its place in the view picks it up and plays the effect from its corner.
    g_Played = {};
    game::CQuestItem::SetEffectPlayer([](game::CLevelView* v, const CPoint2f& from) {
        ++g_Played.calls;
        g_Played.view = v;
        g_Played.from = from;
    });
    gui_test::SoundRecorder sounds;
    sounds.add("product_take");
    view->FitToWindow({1024, 768});
    const CPoint2f v = view->GetViewTransform().SceneToView(centre);
    const CPoint2f corner = view->GetViewTransform().SceneToView(
            item->GetPicture()->GetPosition() - item->GetPicture()->GetSize() * 0.5f);
    EXPECT_TRUE(view->HandleFieldPress(static_cast<int>(v.X), static_cast<int>(v.Y), "tap"));
    game::CQuestItem::SetEffectPlayer(nullptr);
    EXPECT_EQ(g_Played.calls, 1);
    EXPECT_EQ(g_Played.view, view.get());
    EXPECT_FLOAT_EQ(g_Played.from.X, corner.X);
    EXPECT_FLOAT_EQ(g_Played.from.Y, corner.Y);
    EXPECT_EQ(sounds.plays("product_take"), 1);
    EXPECT_TRUE(view->GetQuestItems().empty());
    EXPECT_FALSE(Shown(arrow));
    EXPECT_FALSE(item->IsPulsing());
    EXPECT_EQ(item->GetPicture()->GetAlpha(), 0.0f) << "the effect takes its place";
    EXPECT_TRUE(item->HasAnyFlag(qe::CSceneObject::FlagNoTap));
    Frames(1);
    EXPECT_FALSE(level_test::IsLive(scene, item)) << "gone from the field";
}

TEST_F(QuestItemTest, WithoutAnEffectOfTheWindowPickingUpWinsAtOnce) {
    ASSERT_TRUE(OpenWithQuest(1));
    // The level's goals reached: the level ends and drops its quest item.
    view->CompleteLevel();
    EXPECT_TRUE(view->IsLevelEnded());
    ASSERT_EQ(view->GetQuestItems().size(), 1u);
    game::CQuestItem* item = *view->GetQuestItems().begin();
    Frames(1);
    EXPECT_FALSE(view->IsPaused()) << "play goes on until the item is picked up";
    const mwk::misc::CPoint2f at = item->GetPosition();
    EXPECT_TRUE(item->OnTap({static_cast<int>(at.X), static_cast<int>(at.Y)}));
    EXPECT_TRUE(view->IsPaused()) << "won: the level stops for its end dialog";
}

TEST_F(QuestItemTest, OtherQuestObjectsHaveNoArrow) {
    ASSERT_TRUE(OpenWithQuest(2));
    game::CQuestItem* item = game::CQuestItem::Drop(scene, {1000, 850});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetQuestObject(), 2);
    EXPECT_STREQ(item->GetPicture()->GetImageId().c_str(), "quest_item_horseshoe_game");
    ASSERT_NE(item->GetArrow(), nullptr);
    EXPECT_FALSE(Shown(item->GetArrow()));
    item->RemoveFromScene();
    EXPECT_TRUE(view->GetQuestItems().empty());
}

// The sample level drawn through the view on the game's window (CPU device read-back): the
// dropped quest item shows where the view places it, and a tap at that view point finds it.
TEST_F(QuestItemTest, TheQuestItemIsDrawnWhereATapAtItsViewPointFindsIt) {
    ASSERT_TRUE(OpenWithQuest(1));
    game::CAreaProduce* area = game::CAreaProduce::Get(scene);
    ASSERT_NE(area, nullptr);
    const CPoint2f centre = area->GetCenter();
    game::CQuestItem* item = game::CQuestItem::Drop(scene, centre);
    ASSERT_NE(item, nullptr);
    Frames(1);  // the scene takes the item in on its next step
    const compat::d3d9::testing::Image image = Draw();
    ASSERT_FALSE(image.pixels.empty());
    // The key's bar runs down the middle of the picture; its ring lies 24 units above it.
    auto colour = [&](float dx, float dy) {
        const CPoint2f p = SceneToPixel({centre.X + dx, centre.Y + dy}, image);
        return image.at(static_cast<UINT>(p.X), static_cast<UINT>(p.Y)) & 0xFFFFFFu;
    };
    EXPECT_EQ(colour(0, 2), 0xC8A032u) << "the key's bar";
    EXPECT_EQ(colour(0, -24), 0xC8A032u) << "the key's ring";
    EXPECT_NE(colour(12, -10), 0xC8A032u) << "inside the ring, beside the bar, the field shows";

    const CPoint2f v = view->GetViewTransform().SceneToView(centre);
    EXPECT_TRUE(view->HandleFieldPress(static_cast<int>(v.X), static_cast<int>(v.Y), "tap"));
    EXPECT_TRUE(view->GetQuestItems().empty()) << "the tap at the drawn place picked it up";
}

}  // namespace
