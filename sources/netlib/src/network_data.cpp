/*
 * Holds byte buffers through shared ownership, converts them to hex, Base64 and URL-escaped text,
 * and computes MD5 and SHA-1 with OpenSSL. The setters drop the old content first, so a refused
 * input or a failed allocation leaves the buffer empty, and the conversions report failure the
 * same way. Digests are made in one call or step by step in a memory block that keeps a tag and a
 * pointer to the EVP state. Such a block goes through init, updates and final in that order, and
 * final frees the state.
 */
#include "netlib/network_data.h"

#include <cstdlib>
#include <cstring>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>

#include "kosu/diag/logger.h"

namespace netlib {

namespace {

// A digest context block: a tag, then the EVP state it owns. The block's sizes are those
// of the classic MD5 and SHA-1 contexts so that callers allocate what they always did.
constexpr std::uint64_t kContextTag = 0x00fe5d1c0c7a6b00ULL;
// Both sizes must stay at least sizeof(ContextBlock), which is 16 bytes with 64-bit pointers.
// freeAllocated also uses them to pick out the buffers that may hold a context.
constexpr unsigned kMd5ContextSize = 92;
constexpr unsigned kSha1ContextSize = 96;

struct ContextBlock {
    std::uint64_t tag;
    EVP_MD_CTX* ctx;
};

ContextBlock* block(void* context) { return static_cast<ContextBlock*>(context); }

void releaseContext(void* context) {
    ContextBlock* b = block(context);
    if (b->tag == kContextTag && b->ctx) {
        EVP_MD_CTX_free(b->ctx);
        // The tag stays, so this null is what keeps a later release or final from touching freed
        // state.
        b->ctx = nullptr;
    }
}

// Allocated blocks may hold a digest context that was never finished: free its EVP state.
void freeAllocated(void* p, unsigned size) {
    if (p && (size == kMd5ContextSize || size == kSha1ContextSize)) releaseContext(p);
    std::free(p);
}

void initContext(void* context, const EVP_MD* md) {
    if (!context) return;
    // Frees the state of an earlier init that was never finished; overwriting the pointer would
    // leak it. This reads the tag, so the block must already have defined contents, such as the
    // zeros from Allocate.
    releaseContext(context);
    ContextBlock* b = block(context);
    b->tag = kContextTag;
    b->ctx = EVP_MD_CTX_new();
    if (b->ctx && EVP_DigestInit_ex(b->ctx, md, nullptr) != 1) {
        // Leaves ctx null, as after a final, so updateContext skips the block.
        EVP_MD_CTX_free(b->ctx);
        b->ctx = nullptr;
    }
}

void updateContext(void* context, const void* data, unsigned size) {
    if (!context || !data || size == 0) return;
    ContextBlock* b = block(context);
    if (b->tag == kContextTag && b->ctx) EVP_DigestUpdate(b->ctx, data, size);
}

// digest needs room for the full result, 16 bytes for MD5 or 20 for SHA-1. The algorithm chosen at
// init decides the first branch; md is used only in the second, where a repeated final also ends
// up and gets the digest of empty input.
void finalContext(unsigned char* digest, void* context, const EVP_MD* md) {
    if (!context || !digest) return;
    ContextBlock* b = block(context);
    if (b->tag == kContextTag && b->ctx) {
        EVP_DigestFinal_ex(b->ctx, digest, nullptr);
        releaseContext(context);
    } else {
        // A context that was never initialised digests nothing.
        EVP_Digest(nullptr, 0, digest, nullptr, md, nullptr);
    }
}

NetworkData oneShot(const void* data, unsigned size, const EVP_MD* md, unsigned digestSize) {
    NetworkData out;
    out.Allocate(digestSize);
    if (out.IsEmpty()) return out;
    static const unsigned char kNothing = 0;
    // Null data or a size of 0 gives the digest of the empty message; kNothing only supplies a
    // valid pointer for it.
    EVP_Digest(data && size ? data : &kNothing, data ? size : 0, static_cast<unsigned char*>(out.GetMutableData()),
               nullptr, md, nullptr);
    return out;
}

}  // namespace

NetworkData::NetworkData(NetworkData&& other) noexcept : m_Data(std::move(other.m_Data)), m_Size(other.m_Size) {
    // Moving the shared pointer empties it but leaves the number behind, which would give an empty
    // object a size.
    other.m_Size = 0;
}

NetworkData::NetworkData(const char* cstr) { SetData(cstr); }
// Takes the C string path, so the text is kept up to its first zero byte. Binary data has to come
// in with a pointer and a size.
NetworkData::NetworkData(const std::string& text) { SetData(text.c_str()); }
NetworkData::NetworkData(const void* data, unsigned size) { SetData(data, size); }
NetworkData::NetworkData(std::shared_ptr<const void> data, unsigned size) { SetData(std::move(data), size); }

NetworkData& NetworkData::operator=(NetworkData&& other) noexcept {
    // Without this test a self-move would reset the data it had just kept.
    if (this != &other) {
        m_Data = std::move(other.m_Data);
        m_Size = other.m_Size;
        other.m_Data.reset();
        other.m_Size = 0;
    }
    return *this;
}

// The empty deleter leaves ownership with the caller, who must keep the memory alive for as long
// as an object refers to it. Nothing is copied.
NetworkData NetworkData::Wrap(void* data, unsigned size) {
    return NetworkData(std::shared_ptr<const void>(data, [](const void*) {}), size);
}

void NetworkData::Reset() {
    m_Data.reset();
    m_Size = 0;
}

void NetworkData::SetData(const char* _cstr) {
    Reset();
    KOSU_CHECK(_cstr != nullptr, "netlib::NetworkData::SetData", "nullptr is not acceptable in SetData(const char*)");
    if (!_cstr) return;
    // The terminating zero is not stored, so GetData must not be read as a C string.
    SetData(static_cast<const void*>(_cstr), static_cast<unsigned>(std::strlen(_cstr)));
}

void NetworkData::SetData(const void* data, unsigned size) {
    // Runs before the copy, so data must not point into this object's own buffer unless another
    // owner keeps that alive.
    Reset();
    if (!data || size == 0) return;
    void* p = std::malloc(size);
    if (!p) return;
    std::memcpy(p, data, size);
    m_Data = std::shared_ptr<const void>(p, [](const void* q) { std::free(const_cast<void*>(q)); });
    m_Size = size;
}

// Shares the caller's buffer instead of copying it; the deleter that came with the pointer frees
// it.
void NetworkData::SetData(std::shared_ptr<const void> data, unsigned size) {
    Reset();
    if (!data || size == 0) return;
    m_Data = std::move(data);
    m_Size = size;
}

void NetworkData::Allocate(unsigned size) {
    Reset();
    if (size == 0) return;
    // Zero-filled, so a new digest block carries no tag and initContext finds nothing to release
    // in it.
    void* p = std::calloc(size, 1);
    if (!p) return;
    // The deleter remembers the size because freeAllocated decides by it whether to look for a
    // digest context.
    m_Data = std::shared_ptr<const void>(p, [size](const void* q) { freeAllocated(const_cast<void*>(q), size); });
    m_Size = size;
}

std::string NetworkData::ToString() const {
    if (IsEmpty()) return std::string();
    return std::string(static_cast<const char*>(m_Data.get()), m_Size);
}

NetworkData NetworkData::ToHex() const {
    NetworkData out;
    if (IsEmpty()) return out;
    std::size_t n = static_cast<std::size_t>(m_Size) * 2;
    // The doubled length must fit an unsigned: 0x7FFFFFFF bytes give 0xFFFFFFFE digits, one byte
    // more would overflow.
    if (n > 0xFFFFFFFFu) return out;
    char* p = static_cast<char*>(std::malloc(n));
    if (!p) return out;
    static const char kDigits[] = "0123456789abcdef";
    const auto* in = static_cast<const unsigned char*>(m_Data.get());
    for (unsigned i = 0; i < m_Size; ++i) {
        // The high half of the byte comes first: 0xAF gives 10 and 15, written as "af".
        p[2 * i] = kDigits[in[i] >> 4];
        p[2 * i + 1] = kDigits[in[i] & 0x0F];
    }
    out.SetData(std::shared_ptr<const void>(p, [](const void* q) { std::free(const_cast<void*>(q)); }),
                static_cast<unsigned>(n));
    return out;
}

std::string NetworkData::ToHexString() const { return ToHex().ToString(); }

NetworkData NetworkData::ToBase64() const {
    NetworkData out;
    // BIO_write takes its length as an int, hence the upper limit.
    if (IsEmpty() || m_Size > 0x7FFFFFFFu) return out;
    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new(BIO_s_mem());
    if (!b64 || !mem) {
        BIO_free(b64);
        BIO_free(mem);
        return out;
    }
    // Without this flag OpenSSL breaks the text into lines and ends it with a newline.
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO_push(b64, mem);
    // The flush after this write puts out the last incomplete group with its padding; a single
    // byte "a" becomes "YQ==".
    BIO_write(b64, m_Data.get(), static_cast<int>(m_Size));
    (void)BIO_flush(b64);
    char* text = nullptr;
    long len = BIO_get_mem_data(mem, &text);
    // text points into the memory BIO, so it is copied before that BIO is freed.
    if (text && len > 0) out.SetData(text, static_cast<unsigned>(len));
    BIO_free(b64);
    BIO_free(mem);
    return out;
}

std::string NetworkData::ToBase64String() const { return ToBase64().ToString(); }

NetworkData NetworkData::UrlEscape() const {
    NetworkData out;
    if (IsEmpty()) return out;
    if (m_Size > 0x7FFFFFFFu) {
        KOSU_LOG(kosu::diag::LL_ERROR, "netlib::NetworkData::UrlEscape").Write("escaping failed").Add(m_Size).Add("bytes");
        return out;
    }
    // curl would take a length of 0 as a request to call strlen, which the IsEmpty test above
    // rules out. Reserved bytes become %XX, so "a b" gives "a%20b".
    char* escaped = curl_easy_escape(nullptr, static_cast<const char*>(m_Data.get()), static_cast<int>(m_Size));
    if (!escaped) {
        // The bytes as they stand would change what the query says: nothing is better.
        KOSU_LOG(kosu::diag::LL_ERROR, "netlib::NetworkData::UrlEscape").Write("escaping failed").Add(m_Size).Add("bytes");
        return out;
    }
    std::size_t len = std::strlen(escaped);
    // The result is copied into a buffer of our own because curl's memory has to go back through
    // curl_free.
    out.Allocate(static_cast<unsigned>(len));
    if (!out.IsEmpty()) std::memcpy(out.GetMutableData(), escaped, len);
    curl_free(escaped);
    return out;
}

NetworkData NetworkData::Md5Final() const {
    NetworkData out;
    out.Allocate(16);
    // A buffer too small for a ContextBlock leaves the result as 16 zero bytes. Although the
    // method is const, it uses up the context: calling it again gives the digest of empty input.
    if (!out.IsEmpty() && GetSize() >= sizeof(ContextBlock))
        Md5FinalRaw(static_cast<unsigned char*>(out.GetMutableData()), GetMutableData());
    return out;
}

NetworkData NetworkData::Sha1Final() const {
    NetworkData out;
    out.Allocate(20);
    if (!out.IsEmpty() && GetSize() >= sizeof(ContextBlock))
        Sha1FinalRaw(static_cast<unsigned char*>(out.GetMutableData()), GetMutableData());
    return out;
}

NetworkData CalculateMd5(const void* data, unsigned size) { return oneShot(data, size, EVP_md5(), 16); }
NetworkData CalculateMd5(const NetworkData& data) { return CalculateMd5(data.GetData(), data.GetSize()); }
NetworkData CalculateSha1(const void* data, unsigned size) { return oneShot(data, size, EVP_sha1(), 20); }
NetworkData CalculateSha1(const NetworkData& data) { return CalculateSha1(data.GetData(), data.GetSize()); }

unsigned GetMd5ContextSize() { return kMd5ContextSize; }
unsigned GetSha1ContextSize() { return kSha1ContextSize; }

void Md5Init(void* context) { initContext(context, EVP_md5()); }
void Md5Update(void* context, const void* data, unsigned size) { updateContext(context, data, size); }
void Md5FinalRaw(unsigned char* digest, void* context) { finalContext(digest, context, EVP_md5()); }
void Sha1Init(void* context) { initContext(context, EVP_sha1()); }
void Sha1Update(void* context, const void* data, unsigned size) { updateContext(context, data, size); }
void Sha1FinalRaw(unsigned char* digest, void* context) { finalContext(digest, context, EVP_sha1()); }

}  // namespace netlib
