// Little-endian byte access for the binary images the resource system reads (packages,
// game packs, descriptor images). Every read is checked against the buffer it reads from.
#pragma once

#include "engine/core/fixedstring.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mwk::res::bin {

// Byte size of a stored fixed string: length, capacity, hash, 0, then the characters.
constexpr std::size_t FixedStringBytes(std::size_t capacity, std::size_t charSize) { return 8 + capacity * charSize; }

inline std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A checked view of a byte range.
class CReader {
public:
    CReader() = default;
    CReader(const void* data, std::size_t size) : m_Data(static_cast<const unsigned char*>(data)), m_Size(size) {}

    std::size_t Size() const { return m_Size; }
    const unsigned char* Data() const { return m_Data; }
    // [offset, offset + count) lies inside the range (no overflow).
    bool Has(std::size_t offset, std::size_t count) const { return offset <= m_Size && count <= m_Size - offset; }
    bool U8(std::size_t offset, std::uint8_t& out) const;
    bool U16(std::size_t offset, std::uint16_t& out) const;
    bool U32(std::size_t offset, std::uint32_t& out) const;
    // A stored narrow fixed string of the given capacity: the capacity field matches, the
    // length is below it, a 0 follows the characters and the stored hash is the text's
    // (never 0). False for anything else.
    bool FixedString(std::size_t offset, std::uint16_t capacity, std::string& out) const;
    // The same for a wide fixed string whose characters are UTF-16LE units.
    bool WideFixedString(std::size_t offset, std::uint16_t capacity, std::u16string& out) const;
    // A sub-range; an empty reader when it does not fit.
    CReader Sub(std::size_t offset, std::size_t count) const;

private:
    const unsigned char* m_Data = nullptr;
    std::size_t m_Size = 0;
};

// Appends little-endian values to a byte vector.
class CWriter {
public:
    explicit CWriter(std::vector<unsigned char>& out) : m_Out(out) {}
    std::size_t Pos() const { return m_Out.size(); }
    void U8(std::uint8_t v) { m_Out.push_back(v); }
    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void Bytes(const void* data, std::size_t count);
    void Zeros(std::size_t count) { m_Out.insert(m_Out.end(), count, 0); }
    void PadTo(std::size_t alignment);
    // A narrow fixed string record: the text is cut at capacity - 1; the rest is zero.
    void FixedString(std::string_view text, std::uint16_t capacity);
    // A wide fixed string record over UTF-16LE units.
    void WideFixedString(std::u16string_view text, std::uint16_t capacity);
    void PatchU32(std::size_t offset, std::uint32_t v);

private:
    std::vector<unsigned char>& m_Out;
};

// The hash of a fixed string over UTF-16 units (as stored in wide records).
std::uint16_t HashUnits(std::u16string_view units);

}  // namespace mwk::res::bin
