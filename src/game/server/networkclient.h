// The game's one door to HTTP: a few named sessions of the network library, requests turned
// into operations, and once per frame (main thread) the finished operations collected and
// their completion functions called there, synchronous sessions first, each in send order.
// No game code runs on the transfer thread. A destroyed client calls nothing back.
#pragma once

#include "netlib/http.h"
#include "netlib/network_data.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace netlib {
class ISessionManager;
}

namespace game {

// The error of a game request.
enum NetworkError : int {
    NetworkErrorNone = 0,
    NetworkErrorUnknown = 1,     // any other library error, a cancel
    NetworkErrorHttp = 2,        // HTTP status below 200 or from 400
    NetworkErrorOffline = 3,     // library error 2
    NetworkErrorTimeout = 4,     // library error 3
    NetworkErrorConnection = 5,  // library error 4
    NetworkErrorSession = 6,     // library error 5
};

using NetworkCompletion = void (*)(const netlib::NetworkData* body, int error, void* user);

class CNetworkClient {
public:
    struct Request {
        int error = 0;
        NetworkCompletion completion = nullptr;
        std::string address;
        netlib::NetworkData data;  // the request data, then the response body
        std::shared_ptr<netlib::IHttpSession> session;
        int method = 0;  // 0 GET (data in the query), else POST (data as the body)
        void* user = nullptr;
    };

    // The client, made on first use with the game description's "network_profile_url_ad".
    // Its requests end after "network_no_progress_ms" milliseconds without a byte moving and
    // after "network_connect_ms" without a connection (absent or 0: the library's defaults).
    static CNetworkClient* GetInstance();
    static void Shutdown();

    explicit CNetworkClient(const std::string& address);
    virtual ~CNetworkClient();
    CNetworkClient(const CNetworkClient&) = delete;
    CNetworkClient& operator=(const CNetworkClient&) = delete;

    // On the synchronous session `sessionId` (nothing at all when it does not exist).
    void Send(int sessionId, const std::string& address, int method, const netlib::NetworkData& data,
              NetworkCompletion completion, void* user);
    // On the first asynchronous session.
    void SendAsync(const std::string& address, int method, const netlib::NetworkData& data,
                   NetworkCompletion completion, void* user);
    void Update();
    // Every request sent has ended; the next Update reports them.
    bool AllRequestsEnded() const;

    const std::string& GetDefaultAddress() const { return m_Address; }
    // The error a finished operation maps to.
    static int MapError(const netlib::IHttpOperation& operation);

private:
    using Running = std::list<std::pair<std::shared_ptr<netlib::IHttpOperation>, std::unique_ptr<Request>>>;

    int CreateSyncSession();
    int CreateAsyncSession();
    void StartRequest(std::unique_ptr<Request> request, bool sync);
    void PollRequests();
    static bool CheckRequest(netlib::IHttpOperation& operation, Request& request);

    std::shared_ptr<netlib::ISessionManager> m_Manager;
    std::map<int, std::shared_ptr<netlib::IHttpSession>> m_SyncSessions;
    std::map<int, std::shared_ptr<netlib::IHttpSession>> m_AsyncSessions;
    Running m_RunningSync;
    Running m_RunningAsync;
    std::string m_Address;
    int m_SyncCount = 0;
    std::int64_t m_NoProgressTicks = 0;  // 0: the library's default
    std::int64_t m_ConnectTicks = 0;
};

}  // namespace game
