// The edit widget's keyboard: characters through the filters, the key table, the
// selection rule, vertical moves, word deletion and paste.
#include "engine/gui/editwidget.h"

#include <algorithm>
#include <locale>

namespace mwk::gui {

namespace {

// Engine key codes.
enum : std::uint32_t {
    KEY_LEFT = 10000,
    KEY_RIGHT = 10001,
    KEY_UP = 10002,
    KEY_DOWN = 10003,
    KEY_HOME = 10004,
    KEY_END = 10005,
    KEY_PAGE_UP = 10006,
    KEY_PAGE_DOWN = 10007,
    KEY_DELETE = 10009,
    KEY_BACKSPACE = 10011,
    KEY_ENTER = 10012,
};
constexpr std::uint32_t kShiftKey = 1, kCtrlKey = 2;

bool IsSpaceOrPunct(wchar_t c, const std::locale& loc) { return std::isspace(c, loc) || std::ispunct(c, loc); }

}  // namespace

bool CEditWidget::OnChar(std::uint32_t ch, std::uint32_t, std::uint32_t, int) {
    const auto c = static_cast<wchar_t>(ch);
    // The first filter that is set decides alone: the widget's own, then the shared one, then the
    // default.
    const bool allowed = m_CharFilter ? m_CharFilter(c) : s_CharFilter ? s_CharFilter(c) : DefaultCharFilter(c);
    if (!allowed) return false;
    if (c == L'\n' && !m_Multiline) return false;
    if (m_Font && m_Font->Geometry().IsValid()) {
        graphics::CGlyph glyph;
        // Codes above 0xFFFF are refused before the cast, which would cut them down to some other
        // character. A newline needs no glyph.
        if (ch > 0xFFFF || !m_Font->Geometry().FindGlyph(static_cast<std::uint16_t>(ch), glyph)) {
            if (c != L'\n') return false;
        }
    }
    std::wstring text = m_Text;
    EraseSelection(text);
    // Tested after the selection is gone, so typing over selected text works in a full field: with
    // a limit of 5 and two of five characters selected, three remain and the new one fits. If the
    // text is still too long, the erasure is kept and the character refused.
    if (m_MaxChars != 0 && text.size() >= m_MaxChars) {
        if (text != m_Text) ApplyText(text);
        return false;
    }
    text.insert(static_cast<std::size_t>(m_Cursor), 1, c);
    // The text first, so that the caret can stand behind the new character.
    m_Text = text;
    SetSelection(m_Cursor + 1, m_Cursor + 1);
    ApplyText(text);
    SetCursorIndex(m_Cursor, true);
    return true;
}

// Edits the caller's copy but moves the widget's own caret and selection, so the caller must then
// apply that copy.
bool CEditWidget::EraseSelection(std::wstring& text) {
    if (!HasSelection()) return false;
    // The caret stands at one end of the selection and has to finish at the start. With 2 to 4
    // selected in "abcdef" and the caret at 4, it moves to 2 and the text becomes "abef".
    if (m_Cursor == m_SelEnd) SetCursorIndex(m_SelStart, true);
    text.erase(static_cast<std::size_t>(m_SelStart), static_cast<std::size_t>(m_SelEnd - m_SelStart));
    m_SelStart = m_SelEnd = m_Cursor;
    return true;
}

// Takes the selection and caret from before the move, as they tell which end is fixed. With 2 to 5
// selected, Shift and right from a caret at 5 gives 2 to 6, while Shift and left from a caret at 2
// gives 1 to 5.
void CEditWidget::MoveCaret(std::int32_t index, std::uint32_t modifiers, std::int32_t oldStart, std::int32_t oldEnd,
                            std::int32_t oldCaret) {
    SetCursorIndex(index, true);
    if (!(modifiers & kShiftKey)) {
        // The caret is read back from m_Cursor, since the index asked for may be -1 or one past
        // the length when the left or right key is pressed at an end of the text.
        SetSelection(m_Cursor, m_Cursor);
    } else if (oldCaret == oldStart) {
        // The ends can arrive in reverse: with no selection and the caret at 3, Shift and right
        // passes 4 and 3.
        SetSelection(m_Cursor, oldEnd);
    } else {
        SetSelection(oldStart, m_Cursor);
    }
}

// Measures a character beside the caret and hit-tests a point one line away. That is normally the
// character before the caret; just after a newline it is the one at the caret, as the one before
// belongs to the line above.
void CEditWidget::MoveVertically(bool down) {
    if (!m_Font) return;
    std::wstring measured = m_Text;
    std::int32_t ch = 0;
    if (m_Cursor == 0) {
        ch = 0;
    } else if (m_Text[static_cast<std::size_t>(m_Cursor) - 1] == L'\n') {
        ch = m_Cursor;
        // After a trailing newline there is no character at the caret, so the measured copy gets
        // one: "ab\n" with the caret at 3 is measured as "ab\n\n".
        if (m_Cursor == static_cast<std::int32_t>(m_Text.size())) measured.push_back(L'\n');
    } else {
        ch = m_Cursor - 1;
    }
    std::int32_t r[4] = {0, 0, 0, 0};
    CharRect(measured, ch, r);
    const std::int32_t L = m_Font->m_PixelHeight, S = m_Font->m_LineGap;
    if (!down) {
        // Aims at the middle of the line above. With a line height of 20, a gap of 4 and a top at
        // 48, y is 34, within the line from 24 to 44; going down, the same sum gives 82.
        SetCursorIndex(GetIndexAt(r[0] + r[2] / 2, r[1] - L / 2 - S), true);
        return;
    }
    std::int32_t last[4] = {0, 0, 0, 0};
    // On the last line (also the empty one after a trailing newline) Down goes to the end;
    // below the last line the hit test would find nothing and send the caret to 0.
    if (!m_Text.empty() && CharRect(m_Text, static_cast<std::int32_t>(m_Text.size()) - 1, last) && last[1] <= r[1]) {
        SetCursorIndex(static_cast<std::int32_t>(m_Text.size()), true);
        return;
    }
    SetCursorIndex(GetIndexAt(r[0] + r[2] / 2, r[1] + L + S + L / 2), true);
}

void CEditWidget::Paste() {
    std::wstring c;
    if (!GetClipboardText(c)) return;
    std::wstring text = m_Text;
    if (!HasSelection()) {
        if (m_MaxChars != 0 && text.size() >= m_MaxChars) return;
        text.insert(static_cast<std::size_t>(m_Cursor), c);
        m_SelStart = m_SelEnd = m_Cursor;
    } else {
        EraseSelection(text);
        text.insert(static_cast<std::size_t>(m_Cursor), c);
    }
    // Worked out before the text is applied and set afterwards, when the text is long enough to
    // hold it. Three characters pasted at 2 leave the caret at 5.
    const std::int32_t at = m_Cursor + static_cast<std::int32_t>(c.size());
    ApplyText(text);
    SetCursorIndex(at, true);
}

bool CEditWidget::OnKeyDown(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int) {
    const std::int32_t oldStart = m_SelStart, oldEnd = m_SelEnd, oldCaret = m_Cursor;
    const auto length = static_cast<std::int32_t>(m_Text.size());
    const bool ctrl = (modifiers & kCtrlKey) != 0;
    // Without a selection the stored ends are not relied on; both start from the caret, which
    // becomes the fixed end.
    auto anchor = [&](std::int32_t& s, std::int32_t& e) {
        if (!HasSelection()) s = e = m_Cursor;
    };
    switch (key) {
        case KEY_LEFT:
        case KEY_RIGHT: {
            std::int32_t s = oldStart, e = oldEnd;
            anchor(s, e);
            MoveCaret(m_Cursor + (key == KEY_LEFT ? -1 : 1), modifiers, s, e, oldCaret);
            return true;
        }
        case KEY_UP:
        case KEY_DOWN: {
            std::int32_t s = oldStart, e = oldEnd;
            anchor(s, e);
            MoveVertically(key == KEY_DOWN);
            const std::int32_t now = m_Cursor;
            // MoveVertically has already moved the caret. It is put back so that MoveCaret makes
            // the move itself and applies the selection rule.
            m_Cursor = oldCaret;
            MoveCaret(now, modifiers, s, e, oldCaret);
            return true;
        }
        case KEY_HOME: {
            if (m_Text.empty()) return false;
            std::int32_t i = m_Cursor;
            while (i > 0 && m_Text[static_cast<std::size_t>(i) - 1] != L'\n') --i;
            MoveCaret(i, modifiers, oldStart, oldEnd, oldCaret);
            return true;
        }
        case KEY_END: {
            if (m_Text.empty()) return false;
            // The search starts at the caret, so a caret already before a newline stays there. In
            // "ab\ncd" End goes from 1 to 2.
            const std::size_t nl = m_Text.find(L'\n', static_cast<std::size_t>(m_Cursor));
            MoveCaret(nl == std::wstring::npos ? length : static_cast<std::int32_t>(nl), modifiers, oldStart, oldEnd,
                      oldCaret);
            return true;
        }
        case KEY_PAGE_UP:
            MoveCaret(0, modifiers, oldStart, oldEnd, oldCaret);
            return true;
        case KEY_PAGE_DOWN:
            MoveCaret(length, modifiers, oldStart, oldEnd, oldCaret);
            return true;
        case KEY_DELETE:
        case KEY_BACKSPACE: {
            std::wstring text = m_Text;
            if (HasSelection()) {
                // Delete on a selection also cuts it to the clipboard when that is enabled;
                // Backspace only erases.
                if (key == KEY_DELETE && s_ClipboardEnabled) {
                    SetClipboardText(m_Text.substr(static_cast<std::size_t>(m_SelStart),
                                                   static_cast<std::size_t>(m_SelEnd - m_SelStart)));
                }
                EraseSelection(text);
                ApplyText(text);
            } else if (key == KEY_DELETE && m_Cursor < length) {
                // The character at the caret always goes, and with Ctrl the rest up to the next
                // space or punctuation mark too. In "foo bar" this leaves " bar" from 0, and "foo"
                // from 3.
                std::size_t end = static_cast<std::size_t>(m_Cursor) + 1;
                if (ctrl) {
                    const std::locale global;
                    while (end < text.size() && !IsSpaceOrPunct(text[end], global)) ++end;
                }
                text.erase(static_cast<std::size_t>(m_Cursor), end - static_cast<std::size_t>(m_Cursor));
                ApplyText(text);
            } else if (key == KEY_BACKSPACE && m_Cursor > 0 && !m_Text.empty()) {
                // With Ctrl the separator that stops the walk is erased as well: "foo bar" with
                // the caret at 7 becomes "foo". If the character before the caret is itself a
                // separator, only that one goes.
                std::int32_t from = m_Cursor - 1;
                if (ctrl) {
                    static const std::locale user("");
                    while (from > 0 && !IsSpaceOrPunct(text[static_cast<std::size_t>(from)], user)) --from;
                }
                text.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(m_Cursor - from));
                // Moved before the text is applied, because the old index may lie beyond the
                // shortened text.
                m_Cursor = from;
                m_SelStart = m_SelEnd = from;
                ApplyText(text);
            }
            return true;
        }
        case KEY_ENTER:
            // The newline goes through OnChar and so obeys the filters and the length limit.
            if (m_Multiline) OnChar(10, modifiers, keyData, 1);
            else if (m_Parent) m_Parent->RequestFocus(this);
            return true;
        default:
            break;
    }
    // The keys above work with or without Ctrl; the letters below need it.
    if (!ctrl) return false;
    switch (key) {
        case 'A':
            if (!m_Text.empty()) {
                m_SelStart = 0;
                m_SelEnd = length;
                SetCursorIndex(length, true);
            }
            return true;
        case 'Z': {
            std::wstring text;
            // The key counts as handled even when there is nothing to undo.
            if (m_History.Undo(text)) ApplyText(text);
            return true;
        }
        case 'Y': {
            std::wstring text;
            if (m_History.Redo(text)) ApplyText(text);
            return true;
        }
        default:
            break;
    }
    // With the clipboard disabled, the remaining shortcuts are reported as not handled.
    if (!s_ClipboardEnabled) return false;
    switch (key) {
        case 'C':
            // With nothing selected, copy and cut take the whole text.
            SetClipboardText(HasSelection() ? m_Text.substr(static_cast<std::size_t>(m_SelStart),
                                                            static_cast<std::size_t>(m_SelEnd - m_SelStart))
                                            : m_Text);
            return true;
        case 'X': {
            std::wstring text = m_Text;
            if (HasSelection()) {
                SetClipboardText(m_Text.substr(static_cast<std::size_t>(m_SelStart),
                                               static_cast<std::size_t>(m_SelEnd - m_SelStart)));
                EraseSelection(text);
            } else {
                SetClipboardText(m_Text);
                text.clear();
                // No index may outlive the cleared text, so all three go to 0 before it is
                // applied.
                m_Cursor = m_SelStart = m_SelEnd = 0;
            }
            ApplyText(text);
            return true;
        }
        case 'V':
            Paste();
            return true;
        default:
            return false;
    }
}

}  // namespace mwk::gui
