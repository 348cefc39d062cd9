// The account watch where it cannot look: a step whose requests never settle, a restart whose
// game never becomes quiet, and a run that compared nothing each fail the run, naming the step.
// The server holds a returning player's account (missions 1 to 3 won), who presses Play.
#include "account_watch.h"
#include "map_player.h"
#include "player.h"

#include "src/game/server/networkprofile.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using player_test::AccountWatch;
using player_test::Player;
using player_test::PlayerWorld;

// A world whose player signed in, with a watch of its own under MWK_PLAYER_ACCOUNTS=fail (the
// player's own watch stays off, so that only this one reports).
struct WatchedWorld {
    mwk_test::ScopedEnv off{"MWK_PLAYER_ACCOUNTS", "off"};
    // The player is the hand that signs in: its prices are not what these tests judge.
    mwk_test::ScopedEnv prices{"MWK_PLAYER_PRICES", "off"};
    PlayerWorld world;
    std::optional<Player> player;
    std::optional<AccountWatch> watch;
    Json::Value events;  // game events the server applies to the account before Play

    // `fault`: a local-server fault script line in force before Play is pressed (empty: none).
    bool SignIn(const std::string& fault = "") {
        if (!world.Start()) return false;
        const int userId = player_test::SignInWithMissionsWon(world, 3);
        if (userId < 0) return false;
        if (!events.empty()) world.Server().AccountStore()->ApplyEvents(userId, events);
        if (!fault.empty() && !AddFault(fault)) return false;
        player.emplace(world);
        {
            mwk_test::ScopedEnv fail("MWK_PLAYER_ACCOUNTS", "fail");
            watch.emplace(world, [this](const std::function<bool()>& done, int gameMs) {
                return player->WaitFor(done, gameMs);
            });
        }
        if (!watch->On() || !player_test::PressPlayOnTheMenu(*player)) return false;
        return player->WaitFor([] {
            const game::CNetworkProfile* p = game::CNetworkProfile::GetExisting();
            return p && p->HasUserId();
        }, 30000);
    }
    bool AddFault(const std::string& line) {
        game_server::Fault f;
        if (!game_server::Fault::Parse(line, f)) return false;
        world.Server().AddFault(f);
        return true;
    }
};

TEST(PlayerAccountWatch, AStepWhoseRequestsNeverSettleFailsTheRunNamingIt) {
    WatchedWorld w;
    // Every mailbox request (made at each sign-in) answered with a server error: the game keeps
    // the error and its request.
    ASSERT_TRUE(w.SignIn("cmd:5 status:500")) << w.world.Error();
    w.watch->AtStepEnd("a step whose mailbox never comes");
    EXPECT_NONFATAL_FAILURE(w.watch->Finish(),
                            "at the step's end: the game did not settle within 10 s (an error kept), so nothing was "
                            "compared (first at step \"a step whose mailbox never comes\"");
}

TEST(PlayerAccountWatch, ARestartThatNeverBecomesQuietFailsTheRunNamingIt) {
    WatchedWorld w;
    ASSERT_TRUE(w.SignIn()) << w.world.Error();
    w.watch->AtStepEnd("signed in");
    w.watch->BeforeRestart("a restart whose account never loads");
    // From now on every account request fails: the restarted game cannot load it.
    ASSERT_TRUE(w.AddFault("cmd:2 status:500"));
    ASSERT_TRUE(w.world.RestartApp()) << w.world.Error();
    ASSERT_TRUE(player_test::PressPlayOnTheMenu(*w.player));
    w.watch->AfterRestart("a restart whose account never loads");
    EXPECT_NONFATAL_FAILURE(w.watch->Finish(),
                            "after the restart: the game did not settle within 10 s (the account not loaded), so "
                            "nothing was compared (first at step \"a restart whose account never loads\"");
}

// An upgrade that the server's clock ends while the game restarts is the account's own change:
// the account before, run to the time after, is what the restarted game must hold.
TEST(PlayerAccountWatch, AnUpgradeThatEndsDuringARestartIsNoDifference) {
    WatchedWorld w;
    w.world.RunServerClockOnGameTime();
    // The Mill's first level started now: 60 s to build, paid with one of the missions' stars.
    Json::Value upgrade;
    upgrade["cmd"] = 105;
    upgrade["data"]["building_type"] = 101;
    upgrade["data"]["dict_id"] = 1;
    upgrade["data"]["level"] = 1;
    w.events.append(upgrade);
    ASSERT_TRUE(w.SignIn()) << w.world.Error();
    w.watch->AtStepEnd("the Mill building");
    const auto field = [](const account_check::Dump& dump, const std::string& name) {
        for (const account_check::Line& l : dump)
            if (l.name == name) return l.value;
        return std::string("(none)");
    };
    // Still building as the game goes down: its end comes on the server's clock during the restart.
    ASSERT_EQ(field(w.watch->Settled(), "productions[0].unfinished"), "1");
    ASSERT_EQ(field(w.watch->Settled(), "productions[0].finished"), "0");
    w.watch->BeforeRestart("the Mill built during a restart");
    w.world.PassTime(120);
    ASSERT_TRUE(w.world.RestartApp()) << w.world.Error();
    ASSERT_TRUE(player_test::PressPlayOnTheMenu(*w.player));
    w.watch->AfterRestart("the Mill built during a restart");
    EXPECT_EQ(w.watch->RestartsCompared(), 1);
    // The upgrade did end, taken or still to be taken as the game came to rest (its take is sent
    // when the game notices the end, which a loaded machine may not have reached): the check had
    // a change to take as the clock's.
    const std::string level = field(w.watch->Settled(), "productions[0].level"),
                      finished = field(w.watch->Settled(), "productions[0].finished");
    EXPECT_TRUE(level == "1" || finished == "1") << "level " << level << ", finished " << finished;
    w.watch->Finish();
}

TEST(PlayerAccountWatch, ARunThatComparedNothingFails) {
    WatchedWorld w;
    ASSERT_TRUE(w.world.Start()) << w.world.Error();
    w.player.emplace(w.world);
    {
        mwk_test::ScopedEnv fail("MWK_PLAYER_ACCOUNTS", "fail");
        w.watch.emplace(w.world, [&w](const std::function<bool()>& done, int gameMs) {
            return w.player->WaitFor(done, gameMs);
        });
    }
    // A step before anyone signed in has no account to compare.
    w.watch->AtStepEnd("the main menu");
    EXPECT_NONFATAL_FAILURE(w.watch->Finish(), "nothing was compared");
}

// The control: a signed-in game that settles is compared, and the run passes on that count.
TEST(PlayerAccountWatch, ASettledStepIsComparedAndTheRunNeedsNoMore) {
    WatchedWorld w;
    ASSERT_TRUE(w.SignIn()) << w.world.Error();
    w.watch->AtStepEnd("signed in");
    EXPECT_EQ(w.watch->StepsChecked(), 1);
    std::string why;
    EXPECT_FALSE(w.watch->Settled(&why).empty()) << why;
}

}  // namespace
