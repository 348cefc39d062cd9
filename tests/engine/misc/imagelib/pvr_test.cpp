/*
 * Builds PVR version 2 containers in memory and checks how their headers are read, how texels
 * reach an upload target and how LZO-packed ones are unpacked. Pvr writes the header and a
 * patterned payload, Pack compresses such a container and adds a size trailer, and Target records
 * what the loader hands over. The path's extension decides whether bytes are unpacked first, and a
 * null data pointer makes the loader read the path from disk. Sizes in header and trailer are
 * passed separately from the real bytes, so the tests can make them disagree.
 */
#include "engine/misc/imagelib/pvr.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include "test_support.h"

#include <cstring>
#include <string>
#include <vector>

using namespace mwk::misc::imagelib;

namespace {

// Writes little-endian whatever the host: 0x00018105 becomes 05 81 01 00. The string must already
// hold at + 4 bytes.
void Set32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A version 2 container with `payload` bytes of texel data after the header.
std::string Pvr(std::uint32_t width, std::uint32_t height, std::uint32_t flags, std::uint32_t dataSize,
                std::size_t payload) {
    std::string b(52 + payload, '\0');
    Set32(b, 0, 52);
    // Height comes before width in this header; the 8 x 4 cases would expose a swap.
    Set32(b, 4, height);
    Set32(b, 8, width);
    Set32(b, 16, flags);
    Set32(b, 20, dataSize);
    std::memcpy(&b[44], "PVR!", 4);
    // As 13 is odd, the pattern repeats only after 256 bytes, so texels taken from a slightly
    // wrong offset fail the comparison. Byte 52 is 676 & 0xFF = 164.
    for (std::size_t i = 52; i < b.size(); ++i) b[i] = static_cast<char>(i * 13);
    return b;
}

std::string Pack(const std::string& container, std::uint32_t trailerSize) {
    // The static makes lzo_init run once per process, while its result is checked on each call.
    static const bool ready = lzo_init() == LZO_E_OK;
    EXPECT_TRUE(ready);
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    // Room for the worst case, input that LZO1X cannot compress: an 84-byte container gets 84 + 5
    // + 64 + 3 = 156 bytes.
    std::string out(container.size() + container.size() / 16 + 64 + 3, '\0');
    lzo_uint length = out.size();
    EXPECT_EQ(lzo1x_1_compress(reinterpret_cast<const unsigned char*>(container.data()), container.size(),
                               reinterpret_cast<unsigned char*>(out.data()), &length, work.data()),
              LZO_E_OK);
    out.resize(length);
    // The trailer is 8 bytes, of which the last four hold the unpacked size and the first four
    // stay zero.
    out.append(8, '\0');
    Set32(out, out.size() - 4, trailerSize);
    return out;
}

std::uint32_t Size(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

// Plays the surface for the loader. The stored description keeps just a pointer to the texels, so
// the bytes are copied during the call; accept is the answer the loader gets.
struct Target : IPvrTextureTarget {
    bool accept = true;
    std::vector<CPvrTexelData> uploads;
    std::string bytes;
    bool UploadPvrData(const CPvrTexelData& texels) override {
        uploads.push_back(texels);
        bytes.assign(static_cast<const char*>(texels.data), texels.length);
        return accept;
    }
};

}  // namespace

TEST(PvrTest, PixelTypesMapToInternalFormats) {
    // Low byte of the flags to internal format, where 0 marks a pixel type that must be refused.
    const std::pair<std::uint32_t, std::int32_t> table[] = {
        {0, 3},   {1, 6},   {2, 5},   {5, 1},   {16, 4},  {17, 7},  {18, 2},  {19, 5},
        {24, 9},  {25, 8},  {32, 11}, {34, 13}, {36, 15}, {54, 10}, {64, 16},
        {3, 0},   {4, 0},   {33, 0},  {35, 0},  {37, 0},  {255, 0},
    };
    for (auto [type, format] : table) {
        SCOPED_TRACE(type);
        EXPECT_EQ(PvrInternalFormat(type), format);
        // Flag bits above the low byte (mip-maps, twiddling) do not matter.
        const std::string pvr = Pvr(8, 4, type | 0x00018100u, 256, 256);
        std::uint32_t width = 0;
        std::int32_t height = 0, got = -1;
        EXPECT_EQ(GetPvrInfo(L"t.pvr", &width, &height, &got, pvr.data(), Size(pvr)), format != 0);
        if (format) {
            EXPECT_EQ(width, 8u);
            EXPECT_EQ(height, 4);
            EXPECT_EQ(got, format);
        }
    }
    const std::string pvr = Pvr(8, 4, 5, 128, 128);
    EXPECT_TRUE(GetPvrInfo(L"t.pvr", nullptr, nullptr, nullptr, pvr.data(), Size(pvr)));
    std::string wrongTag = pvr;
    // Byte 47 is the last of the tag at 44 to 47, so a match of its first three letters is not
    // enough.
    wrongTag[47] = '?';
    EXPECT_FALSE(GetPvrInfo(L"t.pvr", nullptr, nullptr, nullptr, wrongTag.data(), Size(wrongTag)));
    // One byte less than the 52-byte header.
    EXPECT_FALSE(GetPvrInfo(L"t.pvr", nullptr, nullptr, nullptr, pvr.data(), 51));
}

TEST(PvrTest, UploadHandsTheTopLevelToTheSurface) {
    struct Case {
        const char* name;
        std::uint32_t width, height, type, dataSize;
        std::size_t payload;
        std::uint32_t expected;  // bytes handed over; 0: refused
    };
    // Compressed lengths follow the dimensions: 256 x 128 at 4 bits is 16384 bytes, and 4 x 4
    // would be 8 but is raised to 2 x 2 blocks of 8 bytes, 32. With a data size given, that many
    // bytes are handed over: 20 for the mip-mapped BGRA8 picture, though its top level takes 16.
    const Case cases[] = {
        {"PVRTC4 4x4", 4, 4, 25, 0, 32, 32},
        {"PVRTC4 256x128", 256, 128, 25, 0, 16384, 16384},
        {"PVRTC2 16x8", 16, 8, 24, 0, 32, 2 * 2 * 8},
        {"PVRTC4 cut short", 256, 128, 25, 16384, 16383, 0},
        {"BGRA8", 2, 2, 5, 16, 20, 16},
        {"BGRA8 with mip-maps", 2, 2, 5, 20, 20, 20},
        {"RGB565", 4, 2, 2, 16, 16, 16},
        {"DXT1 4x4", 4, 4, 32, 8, 8, 8},
        {"DXT5 8x4", 8, 4, 36, 32, 32, 32},
        {"A8", 3, 3, 64, 9, 9, 9},
        {"data size beyond the bytes present", 2, 2, 5, 16, 15, 0},
        {"data size below the texels", 2, 2, 5, 15, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pvr = Pvr(c.width, c.height, c.type, c.dataSize, c.payload);
        Target target;
        EXPECT_EQ(LoadPvrTexture(L"a.pvr", &target, pvr.data(), Size(pvr)), c.expected != 0);
        if (!c.expected) {
            // A refused texture must not reach the target at all.
            EXPECT_TRUE(target.uploads.empty());
            continue;
        }
        ASSERT_EQ(target.uploads.size(), 1u);
        EXPECT_EQ(target.uploads[0].length, c.expected);
        EXPECT_EQ(target.uploads[0].width, c.width);
        EXPECT_EQ(target.uploads[0].height, c.height);
        EXPECT_EQ(target.uploads[0].format, PvrInternalFormat(c.type));
        EXPECT_EQ(target.bytes, pvr.substr(52, c.expected));
    }
    const std::string pvr = Pvr(2, 2, 5, 16, 16);
    EXPECT_FALSE(LoadPvrTexture(L"a.pvr", nullptr, pvr.data(), Size(pvr)));
    Target refusing;
    refusing.accept = false;
    EXPECT_FALSE(LoadPvrTexture(L"a.pvr", &refusing, pvr.data(), Size(pvr)));
    // The target's refusal is passed on after one attempt.
    EXPECT_EQ(refusing.uploads.size(), 1u);
    const std::string unsupported = Pvr(2, 2, 3, 8, 8);
    Target target;
    EXPECT_FALSE(LoadPvrTexture(L"a.pvr", &target, unsupported.data(), Size(unsupported)));
    EXPECT_TRUE(target.uploads.empty());
}

TEST(PvrTest, PackedContainersByExtension) {
    // The last extension decides, in upper or lower case.
    EXPECT_TRUE(IsPackedPvrPath(L"a.pvrlzo"));
    EXPECT_TRUE(IsPackedPvrPath(L"dir/A.PVRLZO"));
    EXPECT_TRUE(IsPackedPvrPath(L"x.pvr.lzo"));
    EXPECT_TRUE(IsPackedPvrPath(L"x.LZO"));
    EXPECT_FALSE(IsPackedPvrPath(L"x.lzo.pvr"));
    EXPECT_FALSE(IsPackedPvrPath(L"x.pvr"));

    const std::string pvr = Pvr(4, 4, 25, 0, 32);
    const std::string packed = Pack(pvr, Size(pvr));
    for (const wchar_t* name : {L"a.PVRLZO", L"a.pvr.lzo"}) {
        std::uint32_t width = 0;
        std::int32_t height = 0, format = 0;
        EXPECT_TRUE(GetPvrInfo(name, &width, &height, &format, packed.data(), Size(packed)));
        EXPECT_EQ(format, 8);
        Target target;
        EXPECT_TRUE(LoadPvrTexture(name, &target, packed.data(), Size(packed)));
        EXPECT_EQ(target.bytes, pvr.substr(52));
    }
    // Packed bytes read as a plain container are no texture.
    EXPECT_FALSE(GetPvrInfo(L"a.pvr", nullptr, nullptr, nullptr, packed.data(), Size(packed)));
}

TEST(PvrTest, UnpackingUsesTheSharedBufferUpToItsSize) {
    // 52 + 262,092 = 262,144 bytes fit the shared buffer; one more byte needs a heap block.
    for (std::uint32_t total : {262144u, 262145u}) {
        SCOPED_TRACE(total);
        // The header claims 16384 bytes of texels and the rest is filler, so the container's size
        // alone selects the buffer while the upload length stays the same.
        const std::string pvr = Pvr(64, 64, 5, 64 * 64 * 4, total - 52);
        const std::string packed = Pack(pvr, total);
        CPvrUnpacked unpacked;
        ASSERT_TRUE(UnpackPvrLzo(packed.data(), Size(packed), unpacked));
        EXPECT_EQ(unpacked.length, total);
        EXPECT_EQ(unpacked.data == PvrStaticBuffer(), total <= kPvrStaticBufferSize);
        EXPECT_EQ(unpacked.heap != nullptr, total > kPvrStaticBufferSize);
        EXPECT_EQ(std::memcmp(unpacked.data, pvr.data(), total), 0);
        Target target;
        EXPECT_TRUE(LoadPvrTexture(L"big.pvrlzo", &target, packed.data(), Size(packed)));
        EXPECT_EQ(target.uploads.at(0).length, 64u * 64 * 4);
    }
}

TEST(PvrTest, BadPackedDataIsRefused) {
    const std::string pvr = Pvr(4, 4, 5, 64, 64);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string corrupt = Pack(pvr, Size(pvr));
    corrupt[0] = static_cast<char>(0xFF);
    corrupt[1] = static_cast<char>(0xFF);
    // The container is 116 bytes, so the first trailer says 115; 40 bytes cannot hold the 52-byte
    // header, and 7 bytes cannot hold the 8-byte trailer. substr(5) removes the start of the
    // stream and leaves the trailer intact.
    const Case cases[] = {
        {"trailer smaller than the output", Pack(pvr, Size(pvr) - 1)},
        {"trailer beyond the bound", Pack(pvr, kPvrMaxUnpackedSize + 1)},
        {"trailer beyond what the packed bytes give", Pack(pvr, 64u << 20)},
        {"trailer below a header", Pack(pvr.substr(0, 40), 40)},
        {"shorter than a trailer", std::string(7, '\0')},
        {"stream cut", Pack(pvr, Size(pvr)).substr(5)},
        {"corrupt stream", corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPvrUnpacked unpacked;
        EXPECT_FALSE(UnpackPvrLzo(c.bytes.data(), Size(c.bytes), unpacked));
        // A failed unpack leaves no pointer behind that a caller could mistake for data.
        EXPECT_EQ(unpacked.data, nullptr);
        EXPECT_FALSE(GetPvrInfo(L"x.pvrlzo", nullptr, nullptr, nullptr, c.bytes.data(), Size(c.bytes)));
        Target target;
        EXPECT_FALSE(LoadPvrTexture(L"x.pvrlzo", &target, c.bytes.data(), Size(c.bytes)));
    }
}

TEST(PvrTest, FilesAreLoadedWhenNoDataIsGiven) {
    mwk_test::TempDir dir;
    const std::string pvr = Pvr(2, 2, 5, 16, 16);
    const std::wstring plain = dir.write("tex/a.pvr", pvr).wstring();
    const std::wstring packed = dir.write("tex/b.pvrlzo", Pack(pvr, Size(pvr))).wstring();
    // The extension still selects unpacking when the bytes come from disk, so both files must give
    // the same texture.
    for (const std::wstring& path : {plain, packed}) {
        std::uint32_t width = 0;
        std::int32_t format = 0;
        EXPECT_TRUE(GetPvrInfo(path, &width, nullptr, &format, nullptr, 0));
        EXPECT_EQ(width, 2u);
        EXPECT_EQ(format, 1);
        Target target;
        EXPECT_TRUE(LoadPvrTexture(path, &target, nullptr, 0));
        EXPECT_EQ(target.bytes, pvr.substr(52));
    }
    // A missing file is reported as false, like bad data.
    EXPECT_FALSE(GetPvrInfo(dir.path().wstring() + L"/tex/missing.pvr", nullptr, nullptr, nullptr, nullptr, 0));
    Target target;
    EXPECT_FALSE(LoadPvrTexture(dir.path().wstring() + L"/tex/missing.pvr", &target, nullptr, 0));
}
