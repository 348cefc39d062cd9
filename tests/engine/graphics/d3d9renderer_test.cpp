// The device wrapper and the Direct3D back end, checked on the stand-in's recorder: the
// creation parameters, the default states, blend factors, batching, the frame and its
// failure log lines.
#include "engine/graphics/d3d9renderer.h"
#include "engine/graphics/rendertypes.h"
#include "engine/graphics/surface.h"
#include "graphics_test_env.h"

#include <gmock/gmock.h>

#include <vector>

using namespace mwk::graphics;
using gfx_test::DeviceTest;
using gfx_test::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace t9 = compat::d3d9::testing;

namespace {

// Builds a rectangle as a list of two triangles, six vertices in all, with the two corners on the
// shared diagonal repeated. The texture coordinates run from 0 to 1 across it, so the whole
// texture is shown once.
std::vector<CRenderVertex> Quad(float x, float y, float w, float h, std::uint32_t color = 0xFFFFFFFF) {
    auto v = [&](float px, float py, float u, float tv) {
        CRenderVertex r;
        r.x = px;
        r.y = py;
        r.diffuse = color;
        r.u = u;
        r.v = tv;
        return r;
    };
    return {v(x, y, 0, 0), v(x + w, y, 1, 0), v(x, y + h, 0, 1), v(x, y + h, 0, 1), v(x + w, y, 1, 0),
            v(x + w, y + h, 1, 1)};
}

// Submits vertices in the format and stride used throughout these tests. The type defaults to a
// triangle list, where three vertices make one primitive.
void Add(CD3D9Renderer& r, const std::vector<CRenderVertex>& v, std::uint32_t type = D3DPT_TRIANGLELIST) {
    r.AddVertices(type, v.data(), static_cast<std::uint32_t>(v.size()), kRenderVertexFormat, kRenderVertexStride);
}

}  // namespace

TEST(D3D9Device, PresentParametersAndCreationFlags) {
    t9::ResetHooks();
    // The device wrapper is one shared instance, so the tests that use it directly end with a full
    // release and leave no device behind for the next one.
    CD3D9Device* d = CD3D9Device::Instance();
    ASSERT_TRUE(d->CreateOrReset(gfx_test::FakeWindow(), 640, 480, false));
    const D3DPRESENT_PARAMETERS& pp = d->GetPresentParameters();
    EXPECT_EQ(pp.BackBufferWidth, 0u);  // windowed: the client size
    EXPECT_EQ(pp.BackBufferHeight, 0u);
    EXPECT_EQ(pp.BackBufferFormat, 22u);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    EXPECT_EQ(pp.SwapEffect, 1u);
    EXPECT_EQ(pp.Windowed, TRUE);
    EXPECT_EQ(pp.PresentationInterval, 0x80000000u);
    EXPECT_EQ(pp.EnableAutoDepthStencil, FALSE);
    EXPECT_EQ(pp.MultiSampleType, 0u);
    EXPECT_EQ(pp.hDeviceWindow, nullptr);
    EXPECT_EQ(CD3D9Device::kBehaviorFlags, 0x20u);
    ASSERT_NE(d->GetBackBuffer(), nullptr);
    EXPECT_EQ(d->GetCaps().MaxTextureWidth, 4096u);

    // A second call resets the same device with the full-screen size.
    IDirect3DDevice9* first = d->GetDevice();
    t9::StartRecording(first);
    ASSERT_TRUE(d->CreateOrReset(gfx_test::FakeWindow(), 320, 200, true));
    EXPECT_EQ(d->GetDevice(), first);
    EXPECT_EQ(d->GetPresentParameters().BackBufferWidth, 320u);
    EXPECT_EQ(d->GetPresentParameters().Windowed, FALSE);
    // The single recorded call shows that the existing device is reset and not created anew, and
    // that no other device call accompanies the reset.
    ASSERT_EQ(t9::Recorded(first).size(), 1u);
    EXPECT_EQ(t9::Recorded(first)[0].str(), "Reset(320, 200)");
    // The back buffer has to be fetched again after a reset, since the old surface belonged to the
    // former size.
    EXPECT_EQ(t9::ReadBack(d->GetBackBuffer()).width, 320u);

    // True drops the back buffer but keeps the device, as needed before a reset. False also gives
    // up the device and the Direct3D object.
    d->Release(true);
    EXPECT_EQ(d->GetBackBuffer(), nullptr);
    EXPECT_NE(d->GetDevice(), nullptr);
    d->Release(false);
    EXPECT_EQ(d->GetDevice(), nullptr);
    EXPECT_EQ(d->GetD3D(), nullptr);
    // After a full release the Direct3D object is made again.
    ASSERT_TRUE(d->CreateOrReset(gfx_test::FakeWindow(), 0, 0, false));
    d->Release(false);
}

TEST(D3D9Device, FailuresAreLoggedWithOperationAndResult) {
    t9::ResetHooks();
    CD3D9Device* d = CD3D9Device::Instance();
    LogCapture log;
    EXPECT_FALSE(d->CreateOrReset(nullptr, 0, 0, false));  // no window to draw into
    EXPECT_TRUE(log.contains("[graphics][3]: Create D3D device failed, result: 8876086c"));
    EXPECT_EQ(d->GetDevice(), nullptr);

    EXPECT_FALSE(CD3D9Device::LogIfFailed(S_OK, "Anything", 3));
    // S_FALSE is a success code although it is not S_OK; only negative results count as failures
    // and are logged.
    EXPECT_FALSE(CD3D9Device::LogIfFailed(S_FALSE, "Anything", 3));
    // The last argument becomes the level in the second pair of brackets of the log line.
    EXPECT_TRUE(CD3D9Device::LogIfFailed(E_FAIL, "Something", 1));
    EXPECT_TRUE(log.contains("[graphics][1]: Something failed, result: 80004005"));

    // A reset is refused while a default-pool texture is held.
    ASSERT_TRUE(d->CreateOrReset(gfx_test::FakeWindow(), 0, 0, false));
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(d->GetDevice()->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                            nullptr),
              D3D_OK);
    EXPECT_FALSE(d->CreateOrReset(gfx_test::FakeWindow(), 0, 0, false));
    EXPECT_TRUE(log.contains("[graphics][3]: Reset D3D device failed, result: 8876086c"));
    target->Release();
    // The refused reset did not lose the device object: once the texture is released, the same
    // call succeeds.
    EXPECT_TRUE(d->CreateOrReset(gfx_test::FakeWindow(), 0, 0, false));
    d->Release(false);
}

// Fixture for the renderer tests: a device from the base class, a renderer whose default states
// are already on it, and textures that are released at the end.
class BackEnd : public DeviceTest {
protected:
    // The base class goes first because the states need a device. Sending the defaults here means
    // that a test later records just the changes it makes itself.
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(r.ResetDeviceStates());
    }
    // Makes a 2 x 2 texture of one colour. The fixture keeps the reference and releases it in
    // TearDown, so tests use the pointer without releasing it.
    IDirect3DTexture9* texture(std::uint32_t argb) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device()->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        t->LockRect(0, &lr, nullptr, 0);
        for (int y = 0; y < 2; ++y) {
            // Rows are found through the pitch, which the driver chooses and which may be larger
            // than the 8 bytes of two pixels.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(lr.pBits) + y * lr.Pitch);
            row[0] = row[1] = argb;
        }
        t->UnlockRect(0);
        textures.push_back(t);
        return t;
    }
    void TearDown() override {
        // Textures are released before the base class takes the device down.
        for (auto* t : textures) t->Release();
        DeviceTest::TearDown();
    }
    CD3D9Renderer r;
    std::vector<IDirect3DTexture9*> textures;
};

TEST_F(BackEnd, ResetDeviceStatesSendsTheDefaults) {
    // A new renderer is used because the fixture's own has already sent its defaults in SetUp.
    CD3D9Renderer fresh;
    record();
    ASSERT_TRUE(fresh.ResetDeviceStates());
    // The comparison is exact in content and order: 11 calls here, 13 for each of the two texture
    // stages and 5 at the end, 42 in all.
    std::vector<std::string> expected = {
        "SetRenderState(27, 1)", "SetRenderState(19, 5)", "SetRenderState(20, 6)", "SetRenderState(137, 0)",
        "SetRenderState(29, 0)", "SetRenderState(14, 0)", "SetRenderState(7, 0)",  "SetRenderState(22, 1)",
        "SetRenderState(136, 0)", "SetRenderState(26, 0)", "SetFVF(452)"};
    for (int s = 0; s < 2; ++s) {
        const std::string st = std::to_string(s);
        // The two stages get the same values except for states 1 and 4, which take this one.
        const std::string op = s == 0 ? "4" : "1";
        for (std::string c : {"SetTextureStageState(" + st + ", 1, " + op + ")",
                              "SetTextureStageState(" + st + ", 2, 2)", "SetTextureStageState(" + st + ", 3, 1)",
                              "SetTextureStageState(" + st + ", 4, " + op + ")",
                              "SetTextureStageState(" + st + ", 5, 2)", "SetTextureStageState(" + st + ", 6, 1)",
                              "SetTextureStageState(" + st + ", 11, 0)", "SetSamplerState(" + st + ", 1, 3)",
                              "SetSamplerState(" + st + ", 2, 3)", "SetSamplerState(" + st + ", 5, 2)",
                              "SetSamplerState(" + st + ", 6, 2)", "SetSamplerState(" + st + ", 7, 0)",
                              "SetTexture(" + st + ", 0)"}) {
            expected.push_back(c);
        }
    }
    // The two blend factors are expected a second time here, after the render target and the
    // shaders, so states 19 and 20 each appear twice in the list.
    for (std::string c : {"SetRenderTarget(0, 187)", "SetVertexShader(0)", "SetPixelShader(0)",
                          "SetRenderState(19, 5)", "SetRenderState(20, 6)"}) {
        expected.push_back(c);
    }
    EXPECT_EQ(calls(), expected);
    EXPECT_FALSE(fresh.HasStateChanges());
}

TEST_F(BackEnd, BlendModesSendTheirFactors) {
    struct Case {
        std::int32_t mode;
        std::vector<std::string> sent;
    };
    // From the default (2): 1 and 3 send theirs, 2 again after 3, unknown modes nothing.
    const Case cases[] = {{1, {"SetRenderState(19, 2)", "SetRenderState(20, 1)"}},
                          {2, {"SetRenderState(19, 5)", "SetRenderState(20, 6)"}},
                          {3, {"SetRenderState(19, 5)", "SetRenderState(20, 2)"}},
                          {0, {}},
                          {4, {}}};
    // The cases build on each other, so their order matters: what a mode sends depends on the mode
    // before it. Both factors go out as a pair, as in the step from 2 to 3, where state 19 is sent
    // again although its value stays 5.
    for (const Case& c : cases) {
        // Starts a new recording, so the comparison sees the calls of this mode alone.
        record();
        r.SetBlendMode(c.mode);
        r.ApplyStates(false);
        EXPECT_EQ(calls("SetRenderState"), c.sent) << "mode " << c.mode;
    }
}

TEST_F(BackEnd, EqualStatesJoinOneDrawAndATextureChangeSplits) {
    IDirect3DTexture9* a = texture(0xFFFF0000);
    IDirect3DTexture9* b = texture(0xFF00FF00);
    ASSERT_TRUE(r.BeginScene());
    record();
    r.SetTexture(0, a);
    Add(r, Quad(0, 0, 8, 8));
    // Setting the texture that is already set must not end the batch. Both quads go out in one
    // draw of 12 vertices, which is 4 triangles.
    r.SetTexture(0, a);
    Add(r, Quad(8, 0, 8, 8));
    r.Flush();
    EXPECT_THAT(calls("DrawPrimitiveUP"), ElementsAre("DrawPrimitiveUP(4, 4, 32)"));

    record();
    r.SetTexture(0, a);
    Add(r, Quad(0, 8, 8, 8));
    // The first quad is drawn before the new texture takes effect; otherwise it would be painted
    // with the wrong one.
    r.SetTexture(0, b);
    Add(r, Quad(8, 8, 8, 8));
    r.Flush();
    EXPECT_THAT(calls("DrawPrimitiveUP"), ElementsAre("DrawPrimitiveUP(4, 2, 32)", "DrawPrimitiveUP(4, 2, 32)"));
    r.Present();

    // The quads landed with their textures.
    auto img = t9::LastPresented(device());
    // The four points are the middles of the four quads. Only the last quad used the second
    // texture, so only (12, 12) is green.
    EXPECT_EQ(img.at(4, 4), 0xFFFF0000u);
    EXPECT_EQ(img.at(12, 4), 0xFFFF0000u);
    EXPECT_EQ(img.at(4, 12), 0xFFFF0000u);
    EXPECT_EQ(img.at(12, 12), 0xFF00FF00u);
}

TEST_F(BackEnd, BatchesSplitAtWholePrimitives) {
    ASSERT_TRUE(r.BeginScene());
    // A full batch is drawn from within AddVertices, without a Flush: 2000 triangles take 6000
    // vertices and 1000 wait. The flush then draws 1000 / 3 = 333 triangles, and the one vertex
    // left over is not drawn.
    std::vector<CRenderVertex> many(7000);
    record();
    Add(r, many);
    EXPECT_THAT(calls("DrawPrimitiveUP"), ElementsAre("DrawPrimitiveUP(4, 2000, 32)"));
    EXPECT_EQ(r.GetBatchCount(), 1000u);
    r.Flush();
    EXPECT_THAT(calls("DrawPrimitiveUP"), ElementsAre("DrawPrimitiveUP(4, 2000, 32)", "DrawPrimitiveUP(4, 333, 32)"));

    // A line list of three vertices is one line; the type change flushes nothing pending.
    record();
    // Two vertices make a line, so 3 / 2 = 1 and the third vertex is left out.
    Add(r, std::vector<CRenderVertex>(3), D3DPT_LINELIST);
    r.Flush();
    EXPECT_THAT(calls("DrawPrimitiveUP"), ElementsAre("DrawPrimitiveUP(2, 1, 32)"));

    // A new type ends the batch before it.
    record();
    Add(r, Quad(0, 0, 4, 4));
    // One batch holds one primitive type, so adding lines forces the two waiting triangles out.
    // The line itself is still pending, which is why just one draw is recorded.
    Add(r, std::vector<CRenderVertex>(2), D3DPT_LINELIST);
    EXPECT_THAT(calls("DrawPrimitiveUP"), ElementsAre("DrawPrimitiveUP(4, 2, 32)"));
    r.Present();
}

TEST_F(BackEnd, VerticesOutsideAFrameOrWithDrawingOffAreDropped) {
    // A renderer that has not begun a frame drops vertices; it does not keep them for the next
    // one.
    Add(r, Quad(0, 0, 8, 8));  // before the first frame
    EXPECT_EQ(r.GetBatchCount(), 0u);
    ASSERT_TRUE(r.BeginScene());
    EXPECT_TRUE(r.IsInFrame());
    r.Present();
    EXPECT_FALSE(r.IsInFrame());
    Add(r, Quad(0, 0, 8, 8));  // between Present and the next BeginScene
    EXPECT_EQ(r.GetBatchCount(), 0u);

    ASSERT_TRUE(r.BeginScene());
    r.SetDrawingEnabled(false);
    Add(r, Quad(0, 0, 8, 8));
    EXPECT_EQ(r.GetBatchCount(), 0u);
    r.SetDrawingEnabled(true);
    Add(r, Quad(0, 0, 8, 8));
    // The count is in vertices. It is 6 for one quad and not 12, which shows that the quad added
    // while drawing was off is gone and was not merely held back.
    EXPECT_EQ(r.GetBatchCount(), 6u);
    r.Present();
}

TEST_F(BackEnd, EachFrameBeginsWithAnOpaqueBlackClear) {
    ASSERT_TRUE(r.BeginScene());
    // The first frame is left red so that the black found in the second one must come from the
    // clear in BeginScene and not from an untouched buffer.
    r.Clear(mwk::misc::CColor(255, 0, 0, 255));
    r.Present();
    EXPECT_EQ(t9::LastPresented(device()).at(0, 0), 0xFFFF0000u);

    record();
    ASSERT_TRUE(r.BeginScene());
    auto clears = calls("Clear");
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears[0], "Clear(0, 1, 4278190080)");  // 0xFF000000, target only
    r.Present();
    auto img = t9::LastPresented(device());
    // Opposite corners are read to show that the clear covers the whole target.
    EXPECT_EQ(img.at(0, 0), 0xFF000000u);
    EXPECT_EQ(img.at(width - 1, height - 1), 0xFF000000u);
}

TEST_F(BackEnd, BeginSceneAndPresentFailuresAreLoggedAtLevelZero) {
    LogCapture log;
    // The scene is opened on the device directly, behind the renderer's back, because Direct3D
    // refuses a second begin before the scene is ended.
    ASSERT_TRUE(device()->BeginScene() >= 0);  // a scene already open makes the next begin fail
    EXPECT_FALSE(r.BeginScene());
    EXPECT_FALSE(r.IsInFrame());
    EXPECT_TRUE(log.contains("[graphics][0]: Begin scene failed, result: 8876086c"));
    // The failed begin leaves the outer scene open, so it has to be ended here before the renderer
    // can start a frame of its own.
    device()->EndScene();

    ASSERT_TRUE(r.BeginScene());
    t9::ScriptDeviceLoss(device(), 2);
    // A failed present is logged but still answers true, so the result alone does not tell a
    // caller that the picture was shown.
    EXPECT_TRUE(r.Present());
    EXPECT_TRUE(log.contains("[graphics][0]: Present failed, result: 88760868"));
}

TEST_F(BackEnd, AFailedQueryIsLoggedOnceAndNeverTriedAgain) {
    LogCapture log;
    // Two failures are scripted although one is expected to be used. The second serves as a probe:
    // had the renderer asked again in a later frame, it would have used that one up and the direct
    // call at the end would succeed.
    t9::FailNextQueries(2);
    EXPECT_TRUE(r.GetGpuSync());
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(r.BeginScene());
        EXPECT_TRUE(r.Present());
    }
    // The failure also switches GPU synchronisation off, and the frames go on without it.
    EXPECT_FALSE(r.GetGpuSync());
    EXPECT_EQ(log.count("[graphics][2]: Create query failed, result: 8876086a"), 1u);
    // The second scripted failure is still pending: nobody asked again.
    IDirect3DQuery9* q = nullptr;
    EXPECT_EQ(device()->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3DERR_NOTAVAILABLE);
}

TEST_F(BackEnd, StateChangesReachTheDeviceOnlyAtBatchBoundaries) {
    IDirect3DTexture9* a = texture(0xFFFFFFFF);
    ASSERT_TRUE(r.BeginScene());
    record();
    // Setters just note the wanted state. It is sent when vertices are added, so a change with
    // nothing drawn after it costs no device call.
    r.SetBlendMode(BlendAdditive);
    r.SetTexture(0, a);
    EXPECT_TRUE(r.HasStateChanges());
    EXPECT_THAT(calls(), IsEmpty());
    Add(r, Quad(0, 0, 4, 4));
    EXPECT_FALSE(r.HasStateChanges());
    auto sent = calls();
    EXPECT_THAT(sent, ::testing::Contains("SetRenderState(20, 2)"));
    // The recorder writes textures as serial numbers, so the pointer is translated before
    // comparing.
    EXPECT_THAT(sent, ::testing::Contains("SetTexture(0, " + std::to_string(t9::SerialOf(a)) + ")"));
    // Setting a state back to what the device has costs nothing.
    r.SetBlendMode(BlendNormal);
    r.SetBlendMode(BlendAdditive);
    // The wanted state is compared with what the device has, not counted as a change for each
    // setter call. The detour through the normal mode therefore ends no batch, and this quad joins
    // the one still waiting.
    Add(r, Quad(4, 0, 4, 4));
    EXPECT_THAT(calls(), IsEmpty());
    r.Present();
}
