/*
 * Builds small PNG, JPEG, GIF and JPEG 2000 files in memory, decodes them and checks the resulting
 * texels, sizes, delays and errors. Pictures are described by a spec or component list, encoded to
 * a string, and given either to a decoder class directly or to free functions that pick the
 * decoder from the file name. Decoded texels are stored as b, g, r, a bytes whatever the source
 * layout, and At reads them back for comparison. Header reading and full decoding are checked
 * separately, because several pictures report their size and are still refused by Decode. The game
 * file loader and the log are process-wide, so the code using them restores the loader or reads
 * only newly added log text.
 */
#include "encoders.h"
#include "engine/core/gamefiles.h"
#include "engine/core/log.h"
#include "engine/misc/imagelib/pvr.h"
#include "engine/misc/imagelib/imagedecoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace mwk::misc::imagelib;
using namespace imagelib_test;

namespace {

// The decoders take 32-bit lengths, so the conversion from size_t is done here once. The encoded
// pictures are far smaller than 4 GiB, so nothing is cut off.
std::uint32_t Size(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

// Texel (x, y) of frame `frame` as {b, g, r, a}.
std::vector<int> At(const CDecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t frame = 0) {
    // Frames lie one after another and rows have no padding. In a 4 x 2 picture, texel (3, 1)
    // starts (1 * 4 + 3) * 4 = 28 bytes into its frame. Nothing checks the range, so x, y and
    // frame must lie inside the picture.
    const std::uint8_t* p = image.m_Texels + image.FrameBytes() * frame + (static_cast<std::size_t>(y) * image.m_Width + x) * 4;
    // Widened to int so that a failed comparison prints numbers and not characters.
    return {p[0], p[1], p[2], p[3]};
}

std::string LogText() {
    // The file is read through a separate stream, so lines still held in the log's buffer would
    // not be seen without this flush.
    mwk::core::CLog::Instance()->Flush();
    // Binary mode keeps the text length equal to the file's byte count, with no newline
    // translation, which lets LoggedBy use it as an offset.
    std::ifstream in(std::filesystem::path(mwk::core::CLog::Instance()->GetPath()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Log lines written while `f` runs.
template <class F>
std::string LoggedBy(F&& f) {
    // The log may already hold lines from earlier tests. Its length before the call marks where
    // the new text begins.
    const std::size_t before = LogText().size();
    f();
    const std::string after = LogText();
    // If the log did not grow the result is empty. The comparison also keeps substr from throwing
    // when the start lies past the end.
    return before < after.size() ? after.substr(before) : std::string();
}

}  // namespace

// ---- The extension table -------------------------------------------------------------

TEST(CreateDecoderTest, ExtensionsPickDecoders) {
    // The choice rests on the text after the last dot, compared without regard to case. A name
    // with no dot counts as an extension itself, so "png" gives a PNG decoder while "g.png.txt"
    // and "h." give none.
    struct Case {
        const wchar_t* name;
        const char* type;  // empty: no decoder
        // Compared only in the "j2k" rows; -1 fills the column for the other decoders.
        int kind;
    };
    // Both "jpeg" and "pvr" yield no decoder; PVR headers are read through GetPvrInfo instead. The
    // JPEG 2000 kinds are 0 for j2k, j2c and jpc, 1 for jp2 and 2 for jpt.
    const Case cases[] = {
        {L"a.png", "png", -1},         {L"dir.x/A.PNG", "png", -1},   {L"b.jpg", "jpeg", -1},
        {L"b.JpG", "jpeg", -1},         {L"b.jpeg", "", -1},           {L"c.gif", "gif", -1},
        {L"d.bmp", "bmp", -1},          {L"e.j2k", "j2k", 0},          {L"e.jp2", "j2k", 1},
        {L"e.jpt", "j2k", 2},           {L"e.j2c", "j2k", 0},          {L"e.JPC", "j2k", 0},
        {L"f.pvr", "", -1},             {L"png", "png", -1},           {L"g.png.txt", "", -1},
        {L"h.", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        std::shared_ptr<CImageDecoder> d = CreateDecoder(c.name);
        const std::string type = c.type;
        if (type.empty()) {
            // A name without a decoder gives an empty pointer, and there is nothing further to
            // check on it.
            EXPECT_FALSE(d);
            continue;
        }
        ASSERT_TRUE(d);
        if (type == "png") {
            EXPECT_TRUE(dynamic_cast<CPngDecoder*>(d.get()));
        }
        if (type == "jpeg") {
            EXPECT_TRUE(dynamic_cast<CJpegDecoder*>(d.get()));
        }
        if (type == "gif") {
            EXPECT_TRUE(dynamic_cast<CGifDecoder*>(d.get()));
        }
        if (type == "bmp") {
            EXPECT_TRUE(dynamic_cast<CBmpDecoder*>(d.get()));
        }
        if (type == "j2k") {
            auto* j = dynamic_cast<CJpeg2kDecoder*>(d.get());
            // Must stop the test on failure, since the next line dereferences the pointer.
            ASSERT_TRUE(j);
            EXPECT_EQ(j->Kind(), c.kind);
        }
    }
}

TEST(CreateDecoderTest, MemoryReaderStopsAtTheEnd) {
    // The using-declaration makes SetSource public in Probe, so ReadData can be driven directly
    // without decoding a picture.
    struct Probe : CPngDecoder {
        using CImageDecoder::SetSource;
    } probe;
    char buffer[8] = {};
    EXPECT_EQ(probe.ReadData(buffer, 4), 0u);  // no data
    const char data[5] = {1, 2, 3, 4, 5};
    probe.SetSource(data, 5);
    // A request for no bytes must not move the read position; the next two reads still return
    // three bytes and then two.
    EXPECT_EQ(probe.ReadData(buffer, 0), 0u);
    EXPECT_EQ(probe.ReadData(buffer, 3), 3u);
    // Three of the five bytes are used up, so a request for eight gives the remaining two. They go
    // to the start of the buffer, which puts the value 5 at index 1.
    EXPECT_EQ(probe.ReadData(buffer, 8), 2u);
    EXPECT_EQ(buffer[1], 5);
    // At the end further reads return 0 instead of failing in some other way, and they can be
    // repeated.
    EXPECT_EQ(probe.ReadData(buffer, 8), 0u);
}

// ---- Files and the free functions ----------------------------------------------------

TEST(ImageFilesTest, DecodeFromFilesAndMemory) {
    PngSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.colourType = PNG_COLOR_TYPE_RGB;
    spec.samples = {10, 20, 30, 40, 50, 60};
    const std::string png = EncodePng(spec);
    mwk_test::TempDir dir;
    // The upper-case extension carries the case-insensitive choice of decoder through to real
    // files.
    const std::wstring path = dir.write("pics/One.PNG", png).wstring();

    CDecodedImage image;
    ASSERT_TRUE(DecodeImageFile(path, image));
    EXPECT_EQ(image.m_Path, path);
    EXPECT_EQ(image.m_Width, 2u);
    // The second pixel went in as red 40, green 50, blue 60 and comes out with blue first. RGB has
    // no alpha, so 255 is filled in.
    EXPECT_EQ(At(image, 1, 0), (std::vector<int>{60, 50, 40, 255}));

    // When the bytes are passed in, the name serves only to choose the decoder and no such file
    // has to exist. The same image object is reused, so the empty m_Path shows that the path of
    // the earlier file was dropped.
    ASSERT_TRUE(DecodeImage(L"whatever.png", image, png.data(), Size(png)));
    EXPECT_TRUE(image.m_Path.empty());
    EXPECT_FALSE(DecodeImage(L"whatever.tga", image, png.data(), Size(png)));

    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(GetImageInfo(L"x.png", &w, &h, png.data(), Size(png)));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    // The bytes are a good PNG, but the extension has no decoder, and the content is not used to
    // find one.
    EXPECT_FALSE(GetImageInfo(L"x.jpeg", &w, &h, png.data(), Size(png)));
    EXPECT_TRUE(CPngDecoder().ReadInfoFile(path, &w, &h));
    EXPECT_FALSE(CPngDecoder().ReadInfoFile(dir.path().wstring() + L"/missing.png", &w, &h));
    // The image still holds the picture decoded from memory, which the checks below rely on.
    EXPECT_FALSE(DecodeImageFile(dir.path().wstring() + L"/missing.png", image));
    // A failed decode leaves the picture as it was.
    EXPECT_EQ(image.m_Width, 2u);
    EXPECT_FALSE(DecodeImage(L"bad.png", image, "nonsense", 8));
    EXPECT_EQ(image.m_Width, 2u);
}

namespace {
// Stands in for the game pack manager: serves files from memory as views into a pack.
struct PackLoader : mwk::core::IGameFileLoader {
    // Keys are compared exactly, including case and slashes. The strings own the bytes that
    // LoadFile hands out, so entries must not change while a file is in use.
    std::map<std::wstring, std::string> files;
    // Only successful loads are counted, so both counters agree when every loaded file has been
    // given back once.
    int loads = 0, frees = 0;
    bool LoadFile(std::wstring& path, mwk::core::CFileData& out) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        ++loads;
        // No copy is made: the result points into the string held by the map, and kView marks it
        // as a view.
        out = {it->second.data(), static_cast<std::uint32_t>(it->second.size()), mwk::core::CFileData::kView};
        return true;
    }
    void FreeFile(mwk::core::CFileData& data) override {
        ++frees;
        // Only the descriptor is cleared. The bytes belong to the map and must not be freed here.
        data = {};
    }
};
}  // namespace

TEST(ImageFilesTest, FilesComeThroughTheGameFileLoader) {
    PngSpec spec;
    spec.samples = {1, 2, 3, 4};
    // Filled with zeros, so that just the header bytes with other values have to be set; four
    // bytes of texel data follow the 52-byte header.
    std::string pvr(52 + 4, '\0');
    pvr[4] = pvr[8] = 1;  // 1 x 1
    pvr[16] = 5;
    pvr[20] = 4;
    std::memcpy(&pvr[44], "PVR!", 4);
    PackLoader pack;
    pack.files[L"images/a.png"] = EncodePng(spec);
    pack.files[L"images/t.pvr"] = pvr;
    // The loader is a process-wide pointer to a local object. It has to be reset before `pack`
    // goes out of scope, or later tests would use a dangling pointer.
    mwk::core::SetGameFileLoader(&pack);
    CDecodedImage image;
    const bool decoded = DecodeImageFile(L"images/a.png", image);
    std::int32_t format = 0;
    // Null may be passed for the values the caller does not want; only the format is asked for.
    // With no data given, the bytes are fetched by path through the loader.
    const bool pvrRead = GetPvrInfo(L"images/t.pvr", nullptr, nullptr, &format, nullptr, 0);
    const bool missing = DecodeImageFile(L"images/b.png", image);
    // Results were kept in variables so that the loader is already removed when the checks below
    // run.
    mwk::core::SetGameFileLoader(nullptr);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(image.m_Path, L"images/a.png");
    EXPECT_EQ(At(image, 0, 0), (std::vector<int>{3, 2, 1, 4}));
    EXPECT_TRUE(pvrRead);
    EXPECT_EQ(format, 1);
    EXPECT_FALSE(missing);
    // a.png and t.pvr were loaded. The lookup of b.png failed before the counter was raised, and a
    // failed load must not be followed by FreeFile.
    EXPECT_EQ(pack.loads, 2);
    EXPECT_EQ(pack.frees, 2);
}

// ---- PNG -----------------------------------------------------------------------------

TEST(PngDecoderTest, ColourTypesBecomeBgra) {
    struct Case {
        const char* name;
        PngSpec spec;
        std::vector<std::vector<int>> texels;  // first row
    };
    // Every case is a single row, so the expected texels can be listed from left to right.
    auto spec = [](int type, int depth, std::uint32_t width, std::vector<std::uint8_t> samples) {
        PngSpec s;
        s.width = width;
        s.height = 1;
        s.colourType = type;
        s.bitDepth = depth;
        s.samples = std::move(samples);
        return s;
    };
    // Low depths are stretched to the full range: the 2-bit row 0b11010000 starts with 3 and 1,
    // giving 3 * 85 = 255 and 1 * 85 = 85. For 16-bit samples the second of the two listed bytes
    // becomes the texel value, so 0x34, 0xAB gives 0xAB.
    std::vector<Case> cases = {
        {"rgba", spec(PNG_COLOR_TYPE_RGBA, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8}), {{3, 2, 1, 4}, {7, 6, 5, 8}}},
        {"rgb", spec(PNG_COLOR_TYPE_RGB, 8, 1, {1, 2, 3}), {{3, 2, 1, 255}}},
        {"grey", spec(PNG_COLOR_TYPE_GRAY, 8, 2, {9, 200}), {{9, 9, 9, 255}, {200, 200, 200, 255}}},
        {"grey 2-bit", spec(PNG_COLOR_TYPE_GRAY, 2, 2, {0b11010000}), {{255, 255, 255, 255}, {85, 85, 85, 255}}},
        {"grey alpha", spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 1, {50, 60}), {{50, 50, 50, 60}}},
        {"grey 16-bit", spec(PNG_COLOR_TYPE_GRAY, 16, 1, {0x34, 0xAB}), {{0xAB, 0xAB, 0xAB, 255}}},
        {"grey alpha 16-bit", spec(PNG_COLOR_TYPE_GRAY_ALPHA, 16, 1, {0, 0x10, 0, 0x80}), {{0x10, 0x10, 0x10, 0x80}}},
    };
    // Two indexes are packed per byte, high half first: 0x01 and 0x20 hold 0, 1, 2 and an unused
    // fourth half.
    PngSpec palette = spec(PNG_COLOR_TYPE_PALETTE, 4, 3, {0x01, 0x20});
    palette.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // The list may be shorter than the palette. Entry 2 has no value here and comes out opaque.
    palette.transparency = {255, 0};
    // Indexes 0, 1, 2; entry 1 is transparent.
    cases.push_back({"palette with transparency", palette, {{30, 20, 10, 255}, {60, 50, 40, 0}, {90, 80, 70, 255}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = EncodePng(c.spec);
        CDecodedImage image;
        ASSERT_TRUE(CPngDecoder().Decode(png.data(), Size(png), image));
        EXPECT_EQ(image.m_FrameCount, 1u);
        // A still picture has one frame and no delay entry, not a delay of zero.
        EXPECT_TRUE(image.m_FrameDelays.empty());
        // Stops the test on a wrong width, because the loop uses it to index the expected texels.
        ASSERT_EQ(image.m_Width, c.texels.size());
        for (std::uint32_t x = 0; x < image.m_Width; ++x) EXPECT_EQ(At(image, x, 0), c.texels[x]) << "x " << x;
    }
}

// Interlacing changes only the order in which pixels are stored, so both files must decode to
// identical bytes.
TEST(PngDecoderTest, InterlacedPicturesDecodeLikePlainOnes) {
    PngSpec spec;
    // PNG interlacing works on 8 x 8 cells. 11 x 9 is no multiple of that, so the passes also have
    // to deal with partly filled cells on the right and at the bottom.
    spec.width = 11;
    spec.height = 9;
    for (std::uint32_t i = 0; i < spec.width * spec.height; ++i) {
        spec.samples.insert(spec.samples.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
                                                 static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3)});
    }
    const std::string plain = EncodePng(spec);
    spec.interlaced = true;
    const std::string interlaced = EncodePng(spec);
    // If the encoder ignored the flag, both files would be equal and the comparison below would
    // prove nothing.
    ASSERT_NE(plain, interlaced);
    CDecodedImage a, b;
    ASSERT_TRUE(CPngDecoder().Decode(plain.data(), Size(plain), a));
    ASSERT_TRUE(CPngDecoder().Decode(interlaced.data(), Size(interlaced), b));
    // Both sizes have to match before memcmp, which reads the byte count of `a` from both buffers.
    ASSERT_EQ(b.m_Width, 11u);
    ASSERT_EQ(b.m_Height, 9u);
    EXPECT_EQ(std::memcmp(a.m_Texels, b.m_Texels, a.FrameBytes()), 0);
    // The last pixel has i = 8 * 11 + 10 = 98, so its texel is {157, 174, 98, 38}: 98 * 7 = 686
    // and 98 * 3 = 294 are reduced to eight bits.
    EXPECT_EQ(At(b, 10, 8), (std::vector<int>{255 - 98, (98 * 7) & 255, 98, (98 * 3) & 255}));
}

// Textures are filled in place: rows land `pitch` bytes apart, the bytes between rows are
// left alone, and a picture of another size or a cut file is refused.
TEST(PngDecoderTest, DecodeIntoWritesRowsAtThePitch) {
    PngSpec spec;
    spec.width = 7;
    spec.height = 5;
    spec.interlaced = true;
    for (std::uint32_t i = 0; i < spec.width * spec.height; ++i) {
        spec.samples.insert(spec.samples.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5),
                                                 static_cast<std::uint8_t>(200 - i), static_cast<std::uint8_t>(i * 3)});
    }
    const std::string png = EncodePng(spec);
    CDecodedImage whole;
    ASSERT_TRUE(CPngDecoder().Decode(png.data(), Size(png), whole));

    // Seven texels take 28 bytes and the 12 extra bytes form a gap, giving 40 bytes per row.
    const std::size_t pitch = 7 * 4 + 12;
    // The 0xEE filling makes a stray write into the gaps visible.
    std::vector<std::uint8_t> target(pitch * 5, 0xEE);
    CPngDecoder decoder;
    ASSERT_TRUE(decoder.DecodeInto(png.data(), Size(png), target.data(), pitch, 7, 5));
    for (std::size_t y = 0; y < 5; ++y) {
        // `whole` has no gaps, so its rows are 28 bytes apart while those of the target are 40
        // apart. Checking the first and last gap byte, at offsets 28 and 39, catches rows written
        // too long as well as writes ahead of the next row.
        EXPECT_EQ(std::memcmp(target.data() + y * pitch, whole.m_Texels + y * 28, 28), 0) << "row " << y;
        EXPECT_EQ(target[y * pitch + 28], 0xEE) << "past row " << y;
        EXPECT_EQ(target[y * pitch + pitch - 1], 0xEE) << "past row " << y;
    }

    std::vector<std::uint8_t> untouched(pitch * 5, 0xEE);
    // The target still holds the decoded picture, so it is refilled before checking that refused
    // calls write nothing.
    target = untouched;
    EXPECT_FALSE(decoder.DecodeInto(png.data(), Size(png), target.data(), pitch, 7, 6));   // another height
    EXPECT_FALSE(decoder.DecodeInto(png.data(), Size(png), target.data(), pitch, 6, 5));   // another width
    // A pitch of 24 bytes cannot hold the 28 bytes of a row.
    EXPECT_FALSE(decoder.DecodeInto(png.data(), Size(png), target.data(), 7 * 4 - 4, 7, 5));  // rows overlap
    EXPECT_EQ(target, untouched) << "a refused size writes nothing";
    // The final chunk of a PNG takes 12 bytes, so the cut also reaches the chunk before it. The
    // header is intact and the size matches, which means the failure comes during reading. The
    // target may be partly written by then, so its content is not compared after this call.
    const std::string cut = png.substr(0, png.size() - 20);
    EXPECT_FALSE(decoder.DecodeInto(cut.data(), Size(cut), target.data(), pitch, 7, 5));
    EXPECT_EQ(decoder.LastError(), "Read Error");
    EXPECT_FALSE(decoder.DecodeInto(png.data(), Size(png), nullptr, pitch, 7, 5));
}

TEST(PngDecoderTest, RefusedPictures) {
    PngSpec deep;
    deep.colourType = PNG_COLOR_TYPE_RGBA;
    deep.bitDepth = 16;
    // One pixel of four 16-bit samples, eight bytes. Grey with alpha at the same depth is accepted
    // by the decoder, as ColourTypesBecomeBgra shows.
    deep.samples.assign(8, 0x40);
    const std::string rgba16 = EncodePng(deep);
    CPngDecoder decoder;
    CDecodedImage image;
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(decoder.ReadInfo(rgba16.data(), Size(rgba16), &w, &h));  // the header alone is fine
    EXPECT_FALSE(decoder.Decode(rgba16.data(), Size(rgba16), image));   // 64 bits per pixel

    PngSpec wide;
    // One pixel over the limit. ReadInfo reports the size as it stands, and it is Decode that
    // applies the limit.
    wide.width = kMaxImageSide + 1;
    wide.colourType = PNG_COLOR_TYPE_GRAY;
    wide.samples.assign(wide.width, 0);
    const std::string tooWide = EncodePng(wide);
    EXPECT_TRUE(decoder.ReadInfo(tooWide.data(), Size(tooWide), &w, &h));
    EXPECT_EQ(w, kMaxImageSide + 1);
    EXPECT_FALSE(decoder.Decode(tooWide.data(), Size(tooWide), image));

    PngSpec plain;
    plain.width = 4;
    plain.height = 4;
    plain.samples.assign(64, 0x99);
    const std::string png = EncodePng(plain);
    const std::string cut = png.substr(0, png.size() - 20);
    EXPECT_FALSE(decoder.Decode(cut.data(), Size(cut), image));
    EXPECT_EQ(decoder.LastError(), "Read Error");
    // Twenty bytes hold the 8-byte signature, the 8-byte start of the header chunk and the width;
    // the height is cut off.
    EXPECT_FALSE(decoder.ReadInfo(png.data(), 20, &w, &h));
    EXPECT_EQ(decoder.LastError(), "Read Error");
    EXPECT_FALSE(decoder.Decode(nullptr, 0, image));
    // None of the refused pictures above may have left texels behind in the shared image.
    EXPECT_EQ(image.m_Texels, nullptr);
}

// ---- JPEG ----------------------------------------------------------------------------

TEST(JpegDecoderTest, ColourAndGreyPictures) {
    // 16 x 8: a red block and a blue block.
    std::vector<std::uint8_t> rgb;
    // The colour changes at x = 8, on the border of JPEG's 8 x 8 blocks, and the points checked
    // lie away from that border, which keeps the coding loss small.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x < 8 ? 220 : 20), 40,
                                                            static_cast<std::uint8_t>(x < 8 ? 30 : 200)});
    const std::string colour = EncodeJpeg(16, 8, 3, rgb);
    CDecodedImage image;
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(CJpegDecoder().ReadInfo(colour.data(), Size(colour), &w, &h));
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 8u);
    ASSERT_TRUE(DecodeImage(L"x.jpg", image, colour.data(), Size(colour)));
    ASSERT_EQ(image.m_Width, 16u);
    ASSERT_EQ(image.m_Height, 8u);
    // JPEG is lossy, so each channel may differ by up to 3. Both lists need four entries.
    auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    };
    EXPECT_TRUE(near(At(image, 3, 3), {30, 40, 220, 255})) << testing::PrintToString(At(image, 3, 3));
    EXPECT_TRUE(near(At(image, 12, 5), {200, 40, 20, 255})) << testing::PrintToString(At(image, 12, 5));

    std::vector<std::uint8_t> grey(8 * 8, 77);
    const std::string g = EncodeJpeg(8, 8, 1, grey);
    ASSERT_TRUE(CJpegDecoder().Decode(g.data(), Size(g), image));
    EXPECT_TRUE(near(At(image, 5, 5), {77, 77, 77, 255})) << testing::PrintToString(At(image, 5, 5));
    // However the grey value is rounded, it has to be the same in blue and red, so no tolerance is
    // used here.
    EXPECT_EQ(At(image, 5, 5)[0], At(image, 5, 5)[2]);
}

TEST(JpegDecoderTest, ShortAndRefusedPictures) {
    std::vector<std::uint8_t> rgb(32 * 32 * 3);
    // A busy pattern gives plenty of coded data, so cutting off a third removes picture data.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 31);
    const std::string full = EncodeJpeg(32, 32, 3, rgb, 90);
    CDecodedImage image;
    // A cut picture ends with an inserted end marker and still decodes to its full size.
    const std::string cut = full.substr(0, full.size() * 2 / 3);
    ASSERT_TRUE(CJpegDecoder().Decode(cut.data(), Size(cut), image));
    EXPECT_EQ(image.m_Width, 32u);
    EXPECT_EQ(image.m_Height, 32u);

    CDecodedImage untouched;
    EXPECT_FALSE(CJpegDecoder().Decode(nullptr, 0, untouched));
    EXPECT_FALSE(CJpegDecoder().Decode("definitely not a jpeg", 21, untouched));
    std::uint32_t w = 0, h = 0;
    // Two bytes hold just the marker that starts every JPEG, without any size.
    EXPECT_FALSE(CJpegDecoder().ReadInfo(full.data(), 2, &w, &h));
    std::vector<std::uint8_t> cmyk(8 * 8 * 4, 100);
    const std::string c = EncodeJpeg(8, 8, 4, cmyk);
    // Four-component pictures have a readable header, but Decode accepts only the colour and grey
    // layouts checked above.
    EXPECT_TRUE(CJpegDecoder().ReadInfo(c.data(), Size(c), &w, &h));
    EXPECT_FALSE(CJpegDecoder().Decode(c.data(), Size(c), untouched));
    EXPECT_EQ(untouched.m_Texels, nullptr);
}

// ---- GIF -----------------------------------------------------------------------------

namespace {
// Describes an image whose texels all use one index. Callers change interlacing, control data or
// the colour map on the returned value.
GifFrame Frame(int left, int top, int width, int height, std::uint8_t index) {
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.indexes.assign(static_cast<std::size_t>(width) * height, index);
    return f;
}
// Black, red and green; each test adds a fourth colour.
const std::vector<std::uint8_t> kThreeColours = {0, 0, 0, 255, 0, 0, 0, 255, 0};
}  // namespace

TEST(GifDecoderTest, FramesKeepTheCanvasAndTheirDelays) {
    GifSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.background = 0;
    // GIF colour maps have a power of two entries, which is why the three shared colours are
    // filled up to four.
    spec.globalColours = kThreeColours;
    spec.globalColours.insert(spec.globalColours.end(), {9, 9, 9});  // 4 entries
    // A red canvas, then a green 2 x 1 patch at (1, 0), then a single grey texel at (3, 1). Small
    // patches show whether the rest of the canvas is carried over.
    spec.frames = {Frame(0, 0, 4, 2, 1), Frame(1, 0, 2, 1, 2), Frame(3, 1, 1, 1, 3)};
    for (int i = 0; i < 3; ++i) {
        spec.frames[i].withControl = true;
        // GIF counts delays in hundredths of a second and m_FrameDelays holds milliseconds, so 10,
        // 20 and 30 become 100, 200 and 300.
        spec.frames[i].delay = static_cast<std::uint16_t>(10 * (i + 1));
        spec.frames[i].transparentIndex = 200;  // not used by any texel
    }
    const std::string gif = EncodeGif(spec);
    CGifDecoder decoder;
    CDecodedImage image;
    ASSERT_TRUE(decoder.Decode(gif.data(), Size(gif), image));
    ASSERT_EQ(image.m_FrameCount, 3u);
    EXPECT_EQ(image.m_Width, 4u);
    EXPECT_EQ(image.m_Height, 2u);
    EXPECT_THAT(image.m_FrameDelays, testing::ElementsAre(100, 200, 300));
    ASSERT_EQ(decoder.GraphicControls().size(), 3u);
    EXPECT_EQ(decoder.GraphicControls()[1][0], 4);  // the block's length byte comes first
    const std::vector<int> red = {0, 0, 255, 255}, green = {0, 255, 0, 255}, grey = {9, 9, 9, 255};
    EXPECT_EQ(At(image, 0, 0, 0), red);
    EXPECT_EQ(At(image, 1, 0, 1), green);
    EXPECT_EQ(At(image, 0, 0, 1), red);  // earlier frames stay underneath
    // The green patch of frame 1 is still there in frame 2, while (3, 1) turns grey only in frame
    // 2 and is red in the frame before.
    EXPECT_EQ(At(image, 2, 0, 2), green);
    EXPECT_EQ(At(image, 3, 1, 2), grey);
    EXPECT_EQ(At(image, 3, 1, 1), red);
    std::uint32_t w = 0, h = 0;
    // The size comes from the screen and not from an image. Calling it after Decode on the same
    // object also shows that the decoder can be reused.
    EXPECT_TRUE(decoder.ReadInfo(gif.data(), Size(gif), &w, &h));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
}

TEST(GifDecoderTest, TransparencyLocalMapsAndInterlacing) {
    GifSpec spec;
    spec.width = 2;
    // Interlaced GIF rows are stored in the order 0, 8, 4, 2, 6, 1, 3, 5, 7. Nine rows make the
    // first pass hold more than one.
    spec.height = 9;
    spec.globalColours = kThreeColours;
    spec.globalColours.insert(spec.globalColours.end(), {1, 2, 3});
    GifFrame f = Frame(0, 0, 2, 9, 0);
    // Neighbouring rows get different indexes, so a row put in its neighbour's place changes the
    // colours checked below.
    for (int y = 0; y < 9; ++y) f.indexes[y * 2] = f.indexes[y * 2 + 1] = static_cast<std::uint8_t>(y % 4);
    f.interlaced = true;
    f.withControl = true;
    f.controlFlags = 0;  // transparency flag cleared, index 2 still transparent
    f.transparentIndex = 2;
    spec.frames = {f};
    GifFrame local = Frame(0, 0, 1, 1, 1);
    // Two entries only, so index 1 is {40, 50, 60} and indexes 2 and 3 left over from the first
    // frame have no colour here.
    local.localColours = {10, 20, 30, 40, 50, 60};
    spec.frames.push_back(local);
    const std::string gif = EncodeGif(spec);
    CDecodedImage image;
    ASSERT_TRUE(CGifDecoder().Decode(gif.data(), Size(gif), image));
    ASSERT_EQ(image.m_FrameCount, 2u);
    // Delays come from control blocks, and only the first image has one. The list can therefore be
    // shorter than m_FrameCount, and must not be indexed by frame without a check.
    EXPECT_THAT(image.m_FrameDelays, testing::ElementsAre(0));
    for (std::uint32_t y = 0; y < 9; ++y) {
        const int index = y % 4;
        // The transparent index keeps its colour and loses only its alpha, which gives green with
        // alpha 0.
        const std::vector<int> want = index == 0   ? std::vector<int>{0, 0, 0, 255}
                                      : index == 1 ? std::vector<int>{0, 0, 255, 255}
                                      : index == 2 ? std::vector<int>{0, 255, 0, 0}
                                                   : std::vector<int>{3, 2, 1, 255};
        EXPECT_EQ(At(image, 1, y), want) << "row " << y;
    }
    // The second image has its own map, which colours the whole canvas of its frame.
    EXPECT_EQ(At(image, 0, 0, 1), (std::vector<int>{60, 50, 40, 255}));
    // This texel was drawn by the first image with index 1. The canvas carries indexes from frame
    // to frame, so the second map gives it a new colour.
    EXPECT_EQ(At(image, 0, 1, 1), (std::vector<int>{60, 50, 40, 255}));
    EXPECT_EQ(At(image, 0, 2, 1), (std::vector<int>{0, 0, 0, 0}));  // index 2 is outside the map
}

TEST(GifDecoderTest, RefusedPictures) {
    GifSpec beyond;
    beyond.width = 4;
    beyond.height = 4;
    beyond.globalColours = kThreeColours;
    beyond.globalColours.insert(beyond.globalColours.end(), {1, 2, 3});
    // Left 2 plus width 3 ends at column 5 on a screen four wide. Such an image is refused, not
    // clipped.
    beyond.frames = {Frame(2, 1, 3, 2, 1)};
    const std::string outside = EncodeGif(beyond);
    CDecodedImage image;
    EXPECT_FALSE(CGifDecoder().Decode(outside.data(), Size(outside), image));
    EXPECT_EQ(image.m_Texels, nullptr);

    // Neither the screen nor the image has a colour map.
    const unsigned char noMap[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x00, 0, 0,  //
                                   0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00,                   //
                                   2, 2, 0x44, 0x01, 0, 0x3B};
    EXPECT_FALSE(CGifDecoder().Decode(noMap, sizeof noMap, image));
    std::uint32_t w = 0, h = 0;
    // The screen size is stored ahead of any colour map or image, so it can still be read.
    EXPECT_TRUE(CGifDecoder().ReadInfo(noMap, sizeof noMap, &w, &h));
    EXPECT_EQ(w, 1u);

    GifSpec plain;
    plain.width = 8;
    plain.height = 8;
    plain.globalColours = kThreeColours;
    plain.globalColours.insert(plain.globalColours.end(), {1, 2, 3});
    plain.frames = {Frame(0, 0, 8, 8, 2)};
    const std::string gif = EncodeGif(plain);
    // Losing the very last byte is enough for a refusal. Twelve bytes stop one short of the
    // 13-byte signature and screen description, and three stop inside the signature.
    for (std::size_t cut : {gif.size() - 1, gif.size() - 6, std::size_t{12}, std::size_t{3}}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(CGifDecoder().Decode(gif.data(), static_cast<std::uint32_t>(cut), image));
    }
    EXPECT_FALSE(CGifDecoder().Decode(nullptr, 0, image));
    // The complete file decodes, so the refusals above were caused by the cuts.
    EXPECT_TRUE(CGifDecoder().Decode(gif.data(), Size(gif), image));

    // A screen of 8192 x 8192 from a few dozen bytes: more pixels than the codes present can
    // make. Refused without making the canvas; the size is still reported.
    GifSpec vast = plain;
    // 8192 * 8192 is the same number of texels as the 1024 x 1024 picture with 64 frames that
    // ImageSizeTest accepts, so the size limit alone would not stop this file.
    vast.width = 8192;
    vast.height = 8192;
    vast.frames = {Frame(0, 0, 1, 1, 1)};
    const std::string tiny = EncodeGif(vast);
    ASSERT_LT(tiny.size(), 100u);
    CDecodedImage none;
    EXPECT_FALSE(CGifDecoder().Decode(tiny.data(), Size(tiny), none));
    EXPECT_EQ(none.m_Texels, nullptr);
    EXPECT_TRUE(CGifDecoder().ReadInfo(tiny.data(), Size(tiny), &w, &h));
    EXPECT_EQ(w, 8192u);
}

// ---- JPEG 2000 -----------------------------------------------------------------------

namespace {
// Samples are listed row by row. Subsampling steps keep their defaults unless the caller sets dx
// and dy afterwards.
J2kComponent Component(int precision, std::vector<std::int32_t> samples, bool isSigned = false) {
    J2kComponent c;
    c.precision = precision;
    c.isSigned = isSigned;
    c.samples = std::move(samples);
    return c;
}
}  // namespace

TEST(Jpeg2kDecoderTest, ComponentsBecomeBgra) {
    mwk_test::TempDir dir;
    const std::vector<std::int32_t> r = {255, 0, 10, 20}, g = {0, 255, 30, 40}, b = {0, 0, 50, 60},
                                    a = {255, 128, 0, 7};
    // Format 0 is the bare codestream and 1 the JP2 container, in step with the decoder kinds that
    // the names j2k and jp2 select.
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        const std::string rgb = EncodeJ2k(2, 2, {Component(8, r), Component(8, g), Component(8, b)}, format, dir.path());
        const wchar_t* name = format ? L"x.jp2" : L"x.j2k";
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(GetImageInfo(name, &w, &h, rgb.data(), Size(rgb)));
        EXPECT_EQ(w, 2u);
        EXPECT_EQ(h, 2u);
        CDecodedImage image;
        ASSERT_TRUE(DecodeImage(name, image, rgb.data(), Size(rgb)));
        EXPECT_EQ(At(image, 0, 0), (std::vector<int>{0, 0, 255, 255}));
        EXPECT_EQ(At(image, 1, 0), (std::vector<int>{0, 255, 0, 255}));
        // Texel (1, 1) is sample 3 of each plane: red 20, green 40, blue 60.
        EXPECT_EQ(At(image, 1, 1), (std::vector<int>{60, 40, 20, 255}));
    }
    // A fourth component is taken as alpha and copied unchanged.
    const std::string rgba =
        EncodeJ2k(2, 2, {Component(8, r), Component(8, g), Component(8, b), Component(8, a)}, 0, dir.path());
    CDecodedImage image;
    ASSERT_TRUE(CJpeg2kDecoder(0).Decode(rgba.data(), Size(rgba), image));
    EXPECT_EQ(At(image, 1, 0), (std::vector<int>{0, 255, 0, 128}));
    EXPECT_EQ(At(image, 1, 1), (std::vector<int>{60, 40, 20, 7}));
}

TEST(Jpeg2kDecoderTest, SamplesScaleToEightBits) {
    mwk_test::TempDir dir;
    struct Case {
        const char* name;
        J2kComponent component;
        std::vector<int> grey;
    };
    // The largest value of each depth has to reach 255. For 4 bits that is a factor of 17, so 8
    // gives 136. For 12 bits it is about a sixteenth, so 2048 gives 128. Signed samples are
    // shifted up by half the range: -128 becomes 0 and -1 becomes 127.
    const Case cases[] = {
        {"4-bit", Component(4, {15, 1, 0, 8}), {255, 17, 0, 136}},
        {"12-bit", Component(12, {4095, 16, 0, 2048}), {255, 1, 0, 128}},
        {"signed 8-bit", Component(8, {-128, 127, 0, -1}, true), {0, 255, 128, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string grey = EncodeJ2k(2, 2, {c.component}, 0, dir.path());
        CDecodedImage image;
        ASSERT_TRUE(CJpeg2kDecoder(0).Decode(grey.data(), Size(grey), image));
        for (std::uint32_t i = 0; i < 4; ++i) {
            const int v = c.grey[i];
            // A single component fills blue, green and red alike. Sample i lies at column i % 2
            // and row i / 2.
            EXPECT_EQ(At(image, i % 2, i / 2), (std::vector<int>{v, v, v, 255})) << i;
        }
    }
}

TEST(Jpeg2kDecoderTest, SubsampledComponentsRepeat) {
    mwk_test::TempDir dir;
    J2kComponent y = Component(8, {10, 20, 30, 40, 50, 60, 70, 80});  // 4 x 2
    J2kComponent u = Component(8, {100, 110});                         // 2 x 1
    // One sample covers 2 x 2 texels, so two samples are enough for the 4 x 2 picture.
    u.dx = u.dy = 2;
    J2kComponent v = Component(8, {200, 210});
    v.dx = v.dy = 2;
    // sRGB with subsampled green and blue: samples are repeated, not converted.
    const std::string j2k = EncodeJ2k(4, 2, {y, u, v}, 1, dir.path());
    CDecodedImage image;
    ASSERT_TRUE(CJpeg2kDecoder(1).Decode(j2k.data(), Size(j2k), image));
    EXPECT_EQ(At(image, 0, 0), (std::vector<int>{200, 100, 10, 255}));
    // Texel (1, 1) takes sample 5 of the full plane, 60, and sample 0 of the halved ones. Texel
    // (3, 1) takes sample 7, 80, and, as 3 / 2 = 1 and 1 / 2 = 0, sample 1 of the halved ones.
    EXPECT_EQ(At(image, 1, 1), (std::vector<int>{200, 100, 60, 255}));
    EXPECT_EQ(At(image, 3, 1), (std::vector<int>{210, 110, 80, 255}));

    // sYCC is converted to RGB first: neutral chroma gives grey.
    J2kComponent luma = Component(8, {10, 128, 200, 255});
    J2kComponent cb = Component(8, {128, 128, 128, 128});
    J2kComponent cr = Component(8, {128, 128, 128, 255});
    const std::string sycc = EncodeJ2k(2, 2, {luma, cb, cr}, 1, dir.path(), 3 /* sYCC */);
    ASSERT_TRUE(CJpeg2kDecoder(1).Decode(sycc.data(), Size(sycc), image));
    EXPECT_EQ(At(image, 0, 0), (std::vector<int>{10, 10, 10, 255}));
    EXPECT_EQ(At(image, 1, 0), (std::vector<int>{128, 128, 128, 255}));
    // Red would exceed 255 here and has to be clamped, not wrapped, while a high Cr lowers green
    // to roughly 164.
    const std::vector<int> reddish = At(image, 1, 1);
    EXPECT_EQ(reddish[2], 255);  // Cr pushes red up
    EXPECT_LT(reddish[1], 255);
}

TEST(Jpeg2kDecoderTest, FailuresAreLogged) {
    mwk_test::TempDir dir;
    // Two components fit neither grey, RGB nor RGBA, so the picture is refused although the file
    // itself is well formed.
    const std::string two =
        EncodeJ2k(2, 2, {Component(8, {1, 2, 3, 4}), Component(8, {5, 6, 7, 8})}, 0, dir.path());
    CDecodedImage image;
    // The expectation sits inside the callback, so the result is checked while the log lines of
    // that one call are collected.
    std::string log = LoggedBy([&] { EXPECT_FALSE(CJpeg2kDecoder(0).Decode(two.data(), Size(two), image)); });
    EXPECT_THAT(log, testing::HasSubstr("[jpeg2k][3]: Unsupported input data."));
    EXPECT_EQ(image.m_Texels, nullptr);

    log = LoggedBy([&] { EXPECT_FALSE(CJpeg2kDecoder(0).Decode("garbage, no codestream", 22, image)); });
    EXPECT_THAT(log, testing::HasSubstr("[jpeg2k][3]: Failed to read the header."));
    // The library's own error message comes first, as it stands.
    EXPECT_THAT(log, testing::HasSubstr("[jpeg2k][3]: "));

    // With no data the failure comes earlier than for garbage, before any header is looked at, and
    // so it has a message of its own.
    log = LoggedBy([&] { EXPECT_FALSE(CJpeg2kDecoder(1).ReadInfo(nullptr, 0, nullptr, nullptr)); });
    EXPECT_THAT(log, testing::HasSubstr("[jpeg2k][3]: Failed to create the stream."));

    // A codestream whose tile data is cut away keeps its header but cannot be decoded.
    std::vector<std::int32_t> noise(64 * 64);
    // Values stay between 0 and 250 to fit 8 bits. They vary strongly, so the tile needs far more
    // bytes than the few kept below.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::int32_t>((i * 7919) % 251);
    const std::string big = EncodeJ2k(64, 64, {Component(8, noise)}, 0, dir.path());
    // FF 90 is the marker that opens a tile part. Keeping 20 bytes from there leaves its 12-byte
    // segment and only eight bytes more, while everything before it, including the size, stays
    // whole.
    const std::size_t sot = big.find("\xFF\x90");
    ASSERT_NE(sot, std::string::npos);
    std::string broken = big.substr(0, sot + 20);
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(CJpeg2kDecoder(0).ReadInfo(broken.data(), Size(broken), &w, &h));
    EXPECT_EQ(w, 64u);
    log = LoggedBy([&] { EXPECT_FALSE(CJpeg2kDecoder(0).Decode(broken.data(), Size(broken), image)); });
    EXPECT_THAT(log, testing::HasSubstr("[jpeg2k][3]: Failed to decode image."));
}

// Damaged sYCC pictures can decode to samples far outside their precision; the conversion to
// RGB must neither overflow nor read outside the planes. Every byte is damaged in turn.
TEST(Jpeg2kDecoderTest, DamagedSyccPicturesDecodeOrFailCleanly) {
    mwk_test::TempDir dir;
    std::vector<J2kComponent> components(3);
    for (int c = 0; c < 3; ++c) {
        // The third plane has 4 bits while the others have 8, so the conversion has to handle
        // planes of unequal precision.
        components[c].precision = c == 2 ? 4 : 8;
        components[c].dx = components[c].dy = c == 0 ? 1 : 2;
        // 64 samples make the 8 x 8 plane and 16 make the halved 4 x 4 planes. The modulo keeps
        // each value within its plane's precision.
        for (int i = 0; i < (c == 0 ? 64 : 16); ++i) components[c].samples.push_back((i * 29 + c) % (c == 2 ? 16 : 256));
    }
    const std::string sycc = EncodeJ2k(8, 8, components, 1, dir.path(), 3 /* sYCC */);
    CDecodedImage image;
    // The undamaged picture must decode first, or failures in the loop would say nothing about the
    // damage.
    ASSERT_TRUE(CJpeg2kDecoder(1).Decode(sycc.data(), Size(sycc), image));
    int decoded = 0;
    LoggedBy([&] {
        for (std::size_t at = 0; at < sycc.size(); ++at) {
            // The three masks flip a few low bits, the top bit alone, and all bits of the byte.
            for (const char flip : {'\x19', '\x80', '\xFF'}) {
                std::string damaged = sycc;
                damaged[at] = static_cast<char>(damaged[at] ^ flip);
                // A new image each time, so the texel check cannot be met by an earlier result.
                CDecodedImage out;
                if (CJpeg2kDecoder(1).Decode(damaged.data(), Size(damaged), out)) {
                    // A failure here leaves only the lambda; the check after it still runs.
                    ASSERT_NE(out.m_Texels, nullptr);
                    ++decoded;
                }
            }
        }
    });
    EXPECT_GT(decoded, 0);  // damage in the tile data still decodes, so the conversion ran
}

// ---- Sizes -------------------------------------------------------------------------

TEST(ImageSizeTest, OversizePicturesAreRefusedBeforeDecoding) {
    // The side limit is 16384, as its square takes 1 GiB at four bytes a texel. 16384 x 4096 takes
    // 256 MiB and is still allowed, so the total is limited as well as each side.
    EXPECT_TRUE(IsImageSizeAllowed(kMaxImageSide, 4096));
    EXPECT_FALSE(IsImageSizeAllowed(kMaxImageSide + 1, 1));
    EXPECT_FALSE(IsImageSizeAllowed(1, kMaxImageSide + 1));
    EXPECT_FALSE(IsImageSizeAllowed(kMaxImageSide, kMaxImageSide));  // 1 GiB of texels
    // Frames count towards the total: 1024 x 1024 takes 4 MiB, so 64 frames reach 256 MiB and are
    // accepted, while 65 need 260 MiB.
    EXPECT_TRUE(IsImageSizeAllowed(1024, 1024, 64));
    EXPECT_FALSE(IsImageSizeAllowed(1024, 1024, 65));
    // Multiplied by four bytes, this frame count no longer fits 64 bits; it must be refused and
    // not wrap to an accepted size.
    EXPECT_FALSE(IsImageSizeAllowed(1, 1, ~0ull));

    mwk_test::TempDir dir;
    const std::uint32_t wide = kMaxImageSide + 1;
    GifSpec gif;
    // Only the screen is too wide. The single image on it is 1 x 1, so the refusal depends on the
    // screen size.
    gif.width = static_cast<int>(wide);
    gif.globalColours = {0, 0, 0, 255, 255, 255};
    gif.frames = {Frame(0, 0, 1, 1, 1)};
    J2kComponent grey;
    grey.samples.assign(wide, 7);
    struct Case {
        const wchar_t* name;
        std::string bytes;
    };
    const Case cases[] = {
        {L"wide.gif", EncodeGif(gif)},
        {L"wide.jpg", EncodeJpeg(wide, 1, 1, std::vector<std::uint8_t>(wide, 9))},
        {L"wide.j2k", EncodeJ2k(wide, 1, {grey}, 0, dir.path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        std::uint32_t w = 0, h = 0;
        // The size of an oversize picture can still be queried in each format, and only decoding
        // is refused, with no texels left behind.
        EXPECT_TRUE(GetImageInfo(c.name, &w, &h, c.bytes.data(), Size(c.bytes)));
        EXPECT_EQ(w, wide);
        EXPECT_EQ(h, 1u);
        CDecodedImage image;
        EXPECT_FALSE(DecodeImage(c.name, image, c.bytes.data(), Size(c.bytes)));
        EXPECT_EQ(image.m_Texels, nullptr);
    }
}
