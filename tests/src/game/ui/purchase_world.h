// The purchase windows' tests in the running game: the application on its packed content
// (the shipped layouts, strings and pictures), the local game server and a signed-in player.
// Presses go through the GUI root at the buttons' places, purchases reach the server as its
// events, and the tutorial is the real one.
#pragma once

#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include "engine/gui/guiroot.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "level_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <list>
#include <string>
#include <vector>

namespace purchase_test {

using mwk::gui::CFixedString88;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

class PurchaseWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        game::GetMapWindowRequests().clear();
    }
    void TearDown() override {
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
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
        level_test::WaitUntilStanding(world);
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

}  // namespace purchase_test
