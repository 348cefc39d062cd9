// Image asset descriptors: format names, validation into texture coordinates and timing,
// the XML keys and elements, and their descriptor images.
#include "engine/res/imagedesc.h"
#include "res_test_env.h"

#include <gtest/gtest.h>

using namespace mwk::res;
using mwk_test::LogCapture;
using mwk_test::N;

namespace {

// The result only points into the string, so the string must outlive its use. LoadDoc keeps its
// xml in a local until Load has returned for this reason.
mwk::core::CFileData Text(const std::string& s) {
    return mwk::core::CFileData{s.data(), static_cast<std::uint32_t>(s.size()), mwk::core::CFileData::kView};
}

// Loads a descriptor document "<root id="a"><profile id="hd" ...>body</profile></root>".
ResultCode LoadDoc(CImageAssetDesc& d, const std::string& root, const std::string& attrs, const std::string& body) {
    // The document always says id "a" and profile "hd", whatever the descriptor was constructed
    // with. The root is also free of the descriptor's type name: "AnimatedImage" is loaded into
    // descriptors built as "AnimatedImage.2".
    std::string xml = "<?xml version=\"1.0\"?><" + root + " id=\"a\"><profile id=\"hd\" " + attrs + ">" + body +
                      "</profile></" + root + ">";
    return CXmlAssetContainer::Load(Text(xml), &d, false);
}

std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

TEST(ImageDescTest, FormatNamesAreExactAndCaseSensitive) {
    const char* names[] = {"BGRA8", "RGBA8", "BGRA4", "RGBA4", "RGB565", "BGRA5551", "RGBA5551", "PVRTC4",
                           "PVRTC2", "ETC1", "DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "A8"};
    // Numbers follow the order of this table and start at 1, because 0 is kept for an unknown
    // name. "DXT5" at index 14 gives 15, and "A8" gives 16, the highest format.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(InternalFormatFromName(names[i]), i + 1) << names[i];
    for (const char* other : {"dxt5", "", "BGRA8 ", "RGB"}) EXPECT_EQ(InternalFormatFromName(other), 0) << other;
    // Leading blanks and a sign are accepted and reading stops at the first non-digit, so "
    // -12abc" is -12. Text that doesn't begin with a number gives 0 rather than an error.
    EXPECT_EQ(ParseDescNumber("  -12abc"), -12);
    EXPECT_EQ(ParseDescNumber("x1"), 0);
    EXPECT_EQ(ParseDescNumber("+7"), 7);
}

TEST(ImageDescTest, ValidateComputesRectanglesAndSizes) {
    CImageAssetDesc whole;
    whole.image_size.width = 256;
    whole.image_size.height = 128;
    // With only the image size set, Validate takes it for the logical and initial sizes too, and
    // the texture rectangle covers the whole image from 0 to 1.
    whole.Validate();
    EXPECT_EQ(whole.logical_size.width, 256);
    EXPECT_EQ(whole.initial_size.height, 128);
    EXPECT_FLOAT_EQ(whole.texRect.x, 0.0f);
    EXPECT_FLOAT_EQ(whole.texRect.height, 1.0f);
    EXPECT_TRUE(whole.IsValid());

    CImageAssetDesc part(N("Image"), N("a"), N("hd"));
    // Neither the lower-case format name nor the flags value fails the document: loading succeeds
    // and both fields stay 0.
    ASSERT_EQ(LoadDoc(part, "Image", "file=\"p.png\" internal_format=\"dxt5\" flags=\"3\"",
                      "<image_size width=\"256\" height=\"128\"/><logical_pos x=\"64\" y=\"32\"/>"
                      "<logical_size width=\"64\" height=\"32\"/><initial_size width=\"128\" height=\"64\"/>"),
              kResultOk);
    EXPECT_EQ(part.m_File.Str(), "p.png");
    EXPECT_EQ(part.internal_format, 0);
    EXPECT_EQ(part.flags, 0);
    // The width and height of texRect hold the right and bottom edges, not extents. Here left is
    // 64/256 = 0.25 and top 32/128 = 0.25, while right is (64+64)/256 = 0.5 and bottom (32+32)/128
    // = 0.5.
    part.Validate();
    EXPECT_FLOAT_EQ(part.texRect.x, 0.25f);
    EXPECT_FLOAT_EQ(part.texRect.y, 0.25f);
    EXPECT_FLOAT_EQ(part.texRect.width, 0.5f);  // right
    EXPECT_FLOAT_EQ(part.texRect.height, 0.5f);  // bottom
    EXPECT_EQ(part.initial_size.width, 128);
    EXPECT_EQ(part.initial_size.height, 64);

    LogCapture log;
    CImageAssetDesc posOnly(N("Image"), N("bad"), N("hd"));
    posOnly.image_size.width = 10;
    posOnly.image_size.height = 20;
    posOnly.logical_pos.x = 10;
    posOnly.logical_pos.y = 10;
    // A position given without a logical size, here (10, 10) on a 10 by 20 image, is logged under
    // the descriptor's id and then dropped. Validate falls back to the whole image, so the
    // descriptor stays usable.
    posOnly.Validate();
    EXPECT_TRUE(log.contains("Error in resource declaration: \"bad\""));
    EXPECT_EQ(posOnly.logical_pos.x, 0);
    EXPECT_EQ(posOnly.logical_size.height, 20);
    EXPECT_FLOAT_EQ(posOnly.texRect.width, 1.0f);
}

TEST(ImageDescTest, AnimatedDescriptorFromXml) {
    CAnimImageAssetDescV2 d(N("AnimatedImage.2"), N("a"), N("hd"));
    // The first sequence names frame 9 of a two-frame list. It does no harm, because the second
    // sequence replaces it before Validate looks at the frame numbers.
    ASSERT_EQ(LoadDoc(d, "AnimatedImage", "file=\"f.png\"",
                      "<image_size width=\"100\" height=\"50\"/>"
                      "<initial_frame_size width=\"40\" height=\"20\"/>"
                      "<frames width=\"20\" height=\"10\"><frame x=\"0\" y=\"0\"/>"
                      "<frame x=\"20\" y=\"0\" width=\"10\" height=\"5\" draw_x=\"3\" draw_y=\"4\"/></frames>"
                      "<sequence type=\"loop\"><frame number=\"9\" delay=\"5\"/></sequence>"
                      "<sequence type=\"bogus\"><frame number=\"1\" delay=\"0\"/><frame number=\"0\" delay=\"0\"/>"
                      "</sequence>"),
              kResultOk);
    // The second sequence replaced the first; an unknown type keeps "once".
    EXPECT_EQ(d.sequence.count, 2);
    EXPECT_EQ(d.sequence.type, CXmlAnimSequence::Once);
    EXPECT_EQ(d.parts.initial_frame_size.width, 40);  // survives the later "frames"
    // Capture starts after loading, so the two log checks below see only what Validate reports.
    LogCapture log;
    d.Validate();
    EXPECT_TRUE(log.contains("Animated texture has wrong animation time: \"a\""));
    EXPECT_FALSE(log.contains("incomplete declaration"));
    // Both delays in the document are 0, which would leave an animation with no length. Validate
    // gives the first item a delay of 100, and the total becomes 100.
    EXPECT_EQ(d.sequence.total, 100u);
    EXPECT_EQ(d.sequence.items[0].delay, 100);
    EXPECT_EQ(d.parts.frames[0].width, 20);  // took the "frames" size
    EXPECT_EQ(d.parts.frames[1].width, 10);
    // The second frame states its own size, 10 by 5 against the common 20 by 10. The descriptor
    // with one plain frame further down answers false.
    EXPECT_TRUE(d.HasFrameSizes());
    // Frame rectangles hold edges as well: left is 20/100 = 0.2, and the "width" is the right
    // edge, (20+10)/100 = 0.3.
    EXPECT_FLOAT_EQ(d.parts.rects[1].x, 0.2f);
    EXPECT_FLOAT_EQ(d.parts.rects[1].width, 0.3f);
    EXPECT_TRUE(d.IsValid());

    CAnimImageAssetDescV2 one(N("AnimatedImage.2"), N("one"), N("hd"));
    // This document gives no file, image size or initial frame size. It still loads; only Validate
    // complains, and it takes the initial frame size from the "frames" element.
    ASSERT_EQ(LoadDoc(one, "AnimatedImage", "",
                      "<frames width=\"2\" height=\"2\"><frame/></frames>"
                      "<sequence><frame number=\"0\" delay=\"10\"/></sequence>"),
              kResultOk);
    LogCapture oneLog;
    one.Validate();
    // The log names "a", not the "one" passed to the constructor, because loading took the id from
    // the document.
    EXPECT_TRUE(oneLog.contains("Animated texture has incomplete declaration: \"a\""));
    EXPECT_EQ(one.parts.initial_frame_size.width, 2);
    EXPECT_FALSE(one.HasFrameSizes());
}

TEST(ImageDescTest, OverlongListsAndNegativeFrameNumbersFailTheDocument) {
    struct Case {
        std::string body, logged;
    } cases[] = {
        {"<frames>" + Repeat("<frame/>", 65) + "</frames>", "Too much frames, 64 max"},
        {"<sequence>" + Repeat("<frame number=\"0\" delay=\"1\"/>", 257) + "</sequence>",
         "Too much frames in the sequence, 256 max"},
        {"<sequence><frame number=\"-2\" delay=\"1\"/></sequence>", "Negative frame number in the sequence: -2"},
    };
    for (const Case& c : cases) {
        // A new capture and descriptor for each case, so a message or a half-loaded list from the
        // previous one can't satisfy the checks.
        LogCapture log;
        CAnimImageAssetDescV2 d(N("AnimatedImage.2"), N("a"), N("hd"));
        EXPECT_NE(LoadDoc(d, "AnimatedImage", "", c.body), kResultOk) << c.logged;
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
    // Exactly 64 frames is still allowed: the limit is inclusive.
    CAnimImageAssetDescV2 full(N("AnimatedImage.2"), N("a"), N("hd"));
    EXPECT_EQ(LoadDoc(full, "AnimatedImage", "", "<frames>" + Repeat("<frame/>", 64) + "</frames>"), kResultOk);
    EXPECT_EQ(full.parts.count, 64u);
}

TEST(ImageDescTest, DescriptorImagesRoundTripAndAreChecked) {
    CAnimImageAssetDescV2 d(N("AnimatedImage.2"), N("anim"), N("hd"));
    d.m_File = N("a.png");
    d.m_Matched = 1;
    d.image_size.width = 64;
    d.image_size.height = 32;
    d.internal_format = 1;
    d.parts.size.width = 16;
    d.parts.size.height = 16;
    d.parts.count = 2;
    d.parts.frames[1].x = 16;
    d.sequence.count = 2;
    d.sequence.type = CXmlAnimSequence::PingPong;
    d.sequence.items[0] = {};
    d.sequence.items[1].number = 1;
    d.sequence.items[1].delay = 50;
    // Validate has to run before writing, since it derives the values the image stores: the total
    // 0 + 50 = 50 and the second frame's left edge 16/64 = 0.25.
    d.Validate();
    std::vector<unsigned char> image = WriteDescImage(d);
    ASSERT_EQ(image.size(), imagedescimage::kAnimEnd);

    CAnimImageAssetDescV2 back;
    ASSERT_TRUE(back.ReadImage(bin::CReader(image.data(), image.size())));
    EXPECT_EQ(back.m_Id.Str(), "anim");
    EXPECT_EQ(back.sequence.total, 50u);
    EXPECT_EQ(back.sequence.type, CXmlAnimSequence::PingPong);
    EXPECT_FLOAT_EQ(back.parts.rects[1].x, 0.25f);
    EXPECT_TRUE(back.IsValid());
    EXPECT_TRUE(back.Equals(d));
    // Writing the descriptor that was read back gives the same bytes, so reading loses nothing
    // that the image holds.
    EXPECT_EQ(WriteDescImage(back), image);

    CImageAssetDesc still(N("Image"), N("s"), N("hd"));
    still.image_size.width = 8;
    still.image_size.height = 4;
    still.Validate();
    std::vector<unsigned char> stillImage = WriteDescImage(still);
    ASSERT_EQ(stillImage.size(), imagedescimage::kImageEnd);
    CImageAssetDesc stillBack;
    ASSERT_TRUE(stillBack.ReadImage(bin::CReader(stillImage.data(), stillImage.size())));
    EXPECT_TRUE(stillBack.Equals(still));
    // A still image is not an animated one, and the other way round.
    EXPECT_FALSE(CAnimImageAssetDescV2().ReadImage(bin::CReader(stillImage.data(), stillImage.size())));
    EXPECT_FALSE(CImageAssetDesc().ReadImage(bin::CReader(image.data(), image.size())));

    // Overwrites one 16-bit little-endian field in a copy of the good image and tries to read it.
    // Since only that field differs, a refusal must come from the check on it.
    auto patched = [&](std::size_t offset, std::uint16_t value) {
        std::vector<unsigned char> bad = image;
        bad[offset] = static_cast<unsigned char>(value);
        bad[offset + 1] = static_cast<unsigned char>(value >> 8);
        CAnimImageAssetDescV2 out;
        return out.ReadImage(bin::CReader(bad.data(), bad.size()));
    };
    EXPECT_FALSE(patched(imagedescimage::kSequence + 4, 0xFFFF));     // item 1 number -1
    EXPECT_FALSE(patched(imagedescimage::kFrameCount, 65));
    EXPECT_FALSE(patched(imagedescimage::kSequenceCount, 257));
    // 17 is one past the last format number, 16 for "A8".
    EXPECT_FALSE(patched(imagedescimage::kImageSize + 32, 17));       // format
    EXPECT_FALSE(patched(imagedescimage::kSequenceTotal, 0));         // valid with no time
    // An offset of 2 reaches the upper half of a little-endian float. With 0x7FC0 there, the
    // exponent bits are all set and the fraction isn't zero, which makes it a NaN.
    EXPECT_FALSE(patched(imagedescimage::kFrameRects + 2, 0x7FC0));   // NaN
    // The counterpart to the refusals: the same field as in the first case, with a frame number in
    // range, is accepted.
    EXPECT_TRUE(patched(imagedescimage::kSequence + 4, 0));
    // An image cut short by four bytes is refused, even by a descriptor that already holds valid
    // data.
    EXPECT_FALSE(back.ReadImage(bin::CReader(image.data(), image.size() - 4)));
}
