// The local tournament's leaderboards: the sample players' rows of tournament_tables.json
// ({"tables": [{"type", "friends", "rows": [{"score", "user_id", "fid", "is_friend"}]}]},
// type 1 the best session, type 2 all sessions together) with the player's own row ranked
// among them by score. The session answer's places, the finished tournaments' places and
// the leaderboard answers all come from here, so they agree.
//
// A value type built per request from the file as read; any thread may use its own copy.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <vector>

namespace game_server {

class TournamentBoards {
public:
    // The sample rows a board keeps at most; rows past it, and rows without an integer score
    // and user id, are left out.
    static constexpr std::size_t kMaxRows = 10000;

    explicit TournamentBoards(const Json::Value& tablesFile);

    // The player's place (0 the first) on that board with that score: after every other row
    // that scores as much or more (whoever reached a score first keeps the place).
    int Place(int type, bool friends, int userId, int score) const;
    // The board's rows, best first, with the player's row ({"user_id": userId, "score"}) at
    // its place and "position" counted from 0; a sample row with the player's id is left out.
    // Empty when the file has no such board.
    Json::Value Ranked(int type, bool friends, int userId, int score) const;

private:
    struct Row {
        int score = 0, userId = 0;
        const Json::Value* source = nullptr;
    };
    // The file's board of that type and kind; null when there is none.
    const Json::Value* Board(int type, bool friends) const;
    // The sample rows of the board, best first (the file's order among equal scores).
    std::vector<Row> Rows(int type, bool friends) const;

    Json::Value m_file;
};

}  // namespace game_server
