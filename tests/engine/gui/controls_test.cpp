// The small controls: progress bar, image box, slider and check box. Events and sounds
// are counted exactly, pictures come from test pictures by id.
#include "engine/gui/buttonwidget.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/imageboxwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/gui/sliderwidget.h"
#include "engine/gui/widgetfactory.h"
#include "gui_test_kit.h"
#include "test_font.h"

#include <win32/time.h>

#include <gtest/gtest.h>

using namespace mwk::gui;
using gui_test::TestPicture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::graphics::CImage;

using gui_test::Group;

namespace {

// A parent that records the events its children report, with the sender's name.
class ControlsEventSink : public CWidget {
public:
    ControlsEventSink() : CWidget("sink") { SetSize(1000, 1000); }
    // Only the event's name is kept; the sender is ignored, so the expected lists hold bare names.
    int OnEvent(const char* name, CBaseWidget*) override {
        events.emplace_back(name);
        return 1;
    }
    std::vector<std::string> events;
};
using ControlsSinkRef = mwk::misc::CRefHandle<ControlsEventSink>;

// Registers the widget types on each call, so a test needs no set-up of its own for that. A type
// that is not a T is reported as a failure, but the test goes on with an empty handle.
template <class T>
mwk::misc::CRefHandle<T> Make(const std::string& type) {
    RegisterWidgetTypes();
    CWidget* w = CWidgetFactory::Instance()->Create(CFixedString88(type.c_str()));
    mwk::misc::CRefHandle<T> ref(dynamic_cast<T*>(w));
    EXPECT_TRUE(ref) << type;
    return ref;
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& [id, picture] : pictures) services.add(id, picture->texture.get());
        for (const char* s : {"click", "on", "off", "slide"}) sounds.add(s);
        CLabelWidget::SetFontLookup([this](const CFixedString88& id) { return id.IsEmpty() ? nullptr : font.get(); });
        // Brings the time system to the manual clock's start before any widget exists, so later
        // steps are measured from there and come only from Tick.
        mwk::core::CTimeSystem::Instance()->Update();
    }
    void TearDown() override { CLabelWidget::SetFontLookup(nullptr); }
    // The clock has to move before the update, or the time system would not see the step. Widgets
    // take up the new time at their next UpdateTree.
    void Tick(std::uint64_t ms) {
        clock.advanceMs(ms);
        mwk::core::CTimeSystem::Instance()->Update();
    }

    compat::ManualClock clock{9'000'000};
    TestPicture fill{120, 16, 0xFF00FF00u}, frame{64, 64, 0xFF0000FFu}, track{200, 10, 0xFF808080u},
        thumb{20, 30, 0xFFFFFFFFu}, box{16, 16, 0xFF202020u}, check{12, 12, 0xFF00FF00u}, gray{12, 12, 0xFF777777u};
    // Ids as the test elements use them, pointing at the pictures declared just above; SetUp adds
    // each one to the services.
    std::map<std::string, TestPicture*> pictures{{"fill", &fill},   {"frame", &frame}, {"track", &track},
                                                 {"thumb", &thumb}, {"box", &box},     {"check", &check},
                                                 {"gray", &gray}};
    gui_test::PictureServices services;
    gui_test::SoundRecorder sounds;
    gfx_test::FixedMetricFont font;
    gui_test::TestEnvironment env;
};

}  // namespace

// ---- Progress bar ----

TEST_F(Controls, ProgressBarClampsAndClipsTheFullSizeFill) {
    auto bar = Make<CProgressBarWidget>("progress_bar_widget");
    // The picture ids stand on the element itself and no template is named, so the templates group
    // may be null.
    bar->Load(Group("<p frame=\"frame\" progress=\"fill\"/>"), CSettingsGroupPtr());
    // No size given: the fill picture's.
    EXPECT_EQ(bar->GetActualSize(), (CWidgetSize{120, 16}));
    EXPECT_EQ(bar->GetChildren().front().Get(), bar->GetFill());  // drawn above the frame
    EXPECT_EQ(bar->GetFill()->GetName().Str(), "__mwk_progress_bar_widget_progress");
    // Needed because the picture is kept at the full size of the bar while the widget around it
    // shrinks; the clip flag cuts off the rest.
    EXPECT_TRUE(bar->GetFill()->GetFlags() & WF_CLIP);
    EXPECT_EQ(bar->GetFill()->GetImage().GetFlags(), CImage::FlagNineSlice);

    // Values outside 0 to 1 are pulled to the nearer end; those inside are kept as they are.
    struct Case {
        float set, stored;
    } cases[] = {{-0.5f, 0.0f}, {2.0f, 1.0f}, {0.25f, 0.25f}};
    bar->SetSize(200, 20);
    for (const Case& c : cases) {
        bar->SetProgress(c.set);
        EXPECT_EQ(bar->GetProgress(), c.stored) << c.set;
        // At 0.25 the fill widget is 0.25 * 200 = 50 wide, yet its picture still measures 200 x
        // 20. The fill is therefore uncovered step by step and not squeezed.
        EXPECT_EQ(bar->GetFill()->GetActualSize(), (CWidgetSize{c.stored * 200, 20})) << c.set;
        const mwk::misc::CRectF& r = bar->GetFill()->GetImage().GetRect();
        EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{0, 0, 200, 20})) << c.set;
    }
    bar->SetSize(400, 20);  // the fraction is kept
    // The widget stores the fraction and not a width: 0.25 * 400 = 100.
    EXPECT_EQ(bar->GetFill()->GetActualSize(), (CWidgetSize{100, 20}));
    EXPECT_EQ(bar->GetFrame()->GetActualSize(), (CWidgetSize{400, 20}));

    auto sized = Make<CProgressBarWidget>("progress_bar_widget");
    sized->Load(Group("<p progress=\"fill\" width=\"300\"/>"), CSettingsGroupPtr());
    // A size given on one side only leaves the other to the fill picture, here its height of 16.
    EXPECT_EQ(sized->GetActualSize(), (CWidgetSize{300, 16}));

    mwk::misc::CRefHandle<CProgressBarWidget> copy(static_cast<CProgressBarWidget*>(bar->Clone()));
    // Clone copies the bar without its children, so the copy has no fill until the children are
    // cloned too and OnLoaded has run.
    EXPECT_EQ(copy->GetFill(), nullptr);
    for (const CWidgetRef& c : bar->GetChildren()) copy->AddChild(CWidgetRef(static_cast<CWidget*>(c->Clone())));
    // Must come after the children are added: it is here that the copy picks up its own fill from
    // among them and not the original's.
    copy->OnLoaded(bar.Get());
    ASSERT_NE(copy->GetFill(), nullptr);
    EXPECT_EQ(copy->GetFill()->GetParent(), copy.Get());
    EXPECT_EQ(copy->GetProgress(), 0.25f);
}

// ---- Image box ----

TEST_F(Controls, ImageBoxTakesPressesForItsParentAndSwallowsMovesAndWheel) {
    ControlsSinkRef sink(new ControlsEventSink());
    // The button lies under the image box and would react to a press or a hover, so its state
    // shows whether anything got through.
    CButtonWidgetRef beneath(new CButtonWidget("beneath", CImage(track.texture.get())));
    beneath->SetSize(100, 100);
    sink->AddChild(CWidgetRef(beneath));
    auto boxWidget = Make<CImageBoxWidget>("image_box_widget");
    // The frame picture comes from the element and the insets from the template; the two are
    // merged in one load.
    boxWidget->Load(Group("<b imagebox_template=\"t\" frame_image=\"frame\"/>"),
                    Group("<T><imagebox_template id=\"t\"><insets left=\"3\" top=\"4\"/></imagebox_template></T>"));
    EXPECT_EQ(boxWidget->GetActualSize(), (CWidgetSize{64, 64}));
    EXPECT_EQ(boxWidget->GetInsets().left, 3.0f);
    EXPECT_EQ(boxWidget->GetInsets().top, 4.0f);
    boxWidget->SetLayer(5);  // above the button
    sink->AddChild(CWidgetRef(boxWidget));
    sink->UpdateTree();

    gui_test::ProbeLog log;
    // The probe covers the whole box and has all sixteen low mask bits set, so it would log
    // whatever the box passed down in either pass.
    gui_test::ProbeRef inside = gui_test::Probe("inside", &log, 0, 0xFFFF);
    inside->SetSize(64, 64);
    boxWidget->AddChild(CWidgetRef(inside));

    // The box answers true, which ends the hit-tested pass before the button is asked, and reports
    // the press to its parent.
    EXPECT_TRUE(sink->OnMouseDown({10, 10}, 0, 0, 0));
    EXPECT_EQ(sink->events, std::vector<std::string>{"on_mouse_down"});
    EXPECT_EQ(beneath->GetState(), CButtonWidget::STATE_NORMAL);
    EXPECT_TRUE(sink->OnMouseMove({10, 10}, 0, 0));
    EXPECT_EQ(beneath->GetState(), CButtonWidget::STATE_NORMAL);  // no hover beneath it
    EXPECT_TRUE(sink->OnMouseWheel({10, 10}, 1, 0, 0));
    EXPECT_TRUE(log.events.empty());  // its own children get none of them

    boxWidget->SetSize(200, 100);
    // The frame picture follows the widget's size, stretched as a nine-slice.
    const mwk::misc::CRectF& r = boxWidget->GetFrameImage().GetRect();
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{0, 0, 200, 100}));
    EXPECT_EQ(boxWidget->GetFrameImage().GetFlags(), CImage::FlagNineSlice);
}

// Separate from Controls because this test needs a renderer and looks at real pixels.
class ControlsRender : public gui_test::GuiRenderTest {};

TEST_F(ControlsRender, ImageBoxDrawsItsFrameOverItsChildren) {
    // Two plain colours, so the pixel alone tells which picture was drawn last. Frame and child
    // are both stretched to 30 x 20 and cover each other completely.
    TestPicture red(4, 4, 0xFFFF0000u), green(6, 6, 0xFF00FF00u);
    gui_test::PictureServices services;
    services.add("green", green.texture.get());
    mwk::misc::CRefHandle<CImageBoxWidget> frameBox(new CImageBoxWidget(CFixedString88("green")));
    // Built from a picture id alone, the box takes the size of that picture.
    EXPECT_EQ(frameBox->GetActualSize(), (CWidgetSize{6, 6}));
    frameBox->SetPosXY(10, 10);
    frameBox->SetSize(30, 20);
    CWidgetRef child(new CImageWidget(CImage(red.texture.get())));
    child->SetSize(30, 20);
    frameBox->AddChild(child);
    beginFrame();
    frameBox->RenderWidget(*renderer);
    const compat::d3d9::testing::Image image = endFrame();
    // (25, 20) is the middle of the box, which covers 10 to 40 across and 10 to 30 down. The mask
    // drops the alpha byte.
    EXPECT_EQ(image.at(25, 20) & 0xFFFFFFu, 0x00FF00u);
    // Outside the box nothing was drawn, so the pixel is still black.
    EXPECT_EQ(image.at(5, 5) & 0xFFFFFFu, 0u);
}

// ---- Slider ----

namespace {

// The insets shorten the way of the thumb at both ends but not the track, which keeps the full
// width.
const char* const kSliderTemplates =
    "<T><slider_template id=\"s\" sound=\"slide\" slider_image=\"track\" thumb_image=\"thumb\">"
    "<insets left=\"10\" right=\"10\"/></slider_template></T>";

}  // namespace

TEST_F(Controls, SliderGeometryDragsAndEvents) {
    auto slider = Make<CSliderWidget>("slider_widget");
    // The height of 77 is ignored: the content is as high as the larger picture, the thumb's 30.
    slider->Load(Group("<s slider_template=\"s\" value=\"0.5\" width=\"200\" height=\"77\"/>"), Group(kSliderTemplates));
    ControlsSinkRef sink(new ControlsEventSink());
    sink->AddChild(CWidgetRef(slider));
    // Height always the content height; range 200 - 10 - 10 - 20 = 160.
    EXPECT_EQ(slider->GetActualSize(), (CWidgetSize{200, 30}));
    // Left inset plus the share of the range: 10 + 0.5 * 160 = 90.
    EXPECT_EQ(slider->GetThumb()->GetPos().X, 90.0f);
    EXPECT_EQ(slider->GetThumb()->GetPos().Y, 0.0f);
    // The track is centred in the content height: (30 - 10) / 2 = 10.
    EXPECT_EQ(slider->GetTrack()->GetPos().Y, 10.0f);
    EXPECT_EQ(slider->GetTrack()->GetActualSize(), (CWidgetSize{200, 10}));
    EXPECT_EQ(slider->GetThumb()->GetName().Str(), "__mwk_slider_widget_thumb");
    slider->SetSize(300, 5);
    EXPECT_EQ(slider->GetActualSize(), (CWidgetSize{300, 30}));
    slider->SetSize(200, 30);

    // DragTo puts the middle of the thumb under x: (100 - 10 - 10) / 160 = 0.5. For 5 the result
    // is below 0 and for 500 above 1, and both are clamped.
    struct Case {
        float x, value;
    } cases[] = {{100, 0.5f}, {5, 0.0f}, {500, 1.0f}};
    for (const Case& c : cases) {
        sink->events.clear();
        slider->DragTo(c.x);
        EXPECT_EQ(slider->GetValue(), c.value) << c.x;
        EXPECT_EQ(sink->events, std::vector<std::string>{"value_changed"}) << c.x;
    }
    slider->DragTo(500);  // unchanged, still reported
    // One event from the last case of the loop and one from this call, although the value stayed
    // at 1.
    EXPECT_EQ(sink->events.size(), 2u);

    sink->events.clear();
    // The second argument decides whether the parent is told. The value is clamped either way, and
    // the silent call below adds no event.
    slider->SetValue(1.7f, true);
    EXPECT_EQ(slider->GetValue(), 1.0f);
    slider->SetValue(0.3f, false);
    EXPECT_EQ(sink->events.size(), 1u);

    // A press on the thumb drags (moves and the release follow outside the slider too); a
    // press on the track band jumps; above or below the band nothing.
    slider->SetValue(0.0f, false);  // thumb at 10..30
    sink->events.clear();
    // y 5 is above the track band, so it is the thumb that takes this press.
    EXPECT_TRUE(slider->OnMouseDown({15, 5}, 0, 0, 0));
    EXPECT_TRUE(slider->IsDragging());
    // The last argument is pass 1: while dragging, the slider follows the broadcast, so y 400 does
    // not matter and x 100 gives 0.5.
    EXPECT_TRUE(slider->OnMouseMove({100, 400}, 0, 1));
    EXPECT_EQ(slider->GetValue(), 0.5f);
    // The release still moves the thumb to its own x before the drag ends, here clamped to 1.
    EXPECT_TRUE(slider->OnMouseUp({600, 400}, 0, 0, 1));
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_EQ(slider->GetValue(), 1.0f);
    // Counts every play since the start of the test, including the DragTo and SetValue calls
    // above.
    EXPECT_EQ(sounds.plays("slide"), 2);
    // With the drag over, broadcast moves are no longer answered.
    EXPECT_FALSE(slider->OnMouseMove({50, 5}, 0, 1));
    // The thumb now stands at 170, so x 100 meets the bare track: the value jumps there, but no
    // drag begins.
    EXPECT_TRUE(slider->OnMouseDown({100, 12}, 0, 0, 0));  // the band is y 10..19
    EXPECT_EQ(slider->GetValue(), 0.5f);
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_FALSE(slider->OnMouseDown({150, 25}, 0, 0, 0));  // the thumb is at 90..109
    // y 9 is the last row above the band.
    EXPECT_FALSE(slider->OnMouseDown({150, 9}, 0, 0, 0));
    EXPECT_EQ(slider->GetValue(), 0.5f);
    // The jump on the track added one play, the two presses beside the band none.
    EXPECT_EQ(sounds.plays("slide"), 3);
}

TEST_F(Controls, SliderWithNoTravelGivesZero) {
    // Track and thumb are the same 20 wide picture and there are no insets, so the range is 20 -
    // 20 = 0. The value must then come out as 0 for any x without a division by that range.
    mwk::misc::CRefHandle<CSliderWidget> slider(
        new CSliderWidget(CImage(thumb.texture.get()), CImage(thumb.texture.get())));
    EXPECT_EQ(slider->GetActualSize(), (CWidgetSize{20, 30}));  // range 0
    for (float x : {-50.0f, 0.0f, 10.0f, 90.0f}) {
        slider->DragTo(x);
        EXPECT_EQ(slider->GetValue(), 0.0f) << x;
    }
}

// ---- Check box ----

namespace {

// The gray box reuses the normal box picture. "fade" has no sounds and no text, so only the mark's
// timing is at work there.
const char* const kCheckTemplates =
    "<T><checkbox_template id=\"c\" box_image=\"box\" check_image=\"check\" gray_check_image=\"gray\" "
    "gray_box_image=\"box\" font=\"fixed\" sound_on_check=\"click\" sound_on_check_true=\"on\" "
    "sound_on_check_false=\"off\" text_loc=\"left\" indent=\"5\"/>"
    "<checkbox_template id=\"fade\" box_image=\"box\" check_image=\"check\" check_time=\"250\"/></T>";

}  // namespace

TEST_F(Controls, CheckBoxTogglesWithSoundsInOrderAndOneEvent) {
    auto cb = Make<CCheckboxWidget>("checkbox_widget");
    cb->Load(Group("<c checkbox_template=\"c\" text=\"Ab\" checked=\"true\"/>"), Group(kCheckTemplates));
    EXPECT_TRUE(cb->IsChecked());  // reported before it has a parent: nobody heard it
    ControlsSinkRef sink(new ControlsEventSink());
    sink->AddChild(CWidgetRef(cb));

    // "left", indent 5, label 20 x 20 (two characters), box 16 x 16.
    EXPECT_EQ(cb->GetLabel()->GetPos().X, 0.0f);
    // The label is cut to the height of the box, 16 instead of the font's 20.
    EXPECT_EQ(cb->GetLabel()->GetActualSize(), (CWidgetSize{20, 16}));
    // Label, indent, box: 20 + 5 = 25, and the whole ends at 25 + 16 = 41.
    EXPECT_EQ(cb->GetBox()->GetPos().X, 25.0f);
    // 25 + (16 - 12) / 2 = 27; the same 2 is left at the top.
    EXPECT_EQ(cb->GetCheck()->GetPos().X, 27.0f);  // centred on the box
    EXPECT_EQ(cb->GetCheck()->GetPos().Y, 2.0f);
    EXPECT_EQ(cb->GetActualSize(), (CWidgetSize{41, 16}));

    // The box toggles on the press itself; no release is sent.
    EXPECT_TRUE(sink->OnMouseDown({30, 5}, 0, 0, 0));
    EXPECT_FALSE(cb->IsChecked());
    EXPECT_EQ(sink->events, std::vector<std::string>{"check_changed"});
    EXPECT_EQ(sounds.plays("click"), 1);
    EXPECT_EQ(sounds.plays("off"), 1);
    // Zero also shows that loading with checked "true" played no sound.
    EXPECT_EQ(sounds.plays("on"), 0);
    EXPECT_TRUE(cb->GetCheck()->GetFlags() & WF_HIDDEN);
    EXPECT_TRUE(sink->OnMouseDown({30, 5}, 0, 0, 0));
    EXPECT_TRUE(cb->IsChecked());
    EXPECT_EQ(sounds.plays("click"), 2);
    EXPECT_EQ(sounds.plays("on"), 1);
    EXPECT_EQ(sink->events.size(), 2u);
    EXPECT_FALSE(cb->OnMouseDown({30, 5}, 0, 0, 1));  // the broadcast does nothing
    EXPECT_TRUE(cb->IsChecked());

    // Hover: "overed" once on the hit-tested pass, "lost_over" on the broadcast outside.
    sink->events.clear();
    // Pass 0 inside reports "overed" and pass 1 inside adds nothing. Pass 0 outside does not reach
    // the box, so leaving is noticed in pass 1, and a second move outside is silent.
    sink->OnMouseMove({30, 5}, 0, 0);
    sink->OnMouseMove({30, 5}, 0, 1);
    sink->OnMouseMove({300, 5}, 0, 0);
    sink->OnMouseMove({300, 5}, 0, 1);
    sink->OnMouseMove({310, 5}, 0, 1);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"overed", "lost_over"}));
}

TEST_F(Controls, CheckBoxPlacesTheLabelLeftWithIndent) {
    // label 40 x 20 (four characters), box 16 x 16, indent 5.
    auto cb = Make<CCheckboxWidget>("checkbox_widget");
    cb->Load(Group("<c checkbox_template=\"c\" text=\"Abcd\"/>"), Group(kCheckTemplates));
    EXPECT_EQ(cb->GetLabel()->GetPos().X, 0.0f);
    EXPECT_EQ(cb->GetLabel()->GetPos().Y, 0.0f);
    EXPECT_EQ(cb->GetLabel()->GetActualSize(), (CWidgetSize{40, 16}));
    // 40 + 5 = 45, and the full width is 45 + 16 = 61.
    EXPECT_EQ(cb->GetBox()->GetPos().X, 45.0f);
    EXPECT_EQ(cb->GetBox()->GetPos().Y, 0.0f);
    EXPECT_EQ(cb->GetActualSize(), (CWidgetSize{61, 16}));
    EXPECT_FALSE(cb->IsChecked());
}

TEST_F(Controls, CheckBoxFadesItsMarkOnTheTimer) {
    auto cb = Make<CCheckboxWidget>("checkbox_widget");
    cb->Load(Group("<c checkbox_template=\"fade\"/>"), Group(kCheckTemplates));
    // check_time is in milliseconds.
    EXPECT_EQ(cb->GetFadeTime(), 250);
    // The timer runs from the load on, even while the box is unchecked.
    EXPECT_FALSE(cb->GetFadeTimer()->IsPaused());
    cb->SetChecked(true, false);
    // The mark is shown at once, but fully transparent, because no time has passed yet.
    EXPECT_FALSE(cb->GetCheck()->GetFlags() & WF_HIDDEN);
    cb->UpdateTree();
    EXPECT_EQ(cb->GetCheck()->GetColor().a, 0);
    Tick(125);
    cb->UpdateTree();
    // 255 * 125 / 250 = 127.5, cut to 127.
    EXPECT_EQ(cb->GetCheck()->GetColor().a, 127);
    Tick(125);
    cb->UpdateTree();
    EXPECT_EQ(cb->GetCheck()->GetColor().a, 255);
    Tick(500);
    cb->UpdateTree();
    EXPECT_EQ(cb->GetCheck()->GetColor().a, 255);
    // The timer stops at the fade time. If the extra 500 ms counted, the fade-out below would
    // start too late.
    EXPECT_EQ(cb->GetFadeTimer()->m_Time, 250);
    cb->SetChecked(false, false);
    Tick(50);
    cb->UpdateTree();
    // Unchecking runs the timer backwards: 250 - 50 = 200, and 255 * 200 / 250 = 204.
    EXPECT_EQ(cb->GetCheck()->GetColor().a, 204);  // 200 / 250
}

TEST_F(Controls, DisabledCheckedBoxShowsTheGrayCheck) {
    auto cb = Make<CCheckboxWidget>("checkbox_widget");
    cb->Load(Group("<c checkbox_template=\"c\" checked=\"true\"/>"), Group(kCheckTemplates));
    cb->AddFlags(WF_DISABLED);
    // Swaps the pictures to match the flag; called here directly after each change of the flag.
    cb->UpdateDisabledImages();
    EXPECT_FALSE(cb->GetGrayCheck()->GetFlags() & WF_HIDDEN);
    EXPECT_TRUE(cb->GetCheck()->GetFlags() & WF_HIDDEN);
    EXPECT_FALSE(cb->GetBox()->GetFlags() & WF_HIDDEN);  // the normal box stays
    // Clears only the disabled bit and keeps the other flags.
    cb->SetFlags(cb->GetFlags() & ~WF_DISABLED);
    cb->UpdateDisabledImages();
    EXPECT_FALSE(cb->GetCheck()->GetFlags() & WF_HIDDEN);
    EXPECT_TRUE(cb->GetGrayCheck()->GetFlags() & WF_HIDDEN);

    std::list<CFixedString88> ids;
    EXPECT_EQ(cb->GetAssetDependencies(ids, CFixedString88()), mwk::res::kResultOk);
    std::vector<std::string> text;
    for (const auto& id : ids) text.push_back(id.Str());
    for (const char* want : {"click", "on", "off"}) {
        // The list may hold further ids, such as pictures and fonts, in any order; only the three
        // sounds are looked for.
        EXPECT_NE(std::find(text.begin(), text.end(), want), text.end()) << want;
    }
}
