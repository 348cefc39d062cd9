// A player's progress on the world map with the tutorial on: the shipped map, content and
// tutorial, a fresh account on the local game server, presses through the GUI root at the
// points a player sees, the test clock driving every frame.
#include "src/game/map/mapwindow.h"

#include "dm_test_support.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"
#include "qe/level.h"
#include "qe/scene.h"
#include "level_fixture.h"
#include "screen_world.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/liveformat.h"
#include "engine/gui/imagewidget.h"
#include "engine/core/textconv.h"
#include "src/game/app/screens.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tournamentwindows.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapview.h"
#include "src/game/map/questwindows.h"
#include "src/game/server/accountstate.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/downloaddialog.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/shortagedialogs.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using level_test::LevelWorld;

class MapProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        // The profile's clock (upgrade times, lives) follows the test clock from here on.
        const long long start = static_cast<long long>(std::time(nullptr));
        const std::uint64_t startUs = world.Clock().nowUs();
        compat::ManualClock* clock = &world.Clock();
        game::CNetworkProfile::SetLocalTimeSource(
            [=] { return start + static_cast<long long>((clock->nowUs() - startUs) / 1000000u); });
    }
    void TearDown() override { game::CNetworkProfile::SetLocalTimeSource(nullptr); }

    game::CNetworkProfile& profile() { return world.Profile(); }
    game::CTutorialManager& tutorial() { return *game::CTutorialManager::GetInstance(); }
    game::CMapWindow* map() { return dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get()); }
    bool done(const char* step) { return tutorial().GetStep(step)->IsDone(); }

    // Levels won on the server as the end of a played level reports them: the levels' own
    // play is the level tests' and the scripted player's road; here the map's comes after.
    void Won(int mission, int petcoins = 0) {
        ASSERT_TRUE(profile().CompleteMissionLevel(mission, 1, true, petcoins, {}));
        ASSERT_TRUE(world.PumpUntil([&] { return !profile().HasPendingEvents(); }));
    }

    void OpenMap() {
        game::CScreens::GetInstance().ShowMapWindow(false);
        world.Frames(3);
        ASSERT_NE(map(), nullptr);
    }

    // Frames until `state`, closing as they come the windows the map opens by itself (the daily
    // bonus, offers, notices, quest givers, the sample server's finished tournament), as a
    // player closes them.
    bool Until(const std::function<bool()>& state) {
        return world.PumpUntil([&] {
            CloseWhatTheMapOpens();
            return state();
        });
    }
    void CloseWhatTheMapOpens() {
        {
            if (game::CMapWindow* m = map()) {
                auto* w = dynamic_cast<game::CWindow*>(m->GetChildWindow().Get());
                if (dynamic_cast<game::CMapDailyBonusWindow*>(w) || dynamic_cast<game::CMapActionWindow*>(w) ||
                    dynamic_cast<game::CMapDiscountWindow*>(w) || dynamic_cast<game::CMapNotificationWindow*>(w) ||
                    dynamic_cast<game::CTournamentEndWindow*>(w) || dynamic_cast<game::QuestDialog*>(w) ||
                    dynamic_cast<game::CQuestWindow*>(w) || dynamic_cast<game::CMapCongratulationWindow*>(w) ||
                    dynamic_cast<game::CTournamentSimpleWindow*>(w))
                    w->Close();
            }
        }
    }

    // What the map's notices say, as they come (each closed as a player closes it), until the
    // map is idle with none left.
    struct Notice {
        std::wstring text;
        std::string picture;
    };
    std::vector<Notice> Notices() {
        std::vector<Notice> seen;
        world.PumpUntil([&] {
            if (auto* notice = Child<game::CMapNotificationWindow>(map())) {
                auto* info = dynamic_cast<mwk::gui::CLabelWidget*>(notice->GetChildWidget("info"));
                seen.push_back({info ? info->GetText() : L"<no info>", notice->GetPicture().Str()});
                notice->Close();
                return false;
            }
            CloseWhatTheMapOpens();
            return !map()->GetChildWindow() && !profile().HasPendingEvents() &&
                   game::CNotificationManager::GetInstance()->GetCount() == 0;
        });
        return seen;
    }

    // The tip window on screen for `step`, once it is there.
    game::CWindow* TipWindow(const char* step) {
        game::CWindow* found = nullptr;
        Until([&] {
            const game::CTutorialTip::Handle& tip = tutorial().GetShownTip();
            if (!tip || !tutorial().IsTipShown(step)) return false;
            found = dynamic_cast<game::CTipWindow*>(tip->GetTipView());
            return found != nullptr;
        });
        return found;
    }

    // A click at a point of the GUI as a person makes it: the left button's press and release
    // reach the GUI root as the window's messages (which also feed the tap gesture), at the
    // window point that the root maps to `p`; then a frame.
    void TapAt(mwk::misc::CPoint2f p) {
        auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
        ASSERT_NE(gui, nullptr);
        const mwk::gui::CPoint2i origin = gui->ScreenToGui({0, 0}), far = gui->ScreenToGui({1000, 1000});
        ASSERT_NE(far.x, origin.x);
        ASSERT_NE(far.y, origin.y);
        const float sx = static_cast<float>(far.x - origin.x) / 1000.0f;
        const float sy = static_cast<float>(far.y - origin.y) / 1000.0f;
        const auto x = static_cast<std::uint32_t>(std::lround((p.X - static_cast<float>(origin.x)) / sx));
        const auto y = static_cast<std::uint32_t>(std::lround((p.Y - static_cast<float>(origin.y)) / sy));
        const auto at = static_cast<LPARAM>((y << 16) | (x & 0xFFFFu));
        level_test::WaitUntilStanding(world);
        gui->OnWindowMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at);
        gui->OnWindowMessage(nullptr, WM_LBUTTONUP, 0, at);
        world.Frame();
    }
    void Press(mwk::gui::CBaseWidget* widget) {
        ASSERT_NE(widget, nullptr);
        mwk::misc::CPoint2f at;
        widget->GetAbsolutePos(at, true);
        const auto& size = widget->GetActualSize();
        TapAt({at.X + size.width / 2, at.Y + size.height / 2});
    }
    // A tip window is tapped away once its 500 ms guard has passed.
    void TapAway(game::CWindow* tip) {
        ASSERT_NE(tip, nullptr);
        world.Frames(40);
        Press(tip);
    }

    // What is over the map, for messages.
    std::string Over() {
        game::CMapWindow* m = map();
        auto* child = m ? dynamic_cast<mwk::gui::CBaseWidget*>(m->GetChildWindow().Get()) : nullptr;
        std::string out = child ? child->GetName().Str() : std::string("nothing");
        if (const game::CTutorialTip::Handle& tip = tutorial().GetShownTip()) out += std::string(", tip ") + tip->GetName();
        return out + ", last mission tap " + std::to_string(m ? m->GetLastMissionTap() : -1) + ", last house tap " +
               std::to_string(m ? m->GetLastHouseTap() : -1);
    }

    template <class T>
    T* Child(game::CWindow* parent) {
        return parent ? dynamic_cast<T*>(parent->GetChildWindow().Get()) : nullptr;
    }

    game::CMapHouseProcessWindow* OpenPowderChain();
    game::CMapHouseProcessWindow* BuyPowderHouse();

    LevelWorld world;
    level_test::StandInCreators creators;
};

// After level (1, 1) the map's first tips are tip windows the player taps away: "well done",
// then the map's description on its two pages with the arrow on mission 1, then the tip
// with its arrow on mission 2, whose tap starts the level.
TEST_F(MapProgressTest, TheFirstMapTipsAreTappedAwayAndLeadToMissionTwo) {
    Won(1);
    OpenMap();
    game::CWindow* first = TipWindow("finish_first_level");
    ASSERT_NE(first, nullptr) << "no tip window to tap away after level (1, 1)";
    TapAway(first);
    EXPECT_TRUE(done("finish_first_level"));

    game::CWindow* description = TipWindow("description1_map");
    ASSERT_NE(description, nullptr) << "the map's description never came";
    EXPECT_TRUE(map()->IsArrowShown()) << "the arrow points at mission 1";
    TapAway(description);
    EXPECT_TRUE(done("description1_map"));
    EXPECT_EQ(map()->GetChildWindow().Get(), static_cast<mwk::core::IAppWindow*>(description))
        << "its second page stays up";
    Press(description);
    EXPECT_TRUE(done("description2_map"));

    ASSERT_TRUE(Until([&] { return tutorial().IsTipShown("second_level"); })) << "no tip at mission 2";
    auto* view = dynamic_cast<game::CTipWidget*>(tutorial().GetShownTip()->GetTipView());
    ASSERT_NE(view, nullptr);
    mwk::gui::CWidget* arrow = game::GetChildWidget(view, "arrow");
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->GetFlags() & mwk::gui::WF_HIDDEN, 0u) << "the tip's arrow shows mission 2";

    TapAt(map()->GetMapView()->GetMissionPosition(2));
    ASSERT_TRUE(Until([&] { return Child<game::CGameWindow>(map()) != nullptr; })) << "the tap on mission 2 started nothing: " << Over();
}

// Event 112 (an upgrade finished) for production `item` reached the server.
bool FinishSent(LevelWorld& world, int item) {
    const game::ShopItem& record = world.Profile().GetShops().productions[item];
    for (const Json::Value& command : world.Server().Commands())
        for (const Json::Value& event : command["data"]["list"])
            if (event["cmd"].asInt() == 112 && event["data"]["dict_id"].asInt() == record.id &&
                event["data"]["building_type"].asInt() == record.building_type)
                return true;
    return false;
}

// Mission 2 won, and the map's powder tip up; its tap on the powder house opens the first
// production chain, whose first two tips are tapped away: the buy tip is shown.
game::CMapHouseProcessWindow* MapProgressTest::OpenPowderChain() {
    Won(1);
    Won(2);
    OpenMap();
    if (!Until([&] { return tutorial().IsTipShown("powder_production_map"); })) {
        ADD_FAILURE() << "no powder tip after mission 2: " << Over();
        return nullptr;
    }
    TapAt(map()->GetMapView()->GetHousePosition(1));
    game::CMapHouseProcessWindow* chain = nullptr;
    Until([&] { return (chain = Child<game::CMapHouseProcessWindow>(map())) != nullptr; });
    if (!chain) {
        ADD_FAILURE() << "the tap on the powder house opened nothing: " << Over();
        return nullptr;
    }
    TapAway(TipWindow("powder_production_inside1"));
    TapAway(TipWindow("powder_production_inside2"));
    if (!Until([&] { return tutorial().IsTipShown("powder_production_buy"); })) {
        ADD_FAILURE() << "no buy tip: " << Over();
        return nullptr;
    }
    return chain;
}

// The powder chain's buy tip answered: the house is being built and the speed-up tip is up.
game::CMapHouseProcessWindow* MapProgressTest::BuyPowderHouse() {
    game::CMapHouseProcessWindow* chain = OpenPowderChain();
    game::CMapHouseProcessWidget* powder = chain ? chain->GetHouse(0) : nullptr;
    if (!powder) {
        if (chain) ADD_FAILURE() << "the chain has no powder house";
        return nullptr;
    }
    Press(powder->GetChildWidget("upgrade"));
    if (!profile().GetShopStates().productions[0].unfinished) {
        ADD_FAILURE() << "the powder house is not being built: " << Over();
        return nullptr;
    }
    if (!Until([&] { return tutorial().IsTipShown("powder_production_speed_up"); })) {
        ADD_FAILURE() << "no speed-up tip: " << Over();
        return nullptr;
    }
    return chain;
}

// After mission 2 the map points at the powder house: its tap opens the first production
// chain, whose tips lead through building it with what the first levels gave (no key picked
// up, no crystal); the player waits it out rather than finishing it at once. Back on the map
// the finished house is level 1 there, in its window and on the server (event 112).
TEST_F(MapProgressTest, ThePowderHouseIsBuiltThroughItsTipsAndFinishesOnTheMapAndTheServer) {
    game::CMapHouseProcessWindow* chain = BuyPowderHouse();
    ASSERT_NE(chain, nullptr);
    const game::ShopState& state = profile().GetShopStates().productions[0];
    EXPECT_EQ(profile().GetSkipTimePrice(profile().GetProductionUpgradeTimeLeft(0)), 0)
        << "the speed-up the tip asks for costs what a new player has not got";
    // Waited out on the clock: a second a frame.
    for (int i = 0; i < 120 && state.level == 0; ++i) world.Frame(1000);
    EXPECT_EQ(state.level, 1) << "the finished upgrade was never applied in the house window";
    ASSERT_TRUE(Until([&] { return tutorial().IsTipShown("user_close_powder_window"); })) << Over();
    Press(chain->GetChildWidget("button_close"));
    ASSERT_TRUE(Until([&] { return !map()->GetChildWindow() && !profile().HasPendingEvents(); })) << Over();

    EXPECT_EQ(state.level, 1) << "the finished house is not level 1 on the map";
    EXPECT_EQ(state.target_level, 1);
    EXPECT_FALSE(state.unfinished);
    EXPECT_TRUE(FinishSent(world, 0)) << "the server never heard it finished";
    int elapsed = 0, total = 0;
    EXPECT_FALSE(game::IsHouseUpgrading(0, &elapsed, &total)) << "the map's house still shows its progress bar";
    auto* again = dynamic_cast<game::CMapHouseProcessWindow*>(game::CMapHouseWindow::Open(map(), 0, -1));
    ASSERT_NE(again, nullptr);
    world.Frames(8);
    mwk::gui::CWidget* green = game::GetChildWidget(again->GetHouse(0), "green");
    EXPECT_TRUE(!green || (green->GetFlags() & mwk::gui::WF_HIDDEN)) << "the house window still shows it upgrading";
    again->Close();
    world.Frames(2);
    ASSERT_TRUE(profile().RequestProfile());
    ASSERT_TRUE(world.PumpUntil([&] { return !profile().HasPendingRequests(); }));
    EXPECT_EQ(profile().GetShopStates().productions[0].level, 1) << "the server's account";
    EXPECT_FALSE(profile().GetShopStates().productions[0].unfinished) << "the server's account";
}

// The speed-up tip's free speed-up finishes the powder house at once; the close tip that
// follows is answered by the window's close button on its first press, and the house is
// level 1 on the map.
TEST_F(MapProgressTest, ThePowderHouseSpedUpAtItsTipClosesOnTheFirstPressOfClose) {
    game::CMapHouseProcessWindow* chain = BuyPowderHouse();
    ASSERT_NE(chain, nullptr);
    game::CMapHouseProcessWidget* powder = chain->GetHouse(0);
    const game::ShopState& state = profile().GetShopStates().productions[0];
    Press(powder->GetChildWidget("upgrade_speed_up"));
    EXPECT_TRUE(done("powder_production_speed_up"));
    ASSERT_TRUE(Until([&] { return tutorial().IsTipShown("user_close_powder_window"); })) << Over();
    world.Frames(8);
    EXPECT_EQ(chain->GetChildWindow().Get(), nullptr) << "a window over the chain takes the close tip's presses";
    Press(chain->GetChildWidget("button_close"));
    world.Frames(2);
    EXPECT_EQ(map()->GetChildWindow().Get(), nullptr) << "the close button did nothing: " << Over();
    EXPECT_TRUE(done("user_close_powder_window"));
    ASSERT_TRUE(Until([&] { return !map()->GetChildWindow() && !profile().HasPendingEvents(); })) << Over();
    EXPECT_EQ(state.level, 1) << "the sped-up house is not level 1 on the map";
    EXPECT_FALSE(state.unfinished);
    EXPECT_TRUE(FinishSent(world, 0)) << "the server never heard it finished";
}

// What a label reads for `seconds` left of an upgrade under two minutes long: minutes and
// seconds with the shipped units.
std::wstring MinutesAndSeconds(int seconds) {
    return std::to_wstring(seconds / 60) + L"m " + std::to_wstring(seconds % 60) + L"s";
}

std::wstring LabelText(mwk::gui::CBaseWidget* in, const char* name) {
    auto* label = in ? dynamic_cast<mwk::gui::CLabelWidget*>(in->FindChild(std::string_view(name), true).Get()) : nullptr;
    return label ? label->GetText() : L"<no label " + std::wstring(name, name + std::strlen(name)) + L">";
}

// The powder house built (sped up at its tip), its level 2 takes two minutes: the house window
// and the label over the house on the map read minutes and seconds as they count down.
TEST_F(MapProgressTest, ATwoMinuteUpgradeReadsMinutesInTheHouseWindowAndOverTheHouse) {
    game::CMapHouseProcessWindow* chain = BuyPowderHouse();
    ASSERT_NE(chain, nullptr);
    Press(chain->GetHouse(0)->GetChildWidget("upgrade_speed_up"));
    ASSERT_TRUE(Until([&] { return tutorial().IsTipShown("user_close_powder_window"); })) << Over();
    world.Frames(8);
    Press(chain->GetChildWidget("button_close"));
    ASSERT_TRUE(Until([&] { return !map()->GetChildWindow() && !profile().HasPendingEvents(); })) << Over();
    ASSERT_EQ(profile().GetShopStates().productions[0].level, 1);
    ASSERT_EQ(profile().GetShops().productions[0].levels[1].create_time, 120) << "the shipped level 2 of the house";

    // The map's next tip points at mission 3 and holds the rest of the map: its road is the
    // tests above; here the player comes back to the house.
    tutorial().GetStep("user_select_third_level")->SetDone(true);
    if (const game::CTutorialTip::Handle tip = tutorial().GetShownTip()) tip->Hide();
    world.Frames(2);
    // The stars and keys level 2 asks for, as the next missions would give them.
    profile().AddStars(profile().GetShops().productions[0].levels[1].stars);
    profile().AddPetcoins(profile().GetShops().productions[0].levels[1].petcoins);
    auto* window = dynamic_cast<game::CMapHouseProcessWindow*>(game::CMapHouseWindow::Open(map(), 0, -1));
    ASSERT_NE(window, nullptr);
    world.Frames(8);
    Press(window->GetHouse(0)->GetChildWidget("upgrade"));
    ASSERT_TRUE(profile().GetShopStates().productions[0].unfinished) << "level 2 did not start: " << Over();
    // The house widget refreshes a little after a change: the label may lag the clock by a second.
    const auto reads = [&](const std::function<std::wstring()>& label, const char* where) {
        world.Frames(10);
        const std::wstring text = label();
        const int left = profile().GetProductionUpgradeTimeLeft(0);
        EXPECT_TRUE(text == MinutesAndSeconds(left) || text == MinutesAndSeconds(left + 1))
            << where << " reads \"" << std::string(text.begin(), text.end()) << "\" with " << left << " s left";
    };
    world.Frames(10);
    const std::wstring first = LabelText(window->GetHouse(0), "upgrade_timer");
    EXPECT_TRUE(first == L"2m 0s" || first == L"1m 59s") << std::string(first.begin(), first.end());
    for (int i = 0; i < 13; ++i) world.Frame(1000);
    reads([&] { return LabelText(window->GetHouse(0), "upgrade_timer"); }, "the house window 13 s later");

    window->Close();
    ASSERT_TRUE(Until([&] { return !map()->GetChildWindow(); })) << Over();
    mwk::gui::CBaseWidget* bar = map()->FindChild(std::string_view("progressbar_house_1"), false).Get();
    ASSERT_NE(bar, nullptr);
    reads([&] { return LabelText(bar, "time"); }, "the map's label over the house");
    EXPECT_EQ(bar->GetFlags() & mwk::gui::WF_HIDDEN, 0u) << "no bar over the upgrading house";
}

std::string Narrow(const std::wstring& text) { return mwk::core::WideToUtf8(text); }

// Each level won tells of the booster that the next level's start window offers first: by its
// name and with the picture of its slot there. Level (1, 1) opens mission 2, whose level (2, 1)
// offers Speed; level (2, 1) opens level (2, 2), which offers Time too. Mission 1 won also
// opens the first house on the map, named with its own picture.
TEST_F(MapProgressTest, ABoosterReadyIsTheOneTheNextStartWindowOffersByNameAndPicture) {
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                             "powder_production_map", "user_close_powder_window", "user_select_third_level"})
        tutorial().GetStep(step)->SetDone(true);
    const struct Step {
        int won, mission, level;  // the level won and the level played next
        std::vector<std::pair<std::wstring, std::string>> notices;
        int slot;  // the booster button of the next start window: "button_buf_<slot>"
    } steps[] = {
        {1, 2, 1, {{L"A booster is ready: Speed!", "buff_icon_01"}, {L"A new house is open: Chicken yard!", "map_house_icon_01"}}, 1},
        {2, 2, 2, {{L"A booster is ready: Time!", "buff_icon_02"}, {L"A new house is open: Pig yard!", "map_house_icon_02"}}, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("level (" + std::to_string(s.won) + ", 1) won");
        Won(s.won);
        OpenMap();
        std::vector<std::pair<std::wstring, std::string>> seen;
        for (const Notice& n : Notices()) seen.emplace_back(n.text, n.picture);
        std::vector<std::pair<std::wstring, std::string>> shown;
        for (const auto& n : seen)
            if (std::find(s.notices.begin(), s.notices.end(), n) != s.notices.end()) shown.push_back(n);
        EXPECT_EQ(shown.size(), s.notices.size()) << "the map told:" << [&] {
            std::string all;
            for (const auto& n : seen) all += " \"" + Narrow(n.first) + "\" (" + n.second + ")";
            return all;
        }();
        for (const auto& n : seen)
            if (n.first.rfind(L"A booster is ready", 0) == 0)
                EXPECT_NE(std::find(s.notices.begin(), s.notices.end(), n), s.notices.end()) << Narrow(n.first);

        // The next level's start window offers that booster in a slot showing the same picture.
        map()->StartLevel(s.mission, s.level);
        game::CStartLevelDialog* start = nullptr;
        ASSERT_TRUE(world.PumpUntil([&] {
            if (auto* w = dynamic_cast<game::CTipWindow*>(level_test::Innermost(world))) static_cast<game::CWindow*>(w)->Close();
            else if (const game::CTutorialTip::Handle& tip = tutorial().GetShownTip()) tip->CompleteAndHide();
            return (start = dynamic_cast<game::CStartLevelDialog*>(level_test::Innermost(world))) != nullptr;
        })) << Over();
        const std::string name = "button_buf_" + std::to_string(s.slot);
        bool offered = false;
        for (const auto& slot : start->GetBoosterSlots())
            offered = offered || (slot.available && slot.button == start->GetChildWidget(name));
        EXPECT_TRUE(offered) << name << " is not offered in the start window of (" << s.mission << ", " << s.level << ")";
        auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(start->GetChildWidget(name), "icon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(game::ShowsImage(*icon, mwk::gui::CFixedString88(s.notices[0].second.c_str())));
        start->OnEvent("pressed", start->GetChildWidget("exit"));
        ASSERT_TRUE(Until([&] { return map() && !map()->GetChildWindow(); })) << Over();
    }
}

// A server whose powder house costs keys the player has not got (the shipped one asks only
// what the first levels surely give).
class MapProgressDearHouseTest : public MapProgressTest {
protected:
    void SetUp() override {
        const std::filesystem::path source = std::filesystem::path(mwk_test::sourceDir()) / "data" / "server";
        std::filesystem::create_directories(data.path() / "server");
        for (const auto& entry : std::filesystem::directory_iterator(source))
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), data.path() / "server" / entry.path().filename());
        Json::Value dicts;
        {
            std::ifstream in(data.path() / "server" / "dicts.json");
            Json::CharReaderBuilder b;
            std::string errs;
            ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
        }
        dicts["shops"]["productions"][0]["levels"][0]["petcoins"] = 10;
        std::ofstream(data.path() / "server" / "dicts.json", std::ios::trunc) << Json::writeString(Json::StreamWriterBuilder(), dicts);
        world.SetServerData(data.path());
        MapProgressTest::SetUp();
    }
    // The server stops before its data folder goes.
    void TearDown() override {
        MapProgressTest::TearDown();
        world.Stop();
    }
    mwk_test::TempDir data;
};

// Without the petcoins for the powder house the buy tip's press opens the shortage dialog;
// the buy tip stays until the house is bought, and the window's close button still closes it
// (the map then points at the house again).
TEST_F(MapProgressDearHouseTest, TheBuyTipLeavesTheShortageDialogAndTheCloseButtonWork) {
    game::CMapHouseProcessWindow* chain = OpenPowderChain();
    ASSERT_NE(chain, nullptr);
    ASSERT_LT(profile().GetCounters().petcoins, 10);
    game::CMapHouseProcessWidget* powder = chain->GetHouse(0);
    Press(powder->GetChildWidget("upgrade"));
    EXPECT_FALSE(profile().GetShopStates().productions[0].unfinished);
    auto* shortage = Child<game::CNoMoreResourcesDialog>(chain);
    ASSERT_NE(shortage, nullptr) << "no shortage dialog: " << Over();
    shortage->Close();
    world.Frames(2);
    EXPECT_EQ(chain->GetChildWindow().Get(), nullptr);
    EXPECT_TRUE(tutorial().IsTipShown("powder_production_buy")) << "nothing bought, the buy tip stays: " << Over();
    EXPECT_FALSE(done("powder_production_buy"));

    Press(chain->GetChildWidget("button_close"));
    ASSERT_TRUE(Until([&] { return map()->GetChildWindow().Get() == nullptr; })) << "the close button did nothing: " << Over();
    EXPECT_FALSE(done("user_close_powder_window"));
    EXPECT_TRUE(Until([&] { return tutorial().IsTipShown("powder_production_map"); })) << Over();
}

// Each shipped house on screen opens its window (the "will be" window while its building is
// locked) for a new player, under the tip at mission 2, and for a returning player past
// mission 3, under the pointer at mission 4.
TEST_F(MapProgressTest, EveryShippedHouseOpensForANewAndAReturningPlayer) {
    Won(1);
    OpenMap();
    TapAway(TipWindow("finish_first_level"));
    game::CWindow* description = TipWindow("description1_map");
    TapAway(description);
    Press(description);
    ASSERT_TRUE(Until([&] { return tutorial().IsTipShown("second_level"); })) << Over();
    auto tapHouses = [&](const char* who) {
        int tapped = 0;
        for (int house = 1; house <= 11; ++house) {
            if (!map()->GetMapView()->GetHouse(house)) continue;
            const mwk::misc::CPoint2f at = map()->GetMapView()->GetHousePosition(house);
            TapAt(at);
            mwk::gui::CBaseWindow* opened = nullptr;
            Until([&] {
                auto* w = map()->GetChildWindow().Get();
                if (dynamic_cast<game::CMapHouseWindow*>(w) || dynamic_cast<game::CMapHouseWillBeWindow*>(w))
                    opened = dynamic_cast<mwk::gui::CBaseWindow*>(w);
                return opened != nullptr;
            });
            EXPECT_NE(opened, nullptr) << who << ": house " << house << " opened nothing: " << Over();
            if (auto* w = dynamic_cast<game::CWindow*>(opened)) w->Close();
            Until([&] { return !map()->GetChildWindow(); });
            ++tapped;
        }
        EXPECT_GT(tapped, 0) << who;
    };
    tapHouses("new player");

    Won(2);
    Won(3);
    // The powder house's road and mission 3's end are the tests above and the level tests':
    // their steps are done as they leave them.
    for (const char* step : {"second_level", "powder_production_map", "user_close_powder_window", "user_select_third_level"})
        tutorial().GetStep(step)->SetDone(true);
    // The level starts took the tip at mission 2 away.
    if (const game::CTutorialTip::Handle tip = tutorial().GetShownTip()) tip->Hide();
    ASSERT_TRUE(Until([&] { return tutorial().IsTipShown("user_select_fourth_level"); })) << Over();
    tapHouses("returning player");
}

// A fresh account's first shop: its tip has its own step's text, and taps away.
TEST_F(MapProgressTest, TheShopsFirstTipShowsItsTextAndTapsAway) {
    Won(1);
    // The map's own tips are walked above; this one is about the shop's.
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level"})
        tutorial().GetStep(step)->SetDone(true);
    OpenMap();
    ASSERT_TRUE(Until([&] { return !map()->GetChildWindow() && !profile().HasPendingRequests(); })) << Over();
    if (const game::CTutorialTip::Handle tip = tutorial().GetShownTip()) {
        ASSERT_FALSE(tip->IsDone());
    }
    Press(map()->GetChildWidget("shop"));
    auto* shop = Child<game::CMapBillingWindow>(map());
    ASSERT_NE(shop, nullptr) << Over();
    ASSERT_TRUE(tutorial().IsTipShown("billing")) << "the shop's tip is the dummy's: " << Over();
    EXPECT_STRNE(tutorial().GetShownTip()->GetText(), "");
    auto* tip = dynamic_cast<game::CTipWindow*>(tutorial().GetShownTip()->GetTipView());
    ASSERT_NE(tip, nullptr);
    TapAway(tip);
    EXPECT_TRUE(done("billing"));
    EXPECT_EQ(shop->GetChildWindow().Get(), nullptr);
}

// The content dialog the map shows while content downloads goes when the download ends: the
// map closes it (Escape cannot), and the map's idle work goes on. The download manager is a
// fake whose busy answer the test sets; the controller's state is the content update's.
TEST_F(MapProgressTest, TheMapClosesTheContentDialogWhenTheDownloadEnds) {
    Won(1);
    // The map's tips are walked in the tests above; this one is about the download.
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                             "powder_production_map", "user_close_powder_window", "user_select_third_level",
                             "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
        tutorial().GetStep(step)->SetDone(true);
    OpenMap();
    ASSERT_TRUE(Until([&] { return !map()->GetChildWindow() && !profile().HasPendingRequests(); }));

    auto manager = std::make_shared<::testing::NiceMock<dm_test::FakeDownloadManager>>();
    bool busy = true;
    ON_CALL(*manager, IsBusy(::testing::_)).WillByDefault([&](downloadmgr::ProcessType) { return busy; });
    const std::shared_ptr<kosu::Entry> previous = kosu::detail::EntryHolderState().Get();
    kosu::detail::EntryHolderState().Set(std::make_shared<dm_test::TestEntry>(nullptr, manager));
    std::shared_ptr<game::DownloadController> controller = game::DownloadController::GetInstance();
    struct Restore {
        std::shared_ptr<game::DownloadController> controller;
        std::shared_ptr<kosu::Entry> entry;
        ~Restore() {
            controller->SetCurrentStateForTest(game::DownloadController::STATE_NONE);
            kosu::detail::EntryHolderState().Set(entry);
        }
    } restore{controller, previous};
    controller->SetCurrentStateForTest(game::DownloadController::STATE_UPDATE_CONTENT);
    ASSERT_TRUE(controller->IsDownloading());

    ASSERT_TRUE(Until([&] { return map()->GetContentDialog() != nullptr; }))
        << "no content dialog while downloading: " << Over() << " downloading " << controller->IsDownloading();
    game::CDownloadContentDialog* dialog = map()->GetContentDialog();
    EXPECT_EQ(map()->GetChildWindow().Get(), static_cast<mwk::core::IAppWindow*>(dialog));
    dialog->Close();
    world.Frames(2);
    EXPECT_EQ(map()->GetChildWindow().Get(), static_cast<mwk::core::IAppWindow*>(dialog)) << "Escape keeps it up";

    busy = false;
    world.Frames(3);
    EXPECT_EQ(map()->GetContentDialog(), nullptr);
    EXPECT_EQ(map()->GetChildWindow().Get(), nullptr) << "the download ended and the dialog stayed";
}

}  // namespace
