// Windows bitmaps (14-byte file header, 40-byte information header) read from memory.
//
// Depths 1, 4, 8, 16, 24 and 32, colour tables and 16-bit bit-field masks; compressed
// bitmaps are refused. Failures are results only: no messages.
#pragma once

#include <cstdint>
#include <vector>

namespace mwk::misc::imagelib {

// Four bytes as stored: blue, green, red, alpha. A new bitmap texel is (255, 255, 255, 0).
struct BgraTexel {
    std::uint8_t blue = 255;
    std::uint8_t green = 255;
    std::uint8_t red = 255;
    std::uint8_t alpha = 0;
    bool operator==(const BgraTexel&) const = default;
};

class CBitmap {
public:
    CBitmap();

    // Reads a whole BMP file. A wrong file type answers false and changes nothing; any other
    // refusal leaves a 1 x 1 bitmap at depth 1. Short texel data is not a failure.
    bool LoadFromMemory(const void* data, std::uint32_t size);

    // Texel (x, y), y = 0 the top row; both clamped into the bitmap.
    BgraTexel& Texel(int x, int y);
    const BgraTexel& Texel(int x, int y) const;
    // New texels, all (255, 255, 255, 0); false when either side is below 1.
    bool Resize(int width, int height);
    // False for a depth other than 1, 4, 8, 16, 24, 32; a palette only for 1, 4 and 8.
    bool ChangeDepth(int depth);
    BgraTexel PaletteEntry(int index) const;
    bool SetPaletteEntry(int index, const BgraTexel& texel);

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int Depth() const { return m_Depth; }
    int PaletteSize() const;
    int HorizontalResolution() const { return m_HorizontalResolution; }
    int VerticalResolution() const { return m_VerticalResolution; }

private:
    bool reset();
    bool hasPalette() const { return m_Depth == 1 || m_Depth == 4 || m_Depth == 8; }

    int m_Depth = 24;
    int m_Width = 1;
    int m_Height = 1;
    std::vector<BgraTexel> m_Texels;  // row after row from the top
    std::vector<BgraTexel> m_Palette;
    int m_HorizontalResolution = 0;
    int m_VerticalResolution = 0;
};

}  // namespace mwk::misc::imagelib
