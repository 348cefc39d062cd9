/*
 * Ranks a player by score among the sample rows of one board. Place and Ranked both take their
 * rows from Rows, which finds the board through Board, and both put the player after equal scores,
 * so for an existing board Place equals the player's "position" in Ranked. Each Row points into
 * m_file, which must not change while rows are in use.
 */
#include "TournamentBoards.h"

#include "JsonGuard.h"

#include <algorithm>

namespace game_server {

TournamentBoards::TournamentBoards(const Json::Value& tablesFile) : m_file(tablesFile) {}

// A board without "friends" matches friends == false; any nonzero value matches true.
const Json::Value* TournamentBoards::Board(int type, bool friends) const {
    const Json::Value* board = nullptr;
    // The last board of that type and kind, as the file lists them.
    for (const auto& b : Arr(m_file, "tables"))
        if (b.isObject() && Int(b, "type") == type && (Int(b, "friends") != 0) == friends) board = &b;
    return board;
}

std::vector<TournamentBoards::Row> TournamentBoards::Rows(int type, bool friends) const {
    std::vector<Row> rows;
    const Json::Value* board = Board(type, friends);
    if (!board) return rows;
    for (const auto& r : Arr(*board, "rows")) {
        // The cap counts accepted rows in file order, before the sort, so even a top score beyond
        // it is left out.
        if (rows.size() >= kMaxRows) break;
        Row row;
        if (!r.isObject() || !AsInt(r["score"], row.score) || !AsInt(r["user_id"], row.userId)) continue;
        row.source = &r;
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.score > b.score; });
    return rows;
}

// With other rows at 90, 70, 70 and 50, a score of 70 gives place 3. An unknown board gives 0.
int TournamentBoards::Place(int type, bool friends, int userId, int score) const {
    int place = 0;
    for (const Row& r : Rows(type, friends))
        if (r.userId != userId && r.score >= score) ++place;
    return place;
}

Json::Value TournamentBoards::Ranked(int type, bool friends, int userId, int score) const {
    Json::Value out(Json::arrayValue);
    if (!Board(type, friends)) return out;
    auto append = [&out](Json::Value row) {
        // Set before the append, so the size is still this row's own index.
        row["position"] = static_cast<int>(out.size());
        out.append(std::move(row));
    };
    Json::Value me;
    me["score"] = score;
    me["user_id"] = userId;
    me["fid"] = "";
    me["is_friend"] = 0;
    bool placed = false;
    for (const Row& r : Rows(type, friends)) {
        if (r.userId == userId) continue;
        // Rows come best first, so the first lower score marks the player's place.
        if (!placed && r.score < score) {
            append(me);
            placed = true;
        }
        Json::Value row;
        row["score"] = r.score;
        row["user_id"] = r.userId;
        row["fid"] = (*r.source)["fid"].isString() ? (*r.source)["fid"] : Json::Value("");
        row["is_friend"] = Int(*r.source, "is_friend") == 1 ? 1 : 0;
        append(row);
    }
    // No row scored lower, or there were none: the player goes last.
    if (!placed) append(me);
    return out;
}

}  // namespace game_server
