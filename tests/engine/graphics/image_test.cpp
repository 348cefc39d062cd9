// Textures over image descriptors and the images that draw them: sequence timing, frame
// rectangles, sizes, texel addresses, and pixels read back from the CPU device.
#include "engine/graphics/image.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "graphics_test_env.h"

#include <d3d9/hooks.h>

#include <gtest/gtest.h>

#include <memory>

using namespace mwk::graphics;
using mwk::misc::CColor;
using mwk::misc::CPoint2f;
using mwk::misc::CRectF;
using mwk::res::CAnimImageAssetDescV2;
using mwk::res::CImageAssetDesc;
using mwk::res::CXmlAnimSequence;
namespace t9 = compat::d3d9::testing;

namespace {

// An animated descriptor over a 64 x 16 picture of frames 16 x 16 placed side by side.
CAnimImageAssetDescV2* AnimDesc(std::uint16_t type, std::vector<std::int16_t> delays,
                                std::vector<std::int16_t> numbers = {}) {
    // Builds a new descriptor for one texture to take over, so each texture needs its own call.
    // Frame i starts at x = 16 * i, that is 0, 16, 32 and 48. The number of sequence items follows
    // the delays and is independent of the four frames.
    auto* d = new CAnimImageAssetDescV2();
    d->image_size.width = 64;
    d->image_size.height = 16;
    d->parts.size.width = d->parts.size.height = 16;
    d->parts.count = 4;
    for (int i = 0; i < 4; ++i) d->parts.frames[i].x = static_cast<std::int16_t>(16 * i);
    d->sequence.type = type;
    d->sequence.count = static_cast<std::uint16_t>(delays.size());
    for (std::size_t i = 0; i < delays.size(); ++i) {
        d->sequence.items[i].delay = delays[i];
        // An item without an explicit number shows the frame of its own index.
        d->sequence.items[i].number = i < numbers.size() ? numbers[i] : static_cast<std::int16_t>(i);
    }
    return d;
}

std::vector<std::int32_t> Positions(const CTexture& t, std::vector<std::int32_t> times) {
    std::vector<std::int32_t> out;
    for (std::int32_t time : times) out.push_back(t.GetFrameAt(time));
    return out;
}

}  // namespace

TEST(TextureTest, SequencePositionsFollowTheSequenceType) {
    CSurface surface(64, 16, 0, 1);
    // A lambda and not a shared pointer, because each of the two textures below needs a descriptor
    // of its own.
    auto once = [&] { return AnimDesc(CXmlAnimSequence::Once, {100, 100, 100}); };
    // Here the animated descriptor goes in as the second argument, while the next line passes it
    // as the third. The texture is then overwritten by the assignment.
    CTexture t1(&surface, once(), nullptr);
    t1 = CTexture(&surface, nullptr, once());  // assignment copies an owned animated descriptor
    ASSERT_TRUE(t1.IsAnimated());
    // The delays add up to 300. Time 99 is still in item 0 and 100 begins item 1; from 300 on the
    // last item stays. A negative time gives the first item here.
    EXPECT_EQ(Positions(t1, {0, 99, 100, 299, 300, 100000, -5}), (std::vector<std::int32_t>{0, 0, 1, 2, 2, 2, 0}));

    CTexture ping(&surface, nullptr, AnimDesc(CXmlAnimSequence::PingPong, {100, 100, 100}));
    // One period is 600: forward for 300, then back for 300. Time 450 is 150 into the way back and
    // shows item 1. Item 2 is shown twice in a row, from 200 to 399, and 600 starts over.
    EXPECT_EQ(Positions(ping, {0, 150, 299, 300, 450, 599, 600}),
              (std::vector<std::int32_t>{0, 1, 2, 2, 1, 0, 0}));
    CTexture backPing(&surface, nullptr, AnimDesc(CXmlAnimSequence::BackwardPingPong, {100, 100, 100}));
    EXPECT_EQ(Positions(backPing, {0, 299, 300, 599}), (std::vector<std::int32_t>{2, 0, 0, 2}));
    CTexture loop(&surface, nullptr, AnimDesc(CXmlAnimSequence::Loop, {10, 20}));
    // The period is 10 + 20 = 30, so time 45 becomes 15 and falls into item 1, which covers 10 to
    // 29.
    EXPECT_EQ(Positions(loop, {0, 10, 29, 30, 45}), (std::vector<std::int32_t>{0, 1, 1, 0, 1}));
    CTexture backLoop(&surface, nullptr, AnimDesc(CXmlAnimSequence::BackwardLoop, {10, 20}));
    // Item 1 comes first and keeps its own delay of 20, so it covers 0 to 19 and item 0 covers 20
    // to 29.
    EXPECT_EQ(Positions(backLoop, {0, 19, 20, 29}), (std::vector<std::int32_t>{1, 1, 0, 0}));
    // Times are taken as unsigned: -1 is 4294967295, and 4294967295 mod 30 is 15.
    EXPECT_EQ(loop.GetFrameAt(-1), 1);
    // The start of an item is the sum of the delays before it. Index 2 lies past the two items and
    // gives 0.
    EXPECT_EQ(loop.GetFrameStartTime(1), 10);
    EXPECT_EQ(loop.GetFrameStartTime(2), 0);
    // With the same delays a Loop would be at item 1 at time 15; type 9 does not advance and stays
    // at item 0.
    CTexture other(&surface, nullptr, AnimDesc(9, {10, 20}));
    EXPECT_EQ(other.GetFrameAt(15), 0);
}

TEST(TextureTest, FrameRectanglesSizesAndTexelAddresses) {
    CSurface surface(64, 16, 0, 1);
    // Frame numbers past the list or negative (as a damaged descriptor could hold) show frame 0.
    CTexture anim(&surface, nullptr, AnimDesc(CXmlAnimSequence::Loop, {10, 10, 10}, {2, 7, -3}));
    // Item 0 shows frame 2, which starts at x = 32: 32 / 64 = 0.5, and its right edge is 48 / 64 =
    // 0.75.
    EXPECT_FLOAT_EQ(anim.GetFrameRect(0).tu0, 0.5f);
    EXPECT_FLOAT_EQ(anim.GetFrameRect(0).tu1, 0.75f);
    // Item 1 names frame 7 while there are four frames, so frame 0 is used and the left edge is 0.
    // Item 2 with -3 ends the same way.
    EXPECT_FLOAT_EQ(anim.GetFrameRect(1).tu0, 0.0f);
    EXPECT_FLOAT_EQ(anim.GetFrameRect(2).tu0, 0.0f);
    EXPECT_FLOAT_EQ(anim.GetFrameRect(99).tu0, 0.5f);  // past the items: the first item
    // An animated texture is as wide as one frame, not as the 64 wide picture.
    EXPECT_EQ(anim.GetWidth(), 16);
    CRectF still = CTexture(&surface).GetFrameDrawOffset(0, 10, 10);
    EXPECT_FLOAT_EQ(still.width, 1.0f);

    // No descriptor: the surface's size.
    CTexture bare(&surface);
    EXPECT_EQ(bare.GetWidth(), 64);
    EXPECT_EQ(bare.GetHeight(), 16);
    EXPECT_EQ(bare.GetPixel(0, 0, 0), nullptr);  // no memory copy

    // A picture stored at half size: the display position (x, y) reads texel (x/2, y/2).
    auto* half = new CImageAssetDesc();
    half->image_size.width = 64;
    half->image_size.height = 16;
    half->logical_pos.x = 32;
    half->logical_size.width = 8;
    half->logical_size.height = 8;
    half->initial_size.width = 16;
    half->initial_size.height = 16;
    surface.AllocatePixels();
    // Each texel holds its own index, so the value read back tells which address was used.
    for (std::uint32_t i = 0; i < 64 * 16; ++i) surface.GetPixels()[i] = i;
    CTexture t(&surface, half, nullptr);
    ASSERT_NE(t.GetPixel(5, 7, -1), nullptr);
    // The picture is shown at 16 x 16 and stored at 8 x 8, so (5, 7) becomes (2, 3) by whole
    // division. Row 3 of a 64 wide surface plus the offset 32 plus 2 gives index 226.
    EXPECT_EQ(*t.GetPixel(5, 7, -1), 3u * 64 + 32 + 2);
    // The limits are in display units: 15 is the last valid position and 16 the first outside, on
    // both axes.
    EXPECT_EQ(t.GetPixel(16, 0, 0), nullptr);
    EXPECT_EQ(t.GetPixel(0, 16, 0), nullptr);

    // A descriptor that reaches past its picture gives no address outside the memory copy.
    auto* wide = new CImageAssetDesc();
    wide->image_size.width = 64;
    wide->image_size.height = 16;
    wide->logical_pos.x = 60;
    wide->logical_size.width = 40;
    wide->logical_size.height = 16;
    CTexture beyond(&surface, wide, nullptr);
    // 60 + 3 = 63 is the last column of the picture. Position 4 would be column 64, still inside
    // the descriptor's width of 40 but outside the surface.
    EXPECT_NE(beyond.GetPixel(3, 0, 0), nullptr);
    EXPECT_EQ(beyond.GetPixel(4, 0, 0), nullptr);
}

TEST(ImageTest, RectanglesSourceRectanglesAndTimers) {
    CSurface surface(64, 32, 0, 1);
    CTexture still(&surface);
    CImage image(&still);
    EXPECT_FLOAT_EQ(image.GetRect().width, 64);
    EXPECT_FLOAT_EQ(image.GetRect().height, 32);
    EXPECT_EQ(image.GetTimer(), nullptr);
    // A width of 0 means the texture's own width, so 64 stays, while the height 5 is taken as
    // given.
    image.SetRect(CRectF{1, 2, 0, 5});
    EXPECT_FLOAT_EQ(image.GetRect().width, 64);
    EXPECT_FLOAT_EQ(image.GetRect().height, 5);
    EXPECT_EQ(image.GetSourceRect().width, 64);
    image.SetSourceRect(1, 2, 3, 4);
    EXPECT_EQ(image.GetSourceRect().height, 4);
    // A negative width removes the source rectangle set before.
    image.SetSourceRect(0, 0, -1, 4);
    EXPECT_FALSE(image.HasSourceRect());
    std::list<mwk::res::CFixedString88> ids;
    // The image adds its one id to the list although the returned number is 0, so the two are
    // checked separately.
    EXPECT_EQ(image.GetAssetDependencies(ids, {}), 0u);
    EXPECT_EQ(ids.size(), 1u);

    CTexture anim(&surface, nullptr, AnimDesc(CXmlAnimSequence::Loop, {10, 20}));
    CImage a(&anim);
    ASSERT_NE(a.GetTimer(), nullptr);
    // An animated image ignores a source rectangle, since its frames decide which part is drawn.
    a.SetSourceRect(1, 1, 2, 2);
    EXPECT_FALSE(a.HasSourceRect());
    a.SetFrame(1);
    // Choosing a frame moves the timer to the start of that item; item 1 starts after the first
    // delay of 10.
    EXPECT_EQ(a.GetTimer()->m_Time, 10);
    // The copy gets its own timer with the same time, so pausing one image must not pause the
    // other.
    CImage copy(a);
    ASSERT_NE(copy.GetTimer(), nullptr);
    EXPECT_NE(copy.GetTimer(), a.GetTimer());
    EXPECT_EQ(copy.GetTimer()->m_Time, 10);
    copy.SetPaused(true);
    EXPECT_TRUE(copy.GetTimer()->IsPaused());
    EXPECT_FALSE(a.GetTimer()->IsPaused());
    // A still texture needs no timer, so changing to one drops the timer the image had.
    a.SetTextureObject(&still, true);
    EXPECT_EQ(a.GetTimer(), nullptr);

    // The cast selects the constructor that takes a texture, as opposed to the ones taking an id
    // or another image.
    CImage none(static_cast<CTexture*>(nullptr));
    // The values start at -1 so that a 0 afterwards proves GetImageSize wrote them.
    std::int32_t w = -1, h = -1;
    none.GetImageSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    ids.clear();
    none.GetAssetDependencies(ids, {});
    EXPECT_TRUE(ids.empty());
    // Without a graphics factory no id names an image.
    CImage byId(mwk::res::CFixedString88("logo"));
    EXPECT_EQ(byId.GetTexture(), nullptr);
}

namespace {

// Window, stored size and source size are all 64 x 48 in this fixture, so a position in a test
// equals a pixel of the presented picture.
class FakeApplication : public IRendererApplication, public IScreenMappingTarget {
public:
    HWND GetWindowHandle() override { return gfx_test::FakeWindow(); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = 64;
        h = 48;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return 64; }
    std::uint32_t GetStoredHeight() override { return 48; }
    void SetScreenMapping(const CRectF&, const CPoint2f&) override {}
};

class ImageDrawTest : public ::testing::Test {
protected:
    // The order matters. The hooks and the cached texture limit are reset first so nothing carries
    // over from an earlier test, the application is set before the screen mode that asks it for a
    // window, and the surface is made once a device exists.
    void SetUp() override {
        t9::ResetHooks();
        CSurface::ResetMaxTextureSizeCache();
        r = std::make_unique<CRenderer>();
        r->SetApplication(&app);
        r->SetScreenMappingTarget(&app);
        r->SetSourceSize(64, 48);
        ASSERT_TRUE(r->SetScreenMode(true, true, 64, 48));
        surface = std::make_unique<CSurface>(4, 4, 0, 1);
        std::vector<std::uint32_t> red(16, 0xFFFF0000u);
        // The size is given in bytes: 16 pixels of 4 bytes each.
        surface->SetPixelData(true, red.data(), red.size() * 4);
        texture = std::make_unique<CTexture>(surface.get());
    }
    // Ends a frame that a failed test left open, then releases from the user to the used: the
    // texture before the surface it points to, both before the device resources, and the renderer
    // last.
    void TearDown() override {
        if (r->GetBackend()->IsInFrame()) r->GetBackend()->Present();
        texture.reset();
        surface.reset();
        r->ReleaseDeviceResources(false);
        r.reset();
        t9::ResetHooks();
    }
    // Draws the image in a frame of its own and returns what was presented. The checks for pixels
    // that are not red rely on nothing remaining from the previous call.
    t9::Image Draw(CImage& image) {
        EXPECT_TRUE(r->BeginFrame());
        image.Draw(r.get());
        r->GetBackend()->Present();
        return t9::LastPresented(CD3D9Device::Instance()->GetDevice());
    }
    // The alpha byte is masked off, so only the colour decides.
    static bool Red(const t9::Image& img, UINT x, UINT y) { return (img.at(x, y) & 0xFFFFFFu) == 0xFF0000u; }

    FakeApplication app;
    std::unique_ptr<CRenderer> r;
    std::unique_ptr<CSurface> surface;
    std::unique_ptr<CTexture> texture;
};

}  // namespace

TEST_F(ImageDrawTest, SnappingScaleAndTransform) {
    CImage image(texture.get());
    image.SetRect(CRectF{10.7f, 3.2f, 20.9f, 5.5f});
    t9::Image loose = Draw(image);
    EXPECT_TRUE(Red(loose, 31, 5));  // 10.7 + 20.9 reaches past 31
    // The bottom edge is 3.2 + 5.5 = 8.7, so row 8 is still covered without snapping.
    EXPECT_TRUE(Red(loose, 20, 8));

    image.SetFlags(CImage::FlagSnap);
    t9::Image snapped = Draw(image);  // drawn as {10, 3, 20, 5}
    EXPECT_TRUE(Red(snapped, 10, 3));
    // Columns 10 to 29 and rows 3 to 7 are covered, so this is the last pixel inside. The two
    // checks after it lie one past the right and the bottom edge.
    EXPECT_TRUE(Red(snapped, 29, 7));
    EXPECT_FALSE(Red(snapped, 30, 5));
    EXPECT_FALSE(Red(snapped, 20, 8));

    image.SetFlags(0);
    image.SetRect(CRectF{0, 0, 8, 8});
    image.SetScale(2.0f);
    // The 8 x 8 rectangle doubles to 16 x 16 and then moves by 20, so it covers 20 to 35 on both
    // axes and 36 is the first pixel outside.
    image.SetTransform(mwk::misc::CMatrix3x3::Translation(20, 20));
    t9::Image moved = Draw(image);
    EXPECT_TRUE(Red(moved, 20, 20));
    EXPECT_TRUE(Red(moved, 35, 35));
    EXPECT_FALSE(Red(moved, 36, 36));
    EXPECT_FALSE(Red(moved, 5, 5));

    // The transform is still set, so (25, 25) would be red at the former scale; a scale of 0 draws
    // nothing there.
    image.SetScale(0.0f);
    t9::Image nothing = Draw(image);
    EXPECT_FALSE(Red(nothing, 25, 25));
}
