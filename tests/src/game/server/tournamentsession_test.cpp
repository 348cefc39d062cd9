// The tournament record inside the profile: session replies and the tournament clock, the play
// session's reports, prize rows, the description file, the results list and its prizes, over
// the shipped dictionaries and description, then against the local game server.
#include "src/game/server/stickergrants.h"
#include "src/game/server/tournamentsession.h"

#include "tournament_world.h"
#include "win32/debug.h"

#include <algorithm>
#include <functional>

namespace tsession_test {

using namespace tournament_test;

// Builds a reply for a tournament starting at `start`. Whatever is passed as `extra` follows the
// positions, so it has to begin with a comma. The positions leave out type 2 and include types 4
// and 0 on purpose, to show how gaps and unknown types are handled.
std::string SessionReply(int start, const char* extra = "") {
    return R"({"have_tournament":1,"tournament_id":1,"start_time":)" + std::to_string(start) +
           R"(,"tournament_is_new":1,"positions":[{"type":1,"position":3},{"type":3,"position":7},
              {"type":4,"position":99},{"type":0,"position":5}])" + extra + "}";
}

// The steps build on one another in a single record: a request, a reply without a tournament, a
// full reply, the clock moved around the tournament's ends, and a new request.
TEST(TournamentSession, ASessionReplySetsTheTournamentClockPicksAndDescription) {
    TournamentWorld r;
    EXPECT_TRUE(r.T().RequestSession());
    ASSERT_EQ(r.Commands(7).size(), 1u);
    EXPECT_EQ(r.Commands(7)[0].second, R"("user_id":42)");
    EXPECT_FALSE(r.T().HasTournament());

    r.Reply(7, R"({"have_tournament":0,"tournament_id":1,"start_time":1})");
    // HasTournament tells that a session reply has been taken in, not that a tournament is on: it
    // turns true even for have_tournament 0, while IsRunning stays false.
    EXPECT_TRUE(r.T().HasTournament());
    EXPECT_FALSE(r.T().IsRunning());
    EXPECT_EQ(r.T().GetTimeLeft(), 0);
    EXPECT_EQ(r.T().GetNextRequestTime(), 0);
    EXPECT_EQ(r.T().GetSessionData().tournament_id, 0) << "no tournament: the record stays reset";

    // Starting 100 s ago leaves 3600 - 100 = 3500 s to play, and the next request falls 5 s after
    // the end, at start + 3605.
    const int start = r.Now() - 100;
    r.Reply(7, SessionReply(start, R"(,"session":{"session_id":"41","created":1699990000,"duration":95})"));
    const game::TournamentSessionData& d = r.T().GetSessionData();
    EXPECT_EQ(d.tournament_id, 1);
    EXPECT_EQ(d.start_time, start);
    EXPECT_EQ(d.duration, 3600) << "the shipped constants";
    EXPECT_EQ(d.replay_delay, 600);
    EXPECT_EQ(d.start_delay, 300);
    EXPECT_EQ(d.replay_price, 10);
    EXPECT_EQ(d.is_new, 1);
    const game::TournamentSession& s = r.T().GetSession();
    // The id arrives as a string and is kept as a number. The end is not sent; it is created plus
    // duration, 1699990000 + 95.
    EXPECT_EQ(s.session_id, 41);
    EXPECT_EQ(s.start, 1699990000);
    EXPECT_EQ(s.end, 1699990095);
    // Each position is stored at its type minus one: type 1 in slot 0, type 3 in slot 2. Type 2
    // was not sent, so slot 1 keeps position 0.
    ASSERT_EQ(s.positions.size(), 3u) << "types outside 1 to 3 are ignored";
    EXPECT_EQ(s.positions[0].position, 3);
    EXPECT_EQ(s.positions[1].position, 0);
    EXPECT_EQ(s.positions[2].type, 2);
    EXPECT_EQ(s.positions[2].position, 7);
    EXPECT_EQ(r.T().GetTimeLeft(), 3500);
    EXPECT_EQ(r.T().GetNextRequestTime(), start + 3605);
    EXPECT_FALSE(r.T().IsReplayWaiting()) << "the last session ended long ago";

    // The shipped prize table: simple rows by score, best rows by their first place, descending.
    const int simple[] = {0, 1, 2}, best[] = {3, 4, 5};
    // The nine picks lie in one array, three places for each kind: simple at 0 to 2, best at 3 to
    // 5, total at 6 to 8. The row is an index into the prize table.
    for (int place = 0; place < 3; ++place) {
        EXPECT_EQ(d.picks[place].row, simple[place]) << place;
        EXPECT_EQ(d.picks[3 + place].row, best[place]) << place;
        EXPECT_EQ(d.picks[6 + place].kind, 2);
    }

    // The shipped description of tournament 1.
    const game::TournamentDescription& text = r.T().GetDescription();
    EXPECT_EQ(text.tournament_id, 1);
    EXPECT_EQ(text.descriptions.size(), 3u);
    EXPECT_EQ(text.conditions[0], "Reach a target score in one session");
    EXPECT_EQ(text.condition_values.size(), 9u);
    // The first argument picks the prize type and the second the prize id; the stored index is the
    // id minus one. An id that the type lacks and a type that is not in the file both give null,
    // so callers must check.
    ASSERT_NE(r.T().GetPrizeInfo(2, 3), nullptr);
    EXPECT_EQ(r.T().GetPrizeInfo(2, 3)->image, "prize_sticker_unique");
    EXPECT_EQ(r.T().GetPrizeInfo(2, 3)->index, 2);
    EXPECT_EQ(r.T().GetPrizeInfo(2, 4), nullptr);
    EXPECT_EQ(r.T().GetPrizeInfo(5, 14), nullptr);

    // The tournament runs from its start to its end, both included.
    const struct {
        int at;
        bool running;
    } clock[] = {{start - 1, false}, {start, true}, {start + 3600, true}, {start + 3601, false}};
    // The time source reads r.now at each call, so moving it is enough to put the record before,
    // inside or after the tournament. Outside it there is no next request time, hence the 0.
    for (const auto& c : clock) {
        r.now = c.at;
        EXPECT_EQ(r.T().IsRunning(), c.running) << c.at - start;
        EXPECT_EQ(r.T().GetNextRequestTime(), c.running ? start + 3605 : 0) << c.at - start;
    }

    // A reply without the key changes nothing; a new request forgets the session.
    r.Reply(7, R"({"tournament_id":5})");
    EXPECT_EQ(r.T().GetSessionData().tournament_id, 1);
    r.T().RequestSession();
    EXPECT_FALSE(r.T().HasTournament());
    EXPECT_EQ(r.T().GetSession().session_id, 0);
}

// StartPlay and EndPlay each send event 130, the first with zero duration and score and the second
// with the real ones. EndPlay takes its score from a source set on the class and does nothing
// without one.
TEST(TournamentSession, ThePlaySessionReportsItsStartAndEnd) {
    TournamentWorld r;
    std::vector<std::string> traces;
    compat::SetDebugOutputHook([&traces](const char* text) { traces.emplace_back(text); });
    // As the hook holds a reference to traces, it has to come off before that vector is destroyed,
    // also when an ASSERT ends the test early.
    struct Unhook {
        ~Unhook() { compat::SetDebugOutputHook(nullptr); }
    } unhook;
    r.Reply(7, SessionReply(r.Now() - 10, R"(,"session":{"session_id":"41","created":1699990000,"duration":95})"));
    r.State(0);

    // The reply named session 41 as the last one; the event for the new session carries 42,
    // written as a string.
    r.T().StartPlay();
    EXPECT_EQ(r.LastCode(), 130);
    EXPECT_EQ(r.LastData(), R"({"tournament_id":1,"session_id":"42","duration":0,"score":0})");
    EXPECT_TRUE(r.T().IsPlaying());
    EXPECT_TRUE(r.T().IsReplayWaiting());
    // The wait is the 300 s start delay of the shipped constants and not the 600 s replay delay.
    EXPECT_EQ(r.T().GetReplayTimeLeft(), 300);
    // Both texts must be in the same traced line, so a trace of some other event does not count.
    const auto traced = std::find_if(traces.begin(), traces.end(), [](const std::string& t) {
        return t.find("CTournamentSessionInfo::SendTournamentSessionStatus") != std::string::npos &&
               t.find(R"("session_id":"42")") != std::string::npos;
    });
    EXPECT_NE(traced, traces.end());

    // These 95 s become the duration in the end event. The clock stays put until the end is
    // accepted, so the refused call below does not change the number.
    r.now += 95;
    const std::size_t before = r.Events().size();
    r.T().EndPlay();
    EXPECT_EQ(r.Events().size(), before) << "no level runs: nothing ends";
    EXPECT_TRUE(r.T().IsPlaying());

    // The source is shared by the whole class and outlives the profile; the world's destructor
    // clears it for the next test.
    game::CTournamentSessionInfo::SetLevelScoreSource([] { return std::optional<int>(1234); });
    r.T().EndPlay();
    auto events = r.Events();
    // Ending a session queues two events in this order: the session's status, then the roulette
    // status.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before]["cmd"].asInt(), 130);
    EXPECT_EQ(events[before]["data"]["duration"].asInt(), 95);
    EXPECT_EQ(events[before]["data"]["score"].asInt(), 1234);
    EXPECT_EQ(events[before + 1]["cmd"].asInt(), 132) << "the roulette slots are emptied, forced";
    EXPECT_FALSE(r.T().IsPlaying());
    // Counted from the start, only 300 - 95 = 205 s would be left.
    EXPECT_EQ(r.T().GetReplayTimeLeft(), 300) << "the start delay counts from the end";
    r.now += 300;
    // The limit itself is outside the wait: after exactly 300 s the next session may begin.
    EXPECT_FALSE(r.T().IsReplayWaiting());
}

// Each sender queues one event and updates the local record at once, without waiting for a reply.
TEST(TournamentSession, SimpleEventsAndThePaidReplay) {
    TournamentWorld r;
    r.Reply(7, SessionReply(r.Now()));
    r.State(4);
    const struct {
        std::function<bool()> send;
        int code;
        const char* data;
    } senders[] = {
        {[&] { return r.T().SendReplay(); }, 131, "{}"},
        {[&] { return r.T().MarkTournamentSeen(); }, 133, "{}"},
        {[&] { return r.T().MarkPromoSeen(); }, 134, "{}"},
        {[&] { return r.T().SendResultShown(7, "best"); }, 143, R"({"tournament_history_id":7,"type":"best"})"},
    };
    // The senders run in the listed order, and each is compared with the newest event, so the
    // check has to follow its own call directly.
    for (const auto& s : senders) {
        EXPECT_TRUE(s.send()) << s.code;
        EXPECT_EQ(r.LastCode(), s.code);
        EXPECT_EQ(r.LastData(), s.data) << s.code;
    }
    // The reply had sent tournament_is_new as 1, so the 0 comes from marking the tournament as
    // seen.
    EXPECT_EQ(r.T().GetSessionData().is_new, 0) << "seen";
    EXPECT_EQ(r.T().GetDescription().promo_seen, 1);
    EXPECT_EQ(r.T().GetDescription().button_hint, 1);

    // A replay that the player cannot afford must leave no trace: no event is queued and the 4
    // real stay.
    const std::size_t before = r.Events().size();
    EXPECT_FALSE(r.T().PayReplay()) << "4 real, the replay costs 10";
    EXPECT_EQ(r.Events().size(), before);
    EXPECT_EQ(r.profile->GetCounters().real, 4);
    // Loading the state again sets the balance to 12. The replay takes 10 of it and sends the same
    // event 131 as SendReplay.
    r.State(12);
    EXPECT_TRUE(r.T().PayReplay());
    EXPECT_EQ(r.LastCode(), 131);
    EXPECT_EQ(r.profile->GetCounters().real, 2);
}

TEST(TournamentSession, PrizeRowsArePickedFromTheSmallestToTheTopPrize) {
    TournamentWorld r;
    // The shipped rows are removed first, so the rows below are numbered 0 to 3 in the order they
    // are written.
    r.T().ClearPrizes();
    r.T().ParsePrizes(Parse(R"([{"id":1,"tournament_id":9,"type":2,"position_from":1,"position_to":1,
                                  "prizes":[{"type":2,"data":3,"val":4}]},
                                 {"id":2,"tournament_id":9,"type":2,"position_from":2,"position_to":10},
                                 {"id":3,"tournament_id":9,"type":1,"score":50},
                                 {"id":4,"tournament_id":9,"type":1,"score":20}])"));
    // Kinds count from 0 where the data's types count from 1. Best rows are ordered by first
    // place, descending: row 1 (from 2), then row 0 (from 1). Simple rows go by score, ascending:
    // row 3 (20), then row 2 (50). With only two rows of a kind, place 2 gets the same row as
    // place 0.
    const int best[] = {1, 0, 1}, simple[] = {3, 2, 3};
    for (int place = 0; place < 3; ++place) {
        EXPECT_EQ(r.T().PickPrizeRow(9, 1, place).row, best[place]) << place;
        EXPECT_EQ(r.T().PickPrizeRow(9, 0, place).row, simple[place]) << place;
    }
    // When nothing matches, a row of kind -1 comes back, so the kind must be checked before the
    // row is used.
    EXPECT_EQ(r.T().PickPrizeRow(9, 2, 0).kind, -1) << "no total rows";
    EXPECT_EQ(r.T().PickPrizeRow(1, 1, 0).kind, -1) << "the shipped rows went with ClearPrizes";
    // The last argument is the index in the whole table, not within the kind, and the row found
    // there must also be of the kind asked for.
    const game::TournamentPrizeRow row = r.T().GetPrizeRow(9, 1, 0);
    EXPECT_EQ(row.position_to, 1);
    ASSERT_EQ(row.prizes.size(), 1u);
    EXPECT_EQ(row.prizes[0].data, 3);
    EXPECT_EQ(row.prizes[0].value, 4);
    EXPECT_EQ(r.T().GetPrizeRow(9, 1, 2).kind, -1) << "row 2 is of the simple kind";

    // New dictionaries replace the table rather than doubling it.
    EXPECT_TRUE(r.profile->ParseDictionaries(ShippedDictionaries()));
    EXPECT_EQ(r.T().GetPrizeRows(1, 1).size(), 3u);
}

TEST(TournamentSession, TheDescriptionFile) {
    TournamentWorld r;
    // Replaces the shipped file that the world copied into its working folder. It has to be in
    // place before the session reply, which brings the description in.
    r.dir.write("project/tournament_session.xml", R"(<?xml version="1.0"?>
<tournament_session><session_data>
  <tournaments>
    <a tournament_id="1"><descriptions><d text="first"/></descriptions></a>
    <b tournament_id="2"><descriptions><d text="other"/></descriptions></b>
    <c tournament_id="1"><descriptions><d text="one"/><d text="two"/></descriptions></c>
  </tournaments>
  <conditions><best text="be best"/></conditions>
  <conditions2><c text="7x"/><c text="x"/><c text=" -3"/></conditions2>
  <prizes><p id="5" image="five" text="4500"/></prizes>
  <prizes_by_types>
    <t id="0"><p id="1" image="zero"/></t>
    <t id="3"><p id="1" image="three"/></t>
  </prizes_by_types>
</session_data></tournament_session>)");
    r.Reply(7, SessionReply(r.Now()));
    const game::TournamentDescription& d = r.T().GetDescription();
    // Tournaments are matched by their tournament_id attribute, whatever the element is called.
    // The third element replaces the texts of the first instead of adding to them.
    EXPECT_EQ(d.descriptions, (std::vector<std::string>{"one", "two"})) << "the last matching tournament";
    // There is always one condition for each of the three kinds; the element's name picks the
    // slot, so best fills the middle one and the others stay empty.
    EXPECT_EQ(d.conditions, (std::vector<std::string>{"", "be best", ""}));
    // Leading spaces and a sign are accepted, so " -3" gives -3, while "x" has no digits and gives
    // 0.
    EXPECT_EQ(d.condition_values, (std::vector<int>{7, 0, -3})) << "leading digits, else 0";
    // Prizes are keyed by their id as text, their text is read as a number, and the index is again
    // the id minus one: 5 gives 4.
    ASSERT_EQ(d.prizes.count("5"), 1u);
    EXPECT_EQ(d.prizes.at("5").text, 4500);
    EXPECT_EQ(d.prizes.at("5").index, 4);
    ASSERT_NE(r.T().GetPrizeInfo(0, 1), nullptr);
    EXPECT_EQ(r.T().GetPrizeInfo(0, 1)->image, "zero");
    // A type's id must be smaller than the number of types in the file. With two children only 0
    // and 1 can be used, so the prizes under id 3 are not reachable.
    EXPECT_EQ(r.T().GetPrizeInfo(3, 1), nullptr) << "id 3 is not below the two children";

    // Clears the description read above, so that the next reply, arriving with the file gone,
    // shows what a missing file leaves behind.
    r.T().Reset();
    std::filesystem::remove(r.dir / "project/tournament_session.xml");
    r.Reply(7, SessionReply(r.Now()));
    EXPECT_TRUE(r.T().GetDescription().descriptions.empty()) << "a missing file leaves the reset block";
    EXPECT_EQ(r.T().GetDescription().conditions.size(), 3u);
    EXPECT_EQ(r.T().GetPrizeInfo(0, 1), nullptr);
}

TEST(TournamentResults, RepliesAreSortedAndFetchedAtMostEveryThreeMinutes) {
    TournamentWorld r;
    r.T().UpdateResults();
    EXPECT_TRUE(r.Commands(9).empty()) << "the user state is not loaded yet";
    r.State(0);
    r.now += 180;
    r.T().UpdateResults();
    ASSERT_EQ(r.Commands(9).size(), 1u);
    EXPECT_EQ(r.Commands(9)[0].second, R"("user_id":42)");
    // One second short of the limit: 179 s after the first fetch nothing new may be queued.
    r.now += 179;
    r.T().UpdateResults();
    EXPECT_EQ(r.Commands(9).size(), 1u) << "within 180 s";

    // Of these four only th_id 2 survives: 5 has an empty list of positions, 9 has null, and 1 has
    // have_result 0.
    r.Reply(9, R"({"tournaments":[
        {"have_result":1,"tournament_id":4,"th_id":5,"show_result_best":0,"show_result_total":1,"positions":[]},
        {"have_result":1,"tournament_id":3,"th_id":2,"show_result_best":0,"show_result_total":0,
         "positions":[{"type":2,"position":8},{"type":3,"position":4}]},
        {"have_result":1,"tournament_id":6,"th_id":9,"positions":null},
        {"have_result":0,"tournament_id":7,"th_id":1,"positions":[]}]})");
    // This is a reference to the live list, so the check near the end sees the entry disappear.
    const auto& results = r.T().GetResults();
    ASSERT_EQ(results.size(), 1u) << "null or no positions and results not had are dropped";
    EXPECT_EQ(results[0].history_id, 2);
    ASSERT_EQ(results[0].positions.size(), 2u) << "sized to the array; type 3 is outside it";
    // Slots are again the type minus one, but the list is only as long as the array sent. With two
    // entries, type 2 goes to slot 1 and type 3 would need slot 2, which does not exist.
    EXPECT_EQ(results[0].positions[0].type, 0) << "no type 1 sent";
    EXPECT_EQ(results[0].positions[1].type, 2);
    EXPECT_EQ(results[0].positions[1].position, 8);
    // A failed search returns an entry with history id 0 instead of null.
    EXPECT_EQ(r.T().FindResult(4).history_id, 0) << "a result without places would never be shown";
    EXPECT_EQ(r.T().FindResultByHistoryId(2).tournament_id, 3);
    EXPECT_EQ(r.T().FindResult(99).history_id, 0);

    // A show_result flag of 0 means not shown yet. Marking sends the event with the history id,
    // not the tournament id, and clears the pending state at once.
    EXPECT_TRUE(r.T().IsBestResultPending());
    EXPECT_TRUE(r.T().MarkBestShown());
    EXPECT_EQ(r.LastData(), R"({"tournament_history_id":2,"type":"best"})");
    EXPECT_FALSE(r.T().IsBestResultPending());
    EXPECT_TRUE(r.T().IsTotalResultPending());
    // It is now 179 + 180 = 359 s since the fetch, so the time limit no longer explains why
    // nothing is sent; only the total still to be shown does.
    r.now += 180;
    r.T().UpdateResults();
    EXPECT_EQ(r.Commands(9).size(), 1u) << "the first result is still to be shown";
    EXPECT_TRUE(r.T().MarkTotalShown());
    EXPECT_EQ(r.LastData(), R"({"tournament_history_id":2,"type":"total"})");
    // Marking alone does not remove the entry. UpdateResults does, and it needs no further time to
    // pass for that.
    r.T().UpdateResults();
    EXPECT_TRUE(results.empty()) << "both shown: dropped on the next call";
    r.now += 180;
    r.T().UpdateResults();
    EXPECT_EQ(r.Commands(9).size(), 2u) << "nothing left to show: the next results are fetched";
}

// A result with the best place alone has no total to show: once its best is shown it goes,
// and later results come (before, it held back every fetch for the session).
TEST(TournamentResults, AResultWithOnePlaceDoesNotHoldBackTheNext) {
    TournamentWorld r;
    r.State(0);
    r.now += 180;
    r.T().UpdateResults();
    ASSERT_EQ(r.Commands(9).size(), 1u);
    // The show_result flags are missing here and count as not shown, so the best is pending. The
    // list has one slot, and a total would need the second.
    r.Reply(9, R"({"tournaments":[{"have_result":1,"tournament_id":3,"th_id":2,"positions":[{"type":1,"position":4}]}]})");
    ASSERT_EQ(r.T().GetResults().size(), 1u);
    EXPECT_TRUE(r.T().IsBestResultPending());
    EXPECT_FALSE(r.T().IsTotalResultPending()) << "no total place: nothing to wait for";
    EXPECT_TRUE(r.T().MarkBestShown());
    r.now += 180;
    // A single call both drops the finished result and, as 180 s have passed, asks for the next
    // ones.
    r.T().UpdateResults();
    EXPECT_TRUE(r.T().GetResults().empty());
    EXPECT_EQ(r.Commands(9).size(), 2u) << "the next results are fetched";
}

// Stands in for the sticker album: hands out ids "<rarity>-<n>".
struct Grants : game::IStickerGrants {
    // Each call as (rarity, count), in order, so that a test can see what was granted and that
    // nothing was granted twice.
    std::vector<std::pair<int, int>> calls;
    // Registers itself for the whole process and clears the pointer when destroyed. In a test it
    // is declared after the world, so it is gone before the profile is torn down.
    Grants() { game::SetStickerGrants(this); }
    ~Grants() override { game::SetStickerGrants(nullptr); }
    std::vector<std::string> GiveRandomStickers(int rarity, int count) override {
        calls.emplace_back(rarity, count);
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) ids.push_back(std::to_string(rarity) + "-" + std::to_string(i));
        return ids;
    }
};

TEST(TournamentResults, PrizesOfAShownResultAreGrantedOnce) {
    TournamentWorld r;
    Grants grants;
    r.State(0);
    // A prize of type 1 adds val to the award whose number is data, counted from 1: data 3 raises
    // awards[2]. A prize of type 2 asks for val stickers of rarity data. Type 5 is there to show
    // that it adds no sticker call.
    r.T().ParsePrizes(Parse(R"([{"id":1,"tournament_id":9,"type":2,"position_from":1,"position_to":1,
                                  "prizes":[{"type":1,"data":3,"val":2},{"type":2,"data":1,"val":2},
                                            {"type":5,"data":1,"val":1}]},
                                 {"id":2,"tournament_id":9,"type":3,"position_from":1,"position_to":5,
                                  "prizes":[{"type":2,"data":2,"val":1}]}])"));
    // Positions in a result count from 0 and those in a prize row from 1, so position 0 falls in
    // the row from 1 to 1. The second result has no positions and is dropped.
    r.Reply(9, R"({"tournaments":[{"have_result":1,"tournament_id":9,"th_id":3,"positions":[{"type":1,"position":0}]},
                                  {"have_result":1,"tournament_id":8,"th_id":4,"positions":[]}]})");
    // The loaded state may already hold awards of this kind, so the checks compare with the count
    // before.
    const int before = r.profile->GetAccount().awards[2].count;
    game::TournamentPrizeRow row;
    ASSERT_TRUE(r.T().FindWonPrizeRow(r.T().GetResults()[0], 1, row));
    EXPECT_EQ(row.index, 0);
    EXPECT_FALSE(r.T().FindWonPrizeRow(r.T().GetResults()[0], 2, row)) << "one position: no total result";

    r.T().CollectBestPrizes();
    EXPECT_EQ(r.profile->GetAccount().awards[2].count, before + 2);
    EXPECT_EQ(grants.calls, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(r.T().GetResults()[0].best_stickers, (std::vector<std::string>{"1-0", "1-1"}));
    // The prize table does have a total row for this tournament, but the result has no total
    // place, so nothing may be granted from it.
    r.T().CollectTotalPrizes();
    EXPECT_TRUE(r.T().GetResults()[0].total_stickers.empty());
    EXPECT_EQ(grants.calls.size(), 1u);

    // Once the result is shown and dropped, a second collection finds nothing to pay out; this is
    // what keeps the prizes from being given twice.
    r.T().MarkBestShown();
    r.T().UpdateResults();
    ASSERT_TRUE(r.T().GetResults().empty()) << "one place: gone once its best is shown";
    r.T().CollectBestPrizes();
    EXPECT_EQ(grants.calls.size(), 1u) << "no positions: nothing won";
    EXPECT_EQ(r.profile->GetAccount().awards[2].count, before + 2);
}

// The local game server answers base command 7 with the session of its data folder and 9
// with its results. Both sides' clocks stand still, so the time left does not depend on how
// long a loaded machine takes between the server's answer and the check.
TEST(TournamentSession, TheLocalServerSessionAndResultsReachTheRecord) {
    // start_offset is relative to the server's clock, so the tournament began 100 s before the
    // fixed time. The folder gets twelve missions, enough for the one at which the tournament
    // opens.
    TournamentServer world({{"tournament_session.json",
                   R"({"have_tournament":1,"tournament_id":1,"start_offset":-100,"tournament_is_new":0,
                       "session":{"session_id":"6","created":1000,"duration":50},"positions":[{"type":2,"position":4}]})"},
                  {"tournament_results.json",
                   R"({"tournaments":[{"have_result":1,"tournament_id":1,"th_id":12,"show_result_best":0,
                       "show_result_total":0,"positions":[{"type":1,"position":0},{"type":2,"position":2}]}]})"}},
                           12, 1700000000);
    game::CNetworkProfile* profile = world.profile;
    auto pump = [&](auto done) { return world.Pump(done); };
    // Ten missions played: the tournament is open and the profile asks for it on its own.
    world.LogIn(10);

    game::CTournamentSessionInfo& t = profile->GetTournamentSession();
    ASSERT_GE(profile->GetCounters().highest_open_mission, 10);
    // The test never calls RequestSession: Pump updates the profile, which sends the request
    // itself, and the network client until the reply is in.
    ASSERT_TRUE(pump([&] { return t.HasTournament(); }));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(t.GetTimeLeft(), 3500) << "the hour's tournament started 100 s ago";
    EXPECT_EQ(t.GetSession().session_id, 6);
    // The file says position 4 for type 2, yet 0 arrives: the server ranks the player itself and
    // does not pass the file's place on.
    EXPECT_EQ(t.GetSession().positions[1].position, 0) << "ranked among no sample players: the first";
    EXPECT_EQ(t.GetDescription().tournament_id, 0) << "this folder has no description file";
    bool asked = false;
    // Reads the server's own log of received commands, which shows that the request really
    // travelled and carried this profile's user id.
    for (const Json::Value& c : world.server->Commands())
        if (c["cmd"].asInt() == 7) asked = c["data"]["user_id"].asInt() == profile->GetUserId();
    EXPECT_TRUE(asked);

    // A player who spun the roulette before a session has the finished tournament's results
    // to see (the local server keeps them from players who never entered).
    game::CNetworkProfile::Slot slot;
    slot.type = 1;
    slot.level = 1;
    ASSERT_TRUE(profile->SaveRouletteStatus(slot, 0));
    // The roulette event must have reached the server before the results are asked for, because
    // the server decides by it whether this player gets them.
    ASSERT_TRUE(pump([&] { return !profile->HasPendingEvents(); }));
    t.UpdateResults();
    // Waits for the list to fill and for the queue of requests to drain, so that no reply is still
    // under way when the results are read.
    ASSERT_TRUE(pump([&] { return !t.GetResults().empty() && !profile->HasPendingRequests(); }));
    EXPECT_EQ(t.GetResults()[0].history_id, 12);
    EXPECT_EQ(t.GetResults()[0].positions.size(), 2u);
    EXPECT_TRUE(t.IsBestResultPending());
}

}  // namespace tsession_test
