// The graphics factory: descriptors by type, loading by header only, restoring pixels
// on first use, atlas parts, the texture-memory budget and pictures loaded at run time.
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/surface.h"
#include "engine/misc/imagelib/imagedecoder.h"
#include "engine/res/graphicsfactory.h"
#include "encoders.h"
#include "res_test_env.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace mwk::res;
using mwk::graphics::CD3D9Device;
using mwk::graphics::CSurface;
using mwk::graphics::CTexture;
using mwk_test::LogCapture;
using mwk_test::N;
namespace t9 = compat::d3d9::testing;

namespace {

HWND Window() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5152)); }

// An RGBA PNG whose texel (x, y) is (x * 40, y * 40, 7, 255).
std::string Png(std::uint32_t w, std::uint32_t h) {
    // The casts to a byte wrap above 255, so a column or row past 6 no longer holds its plain
    // multiple of 40: 7 * 40 = 280 is stored as 24.
    imagelib_test::PngSpec spec;
    spec.width = w;
    spec.height = h;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            spec.samples.insert(spec.samples.end(), {static_cast<std::uint8_t>(x * 40),
                                                     static_cast<std::uint8_t>(y * 40), 7, 255});
        }
    }
    return imagelib_test::EncodePng(spec);
}

// The BGRA8 value expected for a texel of Png(); the shifts bind tighter than the ors. Texel(4, 2)
// has red 160 and green 80, which gives 0xFFA05007. Keep y at 6 or below: 7 * 40 = 280 would carry
// out of green into red here, while Png() wraps it.
std::uint32_t Texel(std::uint32_t x, std::uint32_t y) { return 0xFF000007u | (x * 40) << 16 | (y * 40) << 8; }

// A PVR container of w x h BGRA8 texels, texel i being 0xFF0000AA + i.
std::string Pvr(std::uint32_t w, std::uint32_t h) {
    // The 52-byte header starts out zeroed, so fields not set below stay 0. Height comes before
    // width. With a size of 0 x 0 the result is the header alone.
    std::string b(52, '\0');
    auto u32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    u32(0, 52);
    u32(4, h);
    u32(8, w);
    u32(16, 5);
    u32(20, w * h * 4);
    std::memcpy(&b[44], "PVR!", 4);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        std::uint32_t v = 0xFF0000AAu + i;
        b.append(reinterpret_cast<const char*>(&v), 4);
    }
    return b;
}

// Building the factory is enough for the resource manager to find it. Tests that use collections
// write their files first and then call live().
class GraphicsFactoryTest : public mwk_test::ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        t9::ResetHooks();
        // The device has to exist before the factory makes surfaces, and the cached texture limit
        // is dropped after the device is made, so that no value from an earlier device is used.
        ASSERT_TRUE(CD3D9Device::Instance()->CreateOrReset(Window(), 64, 48, true));
        CSurface::ResetMaxTextureSizeCache();
        factory = std::make_unique<CGraphicsFactory>();
    }
    void TearDown() override {
        // The factory goes first, while the device that made its textures and the manager that
        // knows the factory still exist.
        factory.reset();
        CD3D9Device::Instance()->Release(false);
        CSurface::ResetMaxTextureSizeCache();
        t9::ResetHooks();
        ResFixture::TearDown();
    }
    // True makes the manager work from the collection files the test wrote. An ASSERT in a helper
    // returns from the helper only; the test itself goes on after a failure.
    void live() { ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk); }
    // Restores the device texture and reads it back as BGRA.
    std::vector<std::uint32_t> Pixels(CSurface* s) {
        // GetTexture() may decode, PeekTexture() only looks at what is there. An empty result
        // means there is no texture, but a filled one does not prove that the file was decoded: a
        // surface of known size gets its texture even if the picture is unreadable.
        s->GetTexture();
        std::vector<std::uint32_t> out;
        if (!s->PeekTexture()) return out;
        t9::Image img = t9::ReadBack(s->PeekTexture());
        return img.pixels;
    }

    std::unique_ptr<CGraphicsFactory> factory;
};

}  // namespace

TEST_F(GraphicsFactoryTest, DescriptorsByTypeAndTheTypeNames) {
    auto* rmFactory = rm()->FindFactory(N("AnimatedImage"));
    EXPECT_EQ(rmFactory, factory.get());
    struct Case {
        const char* type;
        const char* made;
        bool animated;
    } cases[] = {{"Image", "Image", false},
                 {"AnimatedImage", "AnimatedImage.2", true},
                 {"AnimatedImage.2", "AnimatedImage.2", true},
                 {"Atlas", "Atlas", false}};
    // Both spellings of the animated type lead to the same descriptor class, which reports
    // AnimatedImage.2 as its type. The caller owns what CreateAssetDesc() returns, hence the
    // unique_ptr.
    for (const Case& c : cases) {
        std::unique_ptr<CXmlAssetDesc> d(factory->CreateAssetDesc(N("x"), N("hd"), N(c.type)));
        ASSERT_NE(d, nullptr) << c.type;
        EXPECT_EQ(d->m_Type.Str(), c.made);
        EXPECT_EQ(dynamic_cast<CAnimImageAssetDescV2*>(d.get()) != nullptr, c.animated);
    }
    EXPECT_EQ(factory->CreateAssetDesc(N("x"), N("hd"), N("Font")), nullptr);
    EXPECT_EQ(factory->GetImage(CFixedString88()), nullptr);
    std::list<CFixedString88> ids;
    EXPECT_EQ(factory->GetAssetDependencies(ids, CFixedString88()), kResultWrongState);
}

TEST_F(GraphicsFactoryTest, LoadsReadTheHeaderOnlyAndTheFirstUseDecodes) {
    writeCollection("art.col", "art", {"logo", "declared", "empty", "junk", "font", "tile"});
    writeDesc("art.col", "tile", "Image", {"<profile id=\"hd\" file=\"tile.PVR\"/>"});
    write("assets/art.col/tile.PVR", Pvr(2, 2));
    writeDesc("art.col", "logo", "Image", {"<profile id=\"hd\" file=\"logo.png\"/>"});
    writeDesc("art.col", "declared", "Image",
              {"<profile id=\"hd\" file=\"d.png\" internal_format=\"BGRA8\"><image_size width=\"3\" height=\"2\"/>"
               "</profile>"});
    writeDesc("art.col", "empty", "Image", {"<profile id=\"hd\" file=\"e.pvr\"/>"});
    writeDesc("art.col", "junk", "Image", {"<profile id=\"hd\" file=\"j.png\"/>"});
    writeDesc("art.col", "font", "Font", {"<profile id=\"hd\" file=\"f\"/>"});
    write("assets/art.col/logo.png", Png(5, 3));
    write("assets/art.col/d.png", "not a picture");
    // Two different failures: this file has a readable header with a size of 0 x 0, while j.png
    // starts like a PNG and then breaks off, so its header cannot be read. The messages checked
    // below tell them apart.
    write("assets/art.col/e.pvr", Pvr(0, 0));
    write("assets/art.col/j.png", "\x89PNG broken");
    write("assets/art.col/f", "F");
    live();

    CTexture* logo = factory->GetImage(N("logo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetWidth(), 5);
    EXPECT_EQ(logo->GetHeight(), 3);
    CSurface* s = logo->GetSurface();
    EXPECT_EQ(s->PeekTexture(), nullptr);  // nothing decoded yet
    EXPECT_EQ(factory->GetTextureMemoryUsed(), 0u);
    std::vector<std::uint32_t> px = Pixels(s);
    ASSERT_EQ(px.size(), 15u);
    EXPECT_EQ(px[0], Texel(0, 0));
    EXPECT_EQ(px[2 * 5 + 4], Texel(4, 2));
    // 5 * 3 texels of 4 bytes each.
    EXPECT_EQ(factory->GetTextureMemoryUsed(), 60u);

    // A declared size and format are taken as they are: the file is not even read.
    CTexture* declared = factory->GetImage(N("declared"));
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(declared->GetWidth(), 3);
    LogCapture restoreLog;
    // The texture is made from the declared 3 x 2 size although decoding fails, so there are 6
    // texels to read and the failure shows in the log only.
    EXPECT_TRUE(Pixels(declared->GetSurface()).size() == 6u);
    EXPECT_TRUE(restoreLog.contains("Cannot load surface data with imagelib: \"declared\""));

    // PVR containers by extension, in any case.
    CTexture* tile = factory->GetImage(N("tile"));
    ASSERT_NE(tile, nullptr);
    px = Pixels(tile->GetSurface());
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[3], 0xFF0000ADu);

    LogCapture log;
    EXPECT_EQ(factory->GetImage(N("empty")), nullptr);
    EXPECT_TRUE(log.contains("Invalid image: \"empty\""));
    EXPECT_EQ(factory->GetImage(N("junk")), nullptr);
    EXPECT_TRUE(log.contains("Cannot get image info with imagelib: \"junk\""));
    // Not an image type: the factory refuses the descriptor it is handed.
    auto* font = new CCommonAssetDesc(N("Font"), N("font"), N("hd"));
    EXPECT_EQ(factory->OnNewResource(font, nullptr), kResultNotFound);
    EXPECT_TRUE(log.contains("CGraphicsFactory::OnNewResource called with invalid asset: font"));
    auto* font2 = new CCommonAssetDesc(N("Font"), N("font"), N("hd"));
    EXPECT_EQ(factory->PrepareDataForPackaging(font2, nullptr, false), kResultNotFound);
    delete font2;
    EXPECT_TRUE(log.contains("CGraphicsFactory::PrepareDataForPackaginge called with invalid asset: font"));

    // A second load of a loaded id.
    EXPECT_EQ(rm()->LoadAsset(N("logo")), kResultDuplicate);
    EXPECT_EQ(factory->GetImage(N("logo")), logo);
    EXPECT_EQ(factory->ReleaseResource(N("logo")), kResultOk);
    EXPECT_EQ(factory->ReleaseResource(N("logo")), kResultNotFound);
    // The texture memory of a released resource is given back in Update(); after that logo and s
    // must not be used. What is left is 3 * 2 * 4 = 24 bytes and 2 * 2 * 4 = 16.
    factory->Update();
    EXPECT_EQ(factory->GetTextureMemoryUsed(), 24u + 16u);  // "declared" and "tile" keep theirs
}

TEST_F(GraphicsFactoryTest, AnAtlasPartKeepsItsSurfaceAfterTheAtlasGoes) {
    writeCollection("ui.col", "ui", {"sheet", "icon"});
    writeDesc("ui.col", "sheet", "Atlas", {"<profile id=\"hd\" file=\"sheet.png\"/>"});
    // The image_size is that of the whole sheet, and the logical rectangle is the part's place in
    // it. The part starts at 2 of 4 texels, so its left texture coordinate is 0.5.
    writeDesc("ui.col", "icon", "Image",
              {"<profile id=\"hd\" atlas=\"sheet\"><image_size width=\"4\" height=\"2\"/>"
               "<logical_pos x=\"2\" y=\"0\"/><logical_size width=\"2\" height=\"2\"/></profile>"});
    write("assets/ui.col/sheet.png", Png(4, 2));
    live();

    CTexture* icon = factory->GetImage(N("icon"));
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(factory->GetImage(N("sheet")), nullptr);
    EXPECT_EQ(icon->GetSurface(), factory->GetImage(N("sheet"))->GetSurface());
    EXPECT_FLOAT_EQ(icon->GetOwnRegion().tu0, 0.5f);
    std::list<CFixedString88> ids;
    EXPECT_EQ(factory->GetAssetDependencies(ids, N("icon")), kResultOk);
    EXPECT_EQ(ids, std::list<CFixedString88>{N("sheet")});

    // The icon still refers to the surface, so releasing the atlas removes the resource but not
    // the surface they share.
    EXPECT_EQ(factory->ReleaseResource(N("sheet")), kResultOk);
    factory->Update();
    EXPECT_FALSE(factory->HasResource(N("sheet")));
    // The surface restores from its own copy of the atlas's descriptor.
    std::vector<std::uint32_t> px = Pixels(icon->GetSurface());
    // The read-back covers the whole 4 x 2 sheet, not just the 2 x 2 part; index 1 * 4 + 3 is the
    // sheet's last texel.
    ASSERT_EQ(px.size(), 8u);
    EXPECT_EQ(px[1 * 4 + 3], Texel(3, 1));
    factory->ReleaseTextures();
    EXPECT_EQ(icon->GetSurface()->PeekTexture(), nullptr);
    EXPECT_EQ(Pixels(icon->GetSurface()).size(), 8u);

    // Without its atlas a part cannot load.
    factory->ReleaseAll();
    factory->Update();
    auto* orphan = new CImageAssetDesc(N("Image"), N("orphan"), N("hd"));
    orphan->m_File2 = N("nothing");
    EXPECT_EQ(factory->OnNewResource(orphan, new CAssetData()), kResultNotFound);
}

TEST_F(GraphicsFactoryTest, ReachingTheLimitTrimsRestorableSurfacesOldestFirst) {
    constexpr std::uint32_t kMiB = 1u << 20;
    // A 2048 x 2048 surface takes 2048 * 2048 * 4 bytes = 16 MiB, the unit of the totals below.
    CSurface* target = factory->CreateSurface(2048, 2048, true);  // 16 MiB, never trimmed
    ASSERT_NE(target, nullptr);
    CSurface* keptNowhere = factory->CreateSurface(2048, 2048, false);  // no source to restore from
    // With the flag set by hand, it is the missing source, not a missing flag, that keeps this
    // surface from being trimmed.
    keptNowhere->SetFlags(keptNowhere->GetFlags() | CSurface::FlagFactoryManaged);
    std::vector<CSurface*> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(factory->CreateSurface(2048, 2048, false));
        // The file name counts as a source to restore from. The files need not exist, since the
        // test never restores these surfaces.
        files.back()->SetFileName(L"pic" + std::to_wstring(i) + L".png");
    }
    EXPECT_EQ(factory->GetTextureMemoryUsed(), 112 * kMiB);
    for (CSurface* s : files) EXPECT_NE(s->PeekTexture(), nullptr);

    // The eighth surface reaches 128 MiB: the two oldest restorable ones go.
    CSurface* last = factory->CreateSurface(2048, 2048, false);
    ASSERT_NE(last, nullptr);
    // The seven earlier surfaces hold 112 MiB. 112 + 16 = 128, less the 2 * 16 that were trimmed,
    // leaves 96.
    EXPECT_EQ(factory->GetTextureMemoryUsed(), 96 * kMiB);
    EXPECT_NE(target->PeekTexture(), nullptr);
    EXPECT_NE(keptNowhere->PeekTexture(), nullptr);
    EXPECT_EQ(files[0]->PeekTexture(), nullptr);
    EXPECT_EQ(files[1]->PeekTexture(), nullptr);
    for (int i = 2; i < 5; ++i) EXPECT_NE(files[static_cast<std::size_t>(i)]->PeekTexture(), nullptr) << i;
    EXPECT_NE(last->PeekTexture(), nullptr);
    EXPECT_EQ(factory->FindSurfaceByTexture(last->PeekTexture()), last);

    // Only the render target loses its texture here; ReleaseTextures() then takes the rest, even
    // from the surface that has no source.
    factory->ReleaseRenderTargets();
    EXPECT_EQ(target->PeekTexture(), nullptr);
    EXPECT_NE(last->PeekTexture(), nullptr);
    factory->ReleaseTextures();
    EXPECT_EQ(factory->GetTextureMemoryUsed(), 0u);
}

TEST_F(GraphicsFactoryTest, RunTimeAnimationsGetTheSmallestGridThatFits) {
    mwk::misc::imagelib::CDecodedImage p;
    p.m_Width = p.m_Height = 100;
    p.m_FrameCount = 5;
    p.m_FrameDelays = {30, 40};
    // The block is handed to p, and the test does not free it. The frames lie one after another
    // without gaps, 10000 texels each, filled with the frame's number, so a texel tells which
    // frame it came from.
    p.SetTexels(static_cast<std::uint8_t*>(std::malloc(5 * 100 * 100 * 4)));
    for (std::uint32_t k = 0; k < 5; ++k) {
        std::uint32_t colour = 0xFF000000u | k;
        for (std::uint32_t i = 0; i < 100 * 100; ++i) std::memcpy(p.m_Texels + (k * 10000 + i) * 4, &colour, 4);
    }
    // With one pixel between frames, one column needs 100 x (5 * 100 + 4) = 100 x 504. Under a
    // limit of 320 that is too tall, and two columns by three rows give 201 x 302. Under 256 two
    // columns fit in width but three rows do not fit in height, so the result is null, marked here
    // by a width of 0.
    struct Case {
        UINT limit;
        std::uint32_t w, h;
    } cases[] = {{2048, 100, 504}, {320, 201, 302}, {256, 0, 0}};
    for (const Case& c : cases) {
        // The order matters: the limit is set first, the device is made again under it, and only
        // then is the cached value dropped.
        t9::SetMaxTextureSize(c.limit, c.limit);
        ASSERT_TRUE(CD3D9Device::Instance()->CreateOrReset(Window(), 64, 48, true));
        CSurface::ResetMaxTextureSizeCache();
        CSurface* s = factory->MakeAnimatedSurface(nullptr, p, true);
        if (c.w == 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr) << c.limit;
        EXPECT_EQ(s->GetWidth(), c.w);
        EXPECT_EQ(s->GetHeight(), c.h);
        const auto* d = dynamic_cast<const CAnimImageAssetDescV2*>(s->GetDescriptor());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->sequence.type, CXmlAnimSequence::Loop);
        EXPECT_EQ(d->sequence.count, 5);
        EXPECT_EQ(d->sequence.items[1].delay, 40);
        EXPECT_EQ(d->sequence.items[4].delay, 40);  // the last delay for frames beyond the list
        // Kept memory copy: frame k's texels at its place, one empty pixel between frames.
        const std::uint32_t* px = s->GetPixels();
        ASSERT_NE(px, nullptr);
        const std::uint32_t fx = static_cast<std::uint16_t>(d->parts.frames[3].x);
        const std::uint32_t fy = static_cast<std::uint16_t>(d->parts.frames[3].y);
        EXPECT_EQ(px[fy * c.w + fx], 0xFF000003u);
        EXPECT_EQ(px[(fy + 99) * c.w + fx + 99], 0xFF000003u);
        // A frame in the top row has no gap above it, and fy - 1 would wrap round as an unsigned
        // number.
        if (fy > 0) {
            EXPECT_EQ(px[(fy - 1) * c.w + fx], 0u);
        }
        // The texture gets its own clone of the descriptor. Once Update() has destroyed the
        // surface, s, d and px must not be used, so the checks come before this.
        auto* texture = new CTexture(s, d->Clone(), nullptr);
        delete texture;  // the last reference queues the surface
        factory->Update();
        EXPECT_TRUE(factory->GetSurfaces().empty());
    }
    p.m_FrameDelays.clear();
    t9::SetMaxTextureSize(2048, 2048);
    ASSERT_TRUE(CD3D9Device::Instance()->CreateOrReset(Window(), 64, 48, true));
    CSurface::ResetMaxTextureSizeCache();
    CSurface* s = factory->MakeAnimatedSurface(nullptr, p, false);
    ASSERT_NE(s, nullptr);
    // Without a delay list the five frames get 500 in total, an average of 100 a frame.
    EXPECT_EQ(dynamic_cast<const CAnimImageAssetDescV2*>(s->GetDescriptor())->sequence.total, 500u);
    EXPECT_EQ(s->GetPixels(), nullptr);
}

TEST_F(GraphicsFactoryTest, PicturesLoadedAtRunTimeComeBackFromTheirFile) {
    write("pics/face.png", Png(3, 2));
    std::unique_ptr<CTexture> t(LoadTextureFromFile(L"pics/face.png"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetWidth(), 3);
    EXPECT_FALSE(t->IsAnimated());
    EXPECT_EQ(LoadTextureFromFile(L"pics/missing.png"), nullptr);
    CSurface* s = t->GetSurface();
    s->ReleaseTexture();
    std::vector<std::uint32_t> px = Pixels(s);  // decoded again from the file name
    ASSERT_EQ(px.size(), 6u);
    EXPECT_EQ(px[5], Texel(2, 1));
    // GetPixel() reads from a copy in memory, which has to be allocated and then filled first. Its
    // third argument is the frame, 0 for a still picture.
    t->AllocatePixels();
    t->FetchPixels();
    ASSERT_NE(t->GetPixel(1, 1, 0), nullptr);
    EXPECT_EQ(*t->GetPixel(1, 1, 0), Texel(1, 1));
    t.reset();
    factory->Update();
    EXPECT_TRUE(factory->GetSurfaces().empty());
    EXPECT_TRUE(IsPvrFileName(L"a.PVRLZO"));
    EXPECT_TRUE(IsPvrFileName(L"x.pvr.lzo"));
    EXPECT_FALSE(IsPvrFileName(L"x.png"));
}

TEST_F(GraphicsFactoryTest, AnimatedImagesLoadWithTheirFramesAndSequence) {
    writeCollection("fx.col", "fx", {"spark"});
    writeDesc("fx.col", "spark", "AnimatedImage",
              {"<profile id=\"hd\" file=\"spark.png\"><frames width=\"2\" height=\"2\"><frame x=\"0\" y=\"0\"/>"
               "<frame x=\"2\" y=\"0\"/></frames><sequence type=\"pingpong\"><frame number=\"0\" delay=\"50\"/>"
               "<frame number=\"1\" delay=\"50\"/></sequence></profile>"});
    write("assets/fx.col/spark.png", Png(4, 2));
    live();
    CTexture* spark = factory->GetImage(N("spark"));
    ASSERT_NE(spark, nullptr);
    ASSERT_TRUE(spark->IsAnimated());
    EXPECT_EQ(spark->GetDesc()->m_Type.Str(), "AnimatedImage.2");
    EXPECT_EQ(spark->GetWidth(), 2);
    // Both frames last 50, so 60 falls in frame 1. One way takes 100 and the round trip 200; 160
    // mirrors to 200 - 160 = 40, which is frame 0 again.
    EXPECT_EQ(spark->GetFrameAt(60), 1);
    EXPECT_EQ(spark->GetFrameAt(160), 0);  // on its way back
    EXPECT_FLOAT_EQ(spark->GetFrameRect(1).tu0, 0.5f);
    // Texel (1, 1) of frame 1 is texel (3, 1) of the picture.
    spark->AllocatePixels();
    spark->FetchPixels();
    ASSERT_NE(spark->GetPixel(1, 1, 1), nullptr);
    EXPECT_EQ(*spark->GetPixel(1, 1, 1), Texel(3, 1));
    EXPECT_EQ(*spark->GetPixel(1, 1, 0), Texel(1, 1));
}
