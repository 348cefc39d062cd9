// The account check: the whole account a running game holds, as name=value lines, against what
// a new login would load from the game server's stored account at that moment, read through
// the game's own readers (AccountState::Parse, the roulette's slot reader, the sticker album's
// reader) with the game's clocks run to the same server time. The scripted player runs it at
// the end of every step and across every restart; the profile tests run it on planted faults.
//
// The dump names every field of the account's records where they are declared: each record is
// taken apart by a structured binding, so a field added to a record stops account_check.cpp
// from compiling until the dump names it. What the check leaves out is listed, with its reason,
// in one place (Exclusions()). Main thread only (it reads the game's singletons).
//
//   const account_check::Dump game = account_check::OfGame(*profile);
//   const account_check::Dump stored = account_check::OfStored(*profile, server.Account(id), now, runs);
//   for (const auto& d : account_check::Compare(game, stored, account_check::Against::kServer)) ...
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace game {
class CNetworkProfile;
}

namespace account_check {

// One field: "counters.lives", "missions[3].levels[1].reached", "stickers[12].count".
struct Line {
    std::string name, value;
};
using Dump = std::vector<Line>;

// The account the running game holds: the profile's account state, the roulette's slots, the
// running offers (by kind: end, pack, a discount's prices) and the shop's refresh time
// (adv_show), the mailbox (the server's messages: ids from 0, with their texts and senders),
// the tournament's record (the session reply's flags, places and scores, the results seen),
// and the sticker album when one exists. The profile's clocks are run to now first, as the
// next tick would.
Dump OfGame(game::CNetworkProfile& profile);

// What a new login loads from `account` (the server's {"user_id", "state", "messages"}, as
// GameServer::Account gives it): the state read over the profile's dictionaries and buffs
// (its offers by the shop's reader, its messages by the mailbox's),
// the clocks run to `now` (server seconds) until they stand, as the ticks of a session
// would. While no tournament runs (`tournamentRuns` false) the state's
// "tournament_promo_show" reads 1, as the user-state reply answers it.
Dump OfStored(game::CNetworkProfile& profile, const Json::Value& account, int now, bool tournamentRuns);

// Whether the local server's tournament runs at `now` (server seconds): `schedule` is its
// kept schedule ({"start"}, Accounts::Schedule; null: none fixed yet, read as running), each
// tournament `time` seconds long (0: without end) and the next `delay` seconds after its end.
bool TournamentRuns(const Json::Value& schedule, long long now, int time, int delay);

// Empty when the game is quiet: signed in, its account loaded, nothing kept in error and nothing
// left to send or on its way (what the server holds is all the game told it, and a dump of
// either side reads a whole account); else what keeps it from that ("events not sent"). Both
// the account and the rest watches wait on this one test.
std::string Unquiet();
inline bool Quiet() { return Unquiet().empty(); }

// Which comparison: the game against the stored account, or the game before a restart
// against the game after it.
enum class Against { kServer, kRestart };

struct Difference {
    std::string field, first, second;  // a value "(none)" when a dump lacks the field
};
// The fields whose values differ, in the first dump's order, leaving out those excluded for
// `against` (and, while a level runs, the stocks it is using).
std::vector<Difference> Compare(const Dump& first, const Dump& second, Against against, bool levelRunning = false);

// A field left out of a comparison, and why. `field` names fields with their indexes
// emptied ("boosters[].at_level_start") or one field with its own ("awards[7].count"); a name
// ending in "." leaves out all below it.
struct Exclusion {
    const char* field;
    bool server, restart;  // left out of that comparison
    const char* reason;
};
const std::vector<Exclusion>& Exclusions();

// "counters.last_life_time: game 1700000123, server 1700000000" (`firstName`, `secondName`).
std::string Describe(const Difference& d, const char* firstName = "game", const char* secondName = "server");

}  // namespace account_check
