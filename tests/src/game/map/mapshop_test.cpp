// The map's shop and special-offer windows over the running application: the shipped layouts,
// strings and pictures, the local game server with a signed-in player, presses through the
// GUI root at the buttons' places, and the test clock driving the pulses.
#include "src/game/live/tournamentwindows.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapwindow.h"

#include "engine/core/textconv.h"
#include "engine/gui/dragboxwidget.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "map_world.h"
#include "src/game/app/screens.h"
#include "src/game/base/gamesettings.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/buycompletedialog.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/shortagedialogs.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <tuple>
#include <string>
#include <vector>

namespace {

using MapShopWorld = map_world::MapWorld;

TEST_F(MapShopWorld, OpensOnTheKindsPageAndPulsesItsCellsInTurn) {
    struct Case {
        int kind, page;
        std::vector<int> pulsing;  // in the order of their delays
    };
    const Case cases[] = {{4, 1, {0, 1, 2}}, {2, 1, {3, 4, 5}}, {3, 0, {6, 7, 8, 9, 10, 11}}, {1, 0, {}}};
    for (const Case& c : cases) {
        game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), c.kind);
        ASSERT_NE(shop, nullptr);
        world.Frame();
        EXPECT_EQ(shop->GetCurrentPage(), c.page) << "kind " << c.kind;
        // Every page holds its six cells in the table's order.
        for (int page = 0; page < game::CMapBillingWindow::kPageCount; ++page) {
            std::vector<int> indexes;
            for (game::CMapBillingCell* cell : shop->GetCells(page)) indexes.push_back(cell->GetShopIndex());
            const auto& want = game::CMapBillingWindow::kPageIndexes[static_cast<std::size_t>(page)];
            EXPECT_EQ(indexes, std::vector<int>(want.begin(), want.end()));
        }
        for (int page = 0; page < game::CMapBillingWindow::kPageCount; ++page)
            for (game::CMapBillingCell* cell : shop->GetCells(page)) {
                int want = -1;
                for (std::size_t i = 0; i < c.pulsing.size(); ++i)
                    if (c.pulsing[i] == cell->GetShopIndex() && page == c.page) want = 500 + 220 * static_cast<int>(i);
                EXPECT_EQ(cell->GetHighlightDelay(), want) << "kind " << c.kind << ", index " << cell->GetShopIndex();
            }
        shop->Close();
        world.Frames(2);
        ASSERT_EQ(root()->GetChild(), nullptr);
    }

    // The pulse itself: the third lives pack's picture stays put for 940 ms, moves out by 15 %
    // of its size and comes back.
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), 4);
    game::CMapBillingCell* third = cellOf(shop, 2);
    ASSERT_NE(third, nullptr);
    mwk::gui::CWidget* picture = third->GetChildWidget("image");
    ASSERT_NE(picture, nullptr);
    const mwk::misc::CPoint2f rest = picture->GetPos();
    const float width = picture->GetActualSize().width;
    ASSERT_GT(width, 0.0f);
    world.Frames(55, 16);  // 880 ms
    EXPECT_FLOAT_EQ(picture->GetPos().X, rest.X);
    float farthest = rest.X;
    for (int i = 0; i < 60; ++i) {  // to 1840 ms
        world.Frame(16);
        farthest = std::min(farthest, picture->GetPos().X);
    }
    EXPECT_NEAR(farthest, rest.X - 0.15f * width, 2.0f);
    EXPECT_NEAR(picture->GetPos().X, rest.X, 0.5f);
    EXPECT_NEAR(picture->GetPos().Y, rest.Y, 0.5f);
}

TEST_F(MapShopWorld, SlideButtonsWrapAndTheBoxFollows) {
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), 3);
    world.Frames(2);
    ASSERT_EQ(shop->GetCurrentPage(), 0);
    auto* table = dynamic_cast<mwk::gui::CDragBoxWidget*>(shop->GetChildWidget("table"));
    ASSERT_NE(table, nullptr);
    // The spare page of the layout is gone; the free button too.
    world.Frame();
    EXPECT_EQ(shop->GetChildWidget("spare"), nullptr);
    EXPECT_EQ(shop->GetChildWidget("free_button"), nullptr);

    const struct {
        const char* button;
        int page;
    } steps[] = {{"slide_left", 2}, {"slide_right", 0}, {"slide_right", 1}, {"slide_right", 2}, {"slide_right", 0}};
    for (const auto& step : steps) {
        press(shop, step.button);
        EXPECT_EQ(shop->GetCurrentPage(), step.page) << step.button;
        world.Frames(90);
        // Resting on the page, the tracking agrees with the buttons.
        EXPECT_EQ(shop->GetCurrentPage(), step.page) << step.button;
        mwk::gui::CWidgetRef central = table->GetCentralItem();
        ASSERT_TRUE(central);
        EXPECT_EQ(central->GetName().Str(), std::to_string(step.page + 1));
    }
}

TEST_F(MapShopWorld, CellsShowTheirEntries) {
    ASSERT_EQ(entry(0).kind, 0);
    entry(0).count = -1;
    ASSERT_EQ(entry(8).kind, 2);
    ASSERT_EQ(entry(11).kind, 2);
    // A free reward where a booster stands (the player's copy of the list is made to hold one)
    // is nothing this shop sells: no picture, price or button.
    ASSERT_EQ(entry(17).kind, 3);
    entry(17).kind = 4;
    StartStore();
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), 1);
    world.Frame();

    game::CMapBillingCell* lives = cellOf(shop, 0);
    EXPECT_EQ(text(lives, "count"), str(2));
    EXPECT_EQ(text(lives, "cost_with_crystal"), std::to_wstring(entry(0).price));
    EXPECT_FALSE(hidden(lives, "diamond"));
    EXPECT_TRUE(hidden(lives, "cost_without_crystal"));
    EXPECT_EQ(image(lives, "image"), "purchase_01");

    game::CMapBillingCell* keys = cellOf(shop, 3);
    ASSERT_EQ(entry(3).kind, 1);
    EXPECT_EQ(text(keys, "count"), L"x" + std::to_wstring(entry(3).count));

    for (int index : {6, 8, 11}) {
        game::CMapBillingCell* crystals = cellOf(shop, index);
        EXPECT_FALSE(hidden(crystals, "cost_without_crystal")) << index;
        EXPECT_TRUE(hidden(crystals, "cost_with_crystal")) << index;
        EXPECT_EQ(text(crystals, "count_crystals"), L"x" + std::to_wstring(entry(index).count)) << index;
        // The sample store's x10 pack gives the most gems for its price; x60 the fewest.
        EXPECT_EQ(hidden(crystals, "best"), index == 11) << index;
    }
    EXPECT_EQ(text(cellOf(shop, 8), "best_title"), str(805));
    EXPECT_EQ(text(cellOf(shop, 6), "best_title"), str(635));

    // A booster shows its description on "info_button" and hides its picture and price.
    game::CMapBillingCell* booster = cellOf(shop, 13);
    ASSERT_EQ(entry(13).kind, 3);
    EXPECT_FALSE(hidden(booster, "info_button"));
    EXPECT_FALSE(hidden(booster, "cost_with_crystal"));
    EXPECT_TRUE(hidden(booster, "info_desc"));
    shop->SelectPage(2, true);
    world.Frames(90);
    press(booster, "info_button");
    EXPECT_TRUE(booster->IsInfoShown());
    EXPECT_FALSE(hidden(booster, "info_desc"));
    EXPECT_TRUE(hidden(booster, "image"));
    EXPECT_TRUE(hidden(booster, "buy_button"));
    EXPECT_TRUE(hidden(booster, "cost_with_crystal"));
    EXPECT_TRUE(hidden(booster, "green_back_small"));
    EXPECT_FALSE(hidden(cellOf(shop, 0), "green_back_small"));
    EXPECT_FALSE(hidden(booster, "tile_back")) << "the booster's tile lost its background";
    EXPECT_FALSE(cellOf(shop, 17)->IsForSale());
    EXPECT_TRUE(hidden(cellOf(shop, 17), "buy_button"));
    EXPECT_TRUE(hidden(cellOf(shop, 17), "image"));
}

TEST_F(MapShopWorld, PurchasesGoThroughConfirmationShortageOrFullLives) {
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), 2);
    world.Frames(90);
    ASSERT_EQ(shop->GetCurrentPage(), 1);

    // Lives at their maximum: the full-lives dialog, nothing bought.
    ASSERT_EQ(profile().GetCounters().lives, profile().GetConstants().life_max) << "a fresh account has full lives";
    press(cellOf(shop, 0), "buy_button");
    EXPECT_NE(dynamic_cast<game::CEnoughLivesDialog*>(shop->GetChild()), nullptr);
    shop->CloseChildWindow();
    world.Frames(2);

    // Too few crystals for the keys pack: the shortage of the difference.
    const game::ShopListEntry keys = entry(3);
    setCrystals(keys.price - 2);
    press(cellOf(shop, 3), "buy_button");
    auto* shortage = dynamic_cast<game::CNoMoreResourcesDialog*>(shop->GetChild());
    ASSERT_NE(shortage, nullptr);
    EXPECT_EQ(shortage->GetKind(), 3);
    EXPECT_EQ(shortage->GetAmount(), 2);
    shop->CloseChildWindow();
    world.Frames(2);
    EXPECT_EQ(shop->GetLastShopIndex(), 3);

    // Enough: the confirmation; "yes" after the crystals went elsewhere shows the crystal packs.
    setCrystals(keys.price);
    press(cellOf(shop, 3), "buy_button");
    auto* confirm = dynamic_cast<game::CYesNoDialog*>(shop->GetChild());
    ASSERT_NE(confirm, nullptr);
    setCrystals(keys.price - 1);
    press(confirm, "yes");
    world.Frames(2);
    EXPECT_EQ(shop->GetCurrentPage(), 0);
    EXPECT_EQ(shop->GetChild(), nullptr);

    // And with them still there: bought through the server, then the buy-complete dialog.
    setCrystals(keys.price);
    const int petcoins = profile().GetCounters().petcoins;
    shop->SelectPage(1, true);
    world.Frames(90);
    press(cellOf(shop, 3), "buy_button");
    press(shop->GetChild(), "yes");
    world.Frames(2);
    ASSERT_TRUE(settle());
    const std::vector<Json::Value> bought = events(111);
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0]["dict_id"].asInt(), keys.dict_id);
    EXPECT_EQ(profile().GetCounters().petcoins, petcoins + keys.count);
    EXPECT_NE(dynamic_cast<game::CBuyCompleteDialog*>(shop->GetChild()), nullptr);
}

TEST(MapShopText, PriceTextsGetABlankAfterEachDollar) {
    const std::pair<std::wstring, std::wstring> cases[] = {
            {L"$4.99", L"$ 4.99"}, {L"4,99 EUR", L"4,99 EUR"}, {L"$1$2", L"$ 1$ 2"}, {L"", L""}, {L"$", L"$ "}};
    for (const auto& [in, out] : cases) EXPECT_EQ(game::SpaceAfterDollars(in), out);
}

// ---- special offers ----

const char* const kSchemes = R"(<?xml version="1.0"?>
<map_actions><schemes>
  <bigs>
    <a count="2" with_other="true"><p index="1" pos="1 2"/><p index="2" pos="3 4"/></a>
    <b count="2" with_other="true"><p index="2" pos="30 40"/><p index="1" pos="10 20"/><p index="0" pos="9 9"/></b>
    <c count="1" with_other="yes"><p index="1" pos="5 6"/><p index="3" pos="7 7"/><p index="1" pos="bad"/></c>
  </bigs>
  <smalls>
    <d count="2" with_other="true"><p index="1" pos="100 200"/></d>
    <e count="2"><p index="1" pos="50 60"/><p index="2" pos="70 80"/></e>
  </smalls>
</schemes></map_actions>)";

TEST(MapActionSchemes, ReadInOrderWithTheirPositions) {
    mwk::core::CSettingsGroup root;
    ASSERT_TRUE(root.LoadXmlFromMemory(kSchemes, static_cast<std::uint32_t>(std::strlen(kSchemes))));
    std::vector<game::CMapActionWindow::Scheme> bigs, smalls;
    game::CMapActionWindow::ReadSchemes(root, bigs, smalls);
    ASSERT_EQ(bigs.size(), 3u);
    ASSERT_EQ(smalls.size(), 2u);
    using P = mwk::misc::CPoint2f;
    auto same = [](const std::vector<P>& got, const std::vector<P>& want) {
        if (got.size() != want.size()) return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i].X != want[i].X || got[i].Y != want[i].Y) return false;
        return true;
    };
    EXPECT_TRUE(same(bigs[0].positions, {P(1, 2), P(3, 4)}));
    // Index 0 is ignored; the slot that no child fills stays (0, 0).
    EXPECT_TRUE(same(bigs[1].positions, {P(10, 20), P(30, 40), P(0, 0)}));
    // "yes" is not "true"; index 3 of three is kept; a later "bad" position reads as (0, 0).
    EXPECT_FALSE(bigs[2].withOther);
    EXPECT_TRUE(same(bigs[2].positions, {P(0, 0), P(0, 0), P(7, 7)}));
    EXPECT_TRUE(smalls[0].withOther);
    EXPECT_FALSE(smalls[1].withOther);
    EXPECT_EQ(smalls[1].count, 2);

    // No "schemes" (or no root at all): nothing.
    mwk::core::CSettingsGroup empty;
    const char* bare = "<?xml version=\"1.0\"?><map_actions><other/></map_actions>";
    ASSERT_TRUE(empty.LoadXmlFromMemory(bare, static_cast<std::uint32_t>(std::strlen(bare))));
    bigs.clear();
    smalls.clear();
    game::CMapActionWindow::ReadSchemes(empty, bigs, smalls);
    EXPECT_TRUE(bigs.empty() && smalls.empty());
}

class MapOfferWorld : public MapShopWorld {
protected:
    // Offers: the VIP offer with crystals, keys and two boosters; pack 3 with boosters only.
    void addOffers(int end) {
        game::CShopActions& actions = profile().GetShopActions();
        Json::Value defs(Json::arrayValue), logic(Json::arrayValue), timers(Json::arrayValue);
        Json::Value vip;
        vip["type"] = 1;
        vip["id"] = 50;
        vip["real"] = 40;
        vip["keys"] = 300;
        vip["discount"] = "-50%";
        for (int b : {2, 4}) {
            Json::Value booster;
            booster["dict_id"] = b;
            booster["count"] = b + 1;
            vip["accelerators"].append(booster);
        }
        defs.append(vip);
        Json::Value pack;
        pack["id"] = 3;
        for (int b : {1, 5}) {
            Json::Value booster;
            booster["dict_id"] = b;
            booster["count"] = 2;
            pack["accelerators"].append(booster);
        }
        logic.append(pack);
        Json::Value ninth = pack;  // a pack past the eight that the front sells
        ninth["id"] = 9;
        logic.append(ninth);
        actions.ParseActionDefinitions(defs);
        actions.ParseLogicActions(logic);
        for (const auto& [type, before, dict] : {std::tuple{1, -2, 0}, std::tuple{2, 7, 3}, std::tuple{2, 8, 0},
                                                 std::tuple{2, 9, 9}}) {
            Json::Value t;
            t["type"] = type;
            t["before_type"] = before;
            t["end_time"] = end;
            t["dict_id"] = dict;
            timers.append(t);
        }
        actions.ParseActions(timers);
    }
};

TEST_F(MapOfferWorld, LaysOutTheOfferByItsSchemes) {
    addOffers(profile().GetServerTime() + 3661);
    game::CMapActionWindow* vip = game::CMapActionWindow::Show(root(), 1, -2);
    ASSERT_NE(vip, nullptr);
    world.Frame();
    EXPECT_EQ(text(vip, "title"), str(650));
    EXPECT_EQ(text(vip, "discount"), L"-50%");
    EXPECT_EQ(text(vip, "left_time").substr(0, 5), L"01:01");
    EXPECT_EQ(vip->GetProductIndex(), 13);

    // Crystals and keys as the big items, both boosters as the small ones, with the other size.
    const game::CMapActionWindow::Scheme bigScheme = vip->FindScheme(true, 2, true);
    const game::CMapActionWindow::Scheme smallScheme = vip->FindScheme(false, 2, true);
    ASSERT_EQ(bigScheme.positions.size(), 2u);
    ASSERT_EQ(smallScheme.positions.size(), 2u);
    const auto& bigs = vip->GetItems(true);
    ASSERT_EQ(bigs.size(), 2u);
    EXPECT_EQ(image(bigs[0], "image_buf"), "basket_diamond_new");
    EXPECT_EQ(text(bigs[0], "count_buf"), L"x40");
    EXPECT_EQ(image(bigs[1], "image_buf"), "keys_discount_new");
    EXPECT_EQ(text(bigs[1], "count_buf"), L"x300");
    EXPECT_EQ(bigs[1]->GetPos().X, bigScheme.positions[1].X);
    const auto& smalls = vip->GetItems(false);
    ASSERT_EQ(smalls.size(), 2u);
    EXPECT_EQ(text(smalls[1], "count_buf"), L"x5");
    EXPECT_EQ(smalls[1]->GetPos().Y, smallScheme.positions[1].Y);
    vip->Close();
    world.Frames(2);

    // Boosters only: no big items, the small scheme without the other size.
    game::CMapActionWindow* pack = game::CMapActionWindow::Show(root(), 2, 7);
    world.Frame();
    EXPECT_EQ(pack->GetProductIndex(), 16);
    EXPECT_TRUE(pack->GetItems(true).empty());
    const game::CMapActionWindow::Scheme alone = pack->FindScheme(false, 2, false);
    ASSERT_EQ(pack->GetItems(false).size(), 2u);
    EXPECT_EQ(pack->GetItems(false)[0]->GetPos().X, alone.positions[0].X);
    EXPECT_EQ(text(pack, "title"), str(673));
    pack->Close();
    world.Frames(2);

    // An offer pack naming no pack, or one past the eight, buys nothing; kind 0 buys 12.
    auto productOf = [](int kind, int key) {
        mwk::misc::CRefHandle<game::CMapActionWindow> window(new game::CMapActionWindow(kind, key));
        return window->GetProductIndex();
    };
    EXPECT_EQ(productOf(2, 8), -1);
    EXPECT_EQ(productOf(2, 9), -1);
    EXPECT_EQ(productOf(0, -2), 12);
    EXPECT_EQ(productOf(5, -2), -1);
}

TEST_F(MapOfferWorld, ClosesTheFrameAfterItsTimeRunsOut) {
    long long now = std::time(nullptr);
    game::CNetworkProfile::SetLocalTimeSource([&now] { return now; });
    addOffers(profile().GetServerTime() + 2);
    game::CMapActionWindow* vip = game::CMapActionWindow::Show(root(), 1, -2);
    world.Frame();
    EXPECT_EQ(root()->GetChild(), vip);
    world.Frames(3);
    EXPECT_EQ(root()->GetChild(), vip);
    now += 3;
    world.Frames(3);
    EXPECT_EQ(root()->GetChild(), nullptr);

    // A missing offer timer reads as expired.
    game::CMapActionWindow::Show(root(), 2, 42);
    world.Frames(3);
    EXPECT_EQ(root()->GetChild(), nullptr);
}

}  // namespace

// ---- through the purchase front and the client-SDK host ----

namespace {

// The shop's gem page as the sample store prices it: the more gems a pack holds, the more it
// costs.
TEST_F(MapShopWorld, AGemPackCostsMoreTheMoreGemsItHolds) {
    StartStore();
    game::CInAppPurchase* store = game::CInAppPurchase::GetInstance();
    ASSERT_TRUE(world.PumpUntil([&] { return store->GetPriceText(0) != L"0.00" && store->GetPriceText(0) != L" "; }))
            << "no product details came";
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), 3);
    world.Frames(2);
    std::map<int, double> priceBySize;
    std::string shown;
    for (game::CMapBillingCell* cell : shop->GetCells(0)) {
        if (entry(cell->GetShopIndex()).kind != 2) continue;
        const std::wstring count = text(cell, "count_crystals"), cost = text(cell, "cost_without_crystal");
        const std::string costText = mwk::core::WideToUtf8(cost);
        shown += " [" + mwk::core::WideToUtf8(count) + " for " + costText + "]";
        const int gems = std::stoi(count.substr(count.find_first_of(L"0123456789")));
        const double price = std::atof(costText.c_str() + costText.find_first_of("0123456789"));
        EXPECT_TRUE(priceBySize.emplace(gems, price).second) << "two packs of " << gems << " gems:" << shown;
    }
    ASSERT_GE(priceBySize.size(), 4u) << shown;
    double before = 0.0;
    for (const auto& [gems, price] : priceBySize) {
        EXPECT_GT(price, before) << gems << " gems cost no more than a smaller pack:" << shown;
        before = price;
    }
}

// "Best value" stands on the pack that gives the most gems per unit of money by the counts and
// prices the tiles show, and nowhere else; "Most popular" is drawn at the size of "Best value".
TEST_F(MapShopWorld, BestValueStandsOnThePackThatGivesTheMostByThePricesShown) {
    StartStore();
    game::CInAppPurchase* store = game::CInAppPurchase::GetInstance();
    ASSERT_TRUE(world.PumpUntil([&] { return store->GetPriceText(0) != L"0.00" && store->GetPriceText(0) != L" "; }))
            << "no product details came";
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), 3);
    world.Frames(2);
    int most = -1;
    double mostPerUnit = 0.0;
    std::string shown;
    std::vector<game::CMapBillingCell*> ribbons;
    for (game::CMapBillingCell* cell : shop->GetCells(0)) {
        if (entry(cell->GetShopIndex()).kind != 2) continue;
        const std::wstring count = text(cell, "count_crystals");
        const std::string cost = mwk::core::WideToUtf8(text(cell, "cost_without_crystal"));
        shown += " [" + mwk::core::WideToUtf8(count) + " for " + cost + "]";
        const double perUnit = std::stoi(count.substr(count.find_first_of(L"0123456789"))) /
                               std::atof(cost.c_str() + cost.find_first_of("0123456789"));
        if (perUnit > mostPerUnit) {
            mostPerUnit = perUnit;
            most = cell->GetShopIndex();
        }
        if (!hidden(cell, "best")) ribbons.push_back(cell);
    }
    ASSERT_NE(most, -1) << shown;
    int bestValue = 0;
    for (game::CMapBillingCell* cell : ribbons)
        if (text(cell, "best_title") == str(635)) {
            ++bestValue;
            EXPECT_EQ(cell->GetShopIndex(), most) << "\"Best value\" on the wrong pack:" << shown;
        }
    EXPECT_EQ(bestValue, 1) << shown;
    ASSERT_EQ(ribbons.size(), 2u) << "\"Best value\" and \"Most popular\"";
    auto* first = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(ribbons[0], "best_title"));
    auto* second = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(ribbons[1], "best_title"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetFont(), second->GetFont());
    EXPECT_FLOAT_EQ(first->GetScale(), second->GetScale())
            << mwk::core::WideToUtf8(first->GetText()) << " and " << mwk::core::WideToUtf8(second->GetText());
}

TEST(MapShopText, APriceTextsAmountReadsItsDecimalMark) {
    EXPECT_DOUBLE_EQ(game::PriceAmount(L"0.99 USD"), 0.99);
    EXPECT_DOUBLE_EQ(game::PriceAmount(L"$ 4.99"), 4.99);
    EXPECT_DOUBLE_EQ(game::PriceAmount(L"1,99 EUR"), 1.99);
    EXPECT_DOUBLE_EQ(game::PriceAmount(L"1,299.00 RUB"), 1299.0);
    EXPECT_DOUBLE_EQ(game::PriceAmount(L"1 299"), 1299.0);
    EXPECT_DOUBLE_EQ(game::PriceAmount(L"free"), 0.0);
}

TEST_F(MapShopWorld, BuyingACrystalPackCreditsItAndShowsWhatCame) {
    StartStore(R"({"products": {"dev.pasturo.diamonds_pack_1": {"price": "$4.99", "type": "inapp",
                                                                  "title": "pack", "description": ""}}})");
    game::CInAppPurchase* store = game::CInAppPurchase::GetInstance();
    // The front puts the amount first and the sign after it.
    ASSERT_TRUE(world.PumpUntil([&] { return store->GetPriceText(0) == L"4.99 $"; })) << "no product details came";
    const int crystals = profile().GetCounters().real;
    // Over the map, whose update drives the purchase front.
    game::CScreens::GetInstance().ShowMapWindow(false);
    world.Frames(3);
    auto* map = dynamic_cast<game::CWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(map, nullptr);
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(map, 3);
    world.Frames(2);
    game::CMapBillingCell* first = cellOf(shop, 6);
    EXPECT_EQ(text(first, "cost_without_crystal"), L"4.99 $ ");

    press(first, "buy_button");
    EXPECT_EQ(shop->GetLastShopIndex(), 6);
    EXPECT_TRUE(world.PumpUntil([&] { return dynamic_cast<game::CBuyCompleteDialog*>(shop->GetChild()) != nullptr; }))
            << "no buy-complete dialog";
    EXPECT_EQ(sold(), std::vector<std::string>{productId("diamonds_pack_1")});
    ASSERT_TRUE(settle());
    EXPECT_GT(profile().GetCounters().real, crystals);
    EXPECT_EQ(image(shop->GetChild(), "icon"), "purchase_07");
}

TEST_F(MapOfferWorld, BuysTheOffersProductAndClosesTheNextFrame) {
    addOffers(profile().GetServerTime() + 3600);
    StartStore();
    // An offer pack past the eight buys nothing, shows no other offer's price, no price button
    // as if it sold something, and stays open.
    game::CMapActionWindow* none = game::CMapActionWindow::Show(root(), 2, 9);
    world.Frame();
    EXPECT_EQ(text(none, "price"), L"0.00");
    EXPECT_TRUE(hidden(none, "button_buy"));
    EXPECT_FALSE(game::CMapActionWindow::IsOnSale(2, 9));
    EXPECT_TRUE(game::CMapActionWindow::IsOnSale(2, 7));
    press(none, "button_buy");
    world.Frames(2);
    EXPECT_FALSE(none->IsBought());
    EXPECT_EQ(root()->GetChild(), none);
    EXPECT_TRUE(sold().empty());
    none->Close();
    world.Frames(2);

    const struct {
        int kind, key;
        const char* pack;
        int pending;
    } cases[] = {{1, -2, "vip_pack", 0}, {2, 7, "mossardpack", 3}};
    std::vector<std::string> want;
    for (const auto& c : cases) {
        game::CMapActionWindow* offer = game::CMapActionWindow::Show(root(), c.kind, c.key);
        world.Frame();
        press(offer, "button_buy");
        want.push_back(productId(c.pack));
        EXPECT_EQ(sold(), want);
        EXPECT_TRUE(offer->IsBought());
        EXPECT_EQ(profile().GetShopActions().GetCurrentOffer(), c.pending);
        // Bought: Escape no longer closes it by itself, the next frame does.
        offer->Close();
        world.Frame();
        EXPECT_EQ(root()->GetChild(), nullptr) << c.pack;
    }
    // The settings note that the VIP offer was shown.
    EXPECT_TRUE(game::CGameSettings::GetInstance()->IsVipActionDialogShown());
}

// Purchases the store still holds come back on the map's first restore: with no window over
// the map, each result shows its buy-complete dialog in turn, a crystals pack (front index r)
// as shop entry r + 6, a discounted one (r from 6) as entry r, the same pack,
// with the offer's count: the map shows what the shop window shows.
TEST_F(MapShopWorld, PurchasesTheStoreStillHeldShowOverTheIdleMapOneAtATime) {
    StartStore(R"({"pages": [{"purchaseData": [
        {"productId": "dev.pasturo.diamonds_pack_2", "purchaseToken": "t2", "purchaseState": 0},
        {"productId": "dev.pasturo.diamonds_pack_3_discount", "purchaseToken": "t9", "purchaseState": 0}]}]})");
    const int crystals = profile().GetCounters().real;
    // A player past level (1, 1) and the map's guided steps, so the map idles.
    ASSERT_TRUE(profile().CompleteMissionLevel(1, 1, true, 0, {}));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile().HasPendingEvents(); }));
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                             "powder_production_map", "user_close_powder_window", "user_select_third_level",
                             "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
        game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
    game::CScreens::GetInstance().ShowMapWindow(false);
    world.Frames(3);
    auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(map, nullptr);
    // The windows the map opens by itself when idle (the daily bonus, notices, the sample
    // server's finished tournament) are closed as they come.
    auto nextBuyComplete = [&]() -> game::CBuyCompleteDialog* {
        game::CBuyCompleteDialog* found = nullptr;
        world.PumpUntil([&] {
            auto* child = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get());
            if (dynamic_cast<game::CMapDailyBonusWindow*>(child) || dynamic_cast<game::CMapNotificationWindow*>(child) ||
                dynamic_cast<game::CTournamentEndWindow*>(child))
                child->Close();
            found = dynamic_cast<game::CBuyCompleteDialog*>(child);
            return found != nullptr;
        }, 3000);
        return found;
    };
    game::CBuyCompleteDialog* first = nextBuyComplete();
    ASSERT_NE(first, nullptr) << "the restored purchase showed nothing over the map";
    EXPECT_EQ(image(first, "icon"), "purchase_08") << "pack 1 is shop entry 7";
    first->Close();
    world.Frames(2);
    game::CBuyCompleteDialog* second = nextBuyComplete();
    ASSERT_NE(second, nullptr) << "the second result waited for nothing";
    EXPECT_EQ(image(second, "icon"), "purchase_09") << "discounted product 8 is pack 3, shop entry 8";
    second->Close();
    world.Frames(2);
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr) << "two results, two dialogs";
    ASSERT_TRUE(settle());
    EXPECT_GT(profile().GetCounters().real, crystals) << "the held purchases were credited";
}

}  // namespace
