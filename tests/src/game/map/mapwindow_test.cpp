// The world map window over the running application: the shipped map level and packs, a player
// signed in on the local game server, the test clock driving every frame.
#include "src/game/map/mapwindow.h"

#include "engine/core/textconv.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/package.h"
#include "engine/res/strings.h"
#include "engine_log_capture.h"
#include "level_fixture.h"
#include "qe_test_kit.h"
#include "rest_check.h"
#include "src/game/app/screens.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/base/helpers.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/stickerwindows.h"
#include "src/game/live/tournamentwindows.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/level/optionsdialog.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/map/mapawardwindow.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/maplevelselectwindow.h"
#include "src/game/map/mapmailbox.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapview.h"
#include "src/game/map/questwindows.h"
#include "src/game/server/externalstrings.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using level_test::LevelWorld;

class MapWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.Start()) << world.Error(); }

    // Level (1, 1) won, so the player has a star and sees the map.
    void StarFirstMission() {
        ASSERT_TRUE(world.Profile().CompleteMissionLevel(1, 1, true, 0, {}));
        ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingEvents(); }));
        const game::MissionState* first = world.Profile().GetMissionState(1);
        ASSERT_TRUE(first && first->stars > 0) << "mission 1 has no star after its level was won";
    }

    // The server's fresh account has done no step: the map's guided steps are marked done
    // here, so no tip holds the map's idle work (mapprogress_test.cpp walks them with the
    // tutorial on).
    void FinishMapTutorial() {
        for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                                 "powder_production_map", "user_close_powder_window", "user_select_third_level",
                                 "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
            game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
    }

    // The map idle: the profile's requests and events sent, the quest checks settled, and the
    // windows the map opens by itself (the daily bonus, the offers a won level starts, the
    // notices, the result of the sample server's finished tournament) closed.
    void Settle() { ASSERT_TRUE(SettleUntil({})) << DescribeBusy(); }
    // As Settle, until `state` (null: until idle).
    bool SettleUntil(const std::function<bool()>& state) {
        game::CNetworkProfile& p = world.Profile();
        return world.PumpUntil([&] {
            auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
            if (map) {
                mwk::core::CAppWindowRef child = map->GetChildWindow();
                if (auto* w = dynamic_cast<game::CWindow*>(child.Get());
                    w && (dynamic_cast<game::CMapDailyBonusWindow*>(w) || dynamic_cast<game::CMapActionWindow*>(w) ||
                          dynamic_cast<game::CMapDiscountWindow*>(w) || dynamic_cast<game::CMapNotificationWindow*>(w) ||
                          dynamic_cast<game::CTournamentEndWindow*>(w) || dynamic_cast<game::QuestDialog*>(w) ||
                          dynamic_cast<game::CQuestWindow*>(w) || dynamic_cast<game::CMapCongratulationWindow*>(w)))
                    w->Close();
            }
            if (state) return state();
            return !p.HasPendingRequests() && !p.HasPendingEvents() && !p.HasQuestProgress() &&
                   !p.HasQuestListChanged() && (!map || !map->GetChildWindow());
        });
    }
    std::string DescribeBusy() {
        game::CNetworkProfile& p = world.Profile();
        auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
        auto* child = map ? dynamic_cast<mwk::gui::CBaseWidget*>(map->GetChildWindow().Get()) : nullptr;
        return "requests " + std::to_string(p.HasPendingRequests()) + " events " + std::to_string(p.HasPendingEvents()) +
               " quest progress " + std::to_string(p.HasQuestProgress()) + " quest list " +
               std::to_string(p.HasQuestListChanged()) + " child " + (child ? child->GetName().Str() : std::string("-"));
    }

    // The map as the root window; with `settle` also idle (no wait dialog over it).
    game::CMapWindow* OpenMap(bool settle = true) {
        game::CScreens::GetInstance().ShowMapWindow(false);
        world.Frames(3);
        if (settle) Settle();
        return dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
    }

    std::wstring LabelText(game::CMapWindow* map, const char* id) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(map->GetChildWidget(id));
        return label ? label->GetText() : L"<no label>";
    }

    LevelWorld world;
    level_test::StandInCreators creators;
};

TEST_F(MapWindowTest, OpensTheShippedMapWithItsPacksAndMarkers) {
    StarFirstMission();
    FinishMapTutorial();  // the map's tips are the progress tests'; this one is about the packs
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr) << "the map screen is not the map window";
    ASSERT_NE(map->GetMapView(), nullptr);
    EXPECT_TRUE(map->GetMapView()->IsSceneOpen());
    EXPECT_NE(map->GetMapView()->GetMarker(1), nullptr) << "mission 1 has no marker on the shipped map";

    const game::ILevelPackageLoader::PackageList& packs = game::GetMapPackages();
    ASSERT_TRUE(packs);
    ASSERT_EQ(packs->m_Packages.size(), 10u) << "every map pack is registered and loaded";
    for (const auto& weak : packs->m_Packages) EXPECT_FALSE(weak.expired());

    // Idle over the map: the profile hears the map is on top; a child window takes it away.
    Settle();
    world.Frames(2);
    EXPECT_TRUE(world.Profile().GetFlag(game::CNetworkProfile::FlagTournamentCheck));
    map->ShowChildWindow(mwk::gui::CBaseWindowRef(game::CreateTemplateWindow(mwk::gui::CFixedString88("wait_dialog")).Get()));
    world.Frames(2);
    EXPECT_FALSE(world.Profile().GetFlag(game::CNetworkProfile::FlagTournamentCheck));
}

TEST_F(MapWindowTest, PacksLoadInTheirOrderAndAGonePackIsLoggedAndSkipped) {
    class Recorder : public game::ILevelPackageLoader {
    public:
        void LoadResourcePack(const PackId& id, PackageList list) override {
            names.emplace_back(id.c_str());
            // One pack that is already gone by the time the window loads it.
            if (names.size() == 1) list->m_Packages.push_back(std::weak_ptr<mwk::res::CPackage>());
            if (inner) inner->LoadResourcePack(id, list);
        }
        std::vector<std::string> names;
        game::ILevelPackageLoader* inner = nullptr;
    } recorder;
    recorder.inner = game::ILevelPackageLoader::Get();
    game::ILevelPackageLoader::Set(&recorder);
    StarFirstMission();
    FinishMapTutorial();
    mwk_test::LogCapture log;
    game::CMapWindow* map = OpenMap();
    game::ILevelPackageLoader::Set(recorder.inner);
    ASSERT_NE(map, nullptr);
    const std::vector<std::string> expected = {"game",  "effects_new", "awards", "cages",    "tournament",
                                               "promo", "stickers",    "roulet", "upgrades", "quests_giver"};
    EXPECT_EQ(recorder.names, expected);
    EXPECT_TRUE(log.contains("Abnormal usage of resources subsystem. One of your objects has link to the package "
                             "which had been deleted"));
    EXPECT_TRUE(map->GetMapView()->IsSceneOpen()) << "the map goes on without the gone pack";
}

TEST_F(MapWindowTest, DragScrollsPastTenPixelsAndAFlickCoastsHalfASecond) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    Settle();  // no wait dialog over the map
    game::CMapView& view = *map->GetMapView();
    // A press where no widget lies: the map gets the drag.
    const mwk::gui::CPoint2i start{700, 500};
    map->OnMouseDown(start, 0, 0, 0);
    ASSERT_FALSE(map->IsPressOnWidget());
    view.SetScroll(-600.0f, -300.0f);
    const mwk::misc::CPoint2f before = view.GetScroll();

    ASSERT_TRUE(map->OnDrag(start, 0.0f, 1, 0));
    map->OnDrag({710, 500}, 0.0f, 2, 0);
    EXPECT_EQ(view.GetScroll().X, before.X) << "10 pixels are not a drag yet";
    world.Frame(16);
    map->OnDrag({689, 500}, 0.0f, 2, 0);
    EXPECT_EQ(view.GetScroll().X, before.X - 11.0f) << "past 10 pixels the whole movement scrolls";
    map->OnDrag({689, 500}, 0.0f, 3, 0);
    EXPECT_FALSE(map->IsDragging());

    // A flick: 100 pixels in 100 ms is 1000 pixels a second, slowed by 2000 a second squared.
    view.SetScroll(-600.0f, -300.0f);
    map->OnDrag(start, 0.0f, 1, 0);
    world.Frame(100);
    map->OnDrag({600, 500}, 0.0f, 2, 0);
    EXPECT_NEAR(map->GetFlickSpeed(), 1000.0f, 1.0f);
    map->OnDrag({600, 500}, 0.0f, 3, 0);
    const float released = view.GetScroll().X;
    world.Frames(30, 16);
    EXPECT_GT(map->GetFlickSpeed(), 0.01f) << "still coasting before half a second";
    world.Frames(4, 16);
    EXPECT_LE(map->GetFlickSpeed(), 0.01f) << "stopped once half a second has passed";
    const float coasted = released - view.GetScroll().X;
    EXPECT_GT(coasted, 230.0f);
    EXPECT_LT(coasted, 280.0f) << "v squared over twice the deceleration is 250 pixels";
    const float stopped = view.GetScroll().X;
    world.Frames(5);
    EXPECT_EQ(view.GetScroll().X, stopped);
}

TEST_F(MapWindowTest, DragsAreRefusedOnAWidgetPress) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    Settle();
    game::CMapView& view = *map->GetMapView();
    view.SetScroll(-600.0f, -300.0f);
    mwk::gui::CWidget* button = map->GetChildWidget("awards_button");
    ASSERT_NE(button, nullptr);
    mwk::misc::CPoint2f at;
    button->GetAbsolutePos(at, true);
    const mwk::gui::CPoint2i onButton{static_cast<int>(at.X) + 20, static_cast<int>(at.Y) + 20};
    map->OnMouseDown(onButton, 0, 0, 0);
    EXPECT_FALSE(map->OnDrag(onButton, 0.0f, 1, 0));
    map->OnDrag({onButton.x + 100, onButton.y}, 0.0f, 2, 0);
    EXPECT_EQ(view.GetScroll().X, -600.0f);
}

TEST_F(MapWindowTest, LivesLabelCountsDownBelowTheMaximumAndSaysSoOnceFull) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    const game::Counters& counters = world.Profile().GetCounters();
    ASSERT_GE(counters.lives, world.Profile().GetConstants().life_max) << "a fresh player has every life";
    EXPECT_TRUE(map->IsLivesFullShown());
    // Text 2 beside the count, not a clock.
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(LabelText(map, "user_live_time"), strings->GetString(2));
    EXPECT_EQ(LabelText(map, "user_lives"), std::to_wstring(counters.lives));
    // The shipped table's word says the stock is full, not that lives never run out (it also
    // stands for a pack that fills the stock): read through the game's strings with the
    // server's own texts set aside.
    strings->SetExtStringsSource(nullptr);
    const wchar_t* shipped = strings->GetString(2);
    EXPECT_EQ(std::wstring(shipped ? shipped : L"<none>"), L"Full");
    strings->SetExtStringsSource(game::CStringsProxy::GetShared());

    // A lost level costs a life: the clock to the next one shows, minutes and seconds.
    ASSERT_TRUE(world.Profile().CompleteMissionLevel(1, 2, false, 0, {}));
    world.Frames(2);
    EXPECT_FALSE(map->IsLivesFullShown());
    const std::string clock = mwk::core::WideToUtf8(LabelText(map, "user_live_time"));
    EXPECT_TRUE(std::regex_match(clock, std::regex("\\d\\d:\\d\\d"))) << clock;
}

// The lives timer's words stay inside their own box, and the box clear of the stars counter.
TEST_F(MapWindowTest, TheLivesTimerStaysClearOfTheStarsCounter) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    auto* timer = dynamic_cast<mwk::gui::CLabelWidget*>(map->GetChildWidget("user_live_time"));
    ASSERT_NE(timer, nullptr);
    struct Rect {
        float left, top, right, bottom;
    };
    const auto rectOf = [](const mwk::gui::CBaseWidget* w) {
        mwk::misc::CPoint2f at;
        const_cast<mwk::gui::CBaseWidget*>(w)->GetAbsolutePos(at, true);
        const auto& size = w->GetActualSize();
        return Rect{at.X, at.Y, at.X + size.width, at.Y + size.height};
    };
    const auto overlap = [](const Rect& a, const Rect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    const Rect box = rectOf(timer);
    for (const char* other : {"icon_user_stars", "star_clip", "user_stars"}) {
        const mwk::gui::CWidget* w = map->GetChildWidget(other);
        ASSERT_NE(w, nullptr) << other;
        EXPECT_FALSE(overlap(box, rectOf(w))) << other;
    }
    // What it says when full and two clocks; each fits its box, so none is drawn beyond it.
    for (const std::wstring& text : {LabelText(map, "user_live_time"), std::wstring(L"29:05"), std::wstring(L"59:59")}) {
        timer->SetText(text);
        mwk::gui::CWidgetSize drawn;
        timer->GetContentSize(drawn);
        EXPECT_GT(drawn.width, 0.0f) << mwk::core::WideToUtf8(text);
        EXPECT_LE(drawn.width, box.right - box.left) << mwk::core::WideToUtf8(text);
        EXPECT_LE(drawn.height, box.bottom - box.top) << mwk::core::WideToUtf8(text);
    }
}

TEST_F(MapWindowTest, CloseKeepsTheMapAndNotificationsAreSettled) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    map->Close();
    world.Frames(2);
    EXPECT_EQ(world.App().GetRootWindow().Get(), static_cast<mwk::core::IAppWindow*>(map)) << "the map stays";
    auto* options = dynamic_cast<game::COptionsDialog*>(map->GetChildWindow().Get());
    ASSERT_NE(options, nullptr) << "Escape on the map opens the options dialog";
    EXPECT_TRUE(map->IsCenterPending());
    options->Close();
    world.Frames(2);
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr);

    game::CNotificationManager* notifications = game::CNotificationManager::GetInstance();
    ASSERT_NE(notifications, nullptr);
    while (notifications->GetCount() > 0) notifications->Remove(nullptr);
    notifications->AddType0(3);
    notifications->AddProductionUpgrade(2, 4);
    Settle();
    // One idle frame: the type-0 notice is applied and, first in line, shown in its window.
    world.Frame();
    ASSERT_EQ(notifications->GetCount(), 2);
    EXPECT_TRUE(notifications->GetAt(0)->done);
    EXPECT_TRUE(notifications->GetAt(1)->done) << "a finished upgrade is applied at once";
    auto* shown = dynamic_cast<game::CMapNotificationWindow*>(map->GetChildWindow().Get());
    ASSERT_NE(shown, nullptr);
    // Closed: it goes with its window; with nothing over the map the upgrade notice, applied
    // already, is dropped unseen.
    shown->Close();
    world.Frames(2);
    ASSERT_TRUE(world.PumpUntil([&] { return notifications->GetCount() == 0; }));
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr);

    // Over a house window a finished upgrade (types 1 to 4) is applied and shown there; its
    // window's close takes it off the list.
    game::CMapHouseWindow* house = game::CMapHouseWindow::Open(map, 2, -1);
    ASSERT_NE(house, nullptr);
    world.Frames(2);
    notifications->AddOutbuildingUpgrade(0, 2);
    world.Frames(2);
    ASSERT_EQ(notifications->GetCount(), 1);
    EXPECT_TRUE(notifications->GetAt(0)->done);
    auto* over = dynamic_cast<game::CMapNotificationWindow*>(house->GetChildWindow().Get());
    ASSERT_NE(over, nullptr) << "the house window does not show the finished upgrade";
    over->Close();
    world.Frames(2);
    EXPECT_EQ(notifications->GetCount(), 0);
    EXPECT_EQ(house->GetChildWindow().Get(), nullptr);
    house->Close();
    world.Frames(2);
}

}  // namespace

namespace {

TEST_F(MapWindowTest, TheMapGuidesTheFirstStepsUntilTheyAreDone) {
    // Mission 1 won, mission 2 not: the map asks for the first level's follow-up every idle frame.
    StarFirstMission();
    game::CMapWindow* map = OpenMap(false);  // the tip window is over it
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(SettleUntil([] { return game::CTutorialManager::GetInstance()->IsTipShown("finish_first_level"); }));
    // Its window closed by the map (not tapped away by the player): nothing is completed.
    map->CloseChildWindow();
    ASSERT_TRUE(SettleUntil([] { return game::CTutorialManager::GetInstance()->IsTipShown("finish_first_level"); }))
        << "shown again while the step is not done";
    EXPECT_FALSE(game::CTutorialManager::GetInstance()->GetStep("finish_first_level")->IsDone());
    FinishMapTutorial();
    map->CloseChildWindow();
    world.Frames(2);

    // Missions 1 to 3 starred, every step done, mission 4 without stars: centred on 4 with the
    // arrow pointing at it.
    ASSERT_TRUE(world.Profile().CompleteMissionLevel(2, 1, true, 0, {}));
    ASSERT_TRUE(world.Profile().CompleteMissionLevel(3, 1, true, 0, {}));
    FinishMapTutorial();
    game::CMapView& view = *map->GetMapView();
    view.SetScroll(0.0f, 0.0f);
    Settle();  // the windows the won levels opened (offers, notices) closed
    ASSERT_TRUE(world.PumpUntil([&] { return map->IsArrowShown(); })) << DescribeBusy();
    mwk::gui::CWidget* arrow = map->GetChildWidget("arrow");
    ASSERT_NE(arrow, nullptr);
    const mwk::misc::CPoint2f marker = view.GetMissionPosition(4);
    EXPECT_EQ(arrow->GetPos(), mwk::misc::CPoint2f(marker.X, marker.Y - arrow->GetSize().height))
            << "the arrow points down at mission 4";
    const game::ScreenSizes screen = game::GetScreenSizes();
    // The view's middle in whole design units (an odd design width has none exactly).
    EXPECT_EQ(marker, mwk::misc::CPoint2f(static_cast<float>(screen.screenWidth / 2),
                                          static_cast<float>(screen.screenHeight / 2)))
            << "centred on it";
    EXPECT_FALSE(game::CTutorialManager::GetInstance()->HasShownTip());
}

}  // namespace

#include "engine/gui/clipwidget.h"
#include "engine/misc/anim/clipobject.h"

namespace {

TEST_F(MapWindowTest, NewStarsPutTheStarClipBackHalfASecondLater) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    auto* clip = dynamic_cast<mwk::gui::CClipWidget*>(map->GetChildWidget("star_clip"));
    ASSERT_NE(clip, nullptr) << "the layout's star clip is a clip widget";
    mwk::misc::anim::CClipObject* star = clip->GetClip().FindObject("star");
    ASSERT_NE(star, nullptr);
    EXPECT_NE(star->GetState(), mwk::misc::anim::CClipObject::kPlaying) << "held on its first pose";

    clip->GetClip().Play();
    world.Frames(10);
    ASSERT_EQ(star->GetState(), mwk::misc::anim::CClipObject::kPlaying);
    world.Profile().AddStars(1);
    world.Frames(25, 16);  // 400 ms
    EXPECT_EQ(star->GetState(), mwk::misc::anim::CClipObject::kPlaying) << "not before half a second";
    world.Frames(10, 16);
    EXPECT_NE(star->GetState(), mwk::misc::anim::CClipObject::kPlaying);

}

}  // namespace

#include "src/game/level/gameplaywindow.h"
#include "src/game/ui/minibillingwindow.h"

namespace {

game::CGameWindow* LevelWindowOver(game::CMapWindow* map) {
    return dynamic_cast<game::CGameWindow*>(map->GetChildWindow().Get());
}

TEST_F(MapWindowTest, ANewPlayerIsTakenStraightIntoTheFirstLevel) {
    game::CMapWindow* map = OpenMap(false);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(world.PumpUntil([&] { return LevelWindowOver(map) != nullptr; }));
    game::CGameWindow* level = LevelWindowOver(map);
    EXPECT_EQ(level->GetMission(), 1);
    EXPECT_EQ(level->GetLevelNumber(), 1);
    EXPECT_FALSE(map->GetMapView()->IsSceneOpen()) << "the map scene is closed while a level runs";
}

TEST_F(MapWindowTest, AMissionTapStartsTheNextLevelBehindOneWaitDialogAndTheResultComesBack) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    Settle();
    ASSERT_EQ(map->GetChildWindow().Get(), nullptr);

    // One star of three levels: level 2. A second tap while the wait dialog is up is ignored.
    map->OnMissionTap(1);
    auto* wait = dynamic_cast<game::CWaitDialog*>(map->GetChildWindow().Get());
    ASSERT_NE(wait, nullptr) << "the level starts behind the wait dialog";
    map->OnMissionTap(1);
    EXPECT_EQ(map->GetChildWindow().Get(), static_cast<mwk::core::IAppWindow*>(wait)) << "one wait dialog";
    ASSERT_TRUE(world.PumpUntil([&] { return LevelWindowOver(map) != nullptr; }));
    game::CGameWindow* level = LevelWindowOver(map);
    EXPECT_EQ(level->GetMission(), 1);
    EXPECT_EQ(level->GetLevelNumber(), 2);
    EXPECT_FALSE(map->GetMapView()->IsSceneOpen());

    // Back from the level: the scene opens again and the avatar stands on the mission.
    level->ExitToMap(1, 2);
    world.Frames(3);
    EXPECT_EQ(LevelWindowOver(map), nullptr);
    EXPECT_TRUE(map->GetMapView()->IsSceneOpen());
    EXPECT_EQ(map->GetMapView()->GetAvatarMission(), 1);
}

TEST_F(MapWindowTest, NoLivesOpenTheLivesShopAndAnUnavailableMissionOnlyShowsItsTip) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    Settle();

    map->OnMissionTap(4);
    world.Frames(3);
    EXPECT_EQ(LevelWindowOver(map), nullptr) << "mission 4 is not open";
    EXPECT_TRUE(game::CTutorialManager::GetInstance()->IsTipShown("level_not_available"));
    game::CTutorialManager::GetInstance()->GetShownTip()->Hide();
    world.Frames(2);

    while (world.Profile().GetCounters().lives > 0)
        ASSERT_TRUE(world.Profile().CompleteMissionLevel(1, 2, false, 0, {}));
    map->StartLevel(1, 2);
    EXPECT_NE(dynamic_cast<game::CMapMiniBillingWindow*>(map->GetChildWindow().Get()), nullptr)
        << "no lives: the lives shop instead of the level";
    EXPECT_TRUE(map->GetMapView()->IsSceneOpen());
}

}  // namespace

#include "src/game/base/gameconstants.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/server/accountstate.h"

namespace {

// The tap on map house 1 opens building kind 0: the first production chain.
TEST_F(MapWindowTest, FirstChainWindowBuysAnUpgradeOnTheServerAndItsSpeedUpCompletesIt) {
    StarFirstMission();
    FinishMapTutorial();
    for (const char* step : {"powder_production_inside1", "powder_production_inside2", "powder_production_buy",
                             "powder_production_speed_up", "user_open_pasta_world_map", "pasta_production_speed_up",
                             "user_close_pasta_window"})
        game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    auto* chain = dynamic_cast<game::CMapHouseProcessWindow*>(game::CMapHouseWindow::Open(map, 0, -1));
    ASSERT_NE(chain, nullptr);
    world.Frames(2);
    ASSERT_EQ(map->GetChildWindow(), chain);
    for (int n = 0; n < 3; ++n) {
        ASSERT_NE(chain->GetHouse(n), nullptr);
        EXPECT_EQ(chain->GetHouse(n)->GetItem(), n);
    }
    game::CMapHouseProcessWidget* first = chain->GetHouse(0);
    EXPECT_EQ(first->GetIconId(), game::CGameConstants::GetInstance().GetHouseIcon(0, 0));

    // The shipped first level costs a star, bought with the star button ("open"); the player
    // is given it here.
    game::CNetworkProfile& profile = world.Profile();
    profile.AddStars(1);
    world.Frames(8);  // past the widget's 100 ms
    mwk::gui::CWidget* upgrade = first->GetChildWidget("open");
    ASSERT_NE(upgrade, nullptr);
    EXPECT_EQ(upgrade->GetFlags() & mwk::gui::WF_HIDDEN, 0u);
    first->OnEvent("pressed", upgrade);
    EXPECT_TRUE(profile.GetShopStates().productions[0].unfinished);

    // A speed-up paid in real; the server then answers with the upgrade complete.
    profile.AddReal(5);
    first->OnEvent("pressed", first->GetChildWidget("upgrade_speed_up"));
    EXPECT_EQ(profile.GetProductionUpgradeTimeLeft(0), 0);
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    ASSERT_TRUE(profile.RequestProfile());
    // The server holds no real: its state shows once the local real is gone.
    ASSERT_TRUE(world.PumpUntil([&] { return profile.GetCounters().real == 0 && !profile.HasPendingRequests(); }));
    const game::ShopState& state = profile.GetShopStates().productions[0];
    EXPECT_EQ(state.target_level, 1) << "the upgrade reached the server";
    EXPECT_EQ(profile.GetProductionUpgradeTimeLeft(0), 0) << "and so did the speed-up";

    // Finished: level 1 in the house window and on the map, and, once event 112 is sent, on
    // the server's account.
    ASSERT_TRUE(world.PumpUntil([&] { return state.level == 1 && !profile.HasPendingEvents(); }))
        << "level " << state.level << " target " << state.target_level << " unfinished " << state.unfinished;
    EXPECT_FALSE(state.unfinished);
    int elapsed = 0, total = 0;
    EXPECT_FALSE(game::IsHouseUpgrading(0, &elapsed, &total)) << "the map still shows it upgrading";
    ASSERT_TRUE(profile.RequestProfile());
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingRequests(); }));
    EXPECT_EQ(profile.GetShopStates().productions[0].level, 1) << "the server's account";
    EXPECT_FALSE(profile.GetShopStates().productions[0].unfinished) << "the server's account";
}

}  // namespace

#include "src/game/app/mainmenuwindow.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/ui/shortagedialogs.h"

namespace {

class MapButtonsTest : public MapWindowTest {
protected:
    game::CMapWindow* OpenIdleMap() {
        StarFirstMission();
        FinishMapTutorial();
        return OpenMap();
    }
    int Press(game::CMapWindow* map, const char* button) {
        mwk::gui::CWidget* sender = map->GetChildWidget(button);
        EXPECT_NE(sender, nullptr) << button;
        return sender ? map->OnEvent("pressed", sender) : 0;
    }
    template <class T>
    T* ChildAs(game::CMapWindow* map) {
        return dynamic_cast<T*>(map->GetChildWindow().Get());
    }
    void CloseChild(game::CMapWindow* map) {
        if (auto* w = ChildAs<game::CWindow>(map)) w->Close();
        world.Frames(2);
        ASSERT_EQ(map->GetChildWindow().Get(), nullptr);
    }
};

TEST_F(MapButtonsTest, ButtonsOpenTheirWindowsOverTheMap) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    ASSERT_GE(world.Profile().GetCounters().lives, world.Profile().GetConstants().life_max);

    EXPECT_EQ(Press(map, "add_user_live"), 1);
    EXPECT_NE(ChildAs<game::CEnoughLivesDialog>(map), nullptr) << "every life there: nothing to buy";
    CloseChild(map);

    EXPECT_EQ(Press(map, "add_user_petcoins"), 1);
    auto* mini = ChildAs<game::CMapMiniBillingWindow>(map);
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->GetMode(), game::CMapMiniBillingWindow::kKeys);
    CloseChild(map);

    EXPECT_EQ(Press(map, "shop"), 1);
    EXPECT_NE(ChildAs<game::CMapBillingWindow>(map), nullptr);
    CloseChild(map);

    EXPECT_EQ(Press(map, "add_user_stars"), 1);
    EXPECT_NE(ChildAs<game::CNoMoreStarsWindow>(map), nullptr);
    CloseChild(map);

    EXPECT_EQ(Press(map, "options"), 1);
    EXPECT_NE(ChildAs<game::COptionsDialog>(map), nullptr);
    CloseChild(map);

    // A button without an action, and an event other than a press, do nothing.
    EXPECT_EQ(Press(map, "quest_panel"), 0);
    EXPECT_EQ(map->OnEvent("released", map->GetChildWidget("shop")), 0);
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr);
}

// The map stays where the player scrolled it while the mailbox, the sticker album or "Lives
// full" is open over it, and once each has closed.
TEST_F(MapButtonsTest, TheMailboxTheStickersAndLivesFullLeaveTheMapWhereThePlayerScrolledIt) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CMapView* view = map->GetMapView();
    view->CenterOnCurrentMission();
    const mwk::misc::CPoint2f centred = view->GetScroll();
    // As a drag leaves it: off the player's mission, whichever way the map has room.
    view->SetScroll(centred.X - 400.0f, centred.Y);
    if (view->GetScroll() == centred) view->SetScroll(centred.X + 400.0f, centred.Y);
    world.Frames(2);
    const mwk::misc::CPoint2f scrolled = view->GetScroll();
    ASSERT_NE(scrolled.X, centred.X) << "the map cannot be scrolled from mission 1";
    auto at = [](const mwk::misc::CPoint2f& p) { return std::to_string(p.X) + ", " + std::to_string(p.Y); };

    EXPECT_EQ(Press(map, "messages_manager_button"), 1);
    for (int frame = 0; frame < 60 && map->GetChildWindow(); ++frame) {
        world.Frame();
        ASSERT_EQ(view->GetScroll(), scrolled) << "the mailbox moved the map to " << at(view->GetScroll());
    }
    ASSERT_NE(ChildAs<game::CMapMessagesManagerWindow>(map), nullptr);
    CloseChild(map);
    world.Frames(10);
    EXPECT_EQ(view->GetScroll(), scrolled) << "the closed mailbox moved the map to " << at(view->GetScroll());

    EXPECT_EQ(Press(map, "stickers_button"), 1);
    // The friends' answer, then the collections open in the first window's place.
    for (int frame = 0; frame < 600 && !ChildAs<game::CCollectionsWindow>(map); ++frame) {
        if (auto* stickers = ChildAs<game::CStickersWindow>(map); stickers && frame > 30) stickers->Close();
        world.Frame();
        ASSERT_EQ(view->GetScroll(), scrolled) << "the stickers moved the map to " << at(view->GetScroll());
    }
    ASSERT_NE(ChildAs<game::CCollectionsWindow>(map), nullptr) << "the album did not open";
    world.Frames(30);
    EXPECT_EQ(view->GetScroll(), scrolled) << "the open album moved the map to " << at(view->GetScroll());
    CloseChild(map);
    world.Frames(3);
    EXPECT_EQ(view->GetScroll(), scrolled) << "the closed album moved the map to " << at(view->GetScroll());

    ASSERT_GE(world.Profile().GetCounters().lives, world.Profile().GetConstants().life_max);
    EXPECT_EQ(Press(map, "add_user_live"), 1);
    ASSERT_NE(ChildAs<game::CEnoughLivesDialog>(map), nullptr) << "every life there: \"Lives full\"";
    world.Frames(10);
    CloseChild(map);
    world.Frames(3);
    EXPECT_EQ(view->GetScroll(), scrolled) << "the closed \"Lives full\" moved the map to " << at(view->GetScroll());
}

// The map goes with the sticker album's first window open over it (the program ends, the main
// menu takes the screen): the album's close, which shows the rarest collection over the map,
// opens nothing over the map on its way out (it crashed).
TEST_F(MapButtonsTest, TheMapGoesWithTheAlbumOpenOverIt) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Press(map, "stickers_button"), 1);
    world.Frames(2);
    ASSERT_NE(ChildAs<game::CStickersWindow>(map), nullptr);
    game::CScreens::GetInstance().ShowMainMenu();
    world.Frames(5);
    mwk::gui::CBaseWindow* root = dynamic_cast<mwk::gui::CBaseWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(dynamic_cast<game::CMainMenuWindow*>(root), nullptr) << "the main menu did not take the map's place";
    for (mwk::gui::CBaseWindow* w = root; w; w = w->GetChild())
        EXPECT_EQ(dynamic_cast<game::CCollectionsWindow*>(w), nullptr) << "the album's collections opened over the menu";
}

TEST_F(MapButtonsTest, TheOptionsDialogsMainMenuButtonLeavesTheMapForTheMainMenu) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Press(map, "options"), 1);
    auto* options = ChildAs<game::COptionsDialog>(map);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->OnEvent("pressed", options->GetChildWidget("mainmenu2")), 1);
    EXPECT_FALSE(world.Profile().IsLoggedIn()) << "the map logs out";
    world.Frames(3);
    EXPECT_NE(dynamic_cast<game::CMainMenuWindow*>(world.App().GetRootWindow().Get()), nullptr);
}

TEST_F(MapButtonsTest, ATipWindowHoldsTheButtonsAPointingTipGivesWayAndTheMainMenuStillLogsOut) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    // A tip pointing at mission 2 (over the map's widgets): the shop opens, the tip goes undone.
    tutorial->GetStep("second_level")->Reset();
    ASSERT_TRUE(tutorial->ShowTipWindow("second_level", map, 100, 100, true, false));
    EXPECT_EQ(Press(map, "shop"), 1);
    EXPECT_NE(ChildAs<game::CMapBillingWindow>(map), nullptr);
    EXPECT_FALSE(tutorial->IsTipShown("second_level"));
    EXPECT_FALSE(tutorial->GetStep("second_level")->IsDone());
    CloseChild(map);
    tutorial->GetStep("second_level")->SetDone(true);

    // A tip window to tap away: the buttons wait for it.
    tutorial->GetStep("description2_map")->Reset();
    ASSERT_TRUE(tutorial->ShowTipWidgetAt("description2_map", map, 100, 100, false));
    ASSERT_TRUE(tutorial->HasShownTip());
    EXPECT_EQ(Press(map, "shop"), 0);
    EXPECT_EQ(ChildAs<game::CMapBillingWindow>(map), nullptr);

    EXPECT_EQ(map->OnEvent("mainmenu", nullptr), 1);
    EXPECT_FALSE(world.Profile().IsLoggedIn()) << "logged out";
    world.Frames(3);
    EXPECT_NE(dynamic_cast<game::CMainMenuWindow*>(world.App().GetRootWindow().Get()), nullptr);
}

}  // namespace

namespace {

class MapLaunchTest : public MapButtonsTest {
protected:
    // Taps the mission and waits for its level window; the level played.
    int TappedLevel(game::CMapWindow* map, int mission) {
        map->OnMissionTap(mission);
        if (!world.PumpUntil([&] { return LevelWindowOver(map) != nullptr; })) return 0;
        game::CGameWindow* level = LevelWindowOver(map);
        const int number = level->GetLevelNumber();
        level->ExitToMap(mission, number);
        Settle();
        return number;
    }
    // A click through the GUI root where the drawn map shows the mission's marker (`above` its
    // middle: 30 is clear of its stars; 0 its middle, where YOU stands on the player's mission),
    // as the window delivers one: the press and the release, one frame apart. False when the
    // root is not a GUI root.
    bool ClickMarker(game::CMapWindow* map, int mission, float above = 30.0f) {
        const mwk::misc::CPoint2f at = map->GetMapView()->GetMissionPosition(mission);
        auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
        if (!gui) return false;
        // The window's client pixel of that map point, by the root's own client-to-GUI
        // mapping, which is linear.
        const mwk::gui::CPoint2i o = gui->ScreenToGui({0, 0}), f = gui->ScreenToGui({1000, 1000});
        EXPECT_GT(f.x, o.x);
        EXPECT_GT(f.y, o.y);
        if (f.x <= o.x || f.y <= o.y) return false;
        const int cx = static_cast<int>((at.X - static_cast<float>(o.x)) * 1000.0f / static_cast<float>(f.x - o.x));
        const int cy = static_cast<int>((at.Y - above - static_cast<float>(o.y)) * 1000.0f / static_cast<float>(f.y - o.y));
        const LPARAM where = static_cast<LPARAM>((static_cast<unsigned>(cy) << 16) | static_cast<unsigned>(cx));
        // A person reads the map that just came before tapping it.
        for (int frame = 0; frame < 120 && !gui->TargetSettled(); ++frame) world.Frame();
        gui->OnWindowMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, where);
        world.Frame();
        gui->OnWindowMessage(nullptr, WM_LBUTTONUP, 0, where);
        return true;
    }
};

TEST_F(MapLaunchTest, ATapStartsTheLevelAfterTheStarsTheLevelCountCapping) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(TappedLevel(map, 1), 2) << "one star of three levels";
    ASSERT_TRUE(world.Profile().CompleteMissionLevel(1, 2, true, 0, {}));
    Settle();
    EXPECT_EQ(TappedLevel(map, 1), 3) << "two stars of three";
    ASSERT_TRUE(world.Profile().CompleteMissionLevel(1, 3, true, 0, {}));
    Settle();
    EXPECT_EQ(TappedLevel(map, 1), 3) << "all three stars: the last level again";
}

TEST_F(MapLaunchTest, TheMissionTipsOnScreenDecideWhichMissionsOpen) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    const struct {
        const char* tip;
        int mission;
        bool opens;
    } cases[] = {{"user_select_fourth_level", 3, false}, {"user_select_fourth_level", 4, true},
                 {"second_level", 2, true},             {"second_level", 1, false},
                 {"powder_production_map", 1, true},    {"powder_production_map", 3, true}};
    for (const auto& c : cases) {
        tutorial->GetStep(c.tip)->Reset();
        ASSERT_TRUE(tutorial->ShowTipWindow(c.tip, map, 100, 100, false, false)) << c.tip;
        EXPECT_EQ(map->CanOpenMission(c.mission), c.opens) << c.tip << " mission " << c.mission;
        // The powder house tip points the way without holding the missions: it goes.
        if (std::string(c.tip) == "powder_production_map") {
            EXPECT_FALSE(tutorial->HasShownTip());
        }
        if (const game::CTutorialTip::Handle tip = tutorial->GetShownTip()) tip->Hide();
        tutorial->GetStep(c.tip)->SetDone(true);
        world.Frames(2);
    }
    EXPECT_TRUE(map->CanOpenMission(1)) << "no tip: any mission";
}

// The shipped map as a player sees it: drawn through the CPU device at the design size, the
// road's objects lie over the background where the scene places them.
TEST_F(MapWindowTest, TheShippedMapDrawsItsMarkersOverTheBackground) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    qe_test::RenderProbe probe(2730, 1536);
    ASSERT_TRUE(probe.started());
    world.Frames(2);
    ASSERT_TRUE(probe.renderer().BeginFrame());
    map->Render(probe.renderer());
    const auto frame = probe.Frame();
    const auto colour = [&](const mwk::misc::CPoint2f& at, int dy = 0) {
        return frame.at(static_cast<int>(at.X), static_cast<int>(at.Y) + dy) & 0xFFFFFFu;
    };
    const mwk::misc::CPoint2f first = map->GetMapView()->GetMissionPosition(1);
    ASSERT_GT(first.X, 0.0f);
    ASSERT_LT(first.X, 2730.0f);
    ASSERT_GT(first.Y, 0.0f);
    ASSERT_LT(first.Y, 1536.0f);
    // Mission 1, starred and no longer current: the open marker's fill, 30 units above its middle
    // (clear of the stars below it).
    EXPECT_EQ(colour(first, -30), 0x3CB43Cu) << "marker 1 is not drawn at " << first.X << "," << first.Y;
}

// The map's badges and counts as the profile has them: the awards badge while a reward waits
// to be taken, the tournament's "soon" while it is locked (no timer, no "zzz"), the mailbox count
// while there are messages, hidden once they are all accepted.
TEST_F(MapWindowTest, BadgesAndTheMailboxCountFollowTheProfile) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    world.Frames(2);
    auto shown = [&](mwk::gui::CWidget* parent, const char* id) {
        mwk::gui::CWidget* w = parent ? game::GetChildWidget(parent, id) : map->GetChildWidget(id);
        return w && !(w->GetFlags() & mwk::gui::WF_HIDDEN);
    };
    game::CNetworkProfile& profile = world.Profile();
    // The awards badge tells of a reward waiting to be taken, as the awards window has it.
    int award = -1;
    for (int i = 0; i < 22 && award < 0; ++i)
        if (profile.IsAwardAvailable(i) && !game::CMapAwardWindow::HasRewardToTake(i)) award = i;
    ASSERT_GE(award, 0) << "the sample dictionaries have awards";
    bool takeable = false;
    for (int i = 0; i < 22; ++i) takeable = takeable || game::CMapAwardWindow::HasRewardToTake(i);
    ASSERT_FALSE(takeable) << "a fresh account has no reward to take yet";
    EXPECT_FALSE(shown(map->GetChildWidget("awards_button"), "new")) << "awards in the game, none to take";
    profile.SetAwardProgress(award, profile.GetAward(award)->levels[0].target);
    ASSERT_TRUE(game::CMapAwardWindow::HasRewardToTake(award));
    world.Frames(2);
    EXPECT_TRUE(shown(map->GetChildWidget("awards_button"), "new")) << "a reward to take";

    ASSERT_FALSE(profile.IsTournamentUnlocked());
    EXPECT_TRUE(shown(nullptr, "soon"));
    EXPECT_FALSE(shown(nullptr, "zzz"));
    EXPECT_FALSE(shown(map->GetChildWidget("tournament_button"), "timer"));

    const std::size_t messages = profile.GetMessages().size();
    ASSERT_GE(messages, 1u) << "a fresh account has its welcome message";
    EXPECT_TRUE(shown(nullptr, "messages_count_back"));
    EXPECT_EQ(LabelText(map, "messages_count"), std::to_wstring(messages));
    // The group reward's message stays until that reward is taken; the server's news are
    // accepted, and the news asked again come back empty.
    ASSERT_TRUE(profile.TakeSocialNetworkAward(1));
    std::vector<int> ids;
    for (const game::MessageInfo& m : profile.GetMessages())
        if (m.id >= 0) ids.push_back(m.id);
    if (!ids.empty()) {
        ASSERT_TRUE(profile.AcceptMessages(ids));
    }
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents() && !profile.HasPendingRequests(); }));
    ASSERT_TRUE(profile.RequestNews());
    ASSERT_TRUE(world.PumpUntil([&] { return profile.GetMessages().empty() && !profile.HasPendingRequests(); }));
    world.Frames(2);
    EXPECT_FALSE(shown(nullptr, "messages_count_back"));
    EXPECT_FALSE(shown(nullptr, "messages_count"));
}

// The mail count stands on its button from the map's first frames, under the window the map opens
// by itself as it comes up (the day's bonus), before the map's idle work has run once.
TEST_F(MapWindowTest, TheMailCountStandsUnderAWindowTheMapOpensAsItComesUp) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap(false);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(world.PumpUntil([&] { return static_cast<bool>(map->GetChildWindow()); }))
            << "the map opened no window by itself";
    world.Frames(2);
    ASSERT_TRUE(map->GetChildWindow());
    const std::size_t messages = world.Profile().GetMessages().size();
    ASSERT_GE(messages, 1u) << "a fresh account has its welcome message";
    mwk::gui::CWidget* badge = map->GetChildWidget("messages_count_back");
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->GetFlags() & mwk::gui::WF_HIDDEN) << "the mail count is gone under the window";
    EXPECT_EQ(LabelText(map, "messages_count"), std::to_wstring(messages));
}

// A player named on the command line (user id above 1) picks the level from the level select;
// nothing starts by itself.
TEST_F(MapLaunchTest, ACommandLineUserChoosesTheLevelFromTheLevelSelect) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    struct Restore {
        std::int32_t was = game::g_CommandLineUserId;
        ~Restore() { game::g_CommandLineUserId = was; }
    } restore;
    game::g_CommandLineUserId = 5;
    map->OnMissionTap(1);
    world.Frames(3);
    EXPECT_NE(ChildAs<game::CMapLevelSelectWindow>(map), nullptr);
    EXPECT_EQ(LevelWindowOver(map), nullptr);
    CloseChild(map);
    // User 1 is no one in particular: the tap starts the next level as for any player.
    game::g_CommandLineUserId = 1;
    map->OnMissionTap(1);
    EXPECT_TRUE(world.PumpUntil([&] { return LevelWindowOver(map) != nullptr; }));
}

// After a level the avatar stands on its mission at once; after level 1, with the next mission
// open and without stars, it walks on there and the map centres on it.
TEST_F(MapLaunchTest, ALevelResultPlacesTheAvatarAndLevelOneWalksItOnToTheNextEmptyMission) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    for (int mission = 2; mission <= 4; ++mission) ASSERT_TRUE(profile.CompleteMissionLevel(mission, 1, true, 0, {}));
    Settle();
    const game::MissionState* fifth = profile.GetMissionState(5);
    ASSERT_TRUE(fifth && fifth->levels[0].open && fifth->stars == 0) << "mission 5 is open and empty";
    game::CMapView* view = map->GetMapView();

    map->OnLevelResult(4, 2);
    EXPECT_EQ(view->GetAvatarMission(), 4);
    world.Frames(30);
    EXPECT_EQ(view->GetAvatarMission(), 4) << "level 2 leaves the avatar where it is";

    map->OnLevelResult(4, 1);
    EXPECT_EQ(view->GetAvatarMission(), 4) << "placed on the played mission first";
    const mwk::misc::CPoint2f scroll = view->GetScroll();
    view->CenterOnMission(5);
    EXPECT_EQ(view->GetScroll(), scroll) << "the map is centred on mission 5";
    // The quests' talks that the result may start are closed as they come; the avatar walks
    // while nothing covers the map.
    ASSERT_TRUE(world.PumpUntil([&] {
        if (auto* w = ChildAs<game::CWindow>(map);
            dynamic_cast<game::QuestDialog*>(w) || dynamic_cast<game::CQuestWindow*>(w) ||
            dynamic_cast<game::CMapCongratulationWindow*>(w))
            w->Close();
        return view->GetAvatarMission() == 5 && !view->IsAvatarMoving();
    })) << "the avatar did not walk on to mission 5";
}

// House taps: only house 1 while the powder tip is on screen; an unlocked building type opens
// its house window, a locked one the "will be" window, whatever the tips of missions 4 and 5
// (a returning player's houses open before those missions are won).
TEST_F(MapLaunchTest, HouseTapsFollowTheTipsAndTheUnlockedTypes) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    ASSERT_TRUE(tutorial->GetStep("user_select_fourth_level")->IsDone());
    ASSERT_FALSE(profile.GetMissionLevelState(4, 1) && profile.GetMissionLevelState(4, 1)->reached);

    auto opened = [&](int house) -> std::string {
        map->OnHouseTap(house);
        world.Frames(3);
        mwk::core::CAppWindowRef child = map->GetChildWindow();
        std::string what = "-";
        if (auto* w = dynamic_cast<game::CMapHouseWillBeWindow*>(child.Get()))
            what = "will be " + std::to_string(w->GetHouse());
        else if (dynamic_cast<game::CMapHouseWindow*>(child.Get()))
            what = "house window";
        if (auto* w = dynamic_cast<game::CWindow*>(child.Get())) w->Close();
        world.Frames(2);
        return what;
    };
    int unlocked = 0, locked = 0;
    for (int house = 1; house <= 3; ++house) {
        if (profile.IsBuildingTypeUnlocked(house)) {
            ++unlocked;
            EXPECT_EQ(opened(house), "house window") << "house " << house;
        } else {
            ++locked;
            EXPECT_EQ(opened(house), "will be " + std::to_string(house - 1)) << "house " << house;
        }
    }
    EXPECT_GT(unlocked + locked, 0);

    tutorial->GetStep("powder_production_map")->Reset();
    ASSERT_TRUE(tutorial->ShowTipWindow("powder_production_map", map, 100, 100, false, false));
    map->OnHouseTap(2);
    EXPECT_EQ(map->GetLastHouseTap(), 2);
    world.Frames(2);
    EXPECT_EQ(dynamic_cast<game::CMapHouseWillBeWindow*>(map->GetChildWindow().Get()), nullptr);
    EXPECT_EQ(dynamic_cast<game::CMapHouseWindow*>(map->GetChildWindow().Get()), nullptr)
            << "only house 1 reacts under the powder tip";
}

// A tap on mission 1's marker where the drawn map shows it, through the GUI: the marker's
// pulse, then the level (1, 2) in a real level window with the map scene closed; the level's
// end brings the map back with its scene open.
// YOU stands on the marker: the one tap reaches the avatar and the marker under it, and the
// marker's pulse ends after the level has come. The level starts once and stays.
TEST_F(MapLaunchTest, AMarkerTappedOnTheDrawnMapStartsItsLevelAndTheMapReturnsAfterIt) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetMapView()->GetAvatarMission(), 1) << "YOU stands on the tapped marker";
    // Where the avatar's feet stand over the marker's top: the view's mapping read off two markers.
    game::CMapView* view = map->GetMapView();
    const mwk::misc::CPoint2f s1 = view->GetMarker(1)->GetPosition(), s2 = view->GetMarker(2)->GetPosition();
    const mwk::misc::CPoint2f v1 = view->GetMissionPosition(1), v2 = view->GetMissionPosition(2);
    ASSERT_NE(s1.Y, s2.Y);
    const float scale = (v2.Y - v1.Y) / (s2.Y - s1.Y);
    const float avatarFeet = view->GetPlayerAvatar()->GetPosition().Y + view->GetPlayerAvatar()->GetSize().Y / 2;
    const float markerTop = s1.Y - view->GetMarker(1)->GetSize().Y / 2;
    ASSERT_LT(markerTop, avatarFeet) << "YOU stands over the marker's top";
    const float both = (markerTop + avatarFeet) / 2;
    const mwk_test::LogCapture log;
    ASSERT_TRUE(ClickMarker(map, 1, (s1.Y - both) * scale));
    ASSERT_TRUE(world.PumpUntil([&] { return LevelWindowOver(map) != nullptr; })) << "the tap started nothing";
    EXPECT_EQ(map->GetLastMissionTap(), 1);
    // Two seconds for the marker's pulse.
    world.Frames(120);
    EXPECT_EQ(log.count("map: level (1, 2) asked for"), 1u) << "the level was started again over itself";
    game::CGameWindow* level = LevelWindowOver(map);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(map->GetChildWindow().Get(), static_cast<const mwk::core::IAppWindow*>(level));
    EXPECT_EQ(level->GetMission(), 1);
    EXPECT_EQ(level->GetLevelNumber(), 2);
    EXPECT_FALSE(map->GetMapView()->IsSceneOpen());
    level->ExitToMap(1, 2);
    world.Frames(3);
    EXPECT_EQ(LevelWindowOver(map), nullptr);
    EXPECT_TRUE(map->GetMapView()->IsSceneOpen());
}

// A level won from the map changes the markers under the end-level dialog: back on the map
// they show what a fresh map of the same account shows once their animations ran (the won
// mission's star gold, the mission it opens current), not the frame they were left on.
TEST_F(MapLaunchTest, AWonLevelsMarkersShowTheNewStarAndTheOpenedMissionBackOnTheMap) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CMapView* view = map->GetMapView();
    auto shown = [&](int mission, const char* child) {
        game::CMapMissionObject* marker = view->GetMarker(mission);
        qe::CSceneObject* object = marker ? marker->FindChild(qe::CSceneObject::Id(child)) : nullptr;
        return object && !object->HasAnyFlag(qe::CSceneObject::FlagHidden);
    };
    ASSERT_TRUE(shown(2, "current")) << "mission 2 is the open mission without a star";
    ASSERT_TRUE(shown(3, "close"));
    ASSERT_FALSE(shown(2, "star_1_3_on"));

    map->OnMissionTap(2);
    ASSERT_TRUE(world.PumpUntil([&] { return LevelWindowOver(map) != nullptr; }));
    game::CGameWindow* level = LevelWindowOver(map);
    ASSERT_EQ(level->GetMission(), 2);
    level->OnLevelCompleted();
    auto* dialog = dynamic_cast<game::CWindow*>(level->GetChild());
    ASSERT_NE(dialog, nullptr) << "no end-level dialog";
    // The profile takes the win while the dialog is up.
    ASSERT_TRUE(world.PumpUntil([&] {
        const game::MissionState* state = world.Profile().GetMissionState(2);
        return state && state->stars == 1 && !world.Profile().HasPendingEvents();
    }));
    world.Frames(10);
    dialog->Close();
    ASSERT_TRUE(world.PumpUntil([&] { return LevelWindowOver(map) == nullptr; }));
    Settle();
    // Half a second for the reveals, and the opened marker's clip to its end, the map drawn as a
    // player sees it (its clock runs once it is drawn uncovered).
    ASSERT_TRUE(world.PumpUntil([&] {
        world.App().RenderFrame();
        return shown(2, "star_1_3_on") && shown(3, "current");
    }, 20000))
        << "mission 2's star on " << shown(2, "star_1_3_on") << ", mission 3 current " << shown(3, "current")
        << " new " << shown(3, "new");
    EXPECT_FALSE(shown(3, "new")) << "the opening clip gave way to the current one";
    EXPECT_TRUE(shown(2, "open"));
}

// The rest check (rest_check.h) on a won level: the map the win changed shows what a new map
// of the same account shows, and a marker planted back as it was before the win is found,
// named with both looks.
TEST_F(MapLaunchTest, TheRestCheckFindsAMarkerLeftAsItWasBeforeAWin) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    // What the map shows once it has stood still for a second and a half.
    auto atRest = [&](game::CMapWindow* m) {
        rest_check::Dump last;
        int still = 0;
        EXPECT_TRUE(world.PumpUntil([&] {
            const rest_check::Dump now = rest_check::MapIsIdle(*m) ? rest_check::OfMap(*m) : rest_check::Dump();
            bool same = !now.empty() && now.size() == last.size();
            for (std::size_t i = 0; same && i < now.size(); ++i) same = now[i].value == last[i].value;
            still = same ? still + 1 : 0;
            last = now;
            return still > 90;
        }));
        return last;
    };
    const rest_check::Dump before = atRest(map);
    ASSERT_TRUE(world.Profile().CompleteMissionLevel(2, 1, true, 0, {}));
    Settle();
    const rest_check::Dump won = atRest(map);
    ASSERT_FALSE(rest_check::Compare(won, before).empty()) << "the win changed nothing on the map";

    // The marker planted back: its look and stars as before the win.
    game::CMapMissionObject* marker = map->GetMapView()->GetMarker(2);
    ASSERT_NE(marker, nullptr);
    auto show = [&](const char* child, bool shown) {
        qe::CSceneObject* o = marker->FindChild(qe::CSceneObject::Id(child));
        ASSERT_NE(o, nullptr) << child;
        const auto hidden = static_cast<std::uint16_t>(qe::CSceneObject::FlagHidden);
        o->SetFlags(shown ? static_cast<std::uint16_t>(o->GetFlags() & ~hidden) : static_cast<std::uint16_t>(o->GetFlags() | hidden));
    };
    show("open", false);
    show("current", true);
    show("star_1_3_on", false);
    const rest_check::Dump planted = rest_check::OfMap(*map);

    game::CScreens::GetInstance().ShowMapWindow(false);
    world.Frames(3);
    Settle();
    auto* fresh = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, map);
    const rest_check::Dump again = atRest(fresh);
    for (const rest_check::Difference& d : rest_check::Compare(won, again)) ADD_FAILURE() << rest_check::Describe(d);
    std::string found;
    for (const rest_check::Difference& d : rest_check::Compare(planted, again)) found += rest_check::Describe(d) + "\n";
    EXPECT_NE(found.find("marker[2].look: the running game shows \"current\", a fresh start \"open\""), std::string::npos)
        << found;
    EXPECT_NE(found.find("marker[2].stars: the running game shows \"3:...\", a fresh start \"3:*..\""), std::string::npos)
        << found;
}

// The beginner offer that starts while a level is played (level (5, 1) won elsewhere, here
// by the profile) waits for the level's end: it opened in the level's place and took it away.
TEST_F(MapLaunchTest, AnOfferThatOpensByItselfWaitsForTheRunningLevel) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(ClickMarker(map, 1));
    ASSERT_TRUE(world.PumpUntil([&] { return LevelWindowOver(map) != nullptr; })) << "the tap started nothing";
    world.Frames(30);
    game::CGameWindow* level = LevelWindowOver(map);
    ASSERT_NE(level, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    for (int mission = 2; mission <= 5; ++mission) ASSERT_TRUE(profile.CompleteMissionLevel(mission, 1, true, 0, {}));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    ASSERT_GT(profile.GetShopActions().GetTimeLeft(0, -2), 0) << "mission 5 starts the beginner offer";
    world.Frames(10);
    ASSERT_EQ(LevelWindowOver(map), level) << "the level goes on";
    level->ExitToMap(1, 2);
    ASSERT_TRUE(world.PumpUntil([&] { return ChildAs<game::CMapActionWindow>(map) != nullptr; }))
            << "the offer opens once the level is over";
}

// The offer buttons on show take the saved places in their fixed order, without gaps: the
// beginner offer that winning mission 5 starts shows its time left and opens by itself once;
// an offer without end says "$673".
TEST_F(MapButtonsTest, OfferButtonsFillTheirPlacesInOrderAndTheBeginnerOfferOpensOnce) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    const mwk::gui::CWidget* noob = map->GetChildWidget("action_noob_button");
    const mwk::gui::CWidget* vip = map->GetChildWidget("action_vip_button");
    const mwk::gui::CWidget* discount = map->GetChildWidget("discount_button");
    ASSERT_TRUE(noob && vip && discount);
    const mwk::misc::CPoint2f first = noob->GetPos(), second = vip->GetPos();
    auto hidden = [](const mwk::gui::CWidget* w) { return (w->GetFlags() & mwk::gui::WF_HIDDEN) != 0; };
    auto timer = [](const mwk::gui::CWidget* w) {
        auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(game::GetChildWidget(w, "timer"));
        return label ? label->GetText() : L"<no timer>";
    };
    EXPECT_TRUE(hidden(noob) && hidden(vip) && hidden(discount)) << "no offer runs yet";
    const wchar_t* noEnd = mwk::res::CStringsFactory::GetInstance()->GetString(673);
    ASSERT_NE(noEnd, nullptr);
    // The day's bonus and the notices the map shows when idle are closed as they come.
    auto closeBonus = [&] {
        for (int i = 0; i < 20; ++i) {
            auto* w = ChildAs<game::CWindow>(map);
            if (dynamic_cast<game::CMapDailyBonusWindow*>(w) || dynamic_cast<game::CMapNotificationWindow*>(w))
                w->Close();
            world.Frame();
        }
    };

    for (int mission = 2; mission <= 5; ++mission) ASSERT_TRUE(profile.CompleteMissionLevel(mission, 1, true, 0, {}));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    ASSERT_GT(profile.GetShopActions().GetTimeLeft(0, -2), 0) << "mission 5 starts the beginner offer";
    world.Frames(3);
    EXPECT_FALSE(hidden(noob));
    EXPECT_EQ(noob->GetPos(), first);
    EXPECT_NE(timer(noob), noEnd);
    EXPECT_FALSE(timer(noob).empty());
    // It opens over a free map: a day's bonus or a notice that came first is closed as it comes.
    game::CMapActionWindow* offer = nullptr;
    ASSERT_TRUE(world.PumpUntil([&] {
        auto* w = ChildAs<game::CWindow>(map);
        if (dynamic_cast<game::CMapDailyBonusWindow*>(w) || dynamic_cast<game::CMapNotificationWindow*>(w))
            w->Close();
        return (offer = ChildAs<game::CMapActionWindow>(map)) != nullptr;
    })) << "the beginner offer opens by itself";
    offer->Close();
    world.Frames(3);
    closeBonus();
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr) << "and only once";

    // The VIP offer without end alone: while the dictionaries hold no VIP offer (the sample's
    // hold none) its timer shows nothing to buy; with one, the first place, "$673".
    const int now = profile.GetServerTime();
    Json::Value list(Json::arrayValue);
    Json::Value vipTimer;
    vipTimer["type"] = 1;
    vipTimer["end_time"] = 0;
    list.append(vipTimer);
    profile.GetShopActions().ParseActions(list);
    world.Frames(3);
    ASSERT_EQ(profile.GetShopActions().FindActionByType(1), nullptr);
    EXPECT_TRUE(hidden(vip)) << "an offer with no contents and no price";
    EXPECT_EQ(ChildAs<game::CMapActionWindow>(map), nullptr) << "nor does its empty window open";
    Json::Value definitions(Json::arrayValue), vipOffer;
    vipOffer["type"] = 1;
    vipOffer["id"] = 61;
    vipOffer["real"] = 50;
    definitions.append(vipOffer);
    profile.GetShopActions().ParseActionDefinitions(definitions);
    world.Frames(3);
    if (auto* w = ChildAs<game::CWindow>(map)) w->Close();  // the VIP offer's own first showing
    world.Frames(2);
    EXPECT_TRUE(hidden(noob));
    EXPECT_FALSE(hidden(vip));
    EXPECT_EQ(vip->GetPos(), first) << "no gap before the first offer on show";
    EXPECT_EQ(timer(vip), noEnd);

    // Both: the beginner's button first, the VIP's second.
    Json::Value beginner;
    beginner["type"] = 0;
    beginner["end_time"] = now + 3600;
    list.append(beginner);
    profile.GetShopActions().ParseActions(list);
    world.Frames(3);
    closeBonus();
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr) << "neither offer opens a second time";
    EXPECT_FALSE(hidden(noob));
    EXPECT_FALSE(hidden(vip));
    EXPECT_EQ(noob->GetPos(), first);
    EXPECT_EQ(vip->GetPos(), second);
    EXPECT_EQ(timer(vip), noEnd);
}

// An offer that starts while a window stands over the map (a level being played) waits for
// the map to be free: it once took the window's place and ended the level under the player.
TEST_F(MapButtonsTest, AnOfferThatStartsUnderAWindowOpensOnceTheMapIsFree) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    mwk::misc::CRefHandle<game::CWindow> open(new game::CWindow());
    map->ShowChildWindow(mwk::gui::CBaseWindowRef(open.Get()));
    for (int mission = 2; mission <= 5; ++mission) ASSERT_TRUE(profile.CompleteMissionLevel(mission, 1, true, 0, {}));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    ASSERT_GT(profile.GetShopActions().GetTimeLeft(0, -2), 0) << "mission 5 starts the beginner offer";
    world.Frames(3);
    EXPECT_EQ(map->GetChildWindow().Get(), static_cast<mwk::gui::CBaseWindow*>(open.Get()))
            << "the offer took the open window's place";
    open->Close();
    // The day's bonus and the notices the idle map shows are closed as they come.
    game::CMapActionWindow* offer = nullptr;
    for (int i = 0; i < 40 && !offer; ++i) {
        world.Frame();
        auto* w = ChildAs<game::CWindow>(map);
        if (dynamic_cast<game::CMapDailyBonusWindow*>(w) || dynamic_cast<game::CMapNotificationWindow*>(w)) w->Close();
        offer = ChildAs<game::CMapActionWindow>(map);
    }
    EXPECT_NE(offer, nullptr) << "the offer opens once the map is free";
}

// A house window closed because stars were short opens the shop as the shop button does; any
// other close leaves the map alone.
TEST_F(MapButtonsTest, AHouseWindowClosedForTheShopOpensTheCrystalsShop) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CMapWindow::OnHouseWindowClosed(map, 0);
    world.Frames(2);
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr);
    game::CMapWindow::OnHouseWindowClosed(map, game::CMapHouseWindow::kResultNeedShop);
    world.Frames(2);
    auto* shop = ChildAs<game::CMapBillingWindow>(map);
    ASSERT_NE(shop, nullptr);
    const int page = shop->GetStartPage();
    CloseChild(map);
    Press(map, "shop");
    world.Frames(2);
    auto* byButton = ChildAs<game::CMapBillingWindow>(map);
    ASSERT_NE(byButton, nullptr);
    EXPECT_EQ(byButton->GetStartPage(), page) << "the crystals page, as the shop button opens it";
}

// The sample road runs to mission 10, each mission with its marker; once mission 10 is open
// the tournament leaves its "soon".
TEST_F(MapWindowTest, TheSampleRoadRunsToTheTenthMissionWhichUnlocksTheTournament) {
    game::CNetworkProfile& profile = world.Profile();
    for (int mission = 1; mission <= 9; ++mission) ASSERT_TRUE(profile.CompleteMissionLevel(mission, 1, true, 0, {}));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap(false);
    ASSERT_NE(map, nullptr);
    for (int mission = 1; mission <= 10; ++mission)
        EXPECT_NE(map->GetMapView()->GetMarker(mission), nullptr) << "mission " << mission << " has no marker";
    EXPECT_TRUE(profile.IsTournamentUnlocked());
    // The unlocked tournament introduces itself once the map is idle; the button shows no "soon".
    game::CWindow* promo = nullptr;
    ASSERT_TRUE(world.PumpUntil([&] {
        auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get());
        if (dynamic_cast<game::CTournamentSimpleWindow*>(w)) promo = w;
        else if (w) w->Close();
        return promo != nullptr;
    })) << "no tournament promotion over the map";
    mwk::gui::CWidget* soon = map->GetChildWidget("soon");
    ASSERT_NE(soon, nullptr);
    EXPECT_TRUE(soon->GetFlags() & mwk::gui::WF_HIDDEN);
    promo->Close();
    world.Frames(2);
}

// A content update ready while the map is up: the update dialog shows once; closing it logs
// the player out and asks the controller to reload.
TEST_F(MapWindowTest, AReadyUpdateShowsItsDialogOnceAndClosingItReloads) {
    StarFirstMission();
    FinishMapTutorial();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    std::shared_ptr<game::DownloadController> controller = game::DownloadController::GetInstance();
    ASSERT_TRUE(controller);
    struct Reset {
        std::shared_ptr<game::DownloadController> c;
        ~Reset() { c->SetUpdateReady(false); }
    } reset{controller};
    controller->SetUpdateReady(true);
    world.Frames(2);
    auto* dialog = dynamic_cast<game::CUpdateDialog*>(map->GetChildWindow().Get());
    ASSERT_NE(dialog, nullptr) << "no update dialog over the map";
    EXPECT_TRUE(world.Profile().HasUserId());
    world.Frames(3);
    EXPECT_EQ(map->GetChildWindow().Get(), dialog) << "one dialog, not one per frame";
    dialog->Close();
    world.Frame();
    EXPECT_FALSE(world.Profile().HasUserId()) << "closing the update dialog logs out";
    EXPECT_TRUE(controller->IsReloadRequested());
    // The application takes the map down for the reload, then reloads the content.
    world.Frame();
    EXPECT_EQ(world.App().GetRootWindow().Get(), nullptr);
    world.Frame();
    EXPECT_FALSE(controller->IsReloadRequested()) << "the reload ran";
}

}  // namespace

#include "src/game/live/roulettewindow.h"
#include "src/game/live/tournamentbegin.h"
#include "src/game/live/tournamentwindows.h"

namespace {

// The tournament button: locked for a new player; the tournament entry itself waits for the
// server's session reply, shows the shipped description, and its play button hands over to the
// roulette, whose close leaves the map alone.
TEST_F(MapButtonsTest, TheTournamentEntryLeadsFromTheBeginWindowToTheRoulette) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(world.Profile().IsTournamentUnlocked());
    EXPECT_EQ(Press(map, "tournament_button"), 1);
    auto* locked = ChildAs<game::CTournamentSimpleWindow>(map);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->GetKind(), 1);
    CloseChild(map);

    map->ShowTournamentBegin();
    auto* begin = ChildAs<game::CTournamentBeginWindow>(map);
    ASSERT_NE(begin, nullptr);
    ASSERT_TRUE(world.PumpUntil([&] {
        return world.Profile().GetTournamentSession().HasTournament() && !begin->GetOwnWaitDialog() &&
               !(begin->GetFlags() & mwk::gui::WF_HIDDEN);
    })) << "the begin window never showed";
    auto* simple = dynamic_cast<mwk::gui::CLabelWidget*>(begin->GetChildWidget("simple_condition"));
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->GetText(), L"Reach a target score in one session");

    // The results over the begin window, then back.
    begin->OnEvent("pressed", begin->GetChildWidget("show_result_button"));
    auto* results = dynamic_cast<game::CTournamentResultsWindow*>(begin->GetChildWindow().Get());
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(world.PumpUntil([&] { return !results->GetOwnWaitDialog(); }));
    results->Close();
    world.Frames(2);

    begin->OnEvent("pressed", begin->GetChildWidget("play_button"));
    world.Frames(2);
    auto* roulette = ChildAs<game::CRouletteWindow>(map);
    ASSERT_NE(roulette, nullptr) << "play opens the roulette";
    EXPECT_FALSE(roulette->GetReel(0)->GetItems().empty());
    roulette->OnEvent("pressed", roulette->GetChildWidget("add_real"));
    auto* shop = dynamic_cast<game::CMapBillingWindow*>(roulette->GetChildWindow().Get());
    ASSERT_NE(shop, nullptr) << "the crystals button opens the shop over the roulette";
    shop->Close();
    world.Frames(2);
    roulette->OnEvent("pressed", roulette->GetChildWidget("close_button"));
    world.Frames(2);
    EXPECT_EQ(ChildAs<game::CRouletteWindow>(map), nullptr);
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr) << "closing the roulette starts nothing: " << DescribeBusy();

    // The begin window left with 2 (no tournament running): the map says so; that window's
    // results button opens the leaderboards, its close button nothing.
    for (const char* button : {"results_button", "close_button"}) {
        game::CMapWindow::OnTournamentBeginClosed(map, 2);
        auto* nothing = ChildAs<game::CTournamentSimpleWindow>(map);
        ASSERT_NE(nothing, nullptr) << button << ": " << DescribeBusy();
        EXPECT_EQ(nothing->GetKind(), 2);
        nothing->OnEvent("pressed", nothing->GetChildWidget(button));
        world.Frames(2);
        auto* board = ChildAs<game::CTournamentResultsWindow>(map);
        EXPECT_EQ(board != nullptr, std::string(button) == "results_button") << button;
        if (board) {
            ASSERT_TRUE(world.PumpUntil([&] { return !board->GetOwnWaitDialog(); }));
            board->Close();
            world.Frames(2);
        }
        ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingRequests(); }));
    }
}

// The stars tip goes to the first mission below the highest open one that lacks a star, with
// the map centred on it; with every such mission at three stars the step is done instead. The
// arrow stands on the point it is shown at.
TEST_F(MapWindowTest, TheStarsTipFindsTheFirstMissionShortOfStarsAndTheArrowStandsOnItsPoint) {
    game::CNetworkProfile& profile = world.Profile();
    for (int mission = 1; mission <= 4; ++mission) ASSERT_TRUE(profile.CompleteMissionLevel(mission, 1, true, 0, {}));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    FinishMapTutorial();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    tutorial->GetStep("get_stars")->Reset();
    game::CMapWindow* map = OpenMap(false);
    ASSERT_NE(map, nullptr);
    world.PumpUntil([&] {
        if (auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get())) w->Close();
        return !map->GetChildWindow() && !profile.HasPendingRequests() && !profile.HasPendingEvents();
    });
    ASSERT_GE(profile.GetCounters().highest_open_mission, 5);

    map->ShowStarsTip();
    EXPECT_TRUE(tutorial->IsTipShown("get_stars")) << "mission 2 has one star of three";
    const mwk::misc::CPoint2f scroll = map->GetMapView()->GetScroll();
    map->GetMapView()->CenterOnMission(2);
    EXPECT_EQ(map->GetMapView()->GetScroll(), scroll) << "centred on mission 2";
    tutorial->GetShownTip()->Hide();
    world.Frames(2);

    for (int mission = 2; mission <= 4; ++mission)
        for (int level = 2; level <= 3; ++level) ASSERT_TRUE(profile.CompleteMissionLevel(mission, level, true, 0, {}));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    map->ShowStarsTip();
    EXPECT_FALSE(tutorial->IsTipShown("get_stars"));
    EXPECT_TRUE(tutorial->GetStep("get_stars")->IsDone()) << "every mission below the highest has its stars";

    mwk::gui::CWidget* arrow = map->GetChildWidget("arrow");
    ASSERT_NE(arrow, nullptr);
    map->ShowArrowAt(300.0f, 200.0f);
    EXPECT_TRUE(map->IsArrowShown());
    EXPECT_FALSE(arrow->GetFlags() & mwk::gui::WF_HIDDEN);
    EXPECT_EQ(arrow->GetPos(), mwk::misc::CPoint2f(300.0f, 200.0f - arrow->GetSize().height));
}

}  // namespace
