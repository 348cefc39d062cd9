/*
 * Builds the client's picture of a timed tournament from server replies and answers queries from
 * it. The prize table has to be filled before a session reply is parsed, because that parse picks
 * rows from it and then loads the texts for the tournament it names. Play runs from StartPlay to
 * EndPlay, and both report the session as an event through the profile. Results form a queue
 * ordered by history id: the front one is marked as shown and paid out, then removed by
 * UpdateResults, which also asks for new ones.
 */
#include "src/game/server/tournamentsession.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/decimaltext.h"
#include "src/game/base/jsonread.h"
#include "src/game/base/listlimit.h"
#include "src/game/base/readfile.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/stickergrants.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace game {

namespace {

// Shared by all records and empty until SetLevelScoreSource is called. EndPlay tests it first,
// since calling an empty std::function throws.
std::function<std::optional<int>()> g_levelScore;

constexpr std::size_t kMaxDescriptionBytes = 1 << 20;  // the file is outside input
constexpr int kResultsInterval = 180;                   // seconds between base commands 9
// Must match the five maps that TournamentDescription starts with: GetPrizeInfo checks only
// against this number before it indexes, even when no file has been loaded.
constexpr int kPrizeTypes = 5;
// Lists from replies stop far above real use.
constexpr std::size_t kMaxResults = 64, kMaxPrizeRows = 4096, kMaxPrizesPerRow = 16;
const char kStatusFailed[] = "Sending of tournament session status failed.";

// Looked up anew on each call and never kept, so callers test the pointer before they use it.
CNetworkProfile* Profile() { return CNetworkProfile::GetExisting(); }

int Attr(const mwk::core::CSettingsGroup& e, const char* key) { return ReadDecimal(e.GetValue(key).c_str()); }

TournamentPrizeInfo ReadPrizeInfo(const mwk::core::CSettingsGroup& e) {
    TournamentPrizeInfo info;
    // Ids in the file count from 1 and the index from 0: id "3" gives index 2. The maps are still
    // keyed by the id text "3".
    info.index = Attr(e, "id") - 1;
    info.image = e.GetValue("image");
    info.text = Attr(e, "text");
    return info;
}

// The session's "session_id" is a decimal text; a number is taken as it is.
int SessionId(const Json::Value& v) {
    if (v.isString()) return ReadDecimal(v.asCString());
    // A number that does not fit an int fails isInt and gives 0, as does a missing value.
    return v.isInt() ? v.asInt() : 0;
}

// Callers add times as long long and narrow them here, so a start of 2147483647 plus 10 stays at
// 2147483647 instead of wrapping to a negative time.
int Clamp(long long v) {
    return static_cast<int>(std::clamp(v, static_cast<long long>(INT32_MIN), static_cast<long long>(INT32_MAX)));
}

}  // namespace

void CTournamentSessionInfo::SetLevelScoreSource(std::function<std::optional<int>()> source) {
    g_levelScore = std::move(source);
}

void CTournamentSessionInfo::ParsePrizes(const Json::Value& list) {
    if (!list.isArray()) return;
    ListLimit rows("tournament prize rows", kMaxPrizeRows), prizes("prizes of a row", kMaxPrizesPerRow);
    std::size_t total = 0;
    // The row limit covers the whole table, so the count starts from the rows that earlier calls
    // left for every tournament, not from this list alone.
    for (const auto& [id, kept] : m_Prizes) total += kept.size();
    for (const Json::Value& e : list) {
        if (!rows.Room(total)) continue;
        ++total;
        TournamentPrizeRow row;
        row.tournament_id = json::Int(e, "tournament_id");
        row.index = json::Int(e, "id") - 1;
        row.kind = json::Int(e, "type") - 1;
        row.score = json::Int(e, "score");
        row.position_from = json::Int(e, "position_from");
        row.position_to = json::Int(e, "position_to");
        for (const Json::Value& p : json::Array(e, "prizes"))
            if (prizes.Room(row.prizes.size()))
                row.prizes.push_back({json::Int(p, "type"), json::Int(p, "data"), json::Int(p, "val")});
        // The row's id is still readable as the key here: std::move is only a cast, and the
        // contents leave the row inside push_back.
        m_Prizes[row.tournament_id].push_back(std::move(row));
    }
}

void CTournamentSessionInfo::ClearPrizes() { m_Prizes.clear(); }

// Leaves m_HasReply alone, so the caller must set it to match: RequestSession puts it to 0 and
// ParseSessionReply to 1.
void CTournamentSessionInfo::ResetSession() {
    m_Data = TournamentSessionData();
    m_Session = TournamentSession();
}

// Keeps m_LastResultsRequest, so the interval between result requests runs on across a reset.
void CTournamentSessionInfo::Reset() {
    ResetSession();
    m_Description = TournamentDescription();
    m_Results.clear();
    m_Prizes.clear();
    m_HasReply = 0;
}

void CTournamentSessionInfo::ParseSessionReply(const Json::Value& reply) {
    // A reply without this member is not about the session, and the record stays as it was.
    if (!reply.isObject() || !reply.isMember("have_tournament")) return;
    // A reply stands for the whole session: nothing of an earlier one outlives it.
    ResetSession();
    // Set before the test below, so a reply that names no tournament counts as received too. Start
    // and duration are then both 0, and IsRunning is false for any server time above 0.
    m_HasReply = 1;
    if (json::Int(reply, "have_tournament") == 0) return;

    m_Data.tournament_id = json::Int(reply, "tournament_id");
    m_Data.start_time = json::Int(reply, "start_time");
    // The lengths and the price come from the profile's constants, not from the reply. Without a
    // profile they stay 0.
    if (const CNetworkProfile* profile = Profile()) {
        const DictConstants& c = profile->GetConstants();
        m_Data.duration = c.tournament_time;
        m_Data.replay_delay = c.tournament_delay;
        m_Data.start_delay = c.tournament_start_delay;
        m_Data.replay_price = c.tournament_start_real;
    }
    m_Data.is_new = json::Int(reply, "tournament_is_new") != 0 ? 1 : 0;
    m_Session.tournament_id = m_Data.tournament_id;

    // Without a session object start and end both stay 0, which IsReplayWaiting and
    // GetReplayTimeLeft read as no session played.
    if (reply["session"].isObject()) {
        const Json::Value& s = reply["session"];
        m_Session.session_id = SessionId(s["session_id"]);
        m_Session.start = json::Int(s, "created");
        // Created 1000 with duration 90 ends at 1090. A session reported with duration 0 ends at
        // its own start, so IsPlaying is false for it after the reply.
        m_Session.end = Clamp(static_cast<long long>(m_Session.start) + json::Int(s, "duration"));
    }
    // There are three entries even when the reply sends fewer, so the 0-based type can index them
    // directly. If a type comes twice, the later entry wins.
    m_Session.positions.assign(3, TournamentPosition());
    for (const Json::Value& p : json::Array(reply, "positions")) {
        const int type = json::Int(p, "type") - 1;
        if (type < 0 || type > 2) continue;
        m_Session.positions[type] = {type, json::Int(p, "position"),
                                     json::Int(p, "score")};
    }
    // Kind 1, place 2 lands at index 5. The picks are made once, here: prize rows parsed later do
    // not change them, and a kind without rows gets picks of kind -1.
    for (int kind = 0; kind < 3; ++kind)
        for (int place = 0; place < 3; ++place)
            m_Data.picks[kind * 3 + place] = PickPrizeRow(m_Session.tournament_id, kind, place);
    // Comes last because it needs m_HasReply and the tournament id set above.
    LoadDescription();
}

bool CTournamentSessionInfo::IsRunning() const {
    const CNetworkProfile* profile = Profile();
    if (!profile || !m_HasReply) return false;
    const long long now = profile->GetServerTime();
    // Both ends count as running: start 1000 with duration 600 covers 1000 to 1600 inclusive.
    return m_Data.start_time <= now && now <= static_cast<long long>(m_Data.start_time) + m_Data.duration;
}

int CTournamentSessionInfo::GetTimeLeft() const {
    const CNetworkProfile* profile = Profile();
    if (!profile) return 0;
    // With start 1000, duration 600 and the server at 1450, 150 seconds are left. Before the start
    // the result is larger than the duration, as the wait is included.
    return Clamp(std::max(0LL, static_cast<long long>(m_Data.start_time) + m_Data.duration - profile->GetServerTime()));
}

int CTournamentSessionInfo::GetNextRequestTime() const {
    if (!IsRunning()) return 0;
    // This is a point in server time, not a delay: start 1000 and duration 600 give 1605, five
    // seconds after the last moment IsRunning accepts.
    return Clamp(static_cast<long long>(m_Data.start_time) + m_Data.duration + 5);
}

bool CTournamentSessionInfo::IsReplayWaiting() const {
    const CNetworkProfile* profile = Profile();
    if (!profile) return true;
    if (m_Session.end == 0 && m_Session.start == 0) return false;
    // The wait counts from the end of the session, or from its start while it is still being
    // played. An end of 1090 with a start_delay of 300 means waiting up to 1389 and free at 1390.
    const long long from = m_Session.end != 0 ? m_Session.end : m_Session.start;
    return from + m_Data.start_delay - profile->GetServerTime() > 0;
}

int CTournamentSessionInfo::GetReplayTimeLeft() const {
    const CNetworkProfile* profile = Profile();
    if (!profile || (m_Session.end == 0 && m_Session.start == 0)) return 0;
    const long long from = m_Session.end != 0 ? m_Session.end : m_Session.start;
    // Uses the same base time as IsReplayWaiting, so this reaches 0 in the very second that one
    // turns false. Keep the two in step.
    return Clamp(std::max(0LL, from + m_Data.start_delay - profile->GetServerTime()));
}

bool CTournamentSessionInfo::RequestSession() {
    CNetworkProfile* profile = Profile();
    if (!profile) return false;
    // The old session goes before the send, and stays gone even if the command is not queued.
    // Until ParseSessionReply takes an answer, IsRunning is false.
    ResetSession();
    m_HasReply = 0;
    return profile->SendBaseCommand(7, ("\"user_id\":" + std::to_string(profile->GetUserId())).c_str(), 0);
}

bool CTournamentSessionInfo::RequestTournamentResults() {
    CNetworkProfile* profile = Profile();
    if (!profile) return false;
    // Drops results not yet shown as well, which is why UpdateResults does not call this while the
    // front one is pending.
    m_Results.clear();
    return profile->SendBaseCommand(9, ("\"user_id\":" + std::to_string(profile->GetUserId())).c_str(), 0);
}

// Builds the members of a JSON object without the outer braces. The duration is end minus start
// (1000 to 1090 sends 90), so the caller must give a session whose end is set. The session_id goes
// out as quoted text, the form SessionId reads back.
bool CTournamentSessionInfo::SendTournamentSessionStatus(const TournamentSession& session) {
    CNetworkProfile* profile = Profile();
    if (!profile) return false;
    const std::string text = "\"tournament_id\":" + std::to_string(session.tournament_id) + ",\"session_id\":\"" +
                             std::to_string(session.session_id) + "\",\"duration\":" +
                             std::to_string(Clamp(static_cast<long long>(session.end) - session.start)) +
                             ",\"score\":" + std::to_string(session.score);
    DebugTrace("CTournamentSessionInfo::SendTournamentSessionStatus", text.c_str());
    return profile->SendEvent(130, profile->GetServerTime(), text);
}

bool CTournamentSessionInfo::SendReplay() {
    CNetworkProfile* profile = Profile();
    return profile && profile->SendEvent(131, profile->GetServerTime(), "");
}

bool CTournamentSessionInfo::MarkTournamentSeen() {
    CNetworkProfile* profile = Profile();
    if (!profile) return false;
    const bool queued = profile->SendEvent(133, profile->GetServerTime(), "");
    // Cleared whether or not the event was queued; only the return value tells the caller of a
    // failure.
    m_Data.is_new = 0;
    return queued;
}

bool CTournamentSessionInfo::MarkPromoSeen() {
    CNetworkProfile* profile = Profile();
    if (!profile) return false;
    const bool queued = profile->SendEvent(134, profile->GetServerTime(), "");
    // Both flags change even if the event was not queued.
    m_Description.promo_seen = m_Description.button_hint = 1;
    return queued;
}

bool CTournamentSessionInfo::SendResultShown(int historyId, const char* type) {
    CNetworkProfile* profile = Profile();
    if (!profile) return false;
    // The type is put between the quotes as it stands, so it must be a plain word such as "best"
    // or "total", and not null.
    return profile->SendEvent(143, profile->GetServerTime(),
                              "\"tournament_history_id\":" + std::to_string(historyId) + ",\"type\":\"" + type + "\"");
}

void CTournamentSessionInfo::StartPlay() {
    CNetworkProfile* profile = Profile();
    if (!profile) return;
    // The client counts on from the last id the server gave: after session 41 this one is 42.
    ++m_Session.session_id;
    m_Session.start = profile->GetServerTime();
    m_Session.end = 0;  // playing until EndPlay
    m_Session.score = 0;
    // The server hears of the start as a session of no length so far.
    TournamentSession started = m_Session;
    // Only the copy gets an end. Setting it in m_Session would make IsPlaying false as soon as
    // play began.
    started.end = started.start;
    if (!SendTournamentSessionStatus(started)) DebugTrace("CTournamentSessionInfo::StartPlay", kStatusFailed);
}

// Expects a StartPlay before it, since the reported duration is measured from m_Session.start. It
// does not check IsPlaying, so call it once per session.
void CTournamentSessionInfo::EndPlay() {
    CNetworkProfile* profile = Profile();
    const std::optional<int> score = g_levelScore ? g_levelScore() : std::nullopt;
    // Without a level score nothing is sent or changed, and the session still counts as being
    // played.
    if (!profile || !score) return;
    m_Session.end = profile->GetServerTime();
    m_Session.score = *score;
    if (!SendTournamentSessionStatus(m_Session)) DebugTrace("CTournamentSessionInfo::EndPlay", kStatusFailed);
    profile->ResetSlots(true);
}

bool CTournamentSessionInfo::PayReplay() {
    CNetworkProfile* profile = Profile();
    if (!profile) return false;
    const int price = m_Data.replay_price;
    // A balance equal to the price is enough. The replay event is queued before the money is
    // taken, so a failed send costs the player nothing.
    if (profile->GetCounters().real < price || !SendReplay()) return false;
    profile->SpendReal(price, "replay", "Tournament");
    return true;
}

// Sections missing from the file are treated in two ways: the tournament's descriptions and the
// condition values keep what was loaded before, while conditions and both prize maps are emptied
// first. The promo flags are not touched.
void CTournamentSessionInfo::LoadDescription() {
    if (!m_HasReply) return;
    mwk::core::CSettingsGroup document;
    // On a failed read the method leaves before any change, so the earlier texts stay.
    if (!LoadSmallXmlGameFile(document, L"project/tournament_session.xml", kMaxDescriptionBytes)) return;
    const mwk::core::CSettingsGroupPtr root = document.FindChild("tournament_session");
    const mwk::core::CSettingsGroupPtr data = root ? root->FindChild("session_data") : mwk::core::CSettingsGroupPtr();
    if (!data) return;

    if (const mwk::core::CSettingsGroupPtr list = data->FindChild("tournaments")) {
        // The loop does not stop at a match, so the last entry with this tournament id is used.
        mwk::core::CSettingsGroupPtr chosen;
        for (const mwk::core::CSettingsGroupPtr& t : list->GetChildren())
            if (Attr(*t, "tournament_id") == m_Data.tournament_id) chosen = t;
        if (chosen) {
            m_Description.tournament_id = m_Data.tournament_id;
            m_Description.descriptions.clear();
            if (const mwk::core::CSettingsGroupPtr texts = chosen->FindChild("descriptions"))
                for (const mwk::core::CSettingsGroupPtr& d : texts->GetChildren())
                    m_Description.descriptions.push_back(d->GetValue("text"));
        }
    }

    m_Description.conditions.assign(3, std::string());
    if (const mwk::core::CSettingsGroupPtr conditions = data->FindChild("conditions")) {
        // The order of the names sets the index and must follow the condition kinds: 0 simple, 1
        // best, 2 total.
        const char* const names[] = {"simple", "best", "total"};
        for (int i = 0; i < 3; ++i)
            if (const mwk::core::CSettingsGroupPtr c = conditions->FindChild(names[i]))
                m_Description.conditions[i] = c->GetValue("text");
    }

    if (const mwk::core::CSettingsGroupPtr values = data->FindChild("conditions2")) {
        m_Description.condition_values.clear();
        for (const mwk::core::CSettingsGroupPtr& v : values->GetChildren())
            m_Description.condition_values.push_back(Attr(*v, "text"));
    }

    m_Description.prizes.clear();
    if (const mwk::core::CSettingsGroupPtr prizes = data->FindChild("prizes"))
        for (const mwk::core::CSettingsGroupPtr& p : prizes->GetChildren())
            m_Description.prizes.insert_or_assign(p->GetValue("id"), ReadPrizeInfo(*p));

    // Rebuilt at full size even when the section is missing, because GetPrizeInfo indexes it
    // without asking its size.
    m_Description.prizes_by_type.assign(kPrizeTypes, {});
    if (const mwk::core::CSettingsGroupPtr byType = data->FindChild("prizes_by_types")) {
        const int children = static_cast<int>(byType->GetChildren().size());
        for (const mwk::core::CSettingsGroupPtr& t : byType->GetChildren()) {
            // The type id counts from 0 here, unlike prize ids. It must also be below the number
            // of groups: with three groups, ids 0 to 2 are read and an id of 3 is passed over.
            const int type = Attr(*t, "id");
            if (type < 0 || type >= kPrizeTypes || type >= children) continue;
            for (const mwk::core::CSettingsGroupPtr& p : t->GetChildren())
                m_Description.prizes_by_type[type].insert_or_assign(p->GetValue("id"), ReadPrizeInfo(*p));
        }
    }
}

// The pointer leads into m_Description, so do not keep it across LoadDescription,
// ParseSessionReply or Reset.
const TournamentPrizeInfo* CTournamentSessionInfo::GetPrizeInfo(int type, int id) const {
    if (type < 0 || type >= kPrizeTypes) return nullptr;
    const auto& map = m_Description.prizes_by_type[type];
    // Keys are compared as text: id 7 finds "7" but not "07".
    auto it = map.find(std::to_string(id));
    return it == map.end() ? nullptr : &it->second;
}

// Returns copies in the order the rows arrived, so PickPrizeRow can sort them without disturbing
// the table.
std::vector<TournamentPrizeRow> CTournamentSessionInfo::GetPrizeRows(int tournamentId, int kind) const {
    std::vector<TournamentPrizeRow> rows;
    auto it = m_Prizes.find(tournamentId);
    if (it == m_Prizes.end()) return rows;
    for (const TournamentPrizeRow& row : it->second)
        if (row.kind == kind) rows.push_back(row);
    return rows;
}

// Sorts the rows of one kind and takes the one at the given place. For kinds other than 0 a higher
// position_from sorts first: rows starting at 1, 4 and 11 become 11, 4, 1, so place 0 is the row
// from 11 and place 2 the row from 1. Equal rows keep their arrival order.
TournamentPrizePick CTournamentSessionInfo::PickPrizeRow(int tournamentId, int kind, int place) const {
    std::vector<TournamentPrizeRow> rows = GetPrizeRows(tournamentId, kind);
    if (rows.empty()) return {};
    // Place 0 is the smallest prize of every kind, place 2 the top one.
    if (kind == 0)
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.score < b.score; });
    else
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.position_from > b.position_from; });
    const int n = static_cast<int>(rows.size());
    // Wraps a place outside the list, negative ones too: with two rows place 2 gives row 0 and
    // place -1 gives row 1. The list is not empty here, so n is never 0.
    const TournamentPrizeRow& row = rows[((place % n) + n) % n];
    // Hands out the row's own index, not its sorted place; GetPrizeRow finds the row again by that
    // index.
    return {row.tournament_id, row.index, kind};
}

TournamentPrizeRow CTournamentSessionInfo::GetPrizeRow(int tournamentId, int kind, int rowIndex) const {
    for (const TournamentPrizeRow& row : GetPrizeRows(tournamentId, kind))
        if (row.index == rowIndex) return row;
    return {};
}

void CTournamentSessionInfo::ParseResultsReply(const Json::Value& reply) {
    m_Results.clear();
    ListLimit room("tournament results", kMaxResults);
    for (const Json::Value& e : json::Array(reply, "tournaments")) {
        if (json::Int(e, "have_result") == 0) continue;
        const Json::Value& positions = e["positions"];
        if (positions.isNull()) continue;  // a result without places shows nothing
        TournamentResult r;
        r.tournament_id = json::Int(e, "tournament_id");
        r.history_id = json::Int(e, "th_id");
        r.best_shown = json::Int(e, "show_result_best") != 0 ? 1 : 0;
        r.total_shown = json::Int(e, "show_result_total") != 0 ? 1 : 0;
        // Two places are shown: the best (type 1) and the total (type 2); others are not read.
        if (positions.isArray()) {
            // Sized by what was sent, up to two: one entry leaves room for type 1 alone, two or
            // more for types 1 and 2. The type check below relies on this size.
            r.positions.resize(std::min<std::size_t>(positions.size(), 2));
            for (const Json::Value& p : positions) {
                const int type = json::Int(p, "type");
                if (type < 1 || type > static_cast<int>(r.positions.size())) continue;
                r.positions[type - 1] = {type, json::Int(p, "position")};
            }
        }
        // A result that cannot be shown would hold back every later one: without places it
        // is dropped, and with the best place alone its total counts as shown.
        if (r.positions.empty()) {
            mwk::core::CLog::Instance()->LogMessage("network", 2, "tournament result %i has no places: dropped",
                                                    r.history_id);
            continue;
        }
        if (r.positions.size() < 2 && r.total_shown == 0) {
            mwk::core::CLog::Instance()->LogMessage("network", 2, "tournament result %i has no total place",
                                                    r.history_id);
            r.total_shown = 1;
        }
        if (room.Room(m_Results.size())) m_Results.push_back(std::move(r));
    }
    // The front is the only result offered, so the lowest history id has to come first.
    std::stable_sort(m_Results.begin(), m_Results.end(),
                     [](const auto& a, const auto& b) { return a.history_id < b.history_id; });
}

void CTournamentSessionInfo::UpdateResults() {
    // At most one finished result leaves per call, and the next one moves to the front.
    if (!m_Results.empty() && m_Results.front().best_shown == 1 && m_Results.front().total_shown == 1)
        m_Results.erase(m_Results.begin());
    CNetworkProfile* profile = Profile();
    if (!profile) return;
    const int now = profile->GetServerTime();
    // With the last request at 820, a call at 999 returns and a call at 1000 goes on.
    if (static_cast<long long>(now) - m_LastResultsRequest < kResultsInterval) return;
    // Stamped before the checks below, so a pending result or a profile not yet loaded also uses
    // up the interval, and the next try comes 180 seconds later.
    m_LastResultsRequest = now;
    // A request would empty the list and lose a result the player has not fully seen.
    if (!m_Results.empty() && (m_Results.front().best_shown == 0 || m_Results.front().total_shown == 0)) return;
    if (profile->HasUserId() && profile->IsProfileLoaded()) RequestTournamentResults();
}

bool CTournamentSessionInfo::IsBestResultPending() const {
    return !m_Results.empty() && m_Results.front().best_shown == 0;
}

bool CTournamentSessionInfo::IsTotalResultPending() const {
    return !m_Results.empty() && m_Results.front().total_shown == 0;
}

bool CTournamentSessionInfo::MarkShown(bool best) {
    if (m_Results.empty() || m_Results.front().tournament_id == 0) return false;
    TournamentResult& first = m_Results.front();
    // The flag is set only once the event is queued. After a failure the result stays pending and
    // can be marked again.
    if (!SendResultShown(first.history_id, best ? "best" : "total")) return false;
    (best ? first.best_shown : first.total_shown) = 1;
    return true;
}

bool CTournamentSessionInfo::MarkBestShown() { return MarkShown(true); }

bool CTournamentSessionInfo::MarkTotalShown() { return MarkShown(false); }

TournamentResult CTournamentSessionInfo::FindResult(int tournamentId) const {
    TournamentResult found;
    for (const TournamentResult& r : m_Results)
        if (r.tournament_id == tournamentId) found = r;
    return found;
}

TournamentResult CTournamentSessionInfo::FindResultByHistoryId(int historyId) const {
    TournamentResult found;
    for (const TournamentResult& r : m_Results)
        if (r.history_id == historyId) found = r;
    return found;
}

// Only the tournament id is taken from entry; the position comes from the stored result with that
// id. On false, row is left as it was.
bool CTournamentSessionInfo::FindWonPrizeRow(const TournamentResult& entry, int kind, TournamentPrizeRow& row) const {
    if (kind != 1 && kind != 2) return false;
    const TournamentResult listed = FindResult(entry.tournament_id);
    if (static_cast<int>(listed.positions.size()) < kind) return false;
    // The stored position counts from 0 and the row ranges from 1: position 3 becomes 4 and
    // matches a row from 4 to 10, both ends included.
    const long long position = static_cast<long long>(listed.positions[kind - 1].position) + 1;
    for (int place = 0; place < 3; ++place) {
        const TournamentPrizePick pick = PickPrizeRow(entry.tournament_id, kind, place);
        // Kind -1 means the table has no rows of this kind for the tournament, so trying further
        // places is pointless.
        if (pick.kind < 0) return false;
        TournamentPrizeRow candidate = GetPrizeRow(entry.tournament_id, kind, pick.row);
        if (candidate.kind >= 0 && candidate.position_from <= position && position <= candidate.position_to) {
            row = std::move(candidate);
            return true;
        }
    }
    return false;
}

// Works on the front result, so it must run before UpdateResults removes that entry, which happens
// once both marks are set. It checks neither mark, and each call grants again.
void CTournamentSessionInfo::CollectPrizes(int kind) {
    if (m_Results.empty()) return;
    std::vector<std::string>& won = kind == 1 ? m_Results.front().best_stickers : m_Results.front().total_stickers;
    // Cleared before the search, so the list is empty when no row was won.
    won.clear();
    TournamentPrizeRow row;
    if (!FindWonPrizeRow(m_Results.front(), kind, row)) return;
    CNetworkProfile* profile = Profile();
    for (const TournamentPrizeItem& item : row.prizes) {
        if (item.type == 1) {
            // Award numbers in the data count from 1: data 5 moves award 4.
            if (profile) profile->AddAwardProgress(item.data - 1, item.value);
        } else if (item.type == 2) {
            IStickerGrants* grants = GetStickerGrants();
            if (!grants) continue;
            const std::vector<std::string> given = grants->GiveRandomStickers(item.data, item.value);
            // Appended, so several sticker items in one row end up in a single list.
            won.insert(won.end(), given.begin(), given.end());
        }
    }
}

}  // namespace game
