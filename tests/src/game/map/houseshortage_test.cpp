// A house bought through its shortage dialog takes all of its price, as the player saw it: the
// shipped map, layouts and dictionaries, a player on the local game server, presses held as a
// person holds them. The dialog names every kind missing, its Buy shows each thing its press
// takes (the keys and stars held that go with it, and the gems of the rest, each after its
// picture), and after the chain the game and the server's account agree on what was taken.
#include "drawn_frame.h"
#include "map_world.h"
#include "person_press.h"
#include "text_boxes.h"

#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/server/serverdicts.h"
#include "src/game/ui/shortagedialogs.h"

#include "Accounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

namespace {

// A purse: what the player holds of each currency.
struct Purse {
    int gems = 0, keys = 0, stars = 0;
    bool operator==(const Purse&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Purse& p) {
    return out << p.gems << " gems, " << p.keys << " keys, " << p.stars << " stars";
}

class HouseShortageWorld : public map_world::IdleMapWorld {
protected:
    // The purse planted on the server's account and read by the game as a new account read
    // (the player earned it before; earning it here would only make the test longer).
    void Plant(const Purse& p) {
        Json::Value cash;
        cash["real_money"] = p.gems;
        cash["real_game"] = 0;
        cash["petcoins_money"] = p.keys;
        cash["petcoins_game"] = 0;
        cash["stars"] = p.stars;
        ASSERT_TRUE(settle());
        ASSERT_TRUE(world.Server().AccountStore()->SetCash(profile().GetUserId(), cash));
        ASSERT_TRUE(profile().RequestProfile());
        ASSERT_TRUE(world.PumpUntil([&] { return !profile().HasPendingRequests(); }));
        ASSERT_EQ(Game(), p);
    }
    Purse Game() {
        const game::Counters& c = profile().GetCounters();
        return {c.real, c.petcoins, c.stars};
    }
    Purse Server() {
        const Json::Value cash = world.Server().Account(profile().GetUserId())["state"]["cash"];
        return {cash["real_money"].asInt() + cash["real_game"].asInt(),
                cash["petcoins_money"].asInt() + cash["petcoins_game"].asInt(), cash["stars"].asInt()};
    }
    // The level the server's account holds of the production (0: not bought).
    int ServerLevel(int dictId) {
        const Json::Value account = world.Server().Account(profile().GetUserId());
        for (const Json::Value& item : account["state"]["purchased_items"]["productions"])
            if (item["dict_id"].asInt() == dictId) return item["level"].asInt();
        return 0;
    }

    static bool Shown(const mwk::gui::CBaseWidget* in, const std::string& name) {
        return text_boxes::Shown(game::GetChildWidget(in, name));
    }
    static std::wstring Text(const mwk::gui::CBaseWidget* in, const std::string& name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(in, name));
        return label ? label->GetText() : std::wstring(L"<none>");
    }
    // What the dialog's Buy shows it takes: each number after its currency's picture.
    Purse ShownPrice(const mwk::gui::CBaseWidget* buy, const std::string& digit) {
        Purse shown;
        const auto read = [&](const std::string& icon, const std::string& label, int& into) {
            if (!Shown(buy, icon)) return;
            EXPECT_TRUE(Shown(buy, label)) << label;
            const std::wstring text = Text(buy, label);
            into = !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring::npos ? std::stoi(text) : -1;
            EXPECT_GE(into, 0) << label << " shows no number";
        };
        read("keys" + digit + "_icon", "keys" + digit, shown.keys);
        read("stars" + digit + "_icon", "stars" + digit, shown.stars);
        read("currency" + digit, "count" + digit, shown.gems);
        return shown;
    }
    // The widget shows, and the frame differs where it stands when it is left out.
    bool DrawnOnFrame(mwk::gui::CWidget* w, const std::string& name) {
        if (!text_boxes::Shown(w)) return false;
        screen_test::DrawnFrame drawn(world);
        const screen_test::Frame all = drawn.Draw(name);
        const text_boxes::Rect r = text_boxes::BoxOf(w);
        return !drawn.Changed(all, drawn.DrawWithout({w}, name + "-without"), {r.left, r.top, r.right, r.bottom}).empty();
    }
};

struct Case {
    const char* name;
    // What the player holds against the first chain house's first level (its keys k, stars s).
    Purse (*held)(int k, int s);
    bool keysShort, starsShort;
};

const Case kCases[] = {
        {"keys short", [](int, int s) { return Purse{300, 0, s}; }, true, false},
        {"stars short", [](int k, int) { return Purse{300, 20 * k, 0}; }, false, true},
        {"both short", [](int k, int s) { return Purse{300, k - 8, s - 1}; }, true, true},
        {"both short, no gems", [](int k, int s) { return Purse{0, k - 8, s - 1}; }, true, true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HouseShortageTest : public HouseShortageWorld, public ::testing::WithParamInterface<Case> {};

// Build the second chain's first house through "Not enough ...": the dialog names each kind
// missing and shows the gems price with the gem's picture; its Buy takes every currency of the
// house's price, the held part and gems for the rest, exactly as shown, on the game and on the
// server. Without the gems it opens the not-enough-gems dialog and takes nothing; with the gems
// bought meanwhile, the same road builds the house.
TEST_P(HouseShortageTest, BuyTakesTheWholePriceItShows) {
    const Case& c = GetParam();
    auto* chain = dynamic_cast<game::CMapHouseProcessWindow*>(game::CMapHouseWindow::Open(map, 1, 0));
    ASSERT_NE(chain, nullptr);
    mwk::gui::CBaseWindowRef held(chain);
    game::CMapHouseProcessWidget* house = chain->GetHouse(0);
    ASSERT_NE(house, nullptr);
    const int item = house->GetItem();
    ASSERT_GE(item, 0);
    const game::ShopItem& record = profile().GetShops().productions[item];
    const game::ShopItem::Level& price = record.levels[0];
    ASSERT_GE(price.petcoins, 9) << "the shipped first level no longer costs keys";
    ASSERT_GE(price.stars, 2) << "the shipped first level no longer costs stars";
    const game::DictConstants& rate = profile().GetConstants();
    const Purse start = c.held(price.petcoins, price.stars);
    Plant(start);
    if (HasFatalFailure()) return;
    world.Frames(10);

    const int missingKeys = std::max(0, price.petcoins - start.keys), missingStars = std::max(0, price.stars - start.stars);
    const int gems = missingKeys * rate.exchange_real_keys + missingStars * rate.exchange_real_stars;
    // What the whole road takes: the keys and stars held that the price needs, and the gems.
    const Purse taken{gems, price.petcoins - missingKeys, price.stars - missingStars};

    mwk::gui::CWidget* build = game::GetChildWidget(house, "upgrade");
    if (!text_boxes::Shown(build)) build = game::GetChildWidget(house, "open");
    ASSERT_TRUE(text_boxes::Shown(build));
    ASSERT_TRUE(level_test::HoldPress(world, build, 180));
    world.Frames(3);
    auto* dialog = dynamic_cast<game::CNoMoreResourcesDialog*>(chain->GetChild());
    ASSERT_NE(dialog, nullptr) << "the press opened no shortage dialog";
    EXPECT_EQ(Game(), start) << "the press on the house took something";

    // The dialog names what is missing, each kind with its picture and its count.
    const std::wstring title = Text(dialog, "resource_type");
    const int titleId = c.keysShort && c.starsShort ? 4620 : c.keysShort ? 60 : 59;
    EXPECT_EQ(title, str(titleId));
    if (c.keysShort && c.starsShort) {
        EXPECT_TRUE(Shown(dialog, "icon_petcoin_pair"));
        EXPECT_TRUE(Shown(dialog, "icon_star_pair"));
        EXPECT_EQ(Text(dialog, "multiplier_petcoin"), L"x" + std::to_wstring(missingKeys));
        EXPECT_EQ(Text(dialog, "multiplier_star"), L"x" + std::to_wstring(missingStars));
    } else {
        EXPECT_TRUE(Shown(dialog, c.keysShort ? "icon_petcoin" : "icon_star"));
        EXPECT_FALSE(Shown(dialog, c.keysShort ? "icon_star" : "icon_petcoin"));
        EXPECT_EQ(Text(dialog, "multiplier"), L"x" + std::to_wstring(c.keysShort ? missingKeys : missingStars));
    }
    const std::string digit = c.keysShort ? "3" : "4";
    mwk::gui::CWidget* buy = game::GetChildWidget(dialog, "buy" + digit);
    ASSERT_TRUE(text_boxes::Shown(buy));
    EXPECT_EQ(ShownPrice(buy, digit), taken) << "the Buy's price";
    EXPECT_TRUE(DrawnOnFrame(game::GetChildWidget(buy, "currency" + digit), "shortage-gem"))
            << "the gems price has no gem picture";

    ASSERT_TRUE(level_test::HoldPress(world, buy, 180));
    ASSERT_TRUE(settle());
    if (start.gems < gems) {
        // Too few gems: the not-enough-gems dialog names the gems missing, and nothing is taken.
        auto* short_gems = dynamic_cast<game::CNoMoreResourcesDialog*>(chain->GetChild());
        ASSERT_NE(short_gems, nullptr) << "nothing told the player why nothing was bought";
        EXPECT_EQ(short_gems->GetKind(), 3);
        EXPECT_EQ(short_gems->GetAmount(), gems - start.gems);
        EXPECT_EQ(Game(), start);
        EXPECT_EQ(Server(), start);
        EXPECT_FALSE(profile().GetShopStates().productions[item].unfinished);
        short_gems->Close();
        world.Frames(3);
        // The gems bought in the shop meanwhile; the same road again.
        Purse more = start;
        more.gems = gems;
        Plant(more);
        if (HasFatalFailure()) return;
        world.Frames(10);
        ASSERT_TRUE(level_test::HoldPress(world, build, 180));
        world.Frames(3);
        dialog = dynamic_cast<game::CNoMoreResourcesDialog*>(chain->GetChild());
        ASSERT_NE(dialog, nullptr);
        buy = game::GetChildWidget(dialog, "buy" + digit);
        EXPECT_EQ(ShownPrice(buy, digit), taken);
        ASSERT_TRUE(level_test::HoldPress(world, buy, 180));
        ASSERT_TRUE(settle());
    }
    const Purse before = start.gems < gems ? Purse{gems, start.keys, start.stars} : start;
    const Purse after{before.gems - taken.gems, before.keys - taken.keys, before.stars - taken.stars};
    EXPECT_TRUE(profile().GetShopStates().productions[item].unfinished) << "the house was not built";
    EXPECT_EQ(ServerLevel(record.id), 1) << "the server's account has no house";
    EXPECT_EQ(Game(), after) << "the game's account";
    EXPECT_EQ(Server(), after) << "the server's account";
    EXPECT_EQ(chain->GetChild(), nullptr) << "a window stands over the house after the purchase";
}

INSTANTIATE_TEST_SUITE_P(Shortages, HouseShortageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
