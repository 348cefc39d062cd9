// One press, one control, as a person meets "Time is up!": its "No, thanks" brings "Level
// failed" and nothing over it, and a press on "Continue for keys" held while its countdown
// runs out either continues the level or leaves "Level failed", never another window's button.
//
// The player signs in with missions 1 to 3 won (the continue offer is open from there), opens
// (4, 1) from its marker and lets its clock run out, answering only what the tips ask.
#include "field_player.h"
#include "map_player.h"
#include "player.h"

#include "src/game/level/continueleveldialog.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/map/mapwindow.h"

#include "engine/gui/progressbarwidget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using player_test::FieldPlayer;
using player_test::LevelWindow;
using player_test::MapAnswers;
using player_test::Player;
using player_test::PlayerWorld;

constexpr int kMission = 4;

// The window's layout name, as a report names it.
std::string NameOf(mwk::gui::CBaseWindow* window) {
    return window ? "\"" + window->GetName().Str() + "\"" : std::string("no window");
}

// The level at play until its time is up: "Time is up!" on top.
game::CContinueLevelDialog* WaitForTimeUp(Player& player) {
    game::CGameWindow* level = LevelWindow(player);
    if (!level) return nullptr;
    FieldPlayer field(player, *level);
    const int limitMs = (level->GetLevelView().GetLevelData()->GetTimeLimit() + 120) * 1000;
    player.SetWhy("the level's time did not run out into \"Time is up!\"");
    game::CContinueLevelDialog* dialog = nullptr;
    player.SetWaitFrameMs(32);
    player.WaitFor([&] { return (dialog = player.Top<game::CContinueLevelDialog>()) != nullptr; }, limitMs,
                   [&] { field.AnswerTipsOnly(); });
    // The countdown is pressed at a person's frame rate.
    player.SetWaitFrameMs(16);
    return dialog;
}

// A level window at play under no other window.
bool AtPlay(Player& player) {
    game::CGameWindow* w = LevelWindow(player);
    return w && w->GetLevelView().GetStartStage() >= 2 && player.TopWindow() == w;
}

// After a press: 60 frames, and the window on top is one of those the press may lead to.
bool OnlyLeadsTo(Player& player, const std::string& press, const std::function<bool()>& allowed) {
    for (int frame = 0; frame < 60; ++frame) {
        player.Frames(1);
        if (!allowed()) {
            player.SetWhy(player.LastPressOn(press) + " led to " + NameOf(player.TopWindow()) +
                          (player.TopWindow() && player.TopWindow()->GetOwner()
                                   ? " over " + NameOf(player.TopWindow()->GetOwner())
                                   : std::string()));
            return false;
        }
    }
    return true;
}

bool Requested() {
    const char* road = std::getenv("MWK_PLAYER_ROAD");
    return road && std::string(road) == "full";
}

TEST(PlayerRoad, APressAsTimeRunsOutReachesOnlyItsOwnButton) {
    if (!Requested()) GTEST_SKIP() << "played by make player (MWK_PLAYER_ROAD=full): two levels run out of time";
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    ASSERT_GE(player_test::SignInWithMissionsWon(world, kMission - 1), 0);
    Player player(world);
    MapAnswers answers(player);
    player.Step("a player with missions 1 to 3 won opens (4, 1) from the map", [&] {
        if (!player_test::ComeToTheIdleMap(player, answers)) return false;
        if (!player_test::OpenMissionFromItsMarker(player, answers, kMission)) return false;
        player.SetWhy("(4, 1) did not come to play");
        return player.WaitFor([&] { return AtPlay(player); }, 60000, [&] { answers.Act(); });
    });
    player.Step("\"No, thanks\" on \"Time is up!\" brings \"Level failed\" and nothing over it", [&] {
        game::CContinueLevelDialog* offer = WaitForTimeUp(player);
        if (!offer) return false;
        player.Frames(30);  // a person reads the offer
        if (!player.PressWidget(Player::Usable(offer, "skip_button"))) {
            player.SetWhy("\"No, thanks\" could not be pressed");
            return false;
        }
        player.SetWhy(player.LastPressOn("\"No, thanks\"") + " brought no \"Level failed\"");
        if (!player.WaitFor([&] { return player.Top<game::CEndLevelDialog>() != nullptr; }, 10000)) return false;
        return OnlyLeadsTo(player, "\"No, thanks\"", [&] { return player.Top<game::CEndLevelDialog>() != nullptr; });
    });
    player.Step("the level played again from \"Level failed\"", [&] {
        auto* failed = player.Top<game::CEndLevelDialog>();
        player.SetWhy("\"Play again\" led to no start dialog");
        if (!player.PressWidgetFor(Player::Usable(failed, "replay_button"), "the level's start again",
                                   [&] { return player.Top<game::CStartLevelDialog>() != nullptr; }, 30000))
            return false;
        if (!player.PressWidget(Player::Usable(player.TopWindow(), "play"))) return false;
        player.SetWhy("(4, 1) did not come to play again");
        return player.WaitFor([&] { return AtPlay(player); }, 60000, [&] { answers.Act(); });
    });
    player.Step("\"Continue for keys\" held as its countdown runs out continues or leaves \"Level failed\"", [&] {
        game::CContinueLevelDialog* offer = WaitForTimeUp(player);
        if (!offer || !offer->GetProgress()) return false;
        const mwk::misc::CRefHandle<game::CContinueLevelDialog> keep(offer);
        // The hand sets off some 140 ms before the end: it arrives within 100 ms and holds the
        // button 100-250 ms, so the countdown ends under the held press.
        player.SetWhy("the countdown never came to its last 140 ms");
        if (!player.WaitFor([&] {
                return offer->GetProgress()->GetProgress() * static_cast<float>(offer->kCountdownMs) <= 140.0f;
            }, 10000))
            return false;
        mwk::gui::CBaseWidget* button = Player::Usable(offer, "continue_button");
        if (!button) {
            player.SetWhy("\"Continue for keys\" cannot be pressed");
            return false;
        }
        const bool pressed = player.PressFollowing([&](mwk::misc::CPoint2f& at) {
            mwk::misc::CPoint2f corner;
            button->GetAbsolutePos(corner, true);
            at = {corner.X + button->GetActualSize().width / 2, corner.Y + button->GetActualSize().height / 2};
            return true;
        });
        if (!pressed) {
            player.SetWhy("the countdown ended before the hand came to \"Continue for keys\"");
            return false;
        }
        player.SetWhy(player.LastPressOn("\"Continue for keys\"") + " as its countdown ran out led nowhere");
        if (!player.WaitFor([&] { return player.Top<game::CEndLevelDialog>() || AtPlay(player); }, 10000)) return false;
        return OnlyLeadsTo(player, "\"Continue for keys\"",
                           [&] { return player.Top<game::CEndLevelDialog>() != nullptr || AtPlay(player); });
    });
    EXPECT_FALSE(player.Failed());
}

}  // namespace
