// The shortage dialogs, the mini shop and the buy-complete dialog in the running game
// (purchase_world.h).
#include "src/game/ui/buycompletedialog.h"
#include "src/game/ui/imageextwidget.h"
#include "src/game/ui/labelextwidget.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/store/socialprofile.h"

#include "purchase_world.h"

#include "engine/core/format.h"
#include "engine/core/keycodes.h"

#include <algorithm>
#include <climits>

namespace {

using namespace purchase_test;

// ---- the shortage dialogs ----

TEST_F(PurchaseWorld, ShortageDialogShowsItsKindsPartsAndTexts) {
    struct Case {
        int kind;
        std::vector<const char*> shown;
        int type, info;
        const char* price;
    };
    const std::vector<const char*> parts = {"icon_live", "icon_petcoin", "icon_crystal", "icon_star",
                                            "buy",       "buy2",         "buy3",         "buy4",
                                            "search"};
    const Case cases[] = {
            {1, {"icon_star", "buy4", "search"}, 59, 55, "count4"},
            {2, {"icon_petcoin", "buy3"}, 60, 225, "count3"},
            {3, {"icon_crystal", "buy2"}, 61, 57, nullptr},
            {4, {"icon_live", "buy"}, 58, 224, nullptr},
            {7, {}, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        game::CNoMoreResourcesDialog* d = game::CNoMoreResourcesDialog::Show(root(), c.kind, 0, 10, nullptr);
        for (const char* part : parts) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), std::string(part)) != c.shown.end();
            EXPECT_EQ(!hidden(d, part), expected) << "kind " << c.kind << " " << part;
        }
        EXPECT_EQ(text(d, "multiplier"), L"x10") << c.kind;
        if (c.type) {
            EXPECT_EQ(text(d, "resource_type"), str(c.type)) << c.kind;
            EXPECT_EQ(text(d, "info"), str(c.info)) << c.kind;
        } else {
            EXPECT_EQ(text(d, "resource_type"), L"") << "another kind only sets the multiplier";
        }
        if (c.price) {
            EXPECT_EQ(text(d, c.price), std::to_wstring(profile().GetExchangePrice(c.kind, 10))) << c.kind;
        }
    }
}

// With the platform's social profile, which has no network to ask, no window offers to ask
// friends; each keeps its close.
TEST_F(PurchaseWorld, WithoutASocialNetworkNoWindowOffersToAskFriends) {
    game::CSocialProfile* social = game::CSocialProfile::PeekInstance();
    ASSERT_NE(dynamic_cast<game::CSocialProfileWin*>(social), nullptr) << "the running game made the platform's profile";
    ASSERT_FALSE(social->IsSocialNetworkAvailable());
    for (int kind = 1; kind <= 4; ++kind) {
        game::CNoMoreResourcesDialog* d = game::CNoMoreResourcesDialog::Show(root(), kind, 0, 10, nullptr);
        EXPECT_TRUE(hidden(d, "ask")) << "kind " << kind;
        EXPECT_FALSE(hidden(d, "button_close")) << "kind " << kind;
    }
    for (const int mode : {game::CMapMiniBillingWindow::kKeys, game::CMapMiniBillingWindow::kLives}) {
        const mwk::misc::CRefHandle<game::CMapMiniBillingWindow> shop(game::CMapMiniBillingWindow::Show(root(), mode));
        world.Frames(2);
        EXPECT_TRUE(hidden(shop.Get(), "ask_facebook")) << "mode " << mode;
        ASSERT_FALSE(hidden(shop.Get(), "button_close")) << "mode " << mode;
        press(shop.Get(), "button_close");
        world.Frames(2);
        EXPECT_NE(root()->GetChild(), shop.Get()) << "mode " << mode << ": its close still closes it";
    }
}

TEST_F(PurchaseWorld, ShortageDialogBuysThroughItsHandlerOrLeadsToTheShop) {
    const int rate = profile().GetConstants().exchange_real_keys;
    ASSERT_GT(rate, 0);
    setCrystals(10 * rate);
    profile().AddPetcoins(4);
    const int keys = profile().GetCounters().petcoins;

    // Keys short by 10: the handler gets (2, from stock, the crystals price) and pays; the
    // dialog takes nothing itself, whatever the handler answers. Its Buy shows what the
    // handler's purchase takes: the 4 keys held and the crystals, each after its picture.
    std::vector<std::vector<int>> calls;
    for (bool answer : {false, true}) {
        game::CNoMoreResourcesDialog* d = game::CNoMoreResourcesDialog::Show(root(), 2, 4, 10, "Test_Keys");
        EXPECT_EQ(text(d, "count3"), std::to_wstring(10 * rate));
        EXPECT_EQ(image(d, "currency3"), "resource_crystal");
        EXPECT_FALSE(hidden(d, "currency3"));
        EXPECT_EQ(text(d, "keys3"), L"4");
        EXPECT_FALSE(hidden(d, "keys3_icon"));
        EXPECT_TRUE(hidden(d, "stars3_icon"));
        d->SetBuyHandler([&, answer](int& kind, int& fromStock, int& price) {
            calls.push_back({kind, fromStock, price});
            return answer;
        });
        world.Frame();
        press(d, "buy3");
        world.Frames(2);
        EXPECT_EQ(root()->GetChild(), nullptr) << "every press closes it";
        EXPECT_EQ(profile().GetCounters().real, 10 * rate);
        EXPECT_EQ(profile().GetCounters().petcoins, keys);
    }
    EXPECT_EQ(calls, (std::vector<std::vector<int>>{{2, 4, 10 * rate}, {2, 4, 10 * rate}}));

    // Crystals and lives lead to the shop window on their page; stars without a handler buy nothing.
    for (int kind : {3, 4, 1}) {
        game::CNoMoreResourcesDialog* d = game::CNoMoreResourcesDialog::Show(root(), kind, 0, 3, nullptr);
        world.Frame();
        press(d, kind == 1 ? "buy4" : kind == 3 ? "buy2" : "buy");
        world.Frames(2);
        if (kind == 1) {
            EXPECT_EQ(root()->GetChild(), nullptr);
            continue;
        }
        auto* shop = dynamic_cast<game::CMapBillingWindow*>(root()->GetChild());
        ASSERT_NE(shop, nullptr) << "kind " << kind;
        EXPECT_EQ(shop->GetCurrentPage(), kind == 4 ? 1 : 0) << "kind " << kind;
        shop->Close();
        world.Frames(2);
    }

    // "search" sends the parent "search_stars".
    struct CParent : game::CWindow {
        int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override {
            if (name && !sender) got.push_back(name);
            return 1;
        }
        std::vector<std::string> got;
    };
    mwk::misc::CRefHandle<CParent> parent(new CParent());
    root()->ShowChildWindow(mwk::gui::CBaseWindowRef(parent.Get()));
    game::CNoMoreResourcesDialog* d = game::CNoMoreResourcesDialog::Show(parent.Get(), 1, 0, 3, nullptr);
    world.Frame();
    press(d, "search");
    world.Frames(2);
    EXPECT_EQ(parent->got, std::vector<std::string>{"search_stars"});
    EXPECT_EQ(parent->GetChild(), nullptr);
}

TEST_F(PurchaseWorld, StarsWindowOffersThePriceOrPlayAndFullLivesShowTheMaximum) {
    // Nothing missing: no offer.
    game::CNoMoreStarsWindow* none = game::CNoMoreStarsWindow::Show(root(), 0);
    EXPECT_TRUE(hidden(none, "buy"));
    EXPECT_TRUE(hidden(none, "play"));
    EXPECT_FALSE(hidden(none, "play_button"));
    EXPECT_EQ(text(none, "description"), str(967));
    EXPECT_EQ(text(none, "info"), str(527));
    // Opened from the stars' "+", the window tells how to earn stars, not that there are enough.
    EXPECT_EQ(text(none, "description").find(L"enough"), std::wstring::npos);
    std::vector<int> results;
    none->AddCloseHandler([&](int r) { results.push_back(r); });
    world.Frame();
    press(none, "play_button");
    world.Frames(2);
    EXPECT_EQ(game::GetMapWindowRequests().count(0), 1u);
    game::GetMapWindowRequests().erase(0);

    // Every mission's stars won: no level gives more, and Play, which would lead nowhere, is gone.
    for (int mission = 1; mission <= 10 && profile().GetFirstUnfinishedMission() > 0; ++mission)
        for (int level = 1; level <= 3; ++level) ASSERT_TRUE(profile().CompleteMissionLevel(mission, level, true, 0));
    ASSERT_LT(profile().GetFirstUnfinishedMission(), 0);
    game::CNoMoreStarsWindow* all = game::CNoMoreStarsWindow::Show(root(), 0);
    EXPECT_TRUE(hidden(all, "play_button"));
    EXPECT_EQ(text(all, "info"), str(4622));
    press(all, "button_close");
    world.Frames(2);

    // Four missing: the crystals price; too few crystals give way to the not-enough-gems
    // window, which names the crystals missing.
    const int price = profile().GetExchangePrice(1, 4);
    ASSERT_GT(price, 0);
    setCrystals(price - 1);
    game::CNoMoreStarsWindow* four = game::CNoMoreStarsWindow::Show(root(), 4);
    EXPECT_EQ(text(four, "cost"), std::to_wstring(price));
    EXPECT_EQ(text(four, "description"), str(59));
    EXPECT_EQ(text(four, "info"), str(55));
    EXPECT_TRUE(hidden(four, "play_button"));
    four->AddCloseHandler([&](int r) { results.push_back(r); });
    world.Frame();
    press(four, "buy");
    world.Frames(2);
    EXPECT_EQ(results, (std::vector<int>{1, 0}));
    auto* gems = dynamic_cast<game::CNoMoreResourcesDialog*>(root()->GetChild());
    ASSERT_NE(gems, nullptr);
    EXPECT_EQ(gems->GetKind(), 3);
    EXPECT_EQ(gems->GetAmount(), 1);
    press(gems, "button_close");
    world.Frames(2);
    EXPECT_EQ(root()->GetChild(), nullptr);

    // "play" closes the window and the one under it.
    game::CWindowRef under(new game::CWindow());
    root()->ShowChildWindow(mwk::gui::CBaseWindowRef(under.Get()));
    game::CNoMoreStarsWindow* play = game::CNoMoreStarsWindow::Show(under.Get(), 4);
    world.Frame();
    press(play, "play");
    world.Frames(3);
    EXPECT_TRUE(under->GetFlags() & WF_REMOVE);
    EXPECT_EQ(root()->GetChild(), nullptr);

    // Full lives: the layout's format with the server's maximum; any press closes it.
    game::CEnoughLivesDialog* full = game::CEnoughLivesDialog::Show(root());
    const std::wstring format = str(4609);
    ASSERT_NE(format.find(L"%d"), std::wstring::npos);
    std::wstring expected = format;
    expected.replace(format.find(L"%d"), 2, std::to_wstring(profile().GetConstants().life_max));
    EXPECT_EQ(text(full, "max_count"), expected);
    world.Frame();
    press(full, "ok");
    world.Frames(2);
    EXPECT_EQ(root()->GetChild(), nullptr);
}

// ---- the mini shop ----

TEST_F(PurchaseWorld, MiniShopFillsItsCellsByMode) {
    using game::CMapMiniBillingCell;
    auto cell = [](game::CWindow* w, int n) {
        return dynamic_cast<CMapMiniBillingCell*>(w->GetChildWidget(("cell_" + std::to_string(n)).c_str()));
    };
    game::CMapMiniBillingWindow* keys = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kKeys);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_NE(cell(keys, n), nullptr);
        EXPECT_EQ(cell(keys, n)->GetShopIndex(), 2 + n);
    }
    EXPECT_TRUE(hidden(keys, "lives_label"));
    EXPECT_TRUE(hidden(keys, "lives_timer"));
    const game::ShopListEntry* keysPack = profile().GetShopItem(3);
    EXPECT_EQ(text(cell(keys, 1), "count"), L"x" + std::to_wstring(keysPack->count));
    EXPECT_EQ(text(cell(keys, 1), "cost_with_crystal"), std::to_wstring(keysPack->price));
    EXPECT_EQ(image(cell(keys, 1), "image"), "purchase_04");

    game::CMapMiniBillingWindow* lives = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kLives);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(cell(lives, n)->GetShopIndex(), n - 1);
    EXPECT_FALSE(hidden(lives, "lives_label"));
    EXPECT_FALSE(hidden(lives, "lives_timer"));
    // The full-stock lives pack.
    ASSERT_EQ(profile().GetShopItem(2)->count, -1);
    EXPECT_EQ(text(cell(lives, 3), "count"), str(2));
    auto* picture = dynamic_cast<game::CImageExtWidget*>(cell(lives, 3)->GetChildWidget("image"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetAngle(), 0.0f);

    game::CMapMiniBillingWindow* other = game::CMapMiniBillingWindow::Show(root(), 1);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(cell(other, n)->GetShopItem(), nullptr);
}

TEST_F(PurchaseWorld, MiniShopBuysAKeysPackAfterYesAndShowsWhatCame) {
    const game::ShopListEntry entry = *profile().GetShopItem(3);
    ASSERT_EQ(entry.kind, 1);
    setCrystals(entry.price);
    const int keys = profile().GetCounters().petcoins;
    // An entry of another kind where a keys pack stands (the player's copy of the list is made
    // to hold one) is no offer of the mini shop: its cell stays away.
    const_cast<game::ShopListEntry*>(profile().GetShopItem(4))->kind = 2;
    game::CMapMiniBillingWindow* shop = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kKeys);
    shop->AddCloseCallback(&game::CMapMiniBillingWindow::HandleResult, root());
    std::vector<int> results;
    shop->AddCloseHandler([&](int r) { results.push_back(r); });
    world.Frame();

    EXPECT_TRUE(shop->GetChildWidget("cell_2")->GetFlags() & mwk::gui::WF_HIDDEN);
    press(shop->GetChildWidget("cell_2")->FindChild("buy_button", true).Get());
    world.Frame();
    EXPECT_EQ(shop->GetChild(), nullptr);

    press(shop->GetChildWidget("cell_1")->FindChild("buy_button", true).Get());
    world.Frame();
    auto* confirm = dynamic_cast<game::CYesNoDialog*>(shop->GetChild());
    ASSERT_NE(confirm, nullptr) << "crystals equal to the price go to the confirmation";
    EXPECT_EQ(image(confirm, "icon"), "purchase_04");
    press(confirm, "yes");
    world.Frames(3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(results, std::vector<int>{game::CMapMiniBillingWindow::kBought});
    const std::vector<Json::Value> bought = events(111);
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0]["dict_id"].asInt(), entry.dict_id);
    EXPECT_EQ(profile().GetCounters().petcoins, keys + entry.count);
    auto* complete = dynamic_cast<game::CBuyCompleteDialog*>(root()->GetChild());
    ASSERT_NE(complete, nullptr);
    EXPECT_EQ(text(complete, "count"), L"x" + std::to_wstring(entry.count));
    EXPECT_EQ(image(complete, "icon"), "purchase_04");
}

TEST_F(PurchaseWorld, MiniShopWithTooFewCrystalsLeadsToTheShortageOrTheShop) {
    const game::ShopListEntry entry = *profile().GetShopItem(3);
    setCrystals(entry.price - 1);
    game::CMapMiniBillingWindow* shop = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kKeys);
    world.Frame();
    press(shop->GetChildWidget("cell_1")->FindChild("buy_button", true).Get());
    world.Frame();
    auto* shortage = dynamic_cast<game::CNoMoreResourcesDialog*>(shop->GetChild());
    ASSERT_NE(shortage, nullptr);
    EXPECT_EQ(shortage->GetKind(), 3);
    EXPECT_EQ(shortage->GetAmount(), 1);
    shop->AddFlags(WF_REMOVE);
    world.Frames(2);

    // The crystals run out while the confirmation is up: result 4 and the shop for keys.
    setCrystals(entry.price);
    shop = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kKeys);
    shop->AddCloseCallback(&game::CMapMiniBillingWindow::HandleResult, root());
    world.Frame();
    press(shop->GetChildWidget("cell_1")->FindChild("buy_button", true).Get());
    world.Frame();
    setCrystals(0);
    press(dynamic_cast<game::CWindow*>(shop->GetChild()), "yes");
    world.Frames(3);
    EXPECT_EQ(game::CMapMiniBillingWindow::GetLastShortageMode(), 2);
    auto* keysShop = dynamic_cast<game::CMapBillingWindow*>(root()->GetChild());
    ASSERT_NE(keysShop, nullptr);
    EXPECT_EQ(keysShop->GetCurrentPage(), 1);
    keysShop->Close();
    world.Frames(2);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(events(111).empty());

    // A pack without a positive price (the data is not meant to hold one; here the player's copy
    // of the list is made to) opens no shortage dialog of a negative amount: the press is only logged.
    auto* free = const_cast<game::ShopListEntry*>(profile().GetShopItem(3));
    free->price = 0;
    shop = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kKeys);
    world.Frame();
    press(shop->GetChildWidget("cell_1")->FindChild("buy_button", true).Get());
    world.Frame();
    EXPECT_EQ(shop->GetChild(), nullptr);
    EXPECT_EQ(root()->GetChild(), shop);
}

// A life period at the end of int (the dictionary is server data; the player's copy is made to
// hold it here) added to the last life's time overflowed int before: now the sum is held.
TEST_F(PurchaseWorld, LivesTimerHoldsALifePeriodAtTheEndOfInt) {
    auto& constants = const_cast<game::DictConstants&>(profile().GetConstants());
    constants.life_time = INT_MAX;
    ASSERT_GT(profile().GetCounters().last_life_time, profile().GetServerTime() - 1000);
    game::CMapMiniBillingWindow* shop = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kLives);
    mwk::misc::CRefHandle<game::CMapMiniBillingWindow> hold(shop);
    world.Frame();
    EXPECT_FALSE(text(shop, "lives_timer").empty());
}

TEST_F(PurchaseWorld, LivesTimerCountsDownPulsesEachSecondAndClosesWhenALifeIsDue) {
    long long now = game::CNetworkProfile::LocalTime();
    game::CNetworkProfile::SetLocalTimeSource([&] { return now; });
    const auto& constants = profile().GetConstants();
    auto leftAt = [&](int left) {
        now = constants.life_time + profile().GetCounters().last_life_time - left - profile().GetServerTimeOffset();
    };
    leftAt(185);
    game::CMapMiniBillingWindow* shop = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kLives);
    mwk::misc::CRefHandle<game::CMapMiniBillingWindow> hold(shop);
    EXPECT_EQ(text(shop, "lives_timer"), L"03:05");
    EXPECT_EQ(shop->GetPulse(), nullptr);
    world.Frame();
    EXPECT_EQ(shop->GetPulse(), nullptr) << "the same second does not pulse";

    leftAt(184);
    world.Frame();
    EXPECT_EQ(text(shop, "lives_timer"), L"03:04");
    ASSERT_NE(shop->GetPulse(), nullptr);
    // The pulse runs from scale_low to scale_high and back over the effect's time (0.4 s).
    float highest = 0;
    for (int i = 0; i < 20; ++i) {
        world.Frame(20);
        highest = std::max(highest, shop->GetLivesTimer()->GetExtScale());
    }
    EXPECT_NEAR(highest, 1.15f, 0.02f);
    world.Frames(30, 20);
    EXPECT_EQ(shop->GetPulse(), nullptr) << "a finished pulse is dropped";
    EXPECT_FALSE(shop->GetFlags() & WF_REMOVE);

    leftAt(0);
    world.Frame();
    EXPECT_TRUE(shop->GetFlags() & WF_REMOVE) << "the life is due";

    // A life that arrived starts the countdown again: the window closes as well.
    leftAt(100);
    mwk::misc::CRefHandle<game::CMapMiniBillingWindow> again(
            game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kLives));
    world.Frame();
    EXPECT_FALSE(again->GetFlags() & WF_REMOVE);
    leftAt(1790);
    world.Frame();
    EXPECT_TRUE(again->GetFlags() & WF_REMOVE);
}

// ---- the buy-complete dialog ----

TEST_F(PurchaseWorld, BuyCompleteClosesOnALateClickOrByItselfAndWritesItsCount) {
    ASSERT_EQ(game::CGameConstants::GetInstance().wait_auto_close_time, 3) << "seconds in the shipped configuration";
    // A click 50 ms after opening does not close it; one once it stands does.
    ASSERT_EQ(profile().GetShopItem(2)->count, -1);
    game::CBuyCompleteDialog* dialog = game::CBuyCompleteDialog::Show(root(), 2, false);
    EXPECT_EQ(text(dialog, "count"), str(2)) << "the full-stock lives pack";
    world.Frame(50);
    {
        mwk::misc::CPoint2f at;
        dialog->GetAbsolutePos(at, true);
        const auto& size = dialog->GetActualSize();
        const mwk::gui::CPoint2i p{static_cast<int>(at.X + size.width / 2), static_cast<int>(at.Y + size.height / 2)};
        gui().MouseDown(p, 0, 0);
        gui().MouseUp(p, 0, 0);
    }
    EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE);
    world.Frame(100);
    press(dialog);
    EXPECT_TRUE(dialog->GetFlags() & WF_REMOVE);
    world.Frames(2);

    // A crystals pack bought on offer counts what the first discount of its dictionary id gives.
    const game::ShopListEntry crystals = *profile().GetShopItem(6);
    ASSERT_EQ(crystals.kind, 2);
    Json::Value offers(Json::arrayValue);
    Json::Value offer;
    offer["type"] = -1;
    for (int real : {77, 88}) {
        Json::Value pack;
        pack["real_id"] = crystals.dict_id;
        pack["real"] = real;
        offer["packs"].append(pack);
    }
    offers.append(offer);
    profile().GetShopActions().ParseActions(offers);
    EXPECT_EQ(text(game::CBuyCompleteDialog::Show(root(), 6, true), "count"), L"x77");
    EXPECT_EQ(text(game::CBuyCompleteDialog::Show(root(), 6, false), "count"), L"x" + std::to_wstring(crystals.count));
    EXPECT_EQ(image(game::CBuyCompleteDialog::Show(root(), 6, false), "icon"), "purchase_07");

    // Left alone it closes after 3 s.
    dialog = game::CBuyCompleteDialog::ShowServicePet(root(), 2, 0);
    mwk::misc::CRefHandle<game::CBuyCompleteDialog> hold(dialog);
    EXPECT_EQ(text(dialog, "count"), L"") << "a count of 0 leaves the layout's text";
    world.Frames(29, 100);
    EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE);
    world.Frames(2, 100);
    EXPECT_TRUE(dialog->GetFlags() & WF_REMOVE);
}

}  // namespace
