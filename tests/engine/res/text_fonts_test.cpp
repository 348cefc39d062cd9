// Fonts: font geometry XML compiled into the compiled form, the checks of compiled
// geometry, the font descriptor's keys, and the fonts factory with reference fonts.
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/res/fonts.h"
#include "res_test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

using namespace mwk::res;
using namespace mwk::graphics;
using namespace mwk_test;

namespace {

// The XML declaration is part of the wrapper because the compiler returns null for a bare element
// without declaration and root, as FailuresOfCompiling checks.
std::string geoXml(const std::string& body) { return "<?xml version=\"1.0\"?>\n<Font_Geometry>" + body + "</Font_Geometry>\n"; }

// Owns one compiled geometry. The view reads the bytes through a plain pointer, so it must not
// outlive this object; glyph() returns a copy, which is why it can be called on a temporary.
struct Compiled {
    std::unique_ptr<unsigned char[]> bytes;
    CFontGeometryView view() const { return CFontGeometryView(bytes.get()); }
    CGlyph glyph(std::uint16_t code) const {
        CGlyph g;
        // An ASSERT macro cannot be used in a function that returns a value, so a missing code is
        // reported with its number and the glyph is still returned.
        EXPECT_TRUE(view().FindGlyph(code, g)) << code;
        return g;
    }
};

// Wraps the body, compiles it for a texture of w by h and runs Check over the result's own total
// size. With the default 100 x 50, a texture coordinate is x / 100 or y / 50. A failed compile
// comes back with null bytes, so that tests of failures can look at it.
Compiled compile(const std::string& body, std::uint32_t w = 100, std::uint32_t h = 50) {
    std::string doc = geoXml(body);
    Compiled c{std::unique_ptr<unsigned char[]>(
        CompileFontGeometrySized(N("f"), w, h, doc.data(), static_cast<std::uint32_t>(doc.size())))};
    if (c.bytes) {
        EXPECT_TRUE(CFontGeometryView::Check(c.bytes.get(), c.view().TotalSize()));
    }
    return c;
}

// Two images of 64 x 32 in memory, as the graphics factory would hand them out.
class FakeImages : public IFontImages {
public:
    // The null for other ids is what drives the missing texture tests.
    CTexture* GetImage(const CFixedString88& id) override {
        if (id.View() == "tex") return &a;
        if (id.View() == "tex2") return &b;
        return nullptr;
    }
    // The surfaces must be declared before the textures: members are initialized in order of
    // declaration, and the textures take the surfaces' addresses.
    CSurface sa{64, 32, 0, 1}, sb{64, 32, 0, 1};
    CTexture a{&sa}, b{&sb};
};

// Attribute order matters here: "PixHeight" stands before "Baseline", so the descent is taken from
// the finished pixel height. "V" gives no "TopOffset", which shows the value carried over from
// "A". Version 2 makes the rect height plain bottom minus top, 10 - 0 = 10.
const char* kTextFontsGeometry =
    "<Font Padding=\"1 2 3 4\" Space=\"5\" PixHeight=\"20\" Baseline=\"10\" SymbolGap=\"1\" LineGap=\"2\" Version=\"2\"/>"
    "<Char Code=\"A\" Rect=\"0 0 8 10\" Width=\"8\" TopOffset=\"1\"/>"
    "<Char Code=\"V\" Rect=\"8 0 16 10\" Width=\"7\"/>"
    "<Pair Chars=\"AV\" Value=\"-2\"/>";

}  // namespace

TEST(FontGeometryTest, CompiledLayoutAndMetrics) {
    Compiled c = compile(kTextFontsGeometry);
    ASSERT_TRUE(c.bytes);
    const unsigned char* p = c.bytes.get();
    EXPECT_EQ(std::memcmp(p, "FNT\x02", 4), 0);
    // A, V, space and line feed; one pair.
    EXPECT_EQ(c.view().GlyphCount(), 4u);
    // A header of 48 bytes, four glyph records of 36 and one kerning pair of 4 make 196 bytes.
    EXPECT_EQ(c.view().TotalSize(), 48u + 36u * 4u + 4u);
    CFontMetrics m = c.view().Metrics();
    EXPECT_EQ(m.padLeft, 1);
    EXPECT_EQ(m.padTop, 2);
    EXPECT_EQ(m.padRight, 3);
    EXPECT_EQ(m.padBottom, 4);
    EXPECT_EQ(m.pixelHeight, 14);  // 20 - (2 + 4)
    EXPECT_EQ(m.descent, 4);       // 14 - 10
    EXPECT_EQ(m.spaceWidth, 5);
    EXPECT_EQ(m.symbolGap, 1);
    EXPECT_EQ(m.lineGap, 2);
    EXPECT_EQ(c.view().GlyphAt(0).code, 0x0A);  // ascending codes
    CGlyph v = c.glyph('V');
    EXPECT_EQ(v.x, 8);
    EXPECT_EQ(v.width, 8);
    EXPECT_EQ(v.height, 10);
    // The texture is 100 x 50, so 8 / 100 = 0.08, 16 / 100 = 0.16 and, vertically, 10 / 50 = 0.2.
    EXPECT_FLOAT_EQ(v.tu0, 0.08f);
    EXPECT_FLOAT_EQ(v.tu1, 0.16f);
    EXPECT_FLOAT_EQ(v.tv1, 0.2f);
    EXPECT_EQ(v.topOffset, 1);  // kept from the "Char" before
    // A pair is stored with its right-hand glyph and looked up by the code on its left. "AV" is
    // therefore found on V with 'A', while asking A about 'V' gives 0.
    EXPECT_EQ(c.view().Kerning(v, 'A'), -2);
    EXPECT_EQ(c.view().Kerning(v, 'B'), 0);
    EXPECT_EQ(c.view().Kerning(c.glyph('A'), 'V'), 0);
    // The space glyph is not in the document; its advance is the "Space" value of the "Font"
    // element.
    EXPECT_EQ(c.glyph(' ').advance, 5);
}

TEST(FontGeometryTest, XmlRulesOfTheGeometryDocument) {
    // Rect heights below version 2 count one more.
    EXPECT_EQ(compile("<Char Code=\"a\" Rect=\"10 20 30 45\"/>").glyph('a').height, 26);
    Compiled v2 = compile("<Font Version=\"2\"/><Char Code=\"a\" Rect=\"10 20 30 45\"/>");
    // The same rectangle under version 2 gives 45 - 20 = 25; the width is 30 - 10 = 20.
    EXPECT_EQ(v2.glyph('a').height, 25);
    EXPECT_EQ(v2.glyph('a').width, 20);
    EXPECT_EQ(v2.glyph('a').y, 20);
    // Widths are truncated and stored in 8 bits.
    Compiled w = compile("<Char Code=\"a\" Width=\"7.9\"/><Char Code=\"b\" Width=\"300\"/>");
    EXPECT_EQ(w.glyph('a').advance, 7);
    // 300 does not fit in 8 bits, and 300 - 256 = 44 is what remains.
    EXPECT_EQ(w.glyph('b').advance, 44);
    // A "Char" without "Code" replaces the glyph before it; a space "Char" changes nothing.
    Compiled r = compile("<Font Space=\"3\"/><Char Code=\"a\" Width=\"4\"/><Char Width=\"9\"/><Char Code=\" \" Width=\"8\"/>");
    EXPECT_EQ(r.glyph('a').advance, 9);
    EXPECT_EQ(r.glyph(' ').advance, 3);
    // The three are 'a', the space and the line feed. Neither the "Char" without a code nor the
    // one for the space added a record.
    EXPECT_EQ(r.view().GlyphCount(), 3u);
    // A one-character "Chars" reserves nothing; the second "Value" of the same pair is ignored.
    Compiled k = compile("<Char Code=\"V\"/><Pair Chars=\"A\" Value=\"5\"/><Pair Chars=\"AV\" Value=\"-2\"/>"
                         "<Pair Chars=\"AV\" Value=\"-7\"/>");
    // Three glyphs (V, space, line feed) and room for two pairs: 48 + 108 + 8 = 164. The repeated
    // "AV" still reserves its 4 bytes although its value is not used.
    EXPECT_EQ(k.view().TotalSize(), 48u + 36u * 3u + 4u * 2u);
    EXPECT_EQ(k.view().Kerning(k.glyph('V'), 'A'), -2);
    // Names in any case and as leading parts; metrics in the order written.
    Compiled lower = compile("<font padding=\"4 4 4 4\" baseline=\"3\" pixh=\"30\"/><c code=\"\xd0\xb4\"/>");
    // "pixh" and "c" stand for "PixHeight" and "Char". The baseline is written before the pixel
    // height, so the descent is 0 - 3 = -3, and the height becomes 30 - (4 + 4) = 22 afterwards.
    EXPECT_EQ(lower.view().Metrics().padLeft, 4);
    EXPECT_EQ(lower.view().Metrics().descent, -3);  // from a pixel height of 0
    EXPECT_EQ(lower.view().Metrics().pixelHeight, 22);
    // The two UTF-8 bytes of the attribute are read as one character code.
    EXPECT_EQ(lower.glyph(0x0434).code, 0x0434);
    // A glyph without "Rect" has a zero rectangle.
    EXPECT_EQ(compile("<Char Code=\"q\"/>").glyph('q').tu1, 0.0f);
}

// The order of the two compiles is the point of this test. The second document's "Pair" has no
// "Chars", yet its value lands on A before V, the characters the first document named. State of
// the pair reader therefore lasts from one compile to the next.
TEST(FontGeometryTest, APairWhoseCharsCameWithTheDocumentBeforeIsWrittenInsideTheGeometry) {
    ASSERT_TRUE(compile("<Char Code=\"V\"/><Pair Chars=\"AV\" Value=\"1\"/>").bytes);
    Compiled next = compile("<Char Code=\"V\"/><Pair Value=\"-2\"/>");
    ASSERT_TRUE(next.bytes);
    EXPECT_EQ(next.view().Kerning(next.glyph('V'), 'A'), -2);
}

TEST(FontGeometryTest, FailuresOfCompiling) {
    LogCapture log;
    std::string doc = geoXml(kTextFontsGeometry);
    // A texture size of 0 x 0 counts as having no texture: the result is null and the message
    // names the font.
    EXPECT_EQ(CompileFontGeometrySized(N("nofont"), 0, 0, doc.data(), static_cast<std::uint32_t>(doc.size())), nullptr);
    EXPECT_TRUE(log.contains("[font][3]: Font 'nofont' has no texture"));
    std::string noDecl = "<Font Space=\"1\"/>";
    EXPECT_EQ(CompileFontGeometrySized(N("x"), 8, 8, noDecl.data(), static_cast<std::uint32_t>(noDecl.size())), nullptr);
    // A document cut short is refused rather than compiled with the glyphs read so far.
    EXPECT_EQ(compile("<Char Code=\"a\" Width=\"3\"/><Char Code=\"b").bytes, nullptr);
    // Elements other than the font's own are passed over.
    Compiled other = compile("<Char Code=\"a\" Width=\"3\"/><Other/>");
    EXPECT_EQ(other.glyph('a').advance, 3);
}

// Starts from a geometry that passes Check and spoils one thing at a time, so a refusal can be put
// down to that change.
TEST(FontGeometryTest, DamagedCompiledGeometryIsRefused) {
    Compiled c = compile(kTextFontsGeometry);
    const std::uint32_t total = c.view().TotalSize();
    std::vector<unsigned char> good(c.bytes.get(), c.bytes.get() + total);
    EXPECT_TRUE(CFontGeometryView::Check(good.data(), good.size()));
    // Tries each shorter length from 0 to 195 bytes. Check must go by the size it is given and not
    // by the total written in the header.
    for (std::size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(CFontGeometryView::Check(good.data(), cut)) << cut;
    // Works on a fresh copy for each call, so changes do not add up.
    auto damaged = [&](std::size_t at, unsigned char value) {
        std::vector<unsigned char> b = good;
        b[at] = value;
        return CFontGeometryView::Check(b.data(), b.size());
    };
    EXPECT_FALSE(damaged(3, 1));                // magic
    // The true total is 196; 0xFF in its first byte makes it at least 255, more than the block
    // holds.
    EXPECT_FALSE(damaged(4, 0xFF));             // total beyond the block
    // Nine records would need 48 + 36 * 9 = 372 bytes, and the block has 196.
    EXPECT_FALSE(damaged(44, 9));               // more glyphs than fit
    // The second record is the space. Code 0x09 would put it below the line feed, 0x0A, in front
    // of it.
    EXPECT_FALSE(damaged(48 + 36, 0x09));       // codes out of order
    std::size_t vRecord = 48 + 36 * 3;          // 0x0A, ' ', 'A', 'V'
    EXPECT_FALSE(damaged(vRecord + 32, 0xF0));  // kerning block outside
    // 0x20 means 32 pairs, or 128 bytes, where a single pair of 4 bytes is stored.
    EXPECT_FALSE(damaged(vRecord + 28, 0x20));  // too many pairs
    EXPECT_FALSE(CFontGeometryView::Check(nullptr, 100));
}

namespace {

mwk::core::CStringRef ref(const std::string& s) { return {s.data(), static_cast<std::uint32_t>(s.size())}; }

// Hands one key and its value to the descriptor as a profile attribute would be. The strings live
// until the call returns, which is as long as the references to them are needed here.
void key(CFontAssetDescV2& d, const std::string& k, const std::string& v) { d.ReadTypeKeys(nullptr, 0, ref(k), ref(v), true); }

}  // namespace

TEST(FontDescTest, ColourScaleAndOtherKeys) {
    // "#" starts decimal parts and "$" hexadecimal ones, with alpha first and then red, green and
    // blue; alpha alone leaves white. A bare number is a packed colour with alpha in the top byte:
    // 16711680 is 0x00FF0000, red with alpha 0. A number too large is held at 0x7FFFFFFF, which is
    // why its alpha is 127 and the rest 255.
    struct Case {
        const char* text;
        int r, g, b, a;
    } colours[] = {
        {"#128", 255, 255, 255, 128},          {"$80 ff 0 0", 255, 0, 0, 128}, {"-1", 255, 255, 255, 255},
        {"99999999999", 255, 255, 255, 127},   {"", 0, 0, 0, 0},               {"16711680", 255, 0, 0, 0},
        {"#255 1 2 3", 1, 2, 3, 255},
    };
    for (const Case& c : colours) {
        CFontAssetDescV2 d(N("Font.2"), N("f"), N("hd"));
        key(d, "color", c.text);
        EXPECT_EQ(d.m_Color, mwk::misc::CColor(c.r, c.g, c.b, c.a)) << c.text;
    }
    // Each part is judged by itself, and one that is missing, zero, negative or not a number
    // leaves 1. So "2" sets x and keeps y at 1, and "0 -3" changes neither.
    struct Scale {
        const char* text;
        float x, y;
    } scales[] = {{"2", 2.0f, 1.0f}, {"0 -3", 1.0f, 1.0f}, {"1.5 0.5", 1.5f, 0.5f}, {"nan nan", 1.0f, 1.0f}};
    for (const Scale& s : scales) {
        CFontAssetDescV2 d(N("Font.2"), N("f"), N("hd"));
        key(d, "scale", s.text);
        EXPECT_EQ(d.m_Scale[0], s.x) << s.text;
        EXPECT_EQ(d.m_Scale[1], s.y) << s.text;
    }
    CFontAssetDescV2 a(N("Font.2"), N("f"), N("hd")), b(N("Font.2"), N("g"), N("hd"));
    key(a, "tex_width", "512");
    // The size record is created by the first size key; the part not given stays 0.
    ASSERT_NE(a.m_TexSize, nullptr);
    EXPECT_EQ(a.m_TexSize->width, 512);
    EXPECT_EQ(a.m_TexSize->height, 0);
    key(a, "marking_asset_id", "x");
    key(a, "Color", "0");  // keys are compared with their case
    key(a, "file", "a.xml");
    key(b, "file", "b.xml");
    // The descriptors' own ids, "f" and "g", differ as well and do not count either.
    EXPECT_TRUE(a.Equals(b));  // file, reference id and texture size take no part
    key(b, "image_asset_id", "tex");
    // The image id does take part: b now names a texture and a does not.
    EXPECT_FALSE(a.Equals(b));
}

namespace {

// Sets up a collection of fonts that covers a font of its own, chains of references, loops and
// incomplete declarations, with textures served by FakeImages.
class FontsTest : public ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        SetFontImages(&images);
        factory = CFontsFactory::CreateInstance();
        writeCollection("f.col", "fonts", {"base", "ref", "ref2", "loop1", "loop2", "self", "noref", "ghost", "v1"});
        writeDesc("f.col", "base", "Font",
                  {"<profile id=\"hd\" file=\"base_geometry.xml\" image_asset_id=\"tex\" scale=\"2 3\" color=\"#200 10 20 30\"/>"});
        // The references form a chain, ref2 to ref to base. "ref" names another image and gives no
        // scale, so the tests can tell what comes from the reference font and what from its own
        // descriptor.
        writeDesc("f.col", "ref", "Font", {"<profile id=\"hd\" marking_asset_id=\"base\" image_asset_id=\"tex2\" color=\"-1\"/>"});
        writeDesc("f.col", "ref2", "Font", {"<profile id=\"hd\" marking_asset_id=\"ref\"/>"});
        // loop1 and loop2 refer to each other and "self" to itself. Loading them has to end with
        // an error and not go on without end.
        writeDesc("f.col", "loop1", "Font", {"<profile id=\"hd\" marking_asset_id=\"loop2\"/>"});
        writeDesc("f.col", "loop2", "Font", {"<profile id=\"hd\" marking_asset_id=\"loop1\"/>"});
        writeDesc("f.col", "self", "Font", {"<profile id=\"hd\" marking_asset_id=\"self\"/>"});
        writeDesc("f.col", "noref", "Font", {"<profile id=\"hd\"/>"});
        writeDesc("f.col", "ghost", "Font", {"<profile id=\"hd\" marking_asset_id=\"nowhere\"/>"});
        write("assets/f.col/base_geometry.xml", geoXml(kTextFontsGeometry));
        // Comes last, when the collection, the descriptors and the geometry file have been
        // written.
        ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);
    }
    void TearDown() override {
        // The factory goes first, while the textures its fonts point to still exist. The image
        // source is cleared next, because it points to a member of this fixture.
        CFontsFactory::DestroyInstance();
        SetFontImages(nullptr);
        ResFixture::TearDown();
    }
    // Builds a one-block asset from a copy of the bytes. The copy is made with new[] to match
    // kHeapArray, and an empty input still gets a block of one byte with size 0.
    CAssetData* item(const void* bytes, std::size_t size) {
        auto* d = new CAssetData();
        d->count = 1;
        auto* copy = new unsigned char[size ? size : 1];
        if (size) std::memcpy(copy, bytes, size);
        d->blocks[0] = {copy, static_cast<std::uint32_t>(size), mwk::core::CFileData::kHeapArray};
        return d;
    }
    // Fills the descriptor's fields directly, without XML, and loads the bytes under it. The x
    // scale is set to 2 so that tests can see whether it is kept. Descriptor and data go to the
    // factory, so callers do not delete them.
    ResultCode loadOwn(const char* type, const char* id, const char* file, const void* bytes, std::size_t size,
                       const char* image = "tex") {
        auto* d = static_cast<CFontAssetDescV2*>(factory->CreateAssetDesc(N(id), N("hd"), N(type)));
        d->m_Type = N(type);
        d->m_File = N(file);
        d->m_ImageId = N(image);
        d->m_Scale[0] = 2.0f;
        return factory->OnNewResource(d, item(bytes, size));
    }
    FakeImages images;
    CFontsFactory* factory = nullptr;
};

}  // namespace

TEST_F(FontsTest, FontOfItsOwnFromGeometryXml) {
    CFont* f = factory->GetFont(N("base"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_Id.Str(), "base");
    EXPECT_EQ(f->m_Texture, &images.a);
    EXPECT_EQ(f->m_PixelHeight, 14);
    EXPECT_EQ(f->m_Descent, 4);
    EXPECT_EQ(f->m_Baseline, 10);
    // The font stores left, right, top, bottom, while the XML gives left, top, right, bottom: "1 2
    // 3 4" becomes 1, 3, 2, 4.
    EXPECT_EQ(f->m_Padding[0], 1);
    EXPECT_EQ(f->m_Padding[1], 3);
    EXPECT_EQ(f->m_Padding[2], 2);
    EXPECT_EQ(f->m_Padding[3], 4);
    EXPECT_EQ(f->m_Color, mwk::misc::CColor(10, 20, 30, 200));
    EXPECT_EQ(f->m_Scale, mwk::misc::CPoint2f(2.0f, 3.0f));
    EXPECT_TRUE(f->m_OwnsGeometry);
    CGlyph a;
    ASSERT_TRUE(f->Geometry().FindGlyph('A', a));
    // "tex" is 64 wide, so the right edge of 'A' is 8 / 64 = 0.125.
    EXPECT_FLOAT_EQ(a.tu1, 8.0f / 64.0f);  // from the texture's size
    // A(8) + gap, then V: kerning -2, 7, gap; a missing "x" takes no room but breaks the pair.
    EXPECT_EQ(CFontsFactory::MeasureTextWidth(*f, L"AV"), 8 + 1 - 2 + 7 + 1);
    // This gives 17 against 15 for "AV"; the difference is the kerning of -2 that no longer
    // applies.
    EXPECT_EQ(CFontsFactory::MeasureTextWidth(*f, L"AxV"), 8 + 1 + 7 + 1);
    EXPECT_EQ(CFontsFactory::MeasureTextWidth(*f, L""), 0);

    std::list<CFixedString88> ids;
    EXPECT_EQ(factory->GetAssetDependencies(ids, N("base")), kResultOk);
    ASSERT_EQ(ids.size(), 1u);
    // The dependency of a font is its texture's id, not its geometry file.
    EXPECT_EQ(ids.front().Str(), "tex");
    EXPECT_EQ(factory->GetAssetDependencies(ids, N("")), kResultWrongState);
    EXPECT_EQ(factory->GetAssetDependencies(ids, N("nothing")), kResultNotFound);
    EXPECT_EQ(factory->GetFont(N("")), nullptr);
}

TEST_F(FontsTest, ReferenceFontsCopyGeometryAndFailCleanly) {
    // Asking for the last font of the chain is enough to load the other two.
    CFont* ref2 = factory->GetFont(N("ref2"));  // loads ref, which loads base
    ASSERT_NE(ref2, nullptr);
    CFont* ref = factory->GetFont(N("ref"));
    CFont* base = factory->GetFont(N("base"));
    ASSERT_TRUE(ref && base);
    EXPECT_TRUE(ref->m_OwnsGeometry);
    // The geometry is copied at each step of the chain, so no two fonts share a block.
    EXPECT_NE(ref->m_Geometry, base->m_Geometry);
    EXPECT_NE(ref2->m_Geometry, ref->m_Geometry);
    EXPECT_EQ(ref->m_Texture, base->m_Texture);  // not the descriptor's tex2
    // Colour and scale come from the font's own descriptor: "-1" gives opaque white, and the
    // missing scale gives 1, 1 and not base's 2, 3.
    EXPECT_EQ(ref->m_Color, mwk::misc::CColor(255, 255, 255, 255));
    EXPECT_EQ(ref->m_Scale, mwk::misc::CPoint2f(1.0f, 1.0f));
    // With both fonts it was built from released, ref2 must still work from its own copy. The
    // pointers ref and base are not used after this.
    ASSERT_EQ(factory->ReleaseResource(N("base")), kResultOk);
    ASSERT_EQ(factory->ReleaseResource(N("ref")), kResultOk);
    EXPECT_EQ(ref2->m_PixelHeight, 14);
    EXPECT_EQ(CFontsFactory::MeasureTextWidth(*ref2, L"AV"), 8 + 1 - 2 + 7 + 1);

    LogCapture log;
    EXPECT_EQ(factory->GetFont(N("loop1")), nullptr);
    EXPECT_EQ(factory->GetFont(N("self")), nullptr);
    // The message names the reference that could not be resolved. For loop1 that is loop1 itself,
    // asked for again while loop2 was loading.
    EXPECT_TRUE(log.contains("[res][3]: Specified reference font 'loop1' does not exists"));
    EXPECT_TRUE(log.contains("[res][3]: Specified reference font 'self' does not exists"));
    // "noref" has neither a geometry file nor a reference font.
    EXPECT_EQ(factory->GetFont(N("noref")), nullptr);
    EXPECT_TRUE(log.contains("[res][3]: Font 'noref' has incomplete declaration."));
    EXPECT_EQ(rm()->LoadAsset(N("ghost")), kResultNotRegistered);
    EXPECT_TRUE(log.contains("[res][3]: Specified reference font 'nowhere' does not exists"));
}

TEST_F(FontsTest, CompiledGeometryInPlaceAndItsChecks) {
    std::string doc = geoXml(kTextFontsGeometry);
    // Compiled for 64 x 32, the size of the "tex" image that loadOwn uses by default.
    std::unique_ptr<unsigned char[]> geo(
        CompileFontGeometrySized(N("g"), 64, 32, doc.data(), static_cast<std::uint32_t>(doc.size())));
    const std::uint32_t size = CFontGeometryView(geo.get()).TotalSize();
    // The "_b_" at the front of the file name marks data that is already compiled; "geo.xml"
    // further down is compiled while loading.
    ASSERT_EQ(loadOwn("Font.2", "bin", "_b_bin.xml", geo.get(), size), kResultOk);
    CFont* f = factory->GetFont(N("bin"));
    ASSERT_NE(f, nullptr);
    // The font uses the geometry inside the asset's own block, so it has nothing of its own to
    // free.
    EXPECT_FALSE(f->m_OwnsGeometry);
    EXPECT_EQ(f->m_Scale.X, 2.0f);
    EXPECT_EQ(f->m_LineGap, 2);

    LogCapture log;
    EXPECT_EQ(loadOwn("Font.2", "bin", "_b_bin.xml", geo.get(), size), kResultDuplicate);
    // Under a "_b_" name XML is not compiled but checked as geometry, and fails.
    EXPECT_EQ(loadOwn("Font.2", "xmlasbin", "_b_x.xml", doc.data(), doc.size()), kResultBadData);
    // The bytes are good except that the last one is missing.
    EXPECT_EQ(loadOwn("Font.2", "short", "_b_x.xml", geo.get(), size - 1), kResultBadData);
    EXPECT_TRUE(log.contains("[res][3]: Can not parse font geometry"));
    EXPECT_EQ(loadOwn("Font.2", "badxml", "geo.xml", "<Font/>", 7), kResultBadData);
    EXPECT_EQ(loadOwn("Font.2", "notex", "geo.xml", doc.data(), doc.size(), "none"), kResultUnknownContainer);
    EXPECT_TRUE(log.contains("[res][3]: Error loading texture 'none' for font 'notex'"));
    // "Font" assets always get the scale 1, 1.
    ASSERT_EQ(loadOwn("Font", "v1", "geo.xml", doc.data(), doc.size()), kResultOk);
    // loadOwn had set the x scale to 2, and the type overrides it.
    EXPECT_EQ(factory->GetFont(N("v1"))->m_Scale, mwk::misc::CPoint2f(1.0f, 1.0f));
    auto* other = new CountedDesc(N("Sound"), N("snd"), N("hd"));
    EXPECT_EQ(factory->OnNewResource(other, item("x", 1)), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CCFontsFactory::OnNewResource called with invalid asset: snd"));
    // The factory deletes the descriptor even when it refuses the asset, so the caller must not.
    EXPECT_EQ(CountedDesc::live, 0);
    // A failed load leaves no entry behind.
    EXPECT_FALSE(factory->HasResource(N("short")));
}

TEST_F(FontsTest, PackagingTurnsReferenceFontsIntoFontsOfTheirOwn) {
    auto* d = static_cast<CFontAssetDescV2*>(factory->CreateAssetDesc(N("ref"), N("hd"), N("Font")));
    // These fields make the descriptor a reference to base; packaging has to resolve the
    // reference, because the packaged font must load without it.
    d->m_RefFontId = new CFixedString88("base");
    d->m_TexSize = new CFontAssetDescV2::TexSize{1, 2};
    CAssetData data;
    ASSERT_EQ(factory->PrepareDataForPackaging(d, &data, false), kResultOk);
    EXPECT_EQ(d->m_RefFontId, nullptr);
    EXPECT_EQ(d->m_TexSize, nullptr);
    // The image id is taken over from base, and the file name is made from the font's own id,
    // "ref".
    EXPECT_EQ(d->m_ImageId.Str(), "tex");
    EXPECT_EQ(d->m_File.Str(), "_b_ref_geometry.xml");
    ASSERT_EQ(data.count, 1u);
    EXPECT_EQ(data.blocks[0].kind, mwk::core::CFileData::kHeapArray);
    ASSERT_TRUE(CFontGeometryView::Check(data.blocks[0].data, data.blocks[0].size));

    // The packaged asset loads as a font of its own, in place.
    auto* packaged = new CAssetData(data);
    // A new id keeps the packaged font apart from the collection's "ref". From the next call on, d
    // belongs to the factory.
    d->m_Id = N("packaged");
    ASSERT_EQ(factory->OnNewResource(d, packaged), kResultOk);
    CFont* f = factory->GetFont(N("packaged"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_Geometry, data.blocks[0].data);
    EXPECT_EQ(f->m_PixelHeight, 14);

    // Geometry XML is compiled; a wrong type is refused.
    auto* x = static_cast<CFontAssetDescV2*>(factory->CreateAssetDesc(N("x"), N("hd"), N("Font")));
    x->m_File = N("geo.xml");
    x->m_ImageId = N("tex");
    std::string doc = geoXml(kTextFontsGeometry);
    CAssetData* xd = item(doc.data(), doc.size());
    // The XML block in xd is replaced by compiled geometry, and the file name gets its "_b_" to
    // match.
    ASSERT_EQ(factory->PrepareDataForPackaging(x, xd, false), kResultOk);
    EXPECT_EQ(x->m_File.Str(), "_b_geo.xml");
    EXPECT_TRUE(CFontGeometryView::Check(xd->blocks[0].data, xd->blocks[0].size));
    // Packaging takes over neither the data nor the descriptor, unlike OnNewResource, so the test
    // frees xd here and deletes x at the end.
    rm()->FreeAssetData(xd, true);
    // Asking CreateAssetDesc for "Font" gave a descriptor that packaging accepted; writing "Font"
    // into m_Type makes it refused.
    x->m_Type = N("Font");
    LogCapture log;
    CAssetData none;
    EXPECT_EQ(factory->PrepareDataForPackaging(x, &none, false), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: Asset 'x' is not valid for fonts factory"));
    delete x;
}

TEST_F(FontsTest, WithoutASourceTexturesComeFromTheGraphicsServices) {
    struct Services : mwk::graphics::CBuiltinGraphicsServices {
        CTexture* GetImage(const mwk::core::CFixedString<char, 88>& id) override {
            return id.View() == "tex" ? &texture : nullptr;
        }
        // The size differs from that of FakeImages, so the texture coordinates show which source
        // was used.
        CSurface surface{128, 64, 0, 1};
        CTexture texture{&surface};
    } services;
    // With no image source set, the fonts factory turns to the graphics services.
    SetFontImages(nullptr);
    mwk::graphics::SetGraphicsFactoryServices(&services);
    std::string doc = geoXml(kTextFontsGeometry);
    ASSERT_EQ(loadOwn("Font.2", "served", "geo.xml", doc.data(), doc.size()), kResultOk);
    CFont* f = factory->GetFont(N("served"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_Texture, &services.texture);
    CGlyph a;
    ASSERT_TRUE(f->Geometry().FindGlyph('A', a));
    EXPECT_FLOAT_EQ(a.tu1, 8.0f / 128.0f);  // the served surface's size
    EXPECT_EQ(loadOwn("Font.2", "unserved", "geo.xml", doc.data(), doc.size(), "tex2"), kResultUnknownContainer);
    // The font points to a texture inside the local services object, so it must be released before
    // that object goes away.
    factory->ReleaseAll();
    mwk::graphics::SetGraphicsFactoryServices(nullptr);
}

// Writes a descriptor to its fixed-size binary image, reads it back, and then checks that damaged
// images are refused.
TEST(FontDescImage, CarriesImageReferenceColourAndScale) {
    CFontAssetDescV2 d(N("Font.2"), N("sans"), N("hd"));
    d.m_File = N("_b_sans_geometry.xml");
    d.m_ImageId = N("sans_tex");
    d.m_RefFontId = new CFixedString88("base");
    d.m_Color = mwk::misc::CColor(10, 20, 30, 200);
    d.m_Scale[0] = 1.5f;
    d.m_Scale[1] = 0.75f;
    d.m_TexSize = new CFontAssetDescV2::TexSize{64, 32};
    d.m_Matched = 1;
    const std::vector<unsigned char> image = WriteDescImage(d);
    ASSERT_EQ(image.size(), fontdescimage::kSize);
    EXPECT_EQ(image.size(), 704u);

    CFontAssetDescV2 back;
    ASSERT_TRUE(back.ReadImage(bin::CReader(image.data(), image.size())));
    EXPECT_EQ(back.m_Id.Str(), "sans");
    EXPECT_EQ(back.m_File.Str(), "_b_sans_geometry.xml");
    EXPECT_EQ(back.m_ImageId.Str(), "sans_tex");
    ASSERT_NE(back.m_RefFontId, nullptr);
    EXPECT_EQ(back.m_RefFontId->Str(), "base");
    EXPECT_EQ(back.m_Color.r, 10);
    EXPECT_EQ(back.m_Color.g, 20);
    EXPECT_EQ(back.m_Color.b, 30);
    EXPECT_EQ(back.m_Color.a, 200);
    EXPECT_EQ(back.m_Scale[0], 1.5f);
    EXPECT_EQ(back.m_Scale[1], 0.75f);
    // The texture size is not part of the image. Equals below still holds because it ignores that
    // field.
    EXPECT_EQ(back.m_TexSize, nullptr);
    EXPECT_TRUE(back.Equals(d));

    // No reference font: an empty record, read back as none.
    CFontAssetDescV2 plain(N("Font.2"), N("p"), N("hd"));
    const std::vector<unsigned char> plainImage = WriteDescImage(plain);
    CFontAssetDescV2 plainBack;
    // Reading must clear a reference left from before, not merely skip an empty record.
    plainBack.m_RefFontId = new CFixedString88("stale");
    ASSERT_TRUE(plainBack.ReadImage(bin::CReader(plainImage.data(), plainImage.size())));
    EXPECT_EQ(plainBack.m_RefFontId, nullptr);

    // Damaged images are refused: a short one, a broken image id, scales that are not
    // positive finite numbers.
    struct Damage {
        const char* what;
        std::size_t offset;
        std::vector<unsigned char> bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), zero = 0.0f, negative = -1.0f;
    // Gives the float's bytes as they lie in memory, so a value such as NaN can be laid over the
    // image unchanged.
    auto bitsOf = [](float v) {
        std::vector<unsigned char> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // The changed hash no longer matches the image id's text, and a length of 200 exceeds an id's
    // 88 characters. The scale's second part lies 4 bytes after the first, so both parts are
    // tried.
    const Damage damages[] = {{"image id hash", fontdescimage::kImageId + 4, {0x12, 0x34}},
                              {"reference length", fontdescimage::kRefFontId, {200, 0}},
                              {"nan scale", fontdescimage::kScale, bitsOf(nan)},
                              {"zero scale", fontdescimage::kScale + 4, bitsOf(zero)},
                              {"negative scale", fontdescimage::kScale, bitsOf(negative)}};
    for (const Damage& damage : damages) {
        std::vector<unsigned char> bad = image;
        std::copy(damage.bytes.begin(), damage.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(damage.offset));
        CFontAssetDescV2 out;
        EXPECT_FALSE(out.ReadImage(bin::CReader(bad.data(), bad.size()))) << damage.what;
    }
    // Keeps the part common to descriptors and corrects the size field to match. The header then
    // agrees with the length, and the refusal is due to the absent font fields.
    std::vector<unsigned char> base(image.begin(), image.begin() + descimage::kBaseSize);
    bin::CWriter(base).PatchU32(0, descimage::kBaseSize);
    CFontAssetDescV2 shortOne;
    EXPECT_FALSE(shortOne.ReadImage(bin::CReader(base.data(), base.size())));
}
