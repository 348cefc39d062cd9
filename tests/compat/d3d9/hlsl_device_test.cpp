// D3DX end to end: compile, make the device's pixel shader, set constants through the
// table, draw a quad and read the pixels back.
#include <cmath>

#include "d3dx9.h"
#include "d3dx9/hooks.h"
#include "fixture.h"
#include "hlsl_test_util.h"

using namespace d3d9_test;
namespace t9 = compat::d3d9::testing;

namespace {

// Drives the D3DX entry points against a real device object: source is compiled into a Compiled,
// which holds the code, error and table objects, then use creates and binds the pixel shader.
// Tests set constants through the table, bind textures, call drawFull and compare the pixels it
// reads back. The fixture owns the render target, shader and textures and gives them back in
// TearDown. Tests of failed compilation need no device, so they call compile or D3DXCompileShader
// directly and release the results themselves.
struct Compiled {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    HRESULT hr = E_FAIL;
    // The pointers are cleared afterwards, so a second call does nothing. hr keeps its value.
    void release() {
        for (IUnknown* p : {static_cast<IUnknown*>(code), static_cast<IUnknown*>(errors), static_cast<IUnknown*>(table)})
            if (p) p->Release();
        code = errors = nullptr;
        table = nullptr;
    }
    // Reads up to the zero byte that ends the buffer. With no buffer the text is empty, so it can
    // be streamed into a failure message either way.
    std::string errorText() const {
        return errors ? std::string(static_cast<const char*>(errors->GetBufferPointer())) : std::string();
    }
};

// The caller owns the returned objects. The length passed on does not count the terminating zero.
Compiled compile(const std::string& src, const char* profile = "ps_3_0") {
    Compiled c;
    c.hr = D3DXCompileShader(src.c_str(), static_cast<UINT>(src.size()), nullptr, nullptr, "main", profile, 0, &c.code,
                             &c.errors, &c.table);
    return c;
}

class D3DXDeviceTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
                  D3D_OK);
        // GetSurfaceLevel adds a reference, and the device holds its own once the surface is
        // bound, so the local one is given back at once.
        IDirect3DSurface9* s = nullptr;
        rt->GetSurfaceLevel(0, &s);
        dev->SetRenderTarget(0, s);
        s->Release();
        SetBlend(Blend::Replace);
    }
    // The shader is unbound before the fixture drops its reference, and the base TearDown comes
    // last, in the reverse order of SetUp.
    void TearDown() override {
        dev->SetPixelShader(nullptr);
        for (auto* t : textures) t->Release();
        if (ps) ps->Release();
        shader.release();
        if (rt) rt->Release();
        DeviceTest::TearDown();
    }

    // Compiles, makes and binds the pixel shader.
    void use(const std::string& src) {
        shader = compile(src);
        ASSERT_EQ(shader.hr, D3D_OK) << shader.errorText();
        ASSERT_EQ(dev->CreatePixelShader(static_cast<const DWORD*>(shader.code->GetBufferPointer()), &ps), D3D_OK);
        ASSERT_EQ(dev->SetPixelShader(ps), D3D_OK);
    }
    // The fixture keeps the reference until TearDown, so callers can ignore the result and must
    // not release it.
    IDirect3DTexture9* texture(UINT w, UINT h, const std::vector<std::uint32_t>& px, DWORD stage) {
        IDirect3DTexture9* t = MakeTexture(w, h, px);
        textures.push_back(t);
        dev->SetTexture(stage, t);
        return t;
    }
    void pointSampling(DWORD stage) {
        dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
    // Direct3D 9 puts pixel centres at whole coordinates, so a quad from -0.5 to 15.5 covers
    // pixels 0 to 15 exactly.
    t9::Image drawFull(DWORD color = 0xFFFFFFFFu) {
        dev->BeginScene();
        EXPECT_EQ(Draw(Quad(-0.5f, -0.5f, 15.5f, 15.5f, color)), D3D_OK);
        dev->EndScene();
        return t9::ReadBack(rt);
    }
    D3DXHANDLE handle(const char* name) { return shader.table->GetConstantByName(nullptr, name); }

    IDirect3DTexture9* rt = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    Compiled shader;
    std::vector<IDirect3DTexture9*> textures;
};

// Each channel must lie within 0 to 255, as nothing is masked. The casts come before the shifts
// because 255 << 24 does not fit in a signed 32-bit int. For example, argb(255, 30, 60, 90) is
// 0xFF1E3C5A.
std::uint32_t argb(int a, int r, int g, int b) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

}  // namespace

// The expected 60 is the plain mean, (30 + 60 + 90) / 3. Luma weights such as 0.299, 0.587 and
// 0.114 would give about 54.
TEST_F(D3DXDeviceTest, GrayscaleOfTheSamplePixel) {
    use(hlsl_test::readBuiltin("grayscale"));
    texture(1, 1, {argb(255, 30, 60, 90)}, 0);
    D3DXVECTOR4 white(1, 1, 1, 1);
    ASSERT_EQ(shader.table->SetVector(dev, handle("blend_color"), &white), D3D_OK);
    auto img = drawFull();
    EXPECT_EQ(img.at(0, 0), argb(255, 60, 60, 60));
    EXPECT_EQ(img.at(15, 15), argb(255, 60, 60, 60));
}

TEST_F(D3DXDeviceTest, VPosGivesIntegerPixelCoordinates) {
    // Dividing by 255 makes the red and green bytes equal the coordinates. Blue is 0 for whole
    // coordinates, while a half-pixel offset would give 0.5 + 0.5 and turn it to 255.
    use("float4 main(float2 p : VPOS) : COLOR { return float4(p.x / 255, p.y / 255, frac(p.x) + frac(p.y), 1); }");
    auto img = drawFull();
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) ASSERT_EQ(img.at(x, y), argb(255, static_cast<int>(x), static_cast<int>(y), 0)) << x << "," << y;
}

TEST_F(D3DXDeviceTest, ConstantsByNameDefaultsAndUnknownNames) {
    use("float4 tint = float4(0.2, 0.4, 0.6, 1.0);\n"
        "float scale;\n"
        "int steps;\n"
        "float4 main() : COLOR { float4 c = tint * scale; for (int i = 0; i < steps; i++) c.b += 0.1; return c; }");
    ASSERT_NE(handle("tint"), nullptr);
    EXPECT_EQ(handle("missing"), nullptr);
    EXPECT_EQ(shader.table->GetConstantByName(handle("tint"), "tint"), nullptr);  // no parents
    EXPECT_EQ(shader.table->SetFloat(dev, handle("missing"), 1.0f), D3DERR_INVALIDCALL);
    // A plain name is not accepted in place of a handle; it has to go through GetConstantByName
    // first.
    EXPECT_EQ(shader.table->SetFloat(dev, reinterpret_cast<D3DXHANDLE>("scale"), 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader.table->SetFloat(nullptr, handle("scale"), 1.0f), D3DERR_INVALIDCALL);

    ASSERT_EQ(shader.table->SetDefaults(dev), D3D_OK);
    ASSERT_EQ(shader.table->SetFloat(dev, handle("scale"), 1.0f), D3D_OK);
    ASSERT_EQ(shader.table->SetInt(dev, handle("steps"), 0), D3D_OK);
    // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153. With steps at 0 the loop adds nothing.
    EXPECT_EQ(drawFull().at(5, 5), argb(255, 51, 102, 153));
    D3DXVECTOR4 red(1, 0, 0, 1);
    ASSERT_EQ(shader.table->SetVector(dev, handle("tint"), &red), D3D_OK);
    ASSERT_EQ(shader.table->SetInt(dev, handle("steps"), 3), D3D_OK);
    // Three steps add 0.3 to a blue of 0, and 0.3 * 255 = 76.5 is stored as 77.
    EXPECT_EQ(drawFull().at(5, 5), argb(255, 255, 0, 77));
    // Constants without an initialiser keep their values: scale stays 1 and steps stays 3, so blue
    // becomes 0.6 + 0.3 = 0.9 and is stored as 230. Had scale gone back to 0, red and green would
    // be 0 as well.
    ASSERT_EQ(shader.table->SetDefaults(dev), D3D_OK);
    EXPECT_EQ(drawFull().at(5, 5), argb(255, 51, 102, 230));

    D3DXCONSTANT_DESC desc{};
    UINT count = 0;
    ASSERT_EQ(shader.table->GetConstantDesc(handle("tint"), &desc, &count), D3D_OK);
    EXPECT_STREQ(desc.Name, "tint");
    EXPECT_EQ(desc.RegisterSet, D3DXRS_FLOAT4);
    EXPECT_EQ(desc.Class, D3DXPC_VECTOR);
    EXPECT_EQ(desc.Columns, 4u);
    EXPECT_EQ(count, 1u);
}

TEST_F(D3DXDeviceTest, BlurWeightsAndSizeReachTheProgramOnAnyThreadCount) {
    use(hlsl_test::readBuiltin("blur"));
    pointSampling(0);
    std::vector<std::uint32_t> px;
    for (int i = 0; i < 16 * 16; ++i) px.push_back(argb(255, (i * 7) % 256, (i * 13) % 256, (i * 29) % 256));
    texture(16, 16, px, 0);
    // A 3 x 3 box of whole-texel offsets, plus 160 taps that `size` leaves out.
    std::vector<float> w;
    // Each tap is a triple of x offset, y offset and weight, and the nine weights of 1/9 add up to
    // 1.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) w.insert(w.end(), {static_cast<float>(dx), static_cast<float>(dy), 1.0f / 9});
    // The unused taps get a weight of 100, so reading them would plainly spoil the sums checked
    // below.
    w.resize(507, 100.0f);
    ASSERT_EQ(shader.table->SetFloatArray(dev, handle("weights"), w.data(), 507), D3D_OK);
    ASSERT_EQ(shader.table->SetInt(dev, handle("size"), 9), D3D_OK);
    const float scale[2] = {1.0f / 16, 1.0f / 16};
    ASSERT_EQ(shader.table->SetFloatArray(dev, handle("tex_scale"), scale, 2), D3D_OK);

    // The picture has to match to the bit for one and four threads, so the checks after this need
    // to look at just one of the two images.
    compat::d3d9::SetRasterThreads(1);
    auto one = drawFull();
    compat::d3d9::SetRasterThreads(4);
    auto four = drawFull();
    EXPECT_EQ(one.pixels, four.pixels);
    for (int y : {0, 7, 15})
        for (int x : {0, 8, 15}) {
            float sum[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // At the border the expected neighbour is clamped, so for x = 0 the tap at -1
                    // reads column 0 again.
                    std::uint32_t p = px[static_cast<std::size_t>(std::clamp(y + dy, 0, 15) * 16 + std::clamp(x + dx, 0, 15))];
                    // The shifts for k = 0, 1 and 2 are 16, 8 and 0, which pick red, green and
                    // blue.
                    for (int k = 0; k < 3; ++k) sum[k] += static_cast<float>((p >> (16 - 8 * k)) & 0xFF) / 9.0f;
                }
            std::uint32_t got = one.at(static_cast<UINT>(x), static_cast<UINT>(y));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(static_cast<float>((got >> (16 - 8 * k)) & 0xFF), sum[k], 1.0f) << x << "," << y << " " << k;
            EXPECT_EQ(got >> 24, 255u);
        }
}

TEST_F(D3DXDeviceTest, MaskViewMapsTargetPixelsToTheMask) {
    use(hlsl_test::readBuiltin("mask"));
    pointSampling(1);
    texture(1, 1, {argb(255, 200, 100, 50)}, 0);
    // A 4 x 1 mask stretched over the 16 x 16 target: mask u = x / 16.
    texture(4, 1, {argb(0, 0, 0, 0), argb(64, 0, 0, 0), argb(128, 0, 0, 0), argb(255, 0, 0, 0)}, 1);
    // Read as a row-vector matrix, this maps pixel x to (x + 0.5) / 16. Pixel 5 gives 0.34375,
    // which falls in the second of the four texels, alpha 64. The half keeps samples off the texel
    // borders, where rounding could pick either side.
    const float view[9] = {1.0f / 16, 0, 0, 0, 1.0f / 16, 0, 0.5f / 16, 0.5f / 16, 1};
    ASSERT_EQ(shader.table->SetFloatArray(dev, handle("mask_view"), view, 9), D3D_OK);
    auto img = drawFull();
    const int alpha[4] = {0, 64, 128, 255};
    for (UINT x = 0; x < 16; ++x) EXPECT_EQ(img.at(x, 9), argb(alpha[x / 4], 200, 100, 50)) << x;
}

TEST_F(D3DXDeviceTest, DiscardedPixelsLeaveTheTargetUnderAlphaBlending) {
    use("float4 main(float2 p : VPOS) : COLOR { if (p.x < 8) discard; return float4(1, 0, 0, 1); }");
    // Clearing to blue gives dropped pixels something to keep: x = 3 stays blue, while x = 12 is
    // covered by opaque red.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 0, 0);
    SetBlend(Blend::Alpha);
    auto img = drawFull();
    EXPECT_EQ(img.at(3, 3), 0xFF0000FFu);
    EXPECT_EQ(img.at(12, 3), 0xFFFF0000u);
}

TEST(D3DXCompile, FailuresFillTheErrorBuffer) {
    Compiled bad = compile("float4 main() : COLOR\n{\n  return float4(1, 1, 1, 1)\n}\n");
    EXPECT_EQ(bad.hr, E_FAIL);
    EXPECT_EQ(bad.code, nullptr);
    EXPECT_EQ(bad.table, nullptr);
    ASSERT_NE(bad.errors, nullptr);
    std::string text = bad.errorText();
    EXPECT_NE(text.find("(4,1): error: syntax error"), std::string::npos) << text;
    EXPECT_EQ(bad.errors->GetBufferSize(), text.size() + 1);  // zero-terminated
    bad.release();

    Compiled vs = compile("float4 main(float4 p : POSITION) : POSITION { return p; }", "vs_3_0");
    EXPECT_EQ(vs.hr, E_FAIL);
    EXPECT_NE(vs.errorText().find("vertex programs are not supported"), std::string::npos);
    vs.release();

    // Without an error buffer the failure is only the result.
    const char* src = "float4 main() : COLOR { return x; }";
    // 36 is the 35 characters plus the terminating zero. The name x is undeclared, so compilation
    // fails with nowhere to report it.
    EXPECT_EQ(D3DXCompileShader(src, 36, nullptr, nullptr, "main", "ps_3_0", 0, nullptr, nullptr, nullptr), E_FAIL);
    // The length bounds the text; a zero byte ends it earlier.
    const char text2[] = "float4 main() : COLOR { return 1; }\0garbage";
    ID3DXBuffer* code = nullptr;
    // sizeof takes in the word after the zero byte, which would be an error if it were compiled.
    EXPECT_EQ(D3DXCompileShader(text2, sizeof(text2), nullptr, nullptr, "main", "ps_3_0", 0, &code, nullptr, nullptr),
              D3D_OK);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(static_cast<const DWORD*>(code->GetBufferPointer())[code->GetBufferSize() / 4 - 1], 0x0000FFFFu);
    code->Release();
    const D3DXMACRO defines[] = {{"X", "1"}, {nullptr, nullptr}};
    // The same text compiled just above, so the macro list is what causes the failure.
    EXPECT_EQ(D3DXCompileShader(text2, sizeof(text2), defines, nullptr, "main", "ps_3_0", 0, nullptr, nullptr, nullptr),
              E_FAIL);
}
