// The tournament leaderboards: four tables (best or total result, among all players or among
// friends), each a window of at most 100 consecutive places fetched with base command 8. The
// repository lives inside the network profile, which routes the reply of base command 8 to
// ParseResults; the results window pages through it. Each reply replaces its table whole, so
// the last reply to arrive wins. Main thread only.
#pragma once

#include <json/json.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace game {

struct TournamentRankEntry {
    int index = 0;     // leaderboard index: the reply's offset + place in its list
    int position = 0;  // shown plus 1
    int score = 0;
    int user_id = 0;
    std::string friend_id;        // "fid" when sent as a string, else empty
    std::uint8_t is_friend = 0;   // "is_friend" == 1
};

struct TournamentResultsTable {
    std::vector<TournamentRankEntry> rows;  // in the reply's order
    std::uint8_t loaded = 0;  // set by a reply, cleared by a request
    int offset = 0;           // leaderboard index of the first row
    int count = 0;            // entries of the whole leaderboard
    int player_position = 0;
    int player_score = 0;     // 0 unless the reply sent a JSON integer
    int player_row = 0;       // leaderboard index of the row at the player's position
};

class CTournamentResultsRepository {
public:
    static constexpr int kTables = 4;  // index = 2 x friends + kind (0 best, 1 total)
    static constexpr int kPageSize = 100;

    // When set (the "test_tournament" command-line word), requests fill their table with
    // generated rows instead of asking the server.
    static void SetTestMode(bool on);
    static bool IsTestMode();

    ~CTournamentResultsRepository() { Clear(); }

    // Asks for the window of 100 places from `offset` (-1: the part around the player); the
    // rows held stay until the reply. False when nothing was queued (no profile, a bad index).
    bool RequestResults(int table, int offset);
    void ParseResults(const Json::Value& reply);
    // null for an index outside 0 to 3.
    const TournamentResultsTable* GetTable(int table) const;
    void Clear();

private:
    void Generate(TournamentResultsTable& table, int offset, int userId);

    std::array<TournamentResultsTable, kTables> m_Tables;
};

}  // namespace game
