// The local game server's accounts: one user state per login, in memory or kept in a JSON
// file that is rewritten (temporary file and rename) after every change, so progress
// survives a restart. Every call takes the store's lock; any thread may use it.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace game_server {

class Accounts {
public:
    // file empty: nothing is kept on disk. dicts: the "dicts" object the events are read against.
    // messages: the mailbox every new account starts with (an array).
    Accounts(std::filesystem::path file, Json::Value dicts, Json::Value messages = Json::Value(Json::arrayValue));

    // Reads the file when it exists. False (with the reason) for a file that is not an
    // account file: it is left untouched and the server does not start.
    bool Load(std::string& error);

    // The user id for a login, a new account at first sight (a login starts a session).
    // 0: a new account refused, as the ids (1 to the largest int) are used up; kNotWritten:
    // the accounts file could not be written, and nothing of the login is kept.
    // now: the server's clock, in seconds (a new account's lives are full from then).
    static constexpr int kNotWritten = -1;
    int Login(const std::string& type, const std::string& value, bool startsSession, long long now);
    int Login(const std::string& type, const std::string& value, bool startsSession);  // the system's clock
    // The user id a login (type, value) names without making an account: the one a social
    // login was bound to (Bind), else the account whose login it is; 0 for none.
    int Find(const std::string& type, const std::string& value);
    // Binds a social login (type, value) to the account: a later Login or Find of it names that
    // account. kBound (also when it is bound to it already), kPairExists when the pair is bound
    // to another account, kUnknownUser, or kNotWritten (nothing kept).
    enum class Binding { kBound, kPairExists, kUnknownUser, kNotWritten };
    Binding Bind(int userId, const std::string& type, const std::string& value);
    // The stored user state with its lives' clock run up to `now` (server seconds) for the
    // answer (the stored lives stay as the events left them); null when the id is unknown.
    Json::Value State(int userId, long long now);
    Json::Value State(int userId);  // the system's clock
    // The stored account as it is ({"user_id", "state", "messages"}, nothing changed by the
    // read); null when the id is unknown. For tests that check what the server holds.
    Json::Value Account(int userId);
    // The account's mailbox (base command 5); empty for an unknown id. An account kept from
    // before mailboxes were kept gets the starting messages.
    Json::Value Messages(int userId);
    // The finished tournaments whose results the player saw (event 143): [{"th_id", "type"}].
    Json::Value ShownResults(int userId);
    // Whether the player ever spun the roulette before a session (event 128).
    bool EnteredTournament(int userId);
    // The server times of the player's tournament session reports (event 130), oldest first,
    // the last kMaxSessionsKept of them.
    static constexpr int kMaxSessionsKept = 200;
    Json::Value TournamentSessions(int userId);
    // When the player last saw a tournament (event 133), in server seconds; 0: never.
    long long TournamentSeenAt(int userId);
    // A tournament play session: its tournament, its id and its start (server seconds).
    struct PlayedSession {
        int tournament = 0, session = 0;
        long long start = 0;
    };
    // The best and total scores of the player's ended sessions of that tournament that started
    // in [from, to), those of `leftOut` left out.
    struct Scores {
        int best = 0, total = 0;
    };
    Scores TournamentScores(int userId, int tournamentId, long long from, long long to,
                            const std::vector<PlayedSession>& leftOut = {});
    // The local tournament's schedule ({"start", "history_id"} of the tournament that started
    // last), kept in the file so that a restart does not move it; null until it is set.
    Json::Value Schedule();
    // False when the accounts file could not be written (the schedule is kept in memory).
    bool SetSchedule(long long start, int historyId);
    // Applies the events of one batch ({"cmd","created","data"} each) that change the account
    // (event 117 takes the accepted ids out of the mailbox), each after the lives' clock ran up
    // to its "created" time. `batchId`: the batch's own name ("batch_id", the same on every
    // sending; "": none). A batch is applied once per id and account: an id among the account's
    // last kMaxBatchesKept applies nothing and, with the same list, tells again the sessions its
    // first sending ended; with another list it is refused. A batch without an id is applied
    // as it comes, however like an earlier one.
    // `ended`: the sessions whose end the batch reported, each once, the last kMaxEndsTold.
    enum class Batch {
        kApplied,      // applied and kept, with its id
        kKnown,        // an id applied before with this list: nothing applied, answered as the first time
        kOtherList,    // an id applied before with another list: nothing applied, refused
        kUnknownUser,  // no account has that user id: nothing applied
        kNotAList,     // the list is not an array: nothing applied
        kNotWritten,   // the accounts file could not be written: nothing of the batch is kept
    };
    // The session ends a session reply leaves out at most; a batch keeps no more with its id.
    static constexpr std::size_t kMaxEndsTold = 16;
    static constexpr int kMaxBatchesKept = 64;
    // The entries a list of the state named by ids (stickers, sticker groups, missions, quests,
    // awards, results shown, tutorial steps) holds at most: far above any game's, so that no
    // run of batches grows the accounts file without bound. An entry past it is not added.
    static constexpr unsigned kMaxListEntries = 1024;
    Batch ApplyBatch(int userId, const std::string& batchId, const Json::Value& list,
                     std::vector<PlayedSession>* ended = nullptr);
    // A batch without an id; false when nothing of it was applied.
    bool ApplyEvents(int userId, const Json::Value& list, std::vector<PlayedSession>* ended = nullptr) {
        return ApplyBatch(userId, std::string(), list, ended) == Batch::kApplied;
    }
    // Starts a running offer for the account, as the user state lists them ("actions": {"type",
    // "end_time", "dict_id", "before_type", and a discount's (type -1) "packs"}): besides the
    // mission offers a won level starts (see StartMissionOffers), a test gives one. False for an
    // unknown id, an action that is not an object, or an accounts file that could not be
    // written (nothing kept).
    bool StartOffer(int userId, const Json::Value& action);
    // Sets members of the account's purse ("cash": "stars", "petcoins_game", "real_money" ...),
    // as a test gives a player savings earned before. False for an unknown id, a purse that is
    // not an object, or an accounts file that could not be written (nothing kept).
    bool SetCash(int userId, const Json::Value& cash);
    // What became of a purchase: a refused one (all but kAccepted) credits nothing and is
    // answered as an error.
    enum class Purchase {
        kAccepted,     // credited now (a new key) or before (the same account's key again)
        kUnknownUser,  // no account has that user id
        kNoKey,        // "key" missing, empty or not a text
        kKeyTaken,     // another account took that key first
        kNotWritten,   // the accounts file could not be written: nothing is kept, a retry may pass
    };
    // Base command 4, a real-money purchase: a real pack, a discounted pack or an offer is
    // credited as the game credits it, and a bought offer ends. Its "key" is taken once: the
    // same account sending it again (the answer lost) credits nothing and gets the first
    // answer in `reply`; a new key credits and keeps `reply` with it. The store keeps the
    // last PurchaseKeysKept() keys taken: past that the oldest is dropped (with a line on
    // stderr), and a purchase sent again under it would be credited again.
    Purchase ApplyPurchase(int userId, const Json::Value& data, Json::Value& reply);
    static constexpr std::size_t kDefaultPurchaseKeysKept = 100000;
    // At least 1.
    void SetPurchaseKeysKept(std::size_t count);
    std::size_t PurchaseKeysKept() const { return m_purchaseKeysKept; }

    // A fresh user state with every member the client reads.
    Json::Value NewState(long long now) const;

private:
    // The game's per-tick rule for lives, run up to `now`: below "life_max", one life each
    // "life_time" seconds from the time of the last life, which moves on by "life_time" a life.
    void RunLifeClock(Json::Value& state, long long now) const;
    void ApplyEvent(Json::Value& state, int cmd, long long created, const Json::Value& data,
                    std::vector<PlayedSession>* ended);
    // The purchased_items list holding a shop item of that building type and id, or "".
    std::string ShopListOf(int buildingType, int dictId) const;
    // A won level hands over its quest object: the started quests' "oc" tasks of it are done.
    void CompleteObjectTasks(Json::Value& state, int mission, int level) const;
    bool Save();
    void EndOffer(Json::Value& state, int type) const;
    // Drops the oldest taken purchase keys past m_purchaseKeysKept, each with a line on stderr.
    void DropOldestPurchaseKeys(Json::Value& taken) const;
    // A won first level starts its mission's offers as the game starts them on its side: the
    // newbie offer (type 0) for the first of "action_newbie_mission_ids", the kit offer (1) for
    // "action_kit_mission_ids", ending "action_newbie_time" or "action_kit_time" after
    // `created`. An offer that runs keeps its end; one that ended starts again.
    void StartMissionOffers(Json::Value& state, int mission, long long created) const;
    // Booster and service-pet stocks ("stocks": [{"building_type", "dict_id", "count"}]).
    const Json::Value* StockItem(int buildingType, int dictId) const;
    void AddStock(Json::Value& state, int buildingType, int dictId, int count) const;
    void AddBoosters(Json::Value& state, int dictId, int count) const;  // by booster dictionary id
    void UseStock(Json::Value& state, int buildingType, int dictId, int count) const;  // not below 0
    // Award progress by award type (the game's index): real spent, tournament sessions played.
    static constexpr int kProductsAward = 0, kFerretsAward = 2, kBearsAward = 3, kLevelsLostAward = 4,
                         kKeysGivenAward = 5, kRealSpentAward = 6, kDaysInARowAward = 7, kKeysFromFriendsAward = 8, kServicePetsUsedAward = 9, kBoostersUsedAward = 10,
                         kPetsBoughtAward = 11, kSessionPlayedAward = 12;
    void AddAwardProgress(Json::Value& state, int type, int amount) const;
    // The account's entry of the award of that type (made at 0 when missing); null when the
    // dictionaries have no such award.
    Json::Value* AwardOfType(Json::Value& state, int type) const;
    // What an upgrade's start (event 105 of a house list) costs the account, paid from it.
    void PayUpgrade(Json::Value& state, const std::string& list, const Json::Value& data);
    // Pays stars and petcoins as the game does: of each what is held, the rest in real at the
    // exchange rate, added to `real`.
    void PayResources(Json::Value& state, int stars, int petcoins, long long real);
    // The real the game asks for skipping that many seconds of an upgrade (the "times" table).
    int SkipTimePrice(long long seconds) const;
    // A tournament session's end credits the prizes of the goals its score reached.
    void CreditSessionPrizes(Json::Value& state, int tournamentId, int score) const;
    // The real a roulette buff's level costs (levels from 1, as event 128 names them); -1 when
    // the buff has no such level.
    int BuffLevelPrice(int dictId, int level) const;
    // The real of the pack that fills the lives up when `lives` are held, as the game shows it:
    // its own "real", or the cheapest lives packs that give the lives missing when they cost less.
    int FillLivesPrice(int lives, int fullPrice) const;
    void RunBonusClock(const Json::Value& state, long long now, int& day, long long& next, bool& accepted) const;
    const Json::Value* DailyBonus(int day) const;

    std::filesystem::path m_file;
    std::size_t m_purchaseKeysKept = kDefaultPurchaseKeysKept;
    Json::Value m_dicts;
    Json::Value m_messages;
    std::mutex m_lock;
    int m_lifeMax = 5, m_lifeTime = 0;  // "life_max" and "life_time" of the constants
    int m_realPerStar = 0, m_realPerKey = 0;  // "exchange_real_stars" and "exchange_real_keys"
    // The mission offers' constants: the newbie offer's mission (0: none) and the kit offers',
    // and how long each runs (seconds).
    int m_newbieMission = 0, m_newbieTime = 0, m_kitTime = 0;
    std::vector<int> m_kitMissions;
    // {"next_id": N, "accounts": [{"type","value","user_id","state","messages","batches"}],
    //  ("batches": the account's last kMaxBatchesKept batches with an id, oldest first:
    //  {"id": SHA-256 hex of the id, "list": SHA-256 hex of the list's JSON text,
    //   "ended": [[tournament, session, start], ...] (at most kMaxEndsTold)}),
    //  "purchase_keys": {<SHA-256 hex of a taken key>: {"user_id", "reply", "taken"}} (the
    //   last m_purchaseKeysKept; "taken": the key's place in the order they were taken, from
    //   "purchase_keys_taken", the count of keys ever taken; a key kept from before has none
    //   and is the oldest),
    //  "tournament": {"start", "history_id"}}
    Json::Value m_root;
};

}  // namespace game_server
