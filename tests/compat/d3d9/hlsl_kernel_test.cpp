// The device's own kernels for the built-in blur, saturation, grayscale, colorize, outline
// and mask programs against the interpreter: the engine's program texts are recognised, constants the kernels do not
// reproduce fall back, and random scenes give the same bytes with the kernels (fast
// paths on) as with the interpreter (fast paths off).
#include <cmath>
#include <random>

#include "d3dx9.h"
#include "d3dx9/hooks.h"
#include "fixture.h"
#include "test_support.h"

using namespace d3d9_test;
namespace t9 = compat::d3d9::testing;

namespace {

std::string BuiltinText(const char* name) {
    return mwk_test::readFile(mwk_test::sourceDir() / "data" / "shaders" / "builtin" / name);
}

struct Shader {
    ID3DXBuffer* code = nullptr;
    ID3DXConstantTable* table = nullptr;
    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    ~Shader() { reset(); }
    void reset() {
        if (code) code->Release();
        if (table) table->Release();
        code = nullptr;
        table = nullptr;
    }
    const DWORD* tokens() const { return static_cast<const DWORD*>(code->GetBufferPointer()); }
    std::size_t count() const { return code->GetBufferSize() / sizeof(DWORD); }
};

bool Compile(const std::string& text, Shader& s) {
    return D3DXCompileShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, "main", "ps_3_0", 0,
                             &s.code, nullptr, &s.table) == D3D_OK;
}

// The kind the runner binds the program as, with `set` filling the constant registers.
compat::d3d9::PixelKernel::Kind BoundKind(const Shader& s, const std::function<void(float (*)[4])>& set) {
    std::vector<float> regs(compat::d3d9::kPixelConstantRegisters * 4, 0.0f);
    auto* c = reinterpret_cast<float (*)[4]>(regs.data());
    set(c);
    auto runner = compat::d3dx::MakePixelProgramRunner();
    auto program = runner->Bind(s.tokens(), s.count(), c);
    if (!program) return compat::d3d9::PixelKernel::Kind::None;
    return program->Kernel() ? program->Kernel()->kind : compat::d3d9::PixelKernel::Kind::None;
}

TEST(PixelKernels, TheEngineProgramsAreRecognisedAndOddConstantsFallBack) {
    using Kind = compat::d3d9::PixelKernel::Kind;
    Shader blur, saturation, grayscale, colorize, outline, mask;
    ASSERT_TRUE(Compile(BuiltinText("blur.hlsl"), blur));
    ASSERT_TRUE(Compile(BuiltinText("saturation.hlsl"), saturation));
    ASSERT_TRUE(Compile(BuiltinText("grayscale.hlsl"), grayscale));
    ASSERT_TRUE(Compile(BuiltinText("colorize.hlsl"), colorize));
    ASSERT_TRUE(Compile(BuiltinText("outline.hlsl"), outline));
    ASSERT_TRUE(Compile(BuiltinText("mask.hlsl"), mask));
    const D3DXHANDLE size = blur.table->GetConstantByName(nullptr, "size");
    D3DXCONSTANT_DESC d{};
    ASSERT_EQ(blur.table->GetConstantDesc(size, &d, nullptr), D3D_OK);
    const UINT sizeReg = d.RegisterIndex;
    auto taps = [&](float n) { return [=](float (*c)[4]) { c[sizeReg][0] = n; }; };
    EXPECT_EQ(BoundKind(blur, taps(9)), Kind::Blur);
    EXPECT_EQ(BoundKind(blur, taps(0)), Kind::Blur);
    EXPECT_EQ(BoundKind(blur, taps(169)), Kind::Blur);
    // A fraction, a count beyond the array or no number at all: the interpreter decides.
    EXPECT_EQ(BoundKind(blur, taps(2.5f)), Kind::None);
    EXPECT_EQ(BoundKind(blur, taps(170)), Kind::None);
    EXPECT_EQ(BoundKind(blur, taps(-1)), Kind::None);
    EXPECT_EQ(BoundKind(blur, taps(std::nanf(""))), Kind::None);
    EXPECT_EQ(BoundKind(saturation, [](float (*)[4]) {}), Kind::Saturation);
    EXPECT_EQ(BoundKind(grayscale, [](float (*)[4]) {}), Kind::Grayscale);
    EXPECT_EQ(BoundKind(colorize, [](float (*)[4]) {}), Kind::Colorize);
    EXPECT_EQ(BoundKind(mask, [](float (*)[4]) {}), Kind::Mask);
    // The outline's tap count is checked as the blur's.
    ASSERT_EQ(outline.table->GetConstantDesc(outline.table->GetConstantByName(nullptr, "size"), &d, nullptr), D3D_OK);
    const UINT outlineSize = d.RegisterIndex;
    auto outlineTaps = [&](float n) { return [=](float (*c)[4]) { c[outlineSize][0] = n; }; };
    EXPECT_EQ(BoundKind(outline, outlineTaps(25)), Kind::Outline);
    EXPECT_EQ(BoundKind(outline, outlineTaps(169.5f)), Kind::None);
    EXPECT_EQ(BoundKind(outline, outlineTaps(-3)), Kind::None);
    // One change to the program and it is no longer the built-in one.
    Shader changed;
    std::string text = BuiltinText("saturation.hlsl");
    text.replace(text.find("d * blend_color"), 15, "d * blend_color * 0.5");
    ASSERT_TRUE(Compile(text, changed));
    EXPECT_EQ(BoundKind(changed, [](float (*)[4]) {}), Kind::None);
}

class KernelVsInterpreter : public DeviceTest {
protected:
    static constexpr UINT kW = 48, kH = 40;

    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
                  D3D_OK);
        IDirect3DSurface9* s = nullptr;
        rt->GetSurfaceLevel(0, &s);
        dev->SetRenderTarget(0, s);
        s->Release();
    }
    void TearDown() override {
        dev->SetPixelShader(nullptr);
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        if (ps) ps->Release();
        if (rt) rt->Release();
        t9::SetFastPaths(true);
        DeviceTest::TearDown();
    }

    void Use(const char* file) {
        ASSERT_TRUE(Compile(BuiltinText(file), shader));
        ASSERT_EQ(dev->CreatePixelShader(shader.tokens(), &ps), D3D_OK);
        dev->SetPixelShader(ps);
    }
    void Set(const char* name, const std::vector<float>& values) {
        ASSERT_EQ(shader.table->SetFloatArray(dev, shader.table->GetConstantByName(nullptr, name), values.data(),
                                              static_cast<UINT>(values.size())),
                  D3D_OK)
            << name;
    }

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    // Ordinary texture coordinates, or (in some rounds) a triangle's worth of tiny, huge or
    // far-out ones around `odd`.
    float Coordinate(float odd) { return odd == 1.0f ? Uniform(-0.5f, 1.5f) : odd * Uniform(0.5f, 1.5f); }
    float Odd(int round) {
        const float odd[] = {1e-7f, -3e-9f, 1e12f, -1e12f, 4e6f, -0.0f, 1e-30f};
        return round % 4 == 3 ? odd[rng() % 7] : 1.0f;
    }
    std::uint32_t Bits() { return static_cast<std::uint32_t>(rng()); }

    // A random texture, sampler state, blend and a few random triangles, drawn with the
    // kernels and with the interpreter; every byte must agree.
    // With `second`, stage 1 gets a random texture and sampler state too (the mask).
    void CompareRandomScene(int round, bool second = false) {
        // Every third round draws the texture 1:1 over the whole target.
        const bool oneToOne = round % 3 == 0;
        const UINT tw = oneToOne ? kW : 1 + rng() % 40, th = oneToOne ? kH : 1 + rng() % 40;
        std::vector<std::uint32_t> px(tw * th);
        for (auto& p : px) p = Bits();
        IDirect3DTexture9* tex = MakeTexture(tw, th, px);
        ASSERT_NE(tex, nullptr);
        dev->SetTexture(0, (rng() % 10 == 0) ? nullptr : tex);
        // Unsheared 1:1 draws filter linearly (the kernels' shared-row paths).
        const DWORD filter = (rng() % 2 || (oneToOne && round % 2 == 0)) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        const DWORD address = rng() % 2 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
        IDirect3DTexture9* tex1 = nullptr;
        if (second) {
            const UINT w1 = 1 + rng() % 50, h1 = 1 + rng() % 50;
            std::vector<std::uint32_t> px1(w1 * h1);
            for (auto& p : px1) p = Bits();
            tex1 = MakeTexture(w1, h1, px1);
            ASSERT_NE(tex1, nullptr);
            dev->SetTexture(1, (rng() % 10 == 0) ? nullptr : tex1);
            const DWORD filter1 = rng() % 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            dev->SetSamplerState(1, D3DSAMP_MAGFILTER, filter1);
            dev->SetSamplerState(1, D3DSAMP_MINFILTER, filter1);
            const DWORD address1 = rng() % 2 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
            dev->SetSamplerState(1, D3DSAMP_ADDRESSU, address1);
            dev->SetSamplerState(1, D3DSAMP_ADDRESSV, address1);
        }
        SetBlend(static_cast<Blend>(rng() % 3));
        std::vector<Vtx> tris;
        const int count = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < count; ++i) {
            const float ou = Odd(round), ov = Odd(round);
            for (int k = 0; k < 3; ++k) {
                tris.push_back({Uniform(-10, kW + 10), Uniform(-10, kH + 10), 0, 1, Bits(), Bits(), Coordinate(ou),
                                Coordinate(ov)});
            }
        }
        if (oneToOne) tris = Quad(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, Bits() | 0xFF000000u);
        // Some of those sheared: one texel per pixel along x, while v drifts along the row.
        if (oneToOne && round % 2 == 1) {
            const float drift = Uniform(-0.02f, 0.02f);
            for (Vtx& v : tris) v.v += v.x > 0 ? drift : 0.0f;
        }
        std::vector<std::uint32_t> background(kW * kH);
        for (auto& p : background) p = Bits();
        auto draw = [&](bool fast, bool wide) {
            t9::SetFastPaths(fast);
            t9::SetWideVectors(wide);
            D3DLOCKED_RECT lr{};
            EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < kH; ++y)
                std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, &background[y * kW], kW * 4);
            rt->UnlockRect(0);
            dev->BeginScene();
            EXPECT_EQ(Draw(tris), D3D_OK);
            dev->EndScene();
            return t9::ReadBack(rt);
        };
        // The kernels with 256-bit vectors where the processor has them, and without.
        const t9::Image kernel = draw(true, true), narrow = draw(true, false), interpreter = draw(false, true);
        ASSERT_EQ(kernel.pixels.size(), interpreter.pixels.size());
        ASSERT_EQ(narrow.pixels.size(), interpreter.pixels.size());
        for (std::size_t i = 0; i < kernel.pixels.size(); ++i) {
            ASSERT_EQ(kernel.pixels[i], interpreter.pixels[i])
                << "round " << round << " pixel " << i % kW << "," << i / kW << " texture " << tw << "x" << th;
            ASSERT_EQ(narrow.pixels[i], interpreter.pixels[i])
                << "128-bit, round " << round << " pixel " << i % kW << "," << i / kW << " texture " << tw << "x" << th;
        }
        t9::SetWideVectors(true);
        dev->SetTexture(0, nullptr);
        tex->Release();
        if (tex1) {
            dev->SetTexture(1, nullptr);
            tex1->Release();
        }
    }

    IDirect3DTexture9* rt = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    Shader shader;
    std::mt19937 rng{35};
};

TEST_F(KernelVsInterpreter, BlurGivesTheInterpretersBytes) {
    ASSERT_NO_FATAL_FAILURE(Use("blur.hlsl"));
    for (int round = 0; round < 30; ++round) {
        // The engine's taps (half-texel offsets, normalised weights), the same offsets with
        // large weights of both signs (the order of the sums shows), or random ones.
        std::vector<float> taps;
        const int n = round % 4 == 0 ? static_cast<int>(rng() % 170) : 1 + static_cast<int>(rng() % 13);
        for (int i = 0; i < n; ++i) {
            if (round % 2 == 0) {
                const float w = round % 4 == 2 ? Uniform(-40.0f, 40.0f) : 1.0f / n;
                taps.insert(taps.end(), {static_cast<float>(i % 13) - 1.5f, static_cast<float>(i / 13) - 1.5f, w});
            } else {
                taps.insert(taps.end(), {Uniform(-8, 8), Uniform(-8, 8), Uniform(-0.5f, 1.0f)});
            }
        }
        if (!taps.empty()) Set("weights", taps);
        ASSERT_EQ(shader.table->SetInt(dev, shader.table->GetConstantByName(nullptr, "size"), n), D3D_OK);
        std::vector<float> scale = {1.0f / 32, 1.0f / 24};
        if (round % 2 == 1) scale = {Uniform(-0.1f, 0.1f), Uniform(-0.1f, 0.1f)};
        if (round % 10 == 7) scale = {1e30f, std::nanf("")};  // overflowing and undefined tap positions
        Set("tex_scale", scale);
        CompareRandomScene(round);
        if (HasFatalFailure()) return;
    }
}

TEST_F(KernelVsInterpreter, SaturationGivesTheInterpretersBytes) {
    ASSERT_NO_FATAL_FAILURE(Use("saturation.hlsl"));
    for (int round = 0; round < 40; ++round) {
        Set("blend_color", {Uniform(0, 1.2f), Uniform(0, 1.2f), Uniform(0, 1.2f), Uniform(0, 1.2f)});
        Set("saturation", {Uniform(-2, 3), Uniform(-2, 3), Uniform(-2, 3), Uniform(-2, 3)});
        CompareRandomScene(round);
        if (HasFatalFailure()) return;
    }
}

TEST_F(KernelVsInterpreter, GrayscaleAndColorizeGiveTheInterpretersBytes) {
    for (const char* file : {"grayscale.hlsl", "colorize.hlsl"}) {
        if (ps) {
            dev->SetPixelShader(nullptr);
            ps->Release();
            ps = nullptr;
        }
        shader.reset();
        ASSERT_NO_FATAL_FAILURE(Use(file));
        for (int round = 0; round < 20; ++round) {
            Set("blend_color", {Uniform(0, 1.2f), Uniform(0, 1.2f), Uniform(0, 1.2f), Uniform(0, 1.2f)});
            CompareRandomScene(round);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(KernelVsInterpreter, OutlineGivesTheInterpretersBytes) {
    ASSERT_NO_FATAL_FAILURE(Use("outline.hlsl"));
    for (int round = 0; round < 30; ++round) {
        // The engine's taps (a disc of whole-texel offsets, many of weight zero, solid or
        // gradient), or random ones with some zero weights of both signs.
        std::vector<float> taps;
        const int radius = 1 + static_cast<int>(rng() % 6), side = 2 * radius + 1;
        const int n = round % 2 == 0 ? side * side : static_cast<int>(rng() % 170);
        for (int i = 0; i < n; ++i) {
            if (round % 2 == 0) {
                const float dx = static_cast<float>(i / side - radius), dy = static_cast<float>(i % side - radius);
                const float d = std::sqrt(dx * dx + dy * dy);
                const float w = static_cast<float>(radius) >= d ? (round % 4 == 2 ? d / 7.0f : 1.0f) : 0.0f;
                taps.insert(taps.end(), {dx, dy, w});
            } else {
                const float w = rng() % 4 == 0 ? (rng() % 2 ? -0.0f : 0.0f) : Uniform(-2.0f, 2.0f);
                taps.insert(taps.end(), {Uniform(-8, 8), Uniform(-8, 8), w});
            }
        }
        if (!taps.empty()) Set("weights", taps);
        ASSERT_EQ(shader.table->SetInt(dev, shader.table->GetConstantByName(nullptr, "size"), n), D3D_OK);
        std::vector<float> scale = {1.0f / 32, 1.0f / 24};
        if (round % 4 == 1) scale = {Uniform(-0.1f, 0.1f), Uniform(-0.1f, 0.1f)};
        if (round % 10 == 7) scale = {1e30f, std::nanf("")};
        Set("tex_scale", scale);
        Set("outline_color", {Uniform(0, 1.2f), Uniform(0, 1.2f), Uniform(0, 1.2f), Uniform(-0.2f, 1.2f)});
        // Thresholds at alpha steps (ties), between them, outside 0..1 and NaN.
        const float thresholds[] = {static_cast<float>(rng() % 256) / 255.0f, Uniform(0, 1), -0.5f, 1.0f,
                                    std::nanf("")};
        Set("threshold", {thresholds[round % 5]});
        CompareRandomScene(round);
        if (HasFatalFailure()) return;
    }
}

TEST_F(KernelVsInterpreter, MaskGivesTheInterpretersBytes) {
    ASSERT_NO_FATAL_FAILURE(Use("mask.hlsl"));
    for (int round = 0; round < 40; ++round) {
        // The engine's view (pixel position over the mask size, moved a little), a random
        // affine one, or one with huge and undefined entries.
        std::vector<float> view = {1.0f / 48, 0, 0, 0, 1.0f / 40, 0, Uniform(-0.5f, 0.5f), Uniform(-0.5f, 0.5f), 1};
        if (round % 3 == 1) {
            for (float& v : view) v = Uniform(-0.1f, 0.1f);
        }
        if (round % 10 == 8) view = {1e30f, 0, 0, std::nanf(""), 1.0f / 40, 0, 0.25f, -1e20f, 1};
        Set("mask_view", view);
        CompareRandomScene(round, true);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
