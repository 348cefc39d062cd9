// A production house in a running application on the shipped content, against the local game
// server: on the second level of the first mission the player buys the house on its empty
// place with a tap on the plate, the house drops in, two eggs from the depot become milk on
// the test clock, and the CPU device's read-back shows the house, its bar and the milk.
#include "level_fixture.h"
#include "level_owner.h"
#include "level_window_fakes.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/depot.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/houseprogressbar.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

struct HouseLevelWindow : level_test::RecordingLevelWindow {
    game::CLevelView* view = nullptr;
    void ShowHud(bool atOnce) override {
        RecordingLevelWindow::ShowHud(atOnce);
        if (view) view->BeginPlay();
    }
};

class HousePlay {
public:
    HousePlay(level_test::LevelWorld& world, game::CLevelView& view) : m_World(world), m_View(view) {
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
        m_Renderer = app ? &app->GetRenderer() : nullptr;
    }
    mwk::graphics::CRenderer* Renderer() const { return m_Renderer; }

    // A frame; the player taps away a tip window and completes an overlay tip.
    void Frame() {
        m_World.Frame(16);
        m_View.Update();
        for (mwk::gui::CBaseWindow* w = m_World.Root().GetChild(); w; w = w->GetChild())
            if (auto* tipWindow = dynamic_cast<game::CTipWindow*>(w)) {
                // Read once is enough: the step is done, so nothing shows it again.
                if (tipWindow->GetTip() && tipWindow->GetTip()->GetStep())
                    tipWindow->GetTip()->GetStep()->SetDone(true);
                tipWindow->OnTap({0, 0}, 0);
                return;
            }
        if (game::CTutorialTip* tip = game::CTutorialManager::GetInstance()->GetShownTip().Get())
            tip->CompleteAndHide();
    }
    bool FramesUntil(const std::function<bool()>& done, int frames) {
        for (int i = 0; i < frames && !done(); ++i) Frame();
        return done();
    }
    // The player's tap on a scene point, through the field as the level window passes it.
    bool Tap(mwk::misc::CPoint2f scene) {
        const mwk::misc::CPoint2f at = m_View.GetViewTransform().SceneToView(scene);
        return m_View.HandleFieldPress(static_cast<int>(at.X), static_cast<int>(at.Y), "");
    }
    compat::d3d9::testing::Image Draw() {
        EXPECT_TRUE(m_Renderer->BeginFrame());
        m_Renderer->Clear(mwk::misc::CColor(0, 0, 0, 255));
        m_View.Render(*m_Renderer);
        m_Renderer->Flush();
        m_Renderer->GetBackend()->Present();
        return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
    }
    // The centre (view units) of the pixels that differ between two pictures; false when none do.
    bool DiffCentre(const compat::d3d9::testing::Image& a, const compat::d3d9::testing::Image& b,
                    mwk::misc::CPoint2f& out) const {
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        for (std::uint32_t y = 0; y < a.height; ++y)
            for (std::uint32_t x = 0; x < a.width; ++x)
                if (a.pixels[static_cast<std::size_t>(y) * a.width + x] !=
                    b.pixels[static_cast<std::size_t>(y) * b.width + x]) {
                    left = std::min(left, static_cast<int>(x));
                    right = std::max(right, static_cast<int>(x));
                    top = std::min(top, static_cast<int>(y));
                    bottom = std::max(bottom, static_cast<int>(y));
                }
        if (right < 0) return false;
        const float sx = static_cast<float>(m_Renderer->GetSourceWidth()) / static_cast<float>(a.width);
        const float sy = static_cast<float>(m_Renderer->GetSourceHeight()) / static_cast<float>(a.height);
        out = {(left + right + 1) / 2.0f * sx, (top + bottom + 1) / 2.0f * sy};
        return true;
    }
    // Whether hiding the object changes the picture at its centre.
    bool DrawnAt(qe::CSceneObject* object, mwk::misc::CPoint2f scene) {
        const compat::d3d9::testing::Image shown = Draw();
        const std::uint16_t flags = object->GetFlags();
        object->SetFlags(static_cast<std::uint16_t>(flags | qe::CSceneObject::FlagHidden));
        const compat::d3d9::testing::Image without = Draw();
        object->SetFlags(flags);
        const mwk::misc::CPoint2f at = m_View.GetViewTransform().SceneToView(scene);
        const int x = static_cast<int>(at.X * static_cast<float>(shown.width) /
                                       static_cast<float>(m_Renderer->GetSourceWidth()));
        const int y = static_cast<int>(at.Y * static_cast<float>(shown.height) /
                                       static_cast<float>(m_Renderer->GetSourceHeight()));
        if (x < 0 || y < 0 || x >= static_cast<int>(shown.width) || y >= static_cast<int>(shown.height)) return false;
        const std::size_t i = static_cast<std::size_t>(y) * shown.width + static_cast<std::size_t>(x);
        return shown.pixels[i] != without.pixels[i];
    }

    // The pixels of the frame inside a scene rectangle (centre and size), a pixel in from its
    // edges, in rows.
    std::vector<std::uint32_t> Inside(const compat::d3d9::testing::Image& image, mwk::misc::CPoint2f centre,
                                      mwk::misc::CPoint2f size) const {
        const auto pixel = [&](float sx, float sy) {
            const mwk::misc::CPoint2f v = m_View.GetViewTransform().SceneToView({sx, sy});
            return mwk::misc::CPoint2f{v.X * static_cast<float>(image.width) / m_Renderer->GetSourceWidth(),
                                       v.Y * static_cast<float>(image.height) / m_Renderer->GetSourceHeight()};
        };
        const mwk::misc::CPoint2f a = pixel(centre.X - size.X / 2, centre.Y - size.Y / 2);
        const mwk::misc::CPoint2f b = pixel(centre.X + size.X / 2, centre.Y + size.Y / 2);
        std::vector<std::uint32_t> out;
        const auto clampX = [&](float x) { return std::clamp(static_cast<int>(x), 0, static_cast<int>(image.width)); };
        const auto clampY = [&](float y) { return std::clamp(static_cast<int>(y), 0, static_cast<int>(image.height)); };
        for (int y = clampY(a.Y) + 1; y < clampY(b.Y) - 1; ++y)
            for (int x = clampX(a.X) + 1; x < clampX(b.X) - 1; ++x)
                out.push_back(image.pixels[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)] &
                              0xFFFFFFu);
        return out;
    }
    // The picture's pixels as drawn, and as drawn with its mirroring turned over.
    std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> DrawnBothWays(qe::CImageObject* picture) {
        const std::vector<std::uint32_t> as = Inside(Draw(), picture->GetPosition(), picture->GetSize());
        const std::uint8_t flip = picture->GetFlip();
        picture->SetFlip(static_cast<std::uint8_t>(flip ^ qe::CImageObject::FlipHorizontal));
        const std::vector<std::uint32_t> turned = Inside(Draw(), picture->GetPosition(), picture->GetSize());
        picture->SetFlip(flip);
        return {as, turned};
    }

private:
    level_test::LevelWorld& m_World;
    game::CLevelView& m_View;
    mwk::graphics::CRenderer* m_Renderer = nullptr;
};

// Each level (mission, number) shown in a level view until its starting objects are, then
// `body` with its view and play.
void OnHouseLevels(level_test::LevelWorld& world, std::initializer_list<std::pair<int, int>> levels,
                   const std::function<void(game::CLevelView&, HousePlay&)>& body) {
    for (const auto& [mission, level] : levels) {
        SCOPED_TRACE("level (" + std::to_string(mission) + ", " + std::to_string(level) + ")");
        HouseLevelWindow window;
        window.window = &world.Root();
        game::CLevelView view(&window, mission, level);
        window.view = &view;
        HousePlay play(world, view);
        ASSERT_NE(play.Renderer(), nullptr);
        view.FitToWindow({static_cast<std::int32_t>(play.Renderer()->GetSourceWidth()),
                          static_cast<std::int32_t>(play.Renderer()->GetSourceHeight())});
        view.Activate();
        ASSERT_TRUE(play.FramesUntil([&] { return view.GetStartStage() == 2 && view.AreStartingObjectsShown(); }, 600));
        body(view, play);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(HouseWorld, ThePlayerBuildsTheHouseAndItsEggsBecomeMilkOnTheField) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    OnHouseLevels(world, {{1, 2}}, [&](game::CLevelView& view, HousePlay& play) {
        ASSERT_EQ(view.GetHouses().size(), 1u);
        game::CHouse& house = *view.GetHouses()[0];
        EXPECT_EQ(house.GetHouseType(), 0);
        EXPECT_EQ(house.GetGlade(), 1);
        ASSERT_EQ(house.GetState(), game::CHouse::kStateEmpty) << "a new player has not built it";
        game::CUpgradeButton* plate = house.GetBuildPlate();
        ASSERT_NE(plate, nullptr);
        EXPECT_NE(plate->GetIcon(), nullptr) << "the milk's icon on the plate";
        EXPECT_TRUE(play.DrawnAt(plate, plate->GetPosition()));

        const int money = view.GetLevelData()->GetMoney();
        const int price = house.GetUpgradePrice();
        ASSERT_GT(price, 0);
        EXPECT_NE(plate->GetLabel().GetFont(), nullptr) << "the shipped font";
        EXPECT_EQ(plate->GetLabel().GetText(), std::to_wstring(price));
        EXPECT_GT(plate->GetLabel().GetTextSize().X, 0.0f) << "measured";
        {
            // The price is centred on the plate (the shipped label centres it both ways), and it
            // is drawn there with its coin beside it.
            const mwk::misc::CRectF text = plate->GetPriceRect(), coin = plate->GetCurrencyRect();
            EXPECT_NEAR(text.x + text.width / 2, plate->GetPosition().X, 6.0f);
            EXPECT_NEAR(text.y + text.height / 2, plate->GetPosition().Y, 6.0f);
            ASSERT_GT(coin.width, 0.0f);
            const compat::d3d9::testing::Image priced = play.Draw();
            plate->SetText(L"");
            const compat::d3d9::testing::Image blank = play.Draw();
            plate->SetText(std::to_wstring(price));
            mwk::misc::CPoint2f centre;
            ASSERT_TRUE(play.DiffCentre(priced, blank, centre)) << "the price is drawn";
            const float left = std::min(text.x, coin.x), right = std::max(text.x + text.width, coin.x + coin.width);
            const float top = std::min(text.y, coin.y), bottom = std::max(text.y + text.height, coin.y + coin.height);
            const mwk::misc::CPoint2f expected =
                    view.GetViewTransform().SceneToView({(left + right) / 2, (top + bottom) / 2});
            EXPECT_NEAR(centre.X, expected.X, 6.0f);
            EXPECT_NEAR(centre.Y, expected.Y, 6.0f);
        }
        EXPECT_TRUE(play.Tap(plate->GetPosition()));
        EXPECT_EQ(view.GetLevelData()->GetMoney(), money - price);
        EXPECT_EQ(house.GetLevel(), 1);
        ASSERT_TRUE(play.FramesUntil([&] { return house.GetState() == game::CHouse::kStateIdle; }, 200));
        ASSERT_NE(house.GetPicture(), nullptr);
        EXPECT_TRUE(play.DrawnAt(house.GetPicture(), house.GetPicture()->GetPosition())) << "the house";

        // Two eggs in the depot; the player taps the house.
        const int egg = game::CGameConstants::GetInstance().GetProductPetConfig(0).product;  // the chicken's
        ASSERT_EQ(view.GetDepot()->AddProduct(egg, 2), 2);
        const auto& levels = world.Profile().GetShops().productions[0].levels;
        ASSERT_EQ(house.GetInputs(), std::vector<int>{egg});
        EXPECT_TRUE(play.Tap(house.GetPicture()->GetPosition()));
        EXPECT_EQ(house.GetBatch(), std::min(2, levels[0].count));
        EXPECT_EQ(view.GetDepot()->CountOf(egg), 2 - house.GetBatch());
        ASSERT_TRUE(play.FramesUntil([&] { return house.GetState() == game::CHouse::kStateProducing; }, 100));
        const std::int32_t total = house.GetProductTime();
        EXPECT_EQ(total, levels[0].product_time * 1000 * view.GetLevelData()->GetTimeFactor() / 100);
        ASSERT_TRUE(play.FramesUntil([&] { return house.GetProgress() > total / 2; }, total / 16 + 10))
                << house.GetProgress() << " of " << total << ", paused " << view.IsPaused();
        game::CHouseProgressBar* bar = house.GetProgressBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->GetBar(), nullptr);
        // The fill grows from the bottom: its lowest row is drawn at half time.
        const mwk::misc::CPoint2f fill = bar->GetBar()->GetPosition();
        EXPECT_TRUE(play.DrawnAt(bar, {fill.X, fill.Y + bar->GetBar()->GetSize().Y / 2.0f - 2.0f})) << "the bar";

        ASSERT_TRUE(play.FramesUntil([&] { return house.GetState() == game::CHouse::kStateIdle; }, total / 16 + 10));
        ASSERT_TRUE(play.FramesUntil([&] { return !view.GetGroundProducts().empty(); }, 60));
        game::CProduct* milk = *view.GetGroundProducts().begin();
        EXPECT_EQ(milk->GetKind(), world.Profile().GetShops().productions[0].output);
        EXPECT_NE(milk->GetPosition().X, house.GetPosition().X) << "thrown away from the house";
        EXPECT_TRUE(play.DrawnAt(milk, milk->GetPosition())) << "the milk";
        play.Frame();
    });
    world.Stop();
}

TEST(HouseWorld, InTheLevelWindowTheGladesUpgradeButtonBuysTheHouse) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    {
        level_test::RecordingOwner* owner = level_test::RecordingOwner::MakeRoot(world);
        game::CGameWindow* w = owner->Open(1, 2);
        ASSERT_TRUE(level_test::PlayIn(world, *w));
        game::CLevelView& view = w->GetLevelView();
        // Frames until the plate has landed; the player closes the tips on the way. Before every
        // starting object has landed the level spends nothing: its build plate refuses a tap
        // rather than take it for nothing.
        int lockedFrames = 0, openFrames = 0;
        for (int i = 0; i < 600 && !(view.GetStartStage() == 2 && view.AreStartingObjectsShown()); ++i) {
            world.Frame(16);
            if (view.GetStartStage() == 2 && !view.AreStartingObjectsShown() && !view.GetHouses().empty())
                if (const game::CUpgradeButton* plate = view.GetHouses()[0]->GetBuildPlate())
                    ++(plate->IsDisabled() ? lockedFrames : openFrames);
            for (mwk::gui::CBaseWindow* child = w->GetChild(); child; child = child->GetChild())
                if (auto* tip = dynamic_cast<game::CTipWindow*>(child)) {
                    if (tip->GetTip() && tip->GetTip()->GetStep()) tip->GetTip()->GetStep()->SetDone(true);
                    static_cast<game::CWindow*>(tip)->Close();
                    break;
                }
            level_test::CloseShownTip();
        }
        ASSERT_TRUE(view.AreStartingObjectsShown());
        EXPECT_GT(lockedFrames, 0) << "no frame with the plate up and the starting objects still landing";
        EXPECT_EQ(openFrames, 0) << "the plate took taps while the level could not pay";
        ASSERT_EQ(view.GetHouses().size(), 1u);
        game::CHouse& house = *view.GetHouses()[0];
        ASSERT_EQ(house.GetState(), game::CHouse::kStateEmpty);
        ASSERT_NE(house.GetBuildPlate(), nullptr);
        EXPECT_FALSE(house.GetBuildPlate()->IsDisabled()) << "the plate refuses taps once the level can pay";
        auto* button = dynamic_cast<game::CUpgradeWidget*>(
                w->FindChild(std::string_view("upgrade_house_button_1"), true).Get());
        ASSERT_NE(button, nullptr) << "the shipped layout's button is an upgrade button";
        EXPECT_EQ(house.GetUpgradeButton(), button);
        EXPECT_EQ(button->GetUpgrade(), &house);
        EXPECT_EQ(button->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED), 0u) << "shown with the plate";
        const int money = view.GetLevelData()->GetMoney();
        const int price = house.GetUpgradePrice();
        button->OnEvent("pressed", button);
        EXPECT_EQ(house.GetLevel(), 1);
        EXPECT_EQ(view.GetLevelData()->GetMoney(), money - price);
        EXPECT_EQ(house.GetBuildPlate(), nullptr);
        for (int i = 0; i < 200 && house.GetState() != game::CHouse::kStateIdle; ++i) world.Frame(16);
        EXPECT_EQ(house.GetState(), game::CHouse::kStateIdle);
        EXPECT_NE(button->GetFlags() & mwk::gui::WF_HIDDEN, 0u) << "nothing more to buy";
        world.Frame(16);
    }
    world.Stop();
}

// The build plate's price is in the level money: its coin is drawn beside the price, clear of it
// and of the product's picture, on the plates of mirrored glades and of the others.
TEST(HouseWorld, ABuildPlatesPriceStandsBesideTheLevelMoneysCoin) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const auto overlap = [](const mwk::misc::CRectF& a, const mwk::misc::CRectF& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    OnHouseLevels(world, {{3, 1}, {4, 1}}, [&](game::CLevelView& view, HousePlay& play) {
            for (game::CHouse* house : view.GetHouses()) {
                SCOPED_TRACE("glade " + std::to_string(house->GetGlade()));
                game::CUpgradeButton* plate = house->GetBuildPlate();
                ASSERT_NE(plate, nullptr);
                ASSERT_NE(plate->GetCurrency(), nullptr) << "the level has no coin picture";
                const mwk::misc::CRectF coin = plate->GetCurrencyRect(), price = plate->GetPriceRect();
                ASSERT_GT(coin.width, 0.0f);
                EXPECT_FALSE(overlap(coin, price)) << "the coin lies on the price";
                if (plate->GetIcon())
                    EXPECT_FALSE(overlap(coin, plate->GetIconRect())) << "the coin lies on the product";
                const qe::CImageObject* picture = plate->GetImage();
                const mwk::misc::CPoint2f at = picture->GetPosition(), size = picture->GetSize();
                EXPECT_TRUE(coin.x >= at.X - size.X / 2 && coin.x + coin.width <= at.X + size.X / 2 &&
                            coin.y >= at.Y - size.Y / 2 && coin.y + coin.height <= at.Y + size.Y / 2)
                        << "the coin stands off the plate";
                // Drawn: the coin's gold fills its place on the frame.
                const std::vector<std::uint32_t> drawn = play.Inside(
                        play.Draw(), {coin.x + coin.width / 2, coin.y + coin.height / 2}, {coin.width, coin.height});
                const auto gold = std::count_if(drawn.begin(), drawn.end(), [](std::uint32_t rgb) {
                    return std::abs(static_cast<int>(rgb >> 16 & 0xFF) - 0xF0) < 24 &&
                           std::abs(static_cast<int>(rgb >> 8 & 0xFF) - 0xD2) < 24 && (rgb & 0xFF) < 0x80;
                });
                EXPECT_GT(gold * 3, static_cast<long>(drawn.size())) << "no coin is drawn beside the price";
            }
            play.Frame();
    });
    world.Stop();
}

// Equal but for the filter's rounding (a step of one or two in a channel where an edge falls
// between pixels); a mirrored word changes whole strokes.
bool SameToTheEye(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF)) > 2)
                return false;
    return true;
}

// Levels (3, 1) and (4, 1) put houses on glades 1 to 3, whose pictures are mirrored, and
// on glade 4: what a player reads does not turn with the picture, so turning the mirror over
// changes no pixel of the plate or the house, while the house's name is drawn over it, on
// its walls however long it is.
TEST(HouseWorld, OnMirroredGladesThePlateAndTheHouseReadAsOnTheOthers) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    OnHouseLevels(world, {{3, 1}, {4, 1}}, [&](game::CLevelView& view, HousePlay& play) {
            ASSERT_EQ(view.GetHouses().size(), 2u);
            for (game::CHouse* house : view.GetHouses()) {
                SCOPED_TRACE("glade " + std::to_string(house->GetGlade()));
                const bool mirrored = house->GetGlade() < 4;
                ASSERT_EQ(house->GetState(), game::CHouse::kStateEmpty);
                game::CUpgradeButton* plate = house->GetBuildPlate();
                ASSERT_NE(plate, nullptr);
                ASSERT_NE(plate->GetImage(), nullptr);
                EXPECT_EQ((plate->GetImage()->GetFlip() & qe::CImageObject::FlipHorizontal) != 0, mirrored);
                const auto [plateAs, plateTurned] = play.DrawnBothWays(plate->GetImage());
                ASSERT_FALSE(plateAs.empty());
                EXPECT_TRUE(SameToTheEye(plateAs, plateTurned)) << "the plate reads the same either way";

                // The player buys the house; it lands mirrored on the left glades.
                view.GetLevelData()->AddMoney(house->GetUpgradePrice());
                EXPECT_TRUE(play.Tap(plate->GetPosition()));
                ASSERT_TRUE(play.FramesUntil([&] { return house->GetState() == game::CHouse::kStateIdle; }, 200));
                qe::CImageObject* picture = house->GetPicture();
                ASSERT_NE(picture, nullptr);
                EXPECT_EQ((picture->GetFlip() & qe::CImageObject::FlipHorizontal) != 0, mirrored);
                const auto [houseAs, houseTurned] = play.DrawnBothWays(picture);
                ASSERT_FALSE(houseAs.empty());
                EXPECT_TRUE(SameToTheEye(houseAs, houseTurned)) << "the house reads the same either way";
                // Its name, in dark letters over the light walls, and no wider than they are.
                const game::CSceneButtonLabel& name = house->GetNameLabel();
                EXPECT_EQ(name.GetText(),
                          game::CGameConstants::GetInstance().GetHouseConfig(house->GetHouseType()).name);
                EXPECT_GT(name.GetTextSize().X, 0.0f);
                EXPECT_LE(name.GetTextSize().X, picture->GetSize().X * 0.9f + 0.5f);
                const auto dark = std::count_if(houseAs.begin(), houseAs.end(), [](std::uint32_t rgb) {
                    return (rgb >> 16 & 0xFF) < 90 && (rgb >> 8 & 0xFF) < 90 && (rgb & 0xFF) < 90;
                });
                EXPECT_GT(dark, 20) << "the name is drawn";
            }
            play.Frame();
    });
    world.Stop();
}

}  // namespace
