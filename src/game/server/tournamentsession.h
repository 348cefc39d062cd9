// The client's record of the timed tournament: whether the server runs one now, its start and
// length, the player's play session and score, the prize table of each tournament, the texts
// that describe it ("project/tournament_session.xml") and the finished tournaments whose
// results the player has yet to see. One record lives inside the network profile, which hands
// it the replies of base commands 7 and 9 and the dictionaries' "tournaments_prizes"; it owns
// no window and no timer. Every operation that needs the server time, the balance or the queue
// asks the profile singleton and does nothing (false, 0, empty) without one.
//
// Times are server seconds (CNetworkProfile::GetServerTime). Main thread only.
#pragma once

#include <json/json.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace game {

// One prize of a row: type 1 an award step (award data - 1, amount value), type 2 a batch of
// stickers (rarity data, count value).
struct TournamentPrizeItem {
    int type = 0, data = 0, value = 0;
};

// One row of "tournaments_prizes".
struct TournamentPrizeRow {
    int index = 0;  // "id" - 1
    int tournament_id = 0;
    int kind = -1;  // "type" - 1: 0 simple, 1 best, 2 total; -1 an empty row
    int score = 0;  // the simple kind's threshold
    int position_from = 0, position_to = 0;
    std::vector<TournamentPrizeItem> prizes;
};

// A row chosen for a place of a condition kind; kind -1: none.
struct TournamentPrizePick {
    int tournament_id = 0, row = 0, kind = -1;
};

struct TournamentPrizeInfo {
    int index = 0;  // "id" - 1
    std::string image;
    int text = 0;  // an external string id
};

// {type, position}: a session's type is 0-based, a result's as the server sent it. A session's
// entries also carry the player's score of that kind (best session, all sessions), 0 when the
// reply has none.
struct TournamentPosition {
    int type = 0, position = 0;
    int score = 0;
};

struct TournamentDescription {
    int tournament_id = 0;
    std::vector<std::string> descriptions;
    std::vector<std::string> conditions = std::vector<std::string>(3);  // simple, best, total
    std::vector<int> condition_values;
    std::map<std::string, TournamentPrizeInfo> prizes;                 // by "id" text
    std::vector<std::map<std::string, TournamentPrizeInfo>> prizes_by_type =
        std::vector<std::map<std::string, TournamentPrizeInfo>>(5);    // prize types 0 to 4
    // While 0 the map offers the promo window; while 1 it points at its tournament button.
    std::uint8_t promo_seen = 0, button_hint = 0;
};

struct TournamentSessionData {
    int tournament_id = 0;
    int start_time = 0;
    int duration = 0;      // "tournament_time"
    int replay_delay = 0;  // "tournament_delay"
    int start_delay = 0;   // "tournament_start_delay": the wait after a session
    int replay_price = 0;  // "tournament_start_real"
    // Three per kind (simple, best, total), places 0 to 2 within a kind.
    std::array<TournamentPrizePick, 9> picks{};
    std::uint8_t is_new = 0;  // "tournament_is_new"
};

struct TournamentSession {
    int tournament_id = 0;
    int session_id = 0;
    int start = 0;  // 0: none
    int end = 0;    // 0: still playing
    int score = 0;
    std::vector<TournamentPosition> positions;
};

// One finished tournament of base command 9.
struct TournamentResult {
    int tournament_id = 0;
    int history_id = 0;  // "th_id"
    std::uint8_t best_shown = 0, total_shown = 0;
    std::vector<TournamentPosition> positions;  // entry type - 1 holds {type, position}
    std::vector<std::string> best_stickers, total_stickers;  // sticker ids won
};

class CTournamentSessionInfo {
public:
    // The tournament score of the level being played; empty when no level runs. Level play
    // sets it (the record sits below it).
    static void SetLevelScoreSource(std::function<std::optional<int>()> source);

    // From the profile.
    // Appends the rows of "tournaments_prizes"; ClearPrizes empties the table first.
    void ParsePrizes(const Json::Value& list);
    void ClearPrizes();
    void ParseSessionReply(const Json::Value& reply);
    void ParseResultsReply(const Json::Value& reply);
    void Reset();
    // start + duration + 5 while running, else 0.
    int GetNextRequestTime() const;

    // Senders: each returns whether the profile queued it.
    bool RequestSession();
    bool RequestTournamentResults();
    bool SendTournamentSessionStatus(const TournamentSession& session);
    bool SendReplay();
    bool MarkTournamentSeen();
    bool MarkPromoSeen();
    bool SendResultShown(int historyId, const char* type);

    // The play session: the roulette window starts it, the level ends it.
    void StartPlay();
    void EndPlay();

    // Queries.
    bool HasTournament() const { return m_HasReply != 0; }
    bool IsRunning() const;
    int GetTimeLeft() const;
    const TournamentSessionData& GetSessionData() const { return m_Data; }
    const TournamentSession& GetSession() const { return m_Session; }
    bool IsPlaying() const { return m_Session.start != 0 && m_Session.end == 0; }
    bool IsReplayWaiting() const;
    int GetReplayTimeLeft() const;
    bool PayReplay();

    // Descriptions.
    void LoadDescription();
    const TournamentDescription& GetDescription() const { return m_Description; }
    // null for a type above 4 or an unknown id.
    const TournamentPrizeInfo* GetPrizeInfo(int type, int id) const;
    // The server remembers the promo as seen ("tournament_promo_show" of the user state).
    void SetPromoSeen(bool seen) { m_Description.promo_seen = seen ? 1 : 0; }

    // Prize table.
    std::vector<TournamentPrizeRow> GetPrizeRows(int tournamentId, int kind) const;
    TournamentPrizePick PickPrizeRow(int tournamentId, int kind, int place) const;
    // A copy of the row, or an empty one (kind -1).
    TournamentPrizeRow GetPrizeRow(int tournamentId, int kind, int rowIndex) const;

    // Results.
    const std::vector<TournamentResult>& GetResults() const { return m_Results; }
    void UpdateResults();
    bool IsBestResultPending() const;
    bool IsTotalResultPending() const;
    bool MarkBestShown();
    bool MarkTotalShown();
    // Copies of the last matching entry, or an empty one.
    TournamentResult FindResult(int tournamentId) const;
    TournamentResult FindResultByHistoryId(int historyId) const;
    // Kind 1 best, 2 total: the row whose places hold the entry's position.
    bool FindWonPrizeRow(const TournamentResult& entry, int kind, TournamentPrizeRow& row) const;
    // Grant the first entry's prizes of that kind; call once per shown result.
    void CollectBestPrizes() { CollectPrizes(1); }
    void CollectTotalPrizes() { CollectPrizes(2); }

private:
    void ResetSession();
    void CollectPrizes(int kind);
    bool MarkShown(bool best);

    std::map<int, std::vector<TournamentPrizeRow>> m_Prizes;
    TournamentDescription m_Description;
    TournamentSessionData m_Data;
    TournamentSession m_Session;
    std::vector<TournamentResult> m_Results;
    std::uint8_t m_HasReply = 0;
    int m_LastResultsRequest = 0;
};

}  // namespace game
