// The player's account kept in step with the game server. Base commands wait in one
// first-in, first-out queue and go out one at a time, signed (MD5 over the JSON, "0" and the
// signing value) and sent as "data=<escaped JSON>&sig=<digest>"; events join the unsent event
// batch at the tail. Before anything is sent the profile fetches the server list, the server
// time and the dictionaries. Main thread only: completions run in CNetworkClient::Update.
//
// The signing value is the game description's "network_profile_sig_key"; it is never logged.
#pragma once

#include "src/game/accountstate.h"
#include "src/game/helpers.h"
#include "src/game/nametables.h"
#include "src/game/networkclient.h"
#include "src/game/serverdicts.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace game {

class CNetworkProfile {
public:
    struct BaseRequest {
        unsigned command = 0;
        std::string data;  // the command's "data" members without braces; for 3 the joined events
        int dictId = 0;
        bool sent = false;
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
    bool HasPendingRequests() const { return m_PendingBase > 0; }
    bool HasPendingEvents() const { return m_PendingBase < static_cast<int>(m_Queue.size()); }
    std::wstring GetErrorText() const;
    void ClearError();

    // Start-up and per tick.
    void RequestServerList();
    void RequestDictionaries();
    void RequestServerTime();
    bool IsReady() const { return !m_CommandAddress.empty() && m_ServerTimeKnown && m_DictionariesLoaded; }
    int GetServerTime() const;
    void Update();
    void UpdateTimers();
    void SetStatusFlag(bool on) { m_Flags[FlagTournamentCheck] = on; }
    void RequestSocialLoginInfo() { m_Flags[FlagSocialLoginInfo] = true; }

    // Replies (the least the queue needs; the account readers fill in the rest).
    void DispatchReply(const netlib::NetworkData& body, unsigned command, int dictId);
    void CheckReplyError(const std::string& body);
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
    // Queues a real-money purchase of a shop-list entry; the real credited (0 when nothing was queued).
    int PurchaseReal(int shopIndex, const std::string& key, const std::string& receipt, const std::string& productId,
                     bool action);
    // Queues a real-money purchase of an offer pack (action type 0, 1 or 2); false when nothing was queued.
    // The offer's contents are credited by the shop actions when they exist; until then the
    // server's reply carries the new state.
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
    int GetFirstUnfinishedMission() const;
    bool IsBuildingTypeUnlocked(int type) const;
    bool IsTournamentUnlocked() const { return m_Account->counters.highest_open_mission > 9; }
    bool CanPlayMissionLevel(int mission, int level) const;
    const QuestRecord* GetQuest(int quest) const;
    int GetQuestCount() const { return m_Dicts->quest_count; }
    const QuestState* GetQuestState(int quest) const;
    bool IsQuestUnlocked(int quest) const;
    const AwardRecord* GetAward(int award) const;
    const AwardState* GetAwardState(int award) const;
    bool IsAwardAvailable(int award) const;
    // The daily-bonus record of day n (from 1); past the last, the days repeat from day 11;
    // null when there are fewer than 11 records and n is past them.
    const DailyBonusRecord* GetDailyBonus(int day) const;
    const DailyBonusState& GetDailyBonusState() const { return m_Account->daily_bonus; }
    const ShopListEntry* GetShopItem(int index) const;
    int GetShopItemCount() const { return static_cast<int>(m_Dicts->shop_list.size()); }
    int GetProductionUpgradeTimeLeft(int item) const;
    bool HasResources(int kind, int amount, int real) const;
    int GetExchangePrice(int kind, int amount) const;
    int GetSkipTimePrice(int seconds) const;
    int GetContinueLevelPrice() const;  // 0: no level runs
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
    void SpendReal(int amount, const std::string& item, const std::string& category);
    void SpendPetcoins(int amount, const std::string& item, const std::string& category);
    void AddReal(int amount);
    void AddPetcoins(int amount);
    void AddStars(int count);
    void AddBoosters(int booster, int count);
    // 1 stars, 2 petcoins (each also payable by exchanging real), 3 real, 0 cannot pay.
    int GetPaymentKind(int stars, int petcoins, int real) const;
    bool BuyBoosterPack(int booster, int pack);
    bool SendTutorialStep(int step);
    bool AcceptMessages(const std::vector<int>& ids);
    bool CompleteMissionLevel(int mission, int level, bool won, int petcoins);
    void BeginLevel();
    int GetBoosterStock(int booster) const;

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
    void ResetRoulette();
    const Buff* GetBuff(int type) const;
    Slot GetSlot(int index) const;
    bool AreSlotsFull() const;
    int GetBuffValue(int type, int fallback) const;
    bool PaySpin();
    bool SaveRouletteStatus(const Slot& slot, int index);
    bool SendSlotChanged(int index);
    // Acts when forced; without force only when the tournament session allows it (it never does yet).
    bool ResetSlots(bool force);
    bool UpgradeBuff(int type);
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
    void ParseServerList(const std::string& body);

    std::string m_CommandAddress;
    int m_NetworkError = 0;
    int m_ServerError = 0;
    bool m_ParserError = false;
    int m_NetworkErrorRun = 0;
    bool m_ServerTimeKnown = false;
    bool m_DictionariesLoaded = false;
    int m_TimeOffset = 0;
    int m_PendingBase = 0;
    std::list<BaseRequest> m_Queue;
    BaseRequest* m_InFlight = nullptr;
    int m_StaleReplies = 0;  // replies still to come for requests that left the queue
    bool m_Flags[10] = {false, false, false, false, false, false, false, true, true, true};
    std::string m_LoginType;
    std::string m_LoginValue;
    int m_UserId = -1;
    int m_SocialServerId = 0;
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
    Json::Value m_ShopActions;
    Buff m_Buffs[13];
    std::vector<Slot> m_Slots = std::vector<Slot>(3);
    int m_ShopActionsUpdateTime = 0;

    void HandleNews(const Json::Value& reply);
    void HandleFriendMissions(const Json::Value& reply);
    void RunClocks(int now);
};

// Text helpers of the protocol.
std::string JsonEscape(const std::string& text);
std::string PercentEscape(const std::string& text);

}  // namespace game
