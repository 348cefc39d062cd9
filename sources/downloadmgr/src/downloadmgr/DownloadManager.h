// The content download manager as the platform entry hands it out. Its content-list part
// opens its HTTP session, on a transfer worker of its own, while it is being constructed.
#pragma once

#include <memory>

#include "netlib/http.h"

namespace downloadmgr {

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
public:
    DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // The content list's session, "ContentListManager"; empty without a platform entry.
    const std::shared_ptr<netlib::IHttpSession>& GetContentListSession() const { return m_ContentListSession; }

private:
    std::shared_ptr<netlib::IHttpSession> m_ContentListSession;
};

}  // namespace downloadmgr
