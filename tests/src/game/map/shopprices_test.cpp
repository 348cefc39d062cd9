// The lives packs' prices and the gem shortage met inside the shop, over the running application:
// the shipped shop list, layouts and strings, the local game server with a signed-in player, and
// presses through the GUI root at the buttons' places. The pack that fills the lives never costs
// more than the packs that give the same lives, in the shop and in the lives-and-keys window
// alike, and its press takes what it shows; the shortage's Buy inside the shop turns that shop to
// its gems, so that one close leaves it.
#include "map_world.h"

#include "src/game/map/mapbillingwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/purchasehooks.h"
#include "src/game/ui/shortagedialogs.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

using ShopPricesWorld = map_world::MapWorld;

struct Pack {
    int count, price;
};

// The least price of packs (any number of each) that give `missing` lives or more, by trying
// every mix of up to `missing` of each.
int CheapestMix(const std::vector<Pack>& packs, int missing, std::size_t from = 0) {
    if (missing <= 0) return 0;
    if (from == packs.size()) return INT_MAX;
    int best = INT_MAX;
    for (int n = 0; n <= missing; ++n) {
        const int rest = CheapestMix(packs, missing - n * packs[from].count, from + 1);
        if (rest != INT_MAX) best = std::min(best, rest + n * packs[from].price);
    }
    return best;
}

int Number(const std::wstring& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return -1;
    }
}

// A lost level takes one life, as the end of a lost level reports it.
void LoseALife(game::CNetworkProfile& profile) {
    const int lives = profile.GetCounters().lives;
    ASSERT_TRUE(profile.CompleteMissionLevel(1, 1, false, 0, {}));
    ASSERT_EQ(profile.GetCounters().lives, lives - 1);
}

TEST_F(ShopPricesWorld, TheFullLivesPackNeverCostsMoreThanThePacksThatGiveTheSameLivesAndTakesWhatItShows) {
    // The shipped lives page: two packs of fixed counts and the pack that fills up.
    std::vector<int> fixed;
    int full = -1;
    for (int index = 0; index < 3; ++index) {
        ASSERT_EQ(entry(index).kind, 0) << index;
        if (entry(index).count == -1)
            full = index;
        else
            fixed.push_back(index);
    }
    ASSERT_GE(full, 0) << "no pack fills the lives";
    ASSERT_EQ(fixed.size(), 2u);
    const int lifeMax = profile().GetConstants().life_max;
    ASSERT_EQ(profile().GetCounters().lives, lifeMax);

    for (int missing = 1; missing <= lifeMax; ++missing) {
        ASSERT_NO_FATAL_FAILURE(LoseALife(profile()));
        const std::string where = std::to_string(missing) + " lives missing";
        // The shop: what each lives pack shows.
        game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), 4);
        ASSERT_NE(shop, nullptr);
        world.Frames(2);
        std::vector<Pack> packs;
        for (int index : fixed) packs.push_back({entry(index).count, Number(text(cellOf(shop, index), "cost_with_crystal"))});
        const int shown = Number(text(cellOf(shop, full), "cost_with_crystal"));
        const int cheapest = CheapestMix(packs, missing);
        EXPECT_LE(shown, cheapest) << where << ": filling up costs more than the packs that give the same lives";
        EXPECT_EQ(shown, std::min(cheapest, entry(full).price)) << where;
        shop->Close();
        world.Frames(2);
        // The lives-and-keys window shows the same price on its third cell.
        game::CMapMiniBillingWindow* mini = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kLives);
        ASSERT_NE(mini, nullptr);
        world.Frames(2);
        auto* cell = dynamic_cast<game::CMapMiniBillingCell*>(mini->GetChildWidget("cell_3"));
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->GetShopIndex(), full);
        EXPECT_EQ(Number(text(cell, "cost_with_crystal")), shown) << where << ": the small window shows another price";
        mini->Close();
        world.Frames(2);
    }

    // Two lives short: the player fills up for what the pack shows, no more. The lives are at 0
    // after the table: filled up first.
    setCrystals(100);
    ASSERT_TRUE(profile().BuyShopItem(full));
    ASSERT_EQ(profile().GetCounters().lives, lifeMax);
    ASSERT_NO_FATAL_FAILURE(LoseALife(profile()));
    ASSERT_NO_FATAL_FAILURE(LoseALife(profile()));
    ASSERT_EQ(profile().GetCounters().lives, lifeMax - 2);
    setCrystals(20);
    game::CMapBillingWindow* shop = game::CMapBillingWindow::Show(root(), 4);
    world.Frames(90);
    const int shown = Number(text(cellOf(shop, full), "cost_with_crystal"));
    ASSERT_GT(shown, 0);
    press(cellOf(shop, full), "buy_button");
    auto* confirm = dynamic_cast<game::CYesNoDialog*>(shop->GetChild());
    ASSERT_NE(confirm, nullptr) << "the buy asked nothing";
    EXPECT_EQ(Number(text(confirm, "price")), shown) << "the question names another price";
    press(confirm, "yes");
    world.Frames(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(profile().GetCounters().real, 20 - shown) << "the press took other than the price shown";
    EXPECT_EQ(profile().GetCounters().lives, lifeMax);
    EXPECT_EQ(events(111).size(), 2u) << "the fill before and the fill pressed";
}

// The count of the shops open, one over the other, from the root up.
int ShopsOpen(mwk::gui::CBaseWindow* root) {
    int shops = 0;
    for (mwk::gui::CBaseWindow* w = root; w; w = w->GetChild()) shops += dynamic_cast<game::CMapBillingWindow*>(w) != nullptr;
    return shops;
}

TEST_F(ShopPricesWorld, TheShortagesBuyInsideTheShopTurnsThatShopToItsGemsAndOneCloseLeavesIt) {
    // The shop as the map's Shop button opens it, on the keys, and no gems to pay for them.
    game::OpenShopWindow(root(), 2);
    world.Frames(90);
    auto* shop = dynamic_cast<game::CMapBillingWindow*>(root()->GetChild());
    ASSERT_NE(shop, nullptr);
    ASSERT_EQ(shop->GetCurrentPage(), 1);
    setCrystals(0);
    ASSERT_EQ(entry(3).kind, 1);
    press(cellOf(shop, 3), "buy_button");
    world.Frames(2);
    auto* shortage = dynamic_cast<game::CNoMoreResourcesDialog*>(shop->GetChild());
    ASSERT_NE(shortage, nullptr) << "no not-enough-gems dialog";
    ASSERT_EQ(shortage->GetKind(), 3);

    press(shortage, "buy2");
    world.Frames(90);
    EXPECT_EQ(ShopsOpen(root()), 1) << "the shortage's Buy opened a second shop";
    EXPECT_EQ(shop->GetChild(), nullptr) << "something stands over the shop";
    EXPECT_EQ(shop->GetCurrentPage(), 0) << "the shop does not show its gems";
    press(shop, "button_close");
    world.Frames(3);
    EXPECT_EQ(ShopsOpen(root()), 0) << "one close did not leave the shop";
}

}  // namespace
