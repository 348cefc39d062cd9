// Widget effects and the render control widget, down to the pixels of the CPU device: a
// mask, a small custom shader compiled from HLSL, both nested, copies, loading rules.
#include "engine/graphics/renderpipeline.h"
#include "engine/graphics/services.h"
#include "engine/graphics/shader.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/maskeffect.h"
#include "engine/gui/rendercontrolwidget.h"
#include "engine/gui/shadereffect.h"
#include "engine/gui/widgetfactory.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

using namespace mwk::gui;
using gui_test::TestPicture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::misc::CColor;
using mwk::misc::CPoint2f;

using gui_test::Group;

namespace {

// Keeps only the red channel of what is drawn.
const char* const kRedOnly =
    "sampler2D sam0 : register(s0);\n"
    "float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR\n"
    "{\n"
    "    float4 s = tex2D(sam0, tex) * vColor;\n"
    "    return float4(s.r, 0.0, 0.0, s.a);\n"
    "}\n";

// The built-in shaders plus one asset, "red_only".
class TestShaders : public mwk::graphics::CBuiltinShadersServices {
public:
    // Created empty; SetUp compiles the source into it before a test looks it up.
    std::shared_ptr<mwk::graphics::CShader> red = std::make_shared<mwk::graphics::CD3D9Shader>("red_only", false);
    // Callers get only a weak pointer, so `red` has to stay alive for as long as an effect may use
    // the shader. Other ids go on to the built-in set.
    std::weak_ptr<mwk::graphics::CShader> GetShader(const mwk::core::CFixedString<char, 88>& id) override {
        if (id.Str() == "red_only") return red;
        return CBuiltinShadersServices::GetShader(id);
    }
};

// Parsed on the first call and shared by all tests of the run, so no test may change it. "both"
// names a shader and a mask to show which of them wins.
const CSettingsGroupPtr& Templates() {
    static CSettingsGroupPtr t = Group(
        "<GUITemplates><render_control_template id=\"both\" shader=\"red_only\" mask=\"halfmask\"/>"
        "<render_control_template id=\"shaded\" shader=\"red_only\"/></GUITemplates>");
    return t;
}

class EffectsTest : public gui_test::GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        mwk::graphics::SetShadersFactoryServices(&shaders);
        ASSERT_TRUE(shaders.red->LoadFromText(nullptr, 0, kRedOnly, std::strlen(kRedOnly), nullptr, nullptr, "main",
                                              "ps_3_0"));
        std::vector<std::uint32_t> px(8 * 8);
        // Both halves are white and differ in alpha alone: columns 0 to 3 have 0, columns 4 to 7
        // have 255. A difference between the halves on screen can therefore come only from the
        // mask's alpha.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) px[y * 8 + x] = x < 4 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        mask = std::make_unique<TestPicture>(8, 8, px);
        white = std::make_unique<TestPicture>(8, 8, 0xFFFFFFFFu);
        pictures.add("halfmask", mask->texture.get());
    }
    void TearDown() override {
        // The factory services point at a member of this fixture, so they are unhooked first. The
        // shader and the pictures are then released before the base class takes down what it set
        // up.
        mwk::graphics::SetShadersFactoryServices(nullptr);
        shaders.red.reset();
        shaders.Forget();
        mask.reset();
        white.reset();
        GuiRenderTest::TearDown();
    }
    // A render control widget at (8, 8) loaded from the element, with an 8 x 8 white
    // image child.
    CWidgetRef control(const std::string& xml) {
        CWidgetRef w(new CRenderControlWidget("rc"));
        w->Load(Group(xml), Templates());
        // Place and size are set after loading, so the element cannot alter them. The square
        // covers pixels 8 to 15 both ways, and 16 is the first one outside.
        w->SetPosXY(8, 8);
        w->SetSize(8, 8);
        CWidgetRef fill(new CImageWidget(mwk::graphics::CImage(white->texture.get()), "fill"));
        w->AddChild(fill);
        return w;
    }
    compat::d3d9::testing::Image draw(CBaseWidget& w) {
        beginFrame(CColor(0, 0, 0, 0));
        w.RenderWidget(*renderer);
        return endFrame();
    }
    // Drops the alpha byte, so the checks compare colour only.
    static std::uint32_t rgb(std::uint32_t argb) { return argb & 0xFFFFFFu; }

    gui_test::PictureServices pictures;
    TestShaders shaders;
    std::unique_ptr<TestPicture> mask;
    std::unique_ptr<TestPicture> white;
};

}  // namespace

TEST_F(EffectsTest, WhichEffectTheTemplateAndTheElementGive) {
    struct Case {
        const char* xml;
        bool mask, shader;
    } cases[] = {
        {"<rc render_control_template=\"both\"/>", true, false},
        {"<rc render_control_template=\"shaded\"/>", false, true},
        {"<rc render_control_template=\"shaded\" mask=\"halfmask\"/>", true, false},
        {"<rc render_control_template=\"both\" mask=\"\"/>", false, true},
        {"<rc render_control_template=\"both\" mask=\"\" shader=\"\"/>", false, false},
        {"<rc render_control_template=\"nothing\"/>", false, false},
    };
    // One load attaches at most one effect, and the mask wins when both keys are set. The
    // element's own keys replace the template's, and an unknown template name simply gives no
    // effect.
    for (const Case& c : cases) {
        CWidgetRef w = control(c.xml);
        // An ASSERT, because the checks below read element 0.
        ASSERT_EQ(w->GetEffects().size(), (c.mask || c.shader) ? 1u : 0u) << c.xml;
        if (c.mask) {
            EXPECT_NE(dynamic_cast<CMaskEffect*>(w->GetEffects()[0].Get()), nullptr) << c.xml;
        }
        if (c.shader) {
            EXPECT_NE(dynamic_cast<CShaderEffect*>(w->GetEffects()[0].Get()), nullptr) << c.xml;
        }
    }
    // Loading twice attaches two effects.
    CWidgetRef twice = control("<rc mask=\"halfmask\"/>");
    // A second load adds its effect after the first instead of replacing it; the nesting test
    // below builds its pair this way.
    twice->Load(Group("<rc shader=\"red_only\"/>"), Templates());
    EXPECT_EQ(twice->GetEffects().size(), 2u);
}

TEST_F(EffectsTest, WithoutShaderAndMaskTheSubtreeDrawsUnchanged) {
    CWidgetRef w = control("<rc/>");
    EXPECT_TRUE(w->GetEffects().empty());
    compat::d3d9::testing::Image frame = draw(*w);
    EXPECT_EQ(rgb(frame.at(9, 9)), 0xFFFFFFu);
    EXPECT_EQ(rgb(frame.at(15, 15)), 0xFFFFFFu);
    EXPECT_EQ(rgb(frame.at(16, 16)), 0u);

    struct Listing : CWidget {
        mwk::res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) override {
            ids.push_back(CFixedString88("child_asset"));
            return mwk::res::kResultOk;
        }
    };
    w->AddChild(CWidgetRef(new Listing()));
    std::list<CFixedString88> ids;
    EXPECT_EQ(w->GetAssetDependencies(ids, CFixedString88("f")), mwk::res::kResultOk);
    ids.remove_if([](const CFixedString88& id) { return id.IsEmpty(); });  // the picture has no asset id
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.front().Str(), "child_asset");

    ids.clear();
    CWidgetRef both = control("<rc render_control_template=\"both\"/>");
    both->GetAssetDependencies(ids, CFixedString88());
    std::vector<std::string> got;
    for (const auto& id : ids) got.push_back(id.Str());
    // The control reports its shader and then its mask before it asks its children. The shader is
    // listed although this template attaches only the mask effect.
    EXPECT_EQ(got, (std::vector<std::string>{"red_only", "halfmask", ""}));  // then the picture's
}

TEST_F(EffectsTest, TheMaskTakesTheAlphaOfTheLeftHalf) {
    CWidgetRef w = control("<rc mask=\"halfmask\"/>");
    compat::d3d9::testing::Image frame = draw(*w);
    // Columns 8 to 11 lie over the mask's transparent half, 12 to 15 over the opaque one;
    // the column on the edge samples both.
    for (int y = 8; y < 16; ++y) {
        // Screen column x lies over mask column x - 8: 10 reads column 2, which is transparent,
        // and 13 reads column 5, which is opaque. Columns 11 and 12, next to the edge, are left
        // out.
        EXPECT_EQ(rgb(frame.at(8, y)), 0u) << y;
        EXPECT_EQ(rgb(frame.at(10, y)), 0u) << y;
        EXPECT_EQ(rgb(frame.at(13, y)), 0xFFFFFFu) << y;
        EXPECT_EQ(rgb(frame.at(15, y)), 0xFFFFFFu) << y;
    }
    EXPECT_EQ(rgb(frame.at(16, 9)), 0u);
}

TEST_F(EffectsTest, ACustomShaderChangesTheSubtreesPixelsAndEffectsNest) {
    CWidgetRef w = control("<rc shader=\"red_only\"/>");
    compat::d3d9::testing::Image frame = draw(*w);
    // The shader keeps red and alpha and sets green and blue to zero, so white comes out as pure
    // red.
    EXPECT_EQ(rgb(frame.at(9, 9)), 0xFF0000u);
    EXPECT_EQ(rgb(frame.at(15, 15)), 0xFF0000u);
    EXPECT_EQ(rgb(frame.at(20, 20)), 0u);

    // The mask first, the shader inside it: the inner control applies its shader last, so
    // the square is red all over; both end in order, so a widget drawn next is plain.
    CWidgetRef nested = control("<rc mask=\"halfmask\"/>");
    nested->Load(Group("<rc shader=\"red_only\" mask=\"\"/>"), Templates());
    ASSERT_EQ(nested->GetEffects().size(), 2u);
    // Drawn right after the control in the same frame, so a shader or target left set by the
    // effects would show in its pixels.
    CWidgetRef plain(new CImageWidget(mwk::graphics::CImage(white->texture.get()), "plain"));
    plain->SetPosXY(30, 8);
    auto drawWithPlain = [&](CBaseWidget& w) {
        beginFrame(CColor(0, 0, 0, 0));
        w.RenderWidget(*renderer);
        plain->RenderWidget(*renderer);
        return endFrame();
    };
    frame = drawWithPlain(*nested);
    // Column 9 lies over the transparent half of the mask. With the mask alone this pixel would be
    // black.
    EXPECT_EQ(rgb(frame.at(9, 9)), 0xFF0000u);
    EXPECT_EQ(rgb(frame.at(14, 9)), 0xFF0000u);
    EXPECT_EQ(rgb(frame.at(33, 12)), 0xFFFFFFu);

    // A copy draws through its own copies of the effects and their controls.
    CWidgetRef copy(static_cast<CWidget*>(nested->Clone()));
    copy->AddChild(CWidgetRef(static_cast<CWidget*>(nested->GetChildren()[0]->Clone())));
    ASSERT_EQ(copy->GetEffects().size(), 2u);
    EXPECT_NE(copy->GetEffects()[0], nested->GetEffects()[0]);
    // The casts rely on the order of the loads: effect 0 is the mask from the first, effect 1 the
    // shader from the second.
    EXPECT_NE(static_cast<CMaskEffect*>(copy->GetEffects()[0].Get())->GetControl(),
              static_cast<CMaskEffect*>(nested->GetEffects()[0].Get())->GetControl());
    EXPECT_NE(static_cast<CShaderEffect*>(copy->GetEffects()[1].Get())->GetControl(),
              static_cast<CShaderEffect*>(nested->GetEffects()[1].Get())->GetControl());
    // With the source released, the next draw has to work from what the copy itself holds.
    nested = CWidgetRef();  // the source goes away
    frame = drawWithPlain(*copy);
    EXPECT_EQ(rgb(frame.at(9, 9)), 0xFF0000u);
    EXPECT_EQ(rgb(frame.at(33, 12)), 0xFFFFFFu);

    // The mask alone in a copy still masks.
    CWidgetRef masked = control("<rc mask=\"halfmask\"/>");
    CWidgetRef maskedCopy(static_cast<CWidget*>(masked->Clone()));
    maskedCopy->AddChild(CWidgetRef(static_cast<CWidget*>(masked->GetChildren()[0]->Clone())));
    masked = CWidgetRef();
    frame = draw(*maskedCopy);
    EXPECT_EQ(rgb(frame.at(9, 9)), 0u);
    EXPECT_EQ(rgb(frame.at(14, 9)), 0xFFFFFFu);
}

TEST_F(EffectsTest, PrefetchMakesTheShadersDeviceObjectsAndTheMasksTexture) {
    CWidgetRef w = control("<rc render_control_template=\"both\"/>");
    // Both are released first and checked to be gone, so whatever is found afterwards was made by
    // PrefetchResources and not by earlier loading.
    shaders.red->ReleaseDeviceObjects();
    mask->surface->ReleaseTexture();
    auto* d3d = static_cast<mwk::graphics::CD3D9Shader*>(shaders.red.get());
    ASSERT_EQ(d3d->GetPixelShader(), nullptr);
    ASSERT_EQ(mask->surface->PeekTexture(), nullptr);
    // The template attaches only a mask effect, yet the shader it names has to be made ready too.
    EXPECT_TRUE(w->PrefetchResources());
    EXPECT_NE(d3d->GetPixelShader(), nullptr);
    EXPECT_NE(mask->surface->PeekTexture(), nullptr);
}

TEST(RenderControlRegistry, TheTypeMakesARenderControlWidget) {
    // This test has no fixture, so it registers the widget types itself before asking the factory
    // for one by name.
    RegisterWidgetTypes();
    CWidgetRef w(CWidgetFactory::Instance()->Create(CFixedString88("render_control_widget")));
    EXPECT_NE(dynamic_cast<CRenderControlWidget*>(w.Get()), nullptr);
    EXPECT_EQ(w->GetInputMask(), 0u);
}
