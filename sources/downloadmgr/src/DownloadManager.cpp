#include "downloadmgr/DownloadManager.h"

#include "kosu/diag/logger.h"
#include "kosu/entry.h"
#include "netlib/session_manager.h"

namespace downloadmgr {

DownloadManager::DownloadManager() {
    std::shared_ptr<netlib::ISessionManager> manager;
    if (std::shared_ptr<kosu::Entry> entry = kosu::GetKosu()) manager = entry->GetSessionManager();
    if (!manager) {
        KOSU_LOG(kosu::diag::LL_ERROR, "downloadmgr::DownloadManager::DownloadManager") << "No session manager";
        return;
    }
    m_ContentListSession = manager->CreateHttpSession("ContentListManager", reinterpret_cast<netlib::PoolKey>(this));
}

}  // namespace downloadmgr
