// Binds one HTTP operation to one easy handle for the time of one transfer, on the pool's
// worker thread: headers, body, upload, progress, cancellation and the final state.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "netlib/curl_request.h"
#include "netlib/gzip.h"
#include "netlib/http.h"

namespace netlib {

class HttpOperationContext : public std::enable_shared_from_this<HttpOperationContext> {
public:
    explicit HttpOperationContext(std::shared_ptr<HttpOperation> operation);

    bool PrepareOperation();
    bool StartConnecting();
    void Cancel();
    void FinishOperation(int poolCode, int curlCode);
    CURL* GetCurlHandle() const { return m_Request.GetHandle(); }
    const std::shared_ptr<HttpOperation>& GetOperation() const { return m_Op; }

private:
    void SetHeaders();
    void SetTimeouts();
    std::int64_t SetPostData();
    bool CallHeadersAndSetExecutingState();
    bool AppendBody(const void* data, unsigned size);
    bool OnHeaderLine(const std::string& line);
    unsigned OnWrite(const void* data, unsigned size);
    unsigned OnRead(void* buffer, unsigned size);
    int OnProgress(std::int64_t total, std::int64_t received);

    CurlRequest m_Request;
    std::vector<unsigned char> m_Body;
    std::uint64_t m_PostDataOffset = 0;
    NetworkData m_PostData;
    bool m_Cancelled = false;
    // Set from the headers of the answer being received; the body is inflated as it comes.
    bool m_GzipBody = false;
    std::unique_ptr<gzip::Inflater> m_Inflater;
    std::uint64_t m_MaxBodySize = 0;
    std::uint32_t m_MaxGzipRatio = 0;
    // The error that a refused body ends with (kNoHttpError: none).
    std::int32_t m_BodyError = kNoHttpError;
    std::recursive_mutex m_Mutex;
    std::shared_ptr<HttpOperation> m_Op;
};

}  // namespace netlib
