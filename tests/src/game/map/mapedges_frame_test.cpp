// The map's scene at the edges of what the map window lays over it, as a returning player sees
// it at 4:3, 16:9 and 21:9, judged on the drawn frame: nothing of the scene shows in the row of
// the buttons along the bottom (no marker's edge around or below Shop and Mail), whether the
// map is as it opens or scrolled so that a marker stands under Shop; the map scrolled to its
// top shows no band of its edge under the counters' bar.
#include "drawn_frame.h"
#include "screen_world.h"

#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"

#include "qe/scene.h"
#include "qe/sceneobject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using mwk::misc::CPoint2f;

class MapEdgesFrameTest : public level_test::ScreenWorldTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScreenWorldTest::SetUp());
        // A returning player past the map's tutorial: no tip points over the map.
        for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                                 "powder_production_map", "user_close_powder_window", "user_select_third_level",
                                 "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
            game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
        map = level_test::ShowQuietMap(world, 10);
        ASSERT_NE(map, nullptr) << Size();
        view = map->GetMapView();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->GetScene(), nullptr);
        ASSERT_FALSE(game::CTutorialManager::GetInstance()->HasShownTip()) << Size();
    }

    // The frame with the scene's live objects for which `hide` answers true hidden for it.
    screen_test::Frame DrawHiding(screen_test::DrawnFrame& drawn, const std::string& name,
                                  const std::function<bool(const qe::CSceneObject*)>& hide) {
        std::vector<std::pair<qe::CSceneObject*, std::uint16_t>> kept;
        for (qe::CSceneObject* object : view->GetScene()->GetLiveObjects()) {
            if (!hide(object)) continue;
            kept.emplace_back(object, object->GetFlags());
            object->SetFlags(static_cast<std::uint16_t>(object->GetFlags() | qe::CSceneObject::FlagHidden));
        }
        const screen_test::Frame frame = drawn.Draw(name);
        for (const auto& [object, flags] : kept) object->SetFlags(flags);
        return frame;
    }
    // Frame pixels per design unit.
    float PixelsPerUnit(screen_test::DrawnFrame& drawn) const {
        return static_cast<float>(GetParam().width) / drawn.Screen().right;
    }
    screen_test::Box Design(const char* id) const {
        mwk::gui::CBaseWidget* w = map->GetChildWidget(id);
        EXPECT_NE(w, nullptr) << id;
        return w ? screen_test::BoxOf(w) : screen_test::Box{};
    }

    game::CMapWindow* map = nullptr;
    game::CMapView* view = nullptr;
};

TEST_P(MapEdgesFrameTest, NothingOfTheSceneShowsInTheRowOfTheBottomButtons) {
    screen_test::DrawnFrame drawn(world);
    const screen_test::Box screen = drawn.Screen();
    float top = screen.bottom;
    for (const char* id : {"awards_button", "stickers_button", "shop", "messages_manager_button"})
        top = std::min(top, Design(id).top);
    const screen_test::Box row{screen.left, top, screen.right, screen.bottom};
    const float k = PixelsPerUnit(drawn);
    const screen_test::Box shop = Design("shop");
    for (const bool scrolled : {false, true}) {
        if (scrolled) {
            // The avatar's marker brought under Shop's left edge, as far as the map scrolls there.
            const CPoint2f marker = view->GetMissionPosition(view->GetAvatarMission());
            const CPoint2f scroll = view->GetScroll();
            view->SetScroll(scroll.X + k * shop.left - marker.X, scroll.Y + k * (shop.top + shop.bottom) / 2 - marker.Y);
            world.Frames(2);
        }
        const std::string name = Size() + "-map-bottom-row-" + (scrolled ? "scrolled" : "as-opened");
        const screen_test::Frame with = drawn.Draw(name);
        const screen_test::Frame without = DrawHiding(drawn, name + "-no-scene", [](const qe::CSceneObject*) { return true; });
        ASSERT_FALSE(drawn.Changed(with, without, screen).empty()) << Size() << ": the scene is not drawn";
        const std::vector<screen_test::Pixel> shown = drawn.Changed(with, without, row);
        EXPECT_TRUE(shown.empty()) << Size() << (scrolled ? ", scrolled" : ", as the map opens") << ": the scene shows "
                                   << shown.size() << " pixels in the bottom buttons' row, the first at "
                                   << shown.front().x << "," << shown.front().y << " (frames " << name << ")";
    }
}

TEST_P(MapEdgesFrameTest, TheMapScrolledToItsTopShowsNoBandOfItsEdgeUnderTheCountersBar) {
    view->SetScroll(view->GetScroll().X, 0.0f);
    world.Frames(2);
    ASSERT_EQ(view->GetScroll().Y, 0.0f) << Size();
    screen_test::DrawnFrame drawn(world);
    const float k = PixelsPerUnit(drawn);
    // The land alone: the markers, houses, clouds and the rest of the scene hidden.
    const screen_test::Frame land = DrawHiding(drawn, Size() + "-map-top-land", [](const qe::CSceneObject* o) {
        return o->GetId() != qe::CScene::Id("background");
    });
    // From the bar's bottom edge down to above the highest widget under it, across the middle of
    // the screen: one colour down each column, as the sky goes on under the bar.
    const float bar = Design("top_back").bottom;
    float below = Design("tournament_button").top;
    if (mwk::gui::CBaseWidget* panel = map->GetChildWidget("quest_panel"); panel && !screen_test::Hidden(panel))
        below = std::min(below, screen_test::BoxOf(panel).top);
    const int y0 = static_cast<int>(bar * k) + 1, y1 = static_cast<int>(below * k) - 2;
    ASSERT_GT(y1 - y0, 20) << Size();
    const int x0 = static_cast<int>(land.width) / 4, x1 = 3 * static_cast<int>(land.width) / 4;
    int edged = 0;
    std::string first;
    for (int x = x0; x < x1; x += 4) {
        const screen_test::Rgb low = screen_test::PixelAt(land, x, y1);
        for (int y = y0; y < y1; ++y)
            if (!screen_test::PixelAt(land, x, y).Near(low, 12)) {
                if (first.empty())
                    first = std::to_string(x) + "," + std::to_string(y) + " " + screen_test::Describe(screen_test::PixelAt(land, x, y)) +
                            " over " + screen_test::Describe(low);
                ++edged;
                break;
            }
    }
    EXPECT_EQ(edged, 0) << Size() << ": " << edged << " columns show a band under the counters' bar, the first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Screens, MapEdgesFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
