// The house upgrade windows on the shipped layouts over the map window: the opener by kind,
// the upgrade query, the house widgets' states (stars, prices, alarms, timers), the shortage
// chain into the purchase windows, the kinds' windows (arrow, pet pages, the first chain's
// tips) and the profile operations they queue, on a profile read offline by its own parsers.
#include "map_fixture.h"

#include "src/game/app/widgettypes.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/server/accountstate.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/ui/tableextwidget.h"

#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/res/strings.h"

#include <algorithm>
#include <climits>

namespace {

using map_test::Id;
using map_test::MapTest;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

constexpr long long kNow = 1700000000;

class MapHouseWindowTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        const std::filesystem::path ui = mwk_test::sourceDir() / "content/assets/ui.col";
        ASSERT_EQ(
            gui_test::AddGuiAsset(*mwk::res::CGuiFactory::GetInstance(), "gui", mwk_test::readFile(ui / "layouts.gui"),
                                  mwk_test::readFile(ui / "templates.gui")),
            mwk::res::kResultOk);
        game::RegisterGameWidgetTypes();
        // The small map's missions 1 to 5, one level each, as the map fixture has them.
        dicts = game_test::Load("dicts_full.json");
        const Json::Value level = dicts["missions"][0];
        dicts["missions"] = Json::Value(Json::arrayValue);
        for (int i = 1; i <= 5; ++i) {
            Json::Value m = level;
            m["mission_id"] = i;
            m["level"] = 1;
            m["building_type"] = i;
            if (i > 1) m["parent_mission_id"] = i - 1;
            dicts["missions"].append(m);
        }
    }

    // The profile over `dicts`, the player's purse and purchased items (lists by kind of
    // {"dict_id", "level", "created", "completed"}), signed in so that events queue.
    // `reply`: as the server's reply, so that the profile's clocks run.
    void Player(int real, int stars, int petcoins, const std::string& purchased = "{}", bool reply = false) {
        game::CNetworkProfile::SetLocalTimeSource([this] { return now; });
        if (!profile) {
            profile = std::make_unique<game::CNetworkProfile>();
            profile->DispatchReply(netlib::NetworkData(R"({"user_id":42})"), 0, 0);
        }
        ASSERT_TRUE(profile->ParseDictionaries(dicts));
        Json::Value state = game_test::Load("user_fresh.json");
        state["cash"]["real_money"] = real;
        state["cash"]["stars"] = stars;
        state["cash"]["petcoins_money"] = petcoins;
        // Mission 1 is done, so the map does not start the first level by itself.
        Json::Value first;
        first["mission_id"] = 1;
        first["level"] = 1;
        state["missions"].append(first);
        Json::Value items;
        ASSERT_TRUE(Json::Reader().parse(purchased, items));
        for (const auto& kind : items.getMemberNames()) state["purchased_items"][kind] = items[kind];
        if (!reply) return profile->ParseUserState(state);
        Json::StreamWriterBuilder writer;
        profile->DispatchReply(netlib::NetworkData(Json::writeString(writer, state)), 2, 0);
    }

    // How many queued events have the command.
    int Count(int cmd) const {
        const std::vector<int> all = Events();
        return static_cast<int>(std::count(all.begin(), all.end(), cmd));
    }
    // Every queued event's command, in order.
    std::vector<int> Events() const {
        std::vector<int> out;
        for (const auto& r : profile->GetQueue()) {
            if (r.command != 3) continue;
            Json::Value list;
            if (Json::Reader().parse("[" + r.data + "]", list))
                for (const auto& e : list) out.push_back(e["cmd"].asInt());
        }
        return out;
    }

    static mwk::gui::CWidget* Find(const mwk::gui::CBaseWidget* in, const char* name) {
        return dynamic_cast<mwk::gui::CWidget*>(in->FindChild(std::string_view(name), true).Get());
    }
    static bool Shown(const mwk::gui::CBaseWidget* in, const char* name) {
        const mwk::gui::CWidget* w = Find(in, name);
        return w && (w->GetFlags() & WF_HIDDEN) == 0;
    }
    static std::wstring Text(const mwk::gui::CBaseWidget* in, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(Find(in, name));
        return label ? label->GetText() : L"<none>";
    }
    static int Press(mwk::gui::CBaseWidget* widget) { return widget->GetParent()->OnEvent("pressed", widget); }
    // What a label given the string reference shows: its text where a strings table is loaded.
    static std::wstring Said(const std::wstring& reference) {
        mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
        return strings ? strings->ExpandStringRefs(reference) : reference;
    }

    // The lit stars of the state group ("normal" or "green") of the widget, as "on"/"off"/"this" per star.
    static std::string Stars(const mwk::gui::CBaseWidget* widget, const char* group) {
        std::string out;
        const mwk::gui::CWidget* g = Find(widget, group);
        for (int k = 1; k <= 5; ++k) {
            std::string here = "-";
            for (const char* set : {"on", "off", "this"}) {
                const std::string name = "star" + std::to_string(k) + "_" + set;
                const mwk::gui::CWidget* star = g ? Find(g, name.c_str()) : nullptr;
                if (star && (star->GetFlags() & WF_HIDDEN) == 0) here = set;
            }
            out += here + (k < 5 ? " " : "");
        }
        return out;
    }

    template <class T>
    T* Widget(const mwk::gui::CBaseWidget* window, const char* name) {
        return dynamic_cast<T*>(Find(window, name));
    }

    game::CMapHouseWindow* OpenKind(int kind, int index = -1) {
        game::CMapHouseWindow* w = game::CMapHouseWindow::Open(window.Get(), kind, index);
        EXPECT_NE(w, nullptr);
        return w;
    }

    Json::Value dicts;
    long long now = kNow;
};

TEST_F(MapHouseWindowTest, OpenerPicksTheWindowByKindAndRefusesTheRest) {
    Player(0, 0, 0);
    Open();
    struct Case {
        int kind;
        const char* layout;
    };
    for (const Case& c : {Case{0, "process"}, Case{1, "process"}, Case{2, "outbuilding"}, Case{3, "process"},
                          Case{4, "garage"}, Case{5, "prodpet"}, Case{6, "process"}}) {
        SCOPED_TRACE(c.kind);
        game::CMapHouseWindow* w = OpenKind(c.kind);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(window->GetChild(), w);
        const std::string type = c.layout;
        EXPECT_EQ(type == "process", dynamic_cast<game::CMapHouseProcessWindow*>(w) != nullptr);
        EXPECT_EQ(type == "outbuilding", dynamic_cast<game::CMapHouseOutbuildingWindow*>(w) != nullptr);
        EXPECT_EQ(type == "garage", dynamic_cast<game::CMapHouseTransportWindow*>(w) != nullptr);
        EXPECT_EQ(type == "prodpet", dynamic_cast<game::CMapHouseProductionPetWindow*>(w) != nullptr);
        // Centred over the map window.
        const auto& own = w->GetActualSize();
        const auto& outer = window->GetActualSize();
        EXPECT_FLOAT_EQ(w->GetPos().X, (outer.width - own.width) * 0.5f);
        EXPECT_GT(own.width, 0.0f);
    }
    EXPECT_EQ(game::CMapHouseWindow::Open(window.Get(), 7, 0), nullptr);
    EXPECT_EQ(game::CMapHouseWindow::Open(window.Get(), -1, 0), nullptr);
    EXPECT_EQ(game::CMapHouseWindow::Open(nullptr, 0, 0), nullptr);

    // House types by chain: type 7 is the cow chain's second house.
    auto* chain =
        dynamic_cast<game::CMapHouseProcessWindow*>(game::CMapHouseWindow::OpenForHouseType(window.Get(), 7, 3));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetKind(), 3);
    EXPECT_EQ(chain->GetProductions(), (std::array<int, 3>{6, 7, 8}));
    EXPECT_EQ(game::CMapHouseWindow::OpenForHouseType(window.Get(), 12, 0), nullptr);
    EXPECT_EQ(game::CMapHouseWindow::OpenForHouseType(window.Get(), -1, 0), nullptr);
    EXPECT_NE(
        dynamic_cast<game::CMapHouseOutbuildingWindow*>(game::CMapHouseWindow::OpenOutbuilding(window.Get(), 1, 2)),
        nullptr);
    EXPECT_EQ(game::CMapHouseWindow::OpenOutbuilding(window.Get(), 2, 0), nullptr);
    EXPECT_NE(dynamic_cast<game::CMapHouseTransportWindow*>(game::CMapHouseWindow::OpenGarage(window.Get(), 0, 1)),
              nullptr);
    EXPECT_EQ(game::CMapHouseWindow::OpenGarage(window.Get(), -1, 0), nullptr);
}

TEST_F(MapHouseWindowTest, UpgradeQueryTakesTheLastBusyItemOfTheKindAndFeedsTheMapView) {
    int elapsed = 99, total = 99;
    EXPECT_FALSE(game::IsHouseUpgrading(0, &elapsed, &total)) << "no profile";
    EXPECT_EQ(elapsed, 0);
    EXPECT_EQ(total, 0);

    // Production 1 builds level 2 (120 s) since 30 s; production 2 builds level 1 (60 s) since 10 s.
    Player(0, 0, 0,
           R"({"productions":[{"dict_id":2,"level":2,"created":)" + std::to_string(kNow - 30) +
                   R"(,"completed":0},{"dict_id":3,"level":1,"created":)" + std::to_string(kNow - 10) +
                   R"(,"completed":0}]})");
    // Kind 0 takes productions 0, 2, 1: production 1 is the last.
    EXPECT_TRUE(game::IsHouseUpgrading(0, &elapsed, &total));
    EXPECT_EQ(elapsed, 30);
    EXPECT_EQ(total, 120);
    EXPECT_TRUE(game::IsHouseUpgrading(0, nullptr, nullptr));
    EXPECT_FALSE(game::IsHouseUpgrading(1, &elapsed, &total));
    EXPECT_EQ(total, 0);

    // Past its time and marked ready by the profile's clock: elapsed is the whole time.
    now += 500;
    Player(0, 0, 0,
           R"({"productions":[{"dict_id":2,"level":2,"created":)" + std::to_string(kNow - 30) +
                   R"(,"completed":0},{"dict_id":3,"level":1,"created":)" + std::to_string(kNow - 10) +
                   R"(,"completed":0}]})",
           true);
    profile->UpdateTimers();
    ASSERT_TRUE(profile->GetShopStates().productions[1].finished);
    EXPECT_TRUE(game::IsHouseUpgrading(0, &elapsed, &total));
    EXPECT_EQ(elapsed, 120);
    EXPECT_EQ(total, 120);

    elapsed = total = 7;
    EXPECT_FALSE(game::IsHouseUpgrading(7, &elapsed, &total));
    EXPECT_EQ(elapsed, 0);
    EXPECT_EQ(total, 0);

    // Map house 2 is kind 1: production 3 builds level 1 (60 s) since 15 s.
    Player(0, 0, 0,
           R"({"productions":[{"dict_id":4,"level":1,"created":)" + std::to_string(now - 15) + R"(,"completed":0}]})");
    game::InstallHouseUpgradeQuery();
    Open();
    mwk::gui::CWidgetRef bar(new mwk::gui::CWidget("progressbar_house_2"));
    bar->SetSize(100, 20);
    auto* progress = new mwk::gui::CProgressBarWidget("progress");
    bar->AddChild(mwk::gui::CWidgetRef(progress));
    window->AddChild(bar);
    Frame();
    EXPECT_EQ(bar->GetFlags() & WF_HIDDEN, 0u);
    EXPECT_FLOAT_EQ(progress->GetProgress(), 0.25f);
}

TEST_F(MapHouseWindowTest, HouseWidgetShowsStarsPriceAndStateFromTheProfile) {
    // The depot's level 1 costs stars only, level 2 nothing in stars or petcoins, level 3 petcoins.
    Json::Value& depot = dicts["shops"]["outbuildings"][0]["levels"];
    depot[0]["petcoins"] = 0;
    depot[1]["petcoins"] = 0;
    depot[1]["stars"] = 0;
    struct Case {
        const char* name;
        std::string purchased;
        std::string stars;     // of "normal" or, while upgrading, "green"
        const char* price;     // the cost icon shown; null: none
        const char* button;    // the buy button shown; null: none
        int cost;              // -1: "cost_value" hidden
        bool locked;
    };
    auto depotAt = [](int level, int completed) {
        return R"({"outbuildings":[{"dict_id":1,"level":)" + std::to_string(level) + R"(,"created":)" +
               std::to_string(kNow - 20) + R"(,"completed":)" + std::to_string(completed) + "}]}";
    };
    const Case cases[] = {
        {"unbuilt", "{}", "off off off - -", "cost_icon_stars", "open", 1, true},
        {"level 1", depotAt(1, 1), "on off off - -", "cost_icon_money", "upgrade", 999, false},
        {"level 2", depotAt(2, 1), "on on off - -", "cost_icon_petcoins", "upgrade", 30, false},
        {"full", depotAt(3, 1), "on on on - -", nullptr, nullptr, -1, false},
        {"building 2", depotAt(2, 0), "on this off - -", nullptr, "upgrade_speed_up", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player(10, 10, 100, c.purchased);
        Open();
        game::CMapHouseWindow* w = OpenKind(2);
        auto* widget = Widget<game::CMapHouseOutbuildingWidget>(w, "outbuilding_depot");
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->GetItem(), 0);
        const bool upgrading = std::string(c.name) == "building 2";
        EXPECT_EQ(Stars(widget, upgrading ? "green" : "normal"), c.stars);
        EXPECT_EQ(Shown(widget, "green"), upgrading);
        EXPECT_EQ(Shown(widget, "normal"), !upgrading);
        for (const char* icon : {"cost_icon_stars", "cost_icon_petcoins", "cost_icon_money"})
            EXPECT_EQ(Shown(widget, icon), c.price && std::string(c.price) == icon) << icon;
        for (const char* button : {"open", "upgrade", "upgrade_speed_up"})
            EXPECT_EQ(Shown(widget, button), c.button && std::string(c.button) == button) << button;
        // The buy button says what it does: a house not built yet is built.
        if (c.button && std::string(c.button) != "upgrade_speed_up")
            EXPECT_EQ(Text(widget, (std::string(c.button) + "_label").c_str()), Said(c.locked ? L"$5101" : L"$5100"));
        if (c.cost >= 0) {
            EXPECT_EQ(Text(widget, "cost_value"), std::to_wstring(c.cost));
        }
        EXPECT_EQ(Shown(widget, "full_upgrade"), c.price == nullptr && !upgrading);
        EXPECT_EQ(Shown(widget, "locked_icon"), c.locked);
        EXPECT_EQ(Shown(widget, "icon"), !c.locked);
        if (upgrading) {
            // Level 2 takes 120 s, 20 s are gone.
            EXPECT_EQ(Text(widget, "cost_speed_up"), std::to_wstring(profile->GetSkipTimePrice(100)));
            EXPECT_NE(Text(widget, "upgrade_timer"), L"");
            ASSERT_NE(widget->GetBlinkingStar(), nullptr);
            EXPECT_EQ(widget->GetBlinkingStar()->GetName().Str(), "star2_this");
        } else {
            EXPECT_EQ(widget->GetBlinkingStar(), nullptr);
        }
        window = mwk::misc::CRefHandle<game::CMapWindow>();
        env.top = mwk::core::CAppWindowRef();
    }

    // A first level priced in petcoins: the "upgrade" button, and still it builds.
    depot[0]["petcoins"] = 10;
    Player(10, 10, 100, "{}");
    Open();
    auto* unbuilt = Widget<game::CMapHouseOutbuildingWidget>(OpenKind(2), "outbuilding_depot");
    ASSERT_NE(unbuilt, nullptr);
    EXPECT_TRUE(Shown(unbuilt, "upgrade"));
    EXPECT_FALSE(Shown(unbuilt, "open"));
    EXPECT_EQ(Text(unbuilt, "upgrade_label"), Said(L"$5101"));
    window = mwk::misc::CRefHandle<game::CMapWindow>();
    env.top = mwk::core::CAppWindowRef();
}

TEST_F(MapHouseWindowTest, RefreshWaitsOverAHundredMillisecondsAndTheStarBlinks) {
    Player(
        10, 10, 100,
        R"({"outbuildings":[{"dict_id":1,"level":1,"created":)" + std::to_string(kNow - 10) + R"(,"completed":0}]})");
    Open();
    game::CMapHouseWindow* w = OpenKind(2);
    auto* widget = Widget<game::CMapHouseOutbuildingWidget>(w, "outbuilding_depot");
    ASSERT_NE(widget, nullptr);
    Frame(120);
    ASSERT_TRUE(Shown(widget, "green"));
    auto* star = dynamic_cast<mwk::gui::CImageWidget*>(widget->GetBlinkingStar());
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->GetName().Str(), "star1_this");

    // The alpha falls by 0.02 a frame, down to 0, then climbs again.
    const float before = widget->GetBlinkAlpha();
    Frame(16);
    EXPECT_NEAR(widget->GetBlinkAlpha(), before - 0.02f, 1e-4);
    EXPECT_EQ(star->GetImage().GetColor().a, static_cast<std::int16_t>(widget->GetBlinkAlpha() * 255.0f));
    for (int i = 0; i < 60; ++i) widget->Update();
    EXPECT_GT(widget->GetBlinkAlpha(), 0.0f);
    EXPECT_LT(widget->GetBlinkAlpha(), 0.5f) << "turned at 0 and climbing";

    // The upgrade is finished behind the widget's back: it shows only after 100 ms more.
    ASSERT_TRUE(profile->FinishOutbuildingUpgrade(0));
    Frame(50);
    EXPECT_TRUE(Shown(widget, "green")) << "50 ms: no refresh yet";
    Frame(60);
    EXPECT_FALSE(Shown(widget, "green"));
    EXPECT_TRUE(Shown(widget, "normal"));
    EXPECT_EQ(Stars(widget, "normal"), "on off off - -");
}

TEST_F(MapHouseWindowTest, ShortagesRecordTheNeedAndOpenTheMatchingDialog) {
    // Petcoins first: the depot's level 1 costs 10 petcoins (and 1 star); 4 petcoins held.
    Player(0, 5, 4);
    Open();
    game::CMapHouseWindow* w = OpenKind(2);
    auto* depot = Widget<game::CMapHouseOutbuildingWidget>(w, "outbuilding_depot");
    ASSERT_NE(depot, nullptr);
    EXPECT_EQ(depot->GetNeedKind(), game::CMapHouseBaseWidget::kNeedNone);
    EXPECT_FALSE(depot->BuyUpgrade(false));
    EXPECT_EQ(depot->GetNeedKind(), 2);
    EXPECT_EQ(depot->GetNeedAmount(), 4) << "the player's petcoins";
    auto* keys = dynamic_cast<game::CNoMoreResourcesDialog*>(w->GetChild());
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetKind(), 2);
    EXPECT_EQ(keys->GetFromStock(), 4);
    EXPECT_EQ(keys->GetAmount(), 6) << "the shortage";
    EXPECT_TRUE(Events().empty());

    // Stars: a level without petcoins, 3 stars, 1 held: the same dialog, for stars.
    dicts["shops"]["outbuildings"][0]["levels"][0]["petcoins"] = 0;
    dicts["shops"]["outbuildings"][0]["levels"][0]["stars"] = 3;
    Player(0, 1, 0);
    w = OpenKind(2);
    depot = Widget<game::CMapHouseOutbuildingWidget>(w, "outbuilding_depot");
    ASSERT_NE(depot, nullptr);
    EXPECT_EQ(Press(Find(depot, "open")), 1);
    EXPECT_EQ(depot->GetNeedKind(), 1);
    EXPECT_EQ(depot->GetNeedAmount(), 2) << "the missing stars";
    auto* stars = dynamic_cast<game::CNoMoreResourcesDialog*>(w->GetChild());
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->GetKind(), 1);
    EXPECT_EQ(stars->GetFromStock(), 1);
    EXPECT_EQ(stars->GetAmount(), 2);

    // Real: with real the level's real price counts; 1 needed, none held.
    EXPECT_FALSE(depot->BuyUpgrade(true));
    EXPECT_EQ(depot->GetNeedKind(), 3);
    EXPECT_EQ(depot->GetNeedAmount(), 1);
    auto* crystals = dynamic_cast<game::CNoMoreResourcesDialog*>(w->GetChild());
    ASSERT_NE(crystals, nullptr);
    EXPECT_EQ(crystals->GetKind(), 3);
    EXPECT_EQ(crystals->GetFromStock(), 0);
    EXPECT_EQ(crystals->GetAmount(), 1);
    EXPECT_TRUE(Events().empty());
}

TEST_F(MapHouseWindowTest, NoMoreStarsWithTooFewGemsSaysSoOverTheHouseWindowWhichStays) {
    dicts["shops"]["outbuildings"][0]["levels"][0]["petcoins"] = 0;
    dicts["shops"]["outbuildings"][0]["levels"][0]["stars"] = 3;
    Player(0, 1, 0);
    Open();
    game::CMapHouseWindow* w = OpenKind(2);
    int closedWith = INT_MIN;
    w->AddCloseHandler([&](int result) { closedWith = result; });
    ASSERT_FALSE(Widget<game::CMapHouseOutbuildingWidget>(w, "outbuilding_depot")->BuyUpgrade(false));
    auto* stars = dynamic_cast<game::CNoMoreResourcesDialog*>(w->GetChild());
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->GetKind(), 1);
    // The price shows with the gem's picture, after the star held that goes with it.
    for (const char* shown : {"currency4", "count4", "stars4_icon", "stars4"})
        EXPECT_TRUE(Shown(stars, shown)) << shown;
    for (const char* hidden : {"keys4_icon", "keys4"}) EXPECT_FALSE(Shown(stars, hidden)) << hidden;
    EXPECT_EQ(Text(stars, "stars4"), L"1");
    const int price = stars->GetBill().real;
    EXPECT_EQ(price, profile->GetExchangePrice(1, 2));
    EXPECT_EQ(Text(stars, "count4"), std::to_wstring(price));
    // "buy" with no gems: the not-enough-gems window says so over the house window, which
    // stays, and it can be left by its own close button.
    ASSERT_GT(price, 0);
    auto* buy = Find(stars, "buy4");
    ASSERT_NE(buy, nullptr);
    Press(buy);
    Frames(3);
    auto* gems = dynamic_cast<game::CNoMoreResourcesDialog*>(w->GetChild());
    ASSERT_NE(gems, nullptr) << "nothing told the player why nothing was bought";
    EXPECT_EQ(gems->GetKind(), 3);
    EXPECT_EQ(gems->GetAmount(), price);
    EXPECT_EQ(closedWith, INT_MIN) << "the house window stays";
    EXPECT_EQ(window->GetChild(), w);
    auto* close = Find(gems, "button_close");
    ASSERT_NE(close, nullptr);
    Press(close);
    Frames(3);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_EQ(window->GetChild(), w);
    w->AddFlags(WF_REMOVE);
    Frames(3);

    // "add_stars", then the player goes to play for stars (result 1): the window closes.
    w = OpenKind(2);
    closedWith = INT_MIN;
    w->AddCloseHandler([&](int result) { closedWith = result; });
    auto* add = Find(w, "add_stars");
    ASSERT_NE(add, nullptr);
    Press(add);
    auto* earn = dynamic_cast<game::CNoMoreStarsWindow*>(w->GetChild());
    ASSERT_NE(earn, nullptr);
    EXPECT_EQ(earn->GetMissingStars(), 0);
    earn->SetResult(1);
    earn->AddFlags(WF_REMOVE);
    Frames(3);
    EXPECT_EQ(closedWith, 0);
    EXPECT_EQ(window->GetChild(), nullptr);
}

TEST_F(MapHouseWindowTest, BuyResourcesAndSpeedUpGoThroughTheProfileOperations) {
    Player(0, 10, 100);
    Open();
    game::CMapHouseWindow* w = OpenKind(2);
    auto* depot = Widget<game::CMapHouseOutbuildingWidget>(w, "outbuilding_depot");
    ASSERT_NE(depot, nullptr);
    EXPECT_EQ(Press(Find(depot, "upgrade")), 1);
    EXPECT_EQ(Count(105), 1);
    EXPECT_TRUE(profile->GetShopStates().outbuildings[0].unfinished);
    EXPECT_TRUE(Shown(depot, "green"));

    // Speed-up with no real: the need is the skip price, as crystals.
    now += 10;
    depot->SpeedUp();
    EXPECT_EQ(depot->GetNeedKind(), 3);
    EXPECT_EQ(depot->GetNeedAmount(), profile->GetSkipTimePrice(50));
    EXPECT_EQ(Count(109), 0);
    ASSERT_NE(dynamic_cast<game::CNoMoreResourcesDialog*>(w->GetChild()), nullptr);

    // With real: event 109 and nothing left to wait.
    profile->AddReal(5);
    depot->SpeedUp();
    EXPECT_EQ(Count(109), 1);
    EXPECT_EQ(profile->GetOutbuildingUpgradeTimeLeft(0), 0);

    // The well has no level to buy: nothing starts, and nothing is missing.
    auto* well = Widget<game::CMapHouseOutbuildingWidget>(w, "outbuilding_well");
    ASSERT_NE(well, nullptr);
    const std::size_t before = Events().size();
    EXPECT_FALSE(well->OnResourcesBought(2, 1000, 0));
    EXPECT_EQ(well->GetNeedKind(), game::CMapHouseBaseWidget::kNeedNone);
    EXPECT_EQ(Events().size(), before);

    // The garage refuses while its item upgrades and records no need.
    game::CMapHouseWindow* garage = OpenKind(4, 0);
    auto* car = Widget<game::CMapHouseTransportWidget>(garage, "garage_car");
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->OnResourcesBought(2, 0, 0));
    EXPECT_EQ(Count(105), 2);
    EXPECT_FALSE(car->OnResourcesBought(2, 0, 0)) << "running";
    EXPECT_FALSE(car->OnResourcesBought(2, 1000, 0));
    EXPECT_EQ(car->GetNeedKind(), game::CMapHouseBaseWidget::kNeedNone);
}

TEST_F(MapHouseWindowTest, ChainAlarmsAndCountPads) {
    // Productions 0 and 1 unbuilt: the second shows "$532"; the first its price.
    dicts["shops"]["productions"][1]["levels"][0]["count"] = 1;
    dicts["shops"]["productions"][0]["input"] = Json::Value(Json::arrayValue);
    dicts["shops"]["productions"][0]["input"].append(1);
    dicts["shops"]["productions"][0]["levels"][1]["count"] = 3;
    dicts["shops"]["productions"][0]["levels"][0]["count"] = 2;
    Player(0, 10, 100, R"({"productions":[{"dict_id":1,"level":1,"created":1,"completed":1}]})");
    Open();
    auto* chain = dynamic_cast<game::CMapHouseProcessWindow*>(OpenKind(1));
    ASSERT_NE(chain, nullptr);
    EXPECT_FALSE(Shown(chain, "arrow"));
    chain->AddFlags(WF_REMOVE);
    Frames(2);

    Player(0, 10, 100);
    auto* w = dynamic_cast<game::CMapHouseProcessWindow*>(OpenKind(0));
    ASSERT_NE(w, nullptr);
    game::CMapHouseProcessWidget* second = w->GetHouse(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetShownAlarm(), 2);
    EXPECT_TRUE(Shown(second, "red"));
    EXPECT_EQ(Text(second, "alarm_description"), L"$532");
    EXPECT_EQ(w->GetHouse(0)->GetShownAlarm(), -1);
    EXPECT_TRUE(Shown(w->GetHouse(0), "normal"));

    // Production 0 at level 1 (count 2) with level 2 counting 3: the pads show level 1's count.
    Player(0, 10, 100, R"({"productions":[{"dict_id":1,"level":1,"created":1,"completed":1}]})");
    w = dynamic_cast<game::CMapHouseProcessWindow*>(OpenKind(0));
    game::CMapHouseProcessWidget* first = w->GetHouse(0);
    EXPECT_TRUE(Shown(first, "product1"));
    EXPECT_TRUE(Shown(first, "pad_in1_1"));
    EXPECT_EQ(Text(first, "in_count1_1"), L"2");
    EXPECT_EQ(Text(first, "out_count1"), L"2");
    // Production 1's next level counts 1: every pad is hidden.
    for (const char* pad : {"pad_in1_1", "pad_out1", "in_count1_1", "out_count1", "pad_in2_1", "out_count2"})
        EXPECT_FALSE(Shown(w->GetHouse(1), pad)) << pad;

    // While production 0 upgrades, every upgradable house of the chain shows "$531".
    ASSERT_TRUE(profile->StartProductionUpgrade(0));
    Frame(120);
    EXPECT_TRUE(Shown(first, "green"));
    for (int n : {1, 2}) {
        EXPECT_EQ(w->GetHouse(n)->GetShownAlarm(), 1) << n;
        EXPECT_EQ(Text(w->GetHouse(n), "alarm_description"), L"$531") << n;
    }
    // Half of level 2's 120 s gone: the bar is half full.
    now += 60;
    Frame(120);
    auto* bar = dynamic_cast<mwk::gui::CProgressBarWidget*>(Find(Find(first, "green"), "upgrade_progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->GetProgress(), 0.5f, 0.01f);
}

TEST_F(MapHouseWindowTest, ArrowPointsAtTheChosenUpgradeButton) {
    Player(0, 10, 100);
    Open();
    auto* chain = dynamic_cast<game::CMapHouseProcessWindow*>(OpenKind(1, 2));
    ASSERT_NE(chain, nullptr);
    mwk::gui::CWidget* arrow = Find(chain, "arrow");
    mwk::gui::CWidget* house = Find(chain, "house_3");
    ASSERT_TRUE(arrow && house);
    mwk::gui::CWidget* button = Find(house, "upgrade");
    ASSERT_NE(button, nullptr);
    mwk::misc::CPoint2f at, origin;
    button->GetAbsolutePos(at, true);
    chain->GetAbsolutePos(origin, true);
    EXPECT_FLOAT_EQ(arrow->GetPos().X, at.X - origin.X + button->GetActualSize().width * 0.5f);
    // Its tip just above the button, a hundredth of the screen's height clear of it: the caption
    // stays whole.
    EXPECT_FLOAT_EQ(arrow->GetPos().Y + arrow->GetActualSize().height,
                    at.Y - origin.Y - static_cast<float>(game::GetScreenSizes().screenHeight) * 0.01f);
    EXPECT_TRUE(Shown(chain, "arrow"));
    EXPECT_FALSE(game::CTutorialManager::GetInstance()->HasShownTip()) << "chain 1 has no tips";
    Frames(3);
    EXPECT_FALSE(game::CTutorialManager::GetInstance()->HasShownTip());

    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        game::CMapHouseWindow* w = OpenKind(2, which);
        auto* target = Find(w, which == 0 ? "outbuilding_depot" : "outbuilding_well");
        EXPECT_EQ(dynamic_cast<game::CMapHouseOutbuildingWidget*>(target)->GetItem(), which);
        mwk::gui::CWidget* b = Find(target, "upgrade");
        b->GetAbsolutePos(at, true);
        w->GetAbsolutePos(origin, true);
        EXPECT_FLOAT_EQ(Find(w, "arrow")->GetPos().X, at.X - origin.X + b->GetActualSize().width * 0.5f);
        game::CMapHouseWindow* g = OpenKind(4, which);
        EXPECT_EQ(Widget<game::CMapHouseTransportWidget>(g, which == 0 ? "garage_car" : "garage_airplane")->GetItem(),
                  which);
        EXPECT_TRUE(Shown(g, "arrow"));
        g->OnMouseUp(mwk::gui::CPoint2i{1, 1}, 0, 0, 0);
        EXPECT_FALSE(Shown(g, "arrow")) << "gone at the first release";
    }
}

// The airplane upgrading: the car cannot be upgraded meanwhile and shows its alarm where its
// button stands. The arrow sent to the car points at the car, clear of the alarm's words.
TEST_F(MapHouseWindowTest, ArrowSentToAnItemShowingItsAlarmLeavesTheAlarmClear) {
    Player(0, 10, 100,
           R"({"transports":[{"dict_id":2,"level":1,"created":)" + std::to_string(kNow - 10) + R"(,"completed":0}]})");
    Open();
    game::CMapHouseWindow* garage = OpenKind(4, 0);
    ASSERT_NE(garage, nullptr);
    Frame(120);
    auto* car = Widget<game::CMapHouseTransportWidget>(garage, "garage_car");
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(Shown(car, "red")) << "the car shows its alarm while the airplane upgrades";
    mwk::gui::CWidget* alarm = Find(car, "alarm_description");
    mwk::gui::CWidget* arrow = Find(garage, "arrow");
    ASSERT_TRUE(alarm && arrow);
    ASSERT_TRUE(Shown(garage, "arrow"));
    mwk::misc::CPoint2f at, origin, carAt;
    alarm->GetAbsolutePos(at, true);
    garage->GetAbsolutePos(origin, true);
    car->GetAbsolutePos(carAt, true);
    const float left = at.X - origin.X, top = at.Y - origin.Y, right = left + alarm->GetActualSize().width,
                bottom = top + alarm->GetActualSize().height;
    const mwk::misc::CPoint2f tip{arrow->GetPos().X, arrow->GetPos().Y + arrow->GetActualSize().height};
    const bool overlaps = arrow->GetPos().X < right && arrow->GetPos().X + arrow->GetActualSize().width > left &&
                          arrow->GetPos().Y < bottom && tip.Y > top;
    EXPECT_FALSE(overlaps) << "arrow at " << arrow->GetPos().X << "," << arrow->GetPos().Y << ", alarm " << left << ","
                           << top << " to " << right << "," << bottom;
    EXPECT_FLOAT_EQ(tip.X, carAt.X - origin.X + car->GetActualSize().width * 0.5f) << "it points at the car";
}

TEST_F(MapHouseWindowTest, PetWindowHasTwoPagesOfThreeCells) {
    Player(0, 10, 100);
    Open();
    auto* w = dynamic_cast<game::CMapHouseProductionPetWindow*>(OpenKind(5, 1));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetPageCount(), 2);
    EXPECT_FALSE(Shown(w, "arrow"));
    std::vector<std::string> cells[2];
    for (int page = 1; page <= 2; ++page) {
        mwk::gui::CWidget* p = Find(w, ("window_" + std::to_string(page)).c_str());
        ASSERT_NE(p, nullptr);
        auto* table = dynamic_cast<game::CTableExtWidget*>(Find(p, "table_pets"));
        ASSERT_NE(table, nullptr);
        for (const auto& cell : table->GetCells()) {
            auto* house = dynamic_cast<game::CMapHouseBaseWidget*>(cell.Get());
            ASSERT_NE(house, nullptr);
            cells[page - 1].push_back(house->GetLayoutName() + ":" + std::to_string(house->GetItem()));
        }
    }
    EXPECT_EQ(cells[0],
              (std::vector<std::string>{"map_house_prodpet:0", "map_house_prodpet:1", "map_house_prodpet:2"}));
    EXPECT_EQ(cells[1], (std::vector<std::string>{"map_house_prodpet:3", "pet_unknown1:-1", "pet_unknown1:-1"}));
    // Pet 0 is priced in petcoins.
    auto* pet = dynamic_cast<game::CMapHouseProductionPetWidget*>(
            dynamic_cast<game::CTableExtWidget*>(Find(Find(w, "window_1"), "table_pets"))->GetCells().front().Get());
    EXPECT_TRUE(Shown(pet, "cost_icon_petcoins"));
    EXPECT_EQ(Text(pet, "cost_value"), L"10");
}

TEST_F(MapHouseWindowTest, FirstChainTipsFollowThePlayer) {
    Player(10, 10, 100);
    Open();
    // The fixture's tutorial is done; the first chain's steps from the third on start again.
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    for (const char* step : {"powder_production_buy", "powder_production_speed_up", "user_close_powder_window",
                             "powder_production_map"})
        tutorial->GetStep(step)->SetDone(false);
    auto* w = dynamic_cast<game::CMapHouseProcessWindow*>(OpenKind(0, 0));
    ASSERT_NE(w, nullptr);
    Frame();
    // Tip 3 ("powder_production_buy") is up (its close button closes the window all the same:
    // mapprogress_test.cpp).
    ASSERT_TRUE(tutorial->IsTipShown("powder_production_buy"));
    EXPECT_FALSE(Shown(w, "arrow"));
    // Info is not taken while the tip shows; building house 1 is, and completes tip 3.
    game::CMapHouseProcessWidget* first = w->GetHouse(0);
    Press(Find(first, "info"));
    EXPECT_FALSE(first->IsInfoShown());
    Press(Find(first, "upgrade"));
    EXPECT_TRUE(tutorial->GetStep("powder_production_buy")->IsDone());
    EXPECT_TRUE(profile->GetShopStates().productions[0].unfinished);

    // Tip 4 (speed-up) shows modal; the speed-up completes it.
    Frame();
    ASSERT_TRUE(tutorial->IsTipShown("powder_production_speed_up"));
    Press(Find(first, "upgrade_speed_up"));
    EXPECT_TRUE(tutorial->GetStep("powder_production_speed_up")->IsDone());
    EXPECT_EQ(profile->GetProductionUpgradeTimeLeft(0), 0);

    // Tip 5 points at the close button; closing completes it and "powder_production_map".
    Frame();
    ASSERT_TRUE(tutorial->IsTipShown("user_close_powder_window"));
    Press(Find(w, "button_close"));
    EXPECT_TRUE(tutorial->GetStep("user_close_powder_window")->IsDone());
    EXPECT_TRUE(tutorial->GetStep("powder_production_map")->IsDone());
    EXPECT_NE(w->GetFlags() & WF_REMOVE, 0u);
    EXPECT_FALSE(tutorial->HasShownTip());
}

TEST_F(MapHouseWindowTest, WindowButtonsLeadToTheShopsAndSearchingStarsAsksTheMap) {
    Player(0, 0, 0);
    Open();
    game::CMapHouseWindow* w = OpenKind(4);
    Press(Find(w, "add_real"));
    auto* billing = dynamic_cast<game::CMapBillingWindow*>(w->GetChild());
    ASSERT_NE(billing, nullptr) << "the shop for crystals";
    billing->Close();
    Frame();
    ASSERT_EQ(w->GetChild(), nullptr);
    Press(Find(w, "add_petcoins"));
    auto* shop = dynamic_cast<game::CMapMiniBillingWindow*>(w->GetChild());
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->GetMode(), game::CMapMiniBillingWindow::kKeys);

    // "search_stars" from a shortage dialog: the window goes and the map is asked for its
    // stars tip, which with no mission to replay completes the step.
    game::TutorialStep* stars = game::CTutorialManager::GetInstance()->GetStep("get_stars");
    stars->SetDone(false);
    EXPECT_EQ(w->OnEvent("search_stars", nullptr), 1);
    EXPECT_NE(w->GetFlags() & WF_REMOVE, 0u);
    EXPECT_TRUE(stars->IsDone());
}

TEST_F(MapHouseWindowTest, WillBeWindowShowsTheHouseAndAnyPressClosesIt) {
    Player(0, 0, 0);
    Open();
    game::CMapHouseWillBeWindow* w = game::CMapHouseWillBeWindow::Show(window.Get(), 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(window->GetChild(), w);
    EXPECT_EQ(w->GetHouse(), 3);
    EXPECT_EQ(Text(w, "title"), game::CGameConstants::GetInstance().GetMapHouseConfig(3).name);
    EXPECT_EQ(game::CMapHouseWillBeWindow::Show(nullptr, 3), nullptr);
    Press(Find(w, "button_close"));
    EXPECT_NE(w->GetFlags() & WF_REMOVE, 0u);
}

}  // namespace
