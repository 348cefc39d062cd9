// The map's daily bonus, discount and message windows over the running application, on the
// shipped layouts, the local game server and (for purchases) the client-SDK host.
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/mapmessagewindows.h"

#include "engine/core/keycodes.h"
#include "map_world.h"
#include "person_press.h"
#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/cliphelpers.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/clipwidget.h"
#include "engine/misc/anim/clip.h"
#include "engine/misc/anim/imageobject.h"

#include <d3d9/testing.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <ctime>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using MapBonusWorld = map_world::MapWorld;

TEST_F(MapBonusWorld, DailyBonusShowsFiveDaysAndAnyCloseTakesTodaysOnce) {
    game::CScreens::GetInstance().ShowMapWindow(false);
    world.Frames(3);
    auto* map = dynamic_cast<game::CWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(settle());
    // What the map itself settled of a bonus before the window comes.
    const std::size_t before = events(124).size();

    auto& state = const_cast<game::DailyBonusState&>(profile().GetDailyBonusState());
    state.day = 2;
    state.accepted = false;
    // Day 3 keeps its reward a secret until it comes; day 2's own secret is shown today.
    for (int day : {2, 3}) const_cast<game::DailyBonusRecord*>(profile().GetDailyBonus(day))->secret = true;
    const game::DailyBonusRecord today = *profile().GetDailyBonus(2);
    ASSERT_EQ(today.type, 2) << "the sample table's day 2 is a booster";

    // Over the map, which stays busy while the window is its child.
    game::CMapDailyBonusWindow* bonus = game::CMapDailyBonusWindow::Show(map);
    ASSERT_NE(bonus, nullptr);
    world.Frames(2);
    ASSERT_FALSE(profile().GetDailyBonusState().accepted);

    for (int k = 1; k <= 5; ++k) {
        const std::string n = std::to_string(k);
        EXPECT_EQ(text(bonus, ("bonus_day" + n).c_str()), L"Day " + std::to_wstring(1 + k)) << k;
    }
    const std::string boosterIcon = game::CGameConstants::GetInstance().GetBuff(today.data - 1).icon_image.c_str();
    EXPECT_EQ(image(bonus, "bonus_image1"), boosterIcon);
    EXPECT_EQ(text(bonus, "bonus_count1"), L"x" + std::to_wstring(today.count));
    EXPECT_EQ(image(bonus, "bonus_image2"), "x_sector");
    EXPECT_TRUE(hidden(bonus, "bonus_count_back2"));
    EXPECT_FALSE(hidden(bonus, "bonus_count_back3"));
    // Day 4 of the table gives four keys: its picture says KEYS, not KEY.
    EXPECT_EQ(image(bonus, "bonus_image3"), "two_coins_billing_icon");
    EXPECT_EQ(text(bonus, "today_count"), L"x" + std::to_wstring(today.count));
    EXPECT_EQ(image(bonus, "today_image"), boosterIcon);
    EXPECT_EQ(image(bonus, "bonus_image_current"), boosterIcon);
    EXPECT_EQ(text(bonus, "bonus_count_current"), std::to_wstring(today.count));

    // Escape is a close too: today's bonus is taken and the server hears of it; a second
    // close of the same window takes nothing more.
    int closes = 0;
    bonus->AddCloseHandler([&closes](int) { ++closes; });
    EXPECT_TRUE(bonus->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1));
    EXPECT_TRUE(bonus->IsAccepted());
    bonus->Close();
    EXPECT_TRUE(world.PumpUntil([&] { return closes == 1; }));
    world.Frames(2);
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(events(124).size(), before + 1);

    // The button closes it as well.
    game::CMapDailyBonusWindow* again = game::CMapDailyBonusWindow::Show(map);
    again->AddCloseHandler([&closes](int) { ++closes; });
    world.Frame();
    press(again, "ok");
    EXPECT_TRUE(world.PumpUntil([&] { return closes == 2; }));
}

class MapDiscountWorld : public MapBonusWorld {
protected:
    // Six discounts over the crystal packs, whose counts are made 100 (the fourth 100 too,
    // the sixth 0); the fifth names a pack the shop list does not have.
    void addDiscounts(int end) {
        for (int i = 0; i < profile().GetShopItemCount(); ++i)
            if (entry(i).kind == 2) entry(i).count = entry(i).dict_id == 6 ? 0 : 100;
        Json::Value timers(Json::arrayValue), discount;
        discount["type"] = -1;
        discount["end_time"] = end;
        const int counts[6][2] = {{1, 150}, {2, 133}, {3, 129}, {4, 100}, {99, 200}, {6, 50}};
        for (const auto& c : counts) {
            Json::Value pack;
            pack["real_id"] = c[0];
            pack["real"] = c[1];
            discount["packs"].append(pack);
        }
        timers.append(discount);
        profile().GetShopActions().ParseActions(timers);
    }
};

TEST_F(MapDiscountWorld, ShowsEachPacksGainInWholePercent) {
    addDiscounts(profile().GetServerTime() + 100);
    game::CMapDiscountWindow* window = game::CMapDiscountWindow::Show(root());
    ASSERT_NE(window, nullptr);
    world.Frame();
    const struct {
        int pack;
        bool discount;
        const wchar_t* gain;
    } cases[] = {{1, true, L"+50%"}, {2, true, L"+33%"}, {3, true, L"+29%"}, {4, false, L"+0%"}, {6, true, L"+0%"}};
    for (const auto& c : cases) {
        game::CMapDiscountWidget* widget = window->GetWidget(c.pack);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->GetPack(), c.pack);
        EXPECT_EQ(widget->HasDiscount(), c.discount) << c.pack;
        EXPECT_EQ(text(widget, "discont"), c.gain) << c.pack;
        EXPECT_EQ(text(widget, "new_count"), L"x" + std::to_wstring(widget->GetNewCount())) << c.pack;
    }
    EXPECT_EQ(text(window->GetWidget(1), "old_count"), L"x100");
    EXPECT_EQ(image(window->GetWidget(1), "image"), "purchase_07");
    // The fifth discount's pack is not in the shop list: no offer is shown in its place (its
    // layout's "x%d" and blank price stood there).
    EXPECT_EQ(window->GetWidget(5)->GetPack(), 0);
    EXPECT_TRUE(window->GetWidget(5)->GetFlags() & mwk::gui::WF_HIDDEN);
    EXPECT_FALSE(window->GetWidget(4)->GetFlags() & mwk::gui::WF_HIDDEN);
    EXPECT_EQ(text(window, "timer_time").substr(0, 5), L"00:01");
}

TEST_F(MapDiscountWorld, BuysTheDiscountedOrThePlainPackAndCloses) {
    long long now = std::time(nullptr);
    game::CNetworkProfile::SetLocalTimeSource([&now] { return now; });
    addDiscounts(profile().GetServerTime() + 100);
    StartStore();
    std::vector<std::string> want;
    for (const auto& [pack, product] : {std::pair{2, "diamonds_pack_2_discount"}, std::pair{4, "diamonds_pack_4"}}) {
        game::CMapDiscountWindow* window = game::CMapDiscountWindow::Show(root());
        world.Frame();
        // Each price is the store's price of the product its press buys: pack 2's discounted
        // one while its discount holds, pack 4's plain one.
        game::CInAppPurchase* store = game::CInAppPurchase::GetExisting();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(text(window->GetWidget(pack), "cost"), store->GetPriceText(pack == 2 ? 7 : 3)) << pack;
        if (pack == 2) EXPECT_NE(store->GetPriceText(7), store->GetPriceText(1)) << "the sample store prices them apart";
        // Buttons of packs the front knows no product for start nothing.
        if (pack == 2) {
            press(window->GetWidget(5), "buy_button");
            EXPECT_FALSE(window->IsPurchaseStarted());
        }
        press(window->GetWidget(pack), "buy_button");
        want.push_back(productId(product));
        EXPECT_EQ(sold(), want);
        EXPECT_TRUE(window->IsPurchaseStarted());
        EXPECT_EQ(window->GetLastPack(), pack);
        world.Frame();
        EXPECT_EQ(root()->GetChild(), nullptr) << pack;
    }

    // No purchase: the window stays until its time is up.
    game::CMapDiscountWindow* window = game::CMapDiscountWindow::Show(root());
    world.Frames(3);
    EXPECT_EQ(root()->GetChild(), window);
    now += 101;
    world.Frames(2);
    EXPECT_EQ(root()->GetChild(), nullptr);
}

TEST_F(MapBonusWorld, MessageWindowsFillAndCloseAsTheirKindsSay) {
    // A congratulation for a quest the profile does not list: the bare layout.
    game::CMapCongratulationWindow* congratulation = game::CMapCongratulationWindow::Show(root(), 9999);
    world.Frame();
    EXPECT_EQ(image(congratulation, "icon"), "resource_star");
    EXPECT_EQ(text(congratulation, "title2"), L"");
    press(congratulation, "ok");
    world.Frame();
    EXPECT_EQ(root()->GetChild(), nullptr);

    // News: a content type with no picture hides its back and says "$1"; one with a gift "$122".
    std::vector<int> removed;
    for (const auto& [type, picture, label] : {std::tuple{5, "", 1}, std::tuple{0, "one_heart_billing_icon", 122}}) {
        game::MessageInfo message;
        message.id = 40 + type;
        message.contentType = type;
        message.text = "Hello";
        game::CMapNewsWindow* news =
                game::CMapNewsWindow::Show(root(), message, [&removed](int id) { removed.push_back(id); });
        world.Frame();
        EXPECT_EQ(text(news, "info"), L"Hello");
        EXPECT_EQ(text(news, "button_label"), str(label));
        EXPECT_EQ(hidden(news, "icon_back"), type == 5);
        if (*picture) {
            EXPECT_EQ(image(news, "icon"), picture);
        }
        EXPECT_TRUE(news->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1));
        world.Frame();
        EXPECT_EQ(root()->GetChild(), nullptr);
    }
    EXPECT_EQ(removed, (std::vector<int>{45, 40}));
    ASSERT_TRUE(settle());
    // Each close accepted its own message, once.
    const std::vector<Json::Value> accepted = events(117);
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0]["ids"][0].asInt(), 45);
    EXPECT_EQ(accepted[1]["ids"][0].asInt(), 40);

    // Notifications: removed on close, never applied.
    game::CNotificationManager* notifications = game::CNotificationManager::GetInstance();
    ASSERT_NE(notifications, nullptr);
    while (notifications->GetCount() > 0) notifications->Remove(notifications->GetAt(0));
    notifications->AddHunterUpgrade(1, 2);
    notifications->AddType6();
    game::NotificationInfo* cage = notifications->GetAt(0);
    game::CMapNotificationWindow* first = game::CMapNotificationWindow::Show(root(), cage);
    world.Frame();
    EXPECT_FALSE(hidden(first, "ok2"));
    EXPECT_TRUE(hidden(first, "share"));
    EXPECT_EQ(text(first, "info"), str(268));
    press(first, "close");
    world.Frame();
    ASSERT_EQ(notifications->GetCount(), 1);
    game::NotificationInfo* lives = notifications->GetAt(0);
    EXPECT_EQ(lives->type, 6);
    game::CMapNotificationWindow* second = game::CMapNotificationWindow::Show(root(), lives);
    world.Frame();
    EXPECT_EQ(std::string(second->GetPicture().c_str()), "three_hearts_billing_icon");
    // The icon is the clip structure: the picture clip of "object" shows the picture at its
    // own size, and its breathing key points follow that size.
    auto* icon = dynamic_cast<mwk::gui::CClipWidget*>(second->GetChildWidget("icon"));
    ASSERT_NE(icon, nullptr);
    mwk::misc::anim::CImageObject* picture = game::FindNestedClipImage(icon->GetClip(), "object", "object copy 1");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(std::string(picture->GetResourceId().c_str()), "three_hearts_billing_icon");
    const mwk::misc::CPoint2f own = game::ClipPictureSize(*picture);
    ASSERT_GT(own.X, 0.0f);
    EXPECT_NEAR(game::ClipQuadSize(*picture).X, own.X, 0.5f);
    EXPECT_NEAR(game::ClipQuadSize(*picture).Y, own.Y, 0.5f);
    ASSERT_GT(picture->GetKeyPointCount(), 0u);
    EXPECT_NEAR(picture->GetKeyPoint(0).py[1].X - picture->GetKeyPoint(0).py[0].X, own.X, 0.5f);
    {
        // Drawn: the CPU device's read-backs with and without the icon differ.
        // The test's root has no size: the window is moved onto the screen first.
        second->SetPosXY(300, 100);
        const compat::d3d9::testing::Image with = level_test::ReadBackGui(world);
        icon->AddFlags(mwk::gui::WF_HIDDEN);
        const compat::d3d9::testing::Image without = level_test::ReadBackGui(world);
        icon->SetFlags(icon->GetFlags() & ~std::uint32_t(mwk::gui::WF_HIDDEN));
        ASSERT_FALSE(with.pixels.empty());
        EXPECT_GT(level_test::PixelsChanged(with, without), 1000u) << "the picture is drawn";
    }
    EXPECT_EQ(text(second, "info"), str(271));
    EXPECT_TRUE(hidden(second, "ok2"));
    EXPECT_EQ(lives->done, 0);
    EXPECT_TRUE(second->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1));
    world.Frame();
    EXPECT_EQ(notifications->GetCount(), 0);
    EXPECT_EQ(root()->GetChild(), nullptr);
}

TEST_F(MapBonusWorld, ATapBesideTheButtonsClosesANotificationButAHouseOpening) {
    game::CNotificationManager* notifications = game::CNotificationManager::GetInstance();
    ASSERT_NE(notifications, nullptr);
    while (notifications->GetCount() > 0) notifications->Remove(notifications->GetAt(0));
    struct Case {
        int type;
        bool closes;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{5, true}, Case{6, true}, Case{7, true}}) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        switch (c.type) {
        case 0: notifications->AddType0(1); break;
        case 1: notifications->AddProductionUpgrade(0, 2); break;
        case 5: notifications->AddHunterUpgrade(1, 2); break;
        case 6: notifications->AddType6(); break;
        default: notifications->AddType7(1); break;
        }
        ASSERT_EQ(notifications->GetCount(), 1);
        ASSERT_EQ(notifications->GetAt(0)->type, c.type);
        game::CMapNotificationWindow* window = game::CMapNotificationWindow::Show(root(), notifications->GetAt(0));
        ASSERT_NE(window, nullptr);
        // The test's root has no size: the window is moved onto the screen first.
        window->SetPosXY(300, 100);
        world.Frames(2);
        EXPECT_EQ(window->ClosesOnTap(), c.closes);
        // On the text, which is no button.
        ASSERT_TRUE(level_test::HoldPress(world, window->GetChildWidget("info"), 150));
        if (c.closes) {
            EXPECT_EQ(root()->GetChild(), nullptr) << "closed by the tap";
            EXPECT_EQ(notifications->GetCount(), 0) << "and taken off the list, as the close button does";
        } else {
            EXPECT_EQ(root()->GetChild(), window) << "still open";
            EXPECT_EQ(notifications->GetCount(), 1);
            press(window, "close");
            EXPECT_EQ(root()->GetChild(), nullptr) << "its close button still closes it";
        }
        while (notifications->GetCount() > 0) notifications->Remove(notifications->GetAt(0));
    }
}

}  // namespace
