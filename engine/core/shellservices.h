// Small shell services of the engine: message boxes, the taskbar thumbnail of the main
// window and the access rights of the data folders.
//
// Message boxes are silent by default: every message goes to the log under the tag
// "message", and a box is shown only while a caller clears the silent flag.
#pragma once

#include "engine/core/format.h"
#include "engine/core/systemintegration.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace mwk::core {

// Logs "caption: <caption>\nmessage: <message>" (tag "message", level 1), flushes the log,
// and shows the box unless message boxes are silent. Texts are UTF-8.
void ShowMessageBox(const char* caption, const char* message);
// ShowMessageBox with the caption "Message".
void ShowMessage(const char* message);

// The message formatted into at most 2,047 characters (a longer text is cut to fit).
std::string FormatMessageText(const char* format, FormatArgs args);

template <class... A>
void ShowMessageBoxF(const char* caption, const char* format, const A&... args) {
    auto captured = CaptureArgs(args...);
    ShowMessageBox(caption, FormatMessageText(format, ArgsOf(captured)).c_str());
}

bool IsMessageBoxSilent();
void SetMessageBoxSilent(bool silent);

// Clears the silent flag while it lives, for a box that the player must see.
class CVisibleMessageBoxes {
public:
    CVisibleMessageBoxes() : m_WasSilent(IsMessageBoxSilent()) { SetMessageBoxSilent(false); }
    ~CVisibleMessageBoxes() { SetMessageBoxSilent(m_WasSilent); }
    CVisibleMessageBoxes(const CVisibleMessageBoxes&) = delete;
    CVisibleMessageBoxes& operator=(const CVisibleMessageBoxes&) = delete;

private:
    bool m_WasSilent;
};

// Data folders keep their default access rights: nothing is made writable to every user.
// The call is logged so that the decision shows in the log.
void GrantEveryoneAccess(const std::wstring& path, bool inherit);

// Where the program icon goes in a thumbnail of (width, height): a square of the smaller
// side, centred horizontally at the top.
struct CThumbnailPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t size = 0;
};
CThumbnailPlacement ComputeThumbnailPlacement(std::int32_t width, std::int32_t height);

// The iconic taskbar thumbnail of the main window while the game runs fullscreen. It needs
// the desktop-composition interface, which this platform does not offer, so the taskbar
// keeps its default preview and every operation here does nothing.
class CTaskbarThumbnail : public ITaskbarThumbnail {
public:
    CTaskbarThumbnail();
    ~CTaskbarThumbnail() override;
    CTaskbarThumbnail(const CTaskbarThumbnail&) = delete;
    CTaskbarThumbnail& operator=(const CTaskbarThumbnail&) = delete;

    void SetWindow(HINSTANCE instance, HWND window, const wchar_t* iconName);
    void SetIconicRepresentation(bool on);
    void OnSendIconicThumbnail(std::int32_t maxWidth, std::int32_t maxHeight);

    // The window integration's view of it.
    void Attach(HINSTANCE instance, HWND window, const wchar_t* iconName) override {
        SetWindow(instance, window, iconName);
    }
    void SetFullscreen(bool fullscreen) override { SetIconicRepresentation(fullscreen); }
    void SendIconicThumbnail(std::int32_t maxWidth, std::int32_t maxHeight) override {
        OnSendIconicThumbnail(maxWidth, maxHeight);
    }

    // True when the composition interface was found (never on this platform).
    bool IsAvailable() const { return m_Available; }
    HWND GetWindow() const { return m_Window; }
    const std::wstring& GetIconName() const { return m_IconName; }

private:
    bool m_Available = false;
    HINSTANCE m_Instance = nullptr;
    HWND m_Window = nullptr;
    std::wstring m_IconName;
    std::uint16_t m_ThumbnailWidth = 0;
    std::uint16_t m_ThumbnailHeight = 0;
};

}  // namespace mwk::core
