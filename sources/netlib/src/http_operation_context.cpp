/*
 * Carries one HttpOperation through a curl transfer. PrepareOperation turns its parameters into
 * curl options and callbacks, StartConnecting marks the start, the On methods then take headers,
 * body, upload and progress from libcurl, and FinishOperation sets the final state. m_Mutex guards
 * the context and is taken before the operation's own lock. Cancel merely raises a flag that the
 * callbacks test, so a running transfer stops at its next callback.
 */
#include "netlib/http_operation_context.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kosu/diag/logger.h"
#include "netlib/gzip.h"

namespace netlib {

namespace {
bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The casts are needed because tolower is undefined for negative char values.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// " gzip\r\n" becomes "gzip"; a text of blanks alone becomes empty.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The lower bound of 1 matters: a tiny limit would otherwise become 0, which libcurl reads as no
// limit or its default. The upper bound keeps the value within 32 bits.
std::int32_t toMilliseconds(std::int64_t ticks) {
    std::int64_t ms = ticks / kTicksPerMillisecond;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 1, 0x7FFFFFFF));
}
}  // namespace

using kosu::diag::LL_CHECK;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;

HttpOperationContext::HttpOperationContext(std::shared_ptr<HttpOperation> operation) : m_Op(std::move(operation)) {}

// The order counts: Init creates the handle, and SetPost, SetHead or SetGet comes last because it
// passes the collected headers and timeouts to libcurl. When Init fails, the operation is already
// marked failed on return.
bool HttpOperationContext::PrepareOperation() {
    if (!m_Request.Init()) {
        KOSU_LOG(LL_ERROR, "netlib::HttpOperationContext::PrepareOperation").Write("CurlRequest is failed to initialize");
        m_Op->SetError(kPoolHttpError);
        return false;
    }
    const HttpRequestParameters& p = m_Op->GetRequestParameters();
    // A size of 0 or less and a ratio of 0 select the defaults, so the limits cannot be switched
    // off here.
    m_MaxBodySize = static_cast<std::uint64_t>(p.m_MaxBodySize > 0 ? p.m_MaxBodySize : kDefaultMaxBodySize);
    m_MaxGzipRatio = p.m_MaxGzipRatio ? p.m_MaxGzipRatio : kDefaultMaxGzipRatio;
    m_Request.SetUrl(p.m_Url);
    SetHeaders();
    SetTimeouts();
    m_Request.SetRange(p.m_RangeBegin, p.m_RangeEnd);
    m_Request.SetFollowLocation(p.m_FollowLocation);
    // The functions hold the context weakly: the pool keeps it alive while the transfer runs.
    HttpOperationContext* self = this;
    // The functions capture a plain pointer, so the context must stay alive and in place until
    // libcurl makes no more calls.
    m_Request.SetProgressFunction([self](std::int64_t total, std::int64_t received) { return self->OnProgress(total, received); });
    m_Request.SetHeaderFunction([self](const std::string& line) { return self->OnHeaderLine(line); });
    m_Request.SetWriteFunction([self](const void* data, unsigned size) { return self->OnWrite(data, size); });
    m_Request.SetReadFunction([self](void* buffer, unsigned size) { return self->OnRead(buffer, size); });
    switch (p.m_Method) {
        case kHttpPost: {
            // Must run before SetPost, since it may add a Content-Encoding header to the list that
            // SetPost hands over.
            std::int64_t postSize = SetPostData();
            KOSU_CHECK(postSize != 0, "netlib::HttpOperationContext::PrepareOperation",
                       "Performing POST but postSize is incorrect");
            m_Request.SetPost(postSize);
            break;
        }
        case kHttpHead:
            m_Request.SetHead();
            break;
        default:
            m_Request.SetGet();
            break;
    }
    return true;
}

void HttpOperationContext::SetHeaders() {
    const HttpRequestParameters& p = m_Op->GetRequestParameters();
    m_Request.ClearHeaders();
    for (const auto& [name, value] : p.m_Headers) m_Request.AddHeader(name, value);
    // gzip is offered only when AppendBody will decode the answer. A data callback gets the bytes
    // as they arrive, so nothing is asked for on its behalf.
    if (!p.m_Headers.count("Accept-Encoding") && !p.m_DataCallback) m_Request.AddHeader("Accept-Encoding", "gzip");
}

void HttpOperationContext::SetTimeouts() {
    const HttpRequestParameters& p = m_Op->GetRequestParameters();
    // 0 leaves the total time unlimited; a long download is then held in check by the speed rule
    // below.
    m_Request.SetTimeout(p.m_Timeout > 0 ? toMilliseconds(p.m_Timeout) : 0);
    // Every transfer has limits: a peer that accepts and never answers must not hold the
    // session's queue for ever.
    m_Request.SetConnectTimeout(toMilliseconds(p.m_ConnectTimeout > 0 ? p.m_ConnectTimeout : kDefaultConnectTimeout));
    if (p.m_LowSpeedLimit > 0) {
        // The caller's own speed rule replaces the idle limit. Its time is cut to whole seconds.
        m_Request.SetLowSpeed(p.m_LowSpeedLimit, static_cast<std::int32_t>(p.m_LowSpeedTime / kTicksPerSecond));
    } else {
        std::int64_t idle = p.m_NoProgressTimeout > 0 ? p.m_NoProgressTimeout : kDefaultNoProgressTimeout;
        // Whole seconds only: a shorter limit rounds up to one second.
        std::int64_t seconds = std::clamp<std::int64_t>((idle + kTicksPerSecond - 1) / kTicksPerSecond, 1, 0x7FFFFFFF);
        // Less than one byte per second over this time means that nothing moves. An idle limit of
        // 1.5 seconds becomes 2.
        m_Request.SetLowSpeed(1, static_cast<std::int32_t>(seconds));
    }
    m_Request.SetTcpKeepalive(p.m_TcpKeepalive.enable,
                              static_cast<std::int32_t>(p.m_TcpKeepalive.idleDelay / kTicksPerSecond),
                              static_cast<std::int32_t>(p.m_TcpKeepalive.interval / kTicksPerSecond));
}

// Returns the number of body bytes to send. With an upload callback the size comes from the
// parameters and nothing is compressed.
std::int64_t HttpOperationContext::SetPostData() {
    const HttpRequestParameters& p = m_Op->GetRequestParameters();
    if (p.m_UploadCallback) return p.m_UploadSize;
    NetworkData data = p.m_PostData;
    if (!data.IsEmpty() && p.m_GzipPostData) {
        auto [packed, ok] = gzip::Compress(data, 9);
        // The packed form is used only when it is smaller, and the header is added just then: 500
        // bytes that pack to 520 go out plain. A failed compression also falls back to the plain
        // data.
        if (ok && packed.GetSize() < data.GetSize()) {
            data = packed;
            m_Request.AddHeader("Content-Encoding", "gzip");
        } else if (ok) {
            KOSU_LOG(LL_INFO, "netlib::HttpOperationContext::SetPostData")
                .Write("Sending original data because gzipped size bigger than orignal size");
        } else {
            KOSU_LOG(LL_ERROR, "netlib::HttpOperationContext::SetPostData").Write("Failed to gzip request");
        }
    }
    // Kept in a member because libcurl fetches the bytes through OnRead, after this method has
    // returned.
    m_PostData = data;
    m_PostDataOffset = 0;
    return m_PostData.GetSize();
}

// False means that the operation was cancelled before the transfer began: it is already finished
// and must not be started.
bool HttpOperationContext::StartConnecting() {
    m_Op->SetState(kConnectingHttpState);
    bool cancelled;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        cancelled = m_Cancelled;
    }
    if (cancelled) FinishOperation(0, 0);
    return !cancelled;
}

// Waits while a callback of this context runs on another thread. On the same thread the recursive
// mutex lets a user callback cancel its own request, which is why the flag is tested again after
// such calls.
void HttpOperationContext::Cancel() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Cancelled = true;
}

// Marks the answer as arrived and calls the headers callback, once per operation: later calls find
// the executing state and return true. OnWrite calls it for the first body bytes, FinishOperation
// for answers without a body. False asks for the transfer to stop.
bool HttpOperationContext::CallHeadersAndSetExecutingState() {
    std::int32_t state = m_Op->GetState();
    if (state != kConnectingHttpState && state != kExecutingHttpState)
        KOSU_LOG(LL_CHECK, "netlib::HttpOperationContext::CallHeadersAndSetExecutingState")
            .Write("Wrong HttpState in CallHeadersAndSetExecutingState")
            .Group("m_Op->m_State", state)
            .Expectation("m_Op->m_State == kConnectingHttpState || m_Op->m_State == kExecutingHttpState");
    if (state == kExecutingHttpState) return true;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Op->m_Mutex);
        // Seconds become whole milliseconds and then ticks: 0.25 gives 250.
        auto ms = static_cast<std::int64_t>(m_Request.GetFirstByteTime() * 1000.0);
        m_Op->m_Response.m_ResponseTime = ms * kTicksPerMillisecond;
    }
    m_Op->SetState(kExecutingHttpState);
    // SetState has just run the state callback, which may have cancelled.
    if (m_Cancelled) return false;
    const HttpRequestParameters& p = m_Op->GetRequestParameters();
    if (!p.m_HeadersCallback) return true;
    // A copy, so the user's callback runs without the operation's lock.
    HttpResponse response = m_Op->GetResponse();
    bool result = p.m_HeadersCallback(response.m_StatusCode, response.m_Headers);
    return m_Cancelled ? false : result;
}

// Gets one line at a time, line ending included. Status lines and the blank line after the headers
// refresh the status code; lines with a colon become response headers. False stops the transfer.
bool HttpOperationContext::OnHeaderLine(const std::string& line) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Cancelled) return false;
    if (line.compare(0, 4, "HTTP") == 0 || line.compare(0, 2, "\r\n") == 0) {
        // A new answer (after a redirect or an interim one) brings its own encoding.
        if (line.compare(0, 4, "HTTP") == 0) m_GzipBody = false;
        std::int32_t code = m_Request.GetResponseCode();
        std::lock_guard<std::recursive_mutex> opLock(m_Op->m_Mutex);
        m_Op->m_Response.m_StatusCode = code;
        return true;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) return true;
    std::string name = line.substr(0, colon);
    // The body's coding is read as HTTP defines it: any case, blanks around the value.
    if (equalsIgnoringCase(trimmed(name), "Content-Encoding")) {
        std::string coding = trimmed(line.substr(colon + 1));
        m_GzipBody = equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip");
    }
    // The value runs from the second character after the colon to the line ending; a short
    // line gives an empty value.
    std::size_t begin = colon + 2;
    // Drops the closing "\r\n". For "Server: x\r\n", 11 characters long, the colon is at 6, begin
    // is 8 and end is 9, which leaves "x".
    std::size_t end = line.size() >= 2 ? line.size() - 2 : 0;
    std::string value = begin < end ? line.substr(begin, end - begin) : std::string();
    std::lock_guard<std::recursive_mutex> opLock(m_Op->m_Mutex);
    // A repeated header name keeps the last value.
    m_Op->m_Response.m_Headers[name] = value;
    return true;
}

unsigned HttpOperationContext::OnWrite(const void* data, unsigned size) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Refusal is the default: a count other than size makes libcurl stop with CURLE_WRITE_ERROR.
    unsigned answer = size + 1;
    if (m_Cancelled || !CallHeadersAndSetExecutingState()) return answer;
    const HttpRequestParameters& p = m_Op->GetRequestParameters();
    if (p.m_DataCallback) {
        bool ok = p.m_DataCallback(data, size);
        // A callback that cancelled the request leaves the refusal in place, whatever it returned.
        if (!m_Cancelled) answer = ok ? size : size + 1;
    } else if (AppendBody(data, size)) {
        answer = size;
    }
    return answer;
}

// Adds received bytes to m_Body, decoded when the answer is gzip. On failure it records the reason
// in m_BodyError, which FinishOperation reports, since libcurl itself knows only a write error.
bool HttpOperationContext::AppendBody(const void* data, unsigned size) {
    if (m_BodyError != kNoHttpError) return false;
    // A NetworkData holds at most 4 GiB less one byte, whatever the setting.
    std::uint64_t cap = std::min<std::uint64_t>(m_MaxBodySize, 0xFFFFFFFFull);
    // Created with the first body bytes, so an answer without a body has no inflater.
    // FinishOperation relies on this.
    if (m_GzipBody && !m_Inflater) m_Inflater = std::make_unique<gzip::Inflater>(cap, m_MaxGzipRatio);
    if (m_Inflater) {
        gzip::Inflater::Status status = m_Inflater->Feed(data, size, m_Body);
        if (status == gzip::Inflater::kCorrupt) m_BodyError = kDecodeHttpError;
        // The compressed bytes count too: a stream may run on without giving output.
        if (status == gzip::Inflater::kTooLarge || m_Inflater->GetInputSize() > cap) m_BodyError = kTooLargeHttpError;
    } else if (m_Body.size() + size > cap) {
        m_BodyError = kTooLargeHttpError;
    } else {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_Body.insert(m_Body.end(), bytes, bytes + size);
    }
    if (m_BodyError == kTooLargeHttpError)
        KOSU_LOG(LL_ERROR, "netlib::HttpOperationContext::OnWrite")
            .Write("Response body larger than")
            .Add(static_cast<unsigned long long>(cap))
            .Add("bytes");
    if (m_BodyError != kNoHttpError) {
        // The swap gives the memory back at once; clear would keep it reserved.
        std::vector<unsigned char>().swap(m_Body);
        return false;
    }
    return true;
}

// Fills libcurl's buffer with the next part of the upload. With 100 bytes left and room for 65536
// it returns 100, and 0 on the next call, which ends the body.
unsigned HttpOperationContext::OnRead(void* buffer, unsigned size) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Cancelled) return CURL_READFUNC_ABORT;
    const HttpRequestParameters& p = m_Op->GetRequestParameters();
    if (p.m_UploadCallback) {
        unsigned n = p.m_UploadCallback(buffer, size);
        // Tested after the call, because the callback may have cancelled; its bytes are then not
        // sent.
        return m_Cancelled ? CURL_READFUNC_ABORT : n;
    }
    std::uint64_t left = m_PostData.GetSize() > m_PostDataOffset ? m_PostData.GetSize() - m_PostDataOffset : 0;
    unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(size, left));
    // Skipped for 0 bytes, since an empty body may have no data pointer.
    if (n > 0) std::memcpy(buffer, static_cast<const unsigned char*>(m_PostData.GetData()) + m_PostDataOffset, n);
    m_PostDataOffset += n;
    return n;
}

// A result of 1 makes libcurl abort, so a cancelled transfer stops here even when no data flows.
int HttpOperationContext::OnProgress(std::int64_t total, std::int64_t received) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Cancelled) return 1;
    m_Op->SetProgress({received, total, m_Request.GetDownloadSpeed()});
    return 0;
}

// Sets the final state. A cancellation goes before any code, then a failure of the pool, and only
// then does the curl result count.
void HttpOperationContext::FinishOperation(int poolCode, int curlCode) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Cancelled) {
        // Logged first: a waiter wakes as soon as the state is final.
        KOSU_LOG(LL_INFO, "netlib::HttpOperationContext::FinishOperation").Write("Canceled active operation");
        m_Op->SetState(kCancelledHttpState);
        return;
    }
    if (poolCode != 0) {
        m_Op->SetError(kPoolHttpError);
        return;
    }
    bool hasHeaders;
    {
        std::lock_guard<std::recursive_mutex> opLock(m_Op->m_Mutex);
        // Read in its own scope, so the operation's lock is free before the callbacks below can
        // run.
        hasHeaders = !m_Op->m_Response.m_Headers.empty();
    }
    switch (curlCode) {
        case CURLE_OK: {
            // Needed for answers without a body, where OnWrite never ran. The result is ignored,
            // as there is nothing left to stop.
            if (hasHeaders) CallHeadersAndSetExecutingState();
            m_Op->SetProgress({m_Request.GetDownloadedSize(), m_Request.GetContentLength(), m_Request.GetDownloadSpeed()});
            // A gzip body that never reached its end is as corrupt as a garbled one; an
            // answer without any body bytes (HEAD, 204) has nothing to decode.
            if (m_Inflater && m_Inflater->GetStatus() != gzip::Inflater::kEnded) {
                KOSU_LOG(LL_ERROR, "netlib::HttpOperationContext::FinishOperation").Write("GZip decompress failed");
                std::vector<unsigned char>().swap(m_Body);
                m_Op->SetError(kDecodeHttpError);
                break;
            }
            NetworkData body(m_Body.data(), static_cast<unsigned>(m_Body.size()));
            std::vector<unsigned char>().swap(m_Body);
            {
                // The body is stored before the state becomes done, so whoever sees that state can
                // read the full response.
                std::lock_guard<std::recursive_mutex> opLock(m_Op->m_Mutex);
                m_Op->m_Response.m_Body = body;
            }
            m_Op->SetState(kDoneHttpState);
            break;
        }
        // These two codes come from a callback that refused to go on. m_BodyError tells a bad or
        // oversized body from a stop asked for by a user callback, which is reported as aborted.
        case CURLE_WRITE_ERROR:
        case CURLE_ABORTED_BY_CALLBACK:
            if (hasHeaders) CallHeadersAndSetExecutingState();
            if (m_BodyError == kDecodeHttpError)
                KOSU_LOG(LL_ERROR, "netlib::HttpOperationContext::FinishOperation").Write("GZip decompress failed");
            m_Op->SetError(m_BodyError != kNoHttpError ? m_BodyError : kAbortedHttpError);
            break;
        // Covers the total, connect and low-speed limits alike, since libcurl reports them with
        // the same code.
        case CURLE_OPERATION_TIMEDOUT:
            m_Op->SetError(kTimeoutHttpError);
            break;
        default:
            KOSU_LOG(LL_INFO, "netlib::HttpOperationContext::FinishOperation")
                .Write("Unknown CURLcode")
                .Group("ecode", curlCode);
            m_Op->SetError(kTransferHttpError);
            break;
    }
}

}  // namespace netlib
