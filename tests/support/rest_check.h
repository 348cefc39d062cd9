// The rest check: what the world map shows once it has come to rest, as name=value lines, to be
// set against what a fresh start of the same account shows at rest. A running game changes its
// map as the account changes (a won level, a purchase, a gift accepted); a fresh start builds
// the map from the account alone, so the two must agree wherever the account decides.
//
// The dump reads what a person reads on the map: each marker's look (closed, opening, current
// or open), its stars (earned, still to earn), its number; the YOU marker; the counters' texts;
// the badges (NEW on the awards, stickers and tournament buttons, the mailbox's count). What
// may differ between a running game and a fresh start is listed, each with its reason, in one
// place (Exclusions()). Main thread only (it reads the game's windows).
//
//   const rest_check::Dump live = rest_check::OfMap(*map);
//   ... the game started again, its map at rest ...
//   for (const auto& d : rest_check::Compare(live, rest_check::OfMap(*freshMap))) ...
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace game {
class CMapWindow;
}

namespace rest_check {

// One thing shown: "marker[2].look" = "current", "counters.user_stars" = "1".
struct Line {
    std::string name, value;
};
using Dump = std::vector<Line>;

// What the map shows now. Empty without a map view or with its scene closed (a level covers
// the map).
Dump OfMap(const game::CMapWindow& map);

// True when nothing over the map moves or waits to: no window over it, the scene open, the
// avatar standing. A tip pointing over the map (a widget of it, not a window) may show: the
// map's clock runs under it and it changes nothing the dump reads. The caller still waits for
// the dump to stand still (a star's reveal and a marker's opening clip run on the map's own
// clock).
bool MapIsIdle(const game::CMapWindow& map);

struct Difference {
    std::string field, live, fresh;  // a value "(none)" when a dump lacks the field
};
// The fields whose values differ, in the live dump's order, then those only the fresh one has;
// the excluded ones left out, and those under a start of a name in `leftOut`.
std::vector<Difference> Compare(const Dump& live, const Dump& fresh, const std::set<std::string>& leftOut = {});

// An account's fields by name ("counters.real" = "12"), as account_check dumps them.
using AccountFields = std::map<std::string, std::string>;
// The starts of the names of the map's fields that the account's change from `before` to
// `after` moves: the counter of a currency that changed, the badge of what changed
// ("counters.user_money", "badges.mail"). A start that changed the account (the day's bonus
// taken) makes its rest differ there alone.
std::set<std::string> MovedOnTheMap(const AccountFields& before, const AccountFields& after);

// A field left out of the comparison, and why. `field` names one field, or all fields that
// start with it when it ends in "." or "]".
struct Exclusion {
    const char* field;
    const char* reason;
};
const std::vector<Exclusion>& Exclusions();

// `marker[2].look: the running game shows "new", a fresh start "current"`.
std::string Describe(const Difference& d);

}  // namespace rest_check
