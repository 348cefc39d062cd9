// Device objects: creation, modes, capabilities, textures and locks, reference counts,
// reset and loss, queries, the recorder and present.
#include <gmock/gmock.h>

#include "fixture.h"

using namespace d3d9_test;
namespace t9 = compat::d3d9::testing;

// Drives the Direct3D 9 implementation through its public interfaces and checks the outcome with
// the hooks in t9. The Direct3DCreate tests make their own IDirect3D9 object and put back the
// hooks they change. The DeviceTest tests start from the fixture's 64 x 48 device, and its
// TearDown expects the last Release of the device and of the IDirect3D9 object to return 0, so a
// test must leave no reference of its own on either. Pixels are checked through ReadBack or
// through the frame that Present keeps.
TEST(Direct3DCreate, OnlyVersion32GivesAnObject) {
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9* d3d = Direct3DCreate9(32);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST(Direct3DCreate, DisplayModesNeverEmptyAndKeepConfiguredOrder) {
    // The mode list belongs to the hooks and not to one IDirect3D9 object, so it is put back to
    // its default before the default count is checked.
    t9::ResetHooks();
    IDirect3D9* d3d = Direct3DCreate9(32);
    EXPECT_GE(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 1u);

    // The largest mode comes first and 800 x 600 appears twice with different refresh rates, so
    // sorting by size or merging equal sizes would show up in the loop below.
    std::vector<D3DDISPLAYMODE> modes = {{1280, 720, 60, D3DFMT_X8R8G8B8},
                                         {800, 600, 60, D3DFMT_X8R8G8B8},
                                         {800, 600, 75, D3DFMT_X8R8G8B8}};
    // Set after the object was created: the existing object has to report the new list.
    t9::SetDisplayModes(modes);
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 3u);
    for (UINT i = 0; i < 3; ++i) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
        EXPECT_EQ(m.Width, modes[i].Width);
        EXPECT_EQ(m.Height, modes[i].Height);
        EXPECT_EQ(m.RefreshRate, modes[i].RefreshRate);
    }
    D3DDISPLAYMODE m{};
    // Three modes have the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &m), D3DERR_INVALIDCALL);
    t9::ResetHooks();
    d3d->Release();
}

TEST(Direct3DCreate, CapabilitiesReportTheMaximumTextureSize) {
    IDirect3D9* d3d = Direct3DCreate9(32);
    // Width and height differ so that swapped fields in the caps would be noticed.
    t9::SetMaxTextureSize(2048, 1024);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.MaxTextureHeight, 1024u);
    t9::ResetHooks();
    d3d->Release();
}

TEST(Direct3DCreate, WindowedZeroSizeTakesTheClientSize) {
    IDirect3D9* d3d = Direct3DCreate9(32);
    HWND seen = nullptr;
    // WindowedParams() leaves both sizes 0, which makes CreateDevice ask this provider. The 320 x
    // 200 answer must show up twice: written back into pp, and as the size of the real back
    // buffer.
    compat::d3d9::SetClientSizeProvider([&](HWND w, UINT* cw, UINT* ch) {
        seen = w;
        *cw = 320;
        *ch = 200;
        return true;
    });
    D3DPRESENT_PARAMETERS pp = WindowedParams();
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    EXPECT_EQ(seen, FakeWindow());
    EXPECT_EQ(pp.BackBufferWidth, 320u);
    EXPECT_EQ(pp.BackBufferHeight, 200u);
    IDirect3DSurface9* bb = nullptr;
    dev->GetRenderTarget(0, &bb);
    auto img = t9::ReadBack(bb);
    EXPECT_EQ(img.width, 320u);
    EXPECT_EQ(img.height, 200u);
    bb->Release();
    // The lambda holds a reference to the local `seen`, so it must be gone before the test
    // returns. Removing it here also prepares the second half, which needs no provider.
    compat::d3d9::SetClientSizeProvider(nullptr);
    EXPECT_EQ(dev->Release(), 0u);

    // No provider: a sensible default rather than an empty back buffer.
    pp = WindowedParams();
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, 1024u);
    EXPECT_EQ(pp.BackBufferHeight, 768u);
    dev->Release();
    d3d->Release();
}

TEST(Direct3DCreate, BadCreationParametersAreRefused) {
    IDirect3D9* d3d = Direct3DCreate9(32);
    // A non-null start value that must not be dereferenced; it shows that a refused CreateDevice
    // writes null to the output.
    IDirect3DDevice9* dev = reinterpret_cast<IDirect3DDevice9*>(1);
    D3DPRESENT_PARAMETERS pp = WindowedParams(64, 64);
    // Each call in this test breaks one thing only: here the window is null, then the adapter
    // index is 1, then the width is 100000, and last a zero size is asked for in full-screen mode.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x20, &pp, &dev), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, FakeWindow(), 0x20, &pp, &dev), D3DERR_INVALIDCALL);
    pp = WindowedParams(100000, 10);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), 0x20, &pp, &dev), D3DERR_INVALIDCALL);
    pp = WindowedParams(0, 0);
    // A zero size is accepted only for a windowed device, where the client size or the default can
    // stand in for it.
    pp.Windowed = FALSE;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), 0x20, &pp, &dev), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(DeviceTest, TextureCreationChecksSizePoolUsageAndFormat) {
    // Lowers the limit so that 4096 is too large and 2048 is exactly the largest size allowed.
    // TearDown resets the hook.
    t9::SetMaxTextureSize(2048, 2048);
    IDirect3DTexture9* t = nullptr;
    // One fault per call: a size over the limit, a zero width, a render target in the managed
    // pool, and a format value that is not supported.
    EXPECT_EQ(dev->CreateTexture(4096, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(16, 16, 1, 0, static_cast<D3DFORMAT>(20), D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(t, nullptr);
    // A refused creation must not leave a half-made texture behind in the device's count.
    EXPECT_EQ(t9::LiveTextures(dev), 0u);

    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5,
                                 D3DFMT_A1R5G5B5, D3DFMT_A8,       D3DFMT_DXT1,     D3DFMT_DXT3, D3DFMT_DXT5};
    for (D3DFORMAT f : formats) {
        // 2048 x 8 sits right at the width limit, and both sides are multiples of 4, so the
        // block-compressed DXT formats can take the same size as the others.
        ASSERT_EQ(dev->CreateTexture(2048, 8, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK) << f;
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, f);
        EXPECT_EQ(desc.Width, 2048u);
        EXPECT_EQ(desc.Height, 8u);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        // The texture was created with one level, so level 0 is the only valid index.
        EXPECT_EQ(t->GetLevelDesc(1, &desc), D3DERR_INVALIDCALL);
        EXPECT_EQ(t->Release(), 0u);
    }
}

TEST_F(DeviceTest, LockPitchFollowsTheFormatAndThePaddingHook) {
    // `pitch` is the row size without padding. Plain formats give width times bytes per texel: 10
    // * 4 = 40, 10 * 2 = 20, 10 * 1 = 10. DXT formats count rows of 4 x 4 blocks, with 8 bytes a
    // block for DXT1 and 16 for DXT3 and DXT5: 16 / 4 * 8 = 32 and 16 / 4 * 16 = 64. A width of 6
    // rounds up to two blocks, 2 * 16 = 32.
    struct Case {
        D3DFORMAT format;
        UINT width;
        INT pitch;
    } cases[] = {{D3DFMT_A8R8G8B8, 10, 40}, {D3DFMT_R5G6B5, 10, 20}, {D3DFMT_A8, 10, 10},
                 {D3DFMT_DXT1, 16, 32},     {D3DFMT_DXT5, 16, 64},   {D3DFMT_DXT3, 6, 32}};
    for (UINT pad : {0u, 64u}) {
        // The padding is added to each row, so A8R8G8B8 at width 10 goes from 40 to 104 bytes. It
        // is set before the textures of this pass are created.
        t9::SetPitchPadding(pad);
        for (const Case& c : cases) {
            IDirect3DTexture9* t = nullptr;
            ASSERT_EQ(dev->CreateTexture(c.width, 8, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
            EXPECT_EQ(lr.Pitch, c.pitch + static_cast<INT>(pad)) << c.format;
            EXPECT_NE(lr.pBits, nullptr);
            D3DLOCKED_RECT again{};
            EXPECT_EQ(t->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
            EXPECT_EQ(t->UnlockRect(0), D3D_OK);
            // The first unlock ended the only lock, so a second one has nothing to release.
            EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
            t->Release();
        }
    }
}

TEST_F(DeviceTest, LockOfASubRectanglePointsIntoTheLevel) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT whole{}, part{};
    // Only the address in whole.pBits is used after the unlock. The comparison below relies on the
    // level keeping the same storage from one lock to the next.
    ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), D3D_OK);
    t->UnlockRect(0);
    RECT r{4, 4, 8, 8};
    ASSERT_EQ(t->LockRect(0, &part, &r, 0), D3D_OK);
    // Texel (4, 4) lies in the second block row and the second block column: one pitch down and
    // one 8-byte DXT1 block across. At width 8 the pitch is 2 * 8 = 16, so the offset is 24 bytes.
    EXPECT_EQ(static_cast<std::uint8_t*>(part.pBits) - static_cast<std::uint8_t*>(whole.pBits), whole.Pitch + 8);
    t->UnlockRect(0);
    // A left edge of 1 is not on a 4-texel block boundary, and a right edge of 9 passes the width
    // of 8.
    RECT misaligned{1, 0, 4, 4}, outside{0, 0, 9, 8};
    EXPECT_EQ(t->LockRect(0, &part, &misaligned, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
    t->Release();
}

TEST_F(DeviceTest, BoundTextureLivesUntilUnbound) {
    IDirect3DTexture9* t = MakeTexture(2, 2, {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu});
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    EXPECT_EQ(t->Release(), 0u);  // the application's reference is gone...
    EXPECT_EQ(t9::LiveTextures(dev), 1u);  // ...the binding keeps the texture

    // It still draws.
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0, 0);
    // Pixel centres lie at whole coordinates in Direct3D 9, so a quad from -0.5 to 3.5 covers
    // pixels 0 to 3 exactly. All four texels are the same opaque blue and the vertex colour is
    // white, so filtering cannot change the result.
    Draw(Quad(-0.5f, -0.5f, 3.5f, 3.5f));
    dev->EndScene();
    EXPECT_EQ(BackBuffer().at(1, 1), 0xFF0000FFu);

    // Unbinding drops the last reference, and the texture must go at once.
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(t9::LiveTextures(dev), 0u);
}

TEST_F(DeviceTest, RenderTargetBindingKeepsItsTextureAlive) {
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // Keeps the original back buffer so that it can be bound again at the end; binding it is what
    // lets go of the texture.
    dev->GetRenderTarget(0, &back);
    ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
    level->Release();
    // Returns 0 although the texture is still the render target: the count seen by the application
    // leaves out the device's bindings, and LiveTextures shows that the object is still there.
    EXPECT_EQ(rt->Release(), 0u);
    EXPECT_EQ(t9::LiveTextures(dev), 1u);

    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 0, 0);
    dev->EndScene();
    IDirect3DSurface9* cur = nullptr;
    dev->GetRenderTarget(0, &cur);
    EXPECT_EQ(t9::ReadBack(cur).at(7, 7), 0x80402010u);  // A8R8G8B8 keeps the alpha
    cur->Release();

    ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    EXPECT_EQ(t9::LiveTextures(dev), 0u);
    // Target 0 can be replaced but not removed, unlike a texture stage, which accepts null.
    EXPECT_EQ(dev->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, OnlyRenderTargetTexturesCanBeTargets) {
    IDirect3DTexture9* t = MakeTexture(1, 1, {0});
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    EXPECT_EQ(dev->SetRenderTarget(0, s), D3DERR_INVALIDCALL);
    // Starts non-null to show that the failed GetDC clears the handle.
    HDC dc = reinterpret_cast<HDC>(1);
    EXPECT_EQ(s->GetDC(&dc), D3DERR_INVALIDCALL);
    EXPECT_EQ(dc, nullptr);
    s->Release();
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(DeviceTest, ResetIsRefusedWhileDefaultPoolTexturesOrTheBackBufferAreHeld) {
    IDirect3DTexture9* managed = MakeTexture(1, 1, {0xFF123456u});
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    // `rt` is now held twice, by the test and by the stage. The first Reset fails because of the
    // test's own reference; once that is released, only the binding is left.
    dev->SetTexture(0, rt);

    D3DPRESENT_PARAMETERS pp = WindowedParams(32, 16);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    rt->Release();  // bound only now: a binding does not block the reset

    IDirect3DSurface9* back = nullptr;
    dev->GetRenderTarget(0, &back);
    // Now the reference in `back` is the only thing that can block the reset.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    back->Release();

    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    // The one texture still counted is `managed`.
    EXPECT_EQ(t9::LiveTextures(dev), 1u);  // the bound render target went with the reset
    EXPECT_EQ(BackBuffer().width, 32u);
    // Managed textures keep their texels.
    EXPECT_EQ(t9::ReadBack(managed).at(0, 0), 0xFF123456u);
    managed->Release();
}

TEST_F(DeviceTest, ScriptedLossThenNotResetThenReset) {
    // The 3 counts TestCooperativeLevel calls. The Reset and the Present calls made meanwhile fail
    // with D3DERR_DEVICELOST too, but do not use up the count.
    t9::ScriptDeviceLoss(dev, 3);
    D3DPRESENT_PARAMETERS pp = WindowedParams(64, 48);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST) << i;
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    }
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Asked twice because the state must hold until a Reset succeeds, not just for one answer.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, EventQueriesSignalAtOnceAndCanBeMadeToFail) {
    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3D_OK);
    EXPECT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
    BYTE done = 0;
    // S_OK on the first try, without polling: an issued event counts as finished straight away.
    EXPECT_EQ(q->GetData(&done, 1, D3DGETDATA_FLUSH), S_OK);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(q->Release(), 0u);

    // Fails one creation only, so the CreateQuery after the refused one must work again.
    t9::FailNextQueries(1);
    q = reinterpret_cast<IDirect3DQuery9*>(1);
    EXPECT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(q, nullptr);
    ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3D_OK);
    q->Release();
}

TEST_F(DeviceTest, RecorderListsStateCallsAndDraws) {
    IDirect3DTexture9* t = MakeTexture(1, 1, {0xFFFFFFFFu});
    // Recording starts after MakeTexture and stops before the texture is unbound, so neither the
    // upload nor the clean-up appears in the list.
    t9::StartRecording(dev);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTexture(0, t);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0, 0);
    auto q = Quad(0, 0, 4, 4);
    q.insert(q.end(), q.begin(), q.end());
    Draw(q);
    std::vector<Vtx> line = {q[0], q[1], q[2]};
    dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, line.data(), 32);
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    t9::StopRecording(dev);
    dev->SetTexture(0, nullptr);

    std::vector<std::string> got;
    for (const auto& c : t9::Recorded(dev)) got.push_back(c.str());
    // Textures are logged by serial number rather than by pointer, so the expected text can be
    // built from SerialOf.
    const std::string tex = std::to_string(t9::SerialOf(t));
    // Arguments are logged as plain decimal values of the d3d9.h constants: D3DRS_SRCBLEND is 19
    // and D3DBLEND_SRCALPHA is 5, and the clear colour 0xFF000000 is 4278190080. A draw is logged
    // as primitive type, primitive count and vertex stride.
    EXPECT_THAT(got, ::testing::ElementsAre("SetRenderState(19, 5)", "SetTextureStageState(1, 1, 1)",
                                            "SetSamplerState(0, 5, 2)", "SetTexture(0, " + tex + ")", "BeginScene()",
                                            "Clear(0, 1, 4278190080)", "DrawPrimitiveUP(4, 4, 32)",
                                            "DrawPrimitiveUP(2, 1, 32)", "EndScene()", "Present()"));
    // The recorded calls outlive StopRecording; they stay readable until they are cleared here.
    t9::ClearRecorded(dev);
    EXPECT_TRUE(t9::Recorded(dev).empty());
    t->Release();
}

TEST_F(DeviceTest, DrawsNeedASceneAndTheEngineVertexFormat) {
    auto q = Quad(0, 0, 4, 4);
    EXPECT_EQ(Draw(q), D3DERR_INVALIDCALL);
    dev->BeginScene();
    // The refused nested BeginScene leaves the open scene as it was, so the draw after it
    // succeeds.
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(Draw(q), D3D_OK);
    // The stride must equal the 32 bytes of Vtx; 16 is refused even though the vertex data itself
    // is large enough.
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, q.data(), 16), D3DERR_INVALIDCALL);
    // The vertices and the stride stay the same here, so the refusal can only come from the
    // changed vertex format.
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(Draw(q), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | 2u, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // no depth buffer
    dev->EndScene();
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, PresentKeepsTheFrameAndFeedsTheSink) {
    std::vector<std::uint32_t> got;
    HWND window = nullptr;
    UINT pitch = 0;
    // The sink captures locals by reference, so it is removed right after Present. It copies width
    // * height pixels in one run, which relies on rows without padding; the pitch check of 64 * 4
    // = 256 bytes confirms that.
    compat::d3d9::SetPresentSink([&](HWND w, const BYTE* bgrx, UINT width, UINT height, UINT p) {
        window = w;
        pitch = p;
        got.assign(reinterpret_cast<const std::uint32_t*>(bgrx), reinterpret_cast<const std::uint32_t*>(bgrx) + width * height);
    });
    // There is no kept frame before the first Present.
    EXPECT_TRUE(t9::LastPresented(dev).pixels.empty());
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699u, 0, 0);  // the X byte reads as 0xFF
    dev->EndScene();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    compat::d3d9::SetPresentSink(nullptr);
    auto frame = t9::LastPresented(dev);
    ASSERT_EQ(frame.width, 64u);
    ASSERT_EQ(frame.height, 48u);
    // The last pixel of the 64 x 48 frame, so the clear must have reached the far corner.
    EXPECT_EQ(frame.at(63, 47), 0xFF336699u);
    EXPECT_EQ(window, FakeWindow());
    EXPECT_EQ(pitch, 64u * 4);
    ASSERT_EQ(got.size(), 64u * 48);
    EXPECT_EQ(got[5], 0xFF336699u);
}

TEST_F(DeviceTest, ShaderCodeNeedsAnEndToken) {
    // A version token followed directly by the end token, with no instructions between them. The
    // same array serves both the pixel and the vertex shader call.
    const DWORD good[] = {0xFFFF0300u, 0x0000FFFFu};
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(good, &ps), D3D_OK);
    // Starts as a copy of a valid pointer to show that the refused call overwrites its output with
    // null. `ps` still holds the reference, which is released at the end.
    IDirect3DPixelShader9* bad = ps;
    EXPECT_EQ(dev->CreatePixelShader(nullptr, &bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(bad, nullptr);
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(good, &vs), D3D_OK);
    EXPECT_EQ(dev->SetVertexShader(vs), D3D_OK);
    // 0 while the shader is still bound: as with textures, the device's binding is not part of the
    // returned count.
    EXPECT_EQ(vs->Release(), 0u);
    EXPECT_EQ(dev->SetVertexShader(nullptr), D3D_OK);
    float c[8] = {};
    // Register 223 is the last of 224. One vector fits there, but two would reach register 224, so
    // the whole call is refused.
    EXPECT_EQ(dev->SetPixelShaderConstantF(223, c, 1), D3D_OK);
    EXPECT_EQ(dev->SetPixelShaderConstantF(223, c, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(ps->Release(), 0u);
}

TEST_F(DeviceTest, QueryInterfaceAnswersNoInterface) {
    IDirect3DTexture9* t = MakeTexture(1, 1, {0});
    const IID any{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Starts non-null so that the clearing of the output can be seen. The final Release returning
    // 0 shows that the failed query added no reference.
    void* out = t;
    EXPECT_EQ(t->QueryInterface(any, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dev->QueryInterface(any, &out), E_NOINTERFACE);
    EXPECT_EQ(t->Release(), 0u);
}

// The benches take the device's raster time out of a frame: it stands still while draws are
// only recorded and grows when they are rasterised.
TEST_F(DeviceTest, RasterTimeGrowsOnlyWhenDrawsAreRasterised) {
    // The counter only has meaning as a difference, so a start value is taken instead of assuming
    // 0.
    const std::uint64_t before = t9::RasterNanoseconds(dev);
    dev->BeginScene();
    Draw(Quad(0, 0, 64, 64, 0xFF336699u));
    EXPECT_EQ(t9::RasterNanoseconds(dev), before) << "a recorded draw is not rasterised yet";
    dev->EndScene();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Checked only after Present has returned: by then the recorded draw must have been
    // rasterised, whether EndScene or Present caused it.
    EXPECT_GT(t9::RasterNanoseconds(dev), before);
    EXPECT_EQ(t9::RasterNanoseconds(nullptr), 0u);
}
