/*
 * Drives one libcurl easy handle for a single HTTP request: options go in, and libcurl's C
 * callbacks are passed on to std::function members. Init must run first, because it creates the
 * handle that the other methods use. Timeouts and headers are just collected by their setters;
 * SetGet, SetHead or SetPost comes last and hands them to libcurl through ApplyOptions. The root
 * certificates live in one process-wide object behind a mutex, and SslContextCallback copies
 * references to them into every new TLS context.
 */
#include "netlib/curl_request.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <vector>

#include "kosu/diag/logger.h"
#include "netlib/http.h"

namespace netlib {

namespace detail {
// Read as PEM text with an explicit length, so the array needs no terminating zero.
extern const unsigned char kRootBundle[];
extern const std::size_t kRootBundleSize;
}  // namespace detail

namespace {

// The root certificates, parsed once and shared by every TLS context.
struct TrustedRoots {
    // Guards the two fields below. The methods do not lock it themselves: the caller holds it
    // while it calls them and while it walks the list.
    std::mutex mutex;
    // Owned here, one reference for each entry, released in the destructor.
    std::vector<X509*> certificates;
    // Set before the bundle is parsed, so the parse is tried once even when it yields no
    // certificate.
    bool loaded = false;

    ~TrustedRoots() {
        for (X509* c : certificates) X509_free(c);
    }

    // Appends the certificates found in the text, in their order, until the reader returns null. A
    // text with three certificates gives three entries; an empty one adds nothing.
    void AddPem(const char* pem, std::size_t size) {
        // The BIO reads the caller's memory in place, so the text must stay valid until BIO_free
        // below.
        BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(size));
        if (!bio) return;
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certificates.push_back(cert);
        BIO_free(bio);
        // The end of the text shows as a "no start line" error: not a failure.
        ERR_clear_error();
    }

    // Parses the built-in bundle on first need. Call it with the mutex held, since the flag is a
    // plain bool.
    void EnsureLoaded() {
        if (loaded) return;
        loaded = true;
        AddPem(reinterpret_cast<const char*>(detail::kRootBundle), detail::kRootBundleSize);
    }
};

// The object is built on the first call, and the language makes that construction thread-safe.
TrustedRoots& roots() {
    static TrustedRoots instance;
    return instance;
}

}  // namespace

// Adds certificates to the shared list for the whole process. TLS contexts set up earlier are not
// changed; those set up later get the additions too.
void AddTrustedCertificatesForTesting(const std::string& pem) {
    TrustedRoots& r = roots();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Loading the bundle first keeps its certificates ahead of the added ones in the list.
    r.EnsureLoaded();
    r.AddPem(pem.data(), pem.size());
}

// The header list belongs to this object, not to the handle, so it needs its own release. Both
// pointers may be null when Init failed or no header was added.
CurlRequest::~CurlRequest() {
    if (m_Headers) curl_slist_free_all(m_Headers);
    if (m_Handle) curl_easy_cleanup(m_Handle);
}

// Drops the separator characters instead of replacing them: "Foo/1.2 (x; y)" becomes "Foo1.2 x y".
std::string CurlRequest::MakeUserAgent(const std::string& banner) {
    // Space is not in the set, so words stay apart.
    static const std::string kSeparators = "()<>@,;:\\\"/[]?={}";
    std::string out;
    for (char c : banner)
        if (kSeparators.find(c) == std::string::npos) out.push_back(c);
    return out;
}

// Creates the handle and sets the options that do not depend on the request. Without a handle it
// returns false and leaves m_LastResult alone; otherwise m_LastResult holds the code of the last
// option tried. Run it once per object, since it overwrites m_Handle.
bool CurlRequest::Init() {
    m_Handle = curl_easy_init();
    if (!m_Handle) return false;
    // Built once on first use and shared by the later requests.
    static const std::string userAgent = MakeUserAgent(kosu::GetVersionString());
    auto ok = [this](CURLcode code) {
        m_LastResult = code;
        return code == CURLE_OK;
    };
    // The chain stops at the first option that fails, and that option's code stays in
    // m_LastResult. NOPROGRESS must be 0 or libcurl would not call the progress callback.
    // VERIFYPEER checks the certificate chain and VERIFYHOST 2 the host name. NOSIGNAL keeps
    // libcurl from using signals, which do not mix well with threads.
    return ok(curl_easy_setopt(m_Handle, CURLOPT_READFUNCTION, &CurlRequest::DataCallback)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_WRITEFUNCTION, &CurlRequest::WriteCallback)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_HEADERFUNCTION, &CurlRequest::HeaderCallback)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_XFERINFOFUNCTION, &CurlRequest::ProgressCallback)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_NOPROGRESS, 0L)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_SSL_VERIFYPEER, 1L)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_SSL_VERIFYHOST, 2L)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_SSLCERTTYPE, "PEM")) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_SSL_CTX_FUNCTION, &CurlRequest::SslContextCallback)) &&
           // The bundle is the only trust source: no CA file or folder of the system.
           ok(curl_easy_setopt(m_Handle, CURLOPT_CAINFO, nullptr)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_CAPATH, nullptr)) &&
           // Every TLS context gets the roots through the callback; no store is cached.
           ok(curl_easy_setopt(m_Handle, CURLOPT_CA_CACHE_TIMEOUT, 0L)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_USERAGENT, userAgent.c_str())) &&
           // Only HTTP and HTTPS, also when following redirects, and only HTTP/1.1, whose
           // header names keep their case.
           ok(curl_easy_setopt(m_Handle, CURLOPT_PROTOCOLS_STR, "http,https")) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_NOSIGNAL, 1L)) &&
           ok(curl_easy_setopt(m_Handle, CURLOPT_BUFFERSIZE, 102400L));
}

// libcurl copies the string, so the argument need not outlive the call.
bool CurlRequest::SetUrl(const std::string& url) {
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_URL, url.c_str());
    return m_LastResult == CURLE_OK;
}

// The handle may still hold the address of the freed list, so ApplyOptions has to run again before
// the next transfer.
void CurlRequest::ClearHeaders() {
    if (m_Headers) curl_slist_free_all(m_Headers);
    m_Headers = nullptr;
}

// Builds "Name: value", or "Name:" when the value is empty. libcurl takes the second form as an
// order to leave out a header it would add itself, and SetPost relies on that.
void CurlRequest::AddHeader(const std::string& name, const std::string& value) {
    std::string line = name + ":";
    if (!value.empty()) line += " " + value;
    // A failed append returns null and leaves the old list intact. Assigning on success alone
    // keeps the earlier headers; the new one is dropped.
    if (curl_slist* list = curl_slist_append(m_Headers, line.c_str())) m_Headers = list;
}

// Just remembers the value; ApplyOptions passes it on. For libcurl 0 means no limit on the total
// time.
void CurlRequest::SetTimeout(std::int32_t ms) {
    m_TimeoutMs = ms;
    m_TimeoutSet = true;
}

void CurlRequest::SetConnectTimeout(std::int32_t ms) {
    m_ConnectTimeoutMs = ms;
    m_ConnectTimeoutSet = true;
}

// The two values form one rule: libcurl gives up when the speed stays below limit bytes per second
// for the given number of seconds.
void CurlRequest::SetLowSpeed(std::int32_t limit, std::int32_t seconds) {
    m_LowSpeedLimit = limit;
    m_LowSpeedTime = seconds;
    m_LowSpeedSet = true;
}

// Sends the values set since the last call and then the header list, stopping at the first
// failure. Each flag is cleared before its option is set, so a failed value is not tried again
// unless its setter is called again.
CURLcode CurlRequest::ApplyOptions() {
    if (m_TimeoutSet) {
        m_TimeoutSet = false;
        m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_TimeoutMs));
        if (m_LastResult != CURLE_OK) return m_LastResult;
    }
    if (m_ConnectTimeoutSet) {
        m_ConnectTimeoutSet = false;
        m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_ConnectTimeoutMs));
        if (m_LastResult != CURLE_OK) return m_LastResult;
    }
    if (m_LowSpeedSet) {
        m_LowSpeedSet = false;
        m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_LowSpeedLimit));
        if (m_LastResult != CURLE_OK) return m_LastResult;
        m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_LowSpeedTime));
        if (m_LastResult != CURLE_OK) return m_LastResult;
    }
    // Set on every call, because the list head can change with ClearHeaders and AddHeader. libcurl
    // keeps the pointer without copying the list, so the list must live until the transfer ends.
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_HTTPHEADER, m_Headers);
    return m_LastResult;
}

// Here -1 means an open side. (0, 499) gives "0-499", (500, -1) gives "500-", and (-1, 500) gives
// "-500", which HTTP reads as the last 500 bytes. Both at -1 remove the range. The results of
// these options are not kept in m_LastResult.
void CurlRequest::SetRange(std::int64_t begin, std::int64_t end) {
    if (begin == -1 && end == -1) {
        m_Range.clear();
        curl_easy_setopt(m_Handle, CURLOPT_RANGE, nullptr);
        return;
    }
    m_Range.clear();
    if (begin != -1) m_Range += std::to_string(begin);
    m_Range += "-";
    if (end != -1) m_Range += std::to_string(end);
    curl_easy_setopt(m_Handle, CURLOPT_RANGE, m_Range.c_str());
}

bool CurlRequest::SetFollowLocation(bool follow) {
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    return m_LastResult == CURLE_OK;
}

// libcurl gets the address of the member, so this object must stay in place while a transfer runs.
// An empty function gives a null pointer, which the static callback takes as nothing to call. The
// three setters below work the same way.
bool CurlRequest::SetProgressFunction(ProgressFunction f) {
    m_Progress = std::move(f);
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_XFERINFODATA, m_Progress ? &m_Progress : nullptr);
    return m_LastResult == CURLE_OK;
}

bool CurlRequest::SetHeaderFunction(HeaderFunction f) {
    m_Header = std::move(f);
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_HEADERDATA, m_Header ? &m_Header : nullptr);
    return m_LastResult == CURLE_OK;
}

bool CurlRequest::SetWriteFunction(WriteFunction f) {
    m_Write = std::move(f);
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_WRITEDATA, m_Write ? &m_Write : nullptr);
    return m_LastResult == CURLE_OK;
}

bool CurlRequest::SetReadFunction(ReadFunction f) {
    m_Read = std::move(f);
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_READDATA, m_Read ? &m_Read : nullptr);
    return m_LastResult == CURLE_OK;
}

// HTTPGET also undoes an earlier HEAD or POST setting on the handle. The method is chosen before
// ApplyOptions, whose result decides the answer.
bool CurlRequest::SetGet() {
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_HTTPGET, 1L);
    if (m_LastResult != CURLE_OK) return false;
    return ApplyOptions() == CURLE_OK;
}

// NOBODY makes libcurl send HEAD and not wait for a body.
bool CurlRequest::SetHead() {
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_NOBODY, 1L);
    if (m_LastResult != CURLE_OK) return false;
    return ApplyOptions() == CURLE_OK;
}

// No body pointer is given, so libcurl pulls the bytes through DataCallback, and size tells it how
// many to expect.
bool CurlRequest::SetPost(std::int64_t size) {
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_POST, 1L);
    if (m_LastResult != CURLE_OK) return false;
    // An empty "Expect:" switches off the 100-continue handshake.
    AddHeader("Expect", "");
    // The Expect header had to be added before ApplyOptions hands the list over.
    m_LastResult = curl_easy_setopt(m_Handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    if (m_LastResult != CURLE_OK) return false;
    return ApplyOptions() == CURLE_OK;
}

// Failures are logged and not returned, and m_LastResult stays as it was: a request can go on
// without keepalive. The three options are tried independently, also when enable is false. Both
// times are in seconds.
void CurlRequest::SetTcpKeepalive(bool enable, std::int32_t idleDelay, std::int32_t interval) {
    CURLcode ret = curl_easy_setopt(m_Handle, CURLOPT_TCP_KEEPALIVE, enable ? 1L : 0L);
    if (ret != CURLE_OK)
        KOSU_LOG(kosu::diag::LL_CHECK, "netlib::CurlRequest::SetTcpKeepalive")
            .Write("Failed to set CURLOPT_TCP_KEEPALIVE")
            .Group("enable", enable ? 1 : 0)
            .Comparison("CURLE_OK", "==", "ret", static_cast<int>(CURLE_OK), static_cast<int>(ret));
    ret = curl_easy_setopt(m_Handle, CURLOPT_TCP_KEEPIDLE, static_cast<long>(idleDelay));
    if (ret != CURLE_OK)
        KOSU_LOG(kosu::diag::LL_CHECK, "netlib::CurlRequest::SetTcpKeepalive")
            .Write("Failed to set CURLOPT_TCP_KEEPIDLE")
            .Group("idleDelay", idleDelay)
            .Comparison("CURLE_OK", "==", "ret", static_cast<int>(CURLE_OK), static_cast<int>(ret));
    ret = curl_easy_setopt(m_Handle, CURLOPT_TCP_KEEPINTVL, static_cast<long>(interval));
    if (ret != CURLE_OK)
        KOSU_LOG(kosu::diag::LL_CHECK, "netlib::CurlRequest::SetTcpKeepalive")
            .Write("Failed to set CURLOPT_TCP_KEEPINTVL")
            .Group("interval", interval)
            .Comparison("CURLE_OK", "==", "ret", static_cast<int>(CURLE_OK), static_cast<int>(ret));
}

// Gives 0 while no answer has come. Unlike the getters below, it overwrites m_LastResult.
std::int32_t CurlRequest::GetResponseCode() {
    long code = 0;
    m_LastResult = curl_easy_getinfo(m_Handle, CURLINFO_RESPONSE_CODE, &code);
    return m_LastResult == CURLE_OK ? static_cast<std::int32_t>(code) : 0;
}

// libcurl reports -1 for an unknown length, which becomes 0 here. A caller cannot tell that from
// an empty body.
std::int64_t CurlRequest::GetContentLength() {
    curl_off_t v = 0;
    if (curl_easy_getinfo(m_Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &v) != CURLE_OK || v < 0) return 0;
    return v;
}

std::int64_t CurlRequest::GetDownloadedSize() {
    curl_off_t v = 0;
    if (curl_easy_getinfo(m_Handle, CURLINFO_SIZE_DOWNLOAD_T, &v) != CURLE_OK || v < 0) return 0;
    return v;
}

// The average of the transfer in bytes per second.
float CurlRequest::GetDownloadSpeed() {
    curl_off_t v = 0;
    if (curl_easy_getinfo(m_Handle, CURLINFO_SPEED_DOWNLOAD_T, &v) != CURLE_OK) return 0.0f;
    return static_cast<float>(v);
}

// Seconds from the end of the name lookup to the first byte. Both times are in microseconds from
// the start: 350000 and 50000 give 0.3.
float CurlRequest::GetFirstByteTime() {
    curl_off_t start = 0, lookup = 0;
    if (curl_easy_getinfo(m_Handle, CURLINFO_STARTTRANSFER_TIME_T, &start) != CURLE_OK) return 0.0f;
    if (curl_easy_getinfo(m_Handle, CURLINFO_NAMELOOKUP_TIME_T, &lookup) != CURLE_OK) return 0.0f;
    return static_cast<float>(start - lookup) / 1e6f;
}

// The function's result goes to libcurl unchanged: the number of bytes put in the buffer, 0 at the
// end of the body, or CURL_READFUNC_ABORT.
size_t CurlRequest::DataCallback(char* buffer, size_t size, size_t count, void* userData) {
    size_t n = size * count;
    if (!userData) return n;
    return (*static_cast<ReadFunction*>(userData))(buffer, static_cast<unsigned>(n));
}

// An answer other than n makes libcurl stop with CURLE_WRITE_ERROR. Without a function the body is
// dropped and the transfer goes on.
size_t CurlRequest::WriteCallback(char* buffer, size_t size, size_t count, void* userData) {
    size_t n = size * count;
    if (!userData) return n;
    return (*static_cast<WriteFunction*>(userData))(buffer, static_cast<unsigned>(n));
}

size_t CurlRequest::HeaderCallback(char* data, size_t size, size_t count, void* userData) {
    size_t n = size * count;
    if (!userData) return n;
    // The data has no terminating zero, so the length is given. The line ending is part of the
    // line.
    std::string line(data, n);
    // n + 1 can never match what libcurl expects, not even for n = 0, so it stops the transfer
    // with CURLE_WRITE_ERROR.
    return (*static_cast<HeaderFunction*>(userData))(line) ? n : n + 1;
}

// A result of 1 stops the transfer with CURLE_ABORTED_BY_CALLBACK, 0 lets it go on. The upload
// counts are not passed on.
int CurlRequest::ProgressCallback(void* userData, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) {
    if (!userData) return 0;
    return (*static_cast<ProgressFunction*>(userData))(dlTotal, dlNow);
}

// Called by libcurl while it sets up a TLS context, before the handshake. An error code returned
// here makes the connection fail.
CURLcode CurlRequest::SslContextCallback(CURL*, void* sslContext, void*) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    TrustedRoots& r = roots();
    // Held through the loop, because AddTrustedCertificatesForTesting may grow the vector from
    // another thread.
    std::lock_guard<std::mutex> lock(r.mutex);
    r.EnsureLoaded();
    for (X509* cert : r.certificates) {
        // The store takes its own reference, so the shared list stays the owner of its entries and
        // contexts can come and go.
        if (X509_STORE_add_cert(store, cert) != 1) {
            // A certificate the store already holds is not a failure.
            unsigned long err = ERR_peek_last_error();
            if (ERR_GET_REASON(err) != X509_R_CERT_ALREADY_IN_HASH_TABLE) {
                ERR_clear_error();
                return CURLE_SSL_CACERT_BADFILE;
            }
        }
        // The error queue belongs to the thread: an entry left here could be taken for a failure
        // of a later TLS call.
        ERR_clear_error();
    }
    return CURLE_OK;
}

}  // namespace netlib
