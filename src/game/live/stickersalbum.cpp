/*
 * Keeps the process-wide sticker album: a catalogue of groups and stickers, the player's counts
 * and unseen marks on top of it, and the stickers of friends. GetInstance loads the catalogue
 * before it registers the album with the profile's hooks, because user state can only be filled
 * into stickers the catalogue already knows. Most changes are made locally first and then reported
 * through SendStickerEvent; asking friends is the exception, where ask times and event follow the
 * completion. m_Owned owns the stickers, while m_Stickers and the groups' lists point into it.
 * m_HasNew caches whether some sticker is still marked changed.
 */
#include "src/game/live/stickersalbum.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/textconv.h"
#include "engine/res/strings.h"
#include "src/game/base/helpers.h"
#include "src/game/base/jsonread.h"
#include "src/game/base/listlimit.h"
#include "src/game/base/readfile.h"
#include "src/game/live/decimaltext.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/stickergrants.h"
#include "src/game/store/socialprofile.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace game {

namespace {

// A plain pointer, so the album lives until Release and is not torn down with the static objects.
CStickersAlbum* g_album = nullptr;

constexpr std::size_t kMaxFileBytes = 1 << 20;  // the file is outside input
constexpr int kCollectionAward = 13;
// The friend request's title and message in the string table.
constexpr int kRequestTitleText = 866;
constexpr int kRequestMessageText = 69;
// Prize counts come from the server: draws past this many are not made (logged).
constexpr int kMaxDraws = 1000;
constexpr std::size_t kMaxFriends = 1000, kMaxFriendStickers = 64;

// A string of the table as UTF-8; empty without the table or the id.
std::string TableText(int id) {
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* text = strings ? strings->GetString(id) : nullptr;
    return text ? mwk::core::WideToUtf8(text) : std::string();
}

// Queues the event with the server's time; the profile refuses (and logs) one too long.
void SendStickerEvent(int code, const std::string& data) {
    // Without a profile the event is dropped silently, while the local change that led to it
    // stays. The data is a run of JSON members without the enclosing braces, as the callers below
    // build it.
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    if (!profile->SendEvent(code, profile->GetServerTime(), data))
        mwk::core::CLog::Instance()->LogMessage("stickers", 3, "event %d not sent: %zu bytes of data", code,
                                                data.size());
}

// Counts come from the server: they saturate rather than wrap.
void Add(int& count, int delta) {
    // The sum is taken in 64 bits so that it cannot overflow before the clamp: INT_MAX plus 1
    // stays INT_MAX.
    const long long sum = static_cast<long long>(count) + delta;
    count = static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

// Joins the ids as escaped JSON strings, for example "a","b" for two ids. The brackets are left to
// the caller, so no ids give an empty text and the caller's array is still well formed.
std::string QuotedList(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) {
        if (!out.empty()) out += ',';
        out += '"' + JsonEscape(id) + '"';
    }
    return out;
}

}  // namespace

// The match is exact and case-sensitive, so "Epic" gives kRarityNone. The values must keep rising
// with rarity, because GetRarestCollectionId compares them as numbers.
int CStickersAlbum::Sticker::ParseRarity(const char* text) {
    if (!text) return kRarityNone;
    if (std::strcmp(text, "common") == 0) return kRarityCommon;
    if (std::strcmp(text, "rare") == 0) return kRarityRare;
    if (std::strcmp(text, "epic") == 0) return kRarityEpic;
    return kRarityNone;
}

// Counts different stickers, not copies: three copies of one sticker add 1. The collections window
// compares the result with the size of the list to tell whether the group is complete.
int CStickersAlbum::Group::CountOwned() const {
    return static_cast<int>(std::count_if(stickers.begin(), stickers.end(), [](const Sticker* s) { return s->count > 0; }));
}

// The tournament record's prizes: random stickers, handed back as their image ids.
class CStickersAlbum::CGrants : public IStickerGrants {
public:
    // The album owns this object through m_Grants, so the plain back pointer stays valid for as
    // long as the object exists.
    explicit CGrants(CStickersAlbum* album) : m_Album(album) {}
    std::vector<std::string> GiveRandomStickers(int rarity, int count) override {
        std::vector<std::string> images;
        // The image ids are copied out as strings, so the result does not depend on Sticker
        // pointers, which a later Load would free.
        for (const Sticker* sticker : m_Album->GiveRandomStickers(rarity, count))
            images.emplace_back(sticker->image.c_str());
        return images;
    }

private:
    CStickersAlbum* m_Album;
};

// g_album is set before loading, so GetExisting already answers during the load. The hooks are
// registered last, once catalogue and time-out are in place. Registration happens here and not in
// the constructor, so an album constructed directly does not take over the profile's hooks.
CStickersAlbum* CStickersAlbum::GetInstance() {
    if (!g_album) {
        g_album = new CStickersAlbum();
        g_album->Load(L"project/stickers.xml");
        g_album->LoadFriendAskTimeout();
        SetStickerState(g_album);
        SetStickerGrants(g_album->m_Grants.get());
    }
    return g_album;
}

CStickersAlbum* CStickersAlbum::GetExisting() { return g_album; }

// The destructor runs while g_album still points at the album; afterwards GetExisting gives null,
// which is how a late friends request completion notices that the album is gone.
void CStickersAlbum::Release() {
    if (!g_album) return;
    delete g_album;  // it unregisters itself
    g_album = nullptr;
}

CStickersAlbum::CStickersAlbum() : m_Grants(std::make_unique<CGrants>(this)) {}

// Each hook is cleared only if it still points at this album, so destroying another instance
// leaves the registered one alone. m_Grants is still alive in the destructor body, which makes the
// comparison valid.
CStickersAlbum::~CStickersAlbum() {
    if (GetStickerState() == this) SetStickerState(nullptr);
    if (GetStickerGrants() == m_Grants.get()) SetStickerGrants(nullptr);
}

// Everything is cleared before the file is read, so a failed read leaves an empty album and not
// the old one. New stickers start with count 0 and unmarked: the user state has to be loaded again
// after this, and Sticker and Group pointers obtained earlier are dangling.
bool CStickersAlbum::Load(const std::wstring& path) {
    m_Groups.clear();
    m_Stickers.clear();
    m_Owned.clear();
    mwk::core::CSettingsGroup document;
    if (!LoadSmallXmlGameFile(document, path, kMaxFileBytes)) {
        mwk::core::CLog::Instance()->LogMessage("stickers", 3, "no sticker catalogue: the album is empty");
        UpdateHasNew();
        return false;
    }
    for (const mwk::core::CSettingsGroupPtr& element : document.GetChild("stickers")->GetChildren()) {
        auto group = std::make_unique<Group>();
        group->id = ReadDecimal(element->GetValue("id").c_str());
        group->title = element->GetValue("title");
        for (const mwk::core::CSettingsGroupPtr& item : element->GetChildren()) {
            auto sticker = std::make_unique<Sticker>();
            sticker->id = ReadDecimal(item->GetValue("id").c_str());
            sticker->image.Assign(item->GetValue("image").c_str());
            sticker->rarity = Sticker::ParseRarity(item->GetValue("rarity").c_str());
            sticker->group = group.get();
            group->stickers.push_back(sticker.get());
            // Sticker ids share one map across all groups. If an id comes twice, the lookup finds
            // the later sticker, while the earlier stays in its group's list and is no longer
            // reached by LoadUserState or AddSticker. The catalogue therefore needs ids that are
            // unique over the whole album.
            m_Stickers[sticker->id] = sticker.get();
            m_Owned.push_back(std::move(sticker));
        }
        // A later group of the same id replaces the earlier, whose stickers leave the album.
        std::unique_ptr<Group>& slot = m_Groups[group->id];
        if (slot)
            for (Sticker* old : slot->stickers) {
                // The new group's stickers are already in m_Stickers here. If both groups contain
                // sticker 7, entry 7 points at the new one and must stay, so an entry is erased
                // only while it still points at the old sticker.
                auto it = m_Stickers.find(old->id);
                if (it != m_Stickers.end() && it->second == old) m_Stickers.erase(it);
                // The old group is destroyed by the assignment below, but its stickers live on in
                // m_Owned, so their back pointer has to be cleared first.
                old->group = nullptr;
            }
        slot = std::move(group);
    }
    UpdateHasNew();
    return true;
}

void CStickersAlbum::LoadFriendAskTimeout() {
    // Reset first, so that each early return below leaves 0, meaning no waiting time between two
    // requests to the same friend.
    m_FriendAskTimeout = 0;
    const mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return;
    mwk::core::CSettingsGroupPtr config = description->m_Root->FindChild("config");
    mwk::core::CSettingsGroupPtr stickers = config ? config->FindChild("stickers") : nullptr;
    if (!stickers) return;
    m_FriendAskTimeout = ReadDecimal(stickers->GetChild("friend_ask_timeout")->GetValue("value").c_str());
}

// Recomputes the cached m_HasNew from the marks. It has to run after each change of a changed mark
// or of m_Stickers, or HasNewStickers gives an outdated answer.
void CStickersAlbum::UpdateHasNew() {
    m_HasNew = std::any_of(m_Stickers.begin(), m_Stickers.end(), [](const auto& e) { return e.second->changed; });
}

CSocialProfile* CStickersAlbum::Social() const { return m_Social ? m_Social : CSocialProfile::GetInstance(); }

// The state holds absolute counts, so they are assigned and not added. The ask times are replaced
// as a whole, unlike the stickers and groups, where entries missing from the state keep their
// values.
void CStickersAlbum::LoadUserState(const Json::Value& state) {
    for (const Json::Value& e : json::Array(state, "stickers")) {
        Sticker* sticker = GetSticker(json::Int(e, "sticker_id"));
        if (!sticker) continue;
        sticker->count = json::Int(e, "count");
        sticker->changed = json::Int(e, "changed") != 0;
    }
    m_PromoShown = json::Int(json::Object(state, "flags"), "stickers_promo_show") != 0;
    m_LastRequestTimes.clear();
    for (const Json::Value& e : json::Array(state, "friend_request_info")) {
        // jsoncpp raises an error when a member is looked up on a value that is neither an object
        // nor null, so the type is tested before the lookup.
        if (!e.isObject() || !e["friend_fid"].isString()) continue;
        m_LastRequestTimes[e["friend_fid"].asString()] = json::Int(e, "last_request_time");
    }
    for (const Json::Value& e : json::Array(state, "stickers_groups"))
        if (Group* group = GetGroup(json::Int(e, "group_id"))) group->awardTaken = json::Int(e, "flag") != 0;
    UpdateHasNew();
}

void CStickersAlbum::RequestFriendsStickers() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    std::vector<std::string> friends;
    Social()->GetFriendIds(friends);
    std::string missing;
    for (const auto& [id, sticker] : m_Stickers) {
        // Lacking means a count of exactly 0. With stickers 3 and 5 at 0 the request carries
        // "sticker_ids":[3,5]; friend ids are text and go out quoted.
        if (sticker->count != 0) continue;
        if (!missing.empty()) missing += ',';
        missing += std::to_string(id);
    }
    const std::string data = "\"user_id\":" + std::to_string(profile->GetUserId()) + ",\"fids\":[" +
                             QuotedList(friends) + "],\"sticker_ids\":[" + missing + "]";
    // Set before the send, so that a reply handled within the call could still clear it.
    m_FriendsRequestPending = true;
    profile->SendBaseCommand(10, data.c_str(), 0);
}

void CStickersAlbum::OnFriendsStickers(const Json::Value& reply) {
    m_FriendsStickers.clear();
    // Friends and their stickers stop far above a real friend list and the album's size.
    ListLimit friends("friends' sticker lists", kMaxFriends), stickers("a friend's stickers", kMaxFriendStickers);
    for (const Json::Value& e : json::Array(reply, "list")) {
        if (!e.isObject() || !e["friend_fid"].isString()) continue;
        const std::string id = e["friend_fid"].asString();
        // The limit concerns new entries: a friend already in the map passes even when the map is
        // full, since no entry is added. The sticker test below works the same way. A friend
        // without stickers still gets an entry, with an empty map.
        if (!m_FriendsStickers.count(id) && !friends.Room(m_FriendsStickers.size())) continue;
        std::map<int, int>& owned = m_FriendsStickers[id];
        for (const Json::Value& s : json::Array(e, "stickers")) {
            const int count = json::Int(s, "count");
            const int sticker = json::Int(s, "id");
            if (count > 0 && (owned.count(sticker) || stickers.Room(owned.size()))) owned[sticker] = count;
        }
    }
    m_FriendsRequestPending = false;
}

bool CStickersAlbum::IsFriendsRequestPending() const {
    // The flag alone is not enough: it stays set when a request ends without a reply, so the
    // profile's queue decides in that case.
    if (!m_FriendsRequestPending) return false;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return false;
    // The profile takes a request off its queue as it reads the reply: one still queued is
    // still to be answered, while one gone without reaching OnFriendsStickers never will be.
    const auto& queue = profile->GetQueue();
    return std::any_of(queue.begin(), queue.end(), [](const auto& r) { return r.command == 10; });
}

void CStickersAlbum::AddSticker(int id) {
    if (Sticker* sticker = GetSticker(id)) {
        Add(sticker->count, 1);
        // Marked even if the player already owned copies, so a duplicate also counts as new until
        // its group is seen.
        sticker->changed = true;
    }
    UpdateHasNew();
    SendStickerEvent(136, "\"list\":[{\"sticker_id\":" + std::to_string(id) + ",\"count\":1}]");
}

std::vector<CStickersAlbum::Sticker*> CStickersAlbum::GiveRandomStickers(int rarity, int n) {
    // Draws are made with replacement from this list. The empty case returns early because the
    // index range below needs at least one candidate.
    std::vector<Sticker*> candidates;  // in id order
    for (const auto& [id, sticker] : m_Stickers)
        if (sticker->rarity == rarity) candidates.push_back(sticker);
    std::vector<Sticker*> given;
    if (candidates.empty()) return given;
    if (n > kMaxDraws) {
        mwk::core::CLog::Instance()->LogMessage("stickers", 3, "%d stickers asked for: %d given", n, kMaxDraws);
        n = kMaxDraws;
    }
    // The draws are grouped by id so that one event reports them all: drawing 4, 9, 4 sends
    // sticker 4 with count 2 and sticker 9 with count 1, while the returned list keeps 4, 9, 4.
    std::map<int, int> drawn;  // id -> times
    for (int i = 0; i < n; ++i) {
        Sticker* sticker = candidates[RandomInRange(0, static_cast<int>(candidates.size()) - 1)];
        sticker->changed = true;
        Add(sticker->count, 1);
        ++drawn[sticker->id];
        given.push_back(sticker);
    }
    UpdateHasNew();
    std::string list;
    for (const auto& [id, times] : drawn) {
        if (!list.empty()) list += ',';
        list += "{\"sticker_id\":" + std::to_string(id) + ",\"count\":" + std::to_string(times) + "}";
    }
    SendStickerEvent(136, "\"list\":[" + list + "]");
    return given;
}

// Clears the marks of the whole group, including stickers for which a page has no cell.
// OnPageChanged calls it after collecting the changed stickers, since the marks are gone
// afterwards.
void CStickersAlbum::MarkGroupSeen(int groupId) {
    Group* group = GetGroup(groupId);
    if (!group) return;
    std::string list;
    for (Sticker* sticker : group->stickers) {
        if (!sticker->changed) continue;
        sticker->changed = false;
        if (!list.empty()) list += ',';
        list += std::to_string(sticker->id);
    }
    UpdateHasNew();
    SendStickerEvent(137, "\"list\":[" + list + "]");
}

// Completeness is not tested here, so the caller has to ensure it; the collections window shows
// its button only for a complete group whose award is not yet taken.
void CStickersAlbum::TakeGroupAward(int groupId) {
    Group* group = GetGroup(groupId);
    if (!group) return;
    group->awardTaken = true;
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (profile) profile->AddAwardProgress(kCollectionAward, 1);
    SendStickerEvent(138, "\"group_id\":" + std::to_string(groupId));
}

void CStickersAlbum::AskFriendsForSticker(int stickerId) {
    CSocialProfile* social = Social();
    if (!social || !social->IsLoggedIn()) return;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const long long now = profile ? profile->GetServerTime() : 0;
    std::vector<std::string> candidates;
    for (const auto& [friendId, owned] : m_FriendsStickers) {
        auto has = owned.find(stickerId);
        if (has == owned.end() || has->second <= 0) continue;
        // emplace leaves an existing time untouched and inserts 0 otherwise. With a time-out of
        // 3600 and a friend asked at 10000, the test fails at 13000, since 9400 is below 10000,
        // and passes from 13600 on.
        const int asked = m_LastRequestTimes.emplace(friendId, 0).first->second;  // never asked: 0
        if (now - m_FriendAskTimeout >= asked) candidates.push_back(friendId);
    }
    // The completion may come after the album went: it finds the album anew.
    social->SendFriendsRequest(TableText(kRequestTitleText), TableText(kRequestMessageText), candidates,
                               [stickerId, candidates](bool sent) {
                                   // Id and candidates are captured by value because this may run
                                   // after AskFriendsForSticker has returned.
                                   CStickersAlbum* album = CStickersAlbum::GetExisting();
                                   if (!album || !sent) return;
                                   CNetworkProfile* profile = CNetworkProfile::GetExisting();
                                   // The time is read again at completion, so the waiting period
                                   // starts when the request was sent and not when it was begun.
                                   const int at = profile ? profile->GetServerTime() : 0;
                                   for (const std::string& id : candidates) album->m_LastRequestTimes[id] = at;
                                   SendStickerEvent(139, "\"sticker_id\":" + std::to_string(stickerId) +
                                                             ",\"fids\":[" + QuotedList(candidates) + "]");
                                   // The collections window polls this flag in its Update and
                                   // rebuilds its pages when it is set.
                                   album->m_Flags |= kFlagFriendsAsked;
                               });
}

void CStickersAlbum::GiveStickerToFriend(int stickerId, const std::string& friendId) {
    // The changed mark is left as it is, so m_HasNew needs no update.
    if (Sticker* sticker = GetSticker(stickerId)) Add(sticker->count, -1);
    SendStickerEvent(140, "\"fid\":\"" + JsonEscape(friendId) + "\",\"sticker_id\":" + std::to_string(stickerId) +
                              ",\"count\":1");
}

// Gives null for an id outside the catalogue. The album keeps ownership, and the pointer is valid
// until the next Load.
CStickersAlbum::Sticker* CStickersAlbum::GetSticker(int id) const {
    auto it = m_Stickers.find(id);
    return it == m_Stickers.end() ? nullptr : it->second;
}

CStickersAlbum::Group* CStickersAlbum::GetGroup(int id) const {
    auto it = m_Groups.find(id);
    return it == m_Groups.end() ? nullptr : it->second.get();
}

// Only a strictly higher rarity replaces the choice: with changed stickers common in group 1 and
// rare in groups 2 and 3, the result is 2. A group whose changed stickers have no known rarity
// scores 0 and is not chosen.
int CStickersAlbum::GetRarestCollectionId() const {
    int chosen = 0, best = 0;
    for (const auto& [id, group] : m_Groups) {
        int b = 0;
        for (const Sticker* sticker : group->stickers)
            if (sticker->changed) b = std::max(b, sticker->rarity);
        if (b == kRarityEpic) return id;
        if (b > best) {
            best = b;
            chosen = id;
        }
    }
    return chosen;
}

// Both outputs are written, since FillPage passes them on to the cell after a true result.
bool CStickersAlbum::FindFriendWithSticker(int, std::string& friendId, bool& several) const {
    friendId.clear();
    several = false;
    return true;
}

}  // namespace game
