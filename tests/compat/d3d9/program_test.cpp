// The pixel-program seam: a bound pixel shader runs through the registered runner with
// the constants of its draw and the bound samplers; without a runner, fixed function.
#include "fixture.h"

using namespace d3d9_test;
namespace t9 = compat::d3d9::testing;
using compat::d3d9::IPixelProgram;
using compat::d3d9::IPixelProgramRunner;
using compat::d3d9::ITextureSampler;
using compat::d3d9::PixelInput;

namespace {

// r = x, g = y (pixels), b = c0.x; with c0.y set, alpha from sampler 1 and green from COLOR0.
class FakeProgram final : public IPixelProgram {
public:
    // Keeps the pointer, not a copy, so Run() reads whatever the registers hold when the pixel is
    // shaded. This is what lets the tests notice constants shared between draws.
    explicit FakeProgram(const float (*c)[4]) : m_c(c) {}
    void Run(const PixelInput& in, const ITextureSampler& samplers, float out[4]) const override {
        // Dividing by 255 makes the byte in the 8-bit target equal the pixel coordinate.
        out[0] = in.vpos[0] / 255.0f;
        out[1] = in.vpos[1] / 255.0f;
        out[2] = m_c[0][0];
        out[3] = 1.0f;
        if (m_c[0][1] > 0.5f) {
            float s[4];
            samplers.Sample(1, in.texcoord[0], in.texcoord[1], s);
            out[1] = in.color0[1];
            out[3] = s[3];
        }
    }

private:
    const float (*m_c)[4];
};

class FakeRunner final : public IPixelProgramRunner {
public:
    std::shared_ptr<const IPixelProgram> Bind(const DWORD* tokens, std::size_t count, const float (*c)[4]) override {
        // Counted before the refusal check, so refused binds are included.
        ++binds;
        lastCount = count;
        lastFirst = tokens[0];
        if (refuse) return nullptr;
        return std::make_shared<FakeProgram>(c);
    }
    int binds = 0;
    std::size_t lastCount = 0;
    DWORD lastFirst = 0;
    bool refuse = false;
};

// CreatePixelShader takes no length, so the device has to find the end token itself; the runner
// test expects a count of 3. The fake runner looks at the first token only.
const DWORD kCode[] = {0xFFFF0300u, 0x12345678u, 0x0000FFFFu};

class ProgramTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
        IDirect3DSurface9* s = nullptr;
        rt->GetSurfaceLevel(0, &s);
        dev->SetRenderTarget(0, s);
        // The device holds its own reference to the render target, so the one from GetSurfaceLevel
        // can go.
        s->Release();
        ASSERT_EQ(dev->CreatePixelShader(kCode, &ps), D3D_OK);
        SetBlend(Blend::Replace);
    }
    void TearDown() override {
        dev->SetPixelShader(nullptr);
        if (ps) ps->Release();
        if (rt) rt->Release();
        DeviceTest::TearDown();
    }
    IDirect3DTexture9* rt = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
};

}  // namespace

// No runner is registered here, so the quad's diffuse colour must come back unchanged although a
// pixel shader is set.
TEST_F(ProgramTest, WithoutARunnerTheFixedFunctionStagesDraw) {
    dev->SetPixelShader(ps);
    dev->BeginScene();
    Draw(Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF204060u));
    dev->EndScene();
    EXPECT_EQ(t9::ReadBack(rt).at(3, 3), 0xFF204060u);
}

TEST_F(ProgramTest, RunnerGetsTheCodeAndEachDrawKeepsItsConstants) {
    auto runner = std::make_shared<FakeRunner>();
    compat::d3d9::SetPixelProgramRunner(runner);
    dev->SetPixelShader(ps);
    const float half[4] = {0.5f, 0, 0, 0}, quarter[4] = {0.25f, 0, 0, 0};
    dev->SetPixelShaderConstantF(0, half, 1);
    dev->BeginScene();
    Draw(Quad(-0.5f, -0.5f, 7.5f, 7.5f));
    dev->SetPixelShaderConstantF(0, quarter, 1);  // the first draw is still pending
    // Pixel centres lie on whole coordinates in Direct3D 9, so a left edge at 3.5 covers columns 4
    // to 7 and leaves 0 to 3 to the first draw.
    Draw(Quad(3.5f, -0.5f, 7.5f, 7.5f));
    dev->EndScene();
    // One bind per draw, even though the shader stayed the same.
    EXPECT_EQ(runner->binds, 2);
    EXPECT_EQ(runner->lastCount, 3u);
    EXPECT_EQ(runner->lastFirst, 0xFFFF0300u);
    auto img = t9::ReadBack(rt);
    for (UINT y = 0; y < 8; ++y) {
        for (UINT x = 0; x < 8; ++x) {
            // 0.5 * 255 = 127.5 rounds to 128 and 0.25 * 255 = 63.75 to 64. If both draws saw the
            // latest constants, the left half would be 64 too.
            std::uint32_t b = x < 4 ? 128 : 64;
            ASSERT_EQ(img.at(x, y), 0xFF000000u | x << 16 | y << 8 | b) << x << "," << y;
        }
    }
}

TEST_F(ProgramTest, ProgramsSampleTheBoundTexturesAndReadInterpolants) {
    auto runner = std::make_shared<FakeRunner>();
    compat::d3d9::SetPixelProgramRunner(runner);
    IDirect3DTexture9* mask = MakeTexture(2, 1, {0x40FFFFFFu, 0xC0FFFFFFu});
    dev->SetTexture(1, mask);
    // The two texels are stretched over eight pixels; point filtering keeps their alphas at
    // exactly 0x40 and 0xC0 instead of mixing them.
    dev->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetPixelShader(ps);
    // c0.y = 1 switches the program to the sampler and COLOR0 branch, and c0.x = 0 makes blue
    // zero.
    const float c0[4] = {0, 1, 0, 0};
    dev->SetPixelShaderConstantF(0, c0, 1);
    dev->BeginScene();
    Draw(Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF00A000u));
    dev->EndScene();
    auto img = t9::ReadBack(rt);
    // Pixel 1 has its centre at u = 1.5 / 8 = 0.1875, in the left texel; pixel 6 is at 0.8125, in
    // the right one. Red is still x.
    EXPECT_EQ(img.at(1, 5), 0x4001A000u);  // left half of the mask, green from COLOR0
    EXPECT_EQ(img.at(6, 2), 0xC006A000u);

    runner->refuse = true;  // code the runner cannot run: fixed function again
    // The shader stays set and was accepted for the previous draw, so this also shows that a
    // refusal takes effect at the next draw.
    dev->BeginScene();
    Draw(Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF00A000u));
    dev->EndScene();
    EXPECT_EQ(t9::ReadBack(rt).at(1, 5), 0xFF00A000u);
    dev->SetTexture(1, nullptr);
    mask->Release();
}
