// The rest check on a planted fault: a player with missions 1 and 2 won wins level (3, 1) from
// its marker, and back on the map, once it rests, mission 3's marker is put back as it was
// before the win (its "current" look, its star grey). The check, against a fresh start of the
// account, names the marker's look and stars with both values.
//
// Played where the check runs (MWK_PLAYER_RESTS=report or fail, make player's first run); the
// level is ended as its goals reached end it, since playing its minutes would add nothing here.
#include "field_player.h"
#include "map_player.h"
#include "player.h"
#include "rest_check.h"

#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"

#include "qe/sceneobject.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

using player_test::LevelWindow;
using player_test::MapAnswers;
using player_test::Player;
using player_test::PlayerWorld;

bool RestsChecked() {
    const char* mode = std::getenv("MWK_PLAYER_RESTS");
    return mode && (std::string(mode) == "report" || std::string(mode) == "fail");
}

void Show(game::CMapMissionObject& marker, const char* child, bool shown) {
    qe::CSceneObject* o = marker.FindChild(qe::CSceneObject::Id(child));
    if (!o) return;
    const auto hidden = static_cast<std::uint16_t>(qe::CSceneObject::FlagHidden);
    o->SetFlags(shown ? static_cast<std::uint16_t>(o->GetFlags() & ~hidden) : static_cast<std::uint16_t>(o->GetFlags() | hidden));
}

}  // namespace

TEST(PlayerRests, AMarkerLeftAsItWasBeforeAWinIsFoundWithBothValues) {
    if (!RestsChecked()) GTEST_SKIP() << "the rest check runs under MWK_PLAYER_RESTS (make player)";
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    ASSERT_GE(player_test::SignInWithMissionsWon(world, 2), 0);
    Player player(world);
    // This test reads the findings itself: they are the point, not a failure.
    player.Rests().SetMode("report");
    player.Rests().Watch();
    player.Step("a player with missions 1 and 2 won comes to the map", [&] {
        if (!player_test::PressPlayOnTheMenu(player)) return false;
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 30000,
                              [&] { player_test::AnswerTipWindow(player); });
    });
    const int rests = player.Rests().RestsCompared();
    ASSERT_TRUE(player.Rests().Findings().empty()) << player.Rests().Findings().front();

    // Planted: mission 3's marker as it was before the win; the first house in its other
    // state, the first stone gone, the discount's offer button shown or gone.
    bool offerShown = false;
    player.Rests().PlantAtNextRest([&offerShown](game::CMapWindow& map) {
        game::CMapView* view = map.GetMapView();
        game::CMapMissionObject* marker = view ? view->GetMarker(3) : nullptr;
        if (!marker) return;
        Show(*marker, "open", false);
        Show(*marker, "current", true);
        Show(*marker, "star_1_3_on", false);
        if (game::CMapHouseObject* house = view->GetHouse(1)) house->SetState(house->GetState() == 1 ? 0 : 1);
        if (qe::CSceneObject* stone = view->GetStone(1))
            stone->SetFlags(static_cast<std::uint16_t>(stone->GetFlags() | qe::CSceneObject::FlagHidden));
        if (mwk::gui::CWidget* offer = map.GetChildWidget("discount_button")) {
            offerShown = !(offer->GetFlags() & mwk::gui::WF_HIDDEN);
            offer->SetFlags(offerShown ? offer->GetFlags() | mwk::gui::WF_HIDDEN : offer->GetFlags() & ~mwk::gui::WF_HIDDEN);
        }
    });
    player.Step("level (3, 1) won from its marker", [&] {
        MapAnswers answers(player);
        if (!player_test::OpenMissionFromItsMarker(player, answers, 3)) return false;
        game::CGameWindow* level = nullptr;
        player.SetWhy("the marker's level did not come to play");
        if (!player.WaitFor([&] {
                level = LevelWindow(player);
                return level && level->GetLevelView().GetStartStage() >= 2 &&
                       !dynamic_cast<game::CStartLevelDialog*>(player.TopWindow());
            }, 60000, [&] { answers.Act(); }))
            return false;
        level->GetLevelView().CompleteLevel();
        game::CEndLevelDialog* end = nullptr;
        player.SetWhy("no end-level dialog after the level's goals were reached");
        if (!player.WaitFor([&] { return (end = player.Top<game::CEndLevelDialog>()) != nullptr; }, 30000,
                            [&] { player_test::AnswerTipWindow(player); }))
            return false;
        player.Frames(200);
        if (!player.PressWidgetFor(Player::Usable(end, "map_button"), "leave the end-level dialog",
                                   [&] { return player.TopWindow() != end; }))
            return false;
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() && !LevelWindow(player); }, 20000,
                              [&] { answers.Act(); });
    });
    ASSERT_FALSE(player.Failed());
    EXPECT_GT(player.Rests().RestsCompared(), rests) << "the map after the win was not compared";
    std::string found;
    for (const std::string& f : player.Rests().Findings()) found += f + "\n";
    EXPECT_NE(found.find("marker[3].look: the running game shows \"current\", a fresh start \"open\""), std::string::npos)
        << found;
    EXPECT_NE(found.find("marker[3].stars: the running game shows \"3:...\", a fresh start \"3:*..\""), std::string::npos)
        << found;
    EXPECT_NE(found.find("house[1].level: "), std::string::npos) << found;
    EXPECT_NE(found.find("stone[1]: the running game shows \"hidden\""), std::string::npos) << found;
    EXPECT_NE(found.find(std::string("offers.discount_button: the running game shows \"") + (offerShown ? "0" : "1")),
              std::string::npos)
        << found;
    // Its starts were restarts the account watch compared too.
    if (player.Accounts().On()) {
        EXPECT_GT(player.Accounts().RestartsCompared(), 0);
    }
    // A road that rested is no road that compared nothing.
    player.Rests().Finish();
    for (const std::string& f : player.Rests().Findings()) EXPECT_EQ(f.find("nothing was compared"), std::string::npos) << f;
}

// A start that changed the account (the day's bonus taken: its own fields, the gems it paid)
// leaves out of its rest only what that change moves on the map: the gems' counter. A star
// counter or a mailbox badge that differs there is still found.
TEST(PlayerRests, AStartThatChangedTheAccountLeavesOutOnlyWhatItMoved) {
    const rest_check::AccountFields before = {
            {"counters.real", "5"}, {"counters.stars", "3"}, {"daily_bonus.day", "1"}, {"daily_bonus.accepted", "0"}};
    rest_check::AccountFields after = before;
    after["counters.real"] = "15";
    after["daily_bonus.day"] = "2";
    after["daily_bonus.accepted"] = "1";
    const std::set<std::string> moved = rest_check::MovedOnTheMap(before, after);
    EXPECT_EQ(moved, std::set<std::string>{"counters.user_money"});
    const rest_check::Dump live = {{"counters.user_money", "5"}, {"counters.user_stars", "3"}, {"badges.mail", "none"},
                                   {"marker[1].look", "open"}};
    const rest_check::Dump fresh = {{"counters.user_money", "15"}, {"counters.user_stars", "4"}, {"badges.mail", "2"},
                                    {"marker[1].look", "open"}};
    std::set<std::string> found;
    for (const rest_check::Difference& d : rest_check::Compare(live, fresh, moved)) found.insert(d.field);
    EXPECT_EQ(found, (std::set<std::string>{"counters.user_stars", "badges.mail"}));
    // Without the change, every difference is found.
    EXPECT_EQ(rest_check::Compare(live, fresh).size(), 3u);
}

// A watched road whose steps never left the map at rest compared nothing: a finding, where the
// road above, which rested, has none.
TEST(PlayerRests, AWatchThatComparedNoRestSaysSo) {
    // Only the rest watch reports: the player presses nothing and signs in nowhere.
    mwk_test::ScopedEnv prices("MWK_PLAYER_PRICES", "off");
    mwk_test::ScopedEnv accounts("MWK_PLAYER_ACCOUNTS", "off");
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    Player player(world);
    player.Rests().SetMode("report");
    player.Rests().Watch();
    player.Rests().Finish();
    EXPECT_EQ(player.Rests().RestsCompared(), 0);
    ASSERT_EQ(player.Rests().Findings().size(), 1u);
    EXPECT_NE(player.Rests().Findings().front().find("nothing was compared"), std::string::npos)
        << player.Rests().Findings().front();
}

// The map keeps its scroll when the mailbox opens over it and after it closes (its button sets
// no centring), and the album's button, which centres the map on the player's mission once its
// windows are closed, does not move it while they are open. (With mission 4 or 5 next to win
// the map's tutorial centres the map on it on every idle frame: a person's drag there goes back
// at once, mailbox or not.)
TEST(PlayerRests, TheMapKeepsItsScrollWhenMailOrStickersOpens) {
    const char* road = std::getenv("MWK_PLAYER_ROAD");
    if (!road || std::string(road) != "full") GTEST_SKIP() << "played by make player (MWK_PLAYER_ROAD=full)";
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    // Missions 1 to 5 won: with mission 4 or 5 still to win, the map's tutorial centres the map on
    // it on every idle frame and no drag would stay.
    ASSERT_GE(player_test::SignInWithMissionsWon(world, 5), 0);
    Player player(world);
    player.Rests().SetMode("off");
    game::CMapWindow* map = nullptr;
    MapAnswers answers(player);
    ASSERT_TRUE(player.Step("a returning player comes to the idle map", [&] {
        return (map = player_test::ComeToTheIdleMap(player, answers)) != nullptr;
    }));
    auto scroll = [&] { return map->GetMapView()->GetScroll(); };
    const auto& size = map->GetActualSize();
    // A place clear of the markers and YOU (a press there would be a tap on them).
    const mwk::misc::CPoint2f middle(size.width * 0.45f, size.height * 0.7f);
    for (const char* button : {"messages_manager_button", "stickers_button"}) {
        SCOPED_TRACE(button);
        // The map dragged away from where it stood (the other way when it stands at an edge).
        const mwk::misc::CPoint2f before = scroll();
        mwk::misc::CPoint2f dragged = before;
        // A drag that did not take is made again, as a person drags again, the other way too.
        for (int attempt = 0; attempt < 6 && dragged.X == before.X && dragged.Y == before.Y; ++attempt) {
            const float away = attempt % 2 == 0 ? -1.0f : 1.0f;
            player.Drag(player.GuiToClient(middle),
                        player.GuiToClient({middle.X + away * size.width / 4, middle.Y + away * size.height / 5}));
            player.Frames(60);
            dragged = scroll();
        }
        ASSERT_TRUE(dragged.X != before.X || dragged.Y != before.Y)
                << "the drag did not move the map from " << before.X << ", " << before.Y << " (top window \""
                << player.TopWindow()->GetName().Str() << "\", tip \"" << player_test::ShownTipName() << "\", zoom " << map->GetMapView()->GetZoom() << ")";
        ASSERT_TRUE(player.PressWidgetFor(Player::Usable(map, button), "open its window",
                                          [&] { return player.TopWindow() != map; }));
        player.Frames(60);
        const mwk::misc::CPoint2f open = scroll();
        EXPECT_EQ(open.X, dragged.X);
        EXPECT_EQ(open.Y, dragged.Y);
        // Closed as a person closes it (its button, Escape); the album's first window opens the
        // collections, closed the same way.
        ASSERT_TRUE(player.WaitFor([&] { return player.TopWindow() == map; }, 30000, [&] {
            if (player.TopWindow() != map) answers.Act();
        }));
        player.Frames(60);
        const mwk::misc::CPoint2f closed = scroll();
        if (std::string(button) == "messages_manager_button") {
            EXPECT_EQ(closed.X, dragged.X);
            EXPECT_EQ(closed.Y, dragged.Y);
        }
    }
}
