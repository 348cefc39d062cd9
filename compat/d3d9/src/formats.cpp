/*
 * Turns raw Direct3D 9 texture storage into tightly packed 32-bit pixels and answers the size
 * questions needed to lay that storage out. DecodeToBgra splits on the format: DXT data goes block
 * by block through DecodeBlock, which takes its colours from ColorBlock, while the other formats
 * are converted row by row. Both paths produce the same pixel value, alpha in the top byte and
 * blue in the lowest. Nothing is kept between calls, so the functions may be called in any order.
 */
#include "formats.h"

#include <cstring>

namespace compat::d3d9::detail {
namespace {

inline std::uint32_t PackTexel(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

inline std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift; p[3] << 24 as a plain int could run into the sign bit.
inline std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Copies the top bits of each channel into the low bits freed by the shift, so the full range is
// reached: 5-bit 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
void Expand565(std::uint16_t c, std::uint32_t rgb[3]) {
    std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// The colour half of a DXT block: four colours, the fourth transparent black in the
// three-colour mode of DXT1 (c0 <= c1).
void ColorBlock(const std::uint8_t* b, bool allowThreeColor, std::uint32_t palette[4]) {
    std::uint16_t c0 = Read16(b), c1 = Read16(b + 2);
    std::uint32_t p0[3], p1[3];
    Expand565(c0, p0);
    Expand565(c1, p1);
    palette[0] = PackTexel(p0[0], p0[1], p0[2], 255);
    palette[1] = PackTexel(p1[0], p1[1], p1[2], 255);
    // The order of the raw 565 values selects the mode. DXT3 and DXT5 pass false and so get four
    // colours whatever the order.
    if (c0 > c1 || !allowThreeColor) {
        palette[2] = PackTexel((2 * p0[0] + p1[0]) / 3, (2 * p0[1] + p1[1]) / 3, (2 * p0[2] + p1[2]) / 3, 255);
        palette[3] = PackTexel((p0[0] + 2 * p1[0]) / 3, (p0[1] + 2 * p1[1]) / 3, (p0[2] + 2 * p1[2]) / 3, 255);
    } else {
        palette[2] = PackTexel((p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2, (p0[2] + p1[2]) / 2, 255);
        palette[3] = 0;
    }
}

void DecodeBlock(D3DFORMAT f, const std::uint8_t* b, std::uint32_t out[16]) {
    std::uint32_t alpha[16] = {};
    const std::uint8_t* color = b;
    if (f == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // Two texels share a byte, the even one in the low nibble. Multiplying by 17 maps
            // 0..15 onto 0..255, so 8 becomes 136.
            std::uint32_t nib = (b[i / 2] >> ((i & 1) * 4)) & 15;
            alpha[i] = nib * 17;
        }
        color = b + 8;
    } else if (f == D3DFMT_DXT5) {
        std::uint32_t a0 = b[0], a1 = b[1];
        std::uint32_t table[8] = {a0, a1};
        if (a0 > a1) {
            // Six steps between the endpoints: a0 = 200 and a1 = 60 give table[2] = (1200 + 60) /
            // 7 = 180, down to table[7] = 80.
            for (int i = 1; i < 7; ++i) table[1 + i] = ((7 - i) * a0 + i * a1) / 7;
        } else {
            // With a0 <= a1 there are only four steps, leaving the last two entries for exact 0
            // and 255.
            for (int i = 1; i < 5; ++i) table[1 + i] = ((5 - i) * a0 + i * a1) / 5;
            table[6] = 0;
            table[7] = 255;
        }
        // Sixteen 3-bit indices fill 48 bits, so they are gathered in a 64-bit value, lowest byte
        // first.
        std::uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(b[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alpha[i] = table[(bits >> (3 * i)) & 7];
        color = b + 8;
    }
    std::uint32_t palette[4];
    ColorBlock(color, f == D3DFMT_DXT1, palette);
    std::uint32_t idx = Read32(color + 4);
    for (int i = 0; i < 16; ++i) {
        std::uint32_t c = palette[(idx >> (2 * i)) & 3];
        // DXT1 keeps the palette's own alpha, including the transparent entry; the others replace
        // it with the separately decoded value.
        if (f != D3DFMT_DXT1) c = (c & 0x00FFFFFFu) | (alpha[i] << 24);
        out[i] = c;
    }
}

}  // namespace

bool IsSupportedFormat(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8:
        case D3DFMT_DXT1:
        case D3DFMT_DXT3:
        case D3DFMT_DXT5:
            return true;
        default:
            return false;
    }
}

bool IsBlockFormat(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; }

// Only meaningful for block formats, since anything other than DXT1 yields 16.
std::size_t BlockBytes(D3DFORMAT f) { return f == D3DFMT_DXT1 ? 8 : 16; }

UINT BytesPerTexel(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
            return 2;
        case D3DFMT_A8:
            return 1;
        default:
            return 0;
    }
}

// Partial blocks count as whole ones: a DXT1 row 5 texels wide takes 2 blocks, 16 bytes. A format
// unknown to BytesPerTexel gives 0.
std::size_t RowBytes(D3DFORMAT f, UINT width) {
    if (IsBlockFormat(f)) return static_cast<std::size_t>((width + 3) / 4) * BlockBytes(f);
    return static_cast<std::size_t>(width) * BytesPerTexel(f);
}

UINT StorageRows(D3DFORMAT f, UINT height) { return IsBlockFormat(f) ? (height + 3) / 4 : height; }

void DecodeToBgra(D3DFORMAT f, const std::uint8_t* raw, std::size_t pitch, UINT width, UINT height,
                  std::uint32_t* out) {
    if (IsBlockFormat(f)) {
        std::uint32_t block[16];
        for (UINT by = 0; by < (height + 3) / 4; ++by) {
            // For block formats the pitch spans a row of blocks, that is four rows of texels.
            const std::uint8_t* row = raw + by * pitch;
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                DecodeBlock(f, row + bx * BlockBytes(f), block);
                // Edge blocks are decoded whole but clipped here, as out has no padding: at width
                // 5 the second block supplies one column.
                for (UINT y = 0; y < 4 && by * 4 + y < height; ++y) {
                    for (UINT x = 0; x < 4 && bx * 4 + x < width; ++x) {
                        out[static_cast<std::size_t>(by * 4 + y) * width + bx * 4 + x] = block[y * 4 + x];
                    }
                }
            }
        }
        return;
    }
    for (UINT y = 0; y < height; ++y) {
        const std::uint8_t* s = raw + y * pitch;
        std::uint32_t* d = out + static_cast<std::size_t>(y) * width;
        switch (f) {
            case D3DFMT_A8R8G8B8:
                std::memcpy(d, s, static_cast<std::size_t>(width) * 4);
                break;
            case D3DFMT_X8R8G8B8:
                // The X byte is overwritten so that these texels come out opaque.
                for (UINT x = 0; x < width; ++x) d[x] = Read32(s + 4 * x) | 0xFF000000u;
                break;
            case D3DFMT_R5G6B5:
                for (UINT x = 0; x < width; ++x) {
                    std::uint32_t rgb[3];
                    Expand565(Read16(s + 2 * x), rgb);
                    d[x] = PackTexel(rgb[0], rgb[1], rgb[2], 255);
                }
                break;
            case D3DFMT_A1R5G5B5:
                for (UINT x = 0; x < width; ++x) {
                    std::uint32_t c = Read16(s + 2 * x);
                    std::uint32_t r = (c >> 10) & 31, g = (c >> 5) & 31, b = c & 31;
                    d[x] = PackTexel((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2), (c & 0x8000) ? 255 : 0);
                }
                break;
            case D3DFMT_A4R4G4B4:
                for (UINT x = 0; x < width; ++x) {
                    std::uint32_t c = Read16(s + 2 * x);
                    d[x] = PackTexel(((c >> 8) & 15) * 17, ((c >> 4) & 15) * 17, (c & 15) * 17, ((c >> 12) & 15) * 17);
                }
                break;
            case D3DFMT_A8:
                // Alpha-only texels read as black with that alpha.
                for (UINT x = 0; x < width; ++x) d[x] = static_cast<std::uint32_t>(s[x]) << 24;
                break;
            // An unlisted format leaves out unwritten.
            default:
                break;
        }
    }
}

}  // namespace compat::d3d9::detail
