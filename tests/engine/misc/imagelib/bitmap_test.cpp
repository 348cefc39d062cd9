/*
 * Builds BMP files byte by byte in memory and reads them twice over, through CBitmap for texels,
 * palette and depth, and through CBmpDecoder for the BGRA frame made from them. Tests start from
 * BmpHeader, append palette, masks and rows, and compare single texels afterwards. Rows are
 * written bottom row first and padded to 4 bytes, as the format asks, while row 0 of a loaded
 * bitmap is the top one. The rest covers input that is short, contradictory or too large, and the
 * state a refusal leaves behind.
 */
#include "engine/misc/imagelib/bitmap.h"
#include "engine/misc/imagelib/imagedecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using mwk::misc::imagelib::BgraTexel;
using mwk::misc::imagelib::CBitmap;
using mwk::misc::imagelib::CBmpDecoder;
using mwk::misc::imagelib::CDecodedImage;

namespace {

// BMP fields are stored low byte first. Bits above the 16th are dropped.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// The two headers; the data offset defaults to right after the palette.
std::vector<std::uint8_t> BmpHeader(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression = 0,
                                    std::int64_t dataOffset = -1) {
    std::vector<std::uint8_t> b = {'B', 'M'};
    // 14 bytes of file header and 40 of info header make 54. Up to 8 bits a palette of 4 bytes an
    // entry follows, 4 << 8 = 1024 bytes at 8 bits, and compression 3 adds three masks of 4 bytes.
    // A 16-bit file with masks thus has its data at 66.
    if (dataOffset < 0) dataOffset = 54 + (bits < 16 ? 4 << bits : 0) + (compression == 3 ? 12 : 0);
    Put32(b, 0);
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, static_cast<std::uint32_t>(dataOffset));
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(width));
    // A negative height keeps its bit pattern in the cast, so the file holds it as a signed value
    // would be stored.
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(bits));
    Put32(b, compression);
    Put32(b, 0);
    // The two resolutions differ so that a reader mixing up the axes is noticed.
    Put32(b, 2835);
    Put32(b, 1417);
    Put32(b, 0);
    Put32(b, 0);
    return b;
}

// Takes ints so that values such as 255 or i * 3 can be listed without casts; only the low byte of
// each is kept.
void Append(std::vector<std::uint8_t>& b, std::initializer_list<int> bytes) {
    for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
}

bool Load(CBitmap& bitmap, const std::vector<std::uint8_t>& b) {
    return bitmap.LoadFromMemory(b.data(), static_cast<std::uint32_t>(b.size()));
}

// What a texel or palette entry reads as when the file supplied nothing for it: white with alpha
// 0.
constexpr BgraTexel kBlank{255, 255, 255, 0};

}  // namespace

TEST(BitmapTest, TwentyFourBitRowsAreStoredBottomFirst) {
    auto b = BmpHeader(2, 2, 24);
    // Two texels take 6 bytes, and the two zeros pad the row to 8.
    Append(b, {255, 0, 0, 255, 0, 0, 0, 0});  // stored first: blue, lands at the bottom
    Append(b, {0, 0, 255, 0, 0, 255, 0, 0});  // red
    CBitmap bitmap;
    ASSERT_TRUE(Load(bitmap, b));
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.Depth(), 24);
    EXPECT_EQ(bitmap.HorizontalResolution(), 2835);
    EXPECT_EQ(bitmap.VerticalResolution(), 1417);
    EXPECT_EQ(bitmap.Texel(0, 0), (BgraTexel{0, 0, 255, 0}));
    EXPECT_EQ(bitmap.Texel(1, 0), (BgraTexel{0, 0, 255, 0}));
    EXPECT_EQ(bitmap.Texel(0, 1), (BgraTexel{255, 0, 0, 0}));
    // Coordinates are clamped into the bitmap.
    EXPECT_EQ(&bitmap.Texel(-5, 9), &bitmap.Texel(0, 1));

    CBmpDecoder decoder;
    CDecodedImage image;
    ASSERT_TRUE(decoder.Decode(b.data(), static_cast<std::uint32_t>(b.size()), image));
    ASSERT_EQ(image.m_FrameCount, 1u);
    // The decoder's rows run from the top, so red comes first. Its alpha is the opposite of the
    // stored one, 255 for the 0 of a 24-bit texel.
    const std::uint8_t expected[16] = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(image.m_Texels, expected, 16), 0);
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(decoder.ReadInfo(b.data(), static_cast<std::uint32_t>(b.size()), &w, &h));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
}

TEST(BitmapTest, OneBitWithOnePaletteEntryFromTheFile) {
    // Data at 58 leaves 4 bytes after the headers, room for one of the two palette entries. The
    // other keeps its blank value.
    auto b = BmpHeader(3, 1, 1, 0, 58);
    Append(b, {10, 20, 30, 0});          // entry 0 only
    // The highest bit is the leftmost texel, so texels 0 and 2 use the entry that the file lacks.
    Append(b, {0b10100000, 0, 0, 0});    // 1 0 1
    CBitmap bitmap;
    ASSERT_TRUE(Load(bitmap, b));
    EXPECT_EQ(bitmap.PaletteEntry(0), (BgraTexel{10, 20, 30, 0}));
    EXPECT_EQ(bitmap.PaletteEntry(1), kBlank);
    EXPECT_EQ(bitmap.Texel(0, 0), kBlank);
    EXPECT_EQ(bitmap.Texel(1, 0), (BgraTexel{10, 20, 30, 0}));
    // The decoder turns the reader's alpha 0 into opaque.
    CBmpDecoder decoder;
    CDecodedImage image;
    ASSERT_TRUE(decoder.Decode(b.data(), static_cast<std::uint32_t>(b.size()), image));
    EXPECT_EQ(image.m_Texels[3], 255);
    EXPECT_EQ(image.m_Texels[4 + 0], 10);
    EXPECT_EQ(image.m_Texels[4 + 3], 255);
}

TEST(BitmapTest, FourAndEightBitIndexesWithRowPadding) {
    auto b4 = BmpHeader(3, 2, 4);
    for (int i = 0; i < 16; ++i) Append(b4, {i, i * 2, i * 3, 0});
    // The high half of a byte is the left texel. Three texels need two bytes, the last half byte
    // is unused and two more bytes pad the row.
    Append(b4, {0x12, 0x30, 0, 0});  // bottom row: 1 2 3
    Append(b4, {0xF0, 0xE0, 0, 0});  // top row: 15 0 14
    CBitmap bitmap;
    ASSERT_TRUE(Load(bitmap, b4));
    EXPECT_EQ(bitmap.Texel(0, 1), (BgraTexel{1, 2, 3, 0}));
    EXPECT_EQ(bitmap.Texel(2, 1), (BgraTexel{3, 6, 9, 0}));
    EXPECT_EQ(bitmap.Texel(0, 0), (BgraTexel{15, 30, 45, 0}));
    EXPECT_EQ(bitmap.Texel(2, 0), (BgraTexel{14, 28, 42, 0}));

    auto b8 = BmpHeader(2, 1, 8);
    // The entries differ in every position, and the fourth byte alternates between 0 and 1 to show
    // that it is carried over into the texels.
    for (int i = 0; i < 256; ++i) Append(b8, {i, 255 - i, 7, i & 1});
    Append(b8, {200, 3, 0, 0});
    ASSERT_TRUE(Load(bitmap, b8));
    EXPECT_EQ(bitmap.PaletteSize(), 256);
    EXPECT_EQ(bitmap.Texel(0, 0), (BgraTexel{200, 55, 7, 0}));
    EXPECT_EQ(bitmap.Texel(1, 0), (BgraTexel{3, 252, 7, 1}));
}

TEST(BitmapTest, SixteenBitMasks) {
    // 5-6-5 bit fields: green 63 -> 248, green 31 -> 120, red 31 -> 248.
    auto b = BmpHeader(3, 1, 16, 3);
    Put32(b, 0xF800);
    Put32(b, 0x07E0);
    Put32(b, 0x001F);
    Put16(b, 63 << 5);
    Put16(b, 31 << 5);
    // Red at its full 31 gives 31 * 8 = 248, and the lowest blue bit gives 8.
    Put16(b, 31u << 11 | 1);
    Put16(b, 0);  // padding
    CBitmap bitmap;
    ASSERT_TRUE(Load(bitmap, b));
    // Six bits of green are cut to five before scaling: 63 becomes 31 and then 248, 31 becomes 15
    // and then 120.
    EXPECT_EQ(bitmap.Texel(0, 0), (BgraTexel{0, 248, 0, 0}));
    EXPECT_EQ(bitmap.Texel(1, 0), (BgraTexel{0, 120, 0, 0}));
    EXPECT_EQ(bitmap.Texel(2, 0), (BgraTexel{8, 0, 248, 0}));

    // Without bit fields: 5-5-5, and two rows with their padding.
    auto c = BmpHeader(1, 2, 16);
    // All red bits of the 5-5-5 layout. This row is stored first and so ends up at y 1, below the
    // one with green and blue.
    Put16(c, 0x7C00);
    Put16(c, 0);
    Put16(c, 0x03E0 | 0x001F);
    Put16(c, 0);
    ASSERT_TRUE(Load(bitmap, c));
    EXPECT_EQ(bitmap.Texel(0, 1), (BgraTexel{0, 0, 248, 0}));
    EXPECT_EQ(bitmap.Texel(0, 0), (BgraTexel{248, 248, 0, 0}));
}

TEST(BitmapTest, ThirtyTwoBitAlphaIsKeptAndInvertedByTheDecoder) {
    auto b = BmpHeader(2, 1, 32);
    // One texel has fourth byte 0 and the other 255. The bitmap keeps both as stored, and the
    // decoder turns them into 255 and 0.
    Append(b, {1, 2, 3, 0, 4, 5, 6, 255});
    CBitmap bitmap;
    ASSERT_TRUE(Load(bitmap, b));
    EXPECT_EQ(bitmap.Texel(1, 0), (BgraTexel{4, 5, 6, 255}));
    CDecodedImage image;
    ASSERT_TRUE(CBmpDecoder().Decode(b.data(), static_cast<std::uint32_t>(b.size()), image));
    const std::uint8_t expected[8] = {1, 2, 3, 255, 4, 5, 6, 0};
    EXPECT_EQ(std::memcmp(image.m_Texels, expected, 8), 0);
}

TEST(BitmapTest, ShortTexelDataKeepsTheMissingRowsBlank) {
    auto b = BmpHeader(1, 3, 24);
    Append(b, {9, 8, 7, 0});  // only the bottom row
    // A row of one texel takes 4 bytes with its padding. Two bytes are not a full row, so none of
    // it is used and the texel stays blank.
    Append(b, {1, 2});        // half a row
    CBitmap bitmap;
    ASSERT_TRUE(Load(bitmap, b));
    EXPECT_EQ(bitmap.Texel(0, 2), (BgraTexel{9, 8, 7, 0}));
    EXPECT_EQ(bitmap.Texel(0, 1), kBlank);
    EXPECT_EQ(bitmap.Texel(0, 0), kBlank);
}

// Missing rows are tolerated up to a megabyte of pixel data; a header that asks for a huge
// picture the file cannot hold is refused before any of it is made.
TEST(BitmapTest, HeadersAskingForFarMoreThanTheFileHoldsAreRefused) {
    CBitmap bitmap;
    // 8192 x 8192 texels of 4 bytes are 256 MiB, and the file ends right after its headers.
    auto huge = BmpHeader(8192, 8192, 32);
    EXPECT_FALSE(Load(bitmap, huge));
    EXPECT_EQ(bitmap.Width(), 1);
    // 16384 x 64 texels of 2 bytes are 2 MiB. Four bytes being there does not help, since far more
    // than a megabyte is still missing.
    auto wide16 = BmpHeader(16384, 64, 16);
    Append(wide16, {1, 2, 3, 4});
    EXPECT_FALSE(Load(bitmap, wide16));
    // 512 x 512 at 24 bits lacks 768 KiB: still read, every row blank.
    auto missing = BmpHeader(512, 512, 24);
    ASSERT_TRUE(Load(bitmap, missing));
    EXPECT_EQ(bitmap.Width(), 512);
    EXPECT_EQ(bitmap.Texel(0, 0), kBlank);
}

TEST(BitmapTest, DataOffsetInsideTheHeadersGivesAnEmptyFilePalette) {
    // Offset 20 points into the info header, so there is no room for a palette between headers and
    // data. All the entries looked up here are blank, and so is the texel.
    auto b = BmpHeader(1, 1, 8, 0, 20);
    Append(b, {5, 0, 0, 0});
    CBitmap bitmap;
    ASSERT_TRUE(Load(bitmap, b));
    EXPECT_EQ(bitmap.PaletteEntry(5), kBlank);
    EXPECT_EQ(bitmap.Texel(0, 0), kBlank);
}

TEST(BitmapTest, RefusalsResetToOneByOneAtDepthOne) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Each case breaks one thing: an unsupported compression or bit count, masks that do not go
    // with the depth, a size the reader refuses, or data that ends too early.
    std::vector<Case> cases = {
        {"run-length 8", BmpHeader(2, 2, 8, 1)},
        {"run-length 4", BmpHeader(2, 2, 4, 2)},
        {"compression 4", BmpHeader(2, 2, 24, 4)},
        {"bit fields at 24 bits", BmpHeader(2, 2, 24, 3)},
        {"negative height", BmpHeader(2, -2, 24)},
        {"zero width", BmpHeader(0, 2, 24)},
        {"bit count 2", BmpHeader(2, 2, 2)},
        {"ten bytes", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"oversize", BmpHeader(30000, 30000, 24)},
        {"masks cut short", [] {
             // Compression 3 promises three masks of 4 bytes, and only the first is there.
             auto b = BmpHeader(1, 1, 16, 3);
             Put32(b, 0xF800);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBitmap bitmap;
        // The bitmap starts at 4 x 4 so that the reset to 1 x 1 can be told apart from a bitmap
        // that was left alone.
        ASSERT_TRUE(bitmap.Resize(4, 4));
        EXPECT_FALSE(Load(bitmap, c.bytes));
        EXPECT_EQ(bitmap.Width(), 1);
        EXPECT_EQ(bitmap.Height(), 1);
        EXPECT_EQ(bitmap.Depth(), 1);
        CDecodedImage image;
        EXPECT_FALSE(CBmpDecoder().Decode(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), image));
    }
    // A wrong file type is refused without touching the bitmap; no data resets it.
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.Resize(4, 4));
    auto wrong = BmpHeader(2, 2, 24);
    // Spoils the BM signature. That is checked before anything is reset, so the 4 x 4 bitmap
    // survives, unlike in the cases above.
    wrong[0] = 'X';
    EXPECT_FALSE(Load(bitmap, wrong));
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Depth(), 24);
    // A null pointer counts as no data even with a size of 10, and the bitmap goes back to one
    // texel.
    EXPECT_FALSE(bitmap.LoadFromMemory(nullptr, 10));
    EXPECT_EQ(bitmap.Width(), 1);
}

TEST(BitmapTest, SizeDepthAndPaletteAccessors) {
    CBitmap bitmap;
    EXPECT_EQ(bitmap.Depth(), 24);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.Texel(0, 0), kBlank);
    // A refused size or depth must leave the present one in force, as the checks after each call
    // show.
    EXPECT_FALSE(bitmap.Resize(0, 5));
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_FALSE(bitmap.ChangeDepth(2));
    EXPECT_EQ(bitmap.Depth(), 24);
    // At 24 bits texels hold their colour directly, so there is no entry to set, although
    // PaletteSize reports the number of possible colours.
    EXPECT_FALSE(bitmap.SetPaletteEntry(0, {1, 2, 3, 4}));
    EXPECT_EQ(bitmap.PaletteSize(), 1 << 24);
    ASSERT_TRUE(bitmap.ChangeDepth(32));
    // At 32 bits the count stays that of 24-bit colours; the extra byte is alpha and adds none.
    EXPECT_EQ(bitmap.PaletteSize(), 1 << 24);
    ASSERT_TRUE(bitmap.ChangeDepth(4));
    EXPECT_EQ(bitmap.PaletteSize(), 16);
    EXPECT_TRUE(bitmap.SetPaletteEntry(15, {1, 2, 3, 4}));
    EXPECT_EQ(bitmap.PaletteEntry(15), (BgraTexel{1, 2, 3, 4}));
    // A 4-bit palette has entries 0 to 15, so 16 is the first one refused. Reading past either end
    // gives the blank value.
    EXPECT_FALSE(bitmap.SetPaletteEntry(16, {1, 2, 3, 4}));
    EXPECT_EQ(bitmap.PaletteEntry(16), kBlank);
    EXPECT_EQ(bitmap.PaletteEntry(-1), kBlank);
}
