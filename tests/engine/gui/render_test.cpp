// Drawing a widget tree on the CPU device: placement, colour, clipping, effects around
// Render, child order, the debug outline and trees deeper than the renderer's stacks.
#include "engine/core/gamedescription.h"
#include "engine/graphics/renderpipeline.h"
#include "engine/gui/widget.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace mwk::gui;
using gfx_test::LogCapture;
using gui_test::Probe;
using gui_test::ProbeLog;
using gui_test::ProbeRef;
using mwk::misc::CColor;
using mwk::misc::CPoint2f;

namespace {

// Fills its rectangle with white.
class FillWidget : public CWidget {
public:
    using CWidget::CWidget;
    // The quad starts at the local origin (0, 0). The widget's place comes from the transform the
    // renderer holds at that moment, so a white pixel in the frame shows where RenderWidget put
    // the widget.
    void Render(mwk::graphics::CRenderer& r) override {
        const float w = m_Size.width, h = m_Size.height;
        r.FillQuad(CPoint2f(0, 0), CPoint2f(w, 0), CPoint2f(w, h), CPoint2f(0, h), CColor(255, 255, 255, 255));
        CWidget::Render(r);
    }
};

// Writes into a vector that belongs to the test. The pointer carries no ownership, so the vector
// has to outlive the widget holding the effect; the tests below declare the vector before the
// widget for that reason.
class LoggingEffect : public CEffect {
public:
    LoggingEffect(std::vector<std::string>* log, std::string name) : m_Log(log), m_Name(std::move(name)) {}
    void OnBeginRender(CBaseWidget*, mwk::graphics::CRenderer&) override { m_Log->push_back("begin " + m_Name); }
    void OnEndRender(CBaseWidget*, mwk::graphics::CRenderer&) override { m_Log->push_back("end " + m_Name); }

private:
    std::vector<std::string>* m_Log;
    std::string m_Name;
};

class LoggingControl : public mwk::graphics::CRenderPipelineControl {
public:
    explicit LoggingControl(std::vector<std::string>* log) : m_Log(log) {}
    void OnBeginRender(mwk::graphics::CRenderer&) override { m_Log->push_back("begin control"); }
    void OnEndRender(mwk::graphics::CRenderer&) override { m_Log->push_back("end control"); }
    // The clone is a separate object but shares the log. Its lines read the same as the
    // original's, so the copy test tells the two controls apart by pointer.
    CRenderPipelineControl* Clone() const override { return new LoggingControl(m_Log); }

private:
    std::vector<std::string>* m_Log;
};

// Alpha is masked off, so 0x00FFFFFF counts as white just as 0xFFFFFFFF does.
bool White(std::uint32_t argb) { return (argb & 0xFFFFFF) == 0xFFFFFF; }

class WidgetRenderTest : public gui_test::GuiRenderTest {};

}  // namespace

// Draws one tree twice: first with the place cut to whole pixels, then with the fraction kept and
// a scale set. The scale leaves w's own place alone (10.7, not 21.4) and acts on what lies inside
// w.
TEST_F(WidgetRenderTest, PositionIsTruncatedUnlessSubpixelAndTheTransformComesFirst) {
    ProbeLog log;
    ProbeRef w = Probe("w", &log);
    w->SetPosXY(10.7f, 20.2f);
    ProbeRef child = Probe("child", &log);
    child->SetPosXY(5, 5);
    w->AddChild(CWidgetRef(child));
    w->RenderWidget(*renderer);
    // An ASSERT, because the lines below index into the log: the parent is entry 0 and the child
    // entry 1.
    ASSERT_EQ(log.draws.size(), 2u);
    EXPECT_EQ(log.draws[0].x, 10.0f);
    EXPECT_EQ(log.draws[0].y, 20.0f);

    // Without this, entries 0 and 1 would still be the draws of the first pass.
    log.clear();
    w->AddFlags(WF_SUBPIXEL);
    w->SetTransform(mwk::misc::CMatrix3x3::MakeScale(2, 3));
    w->RenderWidget(*renderer);
    EXPECT_FLOAT_EQ(log.draws[0].x, 10.7f);
    EXPECT_FLOAT_EQ(log.draws[0].y, 20.2f);
    // The child's position goes through the parent's transform.
    EXPECT_FLOAT_EQ(log.draws[1].x, 10.7f + 10);
    // The child sits at (5, 5), so the scale adds 5 x 2 = 10 across and 5 x 3 = 15 down. Unequal
    // factors make swapped axes show up.
    EXPECT_FLOAT_EQ(log.draws[1].y, 20.2f + 15);
    // The renderer's state is back where it was.
    EXPECT_EQ(renderer->GetTransform().m[6], 0.0f);
}

TEST_F(WidgetRenderTest, PixelsLandOnTheTruncatedPositionAndClipToTheWidget) {
    beginFrame();
    mwk::misc::CRefHandle<FillWidget> box(new FillWidget("box"));
    box->SetPosXY(10.7f, 20.2f);
    box->SetSize(4, 4);
    box->RenderWidget(*renderer);
    mwk::misc::CRefHandle<FillWidget> clip(new FillWidget("clip"));
    clip->SetPosXY(30, 0);
    clip->SetSize(10, 10);
    clip->AddFlags(WF_CLIP);
    mwk::misc::CRefHandle<FillWidget> big(new FillWidget("big"));
    // Starting at the clip widget's origin (30, 0), this child would reach pixel (59, 29) if
    // nothing cut it off.
    big->SetSize(30, 30);
    clip->AddChild(CWidgetRef(big));
    clip->RenderWidget(*renderer);
    compat::d3d9::testing::Image frame = endFrame();
    // The 4 x 4 box covers x 10 to 13 and y 20 to 23. Two opposite corners must be white, and the
    // pixels just past the right and left edges must not.
    EXPECT_TRUE(White(frame.at(10, 20)));
    EXPECT_TRUE(White(frame.at(13, 23)));
    EXPECT_FALSE(White(frame.at(14, 20)));
    EXPECT_FALSE(White(frame.at(9, 20)));
    EXPECT_TRUE(White(frame.at(39, 9)));
    // Both points lie inside the big child but outside the 10 x 10 parent, one to the right and
    // one below, so each tests the clipping on one axis.
    EXPECT_FALSE(White(frame.at(45, 5)));
    EXPECT_FALSE(White(frame.at(35, 15)));
}

TEST_F(WidgetRenderTest, ColourIsTheTruncatedProductClamped) {
    ProbeLog log;
    ProbeRef outer = Probe("outer", &log);
    ProbeRef inner = Probe("inner", &log);
    outer->AddChild(CWidgetRef(inner));
    outer->SetColor(CColor(100, 100, 100, 100));
    // The alpha of 300 has to enter the product as it is. If it were clamped to 255 first, the
    // inner alpha would come out as 100 instead of 117.
    inner->SetColor(CColor(200, 50, 255, 300));
    outer->RenderWidget(*renderer);
    ASSERT_EQ(log.draws.size(), 2u);
    EXPECT_EQ(log.draws[0].color, CColor(100, 100, 100, 100));
    // The other channels are cut too, not rounded: 100 x 200 / 255 = 78.4 gives 78, and 100 x 50 /
    // 255 = 19.6 gives 19.
    EXPECT_EQ(log.draws[1].color, CColor(78, 19, 100, 117));  // 100 x 300 / 255 = 117.6
    log.clear();
    outer->SetColor(CColor(255, 255, 255, 255));
    outer->RenderWidget(*renderer);
    EXPECT_EQ(log.draws[1].color, CColor(200, 50, 255, 255));  // 300 clamped
    EXPECT_EQ(renderer->GetColor(), CColor(255, 255, 255, 255));
}

TEST_F(WidgetRenderTest, EffectsBeginInOrderAndEndInReverseInsideTheRenderEffect) {
    std::vector<std::string> log;
    ProbeLog probes;
    ProbeRef w = Probe("w", &probes);
    // The probe's hook puts the widget's own Render into the same log as the effects, so a single
    // comparison checks the whole order.
    w->action = [&](const std::string& line) {
        if (line == "w:Render") log.push_back("render");
    };
    w->AddEffect(CEffectRef(new LoggingEffect(&log, "first")));
    w->AddEffect(CEffectRef(new LoggingEffect(&log, "second")));
    mwk::graphics::CRenderPipelineControl* control = new LoggingControl(&log);
    w->SwapRenderEffect(control);
    // The pointer is swapped in place: the widget takes the new control and hands back the one it
    // had before, which here is none.
    EXPECT_EQ(control, nullptr);
    w->RenderWidget(*renderer);
    EXPECT_EQ(log, (std::vector<std::string>{"begin control", "begin first", "begin second", "render", "end second",
                                             "end first", "end control"}));
    EXPECT_FALSE(w->GetRenderEffect()->IsBusy());

    // A copy draws through its own control.
    CWidgetRef copy(static_cast<CWidget*>(w->Clone()));
    ASSERT_NE(copy->GetRenderEffect(), nullptr);
    EXPECT_NE(copy->GetRenderEffect(), w->GetRenderEffect());
}

// An exception from Render must reach the caller, yet colour, transform and effects have to be
// unwound on the way out, because the renderer is used again afterwards.
TEST_F(WidgetRenderTest, StateIsRestoredWhenRenderThrows) {
    ProbeLog log;
    std::vector<std::string> effects;
    ProbeRef w = Probe("w", &log);
    w->SetPosXY(5, 5);
    w->SetColor(CColor(1, 2, 3, 4));
    w->throwInRender = true;
    w->AddEffect(CEffectRef(new LoggingEffect(&effects, "e")));
    EXPECT_THROW(w->RenderWidget(*renderer), std::runtime_error);
    EXPECT_EQ(renderer->GetColor(), CColor(255, 255, 255, 255));
    EXPECT_EQ(renderer->GetTransform().m[6], 0.0f);
    EXPECT_EQ(effects, (std::vector<std::string>{"begin e", "end e"}));
    // Still balanced: 31 pushes fit on top of the bottom entry.
    LogCapture capture;
    // The stack holds 32 entries. A single push left behind by the throwing widget would make the
    // last of these 31 fail.
    for (int i = 0; i < 31; ++i) EXPECT_TRUE(renderer->PushState()) << i;
    for (int i = 0; i < 31; ++i) renderer->PopState();
    EXPECT_EQ(capture.count("refused"), 0u);
}

TEST_F(WidgetRenderTest, ChildrenDrawLastToFirstAndHiddenOnesAreSkipped) {
    ProbeLog log;
    ProbeRef root = Probe("root", &log);
    ProbeRef a = Probe("a", &log, 3), b = Probe("b", &log, 2), c = Probe("c", &log, 1);
    ProbeRef under = Probe("under", &log);
    root->AddChild(CWidgetRef(b));
    root->AddChild(CWidgetRef(a));
    root->AddChild(CWidgetRef(c));
    b->AddChild(CWidgetRef(under));
    // Hiding b also drops its child: "under" has no hidden flag of its own, but it is missing from
    // the draw order.
    b->AddFlags(WF_HIDDEN);
    root->RenderWidget(*renderer);
    EXPECT_EQ(log.drawOrder(), (std::vector<std::string>{"root", "c", "a"}));
}

TEST_F(WidgetRenderTest, TheDebugOutlineOnlyForExactlyTrue) {
    using mwk::core::CSettingsGroup;
    CWidgetRef w(new CWidget("w"));
    w->SetSize(20, 10);
    // Returns the number of device draw calls for one frame under the given setting; a null value
    // leaves the key unset. The plain widget draws nothing itself, so a count above zero comes
    // from the outline.
    auto drawsWith = [&](const char* value) {
        mwk::core::CSettingsGroupPtr settings = CSettingsGroup::Create(CSettingsGroup::Key("settings"));
        if (value) settings->SetValue("debug_render", value);
        CBaseWidget::ResetDebugRenderSetting(settings);
        beginFrame();
        record();
        w->RenderWidget(*renderer);
        // Flushed before counting, so that queued geometry has reached the device when the calls
        // are read.
        renderer->Flush();
        const std::size_t n = drawCalls();
        endFrame();
        return n;
    };
    // The comparison is exact: neither other letter case nor a number switches the outline on.
    EXPECT_EQ(drawsWith("TRUE"), 0u);
    EXPECT_EQ(drawsWith("1"), 0u);
    EXPECT_EQ(drawsWith(nullptr), 0u);
    EXPECT_GT(drawsWith("true"), 0u);

    // The outline in the widget's own colour around (0, 0)-(20, 10) at (5, 5).
    w->SetPosXY(5, 5);
    // The setting from the last drawsWith call is still "true" here, because it belongs to the
    // class and not to the widget.
    w->SetColor(CColor(0, 255, 0, 255));
    beginFrame();
    w->RenderWidget(*renderer);
    compat::d3d9::testing::Image frame = endFrame();
    // (15, 5) is on the top edge and (15, 10) in the middle, which stays black because the outline
    // is not filled.
    EXPECT_EQ(frame.at(15, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(frame.at(15, 10) & 0xFFFFFF, 0u);
    // The setting is shared by the whole class, so it is reset to keep the outline out of later
    // tests.
    CBaseWidget::ResetDebugRenderSetting();
}

TEST_F(WidgetRenderTest, ATreeDeeperThanTheStacksSkipsTheRestWithOneLogLine) {
    ProbeLog log;
    ProbeRef root = Probe("d0", &log);
    CWidget* at = root.Get();
    for (int i = 1; i < 40; ++i) {
        ProbeRef next = Probe("d" + std::to_string(i), &log);
        at->AddChild(CWidgetRef(next));
        // A raw pointer is enough: the parent keeps a reference to the child after "next" goes out
        // of scope.
        at = next.Get();
    }
    LogCapture capture;
    root->RenderWidget(*renderer);
    EXPECT_EQ(log.draws.size(), 31u);  // the bottom entry and 31 pushes
    // The widget whose push is refused is skipped together with its subtree. The levels below it
    // never try to push, so 40 levels give one log line and not nine.
    EXPECT_EQ(capture.count("refused"), 1u);
    EXPECT_EQ(capture.count("push beyond 32 entries refused"), 1u);
    for (int i = 0; i < 31; ++i) EXPECT_TRUE(renderer->PushState()) << i;
    for (int i = 0; i < 31; ++i) renderer->PopState();
}
