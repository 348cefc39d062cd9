/*
 * Carries the game's HTTP requests from Send or SendAsync to their completion functions.
 * StartRequest turns a request into a library operation and puts the pair on a running list;
 * Update later polls the lists, maps the library's result to a game error and calls back. Update
 * must be called regularly, since nothing completes without it.
 */
#include "src/game/server/networkclient.h"

#include "src/game/base/debugtrace.h"
#include "src/game/store/platformservices.h"

#include "kosu/entry.h"
#include "netlib/session_manager.h"

#include <cstdlib>

namespace game {

namespace {
CNetworkClient* g_client = nullptr;

// A time limit setting in milliseconds as the library's ticks; 0 when absent or not a number.
std::int64_t LimitTicks(const char* key) {
    // The whole text must be a number: "500" passes, "500ms" does not, because parsing stops
    // before its end. Values up to 0 or above 3600000 (one hour) also give 0, which leaves the
    // library's default in force.
    const std::string text = GetDescriptionSetting(key);
    char* end = nullptr;
    const long long ms = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || ms <= 0 || ms > 3600000) return 0;
    return ms * (netlib::kTicksPerSecond / 1000);
}
}  // namespace

CNetworkClient* CNetworkClient::GetInstance() {
    // The result of new is not stored here because the constructor itself sets g_client.
    if (!g_client) new CNetworkClient(GetServerUrlSetting());
    return g_client;
}

void CNetworkClient::Shutdown() { delete g_client; }

CNetworkClient::CNetworkClient(const std::string& address)
    : m_Address(address), m_NoProgressTicks(LimitTicks("network_no_progress_ms")),
      m_ConnectTicks(LimitTicks("network_connect_ms")) {
    // Without a session manager the sessions below are created as null entries, and StartRequest
    // then drops what is sent on them.
    if (auto entry = kosu::GetKosu()) m_Manager = entry->GetSessionManager();
    g_client = this;
    DebugTrace("CNetworkClient connect to server:", address.c_str());
    CreateSyncSession();
    CreateAsyncSession();
    CreateAsyncSession();
}

CNetworkClient::~CNetworkClient() {
    // A client built later may have taken over g_client; destroying the older one must not clear
    // that.
    if (g_client == this) g_client = nullptr;
    m_SyncSessions.clear();
    m_AsyncSessions.clear();
    // Running requests end without their completion functions.
    m_RunningSync.clear();
    m_RunningAsync.clear();
}

int CNetworkClient::CreateSyncSession() {
    int n = m_SyncCount++;
    m_SyncSessions[n] = m_Manager ? m_Manager->CreateHttpSession("Sync-Session-" + std::to_string(n)) : nullptr;
    return n;
}

int CNetworkClient::CreateAsyncSession() {
    int n = static_cast<int>(m_AsyncSessions.size());
    m_AsyncSessions[n] = m_Manager ? m_Manager->CreateHttpSession("Async-Session-" + std::to_string(n)) : nullptr;
    return n;
}

void CNetworkClient::Send(int sessionId, const std::string& address, int method, const netlib::NetworkData& data,
                          NetworkCompletion completion, void* user) {
    auto it = m_SyncSessions.find(sessionId);
    // The request is dropped and its completion function is not called, so a caller must not count
    // on an answer for an unknown session id.
    if (it == m_SyncSessions.end()) return;
    auto request = std::make_unique<Request>();
    request->session = it->second;
    request->address = address.empty() ? m_Address : address;
    request->data = data;
    request->completion = completion;
    request->user = user;
    request->method = method;
    StartRequest(std::move(request), true);
}

void CNetworkClient::SendAsync(const std::string& address, int method, const netlib::NetworkData& data,
                               NetworkCompletion completion, void* user) {
    auto request = std::make_unique<Request>();
    request->address = address.empty() ? m_Address : address;
    request->data = data;
    request->completion = completion;
    request->user = user;
    request->method = method;
    StartRequest(std::move(request), false);
}

void CNetworkClient::StartRequest(std::unique_ptr<Request> request, bool sync) {
    if (!sync) {
        if (m_AsyncSessions.empty()) CreateAsyncSession();
        // The map is ordered by id, so this is session 0 as long as any exists.
        request->session = m_AsyncSessions.begin()->second;
    }
    if (!request->session) return;
    netlib::HttpRequestParameters parameters;
    if (request->method == 0) {
        parameters.m_Method = netlib::kHttpGet;
        parameters.m_QueryData = request->data;
    } else {
        parameters.m_Method = netlib::kHttpPost;
        parameters.m_PostData = request->data;
    }
    parameters.m_GzipPostData = true;
    parameters.m_NoProgressTimeout = m_NoProgressTicks;
    parameters.m_ConnectTimeout = m_ConnectTicks;
    parameters.m_Url = request->address;
    auto operation = request->session->CreateOperation(parameters, netlib::HttpStateCallback());
    (sync ? m_RunningSync : m_RunningAsync).emplace_back(operation, std::move(request));
}

// An operation can succeed for the library and still fail for the game: status 302 gives
// NetworkErrorNone, 404 gives NetworkErrorHttp. The library's own error code is looked at only
// when the operation did not succeed.
int CNetworkClient::MapError(const netlib::IHttpOperation& operation) {
    if (operation.IsSucceeded()) {
        int status = operation.GetResponse().m_StatusCode;
        return status < 200 || status >= 400 ? NetworkErrorHttp : NetworkErrorNone;
    }
    switch (operation.GetError()) {
    case 2: return NetworkErrorOffline;
    case 3: return NetworkErrorTimeout;
    case 4: return NetworkErrorConnection;
    case 5: return NetworkErrorSession;
    default: return NetworkErrorUnknown;
    }
}

bool CNetworkClient::CheckRequest(netlib::IHttpOperation& operation, Request& request) {
    if (!operation.IsFinished()) return false;
    request.error = MapError(operation);
    // The response replaces the request data in the same field, and does so for failed operations
    // too.
    request.data = operation.GetResponse().m_Body;
    return true;
}

void CNetworkClient::Update() { PollRequests(); }

bool CNetworkClient::AllRequestsEnded() const {
    for (const Running* running : {&m_RunningSync, &m_RunningAsync})
        for (const auto& [operation, request] : *running)
            if (operation && !operation->IsFinished()) return false;
    return true;
}

void CNetworkClient::PollRequests() {
    // Finished requests are first moved out of the running lists and called back afterwards. A
    // completion function may send again, which appends to those lists, and that must not happen
    // while they are being walked. The body pointer handed over points into the request, which is
    // destroyed when this function returns, so a completion function must copy what it wants to
    // keep.
    std::list<std::unique_ptr<Request>> finished;
    for (Running* running : {&m_RunningSync, &m_RunningAsync}) {
        for (auto it = running->begin(); it != running->end();) {
            if (it->first && CheckRequest(*it->first, *it->second)) {
                finished.push_back(std::move(it->second));
                it = running->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& request : finished)
        if (request->completion) request->completion(&request->data, request->error, request->user);
}

}  // namespace game
