// A house's upgrade bar on the map (its timer inside) at every screen shape a player may have,
// 5:4 to 21:9: the game full screen on a desktop of that size, the shipped map and a house
// upgrading on the local game server. The bar follows its house as the map scrolls and zooms,
// and never covers the bar of counters along the top of the screen.
#include "level_fixture.h"

#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "engine/gui/widget.h"

#include <gtest/gtest.h>
#include <win32/window.h>

#include <algorithm>
#include <string>

namespace {

using mwk::gui::CBaseWidget;
using mwk::misc::CPoint2f;

struct Screen {
    int width, height;
};

// 5:4, 4:3, 16:10, the two 16:9 sizes players use most, and 21:9.
const Screen kScreens[] = {{1280, 1024}, {1024, 768}, {1280, 800}, {1366, 768}, {1920, 1080}, {2560, 1080}};

struct Box {
    float left, top, right, bottom;
    bool Overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

// As drawn, in the map window's coordinates (the widget a direct child of the window, or of
// `in`, a direct child): the transforms (the map's zoom) included.
Box DrawnBox(const CBaseWidget* w, const CBaseWidget* in = nullptr) {
    CPoint2f corners[4];
    w->GetTransformedCorners(corners);
    if (in)
        for (CPoint2f& c : corners) c = in->GetTransform().Transform(c) + in->GetPos();
    Box b{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const CPoint2f& c : corners) {
        b.left = std::min(b.left, c.X);
        b.top = std::min(b.top, c.Y);
        b.right = std::max(b.right, c.X);
        b.bottom = std::max(b.bottom, c.Y);
    }
    return b;
}

// The counters, their icons, the stars counter's star, their add buttons and the options button.
const char* const kTopBar[] = {"icon_user_lives",    "user_lives",        "user_live_time",  "add_user_live",
                               "icon_user_stars",    "star_clip",         "user_stars",      "add_user_stars",
                               "icon_user_money",    "user_money",        "add_user_money",  "icon_user_petcoins",
                               "user_petcoins",      "add_user_petcoins", "options"};

class MapHouseBarTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        level_test::UseDesktop(GetParam().width, GetParam().height);
        world.SetScreenSize(GetParam().width, GetParam().height);
        ASSERT_TRUE(world.Start()) << world.Error();
    }
    void TearDown() override {
        world.Stop();
        compat::ResetVirtualDisplay();
    }

    level_test::LevelWorld world;
    level_test::StandInCreators creators;
};

std::string NameOf(const ::testing::TestParamInfo<Screen>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

TEST_P(MapHouseBarTest, TheUpgradeBarFollowsItsHouseAndNeverCoversTheTopBar) {
    // A player back on the map with a star, the map's tips done, the first house upgrading.
    game::CNetworkProfile& profile = world.Profile();
    ASSERT_TRUE(profile.CompleteMissionLevel(1, 1, true, 0, {}));
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                             "powder_production_map", "user_close_powder_window", "user_select_third_level",
                             "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
        game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
    profile.AddStars(1);
    ASSERT_TRUE(profile.StartProductionUpgrade(0));
    ASSERT_TRUE(game::IsHouseUpgrading(0, nullptr, nullptr));
    game::CScreens::GetInstance().ShowMapWindow(false);
    world.Frames(3);
    auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(map, nullptr);
    game::CMapView* view = map->GetMapView();
    ASSERT_NE(view, nullptr);
    const game::CMapHouseObject* house = view->GetHouse(1);
    ASSERT_NE(house, nullptr);
    const CBaseWidget* bar = map->FindChild(std::string_view("progressbar_house_1"), false).Get();
    ASSERT_NE(bar, nullptr);
    const CBaseWidget* timer = bar->FindChild(std::string_view("time"), false).Get();
    ASSERT_NE(timer, nullptr);
    std::vector<Box> topBar;
    for (const char* name : kTopBar) {
        const CBaseWidget* w = map->GetChildWidget(name);
        ASSERT_NE(w, nullptr) << name;
        topBar.push_back(DrawnBox(w));
    }

    const game::FloatPoint offset = game::CGameConstants::GetInstance().GetMapHouseProgressBarOffset(0);
    int shown = 0, moved = 0;
    const auto check = [&](const std::string& where) {
        SCOPED_TRACE(where);
        if (bar->GetFlags() & mwk::gui::WF_HIDDEN) return;
        ++shown;
        const Box box = DrawnBox(bar);
        const Box time = DrawnBox(timer, bar);
        for (std::size_t i = 0; i < topBar.size(); ++i) {
            EXPECT_FALSE(box.Overlaps(topBar[i])) << "the bar covers " << kTopBar[i];
            EXPECT_FALSE(time.Overlaps(topBar[i])) << "the timer covers " << kTopBar[i];
        }
        // With its house: centred over it, its top between its own place over the house (the
        // shipped offset above the roof) and the house's foot.
        const CPoint2f middle = view->GetHousePosition(1);
        const float scale = view->GetMapViewSize().Y / view->GetMapSize().Y * view->GetZoom();
        const float half = house->GetSize().Y * scale * 0.5f;
        const float above = middle.Y + offset.y * scale - half - bar->GetSize().height;
        EXPECT_NEAR(bar->GetPos().X + bar->GetSize().width * 0.5f, middle.X + offset.x * scale, 0.5f);
        EXPECT_GE(box.top, above - 0.5f);
        EXPECT_LE(box.top, middle.Y + half);
        if (box.top > above + 0.5f) ++moved;
    };
    // Where the map opens.
    world.Frames(2);
    check("the map as it opens at scroll " + std::to_string(view->GetScroll().X) + ", " +
          std::to_string(view->GetScroll().Y));
    EXPECT_EQ(shown, 1) << "the upgrading house's bar is not shown where the map opens";

    // Scrolled across the whole map at the smallest, the opening and the largest zoom.
    const float opening = view->GetZoom();
    for (const float zoom : {view->GetMinZoom(), opening, view->GetMaxZoom()}) {
        view->SetZoom(zoom, 0, 0);
        const CPoint2f middle = view->GetHousePosition(1);
        const float sw = map->GetActualSize().width, sh = map->GetActualSize().height;
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                // The house from beyond the left edge to beyond the right, the top to the bottom.
                const CPoint2f want(-0.1f * sw + 1.2f * sw * static_cast<float>(i) / 8.0f,
                                    -0.1f * sh + 1.2f * sh * static_cast<float>(j) / 8.0f);
                const CPoint2f scroll = view->GetScroll();
                view->SetScroll(scroll.X + want.X - middle.X, scroll.Y + want.Y - middle.Y);
                view->Update();
                check("zoom " + std::to_string(zoom) + " house at " + std::to_string(view->GetHousePosition(1).X) +
                      ", " + std::to_string(view->GetHousePosition(1).Y));
                view->SetScroll(scroll.X, scroll.Y);
            }
    }
    EXPECT_GT(moved, 0) << "no place brought the house under the top bar";
}

INSTANTIATE_TEST_SUITE_P(Screens, MapHouseBarTest, ::testing::ValuesIn(kScreens), NameOf);

}  // namespace
