// The label widget with the fixed-metric test font (advance 10, lines 20): alignment
// words, automatic scaling, growth, string references, drawing flags and tint.
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/strings.h"
#include "gui_test_kit.h"
#include "test_font.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mwk::gui;
using gfx_test::LogCapture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::misc::CColor;

using gui_test::Group;

namespace {

// Labels find the font "fixed" and the templates below.
class LabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lookup is shared by all labels and captures this fixture, so it must be taken away
        // before the fixture is destroyed.
        CLabelWidget::SetFontLookup([this](const CFixedString88& id) -> mwk::graphics::CFont* {
            return id.Str() == "fixed" ? font.get() : nullptr;
        });
        // "t" is the plain template used by load. "full" carries a scaling mode, to show that a
        // template's mode is not taken over.
        templates = Group(
            "<GUITemplates><label_template id=\"t\" font=\"fixed\"/>"
            "<label_template id=\"full\" font=\"fixed\" auto_scale=\"full\"/>"
            "<label_template id=\"under\" font=\"fixed\" label_underline=\"true\"/></GUITemplates>");
    }
    // Ends the shared lookup while the fixture it points to still exists.
    void TearDown() override { CLabelWidget::SetFontLookup(nullptr); }
    // Builds a label the way a layout does: the given attributes are put into an element based on
    // template "t". Without width and height in them, the label has no box of its own.
    mwk::misc::CRefHandle<CLabelWidget> load(const std::string& attrs) {
        mwk::misc::CRefHandle<CLabelWidget> l(new CLabelWidget());
        l->Load(Group("<label_widget label_template=\"t\" " + attrs + "/>"), templates);
        return l;
    }
    gfx_test::FixedMetricFont font;
    CSettingsGroupPtr templates;
};

}  // namespace

TEST_F(LabelTest, JustificationWords) {
    struct Case {
        const char* value;
        // The horizontal bits are 0x20, 0x40 and 0x80 for left, centre and right; the vertical
        // ones are 0x100, 0x200 and 0x400 for top, middle and bottom. "center" sets both axes, the
        // other words only their own, and a capital letter matches nothing.
        std::uint32_t flags;
    } cases[] = {{"center", 0x40 | 0x200}, {"left", 0x20},         {"right top", 0x80 | 0x100},
                 {"left bottom", 0x20 | 0x400}, {"", 0},          {"Left", 0}};
    for (const Case& c : cases) {
        auto l = load(std::string("justification=\"") + c.value + "\"");
        EXPECT_EQ(l->GetAlignment(), c.flags) << c.value;
    }
    auto l = load("");
    // The arguments are horizontal and vertical, each -1, 0 or 1: right and middle here.
    l->SetJustification(1, 0);
    EXPECT_EQ(l->GetAlignment(), 0x80u | 0x200u);
    // 5 is no valid position, so no horizontal bit is set, while the vertical -1 still gives the
    // top.
    l->SetJustification(5, -1);
    EXPECT_EQ(l->GetAlignment(), 0x100u);
}

TEST_F(LabelTest, AutomaticScalingNumbers) {
    const std::string ten(10, 'a'), forty(40, 'a');
    struct Case {
        std::string text;
        const char* size;
        const char* mode;
        // With a = box width / text width and b = box height / text height, ten letters measure
        // 100 x 20, so a 300 x 40 box gives 3 and 2. "minor" may only shrink and stops at 1;
        // "major" may only grow and does not go below 1.
        float scale;
    } cases[] = {
        {ten, "width=\"300\" height=\"40\"", "full", 3.0f},      // a = 3, b = 2: both fit, the larger
        {ten, "width=\"300\" height=\"40\"", "minor", 1.0f},
        {ten, "width=\"300\" height=\"40\"", "major", 3.0f},
        {forty, "width=\"200\" height=\"40\"", "full", 0.5f},    // a = 0.5, b = 2: the smaller
        {forty, "width=\"200\" height=\"40\"", "major", 1.0f},
        {forty, "width=\"200\" height=\"40\"", "minor", 0.5f},
        {ten, "width=\"300\" height=\"40\"", "sideways", 1.0f},  // not a mode: none
    };
    for (const Case& c : cases) {
        auto l = load("text=\"" + c.text + "\" " + c.size + " auto_scale=\"" + c.mode + "\"");
        EXPECT_FLOAT_EQ(l->GetScale(), c.scale) << c.text.size() << " " << c.mode;
        // Elements 0 and 4 are the x and y factors on the diagonal; both must carry the scale.
        EXPECT_FLOAT_EQ(l->GetTransform().m[0], c.scale) << c.mode;
        EXPECT_FLOAT_EQ(l->GetTransform().m[4], c.scale) << c.mode;
    }
    // The template's mode does not count: the element's absence means none.
    mwk::misc::CRefHandle<CLabelWidget> l(new CLabelWidget());
    l->Load(Group("<l label_template=\"full\" text=\"" + ten + "\" width=\"300\" height=\"40\"/>"), templates);
    // Had the template's mode counted, this label would have been scaled to 3, like the first case
    // above.
    EXPECT_EQ(l->GetAutoScale(), CLabelWidget::SCALE_NONE);
    EXPECT_FLOAT_EQ(l->GetScale(), 1.0f);
}

TEST_F(LabelTest, SetScaleClampsAndRescalesTheTransform) {
    CLabelWidget l(font.get(), L"x");
    // The scale is held between 0.1 and 100.
    l.SetScale(0.05f);
    EXPECT_FLOAT_EQ(l.GetScale(), 0.1f);
    l.SetScale(250);
    EXPECT_FLOAT_EQ(l.GetScale(), 100.0f);
    l.SetScale(2);
    mwk::misc::CMatrix3x3 t = mwk::misc::CMatrix3x3::Rotation(0.5f);
    t.MultiplyBy(mwk::misc::CMatrix3x3::Translation(7, 9));
    // Replaces the transform while the scale stays 2, so the next SetScale takes this matrix as
    // one that already contains the factor 2.
    l.SetTransform(t);
    l.SetScale(4);
    mwk::misc::CMatrix3x3 expected = t;
    // Undoes the old scale of 2 before the new one is applied; otherwise the factors would pile up
    // to 8. The order of the multiplications matters because the matrix also turns and moves.
    expected.MultiplyBy(mwk::misc::CMatrix3x3::MakeScale(0.5f, 0.5f));
    expected.MultiplyBy(mwk::misc::CMatrix3x3::MakeScale(4, 4));
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(l.GetTransform().m[i], expected.m[i]) << i;
}

TEST_F(LabelTest, WithoutScalingTheLabelOnlyGrows) {
    CLabelWidget l(font.get(), L"abc");
    // Three letters of advance 10 and one line of 20.
    EXPECT_EQ(l.GetSize(), (CWidgetSize{30, 20}));
    l.SetText(L"abcdef");
    EXPECT_EQ(l.GetSize(), (CWidgetSize{60, 20}));
    l.SetText(L"a");
    // The shorter text does not shrink the label, since a size once reached is kept.
    EXPECT_EQ(l.GetSize(), (CWidgetSize{60, 20}));
    l.SetText(L"a\nb\nc");
    EXPECT_EQ(l.GetSize(), (CWidgetSize{60, 60}));
    CWidgetSize content;
    l.GetContentSize(content);
    // The content size, unlike the label's size, follows the current text: one letter wide and
    // three lines high.
    EXPECT_EQ(content, (CWidgetSize{10, 60}));
}

// The box a label was given stays known when it grows to a longer text: from its layout, from
// its owner's SetSize; a label given none takes its text's size.
TEST_F(LabelTest, TheGivenBoxOutlivesTheGrowth) {
    auto l = load("text=\"abcdef\" width=\"40\" height=\"20\"");
    // Six letters need 60, so the width grows past the 40 given; the given size still says 40.
    EXPECT_EQ(l->GetSize(), (CWidgetSize{60, 20}));
    EXPECT_EQ(l->GetGivenSize(), (CWidgetSize{40, 20}));
    // A size set from outside becomes the new given box. The twelve letters then widen the label
    // to 120, while the height of 30 is enough and stays.
    l->SetSize(100, 30);
    l->SetText(L"abcdefghijkl");
    EXPECT_EQ(l->GetSize(), (CWidgetSize{120, 30}));
    EXPECT_EQ(l->GetGivenSize(), (CWidgetSize{100, 30}));
    CLabelWidget bare(font.get(), L"abc");
    EXPECT_EQ(bare.GetGivenSize(), (CWidgetSize{0, 0}));
}

TEST_F(LabelTest, AnEmptyInnerAreaTurnsScalingOffForGood) {
    // No width or height is given, so there is no area to scale into and the mode falls back to
    // none.
    auto l = load("text=\"abc\" auto_scale=\"full\"");
    EXPECT_EQ(l->GetAutoScale(), CLabelWidget::SCALE_NONE);
    EXPECT_EQ(l->GetSize(), (CWidgetSize{30, 20}));
    // A usable box comes too late: 300 x 200 for a text of 30 x 20 would otherwise give a scale of
    // 10.
    l->SetSize(300, 200);
    l->SetText(L"abc");
    EXPECT_FLOAT_EQ(l->GetScale(), 1.0f);
}

TEST_F(LabelTest, MultiLineRuleAndAdaptiveLabels) {
    // Nine characters need 90, more than the 50 available, and the space is the place to break.
    auto wrapped = load("text=\"aaaa bbbb\" multi_string_flag=\"true\" width=\"50\" height=\"100\"");
    EXPECT_TRUE(wrapped->IsMultiLineLayout());
    // Wrapped in the 50-wide rectangle: two lines; the width is the rectangle's.
    EXPECT_EQ(wrapped->MeasureText(1.0f), (CWidgetSize{50, 40}));

    auto adaptive = load("text=\"aaaabbbb\" multi_string_flag=\"true\" adaptive_multi_string_flag=\"true\" "
                         "width=\"50\" height=\"100\"");
    // The text has no space to break at, and with the adaptive flag it is laid out on one line: 8
    // * 10 = 80 wide.
    EXPECT_FALSE(adaptive->IsMultiLineLayout());
    EXPECT_EQ(adaptive->MeasureText(1.0f), (CWidgetSize{80, 20}));

    auto empty = load("multi_string_flag=\"true\" width=\"50\" height=\"100\"");
    empty->SetSize(50, 100);
    // The width is the rectangle's in unscaled units, 50 / 2 = 25; with no text there are no lines
    // and the height is 0.
    EXPECT_EQ(empty->MeasureText(2.0f), (CWidgetSize{25, 0}));
}

TEST_F(LabelTest, AdvancedSearchFindsAFittingScaleBelowThePlainOne) {
    const std::string text = "aaaa aaaa aaaa aaaa";
    // The text is 190 wide and fits on one line at scale 1, which is all that the plain mode looks
    // at. Enlarged, it has to wrap, and that is what the advanced search takes into account.
    auto plain = load("text=\"" + text + "\" multi_string_flag=\"true\" width=\"200\" height=\"200\" auto_scale=\"full\"");
    auto advanced =
        load("text=\"" + text + "\" multi_string_flag=\"true\" width=\"200\" height=\"200\" auto_scale=\"advanced-full\"");
    EXPECT_TRUE(advanced->IsAdvanced());
    // One line of the 200-wide rectangle: a = 1, b = 10, so the plain scale is 10.
    EXPECT_FLOAT_EQ(plain->GetScale(), 10.0f);
    const float s = advanced->GetScale();
    EXPECT_GT(s, 1.0f);
    EXPECT_LT(s, 10.0f);
    // On the search's grid from 1 in steps of 0.09, and the text fits at that scale.
    const float k = (s - 1.0f) / 0.09f;
    EXPECT_NEAR(k, std::round(k), 1e-3);
    const CWidgetSize m = advanced->MeasureText(s);
    // MeasureText returns unscaled units, so both sides are multiplied by the scale. The areas are
    // compared, not the single sides.
    EXPECT_LE(m.width * s * m.height * s, 200.0f * 200.0f);
}

TEST_F(LabelTest, StringReferencesAndTheReferenceScale) {
    // Knows only the string 12, the one number the texts below refer to.
    struct Source : mwk::res::IExtStringsSource {
        const wchar_t* GetString(int id) override { return id == 12 ? L"twelve" : nullptr; }
    };
    // The factory must exist and have its source before a label with a reference is made; it is
    // destroyed again once those texts are checked.
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::CreateInstance();
    strings->SetExtStringsSource(std::make_shared<Source>());
    // "$12" is replaced by the string with that number, while "$$" stands for one dollar sign, so
    // the 5 after it is plain text.
    CLabelWidget l(font.get(), L"a $12 costs $$5");
    EXPECT_EQ(l.GetText(), L"a twelve costs $5");
    auto loaded = load("text=\"$12$$\"");
    EXPECT_EQ(loaded->GetText(), L"twelve$");
    mwk::res::CStringsFactory::DestroyInstance();

    LogCapture log;
    // An empty value is refused with one log line, and the reference scale stays 1.
    auto refused = load("text=\"abc\" width=\"300\" height=\"40\" auto_scale=\"full\" label_font_reference_scale=\"\"");
    EXPECT_FLOAT_EQ(refused->GetReferenceScale(), 1.0f);
    EXPECT_FLOAT_EQ(refused->GetScale(), 10.0f);  // 300 / 30 with the kept reference scale
    EXPECT_EQ(log.count("label_font_reference_scale"), 1u);
    auto half = load("text=\"abc\" width=\"300\" height=\"40\" auto_scale=\"minor\" label_font_reference_scale=\"0.5\"");
    // The ratios are 10 and 2, so "minor" would stop at 1; with the reference scale it stops at
    // 0.5.
    EXPECT_FLOAT_EQ(half->GetScale(), 0.5f);
}

TEST_F(LabelTest, FixedScaleAndTheRegistry) {
    auto l = load("text=\"abc\" label_font_scale=\"2\" auto_scale=\"full\"");
    // A fixed scale sets the mode to none, but "auto_scale" is read after it.
    EXPECT_EQ(l->GetAutoScale(), CLabelWidget::SCALE_NONE);  // the inner area was empty
    // Turning the mode off does not reset the scale, so the fixed value remains.
    EXPECT_FLOAT_EQ(l->GetScale(), 2.0f);

    RegisterWidgetTypes();
    CWidgetRef made(CWidgetFactory::Instance()->Create(CFixedString88("label_widget")));
    EXPECT_NE(dynamic_cast<CLabelWidget*>(made.Get()), nullptr);

    std::list<CFixedString88> ids;
    // The dependency list names the font by its id, so the test font needs one before the label is
    // asked.
    font.get()->m_Id = CFixedString88("fixed");
    EXPECT_EQ(l->GetAssetDependencies(ids, CFixedString88()), mwk::res::kResultOk);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front().Str(), "fixed");
}

class LabelDrawTest : public gui_test::GuiRenderTest {
protected:
    // The base comes first, because the picture is made for use with its renderer. White glyphs
    // let the label's tint appear unchanged.
    void SetUp() override {
        GuiRenderTest::SetUp();
        white = std::make_unique<gui_test::TestPicture>(4, 4, 0xFFFFFFFFu);
        font.get()->m_Texture = white->texture.get();
    }
    void TearDown() override {
        // The font borrows the texture, so it is detached before the picture is destroyed, and
        // both steps come before the base's tear-down.
        font.get()->m_Texture = nullptr;
        white.reset();
        GuiRenderTest::TearDown();
    }
    gfx_test::FixedMetricFont font;
    std::unique_ptr<gui_test::TestPicture> white;
};

TEST_F(LabelDrawTest, FlagsAndTintReachThePixels) {
    // Glyphs are solid 8 x 14 blocks, 2 below the line top.
    CLabelWidget l(font.get(), L"ab cd");
    l.SetMultiLine(true);
    l.SetColor(CColor(255, 0, 0, 255));
    // Thirty pixels hold "ab" but not all five characters, so "cd" moves to a second line; 45 is
    // enough for both lines.
    l.SetSize(30, 45);
    // Left and top, so that the glyphs start at the label's corner and the sampled points follow
    // from the metrics alone.
    l.SetJustification(-1, -1);
    beginFrame();
    l.RenderWidget(*renderer);
    compat::d3d9::testing::Image frame = endFrame();
    EXPECT_EQ(frame.at(3, 8) & 0xFFFFFF, 0xFF0000u);   // 'a', tinted red
    EXPECT_EQ(frame.at(13, 8) & 0xFFFFFF, 0xFF0000u);  // 'b'
    // The second line starts at 20 and its glyphs at 22, so row 28 lies inside the 'c'.
    EXPECT_EQ(frame.at(3, 28) & 0xFFFFFF, 0xFF0000u);  // 'c' on the second line
    EXPECT_EQ(frame.at(9, 8) & 0xFFFFFF, 0u);          // between glyphs

    // Without the multi-line flag the text stays on one line.
    l.SetMultiLine(false);
    beginFrame();
    l.RenderWidget(*renderer);
    frame = endFrame();
    EXPECT_EQ(frame.at(3, 28) & 0xFFFFFF, 0u);
}

TEST_F(LabelDrawTest, UnderlineAndFrameAddDrawing) {
    // Draws one label and returns the number of draw calls. The underline comes from the template
    // and the frame from a setter, so each can be tried alone.
    auto draws = [&](bool underline, bool frame) {
        CSettingsGroupPtr templates = Group(
            "<GUITemplates><label_template id=\"u\" font=\"fixed\" label_underline=\"true\"/>"
            "<label_template id=\"p\" font=\"fixed\"/></GUITemplates>");
        CLabelWidget::SetFontLookup([this](const CFixedString88&) { return font.get(); });
        mwk::misc::CRefHandle<CLabelWidget> l(new CLabelWidget());
        l->Load(Group(std::string("<l text=\"abc\" label_template=\"") + (underline ? "u" : "p") + "\"/>"), templates);
        // The lookup is needed only while loading; the label draws with the font it found then.
        CLabelWidget::SetFontLookup(nullptr);
        EXPECT_EQ(l->IsUnderlined(), underline);
        l->SetFrameVisible(frame);
        beginFrame();
        record();
        l->RenderWidget(*renderer);
        // Sends out the drawing still held by the renderer, so that it is included in the count
        // below.
        renderer->Flush();
        const std::size_t n = drawCalls();
        endFrame();
        return n;
    };
    // The plain label is the measure: the underline and the frame must each add at least one draw
    // call to it.
    const std::size_t plain = draws(false, false);
    EXPECT_GT(plain, 0u);
    EXPECT_GT(draws(true, false), plain);
    EXPECT_GT(draws(false, true), plain);
}
