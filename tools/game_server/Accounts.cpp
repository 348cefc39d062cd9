#include "Accounts.h"

#include "JsonGuard.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace game_server {

namespace {

long long Now() { return static_cast<long long>(std::time(nullptr)); }

constexpr long long kFarTime = 1LL << 40;  // seconds, some 34,000 years
constexpr int kGameMissions = 127;         // the missions whose state the game keeps

// Counters never wrap: a sum past the int range stops at its end, as the game's own do.
int Clamp(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }
int Add(int a, long long b) { return Clamp(a + std::clamp<long long>(b, INT_MIN, INT_MAX)); }

// How a taken purchase key is kept: its SHA-256 in hex, so the file holds no purchase key.
std::string KeyDigest(const std::string& key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(key.data(), key.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

Json::Value* FindAccount(Json::Value& root, int userId) {
    for (auto& a : root["accounts"])
        if (Int(a, "user_id") == userId) return &a;
    return nullptr;
}

// What Load accepts: every account an object with its login texts, an int id and a state.
bool IsAccountFile(const Json::Value& root) {
    if (!root.isObject() || !root["accounts"].isArray() || !root["next_id"].isInt()) return false;
    if (root.isMember("purchase_keys") && !root["purchase_keys"].isObject()) return false;
    if (root.isMember("purchase_keys_taken") && !root["purchase_keys_taken"].isInt64()) return false;
    if (root.isMember("tournament")) {
        const Json::Value& t = root["tournament"];
        if (!t.isObject() || !t["start"].isInt64() || !t["history_id"].isInt() || t["history_id"].asInt() < 1 ||
            t["start"].asInt64() < -kFarTime || t["start"].asInt64() > kFarTime)
            return false;
    }
    for (const auto& a : root["accounts"])
        if (!a.isObject() || !a["type"].isString() || !a["value"].isString() || !a["user_id"].isInt() ||
            !a["state"].isObject())
            return false;
    if (root.isMember("bindings")) {
        if (!root["bindings"].isArray()) return false;
        for (const auto& b : root["bindings"])
            if (!b.isObject() || !b["type"].isString() || !b["value"].isString() || !b["user_id"].isInt()) return false;
    }
    return true;
}

bool Room(const Json::Value& list) { return !list.isArray() || list.size() < Accounts::kMaxListEntries; }

// A list that grows with play keeps its newest `count` entries.
void KeepLast(Json::Value& list, Json::ArrayIndex count) {
    if (list.size() <= count) return;
    Json::Value kept(Json::arrayValue);
    for (Json::ArrayIndex i = list.size() - count; i < list.size(); ++i) kept.append(list[i]);
    list = kept;
}

// An event's time; times far past any clock are held where the day arithmetic cannot overflow.
long long CreatedOf(const Json::Value& e) {
    return std::clamp<long long>(e["created"].isInt64() ? e["created"].asInt64() : Now(), -kFarTime, kFarTime);
}

Json::Value* FindById(Json::Value& list, const char* key, int id) {
    for (auto& e : list)
        if (Int(e, key) == id) return &e;
    return nullptr;
}

}  // namespace

Accounts::Accounts(std::filesystem::path file, Json::Value dicts, Json::Value messages)
    : m_file(std::move(file)), m_dicts(std::move(dicts)), m_messages(std::move(messages)) {
    if (!m_messages.isArray()) m_messages = Json::Value(Json::arrayValue);
    for (const auto& c : Arr(m_dicts, "constants")) {
        if (Str(c, "key") == "life_max" && c["value"].isInt()) m_lifeMax = c["value"].asInt();
        if (Str(c, "key") == "life_time" && c["value"].isInt()) m_lifeTime = c["value"].asInt();
        if (Str(c, "key") == "exchange_real_stars" && c["value"].isInt()) m_realPerStar = std::max(0, c["value"].asInt());
        if (Str(c, "key") == "exchange_real_keys" && c["value"].isInt()) m_realPerKey = std::max(0, c["value"].asInt());
        // As the game reads them: an int or 0; of the newbie missions only the first.
        if (Str(c, "key") == "action_newbie_time") m_newbieTime = Int(c, "value");
        if (Str(c, "key") == "action_kit_time") m_kitTime = Int(c, "value");
        if (Str(c, "key") == "action_newbie_mission_ids")
            for (const auto& id : Arr(c, "value"))
                if (id.isInt()) {
                    m_newbieMission = id.asInt();
                    break;
                }
        if (Str(c, "key") == "action_kit_mission_ids")
            for (const auto& id : Arr(c, "value"))
                if (id.isInt()) m_kitMissions.push_back(id.asInt());
    }
    m_root["next_id"] = 1001;
    m_root["accounts"] = Json::Value(Json::arrayValue);
}

bool Accounts::Load(std::string& error) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_file.empty()) return true;
    Json::Value root;
    std::string why;
    switch (ReadJsonFile(m_file, root, why)) {
    case FileRead::kMissing: return true;
    case FileRead::kBad: error = "not an account file: " + why; return false;
    case FileRead::kOk: break;
    }
    if (!IsAccountFile(root)) {
        error = "not an account file: " + m_file.string();
        return false;
    }
    // A binding holds a social login for its account: one to an account the file lacks would
    // make a new account at every login of it. It is dropped, and the login makes one account.
    if (root.isMember("bindings")) {
        Json::Value kept(Json::arrayValue);
        for (const auto& b : root["bindings"]) {
            if (FindAccount(root, Int(b, "user_id"))) {
                kept.append(b);
                continue;
            }
            std::fprintf(stderr, "game_server: %s: a binding of a %s login to account %d, which is not there, dropped\n",
                         m_file.c_str(), Str(b, "type").substr(0, 64).c_str(), Int(b, "user_id"));
        }
        root["bindings"] = kept;
    }
    m_root = root;
    return true;
}

bool Accounts::Save() {
    if (m_file.empty()) return true;
    Json::StreamWriterBuilder w;
    w["indentation"] = " ";
    std::filesystem::path tmp = m_file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << Json::writeString(w, m_root) << "\n";
        out.flush();
        if (!out) {
            std::fprintf(stderr, "game_server: cannot write %s\n", tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, m_file, ec);
    if (ec) std::fprintf(stderr, "game_server: cannot replace %s: %s\n", m_file.c_str(), ec.message().c_str());
    return !ec;
}

Json::Value Accounts::NewState(long long now) const {
    Json::Value s;
    Json::Value& cash = s["cash"];
    cash["time_last_life_create"] = Json::Int64(now);
    cash["life"] = m_lifeMax;
    for (const char* k : {"stars", "petcoins_game", "petcoins_money", "real_game", "real_money"}) cash[k] = 0;
    s["counts"]["failed_levels_count"] = 0;
    s["counts"]["session_number"] = 0;
    s["user"]["last_get_profile_time"] = Json::Int64(now);
    s["user"]["tutorial_step"] = "";
    s["actions"] = Json::Value(Json::arrayValue);
    for (const char* k : {"adv_show", "social_award_login", "social_award_like_group", "tournament_promo_show"})
        s["flags"][k] = 0;
    for (const char* k : {"missions", "quest", "quest_unlock", "awards", "tournament_roulette", "stickers_groups",
                          "stickers"})
        s[k] = Json::Value(Json::arrayValue);
    for (const char* k : {"pets", "outbuildings", "productions", "hunters", "transports"})
        s["purchased_items"][k] = Json::Value(Json::arrayValue);
    // Quests: those no other quest unlocks are open from the start.
    for (const auto& q : m_dicts["quests"]) {
        bool unlockedByAnother = false;
        for (const auto& other : m_dicts["quests"])
            for (const auto& u : Arr(other, "quest_unlock"))
                unlockedByAnother = unlockedByAnother || (u.isInt() && u.asInt() == Int(q, "id"));
        if (!unlockedByAnother) s["quest_unlock"].append(Int(q, "id"));
    }
    s["gift_info"]["count_life"] = 0;
    s["gift_info"]["count_petcoins"] = 0;
    s["gift_info"]["started"] = 0;
    s["daily_bonus"]["last_day"] = 0;
    // The next day begins a day after the account was made.
    s["daily_bonus"]["next_day"] = Json::Int64(now + 86400);
    s["daily_bonus"]["accepted"] = 0;
    return s;
}

namespace {

// The user id a social login was bound to; 0 for none.
int BoundTo(const Json::Value& root, const std::string& type, const std::string& value) {
    for (const auto& b : root["bindings"])
        if (Str(b, "type") == type && Str(b, "value") == value) return Int(b, "user_id");
    return 0;
}

}  // namespace

int Accounts::Find(const std::string& type, const std::string& value) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (const int bound = BoundTo(m_root, type, value)) return bound;
    for (const auto& a : m_root["accounts"])
        if (Str(a, "type") == type && Str(a, "value") == value) return Int(a, "user_id");
    return 0;
}

Accounts::Binding Accounts::Bind(int userId, const std::string& type, const std::string& value) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!FindAccount(m_root, userId)) return Binding::kUnknownUser;
    // Only a binding holds a social login: an older file may keep an account made by a look-up
    // of it, which must not take the player's progress away.
    if (const int bound = BoundTo(m_root, type, value)) return bound == userId ? Binding::kBound : Binding::kPairExists;
    Json::Value before = m_root;
    Json::Value b;
    b["type"] = type;
    b["value"] = value;
    b["user_id"] = userId;
    m_root["bindings"].append(b);
    if (!Save()) {
        m_root = std::move(before);
        return Binding::kNotWritten;
    }
    return Binding::kBound;
}

int Accounts::Login(const std::string& type, const std::string& value, bool startsSession, long long now) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Nothing of the login stays unless the file keeps it.
    Json::Value before = m_root;
    const int bound = BoundTo(m_root, type, value);
    for (auto& a : m_root["accounts"]) {
        if (bound > 0 ? Int(a, "user_id") == bound : Str(a, "type") == type && Str(a, "value") == value) {
            if (startsSession) {
                Json::Value& counts = a["state"]["counts"];
                counts["session_number"] = Add(Int(counts, "session_number"), 1);
                if (!Save()) {
                    m_root = std::move(before);
                    return kNotWritten;
                }
            }
            return Int(a, "user_id");
        }
    }
    // The next free id from "next_id" on: an older or hand-edited file may name one in use.
    // Ids stop at the largest int: no account is made with an id another account has.
    int id = Int(m_root, "next_id");
    if (id < 1) return 0;
    std::set<int> used;
    for (const auto& a : m_root["accounts"]) used.insert(Int(a, "user_id"));
    for (auto it = used.lower_bound(id); it != used.end() && *it == id; ++it) {
        if (id == INT_MAX) return 0;
        ++id;
    }
    Json::Value a;
    a["type"] = type;
    a["value"] = value;
    a["user_id"] = id;
    m_root["next_id"] = Add(id, 1);
    a["state"] = NewState(std::clamp(now, -kFarTime, kFarTime));
    a["messages"] = m_messages;
    if (startsSession) a["state"]["counts"]["session_number"] = 1;
    m_root["accounts"].append(a);
    if (!Save()) {
        m_root = std::move(before);
        return kNotWritten;
    }
    return id;
}

int Accounts::Login(const std::string& type, const std::string& value, bool startsSession) {
    return Login(type, value, startsSession, Now());
}

Json::Value Accounts::State(int userId) { return State(userId, Now()); }

Json::Value Accounts::State(int userId, long long now) {
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return Json::Value();
    now = std::clamp(now, -kFarTime, kFarTime);
    (*a)["state"]["user"]["last_get_profile_time"] = Json::Int64(now);
    // The lives are worked out for the answer only: an event created before this read (a
    // batch sent again, a game clock a second behind) still runs the clock from the stored
    // lives to its own time.
    Json::Value state = (*a)["state"];
    RunLifeClock(state, now);
    return state;
}

void Accounts::RunLifeClock(Json::Value& state, long long now) const {
    Json::Value& cash = state["cash"];
    const long long lives = Int(cash, "life"), last = Int64(cash, "time_last_life_create");
    if (lives >= m_lifeMax || m_lifeTime <= 0 || now - last < m_lifeTime) return;
    // As many ticks of the game's rule at once: one life per whole "life_time" since the last.
    const long long given = std::min<long long>(m_lifeMax - lives, (now - last) / m_lifeTime);
    cash["life"] = Clamp(lives + given);
    cash["time_last_life_create"] = Json::Int64(last + given * m_lifeTime);
}

Json::Value Accounts::Account(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Json::Value* a = FindAccount(m_root, userId);
    return a ? *a : Json::Value();
}

Json::Value Accounts::Messages(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return Json::Value(Json::arrayValue);
    if (!(*a)["messages"].isArray()) (*a)["messages"] = m_messages;
    return (*a)["messages"];
}

bool Accounts::EnteredTournament(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Json::Value* a = FindAccount(m_root, userId);
    return a && Int((*a)["state"], "tournament_entered") != 0;
}

Json::Value Accounts::TournamentSessions(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Json::Value* a = FindAccount(m_root, userId);
    if (!a || !(*a)["state"]["tournament_sessions"].isArray()) return Json::Value(Json::arrayValue);
    return (*a)["state"]["tournament_sessions"];
}

long long Accounts::TournamentSeenAt(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Json::Value* a = FindAccount(m_root, userId);
    return a ? Int64((*a)["state"], "tournament_seen_at") : 0;
}

Accounts::Scores Accounts::TournamentScores(int userId, int tournamentId, long long from, long long to,
                                            const std::vector<PlayedSession>& leftOut) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Json::Value* a = FindAccount(m_root, userId);
    if (!a) return {};
    long long best = 0, total = 0;
    for (const auto& play : Arr((*a)["state"], "tournament_plays")) {
        const long long start = Int64(play, "start");
        if (Int(play, "tournament_id") != tournamentId || start < from || start >= to) continue;
        const bool out = std::any_of(leftOut.begin(), leftOut.end(), [&](const PlayedSession& s) {
            return s.tournament == tournamentId && s.session == Int(play, "session_id") && s.start == start;
        });
        if (out) continue;
        const long long score = std::max(0, Int(play, "score"));
        best = std::max(best, score);
        total += score;
    }
    return {Clamp(best), Clamp(total)};
}

Json::Value Accounts::Schedule() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_root.isMember("tournament") ? m_root["tournament"] : Json::Value();
}

bool Accounts::SetSchedule(long long start, int historyId) {
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value& t = m_root["tournament"];
    t["start"] = Json::Int64(std::clamp(start, -kFarTime, kFarTime));
    t["history_id"] = std::max(1, historyId);
    return Save();
}

Json::Value Accounts::ShownResults(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a || !(*a)["state"]["tournament_results_shown"].isArray()) return Json::Value(Json::arrayValue);
    return (*a)["state"]["tournament_results_shown"];
}

bool Accounts::StartOffer(int userId, const Json::Value& action) {
    if (!action.isObject()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return false;
    Json::Value before = m_root;
    (*a)["state"]["actions"].append(action);
    if (Save()) return true;
    m_root = std::move(before);
    return false;
}

bool Accounts::SetCash(int userId, const Json::Value& cash) {
    if (!cash.isObject()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return false;
    Json::Value before = m_root;
    for (const std::string& key : cash.getMemberNames()) (*a)["state"]["cash"][key] = cash[key];
    if (Save()) return true;
    m_root = std::move(before);
    return false;
}

namespace {

// Each session once, at its last place, and the last `count` of them: however often a batch
// names an end, no more is kept or told than a session reply leaves out.
std::vector<Accounts::PlayedSession> EachOnce(const std::vector<Accounts::PlayedSession>& ends, std::size_t count) {
    std::vector<Accounts::PlayedSession> out;
    for (auto it = ends.rbegin(); it != ends.rend() && out.size() < count; ++it) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const Accounts::PlayedSession& s) {
            return s.tournament == it->tournament && s.session == it->session && s.start == it->start;
        });
        if (!seen) out.push_back(*it);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

Accounts::Batch Accounts::ApplyBatch(int userId, const std::string& batchId, const Json::Value& list,
                                     std::vector<PlayedSession>* ended) {
    if (!list.isArray()) return Batch::kNotAList;
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return Batch::kUnknownUser;
    // A batch whose answer was lost comes again under its id with its list and must change
    // nothing more; the first sending's answer is given again: the sessions it ended are told.
    // The game never reuses an id, so another list under a known id is a fault of the sender,
    // refused rather than hidden. A batch kept before lists were kept matches any.
    const std::string digest = batchId.empty() ? std::string() : KeyDigest(batchId);
    const std::string listDigest = digest.empty() ? std::string() : KeyDigest(JsonText(list));
    if (!digest.empty())
        for (const auto& known : Arr(*a, "batches"))
            if (Str(known, "id") == digest) {
                if (known.isMember("list") && Str(known, "list") != listDigest) return Batch::kOtherList;
                if (ended) {
                    std::vector<PlayedSession> told;
                    for (const auto& s : Arr(known, "ended"))
                        if (s.isArray() && s.size() == 3 && s[0].isInt() && s[1].isInt() && s[2].isInt64())
                            told.push_back({s[0].asInt(), s[1].asInt(), s[2].asInt64()});
                    told = EachOnce(told, kMaxEndsTold);
                    ended->insert(ended->end(), told.begin(), told.end());
                }
                return Batch::kKnown;
            }
    Json::Value before = m_root;
    std::vector<PlayedSession> endedHere;
    for (const auto& e : list) {
        if (!e.isObject()) continue;
        const long long created = CreatedOf(e);
        const Json::Value& data = Obj(e, "data");
        // The game's lives run on its clock between its changes: up to the event's time first.
        RunLifeClock((*a)["state"], created);
        if (Int(e, "cmd") == 117) {
            // Accepted messages leave the mailbox, and their gifts are the player's as the game
            // gives them: of a gift (type 1) or news (3), lives up to full (content 0), keys (1)
            // or gems (2), the last two as earned.
            if (!(*a)["messages"].isArray()) (*a)["messages"] = m_messages;
            Json::Value kept(Json::arrayValue);
            Json::Value& cash = (*a)["state"]["cash"];
            for (const auto& m : (*a)["messages"]) {
                bool accepted = false;
                for (const auto& id : Arr(data, "ids"))
                    accepted = accepted || (id.isInt() && id.asInt() >= 0 && Int(m, "id") == id.asInt());
                if (!accepted) {
                    kept.append(m);
                    continue;
                }
                const int type = Int(m, "type"), amount = Int(m, "data");
                // Keys given (a request, 0) and keys received from a friend (a gift, 1, from a
                // sender that is not one of the sample "fake_" ones) count for their awards.
                if (type == 0 && Int(m, "content_type") == 1) AddAwardProgress((*a)["state"], kKeysGivenAward, amount);
                if (type == 1 && Int(m, "content_type") == 1 && Str(m, "from_fid").rfind("fake_", 0) != 0)
                    AddAwardProgress((*a)["state"], kKeysFromFriendsAward, amount);
                if (type != 1 && type != 3) continue;
                switch (Int(m, "content_type")) {
                case 0: cash["life"] = std::min(m_lifeMax, Add(Int(cash, "life"), amount)); break;
                case 1: cash["petcoins_game"] = Add(Int(cash, "petcoins_game"), std::max(0, amount)); break;
                case 2: cash["real_game"] = Add(Int(cash, "real_game"), std::max(0, amount)); break;
                default: break;
                }
            }
            (*a)["messages"] = kept;
            continue;
        }
        // An event is applied whole or not at all: one the data cannot carry is refused and
        // logged, and the batch goes on.
        Json::Value state = (*a)["state"];
        std::vector<PlayedSession> endedByEvent;
        try {
            ApplyEvent(state, Int(e, "cmd"), created, data, &endedByEvent);
            (*a)["state"] = std::move(state);
            endedHere.insert(endedHere.end(), endedByEvent.begin(), endedByEvent.end());
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "game_server: event %d of user %d refused: %s\n", Int(e, "cmd"), userId, ex.what());
        }
    }
    endedHere = EachOnce(endedHere, kMaxEndsTold);
    if (!digest.empty()) {
        // The id is kept in the same write as what the batch changed.
        Json::Value known;
        known["id"] = digest;
        known["list"] = listDigest;
        known["ended"] = Json::Value(Json::arrayValue);
        for (const PlayedSession& s : endedHere) {
            Json::Value session(Json::arrayValue);
            session.append(s.tournament);
            session.append(s.session);
            session.append(Json::Int64(s.start));
            known["ended"].append(session);
        }
        Json::Value& batches = (*a)["batches"];
        if (!batches.isArray()) batches = Json::Value(Json::arrayValue);
        batches.append(known);
        KeepLast(batches, kMaxBatchesKept);
    }
    if (!Save()) {
        m_root = std::move(before);
        return Batch::kNotWritten;
    }
    if (ended) ended->insert(ended->end(), endedHere.begin(), endedHere.end());
    return Batch::kApplied;
}

void Accounts::SetPurchaseKeysKept(std::size_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_purchaseKeysKept = std::max<std::size_t>(count, 1);
}

void Accounts::DropOldestPurchaseKeys(Json::Value& taken) const {
    while (taken.size() > m_purchaseKeysKept) {
        std::string oldest;
        Json::Int64 first = 0;
        for (const std::string& name : taken.getMemberNames()) {
            const Json::Value& entry = taken[name];
            const Json::Int64 order = entry.isObject() && entry["taken"].isInt64() ? entry["taken"].asInt64() : 0;
            if (oldest.empty() || order < first) {
                oldest = name;
                first = order;
            }
        }
        std::fprintf(stderr,
                     "game_server: more than %zu purchase keys kept: the oldest (taken %lld) dropped; a purchase sent "
                     "again under it would be credited again\n",
                     m_purchaseKeysKept, static_cast<long long>(first));
        taken.removeMember(oldest);
    }
}

Accounts::Purchase Accounts::ApplyPurchase(int userId, const Json::Value& data, Json::Value& reply) {
    std::lock_guard<std::mutex> lock(m_lock);
    Json::Value* a = FindAccount(m_root, userId);
    if (!a) return Purchase::kUnknownUser;
    // The key names the purchase: without one, purchases could not be told apart.
    const std::string key = Str(data, "key");
    if (key.empty()) return Purchase::kNoKey;
    // A re-sent purchase (its answer lost to a kill or a time-out) carries the same key.
    const std::string digest = KeyDigest(key);
    Json::Value& taken = m_root["purchase_keys"];
    if (!taken.isObject()) taken = Json::Value(Json::objectValue);
    if (const Json::Value* first = taken.find(digest.data(), digest.data() + digest.size())) {
        if (Int(*first, "user_id") != userId) return Purchase::kKeyTaken;
        if (!Obj(*first, "reply").empty()) reply = Obj(*first, "reply");
        return Purchase::kAccepted;
    }
    // Nothing of the purchase stays unless the file keeps it.
    Json::Value before = m_root;
    const Json::Int64 order = m_root["purchase_keys_taken"].isInt64() ? m_root["purchase_keys_taken"].asInt64() + 1 : 1;
    m_root["purchase_keys_taken"] = order;
    taken[digest]["user_id"] = userId;
    taken[digest]["reply"] = reply;
    taken[digest]["taken"] = order;
    DropOldestPurchaseKeys(taken);
    Json::Value& state = (*a)["state"];
    Json::Value& cash = state["cash"];
    const int dictId = Int(data, "dict_id"), actionType = Int(data, "actionType");
    // Bought real and petcoins are the "money" parts, not the earned ones.
    auto credit = [&cash](const char* part, int amount) {
        if (amount > 0) cash[part] = Add(Int(cash, part), amount);
    };
    if (Int(data, "action") == 0) {
        // A real pack of the shop list.
        if (dictId >= 1 && dictId <= 6)
            for (const auto& r : Arr(m_dicts, "reals"))
                if (Int(r, "id") == dictId) {
                    credit("real_money", Int(r, "real"));
                    break;
                }
    } else if (actionType == -1) {
        // The running discount's real for that pack; the discount offer ends.
        bool found = false;
        for (const auto& action : Arr(state, "actions"))
            for (const auto& p : Arr(action, "packs"))
                if (!found && Int(action, "type") == -1 && Int(p, "real_id") == dictId) {
                    credit("real_money", Int(p, "real"));
                    found = true;
                }
        EndOffer(state, -1);
    } else {
        // An offer: the newbie (0) or kit (1) offer of the dictionaries, or the pack (2) named
        // by the dictionary id; its real, petcoins and boosters are credited and it ends.
        const Json::Value* offer = nullptr;
        if (actionType == 0 || actionType == 1) {
            for (const auto& o : Arr(m_dicts, "actions"))
                if (!offer && (Int(o, "type") != 0 ? 1 : 0) == actionType) offer = &o;
        } else if (actionType == 2 && dictId != 0) {
            for (const auto& o : Arr(m_dicts, "logic_actions"))
                if (!offer && Int(o, "id") == dictId) offer = &o;
        }
        if (offer) {
            credit("real_money", Int(*offer, "real"));
            credit("petcoins_money", Int(*offer, "keys"));
            int n = 0;
            for (const auto& b : Arr(*offer, "accelerators"))
                if (n++ < 6) AddBoosters(state, Int(b, "dict_id"), Int(b, "count"));
        }
        EndOffer(state, actionType);
    }
    if (!Save()) {
        m_root = std::move(before);
        return Purchase::kNotWritten;
    }
    return Purchase::kAccepted;
}

void Accounts::StartMissionOffers(Json::Value& state, int mission, long long created) const {
    // The game keeps the state of missions 1 to 127 and starts offers for those alone.
    if (mission < 1 || mission > kGameMissions) return;
    const auto start = [&](int type, int length) {
        Json::Value& actions = state["actions"];
        if (!actions.isArray()) actions = Json::Value(Json::arrayValue);
        const long long end = std::clamp<long long>(created + length, -kFarTime, kFarTime);
        // The game's own offers have no "before_type" (it reads -2).
        for (auto& action : actions) {
            if (!action.isObject() || Int(action, "type") != type ||
                (action.isMember("before_type") && Int(action, "before_type") != -2))
                continue;
            const long long was = Int64(action, "end_time");
            if (was != 0 && created >= was) action["end_time"] = Json::Int64(end);  // ended: again
            return;
        }
        Json::Value offer;
        offer["type"] = type;
        offer["end_time"] = Json::Int64(end);
        offer["dict_id"] = 0;
        actions.append(offer);
    };
    if (mission == m_newbieMission) start(0, m_newbieTime);
    for (int id : m_kitMissions)
        if (id == mission) start(1, m_kitTime);
}

void Accounts::EndOffer(Json::Value& state, int type) const {
    Json::Value kept(Json::arrayValue);
    for (const auto& action : Arr(state, "actions"))
        if (Int(action, "type") != type) kept.append(action);
    state["actions"] = kept;
}

const Json::Value* Accounts::StockItem(int buildingType, int dictId) const {
    for (const char* list : {"accelerators", "animals"})
        for (const auto& item : Arr(Obj(m_dicts, "shops"), list))
            if (Int(item, "building_type") == buildingType && Int(item, "id") == dictId) return &item;
    return nullptr;
}

void Accounts::AddStock(Json::Value& state, int buildingType, int dictId, int count) const {
    if (count == 0) return;
    Json::Value& stocks = state["stocks"];
    if (!stocks.isArray()) stocks = Json::Value(Json::arrayValue);
    for (auto& s : stocks)
        if (Int(s, "building_type") == buildingType && Int(s, "dict_id") == dictId) {
            s["count"] = Add(Int(s, "count"), count);
            return;
        }
    Json::Value n;
    n["building_type"] = buildingType;
    n["dict_id"] = dictId;
    n["count"] = count;
    stocks.append(n);
}

void Accounts::UseStock(Json::Value& state, int buildingType, int dictId, int count) const {
    if (count <= 0 || !state.isMember("stocks") || !state["stocks"].isArray()) return;
    for (auto& s : state["stocks"])
        if (Int(s, "building_type") == buildingType && Int(s, "dict_id") == dictId)
            s["count"] = std::max(0, Add(Int(s, "count"), -static_cast<long long>(count)));
}

void Accounts::AddBoosters(Json::Value& state, int dictId, int count) const {
    for (const auto& item : Arr(Obj(m_dicts, "shops"), "accelerators"))
        if (dictId != 0 && Int(item, "id") == dictId) {
            AddStock(state, Int(item, "building_type"), dictId, count);
            return;
        }
}

// The day the game shows from a kept daily bonus, and its clocks run up to `now`: the
// game reads "last_day" as the day, one more while not accepted, and moves the day on at
// "next_day" every tick as below.
void Accounts::RunBonusClock(const Json::Value& state, long long now, int& day, long long& next, bool& accepted) const {
    const Json::Value& bonus = Obj(state, "daily_bonus");
    day = Int(bonus, "last_day");
    next = std::clamp<long long>(Int64(bonus, "next_day"), -kFarTime, kFarTime);
    accepted = Int(bonus, "accepted") != 0;
    if (day > 0 && !accepted) day = Add(day, 1);
    int mission = 0;
    for (const auto& c : Arr(m_dicts, "constants"))
        if (Str(c, "key") == "daily_bonus_mission_id") mission = Int(c, "value");
    for (int step = 0; step < 100000; ++step) {
        if (now > next) {
            if (accepted) {
                day = Add(day, 1);
                accepted = false;
                next += 86400;
            } else if (day == 0) {
                next += 86400;
                day = 1;
            } else if (now > next + 86400) {
                next += 172800;
                day = 1;
            } else {
                return;
            }
        } else {
            if (day == 0) {
                bool won = false;
                for (const auto& m : Arr(state, "missions")) won = won || (Int(m, "mission_id") == mission && Int(m, "level") > 0);
                if (won || Int(Obj(state, "counts"), "session_number") >= 2) day = 1;
            }
            return;
        }
    }
}

const Json::Value* Accounts::DailyBonus(int day) const {
    const Json::Value& list = Arr(m_dicts, "daily_bonuses");
    const int n = static_cast<int>(list.size());
    if (day < 1) return nullptr;
    if (day <= n) return &list[day - 1];
    if (n <= 10) return nullptr;
    return &list[(day - n - 1) % (n - 10) + 10];
}

// As the game reads the dictionaries: the tournament prize table's first 4096 rows and each
// row's first 16 prizes; a roulette buff's first 64 levels.
constexpr Json::ArrayIndex kMaxPrizeRows = 4096, kMaxPrizesPerRow = 16;
constexpr int kMaxBuffLevels = 64;

// The session end window's three goals: the tournament's simple-condition rows ("type" 1) by
// their score, smallest first, places 0 to 2 going round the rows when there are fewer. The
// goals the score reached give their prizes: boosters (type 0, by booster index), keys (3) and
// real (4), as the game credits them.
void Accounts::CreditSessionPrizes(Json::Value& state, int tournamentId, int score) const {
    std::vector<const Json::Value*> rows;
    const Json::Value& table = Arr(m_dicts, "tournaments_prizes");
    for (Json::ArrayIndex i = 0; i < table.size() && i < kMaxPrizeRows; ++i)
        if (Int(table[i], "tournament_id") == tournamentId && Int(table[i], "type") == 1) rows.push_back(&table[i]);
    if (rows.empty()) return;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Json::Value* a, const Json::Value* b) { return Int(*a, "score") < Int(*b, "score"); });
    Json::Value& cash = state["cash"];
    for (std::size_t place = 0; place < 3; ++place) {
        const Json::Value& row = *rows[place % rows.size()];
        if (score < Int(row, "score")) continue;
        const Json::Value& prizes = Arr(row, "prizes");
        for (Json::ArrayIndex i = 0; i < prizes.size() && i < kMaxPrizesPerRow; ++i) {
            const int data = Int(prizes[i], "data"), value = Int(prizes[i], "val");
            if (value <= 0) continue;
            switch (Int(prizes[i], "type")) {
            case 0:
                if (data >= 0 && data < 6) AddBoosters(state, data + 1, value);
                break;
            case 3: cash["petcoins_game"] = Add(Int(cash, "petcoins_game"), value); break;
            case 4: cash["real_game"] = Add(Int(cash, "real_game"), value); break;
            default: break;
            }
        }
    }
}

// The game lists a buff's levels in the order of the dictionary's rows of that buff ("level"
// 1 or more), whatever their numbers say.
int Accounts::BuffLevelPrice(int dictId, int level) const {
    int n = 0;
    for (const auto& row : Arr(m_dicts, "tournaments_roulette")) {
        if (Int(row, "id") != dictId || Int(row, "level") < 1) continue;
        if (++n > kMaxBuffLevels) break;
        if (n == level) return std::max(0, Int(row, "real"));
    }
    return -1;
}

int Accounts::FillLivesPrice(int lives, int fullPrice) const {
    const long long missing = static_cast<long long>(m_lifeMax) - lives;
    if (missing <= 0 || missing > 1000) return fullPrice;
    // cheapest[k]: the least real of packs that give k lives or more.
    std::vector<long long> cheapest(static_cast<std::size_t>(missing) + 1, LLONG_MAX);
    cheapest[0] = 0;
    for (long long k = 1; k <= missing; ++k)
        for (const auto& p : Arr(Obj(m_dicts, "packages"), "lifes")) {
            const int count = Int(p, "count"), real = Int(p, "real");
            if (count <= 0 || real <= 0) continue;
            const long long before = cheapest[static_cast<std::size_t>(std::max(0LL, k - count))];
            long long& best = cheapest[static_cast<std::size_t>(k)];
            if (before != LLONG_MAX) best = std::min(best, before + real);
        }
    return static_cast<int>(std::min<long long>(fullPrice, cheapest.back()));
}

void Accounts::CompleteObjectTasks(Json::Value& state, int mission, int level) const {
    int object = 0;
    for (const auto& m : m_dicts["missions"])
        if (Int(m, "mission_id") == mission && Int(m, "level") == level) object = Int(m, "object_id");
    if (object == 0) return;
    for (auto& q : state["quest"]) {
        for (const auto& d : m_dicts["quests"]) {
            if (Int(d, "id") != Int(q, "quest_id")) continue;
            for (int t = 1; t <= 3; ++t) {
                const Json::Value& task = Obj(d, ("task_" + std::to_string(t)).c_str());
                if (Str(task, "type") != "oc" || !task["data"].isString()) continue;
                if (std::atoi(task["data"].asString().c_str()) == object) q["complete_task_" + std::to_string(t)] = 1;
            }
        }
    }
}

std::string Accounts::ShopListOf(int buildingType, int dictId) const {
    const Json::Value& shops = m_dicts["shops"];
    for (const char* list : {"productions", "outbuildings", "pets", "hunters", "transports"})
        for (const auto& item : shops[list])
            if (Int(item, "building_type") == buildingType && Int(item, "id") == dictId) return list;
    return {};
}

// An upgrade's start (event 105) is paid as the game pays it. For real ("for_real" 1): the
// level's real. Otherwise all of its stars and petcoins: of each what the account holds, the
// rest in real at the exchange rate (the shortage dialog's one price of what was missing).
void Accounts::PayUpgrade(Json::Value& state, const std::string& list, const Json::Value& data) {
    const Json::Value* price = nullptr;
    for (const auto& shop : Arr(Obj(m_dicts, "shops"), list.c_str()))
        if (Int(shop, "building_type") == Int(data, "building_type") && Int(shop, "id") == Int(data, "dict_id"))
            for (const auto& level : Arr(shop, "levels"))
                if (Int(level, "level") == Int(data, "level")) price = &level;
    if (!price) return;
    if (Int(data, "for_real") == 1) {
        PayResources(state, 0, 0, std::max(0, Int(*price, "real")));
        return;
    }
    PayResources(state, std::max(0, Int(*price, "stars")), std::max(0, Int(*price, "petcoins")), 0);
}

void Accounts::PayResources(Json::Value& state, int stars, int petcoins, long long real) {
    Json::Value& cash = state["cash"];
    const auto spend = [&](const char* game, const char* money, long long amount) {
        const long long fromGame = std::min<long long>(amount, std::max(0, Int(cash, game)));
        cash[game] = Clamp(Int(cash, game) - fromGame);
        cash[money] = std::max(0, Clamp(Int(cash, money) - (amount - fromGame)));
    };
    const long long heldStars = std::max(0, Int(cash, "stars"));
    const long long heldPetcoins =
            std::max(0LL, static_cast<long long>(Int(cash, "petcoins_game")) + Int(cash, "petcoins_money"));
    const long long fromStars = std::min<long long>(stars, heldStars);
    const long long fromPetcoins = std::min<long long>(petcoins, heldPetcoins);
    cash["stars"] = Add(Int(cash, "stars"), -fromStars);
    spend("petcoins_game", "petcoins_money", fromPetcoins);
    real += (stars - fromStars) * m_realPerStar + (petcoins - fromPetcoins) * m_realPerKey;
    if (real <= 0) return;
    spend("real_game", "real_money", real);
    AddAwardProgress(state, kRealSpentAward, Clamp(real));
}

// The real of skipping `seconds` of an upgrade: from the last "times" row whose "from" the
// seconds reach, "real" for each "to" seconds, stepping back a row when below its "from".
int Accounts::SkipTimePrice(long long seconds) const {
    const Json::Value& rows = Arr(m_dicts, "times");
    if (rows.empty() || seconds < 1) return 0;
    long long price = 0;
    int row = static_cast<int>(rows.size()) - 1;
    while (row > 0 && seconds < Int(rows[row], "from")) --row;
    for (int guard = 0; seconds >= 1 && guard < 1000000; ++guard) {
        if (seconds < Int(rows[row], "from")) {
            if (row == 0) break;
            --row;
            continue;
        }
        if (Int(rows[row], "to") <= 0) break;
        seconds -= Int(rows[row], "to");
        price += std::max(0, Int(rows[row], "real"));
    }
    return Clamp(price);
}

// The game keeps an award's progress by its type, under the id of the last "awards" entry of
// that type; no further progress counts once its three levels are taken.
void Accounts::AddAwardProgress(Json::Value& state, int type, int amount) const {
    if (amount == 0) return;
    if (Json::Value* a = AwardOfType(state, type); a && Int(*a, "level") < 3) (*a)["count"] = Add(Int(*a, "count"), amount);
}

Json::Value* Accounts::AwardOfType(Json::Value& state, int type) const {
    int id = 0;
    for (const auto& e : Arr(m_dicts, "awards"))
        if (Int(e, "type") == type && Int(e, "level") >= 1 && Int(e, "level") <= 3) id = Int(e, "id");
    if (id == 0) return nullptr;
    Json::Value& awards = state["awards"];
    if (!awards.isArray()) awards = Json::Value(Json::arrayValue);
    Json::Value* a = FindById(awards, "award_id", id);
    if (!a) {
        Json::Value n;
        n["award_id"] = id;
        n["level"] = 0;
        n["count"] = 0;
        a = &awards.append(n);
    }
    return a;
}

void Accounts::ApplyEvent(Json::Value& state, int cmd, long long created, const Json::Value& data,
                          std::vector<PlayedSession>* ended) {
    Json::Value& cash = state["cash"];
    auto spend = [&](const char* game, const char* money, int amount) {
        const long long fromGame = std::min(amount, Int(cash, game));
        cash[game] = Clamp(Int(cash, game) - fromGame);
        cash[money] = std::max(0, Clamp(Int(cash, money) - (amount - fromGame)));
        // Real spent counts for its award, as the game counts it.
        if (std::strcmp(game, "real_game") == 0) AddAwardProgress(state, kRealSpentAward, amount);
    };
    switch (cmd) {
    // Stickers: 136 added, 137 seen, 138 a collection's award taken, 140 given to a friend.
    case 136:
        for (const auto& e : data["list"]) {
            Json::Value* s = FindById(state["stickers"], "sticker_id", Int(e, "sticker_id"));
            if (!s) {
                if (!Room(state["stickers"])) continue;
                Json::Value n;
                n["sticker_id"] = Int(e, "sticker_id");
                n["count"] = 0;
                s = &state["stickers"].append(n);
            }
            (*s)["count"] = Add(Int(*s, "count"), std::max(0, Int(e, "count")));
            (*s)["changed"] = 1;
        }
        break;
    case 137:
        for (const auto& id : data["list"])
            if (Json::Value* s = id.isInt() ? FindById(state["stickers"], "sticker_id", id.asInt()) : nullptr)
                (*s)["changed"] = 0;
        break;
    case 138: {
        Json::Value* g = FindById(state["stickers_groups"], "group_id", Int(data, "group_id"));
        if (!g) {
            if (!Room(state["stickers_groups"])) break;
            Json::Value n;
            n["group_id"] = Int(data, "group_id");
            g = &state["stickers_groups"].append(n);
        }
        (*g)["flag"] = 1;
        break;
    }
    case 140:
        if (Json::Value* s = FindById(state["stickers"], "sticker_id", Int(data, "sticker_id")))
            (*s)["count"] = std::max(0, Add(Int(*s, "count"), -static_cast<long long>(std::max(0, Int(data, "count")))));
        break;
    case 110: {  // level finished: "level" 0 when lost
        int mission = Int(data, "mission_id"), level = Int(data, "level");
        cash["petcoins_game"] = Add(Int(cash, "petcoins_game"), std::max(0, Int(data, "petcoins")));
        // Boosters ("accelerators", by booster id) and service pets ("animals") used, won or lost.
        for (const char* list : {"accelerators", "animals"})
            for (const auto& used : Arr(data, list))
                for (const auto& item : Arr(Obj(m_dicts, "shops"), list))
                    if (Int(used, "dict_id") != 0 && Int(item, "id") == Int(used, "dict_id")) {
                        UseStock(state, Int(item, "building_type"), Int(item, "id"), Int(used, "count"));
                        break;
                    }
        // Award progress as the game counts it from the level's data: boosters and service pets
        // used, products made, bears (catch id 0) and ferrets (id 1) caught, pets bought, a loss.
        const auto total = [&](const char* list, int id) {
            long long n = 0;
            for (const auto& e : Arr(data, list))
                if (id < 0 || (e.isObject() && e["id"].isInt() && e["id"].asInt() == id)) n += std::max(0, Int(e, "count"));
            return Clamp(n);
        };
        AddAwardProgress(state, kBoostersUsedAward, total("accelerators", -1));
        AddAwardProgress(state, kServicePetsUsedAward, total("animals", -1));
        AddAwardProgress(state, kProductsAward, std::max(0, Int(data, "products")));
        AddAwardProgress(state, kBearsAward, total("catch", 0));
        AddAwardProgress(state, kFerretsAward, total("catch", 1));
        AddAwardProgress(state, kPetsBoughtAward, std::max(0, Int(data, "pets")));
        if (level <= 0) AddAwardProgress(state, kLevelsLostAward, 1);
        if (level <= 0) {
            // A loss from full lives starts their clock.
            if (Int(cash, "life") > 0) {
                if (Int(cash, "life") == m_lifeMax) cash["time_last_life_create"] = Json::Int64(created);
                cash["life"] = Add(Int(cash, "life"), -1);
            }
            state["counts"]["failed_levels_count"] = Add(Int(state["counts"], "failed_levels_count"), 1);
            break;
        }
        state["counts"]["failed_levels_count"] = 0;
        Json::Value* m = FindById(state["missions"], "mission_id", mission);
        if (!m) {
            if (!Room(state["missions"])) break;
            Json::Value n;
            n["mission_id"] = mission;
            n["level"] = 0;
            n["og_complete_l1"] = n["og_complete_l2"] = n["og_complete_l3"] = 0;
            m = &state["missions"].append(n);
        }
        if (level > Int(*m, "level")) {
            cash["stars"] = Add(Int(cash, "stars"), static_cast<long long>(level) - Int(*m, "level"));
            (*m)["level"] = level;
        }
        CompleteObjectTasks(state, mission, level);
        if (level == 1) StartMissionOffers(state, mission, created);
        break;
    }
    case 113: {  // tutorial step reached
        std::string steps = Str(Obj(state, "user"), "tutorial_step");
        std::string step = std::to_string(Int(data, "tutorial_step"));
        std::stringstream ss(steps);
        std::string item;
        unsigned count = 0;
        while (std::getline(ss, item, ','))
            if (item == step || ++count >= Accounts::kMaxListEntries) return;
        state["user"]["tutorial_step"] = steps.empty() ? step : steps + "," + step;
        break;
    }
    case 105:    // shop purchase or upgrade started
        if (const Json::Value* item = StockItem(Int(data, "building_type"), Int(data, "dict_id"))) {
            // A booster or service-pet pack for real ("pack_count" of a pack), or one booster
            // at its "real" ("for_real" 1).
            const int count = Int(data, "pack_count");
            int price = -1, got = 0;
            if (count > 0 && Int(data, "for_real") == 0) {
                for (const auto& p : Arr(*item, "packs"))
                    if (price < 0 && Int(p, "count") == count) price = Int(p, "price");
                got = count;
            } else if (count == 0 && Int(data, "for_real") == 1) {
                price = Int(*item, "real");
                got = 1;
            }
            if (price < 0) break;  // no such pack
            spend("real_game", "real_money", std::max(0, price));
            AddStock(state, Int(data, "building_type"), Int(data, "dict_id"), got);
            break;
        }
        [[fallthrough]];
    case 112: {  // upgrade finished
        std::string list = ShopListOf(Int(data, "building_type"), Int(data, "dict_id"));
        if (list.empty()) break;
        Json::Value& items = state["purchased_items"][list];
        Json::Value* item = FindById(items, "dict_id", Int(data, "dict_id"));
        if (cmd == 112) {
            if (item) (*item)["completed"] = 1;
            break;
        }
        PayUpgrade(state, list, data);
        if (!item) {
            Json::Value n;
            n["dict_id"] = Int(data, "dict_id");
            item = &items.append(n);
        }
        (*item)["level"] = Int(data, "level");
        (*item)["created"] = Json::Int64(created);
        (*item)["completed"] = 0;
        break;
    }
    case 109: {  // upgrade sped up: its start moves back by the time left, so it is complete
        std::string list = ShopListOf(Int(data, "building_type"), Int(data, "dict_id"));
        if (list.empty()) break;
        Json::Value* item = FindById(state["purchased_items"][list], "dict_id", Int(data, "dict_id"));
        if (!item || Int(*item, "completed") != 0) break;
        long long duration = 0;
        for (const auto& shop : m_dicts["shops"][list]) {
            if (Int(shop, "building_type") != Int(data, "building_type") || Int(shop, "id") != Int(data, "dict_id"))
                continue;
            for (const auto& level : shop["levels"])
                if (Int(level, "level") == Int(*item, "level")) duration = std::max(0, Int(level, "create_time"));
        }
        const long long start = (*item)["created"].isInt64() ? (*item)["created"].asInt64() : created;
        // The real of the time left, by the "times" table, as the game priced it.
        const int price = SkipTimePrice(std::clamp<long long>(start + duration - created, 0, INT_MAX));
        if (price > 0) spend("real_game", "real_money", price);
        (*item)["created"] = Json::Int64(std::min(start, created - duration));
        break;
    }
    case 114: spend("real_game", "real_money", std::max(0, Int(data, "real"))); break;
    case 111: {  // lives or keys bought for real: the pack of either list that the id names
        const Json::Value& packages = Obj(m_dicts, "packages");
        const Json::Value* pack = nullptr;
        bool lives = false;
        int named = 0;
        for (const char* list : {"lifes", "petcoins"})
            for (const auto& p : Arr(packages, list))
                if (Int(p, "id") == Int(data, "dict_id")) {
                    pack = &p;
                    lives = std::strcmp(list, "lifes") == 0;
                    ++named;
                }
        // An id that names no pack or more than one cannot say what was bought.
        if (named != 1) {
            std::fprintf(stderr, "game_server: event 111: dict_id %d names %d packs; nothing kept\n",
                         Int(data, "dict_id"), named);
            break;
        }
        const int count = Int(*pack, "count"), life = Int(cash, "life");
        const int real = std::max(0, Int(*pack, "real"));
        spend("real_game", "real_money", lives && count == -1 ? FillLivesPrice(life, real) : real);
        if (lives)  // -1: up to the full stock
            cash["life"] = count == -1 ? std::max(life, m_lifeMax) : std::min(m_lifeMax, Add(life, std::max(0, count)));
        else if (count > 0)
            cash["petcoins_money"] = Add(Int(cash, "petcoins_money"), count);
        break;
    }
    case 123: PayResources(state, 0, std::max(0, Int(data, "keys")), 0); break;  // extra level time
    case 107: {  // quest started
        int id = Int(data, "quest_id");
        if (FindById(state["quest"], "quest_id", id) || !Room(state["quest"])) break;
        Json::Value q;
        q["quest_id"] = id;
        q["show_quest"] = 0;
        q["created"] = Json::Int64(created);
        for (const char* k : {"complete_task_1", "show_task_1", "complete_task_2", "show_task_2",
                              "complete_task_3", "show_task_3"})
            q[k] = 0;
        state["quest"].append(q);
        break;
    }
    case 106: {  // quest completed: it leaves the running list and opens the quests it unlocks
        const int id = Int(data, "quest_id");
        Json::Value kept(Json::arrayValue);
        for (const auto& q : state["quest"])
            if (Int(q, "quest_id") != id) kept.append(q);
        state["quest"] = kept;
        Json::Value unlocked(Json::arrayValue);
        for (const auto& u : Arr(state, "quest_unlock"))
            if (u.isInt() && u.asInt() != id) unlocked.append(u);
        for (const auto& q : Arr(m_dicts, "quests"))
            if (Int(q, "id") == id)
                for (const auto& u : Arr(q, "quest_unlock")) {
                    if (!u.isInt()) continue;  // refused at the start; never read as a number
                    bool known = false;
                    for (const auto& k : unlocked) known = known || k.asInt() == u.asInt();
                    if (!known) unlocked.append(u.asInt());
                }
        state["quest_unlock"] = unlocked;
        break;
    }
    case 118: {  // quest unlocked through a task
        int id = Int(data, "quest_id");
        bool known = false;
        for (const auto& q : Arr(state, "quest_unlock")) known = known || (q.isInt() && q.asInt() == id);
        if (!known && Room(state["quest_unlock"])) state["quest_unlock"].append(id);
        break;
    }
    case 121: {
        if (Json::Value* q = FindById(state["quest"], "quest_id", Int(data, "quest_id"))) (*q)["show_quest"] = 1;
        break;
    }
    case 120: {
        Json::Value* q = FindById(state["quest"], "quest_id", Int(data, "quest_id"));
        int task = Int(data, "task_id");
        if (q && task >= 1 && task <= 3) (*q)["show_task_" + std::to_string(task)] = 1;
        break;
    }
    case 122: {  // a social award taken: its real (the first two "social_awards" in order)
        const int type = Int(data, "type");
        if (type != 0 && type != 1) break;
        const char* flag = type == 1 ? "social_award_like_group" : "social_award_login";
        if (Int(Obj(state, "flags"), flag) != 0) break;
        state["flags"][flag] = 1;
        const Json::Value& awards = Arr(m_dicts, "social_awards");
        if (static_cast<int>(awards.size()) > type)
            cash["real_game"] = Add(Int(cash, "real_game"), std::max(0, Int(awards[type], "real")));
        break;
    }
    case 129:  // the roulette spun again for real
        for (const auto& c : Arr(m_dicts, "constants"))
            if (Str(c, "key") == "tournament_roulette_real") spend("real_game", "real_money", std::max(0, Int(c, "value")));
        break;
    case 124: {  // the daily bonus taken: the day's reward, and the day kept accepted
        int day = 0;
        long long next = 0;
        bool accepted = false;
        RunBonusClock(state, created, day, next, accepted);
        const Json::Value* record = DailyBonus(day);
        if (accepted || !record) break;  // nothing the game could take
        // The days-in-a-row award counts the day whose bonus the window showed, as the game
        // sets it (whatever the award's level).
        if (Json::Value* award = AwardOfType(state, kDaysInARowAward)) (*award)["count"] = day;
        if (created > next) {
            day = Add(day, 1);
            next += 86400;
        }
        Json::Value& bonus = state["daily_bonus"];
        bonus["last_day"] = day;
        bonus["next_day"] = Json::Int64(next);
        bonus["accepted"] = 1;
        const int count = std::max(0, Int(*record, "count"));
        switch (Int(*record, "type")) {
        case 0: cash["real_game"] = Add(Int(cash, "real_game"), count); break;
        case 1: cash["petcoins_game"] = Add(Int(cash, "petcoins_game"), count); break;
        case 2: AddBoosters(state, Int(*record, "data"), count); break;
        default: break;
        }
        break;
    }
    // Tournament roulette: 128 a slot landed or upgraded ("pos" 1..3), 132 the slots emptied.
    case 128: {
        // A spin before a session: from now on the finished tournaments' results are this
        // player's to see.
        state["tournament_entered"] = 1;
        const int pos = Int(data, "pos");
        if (pos < 1 || pos > 3) break;
        const int dictId = Int(data, "dict_id"), level = Int(data, "level");
        Json::Value& slots = state["tournament_roulette"];
        if (!slots.isArray()) slots = Json::Value(Json::arrayValue);
        const Json::Value* held = nullptr;
        for (const auto& e : slots)
            if (Int(e, "pos") == pos) held = &e;
        // A spin lands a buff at level 1 for nothing; an upgrade raises the buff the slot holds
        // by a level and costs that level's real, so a level past 1 was paid from the level the
        // slot held (from 1 for a buff the slot did not hold). A landing sent again (the same
        // buff landed at the same time, the answer lost) leaves the upgraded slot as it is.
        const bool same = held && Int(*held, "dict_id") == dictId;
        if (same && level == 1 && Int64(*held, "landed") == created && Int(*held, "level") > 1) break;
        long long landed = created;
        if (level > 1) {
            for (int paid = same ? std::max(1, Int(*held, "level")) + 1 : 2; paid <= level; ++paid) {
                const int price = BuffLevelPrice(dictId, paid);
                if (price < 0) break;  // no such level
                spend("real_game", "real_money", price);
            }
            if (same) landed = Int64(*held, "landed");
        }
        Json::Value kept(Json::arrayValue);
        for (const auto& e : slots)
            if (Int(e, "pos") != pos) kept.append(e);
        Json::Value slot;
        slot["pos"] = pos;
        slot["dict_id"] = dictId;
        slot["level"] = level;
        slot["landed"] = Json::Int64(landed);
        kept.append(slot);
        slots = kept;
        break;
    }
    case 132: state["tournament_roulette"] = Json::Value(Json::arrayValue); break;
    case 130: {  // a tournament play session's status, at its start and at its end
        // The finished tournament's result follows for whoever reported a session in it.
        Json::Value& sessions = state["tournament_sessions"];
        if (!sessions.isArray()) sessions = Json::Value(Json::arrayValue);
        sessions.append(Json::Int64(created));
        KeepLast(sessions, kMaxSessionsKept);
        // The start reports a session of no length and no score; the end its length and score.
        // A session is named by its tournament, id and start: its end reported again (the
        // answer lost) changes nothing more.
        const int duration = std::max(0, Int(data, "duration")), score = Int(data, "score");
        if (duration == 0 && score == 0) break;
        const int tournament = Int(data, "tournament_id"), session = Int(data, "session_id");
        const long long start = created - duration;
        if (ended) ended->push_back({tournament, session, start});
        Json::Value& plays = state["tournament_plays"];
        if (!plays.isArray()) plays = Json::Value(Json::arrayValue);
        for (const auto& p : plays)
            if (Int(p, "tournament_id") == tournament && Int(p, "session_id") == session && Int64(p, "start") == start)
                return;
        Json::Value play;
        play["tournament_id"] = tournament;
        play["session_id"] = session;
        play["start"] = Json::Int64(start);
        play["score"] = score;
        plays.append(play);
        KeepLast(plays, kMaxSessionsKept);
        // The session end window the game opened: its goals' prizes, and a session played for
        // its award.
        CreditSessionPrizes(state, tournament, score);
        AddAwardProgress(state, kSessionPlayedAward, 1);
        break;
    }
    case 131:  // the wait for the next session skipped for real
        for (const auto& c : Arr(m_dicts, "constants"))
            if (Str(c, "key") == "tournament_start_real")
                spend("real_game", "real_money", std::max(0, Int(c, "value")));
        break;
    case 133:  // a tournament seen: its NEW badge goes, until the next tournament begins
        if (created > Int64(state, "tournament_seen_at")) state["tournament_seen_at"] = Json::Int64(created);
        break;
    case 134: state["flags"]["tournament_promo_show"] = 1; break;  // the promotion seen, once a player
    case 143: {  // a finished tournament's result shown ("best" or "total")
        const int history = Int(data, "tournament_history_id");
        const std::string type = Str(data, "type");
        if (type != "best" && type != "total") break;
        Json::Value& shown = state["tournament_results_shown"];
        if (!shown.isArray()) shown = Json::Value(Json::arrayValue);
        bool known = false;
        for (const auto& e : shown) known = known || (Int(e, "th_id") == history && Str(e, "type") == type);
        if (known || !Room(shown)) break;
        Json::Value entry;
        entry["th_id"] = history;
        entry["type"] = type;
        shown.append(entry);
        break;
    }
    case 126: {
        int id = Int(data, "award_id");
        Json::Value* a = FindById(state["awards"], "award_id", id);
        if (!a) {
            if (!Room(state["awards"])) break;
            Json::Value n;
            n["award_id"] = id;
            n["level"] = 0;
            n["count"] = 0;
            a = &state["awards"].append(n);
        }
        if (Int(*a, "level") >= 3) break;
        const int level = Int(*a, "level") + 1;
        (*a)["level"] = level;
        // The award's real for that level: the game names an award by the id of the last
        // "awards" entry of its type.
        int type = -1;
        for (const auto& e : Arr(m_dicts, "awards")) {
            if (Int(e, "id") == id) type = Int(e, "type");
            else if (type == Int(e, "type")) type = -1;  // a later entry of that type names it
        }
        for (const auto& e : Arr(m_dicts, "awards"))
            if (type >= 0 && Int(e, "type") == type && Int(e, "level") == level)
                cash["real_game"] = Add(Int(cash, "real_game"), std::max(0, Int(e, "real")));
        break;
    }
    default: break;  // accepted, nothing kept
    }
}

}  // namespace game_server
