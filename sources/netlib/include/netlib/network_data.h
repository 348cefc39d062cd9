// The network library's byte buffer: copies share one buffer, moves hand it over.
// Around it: hexadecimal, Base64, URL escaping and MD5/SHA-1 digests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace netlib {

class NetworkData {
public:
    NetworkData() = default;
    NetworkData(const NetworkData& other) = default;
    NetworkData(NetworkData&& other) noexcept;
    NetworkData(const char* cstr);
    NetworkData(const std::string& text);
    NetworkData(const void* data, unsigned size);
    NetworkData(std::shared_ptr<const void> data, unsigned size);
    NetworkData& operator=(const NetworkData& other) = default;
    NetworkData& operator=(NetworkData&& other) noexcept;

    // Shares a writable caller buffer without copying it and without ever releasing it;
    // the buffer must outlive every copy.
    static NetworkData Wrap(void* data, unsigned size);

    void SetData(const char* cstr);
    void SetData(const void* data, unsigned size);
    void SetData(std::shared_ptr<const void> data, unsigned size);
    // Zero-filled bytes that the creator fills in place before handing the value on.
    void Allocate(unsigned size);

    const void* GetData() const { return m_Data.get(); }
    // Writable view of a buffer made by Allocate (the only buffers filled in place).
    void* GetMutableData() const { return const_cast<void*>(m_Data.get()); }
    unsigned GetSize() const { return m_Size; }
    bool IsEmpty() const { return !m_Data || m_Size == 0; }

    std::string ToString() const;
    NetworkData ToHex() const;
    std::string ToHexString() const;
    NetworkData ToBase64() const;
    std::string ToBase64String() const;
    // Every byte but RFC 3986's unreserved ones as "%XX"; empty (and logged) when escaping fails.
    NetworkData UrlEscape() const;

    // On a NetworkData holding a digest context: the final digest (16 or 20 bytes).
    NetworkData Md5Final() const;
    NetworkData Sha1Final() const;

private:
    void Reset();

    std::shared_ptr<const void> m_Data;
    unsigned m_Size = 0;
};

NetworkData CalculateMd5(const void* data, unsigned size);
NetworkData CalculateMd5(const NetworkData& data);
NetworkData CalculateSha1(const void* data, unsigned size);
NetworkData CalculateSha1(const NetworkData& data);

// Incremental digests over an opaque context block of the given size
// (Allocate it on a NetworkData, Init, Update piece by piece, then Final).
unsigned GetMd5ContextSize();
unsigned GetSha1ContextSize();
void Md5Init(void* context);
void Md5Update(void* context, const void* data, unsigned size);
void Md5FinalRaw(unsigned char* digest, void* context);
void Sha1Init(void* context);
void Sha1Update(void* context, const void* data, unsigned size);
void Sha1FinalRaw(unsigned char* digest, void* context);

}  // namespace netlib
