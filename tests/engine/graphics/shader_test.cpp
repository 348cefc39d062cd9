// Shaders: loading once, defaults, compile failures and their log lines, device objects
// made again from the kept code after a release, and pixel constants, compiled by the
// D3DX stand-in.
#include "engine/graphics/d3d9renderer.h"
#include "engine/graphics/shader.h"
#include "graphics_test_env.h"

#include <gmock/gmock.h>

#include <cstring>

using namespace mwk::graphics;
using gfx_test::DeviceTest;
using gfx_test::LogCapture;

namespace {

// tex_scale is added to red and green so that the result depends on it; a uniform the program
// never used could be left out of the constant table, and the constant tests look it up there by
// name.
const char* kTinted =
    "sampler2D sam0 : register(s0);\n"
    "float2 tex_scale;\n"
    "float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR\n"
    "{\n"
    "    return tex2D(sam0, tex) * vColor + float4(tex_scale, 0, 0);\n"
    "}\n";

// Compiles kTinted straight through D3DX, without CD3D9Shader, so that a test asserting this first
// can tell a missing compiler from a fault in the shader class.
bool CompilerAvailable() {
    ID3DXBuffer* code = nullptr;
    ID3DXConstantTable* table = nullptr;
    if (D3DXCompileShader(kTinted, static_cast<UINT>(std::strlen(kTinted)), nullptr, nullptr, "main", "ps_3_0", 0, &code,
                          nullptr, &table) < 0) {
        return false;
    }
    // The caller owns both outputs. The code buffer exists after a successful compile, while the
    // table is checked before its release.
    code->Release();
    if (table) table->Release();
    return true;
}

class CountingShader : public CD3D9Shader {
public:
    using CD3D9Shader::CD3D9Shader;
    int loads = 0;
    // LoadFromSourceSet and LoadFromText both end in this virtual call, so the counter shows
    // whether they got that far. It is raised before the base class runs and therefore counts
    // failed loads too.
    bool Load(const char* v, const char* f, const char* ve, const char* vp, const char* fe, const char* fp) override {
        ++loads;
        return CD3D9Shader::Load(v, f, ve, vp, fe, fp);
    }
};

}  // namespace

using ShaderTest = DeviceTest;

TEST_F(ShaderTest, LoadsOnceUnlessToldToReload) {
    CountingShader s("fx", false);
    EXPECT_EQ(std::string(s.GetId().c_str()), "fx");
    mwk::res::CShaderSourceSet nothing;
    EXPECT_FALSE(s.LoadFromSourceSet(nothing));  // both texts empty: nothing loaded
    // The empty set returns false and never reaches Load, yet it marks the shader as loaded. That
    // mark is what makes the real set below a no-op.
    EXPECT_TRUE(s.IsLoaded());
    EXPECT_EQ(s.loads, 0);

    mwk::res::CShaderSourceSet set;
    set.fragmentSource = kTinted;
    EXPECT_FALSE(s.LoadFromSourceSet(set));  // already loaded: nothing happens
    EXPECT_EQ(s.loads, 0);

    // With true as the second constructor argument the loaded mark no longer blocks, so two calls
    // give two loads.
    CountingShader again("fx", true);
    again.LoadFromSourceSet(set);
    again.LoadFromSourceSet(set);
    EXPECT_EQ(again.loads, 2);

    // LoadFromText takes explicit lengths but follows the same rule: the first call raises the
    // counter to 1 and the second stops at the loaded mark.
    CountingShader fromText("t", false);
    fromText.LoadFromText(nullptr, 0, kTinted, std::strlen(kTinted), nullptr, nullptr, nullptr, nullptr);
    fromText.LoadFromText(nullptr, 0, kTinted, std::strlen(kTinted), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(fromText.loads, 1);
}

TEST_F(ShaderTest, LoadWithoutTextsOrDeviceFails) {
    CD3D9Shader s("fx", true);
    EXPECT_FALSE(s.Load(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The null texts are tried while the device still exists, so that failure comes from the texts
    // alone. After this release the text that compiles elsewhere fails for want of a device, and
    // no code is kept.
    CD3D9Device::Instance()->Release(false);
    EXPECT_FALSE(s.Load(nullptr, kTinted, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(s.GetPixelCode(), nullptr);
    EXPECT_FALSE(SetPixelConstantFloat2(&s, "tex_scale", 1, 1));
    EXPECT_FALSE(SetPixelConstantFloat2(nullptr, "tex_scale", 1, 1));
}

TEST_F(ShaderTest, CompileErrorsAreLoggedAndTheShaderDrawsWithoutPrograms) {
    LogCapture log;
    CD3D9Shader s("broken", false);
    EXPECT_FALSE(s.Load(nullptr, "float4 main( : COLOR { return 1; }", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(s.GetPixelShader(), nullptr);
    EXPECT_EQ(s.GetPixelCode(), nullptr);
    EXPECT_TRUE(log.contains("[graphics][3]: (fragment) LoadShader failed: "));
    // Vertex programs go through the same path with their own label.
    EXPECT_FALSE(s.Load("float4 main() : POSITION { return 0; }", nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.contains("[graphics][3]: (vertex) LoadShader failed: "));

    // The back end binds no programs for it.
    CD3D9Renderer r;
    // The reset makes device calls of its own, so it has to come before record(); otherwise the
    // exact two-element list below would not match.
    ASSERT_TRUE(r.ResetDeviceStates());
    record();
    r.SetShader(&s);
    r.ApplyStates(false);
    EXPECT_THAT(calls(), ::testing::ElementsAre("SetVertexShader(0)", "SetPixelShader(0)"));
}

TEST_F(ShaderTest, FragmentOnlyProgramsComeBackFromTheKeptCode) {
    ASSERT_TRUE(CompilerAvailable());
    CD3D9Shader s("tinted", false);
    ASSERT_TRUE(s.Load(nullptr, kTinted, nullptr, nullptr, nullptr, nullptr));  // defaults: main, ps_3_0
    EXPECT_EQ(s.GetVertexShader(), nullptr);
    EXPECT_EQ(s.GetVertexCode(), nullptr);
    ASSERT_NE(s.GetPixelShader(), nullptr);
    // Kept to compare after the restore: the same buffer address shows that the pixel shader was
    // made from the old code and not from a new compile.
    ID3DXBuffer* code = s.GetPixelCode();

    CD3D9Renderer r;
    ASSERT_TRUE(r.ResetDeviceStates());
    record();
    r.SetShader(&s);
    r.ApplyStates(false);
    EXPECT_THAT(calls(), ::testing::ElementsAre("SetVertexShader(0)", "SetPixelShader(1)"));

    // Released device objects are made again when the shader is next bound; no compile.
    s.SetPixelConstantsSet(true);
    s.ReleaseDeviceObjects();
    EXPECT_EQ(s.GetPixelShader(), nullptr);
    // Releasing the objects also clears the mark that the constants are set, so they count as
    // unset for the shader object made next.
    EXPECT_FALSE(s.PixelConstantsSet());
    // Binding null first makes the later SetShader(&s) a real change. record() follows it, so the
    // calls of the unbinding stay out of the checked list.
    r.SetShader(nullptr);
    r.ApplyStates(false);
    record();
    r.SetShader(&s);
    r.ApplyStates(false);
    EXPECT_NE(s.GetPixelShader(), nullptr);
    EXPECT_EQ(s.GetPixelCode(), code);
    EXPECT_THAT(calls("SetPixelShader"), ::testing::ElementsAre("SetPixelShader(1)"));

    // A named entry that the text lacks fails.
    CD3D9Shader other("other", false);
    EXPECT_FALSE(other.Load(nullptr, kTinted, nullptr, nullptr, "missing", nullptr));
}

TEST_F(ShaderTest, PixelConstantsAndTheFactoryRelease) {
    ASSERT_TRUE(CompilerAvailable());
    CD3D9Shader s("tinted", false);
    ASSERT_TRUE(s.Load(nullptr, kTinted, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(SetPixelConstantFloat2(&s, "tex_scale", 0.5f, 0.25f));
    // The counter follows attempts, not successes: the unknown name below returns false and still
    // raises it from 1 to 2.
    EXPECT_EQ(s.GetConstantWrites(), 1u);
    EXPECT_FALSE(SetPixelConstantFloat2(&s, "no_such_constant", 1, 1));
    EXPECT_EQ(s.GetConstantWrites(), 2u);

    // Before a reset only the constants are forgotten; before a full release the objects go.
    s.SetPixelConstantsSet(true);
    s.SetVertexConstantsSet(true);
    // The factory reaches s although the test made it on the stack, so a shader is known to the
    // factory from its construction on. True stands for the reset case and false for the full
    // release.
    ShadersFactoryServices()->ReleaseShaders(true);
    EXPECT_FALSE(s.PixelConstantsSet());
    EXPECT_FALSE(s.VertexConstantsSet());
    EXPECT_NE(s.GetPixelShader(), nullptr);
    ShadersFactoryServices()->ReleaseShaders(false);
    EXPECT_EQ(s.GetPixelShader(), nullptr);
    EXPECT_NE(s.GetPixelCode(), nullptr);
    // Restore needs the kept code checked just above; without it there would be nothing to make
    // the pixel shader from.
    s.Restore();
    EXPECT_NE(s.GetPixelShader(), nullptr);
}

// A plain TEST without the device fixture: nothing here creates a device, and the factory must
// still hand out both shaders, the same textured one on each request.
TEST(BuiltinShaders, TexturedAndSimpleHaveNoPrograms) {
    auto* f = ShadersFactoryServices();
    auto textured = f->GetTexturedShader();
    auto simple = f->GetSimpleShader();
    ASSERT_TRUE(textured && simple);
    EXPECT_EQ(std::string(textured->GetId().c_str()), "__default_textured_shader__");
    EXPECT_EQ(std::string(simple->GetId().c_str()), "__default_simple_shader__");
    EXPECT_EQ(f->GetTexturedShader(), textured);
    auto* d3d = dynamic_cast<CD3D9Shader*>(textured.get());
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetPixelCode(), nullptr);
}
