/*
 * Fetches URLs with GET requests and hands each answer to a callback. Download puts a record on
 * m_Pending, and Update takes at most one finished record off it per call, so answers arrive only
 * while Update keeps being called. The first finished record in list order goes next, so a slow
 * early request does not hold back later ones. Nothing locks the list: Download and Update belong
 * on the same thread.
 */
#include "src/game/content/downloadmanager.h"

#include "kosu/entry.h"
#include "netlib/session_manager.h"

#include <cstdlib>
#include <cstring>

namespace game {

namespace {
CDownloadManager* g_Instance = nullptr;

netlib::CurlGlobalContext& CurlContext() {
    static netlib::CurlGlobalContext context;
    return context;
}
}  // namespace

CDownloadManager* CDownloadManager::GetInstance() {
    if (!g_Instance) g_Instance = new CDownloadManager();
    return g_Instance;
}

CDownloadManager::CDownloadManager() { CurlContext(); }

// Requests still pending are dropped and their callbacks never run. The records go before the
// pool, because their sessions may have been built on it.
CDownloadManager::~CDownloadManager() {
    for (PendingDownload& record : m_Pending) std::free(record.buffer);
    m_Pending.clear();
    m_Pool.reset();
    if (g_Instance == this) g_Instance = nullptr;
}

// On false nothing was queued and the callback will not run. `context` is stored as it is, so it
// must stay valid until the callback.
bool CDownloadManager::Download(const char* url, Callback callback, void* context) {
    if (!url || !callback) return false;
    std::shared_ptr<netlib::IHttpSession> session;
    std::shared_ptr<kosu::Entry> entry = kosu::GetKosu();
    if (auto sessions = entry ? entry->GetSessionManager() : nullptr) {
        // No key: the session manager's default worker.
        session = sessions->CreateHttpSession("PX5-DownloadManager");
    } else {
        if (!m_Pool) m_Pool = std::make_shared<netlib::CurlPool>();
        session = std::make_shared<netlib::HttpSession>("PX5-DownloadManager", m_Pool);
    }
    if (!session) return false;
    netlib::HttpRequestParameters parameters;
    parameters.m_Method = netlib::kHttpGet;
    parameters.m_Url = url;
    std::shared_ptr<netlib::IHttpOperation> operation = session->CreateOperation(parameters, {});
    if (!operation) return false;
    PendingDownload record;
    record.session = session;
    record.operation = operation;
    record.callback = callback;
    record.context = context;
    m_Pending.push_back(record);
    return true;
}

std::size_t CDownloadManager::GetFinishedCount() const {
    std::size_t n = 0;
    for (const PendingDownload& p : m_Pending) n += p.operation->IsFinished() ? 1 : 0;
    return n;
}

void CDownloadManager::Update() {
    auto it = m_Pending.begin();
    while (it != m_Pending.end() && !it->operation->IsFinished()) ++it;
    if (it == m_Pending.end()) return;
    // The record is copied and erased before the callback runs, so a callback may call Download
    // again without upsetting this loop's iterator.
    PendingDownload record = *it;
    m_Pending.erase(it);
    if (record.operation->IsSucceeded()) {
        netlib::HttpResponse response = record.operation->GetResponse();
        record.size = response.m_Body.GetSize();
        record.status = response.m_StatusCode;
        // An empty body leaves the buffer null and keeps the HTTP status, so callbacks must accept
        // null data with size 0.
        if (record.size > 0) {
            record.buffer = static_cast<unsigned char*>(std::malloc(record.size));
            if (record.buffer) {
                std::memcpy(record.buffer, response.m_Body.GetData(), record.size);
            } else {
                // Without memory for the answer the download counts as failed.
                record.size = 0;
                record.status = -1;
            }
        }
    } else {
        record.status = -1;
        record.size = 0;
    }
    record.callback(record.buffer, record.size, record.status, record.context);
    std::free(record.buffer);
}

}  // namespace game
