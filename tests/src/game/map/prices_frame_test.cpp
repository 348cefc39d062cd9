// Every price a spending control of the map shows is the price it takes, shown with the picture
// of its currency, and nothing is shown as an offer that this shop cannot sell: the shipped map,
// layouts and server dictionaries, a player on the local game server, the client-SDK host for
// the store, presses held as a person holds them, and what is drawn judged on the frame.
#include "drawn_frame.h"
#include "map_world.h"
#include "person_press.h"
#include "text_boxes.h"

#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/server/serverdicts.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/minibillingwindow.h"

#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using text_boxes::Rect;

class PricesWorld : public map_world::IdleMapWorld {
protected:
    // The widget shows, and the frame differs where it stands when it is left out.
    bool DrawnOnFrame(mwk::gui::CWidget* w, const std::string& name) {
        if (!text_boxes::Shown(w)) return false;
        screen_test::DrawnFrame drawn(world);
        const screen_test::Frame all = drawn.Draw(name);
        const Rect r = text_boxes::BoxOf(w);
        return !drawn.Changed(all, drawn.DrawWithout({w}, name + "-without"), {r.left, r.top, r.right, r.bottom}).empty();
    }

    static std::wstring Text(const mwk::gui::CBaseWidget* in, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(in, name));
        return label ? label->GetText() : std::wstring();
    }
    static bool HasDigit(const std::wstring& s) { return s.find_first_of(L"0123456789") != std::wstring::npos; }
};

// Town house 2's Weaving costs keys and stars: both stand on its price line, each with its
// picture, and Upgrade takes exactly them.
TEST_F(PricesWorld, AHouseUpgradeShowsEveryCostItTakes) {
    WinLevelsForStarsAndKeys();
    if (HasFatalFailure()) return;
    auto* chain = dynamic_cast<game::CMapHouseProcessWindow*>(game::CMapHouseWindow::Open(map, 1, 0));
    ASSERT_NE(chain, nullptr);
    mwk::gui::CBaseWindowRef held(chain);
    world.Frames(3);
    game::CMapHouseProcessWidget* weaving = chain->GetHouse(0);
    ASSERT_NE(weaving, nullptr);
    const game::ShopItem::Level& price = profile().GetShops().productions[weaving->GetItem()].levels[0];
    ASSERT_GT(price.stars, 0) << "the shipped level no longer costs stars";
    ASSERT_GT(price.petcoins, 0) << "the shipped level no longer costs keys";
    EXPECT_TRUE(text_boxes::Shown(game::GetChildWidget(weaving, "cost_icon_petcoins")));
    EXPECT_EQ(Text(weaving, "cost_value"), std::to_wstring(price.petcoins));
    mwk::gui::CWidget* star = game::GetChildWidget(weaving, "cost_icon_stars_also");
    EXPECT_TRUE(DrawnOnFrame(star, "weaving-star")) << "the stars the upgrade takes are not shown";
    EXPECT_TRUE(text_boxes::Shown(game::GetChildWidget(weaving, "cost_value_stars")));
    EXPECT_EQ(Text(weaving, "cost_value_stars"), std::to_wstring(price.stars));

    const game::Counters before = profile().GetCounters();
    ASSERT_TRUE(level_test::HoldPress(world, game::GetChildWidget(weaving, "upgrade"), 180));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(profile().GetShopStates().productions[weaving->GetItem()].unfinished) << "nothing was bought";
    EXPECT_EQ(before.petcoins - profile().GetCounters().petcoins, price.petcoins);
    EXPECT_EQ(before.stars - profile().GetCounters().stars, price.stars);
    EXPECT_EQ(before.real, profile().GetCounters().real);

    // Finish now: a first level builds in a minute, which the shipped skip-time table makes free
    // to finish: the button says "Free", level with its name and with no gem beside it (a "0" by
    // a gem reads as a charge), and the press takes nothing.
    ASSERT_TRUE(world.PumpUntil([&] { return text_boxes::Shown(game::GetChildWidget(weaving, "upgrade_speed_up")); }));
    world.Frames(8);
    const int left = profile().GetProductionUpgradeTimeLeft(weaving->GetItem());
    ASSERT_GT(left, 0);
    ASSERT_EQ(profile().GetSkipTimePrice(left), 0) << "the shipped first level is no longer free to finish";
    mwk::gui::CWidget* finish = game::GetChildWidget(weaving, "upgrade_speed_up");
    auto* cost = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(weaving, "cost_speed_up"));
    mwk::gui::CWidget* gem = game::GetChildWidget(weaving, "speed_up_icon");
    ASSERT_TRUE(cost && gem);
    const Rect button = text_boxes::BoxOf(finish), words = text_boxes::TextBoxOf(cost);
    EXPECT_TRUE(words.Within(button)) << "the price " << words << " stands off the button " << button;
    const float middle = (button.top + button.bottom) / 2;
    EXPECT_NEAR((words.top + words.bottom) / 2, middle, 8.0f) << "the price is raised off the button's line";
    EXPECT_EQ(cost->GetText(), L"Free");
    EXPECT_FALSE(text_boxes::Shown(gem)) << "a gem stands beside a free finish";
    const int real = profile().GetCounters().real;
    ASSERT_TRUE(level_test::HoldPress(world, finish, 180));
    ASSERT_TRUE(settle());
    EXPECT_EQ(profile().GetCounters().real, real);
    EXPECT_EQ(profile().GetProductionUpgradeTimeLeft(weaving->GetItem()), 0) << "the press finished nothing";
}

// The shop's pages: each cell that shows a buy button sells on its page, with a price in its
// currency, and its press starts the purchase; a cell this shop cannot sell shows no button.
TEST_F(PricesWorld, EveryShopOfferHasItsPriceAndItsPressBuys) {
    StartStore();
    if (HasFatalFailure()) return;
    profile().AddReal(100);
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(map, 3);
    ASSERT_NE(shop, nullptr);
    mwk::gui::CBaseWindowRef held(shop);
    world.Frames(3);
    const int sellsKind[game::CMapBillingWindow::kPageCount] = {2, -1, 3};
    int offers = 0;
    for (int page = 0; page < game::CMapBillingWindow::kPageCount; ++page) {
        for (int turns = 0; shop->GetCurrentPage() != page && turns < 3; ++turns) press(shop, "slide_right");
        ASSERT_EQ(shop->GetCurrentPage(), page);
        world.Frames(120);  // the pages come to rest
        for (game::CMapBillingCell* cell : shop->GetCells(page)) {
            const std::string where = "page " + std::to_string(page + 1) + ", index " + std::to_string(cell->GetShopIndex());
            mwk::gui::CWidget* buy = game::GetChildWidget(cell, "buy_button");
            if (!text_boxes::Shown(buy)) continue;
            ASSERT_NE(cell->GetEntry(), nullptr) << where;
            const int kind = cell->GetEntry()->kind;
            if (sellsKind[page] >= 0)
                EXPECT_EQ(kind, sellsKind[page]) << where << ": an offer of another page";
            else
                EXPECT_TRUE(kind == 0 || kind == 1) << where << ": kind " << kind << " among the lives and keys";
            const std::wstring price = Text(cell, kind == 2 ? "cost_without_crystal" : "cost_with_crystal");
            EXPECT_TRUE(HasDigit(price) && price != L"0.00") << where << ": the price reads \"" << std::string(price.begin(), price.end()) << "\"";
            for (const char* label : {"count", "count_crystals", "cost_with_crystal", "cost_without_crystal"})
                if (text_boxes::Shown(game::GetChildWidget(cell, label)))
                    EXPECT_EQ(Text(cell, label).find(L'%'), std::wstring::npos) << where << ": " << label;
            if (kind != 2) EXPECT_TRUE(text_boxes::Shown(game::GetChildWidget(cell, "diamond"))) << where << ": no gem picture";
            ++offers;
            const std::size_t asked = sold().size();
            press(buy);
            world.Frames(3);
            const bool started = shop->GetChildWindow() || sold().size() > asked;
            EXPECT_TRUE(started) << where << ": the press bought nothing and asked nothing";
            if (auto* child = dynamic_cast<game::CWindow*>(shop->GetChildWindow().Get())) {
                child->Close();
                world.Frames(3);
            }
            // What the purchase brings shows a moment later (the store's answer): seen and closed.
            for (int calm = 0; calm < 2; ++calm) {
                ASSERT_TRUE(world.PumpUntil([&] {
                    game::CInAppPurchase* store = game::CInAppPurchase::GetExisting();
                    if (auto* child = dynamic_cast<game::CWindow*>(shop->GetChildWindow().Get())) child->Close();
                    return (!store || !store->IsBusy()) && !shop->GetChildWindow();
                })) << where;
                world.Frames(30);
            }
        }
    }
    EXPECT_GE(offers, 15) << "the shop shows too few offers";
}

// The lives-and-keys window of either mode: three packs of its own kind, each with its count,
// its price and the gem picture (drawn), whose press asks to confirm; the confirmation shows the
// price with the gem picture too.
TEST_F(PricesWorld, TheLivesAndKeysWindowSellsItsOwnPacksInGems) {
    profile().AddReal(100);
    for (const int mode : {game::CMapMiniBillingWindow::kKeys, game::CMapMiniBillingWindow::kLives}) {
        const std::string where = mode == game::CMapMiniBillingWindow::kKeys ? "keys" : "lives";
        game::CMapMiniBillingWindow* mini = game::CMapMiniBillingWindow::Show(map, mode);
        ASSERT_NE(mini, nullptr);
        mwk::gui::CBaseWindowRef held(mini);
        world.Frames(3);
        for (int n = 1; n <= 3; ++n) {
            auto* cell = dynamic_cast<game::CMapMiniBillingCell*>(mini->GetChildWidget(("cell_" + std::to_string(n)).c_str()));
            ASSERT_NE(cell, nullptr);
            const std::string at = where + ", cell " + std::to_string(n);
            ASSERT_TRUE(text_boxes::Shown(cell)) << at;
            ASSERT_NE(cell->GetShopItem(), nullptr) << at;
            EXPECT_EQ(cell->GetShopItem()->kind, mode == game::CMapMiniBillingWindow::kKeys ? 1 : 0) << at;
            EXPECT_EQ(Text(cell, "count").find(L'%'), std::wstring::npos) << at;
            EXPECT_EQ(Text(cell, "cost_with_crystal"), std::to_wstring(cell->GetShopItem()->price)) << at;
            EXPECT_TRUE(DrawnOnFrame(game::GetChildWidget(cell, "diamond"), where + "-gem")) << at << ": no gem picture";
        }
        ASSERT_TRUE(level_test::HoldPress(world, game::GetChildWidget(mini->GetChildWidget("cell_1"), "buy_button"), 180));
        world.Frames(2);
        auto* confirm = dynamic_cast<game::CYesNoDialog*>(mini->GetChildWindow().Get());
        ASSERT_NE(confirm, nullptr) << where << ": the press asked nothing";
        const auto* entry = dynamic_cast<game::CMapMiniBillingCell*>(mini->GetChildWidget("cell_1"))->GetShopItem();
        EXPECT_EQ(Text(confirm, "price"), std::to_wstring(entry->price)) << where;
        mwk::gui::CWidget* gem = confirm->GetChildWidget("price_currency");
        EXPECT_TRUE(DrawnOnFrame(gem, where + "-confirm-gem")) << where << ": the confirmation's price has no gem picture";
        if (gem)
            EXPECT_LT(text_boxes::BoxOf(gem).right,
                      text_boxes::TextBoxOf(dynamic_cast<mwk::gui::CLabelWidget*>(confirm->GetChildWidget("price"))).left + 1)
                    << where;
        confirm->Close();
        mini->Close();
        ASSERT_TRUE(world.PumpUntil([&] { return !map->GetChildWindow(); }));
    }
}

}  // namespace
