// The renderer front end: the fit, its log lines, the device's life through loss and
// reset, and pixels read back from the CPU device for the draw calls.
#include "engine/graphics/renderer.h"
#include "engine/graphics/shader.h"
#include "engine/graphics/surface.h"
#include "graphics_test_env.h"

#include <gmock/gmock.h>

#include <d3d9/hooks.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace mwk::graphics;
using mwk::misc::CColor;
using mwk::misc::CMatrix3x3;
using mwk::misc::CPoint2f;
using mwk::misc::CRectF;
using gfx_test::LogCapture;
namespace t9 = compat::d3d9::testing;

namespace {

// Stands in for both the window owner and the receiver of the screen mapping. The public fields
// let a test set the client size the renderer reads and see what the renderer handed back through
// ChangeScreenMode and SetScreenMapping.
class FakeApplication : public IRendererApplication, public IScreenMappingTarget {
public:
    std::uint32_t clientWidth = 64, clientHeight = 48;
    int screenModeChanges = 0;
    bool lastFullscreen = false;
    std::uint32_t lastWidth = 0, lastHeight = 0;
    CRectF visible;
    CPoint2f scale;
    HWND GetWindowHandle() override { return gfx_test::FakeWindow(); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = clientWidth;
        h = clientHeight;
        return true;
    }
    void ChangeScreenMode(bool fullscreen, bool, std::uint32_t w, std::uint32_t h) override {
        ++screenModeChanges;
        lastFullscreen = fullscreen;
        lastWidth = w;
        lastHeight = h;
    }
    // The stored size differs from the default 64 x 48 client size, so a test can tell which of
    // the two the renderer passed to ChangeScreenMode.
    std::uint32_t GetStoredWidth() override { return 800; }
    std::uint32_t GetStoredHeight() override { return 600; }
    void SetScreenMapping(const CRectF& v, const CPoint2f& k) override {
        visible = v;
        scale = k;
    }
};

// A texture over a surface made in memory with the given BGRA pixels.
struct TestImage {
    std::unique_ptr<CSurface> surface;
    std::unique_ptr<CTexture> texture;
    // The pixel vector must hold w * h entries in row order. Its length is passed in bytes, four
    // to a pixel, so a 4 x 4 image hands over 64 bytes.
    TestImage(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& pixels) {
        surface = std::make_unique<CSurface>(w, h, 0, 1);
        surface->SetPixelData(true, pixels.data(), pixels.size() * 4);
        texture = std::make_unique<CTexture>(surface.get());
    }
    // Releases the texture before the surface it was built over, whatever order the fields are
    // declared in.
    ~TestImage() {
        texture.reset();
        surface.reset();
    }
};

// Drops the alpha byte, so comparisons with a presented frame depend on colour alone.
std::uint32_t Rgb(std::uint32_t argb) { return argb & 0x00FFFFFFu; }

// Compares blue, green and red separately and ignores alpha. The casts to int let a difference go
// negative before abs. With the default tolerance 0x7F8000 matches 0x807F00, but 0x7F8000 and
// 0x818000 differ by 2 in red and fail.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 1) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance) return false;
    }
    return true;
}

// Builds a new renderer for each test and wires it to the fake application. The hooks and the
// client size provider live outside the fixture, so they are reset on both sides of a test to keep
// one test's script from reaching the next.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        t9::ResetHooks();
        CSurface::ResetMaxTextureSizeCache();
        // The provider captures this and reads app on every call, so a test can resize the window
        // just by changing the fields. It must be removed before the fixture goes away, which
        // TearDown does.
        compat::d3d9::SetClientSizeProvider([this](HWND, UINT* w, UINT* h) {
            *w = app.clientWidth;
            *h = app.clientHeight;
            return true;
        });
        r = std::make_unique<CRenderer>();
        r->SetApplication(&app);
        r->SetScreenMappingTarget(&app);
    }
    void TearDown() override {
        // A test may end inside a frame, also after a failed ASSERT, so an open frame is closed
        // before the device resources are released.
        if (r->GetBackend()->IsInFrame()) r->GetBackend()->Present();
        r->ReleaseDeviceResources(false);
        r.reset();
        compat::d3d9::SetClientSizeProvider(nullptr);
        t9::ResetHooks();
    }
    // Asks the singleton again on each call, because a screen mode change can replace the device.
    // A pointer kept across such a change would refer to the old one.
    IDirect3DDevice9* device() { return CD3D9Device::Instance()->GetDevice(); }
    // Source and back buffer of the same size: no scaling.
    void Start(std::uint32_t w = 64, std::uint32_t h = 48) {
        r->SetSourceSize(w, h);
        // ASSERT returns from this helper alone, so after a failure here the calling test still
        // runs its next line.
        ASSERT_TRUE(r->SetScreenMode(true, true, w, h));
        ASSERT_NE(device(), nullptr);
    }
    // Present ends the frame and submits what was batched, so drawing after this call needs a new
    // BeginFrame. Textures used in the frame must live until here.
    t9::Image Frame() {
        r->GetBackend()->Present();
        return t9::LastPresented(device());
    }
    // Picks the draw calls out of the recording and then empties it, so the next call reports just
    // what came after this one. Recording must already have been started on the device.
    std::vector<std::string> Draws() {
        std::vector<std::string> out;
        for (const auto& c : t9::Recorded(device())) {
            if (c.name == "DrawPrimitiveUP") out.push_back(c.str());
        }
        t9::ClearRecorded(device());
        return out;
    }

    FakeApplication app;
    std::unique_ptr<CRenderer> r;
};

}  // namespace

TEST(RendererFit, CasesComputedInSinglePrecision) {
    // Source size, target size and the keep flag go in; scale and offset are expected back. When
    // the aspect is kept, the smaller ratio wins: for 1024 x 768 on 1920 x 1080 that is min(1.875,
    // 1.40625) = 1.40625, the picture is 1440 wide, and half of the 480 left over gives the offset
    // 240. A zero in either size yields scale 1 and offset 0. In the last row the aspects are
    // about 1.3333 and 1.3337, close enough to count as equal.
    struct Case {
        std::uint32_t sw, sh, tw, th;
        bool keep;
        float kx, ky, ox, oy;
    };
    const Case cases[] = {
        {1024, 768, 1920, 1080, true, 1.40625f, 1.40625f, 240, 0},
        {1024, 768, 1280, 1024, true, 1.25f, 1.25f, 0, 32},  // 960 high, not 959
        {1024, 768, 1920, 1080, false, 1.875f, 1.40625f, 0, 0},
        {1024, 768, 1024, 768, true, 1, 1, 0, 0},
        {1024, 768, 0, 768, true, 1, 1, 0, 0},
        {1024, 768, 1024, 0, true, 1, 1, 0, 0},
        {0, 0, 1920, 1080, true, 1, 1, 0, 0},
        {1024, 0, 1920, 1080, true, 1, 1, 0, 0},      // no aspect to keep
        {4000, 3000, 4001, 3000, true, 1.00025f, 1, 0, 0},  // within 0.001: stretched
    };
    for (const Case& c : cases) {
        CPoint2f k, o;
        CRenderer::CalcAspect(k, o, c.sw, c.sh, c.tw, c.th, c.keep);
        EXPECT_FLOAT_EQ(k.X, c.kx) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
        EXPECT_FLOAT_EQ(k.Y, c.ky) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
        EXPECT_FLOAT_EQ(o.X, c.ox) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
        EXPECT_FLOAT_EQ(o.Y, c.oy) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
    }
}

TEST_F(RendererTest, InitGraphicsLogsTheSizesAndTheFitOffsetYFirst) {
    r->SetSourceSize(1024, 768);
    // Capture begins after the source size is set, so the log lines checked below come from
    // SetScreenMode.
    LogCapture log;
    ASSERT_TRUE(r->SetScreenMode(true, true, 1920, 1080));
    EXPECT_TRUE(log.contains("[renderer][1]: CRenderer::InitGraphics called with m_SourceWidth=1024 "
                             "m_SourceHeight=768 m_Width=1920 m_Height=1080 m_IsFullscreen=1\n"));
    EXPECT_TRUE(log.contains("[renderer][1]: CRenderer::InitGraphics calculated aspect: m_AspectK.X=1.406250 "
                             "m_AspectK.Y=1.406250 m_AspectOffset.Y=0.000000 m_AspectOffset.X=240.000000\n"));
    // The mapping target receives the picture's area in back buffer pixels, without the bars: 1024
    // * 1.40625 = 1440 wide, starting at 240.
    EXPECT_FLOAT_EQ(app.visible.x, 240);
    EXPECT_FLOAT_EQ(app.visible.width, 1440);
    EXPECT_FLOAT_EQ(app.visible.height, 1080);
    EXPECT_FLOAT_EQ(app.scale.X, 1.40625f);
    EXPECT_EQ(r->GetAspectK()->Y, 1.40625f);

    // The same mode again does nothing.
    LogCapture again;
    EXPECT_TRUE(r->SetScreenMode(true, true, 1920, 1080));
    EXPECT_FALSE(again.contains("InitGraphics"));

    // Windowed: the size is the window's client size.
    app.clientWidth = 320;
    app.clientHeight = 240;
    // The 1 x 1 passed here must be ignored in favour of the client size set above.
    ASSERT_TRUE(r->SetScreenMode(false, true, 1, 1));
    EXPECT_EQ(r->GetWidth(), 320u);
    EXPECT_EQ(r->GetHeight(), 240u);
    EXPECT_FALSE(r->IsFullscreen());
}

TEST_F(RendererTest, ALostDeviceSkipsFramesUntilItCanBeReset) {
    Start();
    CSurface target(16, 16, CSurface::FlagRenderTarget, 1);
    ASSERT_NE(target.GetTexture(), nullptr);  // a default-pool texture blocks a reset

    ASSERT_TRUE(r->BeginFrame());
    r->GetBackend()->Present();
    // The next three cooperative level tests report 88760868, the Direct3D 9 code for a lost
    // device. After them the code becomes 88760869, device not reset, which is the state in which
    // Reset may be called.
    t9::ScriptDeviceLoss(device(), 3);
    LogCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(r->BeginFrame()) << i;
    EXPECT_EQ(log.count("[graphics][0]: Test cooperative level failed, result: 88760868"), 3u);
    EXPECT_TRUE(r->IsDeviceInvalid());

    // Not reset: this frame start releases the render targets, resets, and draws.
    t9::StartRecording(device());
    EXPECT_TRUE(r->BeginFrame());
    EXPECT_TRUE(log.contains("[graphics][0]: Test cooperative level failed, result: 88760869"));
    EXPECT_FALSE(log.contains("Reset D3D device failed"));
    EXPECT_FALSE(r->IsDeviceInvalid());
    // Recording started just before this BeginFrame, so entry 0 shows that the reset comes ahead
    // of every other recorded device call of the frame.
    EXPECT_EQ(t9::Recorded(device())[0].str(), "Reset(64, 48)");
    r->GetBackend()->Present();
    EXPECT_NE(target.GetTexture(), nullptr);  // back on first use
    EXPECT_TRUE(r->BeginFrame());
}

TEST_F(RendererTest, FramesStartOnceTheDeviceExists) {
    r->SetApplication(nullptr);  // no window yet: creation fails and is retried
    r->SetSourceSize(64, 48);
    LogCapture log;
    // SetScreenMode reports success even though no device could be made. The failure shows up in
    // the log and in BeginFrame, which tries the creation again and so succeeds once the
    // application is set.
    ASSERT_TRUE(r->SetScreenMode(true, true, 64, 48));
    EXPECT_TRUE(log.contains("Create D3D device failed"));
    EXPECT_FALSE(r->BeginFrame());
    r->SetApplication(&app);
    EXPECT_TRUE(r->BeginFrame());
    EXPECT_NE(device(), nullptr);
}

TEST_F(RendererTest, RectangleAndLetterboxBars) {
    // 32 x 32 shown on 64 x 48: scale 1.5, bars 8 pixels wide left and right.
    r->SetSourceSize(32, 32);
    // The ratios are 64 / 32 = 2 and 48 / 32 = 1.5. The smaller one makes the picture 48 pixels
    // wide, leaving 16, or 8 on each side.
    ASSERT_TRUE(r->SetScreenMode(true, true, 64, 48));
    EXPECT_FLOAT_EQ(r->GetAspectOffset().X, 8);
    ASSERT_TRUE(r->BeginFrame());
    r->FillQuad({0, 0}, {32, 0}, {32, 32}, {0, 32}, CColor(255, 255, 255, 255));
    r->FillQuad({4, 4}, {8, 4}, {8, 8}, {4, 8}, CColor(0, 0, 255, 255));
    auto img = Frame();
    // Checks both sides of each bar edge on every row: columns 7 and 56 are the bar pixels next to
    // the picture, 8 and 55 the picture's outermost columns.
    for (UINT y = 0; y < 48; ++y) {
        EXPECT_EQ(Rgb(img.at(7, y)), 0u) << y;
        EXPECT_EQ(Rgb(img.at(56, y)), 0u) << y;
        EXPECT_EQ(Rgb(img.at(8, y)) != 0, true) << y;
        EXPECT_EQ(Rgb(img.at(55, y)) != 0, true) << y;
    }
    // Source (4..8) lands on pixels 8 + 6 .. 8 + 12 (exclusive).
    EXPECT_EQ(Rgb(img.at(14, 6)), 0x0000FFu);
    EXPECT_EQ(Rgb(img.at(19, 11)), 0x0000FFu);
    EXPECT_EQ(Rgb(img.at(20, 11)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img.at(13, 6)), 0xFFFFFFu);

    // Without keeping the aspect the whole back buffer is the game area.
    r->SetKeepAspect(false);
    ASSERT_TRUE(r->BeginFrame());
    r->FillQuad({0, 0}, {32, 0}, {32, 32}, {0, 32}, CColor(255, 255, 255, 255));
    img = Frame();
    EXPECT_EQ(Rgb(img.at(0, 0)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img.at(63, 47)), 0xFFFFFFu);
}

TEST_F(RendererTest, TransformedImageAndColourModulation) {
    Start();
    // 4 x 4 texture in 2 x 2 blocks: red, green / blue, white.
    std::vector<std::uint32_t> px(16);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Pixels are written as 0xAARRGGBB, which lies in memory as B, G, R, A on a
            // little-endian machine.
            px[y * 4 + x] = y < 2 ? (x < 2 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 2 ? 0xFF0000FFu : 0xFFFFFFFFu);
        }
    }
    TestImage image(4, 4, px);
    ASSERT_TRUE(r->BeginFrame());
    r->PushTransform();
    CMatrix3x3 m = CMatrix3x3::MakeScale(2, 2);
    // The scale is applied first and the translation second, so x becomes 2 * x + 10 and the
    // 8-wide rectangle ends at 26. In the other order the offset would be doubled too and the
    // image would start at 20.
    m.MultiplyBy(CMatrix3x3::Translation(10, 10));
    r->SetTransform(m);
    r->DrawTextureRect(image.texture.get(), CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    r->PopTransform();
    // A white image modulated by an argument colour and by the top colour.
    std::vector<std::uint32_t> white(16, 0xFFFFFFFFu);
    TestImage plain(4, 4, white);
    r->DrawTextureRect(plain.texture.get(), CRectF{40, 0, 8, 8}, CTexRect{}, CColor(255, 128, 0, 255));
    // The pushed grey must be popped again, or it would tint whatever is drawn later in the frame.
    // White times 128 / 255 gives 0x80 in each channel.
    r->PushColor();
    r->SetColor(CColor(128, 128, 128, 255));
    r->DrawTextureRect(plain.texture.get(), CRectF{40, 10, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    r->PopColor();
    auto img = Frame();
    // Covers pixels 10..25; quadrant centres keep their colours.
    EXPECT_EQ(Rgb(img.at(12, 12)), 0xFF0000u);
    EXPECT_EQ(Rgb(img.at(23, 12)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(12, 23)), 0x0000FFu);
    EXPECT_EQ(Rgb(img.at(23, 23)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img.at(9, 9)), 0u);
    EXPECT_EQ(Rgb(img.at(26, 26)), 0u);
    EXPECT_TRUE(Near(Rgb(img.at(44, 4)), 0xFF8000u)) << std::hex << img.at(44, 4);
    EXPECT_TRUE(Near(Rgb(img.at(44, 14)), 0x808080u)) << std::hex << img.at(44, 14);
}

// Each mode gets its own 8-pixel square at a pitch of 10, drawn as opaque red with the green on
// top, so all three can be read from one frame.
TEST_F(RendererTest, BlendModes) {
    Start();
    struct Case {
        EBlendMode mode;
        std::uint32_t expected;
    };
    // Half-transparent green over red.
    const Case cases[] = {{BlendNone, 0x00FF00u}, {BlendNormal, 0x7F8000u}, {BlendAdditive, 0xFF8000u}};
    ASSERT_TRUE(r->BeginFrame());
    float x = 0;
    for (const Case& c : cases) {
        r->FillQuad({x, 0}, {x + 8, 0}, {x + 8, 8}, {x, 8}, CColor(255, 0, 0, 255));
        // Push and pop keep the mode under test away from the red square of the next case.
        r->PushBlendMode();
        r->SetBlendMode(c.mode);
        r->FillQuad({x, 0}, {x + 8, 0}, {x + 8, 8}, {x, 8}, CColor(0, 255, 0, 128));
        r->PopBlendMode();
        x += 10;
    }
    auto img = Frame();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Near(Rgb(img.at(i * 10 + 4, 4)), cases[i].expected))
            << "mode " << cases[i].mode << ": " << std::hex << img.at(i * 10 + 4, 4);
    }
}

TEST_F(RendererTest, ClipPolygonLimitsDrawing) {
    Start();
    ASSERT_TRUE(r->BeginFrame());
    r->PushState();
    // The diamond holds the points with |x - 20| + |y - 20| up to 16. So (20, 6) at distance 14 is
    // lit, while (6, 6) and (34, 34) at distance 28 stay black although they lie inside its
    // bounding box. That tells a true polygon clip from a rectangular one.
    const CPoint2f diamond[4] = {{20, 4}, {36, 20}, {20, 36}, {4, 20}};
    r->ClipToQuad(diamond);
    r->FillQuad({0, 0}, {64, 0}, {64, 48}, {0, 48}, CColor(255, 255, 255, 255));
    r->PopState();
    const CPoint2f box[4] = {{44, 4}, {60, 4}, {60, 20}, {44, 20}};
    r->PushState();
    r->ClipToQuad(box);
    std::vector<std::uint32_t> red(4, 0xFFFF0000u);
    TestImage image(2, 2, red);
    // The image reaches past the clip box on all four sides, so each edge seen in the frame comes
    // from the clip. The box covers columns 44 to 59 and rows 4 to 19.
    r->DrawTextureRect(image.texture.get(), CRectF{40, 0, 24, 48}, CTexRect{}, CColor(255, 255, 255, 255));
    r->PopState();
    auto img = Frame();
    EXPECT_EQ(Rgb(img.at(20, 20)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img.at(20, 6)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img.at(6, 6)), 0u);  // outside the diamond
    EXPECT_EQ(Rgb(img.at(34, 34)), 0u);
    EXPECT_EQ(Rgb(img.at(40, 40)), 0u);
    EXPECT_EQ(Rgb(img.at(44, 4)), 0xFF0000u);
    EXPECT_EQ(Rgb(img.at(59, 19)), 0xFF0000u);
    EXPECT_EQ(Rgb(img.at(60, 19)), 0u);
    EXPECT_EQ(Rgb(img.at(50, 20)), 0u);
    EXPECT_EQ(Rgb(img.at(43, 10)), 0u);
}

TEST_F(RendererTest, OutlinesLinesAndCornerQuads) {
    Start();
    ASSERT_TRUE(r->BeginFrame());
    r->DrawRect(CRectF{10, 10, 20, 10}, CColor(255, 255, 0, 255));
    // A quad given by its corners, turned by a quarter: the texture's left column ends up on top.
    std::vector<std::uint32_t> px = {0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu};
    TestImage image(2, 2, px);
    // Corners go top left, top right, bottom right, bottom left, in terms of the texture. The top
    // left and bottom left corners both sit at y = 30 here, so the red left column runs along the
    // upper edge and the blue right column along the lower.
    const CPoint2f corners[4] = {{56, 30}, {56, 46}, {40, 46}, {40, 30}};
    r->DrawTextureQuad(image.texture.get(), corners, CTexRect{}, CColor(255, 255, 255, 255));
    auto img = Frame();
    // A one-pixel line on a whole coordinate may be rasterized to either side of it, so each edge
    // check accepts two neighbouring pixels.
    auto lit = [&](UINT x, UINT y) { return Rgb(img.at(x, y)) == 0xFFFF00u; };
    EXPECT_TRUE(lit(20, 9) || lit(20, 10));   // top edge
    EXPECT_TRUE(lit(20, 19) || lit(20, 20));  // bottom edge
    EXPECT_TRUE(lit(9, 15) || lit(10, 15));   // left edge
    EXPECT_TRUE(lit(29, 15) || lit(30, 15));  // right edge
    EXPECT_EQ(Rgb(img.at(20, 15)), 0u);       // an outline only
    EXPECT_EQ(Rgb(img.at(48, 32)), 0xFF0000u);
    EXPECT_EQ(Rgb(img.at(48, 44)), 0x0000FFu);
}

// A draw is dropped before it reaches the batch when its colour argument has alpha 0, its texture
// is null, or the top colour has alpha 0. The batch count shows this directly, where a black pixel
// could not tell a skipped draw from an invisible one.
TEST_F(RendererTest, TransparentDrawsAddNothing) {
    Start();
    std::vector<std::uint32_t> white(4, 0xFFFFFFFFu);
    TestImage image(2, 2, white);
    ASSERT_TRUE(r->BeginFrame());
    r->FillQuad({0, 0}, {8, 0}, {8, 8}, {0, 8}, CColor(255, 255, 255, 0));
    r->DrawLine({0, 0}, {8, 8}, CColor(255, 255, 255, 0));
    r->DrawTextureRect(image.texture.get(), CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 0));
    r->DrawTextureRect(nullptr, CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    EXPECT_EQ(r->GetBackend()->GetBatchCount(), 0u);
    r->SetColor(CColor(255, 255, 255, 0));
    r->DrawTextureRect(image.texture.get(), CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    r->FillQuad({0, 0}, {8, 0}, {8, 8}, {0, 8}, CColor(255, 255, 255, 255));
    EXPECT_EQ(r->GetBackend()->GetBatchCount(), 0u);
    r->SetColor(CColor(255, 255, 255, 255));
    r->DrawTextureRect(image.texture.get(), CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    // The count is in vertices: one rectangle is two triangles, so 6. This also shows that the
    // same draw does get through once the colour is opaque again.
    EXPECT_EQ(r->GetBackend()->GetBatchCount(), 6u);
}

TEST_F(RendererTest, ModulateColorAndQuadBuilders) {
    Start();
    struct Case {
        CColor top, arg;
        std::uint32_t packed;
    };
    // Each channel is top * argument / 255, packed as alpha, red, green, blue. In the third row
    // red is 128 * 100 / 255 = 50 = 0x32 and alpha 128 * 254 / 255 = 127 = 0x7F. Blue stays 128 *
    // 255 / 255 = 128; dividing by 256 instead would lose one there. In the last row 300 is held
    // to 255 and -5 to 0.
    const Case cases[] = {
        {CColor(10, 20, 30, 40), CColor(255, 255, 255, 255), 0x280A141Eu},  // white argument: the top colour
        {CColor(255, 255, 255, 255), CColor(1, 2, 3, 4), 0x04010203u},
        {CColor(128, 128, 128, 128), CColor(100, 200, 255, 254), 0x7F326480u},
        {CColor(255, 255, 255, 255), CColor(300, -5, 255, 255), 0xFFFF00FFu},  // clamped
    };
    for (const Case& c : cases) {
        r->SetColor(c.top);
        EXPECT_EQ(r->ModulateColor(c.arg), c.packed) << std::hex << c.packed;
    }

    CRenderVertex q[6];
    CRenderer::BuildRectQuad(q, CRectF{1, 2, 10, 20}, CTexRect{0.1f, 0.2f, 0.3f, 0.4f}, 0xFF00FF00u);
    // The triangles are (TL, TR, BL) and (BL, TR, BR). The destination is given as position and
    // size, so its far corner is 1 + 10 = 11 and 2 + 20 = 22, while the texture rectangle holds
    // both edges and its 0.3 and 0.4 are used as they are.
    const float expected[6][4] = {{1, 2, 0.1f, 0.2f},   {11, 2, 0.3f, 0.2f},  {1, 22, 0.1f, 0.4f},
                                  {1, 22, 0.1f, 0.4f}, {11, 2, 0.3f, 0.2f}, {11, 22, 0.3f, 0.4f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(q[i].x, expected[i][0]) << i;
        EXPECT_EQ(q[i].y, expected[i][1]) << i;
        EXPECT_EQ(q[i].u, expected[i][2]) << i;
        EXPECT_EQ(q[i].v, expected[i][3]) << i;
        EXPECT_EQ(q[i].diffuse, 0xFF00FF00u);
        EXPECT_EQ(q[i].rhw, 1.0f);
    }

    CRenderVertex fan[12];
    const CPoint2f corners[4] = {{0, 0}, {8, 0}, {10, 6}, {2, 6}};
    CRenderer::BuildCornerQuad(fan, corners, CTexRect{0, 0, 1, 0.5f}, 0xFFFFFFFFu);
    // Each triangle starts at the centre vertex. It is the midpoint of the corners, (0 + 10) / 2 =
    // 5 and (0 + 6) / 2 = 3, and its texture coordinates are the middle of the texture rectangle.
    for (int t = 0; t < 4; ++t) {
        EXPECT_FLOAT_EQ(fan[t * 3].x, 5);
        EXPECT_FLOAT_EQ(fan[t * 3].y, 3);
        EXPECT_FLOAT_EQ(fan[t * 3].u, 0.5f);
        EXPECT_FLOAT_EQ(fan[t * 3].v, 0.25f);
    }
    // (C, TL, BL), (C, TR, TL), (C, BR, TR), (C, BL, BR)
    EXPECT_EQ(fan[1].x, 0);
    EXPECT_EQ(fan[2].x, 2);
    EXPECT_EQ(fan[4].x, 8);
    EXPECT_EQ(fan[7].x, 10);
    EXPECT_EQ(fan[7].u, 1);
    EXPECT_EQ(fan[7].v, 0.5f);
    EXPECT_EQ(fan[11].x, 10);
}

TEST_F(RendererTest, NineSliceTilesAtNaturalSize) {
    Start();
    std::vector<std::uint32_t> px(30 * 30, 0xFFFFFFFFu);
    TestImage image(30, 30, px);
    // The arguments in the recorded call are the triangle list type, the number of triangles and
    // the vertex stride in bytes.
    struct Case {
        float w, h;
        std::string draw;  // one batch: two triangles a piece
    };
    // The 30 x 30 image splits into pieces of 10. At width 45 the two borders leave 25 in the
    // middle, tiled as 10 + 10 + 5, so 5 columns by 3 rows make 15 pieces and 30 triangles. At
    // 30.5 the middle is 10.5 and the last 0.5 is dropped. At 60 the middle takes 4 tiles, so 6 x
    // 6 pieces make 72 triangles.
    const Case cases[] = {
        {45, 30, "DrawPrimitiveUP(4, 30, 32)"},    // 5 columns (one a 5-wide remainder) x 3 rows
        {30.5f, 30, "DrawPrimitiveUP(4, 18, 32)"},  // 3 x 3: a remainder below 1 is left out
        {30, 30, "DrawPrimitiveUP(4, 2, 32)"},      // the source size: one plain rectangle
        {20, 40, "DrawPrimitiveUP(4, 2, 32)"},      // narrower than the source: one rectangle
        {60, 60, "DrawPrimitiveUP(4, 72, 32)"},     // 6 x 6 pieces
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(r->BeginFrame());
        t9::StartRecording(device());
        t9::ClearRecorded(device());
        r->DrawTextureNineSlice(image.texture.get(), CRectF{0, 0, c.w, c.h}, CTexRect{}, CColor(255, 255, 255, 255));
        // Sends the pending batch to the device now. Without this the draw would still be waiting
        // when the recording is read.
        r->Flush();
        EXPECT_THAT(Draws(), ::testing::ElementsAre(c.draw)) << c.w << "x" << c.h;
        r->GetBackend()->Present();
    }
    // The pieces cover the destination without gaps.
    ASSERT_TRUE(r->BeginFrame());
    r->DrawTextureNineSlice(image.texture.get(), CRectF{0, 0, 45, 30}, CTexRect{}, CColor(255, 255, 255, 255));
    auto img = Frame();
    for (UINT x = 0; x < 45; ++x) EXPECT_EQ(Rgb(img.at(x, 15)), 0xFFFFFFu) << x;
    EXPECT_EQ(Rgb(img.at(45, 15)), 0u);
}

TEST_F(RendererTest, RenderTargetsAndTheStateReset) {
    Start();
    CSurface target(16, 16, CSurface::FlagRenderTarget, 1);
    CSurface plain(16, 16, 0, 1);
    ASSERT_TRUE(r->BeginFrame());
    // A surface without the render target flag is remembered and returned by GetRenderTarget, but
    // drawing is not redirected to it. The green clear therefore shows up in the presented frame.
    r->SetRenderTarget(&plain);
    EXPECT_EQ(r->GetRenderTarget(), &plain);
    r->Clear(CColor(0, 255, 0, 255));  // still the back buffer
    r->SetRenderTarget(&target);
    EXPECT_EQ(r->GetRenderTarget(), &target);
    r->Clear(CColor(255, 0, 0, 255));
    r->SetRenderTarget(nullptr);
    EXPECT_EQ(r->GetRenderTarget(), nullptr);
    auto img = Frame();
    EXPECT_EQ(Rgb(img.at(0, 0)), 0x00FF00u);
    // Reads the target itself and compares all four bytes, alpha included. The red is found here
    // and green in the back buffer, so the two clears went to different places.
    EXPECT_EQ(t9::ReadBack(target.PeekTexture()).at(3, 3), 0xFFFF0000u);

    // Every frame starts on the back buffer with fresh stacks and the textured shader.
    ASSERT_TRUE(r->BeginFrame());
    EXPECT_EQ(r->GetStateStack()->GetShader(), ShadersFactoryServices()->GetTexturedShader());
    r->SetBlendMode(BlendAdditive);
    // The reset puts the blend mode back to normal and leaves the backend with no wanted shader.
    r->ResetRenderState();
    EXPECT_EQ(r->GetStateStack()->GetBlendMode(), BlendNormal);
    EXPECT_EQ(r->GetBackend()->GetWantedShader(), nullptr);
}

TEST_F(RendererTest, DisplayModesAndWindowedReapply) {
    t9::SetDisplayModes({{800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}});
    EXPECT_TRUE(r->RefreshDisplayModes());
    ASSERT_EQ(r->GetDisplayModes().size(), 3u);  // duplicates kept, in the adapter's order
    EXPECT_EQ(r->GetDisplayModes()[2].width, 1024u);

    r->SetSourceSize(64, 48);
    ASSERT_TRUE(r->SetScreenMode(false, true, 0, 0));
    // Without a request this call must do nothing. After one it asks the application for windowed
    // mode with the stored 800 x 600, not the client size, and marks the device for recreation.
    r->ReapplyWindowedMode();
    EXPECT_EQ(app.screenModeChanges, 0);  // nothing asked
    r->RequestWindowedReapply(true);
    r->ReapplyWindowedMode();
    EXPECT_EQ(app.screenModeChanges, 1);
    EXPECT_FALSE(app.lastFullscreen);
    EXPECT_EQ(app.lastWidth, 800u);
    EXPECT_EQ(app.lastHeight, 600u);
    EXPECT_TRUE(r->IsRecreateDevicePending());

    // The next change of the full-screen flag makes a new device; images and shaders
    // made on the old one come back when first drawn.
    std::vector<std::uint32_t> white(4, 0xFFFFFFFFu);
    TestImage image(2, 2, white);
    auto green = std::make_shared<CD3D9Shader>("green", false);
    ASSERT_TRUE(green->Load(nullptr,
                            "sampler2D sam0 : register(s0);\n"
                            "float4 main(float2 tex : TEXCOORD0) : COLOR { return tex2D(sam0, tex) * float4(0, 1, 0, 1); }\n",
                            nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(r->BeginFrame());
    r->DrawTextureRect(image.texture.get(), CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    // The first draw creates the image's texture on the current device. The check after it makes
    // sure there is something to lose when the device is replaced.
    r->GetBackend()->Present();
    ASSERT_NE(image.surface->PeekTexture(), nullptr);

    ASSERT_TRUE(r->SetScreenMode(true, true, 64, 48));
    EXPECT_FALSE(r->IsRecreateDevicePending());
    ASSERT_NE(device(), nullptr);
    // Neither PeekTexture nor GetPixelShader creates anything, so null here means the objects of
    // the old device were let go. Asking with GetTexture would make a new texture and hide that.
    EXPECT_EQ(image.surface->PeekTexture(), nullptr);
    EXPECT_EQ(green->GetPixelShader(), nullptr);
    ASSERT_TRUE(r->BeginFrame());
    // The first square goes through the reloaded shader, which multiplies white by (0, 1, 0, 1)
    // and gives green. The second is drawn with no shader set and must come out white, so the
    // shader did not spill over to it.
    r->SetShader(green);
    r->DrawTextureRect(image.texture.get(), CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    r->SetShader(nullptr);
    r->DrawTextureRect(image.texture.get(), CRectF{10, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    auto img = Frame();
    EXPECT_EQ(Rgb(img.at(4, 4)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(14, 4)), 0xFFFFFFu);
    EXPECT_NE(green->GetPixelShader(), nullptr);
}

TEST_F(RendererTest, TexScaleIsSetForShadersThatWantIt) {
    Start();
    // The program has to use tex_scale in its result, since the HLSL compiler drops an unused
    // uniform and there would be no constant to set.
    const char* program =
        "sampler2D sam0 : register(s0);\n"
        "float2 tex_scale;\n"
        "float4 main(float2 tex : TEXCOORD0) : COLOR { return tex2D(sam0, tex + tex_scale); }\n";
    auto shader = std::make_shared<CD3D9Shader>("scaled", false);
    ASSERT_TRUE(shader->Load(nullptr, program, nullptr, nullptr, nullptr, nullptr));
    shader->SetWantsTexScale(true);
    std::vector<std::uint32_t> px(8 * 4, 0xFFFFFFFFu);
    TestImage image(8, 4, px);
    ASSERT_TRUE(r->BeginFrame());
    r->SetShader(shader);
    r->DrawTextureRect(image.texture.get(), CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    // One draw with the flag on writes one constant. The same draw with the flag off leaves the
    // count at 1, so the write depends on the flag and not on the program having such a uniform.
    EXPECT_EQ(shader->GetConstantWrites(), 1u);
    shader->SetWantsTexScale(false);
    r->DrawTextureRect(image.texture.get(), CRectF{0, 0, 8, 8}, CTexRect{}, CColor(255, 255, 255, 255));
    EXPECT_EQ(shader->GetConstantWrites(), 1u);
    r->SetShader(nullptr);
}
