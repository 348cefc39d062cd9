// A person's press on the house windows' buy buttons in the running game: the shipped map,
// layouts and content, a new account on the local game server, the map's tutorial as a player
// meets it, and presses through the window's messages held across the widgets' timed refreshes.
#include "idle_map.h"
#include "map_world.h"
#include "person_press.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/server/serverdicts.h"
#include "src/game/ui/shortagedialogs.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using mwk::gui::WF_HIDDEN;

class HouseBuyWorld : public map_world::IdleMapWorld {
protected:

    // Frames until `state`, closing as a player does the windows the map opens by itself over
    // its free area (quest givers, offers, notices).
    bool Until(const std::function<bool()>& state) {
        return world.PumpUntil([&] {
            if (auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get());
                w && !dynamic_cast<game::CMapHouseWindow*>(w))
                w->Close();
            return state();
        });
    }

    static bool OnScreen(const mwk::gui::CBaseWidget* w, const mwk::gui::CBaseWidget* top) {
        for (; w && w != top; w = w->GetParent())
            if (const auto* own = dynamic_cast<const mwk::gui::CWidget*>(w); own && (own->GetFlags() & WF_HIDDEN))
                return false;
        return w != nullptr;
    }
    // The item's buy button on screen ("upgrade" or "open"), null when neither shows.
    static mwk::gui::CWidget* BuyButton(const game::CMapHouseBaseWidget* item) {
        for (const char* name : {"upgrade", "open"}) {
            mwk::gui::CWidget* button = game::GetChildWidget(item, name);
            if (button && OnScreen(button, item)) return button;
        }
        return nullptr;
    }
    static mwk::misc::CPoint2f Centre(const mwk::gui::CBaseWidget* w) {
        mwk::misc::CPoint2f at;
        w->GetAbsolutePos(at, true);
        return {at.X + w->GetActualSize().width / 2, at.Y + w->GetActualSize().height / 2};
    }
    // The items below `in` whose buy button shows inside the window `top`.
    static void ForSale(const mwk::gui::CBaseWidget* in, const mwk::gui::CBaseWidget* top,
                        std::vector<game::CMapHouseBaseWidget*>& out) {
        mwk::misc::CPoint2f corner;
        top->GetAbsolutePos(corner, true);
        for (const mwk::gui::CWidgetRef& child : in->GetChildren()) {
            auto* item = dynamic_cast<game::CMapHouseBaseWidget*>(child.Get());
            const mwk::gui::CWidget* button = item && item->GetItem() >= 0 && OnScreen(item, top) ? BuyButton(item) : nullptr;
            if (button) {
                const mwk::misc::CPoint2f c = Centre(button);
                if (c.X > corner.X && c.Y > corner.Y && c.X < corner.X + top->GetActualSize().width &&
                    c.Y < corner.Y + top->GetActualSize().height)
                    out.push_back(item);
            }
            ForSale(child.Get(), top, out);
        }
    }
    // The first item (top left) of the window whose buy button a player sees there.
    static game::CMapHouseBaseWidget* FirstForSale(const mwk::gui::CBaseWidget* window) {
        std::vector<game::CMapHouseBaseWidget*> items;
        ForSale(window, window, items);
        game::CMapHouseBaseWidget* first = nullptr;
        for (game::CMapHouseBaseWidget* item : items) {
            const mwk::misc::CPoint2f c = Centre(item), f = first ? Centre(first) : c;
            if (!first || c.Y < f.Y || (c.Y == f.Y && c.X < f.X)) first = item;
        }
        return first;
    }
    // The shop record of the item shown by a window of that kind.
    const game::ShopItem& Record(int kind, int item) {
        const game::ServerDictionaries& shops = profile().GetShops();
        switch (kind) {
        case 2: return shops.outbuildings[item];
        case 4: return shops.transports[item];
        case 5: return shops.pets[item];
        default: return shops.productions[item];
        }
    }
    // Event 105 for that record reached the server.
    bool BuySent(const game::ShopItem& record) {
        for (const Json::Value& e : events(105))
            if (e["dict_id"].asInt() == record.id && e["building_type"].asInt() == record.building_type) return true;
        return false;
    }
    static mwk::gui::CBaseWindow* Shortage(game::CMapHouseWindow* house) {
        mwk::gui::CBaseWindow* child = house->GetChild();
        return dynamic_cast<game::CNoMoreResourcesDialog*>(child) || dynamic_cast<game::CNoMoreStarsWindow*>(child)
                   ? child
                   : nullptr;
    }
};

// Every kind's first item for sale: a new player's purse (no keys) cannot pay its first level
// and the press opens the shortage window; once levels won with keys fill the purse, the same
// press buys it and the purchase reaches the server. Each press is held 150 to 300 ms, across
// the widget's 100 ms refreshes. The first chain's window leads through its own tips first: its
// held press is the next test's.
TEST_F(HouseBuyWorld, AHeldPressOnEachKindsBuyButtonBuysOrOpensTheShortageWindow) {
    struct Case {
        int kind;
        const char* name;
    };
    const Case kinds[] = {{1, "second chain"}, {2, "outbuildings"}, {3, "third chain"},
                          {4, "garage"},       {5, "production pets"}, {6, "fourth chain"}};
    int hold = 150;
    for (const bool paid : {false, true}) {
        if (paid) {
            WinLevelsForStarsAndKeys();
            if (HasFatalFailure()) return;
        }
        for (const Case& c : kinds) {
            SCOPED_TRACE(std::string(c.name) + (paid ? ", paid" : ", new purse"));
            game::CMapHouseWindow* house = game::CMapHouseWindow::Open(map, c.kind, 0);
            ASSERT_NE(house, nullptr);
            mwk::gui::CBaseWindowRef held(house);
            world.Frames(3);
            game::CMapHouseBaseWidget* item = FirstForSale(house);
            ASSERT_NE(item, nullptr) << "no item for sale";
            const game::ShopItem& record = Record(c.kind, item->GetItem());
            const std::size_t before = events(105).size();
            ASSERT_TRUE(level_test::HoldPress(world, BuyButton(item), hold)) << hold << " ms";
            hold = hold >= 300 ? 150 : hold + 30;
            if (paid) {
                ASSERT_TRUE(settle());
                EXPECT_TRUE(BuySent(record)) << "no purchase reached the server";
                EXPECT_EQ(Shortage(house), nullptr);
            } else {
                mwk::gui::CBaseWindow* shortage = Shortage(house);
                ASSERT_NE(shortage, nullptr) << "the press opened no shortage window";
                EXPECT_TRUE(settle());
                EXPECT_EQ(events(105).size(), before);
                dynamic_cast<game::CWindow*>(shortage)->Close();
            }
            house->Close();
            ASSERT_TRUE(Until([&] { return !map->GetChildWindow(); }));
        }
    }
}

// A window as it first shows: an item's "?" takes the press and opens the item's information.
// The information's "Back" lies on the same place, hidden until then; hidden, it must take no
// press.
TEST_F(HouseBuyWorld, APressOnAFreshItemsQuestionMarkOpensItsInformation) {
    game::CMapHouseWindow* house = game::CMapHouseWindow::Open(map, 1, 0);
    ASSERT_NE(house, nullptr);
    mwk::gui::CBaseWindowRef held(house);
    world.Frames(3);
    game::CMapHouseBaseWidget* item = FirstForSale(house);
    ASSERT_NE(item, nullptr) << "no item for sale";
    mwk::gui::CWidget* info = game::GetChildWidget(item, "info");
    mwk::gui::CWidget* information = game::GetChildWidget(item, "yellow");
    ASSERT_TRUE(info && OnScreen(info, item));
    ASSERT_TRUE(information && !OnScreen(information, item));
    ASSERT_TRUE(level_test::HoldPress(world, info, 180));
    EXPECT_TRUE(world.PumpUntil([&] { return OnScreen(information, item); })) << "the press opened no information";
}

// The road the tutorial leads a new player on: the powder chain's window, its two tips tapped
// away, then "Build" held under the buy tip's finger, as in a real window: it buys the powder
// house (for its one star) and the tip gives way to the speed-up tip.
TEST_F(HouseBuyWorld, ThePowderHousesBuildHeldUnderItsTipBuysIt) {
    game::CTutorialManager& tutorial = *game::CTutorialManager::GetInstance();
    auto* chain = dynamic_cast<game::CMapHouseProcessWindow*>(game::CMapHouseWindow::Open(map, 0, 0));
    ASSERT_NE(chain, nullptr);
    mwk::gui::CBaseWindowRef held(chain);
    for (const char* step : {"powder_production_inside1", "powder_production_inside2"}) {
        SCOPED_TRACE(step);
        game::CWindow* tip = nullptr;
        ASSERT_TRUE(world.PumpUntil([&] {
            const game::CTutorialTip::Handle& shown = tutorial.GetShownTip();
            tip = shown && tutorial.IsTipShown(step) ? dynamic_cast<game::CTipWindow*>(shown->GetTipView()) : nullptr;
            return tip != nullptr;
        }));
        world.Frames(40);  // the tip's guard against a press meant for what came before
        ASSERT_TRUE(level_test::HoldPress(world, tip, 180));
    }
    ASSERT_TRUE(world.PumpUntil([&] { return tutorial.IsTipShown("powder_production_buy"); }));
    game::CMapHouseProcessWidget* powder = chain->GetHouse(0);
    ASSERT_NE(powder, nullptr);
    mwk::gui::CWidget* build = BuyButton(powder);
    ASSERT_NE(build, nullptr);
    ASSERT_TRUE(level_test::HoldPress(world, build, 200));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(BuySent(profile().GetShops().productions[0]));
    EXPECT_TRUE(profile().GetShopStates().productions[0].unfinished);
    EXPECT_TRUE(world.PumpUntil([&] { return tutorial.IsTipShown("powder_production_speed_up"); }));
}

}  // namespace
