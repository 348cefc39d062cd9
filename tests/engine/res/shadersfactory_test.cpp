// The shaders factory: shader assets through the resource manager, the eight built-ins
// made on first request, and the device objects kept or dropped on request.
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/shader.h"
#include "engine/res/shadersfactory.h"
#include "res_test_env.h"

#include <d3d9/hooks.h>
#include <d3d9/testing.h>

using namespace mwk::res;
using mwk::graphics::CD3D9Device;
using mwk::graphics::CD3D9Shader;
using mwk_test::LogCapture;
using mwk_test::N;

namespace {

// The handle is a bare number and no window stands behind it. The device made in SetUp and the App
// below both get this same value, so the two agree on the window.
HWND Window() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5252)); }

// A renderer needs an application to ask for its window and size. The answers are fixed at 32 by
// 32, the size SetUp gives the device, and a change of screen mode does nothing.
class App : public mwk::graphics::IRendererApplication {
public:
    HWND GetWindowHandle() override { return Window(); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = 32;
        h = 32;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return 32; }
    std::uint32_t GetStoredHeight() override { return 32; }
};

// The "%s" stands where the entry function's name goes. Program fills it in by text replacement,
// not by a printf call.
const char* kGreen =
    "sampler2D sam0 : register(s0);\n"
    "float4 %s(float2 tex : TEXCOORD0) : COLOR { return tex2D(sam0, tex) * float4(0, 1, 0, 1); }\n";

// Replaces the two characters of the first "%s" with the entry name, so "paint" gives "float4
// paint(float2 tex ...". A template without the placeholder would make replace throw, because find
// would return npos.
std::string Program(const char* entry) {
    std::string s = kGreen;
    return s.replace(s.find("%s"), 2, entry);
}

class ShadersFactoryTest : public mwk_test::ResFixture {
protected:
    // Hooks are cleared before the device is made, so nothing set by an earlier test can act on
    // its creation. If the device can't be made, the fatal assertion here keeps the test body from
    // running.
    void SetUp() override {
        ResFixture::SetUp();
        compat::d3d9::testing::ResetHooks();
        ASSERT_TRUE(CD3D9Device::Instance()->CreateOrReset(Window(), 32, 32, true));
    }
    // Undoes SetUp in reverse: the device goes first, then the hooks, then the resource fixture
    // under them.
    void TearDown() override {
        CD3D9Device::Instance()->Release(false);
        compat::d3d9::testing::ResetHooks();
        ResFixture::TearDown();
    }
    // Gives null for an empty pointer or for a shader of another class. The tests use the result
    // directly, so they check the shader itself first wherever it may be missing.
    CD3D9Shader* d3d(const std::shared_ptr<mwk::graphics::CShader>& s) { return dynamic_cast<CD3D9Shader*>(s.get()); }
};

TEST_F(ShadersFactoryTest, BuiltinsAreMadeOnFirstRequestOnly) {
    CShadersFactory factory;
    // Constructing a factory is enough to register it as the service the graphics code looks up.
    EXPECT_EQ(mwk::graphics::ShadersFactoryServices(), &factory);
    // Asking by id does not make a built-in. The id is unknown until the built-in's own getter has
    // run once, after which both ways lead to the same object.
    EXPECT_TRUE(factory.GetShader(N("__default_blur_shader__")).expired());
    auto blur = factory.GetGaussianBlurShader();
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->GetId().View(), "__default_blur_shader__");
    EXPECT_EQ(factory.GetShader(N("__default_blur_shader__")).lock(), blur);
    EXPECT_EQ(factory.GetGaussianBlurShader(), blur);  // the same object again
    EXPECT_NE(d3d(blur)->GetPixelShader(), nullptr);

    // Each row pairs a getter, as a member pointer, with the id it must register. `program` tells
    // whether a pixel shader is expected on the device: the textured and simple shaders have none.
    struct Case {
        std::shared_ptr<mwk::graphics::CShader> (CShadersFactory::*get)();
        const char* id;
        bool program;
    } cases[] = {
        {&CShadersFactory::GetTexturedShader, "__default_textured_shader__", false},
        {&CShadersFactory::GetSimpleShader, "__default_simple_shader__", false},
        {&CShadersFactory::GetMaskShader, "__default_mask_shader__", true},
        {&CShadersFactory::GetOutlineShader, "__default_outline_shader__", true},
        {&CShadersFactory::GetGrayscaleShader, "__default_grayscale_shader__", true},
        {&CShadersFactory::GetSaturationShader, "__default_saturation_shader__", true},
        {&CShadersFactory::GetColorizeShader, "__default_colorize_shader__", true},
    };
    for (const Case& c : cases) {
        auto s = (factory.*c.get)();
        EXPECT_EQ(s->GetId().View(), c.id);
        EXPECT_EQ(d3d(s)->GetPixelShader() != nullptr, c.program) << c.id;
        EXPECT_TRUE(factory.HasResource(N(c.id)));
    }
    // Seven from the table and the blur shader made before it.
    EXPECT_EQ(factory.GetShaderCount(), 8u);
}

TEST_F(ShadersFactoryTest, ShaderAssetsLoadThroughTheResourceManager) {
    writeCollection("fx.col", "fx", {"green", "named", "broken", "other"});
    writeDesc("fx.col", "green", "Shader", {"<profile id=\"hd\" fragment_src=\"green.hlsl\"/>"});
    // The descriptor for "green" names no entry, and its function is called main, so this also
    // checks the default entry name.
    write("assets/fx.col/green.hlsl", Program("main"));
    // The function in this source is called paint, so the program can compile only if the entry
    // from the descriptor reaches the compiler.
    writeDesc("fx.col", "named", "Shader",
              {"<profile id=\"hd\" fragment_src=\"named.hlsl\" fragment_entry=\"paint\" fragment_version=\"ps_2_0\"/>"});
    write("assets/fx.col/named.hlsl", Program("paint"));
    writeDesc("fx.col", "broken", "Shader", {"<profile id=\"hd\" fragment_src=\"broken.hlsl\"/>"});
    // The parameter list is never closed, so compiling must fail. The factory then keeps nothing
    // under the id, which the HasResource check on "broken" confirms.
    write("assets/fx.col/broken.hlsl", "float4 main( : COLOR {");
    CShadersFactory factory;
    rm()->Init(N("hd"), true);

    // Capture starts before the first load, so a failure can print what was logged on the way.
    LogCapture loadLog;
    auto green = factory.GetShader(N("green")).lock();
    // Only "fragment_src": the pixel program became the first file.
    if (!green) ADD_FAILURE() << loadLog.text();
    ASSERT_NE(green, nullptr);
    EXPECT_NE(d3d(green)->GetPixelShader(), nullptr);
    EXPECT_EQ(d3d(green)->GetVertexShader(), nullptr);
    auto named = factory.GetShader(N("named")).lock();
    ASSERT_NE(named, nullptr);
    EXPECT_NE(d3d(named)->GetPixelShader(), nullptr);
    EXPECT_TRUE(factory.GetShader(N("broken")).expired());
    EXPECT_FALSE(factory.HasResource(N("broken")));
    EXPECT_TRUE(factory.GetShader(N("")).expired());
    EXPECT_TRUE(factory.GetShader(N("missing")).expired());

    // A second asset of a held id is refused; the first stays.
    auto* again = factory.CreateAssetDesc(N("green"), N("hd"), N("Shader"));
    ASSERT_NE(again, nullptr);
    again->m_Id = N("green");
    EXPECT_EQ(factory.OnNewResource(again, nullptr), kResultDuplicate);
    EXPECT_EQ(factory.GetShader(N("green")).lock(), green);

    LogCapture log;
    // The type is checked as well as the id: an "Image" descriptor is answered with not found and
    // a log line. CreateAssetDesc likewise returns null for that type.
    auto* foreign = new CCommonAssetDesc(N("Image"), N("pic"), N("hd"));
    EXPECT_EQ(factory.OnNewResource(foreign, nullptr), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CShadersFactory::OnNewResource called with invalid asset: pic"));
    EXPECT_EQ(factory.CreateAssetDesc(N("x"), N("hd"), N("Image")), nullptr);

    EXPECT_EQ(factory.ReleaseResource(N("")), kResultNotFound);
    EXPECT_EQ(factory.ReleaseResource(N("nope")), kResultNotFound);
    // The local `green` still holds the shader here, so HasResource turning false shows that it
    // reports what the factory holds and not whether the object is alive.
    EXPECT_EQ(factory.ReleaseResource(N("green")), kResultOk);
    EXPECT_FALSE(factory.HasResource(N("green")));
}

TEST_F(ShadersFactoryTest, ReleaseShadersKeepsOrDropsDeviceObjects) {
    CShadersFactory factory;
    auto blur = factory.GetGaussianBlurShader();
    auto mask = factory.GetMaskShader();
    // Both flags are raised first so that their clearing by ReleaseShaders can be seen.
    blur->SetPixelConstantsSet(true);
    blur->SetVertexConstantsSet(true);
    // With true the pixel shader stays on the device and only the flags for set constants are
    // cleared. With false, further down, the device objects go too, while the CShader objects and
    // the pointers to them stay valid.
    factory.ReleaseShaders(true);
    EXPECT_NE(d3d(blur)->GetPixelShader(), nullptr);
    EXPECT_FALSE(blur->PixelConstantsSet());
    EXPECT_FALSE(blur->VertexConstantsSet());
    factory.ReleaseShaders(false);
    EXPECT_EQ(d3d(blur)->GetPixelShader(), nullptr);
    EXPECT_EQ(d3d(mask)->GetPixelShader(), nullptr);
    EXPECT_EQ(factory.GetGaussianBlurShader(), blur);  // made again on its next request
    EXPECT_NE(d3d(blur)->GetPixelShader(), nullptr);
}

TEST_F(ShadersFactoryTest, ReleaseAllThenAFrameMakesTheTexturedShaderAgain) {
    compat::d3d9::SetClientSizeProvider([](HWND, UINT* w, UINT* h) {
        *w = 32;
        *h = 32;
        return true;
    });
    App app;
    {
        // Locals are destroyed in reverse order, so the factory goes before the renderer it was
        // given, and the application outlives both.
        mwk::graphics::CRenderer renderer;
        renderer.SetApplication(&app);
        renderer.SetSourceSize(32, 32);
        ASSERT_TRUE(renderer.SetScreenMode(true, true, 32, 32));
        CShadersFactory factory;
        factory.SetRenderer(&renderer);
        // Nothing in this test calls GetTexturedShader. BeginFrame itself has the shader made and
        // puts it on the state stack.
        ASSERT_TRUE(renderer.BeginFrame());
        auto first = factory.GetShader(N("__default_textured_shader__")).lock();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(renderer.GetStateStack()->GetShader(), first);
        renderer.GetBackend()->Present();
        std::weak_ptr<mwk::graphics::CShader> old = first;
        // The test's own reference has to go, or `old` could not expire whatever ReleaseAll does.
        first.reset();

        EXPECT_EQ(factory.ReleaseAll(), kResultOk);
        EXPECT_EQ(factory.GetShaderCount(), 0u);
        EXPECT_TRUE(old.expired());  // the renderer's state let go of it as well
        ASSERT_TRUE(renderer.BeginFrame());
        auto again = factory.GetShader(N("__default_textured_shader__")).lock();
        ASSERT_NE(again, nullptr);
        // The new shader is compared with the state stack and not with the old address, which a
        // new allocation may reuse.
        EXPECT_EQ(renderer.GetStateStack()->GetShader(), again);
        renderer.GetBackend()->Present();
        renderer.ReleaseDeviceResources(false);
    }
    compat::d3d9::SetClientSizeProvider(nullptr);
}

TEST_F(ShadersFactoryTest, DescriptorImagesCarryTheEntriesAndProfiles) {
    CShaderAssetDesc desc(N("Shader"), N("glow"), N("hd"));
    desc.m_File2 = N("glow.hlsl");
    desc.m_FragmentEntry = N("paint");
    desc.m_FragmentProfile = N("ps_3_0");
    desc.m_VertexProfile = N("vs_3_0");
    std::vector<unsigned char> image = WriteDescImage(desc);
    // The image has a fixed size whatever the lengths of the strings, so a change to the layout
    // shows up here. The cut further down is one byte short of it.
    ASSERT_EQ(image.size(), 884u);
    CShaderAssetDesc back;
    ASSERT_TRUE(back.ReadImage(bin::CReader(image.data(), image.size())));
    EXPECT_EQ(back.m_Id.View(), "glow");
    EXPECT_EQ(back.m_File2.View(), "glow.hlsl");
    EXPECT_EQ(back.m_FragmentEntry.View(), "paint");
    EXPECT_EQ(back.m_FragmentProfile.View(), "ps_3_0");
    EXPECT_EQ(back.m_VertexProfile.View(), "vs_3_0");
    EXPECT_TRUE(back.m_VertexEntry.IsEmpty());
    EXPECT_FALSE(back.m_FragmentOnly);
    EXPECT_TRUE(back.Equals(desc));
    // A single differing field must be enough to make the descriptors unequal.
    back.m_FragmentEntry = N("main");
    EXPECT_FALSE(back.Equals(desc));
    // A cut image is refused.
    image.resize(883);
    CShaderAssetDesc cut;
    EXPECT_FALSE(cut.ReadImage(bin::CReader(image.data(), image.size())));
}

}  // namespace
