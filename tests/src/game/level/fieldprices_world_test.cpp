// Prices and results on the field as a player meets them at 16:9, on the shipped content against
// the local game server: the empty well shows its refill's price beside the level money's coin
// and its press takes that price; two roulette slots of the extra dog bring two dogs onto the
// tournament's field.
#include "screen_world.h"

#include "src/game/level/dog.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/level/well.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/wellprogressbar.h"

#include "engine/graphics/texture.h"
#include "engine/gui/labelwidget.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <d3d9/testing.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

using mwk::misc::CPoint2f;

class FieldPricesTest : public level_test::OwnedLevelTest {
protected:
    CPoint2f ToView(CPoint2f scene) const { return view->GetViewTransform().SceneToView(scene); }
    bool PressField(CPoint2f scene, int holdMs = 150) { return level_test::HoldPressAt(world, ToView(scene), holdMs); }
    // How many screen pixels the bar's money plate changes left of the coin (scene box of the
    // coin given), within the coin's height: the price's, as the coin and the water icon lie
    // on its right.
    std::size_t PixelsLeftOf(game::CWellProgressBar& bar, const qe::CImageObject& coin) {
        const compat::d3d9::testing::Image shown = level_test::ReadBackGui(world);
        bar.SetPartsShown(false);
        const compat::d3d9::testing::Image without = level_test::ReadBackGui(world);
        bar.SetPartsShown(true);
        if (shown.pixels.empty() || shown.pixels.size() != without.pixels.size()) return 0;
        const CPoint2f p = coin.GetPosition(), half(coin.GetSize().X / 2.0f, coin.GetSize().Y / 2.0f);
        const CPoint2f a = ToView({p.X - half.X, p.Y - half.Y}), b = ToView({p.X + half.X, p.Y + half.Y});
        const double scale = shown.width / static_cast<double>(w->GetActualSize().width);
        const auto left = static_cast<std::uint32_t>(std::max(0.0, a.X * scale - 1.0));
        const auto top = static_cast<std::uint32_t>(std::max(0.0, a.Y * scale - 2.0));
        const auto bottom = std::min<std::uint32_t>(shown.height, static_cast<std::uint32_t>(b.Y * scale + 2.0));
        std::size_t changed = 0;
        for (std::uint32_t y = top; y < bottom; ++y)
            for (std::uint32_t x = 0; x < left; ++x) changed += shown.at(x, y) != without.at(x, y);
        return changed;
    }
};

TEST_P(FieldPricesTest, TheEmptyWellShowsItsRefillsPriceBesideTheCoinAndItsPressTakesThatPrice) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(1, 2));
    level_test::FramesClosingTips(world, w, 30);
    game::CWell* well = view->GetWell();
    ASSERT_NE(well, nullptr);
    ASSERT_FALSE(well->IsAutomatic()) << "the shipped first well is filled by hand";
    game::CWellProgressBar* bar = well->GetWaterBar();
    ASSERT_NE(bar, nullptr);
    game::CLevelData& data = *view->GetLevelData();

    // The player waters the grass until the well is empty.
    const CPoint2f grass[] = {{1300, 1000}, {2400, 1100}, {1500, 700}, {2300, 650}, {1350, 1150}, {2450, 800}};
    for (int i = 0; i < 12 && well->GetWater() > 0.0f; ++i) {
        ASSERT_TRUE(PressField(grass[i % std::size(grass)]));
        level_test::FramesClosingTips(world, w, 1);
    }
    ASSERT_EQ(well->GetWater(), 0.0f) << Size() << ": the grass presses did not empty the well";

    // Its price stands on the bar beside the level money's coin: the shipped level's fill price.
    qe::CImageObject* coin = bar->GetMoneyBack();
    ASSERT_NE(coin, nullptr);
    ASSERT_FALSE(coin->HasAnyFlag(qe::CSceneObject::FlagHidden)) << Size() << ": the empty well shows no price sign";
    const mwk::graphics::CTexture* picture = coin->GetImage();
    ASSERT_TRUE(picture && picture->GetDesc()) << Size();
    EXPECT_EQ(std::string(picture->GetDesc()->m_Id.c_str()), "coin") << Size() << ": the price's picture is no coin";
    const int fillPrice = game::CNetworkProfile::GetInstance()->GetShops().outbuildings[1].levels[0].fill_price;
    ASSERT_GT(fillPrice, 0);
    ASSERT_EQ(bar->GetPriceText(), std::to_wstring(fillPrice)) << Size() << ": the well shows another price";
    // Drawn: the price left of the coin, whole on the screen's field.
    const mwk::misc::CRectF text = bar->GetPriceRect();
    ASSERT_GT(text.width, 0.0f) << Size();
    const CPoint2f coinAt = coin->GetPosition();
    EXPECT_LE(text.x + text.width, coinAt.X - coin->GetSize().X / 2.0f + 1.0f) << Size() << ": the price lies on the coin";
    EXPECT_GT(PixelsLeftOf(*bar, *coin), 20u) << Size() << ": the price is not drawn beside the coin";
    const std::wstring shown = bar->GetPriceText();

    // The press on the well takes exactly the price shown.
    const int money = data.GetMoney();
    ASSERT_GE(money, fillPrice);
    ASSERT_TRUE(PressField(well->GetWellImage()->GetPosition()));
    EXPECT_TRUE(well->IsRefilling() || well->GetWater() > 0.0f) << Size() << ": the press did not refill the well";
    EXPECT_EQ(money - data.GetMoney(), std::stoi(shown)) << Size() << ": the press took other than the price shown";
    EXPECT_TRUE(coin->HasAnyFlag(qe::CSceneObject::FlagHidden)) << Size() << ": the price stays while the well fills";
}

TEST_P(FieldPricesTest, TwoRouletteSlotsOfTheExtraDogBringTwoDogsOntoTheTournamentsField) {
    ASSERT_TRUE(world.Start()) << world.Error();
    game::CNetworkProfile& profile = world.Profile();
    // The reels' draw is the roulette's own tests'; here two reels landed on the extra dog.
    constexpr int kExtraDog = 12, kStartScore = 0;
    ASSERT_TRUE(profile.SaveRouletteStatus({kExtraDog, 0}, 0));
    ASSERT_TRUE(profile.SaveRouletteStatus({kExtraDog, 0}, 1));
    ASSERT_TRUE(profile.SaveRouletteStatus({kStartScore, 0}, 2));
    ASSERT_NE(profile.GetBuff(kExtraDog), nullptr);
    const int each = profile.GetBuff(kExtraDog)->levels[0].value;
    ASSERT_GT(each, 0);

    game::CTournamentSessionInfo& tournament = profile.GetTournamentSession();
    ASSERT_TRUE(tournament.RequestSession());
    ASSERT_TRUE(world.PumpUntil([&] { return tournament.HasTournament(); })) << Size();
    owner = level_test::RecordingOwner::MakeRoot(world);
    w = owner->Open(game::CLevelData::kTournamentMission, 1);
    ASSERT_TRUE(level_test::PlayIn(world, *w));
    view = &w->GetLevelView();
    for (int i = 0; i < 900 && !(view->GetStartStage() == 2 && view->AreStartingObjectsShown()); ++i)
        level_test::FramesClosingTips(world, w, 1);
    ASSERT_TRUE(view->AreStartingObjectsShown()) << Size();

    int dogs = 0;
    for (const qe::CSceneObject* object : view->GetScene()->GetLiveObjects())
        if (auto* dog = dynamic_cast<const game::CDog*>(object); dog && !dog->HasAnyFlag(qe::CSceneObject::FlagHidden))
            ++dogs;
    EXPECT_EQ(dogs, 2 * each) << Size() << ": each extra dog of the roulette brings its dog";
}

// The tournament's houses stand built; a house's plate sells its next level. Where no level up to
// the top makes more units or makes them faster (the shipped houses' levels all make one unit in
// five seconds, the Mill's at a coin each), a press would take the price for nothing: no plate
// offers it, and a person's press where it would stand takes nothing. A plate that is offered
// takes its price once for one level.
TEST_P(FieldPricesTest, ATournamentHousesPlateSellsOnlyALevelThatChangesWhatTheHouseMakes) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(game::CLevelData::kTournamentMission, 1));
    level_test::FramesClosingTips(world, w, 30);
    const game::ServerDictionaries& shops = game::CNetworkProfile::GetInstance()->GetShops();
    game::CLevelData& data = *view->GetLevelData();
    data.AddMoney(1000);
    int judged = 0;
    for (game::CHouse* house : view->GetHouses()) {
        const std::string which = Size() + ": the house of kind " + std::to_string(house->GetHouseType());
        ASSERT_GE(house->GetLevel(), 1) << which;
        const game::ShopItem& item = shops.productions[house->GetHouseType()];
        const game::ShopItem::Level& held = item.levels[house->GetLevel() - 1];
        bool changes = false;
        for (int next = house->GetLevel(); next < house->GetMaxLevel(); ++next)
            changes = changes || item.levels[next].count != held.count || item.levels[next].product_time != held.product_time;
        mwk::gui::CBaseWidget* plate = house->GetUpgradeButton();
        ASSERT_NE(plate, nullptr) << which;
        const bool shown = !(plate->GetFlags() & mwk::gui::WF_HIDDEN);
        const int level = house->GetLevel(), money = data.GetMoney();
        auto* cost = dynamic_cast<mwk::gui::CLabelWidget*>(plate->FindChild(std::string_view("cost_upgrade"), true).Get());
        ASSERT_NE(cost, nullptr) << which;
        const std::wstring price = cost->GetText();
        ASSERT_TRUE(level_test::HoldPress(world, plate, 150)) << which;
        level_test::FramesClosingTips(world, w, 5);
        ++judged;
        if (!changes) {
            EXPECT_FALSE(shown) << which << ": its plate offers a level that changes nothing, for " << price;
            EXPECT_EQ(data.GetMoney(), money) << which << ": a press took the price of a level that changes nothing";
            EXPECT_EQ(house->GetLevel(), level) << which;
            continue;
        }
        ASSERT_TRUE(shown) << which << ": a level that changes the house is not offered";
        EXPECT_EQ(house->GetLevel(), level + 1) << which;
        EXPECT_EQ(std::to_wstring(money - data.GetMoney()), price) << which << ": the press took other than its price";
    }
    EXPECT_EQ(judged, 4) << Size() << ": the sample tournament lists four houses";
}

INSTANTIATE_TEST_SUITE_P(Screens, FieldPricesTest, ::testing::Values(level_test::Screen{1366, 768}),
                         level_test::ScreenName);

}  // namespace
