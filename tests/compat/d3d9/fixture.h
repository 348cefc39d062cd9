// A device set up the way the engine's back end sets it up, and small drawing helpers.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <cstdint>
#include <cstring>
#include <vector>

#include "d3d9.h"
#include "d3d9/hooks.h"
#include "d3d9/testing.h"

namespace d3d9_test {

// Gives each Direct3D test a fresh windowed 64 x 48 device in a known state. SetUp resets the
// hooks, creates the objects and applies EngineStates; a test then combines Quad, MakeTexture and
// Draw and reads the result with BackBuffer; TearDown releases the device before the IDirect3D9
// object and checks both counts. The vertex struct has to match the vertex format chosen in
// EngineStates field by field: position with rhw, diffuse, specular and one texture coordinate
// pair, 32 bytes in all.
struct Vtx {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

// No real window stands behind this handle. It has to be non-null because CreateDevice refuses a
// null window, and tests compare it with the handle passed to their callbacks.
inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234)); }

// The default size of 0 leaves the choice to CreateDevice, which writes the size it picked back
// into the structure.
inline D3DPRESENT_PARAMETERS WindowedParams(UINT w = 0, UINT h = 0) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

// The engine's blend modes.
enum class Blend { Replace, Alpha, Additive };

class DeviceTest : public ::testing::Test {
public:
    void SetUp() override {
        // Hook state is shared by all tests in the process, so it is cleared before the device is
        // created and can be affected by it.
        compat::d3d9::testing::ResetHooks();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = WindowedParams(64, 48);
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
                  D3D_OK);
        EngineStates();
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, so either pointer may still be
        // null.
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
        compat::d3d9::testing::ResetHooks();
        compat::d3d9::SetPixelProgramRunner(nullptr);
        compat::d3d9::SetRasterThreads(0);
    }

    void EngineStates() {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        SetBlend(Blend::Alpha);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_CLIPPING, FALSE);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        // Stage 0 multiplies the texture by D3DTA_CURRENT, which is the diffuse colour at the
        // first stage; stage 1 is disabled and ends the chain. Both use coordinate set 0, the only
        // one a vertex has.
        for (DWORD s = 0; s < 2; ++s) {
            dev->SetTextureStageState(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
            dev->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            dev->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
            dev->SetTextureStageState(s, D3DTSS_ALPHAOP, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
            dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            dev->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        }
    }

    // Blending stays switched on in every mode, so Replace is expressed as source * 1 + target *
    // 0. Alpha gives source * a + target * (1 - a), and Additive gives source * a + target. With a
    // = 0.5, source 1 and target 0.4 the results are 1, 0.7 and 0.9, in that order.
    void SetBlend(Blend b) {
        switch (b) {
            case Blend::Replace:
                dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
                dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
                break;
            case Blend::Alpha:
                dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                break;
            case Blend::Additive:
                dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
                break;
        }
    }

    // A managed A8R8G8B8 texture holding `pixels` (0xAARRGGBB), rows packed.
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<std::uint32_t>& pixels,
                                   D3DPOOL pool = D3DPOOL_MANAGED, DWORD usage = 0) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, usage, D3DFMT_A8R8G8B8, pool, &t, nullptr), D3D_OK);
        // EXPECT_EQ does not stop the function, so a failed creation has to be caught before the
        // lock.
        if (!t) return nullptr;
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
        for (UINT y = 0; y < h; ++y) {
            // Copied row by row because the locked pitch can be larger than w * 4, for example
            // when a test sets pitch padding. `pixels` must hold at least w * h values.
            std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, &pixels[y * w], w * 4);
        }
        EXPECT_EQ(t->UnlockRect(0), D3D_OK);
        return t;
    }

    // Two triangles from (x0, y0) to (x1, y1) with texture coordinates (u0, v0)-(u1, v1).
    static std::vector<Vtx> Quad(float x0, float y0, float x1, float y1, DWORD color = 0xFFFFFFFFu, float u0 = 0,
                                 float v0 = 0, float u1 = 1, float v1 = 1) {
        // z = 0 and rhw = 1 make these plain screen positions without perspective. The two
        // triangles share the edge from b to c and both run clockwise on screen.
        Vtx a{x0, y0, 0, 1, color, 0, u0, v0}, b{x1, y0, 0, 1, color, 0, u1, v0};
        Vtx c{x0, y1, 0, 1, color, 0, u0, v1}, d{x1, y1, 0, 1, color, 0, u1, v1};
        return {a, b, c, b, d, c};
    }

    HRESULT Draw(const std::vector<Vtx>& v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
        // Valid for list types only: six vertices make two triangles or three lines. A strip would
        // need a different count.
        UINT per = type == D3DPT_LINELIST ? 2 : 3;
        return dev->DrawPrimitiveUP(type, static_cast<UINT>(v.size()) / per, v.data(), sizeof(Vtx));
    }

    // Reads whatever is bound as target 0, which is the back buffer unless the test has bound
    // something else. GetRenderTarget adds a reference, and one left open would make a later Reset
    // fail.
    compat::d3d9::testing::Image BackBuffer() {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(dev->GetRenderTarget(0, &s), D3D_OK);
        auto img = compat::d3d9::testing::ReadBack(s);
        s->Release();
        return img;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
};

}  // namespace d3d9_test
