// The map's windows over the running application: the shipped layouts, strings and pictures,
// the local game server with a signed-in player, presses through the GUI root at the
// buttons' places, and the test clock driving every frame.
#pragma once

#include "src/game/map/mapbillingwindow.h"

#include "idle_map.h"

#include "engine/gui/guiroot.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "level_fixture.h"
#include "purchase_world.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/inapppurchase.h"
#include "ZmqPeer.h"
#include "src/game/ui/gamewidget.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/json.h>

#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace map_world {

using mwk::gui::CFixedString88;
using mwk::gui::WF_HIDDEN;

// The purchase windows' world and helpers, with the client-SDK host for the purchase front.
class MapWorld : public purchase_test::PurchaseWorld {
protected:
    void SetUp() override {
        PurchaseWorld::SetUp();
        if (HasFatalFailure()) return;
        // The shop's first-open tip is a window over it that takes the presses: seen already.
        game::CTutorialManager::GetInstance()->GetStep("billing")->SetDone(true);
    }
    void TearDown() override {
        PurchaseWorld::TearDown();
        if (sdk) {
            sdk.reset();
            ResetClientSDKForTests("", 1000);
        }
    }

    // The client-SDK host (in this process) for the purchase front, with the store scenario
    // (JSON text; empty: the sample store's prices, every sale completing at once).
    void StartStore(const std::string& scenario = {}) {
        zmq_peer::Mode mode;
        ASSERT_TRUE(zmq_peer::Mode::Parse("sdk", mode));
        zmq_peer::SdkOptions options;
        options.scenario = scenario;
        sdk = std::make_unique<zmq_peer::Peer>(mode, options);
        std::ofstream(world.RunDir() / "VemiraSDKData.bin") << sdk->port() << "\n";
        ResetClientSDKForTests(world.RunDir().string(), 1000);
        game::CInAppPurchase::GetInstance()->Reinitialize();
        world.Frames(2);
    }
    // The products the host was asked to sell, in order.
    std::vector<std::string> sold() const {
        std::vector<std::string> out;
        if (!sdk) return out;
        for (const std::string& m : sdk->messages()) {
            Json::Value request;
            Json::Reader reader;
            if (!reader.parse(m.c_str(), m.c_str() + std::strlen(m.c_str()), request)) continue;
            if (request["method"].asString() == "SellProduct") out.push_back(request["params"]["product"].asString());
        }
        return out;
    }
    // The catalogue's purchase id of the front's pack name.
    static std::string productId(const std::string& pack) { return "dev.pasturo." + pack; }

    // A press through the GUI root, then a frame (the purchase world's press runs none).
    void press(mwk::gui::CBaseWidget* widget) {
        ASSERT_TRUE(level_test::PressCentre(world, widget));
        world.Frame();
    }
    void press(mwk::gui::CBaseWidget* parent, const char* name) {
        ASSERT_NE(parent, nullptr);
        press(game::GetChildWidget(parent, name));
    }
    // The player's copy of the shop list, changed in place for a case the sample data lacks.
    game::ShopListEntry& entry(int index) {
        return *const_cast<game::ShopListEntry*>(profile().GetShopItem(index));
    }
    static game::CMapBillingCell* cellOf(game::CMapBillingWindow* shop, int index) {
        for (int page = 0; page < game::CMapBillingWindow::kPageCount; ++page)
            for (game::CMapBillingCell* cell : shop->GetCells(page))
                if (cell->GetShopIndex() == index) return cell;
        return nullptr;
    }

    std::unique_ptr<zmq_peer::Peer> sdk;
};

// The same world over the idle map of a returning player (OpenIdleMap).
class IdleMapWorld : public MapWorld {
protected:
    void SetUp() override {
        MapWorld::SetUp();
        if (HasFatalFailure()) return;
        map = OpenIdleMap(world);
        ASSERT_NE(map, nullptr) << "the map did not come up idle";
    }

    // Levels won in order, the first with keys picked up: stars and keys for every house kind;
    // the windows the wins open over the map are closed.
    void WinLevelsForStarsAndKeys() {
        int keys = 100;
        for (int mission = 1; mission <= 5; ++mission)
            for (int level = 1; level <= 3; ++level) {
                if (mission == 1 && level == 1) continue;
                ASSERT_TRUE(profile().CompleteMissionLevel(mission, level, true, keys, {}));
                keys = 0;
            }
        ASSERT_TRUE(world.PumpUntil([&] {
            if (auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get())) w->Close();
            return !profile().HasPendingEvents() && !map->GetChildWindow();
        }));
    }

    game::CMapWindow* map = nullptr;
};

}  // namespace map_world
