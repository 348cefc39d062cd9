// The world map window over the running application: the shipped map level and packs, a player
// signed in on the local game server, the test clock driving every frame.
#include "src/game/map/mapwindow.h"

#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/package.h"
#include "engine_log_capture.h"
#include "level_fixture.h"
#include "src/game/app/screens.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/level/optionsdialog.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapview.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"

#include <gtest/gtest.h>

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
    // here, so no tip holds the map's idle work.
    void FinishMapTutorial() {
        for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                                 "powder_production_map", "user_close_powder_window", "user_select_third_level",
                                 "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
            game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
    }

    // The map idle: the profile's requests and events sent, the quest checks settled, and the
    // windows the map opens by itself (the daily bonus, the offers a won level starts, the
    // notices) closed.
    void Settle() {
        game::CNetworkProfile& p = world.Profile();
        ASSERT_TRUE(world.PumpUntil([&] {
            auto* map = dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get());
            if (map) {
                mwk::core::CAppWindowRef child = map->GetChildWindow();
                if (auto* w = dynamic_cast<game::CWindow*>(child.Get());
                    w && (dynamic_cast<game::CMapDailyBonusWindow*>(w) || dynamic_cast<game::CMapActionWindow*>(w) ||
                          dynamic_cast<game::CMapDiscountWindow*>(w) || dynamic_cast<game::CMapNotificationWindow*>(w)))
                    w->Close();
            }
            return !p.HasPendingRequests() && !p.HasPendingEvents() && !p.HasQuestProgress() &&
                   !p.HasQuestListChanged() && (!map || !map->GetChildWindow());
        })) << DescribeBusy();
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
    const std::wstring full = LabelText(map, "user_live_time");
    EXPECT_FALSE(full.empty());
    EXPECT_EQ(full.find(L':'), std::wstring::npos) << "full lives show the text, not a clock";

    // A lost level costs a life: the clock to the next one shows, minutes and seconds.
    ASSERT_TRUE(world.Profile().CompleteMissionLevel(1, 2, false, 0, {}));
    world.Frames(2);
    EXPECT_FALSE(map->IsLivesFullShown());
    const std::string clock = mwk::core::WideToUtf8(LabelText(map, "user_live_time"));
    EXPECT_TRUE(std::regex_match(clock, std::regex("\\d\\d:\\d\\d"))) << clock;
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
    auto* shown = dynamic_cast<game::CMapNotificationWindow*>(map->GetChildWindow().Get());
    ASSERT_NE(shown, nullptr);
    // Closed: it goes with its window; with nothing over the map the upgrade notice is dropped
    // unseen, never applied.
    shown->Close();
    world.Frames(2);
    ASSERT_TRUE(world.PumpUntil([&] { return notifications->GetCount() == 0; }));
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr);
}

}  // namespace

namespace {

TEST_F(MapWindowTest, TheMapGuidesTheFirstStepsUntilTheyAreDone) {
    // Mission 1 won, mission 2 not: the map asks for the first level's follow-up every idle frame.
    StarFirstMission();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(world.PumpUntil([] { return game::CTutorialManager::GetInstance()->IsTipShown("finish_first_level"); }));
    game::CTutorialManager::GetInstance()->GetShownTip()->Hide();
    ASSERT_TRUE(world.PumpUntil([] { return game::CTutorialManager::GetInstance()->IsTipShown("finish_first_level"); }))
        << "shown again while the step is not done";
    game::CTutorialManager::GetInstance()->GetShownTip()->Hide();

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
    EXPECT_EQ(arrow->GetPos(), marker) << "the arrow points at mission 4";
    const game::ScreenSizes screen = game::GetScreenSizes();
    EXPECT_EQ(marker, mwk::misc::CPoint2f(screen.screenWidth / 2.0f, screen.screenHeight / 2.0f)) << "centred on it";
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

    // The shipped first level costs 2 stars and 10 petcoins; the player is given them here.
    game::CNetworkProfile& profile = world.Profile();
    profile.AddStars(2);
    profile.AddPetcoins(10);
    world.Frames(8);  // past the widget's 100 ms
    mwk::gui::CWidget* upgrade = first->GetChildWidget("upgrade");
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
    EXPECT_TRUE(map->IsCenterPending());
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

TEST_F(MapButtonsTest, ATipOnScreenHoldsTheButtonsButTheMainMenuStillLogsOut) {
    game::CMapWindow* map = OpenIdleMap();
    ASSERT_NE(map, nullptr);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    tutorial->GetStep("description2_map")->Reset();
    ASSERT_TRUE(tutorial->ShowTipWindow("description2_map", map, 100, 100, false, false));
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
                 {"powder_production_map", 1, false},   {"powder_production_map", 3, false}};
    for (const auto& c : cases) {
        tutorial->GetStep(c.tip)->Reset();
        ASSERT_TRUE(tutorial->ShowTipWindow(c.tip, map, 100, 100, false, false)) << c.tip;
        EXPECT_EQ(map->CanOpenMission(c.mission), c.opens) << c.tip << " mission " << c.mission;
        tutorial->GetShownTip()->Hide();
        tutorial->GetStep(c.tip)->SetDone(true);
        world.Frames(2);
    }
    EXPECT_TRUE(map->CanOpenMission(1)) << "no tip: any mission";
}

}  // namespace
