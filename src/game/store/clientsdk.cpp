/*
 * Each SDK method builds its parameters, and CallSDKMethod wraps them in a request, sends it
 * through the shared transport and parses the reply, which tolerant readers then decode.
 * GetClientSDK starts the transport and the polling thread together; ShutdownClientSDK stops the
 * thread first and drops the transport after it. Three separate locks cover the SDK state, the
 * socket and the receiver list. The state lock is not held during a host call, and a call keeps
 * its own reference to the transport, so a shut-down cannot destroy the socket under it.
 */
#include "src/game/store/clientsdk.h"
#include "src/game/base/jsonread.h"
#include "src/game/base/readfile.h"

#include <zmq.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

namespace vemira {

void LogLine(int level, const std::string& text);  // storelog.cpp

namespace {

const char kUserInfo[] = "F2PClientSDKUserInfo";
const char kBilling[] = "F2PClientSDKInAppBilling";
const char kNoTransport[] = "ERROR pF2PWrapperRPC == NULL";
// Stands in for the host's status when a call brings no readable reply, or a reply without an
// integer "return_value".
constexpr std::int32_t kCallFailed = 9;
// Lists in the host's replies stop far above any real catalogue or purchase history.
constexpr std::size_t kMaxListed = 1000;
// One flag per thread, which lets Call recognise the poller without an extra argument.
thread_local bool t_Poller = false;

// Readers of reply members: another type than asked reads as absent, never throws.
std::uint32_t U32(const Json::Value& v) { return v.isUInt() ? v.asUInt() : 0; }
// A number outside the signed 32-bit range also reads as 0, because isInt is false for it.
std::int32_t I32(const Json::Value& v) { return v.isInt() ? v.asInt() : 0; }
std::string Str(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }
bool Bool(const Json::Value& v) { return v.isBool() && v.asBool(); }
// A missing key or a non-object yields the shared null value, so calls can be nested without
// checks between them. Otherwise the result refers into `v`, which has to outlive it.
const Json::Value& Member(const Json::Value& v, const char* key) {
    static const Json::Value null;
    return v.isObject() && v.isMember(key) ? v[key] : null;
}
std::int32_t Status(const Json::Value& reply) {
    const Json::Value& v = Member(reply, "return_value");
    return v.isInt() ? v.asInt() : kCallFailed;
}

}  // namespace

F2PWrapperRPCZeroMQ::F2PWrapperRPCZeroMQ(int port, int timeoutMs)
    : m_Endpoint("tcp://localhost:" + std::to_string(port)), m_TimeoutMs(timeoutMs) {
    m_Context = zmq_ctx_new();
    std::lock_guard<std::mutex> lock(m_Lock);
    OpenSocket();
}

F2PWrapperRPCZeroMQ::~F2PWrapperRPCZeroMQ() {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The socket has to be closed before the context: zmq_ctx_term blocks while a socket of the
    // context is open.
    if (m_Socket) zmq_close(m_Socket);
    m_Socket = nullptr;
    if (m_Context) zmq_ctx_term(m_Context);
}

// Serves the constructor, where there is no old socket, and Call after a miss, where the stuck one
// is discarded.
void F2PWrapperRPCZeroMQ::OpenSocket() {
    if (m_Socket) zmq_close(m_Socket);
    m_Socket = zmq_socket(m_Context, ZMQ_REQ);
    // Closing throws away a request that was not delivered; otherwise zmq_ctx_term could wait for
    // a host that is not there.
    int linger = 0;
    zmq_setsockopt(m_Socket, ZMQ_LINGER, &linger, sizeof linger);
    zmq_setsockopt(m_Socket, ZMQ_SNDTIMEO, &m_TimeoutMs, sizeof m_TimeoutMs);
    zmq_setsockopt(m_Socket, ZMQ_RCVTIMEO, &m_TimeoutMs, sizeof m_TimeoutMs);
    // 16 << 20 is 16,777,216 bytes. ZeroMQ disconnects a peer that sends more, so the call then
    // ends as a miss. The option requires a 64-bit value.
    std::int64_t maxSize = 16 << 20;  // a reply is JSON of a few kilobytes
    zmq_setsockopt(m_Socket, ZMQ_MAXMSGSIZE, &maxSize, sizeof maxSize);
    // Comes after the options, as several of them apply only to later connects. Connecting does
    // not wait for the host; an absent one shows as a time-out in Call.
    zmq_connect(m_Socket, m_Endpoint.c_str());
}

void F2PWrapperRPCZeroMQ::SetPollerThread() { t_Poller = true; }

bool F2PWrapperRPCZeroMQ::Call(const char* request, std::size_t length, std::vector<char>& reply) {
    // After a miss the poller alone waits on the host; checked again once the lock is ours,
    // since the poller may have missed while this call waited for it.
    if (m_Missed.load() && !t_Poller) return false;
    // Held across send and receive, because a REQ socket has to alternate strictly between them; a
    // second thread's request in between would be refused.
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Missed.load() && !t_Poller) return false;
    if (!m_Socket) return false;
    if (zmq_send(m_Socket, request, length, 0) < 0) {
        OpenSocket();
        m_Missed = true;
        return false;
    }
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    if (zmq_msg_recv(&msg, m_Socket, 0) < 0) {
        zmq_msg_close(&msg);
        // The request socket waits for this answer for ever; only a new socket can send again.
        OpenSocket();
        m_Missed = true;
        return false;
    }
    // After a miss only the poller gets this far, so its first answered call is what opens the
    // channel to the other threads again.
    m_Missed = false;
    const char* data = static_cast<const char*>(zmq_msg_data(&msg));
    // Copied before the message is closed, since closing releases its buffer.
    reply.assign(data, data + zmq_msg_size(&msg));
    zmq_msg_close(&msg);
    return true;
}

// Shared by GetPurchases and Update. An id and a token are required, while other fields fall back
// to empty or 0. Anything but an array gives an empty list.
std::list<F2PClientSDKInAppBilling::PurchaseData> ReadPurchaseList(const Json::Value& list) {
    std::list<F2PClientSDKInAppBilling::PurchaseData> out;
    if (!list.isArray()) return out;
    std::size_t kept = 0, dropped = 0;
    for (const auto& e : list) {
        if (kept == kMaxListed) {
            // The loop goes on only to count, so that one log line covers all dropped entries:
            // 1,002 usable records keep 1,000 and drop 2. Records skipped as malformed earlier do
            // not use up the limit.
            ++dropped;
            continue;
        }
        if (!e.isObject() || !Member(e, "productId").isString() || !Member(e, "purchaseToken").isString()) {
            LogLine(3, "a purchase record without a text product id or token was skipped");
            continue;
        }
        F2PClientSDKInAppBilling::PurchaseData d;
        d.orderId = Str(e["orderId"]);
        d.productId = Str(e["productId"]);
        d.purchaseTime = U32(e["purchaseTime"]);
        d.purchaseState = I32(e["purchaseState"]);
        d.developerPayLoad = Str(e["developerPayLoad"]);
        d.purchaseToken = Str(e["purchaseToken"]);
        out.push_back(std::move(d));
        ++kept;
    }
    if (dropped > 0) LogLine(3, "purchase records over the limit were dropped");
    return out;
}

namespace {

// User-info calls: the reply's "return_value", or the failure value.
bool UserInfo(const char* method, const Json::Value& params, Json::Value& value) {
    Json::Value reply;
    if (!CallSDKMethod(kUserInfo, method, params, reply)) return false;
    // A reply without the member gives null and still counts as success; the typed readers turn
    // that null into their default.
    value = Member(reply, "return_value");
    return true;
}

// An absent transport, a failed call and an answer that is not text all give an empty string, so
// callers cannot tell them apart.
std::string UserText(const char* method) {
    if (!HasClientSDKTransport()) {
        // The literal error text is a diagnosis, not a name: it is logged, never handed out.
        LogLine(2, std::string(method) + ": " + kNoTransport);
        return {};
    }
    Json::Value v;
    return UserInfo(method, Json::Value(Json::objectValue), v) ? Str(v) : std::string();
}

}  // namespace

bool F2PClientSDKUserInfo::IsAvailable() {
    Json::Value v;
    return HasClientSDKTransport() && UserInfo("IsAvailable", Json::Value(Json::objectValue), v) && Bool(v);
}

std::string F2PClientSDKUserInfo::GetFirstName() { return UserText("GetFirstName"); }
std::string F2PClientSDKUserInfo::GetLastName() { return UserText("GetLastName"); }
std::string F2PClientSDKUserInfo::GetNickName() { return UserText("GetNickName"); }
std::string F2PClientSDKUserInfo::GetBirthdayDate() { return UserText("GetBirthdayDate"); }

std::uint32_t F2PClientSDKUserInfo::GetUserId() {
    Json::Value v;
    return HasClientSDKTransport() && UserInfo("GetUserId", Json::Value(Json::objectValue), v) ? U32(v) : 0;
}

// On failure the info keeps its defaults, 0 by 0 with an empty url; an answer that is not an
// object gives the same.
F2PClientSDKUserInfo::AvatarInfo F2PClientSDKUserInfo::GetAvatar(const std::string& size) {
    AvatarInfo info;
    Json::Value params, v;
    params["size"] = size;
    if (!HasClientSDKTransport() || !UserInfo("GetAvatar", params, v)) return info;
    info.width = U32(Member(v, "width"));
    info.height = U32(Member(v, "height"));
    info.url = Str(Member(v, "url"));
    return info;
}

// Entries are appended to `details`, which stays untouched when the call fails. The returned
// status is read independently of the list, so entries may come with a non-zero status.
std::int32_t F2PClientSDKInAppBilling::GetProductDetails(const std::string& type, const std::list<std::string>& productIds,
                                                         std::list<ProductDetails>& details) {
    Json::Value params, reply;
    params["type"] = type;
    params["products"] = Json::Value(Json::arrayValue);
    for (const auto& id : productIds) params["products"].append(id);
    if (!CallSDKMethod(kBilling, "GetProductDetails", params, reply)) return kCallFailed;
    const Json::Value& list = Member(Member(reply, "return_params"), "productsDetails");
    if (list.isArray()) {
        std::size_t kept = 0;
        for (const auto& e : list) {
            // Tests the count before raising it: entries 1 to 1,000 pass and the 1,001st ends the
            // loop.
            if (kept++ == kMaxListed) {
                LogLine(3, "product details over the limit were dropped");
                break;
            }
            ProductDetails d;
            d.productId = Str(Member(e, "productId"));
            d.type = Str(Member(e, "type"));
            d.price = Str(Member(e, "price"));
            d.title = Str(Member(e, "title"));
            d.description = Str(Member(e, "description"));
            details.push_back(std::move(d));
        }
    }
    return Status(reply);
}

// Both lists are appended to. On a failed call the token keeps its old value, so a caller has to
// look at the status before using it for another page.
std::int32_t F2PClientSDKInAppBilling::GetPurchases(const std::string& type, std::string& continuationToken,
                                                    std::list<std::string>& productIds,
                                                    std::list<PurchaseData>& purchases) {
    Json::Value params, reply;
    params["type"] = type;
    params["continuationToken"] = continuationToken;
    if (!CallSDKMethod(kBilling, "GetPurchases", params, reply)) return kCallFailed;
    const Json::Value& rp = Member(reply, "return_params");
    const Json::Value& ids = Member(rp, "products");
    if (ids.isArray()) {
        std::size_t kept = 0;
        for (const auto& id : ids) {
            if (kept == kMaxListed) {
                LogLine(3, "product ids over the limit were dropped");
                break;
            }
            if (id.isString()) {
                productIds.push_back(id.asString());
                ++kept;
            }
        }
    }
    purchases.splice(purchases.end(), ReadPurchaseList(Member(rp, "purchaseData")));
    // An absent token becomes empty, which tells Restore that there are no more pages.
    continuationToken = Str(Member(rp, "continuationToken"));
    return Status(reply);
}

// Returns only the host's status; purchase records reach the receivers through Update.
std::int32_t F2PClientSDKInAppBilling::SellProduct(const std::string& product, const std::string& type,
                                                   const std::string& developerPayLoad) {
    Json::Value params, reply;
    params["type"] = type;
    params["product"] = product;
    params["developerPayLoad"] = developerPayLoad;
    return CallSDKMethod(kBilling, "SellProduct", params, reply) ? Status(reply) : kCallFailed;
}

std::int32_t F2PClientSDKInAppBilling::ConsumePurchase(const std::string& purchaseToken) {
    Json::Value params, reply;
    params["purchaseToken"] = purchaseToken;
    return CallSDKMethod(kBilling, "ConsumePurchase", params, reply) ? Status(reply) : kCallFailed;
}

// Replaces the list, where GetPurchases appends, and leaves it alone when the call fails.
bool F2PClientSDKInAppBilling::Update(std::list<PurchaseData>& purchases) {
    Json::Value reply;
    if (!CallSDKMethod(kBilling, "Update", Json::Value(), reply)) return false;
    purchases = ReadPurchaseList(Member(Member(reply, "return_params"), "purchaseData"));
    return true;
}

}  // namespace vemira

namespace {

struct SdkState {
    std::mutex lock;  // guards everything below
    // Stays true after ShutdownClientSDK, so a late GetClientSDK does not reopen the channel; only
    // the test reset clears it.
    bool initialised = false;
    // Separate from `initialised`, so starting again after a test reset does not register the hook
    // twice.
    bool exitHook = false;
    std::shared_ptr<vemira::F2PWrapperRPCZeroMQ> transport;
    std::thread poller;
    std::string folder;
    int timeoutMs = 1000;
    std::condition_variable wake;
    bool stop = false;
};

SdkState& State() {
    static SdkState* state = new SdkState();  // never destroyed: the exit hook runs late
    return *state;
}

// Hands out a counted reference and releases the state lock, so a slow host call does not block
// other users of the state.
std::shared_ptr<vemira::F2PWrapperRPCZeroMQ> Transport() {
    std::lock_guard<std::mutex> lock(State().lock);
    return State().transport;
}

// The lock is recursive because the poller holds it while receivers run, and a receiver may
// register or remove one. Ids start at 1, which leaves 0 free to mean "not registered".
struct Receivers {
    std::recursive_mutex lock;
    std::vector<std::pair<int, PurchaseReceiver>> list;
    int next = 1;
};

Receivers& TheReceivers() {
    static Receivers* r = new Receivers();
    return *r;
}

// Holds no state of its own, so its address stays valid after shut-down; its calls then fail for
// want of a transport.
vemira::F2PClientSDK g_sdk;

}  // namespace

int ReadClientSDKPort(const std::string& folder) {
    std::string path = (folder.empty() ? std::string(".") : folder) + "/VemiraSDKData.bin";
    // A port number and a line end; anything longer is no port file.
    std::string text;
    if (!game::ReadSmallFile(path, 64, text)) return 5555;
    int port = 0;
    // Reads a leading number and ignores what follows: "5600" with a line end gives 5600. Text
    // without a number fails the count test and "70000" fails the range test, so both end at 5555.
    int read = std::sscanf(text.c_str(), "%d", &port);
    if (read != 1 || port < 1 || port > 65535) {
        vemira::LogLine(2, "VemiraSDKData.bin holds no port number; using 5555");
        return 5555;
    }
    return port;
}

void InitClientSDK() {
    SdkState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.initialised) return;
    s.initialised = true;
    // A stop left over from an earlier shut-down would end the new poller after its first round.
    s.stop = false;
    s.transport = std::make_shared<vemira::F2PWrapperRPCZeroMQ>(ReadClientSDKPort(s.folder), s.timeoutMs);
    // The new thread's own GetClientSDK waits for the lock held here and then finds `initialised`
    // set, so it does not start a second channel.
    s.poller = std::thread(SDKUpdateThreadProc);
    if (!s.exitHook) {
        s.exitHook = true;
        std::atexit(ShutdownClientSDK);
    }
}

vemira::F2PClientSDK* GetClientSDK() {
    bool ready;
    {
        std::lock_guard<std::mutex> lock(State().lock);
        ready = State().initialised;
    }
    // Called after the lock is released, because InitClientSDK takes the same non-recursive mutex.
    // Two threads may both get here; InitClientSDK checks again and the second returns.
    if (!ready) InitClientSDK();
    return &g_sdk;
}

void ShutdownClientSDK() {
    SdkState& s = State();
    std::thread poller;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.stop = true;
        // Moved out under the lock, so a repeated call finds nothing to join. The join itself
        // happens without the lock, which the poller needs in order to see `stop` and finish.
        poller = std::move(s.poller);
    }
    s.wake.notify_all();
    if (poller.joinable()) {
        // A shut-down from inside a receiver runs on the poller itself, and a thread cannot join
        // itself; detached, it leaves its loop at the next check of `stop`.
        if (poller.get_id() == std::this_thread::get_id()) poller.detach();
        else poller.join();
    }
    std::lock_guard<std::mutex> lock(s.lock);
    s.transport.reset();
}

bool HasClientSDKTransport() { return Transport() != nullptr; }

bool CallSDKMethod(const std::string& className, const std::string& methodName, const Json::Value& params,
                   Json::Value& reply) {
    // This local reference keeps the transport alive until the call returns, even if a shut-down
    // drops the shared one meanwhile.
    auto transport = Transport();
    if (!transport) return false;
    Json::Value request;
    request["class"] = className;
    request["method"] = methodName;
    request["params"] = params;
    Json::StreamWriterBuilder w;
    w["indentation"] = "\t";
    std::string text = Json::writeString(w, request) + "\n";
    std::vector<char> bytes;
    // The extra byte is the string's terminating NUL, which is part of the message.
    if (!transport->Call(text.c_str(), text.size() + 1, bytes)) return false;
    // A reply without a NUL is taken whole; one holding "{}", a NUL and further bytes gives end =
    // 2.
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != '\0') ++end;
    return game::json::Parse(std::string_view(bytes.data(), end), reply);
}

int RegisterPurchaseCallback(PurchaseReceiver receiver) {
    Receivers& r = TheReceivers();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    r.list.emplace_back(r.next, std::move(receiver));
    return r.next++;
}

// The poller holds this lock while delivering, so removal from another thread waits for the
// running batch. The caller must therefore hold no lock that a receiver takes, or both threads
// would wait for each other; ~CAdPurchase calls it without its own lock. An unknown id changes
// nothing.
void RemovePurchaseCallback(int id) {
    Receivers& r = TheReceivers();
    std::lock_guard<std::recursive_mutex> lock(r.lock);
    for (auto it = r.list.begin(); it != r.list.end(); ++it) {
        if (it->first == id) {
            r.list.erase(it);
            return;
        }
    }
}

void SDKUpdateThreadProc() {
    // Has to precede the first call, or a miss would shut the poller out too and nothing would ask
    // the host again.
    vemira::F2PWrapperRPCZeroMQ::SetPollerThread();
    SdkState& s = State();
    for (;;) {
        vemira::F2PClientSDK* sdk = GetClientSDK();
        std::list<vemira::F2PClientSDKInAppBilling::PurchaseData> records;
        if (HasClientSDKTransport() && sdk->Update(records)) {
            Receivers& r = TheReceivers();
            // Taken only after the host has answered, so registering a receiver does not wait on a
            // silent host.
            std::lock_guard<std::recursive_mutex> lock(r.lock);
            for (const auto& record : records) {
                auto receivers = r.list;  // a receiver may register another while it runs
                for (const auto& [id, receiver] : receivers) {
                    // Looks in the live list again, because a receiver may have removed a later
                    // one: if receiver 1 removes 2, the copy still holds 2, but it is skipped.
                    bool present = false;
                    for (const auto& e : r.list) present = present || e.first == id;
                    if (present && receiver) receiver(record);
                }
            }
        }
        std::unique_lock<std::mutex> lock(s.lock);
        // The condition is tested before sleeping, so a stop set during the host call is not lost.
        // The 200 ms start after the round, so the period is longer by the time the round took.
        if (s.wake.wait_for(lock, std::chrono::milliseconds(200), [&] { return s.stop; })) return;
    }
}

void ResetClientSDKForTests(const std::string& folder, int timeoutMs) {
    // Runs before the lock below is taken, as it locks the same mutex and joins a poller that
    // needs it.
    ShutdownClientSDK();
    {
        std::lock_guard<std::mutex> lock(State().lock);
        State().initialised = false;
        State().folder = folder;
        State().timeoutMs = timeoutMs;
    }
    std::lock_guard<std::recursive_mutex> lock(TheReceivers().lock);
    // The id counter goes on, so an owner from before the reset that removes its old id cannot hit
    // a newer receiver.
    TheReceivers().list.clear();
}
