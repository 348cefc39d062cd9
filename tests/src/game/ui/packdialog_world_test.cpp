// The pack dialog and the billing confirmation in the running game (purchase_world.h).
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/uitutorialtips.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/buycompletedialog.h"
#include "src/game/ui/buypackdialog.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/ui/tutorialtips.h"

#include "purchase_world.h"

#include "engine/core/format.h"
#include "engine/core/keycodes.h"

#include <algorithm>

namespace {

using namespace purchase_test;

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

// Without a parent nothing would keep a dialog: none is made and null comes back, where
// before the caller got a pointer to a dialog already freed.
TEST_F(PurchaseWorld, DialogsWithoutAParentAreNotShown) {
    EXPECT_EQ(game::ShowBillingYesNoDialog(nullptr, CFixedString88("purchase_03"), 5, 10), nullptr);
    EXPECT_EQ(game::CBuyCompleteDialog::ShowBooster(nullptr, 1, 3), nullptr);
    EXPECT_EQ(game::CYesNoDialog::Show(nullptr, CFixedString88("yes_no_dialog_billing")), nullptr);
    EXPECT_EQ(game::CWaitDialog::Show(nullptr), nullptr);
    EXPECT_EQ(root()->GetChild(), nullptr);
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
    // A third pack does not exist: its place shows no offer (an empty price button stood
    // there), a press there does nothing and the dialog stays.
    for (const char* name : {"icon3", "count3", "buy3"}) EXPECT_TRUE(hidden(dialog, name)) << name;
    EXPECT_FALSE(hidden(dialog, "buy2"));
    // The two offers stand in the middle of the window, as far from its left edge as from its right.
    {
        auto* buy1 = dialog->GetChildWidget("buy1");
        auto* buy2 = dialog->GetChildWidget("buy2");
        ASSERT_TRUE(buy1 && buy2);
        const float left = buy1->GetPos().X;
        const float right = dialog->GetActualSize().width - (buy2->GetPos().X + buy2->GetActualSize().width);
        EXPECT_NEAR(left, right, 20.0f) << "the offers stand to one side, leaving the other empty";
        EXPECT_NEAR(dialog->GetChildWidget("icon1")->GetPos().X - left, 50.0f, 1.0f) << "the picture moved with its offer";
    }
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

// Where the second step's tip goes, as the dialog asks the tutorial for it.
struct CTipRecorder : game::ITutorialTips {
    CTipRecorder() { game::SetTutorialTips(this); }
    ~CTipRecorder() override { game::InstallUiTutorialTips(); }
    bool IsTipShown(const char* step) override { return shown == step; }
    void CompleteAndHide(const char* step) override {
        completed.push_back(step);
        if (shown == step) shown.clear();
    }
    bool ShowModalWindow(const char* step, mwk::gui::CBaseWidget* parent, float x, float y) override {
        shown = step;
        over = parent;
        at = {x, y};
        return true;
    }
    std::string shown;
    std::vector<std::string> completed;
    mwk::gui::CBaseWidget* over = nullptr;
    mwk::misc::CPoint2f at;
};

TEST_F(PurchaseWorld, SecondStepTipPointsRightOfTheFirstBuyButton) {
    using game::CBuyBufServicePetDialogNew;
    CTipRecorder tips;
    tips.shown = CBuyBufServicePetDialogNew::kServicePetStep1;
    CBuyBufServicePetDialogNew* dialog =
            CBuyBufServicePetDialogNew::Show(root(), CBuyBufServicePetDialogNew::kServicePet, 0);
    EXPECT_EQ(tips.completed, std::vector<std::string>{CBuyBufServicePetDialogNew::kServicePetStep1});
    EXPECT_EQ(tips.shown, CBuyBufServicePetDialogNew::kServicePetStep2);
    EXPECT_EQ(tips.over, dialog);
    const mwk::misc::CPoint2f buy = dialog->GetChildWidget("buy1")->GetPos();
    EXPECT_EQ(tips.at, mwk::misc::CPoint2f(buy.X + 63, buy.Y));
    EXPECT_EQ(text(dialog, "price1"), std::to_wstring(profile().GetConstants().start_price_accelerators));
}

}  // namespace
