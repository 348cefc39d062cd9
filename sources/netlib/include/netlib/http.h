// HTTP requests, responses and operations; sessions and the transfer pool that runs the
// transfers of many sessions on one worker thread through libcurl's multi interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "netlib/network_data.h"

#include <curl/curl.h>

namespace netlib {

using HttpHeaders = std::map<std::string, std::string>;

struct TcpKeepalive {
    bool enable = false;
    std::int64_t idleDelay = 0;  // ticks before the first probe
    std::int64_t interval = 0;   // ticks between probes
};

enum HttpMethod : std::int32_t { kHttpGet = 0, kHttpPost = 1, kHttpHead = 2 };

struct HttpRequestParameters {
    std::int32_t m_Method = kHttpGet;
    std::string m_Url;
    HttpHeaders m_Headers;
    NetworkData m_QueryData;
    NetworkData m_PostData;
    std::function<bool(int status, const HttpHeaders& headers)> m_HeadersCallback;
    std::function<unsigned(void* buffer, unsigned size)> m_UploadCallback;
    std::function<bool(const void* data, unsigned size)> m_DataCallback;
    std::int64_t m_UploadSize = 0;
    std::int64_t m_RangeBegin = -1;
    std::int64_t m_RangeEnd = -1;
    std::int64_t m_Timeout = 0;            // ticks for the whole transfer; 0 = none
    std::int64_t m_ConnectTimeout = 0;     // ticks; 0 or less = kDefaultConnectTimeout
    // Ticks without a byte received or sent before the transfer ends with kTimeoutHttpError;
    // 0 or less = kDefaultNoProgressTimeout. A low-speed rule, when set, replaces it.
    std::int64_t m_NoProgressTimeout = 0;
    std::int32_t m_LowSpeedLimit = 0;      // bytes per second; 0 = off
    std::int64_t m_LowSpeedTime = 0;       // ticks
    // Bytes that a buffered body may hold, received or after gzip decoding (0 or less = the
    // default). Past it the transfer ends with kTooLargeHttpError. Data callbacks have no cap.
    std::int64_t m_MaxBodySize = 0;
    // A gzip body that grows more than this many times its compressed size is refused as a
    // bomb once it passes 1 MiB; 0 = the default.
    std::uint32_t m_MaxGzipRatio = 0;
    bool m_FollowLocation = true;
    bool m_GzipPostData = false;
    TcpKeepalive m_TcpKeepalive;
};

struct HttpResponse {
    std::int32_t m_StatusCode = 0;
    HttpHeaders m_Headers;
    NetworkData m_Body;
    std::int64_t m_ResponseTime = 0;  // ticks
};

struct HttpProgress {
    std::int64_t received = 0;
    std::int64_t expected = 0;
    float speed = 0.0f;
};

enum HttpState : std::int32_t {
    kQueuedHttpState = 0,
    kConnectingHttpState = 1,
    kExecutingHttpState = 2,
    kDoneHttpState = 3,
    kFailedHttpState = 4,
    kCancelledHttpState = 5,
};

enum HttpError : std::int32_t {
    kNoHttpError = 0,
    kAbortedHttpError = 1,
    kTimeoutHttpError = 3,
    kTransferHttpError = 4,
    kPoolHttpError = 5,
    kDecodeHttpError = 6,    // a gzip body that is corrupt or cut short
    kTooLargeHttpError = 7,  // a buffered body past its cap, or a gzip bomb
};

// 100-nanosecond ticks per second and per millisecond.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerMillisecond = 10000;

// Limits of a transfer whose parameters leave them at 0.
constexpr std::int64_t kDefaultConnectTimeout = 30 * kTicksPerSecond;
constexpr std::int64_t kDefaultNoProgressTimeout = 60 * kTicksPerSecond;
constexpr std::int64_t kDefaultMaxBodySize = 64 * 1024 * 1024;
constexpr std::uint32_t kDefaultMaxGzipRatio = 200;

class IHttpOperation {
public:
    virtual ~IHttpOperation() = default;
    virtual bool IsFinished() const = 0;
    virtual bool IsSucceeded() const = 0;
    virtual bool IsFailed() const = 0;
    virtual const HttpRequestParameters& GetRequestParameters() const = 0;
    virtual std::int32_t GetState() const = 0;
    virtual HttpProgress GetProgress() const = 0;
    virtual HttpResponse GetResponse() const = 0;
    virtual std::int32_t GetError() const = 0;
    // 0 waits without limit; a negative time-out never blocks.
    virtual bool Wait(const std::int64_t& timeout) = 0;
    virtual void Cancel() = 0;
};

using HttpStateCallback = std::function<void(const std::shared_ptr<IHttpOperation>&)>;

class IHttpOperationCancelHandler {
public:
    virtual void CancelHttpOperation(const std::shared_ptr<IHttpOperation>& operation) = 0;

protected:
    ~IHttpOperationCancelHandler() = default;
};

class HttpOperationContext;
class CurlPool;

class HttpOperation : public IHttpOperation, public std::enable_shared_from_this<HttpOperation> {
public:
    HttpOperation() = default;

    bool IsFinished() const override;
    bool IsSucceeded() const override;
    bool IsFailed() const override;
    const HttpRequestParameters& GetRequestParameters() const override { return m_Parameters; }
    std::int32_t GetState() const override;
    HttpProgress GetProgress() const override;
    HttpResponse GetResponse() const override;
    std::int32_t GetError() const override;
    bool Wait(const std::int64_t& timeout) override;
    void Cancel() override;

    void SetParameters(const HttpRequestParameters& parameters);
    void SetStateCallback(HttpStateCallback callback);
    void SetCancelHandler(std::weak_ptr<CurlPool> handler);
    void SetState(std::int32_t state);
    void SetError(const std::int32_t& code);
    void SetProgress(const HttpProgress& progress);

private:
    friend class HttpOperationContext;
    friend class CurlPool;

    static bool IsFinalState(std::int32_t state) { return state >= kDoneHttpState; }
    // State 5 without the state callback (cancelled while queued, or its pool is gone).
    void SetCancelledQuietly();
    void WakeWaiters();

    // Written under m_Mutex; read without it, so that waiters never need m_Mutex.
    std::atomic<std::int32_t> m_State{kQueuedHttpState};
    HttpProgress m_Progress;
    HttpRequestParameters m_Parameters;
    HttpResponse m_Response;
    std::int32_t m_Error = kNoHttpError;
    HttpStateCallback m_StateCallback;
    std::weak_ptr<CurlPool> m_CancelHandler;
    std::mutex m_WaitMutex;
    std::condition_variable m_WaitCondition;
    mutable std::recursive_mutex m_Mutex;
};

class IHttpSession {
public:
    virtual ~IHttpSession() = default;
    virtual const std::string& GetName() const = 0;
    virtual std::shared_ptr<IHttpOperation> CreateOperation(HttpRequestParameters parameters,
                                                            const HttpStateCallback& callback) = 0;
};

// libcurl's process-wide initialisation; made once before the first pool exists.
class CurlGlobalContext {
public:
    CurlGlobalContext();
    ~CurlGlobalContext();
    CurlGlobalContext(const CurlGlobalContext&) = delete;
    CurlGlobalContext& operator=(const CurlGlobalContext&) = delete;
    bool IsInitialized() const { return m_Initialized; }

private:
    bool m_Initialized = false;
};

class HttpSession;

class CurlPool final : public IHttpOperationCancelHandler, public std::enable_shared_from_this<CurlPool> {
public:
    CurlPool();
    ~CurlPool();
    CurlPool(const CurlPool&) = delete;
    CurlPool& operator=(const CurlPool&) = delete;

    void QueueOperation(std::weak_ptr<HttpSession> session, const std::shared_ptr<HttpOperation>& operation);
    void CancelHttpOperation(const std::shared_ptr<IHttpOperation>& operation) override;
    void CancelSessionActiveOperation(const HttpSession* session);

    // The worker thread, for the thread-priority operations.
    std::thread::native_handle_type GetNativeThreadHandle() { return m_Thread.native_handle(); }
    std::thread::id GetThreadId() const { return m_Thread.get_id(); }

private:
    struct QueuedEntry {
        std::weak_ptr<HttpSession> session;
        std::list<std::shared_ptr<HttpOperation>> operations;
    };
    struct ActiveEntry {
        std::weak_ptr<HttpSession> session;
        std::shared_ptr<HttpOperationContext> context;
    };
    using Selection = std::map<const void*, ActiveEntry>;

    void ThreadProc();
    void Init();
    bool HasQueuedOperations() const;
    bool StartQueuedOperations();
    void RemoveExpiredSessions();
    Selection SelectOperationsToStart();
    void StartOperations(Selection& selection);
    bool WaitCurlHandles();
    bool PerformCurlHandles();
    void CompleteCurlHandles();
    void CompleteCurlRequest(CURL* handle, int poolCode, int curlCode);
    void FailAllActive(int poolCode);

    std::thread m_Thread;
    CURLM* m_MultiHandle = nullptr;
    std::recursive_mutex m_QueueMutex;
    std::recursive_mutex m_ActiveMutex;
    std::map<const void*, QueuedEntry> m_QueuedOps;
    std::map<const void*, ActiveEntry> m_ActiveOps;
    std::condition_variable_any m_WakeCondition;
    std::atomic<bool> m_Stop{false};
};

class HttpSession : public IHttpSession, public std::enable_shared_from_this<HttpSession> {
public:
    // The session uses the pool while it lives; it never keeps the pool alive, and once the
    // pool is gone its new operations fail at once.
    HttpSession(std::string name, const std::shared_ptr<CurlPool>& pool);
    ~HttpSession() override;

    const std::string& GetName() const override { return m_Name; }
    std::shared_ptr<IHttpOperation> CreateOperation(HttpRequestParameters parameters,
                                                    const HttpStateCallback& callback) override;
    static void SetRequestParameters(HttpRequestParameters& parameters);

private:
    std::string m_Name;
    std::weak_ptr<CurlPool> m_Pool;
};

// Adds PEM certificates to the roots that TLS peers are verified against. For tests with a
// local authority only; the program trusts the bundle built in from the system's roots.
void AddTrustedCertificatesForTesting(const std::string& pem);

}  // namespace netlib
