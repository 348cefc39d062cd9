// The purchase windows in the running game: the application on its packed content (the shipped
// layouts, strings and pictures), the local game server and a signed-in player. Presses go
// through the GUI root at the buttons' places, purchases reach the server as its events, and
// the tutorial is the real one.
#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/buycompletedialog.h"
#include "src/game/ui/buypackdialog.h"
#include "src/game/ui/imageextwidget.h"
#include "src/game/ui/labelextwidget.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/shortagedialogs.h"

#include "engine/core/format.h"
#include "engine/core/keycodes.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "level_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>

#include <string>
#include <vector>

namespace {

using mwk::gui::CFixedString88;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

class PurchaseWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        game::CMapBillingWindow::ClearRequests();
        game::GetMapWindowRequests().clear();
    }
    void TearDown() override {
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
        game::CMapBillingWindow::ClearRequests();
        game::GetMapWindowRequests().clear();
        world.Stop();
    }

    game::CNetworkProfile& profile() { return world.Profile(); }
    game::CWindow* root() { return &world.Root(); }
    mwk::gui::CGuiRoot& gui() { return *dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot()); }
    mwk::gui::CBaseWindow* top() {
        mwk::gui::CBaseWindow* w = root();
        while (w->GetChild()) w = w->GetChild();
        return w;
    }

    // A press of the widget's middle through the GUI root, then a frame.
    void press(mwk::gui::CBaseWidget* widget) {
        ASSERT_NE(widget, nullptr);
        mwk::misc::CPoint2f at;
        widget->GetAbsolutePos(at, true);
        const auto& size = widget->GetActualSize();
        const mwk::gui::CPoint2i p{static_cast<int>(at.X + size.width / 2), static_cast<int>(at.Y + size.height / 2)};
        gui().MouseDown(p, 0, 0);
        gui().MouseUp(p, 0, 0);
    }
    void press(game::CWindow* window, const char* name) {
        ASSERT_NE(window, nullptr);
        press(window->GetChildWidget(name));
    }

    static std::wstring text(const mwk::gui::CBaseWidget* parent, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(parent, name));
        return label ? label->GetText() : L"<no label>";
    }
    static std::string image(const mwk::gui::CBaseWidget* parent, const char* name) {
        auto* widget = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(parent, name));
        if (!widget) return "<no image>";
        std::list<CFixedString88> ids;
        const_cast<mwk::graphics::CImage&>(widget->GetImage()).GetAssetDependencies(ids, CFixedString88());
        return ids.empty() ? std::string() : std::string(ids.front().c_str());
    }
    static bool hidden(const mwk::gui::CBaseWidget* parent, const char* name) {
        const mwk::gui::CWidget* w = game::GetChildWidget(parent, name);
        return !w || (w->GetFlags() & WF_HIDDEN);
    }
    static std::wstring str(int id) {
        const wchar_t* s = mwk::res::CStringsFactory::GetInstance()->GetString(id);
        return s ? s : L"<no string>";
    }

    // The events of that command the server received, their "data" in order.
    std::vector<Json::Value> events(int cmd) {
        std::vector<Json::Value> out;
        for (const Json::Value& c : world.Server().Commands())
            for (const Json::Value& e : c["data"]["list"])
                if (e["cmd"].asInt() == cmd) out.push_back(e["data"]);
        return out;
    }
    bool settle() {
        return world.PumpUntil([&] { return !profile().HasPendingEvents() && !profile().HasPendingRequests(); });
    }
    void setCrystals(int crystals) {
        const int now = profile().GetCounters().real;
        if (now > crystals) profile().SpendReal(now - crystals, "test", "test");
        profile().AddReal(crystals - profile().GetCounters().real);
        ASSERT_EQ(profile().GetCounters().real, crystals);
    }

    level_test::LevelWorld world;
};

// ---- the billing confirmation ----

TEST_F(PurchaseWorld, BillingConfirmationFillsCountAndPriceAndAnswersOneOnlyForYes) {
    struct Case {
        int count;
        std::wstring shown;
    };
    const std::wstring layoutText = L"";  // the shipped layout's "count" is empty
    for (const Case& c : {Case{-1, str(2)}, Case{5, L"x5"}, Case{0, layoutText}, Case{-2, layoutText}}) {
        game::CYesNoDialog* dialog = game::ShowBillingYesNoDialog(root(), CFixedString88("purchase_03"), c.count, 1234);
        EXPECT_EQ(text(dialog, "count"), c.shown) << c.count;
        EXPECT_EQ(text(dialog, "price"), L"1 234");
        EXPECT_EQ(image(dialog, "icon"), "purchase_03");
        EXPECT_EQ(dialog->GetPos().X, (root()->GetActualSize().width - dialog->GetActualSize().width) * 0.5f);
        EXPECT_EQ(root()->GetChild(), dialog);
    }
    // Each answer reaches the close handler: "yes" 1, "no" 0, Escape 0.
    std::vector<int> results;
    for (const char* button : {"yes", "no", ""}) {
        game::CYesNoDialog* dialog = game::ShowBillingYesNoDialog(root(), CFixedString88(), 1, 1);
        dialog->AddCloseHandler([&](int r) { results.push_back(r); });
        world.Frame();
        if (*button)
            press(dialog, button);
        else
            dialog->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 0);
        world.Frames(2);
        EXPECT_EQ(root()->GetChild(), nullptr) << button;
    }
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0}));

    // Over a parent that is leaving (counted as 0 x 0) the dialog stands centred on its origin.
    game::CWindowRef leaving(new game::CWindow());
    leaving->SetSize(400, 300);
    leaving->AddFlags(WF_REMOVE);
    game::CYesNoDialog* over = game::ShowBillingYesNoDialog(leaving.Get(), CFixedString88(), 1, 1);
    EXPECT_EQ(over->GetPos().X, -over->GetActualSize().width * 0.5f);
    EXPECT_EQ(over->GetPos().Y, -over->GetActualSize().height * 0.5f);

    // The returning variant answers the same way.
    mwk::misc::CRefHandle<game::CReturnYesNoDialog> ret(new game::CReturnYesNoDialog(CFixedString88("yes_no_dialog_billing")));
    EXPECT_EQ(ret->OnEvent("value_changed", ret->GetChildWidget("yes")), 0);
    EXPECT_FALSE(ret->GetFlags() & WF_REMOVE) << "other events are ignored";
    ret->OnEvent("pressed", ret->GetChildWidget("yes"));
    EXPECT_EQ(ret->GetResult(), 1);
    EXPECT_TRUE(ret->GetFlags() & WF_REMOVE);
    ret->OnEvent("pressed", ret->GetChildWidget("no"));
    EXPECT_EQ(ret->GetResult(), 0);
}

// ---- the pack dialog ----

TEST_F(PurchaseWorld, PackDialogShowsTheBoosterPacksAndBuysOnlyAfterYes) {
    using game::CBuyBufServicePetDialogNew;
    // Booster 2 has the packs (3 for 8) and (10 for 20) in the shipped dictionaries.
    const auto& packs = profile().GetShops().boosters[2].packs;
    ASSERT_EQ(packs.size(), 2u);
    ASSERT_EQ(packs[0].count, 3);
    ASSERT_EQ(packs[0].price, 8);
    setCrystals(8);
    const int stock = profile().GetBoosterStock(2);

    CBuyBufServicePetDialogNew* dialog = CBuyBufServicePetDialogNew::Show(root(), CBuyBufServicePetDialogNew::kBooster, 2);
    world.Frame();
    EXPECT_EQ(text(dialog, "name_item"), game::CGameConstants::GetInstance().GetBuff(2).name);
    EXPECT_EQ(text(dialog, "count1"), L"x3");
    EXPECT_EQ(text(dialog, "count2"), L"x10");
    EXPECT_EQ(text(dialog, "price1"), L"8");
    EXPECT_EQ(text(dialog, "price2"), L"20");
    EXPECT_EQ(image(dialog, "icon1"), "buff_icon_03");
    // A third pack does not exist: its button does nothing and the dialog stays.
    press(dialog, "buy3");
    world.Frame();
    EXPECT_EQ(root()->GetChild(), dialog);
    EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE);

    // Crystals equal to the price: the confirmation, which buys nothing when refused.
    press(dialog, "buy1");
    world.Frame();
    auto* confirm = dynamic_cast<game::CYesNoDialog*>(root()->GetChild());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(text(confirm, "count"), L"x3");
    EXPECT_EQ(text(confirm, "price"), L"8");
    EXPECT_EQ(image(confirm, "icon"), "buff_icon_03");
    press(confirm, "no");
    world.Frames(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(root()->GetChild(), nullptr);
    EXPECT_EQ(profile().GetBoosterStock(2), stock);
    EXPECT_TRUE(events(105).empty());

    // "yes" buys once: the server records the pack and the account changes by it.
    dialog = CBuyBufServicePetDialogNew::Show(root(), CBuyBufServicePetDialogNew::kBooster, 2);
    world.Frame();
    press(dialog, "buy1");
    world.Frame();
    press(dynamic_cast<game::CWindow*>(root()->GetChild()), "yes");
    world.Frames(2);
    ASSERT_TRUE(settle());
    const std::vector<Json::Value> bought = events(105);
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0]["pack_count"].asInt(), 3);
    EXPECT_EQ(bought[0]["dict_id"].asInt(), profile().GetShops().boosters[2].id);
    EXPECT_EQ(profile().GetBoosterStock(2), stock + 3);
    EXPECT_EQ(profile().GetCounters().real, 0);

    // Too few crystals: the pack dialog goes and the crystals shortage dialog comes with the
    // missing amount.
    setCrystals(5);
    dialog = CBuyBufServicePetDialogNew::Show(root(), CBuyBufServicePetDialogNew::kBooster, 2);
    world.Frame();
    press(dialog, "buy2");
    world.Frame();
    auto* shortage = dynamic_cast<game::CNoMoreResourcesDialog*>(root()->GetChild());
    ASSERT_NE(shortage, nullptr);
    EXPECT_EQ(shortage->GetKind(), 3);
    EXPECT_EQ(shortage->GetFromStock(), 0);
    EXPECT_EQ(shortage->GetAmount(), 15);
    EXPECT_TRUE(dialog == nullptr || root()->GetChild() != dialog);
}

TEST_F(PurchaseWorld, ServicePetWithoutAPictureShowsNoIconAndBuysItsPack) {
    using game::CBuyBufServicePetDialogNew;
    const auto& pack = profile().GetShops().animals.at(2).packs.at(0);
    setCrystals(pack.price);
    const int stock = profile().GetServicePetStock(2);
    CBuyBufServicePetDialogNew* dialog =
            CBuyBufServicePetDialogNew::Show(root(), CBuyBufServicePetDialogNew::kServicePet, 2);
    world.Frame();
    EXPECT_EQ(image(dialog, "icon1"), "");
    press(dialog, "buy1");
    world.Frame();
    auto* confirm = dynamic_cast<game::CYesNoDialog*>(root()->GetChild());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(image(confirm, "icon"), "");
    press(confirm, "yes");
    world.Frames(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(profile().GetServicePetStock(2), stock + pack.count);
    ASSERT_EQ(events(105).size(), 1u);

    // The dog has its picture.
    dialog = CBuyBufServicePetDialogNew::Show(root(), CBuyBufServicePetDialogNew::kServicePet, 0);
    EXPECT_EQ(image(dialog, "icon1"), "pets_icon_dog");
}

TEST_F(PurchaseWorld, FirstPackTutorialPricesTheFirstPackAndOnlyLetsBuyOneThrough) {
    using game::CBuyBufServicePetDialogNew;
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    for (const char* step : {CBuyBufServicePetDialogNew::kBoosterStep1, CBuyBufServicePetDialogNew::kBoosterStep2})
        tutorial->GetStep(step)->Reset();
    ASSERT_TRUE(game::CTutorialTip::Create(CBuyBufServicePetDialogNew::kBoosterStep1)->ShowWindow(root(), 0, 0, false, false));
    setCrystals(8);
    const int stock = profile().GetBoosterStock(0);

    CBuyBufServicePetDialogNew* dialog = CBuyBufServicePetDialogNew::Show(root(), CBuyBufServicePetDialogNew::kBooster, 0);
    world.Frame();
    EXPECT_EQ(text(dialog, "price1"), std::to_wstring(profile().GetConstants().start_price_accelerators));
    EXPECT_EQ(text(dialog, "price2"), L"20");
    EXPECT_TRUE(tutorial->GetStep(CBuyBufServicePetDialogNew::kBoosterStep1)->IsDone());
    EXPECT_TRUE(tutorial->IsTipShown(CBuyBufServicePetDialogNew::kBoosterStep2));

    // While the second step's tip is up only "buy1" works.
    for (const char* blocked : {"close_button", "buy2", "buy3"}) {
        press(dialog, blocked);
        world.Frame();
        EXPECT_EQ(root()->GetChild(), dialog) << blocked;
        EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE) << blocked;
    }
    press(dialog, "buy1");
    world.Frame();
    EXPECT_TRUE(tutorial->GetStep(CBuyBufServicePetDialogNew::kBoosterStep2)->IsDone());
    EXPECT_FALSE(tutorial->HasShownTip());
    auto* complete = dynamic_cast<game::CBuyCompleteDialog*>(root()->GetChild());
    ASSERT_NE(complete, nullptr) << "the tutorial purchase shows its result at once";
    EXPECT_EQ(text(complete, "count"), L"x3");
    EXPECT_EQ(image(complete, "icon"), "buff_icon_01");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(events(105).empty()) << "no purchase call of its own";
    EXPECT_EQ(profile().GetBoosterStock(0), stock);
    // The steps reached the server as tutorial events.
    std::vector<int> steps;
    for (const Json::Value& e : events(113)) steps.push_back(e["tutorial_step"].asInt());
    EXPECT_EQ(steps, (std::vector<int>{51, 94}));
}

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
        if (c.price)
            EXPECT_EQ(text(d, c.price), std::to_wstring(profile().GetExchangePrice(c.kind, 10))) << c.kind;
    }
}

TEST_F(PurchaseWorld, ShortageDialogBuysThroughItsHandlerOrLeadsToTheShop) {
    const int rate = profile().GetConstants().exchange_real_keys;
    ASSERT_GT(rate, 0);
    setCrystals(10 * rate);
    profile().AddPetcoins(4);
    const int keys = profile().GetCounters().petcoins;

    // Keys short by 10: the handler gets (2, from stock, the crystals price); false spends nothing.
    std::vector<std::vector<int>> calls;
    for (bool answer : {false, true}) {
        game::CNoMoreResourcesDialog* d = game::CNoMoreResourcesDialog::Show(root(), 2, 4, 10, "Test_Keys");
        EXPECT_EQ(text(d, "count3"), std::to_wstring(10 * rate));
        d->SetBuyHandler([&, answer](int& kind, int& fromStock, int& price) {
            calls.push_back({kind, fromStock, price});
            return answer;
        });
        world.Frame();
        press(d, "buy3");
        world.Frames(2);
        EXPECT_EQ(root()->GetChild(), nullptr) << "every press closes it";
        if (!answer) {
            EXPECT_EQ(profile().GetCounters().real, 10 * rate);
            EXPECT_EQ(profile().GetCounters().petcoins, keys);
        }
    }
    EXPECT_EQ(calls, (std::vector<std::vector<int>>{{2, 4, 10 * rate}, {2, 4, 10 * rate}}));
    EXPECT_EQ(profile().GetCounters().real, 0);
    EXPECT_EQ(profile().GetCounters().petcoins, keys - 4);

    // Crystals and lives lead to the shop window with their kind; stars without a handler buy nothing.
    for (int kind : {3, 4, 1}) {
        game::CNoMoreResourcesDialog* d = game::CNoMoreResourcesDialog::Show(root(), kind, 0, 3, nullptr);
        world.Frame();
        press(d, kind == 1 ? "buy4" : kind == 3 ? "buy2" : "buy");
        world.Frames(2);
        EXPECT_EQ(root()->GetChild(), nullptr);
    }
    const auto& shop = game::CMapBillingWindow::GetRequests();
    ASSERT_EQ(shop.size(), 2u);
    EXPECT_EQ(shop[0], std::make_pair(root(), 3));
    EXPECT_EQ(shop[1], std::make_pair(root(), 4));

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
    std::vector<int> results;
    none->AddCloseHandler([&](int r) { results.push_back(r); });
    world.Frame();
    press(none, "play_button");
    world.Frames(2);
    EXPECT_EQ(game::GetMapWindowRequests().count(0), 1u);

    // Four missing: the crystals price; too few crystals close with -3.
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
    EXPECT_EQ(results, (std::vector<int>{1, -3}));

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
    ASSERT_EQ(profile().GetShopItem(1)->count, -1);
    EXPECT_EQ(text(cell(lives, 2), "count"), str(2));
    auto* picture = dynamic_cast<game::CImageExtWidget*>(cell(lives, 2)->GetChildWidget("image"));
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
    game::CMapMiniBillingWindow* shop = game::CMapMiniBillingWindow::Show(root(), game::CMapMiniBillingWindow::kKeys);
    shop->AddCloseCallback(&game::CMapMiniBillingWindow::HandleResult, root());
    std::vector<int> results;
    shop->AddCloseHandler([&](int r) { results.push_back(r); });
    world.Frame();

    // A crystals pack's cell is not the mini shop's to sell.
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
    ASSERT_EQ(game::CMapBillingWindow::GetRequests().size(), 1u);
    EXPECT_EQ(game::CMapBillingWindow::GetRequests()[0], std::make_pair(root(), 2));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(events(111).empty());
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
    // A click 50 ms after opening does not close it; one at 150 ms does.
    game::CBuyCompleteDialog* dialog = game::CBuyCompleteDialog::Show(root(), 1, false);
    EXPECT_EQ(text(dialog, "count"), str(2)) << "the full-stock lives pack";
    world.Frame(50);
    press(dialog);
    EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE);
    world.Frame(100);
    press(dialog);
    EXPECT_TRUE(dialog->GetFlags() & WF_REMOVE);
    world.Frames(2);

    // A crystals pack bought on offer counts what the first discount of its dictionary id gives.
    const game::ShopListEntry crystals = *profile().GetShopItem(4);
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
    EXPECT_EQ(text(game::CBuyCompleteDialog::Show(root(), 4, true), "count"), L"x77");
    EXPECT_EQ(text(game::CBuyCompleteDialog::Show(root(), 4, false), "count"), L"x" + std::to_wstring(crystals.count));
    EXPECT_EQ(image(game::CBuyCompleteDialog::Show(root(), 4, false), "icon"), "purchase_05");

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
