/*
 * Runs the game's exchange with its server. Start-up asks for the server list, then for the time
 * and the dictionaries; after that, numbered commands wait in a queue and go out signed, one at a
 * time, on the client's session 0. Update turns flags into queued commands and sends the head of
 * the queue. HandleReply keeps a request that got no usable answer, or removes it and lets
 * DispatchParsed apply the reply and change the flags that steer the next Update. m_InFlight
 * points into the queue, so an entry's address must stay valid while others are added.
 */
#include "src/game/server/networkprofile.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/jsonread.h"
#include "src/game/server/externalstrings.h"
#include "src/game/server/stickerstate.h"
#include "src/game/store/platformservices.h"
#include "src/game/store/socialprofile.h"

#include "engine/core/format.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "netlib/network_data.h"

#include <algorithm>
#include <json/json.h>
#include <win32/process.h>  // GetCurrentProcessId: batch ids of two games apart
#include <win32/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

namespace game {

namespace {

CNetworkProfile* g_profile = nullptr;
// Both sources belong to the process, not to a profile, so they survive Release and serve the next
// profile too.
std::function<long long()> g_localTime;
std::function<CNetworkProfile::RunningLevel()> g_runningLevel;

const char kPlatform[] = "pc_ad";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte stack buffer first and measures the full length as it does so. A text of
// 511 characters still fits; one of 600 gets a string of 601 bytes, with room for the terminating
// zero, which is then cut back to 600. The first pass works on a copy of the arguments because a
// va_list cannot be read twice. A formatting error gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string out;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

bool ParseObject(const std::string& text, Json::Value& out) { return json::Parse(text, out); }

// A reply over its kind's byte cap is refused before the reader sees it, with a log line.
bool ParseReply(const std::string& text, std::size_t limit, const char* what, Json::Value& out) {
    // A text of exactly the limit still passes. The output is cleared on refusal, so a caller that
    // looks at it anyway finds null and not an older value.
    if (text.size() > limit) {
        out = Json::Value();
        mwk::core::CLog::Instance()->LogMessage("game", 2, "%s: a reply of %llu bytes over the cap of %llu refused",
                                                what, static_cast<unsigned long long>(text.size()),
                                                static_cast<unsigned long long>(limit));
        return false;
    }
    return json::Parse(text, out);
}

std::string Setting(const char* key) { return GetDescriptionSetting(key); }

// A server-list address is used as given only when it cannot change what is asked of whom.
bool UsableAddress(const std::string& url) {
    if (url.empty()) return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7F) return false;
    // With "://" present, the part before it must be exactly "http" or "https" in lower case;
    // "ftp" or "HTTP" is refused. An address without a scheme is accepted as it is.
    std::size_t scheme = url.find("://");
    return scheme == std::string::npos || url.compare(0, scheme, "http") == 0 || url.compare(0, scheme, "https") == 0;
}

// A purchase answered with such an error is never credited however often it is sent (no key,
// a key another account took). An unknown user (404) and a bad signature (401) may pass at a
// later start, under another login or program: the purchase stays kept for it.
bool RefusedForGood(const Json::Value& reply) {
    // A missing or non-integer code reads as 0 and so does not count as a final refusal. For
    // example, 403 and 409 are final, 401, 429 and 503 are not.
    const int code = reply["code"].isInt() ? reply["code"].asInt() : 0;
    return code >= 400 && code < 500 && code != 401 && code != 404 && code != 408 && code != 429;
}

// The code of an error answer that says "not now" (a server error, a time-out, throttling):
// the request was not taken and goes again. 0 for any other answer.
int RetryableErrorCode(const Json::Value& reply) {
    // The object test comes first because JsonCpp does not allow member access on other kinds of
    // value. A code counts only beside an "error" member: 503 and 429 are returned, 404 gives 0.
    if (!reply.isObject() || !reply.isMember("error") || !reply["code"].isInt()) return 0;
    const int code = reply["code"].asInt();
    return (code >= 500 && code <= 599) || code == 408 || code == 429 ? code : 0;
}

unsigned long long NowMs() { return GetTickCount64(); }

}  // namespace

// A time request's send time. The profile owns it: a request still running when the client
// shuts down never calls back.
struct CNetworkProfile::TimeRequest {
    // Copied out before the record is erased in OnServerTime, as is the send time.
    CNetworkProfile* profile;
    long long sent;
};

std::string JsonEscape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) out += Format("\\u%04x", c);
            else out += static_cast<char>(c);
        }
    }
    return out;
}

// Escapes byte by byte, keeping only letters, digits and - . _ ~. A quote (0x22) becomes %22 and a
// space %20; a two-byte UTF-8 character becomes two escapes.
std::string PercentEscape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void CNetworkProfile::SetLocalTimeSource(std::function<long long()> source) { g_localTime = std::move(source); }

// Seconds, from the installed source or else the system clock. Setting an empty source returns to
// the system clock.
long long CNetworkProfile::LocalTime() {
    return g_localTime ? g_localTime() : static_cast<long long>(std::time(nullptr));
}

void CNetworkProfile::SetRunningLevelSource(std::function<RunningLevel()> source) { g_runningLevel = std::move(source); }

CNetworkProfile::RunningLevel CNetworkProfile::GetRunningLevel() {
    return g_runningLevel ? g_runningLevel() : RunningLevel{};
}

CNetworkProfile* CNetworkProfile::GetInstance() {
    // The constructor registers the object in g_profile, so the pointer is not stored here.
    if (!g_profile) new CNetworkProfile();
    return g_profile;
}

CNetworkProfile* CNetworkProfile::GetExisting() { return g_profile; }

void CNetworkProfile::Release() { delete g_profile; }

CNetworkProfile::CNetworkProfile() {
    // Set before anything else, so that code reached from this constructor which asks for the
    // instance gets this object and does not build a second one.
    g_profile = this;
    m_Messages = MakeSampleMessages();
    m_SigningValue = Setting("network_profile_sig_key");
    const std::string pause = Setting("network_retry_ms");
    if (!pause.empty()) {
        char* end = nullptr;
        const long ms = std::strtol(pause.c_str(), &end, 10);
        // The text must be a number to its end, so "500ms" is rejected and the default stays. Zero
        // is allowed and means that a failed request goes again without a pause.
        if (*end == '\0' && ms >= 0 && ms <= 60000) m_RetryPauseMs = static_cast<int>(ms);
        else mwk::core::CLog::Instance()->LogMessage("network", 2, "network_retry_ms \"%s\" is no pause of 0 to 60000 ms", pause);
    }
    if (m_SigningValue.empty())
        mwk::core::CLog::Instance()->LogMessage("network", 3, "no request-signing value in the game description");
    // Comes last because it starts the exchange; the retry pause and the signing value are already
    // in place by then.
    RequestServerList();
}

CNetworkProfile::~CNetworkProfile() {
    if (g_profile == this) g_profile = nullptr;
}

// Local clock plus the offset that OnServerTime measured; while that offset is 0 this is plain
// local time.
int CNetworkProfile::GetServerTime() const { return static_cast<int>(LocalTime() + m_TimeOffset); }

// Queues a command and sends nothing itself; SendNextRequest does that later. `data` is the inside
// of a JSON object or, for command 3, one whole event object. Consecutive events are merged into
// one batch, while other commands get an entry each. Null data counts as empty.
bool CNetworkProfile::SendBaseCommand(unsigned command, const char* data, int dictId) {
    std::string text = data ? data : "";
    const char* with = "without";
    BaseRequest* entry = nullptr;
    const bool forPlayer = command == 3 || command == 4;
    // Events and purchases made before the user id is known remember which login they belong to,
    // so that TagHeldRequests can give them the right id later.
    const std::string login = forPlayer && m_UserId == -1 ? LoginKey() : std::string();
    // An event joins only the last entry, which keeps the order of events and commands. That entry
    // must be an unsent batch of the same player and login: one already sent may have reached the
    // server, and adding to it would change a batch that has to be repeated unchanged. The 1 in
    // the size is the joining comma.
    bool joins = command == 3 && !m_Queue.empty() && m_Queue.back().command == 3 && !m_Queue.back().sent &&
                 m_Queue.back().userId == m_UserId && m_Queue.back().login == login &&
                 // The batch closes before its JSON would pass the bound.
                 m_Queue.back().data.size() + 1 + text.size() + 128 <= kMaxJson;
    if (joins) {
        entry = &m_Queue.back();
        entry->data += "," + text;
        with = "with";
    } else {
        m_Queue.push_back(BaseRequest{command, text, dictId, false, std::string(), std::string(),
                                      forPlayer ? m_UserId : -1, login});
        entry = &m_Queue.back();
        // Counts the queued entries other than event batches; HandleReply takes them off again and
        // Logout resets the count.
        if (command != 3) ++m_PendingBase;
    }
    DebugTrace("CNetworkProfile queue:", Format("Add request %p, command %d to queue %s pack, queue size: %ld",
                                                static_cast<void*>(entry), static_cast<int>(command), with,
                                                static_cast<long>(m_Queue.size()))
                                             .c_str());
    // A purchase carries its token and receipt: only its length is traced.
    DebugTrace("CNetworkProfile::SendBaseCommand",
               command == 4 ? Format("%zu bytes", text.size()).c_str() : text.c_str());
    return true;
}

// Wraps the data, given without its outer braces, into an event object and queues it as command 3.
// The size test covers the whole object, and a false return means that nothing was queued, so the
// caller may keep its data and try again.
bool CNetworkProfile::SendEvent(int code, int created, const std::string& data) {
    std::string event = Format("{\"cmd\":%d,\"created\":%d,\"data\":{%s}}", code, created, data.c_str());
    if (event.size() >= kMaxEvent) {
        DebugTrace("CNetworkProfile::SendEvent", Format("event %d refused: %zu bytes", code, event.size()).c_str());
        return false;
    }
    return SendBaseCommand(3, event.c_str(), 0);
}

// Builds the envelope around an entry's stored data. Commands 3 and 4 name the player from the
// entry and not from m_UserId, which may have changed since they were queued. Where the platform
// stands, and whether it is there at all, depends on the command.
std::string CNetworkProfile::BuildJson(const BaseRequest& r) const {
    const char* d = r.data.c_str();
    switch (r.command) {
    case 3: {
        const int user = r.userId;
        if (!r.batchId.empty())
            return Format("{\"cmd\":3,\"platform\":\"%s\",\"data\":{\"user_id\":%d,\"batch_id\":\"%s\",\"list\":[%s]}}",
                          kPlatform, user, JsonEscape(r.batchId).c_str(), d);
        return Format("{\"cmd\":3,\"platform\":\"%s\",\"data\":{\"user_id\":%d,\"list\":[%s]}}", kPlatform, user, d);
    }
    // A purchase may wait in the queue across a new login: it names the player who bought.
    case 4:
        // The comma is left out when there is no further data, since "user_id" would otherwise be
        // followed by a dangling one.
        return Format("{\"cmd\":4,\"platform\":\"%s\",\"data\":{\"user_id\":%d%s%s}}", kPlatform, r.userId,
                      *d ? "," : "", d);
    case 9:
    case 10: return Format("{\"cmd\":%u,\"data\":{%s},\"platform\":\"%s\"}", r.command, d, kPlatform);
    case 11:
    case 12: return Format("{\"cmd\":%u,\"data\":{%s},\"platform\":\"%s\"}", r.command, d, kPlatform);
    case 13: return Format("{\"cmd\":13,\"data\":{%s}}", d);
    default: return Format("{\"cmd\":%u,\"platform\":\"%s\",\"data\":{%s}}", r.command, kPlatform, d);
    }
}

// Turns the JSON into the request text. The signature depends on each byte of the JSON, its key
// order and spacing included, so nothing may alter the text between the digest and the escaping.
std::string CNetworkProfile::BuildForm(const std::string& json) const {
    // The digest covers the JSON as it is; the transport carries it escaped.
    std::string sig = netlib::CalculateMd5(netlib::NetworkData(json + "0" + m_SigningValue)).ToHexString();
    return "data=" + PercentEscape(json) + "&sig=" + sig;
}

// Tells whether a command still waits for its answer. Event batches do not count, and neither do
// entries held for a login: those may wait for long, and counting them would keep Update from
// queueing the very login they wait for.
bool CNetworkProfile::HasPendingRequests() const {
    if (m_PendingBase <= 0) return false;
    return std::any_of(m_Queue.begin(), m_Queue.end(),
                       [](const BaseRequest& r) { return r.command != 3 && !HeldForLogin(r); });
}

// The first entry in queue order that is not held. A held entry is overtaken by later ones but
// keeps its place.
CNetworkProfile::BaseRequest* CNetworkProfile::NextToSend() {
    for (BaseRequest& r : m_Queue)
        if (!HeldForLogin(r)) return &r;
    return nullptr;
}

// Sends at most one request, and only when none is in flight, start-up has delivered address, time
// and dictionaries, and no error is standing. The entry stays in the queue until HandleReply has
// an answer for it.
void CNetworkProfile::SendNextRequest() {
    if (m_Queue.empty() || m_InFlight || m_CommandAddress.empty() || !m_ServerTimeKnown || !m_DictionariesLoaded ||
        HasError())
        return;
    // Zero means that no pause is set. During a pause the whole queue waits, not just the entry
    // that failed, which preserves the order.
    if (m_ResendAtMs != 0 && NowMs() < m_ResendAtMs) return;
    m_ResendAtMs = 0;
    BaseRequest* next = NextToSend();
    if (!next) return;
    BaseRequest& head = *next;
    // A batch is named once, when it first goes: a sent batch takes no more events, so every
    // sending again is the same batch under the same id.
    // The count goes on over the process's profiles: a game started again in the same process
    // within the second of the last login would otherwise name its first batch as the last
    // session's, and the server would take it for that batch sent again and drop it.
    static unsigned batchCount = 0;
    // With a login time of 1700000000, process 4321 and the first batch of the process, this gives
    // "1700000000.4321.1". It has to be set before BuildJson, which writes the id only when there
    // is one.
    if (head.command == 3 && head.batchId.empty())
        head.batchId = Format("%d.%u.%u", m_LoginTime, static_cast<unsigned>(GetCurrentProcessId()), ++batchCount);
    std::string form = BuildForm(BuildJson(head));
    // From here on SendBaseCommand starts a new batch for further events. The mark stays set when
    // the request fails and is sent again.
    head.sent = true;
    m_InFlight = &head;
    CNetworkClient* client = CNetworkClient::GetInstance();
    if (client)
        client->Send(0, m_CommandAddress, head.command == 4 ? 1 : 0, netlib::NetworkData(form),
                     &CNetworkProfile::OnRequestDone, this);
    DebugTrace("CNetworkProfile send:", Format("Request %p, command: %d", static_cast<void*>(&head),
                                               static_cast<int>(head.command))
                                            .c_str());
}

void CNetworkProfile::OnRequestDone(const netlib::NetworkData* body, int error, void* user) {
    static_cast<CNetworkProfile*>(user)->HandleReply(body, error);
}

// Counts failures in a row and returns true from the third on, when the player is to see the
// error. Before that it sets the time of the next attempt and doubles the pause: with a retry
// pause of 1000 ms, the first failure waits 1000 ms and the second 2000 ms. A pause of 0 leaves
// m_ResendAtMs at 0, so the next Update may send at once.
bool CNetworkProfile::NoteFailure() {
    ++m_NetworkErrorRun;
    if (m_NetworkErrorRun >= 3) return true;
    const unsigned long long pause = static_cast<unsigned long long>(m_RetryPauseMs) << (m_NetworkErrorRun - 1);
    m_ResendAtMs = pause ? NowMs() + pause : 0;
    return false;
}

// Settles the request in flight in one of three ways. Without an answer, or with a "not now"
// error, it stays queued and NoteFailure decides between a pause and a visible error. With any
// other answer it leaves the queue and the reply is dispatched, even when that reply is an error.
void CNetworkProfile::HandleReply(const netlib::NetworkData* body, int error) {
    if (m_StaleReplies > 0) {
        // The request left the queue (logout) while it was in flight: its reply goes nowhere.
        --m_StaleReplies;
        return;
    }
    DebugTrace("CNetworkProfile network callback:",
               Format("Receive %p command %d, network error %d", static_cast<void*>(m_InFlight),
                      m_InFlight ? static_cast<int>(m_InFlight->command) : -1, error)
                   .c_str());
    BaseRequest* inFlight = m_InFlight;
    m_InFlight = nullptr;
    m_NetworkError = error;
    if (error != 0) {
        // No answer: the request stays where it is, with its sent mark.
        if (!NoteFailure()) m_NetworkError = 0;
        return;
    }
    // The entry is looked up by address only, without reading through the old pointer, because it
    // may have left the queue in the meantime. Its reply is then ignored, but the server did
    // answer, so the failure run ends.
    auto it = std::find_if(m_Queue.begin(), m_Queue.end(), [inFlight](const BaseRequest& r) { return &r == inFlight; });
    if (it == m_Queue.end()) {
        m_NetworkErrorRun = 0;
        return;
    }
    Json::Value reply;
    const std::string text = body ? body->ToString() : std::string();
    const bool parsed = ParseReply(text, ReplyByteLimit(it->command), "base command reply", reply);
    if (const int code = RetryableErrorCode(reply)) {
        // Not taken, and not refused either: the request goes again and what queued after it
        // waits, so that nothing the player did is lost or applied out of order.
        mwk::core::CLog::Instance()->LogMessage("network", 2, "command %u answered with error %d: sent again",
                                                it->command, code);
        // Until the third failure m_ServerError stays unset, and SendNextRequest tries again after
        // the pause; from then on the error stops the sending until ClearError.
        if (NoteFailure()) m_ServerError = code;
        return;
    }
    m_NetworkErrorRun = 0;
    // The queue entry's address, as "Add request" printed it; the copy lives elsewhere.
    const void* entry = &*it;
    // Removed before the reply is dispatched, so that the handlers, which may queue or retag
    // requests, work on a queue without the one just answered. The moved copy keeps its command,
    // data and purchase key for the checks below.
    BaseRequest done = std::move(*it);
    m_Queue.erase(it);
    if (done.command != 3) --m_PendingBase;
    // Cleared first, so that the test after the dispatch sees what this reply decided and not an
    // earlier purchase's result.
    m_PurchaseAccepted = m_PurchaseRefused = false;
    // Needed to tell an error raised by this reply from one that was already standing; only the
    // former is logged as a refused batch.
    const int serverErrorBefore = m_ServerError;
    DispatchParsed(parsed, reply, done.command);
    if (done.command == 3 && m_ServerError && !serverErrorBefore)
        mwk::core::CLog::Instance()->LogMessage("network", 2, "an event batch of %llu bytes refused (error %d): dropped",
                                                static_cast<unsigned long long>(done.data.size()), m_ServerError);
    // A refusal is shown once and ends the purchase; were it kept, every start would
    // send it again and show the same error.
    if (done.command == 4 && (m_PurchaseAccepted || m_PurchaseRefused) && !done.purchaseKey.empty())
        ConfirmPurchase(done.purchaseKey);
    DebugTrace("CNetworkProfile network callback:",
               Format("Remove request %p from queue, queue size: %d", entry, static_cast<int>(m_Queue.size())).c_str());
}

// The cases follow the values of NetworkError. A network error hides a server error, and that one
// hides a parser error; an empty text means that there is none.
std::wstring CNetworkProfile::GetErrorText() const {
    switch (m_NetworkError) {
    case 0:
        if (m_ServerError) return mwk::core::FormatW(L"Server error (%d).", m_ServerError).substr(0, 256);
        if (m_ParserError) return L"Parser error.";
        return L"";
    case 1: return L"Unknown network error.";
    case 2: return L"HTTP error.";
    case 3: return L"Network is offline.";
    case 4: return L"Network request is timeout.";
    case 5: return L"Network connection error.";
    case 6: return L"Network session error.";
    default: return mwk::core::FormatW(L"Network internal error (%d).", m_NetworkError);
    }
}

// Lets the sending go on after an error was shown. The readiness test has to come before the
// fields are cleared, since it depends on HasError. The run of failures is not reset, so if the
// next attempt fails as well, the error shows again at once.
void CNetworkProfile::ClearError() {
    // A start-up that failed in any way (a bad reply too) starts again: nothing else would
    // ask the server list, the time or the dictionaries again.
    bool restart = HasError() && !IsReady();
    m_NetworkError = 0;
    m_ServerError = 0;
    m_ParserError = false;
    m_ResendAtMs = 0;  // the player asked: what failed goes again now
    if (restart) RequestServerList();
}

// Starts or restarts the start-up. Clearing the address and both marks closes SendNextRequest, so
// queued commands wait until OnServerList, OnServerTime and OnDictionaries have filled them again.
void CNetworkProfile::RequestServerList() {
    m_CommandAddress.clear();
    m_ServerTimeKnown = false;
    m_DictionariesLoaded = false;
    if (CNetworkClient* client = CNetworkClient::GetInstance())
        client->Send(0, GetServerUrlSetting(), 0, netlib::NetworkData("servers"), &CNetworkProfile::OnServerList, this);
}

void CNetworkProfile::RequestDictionaries() {
    if (m_CommandAddress.empty()) return;
    if (CNetworkClient* client = CNetworkClient::GetInstance())
        client->Send(0, m_CommandAddress, 0, netlib::NetworkData("dicts"), &CNetworkProfile::OnDictionaries, this);
}

void CNetworkProfile::RequestServerTime() {
    if (m_CommandAddress.empty()) return;
    if (CNetworkClient* client = CNetworkClient::GetInstance()) {
        // The record is allocated on its own because the client keeps its raw address; growing
        // m_TimeRequests moves the owning pointers but not the record.
        m_TimeRequests.push_back(std::make_unique<TimeRequest>(TimeRequest{this, LocalTime()}));
        client->Send(0, m_CommandAddress, 0, netlib::NetworkData("time"), &CNetworkProfile::OnServerTime,
                     m_TimeRequests.back().get());
    }
}

// Picks the address for application version `a`. An exact match wins at once; otherwise the best
// entry that is not newer in any component is taken, then the "*" entry, then `configured`.
// `version` receives the chosen entry's version, or a default one when a fallback is used.
// `parsed` is false for a reply that is too long, unreadable or not a list, and the fallback is
// returned then as well.
std::string CNetworkProfile::ChooseCommandAddress(const std::string& body, const CVersion& a,
                                                  const std::string& configured, CVersion& version, bool& parsed) {
    Json::Value list;
    std::string fallback = configured;
    std::string taken;
    CVersion best;
    bool takenZero = false, any = false;
    parsed = ParseReply(body, kMaxSmallReplyBytes, "server list", list) && list.isArray();
    if (parsed) {
        for (const auto& e : list) {
            // A malformed entry is passed over, so one bad line does not spoil the rest of the
            // list.
            if (!e.isObject() || !e["version"].isString() || !e["url"].isString()) continue;
            std::string url = e["url"].asString();
            if (!UsableAddress(url)) {
                DebugTrace("CNetworkProfile skipped server address:", url.c_str());
                continue;
            }
            std::string v = e["version"].asString();
            if (v == "*") {
                // Only remembered, wherever it stands in the list, because a later entry may still
                // match the version. The last usable "*" wins.
                fallback = url;
                continue;
            }
            CVersion ev(v.c_str());
            bool first3Equal = a.major == ev.major && a.minor == ev.minor && a.build == ev.build;
            if (!(a.major >= ev.major && a.minor >= ev.minor && a.build >= ev.build &&
                  (a.revision >= ev.revision || (first3Equal && ev.revision == 0))))
                continue;
            if (first3Equal && a.revision == ev.revision) {
                best = ev;
                taken = url;
                any = true;
                break;
            }
            if (ev.major >= best.major && ev.minor >= best.minor && ev.build >= best.build &&
                (ev.revision == 0 || (ev.revision >= best.revision && !takenZero))) {
                best = ev;
                taken = url;
                any = true;
                if (ev.revision == 0) takenZero = true;
            }
        }
    }
    version = any ? best : CVersion();
    return any ? taken : fallback;
}

// An unreadable list still leaves the configured address in place, so the time and dictionary
// requests can go out, but the parser error stands.
void CNetworkProfile::ParseServerList(const std::string& body) {
    bool parsed = false;
    m_CommandAddress =
        ChooseCommandAddress(body, GetApplicationVersion(), GetServerUrlSetting(), m_ServerListVersion, parsed);
    if (!parsed) m_ParserError = true;
    DebugTrace("CNetworkProfile set command url:", m_CommandAddress.c_str());
}

// The second step of the start-up. The address must be set before the next two calls, which do
// nothing without one. Both requests are sent together, and their replies may be handled in either
// order. On a network error nothing more is asked until ClearError restarts the start-up.
void CNetworkProfile::OnServerList(const netlib::NetworkData* body, int error, void* user) {
    auto* self = static_cast<CNetworkProfile*>(user);
    self->m_NetworkError = error;
    if (error) return;
    self->ParseServerList(body ? body->ToString() : std::string());
    self->RequestServerTime();
    self->RequestDictionaries();
    self->m_Flags[FlagSocialLoginInfo] = true;
}

void CNetworkProfile::OnServerTime(const netlib::NetworkData* body, int error, void* user) {
    auto* request = static_cast<TimeRequest*>(user);
    CNetworkProfile* self = request->profile;
    const long long sent = request->sent;
    auto& pending = self->m_TimeRequests;
    // This frees the record that `user` points to, so its fields had to be copied first;
    // afterwards `request` serves for nothing more. It happens before the error checks, so a
    // failed request leaves no record behind.
    pending.erase(std::remove_if(pending.begin(), pending.end(), [request](const auto& r) { return r.get() == request; }),
                  pending.end());
    long long now = LocalTime();
    // Reset before the checks, so a failed request leaves the server time equal to the local clock
    // and not shifted by an old offset.
    self->m_TimeOffset = 0;
    self->m_NetworkError = error;
    if (error) return;
    Json::Value reply;
    if (!ParseReply(body ? body->ToString() : std::string(), kMaxSmallReplyBytes, "server time", reply) ||
        !reply.isObject() || !reply["time"].isIntegral()) {
        self->m_ParserError = true;
        return;
    }
    self->m_TimeOffset = ComputeTimeOffset(sent, now, reply["time"].asInt64());
    self->m_ServerTimeKnown = true;
    DebugTrace("CNetworkProfile update server time:", Format("%+d s", self->m_TimeOffset).c_str());
}

// Applies the dictionary reply. An unreadable one sets the parser error and leaves
// m_DictionariesLoaded unset, so the queue stays closed. The mark is set only after the
// dictionaries have been handed out, and a missing server name or update time is stored as empty.
void CNetworkProfile::OnDictionaries(const netlib::NetworkData* body, int error, void* user) {
    auto* self = static_cast<CNetworkProfile*>(user);
    self->m_NetworkError = error;
    if (error) return;
    Json::Value reply;
    if (!ParseReply(body ? body->ToString() : std::string(), kMaxDictionaryReplyBytes, "dictionaries", reply) ||
        !reply.isObject() || !self->m_Dicts->Parse(reply["dicts"])) {
        self->m_ParserError = true;
        return;
    }
    self->HandOutDictionaries();
    self->m_ServerName = reply["server"].isString() ? reply["server"].asString() : std::string();
    self->m_TimeUpdate = reply["time_update"].isString() ? reply["time_update"].asString() : std::string();
    self->m_DictionariesLoaded = true;
    DebugTrace("CNetworkProfile update server dicts", "");
}

// The per-frame step. When the profile is ready, idle and free of errors, the first flag in the
// chain whose conditions hold is served; the order is the priority, with the login ahead of
// everything that needs a user id. A queued command makes HasPendingRequests true, so the flags,
// which are cleared by the reply, do not queue it again each frame.
void CNetworkProfile::Update() {
    if (IsReady() && !HasPendingRequests() && !HasError()) {
        CExternalStringsManager* strings = CExternalStringsManager::GetInstance();
        if (!strings->IsRequested()) strings->RequestStrings();
        if (m_Flags[FlagLogin]) SendLogin();
        else if (m_Flags[FlagProfile] && HasUserId()) RequestProfile();
        else if (m_Flags[FlagFriendList] && HasUserId()) SendFriendList();
        else if (m_Flags[FlagSocialUserInfo] && HasUserId()) {
            const SocialUserInfo info = CSocialProfile::GetInstance()->GetUserInfo();
            const std::string data = Format("\"nick\":\"%s\",\"gender\":\"%s\",\"birthday\":\"%s\",\"email\":\"%s\",\"link\":\"%s\"",
                                            JsonEscape(info.nickName).c_str(), JsonEscape(info.spare1).c_str(),
                                            JsonEscape(info.birthday).c_str(), JsonEscape(info.spare2).c_str(),
                                            JsonEscape(info.spare3).c_str());
            // An event does not count as pending and has no reply of its own that clears the flag,
            // so it is cleared here; otherwise the same event would be queued each frame. A
            // refused event keeps the flag.
            if (SendEvent(125, GetServerTime(), data)) m_Flags[FlagSocialUserInfo] = false;
        } else if (m_Flags[FlagFriendMissions]) RequestFriendMissions();
        else if (m_Flags[FlagNews]) RequestNews();
        else if (m_Flags[FlagTournament] && HasUserId())
            m_TournamentSession.RequestSession();
        else if (m_Flags[FlagSocialLoginInfo]) SendSocialLoginInfo();
    }
    // Runs after the chain, so a command queued above can go out in the same frame, and runs even
    // while an error stands, when it returns without sending.
    SendNextRequest();
    UpdateTimers();
    CStringsProxy::GetInstance()->ReportRequestedStrings();
    // SendFriendList stores the state it has reported, so the flag is raised again only when the
    // social login state has changed since.
    if (CSocialProfile::GetInstance()->GetLoginState() != m_SocialFriendsVersion) m_Flags[FlagFriendList] = true;
}

// Reports the friends' ids as event 115 and then asks for their missions. Ids a and b become
// "fids":["a","b"]. Without friends no event is sent, but the missions are still requested and the
// result is true.
bool CNetworkProfile::SendFriendList() {
    CSocialProfile* social = CSocialProfile::GetInstance();
    std::vector<std::string> ids;
    social->GetFriendIds(ids);
    // Stored even when there is nothing to send; otherwise the comparison at the end of Update
    // would raise the flag again each frame.
    m_SocialFriendsVersion = social->GetLoginState();
    m_Flags[FlagFriendList] = false;
    bool queued = true;
    if (!ids.empty()) {
        std::string list;
        for (const std::string& id : ids) list += (list.empty() ? "\"" : ",\"") + JsonEscape(id) + "\"";
        queued = SendEvent(115, GetServerTime(), "\"fids\":[" + list + "]");
    }
    m_Flags[FlagFriendMissions] = true;
    return queued;
}

// True only when both marks of the social user info are set and it has a user id; callers check it
// before they use the social id for a login.
bool CNetworkProfile::HasSocialRecord() {
    const SocialUserInfo info = CSocialProfile::GetInstance()->GetUserInfo();
    return info.filled1 && info.filled2 && !info.userId.empty();
}

void CNetworkProfile::UpdateTimers() {
    // Waits for a login and for the profile reply, since the mission check below reads the
    // account's data.
    if (m_UserId == -1 || m_Flags[FlagProfile]) return;
    int now = GetServerTime();
    // Server time in seconds: after news at 1000, the flag is raised again from 1120 on. The time
    // is noted when the flag is raised, not when the news arrive.
    if (now - m_LastNewsTime >= 120) {
        m_LastNewsTime = now;
        m_Flags[FlagNews] = true;
    }
    // Needs an open mission of at least 10, a check time that has passed and the check switched
    // on. The reply to command 7 moves the check time forward.
    if (!m_Flags[FlagTournament] && m_Account->counters.highest_open_mission >= 10 && m_TournamentCheckTime < now &&
        m_Flags[FlagTournamentCheck])
        m_Flags[FlagTournament] = true;
    RunClocks(now);
}

bool CNetworkProfile::CheckReplyError(const std::string& body) {
    Json::Value reply;
    return ParseObject(body, reply) && CheckReplyError(reply);
}

// Recognises an error reply and prepares what follows from it; false means that the reply may be
// handled as usual. An ordinary error is stored for display and has the profile, the news and the
// friends' missions asked again. The "this pair exists" answer instead leads to a login with the
// social account, without showing an error.
bool CNetworkProfile::CheckReplyError(const Json::Value& reply) {
    if (!reply.isObject() || !reply.isMember("error")) return false;
    std::string message = reply["message"].isString() ? reply["message"].asString() : std::string();
    // Zero is what m_ServerError holds when there is no error, so a missing or zero code is stored
    // as -1.
    const int code = reply["code"].isInt() && reply["code"].asInt() != 0 ? reply["code"].asInt() : -1;
    if (message.find("this pair exists") == std::string::npos) {
        m_ServerError = code;  // an error without a code is still an error
        m_Flags[FlagProfile] = m_Flags[FlagNews] = m_Flags[FlagFriendMissions] = true;
    } else if (HasSocialRecord()) {
        // The social account already has a player: that player logs in.
        SetLogin("facebook", CSocialProfile::GetInstance()->GetSocialId());
    } else {
        // Nobody to log in as: a login flag left set would block every later request.
        m_Flags[FlagLogin] = false;
        m_ServerError = code;
    }
    DebugTrace("CNetworkProfile parsing error:", message.c_str());
    return true;
}

void CNetworkProfile::DispatchReply(const netlib::NetworkData& body, unsigned command, int) {
    // Parsed once, and only within the command's cap: replies are handled on the main thread.
    Json::Value reply;
    // Parses by itself, unlike HandleReply, which has to look at the reply for a retryable error
    // before it dispatches.
    const bool parsed = ParseReply(body.ToString(), ReplyByteLimit(command), "base command reply", reply);
    DispatchParsed(parsed, reply, command);
}

// Applies a reply by its command number and clears the flag that asked for it. The error test
// comes first, because an error reply is valid JSON and would otherwise reach the command's own
// handler.
void CNetworkProfile::DispatchParsed(bool parsed, const Json::Value& reply, unsigned command) {
    // An error reply carries nothing the command's own handling could use.
    const bool error = CheckReplyError(reply);
    if (error && command == 4) m_PurchaseRefused = RefusedForGood(reply);
    // An error still standing from an earlier reply also keeps this one from being applied.
    if (!error && !m_ServerError) {
        if (!parsed || !reply.isObject()) {
            m_ParserError = true;
            m_Flags[FlagProfile] = m_Flags[FlagNews] = m_Flags[FlagFriendMissions] = true;
        } else {
            switch (command) {
            case 0:
                m_UserId = reply["user_id"].isInt() ? reply["user_id"].asInt() : -1;
                // Must follow the new user id, which it writes into the events and purchases that
                // waited for this login.
                TagHeldRequests();
                // Becomes the first part of the ids of the batches sent from now on.
                m_LoginTime = GetServerTime();
                m_Flags[FlagProfile] = m_Flags[FlagNews] = true;
                // A player logged in by other means while the social account is also logged in
                // gets the two bound, if the social record is complete. In the other case there is
                // nothing to bind and the friends' missions are asked right away.
                if (CSocialProfile::GetInstance()->IsLoggedIn() && m_LoginType.find("facebook") == std::string::npos) {
                    if (HasSocialRecord()) BindSocialAccount("facebook", CSocialProfile::GetInstance()->GetSocialId());
                } else {
                    m_Flags[FlagFriendMissions] = true;
                }
                m_Flags[FlagLogin] = false;
                m_ProfileUpdates = 0;
                break;
            case 1:
                // The profile is loaded anew, and the social user info is sent as an event once
                // that is done, since Update serves the profile flag first.
                if (reply["success"].isBool() && reply["success"].asBool())
                    m_Flags[FlagProfile] = m_Flags[FlagSocialUserInfo] = true;
                break;
            case 2:
                ParseUserState(reply);
                m_Flags[FlagProfile] = false;
                break;
            case 4:
                HandlePurchaseReply(reply);
                break;
            case 5:
                HandleNews(reply);
                m_Flags[FlagNews] = false;
                break;
            case 6:
                HandleFriendMissions(reply);
                m_Flags[FlagFriendMissions] = false;
                break;
            case 10:
                if (IStickerState* album = GetStickerState()) album->OnFriendsStickers(reply);
                break;
            case 12:
                if (reply["id"].isString()) m_LastStatisticsId = reply["id"].asString();
                break;
            case 13:
                if (reply["actions"].isArray()) m_ShopActions.ParseActions(reply["actions"]);
                if (reply["adv_show"].isInt()) m_ShopActions.SetUpdateTime(reply["adv_show"].asInt());
                break;
            case 7: {
                m_TournamentSession.ParseSessionReply(reply);
                const int next = m_TournamentSession.GetNextRequestTime();
                // Without a time from the session the next check comes 120 s from now, which keeps
                // UpdateTimers from raising the flag again at once.
                m_TournamentCheckTime = next != 0 ? next : GetServerTime() + 120;
                m_Flags[FlagTournament] = false;
                break;
            }
            case 8: m_TournamentResults.ParseResults(reply); break;
            case 9: m_TournamentSession.ParseResultsReply(reply); break;
            case 11:
                // A reply without an id leaves the 0 that SendSocialLoginInfo set, and the
                // question still counts as answered.
                if (reply["user_id"].isInt()) m_SocialServerId = reply["user_id"].asInt();
                m_Flags[FlagSocialLoginInfo] = false;
                break;
            default: break;
            }
        }
    }
    DebugTrace("CNetworkProfile parsing done:", Format("Command: %d, server error: %d, parser error: %d",
                                                       static_cast<int>(command), m_ServerError, m_ParserError ? 1 : 0)
                                                    .c_str());
}

// Queues command 0 with the stored login. It sends nothing while type or value is empty, and the
// flag then stays set until SetLogin supplies them.
bool CNetworkProfile::SendLogin() {
    if (m_LoginType.empty() || m_LoginValue.empty()) return false;
    return SendBaseCommand(0, Format("\"type\":\"%s\",\"value\":\"%s\"", JsonEscape(m_LoginType).c_str(),
                                     JsonEscape(m_LoginValue).c_str())
                                  .c_str(),
                           0);
}

bool CNetworkProfile::RequestProfile() {
    if (m_UserId == -1) return false;
    return SendBaseCommand(2, Format("\"user_id\":%d", m_UserId).c_str(), 0);
}

bool CNetworkProfile::RequestNews() {
    if (m_UserId == -1) return false;
    return SendBaseCommand(5, Format("\"user_id\":%d", m_UserId).c_str(), 0);
}

bool CNetworkProfile::RequestFriendMissions() {
    if (m_UserId == -1) return false;
    return SendBaseCommand(6, Format("\"user_id\":%d", m_UserId).c_str(), 0);
}

// Asks which player belongs to the social account or, without a complete social record, to the
// platform's user id. The old answer is cleared first, so it cannot be taken for the new one.
bool CNetworkProfile::SendSocialLoginInfo() {
    m_SocialServerId = 0;
    if (HasSocialRecord()) {
        const std::string id = CSocialProfile::GetInstance()->GetSocialId();
        return SendBaseCommand(11, Format("\"type\":\"facebook\",\"value\":\"%s\"", JsonEscape(id).c_str()).c_str(), 0);
    }
    std::string value = GetPlatformUserId();
    if (value.empty()) {
        m_Flags[FlagSocialLoginInfo] = false;  // nobody to ask about
        return false;
    }
    return SendBaseCommand(11, Format("\"type\":\"unknown\",\"value\":\"%s\"", JsonEscape(value).c_str()).c_str(), 0);
}

// Gives the new user id to held requests. Those without a login key, or with the key of the
// current login, are taken over; those made under another login stay held until that one returns.
// For example, a purchase kept for login A is not credited to login B.
void CNetworkProfile::TagHeldRequests() {
    if (m_UserId <= 0) return;
    const std::string login = LoginKey();
    for (BaseRequest& r : m_Queue)
        if (HeldForLogin(r) && (r.login.empty() || r.login == login)) {
            r.userId = m_UserId;
            r.login.clear();
        }
}

// Only records the login. The user id is dropped at once, so that requests needing one wait, and
// the next idle Update sends command 0 because of the flag.
void CNetworkProfile::SetLogin(const std::string& type, const std::string& value) {
    mwk::core::CLog::Instance()->LogMessage("login", 2, "%s %s", type, value);
    m_LoginType = type;
    m_LoginValue = value;
    m_UserId = -1;
    m_Flags[FlagLogin] = true;
}

// Forgets the player and all queued requests, purchases in the queue included. The address, the
// time offset and the dictionaries stay, so a new login needs no new start-up.
void CNetworkProfile::Logout() {
    m_FriendMissions.clear();
    m_Messages.clear();
    m_FriendMissionCount = 0;
    // The client will still deliver the running request's reply, but its queue entry is about to
    // go. HandleReply drops as many replies as are counted here, which relies on the old reply
    // arriving before that of any request sent later.
    if (m_InFlight) ++m_StaleReplies;
    m_InFlight = nullptr;
    m_Queue.clear();
    m_PendingBase = 0;
    m_ResendAtMs = 0;
    m_UserId = -1;
    m_LoginType.clear();
    m_LoginValue.clear();
    m_ProfileLoaded = false;
    m_SocialServerId = 0;
    m_SocialFriendsVersion = 0;
}

}  // namespace game
