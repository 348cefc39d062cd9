/*
 * Reports messages to the player through the log and an optional box, and places the program icon
 * in the taskbar thumbnail. Each box request goes through ShowMessageBox, which logs first and
 * then consults one process-wide silent flag. Because that flag is shared by all threads, clearing
 * it in one thread also lets boxes from the others appear.
 */
#include "engine/core/shellservices.h"

#include "engine/core/filemanager.h"
#include "engine/core/log.h"

#include <algorithm>
#include <atomic>

namespace mwk::core {

namespace {

std::atomic<bool> g_Silent{true};
constexpr std::size_t kMessageBuffer = 2048;

}  // namespace

void ShowMessageBox(const char* caption, const char* message) {
    const char* c = caption ? caption : "";
    const char* m = message ? message : "";
    CLog* log = CLog::Instance();
    log->LogMessage("message", 1, "caption: %s\nmessage: %s", c, m);
    // Flushed before the box opens, because MessageBoxA blocks until it is dismissed and the entry
    // should be out by then.
    log->Flush();
    if (!g_Silent) MessageBoxA(nullptr, m, c, MB_OK);
}

void ShowMessage(const char* message) { ShowMessageBox("Message", message); }

std::string FormatMessageText(const char* format, FormatArgs args) {
    std::string text = FormatV(format ? format : "", args);
    if (text.size() > kMessageBuffer - 1) {
        // Cut on a character boundary so the box never shows half a UTF-8 sequence.
        std::size_t cut = kMessageBuffer - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
        // The byte at the cut is dropped: if a three-byte character starts at 2,046, the loop
        // steps back from 2,047 to 2,046 and the whole character goes.
        text.resize(cut);
    }
    return text;
}

bool IsMessageBoxSilent() { return g_Silent; }
void SetMessageBoxSilent(bool silent) { g_Silent = silent; }

void GrantEveryoneAccess(const std::wstring& path, bool inherit) {
    std::wstring copy = path;
    CFileManager::GetInstance()->GrantEveryoneAccess(copy, inherit);
}

// For 200 x 120 the square is 120 wide at x = 40; a negative side gives size 0.
CThumbnailPlacement ComputeThumbnailPlacement(std::int32_t width, std::int32_t height) {
    CThumbnailPlacement p;
    p.size = std::max(0, std::min(width, height));
    p.x = (width - p.size) / 2;
    p.y = 0;
    return p;
}

CTaskbarThumbnail::CTaskbarThumbnail() = default;
CTaskbarThumbnail::~CTaskbarThumbnail() = default;

void CTaskbarThumbnail::SetWindow(HINSTANCE instance, HWND window, const wchar_t* iconName) {
    m_Instance = instance;
    m_Window = window;
    m_IconName = iconName ? iconName : L"";
}

void CTaskbarThumbnail::SetIconicRepresentation(bool) {
    // Without the composition interface the window keeps the default preview.
}

void CTaskbarThumbnail::OnSendIconicThumbnail(std::int32_t maxWidth, std::int32_t maxHeight) {
    if (!m_Available) return;
    m_ThumbnailWidth = static_cast<std::uint16_t>(maxWidth);
    m_ThumbnailHeight = static_cast<std::uint16_t>(maxHeight);
}

}  // namespace mwk::core
