// The writer of compiled level and script images: records are staged in one fixed
// 131,072-byte buffer (on the heap) and copied out in chunks when flushed, so the output
// side needs no growing buffer; a kept chunk can still be patched (counts and sizes that
// are known only after what follows). Every write checks room first: a record that does
// not fit fails the whole compile with one log line instead of overflowing. Join puts the
// chunks together into the finished image. One writer per compilation; not shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qe {

class CImageWriter {
public:
    static constexpr std::uint32_t kStagingSize = 0x20000;

    CImageWriter();
    ~CImageWriter();
    CImageWriter(const CImageWriter&) = delete;
    CImageWriter& operator=(const CImageWriter&) = delete;

    // Bytes flushed so far.
    std::uint32_t Total() const { return m_Total; }
    // Bytes staged and not yet flushed.
    std::uint32_t Staged() const { return m_Cursor; }
    // False once a write did not fit (or a count overflowed); the image is then unusable.
    bool Ok() const { return !m_Failed; }
    // Marks the compile failed with a log line (tag "qe", level 3).
    void Fail(const char* what);

    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void U64(std::uint64_t v);
    void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F32(float v);
    void Zeros(std::uint32_t count);
    void Bytes(const void* data, std::uint32_t count);
    // A stored fixed string: u16 length, u16 capacity, u16 hash, u16 0, then the text
    // NUL-padded to the capacity. A text that does not fit fails the compile.
    void FixedString(std::string_view text, std::uint16_t capacity);
    // A u64 of a list: flushes first when the staging buffer has no room for it.
    void ListU64(std::uint64_t v);
    // A pair of f32 of a list, flushing first like ListU64.
    void ListF32Pair(float a, float b);

    // Copies the staged bytes out as a new chunk and returns its index.
    std::uint32_t Flush();
    void PatchU32(std::uint32_t chunk, std::uint32_t offset, std::uint32_t v);
    // All chunks in order as one image; the chunks are freed.
    std::vector<unsigned char> Join();

private:
    bool Room(std::uint32_t count);

    struct Chunk {
        std::unique_ptr<unsigned char[]> data;
        std::uint32_t length = 0;
    };
    std::vector<Chunk> m_Chunks;
    std::uint32_t m_Total = 0;
    std::unique_ptr<unsigned char[]> m_Staging;
    std::uint32_t m_Cursor = 0;
    bool m_Failed = false;
};

}  // namespace qe
