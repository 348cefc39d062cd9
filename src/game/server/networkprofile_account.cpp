// The profile's account side: the user state, news and friends' replies, the readers the game
// calls, the builders of the account commands, and the clocks run every tick.
#include "src/game/server/networkprofile.h"
#include "src/game/base/saturating.h"

#include "src/game/server/analytics.h"
#include "src/game/base/debugtrace.h"
#include "src/game/base/jsonread.h"
#include "src/game/base/listlimit.h"
#include "src/game/server/mailboxmessage.h"
#include "src/game/server/notificationsink.h"
#include "src/game/server/stickerstate.h"
#include "src/game/server/tutorialsteps.h"

#include "engine/core/random.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace game {

namespace {

// Builds one "name":value piece without braces, so callers join pieces with commas themselves.
// Member("count", 5) gives "count":5. The name goes in unescaped, so pass only plain literals.
std::string Member(const char* name, int value) {
    std::string out = "\"";
    out.append(name).append("\":").append(std::to_string(value));
    return out;
}
// The value goes through JsonEscape because receipts and keys come from outside, and a quote
// inside one would otherwise end the string early and break the command.
std::string Member(const char* name, const std::string& value) {
    std::string out = "\"";
    out.append(name).append("\":\"").append(JsonEscape(value)).append("\"");
    return out;
}

// Lists from replies stop far above what a mailbox or a friend list really holds.
constexpr std::size_t kMaxMessages = 500, kMaxFriendMissions = 1000;

// A missing key or a value of another type reads as 0. The isObject test comes first because
// JsonCpp does not allow looking up a key in an array or a plain value.
int I(const Json::Value& v, const char* key) { return v.isObject() && v[key].isInt() ? v[key].asInt() : 0; }
std::string S(const Json::Value& v, const char* key) {
    return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
}

}  // namespace

// The tables are handed out even when Parse reports failure, so the shop, roulette and tournament
// parts follow whatever m_Dicts now holds. The result only tells the caller how the parse went.
bool CNetworkProfile::ParseDictionaries(const Json::Value& dicts) {
    bool ok = m_Dicts->Parse(dicts);
    HandOutDictionaries();
    return ok;
}

// Each consumer is reset before it is filled, so a second set of dictionaries replaces the first
// instead of adding to it. Keep each reset ahead of its parse calls.
void CNetworkProfile::HandOutDictionaries() {
    ResetRoulette();
    ParseBuffs(m_Dicts->tournaments_roulette);
    m_ShopActions.Clear();
    m_ShopActions.ParseActionDefinitions(m_Dicts->actions);
    m_ShopActions.ParseLogicActions(m_Dicts->logic_actions);
    m_TournamentSession.ClearPrizes();
    m_TournamentSession.ParsePrizes(m_Dicts->tournaments_prizes);
}

// The account is parsed first because the later steps read their values back from m_Account: the
// promo mark, the tutorial steps and the social awards. The dictionaries must already be in place,
// since Parse takes them. Sections may be absent from a state, so several steps test for their own
// section before they touch anything.
void CNetworkProfile::ParseUserState(const Json::Value& state) {
    m_Account->Parse(state, *m_Dicts);
    if (state.isObject() && state["quest"].isArray()) m_QuestProgress = m_QuestListChanged = true;
    if (state.isObject() && state["actions"].isArray()) m_ShopActions.ParseActions(state["actions"]);
    const Json::Value& flags = json::Object(state, "flags");
    if (flags.isMember("adv_show")) m_ShopActions.SetUpdateTime(json::Int(flags, "adv_show"));
    m_TournamentSession.SetPromoSeen(m_Account->tournament_promo_show);
    // Steps are reset only when the state really carries tutorial_step. A state without it leaves
    // the tutorial's progress as it was.
    if (state.isObject() && state["user"].isObject() && state["user"].isMember("tutorial_step")) {
        if (ITutorialSteps* tutorial = GetTutorialSteps()) {
            tutorial->ResetAllSteps();
            tutorial->MarkStepsDone(m_Account->tutorial_steps);
        }
    }
    ParseSlots(json::Array(state, "tournament_roulette"));
    if (IStickerState* album = GetStickerState()) album->LoadUserState(state);
    m_ProfileLoaded = true;
    UpdateTimers();
    if (!m_Account->social_awards[0]) {
        // No social login on this platform: the login award is never earned here.
        m_SocialCheckTime = GetServerTime();
        m_Flags[FlagNews] = true;
    }
    ++m_ProfileUpdates;
}

// The old list is dropped even when the reply brings no list. While social award 1 is not taken, a
// built-in message with id -2 is put in first, ahead of anything from the server.
void CNetworkProfile::HandleNews(const Json::Value& reply) {
    m_Messages.clear();
    if (!m_Account->social_awards[1]) m_Messages.push_back({-2, 5, 3, "", "", "", 0, false, 0});
    if (!reply["list"].isArray()) return;
    ListLimit room("mailbox messages", kMaxMessages);
    for (const auto& e : reply["list"]) {
        // The limit is checked against the whole mailbox, so the built-in message takes one of the
        // 500 places.
        if (room.Room(m_Messages.size())) m_Messages.push_back(ReadMailboxMessage(e));
    }
}

// Replaces the stored list, counts the entries of type 0 among those kept, then shuffles the list.
// Entries beyond the limit are neither stored nor counted.
void CNetworkProfile::HandleFriendMissions(const Json::Value& reply) {
    m_FriendMissions.clear();
    int count = 0;
    ListLimit room("friends' missions", kMaxFriendMissions);
    if (reply["list"].isArray())
        for (const auto& e : reply["list"]) {
            if (!room.Room(m_FriendMissions.size())) continue;
            FriendMission f{S(e, "fid"), I(e, "mission_id"), I(e, "type")};
            if (f.type == 0) ++count;
            m_FriendMissions.push_back(f);
        }
    auto& random = mwk::core::CRandom::GetInstance();
    // A Fisher-Yates shuffle from the back: place i - 1 is swapped with an index from 0 to i - 1.
    // With three entries i takes the values 3 and 2, and a list of none or one is left alone.
    for (std::size_t i = m_FriendMissions.size(); i > 1; --i)
        std::swap(m_FriendMissions[i - 1], m_FriendMissions[random.Rand() % i]);
    // The count is published only while the flag is set; otherwise the earlier
    // m_FriendMissionCount stays, although the list itself has been replaced.
    if (m_Flags[FlagKeepFriendMissions]) m_FriendMissionCount = count;
}

// Binding needs a known user, so without a positive id nothing is queued and the caller gets
// false.
bool CNetworkProfile::BindSocialAccount(const std::string& type, const std::string& value) {
    if (m_UserId <= 0) return false;
    return SendBaseCommand(1, (Member("user_id", m_UserId) + "," + Member("type", type) + "," + Member("value", value)).c_str(), 0);
}

bool CNetworkProfile::RequestPart(const std::string& part) {
    return SendBaseCommand(13, (Member("user_id", m_UserId) + "," + Member("part", part)).c_str(), 0);
}

bool CNetworkProfile::SendLevelStatistics(int mission) {
    bool queued = SendBaseCommand(
        12, (Member("user_id", m_UserId) + "," + Member("type", std::string("lvl")) + "," + Member("archon", mission)).c_str(), 0);
    // The last id is forgotten only once the command is in the queue, so a refused send leaves it
    // unchanged.
    if (queued) m_LastStatisticsId.clear();
    return queued;
}

// Queues the purchase and adds the currency to the local counter at once, without waiting for the
// reply. Returns the amount credited, or 0 when the shop index is out of range or the command was
// not queued.
int CNetworkProfile::PurchaseReal(int shopIndex, const std::string& key, const std::string& receipt,
                                  const std::string& productId, bool action) {
    const ShopListEntry* entry = GetShopItem(shopIndex);
    if (!entry) return 0;
    char trace[160];
    std::snprintf(trace, sizeof trace, "Purchae real %d [%d | %d | %d], action %d", shopIndex, entry->dict_id, entry->count,
                  entry->price, action ? 1 : 0);
    DebugTrace("CNetworkProfile::PurchaseReal", trace);
    // The key goes twice: as "key" and as the purchase's "signature".
    // The user id joins when it is sent (BuildJson): the purchase may wait for a login.
    std::string data = Member("dict_id", entry->dict_id) + "," + Member("key", key) +
                       "," + Member("product_id", productId) + ",\"purchase\":{" + Member("signature", key) + "," +
                       Member("response", receipt) + "}," + Member("action", action ? 1 : 0) + "," +
                       Member("actionType", action ? -1 : -2);
    if (!SendBaseCommand(4, data.c_str(), entry->dict_id)) return 0;
    // This must come straight after the send, because the key is attached to whatever command
    // stands last in the queue.
    MarkPurchaseRequest(key);
    int credited = entry->count;
    if (action) {
        m_ShopActions.RemoveTimer(-1);
        // In an action the discount's amount replaces the entry's own count and is not added to
        // it. An entry of 100 with a matching discount of 150 credits 150; with no discount for
        // this dict_id the credit is 0.
        credited = 0;
        for (int i = 0; i < m_ShopActions.GetDiscountCount(); ++i)
            if (m_ShopActions.GetDiscount(i)->real_id == entry->dict_id) {
                credited = m_ShopActions.GetDiscount(i)->real;
                break;
            }
    }
    if (credited > 0) m_Account->counters.real = SaturatingAdd(m_Account->counters.real, credited);
    return credited;
}

// Records whether the server accepted the purchase and logs it for analytics. No currency is added
// here, since the purchase methods credit it when they queue the command.
void CNetworkProfile::HandlePurchaseReply(const Json::Value& reply) {
    m_PurchaseAccepted = reply["success"].isBool() && reply["success"].asBool();
    if (m_PurchaseAccepted) m_ShopActions.SetUpdateTime(0);
    const int type = I(reply, "action_type"), dictId = I(reply, "dict_id");
    // A missing or non-integer "action" reads as 0 and goes on to the shop list below. With an
    // action set, types 0 and 1 are looked up by type and type 2 through the current offer; any
    // other type logs nothing.
    if (I(reply, "action") != 0) {
        if (type == 0 || type == 1) {
            if (const ShopAction* offer = m_ShopActions.FindActionByType(type)) LogOfferPurchase(type, offer->sum);
        } else if (type == 2) {
            if (const ShopAction* pack = m_ShopActions.FindPack(m_ShopActions.GetCurrentOffer()))
                LogOfferPackPurchase(pack->id, pack->sum);
        }
        return;
    }
    for (const auto& e : m_Dicts->shop_list)
        if (e.kind == 2 && e.dict_id == dictId) {
            LogPackPurchase(dictId, false, e.price);
            break;
        }
}

namespace {
// The handler is a function-local static, so it is built on first use, even if it is set during
// static initialization. It belongs to no single profile: all of them share it.
CNetworkProfile::PurchaseConfirmedHandler& purchaseConfirmedHandler() {
    static CNetworkProfile::PurchaseConfirmedHandler handler;
    return handler;
}
}  // namespace

void CNetworkProfile::SetPurchaseConfirmedHandler(PurchaseConfirmedHandler handler) {
    purchaseConfirmedHandler() = std::move(handler);
}

// Attaches the key to the purchase command just queued. The test for command 4 keeps the key off
// any other command that might stand last.
void CNetworkProfile::MarkPurchaseRequest(const std::string& key) {
    // The purchase command stands alone in the queue (only events are joined).
    if (!m_Queue.empty() && m_Queue.back().command == 4) m_Queue.back().purchaseKey = key;
}

void CNetworkProfile::ConfirmPurchase(const std::string& key) {
    // With no handler set the test is false and the confirmation is skipped.
    if (const PurchaseConfirmedHandler& handler = purchaseConfirmedHandler()) handler(key);
}

// Adds what the offer contains to the local account. Its keys go to the petcoins counter, and its
// accelerators are matched to boosters by dictionary id.
void CNetworkProfile::CreditOffer(const ShopAction& offer) {
    if (offer.real > 0) m_Account->counters.real = SaturatingAdd(m_Account->counters.real, offer.real);
    if (offer.keys > 0) {
        m_Account->counters.petcoins = SaturatingAdd(m_Account->counters.petcoins, offer.keys);
        LogPetcoinsReceived(offer.keys);
    }
    // The count comes with the offer's data, so the loop is also held to the six entries it may
    // read.
    for (int i = 0; i < offer.accelerator_count && i < 6; ++i)
        for (int b = 0; b < ServerDictionaries::kBoosters; ++b)
            if (m_Dicts->boosters[b].id != 0 && m_Dicts->boosters[b].id == offer.accelerators[i].dict_id)
                AddBoosters(b, offer.accelerators[i].count);
}

// Works like PurchaseReal but credits a whole offer. True means the command was queued, not that
// the server accepted it. Types 0 and 1 take the action of that type and type 2 the current pack;
// for another type the command is still sent but nothing is credited.
bool CNetworkProfile::PurchaseRealForOffer(const std::string& key, const std::string& receipt,
                                          const std::string& productId, int actionType) {
    const ShopAction* pack = m_ShopActions.FindPack(m_ShopActions.GetCurrentOffer());
    const int dictId = pack ? pack->id : 0;
    std::string data = Member("dict_id", dictId) + "," + Member("key", key) + "," +
                       Member("product_id", productId) + ",\"purchase\":{" + Member("signature", key) + "," +
                       Member("response", receipt) + "}," + Member("action", 1) + "," + Member("actionType", actionType);
    if (!SendBaseCommand(4, data.c_str(), dictId)) return false;
    MarkPurchaseRequest(key);
    const ShopAction* offer = actionType == 0 || actionType == 1 ? m_ShopActions.FindActionByType(actionType)
                              : actionType == 2                  ? pack
                                                                 : nullptr;
    // The credit comes before RemoveTimer because the offer pointer leads into m_ShopActions,
    // which that call then changes.
    if (offer) CreditOffer(*offer);
    m_ShopActions.RemoveTimer(actionType);
    return true;
}

// Missions are numbered from 1 and stored from 0, so mission 1 is missions[0]. Numbers outside the
// loaded dictionary give null.
const MissionRecord* CNetworkProfile::GetMission(int mission) const {
    return mission >= 1 && mission <= m_Dicts->mission_count ? &m_Dicts->missions[mission - 1] : nullptr;
}

const LevelRecord* CNetworkProfile::GetMissionLevel(int mission, int level) const {
    const MissionRecord* m = GetMission(mission);
    return m && level >= 1 && level <= m->level_count ? &m->levels[level - 1] : nullptr;
}

// The range here is the fixed size of the account's array, not mission_count, so a state can exist
// for a mission that the dictionaries do not define.
const MissionState* CNetworkProfile::GetMissionState(int mission) const {
    return mission >= 1 && mission <= AccountState::kMissions ? &m_Account->missions[mission - 1] : nullptr;
}

// A mission is unfinished while it has fewer stars than levels: with three levels and two stars it
// is returned. The result is -1 when each mission has its full stars.
int CNetworkProfile::GetFirstUnfinishedMission() const {
    for (int id = 1; id <= m_Dicts->mission_count; ++id)
        if (m_Account->missions[id - 1].stars < m_Dicts->missions[id - 1].level_count) return id;
    return -1;
}

bool CNetworkProfile::IsBuildingTypeUnlocked(int type) const {
    return type >= 1 && type <= m_Dicts->highest_building_type && type < 32 && m_Account->building_types[type];
}

// Houses stand in chains of three, and the chain picks the kind: houses 0 to 2 give 0, 3 to 5 give
// 1, 6 to 8 give 3 and 9 to 11 give 6. House 7 is in chain 7 / 3 = 2, so its kind is 3.
int CNetworkProfile::ProductionHouseKind(int houseType) {
    static constexpr int kChainKinds[] = {0, 1, 3, 6};
    return houseType >= 0 && houseType < 12 ? kChainKinds[houseType / 3] : -1;
}

// Tells why a house must wait: 1 when its chain is busy, 2 when it is unbuilt and the house before
// it is unbuilt too, 0 when neither holds or the index is out of range. For house 7 the chain
// starts at 7 / 3 * 3 = 6, so houses 6 to 8 are checked, then the level of house 6.
int CNetworkProfile::ProductionHouseWait(int houseType) const {
    if (houseType < 0 || houseType >= 12) return 0;
    const ShopState* chain = &m_Account->productions[houseType / 3 * 3];
    // A finished upgrade still keeps the chain busy, until both of its marks are cleared.
    for (int i = 0; i < 3; ++i)
        if (chain[i].unfinished || chain[i].finished) return 1;
    const ShopState& house = m_Account->productions[houseType];
    // The first house of a chain has no predecessor; the remainder test stops it from being
    // compared with the last house of the chain before.
    if (house.level == 0 && houseType % 3 != 0 && m_Account->productions[houseType - 1].level == 0) return 2;
    return 0;
}

// A level can be played when it is defined, open, and at least one life is left. GetMissionLevel
// has already checked the level number, so it can index the state here.
bool CNetworkProfile::CanPlayMissionLevel(int mission, int level) const {
    const LevelRecord* l = GetMissionLevel(mission, level);
    const MissionState* s = GetMissionState(mission);
    if (!l || !s || !s->levels[level - 1].open || m_Account->counters.lives < 1) return false;
    // A building id outside 0 to 11 means the level asks for no building.
    if (l->need_building_id >= 0 && l->need_building_id < 12)
        return m_Account->productions[l->need_building_id].level >= l->need_building_level;
    return true;
}

const MissionState::Level* CNetworkProfile::GetMissionLevelState(int mission, int level) const {
    const MissionState* s = GetMissionState(mission);
    return s && level >= 1 && level <= 3 ? &s->levels[level - 1] : nullptr;
}

const QuestRecord* CNetworkProfile::GetQuest(int quest) const {
    // A slot inside the range whose id is 0 counts as undefined and gives null.
    return quest >= 1 && quest <= ServerDictionaries::kQuests && m_Dicts->quests[quest - 1].id ? &m_Dicts->quests[quest - 1]
                                                                                                 : nullptr;
}

const QuestState* CNetworkProfile::GetQuestState(int quest) const {
    return quest >= 1 && quest <= AccountState::kQuests ? &m_Account->quests[quest - 1] : nullptr;
}

bool CNetworkProfile::IsQuestUnlocked(int quest) const { return quest >= 0 && quest < 128 && m_Account->quest_unlocked[quest]; }

const AwardRecord* CNetworkProfile::GetAward(int award) const {
    return award >= 0 && award < ServerDictionaries::kAwards ? &m_Dicts->awards[award] : nullptr;
}

const AwardState* CNetworkProfile::GetAwardState(int award) const {
    return award >= 0 && award < 22 ? &m_Account->awards[award] : nullptr;
}

// An award counts when its index is valid and the dictionaries do not disable it. The three totals
// below share this test, so a disabled award drops out of both the possible and the taken sums.
bool CNetworkProfile::IsAwardAvailable(int award) const {
    return GetAward(award) && !m_Dicts->disabled_awards.count(award);
}

int CNetworkProfile::GetAllAwardRewards() const {
    int sum = 0;
    for (int a = 0; a < ServerDictionaries::kAwards; ++a)
        if (IsAwardAvailable(a))
            for (const auto& l : m_Dicts->awards[a].levels) sum += l.real;
    return sum;
}

int CNetworkProfile::CountTakenAwardLevels() const {
    int count = 0;
    for (int a = 0; a < ServerDictionaries::kAwards; ++a)
        if (IsAwardAvailable(a))
            for (bool taken : m_Account->awards[a].taken) count += taken ? 1 : 0;
    return count;
}

int CNetworkProfile::GetTakenAwardRewards() const {
    int sum = 0;
    for (int a = 0; a < ServerDictionaries::kAwards; ++a)
        if (IsAwardAvailable(a))
            for (int l = 0; l < 3; ++l)
                if (m_Account->awards[a].taken[l]) sum += m_Dicts->awards[a].levels[l].real;
    return sum;
}

int CNetworkProfile::GetSocialNetworkAward(int type) const {
    return type == 0 || type == 1 ? m_Dicts->social_award_real[type] : 0;
}

bool CNetworkProfile::IsSocialNetworkAwardTaken(int type) const {
    return (type == 0 || type == 1) && m_Account->social_awards[type];
}

// Days past the end of the table repeat the records from index 10 on. With 14 records, day 15
// gives (15 - 14 - 1) % 4 + 10 = 10, day 18 gives 13 and day 19 starts again at 10.
const DailyBonusRecord* CNetworkProfile::GetDailyBonus(int day) const {
    const int n = static_cast<int>(m_Dicts->daily_bonuses.size());
    if (day < 1) return nullptr;
    if (day <= n) return &m_Dicts->daily_bonuses[day - 1];
    // With ten records or fewer the repeating part is empty, and the remainder below would divide
    // by zero or by a negative number.
    if (n <= 10) return nullptr;  // nothing to repeat
    return &m_Dicts->daily_bonuses[(day - n - 1) % (n - 10) + 10];
}

const ShopListEntry* CNetworkProfile::GetShopItem(int index) const {
    return index >= 0 && index < GetShopItemCount() ? &m_Dicts->shop_list[index] : nullptr;
}

// Pairs an item's state with its dictionary entry. An item out of range gives an empty target,
// which callers recognise by its null state.
CNetworkProfile::UpgradeTarget CNetworkProfile::FindUpgrade(UpgradeKind kind, int item) const {
    struct Table {
        ShopState* states;
        const ShopItem* items;
        int count;
    };
    // The kind is used directly as an index, so these rows must stay in the order of the
    // UpgradeKind values, and a new kind needs a row here.
    const Table tables[] = {
        {m_Account->productions, m_Dicts->productions, 12}, {m_Account->outbuildings, m_Dicts->outbuildings, 2},
        {m_Account->pets, m_Dicts->pets, 4},                {m_Account->transports, m_Dicts->transports, 2},
        {m_Account->hunters, m_Dicts->hunters, 2},
    };
    const Table& t = tables[static_cast<int>(kind)];
    if (item < 0 || item >= t.count) return {};
    return {&t.states[item], &t.items[item], item};
}

// The running upgrade's level duration; 0 when none runs.
static int RunningUpgradeTime(const ShopState* s, const ShopItem* item) {
    // Target levels 1 to 6 map to levels[0] to levels[5]. Only the state is tested for null,
    // because FindUpgrade sets state and item together.
    if (!s || !s->unfinished || s->target_level < 1 || s->target_level > 6) return 0;
    return item->levels[s->target_level - 1].create_time;
}

// Start plus duration minus server time, never below 0. An upgrade begun at 1000 that takes 300
// has 180 left at 1120 and 0 from 1300 on. A result of 0 also covers an idle or unknown item.
int CNetworkProfile::UpgradeTimeLeft(UpgradeKind kind, int item) const {
    UpgradeTarget t = FindUpgrade(kind, item);
    if (!t.state || !t.state->unfinished) return 0;
    return std::max(0, t.state->start_time + RunningUpgradeTime(t.state, t.item) - GetServerTime());
}

// Gives the full length of the running upgrade, not what is left of it.
int CNetworkProfile::GetProductionUpgradeTime(int item) const {
    UpgradeTarget t = FindUpgrade(UpgradeKind::Production, item);
    return RunningUpgradeTime(t.state, t.item);
}

int CNetworkProfile::GetPetUpgradeTime(int item) const {
    UpgradeTarget t = FindUpgrade(UpgradeKind::Pet, item);
    return RunningUpgradeTime(t.state, t.item);
}

int CNetworkProfile::GetProductionUpgradeTimeLeft(int item) const { return UpgradeTimeLeft(UpgradeKind::Production, item); }
int CNetworkProfile::GetOutbuildingUpgradeTimeLeft(int item) const { return UpgradeTimeLeft(UpgradeKind::Outbuilding, item); }
int CNetworkProfile::GetPetUpgradeTimeLeft(int item) const { return UpgradeTimeLeft(UpgradeKind::Pet, item); }
int CNetworkProfile::GetTransportUpgradeTimeLeft(int item) const { return UpgradeTimeLeft(UpgradeKind::Transport, item); }

const TournamentRecord* CNetworkProfile::GetTournament(int id) const {
    for (const auto& t : m_Dicts->tournaments)
        if (t.id == id) return &t;
    return nullptr;
}

// Appends to the caller's vector without clearing it, and leaves the entries unmarked, so a second
// call gives the same pairs.
void CNetworkProfile::CollectPendingEntries(std::vector<std::pair<int, int>>& out) const {
    for (const auto& e : m_PendingEntries)
        if (e.count > 0 && e.flag && !e.seen) out.emplace_back(e.key, e.key2);
}

// Counts a pair of keys in a fixed table where a count of 0 means a free slot. The first free slot
// is only remembered during the scan, since the same pair may still follow; taking it at once
// could store the pair twice. False means the pair is new and the table is full.
bool CNetworkProfile::MarkPendingEntry(int key, int key2) {
    PendingEntry* free = nullptr;
    for (auto& e : m_PendingEntries) {
        if (e.count > 0 && e.key == key && e.key2 == key2) {
            ++e.count;
            e.flag = true;
            return true;
        }
        if (!free && e.count == 0) free = &e;
    }
    if (!free) return false;
    *free = PendingEntry{key, key2, 1, true, false};
    return true;
}

// The real balance is checked first, whatever the kind. Kind 1 then compares stars and kind 2
// petcoins; another kind is refused even when real is enough.
bool CNetworkProfile::HasResources(int kind, int amount, int real) const {
    const Counters& c = m_Account->counters;
    if (c.real < real) return false;
    if (kind == 1) return c.stars >= amount;
    if (kind == 2) return c.petcoins >= amount;
    return false;
}

int CNetworkProfile::GetExchangePrice(int kind, int amount) const {
    if (kind == 1) return amount * m_Dicts->constants.exchange_real_stars;
    if (kind == 2) return amount * m_Dicts->constants.exchange_real_keys;
    return 0;
}

// Splits a price into what the player holds and what must be bought with real. With 50 stars, a
// price of 80 and a rate of 2, the bill takes 50 stars, misses 30 and asks for 60 real. Negative
// prices count as 0, and a negative balance counts as nothing held.
CNetworkProfile::ResourceBill CNetworkProfile::GetResourceBill(int stars, int petcoins) const {
    const Counters& c = m_Account->counters;
    ResourceBill bill;
    bill.stars = std::clamp(c.stars, 0, std::max(0, stars));
    bill.petcoins = std::clamp(c.petcoins, 0, std::max(0, petcoins));
    bill.missingStars = std::max(0, stars) - bill.stars;
    bill.missingPetcoins = std::max(0, petcoins) - bill.petcoins;
    // Prices come from server data: the sum is held within int.
    const long long real = static_cast<long long>(bill.missingStars) * m_Dicts->constants.exchange_real_stars +
                           static_cast<long long>(bill.missingPetcoins) * m_Dicts->constants.exchange_real_keys;
    bill.real = static_cast<int>(std::clamp(real, 0LL, static_cast<long long>(INT_MAX)));
    return bill;
}

// Prices a wait by taking steps from the highest row that fits and moving down as the time
// shrinks. With rows (from 1, to 60, real 1) and (from 3600, to 3600, real 20), 3700 seconds cost
// 20 and leave 100, then two steps of 60 cost 1 each: 22 in all. A step once begun is charged in
// full. The rows must ascend by from; without rows the result is -1.
int CNetworkProfile::GetSkipTimePrice(int seconds) const {
    const auto& rows = m_Dicts->times;
    if (rows.empty()) return -1;
    if (seconds < 1) return 0;
    int price = 0;
    int row = static_cast<int>(rows.size()) - 1;
    while (row > 0 && seconds < rows[row].from) --row;
    // Bounded: each pass either lowers the seconds by a positive step or moves a row back.
    for (int guard = 0; seconds >= 1 && guard < 1000000; ++guard) {
        if (seconds < rows[row].from) {
            if (row == 0) break;  // below the first row no price is defined
            --row;
            continue;
        }
        // A step of zero or less would never use up the time, so pricing stops with the sum so
        // far.
        if (rows[row].to <= 0) break;
        seconds -= rows[row].to;
        price += rows[row].real;
    }
    return price;
}

int CNetworkProfile::GetContinueLevelPrice() const {
    const auto& rows = m_Dicts->level_times;
    const RunningLevel level = GetRunningLevel();
    if (!level.running || rows.empty()) return 0;
    // The price rises with the number of purchases made, and the last row holds for all later
    // ones: with three rows, the fifth purchase (index 4) still uses row 2.
    int price = rows[std::min<std::size_t>(static_cast<std::size_t>(std::max(0, m_LevelTimePurchases)), rows.size() - 1)];
    // In a tournament a buff lowers the price, but never below 1.
    if (level.tournament) price = std::max(1, price - GetBuffValue(7, 0));
    return price;
}

void CNetworkProfile::RunClocks(int now) { RunAccountClocks(*m_Account, now, GetNotificationSink()); }

// Moves the given account forward to now. It changes only that account and reads the dictionaries,
// so it also works on an account other than the profile's own. The sink may be null: state still
// advances, just without notifications. A call gives at most one life and one bonus day, so a long
// absence is caught up over several ticks.
void CNetworkProfile::RunAccountClocks(AccountState& account, int now, INotificationSink* notes) const {
    Counters& c = account.counters;
    DailyBonusState& bonus = account.daily_bonus;
    // An accepted bonus moves to the next day once its time passes. One not accepted is kept for a
    // further 86400 seconds, a full day; after that the series restarts at day 1 and the deadline
    // moves two days on.
    if (now > bonus.next_day_time) {
        if (bonus.accepted) {
            bonus.day = SaturatingAdd(bonus.day, 1);
            bonus.accepted = false;
            bonus.next_day_time += 86400;
        } else if (bonus.day == 0) {
            bonus.next_day_time += 86400;
            bonus.day = 1;
        } else if (now > bonus.next_day_time + 86400) {
            bonus.next_day_time += 172800;
            bonus.day = 1;
        }
    } else if (bonus.day == 0) {
        // Before the deadline, a series not yet begun starts once the configured mission has a
        // star or the player reaches a second session.
        const int id = m_Dicts->constants.daily_bonus_mission_id;
        const MissionState* m = id >= 1 && id <= AccountState::kMissions ? &account.missions[id - 1] : nullptr;
        if ((m && m->stars > 0) || c.session_number >= 2) bonus.day = 1;
    }
    const int lifeMax = m_Dicts->constants.life_max, lifeTime = m_Dicts->constants.life_time;
    if (c.lives < lifeMax && lifeTime > 0 && now - c.last_life_time >= lifeTime) {
        c.lives += 1;
        // The clock moves by one lifeTime instead of jumping to now, so time already waited counts
        // towards the next life. With a lifeTime of 1800, last_life_time 1000 and now 5000, two
        // ticks give two lives and leave the clock at 4600, with 400 seconds kept.
        c.last_life_time += lifeTime;
        if (c.lives == lifeMax && notes) notes->AddType6();
    }
    // Copies of the open levels and building types must be taken before UpdateMissionProgress; the
    // loops below find what is new by comparing against them.
    bool opened[AccountState::kMissions][3];
    bool types[32];
    for (int i = 0; i < AccountState::kMissions; ++i)
        for (int l = 0; l < 3; ++l) opened[i][l] = account.missions[i].levels[l].open;
    std::copy(std::begin(account.building_types), std::end(account.building_types), types);
    account.UpdateMissionProgress(*m_Dicts);
    // A booster is ready when a level that just opened offers it in its start window and no
    // level open before did: the player meets it in the next level played, not in a later
    // level of a mission that merely lists it.
    bool offered[ServerDictionaries::kBoosters] = {};
    const int missionCount = std::min(m_Dicts->mission_count, AccountState::kMissions);
    for (int id = 1; id <= missionCount; ++id)
        for (int l = 0; l < 3; ++l)
            if (opened[id - 1][l])
                for (int b : m_Dicts->missions[id - 1].levels[l].OfferedBoosters()) offered[b] = true;
    for (int id = 1; id <= missionCount; ++id)
        for (int l = 0; l < 3 && l < m_Dicts->missions[id - 1].level_count; ++l) {
            if (opened[id - 1][l] || !account.missions[id - 1].levels[l].open) continue;
            for (int b : m_Dicts->missions[id - 1].levels[l].OfferedBoosters()) {
                if (offered[b]) continue;
                // Marking the booster here limits it to one notification even when two levels that
                // offer it open in the same tick.
                offered[b] = true;
                if (notes) notes->AddType7(b);
            }
        }
    for (int t = 1; t < 32; ++t)
        if (!types[t] && account.building_types[t] && notes) notes->AddType0(t);
    // Each row ties the states to their dictionary items and to the sink method that announces
    // them, so one loop serves all five kinds.
    struct Kind {
        ShopState* states;
        const ShopItem* items;
        int count;
        int (INotificationSink::*notify)(int, int);
    } kinds[] = {
        {account.productions, m_Dicts->productions, 12, &INotificationSink::AddProductionUpgrade},
        {account.outbuildings, m_Dicts->outbuildings, 2, &INotificationSink::AddOutbuildingUpgrade},
        {account.transports, m_Dicts->transports, 2, &INotificationSink::AddTransportUpgrade},
        {account.pets, m_Dicts->pets, 4, &INotificationSink::AddPetUpgrade},
        {account.hunters, m_Dicts->hunters, 2, &INotificationSink::AddHunterUpgrade},
    };
    for (const auto& k : kinds)
        for (int i = 0; i < k.count; ++i) {
            ShopState& s = k.states[i];
            // The upgrade stays unfinished until its finish operation applies the level.
            if (!s.unfinished || s.finished || s.target_level < 1 || s.target_level > 6) continue;
            if (now >= s.start_time + k.items[i].levels[s.target_level - 1].create_time) {
                // Set whether or not there is a sink. The check above skips finished upgrades, so
                // each one is announced at most once.
                s.finished = true;
                if (notes) (notes->*k.notify)(i, s.target_level);
            }
        }
}

}  // namespace game
