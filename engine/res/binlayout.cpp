/*
 * Reads and writes the little-endian records of binary images. CReader hands out a value only
 * after Has() confirms that its bytes lie in the view, and a string record must also match in
 * capacity, terminator and hash. Both sides hash wide text through HashUnits, so a change to it or
 * to the record layout has to be made for reading and writing together.
 */
#include "engine/res/binlayout.h"

#include <cstring>

namespace mwk::res::bin {

bool CReader::U8(std::size_t offset, std::uint8_t& out) const {
    if (!Has(offset, 1)) return false;
    out = m_Data[offset];
    return true;
}

bool CReader::U16(std::size_t offset, std::uint16_t& out) const {
    if (!Has(offset, 2)) return false;
    out = bin::U16(m_Data + offset);
    return true;
}

bool CReader::U32(std::size_t offset, std::uint32_t& out) const {
    if (!Has(offset, 4)) return false;
    out = bin::U32(m_Data + offset);
    return true;
}

bool CReader::FixedString(std::size_t offset, std::uint16_t capacity, std::string& out) const {
    // For capacity 88 this covers 8 + 88 = 96 bytes, so every access below, up to text[length]
    // with length at most 87, is already in range.
    if (!Has(offset, FixedStringBytes(capacity, 1))) return false;
    const unsigned char* p = m_Data + offset;
    std::uint16_t length = bin::U16(p), cap = bin::U16(p + 2), hash = bin::U16(p + 4);
    if (cap != capacity || length >= capacity) return false;
    const char* text = reinterpret_cast<const char*>(p + 8);
    if (text[length] != 0) return false;
    if (std::memchr(text, 0, length)) return false;
    if (hash == 0 || hash != core::HashText(text, length)) return false;
    out.assign(text, length);
    return true;
}

bool CReader::WideFixedString(std::size_t offset, std::uint16_t capacity, std::u16string& out) const {
    if (!Has(offset, FixedStringBytes(capacity, 2))) return false;
    const unsigned char* p = m_Data + offset;
    std::uint16_t length = bin::U16(p), cap = bin::U16(p + 2), hash = bin::U16(p + 4);
    if (cap != capacity || length >= capacity) return false;
    std::u16string units;
    units.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char16_t c = static_cast<char16_t>(bin::U16(p + 8 + 2 * i));
        if (c == 0) return false;
        units.push_back(c);
    }
    if (bin::U16(p + 8 + 2 * length) != 0) return false;
    if (hash == 0 || hash != HashUnits(units)) return false;
    // Assigned only after the last check, so a failed read leaves out as it was.
    out = std::move(units);
    return true;
}

CReader CReader::Sub(std::size_t offset, std::size_t count) const {
    if (!Has(offset, count)) return CReader();
    return CReader(m_Data + offset, count);
}

void CWriter::U16(std::uint16_t v) {
    m_Out.push_back(static_cast<unsigned char>(v));
    m_Out.push_back(static_cast<unsigned char>(v >> 8));
}

void CWriter::U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_Out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void CWriter::Bytes(const void* data, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    m_Out.insert(m_Out.end(), p, p + count);
}

// Alignment counts from the start of the vector, not from where this writer began, and must not be
// 0. With 13 bytes and alignment 4, three zeros are added.
void CWriter::PadTo(std::size_t alignment) {
    while (m_Out.size() % alignment) m_Out.push_back(0);
}

void CWriter::FixedString(std::string_view text, std::uint16_t capacity) {
    // One byte of the capacity stays free, so Zeros below also writes the terminator. With
    // capacity 88 a text of 100 characters is stored as 87 characters and one zero.
    if (text.size() >= capacity) text = text.substr(0, capacity - 1u);
    U16(static_cast<std::uint16_t>(text.size()));
    U16(capacity);
    U16(core::HashText(text.data(), text.size()));
    U16(0);
    Bytes(text.data(), text.size());
    Zeros(capacity - text.size());
}

void CWriter::WideFixedString(std::u16string_view text, std::uint16_t capacity) {
    if (text.size() >= capacity) text = text.substr(0, capacity - 1u);
    U16(static_cast<std::uint16_t>(text.size()));
    U16(capacity);
    U16(HashUnits(text));
    U16(0);
    for (char16_t c : text) U16(static_cast<std::uint16_t>(c));
    Zeros(2 * (capacity - text.size()));
}

// Overwrites four bytes that were already appended; offset + 4 must not pass Pos(), as the index
// is not checked here.
void CWriter::PatchU32(std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_Out[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint16_t HashUnits(std::u16string_view units) {
    // The units are laid out low byte first, as in the stored record, so the hash does not depend
    // on the host's byte order.
    std::vector<unsigned char> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t c : units) {
        bytes.push_back(static_cast<unsigned char>(c));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return core::HashBytes(bytes.data(), bytes.size());
}

}  // namespace mwk::res::bin
