// Text clip objects: renderer flags, boxes that grow to fit their text with the quad and
// the key points, ResetQuad, the background drawn without a font, zero sizes, and text
// objects built by a clip.
#include "anim_test_kit.h"
#include "render_test_kit.h"

#include "engine/graphics/font.h"
#include "engine/misc/anim/textobject.h"

#include <cmath>

using namespace anim_test;
using namespace mwk::misc;
using namespace mwk::misc::anim;
using mwk::graphics::CFont;

namespace {

// Writes the low byte first, whatever the byte order of the machine. The vector must already reach
// at + bytes, as nothing is appended.
void Put(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A compiled font geometry: line feed, blank and 'a', each 10 wide; lines 12 high, gap 2.
std::vector<unsigned char> Geometry() {
    const std::uint16_t codes[3] = {10, ' ', 'a'};
    // 48 bytes ahead of the glyph records, three records of 36 and 4 bytes at the end make 160.
    // Whatever is not written below stays 0.
    std::vector<unsigned char> b(48 + 36 * 3 + 4, 0);
    std::memcpy(b.data(), "FNT\x02", 4);
    Put(b, 4, static_cast<std::uint32_t>(b.size()), 4);
    const int header[9] = {12, 10, 2, 0, 3, 0, 0, 0, 0};
    // Nine values of 4 bytes fill offsets 8 to 43, and the glyph count follows at 44.
    for (int i = 0; i < 9; ++i) Put(b, 8 + 4 * i, static_cast<std::uint32_t>(header[i]), 4);
    Put(b, 44, 3, 4);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t p = 48 + 36 * i;
        Put(b, p, codes[i], 2);
        // The line feed gets a width of 0, the blank and 'a' get 10. Only 'a' also gets the two
        // sizes below, so the blank takes up room but has nothing to show.
        b[p + 2] = codes[i] == 10 ? 0 : 10;
        if (codes[i] == 'a') Put(b, p + 8, 8, 2), Put(b, p + 10, 10, 2);
    }
    return b;
}

// Holds a font made from the bytes above. bytes is declared before font and so destroyed after it,
// which keeps the pointer given to SetGeometry valid for as long as the font exists.
class TextObjectTest : public ClipFixture {
protected:
    void SetUp() override {
        ClipFixture::SetUp();
        bytes = Geometry();
        // Checks the handmade layout first, so a mistake in Geometry fails here and not as an odd
        // measurement in some test.
        ASSERT_TRUE(mwk::graphics::CFontGeometryView::Check(bytes.data(), bytes.size()));
        font.SetGeometry(bytes.data(), false);
        font.m_Scale = CPoint2f(1, 1);
        font.m_Id = "plain";
    }
    // A text object with the test font built from a "text" record.
    std::unique_ptr<CTextObject> Make(const Blob& blob, bool withFont = true) {
        auto o = std::make_unique<CTextObject>();
        // The font has to be set before the record is read: the box grows during loading, and
        // without a font there is nothing to measure the text with.
        if (withFont) o->SetFont(&font);
        o->InitFromRecord(blob.Record(0), nullptr);
        return o;
    }
    // Compares corners relative to the object's position, in the order top-left, top-right,
    // bottom-right, bottom-left.
    static void ExpectQuad(const CClipObject& o, float left, float top, float right, float bottom) {
        CPoint2f q[4];
        o.GetQuad(q);
        EXPECT_NEAR(q[0].X, left, 1e-3f);
        EXPECT_NEAR(q[0].Y, top, 1e-3f);
        EXPECT_NEAR(q[2].X, right, 1e-3f);
        EXPECT_NEAR(q[2].Y, bottom, 1e-3f);
        EXPECT_NEAR(q[1].X, right, 1e-3f);
        EXPECT_NEAR(q[3].Y, bottom, 1e-3f);
    }
    std::vector<unsigned char> bytes;
    CFont font;
};

// The quad spans 0 to 100 by 0 to 30 in the world, the same as the bounds. The second key point
// below is a smaller box, 40 x 20, with its top-left corner at the origin as well.
constexpr const char* kBox = "p=\"50 15\" py=\"-50 -15 50 -15 50 15 -50 15\" bnd=\"0 0 100 30\"";
constexpr const char* kKeys =
    "<kp t=\"0\" p=\"50 15\" py=\"-50 -15 50 -15 50 15 -50 15\"/>"
    "<kp t=\"1000\" p=\"20 10\" py=\"-20 -10 20 -10 20 10 -20 10\"/>";

}  // namespace

TEST_F(TextObjectTest, RendererFlagsComeFromTheAlignmentBitsAndWrap) {
    CTextObject o;
    EXPECT_EQ(o.GetTextFlags(), 0x1492);
    // The default 0x1492 contains 0x1000, which gives 0x8, and 0x12, which gives 0x240, together
    // 0x248. The bits of 0x7C0 add nothing here; they choose the edge from which a box grows.
    EXPECT_EQ(o.GetRendererFlags(), 0x248u);
    for (auto [flags, renderer] : {std::pair{0x12, 0x240u}, std::pair{0x1000, 0x8u}, std::pair{0x7C0, 0u}}) {
        o.SetTextFlags(flags);
        EXPECT_EQ(o.GetRendererFlags(), renderer) << flags;
    }
}

TEST_F(TextObjectTest, ALongLineWidensTheBoxTheQuadAndEveryKeyPointFromItsAnchor) {
    // 14 characters of 10: a line of 140 in a box of 100.
    Blob left(std::string("<text vis=\"true\" tx=\"aaaaaaaaaaaaaa\" tx_fl=\"") + std::to_string(0x40 | 0x200) + "\" " +
              kBox + ">" + kKeys + "</text>");
    auto o = Make(left);
    EXPECT_EQ(o->GetBounds().x, 0.0f);
    EXPECT_EQ(o->GetBounds().width, 140.0f);
    EXPECT_EQ(o->GetBounds().height, 30.0f);
    // Left edge fixed at world 0: the quad reaches 140, the position keeps its place.
    ExpectQuad(*o, -70, -15, 70, 15);
    EXPECT_NEAR(o->GetPosition().X, 70, 1e-3f);
    const CKeyValues k0 = o->GetKeyPoint(0), k1 = o->GetKeyPoint(1);
    // Position plus corner offset is the world edge. Both have to change together, or the left
    // edge would wander when the quad gets wider.
    EXPECT_NEAR(k0.p.X + k0.py[0].X, 0, 1e-3f);
    EXPECT_NEAR(k0.p.X + k0.py[2].X, 140, 1e-3f);
    EXPECT_NEAR(k1.p.X + k1.py[0].X, 0, 1e-3f);  // 40 wide from 0 becomes 56 from 0
    EXPECT_NEAR(k1.py[2].X - k1.py[0].X, 56, 1e-3f);
    // Each axis has its own factor, and the height did not grow, so this key point is still 20
    // high.
    EXPECT_NEAR(k1.py[2].Y - k1.py[0].Y, 20, 1e-3f);

    // The blob itself is untouched: another object of the same record reads it as written.
    CTextObject plain;
    plain.InitFromRecord(left.Record(0), nullptr);
    EXPECT_EQ(plain.GetKeyPoint(1).py[2], CPoint2f(20, 10));
    EXPECT_EQ(plain.GetBounds().width, 100.0f);  // no font: the bounds stay

    Blob centred(std::string("<text vis=\"true\" tx=\"aaaaaaaaaaaaaa\" tx_fl=\"") + std::to_string(0x80 | 0x200) +
                 "\" " + kBox + ">" + kKeys + "</text>");
    o = Make(centred);
    // 0x80 grows the box evenly to both sides: the quad is as wide as in the left-aligned case but
    // the position stays, giving -20 to 120 in the world.
    ExpectQuad(*o, -70, -15, 70, 15);
    EXPECT_NEAR(o->GetPosition().X, 50, 1e-3f);  // 20 more on each side
}

TEST_F(TextObjectTest, WrappedTextOnlyGrowsTallerAndNeverShrinks) {
    Blob wrap(std::string("<text vis=\"true\" tx=\"aaaaaaaaa aaaaaaaaa aaaaaaaaa\" tx_fl=\"") +
              std::to_string(0x1000 | 0x40 | 0x200) + "\" " + kBox + "/>");
    // Each word is 90 wide and two with a blank would take 190, so the text breaks at every blank.
    // The quad's height grows by 40 / 30, from 30 to 40.
    auto o = Make(wrap);
    EXPECT_EQ(o->GetBounds().width, 100.0f);
    EXPECT_EQ(o->GetBounds().height, 40.0f);  // three lines: 14 + 14 + 12
    ExpectQuad(*o, -50, -20, 50, 20);
    EXPECT_NEAR(o->GetPosition().Y, 20, 1e-3f);  // the top stays at 0
    // Shorter or empty text fits the box that is already there, so the grown size stays.
    o->SetText("a");
    EXPECT_EQ(o->GetBounds().height, 40.0f);
    EXPECT_EQ(o->GetBounds().width, 100.0f);
    o->SetText("");
    EXPECT_EQ(o->GetBounds().height, 40.0f);
}

TEST_F(TextObjectTest, ResetQuadDoublesAboutTheCentre) {
    Blob blob("<text vis=\"true\" p=\"10 10\" py=\"-25 -10 25 -10 25 10 -25 10\"/>");
    CTextObject o;
    o.InitFromRecord(blob.Record(0), nullptr);
    // 0x80 and 0x400 anchor the box at its centre on both axes, so the position must not move when
    // the quad changes.
    o.SetTextFlags(0x80 | 0x400);
    o.SetBounds({0, 0, 100, 40}, false);
    // The quad is 50 x 20 and the bounds are 100 x 40, so taking over their size doubles it on
    // both axes.
    o.ResetQuad();
    ExpectQuad(o, -50, -20, 50, 20);
    EXPECT_EQ(o.GetPosition(), CPoint2f(10, 10));
}

TEST_F(TextObjectTest, ZeroSizedBoundsAndQuadsStayFinite) {
    Blob blob("<text vis=\"true\" tx=\"aaa\" tx_fl=\"192\" bk=\"green\"/>");
    auto o = Make(blob);
    // Sizes of 0 make any new-to-old ratio a division by zero, and an infinite or undefined corner
    // would then spread to the position and the drawing.
    o->SetBounds({0, 0, 0, 0}, true);
    o->ResetQuad();
    CPoint2f q[4];
    o->GetQuad(q);
    for (const CPoint2f& c : q) EXPECT_TRUE(std::isfinite(c.X) && std::isfinite(c.Y));
    EXPECT_TRUE(std::isfinite(o->GetPosition().X));
    ASSERT_TRUE(Begin());
    o->Render(*r);
    // The pixel keeps the black of the empty frame: the green background must not spill over the
    // screen from a box without a size.
    EXPECT_EQ(Rgb(Frame().at(1, 1)), 0u);
}

TEST_F(TextObjectTest, WithoutAFontOnlyTheBackgroundIsDrawn) {
    Blob blob("<text vis=\"true\" tx=\"aaa\" bk=\"green\" ins=\"0 0 0 0\" bnd=\"0 0 20 20\" p=\"32 24\" "
              "py=\"-10 -10 10 -10 10 10 -10 10\"/>");
    CTextObject o;
    o.InitFromRecord(blob.Record(0), nullptr);
    EXPECT_EQ(o.GetFont(), nullptr);
    EXPECT_EQ(o.GetBounds().width, 20.0f);
    ASSERT_NE(o.GetBackground(), nullptr);
    EXPECT_EQ(o.GetDisplayedText(), L"aaa");
    ASSERT_TRUE(Begin());
    o.Render(*r);
    const compat::d3d9::testing::Image img = Frame();
    // The box covers 22 to 42 across and 14 to 34 down. The first two probes lie just within
    // opposite corners, the other two just past the right and bottom edges.
    EXPECT_EQ(Rgb(img.at(24, 16)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(40, 32)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(44, 24)), 0u);
    EXPECT_EQ(Rgb(img.at(32, 36)), 0u);
}

TEST_F(TextObjectTest, ClipsBuildTextObjectsWithUtf8Text) {
    // The text is six bytes of UTF-8 for four characters, as the two accented ones take two bytes
    // each. The font name is unknown, which must not keep the object from being built.
    AddClip("label", "w=\"40\" h=\"40\"",
            "<text id=\"t\" vis=\"true\" tx=\"gr\xC3\xBC\xC3\x9F\" bnd=\"0 0 10 10\" ft=\"nowhere\"/>");
    CClip clip;
    ASSERT_TRUE(clip.Load(mwk_test::N("label"), true));
    // The cast succeeds only if the clip made a real text object for the tag, not a plain clip
    // object.
    auto* text = dynamic_cast<CTextObject*>(clip.FindObject("t"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetTypeName(), "text");
    EXPECT_EQ(text->GetDisplayedText(), L"gr\u00FC\u00DF");
    std::unique_ptr<CClipObject> copy(text->Clone());
    // The copy still holds the text in UTF-8, as it was in the record, not the wide form used for
    // display.
    EXPECT_EQ(static_cast<CTextObject&>(*copy).GetText(), "gr\xC3\xBC\xC3\x9F");
}
