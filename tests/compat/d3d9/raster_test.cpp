// Pixels: sampling and fill conventions, blending, formats, clipping of wild vertices, the
// pixel-program seam, and fast paths that must not change a single byte.
#include <array>
#include <cmath>
#include <limits>
#include <functional>
#include <random>

#include "fixture.h"
#include "../../../compat/d3d9/src/rowwalk.h"
#include "../../../compat/d3d9/src/sampling.h"
#include "../../../compat/d3d9/src/wide.h"

using namespace d3d9_test;
namespace t9 = compat::d3d9::testing;

namespace {

std::vector<std::uint32_t> Noise(UINT n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> v(n);
    for (auto& p : v) p = rng();
    return v;
}

class RasterTest : public DeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        t9::SetFastPaths(GetParam());
    }

    // A default-pool render-target texture and its level, made current.
    IDirect3DTexture9* Target(UINT w, UINT h) {
        IDirect3DTexture9* rt = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
                  D3D_OK);
        IDirect3DSurface9* s = nullptr;
        rt->GetSurfaceLevel(0, &s);
        EXPECT_EQ(dev->SetRenderTarget(0, s), D3D_OK);
        s->Release();
        return rt;
    }
};

INSTANTIATE_TEST_SUITE_P(FastPaths, RasterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("On") : std::string("Off"); });

TEST_P(RasterTest, TextureDrawnOneToOneReproducesEveryTexel) {
    const UINT sizes[][2] = {{1, 1}, {3, 5}, {17, 9}, {64, 48}};
    for (DWORD filter : {D3DTEXF_LINEAR, D3DTEXF_POINT}) {
        for (const auto& sz : sizes) {
            const UINT w = sz[0], h = sz[1];
            auto texels = Noise(w * h, w * 31 + h);
            IDirect3DTexture9* tex = MakeTexture(w, h, texels);
            IDirect3DTexture9* rt = Target(w, h);
            SetBlend(Blend::Replace);
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            dev->SetTexture(0, tex);
            dev->BeginScene();
            ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, w - 0.5f, h - 0.5f)), D3D_OK);
            dev->EndScene();
            auto img = t9::ReadBack(rt);
            ASSERT_EQ(img.pixels.size(), texels.size());
            for (UINT i = 0; i < texels.size(); ++i) {
                ASSERT_EQ(img.pixels[i], texels[i]) << w << "x" << h << " texel " << i << " filter " << filter;
            }
            dev->SetTexture(0, nullptr);
            tex->Release();
            rt->Release();
        }
    }
}

TEST_P(RasterTest, OneToOneAtAnOffsetInTheBackBuffer) {
    auto texels = Noise(5 * 4, 7);
    for (auto& t : texels) t |= 0xFF000000u;
    IDirect3DTexture9* tex = MakeTexture(5, 4, texels);
    dev->SetTexture(0, tex);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0, 0);
    Draw(Quad(10 - 0.5f, 20 - 0.5f, 15 - 0.5f, 24 - 0.5f));
    dev->EndScene();
    auto img = BackBuffer();
    for (UINT y = 0; y < 4; ++y) {
        for (UINT x = 0; x < 5; ++x) EXPECT_EQ(img.at(10 + x, 20 + y), texels[y * 5 + x]);
    }
    EXPECT_EQ(img.at(9, 20), 0xFF000000u);
    EXPECT_EQ(img.at(15, 23), 0xFF000000u);
    EXPECT_EQ(img.at(10, 24), 0xFF000000u);
    dev->SetTexture(0, nullptr);
    tex->Release();
}

TEST_P(RasterTest, FilteringAndAddressingAtHalfTexels) {
    // A 2 x 1 black-white texture stretched over 4 pixels.
    IDirect3DTexture9* tex = MakeTexture(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    struct Case {
        DWORD filter, address;
        std::uint32_t expect[4];
    } cases[] = {
        {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, {0x00, 0x40, 0xBF, 0xFF}},
        {D3DTEXF_LINEAR, D3DTADDRESS_WRAP, {0x40, 0x40, 0xBF, 0xBF}},
        {D3DTEXF_POINT, D3DTADDRESS_CLAMP, {0x00, 0x00, 0xFF, 0xFF}},
    };
    SetBlend(Blend::Replace);
    dev->SetTexture(0, tex);
    for (const Case& c : cases) {
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        dev->BeginScene();
        Draw(Quad(-0.5f, -0.5f, 3.5f, 0.5f));
        dev->EndScene();
        auto img = BackBuffer();
        for (UINT x = 0; x < 4; ++x) {
            std::uint32_t v = c.expect[x];
            EXPECT_EQ(img.at(x, 0), 0xFF000000u | v << 16 | v << 8 | v) << "filter " << c.filter << " address "
                                                                          << c.address << " x " << x;
        }
    }
    dev->SetTexture(0, nullptr);
    tex->Release();
}

TEST_P(RasterTest, TopLeftRuleCoversSharedEdgesOnce) {
    SetBlend(Blend::Additive);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0, 0);
    // A square with its corners on pixel centres: its top and left edges are in.
    Draw(Quad(2, 2, 4, 4, 0xFF000010u));
    // A fan of 16 triangles around an off-centre point.
    std::vector<Vtx> fan;
    const float cx = 30.3f, cy = 20.7f, r = 12.0f;
    for (int i = 0; i < 16; ++i) {
        float a0 = i * 6.2831853f / 16, a1 = (i + 1) * 6.2831853f / 16;
        fan.push_back({cx, cy, 0, 1, 0xFF000010u, 0, 0, 0});
        fan.push_back({cx + r * std::cos(a0), cy + r * std::sin(a0), 0, 1, 0xFF000010u, 0, 0, 0});
        fan.push_back({cx + r * std::cos(a1), cy + r * std::sin(a1), 0, 1, 0xFF000010u, 0, 0, 0});
    }
    Draw(fan);
    dev->EndScene();
    auto img = BackBuffer();
    for (UINT y = 0; y < 8; ++y) {
        for (UINT x = 0; x < 8; ++x) {
            bool in = x >= 2 && x < 4 && y >= 2 && y < 4;
            EXPECT_EQ(img.at(x, y) & 0xFF, in ? 0x10u : 0u) << x << "," << y;
        }
    }
    int covered = 0;
    for (UINT y = 0; y < img.height; ++y) {
        for (UINT x = 16; x < img.width; ++x) {
            std::uint32_t b = img.at(x, y) & 0xFF;
            ASSERT_TRUE(b == 0 || b == 0x10) << "pixel " << x << "," << y << " drawn " << b / 16 << " times";
            covered += b == 0x10;
        }
    }
    EXPECT_NEAR(covered, 3.06 * r * r, 12.0);  // area of the 16-gon
    EXPECT_EQ(img.at(30, 21) & 0xFF, 0x10u);
}

TEST_P(RasterTest, BlendModesMatchHandComputedValues) {
    struct Case {
        Blend blend;
        std::uint32_t dst, src, expect;
    } cases[] = {
        {Blend::Replace, 0x8040C020u, 0x60FF8000u, 0x60FF8000u},
        {Blend::Alpha, 0x8040C020u, 0x60FF8000u, 0x7488A814u},
        {Blend::Additive, 0x8040C020u, 0x60FF8000u, 0xA4A0F020u},
        {Blend::Alpha, 0xFFF0F0F0u, 0x60FF8000u, 0xC3F6C696u},
        {Blend::Additive, 0xFFF0F0F0u, 0x60FF8000u, 0xFFFFFFF0u},
        {Blend::Alpha, 0x8040C020u, 0x00FF8000u, 0x8040C020u},
        {Blend::Alpha, 0x8040C020u, 0xFF123456u, 0xFF123456u},
        {Blend::Additive, 0x8040C020u, 0x00FF8000u, 0x8040C020u},
    };
    // The back buffer has no alpha: colours blend as on any target, alpha reads 0xFF.
    SetBlend(Blend::Alpha);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x0040C020u, 0, 0);
    Draw(Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0x60FF8000u));
    dev->EndScene();
    EXPECT_EQ(BackBuffer().at(2, 2), 0xFF88A814u);

    IDirect3DTexture9* rt = Target(4, 4);
    for (const Case& c : cases) {
        SetBlend(c.blend);
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, c.dst, 0, 0);
        Draw(Quad(-0.5f, -0.5f, 3.5f, 3.5f, c.src));
        dev->EndScene();
        auto img = t9::ReadBack(rt);
        EXPECT_EQ(img.at(1, 2), c.expect) << std::hex << "dst " << c.dst << " src " << c.src << " blend "
                                          << static_cast<int>(c.blend);
    }
    rt->Release();

    // The back buffer has no alpha: its colour blends the same and its alpha reads 0xFF.
}

TEST_P(RasterTest, TextureIsModulatedByTheVertexColour) {
    IDirect3DTexture9* tex = MakeTexture(1, 1, {0x80FF4020u});
    IDirect3DTexture9* rt = Target(2, 2);
    SetBlend(Blend::Replace);
    dev->SetTexture(0, tex);
    dev->BeginScene();
    Draw(Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xFF808080u));
    dev->EndScene();
    EXPECT_EQ(t9::ReadBack(rt).at(1, 1), 0x80802010u);
    // Without a texture the vertex colour alone.
    dev->SetTexture(0, nullptr);
    dev->BeginScene();
    Draw(Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0x11223344u));
    dev->EndScene();
    EXPECT_EQ(t9::ReadBack(rt).at(0, 0), 0x11223344u);
    tex->Release();
    rt->Release();
}

TEST_P(RasterTest, OneBlockOfEachFormatDecodesToKnownColours) {
    struct Case {
        D3DFORMAT format;
        UINT width, height;
        std::vector<std::uint8_t> bytes;  // one row (of blocks)
        std::vector<std::uint32_t> firstRow;
    } cases[] = {
        {D3DFMT_DXT1, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}, {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu}},
        {D3DFMT_DXT1, 4, 4, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}, {0xFF0000FFu, 0xFFFF0000u, 0xFF7F007Fu, 0x00000000u}},
        {D3DFMT_DXT3, 4, 4, {0x50, 0xFA, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
         {0x00FF0000u, 0x550000FFu, 0xAAAA0055u, 0xFF5500AAu}},
        {D3DFMT_DXT5, 4, 4, {0xFF, 0x00, 0x88, 0x0E, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
         {0xFFFF0000u, 0x000000FFu, 0xDAAA0055u, 0x245500AAu}},
        {D3DFMT_R5G6B5, 1, 1, {0x1F, 0xF8}, {0xFFFF00FFu}},
        {D3DFMT_A1R5G5B5, 2, 1, {0x00, 0x7C, 0x1F, 0x80}, {0x00FF0000u, 0xFF0000FFu}},
        {D3DFMT_A4R4G4B4, 1, 1, {0x40, 0x8F}, {0x88FF4400u}},
        {D3DFMT_A8, 1, 1, {0x7F}, {0x7F000000u}},
        {D3DFMT_X8R8G8B8, 1, 1, {0x56, 0x34, 0x12, 0x00}, {0xFF123456u}},
        {D3DFMT_A8R8G8B8, 1, 1, {0x56, 0x34, 0x12, 0x9A}, {0x9A123456u}},
    };
    t9::SetPitchPadding(12);  // uploads must honour the pitch
    for (const Case& c : cases) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
        std::memcpy(lr.pBits, c.bytes.data(), c.bytes.size());
        t->UnlockRect(0);
        auto img = t9::ReadBack(t);
        for (UINT x = 0; x < c.firstRow.size(); ++x) {
            EXPECT_EQ(img.at(x, 0), c.firstRow[x]) << std::hex << "format " << c.format << " x " << x;
        }
        // And the sampler reads the same texels.
        SetBlend(Blend::Replace);
        dev->SetTexture(0, t);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        IDirect3DTexture9* rt = Target(c.width, c.height);
        dev->BeginScene();
        Draw(Quad(-0.5f, -0.5f, c.width - 0.5f, c.height - 0.5f));
        dev->EndScene();
        EXPECT_EQ(t9::ReadBack(rt).at(c.firstRow.size() - 1, 0), c.firstRow.back()) << std::hex << c.format;
        dev->SetTexture(0, nullptr);
        rt->Release();
        t->Release();
    }
}

TEST_P(RasterTest, WildVerticesNeverWriteOutsideTheTarget) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 3e38f;
    IDirect3DTexture9* rt = Target(7, 5);
    IDirect3DTexture9* tex = MakeTexture(2, 2, {0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u});
    dev->SetTexture(0, tex);
    SetBlend(Blend::Replace);
    const float coords[] = {-big, big, -1e9f, 1e9f, -70000.0f, 70000.0f, nan, inf, -inf, 3.0f, -3.0f, 8.0f};
    std::mt19937 rng(5);
    std::vector<Vtx> tris;
    for (int i = 0; i < 3000; ++i) {
        Vtx v{};
        v.x = coords[rng() % 12];
        v.y = coords[rng() % 12];
        v.rhw = 1;
        v.diffuse = 0xFFFFFFFFu;
        v.u = coords[rng() % 12];
        v.v = coords[rng() % 12];
        tris.push_back(v);
    }
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0, 0);
    EXPECT_EQ(Draw(tris), D3D_OK);
    EXPECT_EQ(Draw(tris, D3DPT_LINELIST), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(tris.size()), tris.data(), 32), D3D_OK);
    D3DRECT outside{-100, -100, 100, 3};
    EXPECT_EQ(dev->Clear(1, &outside, D3DCLEAR_TARGET, 0xFF0000FFu, 0, 0), D3D_OK);
    dev->EndScene();
    auto img = t9::ReadBack(rt);
    EXPECT_EQ(img.at(6, 2), 0xFF0000FFu);

    // One enormous triangle over the whole target still fills all of it.
    dev->SetTexture(0, nullptr);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0, 0);
    std::vector<Vtx> huge = {{-1e9f, -1e9f, 0, 1, 0xFF00FF00u, 0, 0, 0},
                             {1e10f, -1e9f, 0, 1, 0xFF00FF00u, 0, 0, 0},
                             {-1e9f, 1e10f, 0, 1, 0xFF00FF00u, 0, 0, 0}};
    Draw(huge);
    dev->EndScene();
    img = t9::ReadBack(rt);
    for (std::uint32_t p : img.pixels) ASSERT_EQ(p, 0xFF00FF00u);
    tex->Release();
    rt->Release();
}

// A busy scene: background, rotated, scaled and tinted sprites, wrap and clamp, point
// and linear, all three blend modes, lines, and a render target drawn back.
void BusyScene(DeviceTest& t, IDirect3DDevice9* dev, IDirect3DTexture9* const* tex, int ntex, IDirect3DTexture9* rt) {
    std::mt19937 rng(11);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 0, 0);
    for (int i = 0; i < 60; ++i) {
        dev->SetTexture(0, i % 7 == 0 ? nullptr : tex[i % ntex]);
        DWORD filter = (i % 3) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        DWORD addr = (i % 4) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, addr);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, addr);
        t.SetBlend(static_cast<Blend>(i % 3));
        float cx = uni(-10, 106), cy = uni(-10, 90), w = uni(4, 60), h = uni(4, 60), a = (i % 2) ? uni(0, 6.3f) : 0;
        float sx = (i % 5 == 0) ? 1.0f : uni(0.5f, 2.0f);
        DWORD c[4];
        // White on the sprite-like texture keeps its opaque runs opaque.
        for (auto& k : c) k = (i % 6 == 0 || (ntex > 3 && i % ntex == 3)) ? 0xFFFFFFFFu : rng();
        float u1 = (addr == D3DTADDRESS_WRAP) ? 2.5f : 1.0f;
        Vtx v[4];
        const float px[4] = {-w / 2, w / 2, -w / 2, w / 2}, py[4] = {-h / 2, -h / 2, h / 2, h / 2};
        const float us[4] = {0, u1, 0, u1}, vs[4] = {0, 0, u1, u1};
        for (int k = 0; k < 4; ++k) {
            float x = px[k] * sx, y = py[k];
            v[k] = {cx + x * std::cos(a) - y * std::sin(a) - 0.5f, cy + x * std::sin(a) + y * std::cos(a) - 0.5f, 0, 1,
                    c[(i % 6 == 1) ? 0 : k], 0, us[k], vs[k]};
        }
        std::vector<Vtx> q = {v[0], v[1], v[2], v[1], v[3], v[2]};
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof(Vtx));
        if (i % 10 == 0) dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, q.data(), sizeof(Vtx));
    }
    if (rt) {
        dev->SetTexture(0, rt);
        t.SetBlend(Blend::Alpha);
        auto q = DeviceTest::Quad(5.5f, 7.5f, 40.5f, 30.5f, 0xC0FFFFFFu);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof(Vtx));
        dev->SetTexture(0, nullptr);
    }
    dev->EndScene();
}

}  // namespace

TEST_F(DeviceTest, FastPathsAndThreadCountsNeverChangeThePixels) {
    // The last texture is sprite-like: runs of clear and opaque texels around a soft edge,
    // which the blends treat in groups.
    std::vector<std::uint32_t> disc = Noise(40 * 40, 4);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const float d = std::hypot(x - 19.5f, y - 19.5f) / 20.0f;
            const std::uint32_t a = d >= 1.0f ? 0u : (d < 0.6f ? 255u : static_cast<std::uint32_t>((1.0f - d) * 637.0f));
            disc[y * 40 + x] = (disc[y * 40 + x] & 0xFFFFFFu) | (a << 24);
        }
    }
    IDirect3DTexture9* tex[4] = {MakeTexture(16, 16, Noise(256, 1)), MakeTexture(7, 3, Noise(21, 2)),
                                 MakeTexture(64, 32, Noise(64 * 32, 3)), MakeTexture(40, 40, disc)};
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(24, 24, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9 *rtSurface = nullptr, *back = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    dev->GetRenderTarget(0, &back);

    std::vector<t9::Image> results;
    struct Run {
        bool fast;
        unsigned threads;
        bool wide;  // 256-bit vectors where the processor has them
    };
    for (Run run : {Run{true, 1u, true}, Run{false, 1u, true}, Run{true, 4u, true}, Run{false, 3u, true},
                    Run{true, 1u, false}, Run{true, 2u, false}}) {
        t9::SetFastPaths(run.fast);
        t9::SetWideVectors(run.wide);
        compat::d3d9::SetRasterThreads(run.threads);
        dev->SetRenderTarget(0, rtSurface);
        BusyScene(*this, dev, tex, 4, nullptr);
        dev->SetRenderTarget(0, back);
        BusyScene(*this, dev, tex, 4, rt);
        results.push_back(BackBuffer());
    }
    t9::SetWideVectors(true);
    for (std::size_t i = 1; i < results.size(); ++i) {
        ASSERT_EQ(results[i].pixels.size(), results[0].pixels.size());
        std::size_t diffs = 0, first = 0;
        for (std::size_t p = 0; p < results[0].pixels.size(); ++p) {
            if (results[i].pixels[p] != results[0].pixels[p] && diffs++ == 0) first = p;
        }
        EXPECT_EQ(diffs, 0u) << "run " << i << " first at " << first % 64 << "," << first / 64 << std::hex << " "
                             << results[0].pixels[first] << " vs " << results[i].pixels[first];
    }
    // The scene really drew something varied.
    std::set<std::uint32_t> colours(results[0].pixels.begin(), results[0].pixels.end());
    EXPECT_GT(colours.size(), 200u);
    if (const char* dir = std::getenv("MWK_D3D9_PNG_DIR")) t9::SavePng(results[0], std::string(dir) + "/busy.png");
    rtSurface->Release();
    back->Release();
    rt->Release();
    for (auto* t : tex) t->Release();
}

namespace {

// Sprite textures for the clear-texel skipping: clear, partly clear and opaque regions.
std::vector<std::uint32_t> SpriteTexels(UINT w, UINT h, int kind, std::mt19937& rng) {
    std::vector<std::uint32_t> px = Noise(w * h, rng());
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            std::uint32_t a = 0;
            const float d = std::hypot((x + 0.5f) / w - 0.5f, (y + 0.5f) / h - 0.5f) * 2.0f;
            switch (kind) {
                case 0: a = d < 0.7f ? 255 : (d < 1.0f ? (rng() & 255) : 0); break;        // disc, soft edge
                case 1: a = ((x / 5 + y / 3) % 3 == 0) ? (rng() & 255) : 0; break;          // clear holes
                case 2: a = 0; break;                                                          // all clear
                case 3: a = (x == w / 3 && y == h / 2) ? 200 : 0; break;                     // one texel
                case 4: a = (x == 0 || y == 0 || x + 1 == w || y + 1 == h) ? 255 : 0; break;  // border ring
                default: a = (x == w / 2) ? 0 : 255; break;                                   // clear column
            }
            px[y * w + x] = (px[y * w + x] & 0xFFFFFFu) | (a << 24);
        }
    }
    return px;
}

void Fill(IDirect3DTexture9* t, UINT w, UINT h, const std::vector<std::uint32_t>& pixels) {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y) std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, &pixels[y * w], w * 4);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
}

// Draws the same images (`drawAll`) with the fast paths off, on, on three threads, and on
// without the 256-bit paths, and expects every run's bytes to be the first run's. Returns the
// images of every run.
std::vector<std::vector<t9::Image>> ExpectRunsMatchTheReference(const std::function<std::vector<t9::Image>()>& drawAll) {
    struct Run {
        bool fast;
        unsigned threads;
        bool wide;
    };
    std::vector<std::vector<t9::Image>> results;
    for (Run run : {Run{false, 1u, true}, Run{true, 1u, true}, Run{true, 3u, true}, Run{true, 1u, false}}) {
        t9::SetFastPaths(run.fast);
        t9::SetWideVectors(run.wide);
        compat::d3d9::SetRasterThreads(run.threads);
        results.push_back(drawAll());
    }
    t9::SetWideVectors(true);
    for (std::size_t r = 1; r < results.size(); ++r) {
        for (std::size_t img = 0; img < results[0].size(); ++img) {
            const auto& want = results[0][img].pixels;
            const auto& got = results[r][img].pixels;
            EXPECT_EQ(got.size(), want.size());
            if (got.size() != want.size()) continue;
            std::size_t diffs = 0, first = 0;
            for (std::size_t p = 0; p < want.size(); ++p) {
                if (got[p] != want[p] && diffs++ == 0) first = p;
            }
            EXPECT_EQ(diffs, 0u) << "run " << r << " image " << img << " first at " << first << std::hex << " "
                                 << want[first] << " vs " << got[first];
        }
    }
    return results;
}

// A rectangle of half sizes hw x hh about (cx, cy), turned by `angle`, as two triangles; its
// corners (top left, top right, bottom left, bottom right before turning) take colours[k] and
// (us[k], vs[k]).
void DrawTurnedQuad(IDirect3DDevice9* dev, float cx, float cy, float hw, float hh, float angle, const DWORD (&colours)[4],
                    const float (&us)[4], const float (&vs)[4]) {
    const float px[4] = {-hw, hw, -hw, hw}, py[4] = {-hh, -hh, hh, hh};
    Vtx q[4];
    for (int k = 0; k < 4; ++k) {
        q[k] = {cx + px[k] * std::cos(angle) - py[k] * std::sin(angle), cy + px[k] * std::sin(angle) + py[k] * std::cos(angle),
                0, 1, colours[k], 0, us[k], vs[k]};
    }
    const Vtx tri[6] = {q[0], q[1], q[2], q[1], q[3], q[2]};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri, sizeof(Vtx));
}

}  // namespace

// Sprite draws that skip the clear texels at the ends of their spans give the reference
// path's bytes: alpha and additive blends, point and linear, clamp and wrap, 1:1, scaled,
// mirrored, rotated and degenerate mappings, flat and shaded colours, spans longer than a
// chunk, targets with alpha, without alpha (the back buffer) and without alpha but holding
// stray alpha bytes, and textures locked and changed between draws.
TEST_F(DeviceTest, SkippingClearTexelsNeverChangesThePixels) {
    struct Pic {
        UINT w, h;
        int kind;
    };
    const Pic pics[] = {{40, 40, 0}, {33, 20, 1}, {16, 16, 2}, {9, 7, 3}, {24, 24, 4}, {12, 30, 5}, {300, 6, 0}, {1, 1, 3}, {32, 16, 0}, {96, 8, 5}};
    constexpr int kPics = sizeof(pics) / sizeof(pics[0]);
    std::mt19937 texRng(5);
    std::vector<std::vector<std::uint32_t>> texels, changed;
    IDirect3DTexture9* tex[kPics] = {};
    for (int i = 0; i < kPics; ++i) {
        texels.push_back(SpriteTexels(pics[i].w, pics[i].h, pics[i].kind, texRng));
        changed.push_back(SpriteTexels(pics[i].w, pics[i].h, (pics[i].kind + 1) % 6, texRng));
        tex[i] = MakeTexture(pics[i].w, pics[i].h, texels[i]);
    }
    // Render targets wider than a span chunk: one with alpha, one without whose alpha bytes
    // are not all 255 (written through a lock), so that skipped pixels must still get them.
    constexpr UINT kW = 300, kH = 40;
    IDirect3DTexture9 *rtAlpha = nullptr, *rtStray = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtAlpha, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rtStray, nullptr), D3D_OK);
    IDirect3DSurface9 *sAlpha = nullptr, *sStray = nullptr, *back = nullptr;
    rtAlpha->GetSurfaceLevel(0, &sAlpha);
    rtStray->GetSurfaceLevel(0, &sStray);
    dev->GetRenderTarget(0, &back);

    auto scene = [&](IDirect3DSurface9* target, UINT tw, UINT th, unsigned seed) {
        std::mt19937 rng(seed);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        dev->SetRenderTarget(0, target);
        dev->BeginScene();
        for (int i = 0; i < 90; ++i) {
            // Every tenth draw shrinks a wide, mostly opaque sprite to between a third and a half.
            const bool shrink = i % 10 == 0;
            const int p = shrink ? kPics - 1 : static_cast<int>(rng() % kPics);
            if (i == 45) {
                // Changed between draws: what the clear map said before no longer holds.
                for (int k = 0; k < kPics; ++k) Fill(tex[k], pics[k].w, pics[k].h, changed[k]);
            }
            dev->SetTexture(0, tex[p]);
            const DWORD filter = (rng() % 3) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            const DWORD addr = (rng() % 4) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
            dev->SetSamplerState(0, D3DSAMP_ADDRESSU, addr);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSV, rng() % 5 ? addr : D3DTADDRESS_CLAMP);
            SetBlend(rng() % 5 == 0 ? Blend::Replace : (rng() % 3 == 0 ? Blend::Additive : Blend::Alpha));
            const float w = static_cast<float>(pics[p].w), h = static_cast<float>(pics[p].h);
            const int mapping = shrink ? 1 : static_cast<int>(rng() % 6);
            float sx = 1, sy = 1, angle = 0;
            float cx = std::floor(uni(-20.0f, tw + 20.0f)), cy = std::floor(uni(-20.0f, th + 20.0f));
            if (mapping == 1) {  // scaled, possibly mirrored
                sx = (shrink ? uni(0.3f, 0.55f) : uni(0.4f, 3.0f)) * (rng() % 4 ? 1.0f : -1.0f);
                sy = uni(0.4f, 3.0f) * (rng() % 4 ? 1.0f : -1.0f);
                cx += uni(0, 1);
                cy += uni(0, 1);
            } else if (mapping == 2 || mapping == 3) {  // rotated
                angle = uni(0, 6.3f);
                sx = sy = uni(0.5f, 2.5f);
            } else if (mapping == 0 || mapping == 5) {  // 1:1 on whole pixels (odd sizes on half pixels)
                cx += 0.5f * (pics[p].w % 2);
                cy += 0.5f * (pics[p].h % 2);
                if (mapping == 5) {  // mirrored, some with texel coordinates on the filters' rounding edges
                    sx = -1;
                    sy = rng() % 2 ? 1.0f : -1.0f;
                    const float nudge[4] = {0, 1.0f / 512, -1.0f / 512, 0.5f - 1.0f / 512};
                    cx += nudge[rng() % 4];
                }
            }
            float u[4] = {0, 1, 0, 1}, v[4] = {0, 0, 1, 1};
            if (mapping == 1 && rng() % 2) {  // beyond the texture's edges
                u[0] = u[2] = -0.25f;
                u[1] = u[3] = 1.25f;
            }
            if (mapping == 0 && rng() % 3 == 0) {
                // Texel centres 1/512 texel off the pixel centres: still copies, and the clear
                // ends' bounds land exactly on whole texels (exactly so where the width is a
                // power of two).
                const float du = (rng() % 2 ? -1.0f : 1.0f) / (512.0f * w);
                for (auto& k : u) k += du;
            }
            if (mapping == 4) {  // u constant along the span, v along it: no step in u
                for (auto& k : u) k = uni(0, 1);
                const float t0 = uni(-0.2f, 0.5f), t1 = uni(0.5f, 1.2f);
                v[0] = v[2] = t0;
                v[1] = v[3] = t1;
                sx = uni(1, 4);
            }
            const bool white = rng() % 2;
            DWORD c[4];
            for (auto& k : c) k = white ? 0xFFFFFFFFu : (rng() | (rng() % 2 ? 0xFF000000u : 0u));
            const float px[4] = {-w / 2, w / 2, -w / 2, w / 2}, py[4] = {-h / 2, -h / 2, h / 2, h / 2};
            const float cs = std::cos(angle), sn = std::sin(angle);
            Vtx q[4];
            for (int k = 0; k < 4; ++k) {
                const float x = px[k] * sx, y = py[k] * sy;
                q[k] = {cx + x * cs - y * sn - 0.5f, cy + x * sn + y * cs - 0.5f, 0, 1, c[rng() % 3 == 0 ? k : 0], 0, u[k], v[k]};
            }
            const Vtx tri[6] = {q[0], q[1], q[2], q[1], q[3], q[2]};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri, sizeof(Vtx));
        }
        if (target == sAlpha) {
            // The target read as its own texture, 1:1 and moved by a few pixels: every texel
            // is read before the draw writes over it.
            dev->SetTexture(0, rtAlpha);
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            for (Blend b : {Blend::Replace, Blend::Alpha}) {
                SetBlend(b);
                Draw(Quad(2.5f, -0.5f, tw + 2.5f, th - 0.5f));
            }
        }
        dev->EndScene();
        for (int k = 0; k < kPics; ++k) Fill(tex[k], pics[k].w, pics[k].h, texels[k]);
    };

    const std::vector<std::vector<t9::Image>> results = ExpectRunsMatchTheReference([&] {
        Fill(rtAlpha, kW, kH, Noise(kW * kH, 8));
        Fill(rtStray, kW, kH, Noise(kW * kH, 9));
        dev->SetRenderTarget(0, back);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 0, 0);
        scene(sAlpha, kW, kH, 21);
        scene(sStray, kW, kH, 22);
        scene(back, 64, 48, 23);
        return std::vector<t9::Image>{t9::ReadBack(rtAlpha), t9::ReadBack(rtStray), BackBuffer()};
    });
    // The sprites really covered the targets with varied colour.
    std::set<std::uint32_t> colours(results[0][1].pixels.begin(), results[0][1].pixels.end());
    EXPECT_GT(colours.size(), 2000u);
    sAlpha->Release();
    sStray->Release();
    back->Release();
    rtAlpha->Release();
    rtStray->Release();
    for (auto* t : tex) t->Release();
}

namespace {

// Random triangles of every awkward kind into a target taller than several raster bands:
// slivers, tiny and huge ones, quads at fractional positions, edges exactly horizontal or
// vertical, corners outside the target and beyond the guard band, zero-area ones.
void TriangleSoup(DeviceTest& t, IDirect3DDevice9* dev, IDirect3DTexture9* tex, unsigned seed, int w, int h) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Positions on the 1/256 grid, on pixel centres and edges, and anywhere.
    auto coord = [&](float a, float b) {
        const float v = uni(a, b);
        switch (pick(4)) {
            case 0: return std::round(v * 256.0f) / 256.0f;
            case 1: return v;
            default: return std::round(v) + (pick(2) ? 0.5f : 0.0f);
        }
    };
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 0, 0);
    for (int i = 0; i < 400; ++i) {
        dev->SetTexture(0, pick(5) == 0 ? nullptr : tex);
        const DWORD filter = pick(4) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        t.SetBlend(static_cast<Blend>(pick(3)));
        const DWORD flat = pick(3) == 0 ? 0xFFFFFFFFu : rng();
        const bool gradient = pick(4) == 0;
        auto vtx = [&](float x, float y, float u, float v) {
            return Vtx{x, y, 0, 1, gradient ? static_cast<DWORD>(rng()) : flat, 0, u, v};
        };
        const float cx = coord(-20.0f, w + 20.0f), cy = coord(-20.0f, h + 20.0f);
        std::vector<Vtx> tri;
        switch (pick(7)) {
            case 0: {  // small
                for (int k = 0; k < 3; ++k) tri.push_back(vtx(cx + coord(-3, 3), cy + coord(-3, 3), uni(0, 1), uni(0, 1)));
                break;
            }
            case 1: {  // sliver: long and under a pixel wide
                const float a = uni(0, 6.3f), len = uni(10, 180), wid = uni(0.01f, 1.2f);
                const float dx = std::cos(a), dy = std::sin(a);
                tri = {vtx(cx, cy, 0, 0), vtx(cx + dx * len, cy + dy * len, 1, 0),
                       vtx(cx + dx * len - dy * wid, cy + dy * len + dx * wid, 1, 1)};
                break;
            }
            case 2: {  // a sprite quad, maybe turned, at a fractional position
                const float a = pick(2) ? uni(0, 6.3f) : 0.0f, hw = coord(0.3f, 24), hh = coord(0.3f, 24);
                const float px[4] = {-hw, hw, -hw, hw}, py[4] = {-hh, -hh, hh, hh};
                const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
                Vtx q[4];
                for (int k = 0; k < 4; ++k) {
                    q[k] = vtx(cx + px[k] * std::cos(a) - py[k] * std::sin(a) - 0.5f,
                               cy + px[k] * std::sin(a) + py[k] * std::cos(a) - 0.5f, us[k], vs[k]);
                }
                tri = {q[0], q[1], q[2], q[2], q[1], q[3]};
                break;
            }
            case 3: {  // one horizontal and one vertical edge
                const float x0 = coord(-20, w + 20), y0 = coord(-20, h + 20);
                const float x1 = x0 + coord(-60, 60), y1 = y0 + coord(-60, 60);
                tri = {vtx(x0, y0, 0, 0), vtx(x1, y0, 1, 0), vtx(x0, y1, 0, 1)};
                break;
            }
            case 4: {  // huge, corners far outside the target or beyond the guard band
                const float r = pick(2) ? 5e4f : 400.0f;
                for (int k = 0; k < 3; ++k) tri.push_back(vtx(uni(-r, r), uni(-r, r), uni(-4, 4), uni(-4, 4)));
                break;
            }
            case 5: {  // zero area: collinear or repeated corners
                const float dx = coord(-30, 30), dy = coord(-30, 30);
                const float s = pick(2) ? 0.0f : 0.5f;
                tri = {vtx(cx, cy, 0, 0), vtx(cx + dx, cy + dy, 1, 0), vtx(cx + dx * s, cy + dy * s, 0, 1)};
                break;
            }
            default: {  // anything across several bands
                for (int k = 0; k < 3; ++k) {
                    tri.push_back(vtx(coord(-10, w + 10), coord(-10, h + 10), uni(-1, 2), uni(-1, 2)));
                }
                break;
            }
        }
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(tri.size() / 3), tri.data(), sizeof(Vtx));
    }
    dev->EndScene();
}

}  // namespace

TEST_F(DeviceTest, RandomTrianglesMatchTheReferenceAtEveryThreadCount) {
    constexpr int kW = 203, kH = 157;  // several bands of rows, odd sizes
    std::vector<std::uint32_t> disc = Noise(32 * 32, 9);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
            disc[y * 32 + x] = (disc[y * 32 + x] & 0xFFFFFFu) | (d < 256 ? static_cast<std::uint32_t>(255 - d) << 24 : 0u);
        }
    }
    IDirect3DTexture9* tex = MakeTexture(32, 32, disc);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9 *rtSurface = nullptr, *back = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    dev->GetRenderTarget(0, &back);
    dev->SetRenderTarget(0, rtSurface);
    struct Run {
        bool fast;
        unsigned threads;
        bool wide;
    };
    const Run runs[] = {{false, 1, true}, {true, 1, true}, {true, 2, true}, {true, 3, true}, {true, 5, false}, {false, 4, true}};
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<t9::Image> results;
        for (const Run& run : runs) {
            t9::SetFastPaths(run.fast);
            t9::SetWideVectors(run.wide);
            compat::d3d9::SetRasterThreads(run.threads);
            TriangleSoup(*this, dev, tex, seed, kW, kH);
            results.push_back(t9::ReadBack(rt));
        }
        for (std::size_t i = 1; i < results.size(); ++i) {
            ASSERT_EQ(results[i].pixels.size(), results[0].pixels.size());
            std::size_t diffs = 0, first = 0;
            for (std::size_t p = 0; p < results[0].pixels.size(); ++p) {
                if (results[i].pixels[p] != results[0].pixels[p] && diffs++ == 0) first = p;
            }
            EXPECT_EQ(diffs, 0u) << "seed " << seed << " run " << i << " first at " << first % kW << "," << first / kW
                                 << std::hex << " " << results[0].pixels[first] << " vs " << results[i].pixels[first];
        }
        std::set<std::uint32_t> colours(results[0].pixels.begin(), results[0].pixels.end());
        EXPECT_GT(colours.size(), 1000u) << "seed " << seed;
    }
    t9::SetWideVectors(true);
    dev->SetRenderTarget(0, back);
    rtSurface->Release();
    back->Release();
    rt->Release();
    tex->Release();
}

TEST_F(DeviceTest, SavePngWritesAFile) {
    t9::Image img;
    img.width = 3;
    img.height = 2;
    img.pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu, 0, 0xFF000000u};
    std::string path = ::testing::TempDir() + "/d3d9_savepng.png";
    ASSERT_TRUE(t9::SavePng(img, path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(sig[1], 'P');
    EXPECT_EQ(sig[2], 'N');
    EXPECT_FALSE(t9::SavePng(t9::Image{}, path));
}

// The clear-run quotient without a division: exact multiples and their neighbours (where a
// rounded estimate lands on the wrong side), divisors of 1 and near 2^62, and random pairs.
TEST(DivideByReciprocalTest, EqualsIntegerDivision) {
    namespace dd = compat::d3d9::detail;
    auto check = [](std::uint64_t a, std::uint64_t d) {
        EXPECT_EQ(dd::DivideByReciprocal(a, d, 1.0 / static_cast<double>(d)), a / d) << a << " / " << d;
    };
    const std::uint64_t big = std::uint64_t{1} << 62;
    for (std::uint64_t a : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{253} << 32, (std::uint64_t{1} << 50) - 1}) {
        for (std::uint64_t d : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 32,
                                big - 1, big, ~std::uint64_t{0}}) {
            check(a, d);
        }
    }
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t a = (rng() % 254) << 32;            // what the distance map asks
        const std::uint64_t d = (rng() >> (rng() % 62)) | 1u;   // steps of every size
        const std::uint64_t q = a / d;
        check(a, d);
        if (q > 0) {
            check(q * d, d);       // exact multiples
            check(q * d - 1, d);   // just below one
        }
        const std::uint64_t x = rng() >> 14;  // any numerator below 2^50
        check(x, d);
        check(x - x % d, d);
        // Just below a small multiple of a large divisor: a / d rounds up to the multiple.
        const std::uint64_t large = (rng() >> (16 + rng() % 28)) | 1u, k = 1 + rng() % 64;
        check(k * large - 1, large);
        check(k * large, large);
    }
}

// Sprites whose texel centres sit a fraction of 1/256 texel off the pixel centres, 1:1 and
// scaled by powers of two, so that the pixels where their clear ends stop land exactly on
// whole texels (all the arithmetic is exact here): the bounds of the skipped runs, and the
// 1:1 copy test (a weight that rounds to 0 or to 1), give the reference path's bytes.
TEST_F(DeviceTest, SpritesJustOffTheTexelCentresMatchTheReference) {
    std::mt19937 rng(31);
    IDirect3DTexture9* tex = MakeTexture(32, 16, SpriteTexels(32, 16, 0, rng));
    dev->SetTexture(0, tex);
    std::vector<t9::Image> results;
    for (int run = 0; run < 3; ++run) {
        t9::SetFastPaths(run != 0);
        t9::SetWideVectors(run != 2);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 0, 0);
        dev->BeginScene();
        std::mt19937 draws(32);
        for (int i = 0; i < 120; ++i) {
            // Nudges in 1/512 texel: 1:1 the filter's weight rounds to 0 or 1 at +-1, and the
            // bounds fall on whole texels at -1 (1:1), 127 and -129 (twice the size) and -257
            // (half the size).
            const float scale[4] = {1.0f, 1.0f, 2.0f, 0.5f}, nudge[9] = {0, 1, -1, 2, -2, 127, -129, -257, 255};
            const float s = scale[draws() % 4], du = nudge[draws() % 9] / (512.0f * 32.0f);
            const DWORD filter = draws() % 4 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            SetBlend(draws() % 3 ? Blend::Alpha : Blend::Additive);
            const float x = static_cast<float>(draws() % 56) - 12.0f, y = static_cast<float>(draws() % 40) - 4.0f;
            const DWORD colour = draws() % 2 ? 0xFFFFFFFFu : (draws() | 0xFF000000u);
            Draw(Quad(x - 0.5f, y - 0.5f, x - 0.5f + 32 * s, y - 0.5f + 16 * s, colour, du, 0, 1 + du, 1));
        }
        dev->EndScene();
        results.push_back(BackBuffer());
    }
    t9::SetFastPaths(true);
    t9::SetWideVectors(true);
    for (std::size_t r = 1; r < results.size(); ++r) {
        std::size_t diffs = 0, first = 0;
        for (std::size_t p = 0; p < results[0].pixels.size(); ++p) {
            if (results[r].pixels[p] != results[0].pixels[p] && diffs++ == 0) first = p;
        }
        EXPECT_EQ(diffs, 0u) << "run " << r << " first at " << first % 64 << "," << first / 64;
    }
    tex->Release();
}

// Draws of many triangles under one state each: several set-up chunks in one draw, every band,
// with guard-band fans and triangles that cover no pixel among the rest, and blends that show
// any change of drawing order. The second draw changes the state over the same triangles. The
// first run draws the triangles one at a time, each run on its own (a lock flushes the draws),
// so that it shares no batching with the others.
TEST_F(DeviceTest, LargeDrawsMatchTheReferenceAtEveryThreadCount) {
    constexpr int kW = 150, kH = 230;
    IDirect3DTexture9* tex = MakeTexture(16, 16, Noise(256, 5));
    IDirect3DTexture9* flusher = MakeTexture(1, 1, {0});
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9 *rtSurface = nullptr, *back = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    dev->GetRenderTarget(0, &back);
    dev->SetRenderTarget(0, rtSurface);

    std::mt19937 rng(21);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    std::vector<Vtx> tris;
    for (int i = 0; i < 700; ++i) {
        const float cx = uni(-10, kW + 10), cy = uni(-10, kH + 10);
        const DWORD tint = (rng() & 0x00FFFFFFu) | 0x60000000u;
        auto vtx = [&](float x, float y) {
            return Vtx{x, y, 0, 1, tint | static_cast<DWORD>(rng() & 0x3F000000u), 0, uni(-1, 2), uni(-1, 2)};
        };
        switch (i % 50) {
            case 7:  // beyond the guard band: clipped into a fan, faint
                for (int k = 0; k < 3; ++k) tris.push_back({uni(-5e4f, 5e4f), uni(-5e4f, 5e4f), 0, 1, 0x10FFFFFFu, 0, 0, 0});
                break;
            case 13:  // zero area
                tris.insert(tris.end(), {vtx(cx, cy), vtx(cx + 9, cy + 4), vtx(cx, cy)});
                break;
            case 29:  // outside the target
                tris.insert(tris.end(), {vtx(-400, cy), vtx(-300, cy + 9), vtx(-350, cy - 9)});
                break;
            default:
                for (int k = 0; k < 3; ++k) tris.push_back(vtx(cx + uni(-25, 25), cy + uni(-40, 40)));
                break;
        }
    }
    struct Run {
        bool fast;
        unsigned threads;
        bool oneByOne;
    };
    // Triangles [first, first + count), in one draw or one by one.
    auto draw = [&](const Run& run, int first, int count) {
        if (!run.oneByOne) {
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(count), &tris[3 * first], sizeof(Vtx));
            return;
        }
        for (int i = first; i < first + count; ++i) {
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, &tris[3 * i], sizeof(Vtx));
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(flusher->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            flusher->UnlockRect(0);
        }
    };
    std::vector<t9::Image> results;
    for (const Run& run : {Run{false, 1, true}, Run{false, 1, false}, Run{true, 1, false}, Run{true, 2, false},
                           Run{true, 4, false}, Run{false, 3, false}}) {
        t9::SetFastPaths(run.fast);
        compat::d3d9::SetRasterThreads(run.threads);
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 0, 0);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        SetBlend(Blend::Alpha);
        draw(run, 0, static_cast<int>(tris.size() / 3));
        dev->SetTexture(0, nullptr);
        SetBlend(Blend::Additive);
        draw(run, 200, 300);
        dev->EndScene();
        results.push_back(t9::ReadBack(rt));
    }
    for (std::size_t i = 1; i < results.size(); ++i) {
        std::size_t diffs = 0, first = 0;
        for (std::size_t p = 0; p < results[0].pixels.size(); ++p) {
            if (results[i].pixels[p] != results[0].pixels[p] && diffs++ == 0) first = p;
        }
        EXPECT_EQ(diffs, 0u) << "run " << i << " first at " << first % kW << "," << first / kW;
    }
    std::set<std::uint32_t> colours(results[0].pixels.begin(), results[0].pixels.end());
    EXPECT_GT(colours.size(), 5000u);
    dev->SetRenderTarget(0, back);
    rtSurface->Release();
    back->Release();
    rt->Release();
    tex->Release();
    flusher->Release();
}

// With more than one thread, each draw's triangles are set up on the workers while the next
// draws come in. Draws of many sizes (too few to start a set-up, starting inside a set-up
// chunk, one triangle past a chunk), clipped and zero-area triangles among them, with the
// texture, its size, the filter and the blend changing between draws, a texture lock that runs
// the batch mid-frame and two targets of different sizes drawn in turn, match the reference at
// every thread count. The threaded runs come first, so the batch's vectors grow while set-ups
// run ahead; in the first, the set-ups run only when the batch waits for them, so that any
// vector they read that moved meanwhile shows.
TEST_F(DeviceTest, DrawsSetUpAheadMatchTheReferenceAtEveryThreadCount) {
    IDirect3DTexture9* tex[2] = {MakeTexture(16, 16, Noise(256, 31)), MakeTexture(32, 8, Noise(256, 32))};
    IDirect3DTexture9* flusher = MakeTexture(1, 1, {0});
    constexpr UINT kSize[2][2] = {{150, 230}, {97, 61}};
    IDirect3DTexture9* rt[2] = {};
    IDirect3DSurface9* rtSurface[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(dev->CreateTexture(kSize[i][0], kSize[i][1], 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     &rt[i], nullptr),
                  D3D_OK);
        rt[i]->GetSurfaceLevel(0, &rtSurface[i]);
    }
    IDirect3DSurface9* back = nullptr;
    dev->GetRenderTarget(0, &back);

    std::mt19937 rng(47);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    constexpr int kDraws[] = {100, 200, 5, 300, 128, 400, 129, 1, 700, 260, 127, 400};
    std::vector<std::vector<Vtx>> draws;
    for (int count : kDraws) {
        std::vector<Vtx> tris;
        for (int i = 0; i < count; ++i) {
            const float cx = uni(-10, 160), cy = uni(-10, 240);
            const DWORD tint = (rng() & 0x00FFFFFFu) | 0x60000000u;
            auto vtx = [&](float x, float y) {
                return Vtx{x, y, 0, 1, tint | static_cast<DWORD>(rng() & 0x3F000000u), 0, uni(-1, 2), uni(-1, 2)};
            };
            switch (i % 37) {
                case 11:  // beyond the guard band: clipped into a fan when drawn
                    for (int k = 0; k < 3; ++k) tris.push_back({uni(-5e4f, 5e4f), uni(-5e4f, 5e4f), 0, 1, 0x10FFFFFFu, 0, 0, 0});
                    break;
                case 23:  // zero area
                    tris.insert(tris.end(), {vtx(cx, cy), vtx(cx + 9, cy + 4), vtx(cx, cy)});
                    break;
                default:
                    for (int k = 0; k < 3; ++k) tris.push_back(vtx(cx + uni(-20, 20), cy + uni(-30, 30)));
                    break;
            }
        }
        draws.push_back(std::move(tris));
    }
    struct Run {
        bool fast;
        unsigned threads;
        bool wide;
        bool deferred;  // the set-ups run only when the batch waits for them
    };
    std::vector<std::array<t9::Image, 2>> results;
    for (const Run& run : {Run{true, 2, true, true}, Run{true, 4, true, false}, Run{true, 3, false, false},
                           Run{false, 1, true, false}, Run{true, 1, true, false}, Run{false, 2, true, true},
                           Run{true, 2, false, false}}) {
        t9::SetFastPaths(run.fast);
        t9::SetWideVectors(run.wide);
        compat::d3d9::SetRasterThreads(run.threads);
        compat::d3d9::detail::DeferStartedRuns(run.deferred);
        dev->BeginScene();
        for (int i = 0; i < 2; ++i) {
            dev->SetRenderTarget(0, rtSurface[i]);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u + static_cast<DWORD>(i), 0, 0);
        }
        for (std::size_t d = 0; d < draws.size(); ++d) {
            if (d == 4 || d == 9) dev->SetRenderTarget(0, rtSurface[d == 4 ? 1 : 0]);
            dev->SetTexture(0, tex[d % 2]);
            const DWORD filter = d % 3 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            SetBlend(d % 4 == 1 ? Blend::Additive : Blend::Alpha);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(draws[d].size() / 3), draws[d].data(), sizeof(Vtx));
            if (d == 6) {  // runs the batch with the set-ups started for this draw
                D3DLOCKED_RECT lr{};
                ASSERT_EQ(flusher->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
                flusher->UnlockRect(0);
            }
        }
        dev->EndScene();
        results.push_back({t9::ReadBack(rt[0]), t9::ReadBack(rt[1])});
    }
    t9::SetWideVectors(true);
    compat::d3d9::detail::DeferStartedRuns(false);
    constexpr std::size_t kReference = 3;
    for (std::size_t r = 0; r < results.size(); ++r) {
        for (int img = 0; img < 2; ++img) {
            const auto& want = results[kReference][static_cast<std::size_t>(img)].pixels;
            const auto& got = results[r][static_cast<std::size_t>(img)].pixels;
            ASSERT_EQ(got.size(), want.size());
            std::size_t diffs = 0, first = 0;
            for (std::size_t p = 0; p < want.size(); ++p) {
                if (got[p] != want[p] && diffs++ == 0) first = p;
            }
            EXPECT_EQ(diffs, 0u) << "run " << r << " target " << img << " first at " << first;
        }
    }
    for (int img = 0; img < 2; ++img) {
        const auto& px = results[kReference][static_cast<std::size_t>(img)].pixels;
        EXPECT_GT(std::set<std::uint32_t>(px.begin(), px.end()).size(), 1000u) << img;
    }
    dev->SetRenderTarget(0, back);
    back->Release();
    for (int i = 0; i < 2; ++i) {
        rtSurface[i]->Release();
        rt[i]->Release();
    }
    for (IDirect3DTexture9* t : tex) t->Release();
    flusher->Release();
}

// A triangle with one wild coordinate among sane ones: not a number or infinite, it is dropped;
// beyond the guard band, it is clipped and still covers the target where its sane edge lies.
TEST_F(DeviceTest, OneWildCoordinateIsDroppedOrClipped) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9 *rtSurface = nullptr, *back = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    dev->GetRenderTarget(0, &back);
    dev->SetRenderTarget(0, rtSurface);
    dev->SetTexture(0, nullptr);
    SetBlend(Blend::Replace);
    for (bool fast : {false, true}) {
        t9::SetFastPaths(fast);
        for (int at = 0; at < 6; ++at) {
            for (float wild : {nan, inf, -inf, 7e4f, -1e9f}) {
                std::vector<Vtx> tri = {{2, 2, 0, 1, 0xFFFF0000u, 0, 0, 0},
                                        {14, 3, 0, 1, 0xFFFF0000u, 0, 0, 0},
                                        {5, 13, 0, 1, 0xFFFF0000u, 0, 0, 0}};
                (at % 2 ? tri[at / 2].y : tri[at / 2].x) = wild;
                dev->BeginScene();
                dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0, 0);
                EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri.data(), sizeof(Vtx)), D3D_OK);
                dev->EndScene();
                const auto img = t9::ReadBack(rt);
                const auto red = std::count(img.pixels.begin(), img.pixels.end(), 0xFFFF0000u);
                if (std::isfinite(wild)) {
                    EXPECT_GT(red, 0) << "corner " << at / 2 << " coordinate " << at % 2 << " = " << wild;
                } else {
                    EXPECT_EQ(red, 0) << "corner " << at / 2 << " coordinate " << at % 2 << " = " << wild;
                }
            }
        }
    }
    dev->SetRenderTarget(0, back);
    rtSurface->Release();
    back->Release();
    rt->Release();
}

// Turned sprites drawn in one pass (fetch, colour and blend together) give the reference
// path's bytes where that pass has edges of its own: footprints past every side of the
// texture, spans of 1 to 3 pixels and longer than a chunk, spans ending at the target's
// right edge, textures with and without a footprint grid (with no clear texel, or too large
// for one) and too narrow to filter without addressing, every blend, flat and shaded colours,
// and targets with alpha, without, and without but holding stray alpha bytes.
TEST_F(DeviceTest, OnePassSpansMatchTheReferenceAtTheirEdges) {
    std::mt19937 texRng(17);
    struct Pic {
        UINT w, h;
        int kind;  // SpriteTexels' kinds; -1: no clear texel
    };
    const Pic pics[] = {{32, 32, 0}, {300, 260, 0}, {1, 9, 1}, {16, 16, -1}, {2, 2, 3}, {7, 5, 4}};
    std::vector<IDirect3DTexture9*> tex;
    for (const Pic& p : pics) {
        std::vector<std::uint32_t> px = p.kind < 0 ? Noise(p.w * p.h, 3) : SpriteTexels(p.w, p.h, p.kind, texRng);
        if (p.kind < 0) {
            for (auto& x : px) x |= 0x01000000u;
        }
        tex.push_back(MakeTexture(p.w, p.h, px));
    }
    constexpr UINT kW = 97, kH = 41;
    IDirect3DTexture9 *rtAlpha = nullptr, *rtStray = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtAlpha, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rtStray, nullptr), D3D_OK);
    IDirect3DSurface9 *sAlpha = nullptr, *sStray = nullptr, *back = nullptr;
    rtAlpha->GetSurfaceLevel(0, &sAlpha);
    rtStray->GetSurfaceLevel(0, &sStray);
    dev->GetRenderTarget(0, &back);

    // Few draws on the target with stray alpha bytes, so that later draws do not cover what
    // one left.
    auto scene = [&](IDirect3DSurface9* target, float tw, float th, unsigned seed, int draws) {
        std::mt19937 rng(seed);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        dev->SetRenderTarget(0, target);
        dev->BeginScene();
        for (int i = 0; i < draws; ++i) {
            const int p = static_cast<int>(rng() % std::size(pics));
            dev->SetTexture(0, tex[static_cast<std::size_t>(p)]);
            const DWORD filter = rng() % 3 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            const DWORD addr = rng() % 4 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
            dev->SetSamplerState(0, D3DSAMP_ADDRESSU, addr);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSV, addr);
            SetBlend(static_cast<Blend>(rng() % 3));
            // Thin (spans of a few pixels), sprite-sized, or wider than a chunk; texel
            // coordinates inside the texture or past its sides.
            const int shape = static_cast<int>(rng() % 4);
            const float hw = shape == 0 ? uni(0.3f, 2.0f) : (shape == 3 ? uni(140.0f, 200.0f) : uni(2.0f, 24.0f));
            const float hh = shape == 0 ? uni(4.0f, 30.0f) : uni(1.0f, 24.0f);
            const float lo = rng() % 2 ? 0.0f : uni(-0.6f, 0.0f), hi = rng() % 2 ? 1.0f : uni(1.0f, 1.6f);
            const float angle = uni(0.05f, 1.5f) + 1.5708f * static_cast<float>(rng() % 4);
            // Centres near the right edge too, so that spans end at the last column.
            const float cx = rng() % 4 ? uni(-10.0f, tw + 10.0f) : tw - uni(0.0f, 3.0f), cy = uni(-5.0f, th + 5.0f);
            const bool shaded = rng() % 3 == 0;
            const DWORD flat = rng() % 3 == 0 ? 0xFFFFFFFFu : static_cast<DWORD>(rng());
            const float us[4] = {lo, hi, lo, hi}, vs[4] = {lo, lo, hi, hi};
            DWORD colours[4];
            for (DWORD& c : colours) c = shaded ? static_cast<DWORD>(rng()) : flat;
            DrawTurnedQuad(dev, cx, cy, hw, hh, angle, colours, us, vs);
        }
        dev->EndScene();
    };
    const std::vector<std::vector<t9::Image>> results = ExpectRunsMatchTheReference([&] {
        Fill(rtAlpha, kW, kH, Noise(kW * kH, 8));
        Fill(rtStray, kW, kH, Noise(kW * kH, 9));
        dev->SetRenderTarget(0, back);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 0, 0);
        scene(sAlpha, kW, kH, 31, 160);
        scene(sStray, kW, kH, 32, 30);
        scene(back, 64, 48, 33, 160);
        return std::vector<t9::Image>{t9::ReadBack(rtAlpha), t9::ReadBack(rtStray), BackBuffer()};
    });
    // The sprites really covered the targets.
    const std::vector<std::uint32_t> before = Noise(kW * kH, 8);
    std::size_t changed = 0;
    for (std::size_t p = 0; p < before.size(); ++p) changed += results[0][0].pixels[p] != before[p];
    EXPECT_GT(changed, before.size() / 2);
    sAlpha->Release();
    sStray->Release();
    back->Release();
    rtAlpha->Release();
    rtStray->Release();
    for (auto* t : tex) t->Release();
}

// Turned sprites whose texel coordinates reach from just past one side of the texture to a
// few texels past it, on one axis at a time and on both, so that spans read footprints up to
// and across the end of the footprint grid's margin (read unclamped inside it, clamped past
// it). The textures' edges hold opaque noise, so that reading a neighbouring footprint shows.
TEST_F(DeviceTest, OnePassSpansJustPastTheTextureMatchTheReference) {
    std::mt19937 texRng(23);
    struct Pic {
        UINT w, h;
        int kind;  // SpriteTexels' kinds with opaque edges
    };
    const Pic pics[] = {{7, 5, 4}, {6, 6, 5}, {12, 3, 4}, {3, 11, 5}};
    std::vector<IDirect3DTexture9*> tex;
    for (const Pic& p : pics) tex.push_back(MakeTexture(p.w, p.h, SpriteTexels(p.w, p.h, p.kind, texRng)));
    const std::vector<std::vector<t9::Image>> results = ExpectRunsMatchTheReference([&] {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 0, 0);
        std::mt19937 rng(24);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        dev->BeginScene();
        for (int i = 0; i < 300; ++i) {
            const std::size_t p = rng() % std::size(pics);
            dev->SetTexture(0, tex[p]);
            SetBlend(static_cast<Blend>(rng() % 3));
            // Up to eight texels past a side, on u, on v or on both.
            const int axes = static_cast<int>(rng() % 3);
            const float pastU = axes != 1 ? uni(0.0f, 8.0f) / static_cast<float>(pics[p].w) : 0.0f;
            const float pastV = axes != 0 ? uni(0.0f, 8.0f) / static_cast<float>(pics[p].h) : 0.0f;
            const bool low = rng() % 2;
            const float u0 = low ? -pastU : 0.0f, u1 = low ? 1.0f : 1.0f + pastU;
            const float v0 = low ? -pastV : 0.0f, v1 = low ? 1.0f : 1.0f + pastV;
            const float hw = uni(3.0f, 20.0f), hh = uni(3.0f, 20.0f), angle = uni(0.05f, 1.5f) + 1.5708f * static_cast<float>(rng() % 4);
            const float cx = uni(0.0f, 64.0f), cy = uni(0.0f, 48.0f);
            const DWORD colour = rng() % 2 ? 0xFFFFFFFFu : static_cast<DWORD>(rng());
            const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
            DrawTurnedQuad(dev, cx, cy, hw, hh, angle, {colour, colour, colour, colour}, us, vs);
        }
        dev->EndScene();
        return std::vector<t9::Image>{BackBuffer()};
    });
    // The sprites covered most of the target.
    std::size_t background = 0;
    for (std::uint32_t px : results[0][0].pixels) background += px == 0xFF405060u;
    EXPECT_LT(background, results[0][0].pixels.size() / 10);
    for (auto* t : tex) t->Release();
}

// Untextured draws under every stage-0 set-up of selects and products of the texture and the
// diffuse colour: the texture reads as opaque white, so only some of them give the diffuse
// colour, and the fast paths must take exactly those (the device's defaults select the
// texture's alpha, which is opaque, not the diffuse alpha).
TEST_F(DeviceTest, UntexturedStageSetUpsMatchTheReference) {
    struct StageSetUp {
        DWORD op, arg1, arg2;
    };
    const StageSetUp setUps[] = {
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT}, {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE},
        {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT}, {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TEXTURE},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
        {D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE}, {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT},
    };
    ExpectRunsMatchTheReference([&] {
        std::vector<t9::Image> images;
        dev->SetTexture(0, nullptr);
        SetBlend(Blend::Alpha);
        for (const StageSetUp& colour : setUps) {
            for (const StageSetUp& alpha : setUps) {
                dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 0, 0);
                dev->SetTextureStageState(0, D3DTSS_COLOROP, colour.op);
                dev->SetTextureStageState(0, D3DTSS_COLORARG1, colour.arg1);
                dev->SetTextureStageState(0, D3DTSS_COLORARG2, colour.arg2);
                dev->SetTextureStageState(0, D3DTSS_ALPHAOP, alpha.op);
                dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, alpha.arg1);
                dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, alpha.arg2);
                dev->BeginScene();
                // Shaded, half see-through: every channel and the alpha differ across it.
                const Vtx tri[3] = {{2, 3, 0, 1, 0x20FF8000u, 0, 0, 0},
                                    {60, 8, 0, 1, 0xC00080FFu, 0, 1, 0},
                                    {20, 45, 0, 1, 0x8040C020u, 0, 0, 1}};
                dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vtx));
                dev->EndScene();
                images.push_back(BackBuffer());
            }
        }
        return images;
    });
    EngineStates();
}

// Turned sprites whose spans are long enough for the one-pass routine to look up their clear
// ends (its per-triangle reciprocal of the step), on textures with wide clear margins, so that
// a run that is too long would skip pixels that have alpha.
TEST_F(DeviceTest, OnePassLongSpansSkipOnlyTheirClearEnds) {
    std::mt19937 texRng(41);
    IDirect3DTexture9* tex[] = {MakeTexture(32, 32, SpriteTexels(32, 32, 3, texRng)),
                                MakeTexture(32, 32, SpriteTexels(32, 32, 0, texRng))};
    constexpr UINT kW = 120, kH = 80;
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9 *target = nullptr, *back = nullptr;
    rt->GetSurfaceLevel(0, &target);
    dev->GetRenderTarget(0, &back);
    dev->SetRenderTarget(0, target);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    std::vector<t9::Image> results;
    for (bool fast : {false, true}) {
        t9::SetFastPaths(fast);
        std::mt19937 rng(42);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        Fill(rt, kW, kH, Noise(kW * kH, 7));
        dev->BeginScene();
        for (int i = 0; i < 200; ++i) {
            dev->SetTexture(0, tex[i % 2]);
            SetBlend(rng() % 2 ? Blend::Alpha : Blend::Additive);
            // Spans of 48 to 64 pixels across the middle of the sprite.
            const float hw = uni(24.0f, 32.0f), hh = uni(8.0f, 30.0f), angle = uni(0.05f, 0.6f);
            const float cx = uni(30.0f, kW - 30.0f), cy = uni(10.0f, kH - 10.0f);
            const DWORD colour = rng() % 2 ? 0xFFFFFFFFu : static_cast<DWORD>(rng() | 0xFF000000u);
            DrawTurnedQuad(dev, cx, cy, hw, hh, angle, {colour, colour, colour, colour}, {0, 1, 0, 1}, {0, 0, 1, 1});
        }
        dev->EndScene();
        results.push_back(t9::ReadBack(rt));
    }
    t9::SetFastPaths(true);
    std::size_t diffs = 0;
    for (std::size_t p = 0; p < results[0].pixels.size(); ++p) diffs += results[1].pixels[p] != results[0].pixels[p];
    EXPECT_EQ(diffs, 0u);
    dev->SetRenderTarget(0, back);
    target->Release();
    back->Release();
    rt->Release();
    for (auto* t : tex) t->Release();
}

// A clear of the whole target followed by one draw that may hide it: the fast paths drop the
// clear only when the draw covers every pixel and no result reads the target, so each case
// below must give the reference's bytes. The targets start as noise, which shows through
// wherever a dropped clear was needed.
TEST_F(DeviceTest, ClearsUnderACoveringDrawMatchTheReference) {
    enum Form { List, Strip, Fan, SameHalf };
    enum Tex { Opaque, OneTexelSeeThrough, NoTexture, SeeThroughLocked, MadeSeeThrough };
    struct Case {
        float x0, y0, x1, y1;  // the rectangle's sides; x1, y1 counted in from the far sides (w - x1, h - y1)
        Form form;
        Tex tex;
        DWORD src, dst, colour;
        bool blend = true;
        DWORD alphaOp = D3DTOP_MODULATE;
    };
    const DWORD white = 0xFFFFFFFFu;
    const Case cases[] = {
        {-0.5f, -0.5f, 0.5f, 0.5f, List, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        {-3.0f, -0.5f, 0.5f, -7.0f, Strip, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        {-0.5f, -2.0f, -4.0f, 0.5f, Fan, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        // One column or row of pixel centres left out on one side.
        {0.25f, -0.5f, 0.5f, 0.5f, List, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        {-0.5f, 0.25f, 0.5f, 0.5f, List, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        {-0.5f, -0.5f, 1.25f, 0.5f, List, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        {-0.5f, -0.5f, 0.5f, 1.25f, List, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        // Both triangles on one side of a diagonal: half the target uncovered.
        {-0.5f, -0.5f, 0.5f, 0.5f, SameHalf, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        // See-through results: a vertex's alpha, one texel, a locked texture, the additive blend.
        {-0.5f, -0.5f, 0.5f, 0.5f, List, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFEFFFFFFu},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, OneTexelSeeThrough, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, SeeThroughLocked, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, MadeSeeThrough, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, Opaque, D3DBLEND_SRCALPHA, D3DBLEND_ONE, white},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, Opaque, 9, D3DBLEND_ZERO, white},  // 9: the target's colour
        // Results that do not read the target whatever their alpha.
        {-0.5f, -0.5f, 0.5f, 0.5f, List, OneTexelSeeThrough, D3DBLEND_ONE, D3DBLEND_ZERO, 0x80C0FFFFu},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, OneTexelSeeThrough, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, 0x80C0FFFFu},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, OneTexelSeeThrough, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80C0FFFFu, false},
        // Alpha from the diffuse colour alone; no texture (it reads as opaque white).
        {-0.5f, -0.5f, 0.5f, 0.5f, List, OneTexelSeeThrough, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, white, true,
         D3DTOP_SELECTARG2},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, NoTexture, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFF336699u},
        {-0.5f, -0.5f, 0.5f, 0.5f, List, NoTexture, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x7F336699u},
    };
    struct Size {
        UINT w, h;
        D3DFORMAT format;
    };
    // A square target, whose diagonal passes through pixel centres, a wide one, and the back
    // buffer (its alpha bytes stay 255).
    const Size sizes[] = {{33, 33, D3DFMT_A8R8G8B8}, {40, 24, D3DFMT_X8R8G8B8}, {64, 48, D3DFMT_X8R8G8B8}};
    std::mt19937 texRng(5);
    std::vector<std::uint32_t> opaque = Noise(24 * 24, 11), seeThrough = opaque;
    for (auto& p : opaque) p |= 0xFF000000u;
    for (auto& p : seeThrough) p |= 0xFF000000u;
    seeThrough[24 * 10 + 23] = 0x40102030u;  // in the last column
    IDirect3DTexture9* tex[] = {MakeTexture(24, 24, opaque), MakeTexture(24, 24, seeThrough), nullptr,
                                MakeTexture(24, 24, opaque), MakeTexture(24, 24, opaque)};
    IDirect3DSurface9* back = nullptr;
    dev->GetRenderTarget(0, &back);
    IDirect3DTexture9* backNoise = MakeTexture(64, 48, Noise(64 * 48, 12));
    std::vector<IDirect3DTexture9*> targets;
    for (const Size& s : sizes) {
        if (s.w == 64) {
            targets.push_back(nullptr);  // the back buffer
            continue;
        }
        IDirect3DTexture9* rt = nullptr;
        ASSERT_EQ(dev->CreateTexture(s.w, s.h, 1, D3DUSAGE_RENDERTARGET, s.format, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
        targets.push_back(rt);
    }
    auto drawCase = [&](const Case& c, IDirect3DTexture9* rt, const Size& s, unsigned seed) {
        if (rt) {
            Fill(rt, s.w, s.h, Noise(s.w * s.h, seed));
            IDirect3DSurface9* surface = nullptr;
            rt->GetSurfaceLevel(0, &surface);
            dev->SetRenderTarget(0, surface);
            surface->Release();
        } else {
            // Noise drawn over the whole back buffer first.
            dev->SetRenderTarget(0, back);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            dev->SetTexture(0, backNoise);
            dev->BeginScene();
            Draw(Quad(-0.5f, -0.5f, 63.5f, 47.5f));
            dev->EndScene();
        }
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend ? TRUE : FALSE);
        dev->SetRenderState(D3DRS_SRCBLEND, c.src);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        dev->SetTexture(0, tex[c.tex]);
        D3DLOCKED_RECT lr{};
        if (c.tex == SeeThroughLocked) {
            // Locked while drawn: its texels may still change, so the draw counts as see-through.
            ASSERT_EQ(tex[c.tex]->LockRect(0, &lr, nullptr, 0), D3D_OK);
        }
        const float x1 = static_cast<float>(s.w) - c.x1, y1 = static_cast<float>(s.h) - c.y1;
        Vtx a{c.x0, c.y0, 0, 1, c.colour, 0, 0, 0}, b{x1, c.y0, 0, 1, c.colour, 0, 1, 0};
        Vtx l{c.x0, y1, 0, 1, c.colour, 0, 0, 1}, d{x1, y1, 0, 1, c.colour, 0, 1, 1};
        if (c.tex == MadeSeeThrough) {
            // A frame while the texture is opaque, then one texel made see-through: the
            // texture's opacity is not taken from before the change.
            Fill(tex[c.tex], 24, 24, opaque);
            dev->BeginScene();
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0, 0);
            Draw({a, b, l, b, d, l});
            dev->EndScene();
            Fill(tex[c.tex], 24, 24, seeThrough);
        }
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | seed, 0, 0);
        const Vtx strip[4] = {a, b, l, d}, fan[4] = {a, b, d, l};
        switch (c.form) {
            case List: Draw({a, b, l, b, d, l}); break;
            case Strip: dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vtx)); break;
            case Fan: dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(Vtx)); break;
            case SameHalf: Draw({a, b, l, a, b, d}); break;
        }
        dev->EndScene();
        if (c.tex == SeeThroughLocked) {
            // The last texel is made see-through before the draw runs.
            auto* last = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + 23 * lr.Pitch) + 23;
            *last &= 0x00FFFFFFu;
            ASSERT_EQ(tex[c.tex]->UnlockRect(0), D3D_OK);
            Fill(tex[c.tex], 24, 24, opaque);
        }
    };
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    const std::vector<std::vector<t9::Image>> results = ExpectRunsMatchTheReference([&] {
        std::vector<t9::Image> images;
        unsigned seed = 100;
        for (const Case& c : cases) {
            for (std::size_t t = 0; t < targets.size(); ++t) {
                drawCase(c, targets[t], sizes[t], ++seed);
                images.push_back(targets[t] ? t9::ReadBack(targets[t]) : BackBuffer());
            }
        }
        // A pending clear shows when nothing is drawn after it, and a partial clear after it
        // keeps it.
        Fill(targets[0], 33, 33, Noise(33 * 33, 3));
        IDirect3DSurface9* surface = nullptr;
        targets[0]->GetSurfaceLevel(0, &surface);
        dev->SetRenderTarget(0, surface);
        surface->Release();
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 0, 0);
        dev->EndScene();
        images.push_back(t9::ReadBack(targets[0]));
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 0, 0);
        const D3DRECT corner{30, 30, 40, 40};
        dev->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF0000FFu, 0, 0);
        dev->EndScene();
        images.push_back(t9::ReadBack(targets[0]));
        return images;
    });
    // The cases drew what they should: the plain cover leaves neither noise nor clear colour,
    // the cover short of the first column leaves the clear colour there (case 3, seed 110),
    // and the pending clear alone shows.
    const std::vector<std::uint32_t> noise = Noise(33 * 33, 101);
    for (std::size_t p = 0; p < noise.size(); ++p) {
        ASSERT_NE(results[0][0].pixels[p], noise[p]) << p;
        ASSERT_NE(results[0][0].pixels[p], 0xFF000065u) << p;
    }
    EXPECT_EQ(results[0][9].at(0, 5), 0xFF00006Eu);
    EXPECT_NE(results[0][9].at(1, 5), 0xFF00006Eu);
    EXPECT_EQ(results[0][results[0].size() - 2].at(32, 32), 0xFF204060u);
    EXPECT_EQ(results[0].back().at(29, 29), 0xFF204060u);
    EXPECT_EQ(results[0].back().at(32, 32), 0xFF0000FFu);
    dev->SetRenderTarget(0, back);
    back->Release();
    for (auto* rt : targets) {
        if (rt) rt->Release();
    }
    dev->SetTexture(0, nullptr);
    backNoise->Release();
    for (auto* t : tex) {
        if (t) t->Release();
    }
}

// Flat-coloured triangles narrower than a chunk whose rows grow past (or shrink below) the
// longest span the one-pass routine takes, at every row of a band: in one block of rows some
// spans go through the one-pass routine and the others, the rows it hands back, through the
// separate steps, with the change at each of the block's 32 rows.
TEST_F(DeviceTest, OnePassRowBlocksHandBackTheirLongRows) {
    constexpr UINT kW = 200, kH = 100;
    std::mt19937 texRng(51);
    IDirect3DTexture9* tex = MakeTexture(32, 32, SpriteTexels(32, 32, 0, texRng));
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9 *target = nullptr, *back = nullptr;
    rt->GetSurfaceLevel(0, &target);
    dev->GetRenderTarget(0, &back);
    dev->SetRenderTarget(0, target);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTexture(0, tex);
    const std::vector<std::uint32_t> before = Noise(kW * kH, 52);
    const std::vector<std::vector<t9::Image>> results = ExpectRunsMatchTheReference([&] {
        std::vector<t9::Image> images;
        std::mt19937 rng(53);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        for (int k = 0; k < 32; ++k) {
            Fill(rt, kW, kH, before);
            dev->BeginScene();
            for (int i = 0; i < 6; ++i) {
                SetBlend(static_cast<Blend>(rng() % 3));
                const DWORD colour = rng() % 2 ? 0xFFFFFFFFu : static_cast<DWORD>(rng());
                // Rows widen by `grow` pixels; 64 is reached at row k of the second band, from
                // the apex down or from the base up.
                const float grow = uni(2.5f, 4.0f), cx = uni(90.0f, 110.0f);
                const float cross = 32.0f + static_cast<float>(k) + 0.5f, rowsTo64 = 64.0f / grow;
                const bool down = rng() % 2;
                const float apexY = down ? cross - rowsTo64 : cross + rowsTo64;
                const float baseY = down ? apexY + 40.0f : apexY - 40.0f, half = 20.0f * grow;
                // The texture turned a little, so that no span runs along one texel row.
                const float turn = uni(0.1f, 0.4f);
                auto vtx = [&](float x, float y) {
                    const float u = (x - cx) / (2.0f * half) + 0.5f, v = (y - std::min(apexY, baseY)) / 40.0f;
                    return Vtx{x, y, 0, 1, colour, 0, u + turn * v, v - turn * u};
                };
                const Vtx tri[3] = {vtx(cx, apexY), vtx(cx - half, baseY), vtx(cx + half, baseY)};
                dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vtx));
            }
            dev->EndScene();
            images.push_back(t9::ReadBack(rt));
        }
        return images;
    });
    // The triangles reached the target.
    std::size_t changed = 0;
    for (std::size_t p = 0; p < before.size(); ++p) changed += results[0][0].pixels[p] != before[p];
    EXPECT_GT(changed, before.size() / 10);
    dev->SetRenderTarget(0, back);
    target->Release();
    back->Release();
    rt->Release();
    tex->Release();
}

// Small triangles through the row walk and the straight one-pass spans: quads with horizontal
// edges whose texture is turned (so that their spans do cross texel rows), turned quads,
// slivers with empty rows, triangles under a pixel or two, and quads about a chunk wide (where
// the straight spans stop), at sub-pixel positions around the band edges, flat and shaded,
// drawn at 1, 2 and 4 threads against the reference.
TEST_F(DeviceTest, SmallTrianglesAtBandEdgesMatchTheReference) {
    constexpr int kW = 300, kH = 100;  // bands of 32 rows: three whole ones and a short one
    std::vector<std::uint32_t> disc = Noise(32 * 32, 5);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
            disc[y * 32 + x] = (disc[y * 32 + x] & 0xFFFFFFu) | (d < 256 ? static_cast<std::uint32_t>(255 - d) << 24 : 0u);
        }
    }
    IDirect3DTexture9* tex = MakeTexture(32, 32, disc);
    std::vector<std::uint32_t> opaque = Noise(16 * 16, 7);
    for (auto& x : opaque) x |= 0xFF000000u;
    IDirect3DTexture9* solid = MakeTexture(16, 16, opaque);  // shows every pixel's coverage
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *back = nullptr;
    rt->GetSurfaceLevel(0, &surface);
    dev->GetRenderTarget(0, &back);
    dev->SetRenderTarget(0, surface);
    const std::vector<std::uint32_t> before = Noise(kW * kH, 6);
    auto scene = [&] {
        std::mt19937 rng(41);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        // On the 1/256 grid, or on whole and half pixels, where edges meet pixel centres.
        auto grid = [&](float v) {
            return rng() % 2 ? std::round(v * 256.0f) / 256.0f : std::round(v * 2.0f) / 2.0f;
        };
        Fill(rt, kW, kH, before);
        dev->BeginScene();
        for (int i = 0; i < 600; ++i) {
            const DWORD filter = rng() % 5 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            SetBlend(static_cast<Blend>(rng() % 3));
            const bool shaded = rng() % 4 == 0;
            const DWORD flat = rng() % 3 ? 0xFFFFFFFFu : static_cast<DWORD>(rng());
            auto vtx = [&](float x, float y, float u, float v) {
                return Vtx{x, y, 0, 1, shaded ? static_cast<DWORD>(rng()) : flat, 0, u, v};
            };
            // Centres within a few rows of a band edge, or anywhere.
            const float cx = grid(uni(-8.0f, kW + 8.0f));
            const float edge = 32.0f * static_cast<float>(rng() % 4);
            const float cy = grid(rng() % 3 ? edge + uni(-4.0f, 4.0f) : uni(-4.0f, kH + 4.0f));
            std::vector<Vtx> tri;
            const int shape = static_cast<int>(rng() % 6);
            dev->SetTexture(0, shape == 5 ? solid : tex);
            if (shape == 0 || shape == 1 || shape == 4) {
                // 0: upright, its texture turned a quarter, mirrored or sheared; 1: turned;
                // 4: about a chunk wide.
                const float hw = shape == 4 ? uni(124.0f, 131.0f) : grid(uni(0.2f, 20.0f));
                const float hh = grid(uni(0.2f, 20.0f));
                const float a = shape == 1 ? uni(0.0f, 6.3f) : 0.0f;
                const float px[4] = {-hw, hw, -hw, hw}, py[4] = {-hh, -hh, hh, hh};
                const int turn = static_cast<int>(rng() % 3);
                const float shear = uni(-0.5f, 0.5f);
                float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
                for (int k = 0; k < 4; ++k) {
                    if (turn == 0) std::swap(us[k], vs[k]);  // u down the quad, v across it
                    if (turn == 1) us[k] = 1.0f - us[k], vs[k] = 1.0f - vs[k];
                    if (turn == 2) vs[k] += shear * us[k];
                }
                Vtx q[4];
                for (int k = 0; k < 4; ++k) {
                    const float x = cx + px[k] * std::cos(a) - py[k] * std::sin(a);
                    q[k] = vtx(x, cy + px[k] * std::sin(a) + py[k] * std::cos(a), us[k], vs[k]);
                }
                tri = {q[0], q[1], q[2], q[1], q[3], q[2]};
            } else if (shape == 2) {  // a sliver: rows with no pixel between rows with one or two
                const float a = uni(0.0f, 6.3f), len = uni(4.0f, 60.0f), wid = uni(0.02f, 0.9f);
                const float dx = std::cos(a), dy = std::sin(a);
                tri = {vtx(cx, cy, 0, 0), vtx(cx + dx * len, cy + dy * len, 1, 0.3f),
                       vtx(cx + dx * len - dy * wid, cy + dy * len + dx * wid, 0.7f, 1)};
            } else if (shape == 5) {
                // Corners on pixel centres and edges of small whole slopes, which pass through a
                // pixel centre every few rows: the rows where a walker's remainder reaches its
                // divisor exactly.
                const float x0 = std::round(cx), y0 = std::round(cy);
                auto slope = [&] { return static_cast<float>(static_cast<int>(rng() % 7) - 3); };
                const float k1 = static_cast<float>(2 + rng() % 6), k2 = static_cast<float>(2 + rng() % 6);
                const float ax = slope(), ay = static_cast<float>(1 + rng() % 3);
                const float bx = slope(), by = -static_cast<float>(rng() % 3);
                tri = {vtx(x0, y0, 0, 0), vtx(x0 + k1 * ax, y0 + k1 * ay, 0.2f, 1),
                       vtx(x0 + k2 * (bx + 3), y0 + k2 * (by + 2), 1, 0.4f)};
            } else {  // a pixel or two across
                for (int k = 0; k < 3; ++k) {
                    tri.push_back(vtx(cx + grid(uni(-1.5f, 1.5f)), cy + grid(uni(-1.5f, 1.5f)), uni(0, 1), uni(0, 1)));
                }
            }
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(tri.size() / 3), tri.data(), sizeof(Vtx));
        }
        dev->EndScene();
        return t9::ReadBack(rt);
    };
    struct Run {
        bool fast;
        unsigned threads;
        bool wide;
    };
    const Run runs[] = {{false, 1, true}, {true, 1, true}, {true, 2, true}, {true, 4, true}, {true, 2, false}};
    std::vector<t9::Image> results;
    for (const Run& run : runs) {
        t9::SetFastPaths(run.fast);
        t9::SetWideVectors(run.wide);
        compat::d3d9::SetRasterThreads(run.threads);
        results.push_back(scene());
    }
    t9::SetWideVectors(true);
    for (std::size_t r = 1; r < results.size(); ++r) {
        ASSERT_EQ(results[r].pixels.size(), results[0].pixels.size());
        std::size_t diffs = 0, first = 0;
        for (std::size_t p = 0; p < results[0].pixels.size(); ++p) {
            if (results[r].pixels[p] != results[0].pixels[p] && diffs++ == 0) first = p;
        }
        EXPECT_EQ(diffs, 0u) << "run " << r << " first at " << first % kW << "," << first / kW << std::hex << " "
                             << results[0].pixels[first] << " vs " << results[r].pixels[first];
    }
    // The draws really reached the target, across the band edges.
    std::size_t changed = 0;
    for (std::size_t p = 0; p < before.size(); ++p) changed += results[0].pixels[p] != before[p];
    EXPECT_GT(changed, before.size() / 3);
    dev->SetRenderTarget(0, back);
    surface->Release();
    back->Release();
    rt->Release();
    tex->Release();
    solid->Release();
}

// The row bounds against a division on every row, for every mix of edge sides, with steps
// and starts that put a walker's remainder exactly on its divisor (an edge through pixel
// centres) as well as anywhere, on the scalar and the 256-bit walk; and the walkers left at
// the row after the block.
TEST(RowWalkTest, BoundsEqualADivisionOnEveryRow) {
    using namespace compat::d3d9::detail;
    std::mt19937_64 rng(5);
    auto pick = [&](int n) { return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n)); };
    int exactHits = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        std::int64_t edx[3], edy[3], K0[3];
        EdgeWalk start[3];
        for (int e = 0; e < 3; ++e) {
            const std::int64_t side = pick(3) - 1;  // the mixes that no triangle has come up too
            const std::int64_t span = 1 + pick(6);
            edy[e] = side * span * (pick(2) ? 256 : 1 + pick(256));
            // Whole or half multiples of the divisor per row half of the time.
            const std::int64_t d = side == 0 ? 1 : (edy[e] < 0 ? -edy[e] : edy[e]) * 256;
            edx[e] = pick(2) ? (pick(9) - 4) * d / 512 : pick(200001) - 100000;
            K0[e] = pick(2) ? (pick(81) - 40) * d + (pick(3) - 1)
                            : static_cast<std::int64_t>(rng() % 200000001) - 100000000;
            if (side == 0 && edx[e] == 0) edx[e] = 1;
            start[e].start(edx[e], edy[e], K0[e]);
        }
        const std::int64_t minX = pick(60) - 30, maxX = minX + pick(80);
        const int rows = 1 + static_cast<int>(pick(kRowBlock));
        for (bool wide : {false, true}) {
            if (wide && !WideVectors()) continue;
            EdgeWalk walk[3] = {start[0], start[1], start[2]};
            std::int64_t lo[kRowBlock], hi[kRowBlock];
            WalkRows(walk, minX, maxX, rows, lo, hi, wide);
            for (int i = 0; i <= rows; ++i) {
                std::int64_t l = minX, h = maxX;
                for (int e = 0; e < 3; ++e) {
                    const std::int64_t K = K0[e] + i * edx[e] * 256;
                    const std::int64_t d = (edy[e] < 0 ? -edy[e] : edy[e]) * 256;
                    if (edy[e] < 0) l = std::max(l, -FloorDiv(K, d));
                    if (edy[e] > 0) h = std::min(h, FloorDiv(K, d));
                    if (edy[e] == 0 && K < 0) h = l - 1;
                    if (edy[e] != 0 && i > 0 && K % d == 0) ++exactHits;
                    if (i == rows) {  // the walkers now stand at this row
                        ASSERT_EQ(walk[e].q, edy[e] == 0 ? K : FloorDiv(K, d)) << trial << " " << e;
                        if (edy[e] != 0) {
                            ASSERT_EQ(walk[e].r, K - walk[e].q * d) << trial << " " << e;
                        }
                    }
                }
                if (i == rows) break;
                if (l > h) {
                    ASSERT_GT(lo[i], hi[i]) << "trial " << trial << " row " << i << " wide " << wide;
                } else {
                    ASSERT_EQ(lo[i], l) << "trial " << trial << " row " << i << " wide " << wide;
                    ASSERT_EQ(hi[i], h) << "trial " << trial << " row " << i << " wide " << wide;
                }
            }
        }
    }
    EXPECT_GT(exactHits, 1000);
}
