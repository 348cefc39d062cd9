#include "account_check.h"

#include "src/game/base/jsonread.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/server/accountstate.h"
#include "src/game/server/mailboxmessage.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/shopactions.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace account_check {

namespace {

// Writes a record's fields as lines. Each record is taken apart by a structured binding: a
// field added to it fails this file's build until it is named here too.
class Writer {
public:
    explicit Writer(Dump& out) : m_Out(out) {}

    void Put(const std::string& name, int value) { m_Out.push_back({name, std::to_string(value)}); }
    void Put(const std::string& name, bool value) { m_Out.push_back({name, value ? "1" : "0"}); }
    template <class T, std::size_t N>
    void Put(const std::string& name, const T (&items)[N]) {
        for (std::size_t i = 0; i < N; ++i) Put(name + "[" + std::to_string(i) + "]", items[i]);
    }
    // The tutorial's done steps are a set: the order they were done in is not kept.
    void Put(const std::string& name, const std::vector<int>& steps) {
        std::set<int> done(steps.begin(), steps.end());
        std::string text;
        for (int s : done) text += (text.empty() ? "" : ",") + std::to_string(s);
        m_Out.push_back({name, text});
    }

#define PUT(field) Put(p + #field, field)
    void Put(const std::string& name, const game::Counters& record) {
        const auto& [lives, stars, petcoins, real, last_life_time, current_mission, highest_open_mission, failed_levels,
                     last_profile_time, session_number, real_earned, petcoins_earned] = record;
        const std::string p = name + ".";
        PUT(lives); PUT(stars); PUT(petcoins); PUT(real); PUT(last_life_time); PUT(current_mission);
        PUT(highest_open_mission); PUT(failed_levels); PUT(last_profile_time); PUT(session_number);
        PUT(real_earned); PUT(petcoins_earned);
    }
    void Put(const std::string& name, const game::MissionState::Level& record) {
        const auto& [open, reached, all_goals] = record;
        const std::string p = name + ".";
        PUT(open); PUT(reached); PUT(all_goals);
    }
    void Put(const std::string& name, const game::MissionState& record) {
        const auto& [levels, stars, played] = record;
        const std::string p = name + ".";
        PUT(levels); PUT(stars); PUT(played);
    }
    void Put(const std::string& name, const game::QuestState::Task& record) {
        const auto& [done, shown] = record;
        const std::string p = name + ".";
        PUT(done); PUT(shown);
    }
    void Put(const std::string& name, const game::QuestState& record) {
        const auto& [quest_id, started, changed, not_shown, created, tasks] = record;
        const std::string p = name + ".";
        PUT(quest_id); PUT(started); PUT(changed); PUT(not_shown); PUT(created); PUT(tasks);
    }
    void Put(const std::string& name, const game::ShopState& record) {
        const auto& [level, target_level, start_time, unfinished, finished] = record;
        const std::string p = name + ".";
        PUT(level); PUT(target_level); PUT(start_time); PUT(unfinished); PUT(finished);
    }
    void Put(const std::string& name, const game::StockState& record) {
        const auto& [stock, at_level_start] = record;
        const std::string p = name + ".";
        PUT(stock); PUT(at_level_start);
    }
    void Put(const std::string& name, const game::AwardState& record) {
        const auto& [count, taken] = record;
        const std::string p = name + ".";
        PUT(count); PUT(taken);
    }
    void Put(const std::string& name, const game::DailyBonusState& record) {
        const auto& [day, next_day_time, accepted] = record;
        const std::string p = name + ".";
        PUT(day); PUT(next_day_time); PUT(accepted);
    }
    void Put(const std::string& name, const game::GiftState& record) {
        const auto& [lives, petcoins, started] = record;
        const std::string p = name + ".";
        PUT(lives); PUT(petcoins); PUT(started);
    }
    void Put(const game::AccountState& record) {
        const auto& [counters, missions, building_types, quests, quest_unlocked, productions, outbuildings, pets,
                     transports, hunters, boosters, service_pets, awards, social_awards, daily_bonus, gift,
                     tutorial_steps, tournament_promo_show, star_total] = record;
        const std::string p;
        PUT(counters); PUT(missions); PUT(building_types); PUT(quests); PUT(quest_unlocked); PUT(productions);
        PUT(outbuildings); PUT(pets); PUT(transports); PUT(hunters); PUT(boosters); PUT(service_pets); PUT(awards);
        PUT(social_awards); PUT(daily_bonus); PUT(gift); PUT(tutorial_steps); PUT(tournament_promo_show);
        PUT(star_total);
    }
    void Put(const std::string& name, const game::CNetworkProfile::Slot& record) {
        const auto& [type, level] = record;
        const std::string p = name + ".";
        PUT(type); PUT(level);
    }
#undef PUT

    // The album's counts and marks by sticker and group id, the friends last asked.
    void Put(const game::CStickersAlbum& album) {
        for (const auto& [id, sticker] : album.GetStickers()) {
            if (!sticker) continue;
            const std::string p = "stickers[" + std::to_string(id) + "].";
            Put(p + "count", sticker->count);
            Put(p + "changed", sticker->changed);
        }
        for (const auto& [id, group] : album.GetGroups())
            if (group) Put("sticker_groups[" + std::to_string(id) + "].award_taken", group->awardTaken);
        Put("stickers_promo_shown", album.IsPromoShown());
        for (const auto& [friendId, time] : album.GetLastRequestTimes()) Put("sticker_asked[" + friendId + "]", time);
    }
    // A message by its id: what it is, what it says and who sent it. The sender's shown name is
    // looked up by the mailbox's window, not held.
    void Put(const game::MessageInfo& m) {
        const std::string p = "mailbox[" + std::to_string(m.id) + "].";
        Put(p + "type", m.type);
        Put(p + "content_type", m.contentType);
        Put(p + "data", m.data);
        Put(p + "created", m.created);
        m_Out.push_back({p + "text", m.text});
        m_Out.push_back({p + "sender", m.senderId});
    }
    // The running offers by the key the shop finds them by (kind, and the widget's type where
    // one is given: "offers[1]", "offers[2,4]"; a second of one key "offers[1]#2"): each one's
    // end and pack, and while a discount runs its packs' prices as the shop finds them. The
    // shop's refresh time (adv_show) beside them.
    void Put(const game::CShopActions& offers) {
        std::map<std::string, int> seen;
        bool discount = false;
        for (const game::OfferTimer& t : offers.GetTimers()) {
            const std::string key =
                "offers[" + std::to_string(t.kind) + (t.before_type == -2 ? "" : "," + std::to_string(t.before_type)) + "]";
            const int n = ++seen[key];
            const std::string p = key + (n > 1 ? "#" + std::to_string(n) : "") + ".";
            Put(p + "end", t.end_time);
            Put(p + "pack", t.dict_id);
            discount = discount || t.kind == -1;
        }
        for (int i = 0; discount && i < offers.GetDiscountCount(); ++i) {
            const game::OfferDiscount* d = offers.GetDiscount(i);
            Put("offers[-1].packs[" + std::to_string(d->real_id) + "].real", d->real);
        }
        Put("adv_show", offers.GetUpdateTime());
    }

private:
    Dump& m_Out;
};

// "boosters[3].stock" -> "boosters[].stock": the name an exclusion gives.
std::string WithoutIndexes(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        out += name[i];
        if (name[i] != '[') continue;
        const std::size_t close = name.find(']', i);
        if (close == std::string::npos) break;
        i = close - 1;
    }
    return out;
}

bool Excluded(const std::string& name, Against against, bool levelRunning) {
    const std::string general = WithoutIndexes(name);
    if (levelRunning && (general == "boosters[].stock" || general == "service_pets[].stock")) return true;
    for (const Exclusion& e : Exclusions()) {
        if (!(against == Against::kServer ? e.server : e.restart)) continue;
        const std::string field = e.field;
        if (name == field || general == field || (field.back() == '.' && general.rfind(field, 0) == 0)) return true;
    }
    return false;
}

}  // namespace

const std::vector<Exclusion>& Exclusions() {
    static const std::vector<Exclusion> list = {
        {"counters.current_mission", true, true,
         "the mission the map stands at: a load sets it to the highest open mission (the user state carries none), "
         "a level played sets it to its own mission, so within a session it differs by design"},
        {"counters.last_profile_time", true, true,
         "stamped by the server at every read of the state and by the game at every level's end (the difficulty's "
         "clock): a new login loads the time of its own request"},
        {"counters.session_number", false, true, "the server counts every login: a restart's login is one more"},
        {"boosters[].at_level_start", true, true,
         "the stock at the last level's start, the session's own (a load sets it to the stock)"},
        {"service_pets[].at_level_start", true, true,
         "the stock at the last level's start, the session's own (a load sets it to the stock)"},
        {"quests[].changed", true, true,
         "the quest list's mark of a quest not yet looked at, the session's own (a load clears it)"},
        {"stickers_promo_shown", true, true,
         "the album marks its promotion shown in the game alone when it opens: no event carries the mark, and a load "
         "reads the server's flag again"},
        {"tournament.", true, false,
         "the session reply's flags, places and scores and the results seen (commands 7 and 9), not the user state: "
         "asking for them changes what the server tells next, so they are compared across each restart"},
        // While a level runs, what it used is the game's until the level's result tells the
        // server: "boosters[].stock" and "service_pets[].stock" are left out then (Compare).
    };
    return list;
}

Dump OfGame(game::CNetworkProfile& profile) {
    // What the next tick would do first.
    profile.UpdateTimers();
    Dump out;
    Writer w(out);
    w.Put(profile.GetAccount());
    // The account's copy of the promotion's mark is read at a load only: what the game acts
    // on, and tells the server (event 134), is its tournament record's.
    for (Line& l : out)
        if (l.name == "tournament_promo_show")
            l.value = profile.GetTournamentSession().GetDescription().promo_seen ? "1" : "0";
    for (int i = 0; i < 3; ++i) w.Put("roulette[" + std::to_string(i) + "]", profile.GetSlot(i));
    w.Put(profile.GetShopActions());
    std::vector<const game::MessageInfo*> messages;
    for (const game::MessageInfo& m : profile.GetMessages())
        if (m.id >= 0) messages.push_back(&m);
    std::sort(messages.begin(), messages.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    for (const game::MessageInfo* m : messages) w.Put(*m);
    if (const game::CStickersAlbum* album = game::CStickersAlbum::GetExisting()) w.Put(*album);

    game::CTournamentSessionInfo& t = profile.GetTournamentSession();
    const game::TournamentSessionData& data = t.GetSessionData();
    w.Put("tournament.id", data.tournament_id);
    w.Put("tournament.start_time", data.start_time);
    w.Put("tournament.is_new", static_cast<int>(data.is_new));
    w.Put("tournament.promo_seen", static_cast<int>(t.GetDescription().promo_seen));
    for (const game::TournamentPosition& pos : t.GetSession().positions) {
        const std::string p = "tournament.position[" + std::to_string(pos.type) + "].";
        w.Put(p + "place", pos.position);
        w.Put(p + "score", pos.score);
    }
    for (const game::TournamentResult& r : t.GetResults()) {
        const std::string p = "tournament.result[" + std::to_string(r.history_id) + "].";
        w.Put(p + "best_shown", static_cast<int>(r.best_shown));
        w.Put(p + "total_shown", static_cast<int>(r.total_shown));
    }
    return out;
}

std::string Unquiet() {
    const game::CNetworkProfile* p = game::CNetworkProfile::GetExisting();
    if (!p) return "no profile";
    if (!p->HasUserId()) return "not signed in";
    if (!p->IsProfileLoaded() || p->GetFlag(game::CNetworkProfile::FlagProfile)) return "the account not loaded";
    if (p->HasError()) return "an error kept";
    if (p->HasPendingEvents()) return "events not sent";
    if (p->HasPendingRequests() || p->IsRequestInFlight()) return "requests going";
    return "";
}

bool TournamentRuns(const Json::Value& schedule, long long now, int time, int delay) {
    if (!schedule.isObject() || !schedule["start"].isInt64()) return true;
    long long start = schedule["start"].asInt64();
    const long long period = time > 0 ? static_cast<long long>(time) + std::max(0, delay) : 0;
    if (period > 0 && now >= start + period) start += (now - start) / period * period;
    return now >= start && (time <= 0 || now <= start + time);
}

Dump OfStored(game::CNetworkProfile& profile, const Json::Value& account, int now, bool tournamentRuns) {
    Json::Value state = account.isObject() ? account["state"] : Json::Value();
    if (!state.isObject()) state = Json::Value(Json::objectValue);
    if (!tournamentRuns) state["flags"]["tournament_promo_show"] = 1;

    auto fresh = std::make_unique<game::AccountState>();
    fresh->Parse(state, profile.GetDictionaries());
    // The ticks of a session run the clocks many times: here until they stand (one call gives
    // at most a life and a day).
    Dump before, after;
    for (int tick = 0; tick < 64; ++tick) {
        before.clear();
        Writer(before).Put(*fresh);
        profile.RunAccountClocks(*fresh, now, nullptr);
        after.clear();
        Writer(after).Put(*fresh);
        const bool same = std::equal(before.begin(), before.end(), after.begin(), after.end(),
                                     [](const Line& a, const Line& b) { return a.value == b.value; });
        if (same) break;
    }
    Dump out = std::move(after);
    Writer w(out);
    const std::vector<game::CNetworkProfile::Slot> slots =
        profile.ReadSlots(state["tournament_roulette"], std::vector<game::CNetworkProfile::Slot>(3));
    for (int i = 0; i < 3; ++i) w.Put("roulette[" + std::to_string(i) + "]", slots[static_cast<std::size_t>(i)]);
    // The offers and the refresh time as the user state's reader takes them.
    game::CShopActions offers(&profile);
    if (state["actions"].isArray()) offers.ParseActions(state["actions"]);
    offers.SetUpdateTime(game::json::Int(state["flags"], "adv_show"));
    w.Put(offers);
    std::map<int, game::MessageInfo> messages;
    if (account.isObject() && account["messages"].isArray())
        for (const Json::Value& m : account["messages"]) {
            const game::MessageInfo read = game::ReadMailboxMessage(m);
            if (read.id >= 0) messages.emplace(read.id, read);
        }
    for (const auto& [id, m] : messages) w.Put(m);
    if (game::CStickersAlbum::GetExisting()) {
        // A new album on the shipped catalogue, as a new start makes it, reading the state.
        game::CStickersAlbum album;
        album.Load(L"project/stickers.xml");
        album.LoadUserState(state);
        w.Put(album);
    }
    return out;
}

namespace {

bool IsStepSet(const std::string& name) {
    static const std::string kSuffix = "tutorial_steps";
    return name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Whether every item of the comma-separated `part` is one of `whole`'s.
bool Contains(const std::string& whole, const std::string& part) {
    auto items = [](const std::string& text) {
        std::set<std::string> out;
        std::stringstream ss(text);
        for (std::string item; std::getline(ss, item, ',');)
            if (!item.empty()) out.insert(item);
        return out;
    };
    const std::set<std::string> all = items(whole);
    for (const std::string& item : items(part))
        if (!all.count(item)) return false;
    return true;
}

}  // namespace

std::vector<Difference> Compare(const Dump& first, const Dump& second, Against against, bool levelRunning) {
    std::map<std::string, std::string> other;
    for (const Line& l : second) other.emplace(l.name, l.value);
    std::vector<Difference> out;
    std::set<std::string> seen;
    for (const Line& l : first) {
        seen.insert(l.name);
        if (Excluded(l.name, against, levelRunning)) continue;
        const auto it = other.find(l.name);
        const std::string value = it == other.end() ? "(none)" : it->second;
        if (value == l.value) continue;
        // A restarted game may complete tutorial steps at its load that the session before never
        // showed (the map completes the powder house's steps when a production house is owned);
        // what it must never do is lose one. The server comparison still holds every step.
        if (against == Against::kRestart && IsStepSet(l.name) && it != other.end() && Contains(value, l.value)) continue;
        out.push_back({l.name, l.value, value});
    }
    for (const Line& l : second)
        if (!seen.count(l.name) && !Excluded(l.name, against, levelRunning)) out.push_back({l.name, "(none)", l.value});
    return out;
}

std::string Describe(const Difference& d, const char* firstName, const char* secondName) {
    return d.field + ": " + firstName + " " + d.first + ", " + secondName + " " + d.second;
}

}  // namespace account_check
