// A tutorial tip on every screen shape a player may have, 5:4 to 21:9, with the game full screen
// on a desktop of that size: the powder house's tips over its window (a dialog that stands lower
// on the screen than the screen's top) keep their balloon, texts and "Tap to continue" whole on
// the screen; and a tip over the map, wherever its arrow points below the counters, stands whole
// on the screen and covers none of the counters along its top.
#include "drawn_frame.h"
#include "idle_map.h"
#include "screen_world.h"

#include "src/game/level/optionsdialog.h"

#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapwindow.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/basewindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using mwk::gui::CBaseWidget;
using mwk::misc::CPoint2f;

struct Box {
    float left, top, right, bottom;
    bool Overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

// Where a widget is drawn on the screen (design units): through every transform and place up to
// its window, then the window's place among the windows it stands over.
Box ScreenBoxOf(const CBaseWidget* w) {
    const mwk::gui::CWidgetSize size = w->GetActualSize();
    CPoint2f corners[4] = {{0, 0}, {size.width, 0}, {size.width, size.height}, {0, size.height}};
    for (const CBaseWidget* at = w; at; at = at->GetParent()) {
        for (CPoint2f& c : corners) c = at->GetTransform().Transform(c);
        if (auto* window = dynamic_cast<const mwk::gui::CBaseWindow*>(at)) {
            CPoint2f origin;
            window->GetAbsolutePos(origin, true);
            for (CPoint2f& c : corners) c = c + origin;
            break;
        }
        for (CPoint2f& c : corners) c = c + at->GetPos();
    }
    Box b{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const CPoint2f& c : corners)
        b = {std::min(b.left, c.X), std::min(b.top, c.Y), std::max(b.right, c.X), std::max(b.bottom, c.Y)};
    return b;
}

// The shown parts of the tip on screen but its pointers, each with its name.
std::vector<std::pair<std::string, Box>> TipParts(const game::CTutorialTip& tip) {
    std::vector<std::pair<std::string, Box>> parts;
    const auto* view = dynamic_cast<const CBaseWidget*>(tip.GetTipView());
    if (!view) return parts;
    for (const auto& child : view->GetChildren()) {
        const std::string name = child->GetName().Str();
        if ((child->GetFlags() & mwk::gui::WF_HIDDEN) || name == "arrow" || name == "finger") continue;
        parts.emplace_back(name, ScreenBoxOf(child.Get()));
    }
    return parts;
}

class TipScreenTest : public level_test::ScreenWorldTest {
protected:
    Box Screen() {
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
        if (!app) return {};
        return {0, 0, static_cast<float>(app->GetRenderer().GetSourceWidth()),
                static_cast<float>(app->GetRenderer().GetSourceHeight())};
    }

    // The map of a player back on it, with the tip that asks for the second mission.
    void MapWithItsTip(game::CMapWindow*& map, game::CTutorialTip::Handle& tip) {
        map = map_world::OpenIdleMap(world);
        ASSERT_NE(map, nullptr) << "the map did not come up idle";
        game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
        tutorial->GetStep("second_level")->SetDone(false);
        ASSERT_TRUE(world.PumpUntil([&] { return tutorial->IsTipShown("second_level"); })) << Size();
        tip = tutorial->GetShownTip();
    }

    // Every shown part of the tip lies on the screen; the window's "Tap to continue" among them.
    void ExpectWholeOnScreen(const game::CTutorialTip& tip, bool tapHint) {
        const Box screen = Screen();
        bool hint = false;
        for (const auto& [name, b] : TipParts(tip)) {
            hint = hint || name.rfind("tap_continue", 0) == 0;
            EXPECT_TRUE(b.left >= screen.left - 1 && b.top >= screen.top - 1 && b.right <= screen.right + 1 &&
                        b.bottom <= screen.bottom + 1)
                    << Size() << ": tip \"" << tip.GetName() << "\"'s " << name << " at (" << b.left << ", " << b.top
                    << ")-(" << b.right << ", " << b.bottom << ") on a screen of " << screen.right << " x "
                    << screen.bottom;
        }
        if (tapHint) EXPECT_TRUE(hint) << Size() << ": tip \"" << tip.GetName() << "\" shows no \"Tap to continue\"";
    }
};

TEST_P(TipScreenTest, ThePowderHouseTipsStandWholeOnTheScreenOverTheHouseWindow) {
    game::CMapWindow* map = map_world::OpenIdleMap(world);
    ASSERT_NE(map, nullptr) << "the map did not come up idle";
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    for (const char* step : {"powder_production_inside1", "powder_production_inside2"})
        tutorial->GetStep(step)->SetDone(false);
    ASSERT_NE(game::CMapHouseWindow::Open(map, 0, 0), nullptr);
    for (const char* step : {"powder_production_inside1", "powder_production_inside2"}) {
        ASSERT_TRUE(world.PumpUntil([&] { return tutorial->IsTipShown(step); })) << Size() << ": " << step;
        const game::CTutorialTip::Handle tip = tutorial->GetShownTip();
        ExpectWholeOnScreen(*tip, true);
        auto* window = dynamic_cast<game::CTipWindow*>(tip->GetTipView());
        ASSERT_NE(window, nullptr) << step << " is a tip window the player taps away";
        static_cast<game::CWindow*>(window)->Close();
        world.Frames(2);
    }
}

TEST_P(TipScreenTest, AMapTipStandsWholeOnTheScreenAndCoversNoCounter) {
    game::CMapWindow* map = nullptr;
    game::CTutorialTip::Handle tip;
    ASSERT_NO_FATAL_FAILURE(MapWithItsTip(map, tip));
    std::vector<std::pair<std::string, Box>> counters;
    for (const char* name : {"icon_user_lives", "user_lives", "user_live_time", "icon_user_stars", "user_stars",
                             "icon_user_money", "user_money", "icon_user_petcoins", "user_petcoins", "options"})
        if (const CBaseWidget* w = map->GetChildWidget(name); w && !(w->GetFlags() & mwk::gui::WF_HIDDEN))
            counters.emplace_back(name, ScreenBoxOf(w));
    ASSERT_FALSE(counters.empty());
    float barBottom = 0;
    for (const auto& [name, b] : counters) barBottom = std::max(barBottom, b.bottom);
    const Box screen = Screen();
    // The arrow's point anywhere on the map below the counters, as the map's missions lie.
    for (float fy = 0.15f; fy < 0.95f; fy += 0.2f)
        for (float fx = 0.1f; fx < 0.95f; fx += 0.2f) {
            const CPoint2f p{screen.right * fx, std::max(barBottom + 40.0f, screen.bottom * fy)};
            tip->MoveTo(p);
            ExpectWholeOnScreen(*tip, false);
            for (const auto& [part, b] : TipParts(*tip))
                for (const auto& [name, c] : counters)
                    EXPECT_FALSE(b.Overlaps(c)) << Size() << ": the tip's " << part << " over " << name
                                                << " with its arrow at (" << p.X << ", " << p.Y << ")";
        }
}

// The pixels of two frames of the same size that differ.
int Differing(const screen_test::Frame& a, const screen_test::Frame& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (UINT y = 0; y < a.height; ++y)
        for (UINT x = 0; x < a.width; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// A window opened over the map stands over the map's tip as over the rest of the map: the tip,
// whose lesson waits for that window, is not drawn beside it, and it comes back once the window
// is gone.
TEST_P(TipScreenTest, AMapTipStandsUnderOptionsAndTheQuitQuestion) {
    game::CMapWindow* map = nullptr;
    game::CTutorialTip::Handle tip;
    ASSERT_NO_FATAL_FAILURE(MapWithItsTip(map, tip));
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    auto* view = dynamic_cast<CBaseWidget*>(tip->GetTipView());
    ASSERT_NE(view, nullptr);
    screen_test::DrawnFrame drawn(world);
    ASSERT_GT(Differing(drawn.Draw(Size() + "-map-tip"), drawn.DrawWithout({view}, Size() + "-map-no-tip")), 0)
            << "the tip is drawn on the map";
    game::COptionsDialog* options = game::COptionsDialog::ShowOver(map);
    ASSERT_NE(options, nullptr);
    world.Frames(30);
    EXPECT_EQ(Differing(drawn.Draw(Size() + "-options"), drawn.DrawWithout({view}, Size() + "-options-no-tip")), 0)
            << Size() << ": the tip is drawn beside Options";
    options->OnEvent("pressed", options->GetChildWidget("mainmenu"));
    world.Frames(30);
    ASSERT_NE(options->GetChildWindow().Get(), nullptr) << "the quit question";
    EXPECT_EQ(Differing(drawn.Draw(Size() + "-quit"), drawn.DrawWithout({view}, Size() + "-quit-no-tip")), 0)
            << Size() << ": the tip is drawn beside the quit question";
    static_cast<game::CWindow*>(dynamic_cast<mwk::gui::CBaseWindow*>(options->GetChildWindow().Get()))->Close();
    options->Close();
    ASSERT_TRUE(world.PumpUntil([&] { return !map->GetChildWindow(); }));
    world.Frames(2);
    EXPECT_TRUE(tutorial->IsTipShown("second_level"));
    EXPECT_GT(Differing(drawn.Draw(Size() + "-map-tip-again"), drawn.DrawWithout({view}, Size() + "-map-no-tip-again")), 0)
            << Size() << ": the tip comes back with the map";
}

INSTANTIATE_TEST_SUITE_P(Screens, TipScreenTest, ::testing::ValuesIn(level_test::kPlayerScreens),
                         level_test::ScreenName);

}  // namespace
