// The keys every widget reads from its GUI template element.
#include "engine/gui/widget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/graphics/renderpipeline.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <cmath>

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

// Three forms are read. After '#' come alpha, red, green and blue in decimal, or alpha alone,
// which leaves white. A plain decimal number is a packed colour with alpha in the top byte:
// 0x7F00FF00 splits into alpha 127, red 0, green 255, blue 0.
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
    // An absent key keeps opaque white, whereas the empty value in the table above gives all
    // zeros.
    CWidgetRef w(new CWidget());
    w->Load(Element("<w/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetColor(), CColor(255, 255, 255, 255));
}

TEST(WidgetLoad, NumbersAndTheirFailures) {
    CWidgetRef w(new CWidget("w", 7));
    w->Load(Element("<w x=\"12.5\" y=\"-3\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetPos(), mwk::misc::CPoint2f(12.5f, -3));
    // The loaded position is also stored as the base position.
    EXPECT_EQ(w->GetBasePos(), w->GetPos());
    EXPECT_EQ(w->GetLayer(), 7);  // absent: kept

    struct Case {
        const char* attrs;
        float x, y;
        std::int32_t layer;
        // The number of values that must be refused, each with one log line. An empty value is not
        // among them: it reads as 0 without a word. A leading space, a trailing letter or a
        // fraction for the integer layer refuses the whole value.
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
        // Starts each case from 12.5, -3 and layer 7, so a kept value can be told from one that
        // was read as 0.
        CWidgetRef v(new CWidget("v", 7));
        v->Load(Element("<w x=\"12.5\" y=\"-3\"/>"), CSettingsGroupPtr());
        // Capturing starts after the first load, so just the lines of the load under test are
        // counted.
        LogCapture log;
        // A malformed number must end in a log line and a kept value, not in an exception from the
        // conversion.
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

// The limit itself is still taken: 1000000 passes, 1000000.5 is refused. Each key is judged alone,
// so in the last case the layer is set while the width beside it keeps its 10.
TEST(WidgetLoad, NumbersBeyondAMillionAreRefused) {
    struct Case {
        const char* attrs;
        float x, y, width;
        std::int32_t layer;
        std::size_t outOfRange;
    } cases[] = {
        {"x=\"1000000\" y=\"-1000000\" width=\"1000000\"", 1000000, -1000000, 1000000, 7, 0},
        {"x=\"1e19\" y=\"-1e7\" width=\"3e38\"", 5, 6, 10, 7, 3},
        {"x=\"1000000.5\" layer=\"1000001\"", 5, 6, 10, 7, 2},
        {"layer=\"-1000000\" width=\"-1e19\"", 5, 6, 10, -1000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        CWidgetRef w(new CWidget("w", 7));
        w->Load(Element("<w x=\"5\" y=\"6\" width=\"10\"/>"), CSettingsGroupPtr());
        LogCapture log;
        w->Load(Element(std::string("<w ") + c.attrs + "/>"), CSettingsGroupPtr());
        EXPECT_EQ(w->GetPos(), mwk::misc::CPoint2f(c.x, c.y));
        EXPECT_EQ(w->GetActualSize().width, c.width);
        EXPECT_EQ(w->GetLayer(), c.layer);
        // The first count takes in all complaints about keys and the second just those about the
        // range. Both being equal means that no value was refused for another reason, such as 1e19
        // not being read as a number.
        EXPECT_EQ(log.count("[gui][3]: GUI key '"), c.outOfRange) << log.text();
        EXPECT_EQ(log.count("which is beyond -1000000 to 1000000; kept the previous value"), c.outOfRange) << log.text();
    }
    LogCapture log;
    CWidgetRef w(new CWidget());
    // One number of the four is too large, and the message quotes the whole anchor text.
    w->Load(Element("<w anchor=\"0 0, 1e30 0\"/>"), CSettingsGroupPtr());
    EXPECT_TRUE(log.contains("GUI key 'anchor' has the value '0 0, 1e30 0', which is beyond -1000000 to 1000000"));
}

// Sizes and positions from hostile keys, or from the sums of many children, never reach
// an integer conversion out of range: every widget type takes pointer events afterwards
// (under the sanitizers an out-of-range conversion aborts).
TEST(WidgetLoad, EveryWidgetTypeTakesPointerEventsAfterHugeNumbers) {
    gui_test::TestEnvironment env;
    RegisterWidgetTypes();
    std::string manySpacers;
    // Each spacer is within the limit for a single key, but stacked in a vbox the ten add up to
    // 10000000, so checking the keys alone would not bound the layout.
    for (int i = 0; i < 10; ++i) manySpacers += "<spacer width=\"1000000\" height=\"1000000\"/>";
    const std::string elements[] = {
        "<w width=\"1e19\" height=\"3e38\" x=\"-1e19\" y=\"1e19\"/>",
        "<w><hbox><spacer width=\"3e38\"/><spacer width=\"3e38\"/></hbox></w>",
        "<w x=\"1000000\" y=\"1000000\"><hbox><spacer flex=\"1000000\" width=\"1000000\"/>"
        "<spacer flex=\"1\" width=\"1000000\"/></hbox><vbox>" + manySpacers + "</vbox></w>",
    };
    for (const char* type :
         {"label_widget", "image_widget", "button_widget", "checkbox_widget", "scroll_widget", "list_widget",
          "combobox_widget", "edit_widget", "slider_widget", "tab_widget", "table_widget", "image_box_widget",
          "progress_bar_widget", "clip_widget", "drag_box_widget", "box_widget", "render_control_widget",
          "flash_widget"}) {
        for (const std::string& element : elements) {
            // The cut at 60 characters keeps the ten spacers out of the trace.
            SCOPED_TRACE(std::string(type) + " " + element.substr(0, 60));
            CWidgetRef root(new CWidget("root"));
            // The root gets its size directly and loads nothing, so the large numbers are confined
            // to the widget under test.
            root->SetSize(1024, 768);
            CWidgetRef w(CWidgetFactory::Instance()->Create(CFixedString88(type)));
            ASSERT_TRUE(w);
            w->Load(Element(element), CSettingsGroupPtr());
            root->AddChild(w);
            w->UpdateLayout();
            const CWidgetSize s = w->GetActualSize();
            // The size is bounded after layout as well as on loading. A NaN would fail here too,
            // since comparisons with it are false.
            EXPECT_TRUE(std::fabs(s.width) <= 1e6f && std::fabs(s.height) <= 1e6f) << s.width << " " << s.height;
            // Two points lie inside the root. The third is outside it, with a y close to the top
            // of the 32-bit range, where adding or subtracting an offset could overflow.
            for (const CPoint2i p : {CPoint2i{5, 5}, CPoint2i{1000, 700}, CPoint2i{-3, 2000000000}}) {
                // The events go in through the root, once with each pass value, so that they take
                // the normal way down to the widget.
                for (int pass : {0, 1}) {
                    root->OnMouseMove(p, 0, pass);
                    root->OnMouseDown(p, 0, 0, pass);
                    root->OnMouseUp(p, 0, 0, pass);
                    root->OnMouseWheel(p, 1, 0, pass);
                }
            }
        }
    }
}

TEST(WidgetLoad, FlagsOnlyForExactlyTrue) {
    // Near misses of "true": another case, a number and an empty text all count as not set.
    for (const char* value : {"false", "1", "TRUE", ""}) {
        ProbeLog log;
        ProbeRef w = Probe("w", &log);
        w->Load(Element(std::string("<w disabled=\"") + value + "\" hidden=\"" + value + "\"/>"), CSettingsGroupPtr());
        EXPECT_EQ(w->GetFlags(), 0u) << value;
        // No callback may run either, not even one that reports the flag as off.
        EXPECT_TRUE(log.events.empty()) << value;
    }
    ProbeLog log;
    ProbeRef w = Probe("w", &log);
    w->Load(Element("<w disabled=\"true\" hidden=\"true\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetFlags(), static_cast<std::uint32_t>(WF_DISABLED | WF_HIDDEN));
    // The order is fixed: disabled is applied before hidden, and by the second event the logged
    // flags have gone from 0 to 2.
    EXPECT_EQ(log.events, (std::vector<std::string>{"w:Disabled(1,flags=0)", "w:Hidden(1,flags=2)"}));
}

TEST(WidgetLoad, NamesFromIdAreCutAndCanBeKept) {
    CWidgetRef w(new CWidget("fixed"));
    // An empty id does not wipe the name given in the constructor.
    w->Load(Element("<w id=\"\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetName().Str(), "fixed");
    // Turns off naming from the id key, so a name set in code survives a load; turning it on again
    // affects the next load, not the one already made.
    w->SetNameFromXml(false);
    w->Load(Element("<w id=\"other\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetName().Str(), "fixed");
    w->SetNameFromXml(true);
    w->Load(Element("<w id=\"other\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetName().Str(), "other");

    const std::string longName(100, 'n');
    LogCapture log;
    w->Load(Element("<w id=\"" + longName + "\"/>"), CSettingsGroupPtr());
    // The first 87 of the 100 characters are kept, and the cut is logged once.
    EXPECT_EQ(w->GetName().Str(), std::string(87, 'n'));
    EXPECT_EQ(log.count("too long"), 1u);
}

TEST(WidgetLoad, ToolTipTextAddsTheHelperChild) {
    CWidgetRef w(new CWidget("w"));
    // The size is set before the load because the helper child is checked for the same width.
    w->SetSize(40, 20);
    w->Load(Element("<w tool_tip_text=\"Hello\"/>"), CSettingsGroupPtr());
    ASSERT_EQ(w->GetChildren().size(), 1u);
    const CWidgetRef& helper = w->GetChildren()[0];
    EXPECT_EQ(helper->GetName().Str(), "ToolTipHelperWidget");
    EXPECT_EQ(helper->GetSize().width, 40.0f);
    // The helper takes mouse moves and nothing else, so presses are left to the widget it belongs
    // to.
    EXPECT_EQ(helper->GetInputMask(), static_cast<std::uint32_t>(IM_MOUSE_MOVE));
    // An empty text neither adds a second helper nor removes the first.
    w->Load(Element("<w tool_tip_text=\"\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetChildren().size(), 1u);
}

TEST(WidgetLoad, AnUnknownRenderEffectRemovesTheCurrentOne) {
    CWidgetRef w(new CWidget("w"));
    mwk::graphics::CRenderPipelineControl* control = new mwk::graphics::CRenderPipelineControl();
    // The control is handed over as a raw pointer, and the test does not delete it.
    w->SwapRenderEffect(control);
    ASSERT_NE(w->GetRenderEffect(), nullptr);
    LogCapture log;
    w->Load(Element("<w render_effect=\"no_such_effect\"/>"), CSettingsGroupPtr());
    // Unlike a bad number, which keeps the previous value, an unknown effect name leaves the
    // widget with no effect at all.
    EXPECT_EQ(w->GetRenderEffect(), nullptr);
    EXPECT_TRUE(log.contains("no_such_effect"));
}
