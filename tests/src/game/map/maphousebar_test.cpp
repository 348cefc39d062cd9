// A house's upgrade bar on the map (its timer inside) at every screen shape a player may have,
// 5:4 to 21:9: the game full screen on a desktop of that size, the shipped map and a house
// upgrading on the local game server. The bar follows its house as the map scrolls and zooms,
// stands on its house, centred over it, and never covers the bar of counters along the top of
// the screen: judged on the box the renderer draws the bar in, and on the drawn frame.
#include "idle_map.h"
#include "screen_world.h"

#include "src/game/base/gameconstants.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/widget.h"

#include <gtest/gtest.h>
#include <win32/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using mwk::gui::CBaseWidget;
using mwk::misc::CMatrix3x3;
using mwk::misc::CPoint2f;

// In the frame's pixels.
struct Box {
    float left, top, right, bottom;
    float Middle() const { return (left + right) * 0.5f; }
    bool Overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

using Frame = compat::d3d9::testing::Image;

// The box of the pixels that differ between two frames (one drawn with a widget, one without
// it): where that widget shows. Empty (right <= left) when none differ.
Box Changed(const Frame& with, const Frame& without) {
    Box b{0, 0, 0, 0};
    bool any = false;
    for (UINT y = 0; y < with.height; ++y)
        for (UINT x = 0; x < with.width; ++x) {
            const std::uint32_t p = with.at(x, y), q = without.at(x, y);
            int most = 0;
            for (int shift : {0, 8, 16}) most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                                                       static_cast<int>((q >> shift) & 0xFF)));
            if (most <= 8) continue;  // the same picture, but for rounding
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            if (!any) b = {fx, fy, fx + 1, fy + 1};
            b = {std::min(b.left, fx), std::min(b.top, fy), std::max(b.right, fx + 1), std::max(b.bottom, fy + 1)};
            any = true;
        }
    return b;
}

// The counters, their icons, the stars counter's star, their add buttons and the options button.
const char* const kTopBar[] = {"icon_user_lives",    "user_lives",        "user_live_time",  "add_user_live",
                               "icon_user_stars",    "star_clip",         "user_stars",      "add_user_stars",
                               "icon_user_money",    "user_money",        "add_user_money",  "icon_user_petcoins",
                               "user_petcoins",      "add_user_petcoins", "options"};

class MapHouseBarTest : public level_test::ScreenWorldTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScreenWorldTest::SetUp());
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
        ASSERT_NE(app, nullptr);
        renderer = &app->GetRenderer();
        ASSERT_EQ(renderer->GetWidth(), static_cast<std::uint32_t>(GetParam().width));
        ASSERT_EQ(renderer->GetHeight(), static_cast<std::uint32_t>(GetParam().height));
    }

    // A point of the window (design units) in the frame's pixels: the renderer's screen mapping.
    CPoint2f ToPixels(const CPoint2f& p) const {
        const CPoint2f k = *renderer->GetAspectK(), at = renderer->GetAspectOffset();
        return {p.X * k.X + at.X, p.Y * k.Y + at.Y};
    }
    // The box the renderer draws a widget in, in the frame's pixels: each widget up to the root
    // moves (whole units unless subpixel) and transforms what it draws, as it does when drawn.
    Box DrawnBox(const CBaseWidget* w) const {
        const mwk::gui::CWidgetSize& size = w->GetSize();
        CPoint2f corners[4] = {{0, 0}, {size.width, 0}, {size.width, size.height}, {0, size.height}};
        for (const CBaseWidget* at = w; at; at = at->GetParent()) {
            CPoint2f pos = at->GetPos();
            if (!(at->GetFlags() & mwk::gui::WF_SUBPIXEL)) pos = CPoint2f(std::trunc(pos.X), std::trunc(pos.Y));
            CMatrix3x3 m;
            at->GetTransform().Multiply(m, CMatrix3x3::Translation(pos.X, pos.Y));
            for (CPoint2f& c : corners) c = m.Transform(c);
        }
        Box b{1e9f, 1e9f, -1e9f, -1e9f};
        for (const CPoint2f& corner : corners) {
            const CPoint2f c = ToPixels(corner);
            b = {std::min(b.left, c.X), std::min(b.top, c.Y), std::max(b.right, c.X), std::max(b.bottom, c.Y)};
        }
        return b;
    }
    Frame Draw() {
        world.App().RenderFrame();
        auto* device = mwk::graphics::CD3D9Device::Instance();
        if (!device || !device->GetDevice()) {
            ADD_FAILURE() << "no device";
            return {};
        }
        Frame frame = compat::d3d9::testing::LastPresented(device->GetDevice());
        EXPECT_EQ(frame.width, static_cast<UINT>(GetParam().width));
        EXPECT_EQ(frame.height, static_cast<UINT>(GetParam().height));
        return frame;
    }
    // Where `w` shows on the frame drawn now: the frame with it against the frame without.
    Box Shown(CBaseWidget* w, const Frame& with) {
        w->AddFlags(mwk::gui::WF_HIDDEN);
        const Frame without = Draw();
        w->SetFlags(w->GetFlags() & ~static_cast<std::uint32_t>(mwk::gui::WF_HIDDEN));
        return Changed(with, without);
    }

    level_test::StandInCreators creators;
    mwk::graphics::CRenderer* renderer = nullptr;
};

TEST_P(MapHouseBarTest, TheUpgradeBarFollowsItsHouseAndNeverCoversTheTopBar) {
    // A player back on the map (its tips done, nothing open over it), who spends a star on the
    // first house; the map idle again once the server has answered.
    game::CMapWindow* map = map_world::OpenIdleMap(world);
    ASSERT_NE(map, nullptr) << "the map did not come up idle";
    game::CNetworkProfile& profile = world.Profile();
    profile.AddStars(1);
    ASSERT_TRUE(profile.StartProductionUpgrade(0));
    ASSERT_TRUE(world.PumpUntil([&] {
        if (auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get())) w->Close();
        return !profile.HasPendingRequests() && !profile.HasPendingEvents() && !map->GetChildWindow();
    }));
    ASSERT_TRUE(game::IsHouseUpgrading(0, nullptr, nullptr));
    game::CMapView* view = map->GetMapView();
    ASSERT_NE(view, nullptr);
    const game::CMapHouseObject* house = view->GetHouse(1);
    ASSERT_NE(house, nullptr);
    CBaseWidget* bar = map->FindChild(std::string_view("progressbar_house_1"), false).Get();
    ASSERT_NE(bar, nullptr);
    CBaseWidget* timer = bar->FindChild(std::string_view("time"), false).Get();
    ASSERT_NE(timer, nullptr);
    std::vector<Box> topBar;
    float counters = 0.0f;  // the bottom of the counters' bar
    for (const char* name : kTopBar) {
        const CBaseWidget* w = map->GetChildWidget(name);
        ASSERT_NE(w, nullptr) << name;
        topBar.push_back(DrawnBox(w));
        counters = std::max(counters, topBar.back().bottom);
    }

    // In pixels: the house's middle, the place over it that the bar stands on (its roof, moved
    // by the shipped offset) and its foot.
    const game::FloatPoint offset = game::CGameConstants::GetInstance().GetMapHouseProgressBarOffset(0);
    struct Place {
        float middle, roof, foot;
    };
    const auto place = [&] {
        const CPoint2f middle = view->GetHousePosition(1);
        const float scale = view->GetMapViewSize().Y / view->GetMapSize().Y * view->GetZoom();
        const float half = house->GetSize().Y * scale * 0.5f;
        const CPoint2f top = ToPixels(CPoint2f(middle.X + offset.x * scale, middle.Y + offset.y * scale - half));
        return Place{top.X, top.Y, ToPixels(CPoint2f(middle.X, middle.Y + half)).Y};
    };
    constexpr float kSlack = 1.5f;  // the renderer draws a widget from a whole unit
    const auto clearOfTopBar = [&](const Box& box, const std::string& what) {
        for (std::size_t i = 0; i < topBar.size(); ++i)
            EXPECT_FALSE(box.Overlaps(topBar[i])) << what << " covers " << kTopBar[i];
    };

    // The box the bar is drawn in: centred over its house and standing on its roof; near the top
    // of the screen, where it would cover the counters, brought down below them onto its house.
    int shown = 0, moved = 0;
    const auto check = [&](const std::string& where) {
        SCOPED_TRACE(where);
        if (bar->GetFlags() & mwk::gui::WF_HIDDEN) return;
        ++shown;
        const Place at = place();
        const Box box = DrawnBox(bar), time = DrawnBox(timer);
        clearOfTopBar(box, "the bar");
        clearOfTopBar(time, "the timer");
        EXPECT_NEAR(box.Middle(), at.middle, kSlack) << "the bar is off its house's middle";
        EXPECT_NEAR(time.Middle(), at.middle, kSlack) << "the timer is off its house's middle";
        if (std::abs(box.bottom - at.roof) <= kSlack) return;
        ++moved;
        EXPECT_GT(box.bottom, at.roof) << "the bar floats above its house's roof";
        EXPECT_LT(at.roof - (box.bottom - box.top), counters) << "the bar is over its house's roof with room above it";
        EXPECT_LE(box.top, at.foot) << "the bar is below its house";
    };
    world.Frames(2);
    check("the map as it opens at scroll " + std::to_string(view->GetScroll().X) + ", " +
          std::to_string(view->GetScroll().Y));
    EXPECT_EQ(shown, 1) << "the upgrading house's bar is not shown where the map opens";

    const auto moveHouseBy = [&](float dx, float dy) {
        const CPoint2f scroll = view->GetScroll();
        view->SetScroll(scroll.X + dx, scroll.Y + dy);
        view->Update();
    };
    const float sw = map->GetActualSize().width, sh = map->GetActualSize().height;
    const float opening = view->GetZoom(), least = view->GetMinZoom(), most = view->GetMaxZoom();
    int drawn = 0, drawnMoved = 0;
    for (const float zoom : {least, (least + opening) * 0.5f, opening, (opening + most) * 0.5f, most}) {
        view->SetZoom(zoom, 0, 0);
        const CPoint2f scroll = view->GetScroll();
        // Scrolled across the whole map: the house from beyond the left edge to beyond the right,
        // the top to the bottom, as far as the map goes.
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const CPoint2f middle = view->GetHousePosition(1);
                moveHouseBy(-0.1f * sw + 1.2f * sw * static_cast<float>(i) / 8.0f - middle.X,
                            -0.1f * sh + 1.2f * sh * static_cast<float>(j) / 8.0f - middle.Y);
                check("zoom " + std::to_string(zoom) + " house at " + std::to_string(view->GetHousePosition(1).X) +
                      ", " + std::to_string(view->GetHousePosition(1).Y));
                view->SetScroll(scroll.X, scroll.Y);
            }

        // On the drawn frame: the house as near the middle of the screen as the map goes, then
        // with its roof just under the counters, where the bar on it would cover them.
        const CPoint2f middle = view->GetHousePosition(1);
        moveHouseBy(sw * 0.5f - middle.X, sh * 0.5f - middle.Y);
        for (const bool under : {false, true}) {
            if (under) {
                const Place before = place();
                const float height = DrawnBox(bar).bottom - DrawnBox(bar).top;
                moveHouseBy(0.0f, (counters + height * 0.5f - before.roof) / renderer->GetAspectK()->Y);
                if (std::abs(place().roof - before.roof) < 1.0f) break;  // the map goes no higher here
            }
            const std::string where = "zoom " + std::to_string(zoom) + (under ? ", the house under the counters" : "");
            SCOPED_TRACE(where);
            ASSERT_FALSE(bar->GetFlags() & mwk::gui::WF_HIDDEN);
            const Place at = place();
            const Box box = DrawnBox(bar);
            const Frame frame = Draw();
            const Box seen = Shown(bar, frame), text = Shown(timer, frame);
            ASSERT_GT(seen.right, seen.left) << "the bar is not drawn";
            ASSERT_GT(text.right, text.left) << "the timer is not drawn";
            ++drawn;
            // What shows lies in the box the bar is drawn in, centred over its house.
            EXPECT_GE(seen.left, box.left - kSlack);
            EXPECT_LE(seen.right, box.right + kSlack);
            EXPECT_GE(seen.top, box.top - kSlack);
            EXPECT_LE(seen.bottom, box.bottom + kSlack);
            EXPECT_NEAR(seen.Middle(), at.middle, 2.0f) << "the bar is drawn off its house's middle";
            EXPECT_NEAR(text.Middle(), at.middle, 3.0f) << "the timer is drawn off its house's middle";
            clearOfTopBar(seen, "the drawn bar");
            clearOfTopBar(text, "the drawn timer");
            if (under && seen.bottom > at.roof + kSlack) {
                ++drawnMoved;
                EXPECT_GE(seen.top, counters - kSlack) << "the bar is drawn over the counters' bar";
            } else {
                EXPECT_NEAR(seen.bottom, at.roof, 2.0f) << "the bar is not drawn standing on its house's roof";
            }
        }
    }
    EXPECT_GT(moved, 0) << "no place brought the house under the top bar";
    EXPECT_GE(drawn, 5);
    EXPECT_GT(drawnMoved, 0) << "no frame was drawn with the house under the counters";
}

INSTANTIATE_TEST_SUITE_P(Screens, MapHouseBarTest, ::testing::ValuesIn(level_test::kPlayerScreens),
                         level_test::ScreenName);

}  // namespace
