// The tournament roulette as a player sees it at 4:3, 16:9 and 21:9, judged on the drawn frame:
// an amenity's upgrade price shows only on its shown Upgrade button, inside it, under the
// button's name and beside the picture of the currency it is paid in; and the shop that its "+"
// opens covers the roulette, so that one close button shows, the shop's.
#include "drawn_frame.h"
#include "person_press.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/app/screens.h"
#include "src/game/live/liveformat.h"
#include "src/game/live/roulettewindow.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"

#include "engine/gui/buttonwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using text_boxes::Rect;

class RouletteFrameTest : public level_test::ScreenWorldTest {
protected:
    game::CMapWindow* Map() {
        game::CMapWindow* map = level_test::ShowQuietMap(world, 11);
        EXPECT_TRUE(map) << Size();
        return map;
    }
    bool AnyReelMoving(game::CRouletteWindow* w) {
        for (int k = 0; k < 3; ++k)
            if (w->GetReel(k)->IsMoving()) return true;
        return false;
    }
    static screen_test::Box Area(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
    static Rect Inner(const Rect& r, float by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }
};

TEST_P(RouletteFrameTest, ThePriceShowsOnItsUpgradeButtonWithItsCurrencyAndTheShopCoversTheRoulette) {
    game::CMapWindow* map = Map();
    ASSERT_NE(map, nullptr);
    game::CRouletteWindow* w = game::CRouletteWindow::Show(map);
    ASSERT_NE(w, nullptr);
    world.Frame();

    // Spun: on every frame until the reels rest, a price shows only on its shown button.
    w->Spin();
    int frames = 0;
    do {
        world.Frame(25);
        for (int k = 0; k < 3; ++k) {
            mwk::gui::CWidget* price = w->GetChildWidget(game::Indexed("upgrade_label_", k));
            mwk::gui::CWidget* button = w->GetChildWidget(game::Indexed("upgrade_", k));
            ASSERT_TRUE(price && button) << k;
            if (text_boxes::Shown(price)) {
                ASSERT_TRUE(text_boxes::Shown(button) && text_boxes::BoxOf(price).Within(text_boxes::BoxOf(button)))
                        << Size() << ": the price of reel " << k << " shows off its Upgrade button, frame " << frames;
            }
        }
    } while (AnyReelMoving(w) && ++frames < 4000);
    ASSERT_FALSE(AnyReelMoving(w));
    world.Frame();

    screen_test::DrawnFrame drawn(world);
    const std::string name = Size() + "-roulette";
    const screen_test::Frame all = drawn.Draw(name);
    int judged = 0;
    for (int k = 0; k < 3; ++k) {
        mwk::gui::CWidget* button = w->GetChildWidget(game::Indexed("upgrade_", k));
        if (!text_boxes::Shown(button)) continue;
        ++judged;
        const std::string where = Size() + ": reel " + std::to_string(k);
        auto* price = dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget(game::Indexed("upgrade_label_", k)));
        auto* caption = dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget(game::Indexed("upgrade_", k) + "_label"));
        ASSERT_TRUE(price && caption) << where;
        EXPECT_FALSE(price->GetText().empty()) << where;
        // Laid out: the price is whole in its label, clear of the name, and a currency picture
        // stands beside it, all inside the button.
        const Rect box = text_boxes::BoxOf(button), priceText = text_boxes::TextBoxOf(price);
        EXPECT_TRUE(priceText.Within(text_boxes::BoxOf(price))) << where << ": the price " << priceText;
        EXPECT_FALSE(priceText.Overlaps(text_boxes::TextBoxOf(caption))) << where << ": the price on the name";
        const mwk::gui::CImageWidget* currency = nullptr;
        for (const mwk::gui::CWidgetRef& c : button->GetChildren())
            if (auto* image = dynamic_cast<const mwk::gui::CImageWidget*>(c.Get());
                image && text_boxes::Shown(image) && image->GetActualSize().width < box.right - box.left - 1)
                currency = image;
        ASSERT_NE(currency, nullptr) << where << ": the price has no currency picture";
        const Rect picture = text_boxes::BoxOf(currency);
        EXPECT_TRUE(picture.Within(box)) << where;
        EXPECT_FALSE(picture.Overlaps(priceText)) << where << ": the currency picture lies on the price";
        EXPECT_FALSE(picture.Overlaps(text_boxes::TextBoxOf(caption))) << where << ": the picture lies on the name";
        EXPECT_LT(picture.right, priceText.left + 1) << where << ": the picture does not stand before the price";
        // Drawn: the price's pixels lie inside the button's border.
        const std::vector<screen_test::Pixel> digits =
                drawn.Changed(all, drawn.DrawWithout({price}, name + "-no-price-" + std::to_string(k)),
                              Area({box.left - 60, box.top - 60, box.right + 60, box.bottom + 60}));
        EXPECT_FALSE(digits.empty()) << where << ": the price is not drawn";
        const Rect inside = Inner(box, 6);
        for (const screen_test::Pixel& p : digits) {
            const mwk::misc::CPoint2f at = drawn.DesignPoint(all, p);
            ASSERT_TRUE(at.X >= inside.left && at.X <= inside.right && at.Y >= inside.top && at.Y <= inside.bottom)
                    << where << ": the price is drawn at " << at.X << "," << at.Y << ", on or off the border of " << box;
        }
    }
    EXPECT_GT(judged, 0) << Size() << ": no reel offers an upgrade";

    // The "+": the shop over the roulette covers it, the roulette's close button included.
    ASSERT_EQ(w->OnEvent("pressed", w->GetChildWidget("add_real")), 1);
    world.Frames(5);
    auto* shop = dynamic_cast<game::CMapBillingWindow*>(w->GetChildWindow().Get());
    ASSERT_NE(shop, nullptr) << Size() << ": the + opened no shop over the roulette";
    const Rect shopBox = text_boxes::BoxOf(shop), rouletteBox = text_boxes::BoxOf(w);
    EXPECT_TRUE(rouletteBox.Within(shopBox)) << Size() << ": the roulette " << rouletteBox << " shows around the shop "
                                             << shopBox;
    mwk::gui::CWidget* close = w->GetChildWidget("close_button");
    const screen_test::Frame over = drawn.Draw(name + "-shop");
    EXPECT_TRUE(drawn.Changed(over, drawn.DrawWithout({close}, name + "-shop-no-close"), Area(text_boxes::BoxOf(close)))
                        .empty())
            << Size() << ": the roulette's close button shows beside the shop's";
    ASSERT_TRUE(text_boxes::Shown(shop->GetChildWidget("button_close"))) << Size();
}

// Spin again charges the re-spin: while any reel of the last spin still turns, the player has
// not seen what it brought, and a press on the button (held as a person holds it) asks nothing
// and takes nothing. Once the reels rest the same press opens its question.
TEST_P(RouletteFrameTest, SpinAgainTakesNoPressWhileAReelTurns) {
    game::CMapWindow* map = Map();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    ASSERT_NE(profile, nullptr);
    profile->AddReal(50);
    game::CRouletteWindow* w = game::CRouletteWindow::Show(map);
    ASSERT_NE(w, nullptr);
    world.Frames(3);
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("turn_button"), 180)) << Size();
    ASSERT_TRUE(AnyReelMoving(w)) << Size() << ": Spin set no reel turning";
    ASSERT_TRUE(profile->AreSlotsFull()) << Size();
    mwk::gui::CWidget* again = w->GetChildWidget("return_button");
    ASSERT_NE(again, nullptr);
    int presses = 0;
    while (AnyReelMoving(w) && presses < 40) {
        const int real = profile->GetCounters().real;
        bool turning = true;
        ASSERT_TRUE(level_test::HoldPress(world, again, 150, [&] { turning = AnyReelMoving(w); })) << Size();
        if (!turning) break;
        ++presses;
        EXPECT_EQ(w->GetChildWindow().Get(), nullptr)
                << Size() << ": Spin again asked its question while a reel turned (press " << presses << ")";
        if (auto* question = dynamic_cast<game::CWindow*>(w->GetChildWindow().Get())) {
            ASSERT_TRUE(level_test::HoldPress(world, question->GetChildWidget("yes"), 150));
            world.Frames(3);
        }
        EXPECT_EQ(profile->GetCounters().real, real) << Size() << ": a press while a reel turned charged the re-spin";
        if (HasFailure()) break;
    }
    EXPECT_GT(presses, 0) << Size() << ": no press landed while the reels turned";
    ASSERT_TRUE(world.PumpUntil([&] { return !AnyReelMoving(w); })) << Size();
    world.Frames(2);
    // Where Spin again lies over the hidden free Spin, a press turns nothing for free.
    const Rect spin = text_boxes::BoxOf(w->GetChildWidget("turn_button")), over = text_boxes::BoxOf(again);
    const float left = std::max(spin.left, over.left), right = std::min(spin.right, over.right);
    if (left < right) {
        const int real = profile->GetCounters().real;
        ASSERT_TRUE(level_test::HoldPressAt(world, {(left + right) / 2, (over.top + over.bottom) / 2}, 150)) << Size();
        EXPECT_FALSE(AnyReelMoving(w)) << Size() << ": a press on Spin again spun the reels for nothing";
        EXPECT_EQ(profile->GetCounters().real, real) << Size();
        if (auto* child = dynamic_cast<game::CWindow*>(w->GetChildWindow().Get())) child->Close();
        ASSERT_TRUE(world.PumpUntil([&] { return !w->GetChildWindow() && !AnyReelMoving(w); })) << Size();
    }
    ASSERT_TRUE(level_test::HoldPress(world, again, 150)) << Size();
    auto* question = dynamic_cast<game::CWindow*>(w->GetChildWindow().Get());
    ASSERT_NE(question, nullptr) << Size() << ": Spin again at rest asked nothing";

    // Yes: the re-spin is charged once, and while its reels turn Spin again takes nothing more.
    const int price = profile->GetConstants().tournament_roulette_real;
    const int before = profile->GetCounters().real;
    ASSERT_TRUE(level_test::HoldPress(world, question->GetChildWidget("yes"), 150)) << Size();
    ASSERT_TRUE(world.PumpUntil([&] { return !w->GetChildWindow() && AnyReelMoving(w); })) << Size();
    EXPECT_EQ(before - profile->GetCounters().real, price) << Size();
    ASSERT_TRUE(level_test::HoldPress(world, again, 150)) << Size();
    EXPECT_EQ(w->GetChildWindow().Get(), nullptr) << Size() << ": Spin again asked while the re-spin turned";
    EXPECT_EQ(before - profile->GetCounters().real, price) << Size();
}

// Spin again shows that it takes no press while a reel turns: dimmed on every frame from the
// spin until the reels rest, after the free spin as after a paid re-spin; at rest it is usable.
TEST_P(RouletteFrameTest, SpinAgainIsShownDisabledUntilTheReelsRest) {
    game::CMapWindow* map = Map();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    ASSERT_NE(profile, nullptr);
    profile->AddReal(50);
    game::CRouletteWindow* w = game::CRouletteWindow::Show(map);
    ASSERT_NE(w, nullptr);
    world.Frames(3);
    auto* again = dynamic_cast<mwk::gui::CButtonWidget*>(w->GetChildWidget("return_button"));
    ASSERT_NE(again, nullptr);
    const auto dimmedWhileTurning = [&](const char* spin) {
        int frames = 0;
        while (AnyReelMoving(w) && frames < 4000) {
            if (text_boxes::Shown(again))
                ASSERT_TRUE(again->IsButtonDisabled()) << Size() << ": Spin again usable while the " << spin
                                                       << " turns, frame " << frames;
            world.Frame();
            ++frames;
        }
        ASSERT_FALSE(AnyReelMoving(w)) << Size();
        world.Frames(2);
        ASSERT_TRUE(text_boxes::Shown(again)) << Size();
        EXPECT_FALSE(again->IsButtonDisabled()) << Size() << ": Spin again stays dimmed at rest";
    };
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("turn_button"), 180)) << Size();
    ASSERT_TRUE(AnyReelMoving(w)) << Size();
    // Drawn, the waiting button looks apart from the usable one.
    screen_test::DrawnFrame drawn(world);
    const std::string name = Size() + "-spin-again";
    const screen_test::Frame waiting = drawn.Draw(name + "-waiting");
    dimmedWhileTurning("free spin");
    const screen_test::Frame usable = drawn.Draw(name + "-usable");
    EXPECT_FALSE(drawn.Changed(waiting, usable, Area(text_boxes::BoxOf(again))).empty())
            << Size() << ": Spin again looks the same while the reels turn as at rest";
    ASSERT_TRUE(level_test::HoldPress(world, again, 150)) << Size();
    auto* question = dynamic_cast<game::CWindow*>(w->GetChildWindow().Get());
    ASSERT_NE(question, nullptr) << Size();
    ASSERT_TRUE(level_test::HoldPress(world, question->GetChildWidget("yes"), 150)) << Size();
    ASSERT_TRUE(world.PumpUntil([&] { return !w->GetChildWindow() && AnyReelMoving(w); })) << Size();
    dimmedWhileTurning("re-spin");
}

INSTANTIATE_TEST_SUITE_P(Screens, RouletteFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
