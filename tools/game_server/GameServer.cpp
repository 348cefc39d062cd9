/*
 * Answers a game client's HTTP requests from JSON files and an account store. Start loads and
 * checks the data before the HTTP server opens; each request then goes through Handle to
 * HandleRequest, which sorts it by path, query or body and applies at most one planned fault. A
 * command goes on to HandleCommand for its signature and JSON, then to CommandReply for the answer
 * by number. Tournament answers join files read at each request with a stored schedule and the
 * player's scores. m_lock guards faults, records, session ends and the request log,
 * m_tournamentLock the schedule; neither is held while a method that takes it is called.
 */
#include "GameServer.h"

#include "JsonGuard.h"
#include "TournamentBoards.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace game_server {

namespace {

// Serves twice: as the path ending that marks a log event in HandleRequest, and as text hashed
// into LogEventSignature. Changing it changes both.
const char kLogPath[] = "/pasturoinc_ad_pc.log";
// The longest tournament and pause the schedule takes (a year); longer constants are cut to it.
constexpr long long kMaxTournamentSeconds = 366LL * 86400;
// How far from the clock a schedule's start may lie (some 34,000 years).
constexpr long long kFarSeconds = 1LL << 40;
// The finished tournaments a results reply lists at most.
constexpr int kMaxFinishedResults = 100;
// A login's type and value are kept with the account: longer ones are no game's and refused.
constexpr std::size_t kMaxLoginBytes = 256;
// The session ends a user's next session reply leaves out, at most.
constexpr std::size_t kMaxEndsWaiting = Accounts::kMaxEndsTold;

// An empty array passes. Null does not, so callers for whom a part is optional test isMember
// first.
bool IsArrayOfObjects(const Json::Value& v) {
    if (!v.isArray()) return false;
    for (const auto& e : v)
        if (!e.isObject()) return false;
    return true;
}

// The parts of the dictionaries that the accounts read, each of the type they read it as.
bool CheckDictionaries(const Json::Value& d, std::string& error) {
    if (!d.isObject()) {
        error = "not a JSON object";
        return false;
    }
    // A list that is absent is accepted; one that is present must have the right shape, because
    // its entries are later read as objects by member name.
    for (const char* list : {"constants", "missions", "quests", "daily_bonuses", "reals", "actions", "logic_actions",
                             "awards", "social_awards"})
        if (d.isMember(list) && !IsArrayOfObjects(d[list])) {
            error = std::string("\"") + list + "\" must be an array of objects";
            return false;
        }
    // d is const, so looking up an absent "quests" gives null instead of adding a member, and
    // looping over null does nothing.
    for (const auto& q : d["quests"]) {
        const Json::Value& unlock = q["quest_unlock"];
        bool ints = unlock.isNull() || unlock.isArray();
        for (const auto& u : unlock) ints = ints && u.isInt();
        if (!ints) {
            error = "quest " + JsonText(q["id"]) + ": \"quest_unlock\" must be an array of ints";
            return false;
        }
    }
    if (d.isMember("shops")) {
        if (!d["shops"].isObject()) {
            error = "\"shops\" must be an object";
            return false;
        }
        for (const auto& name : d["shops"].getMemberNames()) {
            const Json::Value& items = d["shops"][name];
            bool ok = IsArrayOfObjects(items);
            // Once ok is false the && evaluates nothing more, so entries of a wrong shape are not
            // probed for their parts. The loop just runs out and the error names the shop.
            for (const auto& item : items)
                for (const char* part : {"levels", "packs"})
                    ok = ok && (!item.isObject() || !item.isMember(part) || IsArrayOfObjects(item[part]));
            if (!ok) {
                error = "\"shops\"." + name + " must be an array of objects (with arrays of objects as levels and packs)";
                return false;
            }
        }
    }
    return true;
}

// Returns the 16 raw digest bytes, not text; Sign and LogEventSignature each choose their own
// encoding for them.
std::string Md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), len);
}

std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // Taken as unsigned char because a plain char may be negative from 0x80 up, and the shifted
    // value would then index before the digit table. The byte 0x0a gives "0a", leading zero
    // included.
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Writes no padding, so a 16-byte digest becomes 22 characters: five groups of three bytes give
// 20, and the one byte left over gives 2.
std::string Base64Url(const std::string& bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, since the unsigned subtraction would wrap
    // for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += t[v >> 6 & 63];
        out += t[v & 63];
    }
    if (i < bytes.size()) {
        // One byte left over yields two characters and two bytes yield three; the bits that have
        // no input byte count as zero.
        unsigned v = (unsigned char)bytes[i] << 16 | (i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] << 8 : 0);
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        if (i + 1 < bytes.size()) out += t[v >> 6 & 63];
    }
    return out;
}

// The code is in the JSON body alone. For refused commands the HTTP status stays as the response
// had it, so the game has to read "error" and "code" from the body.
std::string ErrorReply(int code, const std::string& message) {
    Json::Value e;
    e["error"] = 1;
    e["message"] = message;
    e["code"] = code;
    return JsonText(e);
}

// Purchase keys, signatures and receipts never reach the request log.
void Redact(Json::Value& v) {
    // Changes the value in place, so callers pass a copy. A member with one of these names is
    // replaced whole, whatever its type, without looking inside it; all other members and array
    // elements are searched to any depth.
    if (v.isObject()) {
        for (const auto& name : v.getMemberNames()) {
            if (name == "key" || name == "signature" || name == "response") v[name] = "<redacted>";
            else Redact(v[name]);
        }
    } else if (v.isArray()) {
        for (auto& e : v) Redact(e);
    }
}

}  // namespace

// Reads "match action" with an optional repeat count. "cmd:3 status:503:busy x2" answers the next
// two commands numbered 3 with status 503 and the body "busy". Words are split at white space, so
// a body cannot contain any. The result is built in f and copied to out at the end, so a refused
// line leaves out as it was.
bool Fault::Parse(const std::string& line, Fault& out) {
    std::istringstream in(line);
    Fault f;
    std::string action, times;
    if (!(in >> f.match >> action)) return false;
    // Without a third word the count keeps the default of Fault. TakeFault counts down positive
    // counts only, which is why zero or less is refused when given explicitly.
    if (in >> times) {
        if (times.size() < 2 || times[0] != 'x') return false;
        f.count = std::atoi(times.c_str() + 1);
        if (f.count <= 0) return false;
    }
    if (action.rfind("status:", 0) == 0) {
        f.kind = Status;
        std::string rest = action.substr(7);
        std::size_t colon = rest.find(':');
        // Without a colon, substr takes the whole rest as the status. atoi turns text that is not
        // a number into 0, which the range test below refuses.
        f.status = std::atoi(rest.substr(0, colon).c_str());
        if (colon != std::string::npos) f.body = rest.substr(colon + 1);
        if (f.status < 100 || f.status > 599) return false;
    } else if (action.rfind("stall:", 0) == 0) {
        f.kind = Stall;
        f.stallMs = std::atoi(action.c_str() + 6);
        if (f.stallMs <= 0) return false;
    } else if (action == "drop") {
        f.kind = Drop;
    } else if (action == "malformed") {
        f.kind = Malformed;
    } else if (action == "pair_exists") {
        f.kind = PairExists;
    } else if (action == "gzip") {
        f.kind = GzipReply;
    } else if (action == "lose") {
        f.kind = LoseAnswer;
    } else {
        return false;
    }
    out = f;
    return true;
}

// The crypto library cleans up at exit; set it up first so that a server kept in a static
// is stopped before that cleanup runs, not while a handler still hashes a request.
GameServer::GameServer(Options options) : m_options(std::move(options)) { OPENSSL_init_crypto(0, nullptr); }

// The HTTP server has to end before the members that its handler uses are destroyed.
GameServer::~GameServer() { Stop(); }

// Hashes the exact bytes of the JSON, so the same data with other spacing or member order has
// another signature. The text must therefore be checked as it was received, before any parsing and
// rewriting.
std::string GameServer::Sign(const std::string& json, const std::string& signingValue) {
    return Hex(Md5(json + "0" + signingValue));
}

// Encoded as base64url where Sign uses hex, because this signature travels inside a URL. It
// depends on the token and the path, not on the event's fields.
std::string GameServer::LogEventSignature(const std::string& token) {
    return Base64Url(Md5(token + kLogPath));
}

// "%7B" becomes "{", while a broken escape such as "%4G" is copied unchanged instead of being
// refused. A plus sign stays a plus.
std::string GameServer::PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both characters are known to be hex digits before stoi sees them, so it cannot throw. A
        // percent sign with fewer than two characters behind it fails the length test and is
        // copied.
        if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The order matters: the accounts are built from the dictionaries and the starting mailbox, and
// the HTTP server comes last so that no request meets half-loaded data. Each failure prints its
// reason and returns false.
bool GameServer::Start(int port) {
    const auto dir = m_options.dataDir / "server";
    std::string error;
    // A data file that is there but broken stops the start, naming the file; optional files
    // that are missing fall back to empty answers.
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "game_server: %s\n", why.c_str());
        return false;
    };
    // Of the JSON files read here this one is required: it is the whole "dicts" answer and the
    // source of the tournament times.
    const auto dictsPath = dir / "dicts.json";
    switch (ReadJsonFile(dictsPath, m_dicts, error)) {
    case FileRead::kMissing: return fail(dictsPath.string() + ": missing");
    case FileRead::kBad: return fail(error);
    case FileRead::kOk: break;
    }
    if (!CheckDictionaries(m_dicts, error)) return fail(dictsPath.string() + ": " + error);

    Json::Value strings;
    switch (ReadJsonFile(dir / "strings.json", strings, error)) {
    case FileRead::kMissing: m_strings = R"({"ids":[],"text":[]})"; break;
    case FileRead::kBad: return fail(error);
    case FileRead::kOk:
        if (!strings["ids"].isArray() || !strings["text"].isArray())
            return fail((dir / "strings.json").string() + ": \"ids\" and \"text\" must be arrays");
        // Kept as finished text, because each "lang=" request gets this same answer, whichever
        // language it names.
        m_strings = JsonText(strings);
        break;
    }
    // The mailbox a new account starts with, and the friends' stickers that base command 10
    // answers: arrays of objects, empty without their files.
    struct ListFile {
        const char* name;
        Json::Value* into;
    } lists[] = {{"news.json", &m_news}, {"friends_stickers.json", &m_friendsStickers}};
    for (const ListFile& f : lists) {
        switch (ReadJsonFile(dir / f.name, *f.into, error)) {
        case FileRead::kMissing: *f.into = Json::Value(Json::arrayValue); break;
        case FileRead::kBad: return fail(error);
        case FileRead::kOk:
            if (!IsArrayOfObjects(*f.into)) return fail((dir / f.name).string() + ": not an array of objects");
            break;
        }
    }
    // The tournament files are read again at each request; a broken one is refused now too.
    for (const char* name : {"tournament_session.json", "tournament_results.json", "tournament_tables.json"}) {
        Json::Value v;
        // The parsed value is thrown away, as this is a check only. Later reads go through
        // ReadTournament, which answers without a tournament where this start fails.
        if (!TournamentFile(name, "{}", v, error)) return fail(error);
    }

    // The tournament's length and the pause before the next, from the dictionaries' constants.
    for (const auto& c : Arr(m_dicts, "constants")) {
        // Clamping makes a negative constant 0 and keeps the later sums and multiples of the
        // period within range. A tournament time of 0 has a meaning of its own: one tournament
        // that has no end and no successor.
        const long long value = std::clamp<long long>(Int64(c, "value"), 0, kMaxTournamentSeconds);
        if (Str(c, "key") == "tournament_time") m_tournamentTime = value;
        if (Str(c, "key") == "tournament_delay") m_tournamentDelay = value;
    }

    // Needs m_dicts and m_news filled, so it must stay below the reading of those files.
    m_accounts = std::make_unique<Accounts>(m_options.accountFile, m_dicts, m_news);
    m_accounts->SetPurchaseKeysKept(m_options.purchaseKeysKept);
    if (!m_accounts->Load(error)) return fail(error);
    if (!m_options.requestLog.empty()) {
        // Opened for appending, so the lines of earlier runs stay. The "e" closes the descriptor
        // when the process executes another program.
        m_requestLog = std::fopen(m_options.requestLog.c_str(), "ae");
        if (!m_requestLog) {
            std::fprintf(stderr, "game_server: cannot open the request log %s\n", m_options.requestLog.c_str());
            return false;
        }
    }
    // The handler captures this object's address, so the object must stay where it is until Stop
    // has ended the server.
    m_http = std::make_unique<HttpServer>([this](const HttpRequest& q, HttpResponse& r) { Handle(q, r); });
    return m_http->Start(port);
}

// Ends the HTTP server before taking m_lock, since a handler that is still finishing may need that
// lock. The log is closed after that and its pointer cleared, which makes WriteLog do nothing and
// a second Stop harmless.
void GameServer::Stop() {
    if (m_http) m_http->Stop();
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_requestLog) std::fclose(m_requestLog);
    m_requestLog = nullptr;
}

// Gives 0 before Start has made the HTTP server.
int GameServer::Port() const { return m_http ? m_http->Port() : 0; }

// Clock and skew are each limited to 2^40 seconds either way, so their sum stays within 2^41 and
// later arithmetic on it cannot overflow. The "time" answer and the tournament schedule both use
// this value, which keeps the game and the server on the same time.
long long GameServer::Now() const {
    const long long clock = m_options.clock ? m_options.clock() : static_cast<long long>(std::time(nullptr));
    return std::clamp(clock, -kFarSeconds, kFarSeconds) + std::clamp(m_options.timeSkew, -kFarSeconds, kFarSeconds);
}

// Asks for the port at each call, because it is known only once the HTTP server exists.
std::string GameServer::CommandAddress() const { return "127.0.0.1:" + std::to_string(Port()) + "/game"; }

// Goes to the end of the list, so an earlier fault that matches the same requests is used first.
void GameServer::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_options.faults.push_back(fault);
}

// Returns a copy made under the lock, so a caller can read it while further requests add events.
std::vector<LogEvent> GameServer::LogEvents() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_logEvents;
}

// These are the commands as they were parsed, with their purchase keys and signatures; the
// redacted form goes to the request log only.
std::vector<Json::Value> GameServer::Commands() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands;
}

// Gives a null value before Start has made the accounts.
Json::Value GameServer::Account(int userId) const {
    return m_accounts ? m_accounts->Account(userId) : Json::Value();
}

// Takes the first fault in list order that names this kind or "*". One call uses up one
// repetition, so it should be made once per request.
bool GameServer::TakeFault(const std::string& kind, Fault& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_options.faults.begin(); it != m_options.faults.end(); ++it) {
        if (it->match != "*" && it->match != kind) continue;
        out = *it;
        // A fault with count 2 is left with 1 after the first match and erased after the second;
        // one with a count of zero or less stays for good. The erase invalidates the iterator,
        // hence the immediate return.
        if (it->count > 0 && --it->count == 0) m_options.faults.erase(it);
        return true;
    }
    return false;
}

// No request may end the server: anything a handler did not foresee is answered as a
// server error and logged.
void GameServer::Handle(const HttpRequest& req, HttpResponse& res) {
    try {
        HandleRequest(req, res);
    } catch (const std::exception& e) {
        // Starts from a fresh response, so that a status, header, stall or drop set before the
        // exception does not leak into the error answer.
        res = HttpResponse();
        res.status = 500;
        res.body = ErrorReply(500, "server error");
        std::fprintf(stderr, "game_server: %s %s: %s\n", req.method.c_str(), req.target.substr(0, 200).c_str(), e.what());
        WriteLog(req, "error", Json::Value(), std::string("server error: ") + e.what());
    }
}

// Sorts the request into a kind, applies a fault if one is waiting, lets the matching branch fill
// the response and writes one log line. An empty kind stands for a request that fits no rule: it
// gets status 404 and is logged as "unknown".
void GameServer::HandleRequest(const HttpRequest& req, HttpResponse& res) {
    const std::string& target = req.target;
    std::size_t q = target.find('?');
    std::string path = target.substr(0, q);
    std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);

    std::string kind, verdict = "ok";
    Json::Value command;
    // Compares the end of the path, so any prefix is accepted. sizeof counts the closing zero
    // byte, hence the minus one, and the length test comes first because a start position past the
    // end would make compare throw.
    if (path.size() >= sizeof kLogPath - 1 && path.compare(path.size() - (sizeof kLogPath - 1), std::string::npos,
                                                           kLogPath) == 0) {
        kind = "log";
    } else if (query == "servers" || query == "time" || query == "dicts") {
        kind = query;
    } else if (query.rfind("lang=", 0) == 0) {
        kind = "strings";
    } else if (req.method == "POST" && req.body.rfind("data=", 0) == 0) {
        kind = "cmd";
    } else if (req.method == "GET" && query.rfind("data=", 0) == 0) {
        kind = "cmd";
    }

    // The command number decides which faults apply to a command.
    std::string faultKind = kind;
    // For both methods the command text starts with "data=", which is why offset 5 is used here
    // and in HandleCommand.
    std::string form = req.method == "POST" ? req.body : query;
    // A look ahead before the signature is checked, used just to pick the fault. A readable
    // command 3 becomes "cmd:3", so a fault written for plain "cmd" matches only commands whose
    // JSON cannot be read here; "*" matches both.
    if (kind == "cmd") {
        std::size_t sig = form.rfind("&sig=");
        Json::Value probe;
        if (sig != std::string::npos && ParseJson(PercentDecode(form.substr(5, sig - 5)), probe) && probe.isObject())
            faultKind = "cmd:" + std::to_string(Int(probe, "cmd"));
    }

    Fault fault;
    // An unknown request takes no fault, so it cannot use up one that a test has counted for a
    // real request.
    if (!kind.empty() && TakeFault(faultKind, fault)) {
        verdict = "fault";
        switch (fault.kind) {
        // The cases that return end the request before it is handled, so accounts and schedule
        // stay unchanged. Stall, GzipReply and LoseAnswer go on to normal handling and change only
        // how the answer is sent.
        case Fault::Status:
            res.status = fault.status;
            res.body = fault.body;
            WriteLog(req, kind, command, "fault status " + std::to_string(fault.status));
            return;
        case Fault::Stall: res.stallMs = fault.stallMs; break;
        case Fault::Drop:
            res.drop = true;
            WriteLog(req, kind, command, "fault drop");
            return;
        case Fault::Malformed:
            // Cut off on purpose in the middle of an array, so that the game's JSON parser must
            // reject it.
            res.body = "{\"broken\": [1, 2";
            WriteLog(req, kind, command, "fault malformed");
            return;
        // The same body as CommandReply gives for a login bound to another player, but without
        // asking the accounts.
        case Fault::PairExists:
            res.body = ErrorReply(409, "social account: this pair exists");
            WriteLog(req, kind, command, "fault pair_exists");
            return;
        case Fault::GzipReply:
        case Fault::LoseAnswer: break;
        }
    }

    if (kind == "log") {
        HandleLogEvent(target, res, verdict);
    } else if (kind == "servers") {
        Json::Value list(Json::arrayValue);
        for (const char* version : {"*", "1.0.10"}) {
            Json::Value e;
            e["version"] = version;
            e["url"] = CommandAddress();
            list.append(e);
        }
        res.body = JsonText(list);
    } else if (kind == "time") {
        Json::Value t;
        t["time"] = Json::Int64(Now());
        res.body = JsonText(t);
    } else if (kind == "dicts") {
        Json::Value d;
        d["dicts"] = m_dicts;
        d["server"] = "local";
        d["time_update"] = m_options.timeUpdate;
        res.body = JsonText(d);
    } else if (kind == "strings") {
        res.body = m_strings;
    } else if (kind == "cmd") {
        res.body = HandleCommand(form, verdict, command);
    } else {
        res.status = 404;
        verdict = "unknown request";
    }
    if (fault.kind == Fault::GzipReply && verdict == "fault") {
        res.body = Gzip(res.body);
        res.headers.emplace_back("Content-Encoding", "gzip");
        verdict = "ok, gzip";
    } else if (fault.kind == Fault::Stall && verdict == "fault") {
        verdict = "ok, stalled";
    }
    // Tested without looking at the verdict, because a refusal is lost like any other answer; its
    // own verdict is then kept with ", answer lost" added.
    if (fault.kind == Fault::LoseAnswer) {
        // Handled in full; only the answer goes.
        res = HttpResponse();
        // Whatever the command changed stays changed. A batch of events sent again after this is
        // one the accounts may already know, the situation the kKnown case in CommandReply
        // answers.
        res.drop = true;
        verdict = verdict == "fault" ? "ok, answer lost" : verdict + ", answer lost";
    }
    if (res.status == 200 && kind != "log") res.headers.emplace_back("Content-Type", "application/json");
    WriteLog(req, kind.empty() ? "unknown" : kind, command, verdict);
}

// Expects "data=<json>&sig=<hex>". The last "&sig=" is the separator, because raw JSON may contain
// the same characters within a text.
std::string GameServer::HandleCommand(const std::string& form, std::string& verdict, Json::Value& logged) {
    std::size_t sigAt = form.rfind("&sig=");
    // The second test keeps the length sigAt - 5 from wrapping below zero in the substr that
    // follows.
    if (sigAt == std::string::npos || sigAt < 5) {
        verdict = "no signature";
        return ErrorReply(400, "bad request");
    }
    std::string raw = form.substr(5, sigAt - 5);
    std::string sig = form.substr(sigAt + 5);
    // The game signs the JSON as it is; it may arrive escaped or raw.
    std::string json = PercentDecode(raw);
    // The decoded text is tried first. JSON that was sent raw and itself contains something like
    // "%25" would be altered by decoding, so its signature fits only the raw text, and that text
    // is then the one to parse.
    if (Sign(json, m_options.signingValue) != sig) {
        if (Sign(raw, m_options.signingValue) != sig) {
            verdict = "bad signature";
            return ErrorReply(401, "bad signature");
        }
        json = raw;
    }
    Json::Value cmd;
    std::string why;
    // "cmd" must be an int here, since CommandReply converts it without a further test. The
    // parser's message is cut at its first line break to keep the verdict on one line.
    if (!ParseJson(json, cmd, &why) || !cmd.isObject() || !cmd["cmd"].isInt()) {
        verdict = "bad json" + (why.empty() ? std::string() : ": " + why.substr(0, why.find('\n')));
        return ErrorReply(400, "bad request");
    }
    // The copy for the log is redacted while cmd keeps its full data, which ApplyPurchase needs.
    // It is filled only after the signature has matched, so rejected text is not logged as a
    // command.
    logged = cmd;
    Redact(logged);
    {
        // Held for this one step: CommandReply and its helpers take m_lock themselves, and a
        // std::mutex locked twice by one thread would not come free.
        std::lock_guard<std::mutex> lock(m_lock);
        m_commands.push_back(cmd);
    }
    return CommandReply(cmd, verdict);
}

// Builds the answer's JSON for a command whose signature has been checked. Each refusal returns at
// once with an ErrorReply, so anything already put into r is dropped with it.
std::string GameServer::CommandReply(const Json::Value& cmd, std::string& verdict) {
    const Json::Value& data = cmd["data"];
    // -1 stands for a missing or non-integer id. It is passed on as it is, and the accounts decide
    // whether such a user exists.
    int userId = data.isObject() && data["user_id"].isInt() ? data["user_id"].asInt() : -1;
    // A tournament file changed into something unreadable stops the tournament, nothing else.
    TournamentData tournament;
    const int command = cmd["cmd"].asInt();
    // The game has the answer to its last session request once it sends events or asks for the
    // account again (one request at a time, a lost answer's request first): the sessions that
    // answer left out are told.
    if (command == 2 || command == 3) {
        std::lock_guard<std::mutex> lock(m_lock);
        // Clears only the ends that a session answer has already left out. Those in m_endedUntold
        // still wait for the next session answer.
        m_endedTold.erase(userId);
    }
    // Checked before the switch so that an overlong login reaches neither Login nor Bind. Command
    // 11 only looks a login up, so it is not limited here.
    if ((command == 0 || command == 1) &&
        (Str(data, "type").size() > kMaxLoginBytes || Str(data, "value").size() > kMaxLoginBytes)) {
        verdict = "refused: login too long";
        return ErrorReply(400, "login type and value of at most 256 bytes");
    }
    Json::Value r(Json::objectValue);
    switch (command) {
    case 11: {
        // Which player a login names, asked before any login: it makes no account.
        const int id = m_accounts->Find(Str(data, "type"), Str(data, "value"));
        // A login that names no player gives an empty object, not an error.
        if (id > 0) r["user_id"] = id;
        break;
    }
    case 0: {
        const int id = m_accounts->Login(Str(data, "type"), Str(data, "value"), true, Now());
        // Two results of Login are not ids: 0 and kNotWritten. Both must be caught before the
        // value is sent, or the game would take them for its user id.
        if (id == 0) {
            verdict = "refused: no account id left";
            return ErrorReply(503, "no account id left");
        }
        if (id == Accounts::kNotWritten) {
            verdict = "refused: login not written";
            return ErrorReply(503, "login not kept, try again");
        }
        r["user_id"] = id;
        break;
    }
    case 1: {
        // A social login bound to the player: its later logins and look-ups name this player.
        switch (m_accounts->Bind(userId, Str(data, "type"), Str(data, "value"))) {
        case Accounts::Binding::kBound: break;
        case Accounts::Binding::kPairExists:
            verdict = "refused: social login bound to another player";
            return ErrorReply(409, "social account: this pair exists");
        case Accounts::Binding::kUnknownUser: verdict = "refused: unknown user"; return ErrorReply(404, "unknown user");
        case Accounts::Binding::kNotWritten:
            verdict = "refused: binding not written";
            return ErrorReply(503, "binding not kept, try again");
        }
        r["success"] = true;
        break;
    }
    case 2: {
        r = m_accounts->State(userId, Now());
        if (r.isNull()) return ErrorReply(404, "unknown user");
        // The returned flag can be ignored, because a broken file has already been replaced by the
        // fallbacks and noted in the verdict.
        ReadTournament(tournament, verdict);
        // The promotion is of a running tournament: while none runs it counts as shown.
        if (!r["flags"].isObject()) r["flags"] = Json::Value(Json::objectValue);
        if (!TournamentRunsNow(tournament.session)) r["flags"]["tournament_promo_show"] = 1;
        break;
    }
    case 3: {
        std::vector<Accounts::PlayedSession> ended;
        // "batch_id" names the batch on every sending; a batch without one is applied as it
        // comes. Whatever is refused is applied never: the game keeps the batch or says why.
        if (data.isObject() && data.isMember("batch_id") && !data["batch_id"].isString()) {
            verdict = "refused: batch_id not a text";
            return ErrorReply(400, "batch_id must be a text");
        }
        const std::string batchId = Str(data, "batch_id");
        // The static null value stands in when data is no object, so the reference stays valid
        // without a copy. Whether it is an array is judged by ApplyBatch.
        const Json::Value& list = data.isObject() ? data["list"] : Json::Value::nullSingleton();
        switch (m_accounts->ApplyBatch(userId, batchId, list, &ended)) {
        case Accounts::Batch::kApplied: break;
        // Goes on as after kApplied, so a game that sends a batch again because it lost the answer
        // gets a normal success.
        case Accounts::Batch::kKnown: verdict = "ok, batch known: answered as the first time"; break;
        case Accounts::Batch::kOtherList:
            verdict = "refused: batch id known with another list";
            std::fprintf(stderr, "game_server: user %d: a batch under a known id with another list refused\n", userId);
            return ErrorReply(409, "batch id known with another list");
        case Accounts::Batch::kUnknownUser: verdict = "refused: unknown user"; return ErrorReply(404, "unknown user");
        case Accounts::Batch::kNotAList:
            verdict = "refused: list not an array";
            return ErrorReply(400, "list must be an array");
        case Accounts::Batch::kNotWritten:
            verdict = "refused: events not written";
            return ErrorReply(503, "events not kept, try again");
        }
        if (!ended.empty()) {
            // A few at most wait: the game asks for the session right after each end.
            std::lock_guard<std::mutex> lock(m_lock);
            std::vector<Accounts::PlayedSession>& waiting = m_endedUntold[userId];
            waiting.insert(waiting.end(), ended.begin(), ended.end());
            // Drops the oldest ends first: with two more than the limit waiting, over is 2 and the
            // first two are erased.
            const std::size_t over = waiting.size() > kMaxEndsWaiting ? waiting.size() - kMaxEndsWaiting : 0;
            waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(over));
        }
        break;
    }
    case 4:
        // Filled before the purchase is applied, because ApplyPurchase receives r and may add to
        // it.
        r["success"] = true;
        r["action"] = data["action"];
        r["action_type"] = data["actionType"];
        r["dict_id"] = data["dict_id"];
        // A refused purchase is an error the game shows, never a success that credited nothing.
        switch (m_accounts->ApplyPurchase(userId, data, r)) {
        case Accounts::Purchase::kAccepted: break;
        case Accounts::Purchase::kUnknownUser:
            verdict = "refused: unknown user";
            return ErrorReply(404, "unknown user");
        case Accounts::Purchase::kNoKey:
            verdict = "refused: no purchase key";
            return ErrorReply(400, "purchase without a key");
        case Accounts::Purchase::kKeyTaken:
            verdict = "refused: key of another account";
            return ErrorReply(409, "purchase key taken by another account");
        case Accounts::Purchase::kNotWritten:
            verdict = "refused: accounts not written";
            return ErrorReply(503, "purchase not kept, try again");
        }
        break;
    case 5: r["list"] = m_accounts->Messages(userId); break;
    case 6: r["list"] = Json::Value(Json::arrayValue); break;
    case 7:
        ReadTournament(tournament, verdict);
        r = TournamentSession(tournament, userId);
        break;
    case 8:
        ReadTournament(tournament, verdict);
        r = TournamentTable(data, tournament, userId);
        break;
    case 9: {
        // The results file's tournaments, then the schedule's finished ones this player played,
        // with what the player already saw marked shown; a player who never entered a session
        // has nothing to see of the file's.
        ReadTournament(tournament, verdict);
        r = tournament.results;
        // Runs before the schedule's finished tournaments are appended, so it marks only the ones
        // from the file as shown.
        if (!m_accounts->EnteredTournament(userId))
            for (auto& t : r["tournaments"])
                if (t.isObject()) t["show_result_best"] = t["show_result_total"] = 1;
        // append needs an array, so anything else under this name is replaced first.
        if (!r["tournaments"].isArray()) r["tournaments"] = Json::Value(Json::arrayValue);
        for (const auto& t : FinishedTournaments(userId, tournament)) r["tournaments"].append(t);
        const Json::Value shown = m_accounts->ShownResults(userId);
        // Each shown entry covers one of the two results. An entry with "th_id" 4 and type "best"
        // sets show_result_best of tournament 4 and leaves its show_result_total alone.
        for (auto& t : r["tournaments"])
            for (const auto& e : shown)
                if (t.isObject() && t["th_id"].isInt() && t["th_id"].asInt() == Int(e, "th_id"))
                    t[Str(e, "type") == "best" ? "show_result_best" : "show_result_total"] = 1;
        break;
    }
    case 10: r["list"] = m_friendsStickers; break;
    case 12: {
        // Counting and reading the number under one lock gives two simultaneous requests different
        // ids.
        std::lock_guard<std::mutex> lock(m_lock);
        r["id"] = "local-" + std::to_string(++m_statsId);
        break;
    }
    case 13: {
        // The account's running offers: those its won levels started, and any a test started.
        const Json::Value actions = m_accounts->Account(userId)["state"]["actions"];
        r["actions"] = actions.isArray() ? actions : Json::Value(Json::arrayValue);
        r["adv_show"] = 0;
        break;
    }
    default: return ErrorReply(400, "unknown command");
    }
    return JsonText(r);
}

// The tournament files are read at every request, so a test can change them between requests.
// A missing file reads as the fallback; one that is there must hold a JSON object.
bool GameServer::TournamentFile(const char* name, const char* fallback, Json::Value& out, std::string& error) const {
    const auto path = m_options.dataDir / "server" / name;
    switch (ReadJsonFile(path, out, error)) {
    case FileRead::kMissing: return ParseJson(fallback, out);
    case FileRead::kBad: return false;
    case FileRead::kOk: break;
    }
    // Callers read members by name, which needs an object; valid JSON of another type counts as
    // broken, and out is emptied so that none of it is used.
    if (out.isObject()) return true;
    error = path.string() + ": not a JSON object";
    out = Json::Value();
    return false;
}

// Gives all three files or none of them. One broken file turns all three into fallbacks, so a
// reply cannot mix a running session with missing tables. The verdict still starts with "ok",
// because the request is answered.
bool GameServer::ReadTournament(TournamentData& out, std::string& verdict) const {
    std::string error;
    const bool ok = TournamentFile("tournament_session.json", R"({"have_tournament":0})", out.session, error) &&
                    TournamentFile("tournament_results.json", R"({"tournaments":[]})", out.results, error) &&
                    TournamentFile("tournament_tables.json", R"({"tables":[]})", out.tables, error);
    if (ok) return true;
    std::fprintf(stderr, "game_server: %s: no tournament runs while it is broken\n", error.c_str());
    verdict = "ok, no tournament: " + error;
    ParseJson(R"({"have_tournament":0})", out.session);
    ParseJson(R"({"tournaments":[]})", out.results);
    ParseJson(R"({"tables":[]})", out.tables);
    return false;
}

// The time from one start to the next: 3600 seconds of play and a delay of 600 give 4200. 0 means
// that nothing repeats, and callers must test for it before dividing or setting an end.
long long GameServer::TournamentPeriod() const {
    return m_tournamentTime > 0 ? m_tournamentTime + m_tournamentDelay : 0;
}

// Finds the tournament that started last and moves the stored schedule forward when its period is
// over. True does not mean that it is running: it may be in its pause, or have a start still to
// come, which TournamentRunsNow tells apart.
bool GameServer::CurrentTournament(const Json::Value& file, long long now, TournamentRun& out) {
    if (Int(file, "have_tournament") == 0) return false;
    // Held from reading the schedule to storing it, so that two requests arriving at a change of
    // tournament cannot both advance it from the same old state.
    std::lock_guard<std::mutex> lock(m_tournamentLock);
    const Json::Value kept = m_accounts->Schedule();
    TournamentRun run;
    bool moved = false;
    // A stored schedule wins over the file, so a later edit of "start_offset" or "start_time" has
    // no effect on it.
    if (kept.isObject()) {
        run.start = Int64(kept, "start");
        run.historyId = std::max(1, Int(kept, "history_id"));
    } else {
        // Fixed once, at first need: "start_offset" against the clock, or "start_time" as it is.
        const long long offset = std::clamp(Int64(file, "start_offset"), -kFarSeconds, kFarSeconds);
        // "start_offset" is used before "start_time", and without either the tournament starts
        // now. At clock 1000 an offset of -60 gives the start 940.
        run.start = file.isMember("start_offset") ? now + offset
                    : file.isMember("start_time") ? std::clamp(Int64(file, "start_time"), -kFarSeconds, kFarSeconds)
                                                  : now;
        run.historyId = 1;
        moved = true;
    }
    // Past the pause after a tournament's end, the next one (or a later one) runs.
    const long long period = TournamentPeriod();
    // Skips all periods that went by without a request. With start 1000, period 4200 and now
    // 10000, passed is 9000 / 4200 = 2, so the start becomes 9400 and the history id grows by 2.
    // The period test also prevents a division by zero.
    if (period > 0 && now >= run.start + period) {
        const long long passed = (now - run.start) / period;
        run.start += passed * period;
        run.historyId = static_cast<int>(std::min<long long>(run.historyId + passed, INT_MAX));
        moved = true;
    }
    if (moved && !m_accounts->SetSchedule(run.start, run.historyId))
        std::fprintf(stderr, "game_server: the tournament's schedule was not written; it is kept until the server ends\n");
    out = run;
    return true;
}

bool GameServer::TournamentRunsNow(const Json::Value& file) {
    const long long now = Now();
    TournamentRun run;
    if (!CurrentTournament(file, now, run)) return false;
    // The last second counts as running, which matches the test in FinishedTournaments, so no
    // moment is both running and finished. With a tournament time of 0 the run has no end.
    return now >= run.start && (m_tournamentTime <= 0 || now <= run.start + m_tournamentTime);
}

// Answers with the session file's own members, replacing the start, the "new" flag and the
// positions. Without a tournament the file's object goes out unchanged.
Json::Value GameServer::TournamentSession(const TournamentData& t, int userId) {
    Json::Value r = t.session;
    TournamentRun run;
    if (!CurrentTournament(r, Now(), run)) return r;
    // The tournament that started last: running, or ended and waiting for the next.
    r["start_time"] = Json::Int64(run.start);
    // The offset has been turned into the fixed start_time above and would contradict it once the
    // clock moves on.
    r.removeMember("start_offset");
    // New to the player until the player saw it (event 133).
    if (Int(r, "tournament_is_new") != 0)
        r["tournament_is_new"] = m_accounts->TournamentSeenAt(userId) < run.start ? 1 : 0;
    // The places rank everything the player played; the scores leave out the sessions the game
    // adds itself (the one whose end it just reported).
    const long long period = TournamentPeriod();
    // Without a repeating schedule there is no next start to stop at, so the far limit serves as
    // the end.
    const long long to = period > 0 ? run.start + period : kFarSeconds;
    const int id = Int(r, "tournament_id");
    const Accounts::Scores held = m_accounts->TournamentScores(userId, id, run.start, to);
    // EndsToLeaveOut also moves the waiting ends to the told ones, so this call belongs to
    // building a session answer and nowhere else.
    const Accounts::Scores shown = m_accounts->TournamentScores(userId, id, run.start, to, EndsToLeaveOut(userId));
    const TournamentBoards boards(t.tables);
    Json::Value positions(Json::arrayValue);
    for (const auto& p : Arr(r, "positions"))
        if (p.isObject() && Int(p, "type") == 1) positions.append(p);  // the simple goal has no place
    // The place comes from the full score, while the score sent is the one without the sessions
    // the game will add itself.
    auto place = [&](int type, int board, int score, int scoreShown) {
        Json::Value p;
        p["type"] = type;
        p["position"] = boards.Place(board, false, userId, score);
        p["score"] = scoreShown;
        positions.append(p);
    };
    // Position types here are one above the board numbers: 2 is board 1, the best session, and 3
    // is board 2, the total. FinishedTournaments uses the board number itself as the type.
    place(2, 1, held.best, shown.best);
    place(3, 2, held.total, shown.total);
    r["positions"] = positions;
    return r;
}

// Returns the ends this answer leaves out: those told before and not yet confirmed, plus those
// still waiting. Keeping the told ones until command 2 or 3 arrives means that a session request
// repeated after a lost answer gets the same scores.
std::vector<Accounts::PlayedSession> GameServer::EndsToLeaveOut(int userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Accounts::PlayedSession>& told = m_endedTold[userId];
    const auto it = m_endedUntold.find(userId);
    if (it != m_endedUntold.end()) {
        told.insert(told.end(), it->second.begin(), it->second.end());
        m_endedUntold.erase(it);
    }
    const std::size_t over = told.size() > kMaxEndsWaiting ? told.size() - kMaxEndsWaiting : 0;
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(over));
    std::vector<Accounts::PlayedSession> out = told;
    // The [] lookup above created an entry for this user, so an empty one is removed to keep the
    // map from growing. told refers into that entry, which is why the result was copied first.
    if (told.empty()) m_endedTold.erase(userId);
    return out;
}

// Counts all sessions, including ends just reported, because the full table is not added to by the
// game as the session answer is. Outside a tournament both scores are the defaults of Scores.
Accounts::Scores GameServer::CurrentScores(const Json::Value& session, int userId) {
    TournamentRun run;
    if (!CurrentTournament(session, Now(), run)) return {};
    const long long period = TournamentPeriod();
    return m_accounts->TournamentScores(userId, Int(session, "tournament_id"), run.start,
                                        period > 0 ? run.start + period : kFarSeconds);
}

// Works out past tournaments from the current one by counting periods back, since only the current
// start and history id are stored. A schedule that does not repeat therefore has no finished ones
// to list.
Json::Value GameServer::FinishedTournaments(int userId, const TournamentData& t) {
    const Json::Value& file = t.session;
    Json::Value out(Json::arrayValue);
    const long long now = Now();
    TournamentRun run;
    const long long period = TournamentPeriod();
    if (period <= 0 || !CurrentTournament(file, now, run)) return out;
    const TournamentBoards boards(t.tables);
    const Json::Value sessions = m_accounts->TournamentSessions(userId);
    // Bounds the work per request however high the history id has grown; ids start at 1.
    const int oldest = std::max(1, run.historyId - kMaxFinishedResults);
    for (int history = oldest; history <= run.historyId; ++history) {
        // With history id 3 starting at 9400 and a period of 4200, tournament 1 started at 9400 -
        // 2 * 4200 = 1000. The current one is included in the loop because it is finished once its
        // pause has begun.
        const long long start = run.start - static_cast<long long>(run.historyId - history) * period;
        if (now <= start + m_tournamentTime) continue;  // still running
        // A session reported while it ran or in the pause after it (the report of a session
        // that the tournament's end cut comes then).
        bool played = false;
        // The start belongs to the range and the next start does not, so a session counts for
        // exactly one tournament.
        for (const auto& created : sessions)
            played = played || (created.isInt64() && created.asInt64() >= start && created.asInt64() < start + period);
        if (!played) continue;
        Json::Value result;
        result["have_result"] = 1;
        result["tournament_id"] = Int(file, "tournament_id");
        // The history id is what command 9 compares with the player's shown results, so both must
        // keep the same numbering.
        result["th_id"] = history;
        result["show_result_best"] = 0;
        result["show_result_total"] = 0;
        // Its places: the best session (type 1), then all sessions (type 2).
        const Accounts::Scores scores =
            m_accounts->TournamentScores(userId, Int(file, "tournament_id"), start, start + period);
        Json::Value positions(Json::arrayValue);
        for (int type = 1; type <= 2; ++type) {
            Json::Value place;
            place["type"] = type;
            place["position"] = boards.Place(type, false, userId, type == 1 ? scores.best : scores.total);
            positions.append(place);
        }
        result["positions"] = positions;
        out.append(result);
    }
    return out;
}

// Ranks the chosen board with the player's current score, then cuts the requested part out of it.
// A type other than 1 or 2 gives an empty list.
Json::Value GameServer::TournamentTable(const Json::Value& data, const TournamentData& t, int userId) {
    // A missing value or one of another type becomes the fallback, so odd request data cannot make
    // asInt throw.
    auto get = [&data](const char* key, int fallback) {
        return data.isObject() && data[key].isInt() ? data[key].asInt() : fallback;
    };
    const int type = get("type", 1);
    const int friends = get("friends", 0);
    const int limit = std::clamp(get("limit", 100), 0, 1000);
    int offset = get("offset", 0);
    Json::Value r;
    r["type"] = type;
    r["friends"] = friends;
    r["player"] = Json::Value(Json::objectValue);
    Json::Value rows(Json::arrayValue);
    // Type 1 ranks the best session, type 2 all sessions together.
    if (type == 1 || type == 2) {
        const Accounts::Scores scores = CurrentScores(t.session, userId);
        const int score = type == 1 ? scores.best : scores.total;
        rows = TournamentBoards(t.tables).Ranked(type, friends != 0, userId, score);
        // Found by id rather than by score, since other rows may hold the same score. If the
        // player is not on the board, "player" stays an empty object.
        for (const auto& row : rows)
            if (Int(row, "user_id") == userId) {
                r["player"]["position"] = row["position"];
                r["player"]["score"] = score;
            }
    }
    const int count = static_cast<int>(rows.size());
    // -1 asks for the part of the board around the player.
    if (offset < 0)
        offset = static_cast<int>(std::clamp(static_cast<long long>(Int(r["player"], "position")) - limit / 2, 0LL,
                                             static_cast<long long>(count)));
    // The offset actually used is sent, not the -1 asked for. Position 50 with a limit of 20 on a
    // board of 200 rows gives 50 - 10 = 40, so rows 40 to 59 follow; "count" is the size of the
    // whole board.
    r["offset"] = offset;
    r["count"] = count;
    r["list"] = Json::Value(Json::arrayValue);
    // Counted in long long because a requested offset near the int maximum plus the limit would
    // overflow an int. An offset past the end gives an empty list.
    for (long long i = offset; i < count && i < static_cast<long long>(offset) + limit; ++i)
        r["list"].append(rows[static_cast<int>(i)]);
    return r;
}

// Stores the fields of a log event after checking its signature. An accepted event gets an empty
// answer with the default status.
void GameServer::HandleLogEvent(const std::string& target, HttpResponse& res, std::string& verdict) {
    std::size_t md5At = target.rfind("&md5=");
    std::size_t q = target.find('?');
    // The digest must come after the question mark, or the length of the substr below would wrap.
    // Everything behind the last "&md5=" is compared, so extra text after the digest is refused
    // too.
    if (md5At == std::string::npos || q == std::string::npos || md5At < q ||
        target.substr(md5At + 5) != LogEventSignature(m_options.logEventToken)) {
        res.status = 403;
        verdict = "bad log signature";
        return;
    }
    LogEvent event;
    // Split before decoding, so an escaped separator stays part of its value: "a=1;b=x%3By" gives
    // a as "1" and b as "x;y".
    std::stringstream items(target.substr(q + 1, md5At - q - 1));
    std::string item;
    while (std::getline(items, item, ';')) {
        // Only the first equals sign separates, so a value may contain more of them. A name that
        // comes twice keeps its last value.
        std::size_t eq = item.find('=');
        if (eq == std::string::npos) event[PercentDecode(item)] = "";
        else event[PercentDecode(item.substr(0, eq))] = PercentDecode(item.substr(eq + 1));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_logEvents.push_back(event);
}

// Writes one JSON object per line, or nothing without a log. It takes m_lock, so callers must have
// released it.
void GameServer::WriteLog(const HttpRequest& req, const std::string& kind, const Json::Value& command,
                          const std::string& verdict) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_requestLog) return;
    Json::Value line;
    std::string target = req.target;
    // Commands are logged decoded (and redacted), not as sent; the log-event digest stays out.
    if (kind == "cmd") target = target.substr(0, target.find('?'));
    std::size_t md5At = target.rfind("&md5=");
    if (md5At != std::string::npos) target = target.substr(0, md5At) + "&md5=<redacted>";
    line["method"] = req.method;
    line["target"] = target;
    line["version"] = req.version;
    line["kind"] = kind;
    // Null for requests that are not commands and for commands that ended before their JSON was
    // accepted; the member is then left out.
    if (!command.isNull()) line["command"] = command;
    line["verdict"] = verdict;
    std::string text = JsonText(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), m_requestLog);
    // Flushed after each line, so a test can read the log while the server runs and an abrupt end
    // loses no finished line.
    std::fflush(m_requestLog);
}

}  // namespace game_server
