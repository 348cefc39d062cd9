/*
 * Runs HTTP transfers on one worker thread per pool, driving a libcurl multi handle. A session
 * turns request parameters into an operation and queues it under its own address; the worker moves
 * at most one operation per session into the active map, waits on and performs the transfers, then
 * finishes each one and frees its session for the next. Queued operations are guarded by
 * m_QueueMutex and active ones by m_ActiveMutex. Sessions are held weakly, so the work of a
 * destroyed session is cancelled instead of keeping it alive.
 */
#include <curl/curl.h>
#include <signal.h>

#include <sstream>

#include "kosu/diag/logger.h"
#include "netlib/http.h"
#include "netlib/http_operation_context.h"

namespace netlib {

using kosu::diag::LL_CHECK;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;

namespace {
std::string pointerText(const void* p) {
    std::ostringstream s;
    s << p;
    return s.str();
}
}  // namespace

// Both effects are process-wide. The object has to exist before the first curl handle is made and
// outlive the last one, because its destructor tears libcurl down.
CurlGlobalContext::CurlGlobalContext() {
    m_Initialized = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    // Transfers run with signals off; a peer closing a TLS socket must not kill the process.
    ::signal(SIGPIPE, SIG_IGN);
}

CurlGlobalContext::~CurlGlobalContext() { curl_global_cleanup(); }

// The worker starts here but sleeps until something is queued; the multi handle is not made until
// then.
CurlPool::CurlPool() { m_Thread = std::thread(&CurlPool::ThreadProc, this); }

CurlPool::~CurlPool() {
    {
        // Setting the flag under the mutex keeps the worker from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::recursive_mutex> lock(m_QueueMutex);
        m_Stop = true;
    }
    m_WakeCondition.notify_all();
    // Everything below relies on the worker having ended, the multi handle's cleanup above all,
    // since the worker uses that handle without a lock.
    if (m_Thread.joinable()) m_Thread.join();
    // Operations still queued can never run now: end them so that nobody waits for them forever.
    std::map<const void*, QueuedEntry> queued;
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueMutex);
        // Swapped out so that the operations are cancelled without holding m_QueueMutex.
        queued.swap(m_QueuedOps);
    }
    for (auto& [key, entry] : queued)
        for (auto& op : entry.operations) op->SetCancelledQuietly();
    {
        std::lock_guard<std::recursive_mutex> lock(m_ActiveMutex);
        m_ActiveOps.clear();
    }
    if (m_MultiHandle) curl_multi_cleanup(m_MultiHandle);
}

void CurlPool::Init() {
    KOSU_CHECK(m_MultiHandle == nullptr, "netlib::CurlPool::Init", "Init already called");
    m_MultiHandle = curl_multi_init();
    if (!m_MultiHandle) KOSU_LOG(LL_ERROR, "netlib::CurlPool::Init").Write("curl_multi_init() failed");
}

void CurlPool::QueueOperation(std::weak_ptr<HttpSession> session, const std::shared_ptr<HttpOperation>& operation) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueMutex);
        // Made on first use, under the queue lock so that two callers can't both make it. If
        // curl_multi_init() failed, the next queued operation tries again.
        if (!m_MultiHandle) Init();
        // Has to run before the lookup below: a new session may get the address of a destroyed
        // one, and would otherwise inherit the operations still queued under that key.
        RemoveExpiredSessions();
        std::shared_ptr<HttpSession> s = session.lock();
        const void* key = s.get();
        QueuedEntry& entry = m_QueuedOps[key];
        entry.session = session;
        entry.operations.push_back(operation);
    }
    m_WakeCondition.notify_all();
}

// Cancels and drops what destroyed sessions left in the queue. The caller holds m_QueueMutex.
void CurlPool::RemoveExpiredSessions() {
    for (auto it = m_QueuedOps.begin(); it != m_QueuedOps.end();) {
        if (it->second.session.expired()) {
            for (auto& op : it->second.operations) op->SetCancelledQuietly();
            it = m_QueuedOps.erase(it);
        } else {
            ++it;
        }
    }
}

// Wake-up condition of the worker, tested with m_QueueMutex held; a stop request counts as work so
// that the thread can leave its wait. It looks inside the entries because an emptied one stays in
// the map until its session expires.
bool CurlPool::HasQueuedOperations() const {
    if (m_Stop) return true;
    for (const auto& [key, entry] : m_QueuedOps)
        if (!entry.operations.empty()) return true;
    return false;
}

void CurlPool::ThreadProc() {
    std::unique_lock<std::recursive_mutex> queueLock(m_QueueMutex);
    for (;;) {
        m_WakeCondition.wait(queueLock, [this] { return HasQueuedOperations(); });
        if (m_Stop) break;
        // Released while transfers run, so that other threads can go on queueing. Each round of
        // the loop below picks up what they added.
        queueLock.unlock();
        while (!m_Stop) {
            if (!StartQueuedOperations()) break;
            if (!WaitCurlHandles()) break;
            if (!PerformCurlHandles()) break;
            CompleteCurlHandles();
        }
        queueLock.lock();
    }
    // Stopping: transfers still running end with the pool's error.
    for (;;) {
        CURL* handle = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_ActiveMutex);
            if (m_ActiveOps.empty()) break;
            // Only the handle is taken under the lock. CompleteCurlRequest erases the entry, so
            // the loop starts again from begin() until the map is empty.
            handle = m_ActiveOps.begin()->second.context->GetCurlHandle();
        }
        CompleteCurlRequest(handle, 4, 0);
    }
}

// Repeats until something is active or nothing is left to try. If a session's first operation
// can't be started, the next pass tries its second; every pass takes at least one operation off
// the queue, so the loop ends. False sends the worker back to sleep.
bool CurlPool::StartQueuedOperations() {
    std::scoped_lock lock(m_QueueMutex, m_ActiveMutex);
    RemoveExpiredSessions();
    for (;;) {
        Selection selection = SelectOperationsToStart();
        if (selection.empty()) break;
        StartOperations(selection);
        if (!m_ActiveOps.empty()) break;
    }
    return !m_ActiveOps.empty();
}

// Picks at most one operation for each session without an active one, so a session's requests run
// one after another in queue order. With A active and two more queued for A and one for B, only
// B's is picked. Operations already cancelled or failing PrepareOperation are discarded and the
// next in line is tried. The caller holds both mutexes.
CurlPool::Selection CurlPool::SelectOperationsToStart() {
    Selection selection;
    for (auto& [key, entry] : m_QueuedOps) {
        if (m_ActiveOps.count(key)) continue;
        while (!entry.operations.empty() && !selection.count(key)) {
            std::shared_ptr<HttpOperation> op = entry.operations.front();
            entry.operations.pop_front();
            if (op->GetState() == kCancelledHttpState) continue;
            auto context = std::make_shared<HttpOperationContext>(op);
            if (context->PrepareOperation()) selection[key] = ActiveEntry{entry.session, context};
        }
    }
    return selection;
}

void CurlPool::StartOperations(Selection& selection) {
    for (auto& [key, entry] : selection) {
        // Without a multi handle the operation takes the same failure path as a refused one, so it
        // is finished with an error instead of being lost.
        CURLMcode code = m_MultiHandle ? curl_multi_add_handle(m_MultiHandle, entry.context->GetCurlHandle())
                                       : CURLM_BAD_HANDLE;
        if (code != CURLM_OK) {
            KOSU_LOG(LL_ERROR, "netlib::CurlPool::StartOperations")
                .Write("curl_multi_add_handle() failed:")
                .Add(curl_multi_strerror(code))
                .Group("m_MultiHandle", pointerText(m_MultiHandle));
            entry.context->FinishOperation(code, 0);
            continue;
        }
        // Entered before StartConnecting, and taken out of both the multi handle and the map again
        // if that returns false.
        m_ActiveOps[key] = entry;
        if (!entry.context->StartConnecting()) {
            curl_multi_remove_handle(m_MultiHandle, entry.context->GetCurlHandle());
            m_ActiveOps.erase(key);
        }
    }
}

// Ends all active transfers with the given multi-interface error. The lock is dropped before each
// completion, so FinishOperation doesn't run under it.
void CurlPool::FailAllActive(int poolCode) {
    for (;;) {
        CURL* handle = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_ActiveMutex);
            if (m_ActiveOps.empty()) return;
            handle = m_ActiveOps.begin()->second.context->GetCurlHandle();
        }
        CompleteCurlRequest(handle, poolCode, 0);
    }
}

bool CurlPool::WaitCurlHandles() {
    int numfds = 0;
    // The 10 ms limit matters because m_WakeCondition can't interrupt this wait: it bounds how
    // long a newly queued operation or a stop request goes unnoticed here.
    CURLMcode code = curl_multi_wait(m_MultiHandle, nullptr, 0, 10, &numfds);
    if (code != CURLM_OK) {
        KOSU_LOG(LL_ERROR, "netlib::CurlPool::WaitCurlHandles")
            .Write("curl_multi_wait() failed:")
            .Add(curl_multi_strerror(code))
            .Group("m_MultiHandle", pointerText(m_MultiHandle));
        FailAllActive(code);
    }
    return code == CURLM_OK;
}

bool CurlPool::PerformCurlHandles() {
    int running = 0;
    CURLMcode code = curl_multi_perform(m_MultiHandle, &running);
    if (code != CURLM_OK) {
        KOSU_LOG(LL_ERROR, "netlib::CurlPool::PerformCurlHandles")
            .Write("curl_multi_perform() failed:")
            .Add(curl_multi_strerror(code))
            .Group("m_MultiHandle", pointerText(m_MultiHandle));
        FailAllActive(code);
    }
    return code == CURLM_OK;
}

void CurlPool::CompleteCurlHandles() {
    int left = 0;
    // The message is invalid once its handle leaves the multi handle, so the handle and result are
    // passed by value and msg isn't touched after the call.
    while (CURLMsg* msg = curl_multi_info_read(m_MultiHandle, &left)) {
        if (msg->msg == CURLMSG_DONE)
            CompleteCurlRequest(msg->easy_handle, 0, msg->data.result);
        else
            KOSU_LOG(LL_CHECK, "netlib::CurlPool::CompleteCurlHandles").Write("Unknown CURLMSG:").Add(static_cast<int>(msg->msg));
    }
}

// Finishes one transfer: poolCode reports a failure of the pool or multi handle, curlCode the
// transfer's own result. The handle leaves the multi handle first, then the operation is finished
// with no lock taken here.
void CurlPool::CompleteCurlRequest(CURL* handle, int poolCode, int curlCode) {
    std::shared_ptr<HttpOperationContext> context;
    const void* key = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ActiveMutex);
        for (auto& [k, entry] : m_ActiveOps)
            if (entry.context->GetCurlHandle() == handle) {
                context = entry.context;
                key = k;
                break;
            }
    }
    CURLMcode code = curl_multi_remove_handle(m_MultiHandle, handle);
    if (code != CURLM_OK)
        KOSU_LOG(LL_ERROR, "netlib::CurlPool::CompleteCurlRequest")
            .Write("curl_multi_remove_handle() failed:")
            .Add(curl_multi_strerror(code))
            .Group("m_MultiHandle", pointerText(m_MultiHandle))
            .Group("curl", pointerText(handle));
    if (!context) {
        KOSU_LOG(LL_CHECK, "netlib::CurlPool::CompleteCurlRequest")
            .Write("Not found active operation to complete")
            .Expectation("activeOpIter != m_ActiveOps.end()");
        return;
    }
    context->FinishOperation(poolCode, curlCode);
    // The entry is erased only after FinishOperation, so the session counts as busy until then and
    // its next operation can't start early.
    std::lock_guard<std::recursive_mutex> lock(m_ActiveMutex);
    auto it = m_ActiveOps.find(key);
    if (it != m_ActiveOps.end() && it->second.context == context) m_ActiveOps.erase(it);
}

// An active operation is only asked to cancel; its entry stays until the worker completes it. One
// that isn't active is marked cancelled and left in the queue, where SelectOperationsToStart skips
// operations in the cancelled state.
void CurlPool::CancelHttpOperation(const std::shared_ptr<IHttpOperation>& operation) {
    std::map<const void*, ActiveEntry> active;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ActiveMutex);
        // Cancel is called on a copy, without m_ActiveMutex held; the copied shared pointers keep
        // the contexts alive meanwhile.
        active = m_ActiveOps;
    }
    for (auto& [key, entry] : active) {
        if (entry.context->GetOperation() == operation) {
            entry.context->Cancel();
            KOSU_LOG(LL_INFO, "netlib::CurlPool::CancelHttpOperation").Write("Postponed active operation cancel");
            return;
        }
    }
    if (auto op = std::dynamic_pointer_cast<HttpOperation>(operation)) op->SetCancelledQuietly();
    KOSU_LOG(LL_INFO, "netlib::CurlPool::CancelHttpOperation").Write("Canceled queued operation");
}

void CurlPool::CancelSessionActiveOperation(const HttpSession* session) {
    std::map<const void*, ActiveEntry> active;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ActiveMutex);
        active = m_ActiveOps;
    }
    // The address serves purely as a map key, so this also works from the session's destructor.
    auto it = active.find(session);
    if (it == active.end()) return;
    KOSU_LOG(LL_INFO, "netlib::CurlPool::CancelSessionActiveOperation").Write("Cancelling session active operation");
    it->second.context->Cancel();
    KOSU_LOG(LL_INFO, "netlib::CurlPool::CancelSessionActiveOperation").Write("Postponed active operation cancel");
}

HttpSession::HttpSession(std::string name, const std::shared_ptr<CurlPool>& pool)
    : m_Name(std::move(name)), m_Pool(pool) {}

// Deals with the active operation only. Queued ones are cancelled by the next
// RemoveExpiredSessions, which finds the weak pointer expired.
HttpSession::~HttpSession() {
    if (std::shared_ptr<CurlPool> pool = m_Pool.lock()) pool->CancelSessionActiveOperation(this);
}

// Appends the query as it stands, with no escaping: "/a" and "x=1" give "/a?x=1". The URL must
// therefore not carry a query of its own. An empty URL is logged but not rejected.
void HttpSession::SetRequestParameters(HttpRequestParameters& parameters) {
    if (parameters.m_Url.empty())
        KOSU_LOG(LL_CHECK, "netlib::HttpSession::SetRequestParameters").Write("Request url is empty");
    if (!parameters.m_QueryData.IsEmpty()) {
        std::string query = parameters.m_QueryData.ToString();
        parameters.m_Url.push_back('?');
        parameters.m_Url.append(query);
    }
}

// Takes the parameters by value, so the query added to the URL doesn't show in the caller's copy.
// The result is never null; without a pool it comes back already in error.
std::shared_ptr<IHttpOperation> HttpSession::CreateOperation(HttpRequestParameters parameters,
                                                             const HttpStateCallback& callback) {
    SetRequestParameters(parameters);
    auto op = std::make_shared<HttpOperation>();
    op->SetParameters(parameters);
    op->SetStateCallback(callback);
    std::shared_ptr<CurlPool> pool = m_Pool.lock();
    op->SetCancelHandler(pool);
    if (!pool) {
        // The pool went with its manager: the operation can never run.
        KOSU_LOG(LL_ERROR, "netlib::HttpSession::CreateOperation").Write("Transfer pool is gone");
        op->SetError(kPoolHttpError);
        return op;
    }
    // Comes last because the worker may start the operation at once, so its callback and cancel
    // handler must be in place. The session has to be owned by a shared_ptr; otherwise the weak
    // pointer is empty and the operation is cancelled as expired.
    pool->QueueOperation(weak_from_this(), op);
    return op;
}

}  // namespace netlib
