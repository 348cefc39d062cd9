// The text input field: one wide text, single-line or multi-line, a caret picture, a
// selection, an undo history and optional scroll bars that follow the caret. Characters
// and keys reach it while it is its window's focused widget; a press inside takes the
// focus and starts a drag selection that follows the pointer outside the edit too. It
// reports "text_changed", "got_focus" and "lost_focus". Copy, cut and paste through the
// clipboard (CF_UNICODETEXT) work only while the class-wide switch is on. The caret shows
// only with the focus. Main thread only.
#pragma once

#include "engine/gui/imagewidget.h"
#include "engine/gui/scrollwidget.h"

#include <deque>
#include <functional>
#include <string>

namespace mwk::gui {

// The texts an edit had, oldest first; at most limit + 1 of them.
class CEditHistory {
public:
    // Nothing when the text equals the current entry; else the texts after the current one
    // go, the oldest goes when the history is over its limit, and the text is appended.
    void Push(const std::wstring& text);
    // False when there is nothing to go back (or forward) to.
    bool Undo(std::wstring& out);
    bool Redo(std::wstring& out);
    std::size_t GetCount() const { return m_Entries.size(); }
    std::uint32_t GetCurrent() const { return m_Current; }

private:
    std::deque<std::wstring> m_Entries;
    std::uint32_t m_Current = 0;  // entries up to and including the current one
    std::uint32_t m_Limit = 40;
};

// The clipboard in CF_UNICODETEXT, owned by the application's window. Get stops at the
// terminating zero or at the end of the memory block, whichever comes first.
bool GetClipboardText(std::wstring& out);
bool SetClipboardText(const std::wstring& text);

class CEditWidget : public CWidget {
public:
    using CharFilter = std::function<bool(wchar_t)>;
    enum : std::uint32_t { ALIGN_LEFT = 0x20, ALIGN_CENTER = 0x40, ALIGN_RIGHT = 0x80, ALIGN_TOP = 0x100, ALIGN_VCENTER = 0x200 };

    // Hooks for the application: a filter for every edit without its own, and the
    // clipboard switch (off by default).
    static CharFilter s_CharFilter;
    static bool s_ClipboardEnabled;
    // Letters and digits of the user's default locale, the space and the newline.
    static bool DefaultCharFilter(wchar_t c);

    explicit CEditWidget(const graphics::CImage& back = graphics::CImage(),
                         const graphics::CImage& caret = graphics::CImage(), const std::wstring& text = std::wstring(),
                         graphics::CFont* font = nullptr, const CInsets& insets = CInsets(), std::string_view name = {},
                         std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // Settings and text; no history, no parts (OnLoaded binds the copied children).
    CEditWidget(const CEditWidget& other);

    // Clamped; with scroll, the bars move so that the caret is inside the text area.
    void SetCursorIndex(std::int32_t index, bool scroll);
    std::int32_t GetCursorIndex() const { return m_Cursor; }
    // Ordered and clamped; when neither end is the caret, the caret goes to the end.
    void SetSelection(std::int32_t a, std::int32_t b);
    std::int32_t GetSelStart() const { return m_SelStart; }
    std::int32_t GetSelEnd() const { return m_SelEnd; }
    // Stores an edited text (cut to the limit), records it and reports the change.
    void ApplyText(const std::wstring& text);
    void NotifyTextChanged();
    // The text area {x, y, w, h} in the edit's coordinates, moved by the scroll values.
    void GetTextRect(std::int32_t rect[4]) const;
    std::int32_t GetIndexAt(std::int32_t x, std::int32_t y) const;
    virtual void FireEvent();

    const std::wstring& GetText() const { return m_Text; }
    bool IsMultiline() const { return m_Multiline != 0; }
    std::uint32_t GetMaxChars() const { return m_MaxChars; }
    std::uint32_t GetHAlign() const { return m_HAlign; }
    graphics::CFont* GetFont() const { return m_Font; }
    void SetCharFilter(CharFilter filter) { m_CharFilter = std::move(filter); }
    bool IsDragging() const { return m_Dragging != 0; }
    const CEditHistory& GetHistory() const { return m_History; }
    CImageWidget* GetBack() const { return m_Back.Get(); }
    CImageWidget* GetCaret() const { return m_Caret.Get(); }
    CScrollWidget* GetHScroll() const { return m_HScroll.Get(); }
    CScrollWidget* GetVScroll() const { return m_VScroll.Get(); }

    int OnEvent(const char* name, CBaseWidget* sender) override;
    bool OnChar(std::uint32_t ch, std::uint32_t modifiers, std::uint32_t keyData, int pass) override;
    bool OnKeyDown(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int pass) override;
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    bool PrefetchResources() override;
    void Render(graphics::CRenderer& renderer) override;
    CBaseWidget* Clone() const override { return new CEditWidget(*this); }
    void OnLoaded(CBaseWidget* source) override;
    void OnFocus(bool focused) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    bool HasSelection() const { return m_SelStart < m_SelEnd; }
    // The rectangle of a character in the text area; false without a font.
    bool CharRect(const std::wstring& text, std::int32_t index, std::int32_t out[4]) const;
    float ScrollValue(const CScrollWidget* bar) const { return bar ? bar->GetValue() : 0.0f; }
    float BarWidth(const CScrollWidget* bar) const { return bar ? bar->GetActualSize().width : 0.0f; }
    float BarHeight(const CScrollWidget* bar) const { return bar ? bar->GetActualSize().height : 0.0f; }
    // Moves the caret by a key and applies the selection rule.
    void MoveCaret(std::int32_t index, std::uint32_t modifiers, std::int32_t oldStart, std::int32_t oldEnd,
                   std::int32_t oldCaret);
    void MoveVertically(bool down);
    // Erases the selection (caret to its start first); false without one.
    bool EraseSelection(std::wstring& text);
    void Paste();
    void PlaceParts();

    CEditHistory m_History;
    graphics::CFont* m_Font = nullptr;
    std::wstring m_Text;
    std::uint32_t m_HAlign = ALIGN_LEFT;
    std::uint32_t m_VAlign = ALIGN_VCENTER;
    std::uint32_t m_MaxChars = 0;
    misc::CColor m_TextColor{255, 255, 255, 255};
    misc::CColor m_SelectedTextColor{64, 64, 64, 255};
    misc::CColor m_SelectionColor{192, 192, 192, 255};
    misc::CRefHandle<CImageWidget> m_Back;
    misc::CRefHandle<CImageWidget> m_Caret;
    misc::CRefHandle<CScrollWidget> m_HScroll;
    misc::CRefHandle<CScrollWidget> m_VScroll;
    std::uint8_t m_Multiline = 0;
    std::int32_t m_Cursor = 0;
    std::int32_t m_SelStart = 0;
    std::int32_t m_SelEnd = 0;
    std::uint8_t m_Dragging = 0;
    CharFilter m_CharFilter;
};

}  // namespace mwk::gui
