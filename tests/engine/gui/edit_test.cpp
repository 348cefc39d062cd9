// The edit widget: the history, the character limit, the filters, keys, word deletion,
// the caret and the focus, the clipboard behind its switch, mouse placement and the
// scroll bars following the caret. The fixed-metric font: 10 units a character, lines 20.
#include "engine/gui/editwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/window.h"
#include "gui_test_kit.h"
#include "test_font.h"

#include <gtest/gtest.h>
#include <win32/input.h>

#include <cstdlib>

using namespace mwk::gui;
using gui_test::TestPicture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;

using gui_test::Group;

namespace {

// A window that records its widgets' events.
class EventWindow : public CWindow {
public:
    // Names are kept in the order they arrive and the sender is ignored, so count() covers every
    // edit added to this window together.
    int OnEvent(const char* name, CBaseWidget*) override {
        events.emplace_back(name);
        return 1;
    }
    int count(const std::string& n) const { return static_cast<int>(std::count(events.begin(), events.end(), n)); }
    std::vector<std::string> events;
};

// Key codes as OnKeyDown takes them; letter shortcuts go in as plain upper-case characters such as
// 'Z'. Codes 10004 and 10006 are written out where they are used.
enum : std::uint32_t { LEFT = 10000, RIGHT = 10001, UP = 10002, DOWN = 10003, DEL = 10009, BACK = 10011, ENTER = 10012 };
constexpr std::uint32_t kShift = 1, kCtrl = 2;

// Template "e" has no left inset, so in its single-line edits character i fills x from 10 * i to
// 10 * i + 10, and the expected positions below rest on that.
const char* const kEditTemplates =
    "<T><edit_template id=\"e\" font=\"fixed\" cursor_image=\"caret\" back_image=\"eback\" "
    "color_text=\"#255 255 255 255\"><insets left=\"0\"/>"
    "<horizontal_scroll scroll_template=\"hs\"/></edit_template>"
    "<edit_template id=\"c\" font=\"fixed\" cursor_image=\"caret\" justification=\"center\"/>"
    "<scroll_template id=\"hs\" vertical=\"false\" back_image=\"hback\"/></T>";

class Edit : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LC_ALL", "C.UTF-8", 1);
        services.add("caret", caret.texture.get());
        services.add("eback", back.texture.get());
        services.add("hback", hback.texture.get());
        // Any id but an empty one gives the same fixed font. The lambda holds this fixture, so the
        // lookup must not outlive it; TearDown clears it.
        CLabelWidget::SetFontLookup([this](const CFixedString88& id) { return id.IsEmpty() ? nullptr : font.get(); });
        RegisterWidgetTypes();
        CEditWidget::s_ClipboardEnabled = false;
    }
    void TearDown() override {
        CLabelWidget::SetFontLookup(nullptr);
        // The switch is static and shared by all edits. Resetting it here keeps a test that turned
        // it on from changing the next one, even when an ASSERT ended it early.
        CEditWidget::s_ClipboardEnabled = false;
    }

    // The edit joins the window only after it has loaded, so the window's event counts begin with
    // what the test itself does.
    mwk::misc::CRefHandle<CEditWidget> Load(const std::string& element) {
        mwk::misc::CRefHandle<CEditWidget> e(
            dynamic_cast<CEditWidget*>(CWidgetFactory::Instance()->Create(CFixedString88("edit_widget"))));
        e->Load(Group(element), Group(kEditTemplates));
        window->AddChild(CWidgetRef(e));
        return e;
    }
    // Each character is a separate OnChar call and so a separate undo step. The results are
    // dropped: a refused character shows only in the text.
    static void Type(CEditWidget& e, const std::wstring& text) {
        for (wchar_t c : text) e.OnChar(static_cast<std::uint32_t>(c), 0, 0, 1);
    }

    // Members are destroyed in reverse order, so the window and the edits it holds go before the
    // font, the services and the pictures they draw with.
    TestPicture caret{2, 20, 0xFFFFFFFFu}, back{100, 24, 0xFF202020u}, hback{40, 6, 0xFF404040u};
    gui_test::PictureServices services;
    gfx_test::FixedMetricFont font;
    gui_test::TestEnvironment env;
    mwk::misc::CRefHandle<EventWindow> window{new EventWindow()};
};

}  // namespace

TEST(EditHistory, KeepsAtMost41TextsAndDropsRedoOnANewChange) {
    CEditHistory h;
    for (int i = 0; i < 45; ++i) h.Push(std::to_wstring(i));
    EXPECT_EQ(h.GetCount(), 41u);
    std::wstring out;
    int undos = 0;
    while (h.Undo(out)) ++undos;
    // 41 kept texts have 40 steps between them, and Undo returns false once the oldest is current.
    EXPECT_EQ(undos, 40);
    EXPECT_EQ(out, L"4");  // 0 .. 3 were dropped
    h.Push(L"4");          // equal to the current: nothing
    EXPECT_EQ(h.GetCount(), 41u);
    // The undos left "4" current with 40 texts to redo. The push drops those 40, leaving "4" and
    // "new".
    h.Push(L"new");
    EXPECT_EQ(h.GetCount(), 2u);
    EXPECT_FALSE(h.Redo(out));
}

TEST_F(Edit, TheLoadedTextIsNotInTheHistory) {
    auto e = Load("<e edit_template=\"e\" text=\"abc\"/>");
    EXPECT_EQ(e->GetHistory().GetCount(), 0u);
    EXPECT_EQ(e->GetCursorIndex(), 3);
    Type(*e, L"d");
    EXPECT_EQ(e->GetText(), L"abcd");
    // Typing "d" made "abcd" the first entry, so there is nothing before it to return to. The key
    // still counts as handled.
    EXPECT_TRUE(e->OnKeyDown('Z', kCtrl, 0, 1));
    EXPECT_EQ(e->GetText(), L"abcd");  // never back to the loaded text
    Type(*e, L"e");
    e->OnKeyDown('Z', kCtrl, 0, 1);
    EXPECT_EQ(e->GetText(), L"abcd");
    e->OnKeyDown('Y', kCtrl, 0, 1);
    EXPECT_EQ(e->GetText(), L"abcde");
    e->OnKeyDown('Z', kCtrl, 0, 1);
    Type(*e, L"x");
    e->OnKeyDown('Y', kCtrl, 0, 1);
    EXPECT_EQ(e->GetText(), L"abcdx");
    // The first undo and the last redo found nothing to change and raised no event.
    EXPECT_EQ(window->count("text_changed"), 6);  // d, e, undo, redo, undo, x
}

TEST_F(Edit, MaxCharsRefusesTypingCutsPastesAndKeepsALongerLoadedText) {
    auto e = Load("<e edit_template=\"e\" max_chars=\"5\"/>");
    Type(*e, L"abcde");
    EXPECT_FALSE(e->OnChar('f', 0, 0, 1));
    EXPECT_EQ(e->GetText(), L"abcde");

    CEditWidget::s_ClipboardEnabled = true;
    ASSERT_TRUE(SetClipboardText(L"0123456789"));
    auto p = Load("<e edit_template=\"e\" max_chars=\"5\" text=\"ab\"/>");
    EXPECT_TRUE(p->OnKeyDown('V', kCtrl, 0, 1));
    // Two of the five places are taken, so the paste is cut to its first three characters instead
    // of being refused whole.
    EXPECT_EQ(p->GetText(), L"ab012");

    auto longer = Load("<e edit_template=\"e\" max_chars=\"5\" text=\"abcdefgh\"/>");
    EXPECT_EQ(longer->GetText(), L"abcdefgh");
    longer->OnKeyDown(10004, 0, 0, 1);  // Home
    longer->OnKeyDown(DEL, 0, 0, 1);
    // Loading does not apply the limit, but the next change does, even a deletion: without the "a"
    // seven characters remain, and they are cut to the first five.
    EXPECT_EQ(longer->GetText(), L"bcdef");
}

TEST_F(Edit, FiltersAndEnter) {
    for (wchar_t c : {L'a', L'Z', L'7', L' ', L'\n', L'\u00e9'}) EXPECT_TRUE(CEditWidget::DefaultCharFilter(c)) << int(c);
    for (wchar_t c : {L'!', L'\t', L'\b', L'\x1b', L'\r', L'.'}) EXPECT_FALSE(CEditWidget::DefaultCharFilter(c)) << int(c);

    auto e = Load("<e edit_template=\"e\" text=\"ab\"/>");
    // The line feed passes the default filter, so it is the single-line edit itself that refuses
    // it. Enter below is reported as handled all the same, though it changes nothing.
    EXPECT_FALSE(e->OnChar('\n', 0, 0, 1));  // single-line
    EXPECT_TRUE(e->OnKeyDown(ENTER, 0, 0, 1));
    EXPECT_EQ(e->GetText(), L"ab");
    // A filter that is set replaces the default one and does not add to it: "a" is refused from
    // here on.
    e->SetCharFilter([](wchar_t c) { return c == L'!'; });
    EXPECT_TRUE(e->OnChar('!', 0, 0, 1));
    EXPECT_FALSE(e->OnChar('a', 0, 0, 1));
    EXPECT_EQ(e->GetText(), L"ab!");

    auto m = Load("<e edit_template=\"e\" multiline=\"true\" text=\"ab\"/>");
    EXPECT_TRUE(m->OnKeyDown(ENTER, 0, 0, 1));
    EXPECT_EQ(m->GetText(), L"ab\n");
}

TEST_F(Edit, WordDeletionAndSelectionKeys) {
    auto e = Load("<e edit_template=\"e\" text=\"ab cd\"/>");
    // Loading leaves the caret at the end of the text, where a forward deletion would find
    // nothing.
    e->SetCursorIndex(0, true);
    e->OnKeyDown(DEL, kCtrl, 0, 1);
    EXPECT_EQ(e->GetText(), L" cd");
    auto b = Load("<e edit_template=\"e\" text=\"ab cd\"/>");
    b->OnKeyDown(BACK, kCtrl, 0, 1);
    // The two directions treat the space differently: Ctrl+Delete took "ab" and left the space
    // after it, while Ctrl+Backspace takes "cd" together with the space before it.
    EXPECT_EQ(b->GetText(), L"ab");
    EXPECT_EQ(b->GetCursorIndex(), 2);

    auto s = Load("<e edit_template=\"e\" text=\"hello\"/>");
    s->OnKeyDown(LEFT, kShift, 0, 1);
    s->OnKeyDown(LEFT, kShift, 0, 1);
    EXPECT_EQ(s->GetSelStart(), 3);
    EXPECT_EQ(s->GetSelEnd(), 5);
    // The end at 5 stays fixed and the caret end moves: 5 to 3 with two steps left, then back to
    // 4. Only "o" is still selected, and Backspace removes just that.
    s->OnKeyDown(RIGHT, kShift, 0, 1);
    EXPECT_EQ(s->GetSelStart(), 4);
    s->OnKeyDown(BACK, 0, 0, 1);
    EXPECT_EQ(s->GetText(), L"hell");
    EXPECT_TRUE(s->OnKeyDown('A', kCtrl, 0, 1));
    EXPECT_EQ(s->GetSelEnd(), 4);
    Type(*s, L"x");
    EXPECT_EQ(s->GetText(), L"x");
    // A letter without Ctrl is not handled as a key; its text comes through OnChar.
    EXPECT_FALSE(s->OnKeyDown('Q', 0, 0, 1));
}

TEST_F(Edit, ClipboardKeysOnlyBehindTheSwitch) {
    auto e = Load("<e edit_template=\"e\" text=\"copy me\"/>");
    // Writing the clipboard directly works with the switch off, since the switch covers only the
    // edit's keys. The text serves as a marker that must survive all of them.
    ASSERT_TRUE(SetClipboardText(L"before"));
    EXPECT_FALSE(e->OnKeyDown('C', kCtrl, 0, 1));
    EXPECT_FALSE(e->OnKeyDown('X', kCtrl, 0, 1));
    EXPECT_FALSE(e->OnKeyDown('V', kCtrl, 0, 1));
    e->OnKeyDown('A', kCtrl, 0, 1);
    e->OnKeyDown(DEL, 0, 0, 1);  // erases, copies nothing
    EXPECT_EQ(e->GetText(), L"");
    std::wstring clip;
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, L"before");

    CEditWidget::s_ClipboardEnabled = true;
    auto on = Load("<e edit_template=\"e\" text=\"ab\"/>");
    EXPECT_TRUE(on->OnKeyDown('C', kCtrl, 0, 1));  // nothing selected: the whole text
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, L"ab");
    EXPECT_TRUE(on->OnKeyDown('V', kCtrl, 0, 1));
    EXPECT_EQ(on->GetText(), L"abab");
    EXPECT_EQ(on->GetCursorIndex(), 4);
    // With nothing selected, cut takes the whole text, as copy does.
    EXPECT_TRUE(on->OnKeyDown('X', kCtrl, 0, 1));
    EXPECT_EQ(on->GetText(), L"");
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, L"abab");

    // A block without a terminating zero is read up to its own end.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Room for exactly three characters, so there is no place for a terminating zero.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 3 * sizeof(wchar_t));
    auto* w = static_cast<wchar_t*>(GlobalLock(mem));
    w[0] = L'x';
    w[1] = L'y';
    w[2] = L'z';
    GlobalUnlock(mem);
    // Once this succeeds the clipboard owns the block, so the test must neither free it nor write
    // to it again.
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, L"xyz");
}

TEST_F(Edit, CaretFocusAndMouse) {
    auto e = Load("<e id=\"ed\" edit_template=\"e\" text=\"abc\" width=\"200\"/>");
    EXPECT_TRUE(e->GetCaret()->GetFlags() & WF_HIDDEN);
    // A press takes the focus: the caret shows; the index under the point.
    EXPECT_TRUE(e->OnMouseDown({14, 10}, 0, 0, 0));
    EXPECT_TRUE(e->IsFocused());
    EXPECT_EQ(window->count("got_focus"), 1);
    EXPECT_FALSE(e->GetCaret()->GetFlags() & WF_HIDDEN);
    EXPECT_EQ(e->GetCursorIndex(), 1);  // x 14 is left of the middle of "b"
    EXPECT_EQ(e->GetCaret()->GetPos().X, 9.0f);  // right edge of "a", minus half the caret
    // Dragging selects, also outside the edit.
    e->OnMouseMove({500, 10}, 0, 1);
    // The selection starts at the index of the press; a point far to the right counts as the end
    // of the text, 3.
    EXPECT_EQ(e->GetSelStart(), 1);
    EXPECT_EQ(e->GetSelEnd(), 3);
    e->OnMouseUp({500, 10}, 0, 0, 1);
    EXPECT_FALSE(e->IsDragging());
    window->RequestFocus(nullptr);
    EXPECT_EQ(window->count("lost_focus"), 1);
    EXPECT_TRUE(e->GetCaret()->GetFlags() & WF_HIDDEN);
    // Losing the focus also collapses the selection.
    EXPECT_EQ(e->GetSelStart(), e->GetSelEnd());

    // An empty centred edit: the caret where one space would be drawn, at the centre.
    auto c = Load("<e edit_template=\"c\" width=\"100\"/>");
    EXPECT_EQ(c->GetCaret()->GetPos().X, 44.0f);  // space at 45..54, minus half the caret

    // Multi-line: a click below the last line gives 0; Up and Down keep the text.
    auto m = Load("<e edit_template=\"e\" multiline=\"true\" width=\"100\" height=\"100\"/>");
    Type(*m, L"ab");
    m->OnKeyDown(ENTER, 0, 0, 1);
    Type(*m, L"cd");
    m->OnKeyDown(ENTER, 0, 0, 1);
    // The text has three lines of 20, the last one empty, so it ends at y 60 and 90 lies below it.
    EXPECT_EQ(m->GetIndexAt(5, 90), 0);
    // The newline takes the cell from 20 to 30. Rounding to its right side would give 3, which is
    // already the start of "cd", so the index stays at 2.
    EXPECT_EQ(m->GetIndexAt(25, 10), 2);  // the right half of the newline: the end of the line
    EXPECT_EQ(m->GetCursorIndex(), 6);
    m->OnKeyDown(UP, 0, 0, 1);
    EXPECT_EQ(m->GetText(), L"ab\ncd\n");
    EXPECT_LT(m->GetCursorIndex(), 6);
    m->OnKeyDown(DOWN, 0, 0, 1);
    EXPECT_EQ(m->GetCursorIndex(), 6);
    m->OnKeyDown(DOWN, 0, 0, 1);  // on the empty last line Down stays at the end
    EXPECT_EQ(m->GetCursorIndex(), 6);
    EXPECT_EQ(m->GetText(), L"ab\ncd\n");
}

TEST_F(Edit, TheHorizontalBarFollowsTheCaret) {
    auto e = Load("<e edit_template=\"e\" horz_scroll=\"true\" width=\"100\"/>");
    ASSERT_NE(e->GetHScroll(), nullptr);
    EXPECT_FALSE(e->GetHScroll()->IsVertical());
    EXPECT_EQ(e->GetHScroll()->GetName().Str(), "__mwk_edit_widget_horiz_scroll");
    Type(*e, L"abcdefghijklmno");  // 150 wide in a 100 text area
    // The maximum is the full text width, not the 50 by which it overflows the area.
    EXPECT_EQ(e->GetHScroll()->GetMaxValue(), 150.0f);
    EXPECT_GT(e->GetHScroll()->GetValue(), 0.0f);
    // The caret's place is taken after scrolling. Unscrolled it would stand near 150, outside the
    // 100 wide area.
    const float caretX = e->GetCaret()->GetPos().X;
    EXPECT_GE(caretX, 0.0f);
    EXPECT_LE(caretX, 100.0f);
    e->OnKeyDown(10006, 0, 0, 1);  // Page Up: the caret to 0, the bar back to 0
    EXPECT_EQ(e->GetHScroll()->GetValue(), 0.0f);
}
