// The scroll bar and the list: thumb geometry, drags, track clicks, step buttons and the
// wheel; rows, scrolling, selection, colours and the scroll bar's place in the list.
#include "engine/gui/listwidget.h"
#include "engine/gui/scrollwidget.h"
#include "engine/gui/widgetfactory.h"
#include "gui_test_kit.h"
#include "test_font.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mwk::gui;
using gui_test::TestPicture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;

using gui_test::Group;

namespace {

class ListEventSink : public CWidget {
public:
    // Large enough to contain the points the tests send through it, such as (300, 300), which must
    // miss the bar but still be inside the parent.
    ListEventSink() : CWidget("sink") { SetSize(1000, 1000); }
    int OnEvent(const char* name, CBaseWidget*) override {
        events.emplace_back(name);
        return 1;
    }
    int count(const std::string& name) const { return static_cast<int>(std::count(events.begin(), events.end(), name)); }
    std::vector<std::string> events;
};
using ListSinkRef = mwk::misc::CRefHandle<ListEventSink>;

// A vertical bar: back 12 x 100, thumb and step buttons 12 wide (four frames each).
const char* const kListTemplates =
    "<T><scroll_template id=\"vs\" vertical=\"true\" back_image=\"sback\" thumb_image=\"sthumb\" "
    "top_image=\"sstep\" bottom_image=\"sstep\" sound_on_drag_and_drop=\"drag\" sound_on_button_press=\"step\" "
    "sound_on_set_value=\"page\"/>"
    "<list_template id=\"lt\" font=\"fixed\" scroll_template=\"vs\" background=\"lback\" sound_on_select=\"pick\" "
    "color_text_normal=\"#255 1 1 1\" color_text_selected=\"#255 2 2 2\" color_text_over=\"#255 3 3 3\" "
    "color_selection=\"#255 255 0 0\"><insets top=\"5\" bottom=\"5\"/></list_template>"
    "<list_template id=\"nofont\" scroll_template=\"vs\" background=\"lback\"/></T>";

// Sets up the pictures, sounds and font that the templates refer to by name. Members are destroyed
// in reverse order, so the sink lets go of its widgets before the font, sounds and pictures
// disappear.
class ScrollList : public ::testing::Test {
protected:
    void SetUp() override {
        // These names must match the image and sound names in kListTemplates.
        services.add("sback", back.texture.get());
        services.add("sthumb", thumb.texture.get());
        services.add("sstep", step.texture.get());
        services.add("lback", listBack.texture.get());
        for (const char* s : {"drag", "step", "page", "pick"}) sounds.add(s);
        // Any non-empty id gets the one fixed font and an empty id gets none, which is how a
        // template without a font can be tested.
        CLabelWidget::SetFontLookup([this](const CFixedString88& id) { return id.IsEmpty() ? nullptr : font.get(); });
        // Has to run before LoadScroll and LoadList, which create their widgets from the factory
        // by type name.
        RegisterWidgetTypes();
    }
    // The lookup captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { CLabelWidget::SetFontLookup(nullptr); }

    // Back length 200 from y 12 to 212.
    mwk::misc::CRefHandle<CScrollWidget> LoadScroll(const std::string& keys) {
        mwk::misc::CRefHandle<CScrollWidget> s(
            dynamic_cast<CScrollWidget*>(CWidgetFactory::Instance()->Create(CFixedString88("scroll_widget"))));
        s->Load(Group("<s scroll_template=\"vs\" height=\"224\" " + keys + "/>"), Group(kListTemplates));
        // Attached after Load, so events raised while loading do not reach the sink.
        sink->AddChild(CWidgetRef(s));
        return s;
    }

    // The thumb and step pictures hold four frames side by side, 48 / 4 = 12 pixels each. The back
    // picture is 40 high, while the bar's back measures 200 in the tests, so it is stretched.
    TestPicture back{12, 40, 0xFF404040u}, thumb{48, 20, 0xFFC0C0C0u}, step{48, 12, 0xFF808080u},
        listBack{40, 40, 0xFF000080u};
    gui_test::PictureServices services;
    gui_test::SoundRecorder sounds;
    gfx_test::FixedMetricFont font;
    gui_test::TestEnvironment env;
    ListSinkRef sink{new ListEventSink()};
};

}  // namespace

TEST_F(ScrollList, ThumbLengthAndPlaceFollowPageAndValue) {
    auto s = LoadScroll("max_value=\"10\" page_size=\"2\" value=\"4\"");
    EXPECT_TRUE(s->IsVertical());
    EXPECT_EQ(s->GetActualSize(), (CWidgetSize{12, 224}));
    EXPECT_EQ(s->GetBack()->GetPos().Y, 12.0f);
    EXPECT_EQ(s->GetBack()->GetActualSize().height, 200.0f);
    EXPECT_EQ(s->GetBottom()->GetPos().Y, 212.0f);
    EXPECT_EQ(s->GetThumb()->GetActualSize().height, 40.0f);  // ceil(2 / 10 x 200)
    // The thumb travels 200 - 40 = 160 pixels for values 0 to 10 - 2 = 8, so value 4 is halfway,
    // 80 pixels in, and 12 + 80 = 92.
    EXPECT_EQ(s->GetThumb()->GetPos().Y, 92.0f);              // back start + 80
    EXPECT_EQ(s->GetThumb()->GetName().Str(), "__mwk_scroll_widget_thumb");
    EXPECT_EQ(s->GetBack()->GetName().Str(), "__mwk_scroll_widget_back");

    // SetMaxValue(0.5): max 1, the value scaled by 1 / 10, the page limited.
    s->SetMaxValue(0.5f);
    EXPECT_EQ(s->GetMaxValue(), 1.0f);
    EXPECT_FLOAT_EQ(s->GetValue(), 0.4f);
    EXPECT_EQ(s->GetPageSize(), 1.0f);
}

TEST_F(ScrollList, DraggingTheThumbMovesTheValueAlongTheTravel) {
    auto s = LoadScroll("max_value=\"10\" page_size=\"2\" value=\"4\"");
    // Clears what was logged before the drag, so the count below covers the two moves alone.
    sink->events.clear();
    EXPECT_TRUE(s->OnMouseDown({6, 100}, 0, 0, 0));  // on the thumb (92..131), 8 below its start
    EXPECT_EQ(sounds.plays("drag"), 1);
    EXPECT_TRUE(s->OnMouseMove({6, 116}, 0, 1));  // 16 x 8 / 160
    // The grab point stays 8 pixels into the thumb, so the pointer at 116 puts its start at 108,
    // and (108 - 12) x 8 / 160 = 4.8.
    EXPECT_FLOAT_EQ(s->GetValue(), 4.8f);
    EXPECT_TRUE(s->OnMouseMove({40, 1000}, 0, 1));  // far outside: clamped
    // The largest value is 10 - 2 = 8, maximum less page, because the page must still fit behind
    // it.
    EXPECT_EQ(s->GetValue(), 8.0f);
    EXPECT_EQ(sink->count("value_changed"), 2);
    s->OnMouseUp({40, 1000}, 0, 0, 1);
    EXPECT_NE(s->GetThumb()->GetState(), CButtonWidget::STATE_PRESSED);
    // The release ended the drag, so a further move is no longer taken.
    EXPECT_FALSE(s->OnMouseMove({6, 50}, 0, 1));

    // A thumb as long as the back: drags change nothing.
    s->SetPageSize(10);
    s->SetValue(0);
    EXPECT_EQ(s->GetThumb()->GetActualSize().height, 200.0f);
    EXPECT_TRUE(s->OnMouseDown({6, 20}, 0, 0, 0));
    EXPECT_FALSE(s->OnMouseMove({6, 60}, 0, 1));
    EXPECT_EQ(s->GetValue(), 0.0f);
}

TEST_F(ScrollList, TrackClicksPageWheelStepsAndButtonsActOnRelease) {
    auto s = LoadScroll("max_value=\"10\" page_size=\"2\" value=\"1\" mouse_wheel_k=\"3\" button_value=\"2\"");
    struct Case {
        float value;
        int y;
        // One unit is 160 / 8 = 20 pixels, so at value 4 the thumb covers 92 to 131: a click at
        // 200 pages on to 6 and one at 30 back to 2. The first two cases are limited at the ends:
        // 1 - 2 gives 0, and 7 + 2 gives 8.
        float want;
    } cases[] = {{1, 20, 0}, {7, 205, 8}, {4, 200, 6}, {4, 30, 2}};
    for (const Case& c : cases) {
        s->SetValue(c.value);
        EXPECT_TRUE(s->OnMouseDown({6, c.y}, 0, 0, 0)) << c.value << " " << c.y;
        EXPECT_EQ(s->GetValue(), c.want) << c.value << " " << c.y;
    }
    // One sound for each click. The direct SetValue calls in the loop do not play it.
    EXPECT_EQ(sounds.plays("page"), 4);
    EXPECT_FALSE(s->OnMouseDown({30, 100}, 0, 0, 0));  // outside the back

    s->SetValue(6);
    EXPECT_TRUE(s->OnMouseWheel({6, 100}, 1, 0, 0));
    // One wheel step is multiplied by mouse_wheel_k, and a positive step moves towards the start:
    // 6 - 1 x 3 = 3.
    EXPECT_EQ(s->GetValue(), 3.0f);

    // The top button steps back by 2 when it is released over itself, not on the press.
    sink->events.clear();
    // Sent through the sink, so that the press finds the button through the widget tree as in real
    // use.
    EXPECT_TRUE(sink->OnMouseDown({6, 5}, 0, 0, 0));
    EXPECT_EQ(s->GetValue(), 3.0f);
    sink->OnMouseUp({6, 5}, 0, 0, 0);
    // The release comes as two calls that differ in the last argument. Together they must give one
    // step, one sound and one event.
    sink->OnMouseUp({6, 5}, 0, 0, 1);
    EXPECT_EQ(s->GetValue(), 1.0f);
    EXPECT_EQ(sounds.plays("step"), 1);
    EXPECT_EQ(sink->count("value_changed"), 1);
    // Pressed, then released elsewhere: no step.
    sink->OnMouseDown({6, 218}, 0, 0, 0);
    // The bottom button covers y 212 to 223. Letting go far away from it cancels the press.
    sink->OnMouseUp({300, 300}, 0, 0, 0);
    sink->OnMouseUp({300, 300}, 0, 0, 1);
    EXPECT_EQ(s->GetValue(), 1.0f);
    sink->OnMouseDown({6, 218}, 0, 0, 0);
    sink->OnMouseUp({6, 218}, 0, 0, 0);
    // The call with 0 as its last argument is enough to make the step: 1 + 2 = 3.
    EXPECT_EQ(s->GetValue(), 3.0f);
    EXPECT_EQ(sounds.plays("step"), 2);
}

// ---- List ----

namespace {

// Loads the list before giving it a parent, so a selection made by the element is not reported to
// the sink. With a null sink the list stays without a parent.
mwk::misc::CRefHandle<CListWidget> LoadList(const std::string& element, ListEventSink* sink) {
    mwk::misc::CRefHandle<CListWidget> l(
        dynamic_cast<CListWidget*>(CWidgetFactory::Instance()->Create(CFixedString88("list_widget"))));
    l->Load(Group(element), Group(kListTemplates));
    if (sink) sink->AddChild(CWidgetRef(l));
    return l;
}

// Builds rows numbered from 0, so the text of row i is "item" followed by i.
std::string Items(int n) {
    std::string out = "<strings>";
    for (int i = 0; i < n; ++i) out += "<string text=\"item" + std::to_string(i) + "\"/>";
    return out + "</strings>";
}

}  // namespace

TEST_F(ScrollList, ListShowsItsScrollBarOnlyWhenTheRowsDoNotFit) {
    auto l = LoadList("<l list_template=\"lt\" list_height=\"4\" width=\"200\" height=\"100\">" + Items(4) + "</l>", sink.Get());
    EXPECT_EQ(l->GetRowHeight(), 20.0f);
    ASSERT_NE(l->GetScroll(), nullptr);
    EXPECT_EQ(l->GetScroll()->GetName().Str(), "__mwk_listwidget_scroll");
    EXPECT_EQ(l->GetBack()->GetName().Str(), "__mwk_listwidget_back");
    EXPECT_EQ(l->GetActualSize(), (CWidgetSize{200, 100}));
    // rows = (100 - 5 - 5) / 20 = 4.5
    EXPECT_TRUE(l->GetScroll()->GetFlags() & WF_HIDDEN);
    EXPECT_EQ(l->GetBack()->GetActualSize().width, 200.0f);
    l->AddItem(L"item4");
    // Five rows are more than the 4.5 that fit, so adding the item shows and enables the bar
    // without a reload.
    EXPECT_FALSE(l->GetScroll()->GetFlags() & (WF_HIDDEN | WF_DISABLED));
    EXPECT_EQ(l->GetScroll()->GetMaxValue(), 5.0f);
    EXPECT_EQ(l->GetScroll()->GetPageSize(), 4.0f);
    // The bar is 12 wide and takes its room from the back: 200 - 12 = 188, which is also where the
    // bar starts.
    EXPECT_EQ(l->GetBack()->GetActualSize().width, 188.0f);
    EXPECT_EQ(l->GetScroll()->GetPos().X, 188.0f);

    // A press right of the back belongs to the scroll bar, not to the list.
    EXPECT_FALSE(l->OnMouseDown({195, 300}, 0, 0, 0));
    EXPECT_EQ(l->GetSelected(), -1);

    auto noFont = LoadList("<l list_template=\"nofont\" height=\"100\">" + Items(9) + "</l>", nullptr);
    // This template names no font, and without one the list takes no rows, neither the nine from
    // the element nor the one from AddItem. With no rows the bar stays hidden.
    EXPECT_EQ(noFont->GetItemCount(), 0);
    noFont->AddItem(L"x");
    EXPECT_EQ(noFont->GetItemCount(), 0);
    EXPECT_TRUE(noFont->GetScroll()->GetFlags() & WF_HIDDEN);
}

TEST_F(ScrollList, ScrollValueShiftsTheRows) {
    auto l = LoadList("<l list_template=\"lt\" list_height=\"4\" width=\"200\" height=\"100\">" + Items(6) + "</l>", sink.Get());
    l->GetScroll()->SetValue(2);
    // The bar counts in rows and the list in pixels: 2 x 20 = 40. Row i is at 5 + 20 x i - offset,
    // so row 0 moves to -35 and row 2 to the top inset.
    EXPECT_EQ(l->GetScrollOffset(), 40.0f);
    EXPECT_EQ(l->GetItem(0)->GetPos().Y, -35.0f);
    EXPECT_EQ(l->GetItem(2)->GetPos().Y, 5.0f);
    EXPECT_TRUE(l->OnMouseWheel({50, 50}, 1, 0, 0));  // through the scroll bar
    // The pointer is over the rows, yet the list passes the wheel on. No mouse_wheel_k is given
    // here, and one step moves the value by 1.
    EXPECT_EQ(l->GetScroll()->GetValue(), 1.0f);
    EXPECT_EQ(l->GetItem(0)->GetPos().Y, -15.0f);
}

TEST_F(ScrollList, SelectionOverColourAndIndicesOutOfRange) {
    auto l = LoadList("<l list_template=\"lt\" list_height=\"4\" width=\"200\" height=\"100\" selected=\"1\">" + Items(3) + "</l>",
                      sink.Get());
    EXPECT_EQ(l->GetSelected(), 1);
    EXPECT_TRUE(sink->events.empty());  // loaded before it had a parent
    // The template text puts alpha first, "#255 2 2 2", while CColor takes it last.
    EXPECT_EQ(l->GetItem(1)->GetColor(), mwk::misc::CColor(2, 2, 2, 255));

    // A click on the row drawn at y 45..64 (the tested band is shifted by the top inset).
    EXPECT_TRUE(sink->OnMouseDown({50, 55}, 0, 0, 0));
    EXPECT_EQ(l->GetSelected(), 2);
    EXPECT_EQ(sink->count("line_selected"), 1);
    EXPECT_EQ(sounds.plays("pick"), 1);
    EXPECT_EQ(l->GetItemText(2), L"item2");

    // The over colour beats the selected one.
    l->OnMouseMove({50, 55}, 0, 0);
    EXPECT_EQ(l->GetOver(), 2);
    EXPECT_EQ(l->GetItem(2)->GetColor(), mwk::misc::CColor(3, 3, 3, 255));
    l->OnMouseMove({50, 500}, 0, 1);
    // Leaving the rows clears the over index, and row 2 falls back to the selected colour because
    // it is still selected.
    EXPECT_EQ(l->GetOver(), -1);
    EXPECT_EQ(l->GetItem(2)->GetColor(), mwk::misc::CColor(2, 2, 2, 255));

    l->SetSelected(3, true);  // not below the count
    EXPECT_EQ(l->GetSelected(), 2);
    l->SetSelected(-5, false);  // kept as given, but no item is selected
    EXPECT_EQ(l->GetSelected(), -5);
    EXPECT_EQ(l->GetItemText(-5), L"");
    // No row has index -5, so row 2 must have lost its selected colour as well.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l->GetItem(i)->GetColor(), mwk::misc::CColor(1, 1, 1, 255)) << i;

    auto far = LoadList("<l list_template=\"lt\" selected=\"7\">" + Items(3) + "</l>", nullptr);
    // An index past the end in the element is dropped, leaving the list at -1 as if nothing had
    // been given.
    EXPECT_EQ(far->GetSelected(), -1);

    mwk::misc::CRefHandle<CListWidget> copy(static_cast<CListWidget*>(l->Clone()));
    EXPECT_EQ(copy->GetItemCount(), 3);
    // The copy has row widgets of its own, with the same texts, so changing one list's rows does
    // not touch the other's.
    EXPECT_NE(copy->GetItem(0), l->GetItem(0));
    EXPECT_EQ(copy->GetItemText(1), L"item1");
}

class ListRender : public gui_test::GuiRenderTest {};

TEST_F(ListRender, TheSelectionFillMarksTheSelectedRowOnly) {
    // Declared before the list, which gets a plain pointer to it, so the font is destroyed after
    // the list.
    gfx_test::FixedMetricFont font;
    // Built directly, without templates or factory. The empty image and scroll reference leave the
    // rows and the selection fill as the things to draw.
    mwk::misc::CRefHandle<CListWidget> l(new CListWidget(mwk::graphics::CImage(), CListWidget::CScrollRef(), font.get()));
    l->SetItemColor(CListWidget::COLOR_SELECTION, mwk::misc::CColor(255, 0, 0, 255));
    for (const wchar_t* t : {L"a", L"b"}) l->AddItem(t);
    l->SetSize(40, 40);
    auto draw = [&](int selected) {
        l->SetSelected(selected, false);
        beginFrame();
        l->RenderWidget(*renderer);
        return endFrame();
    };
    compat::d3d9::testing::Image one = draw(1);
    // There are no insets here, so y 10 falls in row 0 and y 30 in row 1. The tested points avoid
    // the glyphs, so the colour read is that of the fill.
    EXPECT_EQ(one.at(10, 30) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(one.at(10, 10) & 0xFFFFFFu, 0u);
    // An index that matches no row must draw no fill at all, not one at a place worked out from
    // -5.
    compat::d3d9::testing::Image none = draw(-5);
    EXPECT_EQ(none.at(10, 30) & 0xFFFFFFu, 0u);
    EXPECT_EQ(none.at(10, 10) & 0xFFFFFFu, 0u);
}
