// The text renderer: argument checks, line layout (alignment, wrapping, justification,
// kerning, scale), the three layout queries, and what RenderText draws, read back from
// the CPU device.
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/textrender.h"
#include "graphics_test_env.h"

#include <gtest/gtest.h>

#include <d3d9/hooks.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace mwk::graphics;
using mwk::misc::CColor;
using mwk::misc::CPoint2f;
using gfx_test::LogCapture;
namespace t9 = compat::d3d9::testing;

namespace {

// One glyph as the tests describe it: the advance and the top offset in pixels, then its rectangle
// in the 32 x 16 texture.
struct G {
    std::uint16_t code;
    int advance, top, x, y, w, h;
};

// Writes the low bytes of v, lowest first, as the geometry stores its numbers. A kerning of -3,
// cast to 16 bits, is 0xFFFD and goes in as FD FF. The buffer must already be large enough, since
// the index is not checked.
void put(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// Copies the bits through memcpy, because reading a float through an integer pointer is undefined
// behaviour in C++.
void putF(std::vector<unsigned char>& b, std::size_t at, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put(b, at, bits, 4);
}

// A compiled geometry: glyphs in code order, one kerning pair (A, V) = -3 on V.
// Pixel height 12, baseline 9 (descent 3), line gap 2, no padding; a 32 x 16 texture.
std::vector<unsigned char> geometry(const std::vector<G>& glyphs) {
    // The layout is a header of 48 bytes, 36 bytes for each glyph and 4 for the one kerning pair.
    // The 12 glyphs of the fixture give 48 + 432 + 4 = 484 bytes, and that total is also stored at
    // offset 4.
    std::vector<unsigned char> b(48 + 36 * glyphs.size() + 4, 0);
    std::memcpy(b.data(), "FNT\x02", 4);
    put(b, 4, static_cast<std::uint32_t>(b.size()), 4);
    // Nine values of four bytes fill offsets 8 to 43, so the glyph count at 44 closes the header.
    const int header[9] = {12, 10, 2, 0, 3, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) put(b, 8 + 4 * i, static_cast<std::uint32_t>(header[i]), 4);
    put(b, 44, static_cast<std::uint32_t>(glyphs.size()), 4);
    const std::size_t pairAt = 48 + 36 * glyphs.size();
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const G& g = glyphs[i];
        std::size_t p = 48 + 36 * i;
        put(b, p, g.code, 2);
        b[p + 2] = static_cast<unsigned char>(g.advance);
        b[p + 3] = static_cast<unsigned char>(g.top);
        put(b, p + 4, static_cast<std::uint16_t>(g.x), 2);
        put(b, p + 6, static_cast<std::uint16_t>(g.y), 2);
        put(b, p + 8, static_cast<std::uint16_t>(g.w), 2);
        put(b, p + 10, static_cast<std::uint16_t>(g.h), 2);
        // Texture coordinates are fractions of the 32 x 16 texture. A glyph of 8 x 10 at the
        // origin runs from 0 to 0.25 across and from 0 to 0.625 down.
        putF(b, p + 12, g.x / 32.0f);
        putF(b, p + 16, g.y / 16.0f);
        putF(b, p + 20, (g.x + g.w) / 32.0f);
        putF(b, p + 24, (g.y + g.h) / 16.0f);
        // Only V refers to the kerning pair, by a count of 1 and an offset from the start of the
        // buffer. In the other glyphs both fields stay zero from the initial fill.
        if (g.code == 'V') {
            put(b, p + 28, 1, 4);
            put(b, p + 32, static_cast<std::uint32_t>(pairAt), 4);
        }
    }
    // The pair is stored with the second character and names the first, so it takes effect when V
    // follows A.
    put(b, pairAt, 'A', 2);
    put(b, pairAt + 2, static_cast<std::uint16_t>(-3), 2);
    return b;
}

// Gives the layout tests a font with simple numbers: each letter and the blank advance by 10, a
// line is 12 high, and the next one starts 14 lower. The expected rectangles below are sums of
// these.
class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The codes must stay in rising order: 10, 32, then the capitals and the small letters.
        // The newline is a glyph without width, and the blank has an advance but no picture.
        std::vector<G> glyphs = {{10, 0, 0, 0, 0, 0, 0}, {' ', 10, 0, 0, 0, 0, 0}};
        for (std::uint16_t c : {u'A', u'V', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h'})
            glyphs.push_back({c, 10, 2, 0, 0, 8, 10});
        bytes = geometry(glyphs);
        ASSERT_TRUE(CFontGeometryView::Check(bytes.data(), bytes.size()));
        font.SetGeometry(bytes.data(), false);
        font.m_Scale = CPoint2f(1, 1);
    }
    // The rectangle is x, y, width and height. A refused query returns an empty vector, which can
    // never equal the four expected numbers, so a failure shows up in the comparison.
    std::vector<std::int32_t> charRect(const wchar_t* text, std::uint32_t flags, std::int32_t index,
                                       std::vector<std::int32_t> rect = {10, 20, 100, 100}) {
        std::int32_t out[4] = {-1, -1, -1, -1};
        if (!tr.GetCharRect(&font, text, rect.data(), flags, 0, index, out)) return {};
        return {out[0], out[1], out[2], out[3]};
    }
    // Declared before the font, so it is destroyed after it and the font never outlives the
    // geometry bytes.
    std::vector<unsigned char> bytes;
    CFont font;
    CTextRender tr;
};

using R = std::vector<std::int32_t>;

}  // namespace

TEST(TextRenderValidate, FlagRulesAndTheirLogLines) {
    // An input of 0 gets the defaults left (0x20) and top (0x100), together 0x120. With 0x1 set,
    // the wrap, right and bottom flags of the third case are not refused but replaced by 0x2, left
    // and top. Refused are two alignments of the same direction, and wrapping together with 0x2 or
    // 0x4.
    struct Case {
        std::uint32_t in;
        bool ok;
        std::uint32_t out;
        const char* line;
    } cases[] = {
        {0, true, 0x120, nullptr},
        {0x200, true, 0x4220, nullptr},                     // centring implies the trim
        {0x1 | 0x8 | 0x80 | 0x400, true, 0x1 | 0x2 | 0x20 | 0x100, nullptr},
        {0x20 | 0x40, false, 0, "[graphics][2]: Invalid horizontal text alignment"},
        {0x800 | 0x80, false, 0, "[graphics][2]: Invalid horizontal text alignment"},
        {0x100 | 0x400, false, 0, "[graphics][2]: Invalid vertical text alignment"},
        {0x8 | 0x2, false, 0, "[graphics][2]: Invalid text wrapping flags"},
        {0x8 | 0x4, false, 0, "[graphics][2]: Invalid text wrapping flags"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::uint32_t flags = c.in;
        // The length starts at 0 and is filled in by the call, which measures the text itself.
        std::int32_t length = 0;
        EXPECT_EQ(CTextRender::ValidateArguments(L"abc", flags, length), c.ok) << std::hex << c.in;
        if (c.ok) {
            EXPECT_EQ(flags, c.out) << std::hex << c.in;
            EXPECT_EQ(length, 3);
        } else {
            EXPECT_TRUE(log.contains(c.line)) << c.line;
        }
    }
    LogCapture log;
    std::uint32_t flags = 0;
    std::int32_t length = 0;
    EXPECT_FALSE(CTextRender::ValidateArguments(nullptr, flags, length));
    EXPECT_TRUE(log.contains("[graphics][3]: CTextRender::RenderText - invalid string pointer"));
}

TEST_F(TextLayoutTest, CharacterRectanglesOfAlignedLines) {
    // "ab" is 20 wide in a rectangle of 100, so centring starts it at (100 - 20) / 2 = 40 and
    // right alignment at 80. Its second character, index 1, then lies at 90.
    EXPECT_EQ(charRect(L"ab", 0, 0), (R{10, 20, 10, 12}));
    EXPECT_EQ(charRect(L"ab", 0, 1), (R{20, 20, 10, 12}));
    EXPECT_EQ(charRect(L"ab", 0x40, 0), (R{10 + 40, 20, 10, 12}));
    EXPECT_EQ(charRect(L"ab", 0x80, 1), (R{10 + 90, 20, 10, 12}));
    // The newline counts as index 2, so c is index 3. It starts the second line, 12 + 2 = 14
    // lower.
    EXPECT_EQ(charRect(L"ab\ncd", 0, 3), (R{10, 20 + 14, 10, 12}));
    // Bottom: one line of 14; centred: the trim (baseline 9) shortens the block and the
    // first line's height is the descent.
    EXPECT_EQ(charRect(L"ab", 0x400, 0), (R{10, 20 + 86, 10, 12}));
    // The trimmed block is 14 - 9 = 5 high, and (100 - 5) / 2 is 47 in whole numbers.
    EXPECT_EQ(charRect(L"ab", 0x200, 0), (R{10, 20 + 47, 10, 3}));
    EXPECT_EQ(charRect(L"ab", 0x100 | 0x4000, 0), (R{10, 20, 10, 3}));
    // A lone newline counts two lines for the vertical start.
    EXPECT_EQ(charRect(L"\n", 0x400, 0), (R{10, 20 + 72, 0, 12}));
    // Kerning moves V left by 3 after A.
    EXPECT_EQ(charRect(L"AV", 0, 1), (R{10 + 7, 20, 10, 12}));
    // Characters the font lacks take no room.
    EXPECT_EQ(charRect(L"a\x263a" L"b", 0, 2), (R{20, 20, 10, 12}));

    // An index past the last character is refused. The empty text is the exception: index 0
    // succeeds and gives the corner of the rectangle with no size, so that a caller still gets a
    // position.
    std::int32_t rect[4] = {10, 20, 100, 100}, out[4];
    EXPECT_FALSE(tr.GetCharRect(&font, L"ab", rect, 0, 0, 2, out));
    EXPECT_TRUE(tr.GetCharRect(&font, L"", rect, 0, 0, 0, out));
    EXPECT_EQ((R{out[0], out[1], out[2], out[3]}), (R{10, 20, 0, 0}));
}

TEST_F(TextLayoutTest, WrappingAndJustification) {
    // The sixth character reaches 60: the line ends before the blank, which is consumed.
    EXPECT_EQ(charRect(L"aaaa bbbb", 0x8, 5, {0, 0, 60, 100}), (R{0, 14, 10, 12}));
    // A word longer than the rectangle ends after the character that reaches the width.
    EXPECT_EQ(charRect(L"abcdefgh", 0x8, 3, {0, 0, 35, 100}), (R{30, 0, 10, 12}));
    // d begins at 30 and ends at 40, the first end to reach 35, so it stays on the first line
    // although it sticks out. e begins the second line.
    EXPECT_EQ(charRect(L"abcdefgh", 0x8, 4, {0, 0, 35, 100}), (R{0, 14, 10, 12}));
    // Four words spread 30 spare pixels over three blanks; two words are not spread.
    EXPECT_EQ(charRect(L"a b c d", 0x800, 6, {0, 0, 100, 100}), (R{90, 0, 10, 12}));
    // The seven characters take 70 of 100, and the spare 30 gives each of the three blanks 10
    // more. c would follow at 40, while b, after one blank, moves from 20 to 30.
    EXPECT_EQ(charRect(L"a b c d", 0x800, 2, {0, 0, 100, 100}), (R{30, 0, 10, 12}));
    EXPECT_EQ(charRect(L"a b", 0x800, 2, {0, 0, 100, 100}), (R{20, 0, 10, 12}));

    std::int32_t rect[4] = {0, 0, 60, 100}, w = 0, h = 0;
    // The wrap flag is set and the rectangle is only 60 wide, but the longest line still measures
    // 9 x 10 = 90. The line gap counts between lines and not after the last, which gives 26 and
    // not 28.
    ASSERT_TRUE(tr.MeasureText(&font, L"aaaa bbbb\nab", rect, 0x8 | 0x40, 0, w, h));
    EXPECT_EQ(w, 90);       // measuring lays out unwrapped lines
    EXPECT_EQ(h, 14 + 12);  // two lines
}

TEST_F(TextLayoutTest, HitTests) {
    std::int32_t rect[4] = {0, 0, 100, 100}, index = 7;
    bool left = false, upper = false;
    // The point lies left of the text. Without the strict flag, the last argument before the
    // point, the nearest character is taken. y 3 is above the middle of the line at 6, so upper is
    // true.
    ASSERT_TRUE(tr.HitTest(&font, L"abc", rect, 0, 0, false, CPoint2f(-5, 3), index, left, upper));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(left);
    EXPECT_TRUE(upper);
    // Index 1 covers x 10 to 20 with its middle at 15. 18 is therefore in the right half and y 10
    // in the lower one.
    ASSERT_TRUE(tr.HitTest(&font, L"abc", rect, 0, 0, false, CPoint2f(18, 10), index, left, upper));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(left);
    EXPECT_FALSE(upper);
    // A strict miss is reported through the index: the call still returns true and sets -1, so the
    // return value alone does not tell a hit.
    ASSERT_TRUE(tr.HitTest(&font, L"abc", rect, 0, 0, true, CPoint2f(-5, 3), index, left, upper));
    EXPECT_EQ(index, -1);
    ASSERT_TRUE(tr.HitTest(&font, L"abc", rect, 0, 0, false, CPoint2f(200, 3), index, left, upper));
    EXPECT_EQ(index, 2);  // the nearest on the line
    // The second line covers y 14 to 26 and begins at index 4, because the newline takes index 3.
    ASSERT_TRUE(tr.HitTest(&font, L"abc\nab", rect, 0, 0, true, CPoint2f(5, 20), index, left, upper));
    EXPECT_EQ(index, 4);
}

TEST_F(TextLayoutTest, ScaledFontsLayOutInFontSpace) {
    // The scale applies to the text but not to the corner of the rectangle: the second character
    // starts at 10 + 10 * 2 and measures 20 x 24.
    font.m_Scale = CPoint2f(2, 2);
    EXPECT_EQ(charRect(L"ab", 0, 1, {10, 20, 100, 100}), (R{10 + 20, 20, 20, 24}));
    std::int32_t rect[4] = {10, 20, 100, 100}, w = 0, h = 0;
    ASSERT_TRUE(tr.MeasureText(&font, L"ab", rect, 0, 0, w, h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 24);
    std::int32_t index = -1;
    bool left = false, upper = false;
    // The offset (25, 5) is divided by the scale to (12.5, 2.5). That falls in the second
    // character, which runs from 10 to 20, and left of its middle at 15.
    ASSERT_TRUE(tr.HitTest(&font, L"ab", rect, 0, 0, true, CPoint2f(10 + 25, 25), index, left, upper));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(left);
}

namespace {

// Stands in for the window owner. The handle is an arbitrary non-null number with no window behind
// it, every size is 64 x 48, and a change of screen mode is accepted without doing anything.
class StubApplication : public IRendererApplication {
public:
    HWND GetWindowHandle() override { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5151)); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = W;
        h = H;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return W; }
    std::uint32_t GetStoredHeight() override { return H; }
    std::uint32_t W = 64, H = 48;
};

class TextDrawTest : public TextLayoutTest {
protected:
    // The order matters: the hooks and the remembered texture limit are cleared first, and the
    // client size and the application must be in place before SetScreenMode asks for them.
    void SetUp() override {
        TextLayoutTest::SetUp();
        t9::ResetHooks();
        CSurface::ResetMaxTextureSizeCache();
        compat::d3d9::SetClientSizeProvider([](HWND, UINT* w, UINT* h) {
            *w = 64;
            *h = 48;
            return true;
        });
        r = std::make_unique<CRenderer>();
        r->SetApplication(&app);
        r->SetSourceSize(64, 48);
        ASSERT_TRUE(r->SetScreenMode(true, true, 64, 48));
        // The glyphs' texture: an opaque white block of 8 x 10 at the top left.
        std::vector<std::uint32_t> px(32 * 16, 0);
        // The block matches the 8 x 10 rectangle that all letters of the geometry share, so each
        // letter draws as a solid box whose edges can be checked by pixel.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 8; ++x) px[y * 32 + x] = 0xFFFFFFFFu;
        surface = std::make_unique<CSurface>(32, 16, 0, 1);
        surface->SetPixelData(true, px.data(), px.size() * 4);
        texture = std::make_unique<CTexture>(surface.get());
        font.m_Texture = texture.get();
        font.m_Color = CColor(255, 255, 255, 255);
    }
    // A test that stops at a failed assertion may leave a frame open, so it is ended first. Then
    // the device objects go while the renderer still exists, and the texture goes before the
    // surface it was made from.
    void TearDown() override {
        if (r->GetBackend()->IsInFrame()) r->GetBackend()->Present();
        r->ReleaseDeviceResources(false);
        texture.reset();
        surface.reset();
        r.reset();
        compat::d3d9::SetClientSizeProvider(nullptr);
        t9::ResetHooks();
    }
    // Present ends the frame, and only then is there an image to read. Drawing again needs a new
    // BeginFrame.
    t9::Image Frame() {
        r->GetBackend()->Present();
        return t9::LastPresented(CD3D9Device::Instance()->GetDevice());
    }
    StubApplication app;
    std::unique_ptr<CRenderer> r;
    std::unique_ptr<CSurface> surface;
    std::unique_ptr<CTexture> texture;
};

// Drops the alpha byte, since the checks are about the colour seen and not about the alpha left in
// the back buffer.
std::uint32_t Rgb(std::uint32_t argb) { return argb & 0x00FFFFFFu; }

}  // namespace

TEST_F(TextDrawTest, GlyphsLandWhereTheGeometrySaysOverBackgrounds) {
    ASSERT_TRUE(r->BeginFrame());
    const CColor red(255, 0, 0, 255), blue(0, 0, 255, 255), green(0, 255, 0, 255);
    std::int32_t rect[4] = {5, 6, 50, 40};
    // "ab" with a blue line background, "b" selected on green, underlined.
    ASSERT_TRUE(tr.RenderText(r.get(), r->GetStateStack(), &font, L"ab", rect, 0x1000, 0, &red, &blue, &red, &green,
                              1, 1));
    t9::Image img = Frame();
    // Glyph a: x 5..13, y 6 + 2 .. 6 + 12, drawn in red over the background.
    EXPECT_EQ(Rgb(img.at(5, 8)), 0xFF0000u);
    // The last pixel of the glyph: 5 + 8 - 1 = 12 across and 8 + 10 - 1 = 17 down.
    EXPECT_EQ(Rgb(img.at(12, 17)), 0xFF0000u);
    // The background fills the rest of the line box (y 6..18) of the first glyph cell.
    EXPECT_EQ(Rgb(img.at(5, 6)), 0x0000FFu);
    // The advance of 10 is wider than the glyph's 8 pixels, so x 13 and 14 show the background
    // between the letters.
    EXPECT_EQ(Rgb(img.at(13, 10)), 0x0000FFu);
    // The selection of "b" (x 15..25) lies over the line background, under the glyph.
    EXPECT_EQ(Rgb(img.at(16, 7)), 0x00FF00u);
    // Row 7 lies above the glyph's top at 8 and shows the selection; row 9 lies inside the glyph,
    // which is drawn over it.
    EXPECT_EQ(Rgb(img.at(16, 9)), 0xFF0000u);
    // The underline: y = 6 + 12 + 0 + 4, from x 5 to 25.
    EXPECT_TRUE(Rgb(img.at(10, 22)) == 0xFF0000u || Rgb(img.at(10, 21)) == 0xFF0000u);
    // Row 19 lies between the end of the line box at 18 and the underline. The next check is
    // inside the rectangle but right of the text, which ends at x 25, so the background does not
    // fill the whole rectangle.
    EXPECT_EQ(Rgb(img.at(10, 19)), 0u);
    EXPECT_EQ(Rgb(img.at(40, 10)), 0u);
}

TEST_F(TextDrawTest, MissingColoursDrawWhiteWithoutBackgrounds) {
    ASSERT_TRUE(r->BeginFrame());
    std::int32_t rect[4] = {0, 0, 64, 48};
    font.m_Scale = CPoint2f(2, 2);
    ASSERT_TRUE(tr.RenderText(r.get(), r->GetStateStack(), &font, L"a", rect, 0, 0, nullptr, nullptr, nullptr,
                              nullptr, -1, -1));
    t9::Image img = Frame();
    // Scaled by two: the glyph covers x 0..16, y 4..24.
    EXPECT_EQ(Rgb(img.at(1, 5)), 0xFFFFFFu);
    // The glyph starts 2 below the line top and is 8 x 10; doubled, that is a top of 4 and a size
    // of 16 x 20. The two black points lie just above it and just right of it.
    EXPECT_EQ(Rgb(img.at(13, 21)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img.at(1, 2)), 0u);
    EXPECT_EQ(Rgb(img.at(17, 10)), 0u);
    // Left and right together are refused here as in ValidateArguments, so the call returns false
    // although no frame is open.
    std::uint32_t bad = 0x20 | 0x80;
    EXPECT_FALSE(tr.RenderText(r.get(), r->GetStateStack(), &font, L"a", rect, bad, 0, nullptr, nullptr, nullptr,
                               nullptr, -1, -1));
}

TEST_F(TextDrawTest, TheRendererPlacesTextInItsAlignedBox) {
    const CColor red(255, 0, 0, 255), blue(0, 0, 255, 255);
    // DrawTextAt is expected to lay the text out in a box of 1000 x 1000 around the point (20,
    // 10). For centring the box starts 500 before the point, so its middle falls on it; for right
    // and bottom it ends there.
    struct Case {
        std::int32_t hAlign, vAlign;
        std::int32_t box[4];
        std::uint32_t flags;
    } cases[] = {
        {2, 2, {20, 10, 1000, 1000}, 0},             // left, top
        {0, 0, {20 - 500, 10 - 500, 1000, 1000}, 64 + 512},    // centred both ways
        {1, 1, {20 - 1000, 10 - 1000, 1000, 1000}, 128 + 1024},  // right, bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hAlign);
        ASSERT_TRUE(r->BeginFrame());
        ASSERT_TRUE(tr.RenderText(r.get(), r->GetStateStack(), &font, L"ab", c.box, c.flags, 0, &red, &blue, nullptr,
                                  nullptr, -1, -1));
        // Each image needs its own frame. The first is drawn by the text renderer with the box
        // spelled out, the second through DrawTextAt, and both must agree in every pixel.
        const t9::Image expected = Frame();
        ASSERT_TRUE(r->BeginFrame());
        r->DrawTextAt(&font, L"ab", 20, 10, c.hAlign, c.vAlign, &red, &blue);
        const t9::Image drawn = Frame();
        ASSERT_EQ(drawn.width, expected.width);
        // diff alone would also be 0 for two black images, so lit makes sure that some text was
        // drawn. In the right and bottom case the text starts above the screen, but its lower part
        // remains visible.
        std::size_t lit = 0, diff = 0;
        for (UINT y = 0; y < 48; ++y)
            for (UINT x = 0; x < 64; ++x) {
                lit += Rgb(drawn.at(x, y)) != 0;
                diff += drawn.at(x, y) != expected.at(x, y);
            }
        EXPECT_GT(lit, 0u);
        EXPECT_EQ(diff, 0u);
    }
    // DrawText hands everything on unchanged; nothing is drawn without a font or text.
    std::int32_t rect[4] = {5, 6, 50, 40};
    ASSERT_TRUE(r->BeginFrame());
    EXPECT_TRUE(r->DrawText(&font, std::wstring(L"ab"), rect, 0, 0, &red, nullptr, nullptr, nullptr, -1, -1));
    r->DrawTextAt(nullptr, L"ab", 20, 10, 2, 2, &red, &blue);
    r->DrawTextAt(&font, L"", 20, 10, 2, 2, &red, &blue);
    const t9::Image img = Frame();
    EXPECT_EQ(Rgb(img.at(5, 8)), 0xFF0000u);
    EXPECT_EQ(Rgb(img.at(40, 30)), 0u);
}
