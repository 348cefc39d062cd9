// The tournament leaderboards inside the profile: the request text and its trace, replies into
// their tables, the generated tables of the test mode, and a table from the local game server.
#include "src/game/server/tournamentresults.h"

#include "engine/core/random.h"
#include "tournament_world.h"
#include "win32/debug.h"

#include <fstream>
#include <sstream>

namespace tresults_test {

using namespace tournament_test;

// Table numbers combine two things the request sends separately: table 3 goes out as type 2 with
// friends 1, table 0 as type 1 with friends 0. The queue is never sent here, so both requests stay
// in it and can be compared as text.
TEST(TournamentResultsRepository, RequestsNameTheirTableAndWindow) {
    TournamentWorld r;
    std::vector<std::string> traces;
    compat::SetDebugOutputHook([&traces](const char* text) { traces.emplace_back(text); });
    // The hook writes into traces by reference. A failed ASSERT leaves the test early, so this
    // guard, declared after traces and destroyed before it, takes the hook off while the vector
    // still exists.
    struct Unhook {
        ~Unhook() { compat::SetDebugOutputHook(nullptr); }
    } unhook;
    game::CTournamentResultsRepository& repo = r.profile->GetTournamentResults();
    // Fills table 3 with one row and marks it loaded, so that the request below has a flag to drop
    // and a row to keep.
    r.Reply(8, R"({"type":2,"friends":1,"offset":0,"count":1,"player":{"position":0},"list":[{"position":0}]})");
    ASSERT_EQ(repo.GetTable(3)->loaded, 1);

    EXPECT_TRUE(repo.RequestResults(3, 250));
    ASSERT_EQ(r.Commands(8).size(), 1u);
    EXPECT_EQ(r.Commands(8)[0].second, R"("user_id":42,"type":2,"limit":100,"offset":250,"friends":1)");
    EXPECT_EQ(repo.GetTable(3)->loaded, 0);
    EXPECT_EQ(repo.GetTable(3)->rows.size(), 1u) << "the rows stay until the reply";
    // An offset of -1 is passed on unchanged; the server reads it as a window around the player,
    // as the last test of this file shows.
    EXPECT_TRUE(repo.RequestResults(0, -1));
    EXPECT_EQ(r.Commands(8)[1].second, R"("user_id":42,"type":1,"limit":100,"offset":-1,"friends":0)");
    compat::SetDebugOutputHook(nullptr);

    // Looks for the window directly after the function name, wherever that stands in a traced
    // line.
    auto traced = [&](const char* text) {
        for (const std::string& t : traces)
            if (t.find("CTournamentResultsRepository::RequestResults " + std::string(text)) != std::string::npos)
                return true;
        return false;
    };
    // The traced window ends at the offset plus the limit, 250 + 100 = 350. For -1 it ends at 100
    // and not at 99.
    EXPECT_TRUE(traced("250 - 350"));
    EXPECT_TRUE(traced("-1 - 100"));
    // Tables are numbered 0 to 3. A request for any other number is refused and must leave the
    // queue at the two earlier commands.
    EXPECT_FALSE(repo.RequestResults(4, 0));
    EXPECT_EQ(repo.GetTable(4), nullptr);
    EXPECT_EQ(r.Commands(8).size(), 2u);
}

TEST(TournamentResultsRepository, AReplyFillsTheTableItNames) {
    TournamentWorld r;
    game::CTournamentResultsRepository& repo = r.profile->GetTournamentResults();
    // Friends picks the upper pair of tables and type the one within the pair. Type 7 lands where
    // type 2 does, friends 5 counts as 1, and a missing friends counts as 0.
    const struct {
        const char* reply;
        int table;
    } tables[] = {{R"({"type":2,"friends":1})", 3}, {R"({"type":7,"friends":0})", 1},
                  {R"({"type":1,"friends":5})", 2}, {R"({"type":1})", 0}};
    for (const auto& t : tables) {
        // Without the clearing, the table loaded by the previous case would still read 1 and the
        // check that exactly one table is loaded would fail.
        repo.Clear();
        r.Reply(8, t.reply);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(repo.GetTable(i)->loaded, i == t.table ? 1 : 0) << t.reply << " " << i;
        EXPECT_TRUE(repo.GetTable(t.table)->rows.empty()) << "no list: empty but loaded";
    }

    // Rows are numbered from the reply's offset and not from their own position: 200, 201 and 202,
    // although the last two both claim position 201. That shared position also decides the
    // player's row, which becomes 202.
    r.Reply(8, R"({"type":1,"friends":0,"offset":200,"count":950,"player":{"position":201,"score":"77"},
                   "list":[{"position":200,"score":900,"user_id":5,"fid":"f-5","is_friend":1},
                           {"position":201,"score":800,"user_id":42,"fid":17,"is_friend":2},
                           {"position":201,"score":700,"user_id":6}]})");
    const game::TournamentResultsTable& t = *repo.GetTable(0);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0].index, 200);
    EXPECT_EQ(t.rows[2].index, 202);
    EXPECT_EQ(t.rows[0].friend_id, "f-5");
    EXPECT_EQ(t.rows[0].is_friend, 1);
    EXPECT_EQ(t.rows[1].friend_id, "") << "a numeric fid";
    EXPECT_EQ(t.rows[1].is_friend, 0) << "only 1 is a friend";
    EXPECT_EQ(t.rows[2].friend_id, "") << "no fid";
    EXPECT_EQ(t.rows[1].score, 800);
    EXPECT_EQ(t.offset, 200);
    EXPECT_EQ(t.count, 950);
    EXPECT_EQ(t.player_position, 201);
    EXPECT_EQ(t.player_score, 0) << "a score sent as a string";
    EXPECT_EQ(t.player_row, 202) << "the last row at the player's position";

    // A second reply replaces the table: the three rows go, and a score sent as a number is taken,
    // unlike the string before.
    r.Reply(8, R"({"type":1,"friends":0,"player":{"position":3,"score":12},"list":[]})");
    EXPECT_TRUE(repo.GetTable(0)->rows.empty());
    EXPECT_EQ(repo.GetTable(0)->player_score, 12);
}

TEST(TournamentResultsRepository, TheTestModeGeneratesItsTables) {
    TournamentWorld r;
    game::CTournamentResultsRepository::SetTestMode(true);
    // The test mode is a static switch of the class, so it must be turned off on every way out or
    // later tests in this program would get generated tables.
    struct Off {
        ~Off() { game::CTournamentResultsRepository::SetTestMode(false); }
    } off;
    // A fixed seed makes the generated scores, ids and friend flags the same in each run, which
    // the friend count below relies on.
    mwk::core::CRandom::GetInstance().Seed(5);
    game::CTournamentResultsRepository& repo = r.profile->GetTournamentResults();
    // An offset of -1 starts the generated table at 0; 300 is kept as the first index.
    const struct {
        int table, offset, first;
    } cases[] = {{1, -1, 0}, {2, 300, 300}};
    for (const auto& c : cases) {
        EXPECT_TRUE(repo.RequestResults(c.table, c.offset));
        EXPECT_TRUE(r.Commands(8).empty()) << "nothing is sent";
        // The table is read straight after the request, with no reply delivered in between.
        const game::TournamentResultsTable& t = *repo.GetTable(c.table);
        ASSERT_EQ(t.rows.size(), 40u);
        EXPECT_EQ(t.loaded, 1);
        EXPECT_EQ(t.count, 40);
        EXPECT_EQ(t.offset, c.first);
        EXPECT_EQ(t.rows[0].score, 20000);
        int players = 0, friends = 0;
        for (int i = 0; i < 40; ++i) {
            // Index is the place in the whole leaderboard and position the place within these 40
            // rows: with offset 300, row 5 has index 305 and position 5.
            EXPECT_EQ(t.rows[i].index, c.first + i);
            EXPECT_EQ(t.rows[i].position, i);
            // Each row scores 1 to 499 less than the one above, so even the last of the 40 stays
            // positive: 20000 - 39 * 499 = 539.
            if (i > 0) {
                EXPECT_GE(t.rows[i - 1].score - t.rows[i].score, 1) << i;
                EXPECT_LE(t.rows[i - 1].score - t.rows[i].score, 499) << i;
            }
            // Generated ids start at 10000, so id 42 can only be the signed-in player, who must
            // appear exactly once and is never a friend of himself.
            if (t.rows[i].user_id == 42) {
                ++players;
                EXPECT_EQ(t.player_position, i);
                EXPECT_EQ(t.player_score, t.rows[i].score);
                EXPECT_EQ(t.rows[i].is_friend, 0);
            } else {
                EXPECT_GE(t.rows[i].user_id, 10000);
                EXPECT_LE(t.rows[i].user_id, 99998);
            }
            friends += t.rows[i].is_friend;
        }
        EXPECT_EQ(players, 1);
        EXPECT_GT(friends, 0) << "about a fifth are friends";
        EXPECT_LT(friends, 20);
    }
}

// The shipped leaderboards of the local game server: a player who has played no session ranks
// after the 150 sample players with no score, so the window around the player starts 50 places
// before, and the player's row is the player's.
TEST(TournamentResultsRepository, TheLocalServerAnswersAWindowOfItsTable) {
    std::ifstream in(mwk_test::sourceDir() / "data/server/tournament_tables.json");
    std::stringstream tables;
    tables << in.rdbuf();
    TournamentServer world({{"tournament_tables.json", tables.str()}});
    world.LogIn(1);
    game::CTournamentResultsRepository& repo = world.profile->GetTournamentResults();
    ASSERT_TRUE(repo.RequestResults(0, -1));
    // The request drops the loaded flag, so seeing it at 1 again means that the reply has come in.
    ASSERT_TRUE(world.Pump([&] { return repo.GetTable(0)->loaded == 1; }));
    const game::TournamentResultsTable& t = *repo.GetTable(0);
    EXPECT_EQ(t.count, 151);
    EXPECT_EQ(t.player_position, 150);
    EXPECT_EQ(t.player_row, 150);
    EXPECT_EQ(t.player_score, 0);
    EXPECT_EQ(t.offset, 100);
    // The window covers places 100 to 150, both included, and the player is the last row.
    ASSERT_EQ(t.rows.size(), 51u);
    EXPECT_EQ(t.rows.back().user_id, world.profile->GetUserId());
    EXPECT_EQ(t.rows.back().index, 150);
    EXPECT_GT(t.rows.front().score, 0);

    // A given offset is used as the start of the window, without centring on the player: places 5
    // to 11 of the 12 friends make 7 rows.
    ASSERT_TRUE(repo.RequestResults(3, 5));
    ASSERT_TRUE(world.Pump([&] { return repo.GetTable(3)->loaded == 1; }));
    EXPECT_EQ(repo.GetTable(3)->rows.size(), 7u) << "12 friends from place 5";
    EXPECT_EQ(repo.GetTable(3)->rows[0].index, 5);
    EXPECT_EQ(repo.GetTable(3)->rows[0].position, 5);
    EXPECT_EQ(repo.GetTable(3)->rows[0].is_friend, 1);
}

}  // namespace tresults_test
