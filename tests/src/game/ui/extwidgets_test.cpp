// The game's image and label widgets, the counting label and the scene's image object:
// their keys, the transforms they draw under (read off probe children on the CPU device),
// the image's clip on read-back, the label's shadow pass on the draw log, and the counter's
// steps.
#include "src/game/ui/dynamiccounterwidget.h"
#include "src/game/ui/imageextobject.h"
#include "src/game/ui/imageextwidget.h"
#include "src/game/ui/labelextwidget.h"

#include "res_test_env.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using gui_test::Element;
using gui_test::TestPicture;
using mwk::misc::CColor;
using mwk::misc::CMatrix3x3;
using mwk::misc::CPoint2f;

namespace {

// Records the renderer's transform each time it is drawn.
class TransformProbe : public mwk::gui::CWidget {
public:
    // The pointer is borrowed, so the vector has to be alive whenever the probe is drawn. The
    // tests keep both in one scope and draw only there.
    explicit TransformProbe(std::vector<CMatrix3x3>* seen) : m_Seen(seen) {}
    // Copies the transform in force at the moment of drawing, that is, with whatever the parent
    // widget has already applied for its children. A parent that draws its children in two passes
    // leaves two entries, in drawing order.
    void Render(mwk::graphics::CRenderer& renderer) override { m_Seen->push_back(renderer.GetTransform()); }

private:
    std::vector<CMatrix3x3>* m_Seen;
};

// Maps a point of the widget through the matrix and compares the result per axis. The tolerance of
// 1e-3 absorbs the float error of rotations and divisions, and the case name and source point go
// into the message because the callers loop over tables.
void ExpectDrawnAt(const CMatrix3x3& m, CPoint2f from, CPoint2f to, const std::string& what) {
    const CPoint2f got = m.Transform(from);
    EXPECT_NEAR(got.X, to.X, 1e-3) << what << " x of (" << from.X << ", " << from.Y << ")";
    EXPECT_NEAR(got.Y, to.Y, 1e-3) << what << " y of (" << from.X << ", " << from.Y << ")";
}

using ImageRef = mwk::misc::CRefHandle<game::CImageExtWidget>;

// Fixture for the image widget: two generated pictures are registered under names, so that an
// image key in an element's text finds them. The pictures are members and outlive the services,
// which get plain pointers to their textures.
class ImageExtTest : public gui_test::GuiRenderTest {
protected:
    // The base fixture is set up first and torn down last, so the picture services exist only
    // between the two.
    void SetUp() override {
        GuiRenderTest::SetUp();
        services = std::make_unique<gui_test::PictureServices>();
        services->add("wide", wide.texture.get());
        services->add("halves", halves.texture.get());
    }
    // The reverse order of SetUp: the services go while the base fixture still stands.
    void TearDown() override {
        services.reset();
        GuiRenderTest::TearDown();
    }
    // Wraps the given attributes in an element and loads a fresh widget from it, without a
    // settings group. The returned handle keeps the widget alive for the caller.
    ImageRef load(const std::string& keys) {
        ImageRef w(new game::CImageExtWidget());
        w->Load(Element("<image_ext_widget " + keys + "/>"), mwk::core::CSettingsGroupPtr());
        return w;
    }

    TestPicture wide{200, 20, 0xFFFF0000u};
    // 8 x 4: the left half red, the right half green.
    TestPicture halves{8, 4, [] {
                           // Pixels run row by row, so i % 8 is the column: index 11 is column 3
                           // and red, index 12 is column 4 and green. The values are alpha, red,
                           // green, blue from the top byte down.
                           std::vector<std::uint32_t> px(32);
                           for (int i = 0; i < 32; ++i) px[i] = (i % 8) < 4 ? 0xFFFF0000u : 0xFF00FF00u;
                           return px;
                       }()};
    // Declared after the pictures, so even without TearDown it would be destroyed before them.
    std::unique_ptr<gui_test::PictureServices> services;
};

}  // namespace

// Each row names points of the 200 x 20 picture and where the draw matrix must put them; two
// opposite corners pin down scale and position together. In the row with both limits the height
// decides: 15 / 20 = 0.75 is less than 300 / 200 = 1.5 and than the scale 2, so 150 x 15 is drawn
// about (100, 10), from (25, 2.5) to (175, 17.5).
TEST_F(ImageExtTest, ScaleLimitsFlipRotationAndCentreOnAPointTable) {
    struct Case {
        const char* what;
        const char* keys;
        std::vector<std::pair<CPoint2f, CPoint2f>> points;  // a point of the image, where it is drawn
    } cases[] = {
        // 200 x 20 fitted to 100 wide: half size about the centre.
        {"max width", "max_width=\"100\"", {{{0, 0}, {50, 5}}, {{200, 20}, {150, 15}}}},
        {"max width 0 is no limit", "max_width=\"0\"", {{{0, 0}, {0, 0}}, {{200, 20}, {200, 20}}}},
        {"a limit above the size", "max_width=\"400\"", {{{200, 20}, {200, 20}}}},
        {"max height", "max_height=\"5\"", {{{0, 0}, {75, 7.5f}}, {{200, 20}, {125, 12.5f}}}},
        {"the smaller limit wins", "scale=\"2\" max_width=\"300\" max_height=\"15\"",
         {{{0, 0}, {25, 2.5f}}, {{200, 20}, {175, 17.5f}}}},
        {"flip_h in place", "flip_h=\"true\"", {{{0, 0}, {200, 0}}, {{200, 20}, {0, 20}}, {{50, 5}, {150, 5}}}},
        {"flip_v in place", "flip_v=\"true\"", {{{0, 0}, {0, 20}}, {{200, 20}, {200, 0}}}},
        {"flip needs exactly true", "flip_h=\"yes\"", {{{0, 0}, {0, 0}}}},
        // (x, y) -> (-y, x) about the centre (100, 10).
        {"angle 90", "angle=\"90\"", {{{100, 10}, {100, 10}}, {{0, 0}, {110, -90}}, {{200, 20}, {90, 110}}}},
        {"centre", "center=\"true\"", {{{0, 0}, {-100, -10}}, {{200, 20}, {100, 10}}}},
        {"centre flipped", "center=\"true\" flip_h=\"true\"", {{{0, 0}, {100, -10}}}},
    };
    for (const Case& c : cases) {
        // The image comes first in the text and gives the widget its 200 x 20 size, on which all
        // the expected points rest.
        ImageRef w = load(std::string("image=\"wide\" ") + c.keys);
        const CMatrix3x3 m = w->GetDrawMatrix();
        for (const auto& [from, to] : c.points) ExpectDrawnAt(m, from, to, c.what);
    }

    // Render draws the image and its children under that matrix.
    ImageRef w = load("image=\"wide\" max_width=\"100\" flip_v=\"true\"");
    std::vector<CMatrix3x3> seen;
    // The probe is a child, so it sees the matrix the widget sets up for its children, not just
    // the one GetDrawMatrix reports.
    w->AddChild(mwk::gui::CWidgetRef(new TransformProbe(&seen)));
    beginFrame();
    w->RenderWidget(*renderer);
    endFrame();
    // An assertion that stops the test, since seen[0] is read next. One entry also shows that the
    // image draws its children in a single pass.
    ASSERT_EQ(seen.size(), 1u);
    ExpectDrawnAt(seen[0], {0, 0}, {50, 15}, "rendered");
    ExpectDrawnAt(seen[0], {200, 20}, {150, 5}, "rendered");
}

// Two children with the same position differ only in the centre key, so the difference between
// their absolute positions is the shift by half of 200 x 20.
TEST_F(ImageExtTest, AbsolutePositionOfACentredImageMovesBackByHalfItsSize) {
    mwk::gui::CWidgetRef parent(new mwk::gui::CWidget("parent"));
    parent->SetPosXY(5, 7);
    ImageRef plain = load("image=\"wide\" x=\"30\" y=\"40\"");
    ImageRef centred = load("image=\"wide\" x=\"30\" y=\"40\" center=\"true\"");
    // The parent takes its own handle to a widget the test also holds, so plain and centred stay
    // usable after being added.
    parent->AddChild(mwk::gui::CWidgetRef(plain.Get()));
    parent->AddChild(mwk::gui::CWidgetRef(centred.Get()));
    CPoint2f p, q;
    plain->GetAbsolutePos(p, true);
    centred->GetAbsolutePos(q, true);
    // The parent's (5, 7) plus the child's (30, 40).
    EXPECT_EQ(p, CPoint2f(35, 47));
    EXPECT_EQ(q, CPoint2f(35 - 100, 47 - 10));
    // Being removed, it counts as 0 x 0.
    centred->AddFlags(mwk::gui::WF_REMOVE);
    centred->GetAbsolutePos(q, true);
    EXPECT_EQ(q, CPoint2f(35, 47));
}

// With no image the size is 0 x 0, and fitting to a limit of 100 would divide by zero. The matrix
// must still hold finite numbers, because an infinity or a NaN would spread to every child drawn
// under it.
TEST_F(ImageExtTest, ImageWithoutSizeIsFittedToNothing) {
    ImageRef w = load("max_width=\"100\" max_height=\"-5\"");
    EXPECT_EQ(w->GetImage().GetRect().width, 0.0f);
    const CMatrix3x3 m = w->GetDrawMatrix();
    for (float v : m.m) EXPECT_TRUE(std::isfinite(v));
    // Elements 0 and 4 are the x and y scale on the diagonal of the 3 x 3 matrix; both come out as
    // zero.
    EXPECT_EQ(m.m[0], 0.0f);
    EXPECT_EQ(m.m[4], 0.0f);
}

TEST_F(ImageExtTest, ClipRectNeedsExactlyFourNumbers) {
    // The text holds x, y, width and height, while the widget keeps four corners, starting at the
    // top left and going round by the top right. So 1;2;30;40 becomes (1, 2), (31, 2), (31, 42),
    // (1, 42).
    struct Case {
        const char* text;
        bool clipped;
        std::vector<float> quad;  // x0 y0 x1 y1 x2 y2 x3 y3
    } cases[] = {
        {"1;2;30;40", true, {1, 2, 31, 2, 31, 42, 1, 42}},
        {"1;2;3", false, {}},
        {"1;2;3;4;5", false, {}},
        {"", false, {}},
        {"5px;6;7;8", true, {5, 6, 12, 6, 12, 14, 5, 14}},  // each piece as far as it is a number
        {"a;b;c;d", true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1e9;0;1;1", false, {}},  // beyond the layout range
    };
    for (const auto& c : cases) {
        ImageRef w = load(std::string("image=\"wide\" clip_rect=\"") + c.text + "\"");
        EXPECT_EQ(w->IsClipped(), c.clipped) << c.text;
        // For a text that is refused there is no expected quad, so the corners are not read.
        if (!c.clipped) continue;
        std::vector<float> got;
        // Flattens the corners to x, y pairs in corner order, so that one comparison covers the
        // whole quad.
        for (int i = 0; i < 4; ++i) got.insert(got.end(), {w->GetClipQuad()[i].X, w->GetClipQuad()[i].Y});
        EXPECT_EQ(got, c.quad) << c.text;
    }
    // A second load with a bad clip keeps the first clip.
    ImageRef w = load("clip_rect=\"1;2;30;40\"");
    // Loads the same widget again with two bad values: a clip of two numbers and a scale that is a
    // word. Neither may disturb what is already set.
    w->Load(Element("<image_ext_widget clip_rect=\"1;2\" scale=\"big\"/>"), mwk::core::CSettingsGroupPtr());
    EXPECT_TRUE(w->IsClipped());
    // Corner 2 is the bottom right one: 1 + 30 and 2 + 40 from the first load.
    EXPECT_EQ(w->GetClipQuad()[2], CPoint2f(31, 42));
    EXPECT_EQ(w->GetScale(), 1.0f) << "a scale that is not a number keeps the previous one";
}

// Checks actual pixels, since a matrix alone does not show whether the clip is applied before or
// after the flip.
TEST_F(ImageExtTest, ReadBackShowsTheClipInWidgetUnitsAndTheFlipInPlace) {
    // The 8 x 4 picture at (10, 10): red left half, green right half; flipped, the green
    // half is on the left; clipped to the left 4 x 4 only that half shows.
    struct Case {
        const char* keys;
        // Column 11 of the frame is column 1 of the picture and column 16 is column 6, so the two
        // probes lie well inside the two halves and away from the edge between them.
        std::uint32_t left, right;  // pixels (11, 11) and (16, 11)
    } cases[] = {
        {"", 0xFF0000u, 0x00FF00u},
        {"flip_h=\"true\"", 0x00FF00u, 0xFF0000u},
        {"clip_rect=\"0;0;4;4\"", 0xFF0000u, 0x000000u},
        {"flip_h=\"true\" clip_rect=\"0;0;4;4\"", 0x00FF00u, 0x000000u},
        {"clip_rect=\"0;0;4\"", 0xFF0000u, 0x00FF00u},
    };
    for (const auto& c : cases) {
        ImageRef w = load(std::string("image=\"halves\" x=\"10\" y=\"10\" ") + c.keys);
        // Clearing to black makes a clipped-away pixel read as 0, which neither half of the
        // picture can produce.
        beginFrame(CColor(0, 0, 0, 255));
        w->RenderWidget(*renderer);
        const auto frame = endFrame();
        // The mask drops the alpha byte and leaves red, green and blue to compare.
        EXPECT_EQ(frame.at(11, 11) & 0xFFFFFFu, c.left) << c.keys;
        EXPECT_EQ(frame.at(16, 11) & 0xFFFFFFu, c.right) << c.keys;
        // Column 19 is past the right edge at 10 + 8 = 18, so it must stay black in every row; a
        // flip that moved the picture instead of mirroring it in place could show here.
        EXPECT_EQ(frame.at(19, 11) & 0xFFFFFFu, 0u) << c.keys;
    }
}

namespace {

using LabelRef = mwk::misc::CRefHandle<game::CLabelExtWidget>;

// Fixture for the label widget. It needs no pictures, so it adds just a loader to the base render
// fixture.
class LabelExtTest : public gui_test::GuiRenderTest {
protected:
    // The same pattern as the image loader: a fresh label, loaded from the attributes alone and
    // without a settings group.
    LabelRef load(const std::string& keys) {
        LabelRef l(new game::CLabelExtWidget());
        l->Load(Element("<label_ext_widget " + keys + "/>"), mwk::core::CSettingsGroupPtr());
        return l;
    }
};

}  // namespace

// Covers the defaults, the colour text and what a second load does to values already set.
TEST_F(LabelExtTest, KeysAndColoursAreTheEnginesColourText) {
    LabelRef plain = load("");
    EXPECT_EQ(plain->GetShadowColor(), CColor(255, 255, 255, 255));
    EXPECT_EQ(plain->GetExtScale(), 1.0f);

    struct Case {
        const char* text;
        // CColor takes red, green, blue, alpha, while the text puts alpha first. "#10 20" is
        // therefore alpha 10 and red 20, with green and blue left at 255.
        CColor color;
    } cases[] = {
        // The engine's colour text gives alpha first; channels not given stay 255.
        {"#10 20", CColor(20, 255, 255, 10)},
        {"#255 0 0 0", CColor(0, 0, 0, 255)},
        {"-16777216", CColor(0, 0, 0, 255)},  // 0xFF000000 as the signed number it is read as
        {"16711680", CColor(255, 0, 0, 0)},    // 0x00FF0000
    };
    for (const auto& c : cases) {
        LabelRef l = load(std::string("shadow_color=\"") + c.text + "\"");
        EXPECT_EQ(l->GetShadowColor(), c.color) << c.text;
        // Compares with the engine's own parser too, so the label cannot drift to a colour format
        // of its own even if the table is edited.
        EXPECT_EQ(l->GetShadowColor(), CColor::Parse(c.text)) << c.text;
    }

    // The capture has to exist before the loads, as it is asked below for what the second one
    // logged.
    mwk_test::LogCapture log;
    LabelRef l = load("shadow_x=\"2\" shadow_y=\"-3\" angle=\"45\" scale=\"1.5\"");
    EXPECT_EQ(l->GetShadowX(), 2.0f);
    EXPECT_EQ(l->GetShadowY(), -3.0f);
    EXPECT_EQ(l->GetAngle(), 45.0f);
    EXPECT_EQ(l->GetExtScale(), 1.5f);
    // Reloads the same label to show the two outcomes of a text without a number: a word leaves
    // the old value and is logged, an empty text sets 0, so the angle falls from 45.
    l->Load(Element("<label_ext_widget shadow_x=\"two\" angle=\"\"/>"), mwk::core::CSettingsGroupPtr());
    EXPECT_EQ(l->GetShadowX(), 2.0f) << "not a number: kept";
    EXPECT_EQ(l->GetAngle(), 0.0f) << "empty: 0";
    // The log has to name the key, so that a bad attribute can be found in the layout data.
    EXPECT_TRUE(log.contains("shadow_x")) << log.text();
}

// A label draws its children once in the shadow pass and once in the normal one, so a probe child
// records the position and colour of both. The second row shows that the shadow pass is not
// skipped when it has no offset.
TEST_F(LabelExtTest, ShadowPassIsDrawnFirstInItsColourAndOffsetAlways) {
    struct Case {
        const char* keys;
        float dx, dy;
        CColor shadow;
    } cases[] = {
        {"shadow_x=\"2\" shadow_y=\"2\" shadow_color=\"#255 0 0 0\"", 2, 2, CColor(0, 0, 0, 255)},
        {"", 0, 0, CColor(255, 255, 255, 255)},  // also at offset 0, 0
    };
    for (const auto& c : cases) {
        // Declared before the label, so the log the probe writes to outlives the probe.
        gui_test::ProbeLog log;
        LabelRef l = load(std::string("x=\"10\" y=\"20\" ") + c.keys);
        l->AddChild(mwk::gui::CWidgetRef(gui_test::Probe("p", &log).Get()));
        renderer->PushColor();
        // Sets a known colour for the normal pass to return to; the push and pop around it keep
        // the change from leaking into the next row.
        renderer->SetColor(CColor(255, 255, 255, 255));
        l->RenderWidget(*renderer);
        renderer->PopColor();
        // Both entries are read below, so a wrong count has to stop the test here.
        ASSERT_EQ(log.draws.size(), 2u) << c.keys;
        // The offset is added to the label's own position: 10 + 2 and 20 + 2 in the first row.
        EXPECT_EQ(log.draws[0].x, 10 + c.dx) << c.keys;
        EXPECT_EQ(log.draws[0].y, 20 + c.dy) << c.keys;
        EXPECT_EQ(log.draws[0].color, c.shadow) << c.keys;
        // The second pass is back at the plain position and in the caller's colour, so neither the
        // offset nor the shadow colour carries over.
        EXPECT_EQ(log.draws[1].x, 10) << c.keys;
        EXPECT_EQ(log.draws[1].y, 20) << c.keys;
        EXPECT_EQ(log.draws[1].color, CColor(255, 255, 255, 255)) << c.keys;
    }
}

// The turn keeps the centre of the text rectangle fixed. For 90 degrees, (0, 0) lies at (-50, -10)
// from the centre, becomes (10, -50) and ends at (60, -40). For scale 2 the same offset doubles to
// (-100, -20), which ends at (-50, -10).
TEST_F(LabelExtTest, RotationAndScaleTurnAboutTheTextRectangleCentre) {
    struct Case {
        const char* keys;
        std::vector<std::pair<CPoint2f, CPoint2f>> points;
    } cases[] = {
        // Text rectangle 100 x 20: centre (50, 10).
        {"scale=\"2\"", {{{50, 10}, {50, 10}}, {{0, 0}, {-50, -10}}}},
        {"angle=\"90\"", {{{50, 10}, {50, 10}}, {{0, 0}, {60, -40}}}},
        {"angle=\"0.0005\"", {{{0, 0}, {0, 0}}}},  // below the threshold: no turn
    };
    for (const auto& c : cases) {
        LabelRef l = load(std::string("width=\"100\" height=\"20\" ") + c.keys);
        std::vector<CMatrix3x3> seen;
        l->AddChild(mwk::gui::CWidgetRef(new TransformProbe(&seen)));
        l->RenderWidget(*renderer);
        // Two entries, one for the shadow pass and one for the text. The points are checked on the
        // second, the text's own.
        ASSERT_EQ(seen.size(), 2u) << c.keys;
        for (const auto& [from, to] : c.points) ExpectDrawnAt(seen[1], from, to, c.keys);
    }
}

// The step shrinks with the distance left: 325 of the first 1000, then 219 of the remaining 675,
// and 1 at the end, so the target is reached exactly instead of being approached forever.
TEST(DynamicCounter, CountsTowardsTheTargetEveryFourthUpdate) {
    mwk::misc::CRefHandle<game::CDynamicCounterWidget> counter(new game::CDynamicCounterWidget());
    EXPECT_NE(dynamic_cast<game::CLabelExtWidget*>(counter.Get()), nullptr);
    // With false just the target changes; the shown number stays at 0 until updates move it.
    counter->SetValue(1000, false);
    EXPECT_EQ(counter->GetShownValue(), 0);
    std::vector<int> shown;
    // Eighty updates give room for 20 steps. The expected list has 17, so the last 12 updates also
    // show that the counter rests once it arrives.
    for (int update = 1; update <= 4 * 20; ++update) {
        const int before = counter->GetShownValue();
        counter->Update();
        // Records changes alone; each has to fall on an update number divisible by four.
        if (counter->GetShownValue() != before) {
            EXPECT_EQ(update % 4, 0) << "moved on update " << update;
            shown.push_back(counter->GetShownValue());
        }
    }
    EXPECT_EQ(shown, (std::vector<int>{325, 544, 692, 792, 860, 906, 937, 958, 972, 982, 988, 992, 995, 997, 998,
                                       999, 1000}));
    // The text groups the digits in threes with a space.
    EXPECT_EQ(counter->GetText(), L"1 000");

    // Down, and the step's bounds: at most 10,000; never past the target.
    struct Case {
        // The number shown after one step. From 1000 to 0 the step is the same 325 as upwards;
        // from a million it is cut to 10,000; over a distance of 2 it is 1. The last row's
        // distance does not fit an int, yet the step must still be 10,000 downwards. Its target is
        // written as a subtraction because 2147483648 is no int literal.
        int from, to, first;
    } cases[] = {
        {1000, 0, 675}, {1000000, 0, 990000}, {-5, -3, -4}, {0, 2, 1}, {2147483647, -2147483647 - 1, 2147473647},
    };
    for (const auto& c : cases) {
        // The first call places the shown number at once, the second sets the target alone. Both
        // are needed to start each row from a known place.
        counter->SetValue(c.from, true);
        counter->SetValue(c.to, false);
        // Four updates in a row hold exactly one step.
        for (int i = 0; i < 4; ++i) counter->Update();
        EXPECT_EQ(counter->GetShownValue(), c.first) << c.from << " to " << c.to;
    }
}

// An immediate value must move the target along with the shown number. If the target stayed at the
// old one, the 12 updates, enough for three steps, would pull the number away.
TEST(DynamicCounter, ImmediateValueShowsAtOnceAndStaysStill) {
    mwk::misc::CRefHandle<game::CDynamicCounterWidget> counter(new game::CDynamicCounterWidget());
    counter->SetValue(1234567, true);
    EXPECT_EQ(counter->GetText(), L"1 234 567");
    for (int i = 0; i < 12; ++i) counter->Update();
    EXPECT_EQ(counter->GetShownValue(), 1234567);
    EXPECT_EQ(counter->GetText(), L"1 234 567");
}

// Works without a fixture, since nothing is drawn. The clone belongs to the caller, hence the
// unique_ptr.
TEST(ImageExtObject, CloneKeepsTheClassAndTheImageObjectsState) {
    game::CImageExtObject object(nullptr);
    object.SetPosition(12, 34);
    object.SetSize(5, 6);
    object.SetAngle(0.5f);
    std::unique_ptr<qe::CSceneObject> copy(object.Clone());
    // The cast succeeds only if Clone is overridden to make the derived class; ext is borrowed
    // from copy.
    auto* ext = dynamic_cast<game::CImageExtObject*>(copy.get());
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->GetPosition(), CPoint2f(12, 34));
    EXPECT_EQ(ext->GetSize(), CPoint2f(5, 6));
    EXPECT_EQ(ext->GetAngle(), 0.5f);
    // The object still reports the engine's image type, so code that switches on the type treats
    // it as an ordinary image.
    EXPECT_EQ(ext->GetType(), qe::CSceneObject::TypeImage);
}

// Pins down that these widgets do not survive cloning as their own class, unlike the scene object
// above: the copy is the engine's image or label, and flip, shadow and counting are gone.
TEST(ExtWidgets, ClonesAreTheEngineWidgetsWithoutTheExtendedSettings) {
    mwk::misc::CRefHandle<game::CImageExtWidget> image(new game::CImageExtWidget());
    image->Load(Element("<image_ext_widget flip_h=\"true\" scale=\"2\"/>"), mwk::core::CSettingsGroupPtr());
    mwk::misc::CRefHandle<game::CLabelExtWidget> label(new game::CLabelExtWidget());
    label->Load(Element("<label_ext_widget shadow_x=\"2\"/>"), mwk::core::CSettingsGroupPtr());
    mwk::misc::CRefHandle<game::CDynamicCounterWidget> counter(new game::CDynamicCounterWidget());
    // Gives the counter a text, so that the comparison of texts below has something to compare.
    counter->SetValue(7, true);

    // Clone hands back a base pointer, which is cast to what the handle holds; the handle then
    // owns the copy.
    mwk::gui::CWidgetRef imageCopy(static_cast<mwk::gui::CWidget*>(image->Clone()));
    EXPECT_NE(dynamic_cast<mwk::gui::CImageWidget*>(imageCopy.Get()), nullptr);
    EXPECT_EQ(dynamic_cast<game::CImageExtWidget*>(imageCopy.Get()), nullptr);
    // The label and the counter go through the same base pointer, so Clone is reached by its
    // virtual call, as it would be when a whole tree is copied.
    for (mwk::gui::CBaseWidget* original : {static_cast<mwk::gui::CBaseWidget*>(label.Get()),
                                            static_cast<mwk::gui::CBaseWidget*>(counter.Get())}) {
        mwk::gui::CWidgetRef copy(static_cast<mwk::gui::CWidget*>(original->Clone()));
        auto* plain = dynamic_cast<mwk::gui::CLabelWidget*>(copy.Get());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(dynamic_cast<game::CLabelExtWidget*>(copy.Get()), nullptr);
        // What belongs to the plain label, here the text, is carried over.
        EXPECT_EQ(plain->GetText(), static_cast<mwk::gui::CLabelWidget*>(original)->GetText());
    }
}
