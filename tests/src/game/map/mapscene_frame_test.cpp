// The map's scene under the map's own widgets, as a returning player sees it at 4:3, 16:9 and
// 21:9, judged on the drawn frame: as the map opens and scrolled so that the player's marker
// (the YOU avatar over it) stands where the counters are, nothing of the scene shows in the
// counters' row; "zzz" is drawn inside the
// tournament button; and the mail badge stays drawn while the tournament's result windows are
// open over the map.
#include "drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/live/tournamentwindows.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "qe/scene.h"
#include "qe/sceneobject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using mwk::gui::WF_HIDDEN;
using mwk::misc::CPoint2f;

class MapSceneFrameTest : public level_test::ScreenWorldTest {
protected:
    // The map of a player who has won the first missions, with nothing over it and `messages`
    // in the mailbox.
    game::CMapWindow* Map(int messages) {
        game::CMapWindow* map = level_test::ShowQuietMapWithMail(world, 4, messages);
        EXPECT_TRUE(map) << Size();
        return map;
    }
};

TEST_P(MapSceneFrameTest, ScrolledOrNotTheMapsSceneShowsNothingInTheCountersRow) {
    game::CMapWindow* map = Map(0);
    ASSERT_NE(map, nullptr);
    game::CMapView* view = map->GetMapView();
    ASSERT_NE(view, nullptr);
    // The counters' row: from the lives' picture to the keys' "+".
    screen_test::Box row{1e9f, 1e9f, -1e9f, -1e9f};
    for (const char* id : {"icon_user_lives", "user_lives", "icon_user_stars", "user_stars", "icon_user_money",
                           "user_money", "icon_user_petcoins", "user_petcoins", "add_user_petcoins"}) {
        mwk::gui::CBaseWidget* w = map->GetChildWidget(id);
        ASSERT_NE(w, nullptr) << id;
        const screen_test::Box b = screen_test::BoxOf(w);
        row = {std::min(row.left, b.left), std::min(row.top, b.top), std::max(row.right, b.right),
               std::max(row.bottom, b.bottom)};
    }
    screen_test::DrawnFrame drawn(world);
    qe::CScene* scene = view->GetScene();
    ASSERT_NE(scene, nullptr);
    // The frame without the scene: every live object of it hidden for the one frame.
    const auto drawWithoutScene = [&](const std::string& name) {
        std::vector<std::pair<qe::CSceneObject*, std::uint16_t>> kept;
        for (qe::CSceneObject* object : scene->GetLiveObjects()) {
            kept.emplace_back(object, object->GetFlags());
            object->SetFlags(static_cast<std::uint16_t>(object->GetFlags() | qe::CSceneObject::FlagHidden));
        }
        const screen_test::Frame frame = drawn.Draw(name);
        for (const auto& [object, flags] : kept) object->SetFlags(flags);
        return frame;
    };
    // The avatar's marker brought up under the gem's counter as far as the map scrolls there,
    // and the map as it opens: at each, nothing of the scene (markers, avatars, their badges,
    // the land) shows in the counters' row.
    const screen_test::Box gem = screen_test::BoxOf(map->GetChildWidget("icon_user_money"));
    const float k = static_cast<float>(GetParam().width) / drawn.Screen().right;
    int judged = 0;
    for (const bool scrolled : {false, true}) {
        if (scrolled) {
            const CPoint2f marker = view->GetMissionPosition(view->GetAvatarMission());
            const CPoint2f scroll = view->GetScroll();
            view->SetScroll(scroll.X + k * (gem.left + gem.right) / 2 - marker.X, scroll.Y + k * row.bottom - marker.Y);
            world.Frames(2);
        }
        const std::string name = Size() + "-map-scene-under-counters-" + std::to_string(judged++);
        const screen_test::Frame with = drawn.Draw(name);
        const screen_test::Frame without = drawWithoutScene(name + "-no-scene");
        ASSERT_FALSE(drawn.Changed(with, without, drawn.Screen()).empty()) << Size() << ": the scene is not drawn";
        const std::vector<screen_test::Pixel> shown = drawn.Changed(with, without, row);
        EXPECT_TRUE(shown.empty()) << Size() << (scrolled ? ", scrolled" : ", as the map opens") << ": the scene shows "
                                   << shown.size() << " pixels in the counters' row, the first at " << shown.front().x
                                   << "," << shown.front().y << " (frames " << name << ")";
    }
}

TEST_P(MapSceneFrameTest, TheSleepingTournamentsZzzIsDrawnInsideTheTournamentButton) {
    game::CMapWindow* map = Map(0);
    ASSERT_NE(map, nullptr);
    mwk::gui::CBaseWidget* button = map->GetChildWidget("tournament_button");
    ASSERT_NE(button, nullptr);
    const screen_test::Box box = screen_test::BoxOf(button);
    screen_test::DrawnFrame drawn(world);
    for (const char* id : {"zzz", "soon"}) {
        mwk::gui::CBaseWidget* label = map->GetChildWidget(id);
        ASSERT_NE(label, nullptr) << id;
        // Shown as the map shows it when the tournament sleeps (or is not yet open), for this
        // frame only.
        const std::uint32_t flags = label->GetFlags();
        label->SetFlags(flags & ~static_cast<std::uint32_t>(WF_HIDDEN));
        const std::string name = Size() + "-map-tournament-" + id;
        const screen_test::Frame with = drawn.Draw(name);
        const screen_test::Frame without = drawn.DrawWithout({label}, name + "-without");
        label->SetFlags(flags);
        const std::vector<screen_test::Pixel> ink = drawn.Changed(with, without, drawn.Screen());
        ASSERT_FALSE(ink.empty()) << Size() << ": " << id << " is not drawn";
        int outside = 0;
        for (const screen_test::Pixel& p : ink) outside += box.Contains(drawn.DesignPoint(with, p)) ? 0 : 1;
        EXPECT_EQ(outside, 0) << Size() << ": " << outside << " pixels of '" << id << "' lie outside the button "
                              << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
    }
}

TEST_P(MapSceneFrameTest, TheMailBadgeStaysDrawnWhileTheTournamentsResultWindowsAreOpen) {
    game::CMapWindow* map = Map(3);
    ASSERT_NE(map, nullptr);
    mwk::gui::CBaseWidget* badge = map->GetChildWidget("messages_count_back");
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(text_boxes::Shown(badge)) << Size() << ": no mail badge on the quiet map";
    screen_test::DrawnFrame drawn(world);
    const screen_test::Box area = screen_test::BoxOf(badge);
    struct Case {
        const char* what;
        game::CWindow* (*open)(game::CMapWindow*);
    };
    const Case cases[] = {
        {"results", [](game::CMapWindow* m) -> game::CWindow* { return game::CTournamentResultsWindow::Show(m); }},
        {"prizes", [](game::CMapWindow* m) -> game::CWindow* {
             game::TournamentResult entry;
             entry.tournament_id = 1;
             entry.positions = {{2, 4}, {3, 9}};
             return game::CTournamentEndWindow::Show(m, 1, entry);
         }},
    };
    for (const Case& c : cases) {
        game::CWindow* window = c.open(map);
        ASSERT_NE(window, nullptr) << Size() << ": " << c.what;
        world.Frames(30);
        ASSERT_EQ(map->GetChild(), window) << Size() << ": " << c.what << " is not over the map";
        const std::string name = Size() + "-map-mail-under-" + c.what;
        EXPECT_TRUE(text_boxes::Shown(badge)) << Size() << ": the mail badge is hidden under " << c.what;
        const screen_test::Frame with = drawn.Draw(name);
        const screen_test::Frame without = drawn.DrawWithout({badge}, name + "-without");
        EXPECT_FALSE(drawn.Changed(with, without, area).empty())
                << Size() << ": the mail badge is not drawn under " << c.what << " (frames " << name << ")";
        window->Close();
        world.Frames(3);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, MapSceneFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
