// The combo box (opening by label and button, picking, closing from outside) and the tab
// widget (tab row geometry, layers, selection, left alignment, appending loads).
#include "engine/gui/comboboxwidget.h"
#include "engine/gui/tabwidget.h"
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

// Parent for the widgets under test that writes down each event it hears as name:sender. Its 1000
// x 1000 area takes in points far away from the tested widget, so a press at (500, 500) still
// lands on the sink.
class ComboEventSink : public CWidget {
public:
    ComboEventSink() : CWidget("sink") { SetSize(1000, 1000); }
    int OnEvent(const char* name, CBaseWidget* sender) override {
        // A sender without a name leaves a bare colon at the end, as in "panel_selected:"; a null
        // sender adds no colon at all.
        events.emplace_back(std::string(name) + (sender ? ":" + sender->GetName().Str() : ""));
        return 1;
    }
    std::vector<std::string> events;
};
using ComboSinkRef = mwk::misc::CRefHandle<ComboEventSink>;

// The templates find each other by id: "cb" names "bb", "lt" and "ll", and both tab templates
// share "tb" and "lt". Each sound has its own id, so a test can tell which part of the combo box
// played.
const char* const kTemplates =
    "<T><label_template id=\"lt\" font=\"fixed\"/>"
    "<button_template id=\"bb\" image=\"btn\" sound_on_press=\"bpress\"/>"
    "<list_template id=\"ll\" font=\"fixed\" sound_on_select=\"lsel\"/>"
    "<combobox_template id=\"cb\" button_template=\"bb\" label_template=\"lt\" list_template=\"ll\" "
    "back_image=\"cback\" sound_on_open=\"open\" sound_on_select=\"sel\"/>"
    "<button_template id=\"tb\" image=\"tbtn\" label_template=\"lt\"/>"
    "<tab_template id=\"tt\" button_template=\"tb\" label_template=\"lt\" tab_offset_left=\"10\" tab_space=\"5\" "
    "back_image=\"tback\"/>"
    "<tab_template id=\"left\" button_template=\"tb\" label_template=\"lt\" alignment_left=\"true\"/></T>";

// sink is the last member and so is destroyed first: the widgets it holds are let go before the
// environment, font, sounds and pictures they were loaded with.
class ComboTab : public ::testing::Test {
protected:
    void SetUp() override {
        services.add("btn", btn.texture.get());
        services.add("cback", back.texture.get());
        services.add("tbtn", tbtn.texture.get());
        services.add("tback", tback.texture.get());
        for (const char* s : {"bpress", "lsel", "open", "sel"}) sounds.add(s);
        // The lookup holds a pointer to this fixture, so TearDown has to take it away before the
        // fixture is gone. An empty font id finds no font.
        CLabelWidget::SetFontLookup([this](const CFixedString88& id) { return id.IsEmpty() ? nullptr : font.get(); });
        RegisterWidgetTypes();
    }
    void TearDown() override { CLabelWidget::SetFontLookup(nullptr); }

    template <class T>
    mwk::misc::CRefHandle<T> Load(const char* type, const std::string& element) {
        // type must name a registered widget that is a T, because the result of the cast is used
        // at once.
        mwk::misc::CRefHandle<T> w(dynamic_cast<T*>(CWidgetFactory::Instance()->Create(CFixedString88(type))));
        w->Load(Group(element), Group(kTemplates));
        return w;
    }

    // Plays one whole click in the sink's coordinates. Pass 0 goes to the widgets under the point;
    // pass 1 is the broadcast, which also reaches widgets elsewhere. Press and release both go
    // through the two passes.
    void Click(int x, int y) {
        for (int pass : {0, 1}) sink->OnMouseDown({x, y}, 0, 0, pass);
        for (int pass : {0, 1}) sink->OnMouseUp({x, y}, 0, 0, pass);
    }

    // The sizes matter to the expected geometry: the 60 x 20 back picture sets the label's size,
    // and the 80 wide btn picture gives a button 20 wide.
    TestPicture btn{80, 20, 0xFF808080u}, back{60, 20, 0xFF303030u}, tbtn{16, 20, 0xFF808080u},
        tback{40, 40, 0xFF202020u};
    gui_test::PictureServices services;
    gui_test::SoundRecorder sounds;
    gfx_test::FixedMetricFont font;
    gui_test::TestEnvironment env;
    ComboSinkRef sink{new ComboEventSink()};
};

const char* const kCombo =
    "<c id=\"combo\" combobox_template=\"cb\" list_height=\"3\"><strings><string text=\"one\"/>"
    "<string text=\"two\"/><string text=\"three\"/></strings></c>";

}  // namespace

TEST_F(ComboTab, ComboBoxOpensPicksAndCloses) {
    auto combo = Load<CComboBoxWidget>("combobox_widget", kCombo);
    // The combo box gets its parent only after the load, so nothing reported while loading can end
    // up in sink->events.
    sink->AddChild(CWidgetRef(combo));
    // Loaded closed, line 0 in the label, no sound.
    EXPECT_FALSE(combo->IsListShown());
    EXPECT_EQ(combo->GetLabel()->GetText(), L"one");
    EXPECT_EQ(sounds.totalPlays(), 0);
    // The same fixed name comes back below as the sender of the list's own "line_selected".
    EXPECT_EQ(combo->GetList()->GetName().Str(), "__mwk_combobo_widgetx_list");
    // Label 60 (the back picture), button 20.
    EXPECT_EQ(combo->GetActualSize(), (CWidgetSize{80, 20}));
    EXPECT_EQ(combo->GetButton()->GetPos().X, 60.0f);
    // As wide as the label without the button, and list_height 3 gives three lines of 20 each.
    EXPECT_EQ(combo->GetList()->GetActualSize(), (CWidgetSize{60, 60}));

    // By the label: the open sound.
    Click(10, 10);
    EXPECT_TRUE(combo->IsListShown());
    EXPECT_EQ(sounds.plays("open"), 1);
    // The open box grows by its list: 20 for the label row plus 60 for the list. The width stays
    // 60 + 20.
    EXPECT_EQ(combo->GetActualSize(), (CWidgetSize{80, 80}));
    EXPECT_EQ(combo->GetList()->GetPos().Y, 20.0f);
    EXPECT_EQ(sink->events, std::vector<std::string>{"list_showed:combo"});

    // A pick: "line_selected" from the list, then from the combo box; two select sounds.
    sink->events.clear();
    Click(10, 45);  // row 1 of the list (20..39 inside it)
    EXPECT_FALSE(combo->IsListShown());
    EXPECT_EQ(combo->GetLabel()->GetText(), L"two");
    EXPECT_EQ(sink->events,
              (std::vector<std::string>{"line_selected:__mwk_combobo_widgetx_list", "line_selected:combo"}));
    EXPECT_EQ(sounds.plays("lsel"), 1);
    EXPECT_EQ(sounds.plays("sel"), 1);
    EXPECT_EQ(combo->GetActualSize().height, 20.0f);

    // By the button: its own press sound, not the open sound.
    sink->events.clear();
    // x 70 is inside the button, which covers 60 to 80.
    Click(70, 10);
    EXPECT_TRUE(combo->IsListShown());
    EXPECT_EQ(sounds.plays("bpress"), 1);
    EXPECT_EQ(sounds.plays("open"), 1);
    // Only the presence of the event is checked, so other events recorded during the same click do
    // not matter.
    EXPECT_NE(std::find(sink->events.begin(), sink->events.end(), "list_showed:combo"), sink->events.end());

    // A press outside closes it silently.
    sink->events.clear();
    const int before = sounds.totalPlays();
    // The point is inside the sink but outside the combo box, so pass 0 does not reach it and the
    // closing has to come from the broadcast pass.
    Click(500, 500);
    EXPECT_FALSE(combo->IsListShown());
    EXPECT_TRUE(sink->events.empty());
    EXPECT_EQ(sounds.totalPlays(), before);
    // While closed, the width is taken over but the height of 999 is not: it stays at the label
    // row's 20.
    combo->SetSize(300, 999);
    EXPECT_EQ(combo->GetActualSize(), (CWidgetSize{300, 20}));

    // selected counts from 0, so 2 picks the third string.
    auto picked = Load<CComboBoxWidget>("combobox_widget",
                                        "<c combobox_template=\"cb\" selected=\"2\"><strings><string text=\"a\"/>"
                                        "<string text=\"b\"/><string text=\"c\"/></strings></c>");
    EXPECT_EQ(picked->GetLabel()->GetText(), L"c");
    // An index past the last string is no error: with one string and selected 5 the label is
    // simply empty.
    auto beyond = Load<CComboBoxWidget>("combobox_widget",
                                        "<c combobox_template=\"cb\" selected=\"5\"><strings><string text=\"a\"/>"
                                        "</strings></c>");
    EXPECT_EQ(beyond->GetLabel()->GetText(), L"");
    // Still the single play from the pick above: choosing a line through the selected key is
    // silent.
    EXPECT_EQ(sounds.plays("lsel"), 1);
}

// A template whose own child widgets name it again would load for ever: the element met
// again on its loading chain is refused with the chain, and what was loaded still works.
TEST_F(ComboTab, TemplatesThatNameThemselvesAreRefusedWithTheirChain) {
    // "self" leads straight back to itself through its child, while "a" and "b" lead to each other
    // through a button and a combo box.
    const std::string templates =
        "<T><label_template id=\"lt\" font=\"fixed\"/>"
        "<combobox_template id=\"self\" label_template=\"lt\"><combobox_widget combobox_template=\"self\"/>"
        "</combobox_template>"
        "<combobox_template id=\"a\" label_template=\"lt\"><button_widget button_template=\"b\"/></combobox_template>"
        "<button_template id=\"b\" label_template=\"lt\"><combobox_widget combobox_template=\"a\"/></button_template>"
        "</T>";
    struct Case {
        const char* type;
        const char* element;
        // The chain starts with the template the element names and ends with the one met for the
        // second time, so the same loop reads a, b, a or b, a, b depending on where the loading
        // began.
        const char* chain;
    } cases[] = {
        {"combobox_widget", "<c combobox_template=\"self\"/>", "combobox_template 'self' -> combobox_template 'self'"},
        {"combobox_widget", "<c combobox_template=\"a\"/>",
         "combobox_template 'a' -> button_template 'b' -> combobox_template 'a'"},
        {"button_widget", "<b button_template=\"b\" text=\"go\"/>",
         "button_template 'b' -> combobox_template 'a' -> button_template 'b'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // A fresh capture for each case, so a message from an earlier case cannot satisfy the
        // check.
        gfx_test::LogCapture log;
        CWidgetRef w(CWidgetFactory::Instance()->Create(CFixedString88(c.type)));
        w->Load(Group(c.element), Group(templates));
        EXPECT_TRUE(log.contains("[gui][3]: GUI template cycle refused: " + std::string(c.chain))) << log.text();
        sink->AddChild(w);
        // The click has no expectation of its own; it only has to run through the partly loaded
        // widget.
        Click(5, 5);
        // The sink is shared by all cases, so each widget leaves it before the next one is clicked
        // at the same point.
        sink->RemoveChildByPointer(w.Get());
    }
}

namespace {

// At 10 per character the captions are 100, 120 and 80 wide. The element has no id, so the tab
// widget stays unnamed.
const char* const kTabs =
    "<t tab_template=\"tt\" x=\"3\"><tabs><tab caption=\"0123456789\" id=\"p0\"><box_widget width=\"50\" "
    "height=\"40\"/></tab><tab caption=\"abcdefghijkl\" id=\"p1\"/><tab caption=\"ABCDEFGH\" id=\"p2\"/></tabs></t>";

}  // namespace

TEST_F(ComboTab, TabsStandInARowWithLayersAndSelection) {
    auto tabs = Load<CTabWidget>("tab_widget", kTabs);
    sink->AddChild(CWidgetRef(tabs));
    const auto& t = tabs->GetTabs();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].button->GetPos().X, 10.0f);
    // tab_space is taken off, so neighbours overlap by 5: 10 + 100 - 5 = 105, then 105 + 120 - 5 =
    // 220, and the last tab ends at 220 + 80 = 300.
    EXPECT_EQ(t[1].button->GetPos().X, 105.0f);
    EXPECT_EQ(t[2].button->GetPos().X, 220.0f);
    EXPECT_EQ(t[1].button->GetActualSize().width, 120.0f);
    EXPECT_EQ(t[0].panel->GetName().Str(), "p0");
    EXPECT_EQ(t[0].panel->GetPos().Y, 20.0f);
    // x moves the whole widget; the buttons keep their positions relative to it, which is why the
    // clicks below add 3.
    EXPECT_EQ(tabs->GetPos().X, 3.0f);
    // Panels share one size; the back lies under them.
    EXPECT_EQ(t[1].panel->GetActualSize(), t[0].panel->GetActualSize());
    EXPECT_EQ(t[0].panel->GetActualSize().width, 300.0f);  // the last tab's end
    EXPECT_EQ(tabs->GetBack()->GetLayer(), 1);

    EXPECT_EQ(tabs->GetSelected(), 0);
    EXPECT_TRUE(t[0].button->IsButtonDisabled());
    EXPECT_EQ(t[0].button->GetLayer(), -1);
    // Unselected tabs count down from the left, 5, 4, 3, so an earlier tab lies over the next one
    // where they overlap. The panels at 2 and the back at 1 stay below them.
    EXPECT_EQ(t[1].button->GetLayer(), 4);
    EXPECT_EQ(t[2].button->GetLayer(), 3);
    EXPECT_EQ(t[2].panel->GetLayer(), 2);
    EXPECT_FALSE(t[0].panel->GetFlags() & WF_HIDDEN);
    // Both flags are needed, because hiding alone does not keep a widget from getting input.
    EXPECT_EQ(t[1].panel->GetFlags() & (WF_HIDDEN | WF_DISABLED), WF_HIDDEN | WF_DISABLED);

    // Pressing tab 1 selects it; pressing it again does nothing.
    tabs->UpdateTree();  // layers sorted
    // 150 lies in tab 1, which covers 105 to 225, and clear of both overlaps.
    Click(3 + 150, 10);
    EXPECT_EQ(tabs->GetSelected(), 1);
    EXPECT_EQ(std::count(sink->events.begin(), sink->events.end(), "panel_selected:"), 1);
    EXPECT_FALSE(t[0].button->IsButtonDisabled());
    EXPECT_EQ(t[0].button->GetLayer(), 5);
    EXPECT_EQ(t[1].button->GetLayer(), -1);
    EXPECT_TRUE(t[0].panel->GetFlags() & WF_HIDDEN);
    tabs->UpdateTree();
    Click(3 + 150, 10);
    // The selected tab's button is disabled and gets no press, so the count stays at one.
    EXPECT_EQ(std::count(sink->events.begin(), sink->events.end(), "panel_selected:"), 1);

    // A second load appends.
    tabs->Load(Group("<t tab_template=\"tt\"><tabs><tab caption=\"x\"/></tabs></t>"), Group(kTemplates));
    EXPECT_EQ(tabs->GetTabs().size(), 4u);
    // A tab widget cannot be copied; callers of Clone have to expect null.
    EXPECT_EQ(tabs->Clone(), nullptr);
}

TEST_F(ComboTab, LeftAlignedTabsShareTheWidestWidth) {
    auto tabs = Load<CTabWidget>("tab_widget",
                                 "<t tab_template=\"left\"><tabs><tab caption=\"ab\"/><tab caption=\"abcdef\"/>"
                                 "</tabs></t>");
    const auto& t = tabs->GetTabs();
    ASSERT_EQ(t.size(), 2u);
    for (const auto& tab : t) {
        // The captions need 20 and 60; both buttons take the wider 60, and so both panels can
        // start at x 60. The buttons stack downwards, 20 apart.
        EXPECT_EQ(tab.button->GetActualSize().width, 60.0f);
        EXPECT_EQ(tab.button->GetPos().X, 0.0f);
        EXPECT_EQ(tab.panel->GetPos().X, 60.0f);
    }
    EXPECT_EQ(t[1].button->GetPos().Y, 20.0f);

    // No tabs: the element's own keys are not read.
    auto none = Load<CTabWidget>("tab_widget", "<t tab_template=\"tt\" id=\"named\" x=\"50\"/>");
    EXPECT_TRUE(none->GetTabs().empty());
    EXPECT_EQ(none->GetPos().X, 0.0f);
    EXPECT_TRUE(none->GetName().IsEmpty());
}
