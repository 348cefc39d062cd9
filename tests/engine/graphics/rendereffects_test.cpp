// The render pipeline control, the effects registry and the render effects, drawn through
// the CPU device and read back.
#include "engine/graphics/builtinshaders.h"
#include "engine/graphics/rendereffects.h"
#include "engine/graphics/rendereffectsregistry.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/shader.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "graphics_test_env.h"
#include "test_support.h"

#include <gmock/gmock.h>

#include <d3d9/hooks.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

using namespace mwk::graphics;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::misc::CColor;
using mwk::misc::CMatrix3x3;
using mwk::misc::CPoint2f;
using mwk::misc::CRectF;
using gfx_test::LogCapture;
namespace t9 = compat::d3d9::testing;

namespace {

// The size is public because Start changes it before the renderer asks for it in SetScreenMode.
class App : public IRendererApplication {
public:
    std::uint32_t w = 64, h = 48;
    HWND GetWindowHandle() override { return gfx_test::FakeWindow(); }
    bool GetClientSize(std::uint32_t& cw, std::uint32_t& ch) override {
        cw = w;
        ch = h;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return w; }
    std::uint32_t GetStoredHeight() override { return h; }
};

// A surface filled with the given pixels and a texture over it, kept together for one test. The
// vector must hold w * h values.
struct Image {
    std::unique_ptr<CSurface> surface;
    std::unique_ptr<CTexture> texture;
    Image(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& argb) {
        surface = std::make_unique<CSurface>(w, h, 0, 1);
        surface->SetPixelData(true, argb.data(), argb.size() * 4);
        texture = std::make_unique<CTexture>(surface.get());
    }
    ~Image() {
        // The texture was given a plain pointer to the surface, so it has to go first.
        texture.reset();
        surface.reset();
    }
};

std::vector<std::uint32_t> Fill(std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
    // The cast widens the first factor, so the product is formed in size_t and not in 32 bits.
    return std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, argb);
}

// The shift binds tighter than the mask: 16 selects red, 8 green and 0 blue. The result is a
// signed int so that Near can subtract two channels without wrapping around.
int Channel(std::uint32_t argb, int shift) { return static_cast<int>(argb >> shift & 0xFF); }

::testing::AssertionResult Near(std::uint32_t got, std::uint32_t want, int tolerance = 1) {
    // Compares blue, green and red one by one and leaves out alpha, since the three shifts are 0,
    // 8 and 16.
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(Channel(got, shift) - Channel(want, shift)) > tolerance) {
            return ::testing::AssertionFailure() << std::hex << "got " << got << " want " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

// Settings from an XML text whose root element is the group handed to Load.
CSettingsGroupPtr Settings(const std::string& element) {
    const std::string xml = "<?xml version=\"1.0\"?>\n" + element;
    auto doc = CSettingsGroup::Create();
    EXPECT_TRUE(doc->LoadXmlFromMemory(xml.data(), static_cast<std::uint32_t>(xml.size()))) << xml;
    // The document itself is a holder around the parsed text; its first child is the root element
    // an effect expects.
    return doc->GetFirstChild();
}

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        t9::ResetHooks();
        CSurface::ResetMaxTextureSizeCache();
        // The lambda captures the fixture, so the provider has to be cleared in TearDown before
        // the fixture is destroyed. It reads the size at each call and therefore follows a later
        // Start.
        compat::d3d9::SetClientSizeProvider([this](HWND, UINT* w, UINT* h) {
            *w = app.w;
            *h = app.h;
            return true;
        });
        r = std::make_unique<CRenderer>();
        r->SetApplication(&app);
        // The tests build controls without handing them a renderer, so the default one must be in
        // place before the first control is made.
        CRenderPipelineControl::SetDefaultRenderer(r.get());
    }
    // Closes a frame left open by a failed test before anything is released. The default renderer
    // is cleared and the shaders are forgotten while the renderer still exists; the device
    // resources go next and the renderer after them.
    void TearDown() override {
        if (r->GetBackend()->IsInFrame()) r->GetBackend()->Present();
        CRenderPipelineControl::SetDefaultRenderer(nullptr);
        // The shader services are not owned by the fixture and outlive it, so they must drop the
        // shaders made with this test's device.
        builtins.Forget();
        r->ReleaseDeviceResources(false);
        r.reset();
        compat::d3d9::SetClientSizeProvider(nullptr);
        t9::ResetHooks();
    }
    // Takes the source size first and the window size second; equal sizes make a source unit one
    // pixel. The application's size is set before SetScreenMode, which may ask for it. A failed
    // ASSERT here leaves only this function, and the test goes on.
    void Start(std::uint32_t sw = 64, std::uint32_t sh = 48, std::uint32_t bw = 64, std::uint32_t bh = 48) {
        app.w = bw;
        app.h = bh;
        r->SetSourceSize(sw, sh);
        ASSERT_TRUE(r->SetScreenMode(true, true, bw, bh));
        ASSERT_NE(device(), nullptr);
    }
    IDirect3DDevice9* device() { return CD3D9Device::Instance()->GetDevice(); }
    // Presenting ends the frame, so this must come after the last draw, and another BeginFrame is
    // needed before drawing again.
    t9::Image Frame() {
        r->GetBackend()->Present();
        return t9::LastPresented(device());
    }
    // One frame: the effect around the image drawn at (x, y).
    t9::Image DrawThrough(CRenderPipelineControl& effect, const CTexture* image, float x = 8, float y = 8) {
        EXPECT_TRUE(r->BeginFrame());
        // The effect takes hold of whatever is drawn between BeginRender and EndRender, and the
        // picture may appear only at EndRender. That is why the frame is read after it.
        effect.BeginRender(*r);
        r->DrawTextureAt(image, x, y, 0, CColor(255, 255, 255, 255));
        effect.EndRender(*r);
        return Frame();
    }

    // The cast is not checked: it holds as long as ShadersFactoryServices returns the built-in
    // services object.
    CBuiltinShadersServices& builtins = *static_cast<CBuiltinShadersServices*>(ShadersFactoryServices());
    App app;
    std::unique_ptr<CRenderer> r;
};

// ---- Built-in programs -------------------------------------------------------------------

TEST_F(EffectsTest, BuiltinShadersHaveTheirIdsAndCompile) {
    Start();
    // The list is indexed by the enum value, so it has to keep the order of EBuiltinShader.
    const char* ids[] = {"__default_textured_shader__",   "__default_simple_shader__",    "__default_mask_shader__",
                         "__default_blur_shader__",       "__default_outline_shader__",   "__default_grayscale_shader__",
                         "__default_saturation_shader__", "__default_colorize_shader__"};
    for (std::uint32_t i = 0; i < kBuiltinShaderCount; ++i) {
        auto s = MakeBuiltinShader(static_cast<EBuiltinShader>(i));
        EXPECT_EQ(s->GetId().View(), ids[i]);
        auto* d3d = dynamic_cast<CD3D9Shader*>(s.get());
        ASSERT_NE(d3d, nullptr);
        EXPECT_EQ(d3d->GetVertexShader(), nullptr) << ids[i];
        // The first two programs, textured and simple, have no pixel shader; the other six compile
        // one.
        EXPECT_EQ(d3d->GetPixelShader() != nullptr, i >= 2) << ids[i];
        // Blur and outline, at 3 and 4, read neighbouring texels and so need the size of one
        // texel.
        EXPECT_EQ(s->WantsTexScale(), i == 3 || i == 4) << ids[i];
    }
}

TEST_F(EffectsTest, ColorizeGrayscaleAndSaturationFollowTheirFormulas) {
    Start();
    Image red(4, 4, Fill(4, 4, 0xFFFF0000u));
    Image halfGreen(4, 4, Fill(4, 4, 0x8000FF00u));
    struct Case {
        const char* cls;
        const char* keys;
        const Image* image;
        // Expected colour over black. In the half green case the alpha counts twice, in the shader
        // and in the blending: 128 * 128 / 255 is about 64, or 0x40. Without a saturation key the
        // result lies halfway between the grey 85 and pure red: 85 + 170 / 2 = 170 (0xAA) and 85 /
        // 2 = 42.5, rounded to 43 (0x2B).
        std::uint32_t want;
    } cases[] = {
        // colorize: the source alpha times the blend colour
        {"colorize", "blend_color='#255 0 0 255'", &red, 0x0000FFu},
        // half alpha: (0, 0, .5, .5) blended by its alpha over black
        {"colorize", "blend_color='#255 0 0 255'", &halfGreen, 0x000040u},
        // grayscale: the mean of r, g, b
        {"grayscale", "", &red, 0x555555u},
        {"grayscale", "blend_color='#255 255 0 0'", &red, 0x550000u},
        // saturation -1 is grey, 3 is clamped to 1 and pushes red away from grey
        {"saturation", "saturation='-1'", &red, 0x555555u},
        {"saturation", "saturation='3'", &red, 0xFF0000u},
        {"saturation", "", &red, 0xAA2B2Bu},
    };
    for (const Case& c : cases) {
        auto s = Settings(std::string("<effect class='") + c.cls + "' " + c.keys + "/>");
        std::unique_ptr<CRenderPipelineControl> effect(nullptr);
        if (std::string(c.cls) == "colorize") effect.reset(new CColorizeEffect());
        if (std::string(c.cls) == "grayscale") effect.reset(new CGrayscaleEffect());
        if (std::string(c.cls) == "saturation") effect.reset(new CSaturationEffect());
        effect->Load(*s);
        auto img = DrawThrough(*effect, c.image->texture.get());
        // The image covers 8 to 11 on both axes, so (9, 9) is inside it. One step of difference
        // per channel is allowed for rounding.
        EXPECT_TRUE(Near(img.at(9, 9) & 0xFFFFFF, c.want)) << c.cls << " " << c.keys;
        EXPECT_EQ(img.at(20, 20) & 0xFFFFFF, 0u) << c.cls;  // outside the image
    }
}

TEST_F(EffectsTest, BlurWeightsReachThePixels) {
    Start();
    // A white column at x = 4 of an opaque black 8 x 8 picture.
    std::vector<std::uint32_t> px = Fill(8, 8, 0xFF000000u);
    for (int y = 0; y < 8; ++y) px[y * 8 + 4] = 0xFFFFFFFFu;
    Image column(8, 8, px);
    // The size and k used here must equal those given to MakeBlurTaps below, because the expected
    // pixels are worked out from those taps.
    CGaussianBlurEffect blur;
    blur.Load(*Settings("<effect size='2' k='0.7'/>"));
    auto img = DrawThrough(blur, column.texture.get(), 8, 8);
    const auto taps = MakeBlurTaps(0.7f, 2);
    // Size 2 means 2 x 2 taps, with offsets -1 and 0 on each axis.
    ASSERT_EQ(taps.size(), 4u);
    // Tap (dx, dy) reads the texel at x + dx: x = 4 takes the dx = 0 taps, x = 5 the dx = -1 ones.
    auto sum = [&](float dx) {
        // Adds up the weights of the taps in one column. Comparing floats exactly works here
        // because -1 and 0 are represented exactly.
        float s = 0;
        for (const auto& t : taps)
            if (t.dx == dx) s += t.w;
        return s;
    };
    // White is 255 and the rest is black, so a blurred pixel is 255 times the weights of the taps
    // that hit the white column.
    const int atColumn = static_cast<int>(std::lround(255 * sum(0.0f)));
    const int rightOf = static_cast<int>(std::lround(255 * sum(-1.0f)));
    // The picture is drawn at (8, 8), so its column 4 lies at x = 12. Row 3 keeps the taps, which
    // also read row 2, away from the top edge.
    EXPECT_NEAR(Channel(img.at(8 + 4, 8 + 3), 8), atColumn, 2);
    EXPECT_NEAR(Channel(img.at(8 + 5, 8 + 3), 8), rightOf, 2);
    // Column 2 reads columns 1 and 2, neither of which is white.
    EXPECT_NEAR(Channel(img.at(8 + 2, 8 + 3), 8), 0, 1);
}

TEST_F(EffectsTest, OutlineDrawsAroundOpaquePixels) {
    Start();
    std::vector<std::uint32_t> px = Fill(9, 9, 0x00000000u);
    // The single opaque texel is the centre (4, 4) of the 9 x 9 picture. Drawn at (8, 8) it lands
    // on pixel (12, 12), with room around it for the outline.
    px[4 * 9 + 4] = 0xFFFFFFFFu;
    Image dot(9, 9, px);
    COutlineEffect outline;
    outline.Load(*Settings("<effect radius='1' outline_color='#255 255 0 0' outline_mode='solid'/>"));
    auto img = DrawThrough(outline, dot.texture.get(), 8, 8);
    EXPECT_EQ(img.at(12, 12) & 0xFFFFFF, 0xFFFFFFu);  // opaque: drawn as it is
    EXPECT_EQ(img.at(13, 12) & 0xFFFFFF, 0xFF0000u);  // one tap away: outline colour
    EXPECT_EQ(img.at(12, 11) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.at(13, 13) & 0xFFFFFF, 0u);         // diagonal lies outside radius 1
    // Two pixels to the right of the dot is beyond radius 1, so nothing is drawn.
    EXPECT_EQ(img.at(14, 12) & 0xFFFFFF, 0u);
}

TEST_F(EffectsTest, MaskKeepsTheAlphaOfTheMaskImage) {
    Start();
    // The mask is transparent except for its left half, which is opaque black. The white result
    // further down shows that the mask's alpha is used and its colour is not.
    std::vector<std::uint32_t> m = Fill(16, 16, 0x00000000u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) m[y * 16 + x] = 0xFF000000u;
    Image mask(16, 16, m);
    Image white(16, 16, Fill(16, 16, 0xFFFFFFFFu));
    CRenderMaskEffect effect(mask.texture.get());
    ASSERT_NE(effect.GetShader(), nullptr);
    // The mask lies at the drawable's origin and moves with its transform.
    ASSERT_TRUE(r->BeginFrame());
    // The transform is saved and restored around the effect, so the translation lasts only for
    // this drawing.
    r->PushTransform();
    r->SetTransform(CMatrix3x3::Translation(10, 10));
    effect.BeginRender(*r);
    r->DrawTextureAt(white.texture.get(), 0, 0, 0, CColor(255, 255, 255, 255));
    effect.EndRender(*r);
    r->PopTransform();
    auto img = Frame();
    // With the translation of 10 this is (2, 4) of the mask, in the opaque left half. The next
    // check is (12, 4) in the transparent half, and (4, 4) lies before the content.
    EXPECT_EQ(img.at(12, 14) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.at(22, 14) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.at(4, 4) & 0xFFFFFF, 0u);

    // Without a mask image there is nothing to bind, so the effect has no shader, and updating it
    // must not create one.
    CRenderMaskEffect none;
    EXPECT_EQ(none.GetShader(), nullptr);
    none.UpdateShader();
    EXPECT_EQ(none.GetShader(), nullptr);
}

TEST_F(EffectsTest, ShadowLiesUnderTheContent) {
    Start();
    Image white(4, 4, Fill(4, 4, 0xFFFFFFFFu));
    CShadowEffect shadow;
    // The offset names one number, and the missing second counts as 0: the shadow of the 4 x 4
    // image drawn at (10, 10) covers x 14 to 17 and y 10 to 13. Had 4 been used for both axes,
    // (15, 12) would have stayed black.
    shadow.Load(*Settings("<effect mode='on-start' scale='1 1' offset='4' blend_color='#255 255 0 0'/>"));
    EXPECT_EQ(shadow.GetMode(), 2u);  // a shadow needs its render target
    ASSERT_NE(shadow.GetTargetSurface(), nullptr);
    auto img = DrawThrough(shadow, white.texture.get(), 10, 10);
    EXPECT_EQ(img.at(11, 11) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.at(13, 12) & 0xFFFFFF, 0xFFFFFFu);  // content on top of the shadow
    EXPECT_EQ(img.at(15, 12) & 0xFFFFFF, 0xFF0000u);
    // One past the last shadow column, 10 + 4 + 3 = 17.
    EXPECT_EQ(img.at(18, 12) & 0xFFFFFF, 0u);

    // The default: a translucent black, scaled 1.1 about the origin.
    CShadowEffect plain;
    EXPECT_EQ(plain.GetBlendColor(), CColor(0, 0, 0, 150));
    EXPECT_FLOAT_EQ(plain.GetShadowMatrix().m[0], 1.1f);
}

TEST_F(EffectsTest, BlurredShadowRunsItsInnerBlur) {
    Start();
    Image white(4, 4, Fill(4, 4, 0xFFFFFFFFu));
    CBlurredShadowEffect effect;
    // The nested blur element sets up the inner blur, while the outer keys place and colour the
    // shadow. With the offset of 6 the unblurred shadow covers x 16 to 19.
    effect.Load(*Settings("<effect scale='1 1' offset='6 0' blend_color='#255 0 0 255'><blur size='3'/></effect>"));
    ASSERT_NE(effect.GetInnerBlur(), nullptr);
    // The inner blur works inside the shadow's own drawing, so it runs in mode 1 and does not save
    // the state itself.
    EXPECT_EQ(effect.GetInnerBlur()->GetMode(), 1u);
    EXPECT_FALSE(effect.GetInnerBlur()->GetSaveState());
    EXPECT_EQ(effect.GetInnerBlur()->GetSize(), 3u);
    auto img = DrawThrough(effect, white.texture.get(), 10, 10);
    EXPECT_EQ(img.at(11, 11) & 0xFFFFFF, 0xFFFFFFu);
    // Compares the blue byte one pixel left of the shadow with that of a pixel well within it. The
    // blur spreads outward and fades, so the outer one must be darker.
    const std::uint32_t edge = img.at(15, 12) & 0xFF, inside = img.at(17, 12) & 0xFF;
    EXPECT_GT(inside, 0u);           // the blue shadow, blurred at its edge
    EXPECT_LT(edge, inside);
    EXPECT_EQ(img.at(30, 12) & 0xFFFFFF, 0u);
}

// ---- Parameters --------------------------------------------------------------------------

TEST_F(EffectsTest, ParametersAreClamped) {
    Start();
    struct Case {
        const char* keys;
        std::uint32_t size;
    } blurs[] = {{"size='20'", 13}, {"size='1'", 2}, {"size=''", 2}, {"", 3}};
    for (const auto& c : blurs) {
        CGaussianBlurEffect e;
        e.Load(*Settings(std::string("<e ") + c.keys + "/>"));
        EXPECT_EQ(e.GetSize(), c.size) << c.keys;
    }
    struct OCase {
        const char* keys;
        // The radius is held between 1 and 6. An unknown outline mode leaves mode 0 in place.
        std::uint32_t radius, mode;
    } outlines[] = {{"radius='0'", 1, 0}, {"radius='9'", 6, 0}, {"outline_mode='gradient'", 1, 1},
                    {"outline_mode='dotted'", 1, 0}};
    for (const auto& c : outlines) {
        COutlineEffect e;
        e.Load(*Settings(std::string("<e ") + c.keys + "/>"));
        EXPECT_EQ(e.GetRadius(), c.radius) << c.keys;
        EXPECT_EQ(e.GetOutlineMode(), c.mode) << c.keys;
    }
    // The first pair spells out its type and the others follow from it. Values beyond 1 in either
    // direction are cut to the bound and 0.25 passes unchanged.
    for (auto [text, want] : {std::pair{"3", 1.0f}, {"-7", -1.0f}, {"0.25", 0.25f}}) {
        CSaturationEffect e;
        e.Load(*Settings(std::string("<e saturation='") + text + "'/>"));
        EXPECT_EQ(e.GetSaturation(), want) << text;
    }
    COutlineEffect t;
    t.Load(*Settings("<e threshold='300'/>"));
    // The threshold wraps around instead of being clamped: 300 becomes 44, not 255.
    EXPECT_EQ(t.GetThreshold(), 300 % 256);
}

TEST(EffectTaps, BlurAndOutlineFormulas) {
    auto blur = MakeBlurTaps(0.5f, 3);
    // Size 3 gives 3 x 3 taps whose offsets on each axis are -1.5, -0.5 and 0.5.
    ASSERT_EQ(blur.size(), 9u);
    EXPECT_FLOAT_EQ(blur[0].dx, -1.5f);
    EXPECT_FLOAT_EQ(blur[1].dy, -0.5f);
    EXPECT_FLOAT_EQ(blur[3].dx, -0.5f);  // tap j + i x size: i walks x
    float sum = 0;
    for (const auto& t : blur) sum += t.w;
    // The weights add up to 1, so an area of one colour keeps its brightness.
    EXPECT_NEAR(sum, 1.0f, 1e-5);
    // A weight falls off as exp(-distance / k). Tap 4 at (-0.5, -0.5) is about 0.71 away and tap 0
    // at (-1.5, -1.5) about 2.12, so with k = 0.5 the nearer one weighs about 17 times more.
    // Comparing the ratio leaves out the common divisor.
    const float r = std::sqrt(0.5f * 0.5f + 0.5f * 0.5f), r0 = std::sqrt(1.5f * 1.5f * 2);
    EXPECT_NEAR(blur[4].w / blur[0].w, std::exp(-r / 0.5f) / std::exp(-r0 / 0.5f), 1e-4);
    // k at or below 0 takes the default instead of dividing by zero.
    for (float k : {0.0f, -2.0f}) {
        auto taps = MakeBlurTaps(k, 3);
        for (const auto& t : taps) EXPECT_FALSE(std::isnan(t.w)) << k;
        // Equal to the weight made with k = 0.5 above, which shows that 0.5 is the value used in
        // place of k.
        EXPECT_EQ(taps[4].w, blur[4].w);
    }
    CGaussianBlurEffect e;
    e.Load(*Settings("<e k='0'/>"));
    // The effect stores the replaced value too, so what it reports is what it draws with.
    EXPECT_EQ(e.GetK(), 0.5f);

    auto solid = MakeOutlineTaps(0, 2);
    // Radius 2 spans -2 to 2 on each axis, which makes 5 x 5 taps.
    ASSERT_EQ(solid.size(), 25u);
    EXPECT_EQ(solid[0].w, 0.0f);    // corner (-2, -2) lies outside
    EXPECT_EQ(solid[2].w, 1.0f);    // (-2, 0)
    EXPECT_EQ(solid[12].w, 1.0f);   // centre
    // In gradient mode the weight depends on the distance, so the centre, which is index 4 of the
    // 3 x 3 taps, gets 0 here while the solid mode gives it 1.
    auto gradient = MakeOutlineTaps(1, 1);
    float gsum = 0;
    for (const auto& t : gradient) gsum += t.w;
    EXPECT_NEAR(gsum, 4.0f, 1e-5);  // divided by a quarter of the sum
    EXPECT_EQ(gradient[4].w, 0.0f);  // the centre has distance 0
}

TEST_F(EffectsTest, EffectsSharingAShaderUploadAfterEachOther) {
    Start();
    Image white(4, 4, Fill(4, 4, 0xFFFFFFFFu));
    CColorizeEffect a, b;
    a.Load(*Settings("<e blend_color='#255 255 0 0'/>"));
    b.Load(*Settings("<e blend_color='#255 0 0 255'/>"));
    // Both effects use one shader object, so its constants hold the values of whichever effect
    // drew last. The rest of the test depends on this.
    ASSERT_EQ(a.GetShader(), b.GetShader());
    auto shader = a.GetShader();
    ASSERT_TRUE(r->BeginFrame());
    auto draw = [&](CRenderPipelineControl& e, float x) {
        e.BeginRender(*r);
        r->DrawTextureAt(white.texture.get(), x, 0, 0, CColor(255, 255, 255, 255));
        e.EndRender(*r);
    };
    draw(a, 0);
    const std::uint32_t afterA = shader->GetConstantWrites();
    draw(a, 0);
    // The same effect drawing twice in a row finds its values already in the shader.
    EXPECT_EQ(shader->GetConstantWrites(), afterA);  // nothing changed: no upload
    draw(b, 10);
    EXPECT_GT(shader->GetConstantWrites(), afterA);
    const std::uint32_t afterB = shader->GetConstantWrites();
    // The values of a have not changed since its last draw, but b has overwritten the shader's
    // constants, so a must write them again. Otherwise the third square would come out blue.
    draw(a, 20);
    EXPECT_GT(shader->GetConstantWrites(), afterB);
    auto img = Frame();
    EXPECT_EQ(img.at(1, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.at(11, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(img.at(21, 1) & 0xFFFFFF, 0xFF0000u);
}

// ---- Pipeline control --------------------------------------------------------------------

TEST_F(EffectsTest, LoadReadsThePipelineKeys) {
    Start();
    CRenderPipelineControl c;
    // The state before any Load: mode 1, with clearing and saving on.
    EXPECT_EQ(c.GetMode(), 1u);
    EXPECT_TRUE(c.GetClearTarget());
    EXPECT_TRUE(c.GetSaveState());
    c.Load(*Settings("<e mode='none' blendmode='additive' savestate='false' rtclear='TRUE' relative='true' "
                     "color='#128 255 255 255' clipping='1 2 3' rtclear_color='#255 1 2 3'/>"));
    EXPECT_EQ(c.GetMode(), 0u);
    EXPECT_TRUE(c.HasBlendMode());
    EXPECT_EQ(c.GetBlendMode(), 3);
    EXPECT_FALSE(c.GetSaveState());
    EXPECT_FALSE(c.GetClearTarget());  // only exactly "true"
    EXPECT_TRUE(c.IsRelative());
    // The text gives alpha first, while CColor takes it last: '#128 255 255 255' is white with
    // alpha 128.
    EXPECT_EQ(c.GetColor(), CColor(255, 255, 255, 128));
    EXPECT_TRUE(c.HasClipping());
    EXPECT_EQ(c.GetClipQuad()[2], 3.0f);
    // The text has three of the four clipping numbers, and the fourth is 0.
    EXPECT_EQ(c.GetClipQuad()[3], 0.0f);
    EXPECT_EQ(c.GetClearColor(), CColor(1, 2, 3, 255));
    c.Load(*Settings("<e mode='sometimes' blendmode='weird'/>"));  // unknown texts change nothing
    EXPECT_EQ(c.GetMode(), 0u);
    EXPECT_EQ(c.GetBlendMode(), 3);

    // Rotation first, then the offset; a scale without ky flattens.
    CRenderPipelineControl t;
    t.Load(*Settings("<e><transformations><rotate angle='90'/><offset dx='10'/></transformations></e>"));
    ASSERT_TRUE(t.HasTransformations());
    // The rotation turns (1, 0) into (0, 1) and the offset makes it (10, 1). In the opposite order
    // the result would be (0, 11).
    CPoint2f p = t.GetTransformations().Transform({1, 0});
    EXPECT_NEAR(p.X, 10.0f, 1e-5);
    EXPECT_NEAR(p.Y, 1.0f, 1e-5);
    CRenderPipelineControl s;
    s.Load(*Settings("<e><transformations><scale kx='2'/><spin/></transformations></e>"));
    // With kx = 2 and the missing ky taken as 0, (3, 3) becomes (6, 0). The unknown element spin
    // adds nothing.
    p = s.GetTransformations().Transform({3, 3});
    EXPECT_EQ(p.X, 6.0f);
    EXPECT_EQ(p.Y, 0.0f);
    CRenderPipelineControl empty;
    empty.Load(*Settings("<e><transformations/></e>"));
    // An empty element does not count as a transformation.
    EXPECT_FALSE(empty.HasTransformations());
}

TEST_F(EffectsTest, RenderTargetSizes) {
    Start(64, 48, 96, 72);  // the window is the source scaled by 1.5
    CRenderPipelineControl whole;
    whole.Load(*Settings("<e mode='on-stop'/>"));
    ASSERT_NE(whole.GetTargetSurface(), nullptr);
    // Without rtsize the target has the size of the window, 96 x 72, and not that of the 64 x 48
    // source.
    EXPECT_EQ(whole.GetTargetSurface()->GetWidth(), 96u);
    EXPECT_EQ(whole.GetTargetSurface()->GetHeight(), 72u);
    EXPECT_FALSE(whole.HasRenderTargetSize());

    CRenderPipelineControl sized;
    sized.Load(*Settings("<e mode='on-stop' rtsize='100 50' adjust_rtsize='true'/>"));
    ASSERT_NE(sized.GetTargetSurface(), nullptr);
    // The requested size is scaled like the window: 100 * 1.5 = 150 and 50 * 1.5 = 75.
    EXPECT_EQ(sized.GetTargetSurface()->GetWidth(), 150u);
    EXPECT_EQ(sized.GetTargetSurface()->GetHeight(), 75u);
    EXPECT_TRUE(sized.GetTargetSurface()->GetFlags() & CSurface::FlagRenderTarget);
    EXPECT_TRUE(sized.GetTargetSurface()->GetFlags() & CSurface::FlagFactoryManaged);

    CRenderPipelineControl exact;
    exact.Load(*Settings("<e mode='once' rtsize='100 50' adjust_rtsize='false'/>"));
    // With the adjustment turned off, the requested size is taken as it is, although the window is
    // scaled.
    EXPECT_EQ(exact.GetTargetSurface()->GetWidth(), 100u);

    // Copies get their own target; modes 0 and 1 have none.
    std::unique_ptr<CRenderPipelineControl> copy(sized.Clone());
    ASSERT_NE(copy->GetTargetSurface(), nullptr);
    // If a copy shared the target, the two controls would draw over each other's picture.
    EXPECT_NE(copy->GetTargetSurface(), sized.GetTargetSurface());
    EXPECT_EQ(copy->GetTargetSurface()->GetWidth(), 150u);
    // Going back to mode 1 gives up the target at once, without waiting for a draw.
    sized.SetMode(1);
    EXPECT_EQ(sized.GetTargetSurface(), nullptr);
}

TEST_F(EffectsTest, ModeOneAppliesItsStateAroundTheContent) {
    Start();
    Image white(4, 4, Fill(4, 4, 0xFF808080u));
    CRenderPipelineControl plain;
    ASSERT_TRUE(r->BeginFrame());
    // Despite its name this holds the current blend mode, which must be the same again after an
    // effect that saves its state.
    const auto depth = r->GetStateStack()->GetBlendMode();
    plain.BeginRender(*r);
    plain.EndRender(*r);
    EXPECT_EQ(r->GetStateStack()->GetBlendMode(), depth);

    CRenderPipelineControl additive;
    additive.Load(*Settings("<e blendmode='additive' savestate='false'/>"));
    additive.BeginRender(*r);
    r->DrawTextureAt(white.texture.get(), 0, 0, 0, CColor(255, 255, 255, 255));
    // The same grey is added twice: 0x80 + 0x80 exceeds 255 and is cut to white. With ordinary
    // blending the pixel would stay grey.
    r->DrawTextureAt(white.texture.get(), 0, 0, 0, CColor(255, 255, 255, 255));
    additive.EndRender(*r);
    EXPECT_EQ(r->GetStateStack()->GetBlendMode(), BlendAdditive);  // left set
    auto img = Frame();
    EXPECT_TRUE(Near(img.at(1, 1) & 0xFFFFFF, 0xFFFFFFu, 2));

    // While busy, setters and Load are ignored.
    CRenderPipelineControl busy;
    ASSERT_TRUE(r->BeginFrame());
    busy.BeginRender(*r);
    // The control is busy from BeginRender to EndRender. If the mode changed in between, the end
    // would no longer match what the beginning set up.
    EXPECT_TRUE(busy.IsBusy());
    busy.SetMode(2);
    busy.Load(*Settings("<e blendmode='additive' mode='once'/>"));
    busy.SetShader(ShadersFactoryServices()->GetColorizeShader());
    busy.EndRender(*r);
    EXPECT_EQ(busy.GetMode(), 1u);
    EXPECT_FALSE(busy.HasBlendMode());
    EXPECT_EQ(busy.GetShader(), nullptr);
    EXPECT_FALSE(busy.IsBusy());
    // Presents the frame opened for the busy test, so none is left open.
    Frame();
}

TEST_F(EffectsTest, ModeTwoDrawsItsTargetWithItsState) {
    Start();
    Image white(4, 4, Fill(4, 4, 0xFFFFFFFFu));
    CRenderPipelineControl c;
    // The content is first drawn into the target and the finished target is then drawn with the
    // colour and the offset. The white square at 2 to 5 ends up red at x 22 to 25.
    c.Load(*Settings("<e mode='on-stop' color='#255 255 0 0'><transformations><offset dx='20'/></transformations></e>"));
    auto img = DrawThrough(c, white.texture.get(), 2, 2);
    EXPECT_EQ(img.at(3, 3) & 0xFFFFFF, 0u);           // not drawn where it was
    EXPECT_EQ(img.at(23, 3) & 0xFFFFFF, 0xFF0000u);  // moved and tinted as one picture
    // A null target means drawing goes to the window again, so the effect has put back what it
    // replaced.
    EXPECT_EQ(r->GetRenderTarget(), nullptr);
}

TEST_F(EffectsTest, ModeThreeDrawsItsCacheAndRebuildsItAfterAReset) {
    Start();
    Image red(4, 4, Fill(4, 4, 0xFFFF0000u));
    Image green(4, 4, Fill(4, 4, 0xFF00FF00u));
    CRenderPipelineControl c;
    c.Load(*Settings("<e mode='once'/>"));
    // Draws one frame with two copies of the content and returns the picture with the number of
    // draw calls. Two copies are used so that a frame drawn from the cache, with its single quad,
    // can be told from one that draws the content.
    auto frame = [&](const Image& content) {
        EXPECT_TRUE(r->BeginFrame());
        t9::StartRecording(device());
        // Drops what was recorded before this frame, so each count covers one frame.
        t9::ClearRecorded(device());
        c.BeginRender(*r);
        r->DrawTextureAt(content.texture.get(), 4, 4, 0, CColor(255, 255, 255, 255));
        r->DrawTextureAt(content.texture.get(), 12, 4, 0, CColor(255, 255, 255, 255));
        c.EndRender(*r);
        auto img = Frame();
        std::size_t draws = 0;
        for (const auto& call : t9::Recorded(device()))
            if (call.name == "DrawPrimitiveUP") ++draws;
        t9::StopRecording(device());
        return std::pair{img, draws};
    };
    auto [first, firstDraws] = frame(red);
    EXPECT_EQ(first.at(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_TRUE(c.IsCached());
    // Two draws fill the cache and at least one more puts it on the screen.
    EXPECT_GE(firstDraws, 3u);
    auto [second, secondDraws] = frame(green);
    EXPECT_EQ(second.at(5, 5) & 0xFFFFFF, 0xFF0000u);  // the cache, not the new content
    EXPECT_EQ(second.at(13, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(secondDraws, 1u);                       // one quad: the content is dropped
    // The content was dropped while the cache was in use. Drawing has to be on again afterwards,
    // or whatever follows the effect would vanish too.
    EXPECT_TRUE(r->GetBackend()->IsDrawingEnabled());

    // A reset takes the target's texture: the cache is rebuilt once.
    r->GetBackend()->Present();
    t9::ScriptDeviceLoss(device(), 0);
    auto [third, thirdDraws] = frame(green);
    // The green content shows that the cache was filled again in this frame. The red content of
    // the fourth frame must not show, since the cache is whole again by then.
    EXPECT_EQ(third.at(5, 5) & 0xFFFFFF, 0x00FF00u);
    auto [fourth, fourthDraws] = frame(red);
    EXPECT_EQ(fourth.at(5, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(fourthDraws, 1u);
}

TEST_F(EffectsTest, RelativeCacheMovesWithTheDrawable) {
    Start();
    Image red(4, 4, Fill(4, 4, 0xFFFF0000u));
    CRenderPipelineControl c;
    c.Load(*Settings("<e mode='once' relative='true'/>"));
    // Draws the content at (2, 2) under a shift of dx, the way a moving drawable would. The
    // transform is pushed and popped so one frame does not affect the next.
    auto frame = [&](float dx) {
        EXPECT_TRUE(r->BeginFrame());
        r->PushTransform();
        r->SetTransform(CMatrix3x3::Translation(dx, 0));
        c.BeginRender(*r);
        r->DrawTextureAt(red.texture.get(), 2, 2, 0, CColor(255, 255, 255, 255));
        c.EndRender(*r);
        EXPECT_EQ(r->GetTransform().m[6], dx);  // the drawable's transform is back
        r->PopTransform();
        return Frame();
    };
    auto first = frame(10);
    // Local x 2 to 5 shifted by 10 covers 12 to 15. The check at (3, 3) shows that nothing is
    // drawn at the unshifted place.
    EXPECT_EQ(first.at(13, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(first.at(3, 3) & 0xFFFFFF, 0u);
    auto moved = frame(30);
    EXPECT_TRUE(c.IsCached());
    // The picture comes from the cache but follows the new shift: 30 + 2 to 30 + 5 covers x = 33.
    EXPECT_EQ(moved.at(33, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(moved.at(13, 3) & 0xFFFFFF, 0u);

    // Without "relative" the cache stays where it was rendered.
    CRenderPipelineControl fixed;
    fixed.Load(*Settings("<e mode='once'/>"));
    auto once = [&](float dx) {
        EXPECT_TRUE(r->BeginFrame());
        r->PushTransform();
        r->SetTransform(CMatrix3x3::Translation(dx, 0));
        fixed.BeginRender(*r);
        r->DrawTextureAt(red.texture.get(), 2, 2, 0, CColor(255, 255, 255, 255));
        fixed.EndRender(*r);
        r->PopTransform();
        return Frame();
    };
    once(10);
    // The second shift has no effect, because the cached picture already contains the shift of 10
    // from the frame that made it.
    auto still = once(30);
    EXPECT_EQ(still.at(13, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(still.at(33, 3) & 0xFFFFFF, 0u);
}

// A control in mode 0 that writes its begin and end to a log shared with the test. The log is not
// owned and must outlive the recorder and its copies.
class Recorder : public CRenderPipelineControl {
public:
    Recorder(std::string name, std::vector<std::string>* log) : CRenderPipelineControl(0), m_Name(std::move(name)), m_Log(log) {}
    void OnBeginRender(CRenderer&) override { m_Log->push_back("begin " + m_Name); }
    void OnEndRender(CRenderer&) override { m_Log->push_back("end " + m_Name); }
    // The added apostrophe tells the calls of a copy from those of the original.
    CRenderPipelineControl* Clone() const override { return new Recorder(m_Name + "'", m_Log); }

private:
    std::string m_Name;
    std::vector<std::string>* m_Log;
};

TEST_F(EffectsTest, CompositeBeginsItsChildrenInReverse) {
    Start();
    std::vector<std::string> log;
    CCompositeEffect composite;
    EXPECT_EQ(composite.GetMode(), 0u);
    // The composite takes over the new object, so the test does not delete it.
    composite.AddChild(new Recorder("A", &log));
    composite.AddChild(new Recorder("B", &log));
    ASSERT_TRUE(r->BeginFrame());
    composite.BeginRender(*r);
    composite.EndRender(*r);
    // The last child begins first and the first child begins last, directly around the content.
    // The ends run the other way, so each child closes inside the one that began before it and
    // their saved states stay nested.
    EXPECT_THAT(log, ::testing::ElementsAre("begin B", "begin A", "end A", "end B"));
    std::unique_ptr<CRenderPipelineControl> copy(composite.Clone());
    log.clear();
    copy->BeginRender(*r);
    copy->EndRender(*r);
    // The names with an apostrophe show that cloning a composite clones its children and keeps
    // their order.
    EXPECT_THAT(log, ::testing::ElementsAre("begin B'", "begin A'", "end A'", "end B'"));
    Frame();
}

// ---- Registry ----------------------------------------------------------------------------

TEST_F(EffectsTest, RegistryReadsDefinitionsAndMakesEffects) {
    Start();
    mwk_test::TempDir dir;
    const auto path = dir / "effects.xml";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the registry reads it.
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<RenderEffects>"
                           "<effect id='red' class='colorize' blend_color='#255 255 0 0'/>"
                           "<group><group><effect id='red' class='colorize' blend_color='#255 0 255 0'/></group></group>"
                           "<effect class='grayscale'/>"
                           "<effect id='odd' class='sparkle'/>"
                           "<other id='skipped' class='basic'/>"
                           "<effect id='blur' class='gaussian_blur' size='20'/>"
                           "<effect id='both' class='composite'><effect id='blur'/><effect id='nope'/><effect id='red'/></effect>"
                           "</RenderEffects>";
    // One instance serves the whole process, so definitions are loaded into a registry that other
    // tests use as well.
    CRenderEffectsRegistry* registry = CRenderEffectsRegistry::GetInstance();
    registry->LoadEffects(path.wstring());
    // Capturing starts after loading, so the messages checked below come from asking for an
    // effect. An unknown class is therefore reported at that point.
    LogCapture log;
    std::unique_ptr<CRenderPipelineControl> red(registry->GetEffect("red"));
    auto* colorize = dynamic_cast<CColorizeEffect*>(red.get());
    ASSERT_NE(colorize, nullptr);
    // The definition inside the nested groups replaced the one above it, so groups are searched to
    // any depth used here and a repeated id takes the later entry.
    EXPECT_EQ(colorize->GetBlendColor(), CColor(0, 255, 0, 255));  // the later definition
    EXPECT_EQ(registry->GetEffect("odd"), nullptr);
    EXPECT_TRUE(log.contains("[graphics][2]: Can not find class 'sparkle' for effect 'odd'"));
    // Elements not named effect are passed over, even when they carry an id and a known class.
    EXPECT_EQ(registry->GetEffect("skipped"), nullptr);
    EXPECT_TRUE(log.contains("[graphics][2]: Can not find effect 'skipped'"));
    std::unique_ptr<CRenderPipelineControl> both(registry->CreateEffect("both"));
    auto* composite = dynamic_cast<CCompositeEffect*>(both.get());
    ASSERT_NE(composite, nullptr);
    // The unknown child 'nope' is reported and left out, while the other two keep their order.
    ASSERT_EQ(composite->GetChildren().size(), 2u);
    // The child element gives only an id, so the size comes from the definition of 'blur', where
    // 20 is clamped to 13. The cast is unchecked and relies on that definition's class.
    EXPECT_EQ(static_cast<CGaussianBlurEffect*>(composite->GetChildren()[0].get())->GetSize(), 13u);
    EXPECT_NE(dynamic_cast<CColorizeEffect*>(composite->GetChildren()[1].get()), nullptr);
    EXPECT_TRUE(log.contains("Can not find effect 'nope'"));
    // Every class name makes its class.
    for (const char* cls : {"basic", "colorize", "composite", "blurred_shadow", "gaussian_blur", "grayscale",
                            "render_mask", "outline", "saturation", "shadow"})
        EXPECT_TRUE(registry->HasClass(cls)) << cls;

    LogCapture missing;
    // The constructor itself tries to load the default file, so the failure is logged before any
    // call. The registry stays usable and simply knows no effects.
    CRenderEffectsRegistry other;  // no property file in this process's folders
    EXPECT_TRUE(missing.contains("[graphics][2]: Can not load effects from 'properties/render_effects.xml'"));
    EXPECT_EQ(other.GetEffect("red"), nullptr);
    other.LoadEffects((dir / "absent.xml").wstring());
    EXPECT_TRUE(missing.contains("Can not load effects from '" + (dir / "absent.xml").string() + "'"));
}

}  // namespace

namespace {

// Composites that name themselves or each other are refused with the chain; every other
// effect, and a composite that merely holds a refused one, still loads.
TEST_F(EffectsTest, CompositeCyclesAreRefusedAndTheRestLoads) {
    Start();
    mwk_test::TempDir dir;
    const auto path = dir / "cycles.xml";
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<RenderEffects>"
                           "<effect id='self' class='composite'><effect id='self'/></effect>"
                           "<effect id='ping' class='composite'><effect id='gray'/><effect id='pong'/></effect>"
                           "<effect id='pong' class='composite'><effect id='ping'/></effect>"
                           "<effect id='gray' class='grayscale'/>"
                           "<effect id='outer' class='composite'><effect id='ping'/><effect id='gray'/></effect>"
                           "</RenderEffects>";
    CRenderEffectsRegistry* registry = CRenderEffectsRegistry::GetInstance();
    registry->LoadEffects(path.wstring());
    LogCapture log;
    // The direct case: the composite names itself, so the chain has one step.
    EXPECT_EQ(registry->CreateEffect("self"), nullptr);
    EXPECT_TRUE(log.contains("[graphics][2]: Effect cycle refused: 'self' -> 'self'"));
    EXPECT_EQ(registry->CreateEffect("ping"), nullptr);
    EXPECT_TRUE(log.contains("Effect cycle refused: 'ping' -> 'pong' -> 'ping'"));
    // Starting from the other end of the same loop is refused too, so the result does not depend
    // on which id is asked for first.
    EXPECT_EQ(registry->CreateEffect("pong"), nullptr);
    std::unique_ptr<CRenderPipelineControl> gray(registry->CreateEffect("gray"));
    EXPECT_NE(dynamic_cast<CGrayscaleEffect*>(gray.get()), nullptr);
    std::unique_ptr<CRenderPipelineControl> outer(registry->CreateEffect("outer"));
    auto* composite = dynamic_cast<CCompositeEffect*>(outer.get());
    ASSERT_NE(composite, nullptr);
    // The refused 'ping' is left out like an unknown child, and 'gray' remains. It was also a
    // child of 'ping', and that must not count against it here.
    ASSERT_EQ(composite->GetChildren().size(), 1u);
    EXPECT_NE(dynamic_cast<CGrayscaleEffect*>(composite->GetChildren()[0].get()), nullptr);

    // A long chain of distinct composites stops at a fixed depth instead of exhausting the stack.
    const auto chainPath = dir / "chain.xml";
    {
        // The inner block closes the stream, so the whole file is written before LoadEffects reads
        // it.
        std::ofstream chain(chainPath);
        chain << "<?xml version=\"1.0\"?>\n<RenderEffects>";
        // Each composite holds the next one and no id repeats, so the cycle check does not stop
        // this chain; only the limit on depth does.
        for (int i = 0; i < 5000; ++i)
            chain << "<effect id='c" << i << "' class='composite'><effect id='c" << i + 1 << "'/></effect>";
        chain << "</RenderEffects>";
    }
    registry->LoadEffects(chainPath.wstring());
    std::unique_ptr<CRenderPipelineControl> top(registry->CreateEffect("c0"));
    // Unlike a cycle, too much depth cuts off the rest and keeps the upper levels, so the caller
    // still gets an effect.
    EXPECT_NE(top, nullptr);
    // The levels c0 to c31 are 32 effects deep, and c32 is the first one refused.
    EXPECT_TRUE(log.contains("Effects nested too deeply at 'c32'"));
}

// Composites that each hold the next one twice double at every level: the definition is
// refused once its expansion passes the bound, and effects within the bound still load.
TEST_F(EffectsTest, CompositesSharingChildrenAreBoundedInAll) {
    Start();
    mwk_test::TempDir dir;
    const auto path = dir / "doubling.xml";
    {
        // The stream must be closed before the file is loaded, which the end of this block does.
        std::ofstream doubling(path);
        doubling << "<?xml version=\"1.0\"?>\n<RenderEffects>";
        // Twelve levels, d0 to d11, each name the next one twice, and d12 is the single leaf. An
        // effect dN thus expands to 2^(13 - N) - 1 effects. The depth stays at 13, so only a limit
        // on the total can stop it.
        for (int i = 0; i < 12; ++i)
            doubling << "<effect id='d" << i << "' class='composite'><effect id='d" << i + 1 << "'/><effect id='d" << i + 1
                     << "'/></effect>";
        doubling << "<effect id='d12' class='grayscale'/></RenderEffects>";
    }
    CRenderEffectsRegistry* registry = CRenderEffectsRegistry::GetInstance();
    registry->LoadEffects(path.wstring());
    LogCapture log;
    // All 13 levels count: 2^13 - 1 = 8191, far above the limit of 256.
    EXPECT_EQ(registry->CreateEffect("d0"), nullptr);  // 8191 effects
    EXPECT_TRUE(log.contains("[graphics][2]: Effect 'd0' expands to more than 256 effects; refused")) << log.text();
    // One message for the whole request, although many branches would still pass the limit.
    EXPECT_EQ(log.count("expands to more than"), 1u);
    // 255 effects fit, and the next definition starts its own count.
    std::unique_ptr<CRenderPipelineControl> fits(registry->CreateEffect("d5"));
    ASSERT_NE(dynamic_cast<CCompositeEffect*>(fits.get()), nullptr);
    // Both references to d6 become children of their own, so a repeated id inside a composite is
    // not taken for a cycle.
    EXPECT_EQ(dynamic_cast<CCompositeEffect*>(fits.get())->GetChildren().size(), 2u);
    // One level more than d5 gives 2^9 - 1 = 511, so d4 is the nearest definition that exceeds the
    // limit.
    EXPECT_EQ(registry->CreateEffect("d4"), nullptr);  // 511
}

}  // namespace
