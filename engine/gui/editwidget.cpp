/*
 * Lays out, draws and hit-tests a text field built around one string, a caret index and a
 * selection range. GetTextRect turns the insets and scroll values into the text's rectangle, and
 * caret placement, mouse hits and drawing all start from it, so they agree on where a character
 * is. Edited text enters through ApplyText, which moves the caret and then reports through
 * NotifyTextChanged. The mouse handlers turn a point into an index and then update caret and
 * selection. The constructor or Load builds the child parts; a copy has none until OnLoaded finds
 * them by name, hence the null tests.
 */
#include "engine/gui/editwidget.h"

#include "engine/core/builtinnames.h"
#include "engine/core/textconv.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/textrender.h"
#include "engine/gui/cursormanager.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cmath>
#include <locale>

namespace mwk::gui {

namespace {

// One layout object, built at first use and shared by every edit for measuring, character
// rectangles and hit tests. It has no lock, so these calls must stay on one thread.
graphics::CTextRender& Layout() {
    static graphics::CTextRender render;
    return render;
}

// Drops the fraction toward zero, so -3.7 gives -3. The clamp comes first because casting a float
// outside the int32 range is undefined; 2.0e9 lies just inside that range.
std::int32_t ToInt(float v) { return static_cast<std::int32_t>(std::clamp(v, -2.0e9f, 2.0e9f)); }

}  // namespace

CEditWidget::CharFilter CEditWidget::s_CharFilter;
bool CEditWidget::s_ClipboardEnabled = false;

// Punctuation, tab and carriage return are refused: L'7' passes, L'-' does not. The locale is
// static because building one for each typed character would be slow.
bool CEditWidget::DefaultCharFilter(wchar_t c) {
    static const std::locale user("");
    return c == 32 || c == 10 || std::isalnum(c, user);
}

// The mouse move and mouse up bits are added to whatever mask the caller gives, since a drag
// selection needs both events after the press.
CEditWidget::CEditWidget(const graphics::CImage& back, const graphics::CImage& caret, const std::wstring& text,
                         graphics::CFont* font, const CInsets& insets, std::string_view name, std::int32_t layer,
                         std::uint32_t inputMask)
    : CWidget(name, layer, inputMask | IM_MOUSE_MOVE | IM_MOUSE_UP), m_Font(font), m_Text(text) {
    m_Insets = insets;
    m_Back = misc::CRefHandle<CImageWidget>(new CImageWidget(back, g_EditBackName.c_str()));
    m_Back->SetNameFromXml(false);
    m_Caret = misc::CRefHandle<CImageWidget>(new CImageWidget(caret, g_EditCursorName.c_str()));
    m_Caret->SetNameFromXml(false);
    // A copy, not a reference: the back is set to zero size below, while this value still has to
    // size the edit.
    CWidgetSize size = m_Back->GetActualSize();
    if (m_Font) {
        std::int32_t w = 0, h = 0;
        // A box far larger than normal text, so the measured width is that of the text and not of
        // the edit.
        const std::int32_t big[4] = {0, 0, 100000, 100000};
        Layout().MeasureText(m_Font, m_Text.c_str(), big, ALIGN_LEFT | ALIGN_TOP, 0, w, h);
        size.width = std::max(size.width, static_cast<float>(w) + m_Insets.left + m_Insets.right);
        // Height allows for one line of the font, even when the text holds newlines; the measured
        // h is not used. Width does follow the text: 120 wide with insets of 4 and 4 asks for 128.
        size.height = std::max(size.height, static_cast<float>(m_Font->m_PixelHeight) + m_Insets.top + m_Insets.bottom);
    }
    m_Back->GetImage().SetFlags(m_Back->GetImage().GetFlags() | graphics::CImage::FlagNineSlice |
                                graphics::CImage::FlagSnap);
    m_Back->SetSize(0, 0);
    m_Back->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    AddChild(CWidgetRef(m_Back));
    SetSize(size.width, size.height);
    AddChild(CWidgetRef(m_Caret));
    SetCursorIndex(0, true);
    // The caret starts hidden because the edit has no focus yet; OnFocus shows it.
    m_Caret->AddFlags(WF_HIDDEN);
}

CEditWidget::CEditWidget(const CEditWidget& other)
    : misc::CRefCountedObj(),
      CWidget(other),
      m_Font(other.m_Font),
      m_Text(other.m_Text),
      m_HAlign(other.m_HAlign),
      m_VAlign(other.m_VAlign),
      m_MaxChars(other.m_MaxChars),
      m_TextColor(other.m_TextColor),
      m_SelectedTextColor(other.m_SelectedTextColor),
      m_SelectionColor(other.m_SelectionColor),
      m_Multiline(other.m_Multiline) {}

void CEditWidget::FireEvent() {
    if (m_Parent) m_Parent->OnEvent("text_changed", this);
}

// Scrolling shifts only x and y, while the bars take room only from width and height. With a left
// inset of 4 and a horizontal value of 30, x is -26. An edit 200 wide with insets of 4 and 4 and a
// vertical bar of 16 gives a width of 176. A very small edit can give a negative size.
void CEditWidget::GetTextRect(std::int32_t rect[4]) const {
    const CWidgetSize& s = GetActualSize();
    rect[0] = ToInt(m_Insets.left - ScrollValue(m_HScroll.Get()));
    rect[1] = ToInt(m_Insets.top - ScrollValue(m_VScroll.Get()));
    rect[2] = ToInt(s.width - m_Insets.right - m_Insets.left - BarWidth(m_VScroll.Get()));
    rect[3] = ToInt(s.height - m_Insets.bottom - m_Insets.top - BarHeight(m_HScroll.Get()));
}

// Without a font, out is left untouched, so callers fill it with zeros first.
bool CEditWidget::CharRect(const std::wstring& text, std::int32_t index, std::int32_t out[4]) const {
    if (!m_Font) return false;
    std::int32_t area[4];
    GetTextRect(area);
    return Layout().GetCharRect(m_Font, text.c_str(), area, m_HAlign | m_VAlign, 0, index, out);
}

// The index is stored even when there is no caret picture or font to place. Otherwise the caret is
// centred on the right edge of the character before it, or on a left edge at the start of the text
// and after a newline.
void CEditWidget::SetCursorIndex(std::int32_t index, bool scroll) {
    m_Cursor = std::clamp(index, 0, static_cast<std::int32_t>(m_Text.size()));
    if (!m_Caret) return;
    if (!m_Font) {
        m_Caret->SetPosXY(0, 0);
        return;
    }
    const CWidgetSize& cs = m_Caret->GetActualSize();
    std::int32_t r[4] = {0, 0, 0, 0};
    if (m_Text.empty()) {
        // Empty text has no character to measure, so a space stands in to give the line's position
        // and height.
        CharRect(L" ", 0, r);
        m_Caret->SetPosXY(static_cast<float>(r[0]) - cs.width * 0.5f,
                          static_cast<float>(r[3] / 2 + r[1]) - cs.height * 0.5f);
        return;
    }
    std::wstring measured = m_Text;
    std::int32_t ch = 0;
    bool rightEdge = false;
    if (m_Cursor == 0) {
        ch = 0;
    } else if (m_Text[static_cast<std::size_t>(m_Cursor) - 1] == L'\n') {
        ch = m_Cursor;
        if (m_Cursor == static_cast<std::int32_t>(m_Text.size())) measured.push_back(L'\n');
    } else {
        ch = m_Cursor - 1;
        rightEdge = true;
    }
    CharRect(measured, ch, r);
    if (scroll) {
        std::int32_t area[4];
        GetTextRect(area);
        // Each bar moves just by the overshoot. With an area 176 wide, a character at x 170 and 12
        // wide ends at 182, so the value grows by 6. Caret 0 goes straight back to value 0.
        if (m_HScroll) {
            if (m_Cursor == 0) m_HScroll->SetValue(0);
            else if (r[0] < 0) m_HScroll->SetValue(m_HScroll->GetValue() + static_cast<float>(r[0]));
            else if (area[2] < r[0] + r[2]) m_HScroll->SetValue(m_HScroll->GetValue() + static_cast<float>(r[0] + r[2] - area[2]));
        }
        if (m_VScroll) {
            if (m_Cursor == 0) m_VScroll->SetValue(0);
            else if (r[1] < 0) m_VScroll->SetValue(m_VScroll->GetValue() + static_cast<float>(r[1]));
            else if (area[3] < r[1] + r[3]) m_VScroll->SetValue(m_VScroll->GetValue() + static_cast<float>(r[1] + r[3] - area[3]));
        }
        // The bars may have moved the text, so the first rectangle is stale and has to be measured
        // again before the caret is placed.
        CharRect(measured, ch, r);
    }
    m_Caret->SetPosXY(static_cast<float>((rightEdge ? r[2] : 0) + r[0]) - cs.width * 0.5f,
                      static_cast<float>(r[3] / 2 + r[1]) - cs.height * 0.5f);
}

// The range is half open: m_SelEnd is one past the last selected character, and equal ends mean no
// selection. In a text of 5 characters, (9, 2) becomes 2 to 5.
void CEditWidget::SetSelection(std::int32_t a, std::int32_t b) {
    const auto length = static_cast<std::int32_t>(m_Text.size());
    a = std::clamp(a, 0, length);
    b = std::clamp(b, 0, length);
    if (b < a) std::swap(a, b);
    m_SelStart = a;
    m_SelEnd = b;
    // A caret already at either end stays there. OnMouseMove depends on this to tell the moving
    // end from the fixed one.
    if (a != m_Cursor && b != m_Cursor) SetCursorIndex(b, true);
}

void CEditWidget::ApplyText(const std::wstring& text) {
    m_Text = text;
    // A limit of 0 means no limit. The cut comes before the history push, so an undo entry
    // recorded here is never longer than the limit.
    if (m_MaxChars != 0 && m_Text.size() > m_MaxChars) m_Text.resize(m_MaxChars);
    m_History.Push(m_Text);
    // Passing the current index again clamps it to the new text, which may be shorter, and places
    // the caret picture anew.
    SetCursorIndex(m_Cursor, true);
    NotifyTextChanged();
}

void CEditWidget::NotifyTextChanged() {
    // The parent hears of the change first, even when there is no bar or font and the rest is
    // skipped.
    FireEvent();
    if ((!m_HScroll && !m_VScroll) || !m_Font) return;
    std::int32_t area[4];
    GetTextRect(area);
    std::int32_t tw = 0, th = 0;
    Layout().MeasureText(m_Font, m_Text.c_str(), area, m_HAlign | m_VAlign, 0, tw, th);
    if (m_HScroll) {
        // The value is read before the range and page size change and set again afterwards, so
        // that refitting the bar to the new text does not lose the scroll position.
        const float v = m_HScroll->GetValue();
        m_HScroll->SetMaxValue(static_cast<float>(tw));
        m_HScroll->SetPageSize(static_cast<float>(area[2]));
        m_HScroll->SetValue(v);
    }
    if (m_VScroll) {
        const float v = m_VScroll->GetValue();
        m_VScroll->SetMaxValue(static_cast<float>(th));
        m_VScroll->SetPageSize(static_cast<float>(area[3]));
        m_VScroll->SetValue(v);
    }
}

// Returns a caret position from 0 to the text length, not a character index. The point is first
// moved into the text's frame: x 50 with a scroll value of 30 and a left inset of 4 becomes 76.
std::int32_t CEditWidget::GetIndexAt(std::int32_t x, std::int32_t y) const {
    if (!m_Font) return 0;
    const float px = static_cast<float>(x + ToInt(ScrollValue(m_HScroll.Get())) - ToInt(m_Insets.left));
    const float py = static_cast<float>(y + ToInt(ScrollValue(m_VScroll.Get())) - ToInt(m_Insets.top));
    std::int32_t area[4];
    GetTextRect(area);
    // The hit test works in the text area's own frame.
    const std::int32_t origin[4] = {0, 0, area[2], area[3]};
    std::int32_t i = -1;
    bool left = false, upper = false;
    if (!Layout().HitTest(m_Font, m_Text.c_str(), origin, m_HAlign | m_VAlign, 0, false, misc::CPoint2f(px, py), i,
                          left, upper) ||
        i < 0) {
        // No font or no hit gives position 0, the start of the text.
        return 0;
    }
    // A hit on the left part of character 3 puts the caret before it, at 3; otherwise it goes
    // after it, at 4.
    if (left) return i;
    // Going past a newline would drop the caret to the start of the next line, so a click at a
    // line's end stays in front of it.
    if (m_Multiline && i < static_cast<std::int32_t>(m_Text.size()) && m_Text[static_cast<std::size_t>(i)] == L'\n') {
        return i;
    }
    return i + 1;
}

// ---- Input ----

int CEditWidget::OnEvent(const char* name, CBaseWidget* sender) {
    const int handled = CWidget::OnEvent(name, sender);
    // A moved bar shifts the text, so the caret picture must follow. Scroll is false here, or the
    // bars would be pulled back to the caret and the user could not scroll away from it.
    if (sender && (sender == m_HScroll.Get() || sender == m_VScroll.Get()) && IsEventName(name, "value_changed")) {
        SetCursorIndex(m_Cursor, false);
    }
    return handled;
}

void CEditWidget::OnFocus(bool focused) {
    CWidget::OnFocus(focused);
    if (m_Caret) {
        m_Caret->SetFlags(focused ? (m_Caret->GetFlags() & ~WF_HIDDEN) : (m_Caret->GetFlags() | WF_HIDDEN));
    }
    if (!focused) {
        m_Dragging = 0;
        // Losing the focus collapses the selection onto the caret, so none returns with the next
        // focus.
        m_SelStart = m_SelEnd = m_Cursor;
    }
    if (m_Parent) m_Parent->OnEvent(focused ? "got_focus" : "lost_focus", this);
}

bool CEditWidget::OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    // A press that the base class takes ends here, with no focus request and no drag.
    if (CWidget::OnMouseDown(p, button, modifiers, pass)) return true;
    if (!IsFocused() && m_Parent) m_Parent->RequestFocus(this);
    m_Dragging = 1;
    std::int32_t s = m_SelStart, e = m_SelEnd;
    // SetCursorIndex leaves the selection fields alone, so an empty selection can lie away from
    // the caret. Both ends are then given as the caret, the proper anchor for extending.
    if (!HasSelection()) s = e = m_Cursor;
    const std::int32_t oldCaret = m_Cursor;
    MoveCaret(GetIndexAt(p.x, p.y), modifiers, s, e, oldCaret);
    return true;
}

bool CEditWidget::OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseMove(p, modifiers, pass)) return true;
    if (pass == 0) CCursorManager::Instance().SetCursor(CCursorManager::CURSOR_TEXT);
    if (m_Dragging) {
        // The end that is not the caret is the anchor. Pressing at 5 and dragging to 8 selects 5
        // to 8 with the caret at 8; dragging on to 3 keeps 5 and selects 3 to 5. The old values
        // must be read before SetCursorIndex changes m_Cursor.
        const std::int32_t oldStart = m_SelStart, oldEnd = m_SelEnd, oldCaret = m_Cursor;
        SetCursorIndex(GetIndexAt(p.x, p.y), true);
        if (oldCaret == oldStart) SetSelection(m_Cursor, oldEnd);
        else SetSelection(oldStart, m_Cursor);
    }
    return false;
}

bool CEditWidget::OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseUp(p, button, modifiers, pass)) return true;
    m_Dragging = 0;
    return false;
}

// ---- Loading, drawing ----

void CEditWidget::PlaceParts() {
    const CWidgetSize s = GetActualSize();
    // Each bar is shortened by the thickness of the other, 0 if absent, so they do not overlap in
    // the corner. In a 200 by 100 edit with bars 16 thick, the horizontal one is 184 wide at y 84
    // and the vertical one 84 high at x 184.
    const float hw = BarWidth(m_VScroll.Get()), hh = BarHeight(m_HScroll.Get());
    if (m_HScroll) {
        m_HScroll->SetPosXY(0, s.height - m_HScroll->GetActualSize().height);
        m_HScroll->SetSize(s.width - hw, m_HScroll->GetActualSize().height);
        AddChild(CWidgetRef(m_HScroll));
    }
    if (m_VScroll) {
        m_VScroll->SetPosXY(s.width - m_VScroll->GetActualSize().width, 0);
        m_VScroll->SetSize(m_VScroll->GetActualSize().width, s.height - hh);
        AddChild(CWidgetRef(m_VScroll));
    }
}

// Text, length limit, multiline and the scroll bar switches come from the element itself; font,
// colours, insets, pictures and bar looks come from its template. A null element reads as an empty
// group.
void CEditWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    CWidget::Load(element, templates);
    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "edit_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;
    const core::CSettingsGroup& e = element ? *element : *core::CSettingsGroup::Empty();

    m_Font = CLabelWidget::LookupFont(CFixedString88(tmpl.GetString("font").c_str()));
    m_Text = e.GetWideString("text");
    if (e.HasValue("max_chars")) {
        std::int32_t max = static_cast<std::int32_t>(m_MaxChars);
        // A value that cannot be read keeps the present limit, and a negative one becomes 0, which
        // means unlimited.
        if (ReadIntKey(e, "max_chars", max)) m_MaxChars = max < 0 ? 0u : static_cast<std::uint32_t>(max);
    }
    if (e.HasValue("multiline")) m_Multiline = IsTrueKey(e, "multiline") ? 1 : 0;
    m_VAlign = m_Multiline ? ALIGN_TOP : ALIGN_VCENTER;
    const std::string j = tmpl.GetString("justification");
    // A missing or unknown word leaves the alignment as it was.
    if (j == "left") m_HAlign = ALIGN_LEFT;
    else if (j == "right") m_HAlign = ALIGN_RIGHT;
    else if (j == "center") m_HAlign = ALIGN_CENTER;
    m_TextColor = misc::CColor::Parse(tmpl.GetString("color_text"));
    m_SelectedTextColor = misc::CColor::Parse(tmpl.GetString("color_selected_text"));
    m_SelectionColor = misc::CColor::Parse(tmpl.GetString("color_selection"));
    if (const core::CSettingsGroupPtr in = tmpl.GetChild("insets")) {
        ReadFloatKey(*in, "left", m_Insets.left);
        ReadFloatKey(*in, "top", m_Insets.top);
        ReadFloatKey(*in, "right", m_Insets.right);
        ReadFloatKey(*in, "bottom", m_Insets.bottom);
    }

    // The parts from the constructor or an earlier load must leave the child list before their
    // handles are replaced, or the old pictures would stay in the edit.
    if (m_Caret) RemoveChildByPointer(m_Caret.Get());
    if (m_Back) RemoveChildByPointer(m_Back.Get());
    m_Caret = misc::CRefHandle<CImageWidget>(
        new CImageWidget(CFixedString88(tmpl.GetString("cursor_image").c_str()), g_EditCursorName.c_str()));
    m_Caret->SetNameFromXml(false);
    m_Back = misc::CRefHandle<CImageWidget>(
        new CImageWidget(CFixedString88(tmpl.GetString("back_image").c_str()), g_EditBackName.c_str()));
    m_Back->SetNameFromXml(false);

    const CWidgetSize& own = GetActualSize();
    const CWidgetSize& bs = m_Back->GetActualSize();
    // The edit only grows here: it keeps its own size unless the back picture, or the text with
    // its insets, needs more.
    float w = std::max(own.width, bs.width), h = std::max(own.height, bs.height);
    if (m_Font) {
        std::int32_t tw = 0, th = 0;
        const std::int32_t big[4] = {0, 0, 100000, 100000};
        Layout().MeasureText(m_Font, m_Text.c_str(), big, ALIGN_LEFT | ALIGN_TOP, 0, tw, th);
        w = std::max(w, static_cast<float>(tw) + m_Insets.left + m_Insets.right);
        h = std::max(h, static_cast<float>(m_Font->m_PixelHeight) + m_Insets.top + m_Insets.bottom);
    }
    // The edit takes its final size before the back is given the same size and anchored to all
    // four sides, so both start out equal.
    SetSize(w, h);
    m_Back->GetImage().SetFlags(m_Back->GetImage().GetFlags() | graphics::CImage::FlagNineSlice |
                                graphics::CImage::FlagSnap);
    m_Back->SetSize(w, h);
    m_Back->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    AddChild(CWidgetRef(m_Back));
    AddChild(CWidgetRef(m_Caret));

    // Builds one bar under the fixed name that OnLoaded later searches for. PlaceParts adds it to
    // the edit once its size and position are set.
    auto makeBar = [&](const char* group, const char* name, std::uint32_t anchors) {
        misc::CRefHandle<CScrollWidget> bar(new CScrollWidget(graphics::CImage(), graphics::CImage(), graphics::CImage(),
                                                              graphics::CImage(), true, name));
        bar->SetNameFromXml(false);
        bar->Load(tmpl.GetChild(group), templates);
        bar->SetValue(0);
        bar->SetButtonStep(20.0f);
        bar->SetAnchors(anchors);
        return bar;
    };
    if (IsTrueKey(e, "horz_scroll")) {
        m_HScroll = makeBar("horizontal_scroll", g_EditHorizScrollName.c_str(), ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_BOTTOM);
    }
    if (IsTrueKey(e, "vert_scroll")) {
        m_VScroll = makeBar("vertical_scroll", g_EditVertScrollName.c_str(), ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    }
    PlaceParts();
    // A loaded edit starts with the caret after its text, while the constructor and OnLoaded put
    // it at 0.
    SetCursorIndex(static_cast<std::int32_t>(m_Text.size()), true);
    m_Caret->AddFlags(WF_HIDDEN);
}

bool CEditWidget::PrefetchResources() {
    // GetTexture is called for its effect alone; the result is dropped, and a missing font,
    // texture or surface is simply skipped.
    if (m_Font && m_Font->m_Texture) {
        if (graphics::CSurface* s = m_Font->m_Texture->GetSurface()) s->GetTexture();
    }
    return true;
}

void CEditWidget::Render(graphics::CRenderer& renderer) {
    // Without a font nothing is drawn, not even the back picture or the other children.
    if (!m_Font) return;
    const CWidgetSize& s = GetActualSize();
    const misc::CPoint2f outer[4] = {{0, 0}, {s.width, 0}, {s.width, s.height}, {0, s.height}};
    renderer.ClipToQuad(outer);
    CWidget::Render(renderer);
    const float right = s.width - m_Insets.right - BarWidth(m_VScroll.Get());
    const float bottom = s.height - m_Insets.bottom - BarHeight(m_HScroll.Get());
    const misc::CPoint2f inner[4] = {
        {m_Insets.left, m_Insets.top}, {right, m_Insets.top}, {right, bottom}, {m_Insets.left, bottom}};
    // The children were drawn clipped to the whole edit. The text gets a narrower clip, so that
    // scrolled lines do not run over the insets or the bars.
    renderer.ClipToQuad(inner);
    std::int32_t area[4];
    GetTextRect(area);
    const bool selection = IsFocused() && HasSelection();
    // DrawText takes the last selected character, not the one after it, hence the minus 1: a
    // selection of 2 to 5 is passed as 2 and 4. With no selection, or without focus, both are -1
    // and the selection colours are null.
    renderer.DrawText(m_Font, m_Text, area, m_HAlign | m_VAlign, 0, &m_TextColor, nullptr,
                      selection ? &m_SelectedTextColor : nullptr, selection ? &m_SelectionColor : nullptr,
                      selection ? m_SelStart : -1, selection ? m_SelEnd - 1 : -1);
}

void CEditWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    // Binds the handles to this widget's own children by name. A part that is absent or of another
    // type leaves a null handle, which the layout code treats as no caret or a bar of size 0.
    m_Back = misc::CRefHandle<CImageWidget>(FindChildWidget<CImageWidget>(g_EditBackName.c_str(), false));
    m_Caret = misc::CRefHandle<CImageWidget>(FindChildWidget<CImageWidget>(g_EditCursorName.c_str(), false));
    m_HScroll = misc::CRefHandle<CScrollWidget>(
        dynamic_cast<CScrollWidget*>(FindChild(g_EditHorizScrollName.c_str(), false).Get()));
    m_VScroll = misc::CRefHandle<CScrollWidget>(
        dynamic_cast<CScrollWidget*>(FindChild(g_EditVertScrollName.c_str(), false).Get()));
    SetCursorIndex(0, true);
}

// The filter argument is ignored and an empty one is passed on. The first failure ends the search,
// and ids already added stay in the list.
res::ResultCode CEditWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    if (m_Font) {
        if (!m_Font->m_Id.IsEmpty()) ids.push_back(m_Font->m_Id);
        if (m_Font->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    for (CBaseWidget* part : {static_cast<CBaseWidget*>(m_Back.Get()), static_cast<CBaseWidget*>(m_Caret.Get()),
                              static_cast<CBaseWidget*>(m_HScroll.Get()), static_cast<CBaseWidget*>(m_VScroll.Get())}) {
        if (part && part->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
