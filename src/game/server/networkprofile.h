// The player's account kept in step with the game server. Base commands wait in one
// first-in, first-out queue and go out one at a time, signed (MD5 over the JSON, "0" and the
// signing value) and sent as "data=<escaped JSON>&sig=<digest>"; events join the unsent event
// batch of the same player at the tail. Events and purchases carry the player of the moment
// they are made: the user id when one is logged in, else the login under way (SetLogin's
// type and value), and they wait for that login's answer; one made before any login is named
// waits for the first. They never go under another player's id. A
// request that fails keeps its place, and all behind it wait, until it goes through. Before
// anything is sent the profile fetches the server list, the server time and the dictionaries.
// Main thread only: completions run in CNetworkClient::Update.
//
// The signing value is the game description's "network_profile_sig_key"; it is never logged.
#pragma once

#include "src/game/server/accountstate.h"
#include "src/game/base/helpers.h"
#include "src/game/server/nametables.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/serverdicts.h"
#include "src/game/server/shopactions.h"
#include "src/game/server/tournamentresults.h"
#include "src/game/server/tournamentsession.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace game {

class INotificationSink;

// What a finished level reports besides its result: products made, bears and ferrets caught,
// production pets bought, and the difficulty index 0 to 5 (for analytics: the level's
// difficulty variant -1 to 4, plus 1). The level data fills it.
struct LevelCounts {
    int products = 0, bears = 0, ferrets = 0, pets = 0, difficulty = 0;
};

class CNetworkProfile {
public:
    struct BaseRequest {
        unsigned command = 0;
        std::string data;  // the command's "data" members without braces; for 3 the joined events
        int dictId = 0;
        bool sent = false;
        std::string purchaseKey;  // base command 4: the purchase whose credit it carries
        // Base command 3: the batch's "batch_id", made when it is first sent and the same on
        // every sending again, so the server applies it once ("": not sent yet).
        std::string batchId;
        // Base commands 3 and 4: the player whose account the events changed or who bought,
        // kept across a login switch so that they never go out under another account (-1:
        // made while no player was logged in; it waits for the answer of `login`).
        int userId = -1;
        // With no user id: the login under way when it was made ("type\nvalue"; "": none was
        // named yet, the first login's).
        std::string login;
    };

    enum StatusFlag {
        FlagLogin = 0,
        FlagProfile = 1,
        FlagNews = 2,
        FlagFriendList = 3,
        FlagFriendMissions = 4,
        FlagSocialUserInfo = 5,
        FlagTournament = 6,
        FlagKeepFriendMissions = 7,
        FlagSocialLoginInfo = 8,
        FlagTournamentCheck = 9,
    };

    static constexpr std::size_t kMaxJson = 65536;   // a batch closes before its JSON passes this
    static constexpr std::size_t kMaxEvent = 1024;

    static CNetworkProfile* GetInstance();
    // The profile when it exists; never makes one.
    static CNetworkProfile* GetExisting();
    static void Release();

    CNetworkProfile();
    ~CNetworkProfile();
    CNetworkProfile(const CNetworkProfile&) = delete;
    CNetworkProfile& operator=(const CNetworkProfile&) = delete;

    // Queue and sender.
    bool SendBaseCommand(unsigned command, const char* data, int dictId);
    // False only for an event text over 1,024 bytes (refused with a trace line).
    bool SendEvent(int code, int created, const std::string& data);
    void SendNextRequest();
    static void OnRequestDone(const netlib::NetworkData* body, int error, void* user);
    bool HasError() const { return m_NetworkError || m_ServerError || m_ParserError; }
    // A queued base command that can go now: events and purchases waiting for a login are not.
    bool HasPendingRequests() const;
    bool HasPendingEvents() const { return m_PendingBase < static_cast<int>(m_Queue.size()); }
    std::wstring GetErrorText() const;
    void ClearError();
    // A request has gone out and its answer is still to come.
    bool IsRequestInFlight() const { return m_InFlight != nullptr; }
    // A failed request stays where it is in the queue and goes again after a pause: the
    // game description's "network_retry_ms" (default 1,000; 0: at once), doubled for each
    // failure in a row. The third failure in a row is kept and shown; once the player
    // clears it, the request goes again at once.
    static constexpr int kDefaultRetryPauseMs = 1000;

    // Start-up and per tick.
    void RequestServerList();
    void RequestDictionaries();
    void RequestServerTime();
    bool IsReady() const { return !m_CommandAddress.empty() && m_ServerTimeKnown && m_DictionariesLoaded; }
    int GetServerTime() const;
    void Update();
    void UpdateTimers();
    // The clocks a tick runs, run on `account` at `now` (server seconds) over this profile's
    // dictionaries: the daily bonus's day, a life back once life_time has passed, missions
    // opened, upgrades finished; what a player hears of goes to `notes` (null: nothing). One
    // call gives at most one life, as one tick does. A check of a stored account runs them too.
    void RunAccountClocks(AccountState& account, int now, INotificationSink* notes) const;
    void SetStatusFlag(bool on) { m_Flags[FlagTournamentCheck] = on; }
    void RequestSocialLoginInfo() { m_Flags[FlagSocialLoginInfo] = true; }

    // Replies (the least the queue needs; the account readers fill in the rest).
    void DispatchReply(const netlib::NetworkData& body, unsigned command, int dictId);
    // True for an error reply: a server error, or "this pair exists" answered by a login with
    // the social id (a server error without one).
    bool CheckReplyError(const std::string& body);
    bool CheckReplyError(const Json::Value& reply);
    // Replies are collected and parsed on the main thread (no game code runs on the transfer
    // thread), so each kind of reply has a byte cap that keeps its parse to a short stall: far
    // above what its bounded lists need, and refused as a parser error above it.
    static constexpr std::size_t kMaxSmallReplyBytes = 64u << 10;        // server list, server time
    static constexpr std::size_t kMaxDictionaryReplyBytes = 2u << 20;    // the shipped ones are 64 KB
    static constexpr std::size_t kMaxReplyBytes = 1u << 20;              // a base command's reply
    static constexpr std::size_t kMaxFriendsStickersBytes = 2u << 20;    // 1,000 friends of 64 stickers
    static constexpr std::size_t ReplyByteLimit(unsigned command) {
        return command == 10 ? kMaxFriendsStickersBytes : kMaxReplyBytes;
    }
    bool SendLogin();
    bool RequestProfile();
    bool RequestNews();
    bool RequestFriendMissions();
    bool SendSocialLoginInfo();
    // Reports the social profile's friend ids (event 115) and notes its friend-list version.
    bool SendFriendList();
    bool BindSocialAccount(const std::string& type, const std::string& value);
    bool RequestPart(const std::string& part);
    bool SendLevelStatistics(int mission);
    // Queues a real-money purchase of a shop-list entry; the real credited (0 when nothing was
    // queued). With `action` the discount entry of that dictionary id gives the real and the
    // running discount offer's timer goes.
    int PurchaseReal(int shopIndex, const std::string& key, const std::string& receipt, const std::string& productId,
                     bool action);
    // Queues a real-money purchase of the running offer of that type (0 newbie, 1 kit, 2 pack)
    // and credits its real, petcoins and boosters; false when nothing was queued.
    bool PurchaseRealForOffer(const std::string& key, const std::string& receipt, const std::string& productId,
                              int actionType);
    void SetFriendMissionsDue() { m_Flags[FlagFriendMissions] = true; }

    // Account and dictionaries.
    void ParseUserState(const Json::Value& state);
    bool ParseDictionaries(const Json::Value& dicts);
    const Counters& GetCounters() const { return m_Account->counters; }
    const DictConstants& GetConstants() const { return m_Dicts->constants; }
    const CVersion& GetLatestVersion() const { return m_Dicts->constants.last_ios_version; }
    const ServerDictionaries& GetDictionaries() const { return *m_Dicts; }
    const AccountState& GetAccount() const { return *m_Account; }
    const MissionRecord* GetMission(int mission) const;
    const LevelRecord* GetMissionLevel(int mission, int level) const;
    const MissionState* GetMissionState(int mission) const;
    const MissionState::Level* GetMissionLevelState(int mission, int level) const;
    int GetFirstUnfinishedMission() const;
    bool IsBuildingTypeUnlocked(int type) const;
    // The map's house window kind (0..6) whose production chain holds production house type
    // 0..11 (three a chain); -1 out of range. The map's house n is kind n - 1 and opens with
    // building type n.
    static int ProductionHouseKind(int houseType);
    // A production house can be built or upgraded once the map's house of its chain is open.
    bool CanBuildProductionHouse(int houseType) const {
        const int kind = ProductionHouseKind(houseType);
        return kind >= 0 && IsBuildingTypeUnlocked(kind + 1);
    }
    // Why a production house (type 0..11) cannot be built or upgraded now, as its house window
    // says: 0 it can be (its map house open or not), 1 an upgrade of its chain is under way or
    // waits to be taken, 2 the house before it in the chain is not built.
    int ProductionHouseWait(int houseType) const;
    bool IsTournamentUnlocked() const { return m_Account->counters.highest_open_mission > 9; }
    bool CanPlayMissionLevel(int mission, int level) const;
    const QuestRecord* GetQuest(int quest) const;
    int GetQuestCount() const { return m_Dicts->quest_count; }
    const QuestState* GetQuestState(int quest) const;
    bool IsQuestUnlocked(int quest) const;
    bool HasQuestProgress() const { return m_QuestProgress; }
    bool HasQuestListChanged() const { return m_QuestListChanged; }
    void SetQuestProgress() { m_QuestProgress = true; }
    void ClearQuestProgress() { m_QuestProgress = false; }
    void ClearQuestListChanged() { m_QuestListChanged = false; }
    const AwardRecord* GetAward(int award) const;
    const AwardState* GetAwardState(int award) const;
    bool IsAwardAvailable(int award) const;
    // Sums over the enabled awards: every level's real, the taken levels, the taken levels' real.
    int GetAllAwardRewards() const;
    int CountTakenAwardLevels() const;
    int GetTakenAwardRewards() const;
    // The social award's real (0 login, 1 like group); 0 for another type.
    int GetSocialNetworkAward(int type) const;
    bool IsSocialNetworkAwardTaken(int type) const;
    // The daily-bonus record of day n (from 1); past the last, the days repeat from day 11;
    // null when there are fewer than 11 records and n is past them.
    const DailyBonusRecord* GetDailyBonus(int day) const;
    const DailyBonusState& GetDailyBonusState() const { return m_Account->daily_bonus; }
    // The shop dictionaries and the player's shop states (by item index of each kind).
    const ServerDictionaries& GetShops() const { return *m_Dicts; }
    const AccountState& GetShopStates() const { return *m_Account; }
    const ShopListEntry* GetShopItem(int index) const;
    // What the entry costs the player now, in crystals: its list price, except for the pack
    // that fills the lives up (count -1), which never costs more than the cheapest lives packs
    // that give the lives missing; 0 without an entry.
    int GetShopItemPrice(int index) const;
    int GetShopItemCount() const { return static_cast<int>(m_Dicts->shop_list.size()); }
    // Duration in seconds of the running upgrade's level; 0 when none runs.
    int GetProductionUpgradeTime(int item) const;
    int GetPetUpgradeTime(int item) const;
    // Seconds left (at least 0) of the running upgrade; 0 when none runs.
    int GetProductionUpgradeTimeLeft(int item) const;
    int GetOutbuildingUpgradeTimeLeft(int item) const;
    int GetPetUpgradeTimeLeft(int item) const;
    int GetTransportUpgradeTimeLeft(int item) const;
    bool HasResources(int kind, int amount, int real) const;
    int GetExchangePrice(int kind, int amount) const;
    // What a price in stars and keys takes from the account: of each kind what is held, the
    // rest bought with crystals at the exchange rate (`real`, the one price of both).
    struct ResourceBill {
        int stars = 0, petcoins = 0;                // paid from what is held
        int missingStars = 0, missingPetcoins = 0;  // bought
        int real = 0;                               // the crystals of what is bought
        bool Short() const { return missingStars > 0 || missingPetcoins > 0; }
    };
    ResourceBill GetResourceBill(int stars, int petcoins) const;
    int GetSkipTimePrice(int seconds) const;
    int GetContinueLevelPrice() const;  // 0: no level runs
    // Tournament record by id; null when unknown.
    const TournamentRecord* GetTournament(int id) const;
    // The world map's pending entries: a table of 2,560 (key, key2) records; those counted,
    // flagged and not yet seen are appended to `out`. A won level counts its (mission, level):
    // the map asks the quest givers about it.
    struct PendingEntry {
        int key = 0, key2 = 0, count = 0;
        bool flag = false, seen = false;
    };
    void CollectPendingEntries(std::vector<std::pair<int, int>>& out) const;
    // Counts (key, key2) in its entry, or the first free one; false when the table is full.
    bool MarkPendingEntry(int key, int key2);
    // The flag kept after the shop lists (in-level goal cells).
    bool GetDictionaryFlag() const { return m_DictionaryFlag; }
    CShopActions& GetShopActions() { return m_ShopActions; }
    const CShopActions& GetShopActions() const { return m_ShopActions; }
    CTournamentSessionInfo& GetTournamentSession() { return m_TournamentSession; }
    CTournamentResultsRepository& GetTournamentResults() { return m_TournamentResults; }
    const std::vector<MessageInfo>& GetMessages() const { return m_Messages; }
    struct FriendMission {
        std::string fid;
        int mission_id = 0, type = 0;
    };
    const std::vector<FriendMission>& GetFriendMissions() const { return m_FriendMissions; }
    int GetUserIdOrFallback() const { return m_UserId != -1 ? m_UserId : m_SocialServerId; }
    bool IsLoggedIn() const { return m_UserId != -1 && m_Flags[FlagProfile]; }
    const std::string& GetLastStatisticsId() const { return m_LastStatisticsId; }

    // Account changes: spending and crediting (local, with analytics), and event operations
    // that queue their event first and change the account only when it was queued.
    // Told of every star the player is given (the world map window rewinds its star clip).
    using StarsAddedHandler = std::function<void(int count)>;
    static void SetStarsAddedHandler(StarsAddedHandler handler);
    // Told of a purchase's key once the server answered its credit (base command 4) for good:
    // with success, or refused with an error that no retry would mend. A purchase whose
    // answer never came or whose error may pass (a server error) is not confirmed.
    using PurchaseConfirmedHandler = std::function<void(const std::string& key)>;
    static void SetPurchaseConfirmedHandler(PurchaseConfirmedHandler handler);
    void SpendReal(int amount, const std::string& item, const std::string& category);
    void SpendPetcoins(int amount, const std::string& item, const std::string& category);
    void AddReal(int amount);
    void AddPetcoins(int amount);
    void AddStars(int count);
    void AddBoosters(int booster, int count);
    // Kind 1 stars then real (category "Upgrade"), kind 2 petcoins then real (category "Petcoin").
    void SpendResources(int kind, int amount, int real, const std::string& item);
    void UseBooster(int booster, int mission, int level, const std::string& tournament);
    void UseServicePet(int pet, int mission, int level);
    void AddAwardProgress(int award, int amount);
    void SetAwardProgress(int award, int count);
    // 1 stars, 2 petcoins (each also payable by exchanging real), 3 real, 0 cannot pay.
    int GetPaymentKind(int stars, int petcoins, int real) const;
    bool BuyBoosterPack(int booster, int pack);
    bool BuyServicePetPack(int pet, int pack);
    bool BuySingleBooster(int booster);
    bool BuyShopItem(int shopIndex);
    bool SendTutorialStep(int step);
    bool AcceptMessages(const std::vector<int>& ids);
    // `level` 1 to 3; `extra` the level data's counters (zeros when unknown).
    bool CompleteMissionLevel(int mission, int level, bool won, int petcoins, const LevelCounts& extra = {});
    // A level starts: stocks copied to their level-start copies, extra-time purchases zeroed.
    void BeginLevel(int mission = 0);
    // The level being played, as the level play reports it (the profile sits below it).
    struct RunningLevel {
        bool running = false;
        bool tournament = false;
    };
    // Empty: no level runs.
    static void SetRunningLevelSource(std::function<RunningLevel()> source);
    static RunningLevel GetRunningLevel();
    bool IsLevelRunning() const { return GetRunningLevel().running; }
    void ResetLevelTimePurchases() { m_LevelTimePurchases = 0; }
    int GetBoosterStock(int booster) const;
    int GetServicePetStock(int pet) const;

    // Upgrades of the player's items, by kind and item index. Both start the next level and
    // pay all of its price: Buy only from the stars and keys held; Start what is held and the
    // rest in crystals at the exchange rate (GetResourceBill), as the shortage dialog sells it.
    enum class UpgradeKind { Production, Outbuilding, Pet, Transport, Hunter };
    bool StartUpgrade(UpgradeKind kind, int item);
    bool BuyUpgrade(UpgradeKind kind, int item);
    bool SpeedUpUpgrade(UpgradeKind kind, int item);
    bool FinishUpgrade(UpgradeKind kind, int item);
    bool StartProductionUpgrade(int item) { return StartUpgrade(UpgradeKind::Production, item); }
    bool StartOutbuildingUpgrade(int item) { return StartUpgrade(UpgradeKind::Outbuilding, item); }
    bool StartPetUpgrade(int item) { return StartUpgrade(UpgradeKind::Pet, item); }
    bool StartTransportUpgrade(int item) { return StartUpgrade(UpgradeKind::Transport, item); }
    bool BuyProductionUpgrade(int item) { return BuyUpgrade(UpgradeKind::Production, item); }
    bool BuyOutbuildingUpgrade(int item) { return BuyUpgrade(UpgradeKind::Outbuilding, item); }
    bool BuyPetUpgrade(int item) { return BuyUpgrade(UpgradeKind::Pet, item); }
    bool BuyTransportUpgrade(int item) { return BuyUpgrade(UpgradeKind::Transport, item); }
    bool SpeedUpProductionUpgrade(int item) { return SpeedUpUpgrade(UpgradeKind::Production, item); }
    bool SpeedUpOutbuildingUpgrade(int item) { return SpeedUpUpgrade(UpgradeKind::Outbuilding, item); }
    bool SpeedUpPetUpgrade(int item) { return SpeedUpUpgrade(UpgradeKind::Pet, item); }
    bool SpeedUpTransportUpgrade(int item) { return SpeedUpUpgrade(UpgradeKind::Transport, item); }
    bool FinishProductionUpgrade(int item) { return FinishUpgrade(UpgradeKind::Production, item); }
    bool FinishHunterUpgrade(int item) { return FinishUpgrade(UpgradeKind::Hunter, item); }
    bool FinishOutbuildingUpgrade(int item) { return FinishUpgrade(UpgradeKind::Outbuilding, item); }
    bool FinishPetUpgrade(int item) { return FinishUpgrade(UpgradeKind::Pet, item); }
    bool FinishTransportUpgrade(int item) { return FinishUpgrade(UpgradeKind::Transport, item); }

    // Quests.
    bool CompleteQuest(int quest);
    bool StartQuest(int quest);
    bool UnlockQuestByTask(int quest);
    bool MarkQuestTaskShown(int quest, int task);  // task 1 to 3
    bool MarkQuestShown(int quest);
    void ClearQuestChanged(int quest);
    // Kind 0: (building type, dictionary id, level) against the task's (object, amount, count);
    // kind 1: `object` against the task's object.
    void AdvanceQuestTasks(int kind, int object, int buildingType, int dictId, int level);

    // Other event operations.
    bool SpendRealOnSpecialProduct(int real);
    bool TakeSocialNetworkAward(int type);
    bool TakeAwardLevel(int award, int level);  // level 1 to 3
    bool BuyContinueLevel();
    bool BuyContinueLevelWithResources(int kind, int amount, int real);
    bool AcceptDailyBonus();

    // The tournament roulette: buffs from the dictionaries, three slots from the user state.
    struct Buff {
        int id = 0, type = -1;
        float chance = 0;
        struct Level {
            int level = 0, real = 0, value = 0;
        };
        std::vector<Level> levels;
    };
    struct Slot {
        int type = -1, level = 0;
    };
    void ParseBuffs(const Json::Value& list);
    void ParseSlots(const Json::Value& list);
    // `slots` with those of a "tournament_roulette" list over this profile's buffs (the
    // reader ParseSlots uses; a check of a stored account reads with it too).
    std::vector<Slot> ReadSlots(const Json::Value& list, std::vector<Slot> slots) const;
    void ResetRoulette();
    const Buff* GetBuff(int type) const;
    Slot GetSlot(int index) const;
    bool AreSlotsFull() const;
    // The values of the levels that the slots holding the buff carry, added up (two slots
    // with an extra dog give two dogs); `fallback` when no slot holds it.
    int GetBuffValue(int type, int fallback) const;
    bool PaySpin();
    bool SaveRouletteStatus(const Slot& slot, int index);
    bool SendSlotChanged(int index);
    // Acts when forced or when the tournament session allows it.
    bool ResetSlots(bool force);
    // Raises the buff held in slot `index` (-1 or a slot holding another buff: the first slot
    // that holds it) by a level, paid from that slot's level.
    bool UpgradeBuff(int type, int index = -1);
    static std::string GetBuffName(int type);

    // Login state.
    void SetLogin(const std::string& type, const std::string& value);
    void Logout();
    int GetUserId() const { return m_UserId; }
    bool HasUserId() const { return m_UserId != -1; }
    bool IsProfileLoaded() const { return m_ProfileLoaded; }
    int GetProfileUpdateCount() const { return m_ProfileUpdates; }
    const std::string& GetServerAddress() const { return m_CommandAddress; }
    const std::string& GetServerName() const { return m_ServerName; }
    const std::string& GetTimeUpdate() const { return m_TimeUpdate; }
    const CVersion& GetServerListVersion() const { return m_ServerListVersion; }
    int GetServerTimeOffset() const { return m_TimeOffset; }
    bool GetFlag(StatusFlag flag) const { return m_Flags[flag]; }
    const std::list<BaseRequest>& GetQueue() const { return m_Queue; }

    // The command's JSON envelope and the form sent for it.
    std::string BuildJson(const BaseRequest& request) const;
    std::string BuildForm(const std::string& json) const;
    // The command address a server list gives a program version (the configured address when
    // nothing matches); `version` gets the matched entry's version, `parsed` whether it was a list.
    static std::string ChooseCommandAddress(const std::string& body, const CVersion& program,
                                            const std::string& configured, CVersion& version, bool& parsed);
    static int ComputeTimeOffset(long long sent, long long received, long long serverTime) {
        return static_cast<int>((received - sent) / 2 + serverTime - received);
    }
    // Test seam: local time in seconds since 1970 (null: the system clock).
    static void SetLocalTimeSource(std::function<long long()> source);
    static long long LocalTime();

private:
    // Whether the social profile holds a filled user record.
    static bool HasSocialRecord();
    static void OnServerList(const netlib::NetworkData* body, int error, void* user);
    static void OnServerTime(const netlib::NetworkData* body, int error, void* user);
    static void OnDictionaries(const netlib::NetworkData* body, int error, void* user);
    void HandleReply(const netlib::NetworkData* body, int error);
    // Events and purchases without a player wait for their login's answer; one made for a
    // player goes under that player's id whatever login came since.
    static bool HeldForLogin(const BaseRequest& request) {
        return (request.command == 3 || request.command == 4) && request.userId == -1;
    }
    // The login under way as a request keeps it ("type\nvalue"; "" when none is named).
    std::string LoginKey() const { return m_LoginType.empty() && m_LoginValue.empty() ? std::string() : m_LoginType + "\n" + m_LoginValue; }
    // A login answered: what was made while it was under way (or before any login) is its player's.
    void TagHeldRequests();
    // The first queued request that may go: one waiting for the login lets only others pass.
    BaseRequest* NextToSend();
    // Counts a failed transfer; true when the failure is to be kept and shown.
    bool NoteFailure();
    void DispatchParsed(bool parsed, const Json::Value& reply, unsigned command);
    void ParseServerList(const std::string& body);

    std::string m_CommandAddress;
    int m_NetworkError = 0;
    int m_ServerError = 0;
    bool m_ParserError = false;
    bool m_PurchaseAccepted = false;  // the last base command 4 answer said success
    bool m_PurchaseRefused = false;   // the last base command 4 answer was an error no retry mends
    int m_NetworkErrorRun = 0;
    int m_RetryPauseMs = kDefaultRetryPauseMs;
    unsigned long long m_ResendAtMs = 0;  // on the program clock; 0: no pause runs
    bool m_ServerTimeKnown = false;
    bool m_DictionariesLoaded = false;
    int m_TimeOffset = 0;
    struct TimeRequest;
    std::vector<std::unique_ptr<TimeRequest>> m_TimeRequests;
    int m_PendingBase = 0;
    std::list<BaseRequest> m_Queue;
    BaseRequest* m_InFlight = nullptr;
    int m_StaleReplies = 0;  // replies still to come for requests that left the queue
    bool m_Flags[10] = {false, false, false, false, false, false, false, true, true, true};
    std::string m_LoginType;
    std::string m_LoginValue;
    int m_UserId = -1;
    int m_SocialServerId = 0;
    // Batch ids: the login's server time, the process and a count kept over the process's
    // profiles (two logins of one process in the same second must not name batches alike).
    int m_LoginTime = 0;
    int m_SocialFriendsVersion = 0;
    bool m_ProfileLoaded = false;
    int m_ProfileUpdates = 0;
    CVersion m_ServerListVersion;
    int m_TournamentCheckTime = 0;
    int m_LastNewsTime = 0;
    std::string m_ServerName;
    std::string m_TimeUpdate;
    std::string m_SigningValue;
    std::unique_ptr<ServerDictionaries> m_Dicts = std::make_unique<ServerDictionaries>();
    std::unique_ptr<AccountState> m_Account = std::make_unique<AccountState>();
    std::vector<MessageInfo> m_Messages;
    std::vector<FriendMission> m_FriendMissions;
    int m_FriendMissionCount = 0;
    int m_SocialCheckTime = 0;
    std::string m_LastStatisticsId;
    CShopActions m_ShopActions{this};
    CTournamentSessionInfo m_TournamentSession;
    CTournamentResultsRepository m_TournamentResults;
    bool m_QuestProgress = false, m_QuestListChanged = false;
    int m_LevelTimePurchases = 0, m_LevelTimeKeys = 0;
    bool m_DictionaryFlag = false;
    std::vector<PendingEntry> m_PendingEntries = std::vector<PendingEntry>(2560);
    Buff m_Buffs[13];
    std::vector<Slot> m_Slots = std::vector<Slot>(3);

    void HandleNews(const Json::Value& reply);
    // Base command 4's reply: the offers' update time and the billing analytics.
    void HandlePurchaseReply(const Json::Value& reply);
    // Notes the purchase key on the base command 4 just queued; tells the handler once it is taken.
    void MarkPurchaseRequest(const std::string& key);
    void ConfirmPurchase(const std::string& key);
    void HandleFriendMissions(const Json::Value& reply);
    void RunClocks(int now);
    // Hands the parsed dictionaries' parts to the roulette, the shop actions and the tournament record.
    void HandOutDictionaries();
    struct UpgradeTarget {
        ShopState* state = nullptr;
        const ShopItem* item = nullptr;
        int index = 0;
    };
    UpgradeTarget FindUpgrade(UpgradeKind kind, int item) const;
    int UpgradeTimeLeft(UpgradeKind kind, int item) const;
    // `exchange`: the stars and keys missing are bought with crystals; else they must be held.
    bool QueueUpgrade(UpgradeKind kind, int item, bool exchange);
    void ApplyQuestCompletion(int quest);
    void CreditOffer(const ShopAction& offer);
};

// Text helpers of the protocol.
std::string JsonEscape(const std::string& text);
std::string PercentEscape(const std::string& text);

}  // namespace game
