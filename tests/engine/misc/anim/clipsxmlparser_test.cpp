// The clip compiler against blobs written out byte by byte from the blob's documented
// layout (never from the compiler's own constants), and its limits and refusals.
#include "res_test_env.h"

#include "engine/core/shellservices.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/misc/anim/clipsxmlparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using mwk::misc::anim::CClipBlobView;
using mwk::misc::anim::ClipsXmlParser;
using mwk_test::LogCapture;

namespace {

// The 16-bit rotate-and-add hash over little-endian words, written here from its
// definition: h = (w + ror16(h, 1)) & 0xFFFF, 0 turns into 1.
std::uint16_t RefHash(const std::string& s) {
    // An odd last byte counts as a word whose high byte is 0. For "abc" the first word 0x6261
    // becomes h; rotated right by one bit it is 0xB130, and adding 0x63 gives 0xB193.
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        std::uint32_t w = static_cast<unsigned char>(s[i]);
        if (i + 1 < s.size()) w |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8;
        h = (w + ((h >> 1) | ((h & 1) << 15))) & 0xFFFF;
    }
    return h == 0 ? 1 : static_cast<std::uint16_t>(h);
}

// An expected blob, laid out by hand.
struct Golden {
    // The buffer starts zeroed, so a test writes just the bytes it expects to be set. Comparing
    // whole vectors then also proves that gaps, padding and unused text space are zero in the
    // compiled blob.
    std::vector<unsigned char> b;
    explicit Golden(std::size_t size) : b(size, 0) {}
    void u8(std::size_t at, unsigned v) { b.at(at) = static_cast<unsigned char>(v); }
    void u16(std::size_t at, unsigned v) {
        u8(at, v & 0xFF);
        u8(at + 1, (v >> 8) & 0xFF);
    }
    void u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(at + i, (v >> (8 * i)) & 0xFF);
    }
    void f32(std::size_t at, float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(at, bits);
    }
    void floats(std::size_t at, std::initializer_list<float> vs) {
        // The comma joins the write and the step, so each value lands 4 bytes after the one before
        // it.
        for (float v : vs) f32(at, v), at += 4;
    }
    // Each channel is stored as 16 bits in the order r, g, b, a, so a colour takes 8 bytes.
    void color(std::size_t at, int r, int g, int b_, int a) {
        u16(at, static_cast<std::uint16_t>(r)), u16(at + 2, static_cast<std::uint16_t>(g));
        u16(at + 4, static_cast<std::uint16_t>(b_)), u16(at + 6, static_cast<std::uint16_t>(a));
    }
    // A fixed string never set: capacity alone. A set one: length, capacity, hash, text.
    void cleared(std::size_t at, unsigned capacity) { u16(at + 2, capacity); }
    // The text starts 8 bytes in, after length, capacity and hash. Bytes 6 and 7 stay 0, as does
    // the room after the text. A field of capacity 88 therefore takes 96 bytes, for example 276 up
    // to 372.
    void str(std::size_t at, unsigned capacity, const std::string& text) {
        u16(at, static_cast<unsigned>(text.size()));
        u16(at + 2, capacity);
        u16(at + 4, RefHash(text));
        std::memcpy(b.data() + at + 8, text.data(), text.size());
    }
    // The common part as a record starts it: size, kind, cleared names, white.
    void record(std::size_t at, std::uint32_t size, std::uint32_t kind) {
        // The size covers the record with all its items. Tests call this first and then overwrite
        // the defaults that the XML changes, so a later call would wipe out their values.
        u32(at, size);
        u32(at + 4, kind);
        cleared(at + 8, 88);
        cleared(at + 172, 88);
        color(at + 148, 255, 255, 255, 255);
    }
};

// Compile hands over an array that the caller must release with delete[]. The first 4 bytes of the
// blob give its whole size, so that is how much gets copied. On a refusal the result is an empty
// vector, which no expected blob equals.
std::vector<unsigned char> Compile(const std::string& xml) {
    unsigned char* blob = nullptr;
    if (!ClipsXmlParser::Compile(blob, xml.data(), static_cast<std::uint32_t>(xml.size()))) {
        EXPECT_EQ(blob, nullptr);
        return {};
    }
    std::uint32_t size = 0;
    std::memcpy(&size, blob, 4);
    std::vector<unsigned char> out(blob, blob + size);
    delete[] blob;
    EXPECT_TRUE(CClipBlobView::Check(out.data(), out.size())) << "the compiled blob must read back";
    return out;
}

// A refusal has two parts: the call returns false and the pointer is still null. Either one alone
// does not count.
bool Refused(const std::string& xml) {
    unsigned char* blob = nullptr;
    const bool ok = ClipsXmlParser::Compile(blob, xml.data(), static_cast<std::uint32_t>(xml.size()));
    delete[] blob;
    return !ok && blob == nullptr;
}

// The compiler refuses a document without an XML declaration, so every document meant to compile
// goes through here.
std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body;
}

std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
    // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would
    // not fit in an int. Reads through at() throw past the end of the blob, so a blob that is too
    // short fails the test.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
int I16(const std::vector<unsigned char>& b, std::size_t at) {
    // The cast to a signed 16-bit value brings back the sign, so a stored 0xFFFF reads as -1.
    return static_cast<std::int16_t>(b.at(at) | b.at(at + 1) << 8);
}
float F32(const std::vector<unsigned char>& b, std::size_t at) {
    std::uint32_t bits = U32(b, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
std::string Text(const std::vector<unsigned char>& b, std::size_t at) {
    // The length comes from the field's first two bytes, not from a closing zero, so a wrong
    // length shows up in the comparison.
    return std::string(reinterpret_cast<const char*>(b.data() + at + 8), b.at(at) | b.at(at + 1) << 8);
}

class ClipsXmlParserTest : public mwk_test::ResFixture {};

}  // namespace

// Checks the helper itself first: if it were wrong, every expected name field below would be wrong
// too.
TEST(ClipHash, ReferenceHashMatchesTheEngineValues) {
    EXPECT_EQ(RefHash(""), 1);
    EXPECT_EQ(RefHash("abc"), 0xB193);
}

TEST_F(ClipsXmlParserTest, EmptyClipIsHeaderAndTerminator) {
    // 28 bytes are a 24-byte header and a 4-byte zero that ends the list of records.
    Golden g(28);
    g.u32(0, 28);
    EXPECT_EQ(Compile(Doc("<Clip/>")), g.b);

    // The header holds the total size, then the absolute_transform flag, then x, y, w and h as
    // floats from byte 8. The id of the clip leaves no trace.
    Golden r(28);
    r.u32(0, 28);
    r.u32(4, 1);
    r.floats(8, {-400.5f, 12, 800, 600});
    EXPECT_EQ(Compile(Doc("<Clip id=\"ignored\" x=\"-400.5\" y=\"12\" w=\"800\" h=\"600\" absolute_transform=\"true\">"
                          "</Clip>")),
              r.b);
    // Only the exact word sets a boolean.
    EXPECT_EQ(U32(Compile(Doc("<Clip absolute_transform=\"True\"/>")), 4), 0u);
}

TEST_F(ClipsXmlParserTest, ImageWithKeyAndSoundPointsThenParticle) {
    const std::string xml = Doc(
        "<Clip w=\"800\" h=\"600\">\n"
        " <image id=\"cow\" p=\"10 20\" py=\"-5 -6 5 -6 5 6 -5 6\" a=\"0.5\" c=\"-16777216\" add_b=\"true\"\n"
        "        flip=\"3\" uflags=\"7\" vis=\"true\" at=\"1\" ad=\"1\" path=\"\" snap=\"True\" i_id=\"cow_img\">\n"
        "  <kp t=\"0\" p=\"1 2\" k=\"0.25\" py=\"1 2 3 4 5 6 7 8\" a=\"1.5\" c=\"16711680\" fl=\"1\" cf=\"2\""
        " itpl=\"true\"/>\n"
        "  <kp t=\"1000\" itpl=\"1\"/>\n"
        "  <sd k=\"1000\" id=\"moo\"/>\n"
        " </image>\n"
        " <particle id=\"dust\" c=\"-1\" vis=\"1\" p_id=\"smoke\" adv_time=\"250\" fix_emit=\"true\" scale=\"true\"/>\n"
        "</Clip>\n");
    // The first record follows the 24-byte header. Its fixed part is 372 bytes, two key points of
    // 72 end at 516, and one sound point of 100 ends at 616, which is the record's size. The
    // particle record has no items and takes 380.
    const std::size_t img = 24, kp = img + 372, sd = img + 516, part = img + 616, end = part + 380;
    Golden g(end + 4);
    g.u32(0, end + 4);
    g.floats(16, {800, 600});
    g.record(img, 616, 2);
    g.str(img + 8, 88, "cow");
    // Position, the eight "py" values and the angle lie side by side: 11 floats from byte 104 to
    // 148, where the colour begins.
    g.floats(img + 104, {10, 20, -5, -6, 5, -6, 5, 6, -5, 6, 0.5f});
    // -16777216 is 0xFF000000, so alpha is 255 and the other channels are 0. This replaces the
    // white that record() wrote.
    g.color(img + 148, 0, 0, 0, 255);
    g.u32(img + 156, 3);
    g.u32(img + 160, 7);
    g.u32(img + 164, 1);
    g.u32(img + 168, 1);
    g.str(img + 172, 88, "");  // set, though empty: hash 1
    // These are the bytes for add_b and vis, followed by the counts of key points and sound
    // points. "snap" is given as "True", which is not the exact word, so no byte is expected for
    // it.
    g.u8(img + 269, 1);
    g.u8(img + 270, 1);
    g.u8(img + 271, 2);
    g.u8(img + 272, 1);
    g.str(img + 276, 88, "cow_img");
    g.u32(kp, 0);
    g.floats(kp + 4, {1, 2, 0.25f, 1, 2, 3, 4, 5, 6, 7, 8, 1.5f});
    // 16711680 is 0x00FF0000: red is 255 and alpha is 0, because the top byte of the number is
    // taken as it is.
    g.color(kp + 52, 255, 0, 0, 0);
    g.u32(kp + 60, 1);
    g.u32(kp + 64, 2);
    g.u8(kp + 68, 1);
    g.u32(kp + 72, 1000);  // second key point: colour (0, 0, 0, 0), not interpolated
    g.u32(sd, 1000);
    g.str(sd + 4, 88, "moo");
    // Colour -1 has all bits set, which is the same white as the default, and vis="1" does not
    // count as true. Neither needs a line of its own here.
    g.record(part, 380, 3);
    g.str(part + 8, 88, "dust");
    g.str(part + 276, 88, "smoke");
    g.u32(part + 372, 250);
    g.u8(part + 376, 1);
    g.u8(part + 377, 1);
    EXPECT_EQ(Compile(xml), g.b);
}

TEST_F(ClipsXmlParserTest, PathWithPointsAndKeyPoints) {
    const std::string xml = Doc(
        "<Clip>\n <path id=\"road\" closed=\"2\" vis=\"true\">\n"
        "  <p p1=\"0.1 0.2\" p2=\"0.3 0.4\" a=\"0.5 0.6\"/>\n  <p a=\"1 1\"/>\n  <p p1=\"7\"/>\n"
        "  <kp t=\"0\" k=\"0\"/>\n  <kp t=\"500\" k=\"1\"/>\n </path>\n</Clip>\n");
    // The path's fixed part ends at 280. Three points of 24 bytes reach 352 and two key points of
    // 72 reach 496, the record's size.
    const std::size_t r = 24;
    Golden g(24 + 496 + 4);
    g.u32(0, 24 + 496 + 4);
    g.record(r, 496, 1);
    g.str(r + 8, 88, "road");
    g.u8(r + 270, 1);
    g.u8(r + 271, 2);
    // "closed" is given as 2 but stored as 1. The next byte is the number of points.
    g.u8(r + 276, 1);
    g.u8(r + 277, 3);
    g.floats(r + 280, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    // A point stores p1, p2 and a, two floats each. The second point starts at 304 and sets just
    // "a", 16 bytes in; its first 16 bytes stay 0.
    g.floats(r + 304 + 16, {1, 1});
    g.f32(r + 328, 7);  // "p1" with one value: x only
    // The first key point has time 0 and k 0, so all its bytes are zero. The second starts 72
    // bytes later, with k 12 bytes in.
    g.u32(r + 352 + 72, 500);
    g.f32(r + 352 + 72 + 12, 1);
    EXPECT_EQ(Compile(xml), g.b);
}

TEST_F(ClipsXmlParserTest, TextAndNestedClipRecords) {
    const std::string xml = Doc(
        "<Clip>\n <text id=\"label\" ft=\"arial\" tx_fl=\"4242\" bnd=\"1 2 3\" bk=\"frame\" ins=\"5 5 5 5\""
        " tx=\"Hello, farm &amp; cows\"/>\n"
        " <clip id=\"inner\" clip_id=\"hen\" a=\"x\" flip=\"oops\"/>\n</Clip>\n");
    const std::size_t t = 24, c = t + 576;
    Golden g(c + 372 + 4);
    g.u32(0, c + 372 + 4);
    g.record(t, 576, 5);
    g.str(t + 8, 88, "label");
    g.str(t + 276, 88, "arial");
    g.u32(t + 372, 4242);
    // Three values for a field of four: the last one keeps its 0.
    g.floats(t + 376, {1, 2, 3});
    g.str(t + 392, 88, "frame");
    // The text record has a second colour, and it must start white even though no attribute names
    // it.
    g.color(t + 488, 255, 255, 255, 255);
    g.floats(t + 496, {5, 5, 5, 5});
    // The entity in the XML must arrive as a plain "&". This field has capacity 56, so with its 8
    // leading bytes it ends at 576, the size of the record.
    g.str(t + 512, 56, "Hello, farm & cows");
    g.record(c, 372, 4);
    g.str(c + 8, 88, "inner");
    g.str(c + 276, 88, "hen");  // malformed numbers read as 0
    EXPECT_EQ(Compile(xml), g.b);
}

TEST_F(ClipsXmlParserTest, FieldRulesForValuesAndOrder) {
    // Missing group values keep what the field held; colours; booleans.
    auto b = Compile(Doc("<Clip><image py=\"1 2 3 4 5 6 7 8\" py=\"9 9\" c=\"16711680\" vis=\"True\" add_b=\"1\"/>"
                         "<image c=\"-1\"><kp/></image></Clip>"));
    ASSERT_EQ(b.size(), 24u + 372 + 372 + 72 + 4);
    EXPECT_EQ(F32(b, 24 + 112), 9);
    EXPECT_EQ(F32(b, 24 + 116), 9);
    EXPECT_EQ(F32(b, 24 + 120), 3);
    EXPECT_EQ(F32(b, 24 + 140), 8);
    EXPECT_EQ((std::vector<int>{I16(b, 24 + 148), I16(b, 24 + 150), I16(b, 24 + 152), I16(b, 24 + 154)}),
              (std::vector<int>{255, 0, 0, 0}));
    EXPECT_EQ(b[24 + 269], 0);
    EXPECT_EQ(b[24 + 270], 0);
    const std::size_t second = 24 + 372;
    EXPECT_EQ(I16(b, second + 148), 255);
    EXPECT_EQ(I16(b, second + 154), 255);
    EXPECT_EQ(I16(b, second + 372 + 52), 0);  // a key point without "c" is (0, 0, 0, 0)
    EXPECT_EQ(I16(b, second + 372 + 58), 0);

    // Items out of group order: the later key point is written where the sound point was.
    b = Compile(Doc("<Clip><image><kp t=\"1\"/><sd k=\"5\" id=\"moo\"/><kp t=\"2\"/></image></Clip>"));
    ASSERT_EQ(U32(b, 24), 372u + 72 * 2 + 100);
    EXPECT_EQ(b[24 + 271], 2);
    EXPECT_EQ(b[24 + 272], 1);
    EXPECT_EQ(U32(b, 24 + 372), 1u);
    EXPECT_EQ(U32(b, 24 + 372 + 72), 2u);
    EXPECT_EQ(Text(b, 24 + 372 + 144 + 4), "");  // the overwritten sound point's name reads empty
}

TEST_F(ClipsXmlParserTest, ItemsWithoutTheirRecordAreIgnored) {
    Golden empty(28);
    empty.u32(0, 28);
    // Before the clip, "path" below depth 1 with its points, points outside a path.
    EXPECT_EQ(Compile(Doc("<doc><image id=\"early\"/><kp/><Clip><group><path id=\"deep\"><p a=\"1 1\"/></path>"
                          "</group><kp t=\"3\"/><sd id=\"x\"/></Clip></doc>")),
              empty.b);
    // Inside an image, a path point, a second image and a key point nested in another key point
    // are all dropped. One record with the single key point at time 4 remains.
    auto b = Compile(Doc("<Clip><image id=\"i\"><p a=\"1 1\"/><image id=\"nested\"/><kp t=\"4\"><kp t=\"5\"/></kp>"
                         "</image></Clip>"));
    ASSERT_EQ(b.size(), 24u + 372 + 72 + 4);
    EXPECT_EQ(Text(b, 24 + 8), "i");
    EXPECT_EQ(b[24 + 271], 1);
    EXPECT_EQ(U32(b, 24 + 372), 4u);
    // Attributes of unknown children do not reach the record.
    b = Compile(Doc("<Clip><image id=\"i\"><note id=\"other\" p=\"5 5\"/></image></Clip>"));
    EXPECT_EQ(Text(b, 24 + 8), "i");
    EXPECT_EQ(F32(b, 24 + 104), 0);
}

TEST_F(ClipsXmlParserTest, OverlongNamesTextsAndValuesAreCutAndLogged) {
    LogCapture log;
    const std::string id(100, 'n');
    // The field holds at most 55 bytes of text, one fewer than its capacity. The two-byte letter
    // takes bytes 55 and 56, so the cut has to fall before it, at 54.
    const std::string text = std::string(54, 'a') + "\xC3\xA9" + "tail";  // "é" would straddle byte 55
    const std::string big(5000, '7');
    // The image id is 86 + 2 = 88 bytes, while 87 fit. Cutting at 87 would leave half of the
    // letter, so 86 remain.
    auto b = Compile(Doc("<Clip><text id=\"" + id + "\" tx=\"" + text + "\" tx_fl=\"" + big + "\"/>" + "<image i_id=\"" +
                         std::string(86, 'x') + "\xC3\xA9\"/></Clip>"));
    ASSERT_EQ(b.size(), 24u + 576 + 372 + 4);
    EXPECT_EQ(Text(b, 24 + 8), std::string(87, 'n'));
    EXPECT_EQ(Text(b, 24 + 512), std::string(54, 'a'));
    EXPECT_EQ(Text(b, 24 + 576 + 276), std::string(86, 'x'));  // never half a sequence
    EXPECT_TRUE(CClipBlobView::Check(b.data(), b.size()));
    // The log gives the full name as it stood before the cut.
    EXPECT_TRUE(log.contains("[anim][3]: ClipsXmlParser - '" + id + "' is too long for its field, cut"));
    EXPECT_TRUE(log.contains("[anim][3]: ClipsXmlParser - value of 'tx_fl' is 1024 characters or longer, cut"));
}

TEST_F(ClipsXmlParserTest, ItemLimitsShowTheirMessageAndFail) {
    // Builds a clip with one record that holds n copies of the same item.
    auto many = [](const std::string& open, const std::string& item, int n, const std::string& close) {
        std::string body = "<Clip>" + open;
        for (int i = 0; i < n; ++i) body += item;
        return Doc(body + close + "</Clip>");
    };
    auto b = Compile(many("<image>", "<kp t=\"1\"/>", 255, "</image>"));
    ASSERT_EQ(b.size(), 24u + 372 + 255 * 72 + 4);
    // The count is stored in one byte, so 255 is the largest number of items it can express and
    // the 256th must be refused.
    EXPECT_EQ(b[24 + 271], 255);

    struct Case {
        std::string xml;
        const char* message;
    };
    const Case cases[] = {
        {many("<image>", "<kp/>", 256, "</image>"), "ClipsXmlParser - clip can't have more than 255 keypoints, aborting"},
        {many("<image>", "<sd/>", 256, "</image>"),
         "ClipsXmlParser - clip can't have more than 255 soundpoints, aborting"},
        {many("<image>", "<kpid/>", 256, "</image>"),
         "ClipsXmlParser - clip can't have more than 255 soundpoints, aborting"},
        {many("<path>", "<p/>", 256, "</path>"), "ClipsXmlParser - path can't have more than 255 points, aborting"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_TRUE(Refused(c.xml)) << c.message;
        EXPECT_TRUE(log.contains(std::string("caption: Message\nmessage: ") + c.message)) << log.text();
    }
}

TEST_F(ClipsXmlParserTest, RefusesDocumentsWithoutAWholeClipOrTooBig) {
    EXPECT_TRUE(Refused("<Clip/>"));                         // no declaration
    EXPECT_TRUE(Refused(""));                                // nothing
    // Element names are case-sensitive: lower-case "clip" is the nested record, not the document's
    // clip.
    EXPECT_TRUE(Refused(Doc("<clip/>")));                    // no "Clip" element
    EXPECT_TRUE(Refused(Doc("<Clip><image id=\"a\">")));     // cut short
    // The first clip is whole, yet the unfinished second one makes the whole document fail.
    EXPECT_TRUE(Refused(Doc("<Clip><image id=\"a\"/></Clip><Clip>")));  // a second clip left open

    // 2,900 image records of 372 bytes pass the 1 MB scratch buffer; 2,800 fit.
    auto images = [](int n) {
        std::string body = "<Clip>";
        for (int i = 0; i < n; ++i) body += "<image/>";
        return Doc(body + "</Clip>");
    };
    // 2800 x 372 + 28 is 1,041,628 bytes, just below the limit of 1,048,576; 2900 records alone
    // would need 1,078,800.
    EXPECT_EQ(Compile(images(2800)).size(), 24u + 2800 * 372 + 4);
    LogCapture log;
    EXPECT_TRUE(Refused(images(2900)));
    EXPECT_TRUE(log.contains("[anim][3]: ClipsXmlParser - clip does not fit in 1048576 bytes, not compiled"));
}
