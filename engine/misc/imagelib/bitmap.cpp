/*
 * Turns the bytes of an uncompressed Windows bitmap into texels held top row first. LoadFromMemory
 * reads the headers through a bounded reader and checks compression, depth and size before Resize
 * allocates; then come the colour table or masks, a skip to the texel data, and the rows. The file
 * stores its bottom row first, so both row loops count y down. Texels the data does not reach keep
 * the default that Resize gave them.
 */
#include "engine/misc/imagelib/bitmap.h"

#include "engine/misc/imagelib/imagedecoder.h"

#include <algorithm>
#include <cstring>

namespace mwk::misc::imagelib {

namespace {

// Pixel data a file may lack (its rows stay blank) before its header counts as lying.
constexpr std::uint64_t kMaxMissingBytes = 1u << 20;

// Reads n items of m bytes: copies what is there, succeeds only when all of it was.
class CBufferReader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    CBufferReader(const std::uint8_t* data, std::uint32_t size) : m_Data(data), m_Size(size) {}

    bool Read(void* out, std::uint32_t n, std::uint32_t m) {
        // Multiplied in 64 bits, so a large n times m cannot wrap to a small request.
        const std::uint64_t want = static_cast<std::uint64_t>(n) * m;
        if (m_Position >= m_Size) return want == 0;
        const std::uint64_t have = m_Size - m_Position;
        const std::uint32_t copied = static_cast<std::uint32_t>(std::min(want, have));
        std::memcpy(out, m_Data + m_Position, copied);
        m_Position += copied;
        return copied == want;
    }
    template <class T>
    bool ReadValue(T& value) {
        std::uint8_t bytes[sizeof(T)] = {};
        bool ok = Read(bytes, 1, sizeof(T));
        std::make_unsigned_t<T> v = 0;
        // The lowest byte comes first on any machine: 0x42 then 0x4D make 0x4D42, which is 19778.
        // Bytes a short read did not fill count as 0.
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
        value = static_cast<T>(v);
        return ok;
    }
    void Skip(std::uint64_t count) {
        // Stops at the end of the data, so a huge offset makes later reads fail instead of running
        // past the buffer.
        m_Position = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_Size, m_Position + count));
    }

private:
    const std::uint8_t* m_Data;
    std::uint32_t m_Size;
    std::uint32_t m_Position = 0;
};

// Right shifts that bring a mask to 31 or below.
int MaskShift(std::uint32_t mask) {
    // 0x7C00 needs 10 shifts and 0x03E0 needs 5. A six-bit mask such as 0x07E0 needs 6, which
    // drops its lowest bit. A mask of 0 needs none.
    int shift = 0;
    while ((mask >> shift) > 31) ++shift;
    return shift;
}

}  // namespace

// One texel to match the starting 1 x 1 size, so Texel has something to return from the start.
CBitmap::CBitmap() { m_Texels.resize(1); }

bool CBitmap::reset() {
    // Answers false so that a refusal can be written as "return reset()".
    ChangeDepth(1);
    Resize(1, 1);
    return false;
}

BgraTexel& CBitmap::Texel(int x, int y) {
    // The clamp needs sides of at least 1, which Resize ensures by refusing less.
    x = std::clamp(x, 0, m_Width - 1);
    y = std::clamp(y, 0, m_Height - 1);
    return m_Texels[static_cast<std::size_t>(y) * m_Width + x];
}

const BgraTexel& CBitmap::Texel(int x, int y) const { return const_cast<CBitmap*>(this)->Texel(x, y); }

bool CBitmap::Resize(int width, int height) {
    if (width < 1 || height < 1) return false;
    m_Texels.assign(static_cast<std::size_t>(width) * height, BgraTexel{});
    m_Width = width;
    m_Height = height;
    return true;
}

bool CBitmap::ChangeDepth(int depth) {
    switch (depth) {
        case 1:
        case 4:
        case 8:
            // Depth 4 makes 16 default entries, and any earlier palette is lost. Texels are left
            // alone.
            m_Palette.assign(std::size_t{1} << depth, BgraTexel{});
            break;
        case 16:
        case 24:
        case 32:
            m_Palette.clear();
            m_Palette.shrink_to_fit();
            break;
        default:
            return false;
    }
    // Set only after the switch, so a refused depth changes nothing.
    m_Depth = depth;
    return true;
}

// 1 << 32 does not fit an int, so depth 32 answers as depth 24 does.
int CBitmap::PaletteSize() const { return m_Depth == 32 ? 1 << 24 : 1 << m_Depth; }

BgraTexel CBitmap::PaletteEntry(int index) const {
    if (hasPalette() && index >= 0 && index < (1 << m_Depth)) return m_Palette[index];
    return BgraTexel{};
}

bool CBitmap::SetPaletteEntry(int index, const BgraTexel& texel) {
    if (!hasPalette() || index < 0 || index >= (1 << m_Depth)) return false;
    m_Palette[index] = texel;
    return true;
}

bool CBitmap::LoadFromMemory(const void* data, std::uint32_t size) {
    if (!data || size == 0) return reset();
    CBufferReader in(static_cast<const std::uint8_t*>(data), size);

    std::uint16_t type = 0;
    if (!in.ReadValue(type)) return reset();
    if (type != 19778) return false;  // "BM"

    std::uint32_t fileSize = 0, dataOffset = 0, headerSize = 0, compression = 0, imageSize = 0, coloursUsed = 0,
                  importantColours = 0;
    std::uint16_t reserved1 = 0, reserved2 = 0, planes = 0, bitCount = 0;
    std::int32_t width = 0, height = 0, xResolution = 0, yResolution = 0;
    bool ok = in.ReadValue(fileSize) && in.ReadValue(reserved1) && in.ReadValue(reserved2) &&
              in.ReadValue(dataOffset) && in.ReadValue(headerSize) && in.ReadValue(width) && in.ReadValue(height) &&
              in.ReadValue(planes) && in.ReadValue(bitCount) && in.ReadValue(compression) &&
              in.ReadValue(imageSize) && in.ReadValue(xResolution) && in.ReadValue(yResolution) &&
              in.ReadValue(coloursUsed) && in.ReadValue(importantColours);
    if (!ok) return reset();

    // Stored before the checks below, and reset() does not touch them, so a file refused further
    // down still leaves its resolutions here.
    m_HorizontalResolution = xResolution;
    m_VerticalResolution = yResolution;

    // Leaves 0 (plain) and 3 (bit fields), the latter for 16 bits only.
    if (compression == 1 || compression == 2 || compression > 3) return reset();
    if (compression == 3 && bitCount != 16) return reset();
    if (!ChangeDepth(bitCount)) return reset();
    // A negative height, which marks a bitmap stored top row first, is refused here too.
    if (width < 1 || height < 1) return reset();
    // The header alone can ask for any size, and missing rows are not an error.
    if (!IsImageSizeAllowed(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) return reset();
    // Missing rows are tolerated, but not a header that asks for far more than the file
    // holds: a few bytes would otherwise make a picture of hundreds of megabytes.
    const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * bitCount + 7) / 8 + 3) / 4 * 4;
    // 1000 x 1000 at 24 bits needs 3,000,000 bytes, so a file below 1,951,424 bytes is refused.
    if (rowBytes * static_cast<std::uint64_t>(height) > static_cast<std::uint64_t>(size) + kMaxMissingBytes)
        return reset();
    Resize(width, height);

    // The 14 and 40 header bytes, all read by now, make 54. The result is negative when the offset
    // points inside them.
    const std::int64_t afterHeaders = static_cast<std::int64_t>(dataOffset) - 54;
    if (hasPalette()) {
        const std::int64_t entries = std::int64_t{1} << m_Depth;
        // An offset inside the headers leaves no room for a file palette.
        const std::int64_t n = std::clamp<std::int64_t>(afterHeaders / 4, 0, entries);
        // Entries beyond the file's own table get the default texel: an offset of 118 at depth 8
        // leaves room for 64 / 4 = 16 of the 256.
        for (std::int64_t i = 0; i < entries; ++i) {
            BgraTexel texel;
            std::uint8_t quad[4];
            if (i < n && in.Read(quad, 1, 4)) texel = {quad[0], quad[1], quad[2], quad[3]};
            m_Palette[static_cast<std::size_t>(i)] = texel;
        }
    }

    std::int64_t extra = afterHeaders;
    // A full table is taken off even if the file's is shorter. With offset 118 at depth 8 this
    // gives 64 - 1024, raised to 0 below, so texels are read straight after the 16 entries.
    if (m_Depth < 16) extra -= 4 * (std::int64_t{1} << m_Depth);
    if (m_Depth == 16 && compression == 3) extra -= 12;
    if (extra < 0) extra = 0;

    if (m_Depth != 16) {
        in.Skip(static_cast<std::uint64_t>(extra));
        const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * m_Depth;
        // Rows are padded to four bytes: 5 texels at 24 bits fill 15 bytes and take up 16.
        const std::uint64_t rowBytes = ((rowBits + 7) / 8 + 3) / 4 * 4;
        std::vector<std::uint8_t> row(rowBytes);
        for (int y = height - 1; y >= 0; --y) {
            // A row that is only partly there is dropped whole, unlike the 16-bit loop below,
            // which keeps each complete texel.
            if (!in.Read(row.data(), 1, static_cast<std::uint32_t>(rowBytes))) break;
            for (int x = 0; x < width; ++x) {
                BgraTexel& t = Texel(x, y);
                switch (m_Depth) {
                    case 1:
                        // The leftmost texel sits in the highest bit: x = 10 reads bit 5 of
                        // row[1].
                        t = PaletteEntry((row[x / 8] >> (7 - x % 8)) & 1);
                        break;
                    case 4:
                        // An even x takes the upper four bits, an odd x the lower four.
                        t = PaletteEntry((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
                        break;
                    case 8:
                        t = PaletteEntry(row[x]);
                        break;
                    case 24:
                        // Alpha is not stored at this depth and stays at the 0 from Resize.
                        t.blue = row[3 * x];
                        t.green = row[3 * x + 1];
                        t.red = row[3 * x + 2];
                        break;
                    case 32:
                        t = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
                        break;
                }
            }
        }
        return true;
    }

    std::uint32_t redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;
    if (compression == 3) {
        if (!in.ReadValue(redMask) || !in.ReadValue(greenMask) || !in.ReadValue(blueMask)) return reset();
        // Texels here are 16 bits wide, so higher mask bits could never match.
        redMask &= 0xFFFF;
        greenMask &= 0xFFFF;
        blueMask &= 0xFFFF;
    }
    in.Skip(static_cast<std::uint64_t>(extra));
    const int redShift = MaskShift(redMask), greenShift = MaskShift(greenMask), blueShift = MaskShift(blueMask);
    // Three texels take 6 bytes and are followed by 2 of padding; an even width needs none.
    const std::uint32_t padding = (4 - (2 * static_cast<std::uint32_t>(width)) % 4) % 4;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            std::uint16_t v = 0;
            if (!in.ReadValue(v)) return true;  // short data: the rest stays as made
            BgraTexel& t = Texel(x, y);
            // Five bits times 8 reach 248 at most, so 0x7FFF under the default masks gives 248 in
            // each channel and not 255.
            t.red = static_cast<std::uint8_t>(((v & redMask) >> redShift) * 8);
            t.green = static_cast<std::uint8_t>(((v & greenMask) >> greenShift) * 8);
            t.blue = static_cast<std::uint8_t>(((v & blueMask) >> blueShift) * 8);
        }
        in.Skip(padding);
    }
    return true;
}

}  // namespace mwk::misc::imagelib
