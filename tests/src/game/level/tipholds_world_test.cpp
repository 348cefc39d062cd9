// What a tutorial tip does to the presses on the level's HUD, with the shipped tutorial and a
// person's presses: a tip over the field lets each press do what its control says; a tip that
// teaches a HUD control holds the others and stands with its pointer and its text, so that
// the player reads why; a "Tap to continue" tip tapped on a button goes, and the button works.
// Each test leaves open only the steps of its moment (the steps before it are played in the
// tips tests), so that it starts where the player meets that tip.
#include "level_hud_fixture.h"
#include "person_press.h"

#include "engine/core/textconv.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/level/product.h"

#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mwk::gui::WF_HIDDEN;

class TipHoldsTest : public level_test::LevelHudTest {
protected:
    void SetUp() override {
        world.KeepShippedTutorial();
        LevelHudTest::SetUp();
    }
    // The texts of the shown labels of the widget's subtree.
    static std::string ShownText(const mwk::gui::CBaseWidget* widget) {
        std::string text;
        for (const mwk::gui::CWidgetRef& child : widget->GetChildren()) {
            if (child->GetFlags() & WF_HIDDEN) continue;
            if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(child.Get()))
                text += mwk::core::WideToUtf8(label->GetText()) + "\n";
            text += ShownText(child.Get());
        }
        return text;
    }
    // The shown tip's view says its step's text.
    static void ExpectTextShown(const char* step) {
        ASSERT_EQ(ShownName(), step);
        const game::CTutorialTip& tip = *Tutorial().GetShownTip();
        const auto* view = dynamic_cast<const mwk::gui::CBaseWidget*>(tip.GetTipView());
        ASSERT_NE(view, nullptr) << step;
        EXPECT_FALSE(view->GetFlags() & WF_HIDDEN) << step;
        const std::string text = tip.GetStep()->GetText().Str();
        ASSERT_FALSE(text.empty()) << step;
        EXPECT_NE(ShownText(view).find(text), std::string::npos)
                << step << " shows \"" << ShownText(view) << "\", not its text \"" << text << "\"";
    }
};

// Level (1, 1): the grass tip stands over the field. Animals opens the panel, Chicken buys a
// chicken and Menu opens the pause menu, as with no tip.
TEST_F(TipHoldsTest, ATipOverTheFieldLetsTheHudPressesDoWhatTheySay) {
    game::CGameWindow* w = Play(1, 1, {"grass_feeding"}, 4);
    game::CLevelView& view = w->GetLevelView();
    ASSERT_TRUE(world.PumpUntil([] { return ShownName() == "grass_feeding"; }));
    ASSERT_EQ(w->GetChild(), nullptr) << "the grass tip is a widget over the field, not a window";

    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_animals"), 180));
    EXPECT_TRUE(w->IsAnimalsPanelOpen()) << "Animals under the grass tip opened nothing";
    ASSERT_TRUE(world.PumpUntil([&] { return w->GetAnimalsPanelAction() && w->GetAnimalsPanelAction()->IsFinished(); }));
    ASSERT_EQ(ShownName(), "grass_feeding");

    // The level's own money buys the first chicken; a second is paid as the player earns it.
    game::CLevelData* data = view.GetLevelData();
    ASSERT_GE(data->GetMoney(), w->GetAnimalButtons()[0].price) << "level (1, 1) starts with the money of a chicken";
    const int chickens = view.CountAnimalsOfKind(0);
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("buy_chicken_button"), 200));
    world.Frames(3);
    EXPECT_EQ(view.CountAnimalsOfKind(0), chickens + 1) << "Chicken under the grass tip bought nothing";
    EXPECT_EQ(ShownName(), "grass_feeding") << "the tip goes by the field's press, not the HUD's";

    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("menu_button"), 150));
    world.Frames(3);
    EXPECT_NE(dynamic_cast<game::CGameMenuDialog*>(w->GetChild()), nullptr) << "Menu under the grass tip opened nothing";
}

// Level (2, 1), whose goal counts pigs: the second chicken's tip greys the other animals, and
// says why beside its pointer. A press on the greyed Pig buys nothing and leaves the tip
// saying it; Chicken buys, as the tip asks.
TEST_F(TipHoldsTest, AHudTipThatHoldsTheOtherAnimalsStandsWithItsText) {
    game::CGameWindow* w = Play(2, 1, {"second_chicken_info", "second_chicken_buy"}, 4);
    game::CLevelView& view = w->GetLevelView();
    // The chicken's price in hand at once: the eggs would earn it in a minute of play.
    view.GetLevelData()->AddMoney(1000);
    ASSERT_TRUE(world.PumpUntil([] { return ShownName() == "second_chicken_info"; }));
    ExpectTextShown("second_chicken_info");
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_animals"), 180));
    ASSERT_TRUE(world.PumpUntil([] { return ShownName() == "second_chicken_buy"; }));
    ExpectTextShown("second_chicken_buy");

    const int pigs = view.CountAnimalsOfKind(1), chickens = view.CountAnimalsOfKind(0);
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("buy_pig_button"), 180));
        world.Frames(2);
        EXPECT_EQ(view.CountAnimalsOfKind(1), pigs);
        ExpectTextShown("second_chicken_buy");
    }
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("buy_chicken_button"), 180));
    world.Frames(3);
    EXPECT_EQ(view.CountAnimalsOfKind(0), chickens + 1);
    EXPECT_TRUE(Tutorial().GetStep("second_chicken_buy")->IsDone());
}

// Level (1, 1): the chicken's "Tap to continue" tip over the field. Menu, pressed beside its
// balloon, takes the tip away and opens the pause menu.
TEST_F(TipHoldsTest, MenuPressedBesideATapToContinueTipOpensTheMenu) {
    game::CGameWindow* w = Play(1, 1, {"chicken"}, 4);
    ASSERT_TRUE(world.PumpUntil([&] { return ShownName() == "chicken" && dynamic_cast<game::CTipWindow*>(w->GetChild()); }));
    auto* tip = dynamic_cast<game::CTipWindow*>(w->GetChild());
    ASSERT_TRUE(world.PumpUntil([&] { return tip->IsTapGuardOver(); }));
    mwk::gui::CWidget* menu = w->GetChildWidget("menu_button");
    ASSERT_NE(menu, nullptr);
    mwk::misc::CPoint2f at, from;
    menu->GetAbsolutePos(at, true);
    tip->GetAbsolutePos(from, true);
    const bool overBalloon = at.X + menu->GetActualSize().width / 2 >= from.X &&
                             at.X + menu->GetActualSize().width / 2 < from.X + tip->GetActualSize().width &&
                             at.Y + menu->GetActualSize().height / 2 >= from.Y &&
                             at.Y + menu->GetActualSize().height / 2 < from.Y + tip->GetActualSize().height;
    ASSERT_FALSE(overBalloon) << "the tip stands over Menu: a press there is the tip's";

    ASSERT_TRUE(level_test::HoldPress(world, menu, 150));
    world.Frames(3);
    EXPECT_TRUE(Tutorial().GetStep("chicken")->IsDone()) << "the tap took the tip away";
    EXPECT_NE(dynamic_cast<game::CGameMenuDialog*>(w->GetChild()), nullptr) << "Menu only closed the tip";
}

// Level (1, 1): the first egg under the products' tip waits for the player's tap however long
// the player reads (an open panel may lie over it meanwhile); tapped, it goes to the depot.
TEST_F(TipHoldsTest, TheEggUnderTheProductsTipWaitsForItsTapAndIsCounted) {
    game::CGameWindow* w = Play(1, 1, {"product"}, 4);
    game::CLevelView& view = w->GetLevelView();
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_animals"), 150));
    ASSERT_TRUE(world.PumpUntil([&] { return w->GetAnimalsPanelAction() && w->GetAnimalsPanelAction()->IsFinished(); }));
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("buy_chicken_button"), 150));
    ASSERT_TRUE(world.PumpUntil([] { return ShownName() == "product"; }));
    ASSERT_EQ(view.GetGroundProducts().size(), 1u);
    game::CProduct* egg = *view.GetGroundProducts().begin();
    const int kind = egg->GetKind();
    const int stocked = view.GetDepotStock(kind);
    // Three times the egg's life on the field (12 s, then 4 s of blinking).
    for (int i = 0; i < 2400; ++i) world.Frame(20);
    ASSERT_EQ(view.GetGroundProducts().count(egg), 1u) << "the egg ran out under the tip that asks for its tap";
    ASSERT_EQ(ShownName(), "product");

    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_animals"), 150)) << "the panel closes";
    ASSERT_TRUE(level_test::HoldPressAt(world, view.GetViewTransform().SceneToView(egg->GetPosition()), 150));
    ASSERT_TRUE(world.PumpUntil([&] { return view.GetDepotStock(kind) > stocked || view.GetGroundProducts().empty(); }));
    EXPECT_TRUE(Tutorial().GetStep("product")->IsDone());
    ASSERT_TRUE(world.PumpUntil([&] { return view.GetLevelData()->GetStatCounter(game::CLevelData::kStatProducts + kind) == 1; }))
            << "the tapped egg was not counted";
}

}  // namespace
