// Tutorial tips as a player sees them on the shipped content, read back from the CPU device:
// every kind of tip (a tip window over the level, a tip widget over the field, a tip fitted into
// the depot's shipment dialog) draws its title and text inside its balloon, dark on its light
// face, at a size a player can read. And the tips that name products by number (the eggs of
// mission 4, the caught ferret of mission 3) show on the products that the shipped data gives
// the chicken and the ferret.
#include "level_fixture.h"
#include "level_owner.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/ui/gamewidget.h"

#include "engine/gui/labelwidget.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

using compat::d3d9::testing::Image;

// The balloon's face in the shipped picture (pictures.list).
constexpr std::uint32_t kBalloonFace = 0xFFF8E6;

int Channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
}

// Relative luminance and contrast ratio of two colours, as readability guides measure them.
double Luminance(std::uint32_t c) {
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(Channel(c, 16)) + 0.7152 * linear(Channel(c, 8)) + 0.0722 * linear(Channel(c, 0));
}
double Contrast(std::uint32_t a, std::uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Rect {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    void Add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    bool Empty() const { return right < left; }
    int Width() const { return Empty() ? 0 : right - left + 1; }
    int Height() const { return Empty() ? 0 : bottom - top + 1; }
};

// What a label adds to the picture: the pixels that change when it is hidden.
struct Ink {
    std::vector<std::uint32_t> colours;
    std::vector<std::pair<int, int>> at;
    Rect box;
};
Ink InkOf(const Image& with, const Image& without) {
    Ink ink;
    for (UINT y = 0; y < with.height; ++y)
        for (UINT x = 0; x < with.width; ++x)
            if (with.at(x, y) != without.at(x, y)) {
                ink.colours.push_back(with.at(x, y));
                ink.at.emplace_back(static_cast<int>(x), static_cast<int>(y));
                ink.box.Add(static_cast<int>(x), static_cast<int>(y));
            }
    return ink;
}

class TipPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
    }
    void TearDown() override {
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        world.Stop();
    }

    // The level on the shipped content, played in until its starting objects have landed.
    // Every step of the shipped tutorial is then marked done, so that only the tip a test puts
    // back shows (the road to each tip is the level tests' and the scripted player's).
    game::CLevelView& Play(int mission, int level) {
        w = owner->Open(mission, level);
        EXPECT_TRUE(level_test::PlayIn(world, *w));
        game::CLevelView& view = w->GetLevelView();
        for (int i = 0; i < 600 && !(view.GetStartStage() == 2 && view.AreStartingObjectsShown()); ++i) {
            world.Frame(16);
            Dismiss();
        }
        EXPECT_TRUE(view.AreStartingObjectsShown());
        const std::string tutorial = mwk_test::readFile(world.SourceDir() / "data/project/tutorial.xml");
        const std::regex step(R"re(<([a-z][a-z0-9_]*))re");
        for (auto it = std::sregex_iterator(tutorial.begin(), tutorial.end(), step); it != std::sregex_iterator(); ++it)
            if (game::TutorialStep* found = Tutorial()->GetStep((*it)[1].str().c_str())) found->SetDone(true);
        Dismiss();
        return view;
    }
    // The tip on screen goes as the player sends it: a tip window is closed, an overlay hidden.
    void Dismiss() {
        if (auto* window = w ? dynamic_cast<game::CTipWindow*>(w->GetChild()) : nullptr) {
            static_cast<game::CWindow*>(window)->Close();
            world.Frame(16);
        }
        level_test::CloseShownTip();
    }
    static game::CTutorialManager* Tutorial() { return game::CTutorialManager::GetInstance(); }
    static void PutBack(const char* step) { Tutorial()->GetStep(step)->SetDone(false); }

    // The shown tip's view and its side's title and text labels.
    struct ShownTip {
        mwk::gui::CBaseWidget* view = nullptr;
        mwk::gui::CWidget* title = nullptr;
        mwk::gui::CWidget* text = nullptr;
    };
    static ShownTip FindShownTip() {
        ShownTip shown;
        game::CTutorialTip* tip = Tutorial()->GetShownTip().Get();
        if (!tip || !tip->GetTipView()) return shown;
        shown.view = dynamic_cast<mwk::gui::CBaseWidget*>(tip->GetTipView());
        if (!shown.view) return shown;
        const bool left = std::string(tip->GetStep()->GetAlign().c_str()).find("left") != std::string::npos;
        shown.title = game::GetChildWidget(shown.view, left ? "title_left" : "title_right");
        shown.text = game::GetChildWidget(shown.view, left ? "dialog_left_text" : "dialog_right_text");
        return shown;
    }

    // The shown tip read back with and without its title and its text: each must lie inside the
    // balloon, stand out from its face and be tall enough to read; the balloon itself must be a
    // size a player reads from.
    void ExpectReadable(const char* what) {
        SCOPED_TRACE(what);
        const ShownTip tip = FindShownTip();
        ASSERT_NE(tip.view, nullptr) << "no tip on screen";
        ASSERT_NE(tip.title, nullptr);
        ASSERT_NE(tip.text, nullptr);
        const Image shown = level_test::ReadBackGui(world);
        ASSERT_GT(shown.width, 0u);
        if (const char* dir = std::getenv("TIP_PNG_DIR"))
            compat::d3d9::testing::SavePng(shown, std::string(dir) + "/" + what + ".png");
        tip.view->AddFlags(mwk::gui::WF_HIDDEN);
        const Image withoutTip = level_test::ReadBackGui(world);
        tip.view->SetFlags(tip.view->GetFlags() & ~mwk::gui::WF_HIDDEN);

        // The balloon: its face's colour where the tip changes the picture.
        Rect balloon;
        for (UINT y = 0; y < shown.height; ++y)
            for (UINT x = 0; x < shown.width; ++x)
                if (shown.at(x, y) != withoutTip.at(x, y) && Near(shown.at(x, y), kBalloonFace, 3))
                    balloon.Add(static_cast<int>(x), static_cast<int>(y));
        ASSERT_FALSE(balloon.Empty()) << "no balloon drawn";
        EXPECT_GE(balloon.Width(), static_cast<int>(shown.width) * 3 / 10) << "the balloon is too small to read from";
        EXPECT_GE(balloon.Height(), static_cast<int>(shown.height) / 8) << "the balloon is too small to read from";

        for (mwk::gui::CWidget* label : {tip.title, tip.text}) {
            const std::string name = label->GetName().Str();
            label->AddFlags(mwk::gui::WF_HIDDEN);
            const Image without = level_test::ReadBackGui(world);
            label->SetFlags(label->GetFlags() & ~mwk::gui::WF_HIDDEN);
            const Ink ink = InkOf(shown, without);
            ASSERT_GT(ink.colours.size(), 60u) << name << " draws (almost) nothing";
            std::size_t inside = 0, strong = 0;
            for (std::size_t i = 0; i < ink.colours.size(); ++i) {
                // Drawn on the balloon: the face lies under it.
                const auto [x, y] = ink.at[i];
                inside += Near(without.at(static_cast<UINT>(x), static_cast<UINT>(y)), kBalloonFace, 3);
                strong += Contrast(ink.colours[i], kBalloonFace) >= 4.5;
            }
            EXPECT_EQ(inside, ink.colours.size()) << name << " is drawn outside the balloon";
            // Smoothed letter edges blend into the face; the strokes themselves must stand out.
            EXPECT_GE(strong * 3, ink.colours.size()) << name << ": " << strong << " of " << ink.colours.size()
                                                      << " pixels stand out from the balloon";
            // A line of text: its letters at least this many pixels tall on the screen.
            EXPECT_GE(ink.box.Height(), 11) << name << " is too small to read";
        }
    }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
    game::CGameWindow* w = nullptr;
};

TEST_F(TipPicturesTest, EveryKindOfTipDrawsItsTitleAndTextReadablyInsideItsBalloon) {
    game::CLevelView& view = Play(2, 1);
    ASSERT_NE(view.GetDepot(), nullptr);
    ASSERT_NE(view.GetCar(), nullptr);
    const mwk::gui::CWidgetSize area = game::LevelWindowWidget()->GetActualSize();

    // A tip window over the level (a house's tip), pointing low and high on the screen.
    for (const float y : {area.height * 0.8f, area.height * 0.2f}) {
        PutBack("weaving");
        game::CTutorialTip::Handle tip = game::CTutorialTip::Create("weaving");
        ASSERT_TRUE(tip->ShowWidget(game::LevelTipParent(), area.width / 2, y, false, true));
        world.Frame(16);
        ExpectReadable(y > area.height / 2 ? "tip window, pointing low" : "tip window, pointing high");
        Dismiss();
        world.Frame(16);
    }

    // A tip widget over the field (the product tip), on a left and a right side step.
    for (const char* step : {"product", "depot2"}) {
        PutBack(step);
        game::CTutorialTip::Handle tip = game::CTutorialTip::Create(step);
        ASSERT_TRUE(tip->ShowWindow(game::LevelWindowWidget(), area.width * 0.3f, area.height * 0.7f, true, false));
        world.Frame(16);
        ExpectReadable(step);
        Dismiss();
        world.Frame(16);
    }

    // The sell tip fitted into the depot's shipment dialog.
    PutBack("depot_sell_product_button");
    const int product = game::CGameConstants::GetInstance().GetProductPetConfig(0).product;
    ASSERT_EQ(view.GetDepot()->AddProduct(product, 1), 1);
    view.GetDepot()->AddToDisplay(product, 1);
    ASSERT_NE(game::CShipmentDialog::Open(view.GetDepot(), view.GetCar()), nullptr);
    world.Frame(16);
    ASSERT_TRUE(Tutorial()->IsTipShown("depot_sell_product_button"));
    ExpectReadable("the shipment dialog's tip");
}

// The game names the eggs of mission 4 and the caught ferret of mission 3 by product number;
// the shipped data's chicken and ferret must bring exactly those products, or the tips never show.
TEST_F(TipPicturesTest, TheEggAndFerretTipsShowOnTheProductsTheShippedAnimalsBring) {
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    game::CLevelView& view = Play(4, 1);
    ASSERT_NE(view.GetDepot(), nullptr);
    ASSERT_NE(view.GetCar(), nullptr);
    const int egg = constants.GetProductPetConfig(0).product;
    PutBack("depot_sell_two_eggs_out");
    PutBack("depot_sell_two_eggs_in");
    ASSERT_EQ(view.GetDepot()->AddProduct(egg, 2), 2);
    view.GetDepot()->AddToDisplay(egg, 2);
    for (int i = 0; i < 10 && !Tutorial()->IsTipShown("depot_sell_two_eggs_out"); ++i) world.Frame(16);
    EXPECT_TRUE(Tutorial()->IsTipShown("depot_sell_two_eggs_out")) << "two of the chicken's eggs in the depot";
    if (game::CTutorialTip::Handle shown = Tutorial()->GetShownTip()) shown->CompleteAndHide();
    game::CShipmentDialog* dialog = game::CShipmentDialog::Open(view.GetDepot(), view.GetCar());
    ASSERT_NE(dialog, nullptr);
    world.Frame(16);
    EXPECT_TRUE(Tutorial()->IsTipShown("depot_sell_two_eggs_in")) << "the eggs' box in the shipment dialog";
    ASSERT_FALSE(dialog->GetDepotBoxes().empty());
    EXPECT_TRUE(dialog->GetDepotBoxes()[0]->TakeOne()) << "the eggs move under their own tip";
    dialog->Close();
    Tutorial()->ReleaseTip();
    world.Frame(16);

    // The ferret's catch in the depot: the enemy tip of the shipment dialog.
    const game::EnemyConfig* ferret = constants.GetEnemyConfig(1);
    ASSERT_NE(ferret, nullptr);
    PutBack("depot_enemy_in");
    ASSERT_EQ(view.GetDepot()->AddProduct(ferret->product, 1), 1);
    view.GetDepot()->AddToDisplay(ferret->product, 1);
    dialog = game::CShipmentDialog::Open(view.GetDepot(), view.GetCar());
    ASSERT_NE(dialog, nullptr);
    world.Frame(16);
    EXPECT_TRUE(Tutorial()->IsTipShown("depot_enemy_in")) << "the caught ferret's box in the shipment dialog";
}

}  // namespace
