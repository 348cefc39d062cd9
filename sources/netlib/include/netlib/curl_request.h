// One libcurl easy handle for one HTTP operation, with the options every transfer of the
// system shares: callbacks, progress, verified TLS, HTTP/1.1 over HTTP(S) only, user agent.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>

namespace netlib {

// Wraps a libcurl easy handle together with the header list, range text, time limits and handlers
// of its transfer. libcurl calls plain C functions, so the static callbacks take a userData
// pointer as their route back to per-request state such as the std::function members. Construction
// leaves the handle null, and Init comes before any work on it. HttpOperationContext holds one as
// a member and passes its handle on to the pool.
class CurlRequest {
public:
    using ReadFunction = std::function<unsigned(void* buffer, unsigned size)>;
    using WriteFunction = std::function<unsigned(const void* data, unsigned size)>;
    using HeaderFunction = std::function<bool(const std::string& line)>;
    using ProgressFunction = std::function<int(std::int64_t total, std::int64_t received)>;

    CurlRequest() = default;
    ~CurlRequest();
    // A copy would share the raw handle and header list pointers, leaving two objects in charge of
    // the same libcurl resources.
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    bool Init();
    bool SetUrl(const std::string& url);
    void ClearHeaders();
    void AddHeader(const std::string& name, const std::string& value);
    void SetTimeout(std::int32_t ms);
    void SetConnectTimeout(std::int32_t ms);
    void SetLowSpeed(std::int32_t limit, std::int32_t seconds);
    CURLcode ApplyOptions();
    void SetRange(std::int64_t begin, std::int64_t end);
    bool SetFollowLocation(bool follow);
    bool SetProgressFunction(ProgressFunction f);
    bool SetHeaderFunction(HeaderFunction f);
    bool SetWriteFunction(WriteFunction f);
    bool SetReadFunction(ReadFunction f);
    bool SetGet();
    bool SetHead();
    bool SetPost(std::int64_t size);
    void SetTcpKeepalive(bool enable, std::int32_t idleDelay, std::int32_t interval);

    std::int32_t GetResponseCode();
    std::int64_t GetContentLength();
    std::int64_t GetDownloadedSize();
    float GetDownloadSpeed();
    float GetFirstByteTime();

    CURL* GetHandle() const { return m_Handle; }
    CURLcode GetLastResult() const { return m_LastResult; }
    const std::string& GetRangeText() const { return m_Range; }

    // The version banner without the HTTP separator characters.
    static std::string MakeUserAgent(const std::string& banner);

private:
    static size_t DataCallback(char* buffer, size_t size, size_t count, void* userData);
    // libcurl takes a return value other than size * count as a failed write and ends the
    // transfer: for 1 * 16384 bytes, 16384 must come back.
    static size_t WriteCallback(char* buffer, size_t size, size_t count, void* userData);
    // The data has no terminating null, so its length has to come from size * count.
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* userData);
    // Returning 0 lets the transfer go on; libcurl reports totals it does not know as 0.
    static int ProgressCallback(void* userData, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                curl_off_t ulNow);
    static CURLcode SslContextCallback(CURL* handle, void* sslContext, void* userData);

    CURL* m_Handle = nullptr;
    // CURL_LAST marks the end of the code list and is no real result, so it can stand for "nothing
    // has run yet".
    CURLcode m_LastResult = CURL_LAST;
    // libcurl keeps the pointer without copying the list, so the list must outlive the transfer.
    curl_slist* m_Headers = nullptr;
    // The flag tells an explicit 0 from a limit that was not set.
    bool m_TimeoutSet = false;
    bool m_ConnectTimeoutSet = false;
    std::int32_t m_TimeoutMs = 0;
    std::int32_t m_ConnectTimeoutMs = 0;
    bool m_LowSpeedSet = false;
    // Bytes per second; libcurl gives up only when the speed stays below this for the low-speed
    // time, in seconds.
    std::int32_t m_LowSpeedLimit = 0;
    std::int32_t m_LowSpeedTime = 0;
    std::string m_Range;
    ReadFunction m_Read;
    WriteFunction m_Write;
    HeaderFunction m_Header;
    ProgressFunction m_Progress;
};

}  // namespace netlib
