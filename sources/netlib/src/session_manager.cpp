/*
 * Creates HTTP and ZeroMQ sessions under unique names, finds them by name and polls the ZeroMQ
 * ones for events. The registries hold weak references, so a session lives only as long as someone
 * outside keeps it. Entries of expired sessions are removed when the next session is created, and
 * for ZeroMQ also while polling; each removal lowers the counter from which new names are built.
 * Curl pools are made on first use of their key. One recursive mutex guards registries, counters
 * and pools, and helpers such as PoolFor and RemoveExpiredSessions rely on their caller to hold
 * it.
 */
#include "netlib/session_manager.h"

#include "kosu/diag/logger.h"

namespace netlib {

using kosu::diag::LL_CHECK;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;
using kosu::diag::LL_NOTICE;

namespace {
constexpr const char* kNameSeparator = "__n__";

std::string BaseName(const std::string& name) {
    // Searches from the end because the counter is added last: "a__n__b__n__1" gives "a__n__b",
    // not "a".
    std::size_t at = name.rfind(kNameSeparator);
    return at == std::string::npos ? name : name.substr(0, at);
}

// The base name, with "__n__" and the counter when the counter is not 0. A live session may
// already hold that name (an older one whose younger namesakes were released, or a name asked
// for with the separator in it): the number then moves on until the name is free.
template <class Registry>
std::string UniqueName(std::map<std::string, std::int32_t>& counters, const Registry& registry,
                       const std::string& asked, const char* unnamed) {
    std::string base = asked.empty() ? std::string(unnamed) : asked;
    // Creates the counter at 0 for a new base name. The reference stays valid because a std::map
    // does not move its elements.
    std::int32_t& counter = counters[base];
    auto taken = [&registry](const std::string& name) {
        auto it = registry.find(name);
        // An expired entry does not block its name; the caller's assignment then replaces it.
        return it != registry.end() && !it->second.expired();
    };
    std::string name = base;
    // number only searches for a free name, while counter goes up by one per session whatever
    // number was found. With "chat" and "chat__n__1" alive and the counter at 2, releasing "chat"
    // lowers it to 1; the next request finds "chat__n__1" taken and gets "chat__n__2".
    std::int64_t number = counter;
    if (number != 0) name += kNameSeparator + std::to_string(number);
    while (taken(name)) name = base + kNameSeparator + std::to_string(++number);
    ++counter;
    return name;
}

template <class Registry>
void RemoveExpired(Registry& registry, std::map<std::string, std::int32_t>& counters) {
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second.expired()) {
            auto counter = counters.find(BaseName(it->first));
            // Undoes the increment made in UniqueName. The counter itself stays in the map, even
            // at 0.
            if (counter != counters.end()) --counter->second;
            // erase returns the next entry, so the loop must not advance the iterator as well.
            it = registry.erase(it);
        } else {
            ++it;
        }
    }
}
}  // namespace

SessionManager::SessionManager() {
    KOSU_LOG(LL_INFO, "netlib::SessionManager::SessionManager") << "SessionManager ctor start";
    KOSU_LOG(LL_INFO, "netlib::SessionManager::SessionManager") << "SessionManager ctor";
}

SessionManager::~SessionManager() {
    KOSU_LOG(LL_INFO, "netlib::SessionManager::~SessionManager") << "SessionManager dtor start";
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Clears out dead entries first, so the loops below deal with sessions that were still alive
    // at this point.
    RemoveExpiredSessions();
    m_CurlPools.clear();
    for (auto& [name, weak] : m_ZmqSessions) {
        std::shared_ptr<IZmqSession> session = weak.lock();
        if (!session) continue;
        // The lock above accounts for one reference, so a count of 2 means that one owner outside
        // still holds the session.
        if (kosu::diag::Logger::Enabled(LL_CHECK) && session.use_count() > 1)
            KOSU_LOG(LL_CHECK, "netlib::SessionManager::~SessionManager")
                .Write("ZmqSession: '")
                .Write(name)
                .Write("' is not released.")
                .Add("You must disconnect and release all ZmqSessions before destroying netlib")
                .Comparison("session.use_count()", "<=", "1", session.use_count(), 1);
        // Done even if someone still holds the session; HTTP sessions that are still held are only
        // reported.
        session->Disconnect();
    }
    for (auto& [name, weak] : m_HttpSessions) {
        std::shared_ptr<IHttpSession> session = weak.lock();
        if (!session) continue;
        if (kosu::diag::Logger::Enabled(LL_CHECK) && session.use_count() > 1)
            KOSU_LOG(LL_CHECK, "netlib::SessionManager::~SessionManager")
                .Write("HttpSession: '")
                .Write(name)
                .Write("' is not released.")
                .Add("You must release all HttpSessions before destroying netlib")
                .Comparison("session.use_count()", "<=", "1", session.use_count(), 1);
    }
    KOSU_LOG(LL_INFO, "netlib::SessionManager::~SessionManager") << "SessionManager dtor";
}

// Needs m_Mutex held by the caller. operator[] puts in a null pointer for a new key and the test
// below fills it, which also covers an entry left null because make_shared threw.
std::shared_ptr<CurlPool>& SessionManager::PoolFor(PoolKey key) {
    std::shared_ptr<CurlPool>& pool = m_CurlPools[key];
    if (!pool) pool = std::make_shared<CurlPool>();
    return pool;
}

// Does not create anything: a key that no earlier call has used gives nullptr, unlike PoolFor.
std::shared_ptr<CurlPool> SessionManager::GetCurlPool(PoolKey key) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_CurlPools.find(key);
    return it == m_CurlPools.end() ? nullptr : it->second;
}

void SessionManager::RemoveExpiredSessions() {
    RemoveExpired(m_ZmqSessions, m_ZmqNameCounters);
    RemoveExpired(m_HttpSessions, m_HttpNameCounters);
}

std::shared_ptr<IHttpSession> SessionManager::CreateHttpSession(const std::string& name, PoolKey key) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::shared_ptr<CurlPool> pool = PoolFor(key);
    // Has to run before UniqueName. If the only "chat" was released, its counter drops from 1 to 0
    // and the new session gets the plain name again.
    RemoveExpiredSessions();
    std::string unique = UniqueName(m_HttpNameCounters, m_HttpSessions, name, "_unnamed_httpsession");
    auto session = std::make_shared<HttpSession>(unique, pool);
    // Stores a weak reference, so the session is destroyed at once if the caller drops the
    // returned pointer.
    m_HttpSessions[unique] = session;
    return session;
}

// The context is created once and shared by the sockets made later. After a failure m_ZmqContext
// is still null, so the next call tries again.
bool SessionManager::CreateZmqContext() {
    if (m_ZmqContext) return true;
    int major = 0, minor = 0, patch = 0;
    zmq_version(&major, &minor, &patch);
    KOSU_LOG(LL_NOTICE, "netlib::SessionManager::CreateZmqContext") << "::zmq::version" << major << minor << patch;
    try {
        m_ZmqContext = std::make_shared<zmq::context_t>(1);
    } catch (const zmq::error_t& e) {
        KOSU_LOG(LL_ERROR, "netlib::SessionManager::CreateZmqContext") << "::zmq::context_t creation failed" << e.what();
        return false;
    }
    KOSU_LOG(LL_NOTICE, "netlib::SessionManager::CreateZmqContext") << "::zmq::context_t created";
    return true;
}

std::unique_ptr<ZmqSocket> SessionManager::CreateZmqSocket(int type) {
    if (!CreateZmqContext()) {
        KOSU_LOG(LL_ERROR, "netlib::SessionManager::CreateZmqSocket")
            << "can't create zmq socket because ::zmq::context not available";
        return nullptr;
    }
    std::unique_ptr<ZmqSocket> socket;
    // The zmq::error_t thrown by hand reads the library's last error, so a failed subscription
    // ends in the same handler as a failed construction. ZeroMQ compares subscriptions as
    // prefixes, so messages that merely begin with "ping" are delivered too.
    try {
        socket = std::make_unique<ZmqSocket>(m_ZmqContext, type);
        // Subscribers always take their publisher's keep-alive messages.
        if (type == ZMQ_SUB && zmq_setsockopt(socket->Handle(), ZMQ_SUBSCRIBE, "ping", 4) < 0) throw zmq::error_t();
        KOSU_LOG(LL_INFO, "netlib::SessionManager::CreateZmqSocket") << "::zmq::socket_t()";
    } catch (const zmq::error_t& e) {
        KOSU_LOG(LL_ERROR, "netlib::SessionManager::CreateZmqSocket") << "::zmq::socket_t()" << e.what();
        return nullptr;
    }
    // With a linger of 0, closing the socket discards unsent messages; otherwise they could hold
    // up the termination of the context.
    int linger = 0;
    if (zmq_setsockopt(socket->Handle(), ZMQ_LINGER, &linger, sizeof linger) < 0) {
        zmq::error_t e;
        KOSU_LOG(LL_ERROR, "netlib::SessionManager::CreateZmqSocket")
            << "::zmq::socket_t setsockopt ZMQ_LINGER" << linger << e.what();
        return nullptr;
    }
    KOSU_LOG(LL_INFO, "netlib::SessionManager::CreateZmqSocket") << "::zmq::socket_t setsockopt ZMQ_LINGER" << linger;
    return socket;
}

std::shared_ptr<IZmqSession> SessionManager::CreateZmqSession(const std::string& name, const std::string& address,
                                                              int socketType) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (address.empty()) {
        KOSU_LOG(LL_ERROR, "netlib::SessionManager::CreateZmqSession") << "Address is empty";
        return nullptr;
    }
    // The socket comes before the name, so a failure here leaves the registry and the name
    // counters unchanged.
    std::unique_ptr<ZmqSocket> socket = CreateZmqSocket(socketType);
    if (!socket) {
        KOSU_LOG(LL_ERROR, "netlib::SessionManager::CreateZmqSession") << "CreateZmqSocket failed";
        return nullptr;
    }
    RemoveExpiredSessions();
    std::string unique = UniqueName(m_ZmqNameCounters, m_ZmqSessions, name, "_unnamed_zmqsession");
    auto session = std::make_shared<ZmqSession>(std::move(socket), unique);
    session->SetAddress(address);
    m_ZmqSessions[unique] = session;
    return session;
}

namespace {
// Log texts for one kind of session, so that Lookup can serve both registries. The pointers are
// not owned and must outlive the call, as string literals do.
struct LookupTexts {
    const char* function;
    const char* checkMessage;
    const char* checkExpression;
    const char* firstText;
};

template <class Session>
std::shared_ptr<Session> Lookup(std::map<std::string, std::weak_ptr<Session>>& registry, const std::string& name,
                                const LookupTexts& texts) {
    auto sessionIter = registry.find(name);
    if (sessionIter == registry.end()) {
        if (kosu::diag::Logger::Enabled(LL_CHECK))
            KOSU_LOG(LL_CHECK, texts.function).Write(texts.checkMessage).Group("name", name).Expectation(texts.checkExpression);
        KOSU_LOG(LL_ERROR, texts.function) << texts.firstText << name << "not found. Returning nullptr";
        return nullptr;
    }
    KOSU_LOG(LL_INFO, texts.function) << texts.firstText << name << "found. Returning it";
    // Can still be null: an entry stays in the registry after its session has died until the next
    // cleanup. Callers must test the result even for a name that was registered.
    return sessionIter->second.lock();
}
}  // namespace

std::shared_ptr<IHttpSession> SessionManager::GetActiveHttpSession(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return Lookup(m_HttpSessions, name,
                  {"netlib::SessionManager::GetActiveHttpSession", "Http session not found",
                   "sessionIter != m_HttpSessions.end()", "HTTP session with name"});
}

std::shared_ptr<IZmqSession> SessionManager::GetActiveZmqSession(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return Lookup(m_ZmqSessions, name,
                  {"netlib::SessionManager::GetActiveZmqSession", "Zmq session not found",
                   "sessionIter != m_ZmqSessions.end()", "ZMQ session with name"});
}

kosu::ThreadPriority SessionManager::GetCurlThreadPriority(PoolKey key) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Even this query creates the pool if the key has none yet, because the priority is read from
    // the pool's thread.
    std::thread::native_handle_type handle = PoolFor(key)->GetNativeThreadHandle();
    return kosu::ThreadPriority{kosu::GetNativeThreadPriority(handle)};
}

void SessionManager::SetCurlThreadPriority(const kosu::ThreadPriority& priority, PoolKey key) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::thread::native_handle_type handle = PoolFor(key)->GetNativeThreadHandle();
    int value = priority.value;
    kosu::SetNativeThreadPriority(handle, value);
}

bool SessionManager::HasZmqEvents() {
    // Under the lock: sessions may be created on another thread meanwhile.
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    bool result = false;
    for (auto it = m_ZmqSessions.begin(); it != m_ZmqSessions.end();) {
        // Keeps the session alive during ProcessNextEvent even if its last outside owner lets go.
        // It also keeps this entry from expiring, so a session created from inside that call,
        // which the recursive mutex permits, cannot erase the entry that the iterator points at.
        std::shared_ptr<IZmqSession> session = it->second.lock();
        if (!session) {
            // The name's counter follows the registry, as when sessions are created.
            auto counter = m_ZmqNameCounters.find(BaseName(it->first));
            if (counter != m_ZmqNameCounters.end()) --counter->second;
            it = m_ZmqSessions.erase(it);
            continue;
        }
        // The loop goes on after a hit, so each live session gets one ProcessNextEvent per call.
        // True means that at least one of them returned an event.
        if (session->ProcessNextEvent().type != ZmqEvent::kNone) result = true;
        ++it;
    }
    return result;
}

}  // namespace netlib
