// The local game server: answers the game's start-up requests ("servers", "time", "dicts",
// strings), its signed base commands and its log events on 127.0.0.1, with accounts that can
// be kept in a file, a request log and scripted faults. It stands in for the real service in
// tests and in local runs; nothing of it ships with the game.
//
// The signing value and the log-event token are the game's own settings; the server checks
// them and never prints or logs them. Handlers run on connection threads; the server locks
// its own state.
#pragma once

#include "Accounts.h"
#include "HttpServer.h"

#include <json/json.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace game_server {

// One scripted fault: requests that match answer this way, `count` times (-1: always).
// Drop closes the connection before the request is handled; LoseAnswer handles it completely
// (the account changed and kept) and then closes the connection without an answer, as a
// network that loses the reply.
struct Fault {
    enum Kind { Status, Stall, Drop, Malformed, PairExists, GzipReply, LoseAnswer };
    std::string match;  // "servers", "time", "dicts", "strings", "log", "cmd:<n>" or "*"
    Kind kind = Status;
    int status = 500;   // Status
    std::string body;   // Status
    int stallMs = 0;    // Stall
    int count = -1;

    // "<match> status:<code>[:<body>] | stall:<ms> | drop | malformed | pair_exists | gzip | lose [x<count>]"
    static bool Parse(const std::string& line, Fault& out);
};

struct Options {
    // holds server/dicts.json, server/strings.json, server/news.json, server/friends_stickers.json
    // and the tournament files
    std::filesystem::path dataDir;
    std::filesystem::path accountFile;  // empty: accounts live in memory only
    std::filesystem::path requestLog;   // empty: no log; else one JSON line per request
    std::string signingValue;           // checks "sig" of the commands
    std::string logEventToken;          // checks "md5" of the log events
    std::string timeUpdate = "local";   // "time_update" of the dictionaries reply
    long long timeSkew = 0;             // seconds added to the server's clock
    // The server's clock in seconds (the "time" reply and the tournament's schedule); empty:
    // the system's. A test sets it to move past a tournament's end without sleeping.
    std::function<long long()> clock;
    std::vector<Fault> faults;
    // How many taken purchase keys the accounts keep (Accounts::SetPurchaseKeysKept).
    std::size_t purchaseKeysKept = Accounts::kDefaultPurchaseKeysKept;
};

// One received log event: its keys and percent-decoded values.
using LogEvent = std::map<std::string, std::string>;

class GameServer {
public:
    explicit GameServer(Options options);
    ~GameServer();

    // Reads the data files and the account file, then listens. False with a message on stderr.
    bool Start(int port = 0);
    void Stop();
    int Port() const;
    // Scheme-less command address "127.0.0.1:<port>/game", as the server list gives it.
    std::string CommandAddress() const;

    void AddFault(const Fault& fault);
    std::vector<LogEvent> LogEvents() const;
    // Decoded commands received with a valid signature, in order.
    std::vector<Json::Value> Commands() const;
    // The account the server holds for the user id ({"user_id", "state", "messages"}); null
    // when there is none or the server has not started.
    Json::Value Account(int userId) const;
    // The account store, for a test that gives an account its progress before the player
    // signs in; null before Start.
    Accounts* AccountStore() { return m_accounts.get(); }

    // The server's clock: Options::clock (or the system's) plus the time skew, in seconds.
    long long Now() const;

    // The signature the game sends with a command: md5hex(json + "0" + signing value).
    static std::string Sign(const std::string& json, const std::string& signingValue);
    // The log-event signature: unpadded Base64url of MD5(token + "/pasturoinc_ad_pc.log").
    static std::string LogEventSignature(const std::string& token);
    // Percent-decodes; '+' stays; a '%' without two hex digits stays as it is.
    static std::string PercentDecode(const std::string& text);

private:
    void Handle(const HttpRequest& req, HttpResponse& res);
    void HandleRequest(const HttpRequest& req, HttpResponse& res);
    bool TakeFault(const std::string& kind, Fault& out);
    std::string HandleCommand(const std::string& form, std::string& verdict, Json::Value& logged);
    std::string CommandReply(const Json::Value& cmd, std::string& verdict);
    // The tournament files of the data folder, read at every request: server/
    // tournament_session.json (base command 7), tournament_results.json (9) and
    // tournament_tables.json (the sample players of the leaderboards, 8).
    struct TournamentData {
        Json::Value session, results, tables;
    };
    // False with the reason for a file that is there but not a JSON object; a missing one reads
    // as the fallback.
    bool TournamentFile(const char* name, const char* fallback, Json::Value& out, std::string& error) const;
    // All three files. A broken one stops only the tournament: it is logged by name, `verdict`
    // says so, and `out` holds the answers of no tournament (false).
    bool ReadTournament(TournamentData& out, std::string& verdict) const;
    // One tournament of the local schedule: its start (server seconds) and history id.
    struct TournamentRun {
        long long start = 0;
        int historyId = 0;
    };
    // The tournament that started last by the server's clock. The schedule is fixed at first
    // need from the session file ("start_offset" against the clock, or "start_time") and kept
    // with the accounts, so a restart does not move it; each tournament runs "tournament_time"
    // seconds and the next begins "tournament_delay" seconds after its end. False when the
    // session file runs none.
    bool CurrentTournament(const Json::Value& file, long long now, TournamentRun& out);
    // Seconds from one tournament's start to the next; 0: the first never ends.
    long long TournamentPeriod() const;
    // Whether the tournament that started last runs at the server's clock.
    bool TournamentRunsNow(const Json::Value& file);
    // The session reply for the player: the file's, with the start of the schedule's tournament,
    // whether it is new to the player, and the player's own best and total with their places
    // among the sample leaderboards.
    Json::Value TournamentSession(const TournamentData& t, int userId);
    // The finished tournaments of the schedule that the player played a session in (event
    // 130), each with the places of its best (type 1) and total (type 2) among the sample
    // leaderboards; the newest 100 at most.
    Json::Value FinishedTournaments(int userId, const TournamentData& t);
    // A window of a leaderboard (base command 8) with the player's row at its place.
    Json::Value TournamentTable(const Json::Value& data, const TournamentData& t, int userId);
    // The player's best and total in the tournament that started last; zero without one.
    Accounts::Scores CurrentScores(const Json::Value& session, int userId);
    // The sessions a session reply leaves out: those told before, kept until the game shows
    // it has that reply, and those whose end came since (which become told).
    std::vector<Accounts::PlayedSession> EndsToLeaveOut(int userId);
    void HandleLogEvent(const std::string& target, HttpResponse& res, std::string& verdict);
    void WriteLog(const HttpRequest& req, const std::string& kind, const Json::Value& command,
                  const std::string& verdict);

    Options m_options;
    Json::Value m_dicts;
    std::string m_strings;  // the strings reply
    Json::Value m_news;  // the mailbox a new account starts with
    Json::Value m_friendsStickers;
    std::unique_ptr<Accounts> m_accounts;
    std::unique_ptr<HttpServer> m_http;
    mutable std::mutex m_lock;
    std::vector<LogEvent> m_logEvents;
    std::vector<Json::Value> m_commands;
    int m_statsId = 0;
    // By user: the sessions whose end was reported since the user's last session reply.
    std::map<int, std::vector<Accounts::PlayedSession>> m_endedUntold;
    // By user: the sessions a session reply left out. The game adds the session it just ended
    // to every session reply while its end window is open, and sends a request whose answer
    // was lost again before anything else; they stay left out until its next events or
    // user-state request show that it has the reply.
    std::map<int, std::vector<Accounts::PlayedSession>> m_endedTold;
    // "tournament_time" and "tournament_delay" of the dictionaries' constants, in seconds.
    long long m_tournamentTime = 0;
    long long m_tournamentDelay = 0;
    std::mutex m_tournamentLock;  // one request at a time moves the schedule on
    std::FILE* m_requestLog = nullptr;
};

}  // namespace game_server
