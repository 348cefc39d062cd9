// When the daily bonus first runs for a new player: the game's profile and the local game
// server on the shipped dictionaries, on one clock the test moves. A new account's first bonus
// day comes at the server's next day, a day after the account was made; sooner only when the
// mission "daily_bonus_mission_id" names gets its first star or the player logs in for a second
// session. The game and a later login agree on the day.
#include "tournament_world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr long long kMade = 1700000000;  // the server's clock when the account is made
constexpr int kDay = 86400;

// The shipped server and the profile on one clock, held at kMade until the test moves `now`.
struct BonusWorld : tournament_test::TournamentServer {
    BonusWorld() : TournamentServer({}, 0, kMade) {}
    // Everything sent has been answered, and the profile's clocks ran to now.
    bool Settle() {
        const bool settled = Pump([&] { return !profile->HasPendingRequests(); });
        profile->Update();
        return settled;
    }
    void LogIn(const std::string& login) {
        ASSERT_TRUE(Pump([&] { return profile->IsReady(); }));
        profile->SetLogin("unknown", login);
        ASSERT_TRUE(Pump([&] { return profile->IsProfileLoaded() && !profile->HasPendingRequests(); }));
        profile->Update();
    }
    // The player leaves and comes back: the next session's login, the state loaded anew.
    void LogInAgain(const std::string& login) {
        profile->Logout();
        LogIn(login);
    }
    void Win(int mission, int level) {
        ASSERT_TRUE(profile->CompleteMissionLevel(mission, level, true, 0)) << mission << ", " << level;
        ASSERT_TRUE(Settle()) << mission << ", " << level;
    }
    int Day() const { return profile->GetDailyBonusState().day; }
};

TEST(DailyBonus, ANewPlayerPlayingTheFirstMissionWaitsForTheServersNextDay) {
    BonusWorld w;
    ASSERT_NO_FATAL_FAILURE(w.LogIn("win_auto_bonus_wait"));
    EXPECT_EQ(w.profile->GetDailyBonusState().next_day_time, kMade + kDay) << "the server's next day";
    EXPECT_EQ(w.Day(), 0);
    // Ten minutes of play: the first mission won, level by level.
    for (int level = 1; level <= 3; ++level) {
        *w.now += 200;
        ASSERT_NO_FATAL_FAILURE(w.Win(1, level));
        EXPECT_EQ(w.Day(), 0) << "after level (1, " << level << ") at " << (*w.now - kMade) << " s";
        EXPECT_FALSE(w.profile->AcceptDailyBonus()) << "nothing to take on day 0";
    }
    *w.now = kMade + kDay;
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(w.Day(), 0) << "at the next day's very second it is still the first day";
    // A minute into the next day, the same session: the first bonus, taken once, and the
    // server agrees at the next login.
    *w.now = kMade + kDay + 60;
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(w.Day(), 1);
    EXPECT_EQ(w.profile->GetDailyBonusState().next_day_time, kMade + 2 * kDay);
    EXPECT_TRUE(w.profile->AcceptDailyBonus());
    EXPECT_FALSE(w.profile->AcceptDailyBonus()) << "once a day";
    ASSERT_TRUE(w.Settle());
    ASSERT_NO_FATAL_FAILURE(w.LogInAgain("win_auto_bonus_wait"));
    EXPECT_EQ(w.Day(), 1);
    EXPECT_TRUE(w.profile->GetDailyBonusState().accepted) << "taken today, as the server kept it";
}

// What starts the bonus before the next day: the first star of the mission the constant names
// (the sample's is 2), or a second session.
TEST(DailyBonus, TheNamedMissionsFirstStarOrASecondSessionStartsItTheSameDay) {
    {
        BonusWorld w;
        ASSERT_NO_FATAL_FAILURE(w.LogIn("win_auto_bonus_star"));
        for (int level = 1; level <= 3; ++level) ASSERT_NO_FATAL_FAILURE(w.Win(1, level));
        EXPECT_EQ(w.Day(), 0);
        *w.now += 600;
        ASSERT_NO_FATAL_FAILURE(w.Win(2, 1));
        EXPECT_EQ(w.Day(), 1) << "mission 2's first star";
        EXPECT_EQ(w.profile->GetDailyBonusState().next_day_time, kMade + kDay) << "the next day stays";
    }
    {
        BonusWorld w;
        ASSERT_NO_FATAL_FAILURE(w.LogIn("win_auto_bonus_second"));
        ASSERT_NO_FATAL_FAILURE(w.Win(1, 1));
        EXPECT_EQ(w.Day(), 0);
        *w.now += 600;
        ASSERT_NO_FATAL_FAILURE(w.LogInAgain("win_auto_bonus_second"));
        EXPECT_EQ(w.Day(), 1) << "the second session";
    }
}

}  // namespace
