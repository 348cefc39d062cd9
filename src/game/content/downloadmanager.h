// The game's small URL downloader: whole answers fetched into memory and handed to their
// callbacks from the game's per-frame update, one per frame, in the order asked.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "netlib/http.h"

namespace game {

class CDownloadManager {
public:
    // data is valid only during the call; status is the HTTP status, or -1 when the request failed.
    using Callback = void (*)(const unsigned char* data, std::uint32_t size, int status, void* context);

    struct PendingDownload {
        std::shared_ptr<netlib::IHttpSession> session;
        std::shared_ptr<netlib::IHttpOperation> operation;
        Callback callback = nullptr;
        unsigned char* buffer = nullptr;
        std::uint32_t size = 0;
        void* context = nullptr;
        int status = 0;
    };

    static CDownloadManager* GetInstance();
    virtual ~CDownloadManager();
    CDownloadManager(const CDownloadManager&) = delete;
    CDownloadManager& operator=(const CDownloadManager&) = delete;

    bool Download(const char* url, Callback callback, void* context);
    void Update();

    std::size_t GetPendingCount() const { return m_Pending.size(); }
    // Requests whose transfer has ended but that Update has not delivered yet.
    std::size_t GetFinishedCount() const;

private:
    CDownloadManager();

    std::list<PendingDownload> m_Pending;
    // The network worker of the game's downloads while no platform entry offers a session manager.
    std::shared_ptr<netlib::CurlPool> m_Pool;
};

}  // namespace game
