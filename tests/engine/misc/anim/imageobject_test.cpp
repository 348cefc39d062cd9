// Image clip objects on the CPU device: the quad from the record, flips, the setters'
// thresholds, the frame animation clock, additive drawing and pixels read back.
#include "anim_test_kit.h"

#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/misc/anim/imageobject.h"

#include <d3d9/hooks.h>
#include <d3d9/testing.h>
#include <win32/time.h>

#include <memory>

using namespace anim_test;
using namespace mwk::graphics;
namespace t9 = compat::d3d9::testing;

namespace {

// The application, the client size provider and the source size in SetUp all say 64 x 48, so one
// source unit is one pixel and the tests can read pixels at an object's own coordinates.
class App : public IRendererApplication {
public:
    HWND GetWindowHandle() override { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5151)); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = 64;
        h = 48;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return 64; }
    std::uint32_t GetStoredHeight() override { return 48; }
};

// One 8 x 8 picture, "green", known to the graphics factory services.
class Pictures : public CBuiltinGraphicsServices {
public:
    Pictures() {
        // The picture is opaque green in ARGB, and SetPixelData takes its size in bytes: 64 pixels
        // times 4 is 256. The texture rectangle spans the whole surface.
        surface = std::make_unique<CSurface>(8, 8, 0, 1);
        std::vector<std::uint32_t> px(64, 0xFF00FF00u);
        surface->SetPixelData(true, px.data(), px.size() * 4);
        auto* desc = new mwk::res::CImageAssetDesc();
        desc->image_size.width = desc->image_size.height = 8;
        desc->logical_size.width = desc->logical_size.height = 8;
        desc->initial_size.width = desc->initial_size.height = 8;
        desc->texRect = {0, 0, 1, 1};
        texture = std::make_unique<CTexture>(surface.get(), desc, nullptr);
    }
    // The texture was built over a raw pointer to the surface, so it has to go first.
    ~Pictures() override {
        texture.reset();
        surface.reset();
    }
    CTexture* GetImage(const mwk::core::CFixedString<char, 88>& id) override {
        // Any other name gives null, which is how a missing picture looks to an object.
        return id.Str() == "green" ? texture.get() : nullptr;
    }
    std::unique_ptr<CSurface> surface;
    std::unique_ptr<CTexture> texture;
};

class ImageObjectTest : public ::testing::Test {
protected:
    // The size provider, the services, the application and the source size are all in place before
    // SetScreenMode brings the device up.
    void SetUp() override {
        t9::ResetHooks();
        compat::d3d9::SetClientSizeProvider([](HWND, UINT* w, UINT* h) {
            *w = 64;
            *h = 48;
            return true;
        });
        SetGraphicsFactoryServices(&pictures);
        r = std::make_unique<CRenderer>();
        r->SetApplication(&app);
        r->SetSourceSize(64, 48);
        ASSERT_TRUE(r->SetScreenMode(true, true, 64, 48));
    }
    void TearDown() override {
        // A test that stops at a failed assertion after BeginFrame leaves the frame open; it is
        // closed here before the device resources go.
        if (r->GetBackend()->IsInFrame()) r->GetBackend()->Present();
        // The picture is dropped while the renderer still exists, since the member itself is
        // destroyed only after r. The resets in its destructor then find nothing left to do.
        pictures.texture.reset();
        pictures.surface.reset();
        r->ReleaseDeviceResources(false);
        r.reset();
        SetGraphicsFactoryServices(nullptr);
        compat::d3d9::SetClientSizeProvider(nullptr);
        t9::ResetHooks();
    }
    // Presents the open frame and returns what was shown, so each call needs its own BeginFrame
    // before it.
    t9::Image Frame() {
        r->GetBackend()->Present();
        return t9::LastPresented(CD3D9Device::Instance()->GetDevice());
    }

    App app;
    Pictures pictures;
    std::unique_ptr<CRenderer> r;
};

std::uint32_t Rgb(std::uint32_t argb) {
    // Drops the alpha byte, so that the checks compare colour only.
    return argb & 0x00FFFFFFu;
}

}  // namespace

TEST_F(ImageObjectTest, RecordWithoutQuadDrawsNothingUntilTheQuadIsReset) {
    // The record has a position but no "py", so the quad stays at four zero corners: the texture
    // is found, yet it covers no area.
    Blob blob("<image vis=\"true\" i_id=\"green\" p=\"20 20\"/>");
    CImageObject o;
    o.InitFromRecord(blob.Record(0), nullptr);
    ASSERT_EQ(o.GetTexture(), pictures.texture.get());
    EXPECT_EQ(o.GetResourceId().Str(), "green");
    CPoint2f quad[4];
    o.GetQuad(quad);
    for (const CPoint2f& c : quad) EXPECT_EQ(c, CPoint2f(0, 0));
    ASSERT_TRUE(r->BeginFrame());
    o.Render(*r);
    EXPECT_EQ(Rgb(Frame().at(20, 20)), 0u);

    // The quad is taken from the 8 x 8 picture: half of 8 is 4, so the corners run from (-4, -4)
    // to (4, 4) about the position.
    o.ResetQuad();
    o.GetQuad(quad);
    EXPECT_EQ(quad[0], CPoint2f(-4, -4));
    EXPECT_EQ(quad[2], CPoint2f(4, 4));
    ASSERT_TRUE(r->BeginFrame());
    o.Render(*r);
    const t9::Image img = Frame();
    // At position (20, 20) the picture covers 16 to 24 on both axes, so 18 is inside while 14 and
    // 25 are outside.
    EXPECT_EQ(Rgb(img.at(18, 18)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(14, 20)), 0u);
    EXPECT_EQ(Rgb(img.at(25, 20)), 0u);

    std::list<mwk::core::CFixedString88> ids;
    o.GetAssetDependencies(ids, {});
    EXPECT_EQ(ids, (std::list<mwk::core::CFixedString88>{mwk::core::CFixedString88("green")}));
}

TEST_F(ImageObjectTest, FlipsAndSetterThresholds) {
    CImageObject o("green");
    o.SetPosition({10, 10});
    ASSERT_TRUE(r->BeginFrame());
    o.Render(*r);
    // The corners are copied before the second Render replaces them. With position (10, 10) and
    // half size 4 the first one is (6, 6).
    const CPoint2f plain[4] = {o.GetCorners()[0], o.GetCorners()[1], o.GetCorners()[2], o.GetCorners()[3]};
    EXPECT_EQ(plain[0], CPoint2f(6, 6));
    // Both flips together put each corner in the place of the opposite one, so corner 0 lands
    // where corner 2 was and corner 1 where corner 3 was.
    o.SetFlags(3);
    o.Render(*r);
    EXPECT_EQ(o.GetCorners()[0], plain[2]);
    EXPECT_EQ(o.GetCorners()[1], plain[3]);

    // Each axis moves by only 0.05, which is under the setter's threshold, so the old position is
    // kept. The 0.2 step further down is over it and is taken.
    o.SetPosition({10.05f, 9.95f});
    EXPECT_EQ(o.GetPosition(), CPoint2f(10, 10));
    o.SetAngle(0.0005f);
    EXPECT_EQ(o.GetAngle(), 0.0f);
    // Two of the corners differ by 0.05 in one coordinate, again too little for the setter, so the
    // whole quad stays as it was.
    const CPoint2f nudged[4] = {{-4.05f, -4}, {4, -4}, {4, 4}, {-4, 4.05f}};
    o.SetQuad(nudged);
    CPoint2f quad[4];
    o.GetQuad(quad);
    EXPECT_EQ(quad[0], CPoint2f(-4, -4));
    o.SetPosition({10.2f, 10});
    EXPECT_EQ(o.GetPosition(), CPoint2f(10.2f, 10));
    r->GetBackend()->Present();
}

TEST_F(ImageObjectTest, PlayRestartsTheFrameAnimation) {
    compat::ManualClock clock;
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    // The first Update gives the clock a starting point; only the second one, after the 40 ms
    // advance, has a difference to report.
    time->Update();
    clock.advanceMs(40);
    time->Update();
    const std::int32_t delta = time->GetLastDelta();
    // A delta of 0 would let the checks below pass without any animation running.
    ASSERT_GT(delta, 0);
    CImageObject o("green");
    // A tick adds the last delta and does not read the clock, so two ticks without an Update
    // between them count the same delta twice.
    o.Tick();
    o.Tick();
    EXPECT_EQ(o.GetAnimationTime(), 2 * delta);
    o.Play();
    EXPECT_EQ(o.GetAnimationTime(), 0);
}

TEST_F(ImageObjectTest, AdditiveDrawsAddAndRestoreTheBlendMode) {
    CImageObject o("green");
    o.SetPosition({10, 10});
    o.SetBlend(true);
    ASSERT_TRUE(r->BeginFrame());
    r->FillQuad({0, 0}, {30, 0}, {30, 30}, {0, 30}, CColor(255, 0, 0, 255));
    // Read after the red quad is drawn, so the comparison covers just what Render leaves behind.
    const std::int32_t before = r->GetStateStack()->GetBlendMode();
    o.Render(*r);
    EXPECT_EQ(r->GetStateStack()->GetBlendMode(), before);
    const t9::Image img = Frame();
    // Red 0xFF0000 plus green 0x00FF00 is yellow inside the picture (6 to 14). The point (20, 20)
    // lies outside it and keeps the plain red.
    EXPECT_EQ(Rgb(img.at(10, 10)), 0xFFFF00u);
    EXPECT_EQ(Rgb(img.at(20, 20)), 0xFF0000u);
}
