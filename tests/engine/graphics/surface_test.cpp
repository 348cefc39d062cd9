// Surfaces on the CPU device: the format table, the size limit, memory accounting,
// uploads and read-back bounded by their byte counts, the recently-used list, and
// textures that come back on first use after a device loss.
#include "engine/core/timesystem.h"
#include "engine/graphics/surface.h"
#include "graphics_test_env.h"

#include <gmock/gmock.h>

#include <win32/time.h>

#include <memory>
#include <vector>

using namespace mwk::graphics;
using gfx_test::DeviceTest;
using gfx_test::LogCapture;
namespace t9 = compat::d3d9::testing;

namespace {

// Peeks instead of calling GetTexture, because that would create a missing texture and so change
// what the test is looking at. No texture and a failed level query both give D3DFMT_UNKNOWN.
D3DFORMAT TextureFormat(CSurface& s) {
    D3DSURFACE_DESC desc{};
    if (!s.PeekTexture() || s.PeekTexture()->GetLevelDesc(0, &desc) < 0) return D3DFMT_UNKNOWN;
    return desc.Format;
}

// Gives neighbouring texels different colours, so a shifted or swapped row shows up in a
// comparison. The product is taken before the shift: texel 0 is 0xFF000000 and texel 1 is
// 0xFF9E3779. Product bits that reach the alpha byte do no harm, since the OR sets it to 0xFF
// anyway.
std::vector<std::uint32_t> Pattern(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    return p;
}

}  // namespace

using SurfaceTest = DeviceTest;

TEST_F(SurfaceTest, FormatTableAndTexturesMadeFromIt) {
    // One expected row per format code: the direct device format, or D3DFMT_UNKNOWN where there is
    // none, and the bits per texel. For the block-compressed formats the bits are an average, such
    // as 4 for DXT1.
    struct Row {
        std::uint32_t code;
        D3DFORMAT d3d;
        std::uint32_t bits;
    };
    const Row table[] = {{1, D3DFMT_A8R8G8B8, 32}, {2, D3DFMT_UNKNOWN, 32}, {3, D3DFMT_A4R4G4B4, 16},
                         {4, D3DFMT_UNKNOWN, 16},  {5, D3DFMT_R5G6B5, 16},  {6, D3DFMT_A1R5G5B5, 16},
                         {7, D3DFMT_UNKNOWN, 16},  {8, D3DFMT_UNKNOWN, 4},  {9, D3DFMT_UNKNOWN, 2},
                         {10, D3DFMT_UNKNOWN, 4},  {11, D3DFMT_DXT1, 4},    {12, D3DFMT_UNKNOWN, 8},
                         {13, D3DFMT_DXT3, 8},     {14, D3DFMT_UNKNOWN, 8}, {15, D3DFMT_DXT5, 8},
                         {16, D3DFMT_A8, 8}};
    for (const Row& row : table) {
        EXPECT_EQ(CSurface::D3DFormatOf(row.code), row.d3d) << row.code;
        EXPECT_EQ(CSurface::BitsOf(row.code), row.bits) << row.code;
        CSurface s(16, 16, 0, row.code);
        LogCapture log;
        EXPECT_EQ(s.CreateTexture(), 0u);
        ASSERT_NE(s.PeekTexture(), nullptr) << row.code;
        // RGBA8, RGBA4 and RGBA5551 are stored in the device format of their size.
        const D3DFORMAT device = row.code == 2 ? D3DFMT_A8R8G8B8
                                 : row.code == 4 ? D3DFMT_A4R4G4B4
                                 : row.code == 7 ? D3DFMT_A1R5G5B5
                                                 : row.d3d;
        // Three outcomes meet here. Code 5 maps directly to R5G6B5. Code 4 has no direct format
        // but is stored as A4R4G4B4 and keeps its code. Code 12 has neither, so the texture
        // becomes A8R8G8B8, the surface changes its own code to 1 and one warning is logged.
        const bool mapped = device != D3DFMT_UNKNOWN;
        EXPECT_EQ(TextureFormat(s), mapped ? device : D3DFMT_A8R8G8B8) << row.code;
        EXPECT_EQ(s.GetFormat(), mapped ? row.code : 1u);
        const std::string warning =
            "[graphics][3]: unknown format for windows texture: " + std::to_string(row.code) + ", using ARGB8 by default";
        EXPECT_EQ(log.count(warning), mapped ? 0u : 1u) << row.code;
        // The warning is given once: the surface is BGRA8 from now on.
        EXPECT_EQ(s.CreateTexture(), 0u);
        EXPECT_EQ(log.count(warning), mapped ? 0u : 1u);
    }
    // A format code of 0 means BGRA8.
    EXPECT_EQ(CSurface(4, 4, 0, 0).GetFormat(), 1u);
}

TEST_F(SurfaceTest, OversizeIsRefusedLoggedAndNeverRetried) {
    // The limit must be in place before the device is created, and the cached maximum must be
    // dropped afterwards, because it is shared by all surfaces and an earlier test may have filled
    // it.
    t9::SetMaxTextureSize(2048, 2048);
    ASSERT_TRUE(CD3D9Device::Instance()->CreateOrReset(gfx_test::FakeWindow(), width, height, true));
    CSurface::ResetMaxTextureSizeCache();
    LogCapture log;
    CSurface big(4096, 4096, 0, 1);
    big.SetSourceText("images/huge.png");
    EXPECT_EQ(big.CreateTexture(), 0x80000006u);
    EXPECT_EQ(big.PeekTexture(), nullptr);
    EXPECT_TRUE(big.IsNoRestore());
    EXPECT_TRUE(log.contains(
        "[CSurface][3]: Invalid surface 'images/huge.png' parameters: width = 4096, height = 4096, format = 1, flags = 0"));
    EXPECT_EQ(log.count("[graphics][1]: Max surface width: 2048"), 1u);
    EXPECT_EQ(log.count("[graphics][1]: Max surface height: 2048"), 1u);

    // The count is taken after the refusal, so that only a retry started by GetTexture could
    // change it. The no-restore mark set by the refusal is what stops that retry.
    const int restores = services.restores;
    EXPECT_EQ(big.GetTexture(), nullptr);
    EXPECT_EQ(services.restores, restores);  // no automatic retry
    EXPECT_FALSE(big.Upload());

    // The maximum is read once: a later change of the device is not seen.
    t9::SetMaxTextureSize(8192, 8192);
    ASSERT_TRUE(CD3D9Device::Instance()->CreateOrReset(gfx_test::FakeWindow(), width, height, true));
    // One texel over the remembered 2048 is still refused although the device now allows 8192,
    // while 2048 itself fits: the limit is inclusive. The log line count stays at 1 because the
    // maximum is not read again.
    CSurface wide(2049, 16, 0, 1);
    EXPECT_EQ(wide.CreateTexture(), 0x80000006u);
    CSurface fits(2048, 2048, 0, 1);
    EXPECT_EQ(fits.CreateTexture(), 0u);
    EXPECT_NE(fits.PeekTexture(), nullptr);
    EXPECT_EQ(log.count("Max surface width"), 1u);
}

TEST_F(SurfaceTest, TextureBytesAreCountedAndGivenBack) {
    struct Case {
        std::uint32_t format;
        std::int64_t bytes;
    };
    // The bytes are width x height x bits / 8. For 65536 texels that is 65536 at 8 bits (DXT5),
    // 262144 at 32, 32768 at 4 (DXT1) and 131072 at 16.
    for (const Case& c : {Case{15, 65536}, Case{1, 262144}, Case{11, 32768}, Case{5, 131072}}) {
        // The counter is shared by every surface in the test, so each case starts it at zero to
        // see its own bytes alone.
        services.memory = 0;
        auto s = std::make_unique<CSurface>(256, 256, 0, c.format);
        ASSERT_EQ(s->CreateTexture(), 0u);
        EXPECT_EQ(s->GetTextureBytes(), static_cast<std::uint32_t>(c.bytes)) << c.format;
        EXPECT_EQ(services.memory, c.bytes) << c.format;
        // Making the texture again must first give back the old bytes; otherwise the DXT5 case
        // would count 131072 here instead of 65536.
        s->CreateTexture();  // the old texture goes first
        EXPECT_EQ(services.memory, c.bytes);
        s.reset();
        EXPECT_EQ(services.memory, 0);
    }
    // Without a device nothing is made and nothing counted.
    CD3D9Device::Instance()->Release(false);
    services.memory = 0;
    CSurface s(256, 256, 0, 1);
    // A return value of 0 does not prove that a texture exists: without a device the call also
    // returns 0. Callers have to look at the texture pointer, as the next line does.
    EXPECT_EQ(s.CreateTexture(), 0u);
    EXPECT_EQ(s.PeekTexture(), nullptr);
    EXPECT_EQ(services.memory, 0);
}

TEST_F(SurfaceTest, RenderTargetsLiveInTheDefaultPool) {
    CSurface target(32, 32, CSurface::FlagRenderTarget, 1);
    CSurface plain(32, 32, 0, 1);
    ASSERT_EQ(target.CreateTexture(), 0u);
    ASSERT_EQ(plain.CreateTexture(), 0u);
    D3DSURFACE_DESC a{}, b{};
    target.PeekTexture()->GetLevelDesc(0, &a);
    plain.PeekTexture()->GetLevelDesc(0, &b);
    // Direct3D 9 allows render targets in the default pool only, and default-pool objects must be
    // released before a device reset. Managed textures survive one, which is why the two kinds are
    // released separately.
    EXPECT_EQ(a.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(a.Usage, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(b.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(b.Usage, 0u);
    // A format the device cannot render into: logged, no texture, nothing counted.
    LogCapture log;
    services.memory = 0;
    CSurface dxtTarget(16, 16, CSurface::FlagRenderTarget, 11);
    // The failed creation shows only in the log and in the null texture; the return value is 0
    // here as well.
    EXPECT_EQ(dxtTarget.CreateTexture(), 0u);
    EXPECT_EQ(dxtTarget.PeekTexture(), nullptr);
    EXPECT_EQ(services.memory, 0);
    EXPECT_TRUE(log.contains("[graphics][3]: Create texture failed, result: 8876086a"));

    // Memory-made surfaces never carry the factory's bits.
    CSurface flagged(4, 4, 0xFF, 1);
    // The constructor drops the two top bits, 0x40 and 0x80, and lets the six lower ones through,
    // so 0xFF becomes 0x3F.
    EXPECT_EQ(flagged.GetFlags(), 0x3F);
}

TEST_F(SurfaceTest, SetPixelDataKeepsOnlyABufferOfTheRightSize) {
    CSurface s(4, 4, 0, 1);
    // A 4 x 4 surface at four bytes a texel needs 64 bytes, and this buffer has 63. The data is
    // refused as a whole, not copied in part, but the keep flag is still set from the first
    // argument.
    std::vector<unsigned char> shortBuffer(4 * 4 * 4 - 1, 0xAB);
    s.SetPixelData(true, shortBuffer.data(), shortBuffer.size());
    EXPECT_EQ(s.GetPixels(), nullptr);
    EXPECT_TRUE(s.GetFlags() & CSurface::FlagKeepPixels);

    std::vector<std::uint32_t> pixels = Pattern(4, 4);
    s.SetPixelData(true, pixels.data(), pixels.size() * 4);
    ASSERT_NE(s.GetPixels(), nullptr);
    EXPECT_EQ(std::vector<std::uint32_t>(s.GetPixels(), s.GetPixels() + 16), pixels);

    s.SetPixelData(false, nullptr, 0);
    EXPECT_FALSE(s.GetFlags() & CSurface::FlagKeepPixels);

    // A 16-bit format takes two bytes a texel.
    CSurface small(4, 4, 0, 5);
    // 4 x 4 texels of two bytes are exactly 32 bytes. The check thus follows the surface's own
    // format, although GetPixels hands out a pointer to 32-bit values.
    std::vector<unsigned char> half(32, 1);
    small.SetPixelData(true, half.data(), half.size());
    EXPECT_NE(small.GetPixels(), nullptr);
}

TEST_F(SurfaceTest, PixelsKeptBeforeTheDeviceExistsAreUploadedWhenItAppears) {
    CD3D9Device::Instance()->Release(false);
    std::vector<std::uint32_t> pixels = Pattern(8, 4);
    CSurface s(8, 4, 0, 1);
    // False means that nothing reached a texture, not that the pixels are lost: the surface has
    // made its own copy, which the first GetTexture uploads once a device exists.
    EXPECT_FALSE(s.UploadPixels(pixels.data()));
    ASSERT_NE(s.GetPixels(), nullptr);
    EXPECT_EQ(s.PeekTexture(), nullptr);

    ASSERT_TRUE(CD3D9Device::Instance()->CreateOrReset(gfx_test::FakeWindow(), width, height, true));
    IDirect3DTexture9* texture = s.GetTexture();  // first use
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(t9::ReadBack(texture).pixels, pixels);
}

TEST_F(SurfaceTest, UploadsNeverReadPastTheirByteCount) {
    // With padding, the rows of a locked texture no longer lie 32 bytes apart. A copy that ignored
    // the pitch would pass with 0 and shear the image with 12.
    for (UINT padding : {0u, 12u}) {
        t9::SetPitchPadding(padding);
        CSurface s(8, 8, 0, 1);
        ASSERT_EQ(s.CreateTexture(), 0u);
        std::vector<std::uint32_t> full = Pattern(8, 8);
        ASSERT_TRUE(s.UploadData(full.data(), full.size() * 4, 8, 8));
        EXPECT_EQ(t9::ReadBack(s.PeekTexture()).pixels, full) << padding;

        // Three rows and a half: a buffer of exactly that size (ASan watches the end).
        std::vector<std::uint32_t> part(8 * 3 + 4, 0xFF123456u);
        ASSERT_TRUE(s.UploadData(part.data(), part.size() * 4, 8, 8));
        auto img = t9::ReadBack(s.PeekTexture());
        // The 28 texels fill rows 0 to 2 and then x 0 to 3 of row 3. (3, 3) is therefore the last
        // new texel, and (4, 3) still holds number 3 * 8 + 4 = 28 of the earlier full upload.
        EXPECT_EQ(img.at(7, 2), 0xFF123456u);
        EXPECT_EQ(img.at(3, 3), 0xFF123456u);
        EXPECT_EQ(img.at(4, 3), full[3 * 8 + 4]) << padding;

        // The given width and height must match the surface. Unlike a short byte count, a
        // different size is refused outright.
        EXPECT_FALSE(s.UploadData(full.data(), full.size() * 4, 8, 7));  // wrong size
    }

    // A converted 16-bit payload is not read beyond its bytes either (two rows and a half).
    t9::SetPitchPadding(0);
    CSurface rgba4(8, 8, 0, 4);
    ASSERT_EQ(rgba4.CreateTexture(), 0u);
    // 20 texels are two rows of eight and four more, so the last one lands at x 3 of row 2. With
    // every bit set it is opaque white in any channel order.
    std::vector<std::uint16_t> sixteen(20, 0xFFFF);
    EXPECT_TRUE(rgba4.UploadData(sixteen.data(), sixteen.size() * 2, 8, 8));
    EXPECT_EQ(t9::ReadBack(rgba4.PeekTexture()).at(3, 2), 0xFFFFFFFFu);

    // DXT5: one 16-byte block per 4 x 4 texels; a short buffer is bounded likewise.
    CSurface dxt(8, 8, 0, 15);
    ASSERT_EQ(dxt.CreateTexture(), 0u);
    // 8 x 8 texels are four blocks, 64 bytes in all. The single block below covers a quarter of
    // that and is accepted as a short upload.
    std::vector<unsigned char> blocks(64, 0);
    EXPECT_TRUE(dxt.UploadData(blocks.data(), blocks.size(), 8, 8));
    std::vector<unsigned char> oneBlock(16, 0);
    EXPECT_TRUE(dxt.UploadData(oneBlock.data(), oneBlock.size(), 8, 8));

    // Without a texture the memory copy takes no more than it holds.
    CD3D9Device::Instance()->Release(false);
    // The surface holds four texels, 16 bytes, and is offered 256. The call returns false because
    // there is no texture, but the copy is filled up to its last texel, index 3.
    CSurface later(2, 2, 0, 1);
    std::vector<std::uint32_t> big(64, 0xFFFFFFFF);
    EXPECT_FALSE(later.UploadData(big.data(), big.size() * 4, 2, 2));
    ASSERT_NE(later.GetPixels(), nullptr);
    EXPECT_EQ(later.GetPixels()[3], 0xFFFFFFFFu);
}

// Red, green, blue and half-transparent white in each format without a device texture of its
// own; every texel reaches the texture in its right colour, with and without row padding.
TEST_F(SurfaceTest, RgbaFormatsAreConvertedToTheDeviceFormat) {
    // Only the fourth texel tells the formats apart, by its alpha. Four bits of value 8 widen to
    // 0x88, a single alpha bit of 0 gives 0x00, and the eight bits of 128 stay 0x80.
    const std::vector<std::uint32_t> rgba4Expected = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x88FFFFFFu};
    const std::vector<std::uint32_t> rgba5551Expected = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu};
    const std::vector<std::uint32_t> rgba8Expected = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
    const unsigned char rgba8[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    // Red sits in the top bits and alpha in the lowest, while the device formats put alpha on top.
    // The red 0xF00F must become 0xFF00 for A4R4G4B4, and 0xF801 must become 0xFC00 for A1R5G5B5.
    const std::uint16_t rgba4[4] = {0xF00F, 0x0F0F, 0x00FF, 0xFFF8};
    const std::uint16_t rgba5551[4] = {0xF801, 0x07C1, 0x003F, 0xFFFE};
    struct Case {
        std::uint32_t format;
        const void* data;
        std::size_t bytes;
        const std::vector<std::uint32_t>* expected;
    };
    for (UINT padding : {0u, 12u}) {
        t9::SetPitchPadding(padding);
        for (const Case& c : {Case{2, rgba8, sizeof(rgba8), &rgba8Expected}, Case{4, rgba4, sizeof(rgba4), &rgba4Expected},
                              Case{7, rgba5551, sizeof(rgba5551), &rgba5551Expected}}) {
            SCOPED_TRACE(c.format);
            CSurface s(2, 2, 0, c.format);
            ASSERT_EQ(s.CreateTexture(), 0u);
            ASSERT_TRUE(s.UploadData(c.data, c.bytes, 2, 2));
            EXPECT_EQ(t9::ReadBack(s.PeekTexture()).pixels, *c.expected) << padding;
            // Kept pixels made before the texture go the same way.
            CSurface kept(2, 2, 0, c.format);
            kept.SetPixelData(true, c.data, c.bytes);
            // CreateTexture was not called for this surface: Upload makes the missing texture
            // itself and then converts the kept pixels.
            ASSERT_TRUE(kept.Upload());
            EXPECT_EQ(t9::ReadBack(kept.PeekTexture()).pixels, *c.expected) << padding;
        }
    }
}

TEST_F(SurfaceTest, ReadBackConvertsTexelsAndRefusesWhatItCannotRead) {
    CSurface s(4, 2, 0, 1);
    std::vector<std::uint32_t> pixels = Pattern(4, 2);
    ASSERT_EQ(s.CreateTexture(), 0u);
    ASSERT_TRUE(s.UploadPixels(pixels.data()));
    s.AllocatePixels();
    // The copy is cleared first, so the comparison below can succeed only if ReadBack really
    // filled it.
    std::fill(s.GetPixels(), s.GetPixels() + 8, 0u);
    EXPECT_TRUE(s.ReadBack());
    EXPECT_EQ(std::vector<std::uint32_t>(s.GetPixels(), s.GetPixels() + 8), pixels);

    // 16-bit texels come back as BGRA8.
    CSurface r565(2, 1, 0, 5);
    ASSERT_EQ(r565.CreateTexture(), 0u);
    const std::uint16_t texels[2] = {0xF800, 0x07E0};  // red, green
    ASSERT_TRUE(r565.UploadData(texels, sizeof(texels), 2, 1));
    // The memory copy must have room for four bytes a texel here although the surface's own format
    // takes two, because ReadBack writes BGRA8. Full five-bit red and full six-bit green both
    // widen to 255.
    r565.AllocatePixels();
    EXPECT_TRUE(r565.ReadBack());
    EXPECT_EQ(r565.GetPixels()[0], 0xFFFF0000u);
    EXPECT_EQ(r565.GetPixels()[1], 0xFF00FF00u);

    CSurface dxt(8, 8, 0, 11);
    ASSERT_EQ(dxt.CreateTexture(), 0u);
    dxt.AllocatePixels();
    EXPECT_FALSE(dxt.ReadBack());  // block-compressed

    CSurface noCopy(4, 4, 0, 1);
    EXPECT_FALSE(noCopy.ReadBack());  // no memory copy

    CSurface kept(4, 4, 0, 1);
    std::vector<std::uint32_t> keep = Pattern(4, 4);
    kept.SetPixelData(true, keep.data(), keep.size() * 4);
    EXPECT_FALSE(kept.ReadBack());  // a kept copy is the source, not a target

    CSurface empty(0, 0, 0, 1);
    empty.AllocatePixels();
    EXPECT_FALSE(empty.ReadBack());
}

TEST_F(SurfaceTest, RecentlyUsedListMovesOncePerMillisecond) {
    // Time moves only when the test advances this clock, and the surfaces see the change only
    // after CTimeSystem::Update. Each advanceMs below therefore needs an Update before the next
    // use.
    compat::ManualClock clock;
    mwk::core::CTimeSystem::Instance()->Update();
    CSurface a(4, 4, 0, 1), b(4, 4, 0, 1), c(4, 4, 0, 1);
    a.CreateTexture();
    b.CreateTexture();
    c.CreateTexture();
    // Each created texture enters the list at its newest end, which gives c, b, a from newest to
    // oldest.
    EXPECT_EQ(CSurface::Newest(), &c);
    EXPECT_EQ(CSurface::Oldest(), &a);
    EXPECT_EQ(c.GetOlder(), &b);

    // Same millisecond (and not 0): no move.
    const std::uint32_t now = a.GetLastUse();
    ASSERT_NE(now, 0u);
    a.Touch();
    EXPECT_EQ(CSurface::Newest(), &c);

    clock.advanceMs(5);
    mwk::core::CTimeSystem::Instance()->Update();
    // The time has changed, so a moves to the front: a, c, b. The links around its old place must
    // be closed, which leaves b as the oldest.
    a.Touch();
    EXPECT_EQ(CSurface::Newest(), &a);
    EXPECT_EQ(CSurface::Oldest(), &b);

    clock.advanceMs(5);
    mwk::core::CTimeSystem::Instance()->Update();
    // GetTexture counts as a use just like Touch, so b moves from the oldest place to the newest.
    b.GetTexture();
    EXPECT_EQ(CSurface::Newest(), &b);
    EXPECT_NE(b.GetLastUse(), now);

    b.ReleaseTexture();  // without texture out of the list
    EXPECT_EQ(b.GetNewer(), nullptr);
    EXPECT_EQ(b.GetOlder(), nullptr);
    EXPECT_EQ(CSurface::Newest(), &a);
    EXPECT_EQ(a.GetNewer(), nullptr);
}

TEST_F(SurfaceTest, TheLastCountedReferenceQueuesTheSurface) {
    int descriptor = 0;
    // Only the address of descriptor is used, as a non-null mark whose clearing can be seen; the
    // int is never a real asset description.
    auto* s = new CSurface(reinterpret_cast<const mwk::res::CImageAssetDesc*>(&descriptor), 4, 4, 0, 1);
    s->AddRef();
    s->AddRef();
    s->Release();
    EXPECT_TRUE(services.queued.empty());
    EXPECT_NE(s->GetDescriptor(), nullptr);
    // The count goes 2, 1, 0. Reaching 0 queues the surface once and clears its descriptor but
    // does not delete it, so the test still owns s and deletes it at the end.
    s->Release();
    ASSERT_EQ(services.queued.size(), 1u);
    EXPECT_EQ(services.queued[0], s);
    EXPECT_EQ(s->GetDescriptor(), nullptr);
    s->Release();  // below zero: ignored
    EXPECT_EQ(services.queued.size(), 1u);
    delete s;
}

TEST_F(SurfaceTest, TexturesComeBackOnFirstUseAfterAFullRelease) {
    std::vector<std::uint32_t> pixels = Pattern(4, 4);
    CSurface kept(4, 4, 0, 1);
    kept.SetPixelData(true, pixels.data(), pixels.size() * 4);
    CSurface target(4, 4, CSurface::FlagRenderTarget, 1);
    ASSERT_NE(kept.GetTexture(), nullptr);
    ASSERT_NE(target.GetTexture(), nullptr);

    // Before a reset only render targets go; before a full release everything.
    GraphicsFactoryServices()->ReleaseRenderTargets();
    EXPECT_EQ(target.PeekTexture(), nullptr);
    EXPECT_NE(kept.PeekTexture(), nullptr);
    GraphicsFactoryServices()->ReleaseTextures();
    EXPECT_EQ(kept.PeekTexture(), nullptr);
    ASSERT_NE(kept.GetPixels(), nullptr);  // bit 7 keeps the copy
    CD3D9Device::Instance()->Release(false);

    ASSERT_TRUE(CD3D9Device::Instance()->CreateOrReset(gfx_test::FakeWindow(), width, height, true));
    // The new device starts without textures; nothing is made again in advance. Each GetTexture
    // below creates its own, and only the kept surface has pixels to fill it with, so the target
    // is checked for existence alone.
    EXPECT_EQ(t9::LiveTextures(device()), 0u);
    ASSERT_NE(kept.GetTexture(), nullptr);
    EXPECT_EQ(t9::ReadBack(kept.PeekTexture()).pixels, pixels);
    EXPECT_NE(target.GetTexture(), nullptr);
}
