/*
 * Builds a binary image in memory, with numbers stored low byte first. Writes gather in a fixed
 * staging buffer; Flush turns its contents into a chunk and returns the index by which PatchU32
 * can later fill in values such as sizes, and Join strings the chunks together. The first failure
 * is logged and sticks: later writes are dropped, but Join still returns what was gathered.
 */
#include "qe/imagewriter.h"

#include "engine/core/fixedstring.h"
#include "engine/core/log.h"

#include <cstring>

namespace qe {

CImageWriter::CImageWriter() : m_Staging(new unsigned char[kStagingSize]()) {}

CImageWriter::~CImageWriter() = default;

void CImageWriter::Fail(const char* what) {
    if (!m_Failed) mwk::core::CLog::Instance()->LogMessage("qe", 3, "level compile failed: %s", what);
    m_Failed = true;
}

bool CImageWriter::Room(std::uint32_t count) {
    if (m_Failed) return false;
    // The buffer is not flushed here, because that would split a record over two chunks.
    if (count > kStagingSize - m_Cursor) {
        Fail("a record does not fit in the writer's 131072-byte buffer");
        return false;
    }
    return true;
}

void CImageWriter::U16(std::uint16_t v) {
    if (!Room(2)) return;
    m_Staging[m_Cursor++] = static_cast<unsigned char>(v & 0xFF);
    m_Staging[m_Cursor++] = static_cast<unsigned char>(v >> 8);
}

void CImageWriter::U32(std::uint32_t v) {
    if (!Room(4)) return;
    for (int i = 0; i < 4; ++i) m_Staging[m_Cursor++] = static_cast<unsigned char>(v >> (8 * i));
}

void CImageWriter::U64(std::uint64_t v) {
    if (!Room(8)) return;
    for (int i = 0; i < 8; ++i) m_Staging[m_Cursor++] = static_cast<unsigned char>(v >> (8 * i));
}

void CImageWriter::F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void CImageWriter::Zeros(std::uint32_t count) {
    if (!Room(count)) return;
    std::memset(m_Staging.get() + m_Cursor, 0, count);
    m_Cursor += count;
}

void CImageWriter::Bytes(const void* data, std::uint32_t count) {
    if (!Room(count)) return;
    if (count) std::memcpy(m_Staging.get() + m_Cursor, data, count);
    m_Cursor += count;
}

void CImageWriter::FixedString(std::string_view text, std::uint16_t capacity) {
    // Equal length is refused too, which leaves at least one zero byte after the text. A text of 4
    // in a capacity of 88 takes 8 + 4 + 84 = 96 bytes.
    if (text.size() >= capacity) {
        Fail("a text is longer than its fixed field");
        return;
    }
    if (!Room(8u + capacity)) return;
    auto length = static_cast<std::uint16_t>(text.size());
    U16(length);
    U16(capacity);
    U16(mwk::core::HashText(text.data(), text.size()));
    U16(0);
    Bytes(text.data(), length);
    Zeros(capacity - length);
}

void CImageWriter::ListU64(std::uint64_t v) {
    // Lists may outgrow the buffer, so they flush when full. The chunk index is dropped here, so a
    // header to be patched should be flushed before its list.
    if (!m_Failed && kStagingSize - m_Cursor < 8) Flush();
    U64(v);
}

void CImageWriter::ListF32Pair(float a, float b) {
    if (!m_Failed && kStagingSize - m_Cursor < 8) Flush();
    F32(a);
    F32(b);
}

std::uint32_t CImageWriter::Flush() {
    Chunk c;
    c.length = m_Cursor;
    // An empty buffer still makes a chunk, so the returned index is valid.
    c.data.reset(new unsigned char[m_Cursor ? m_Cursor : 1]);
    std::memcpy(c.data.get(), m_Staging.get(), m_Cursor);
    if (m_Total > UINT32_MAX - m_Cursor) Fail("the image is larger than 4 GB");
    m_Total += m_Cursor;
    std::memset(m_Staging.get(), 0, m_Cursor);
    m_Cursor = 0;
    m_Chunks.push_back(std::move(c));
    return static_cast<std::uint32_t>(m_Chunks.size() - 1);
}

void CImageWriter::PatchU32(std::uint32_t chunk, std::uint32_t offset, std::uint32_t v) {
    // Testing `offset` first keeps the subtraction from wrapping. Bytes still in the staging
    // buffer cannot be patched.
    if (chunk >= m_Chunks.size() || offset > m_Chunks[chunk].length || m_Chunks[chunk].length - offset < 4) {
        Fail("a patch lies outside its record");
        return;
    }
    unsigned char* p = m_Chunks[chunk].data.get() + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::vector<unsigned char> CImageWriter::Join() {
    if (m_Cursor) Flush();
    std::vector<unsigned char> out;
    out.reserve(m_Total);
    for (const Chunk& c : m_Chunks) out.insert(out.end(), c.data.get(), c.data.get() + c.length);
    // Chunk indexes handed out earlier are void from here on.
    m_Chunks.clear();
    m_Total = 0;
    return out;
}

}  // namespace qe
