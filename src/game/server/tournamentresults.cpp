/*
 * Fills leaderboard tables either from server replies or, in test mode, with random rows made on
 * the spot. RequestResults marks a table as not loaded and sends the command; ParseResults later
 * works out the table from the reply itself, so no record of pending requests is kept. In test
 * mode Generate fills the table before RequestResults returns. Readers get a pointer from GetTable
 * and should look at loaded before using the rest.
 */
#include "src/game/server/tournamentresults.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/helpers.h"
#include "src/game/base/jsonread.h"
#include "src/game/base/listlimit.h"
#include "src/game/server/networkprofile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace game {

namespace {

bool g_testMode = false;

constexpr int kGeneratedRows = 40;
constexpr std::size_t kMaxRows = 1000;

}  // namespace

void CTournamentResultsRepository::SetTestMode(bool on) { g_testMode = on; }

bool CTournamentResultsRepository::IsTestMode() { return g_testMode; }

bool CTournamentResultsRepository::RequestResults(int table, int offset) {
    if (table < 0 || table >= kTables) return false;
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return false;
    TournamentResultsTable& t = m_Tables[table];
    t.loaded = 0;
    if (g_testMode) {
        Generate(t, offset, profile->GetUserId());
        return true;
    }
    char data[160];
    // Table 3 is sent as type 2 and friends 1; ParseResults turns these back into 2 + 1 = 3.
    std::snprintf(data, sizeof data, "\"user_id\":%d,\"type\":%d,\"limit\":%d,\"offset\":%d,\"friends\":%d",
                  profile->GetUserId(), table % 2 + 1, kPageSize, offset, table / 2);
    const bool queued = profile->SendBaseCommand(8, data, 0);
    char bounds[48];
    // The end is summed in 64 bits, since an offset near the int limit would overflow.
    std::snprintf(bounds, sizeof bounds, "%d - %lld", offset,
                  offset == -1 ? static_cast<long long>(kPageSize) : static_cast<long long>(offset) + kPageSize);
    DebugTrace("CTournamentResultsRepository::RequestResults", bounds);
    return queued;
}

void CTournamentResultsRepository::ParseResults(const Json::Value& reply) {
    // Each term has two outcomes, so the index stays within 0 to 3 and needs no range check.
    const int table = (json::Int(reply, "friends") != 0 ? 2 : 0) + (json::Int(reply, "type") != 1 ? 1 : 0);
    TournamentResultsTable& t = m_Tables[table];
    const Json::Value& list = json::Array(reply, "list");
    const Json::Value& player = json::Object(reply, "player");
    t.player_position = json::Int(player, "position");
    t.player_score = player["score"].isInt() ? player["score"].asInt() : 0;
    t.count = json::Int(reply, "count");
    t.offset = json::Int(reply, "offset");
    t.loaded = 1;
    t.rows.clear();
    // A page holds kPageSize rows; a longer list is cut at a limit far above it.
    ListLimit room("leaderboard rows", kMaxRows);
    // Capped so that an overlong list can't reserve more than the rows kept.
    t.rows.reserve(std::min<std::size_t>(list.size(), kMaxRows));
    int i = 0;
    for (const Json::Value& e : list) {
        if (!room.Room(t.rows.size())) continue;
        TournamentRankEntry row;
        // With offset 200 the third row gets 202. The sum is made in 64 bits and clamped, so an
        // extreme offset from the server can't overflow int.
        row.index = static_cast<int>(std::clamp(static_cast<long long>(t.offset) + i++,
                                                static_cast<long long>(INT32_MIN), static_cast<long long>(INT32_MAX)));
        row.position = json::Int(e, "position");
        row.score = json::Int(e, "score");
        row.user_id = json::Int(e, "user_id");
        if (e.isObject() && e["fid"].isString()) row.friend_id = e["fid"].asString();
        row.is_friend = json::Int(e, "is_friend") == 1 ? 1 : 0;
        // Only a page that holds the player's place sets this; if several rows share the position,
        // the last one counts.
        if (row.position == t.player_position) t.player_row = row.index;
        t.rows.push_back(std::move(row));
    }
}

void CTournamentResultsRepository::Generate(TournamentResultsTable& t, int offset, int userId) {
    const int from = offset == -1 ? 0 : offset;
    t.rows.assign(kGeneratedRows, TournamentRankEntry());
    int score = 20000;
    for (int i = 0; i < kGeneratedRows; ++i) {
        TournamentRankEntry& row = t.rows[i];
        row.index = from + i;
        row.position = i;
        row.user_id = RandomInRange(10000, 99999);
        row.is_friend = RandomInRange(0, 100) < 20 ? 1 : 0;
        // Scores strictly fall down the table; 39 steps of at most 500 from 20000 leave the last
        // row at 500 or more.
        if (i > 0) score -= RandomInRange(1, 500);
        row.score = score;
    }
    // The player takes over a random row but keeps its position and score, so the order still
    // holds.
    TournamentRankEntry& me = t.rows[RandomInRange(0, kGeneratedRows - 1)];
    me.user_id = userId;
    me.friend_id.clear();
    me.is_friend = 0;
    t.offset = from;
    t.count = kGeneratedRows;
    t.player_position = me.position;
    t.player_score = me.score;
    t.player_row = me.index;
    t.loaded = 1;
}

// The pointer leads to the live table, whose contents change with the next request or reply.
const TournamentResultsTable* CTournamentResultsRepository::GetTable(int table) const {
    return table >= 0 && table < kTables ? &m_Tables[table] : nullptr;
}

// Offset, count and the player's fields keep their old values, so they mean nothing while loaded
// is 0.
void CTournamentResultsRepository::Clear() {
    for (TournamentResultsTable& t : m_Tables) {
        t.rows.clear();
        t.loaded = 0;
    }
}

}  // namespace game
