// The edit widget's history and the clipboard calls it uses.
#include "engine/core/systemintegration.h"
#include "engine/gui/editwidget.h"
#include "engine/gui/guienvironment.h"

#include <win32/input.h>

#include <algorithm>

namespace mwk::gui {

namespace {

HWND ClipboardOwner() {
    core::CSystemIntegration* system = CGuiEnvironment::Get().GetSystemIntegration();
    return system ? system->GetWindowHandle() : nullptr;
}

}  // namespace

// ---- History ----

void CEditHistory::Push(const std::wstring& text) {
    // m_Current counts from 1, so the text now shown is entry m_Current - 1. Pushing that same
    // text again changes nothing and keeps the entries that Redo could still reach.
    if (!m_Entries.empty() && m_Current >= 1 && m_Current <= m_Entries.size() && m_Entries[m_Current - 1] == text) return;
    if (m_Entries.size() > m_Limit) m_Entries.pop_front();
    while (m_Entries.size() > m_Current) m_Entries.pop_back();
    m_Entries.push_back(text);
    m_Current = static_cast<std::uint32_t>(m_Entries.size());
}

bool CEditHistory::Undo(std::wstring& out) {
    // The first entry is the floor. With "", "a", "ab" and m_Current at 3, two calls give "a" and
    // "", and the third returns false with the output untouched.
    if (m_Entries.empty() || m_Current <= 1) return false;
    --m_Current;
    out = m_Entries[m_Current - 1];
    return true;
}

bool CEditHistory::Redo(std::wstring& out) {
    if (m_Entries.empty() || m_Current >= m_Entries.size()) return false;
    ++m_Current;
    out = m_Entries[m_Current - 1];
    return true;
}

// ---- Clipboard ----

bool GetClipboardText(std::wstring& out) {
    out.clear();
    // The format is tested first, so the clipboard is not opened for nothing; neither failure
    // leaves it open.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(ClipboardOwner())) return false;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) {
        CloseClipboard();
        return true;
    }
    const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
    if (!text) {
        CloseClipboard();
        return false;
    }
    // A block without a terminating zero ends at its own end.
    const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < capacity && text[length] != 0) ++length;
    // Copied while the block is locked and the clipboard open. The block belongs to the clipboard,
    // so it is unlocked but not freed.
    out.assign(text, length);
    GlobalUnlock(data);
    CloseClipboard();
    return true;
}

bool SetClipboardText(const std::wstring& text) {
    if (!OpenClipboard(ClipboardOwner())) return false;
    EmptyClipboard();
    // The clipboard requires a movable block. One character more is reserved for the terminating
    // zero.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* dest = mem ? static_cast<wchar_t*>(GlobalLock(mem)) : nullptr;
    if (!dest) {
        // The clipboard has not taken the block yet, so it is still ours to free.
        if (mem) GlobalFree(mem);
        CloseClipboard();
        return false;
    }
    std::copy(text.begin(), text.end(), dest);
    dest[text.size()] = 0;
    GlobalUnlock(mem);
    // Once this succeeds the system owns the block, which is why it is not freed here.
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
    return true;
}

}  // namespace mwk::gui
