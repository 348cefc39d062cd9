// The keys every widget reads from its GUI template element.
#include "engine/gui/widget.h"
#include "engine/graphics/renderpipeline.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

using namespace mwk::gui;
using gfx_test::LogCapture;
using gui_test::Probe;
using gui_test::ProbeLog;
using gui_test::ProbeRef;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::misc::CColor;

using gui_test::Element;

namespace {

}  // namespace

TEST(WidgetLoad, ColourTexts) {
    struct Case {
        const char* value;
        CColor color;  // r, g, b, a
    } cases[] = {
        {"#128 255 0 0", CColor(255, 0, 0, 128)},
        {"#10", CColor(255, 255, 255, 10)},
        {"", CColor(0, 0, 0, 0)},
        {"2130771712", CColor(0, 255, 0, 127)},  // 0x7F00FF00
    };
    for (const Case& c : cases) {
        CWidgetRef w(new CWidget());
        w->Load(Element(std::string("<w color=\"") + c.value + "\"/>"), CSettingsGroupPtr());
        EXPECT_EQ(w->GetColor(), c.color) << c.value;
    }
    CWidgetRef w(new CWidget());
    w->Load(Element("<w/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetColor(), CColor(255, 255, 255, 255));
}

TEST(WidgetLoad, NumbersAndTheirFailures) {
    CWidgetRef w(new CWidget("w", 7));
    w->Load(Element("<w x=\"12.5\" y=\"-3\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetPos(), mwk::misc::CPoint2f(12.5f, -3));
    EXPECT_EQ(w->GetBasePos(), w->GetPos());
    EXPECT_EQ(w->GetLayer(), 7);  // absent: kept

    struct Case {
        const char* attrs;
        float x, y;
        std::int32_t layer;
        std::size_t badLines;
    } cases[] = {
        {"x=\"\" y=\"\" layer=\"\"", 0, 0, 0, 0},
        {"x=\"abc\" y=\"4\" layer=\"3\"", 12.5f, 4, 3, 1},
        {"x=\"1\" y=\"1.5.2\" layer=\"2x\"", 1, -3, 7, 2},
        {"layer=\"-1\"", 12.5f, -3, -1, 0},
        {"layer=\"1.5\"", 12.5f, -3, 7, 1},
        {"layer=\"99999999999\"", 12.5f, -3, 7, 1},
        {"x=\" 5\"", 12.5f, -3, 7, 1},
    };
    for (const Case& c : cases) {
        CWidgetRef v(new CWidget("v", 7));
        v->Load(Element("<w x=\"12.5\" y=\"-3\"/>"), CSettingsGroupPtr());
        LogCapture log;
        EXPECT_NO_THROW(v->Load(Element(std::string("<w ") + c.attrs + "/>"), CSettingsGroupPtr())) << c.attrs;
        EXPECT_EQ(v->GetPos(), mwk::misc::CPoint2f(c.x, c.y)) << c.attrs;
        EXPECT_EQ(v->GetLayer(), c.layer) << c.attrs;
        EXPECT_EQ(log.count("[gui][3]: GUI key '"), c.badLines) << c.attrs;
    }
    LogCapture log;
    CWidgetRef v(new CWidget());
    v->Load(Element("<w layer=\"top\"/>"), CSettingsGroupPtr());
    EXPECT_TRUE(log.contains("GUI key 'layer' has the value 'top', which is not a number"));
}

TEST(WidgetLoad, FlagsOnlyForExactlyTrue) {
    for (const char* value : {"false", "1", "TRUE", ""}) {
        ProbeLog log;
        ProbeRef w = Probe("w", &log);
        w->Load(Element(std::string("<w disabled=\"") + value + "\" hidden=\"" + value + "\"/>"), CSettingsGroupPtr());
        EXPECT_EQ(w->GetFlags(), 0u) << value;
        EXPECT_TRUE(log.events.empty()) << value;
    }
    ProbeLog log;
    ProbeRef w = Probe("w", &log);
    w->Load(Element("<w disabled=\"true\" hidden=\"true\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetFlags(), static_cast<std::uint32_t>(WF_DISABLED | WF_HIDDEN));
    EXPECT_EQ(log.events, (std::vector<std::string>{"w:Disabled(1,flags=0)", "w:Hidden(1,flags=2)"}));
}

TEST(WidgetLoad, NamesFromIdAreCutAndCanBeKept) {
    CWidgetRef w(new CWidget("fixed"));
    w->Load(Element("<w id=\"\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetName().Str(), "fixed");
    w->SetNameFromXml(false);
    w->Load(Element("<w id=\"other\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetName().Str(), "fixed");
    w->SetNameFromXml(true);
    w->Load(Element("<w id=\"other\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetName().Str(), "other");

    const std::string longName(100, 'n');
    LogCapture log;
    w->Load(Element("<w id=\"" + longName + "\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetName().Str(), std::string(87, 'n'));
    EXPECT_EQ(log.count("too long"), 1u);
}

TEST(WidgetLoad, ToolTipTextAddsTheHelperChild) {
    CWidgetRef w(new CWidget("w"));
    w->SetSize(40, 20);
    w->Load(Element("<w tool_tip_text=\"Hello\"/>"), CSettingsGroupPtr());
    ASSERT_EQ(w->GetChildren().size(), 1u);
    const CWidgetRef& helper = w->GetChildren()[0];
    EXPECT_EQ(helper->GetName().Str(), "ToolTipHelperWidget");
    EXPECT_EQ(helper->GetSize().width, 40.0f);
    EXPECT_EQ(helper->GetInputMask(), static_cast<std::uint32_t>(IM_MOUSE_MOVE));
    w->Load(Element("<w tool_tip_text=\"\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetChildren().size(), 1u);
}

TEST(WidgetLoad, AnUnknownRenderEffectRemovesTheCurrentOne) {
    CWidgetRef w(new CWidget("w"));
    mwk::graphics::CRenderPipelineControl* control = new mwk::graphics::CRenderPipelineControl();
    w->SwapRenderEffect(control);
    ASSERT_NE(w->GetRenderEffect(), nullptr);
    LogCapture log;
    w->Load(Element("<w render_effect=\"no_such_effect\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetRenderEffect(), nullptr);
    EXPECT_TRUE(log.contains("no_such_effect"));
}
