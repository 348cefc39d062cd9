// Fonts made by the font maker from a TrueType font: the tools' files load through the
// fonts factory's compiler, and text drawn with the font appears in the read-back where
// the geometry puts its glyphs. The strings packer writes bindumps the factory reads.
#include "engine/core/textconv.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/textrender.h"
#include "engine/misc/imagelib/imagedecoder.h"
#include "engine/res/fonts.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/strings.h"
#include "res_test_env.h"

#include <d3d9/hooks.h>
#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace mwk::graphics;
using namespace mwk_test;
namespace t9 = compat::d3d9::testing;

namespace {

// The tests that need this font skip themselves where it is not installed.
const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Returns the raw status of std::system, which on POSIX is not the plain exit code. Callers may
// only compare it with 0.
int run(const std::string& command) { return std::system(command.c_str()); }

// The size is held in public members so that a test can change it. It has to agree with the client
// size provider and with the size given to SetScreenMode.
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
    std::uint32_t W = 96, H = 48;
};

#ifdef FONTMAKER_PATH
// A font made by the font maker into `dir` with `options`: its texture decoded, its geometry
// compiled as the game compiles it.
struct MadeFont {
    mwk::misc::imagelib::CDecodedImage image;
    // The compiled geometry stays owned here. The tests pass it to CFont::SetGeometry with false
    // and keep this object alive for as long as the font is used.
    std::unique_ptr<unsigned char[]> geo;
};

::testing::AssertionResult MakeFont(const TempDir& dir, const std::string& options, MadeFont& font) {
    if (run(std::string(FONTMAKER_PATH) + " --font " + kFontFile + " --id sans " + options + " --out " + dir.str() +
            " > /dev/null") != 0)
        return ::testing::AssertionFailure() << "the font maker failed with " << options;
    if (!mwk::misc::imagelib::DecodeImageFile(mwk::core::Utf8ToWide((dir / "sans_texture.png").string()), font.image))
        return ::testing::AssertionFailure() << "sans_texture.png does not decode";
    std::string xml = dir.read("sans_geometry.xml");
    // The compiler needs the texture's size, so the image has to be decoded before this point.
    font.geo.reset(mwk::res::CompileFontGeometrySized(N("sans"), font.image.m_Width, font.image.m_Height, xml.data(),
                                                      static_cast<std::uint32_t>(xml.size())));
    if (!font.geo) return ::testing::AssertionFailure() << "sans_geometry.xml does not compile";
    return ::testing::AssertionSuccess();
}
#endif

}  // namespace

TEST(TextToolsTest, StringpackWritesBindumpsTheFactoryReads) {
    TempDir dir;
    dir.write("texts#en.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><s id=\"4\">four</s></r>");
    // The escaped bytes are two Cyrillic letters in UTF-8: D1 87 is U+0447 and D0 B5 is U+0435,
    // the pair looked up below as wide characters.
    dir.write("texts#ru.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><s id=\"4\">\xd1\x87\xd0\xb5</s></r>");
    ASSERT_EQ(run(std::string(STRINGPACK_PATH) + " " + dir.str() + "/out.bin " + dir.str() + "/texts#en.xml " +
                  dir.str() + "/texts#ru.xml"),
              0);
    std::string dump = dir.read("out.bin");
    std::vector<mwk::res::StringsBindumpEntry> index;
    ASSERT_TRUE(mwk::res::ReadStringsBindumpIndex(dump.data(), static_cast<std::uint32_t>(dump.size()), index));
    ASSERT_EQ(index.size(), 2u);
    // The language comes from the part of the file name after the '#'.
    EXPECT_EQ(index[1].language, "ru");
    mwk::res::CStringTable table;
    // The table is read from a view into `dump`, at the offset and size given by the index, so
    // `dump` has to stay alive and unchanged.
    ASSERT_TRUE(table.Read({dump.data() + index[1].offset, index[1].size, mwk::core::CFileData::kView}));
    EXPECT_STREQ(table.Find(4), L"\x0447\x0435");
    // A missing input must show in the exit status, so that a build script can notice it.
    EXPECT_NE(run(std::string(STRINGPACK_PATH) + " " + dir.str() + "/x.bin " + dir.str() + "/missing#en.xml"), 0);
}

#ifdef FONTMAKER_PATH
TEST(TextToolsTest, FontMakerTextAppearsWhereItsGeometrySays) {
    if (!std::filesystem::exists(kFontFile)) GTEST_SKIP() << "no DejaVu font installed";
    TempDir dir;
    MadeFont made;
    ASSERT_TRUE(MakeFont(dir, "--size 20 --chars HIL --compiled", made));
    EXPECT_NE(dir.read("sans.xml").find("image_asset_id=\"sans_texture\""), std::string::npos);
    mwk::misc::imagelib::CDecodedImage& image = made.image;
    const std::unique_ptr<unsigned char[]>& geo = made.geo;
    // The tool's compiled form is the same bytes.
    std::string compiled = dir.read("_b_sans_geometry.xml");
    const std::uint32_t total = CFontGeometryView(geo.get()).TotalSize();
    // The sizes have to be equal before memcmp runs, or it could read past the end of the shorter
    // buffer.
    ASSERT_EQ(compiled.size(), total);
    EXPECT_EQ(std::memcmp(compiled.data(), geo.get(), total), 0);

    t9::ResetHooks();
    // The largest texture size is cached outside the device, so a value from an earlier test is
    // dropped before this device is made.
    CSurface::ResetMaxTextureSizeCache();
    compat::d3d9::SetClientSizeProvider([](HWND, UINT* w, UINT* h) {
        *w = 96;
        *h = 48;
        return true;
    });
    {
        StubApplication app;
        CRenderer renderer;
        renderer.SetApplication(&app);
        renderer.SetSourceSize(96, 48);
        ASSERT_TRUE(renderer.SetScreenMode(true, true, 96, 48));
        CSurface surface(image.m_Width, image.m_Height, 0, 1);
        surface.SetPixelData(true, image.m_Texels, image.FrameBytes());
        CTexture texture(&surface);
        CFont font;
        font.SetGeometry(geo.get(), false);
        font.m_Texture = &texture;
        // At a scale of 1 the glyph sizes in the geometry are screen pixels, which the pixel loops
        // below rely on.
        font.m_Scale = mwk::misc::CPoint2f(1, 1);
        font.m_Color = mwk::misc::CColor(255, 255, 255, 255);

        CTextRender tr;
        // Left, top, width and height: the box reaches to x 88 and y 46, inside the 96 by 48
        // frame, so no glyph is lost at the edge of the screen.
        const std::int32_t rect[4] = {8, 6, 80, 40};
        const mwk::misc::CColor white(255, 255, 255, 255);
        ASSERT_TRUE(renderer.BeginFrame());
        ASSERT_TRUE(tr.RenderText(&renderer, renderer.GetStateStack(), &font, L"HIL", rect, 0, 0, &white, nullptr,
                                  nullptr, nullptr, -1, -1));
        renderer.GetBackend()->Present();
        t9::Image frame = t9::LastPresented(CD3D9Device::Instance()->GetDevice());
        ASSERT_EQ(frame.width, 96u);

        // Every glyph's screen rectangle holds lit pixels; nothing is lit outside them.
        std::vector<bool> inside(96 * 48, false);
        for (std::int32_t i = 0; i < 3; ++i) {
            std::int32_t cr[4];
            ASSERT_TRUE(tr.GetCharRect(&font, L"HIL", rect, 0, 0, i, cr));
            CGlyph g;
            ASSERT_TRUE(font.Geometry().FindGlyph(static_cast<std::uint16_t>(L"HIL"[i]), g));
            // The character's rectangle starts at the top of its cell. The glyph's own offset
            // moves down from there to where its image begins.
            const int left = cr[0], top = cr[1] + g.topOffset;
            int lit = 0;
            for (int y = top; y < top + g.height; ++y)
                for (int x = left; x < left + g.width; ++x) {
                    // Marks the pixel as belonging to a glyph, row by row with 96 to a row. The
                    // pass over the whole frame below then skips it.
                    inside[static_cast<std::size_t>(y) * 96 + x] = true;
                    // The text is white, so one colour channel is enough to judge brightness.
                    if ((frame.at(x, y) & 0xFF) > 128) ++lit;
                }
            // More lit pixels than rows are required, so a stray line one pixel wide does not
            // pass: a glyph 15 rows high needs at least 16.
            EXPECT_GT(lit, g.height) << "glyph " << i;
        }
        for (UINT y = 0; y < 48; ++y) {
            for (UINT x = 0; x < 96; ++x) {
                if (!inside[y * 96 + x]) {
                    EXPECT_LT(frame.at(x, y) & 0xFF, 16u) << x << "," << y;
                }
            }
        }
        renderer.ReleaseDeviceResources(false);
    }
    compat::d3d9::SetClientSizeProvider(nullptr);
    t9::ResetHooks();
}
#endif

#ifdef FONTMAKER_PATH
// A label centres its text with the first-line trim, which drops the font's "Baseline" band
// from the top of the first line. The font maker's whole character set at the game's size: a
// centred capital stands in the middle of its box (not in its upper half), and the box the
// renderer measures for a centred line holds every glyph drawn, descenders and accents too.
TEST(TextToolsTest, FontMakerTextCentredInABoxStandsInItsMiddleInsideTheMeasuredBox) {
    if (!std::filesystem::exists(kFontFile)) GTEST_SKIP() << "no DejaVu font installed";
    TempDir dir;
    MadeFont made;
    // No --chars here, so the tool uses its whole character set, and the accented and Cyrillic
    // letters drawn below have glyphs.
    ASSERT_TRUE(MakeFont(dir, "--size 32 --width 512", made));
    mwk::misc::imagelib::CDecodedImage& image = made.image;
    const std::unique_ptr<unsigned char[]>& geo = made.geo;

    // Being constants, these can be used in the size provider below although its lambda captures
    // nothing.
    constexpr int W = 240, H = 120;
    t9::ResetHooks();
    CSurface::ResetMaxTextureSizeCache();
    compat::d3d9::SetClientSizeProvider([](HWND, UINT* w, UINT* h) {
        *w = W;
        *h = H;
        return true;
    });
    {
        StubApplication app;
        // Replaces the stub's default 96 by 48, so that the application reports the same size as
        // the provider.
        app.W = W;
        app.H = H;
        CRenderer renderer;
        renderer.SetApplication(&app);
        renderer.SetSourceSize(W, H);
        ASSERT_TRUE(renderer.SetScreenMode(true, true, W, H));
        CSurface surface(image.m_Width, image.m_Height, 0, 1);
        surface.SetPixelData(true, image.m_Texels, image.FrameBytes());
        CTexture texture(&surface);
        CFont font;
        font.SetGeometry(geo.get(), false);
        font.m_Texture = &texture;
        font.m_Scale = mwk::misc::CPoint2f(1, 1);
        font.m_Color = mwk::misc::CColor(255, 255, 255, 255);
        CTextRender tr;
        const mwk::misc::CColor white(255, 255, 255, 255);
        // The rows with lit pixels of `text` centred in the box (y 10, height 100).
        const std::int32_t box[4] = {10, 10, 220, 100};
        // The same flags go to drawing and measuring; otherwise the two would lay out the line
        // differently and could not be compared.
        const std::uint32_t centred = kTextCenter | kTextVCenter;
        struct Rows {
            int first = -1, last = -1;
        };
        // Draws the text in a frame of its own and returns the first and last lit rows, or -1 for
        // both when nothing is lit. The checks inside are EXPECT because a fatal assertion can't
        // be used in a function that returns a value.
        auto drawn = [&](const wchar_t* text) {
            Rows rows;
            EXPECT_TRUE(renderer.BeginFrame());
            EXPECT_TRUE(tr.RenderText(&renderer, renderer.GetStateStack(), &font, text, box, centred, 0, &white,
                                      nullptr, nullptr, nullptr, -1, -1));
            renderer.GetBackend()->Present();
            t9::Image frame = t9::LastPresented(CD3D9Device::Instance()->GetDevice());
            for (UINT y = 0; y < H; ++y)
                for (UINT x = 0; x < W; ++x)
                    if ((frame.at(x, y) & 0xFF) > 64) {
                        // Rows are scanned from the top, so the first hit stays as `first` while
                        // each later one moves `last` down.
                        if (rows.first < 0) rows.first = static_cast<int>(y);
                        rows.last = static_cast<int>(y);
                    }
            return rows;
        };
        const Rows capital = drawn(L"H");
        ASSERT_GE(capital.first, 0) << "nothing drawn";
        // For this box 10 + 100 / 2 = 60.
        const float middle = static_cast<float>(box[1]) + static_cast<float>(box[3]) / 2;
        // A row covers a whole pixel, so the ink ends at last + 1. Rows 48 to 71, for example,
        // have their middle at (48 + 71 + 1) / 2 = 60. Two pixels either way are allowed.
        EXPECT_NEAR((static_cast<float>(capital.first + capital.last) + 1) / 2, middle, 2.0f)
                << "the capital stands on rows " << capital.first << " to " << capital.last << " of a box from "
                << box[1] << " to " << box[1] + box[3];
        // The measured box, placed as a label places it: centred in the box.
        for (const wchar_t* text : {L"Hg", L"Åg", L"Йy"}) {
            std::int32_t w = 0, h = 0;
            ASSERT_TRUE(tr.MeasureText(&font, text, box, centred, 0, w, h));
            // A measured height of 37 gives 10 + (100 - 37) / 2 = 41.5. The top can fall on half a
            // pixel, which is why the two checks below allow half a pixel.
            const float top = static_cast<float>(box[1]) + (static_cast<float>(box[3]) - static_cast<float>(h)) / 2;
            const Rows ink = drawn(text);
            ASSERT_GE(ink.first, 0);
            EXPECT_GE(static_cast<float>(ink.first), top - 0.5f) << "a glyph of the text stands above its measured box";
            EXPECT_LE(static_cast<float>(ink.last + 1), top + static_cast<float>(h) + 0.5f)
                    << "a glyph of the text reaches below its measured box";
        }
        renderer.ReleaseDeviceResources(false);
    }
    compat::d3d9::SetClientSizeProvider(nullptr);
    t9::ResetHooks();
}
#endif

#ifdef FONTMAKER_PATH
namespace {
// The body is empty: the class only gives these tests the resource fixture under a suite name of
// their own. GoogleTest does not allow TEST and TEST_F to share a suite, so TextToolsTest could
// not be used.
class FontMakerCollectionTest : public ResFixture {};
}  // namespace

// The tool's folder is a collection as it stands once its index names both assets: the
// texture has its own image descriptor.
TEST_F(FontMakerCollectionTest, FontAndTextureLoadWithoutHandWrittenDescriptors) {
    if (!std::filesystem::exists(kFontFile)) GTEST_SKIP() << "no DejaVu font installed";
    // The folder has to exist before the tool writes its files into it.
    std::filesystem::create_directories("assets/f.col");
    ASSERT_EQ(run(std::string(FONTMAKER_PATH) + " --font " + kFontFile +
                  " --size 16 --id sans --chars AB --out assets/f.col > /dev/null"),
              0);
    writeCollection("f.col", "fonts", {"sans", "sans_texture"});
    auto graphics = std::make_unique<mwk::res::CGraphicsFactory>();
    // A destructor does the clean-up, so the fonts factory is destroyed even when a failed
    // assertion leaves the test early. Declared after `graphics`, it runs while the graphics
    // factory still exists.
    struct FontsGuard {
        ~FontsGuard() { mwk::res::CFontsFactory::DestroyInstance(); }
    } guard;  // goes before the graphics factory
    mwk::res::CFontsFactory* fonts = mwk::res::CFontsFactory::CreateInstance();
    ASSERT_EQ(rm()->Init(N("hd"), true), mwk::res::kResultOk);
    LogCapture log;
    CFont* font = fonts->GetFont(N("sans"));
    ASSERT_NE(font, nullptr) << log.text();
    ASSERT_NE(font->m_Texture, nullptr);
    // The font must use the very texture that the graphics factory holds under this id, not a
    // second copy of it.
    EXPECT_EQ(font->m_Texture, graphics->GetImage(N("sans_texture")));
    // No --width was given, so this is the width the tool chooses by itself.
    EXPECT_EQ(font->m_Texture->GetWidth(), 256);
    CGlyph a;
    EXPECT_TRUE(font->Geometry().FindGlyph('A', a));
    // No line of level 3 may appear, the level at which the factories report refused assets. A
    // font that loads with such a complaint still fails the test.
    EXPECT_FALSE(log.contains("][3]:")) << log.text();
}
#endif
