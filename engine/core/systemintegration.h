// The engine's platform interface: the window, the message pump, the single-instance check,
// screen-mode switching, desktop and work-area sizes, coordinate conversion and the system
// cursor. CStandaloneApplicationWindows implements it for a stand-alone Win32 program.
#pragma once

#include "engine/core/fixedstring.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace mwk::core {

// Rectangles {x, y, width, height} and points of the system integration, in pixels.
struct CIntRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct CIntPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The message being handled by the window procedure.
struct CMessageRecord {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
};

// The cursor the engine shows: a standard cursor id, or a cursor file name that wins when
// it is not empty.
struct CCursorInfo {
    std::int32_t m_SystemCursor = 32512;  // IDC_ARROW
    CFixedString<wchar_t, 28> m_Name;
};

// What the system integration needs of the application object. The application implements
// it and installs itself as the current host while it lives (SetSystemIntegrationHost).
class ISystemIntegrationHost {
public:
    virtual ~ISystemIntegrationHost() = default;
    // One pass of the main loop: a tick, then a frame (also drawn for WM_PAINT).
    virtual void Tick() = 0;
    virtual void RenderFrame() = 0;
    // The application's handling of the current message (CurrentMessage).
    virtual void OnWindowMessage() = 0;
    virtual void ConfigureGesture(std::int32_t gestureType, std::int32_t value) = 0;
    // The window title and the product name of the game description.
    virtual std::wstring GetTitle() const = 0;
    virtual std::wstring GetProductName() const = 0;
    // The renderer's screen mode and its request to apply the windowed mode again.
    virtual bool IsRendererFullscreen() const = 0;
    virtual void GetRendererMode(std::int32_t& width, std::int32_t& height, bool& trueColor) const = 0;
    // Sets the renderer's pending true-colour flag and asks the next frame to re-apply the
    // windowed mode.
    virtual void RequestWindowedReapply(bool pendingTrueColor) = 0;
};

void SetSystemIntegrationHost(ISystemIntegrationHost* host);
ISystemIntegrationHost* GetSystemIntegrationHost();

// The taskbar thumbnail of the main window (its own component; none by default).
class ITaskbarThumbnail {
public:
    virtual ~ITaskbarThumbnail() = default;
    virtual void Attach(HINSTANCE instance, HWND window, const wchar_t* iconName) = 0;
    virtual void SetFullscreen(bool fullscreen) = 0;
    virtual void SendIconicThumbnail(std::int32_t maxWidth, std::int32_t maxHeight) = 0;
};

class CSystemIntegration {
public:
    virtual ~CSystemIntegration();
    virtual bool Init() = 0;
    virtual void Run() = 0;
    virtual void RequestQuit() = 0;
    virtual void DestroyWindow() = 0;
    virtual bool CheckSingleInstance() = 0;
    virtual void RunNested() = 0;
    virtual void StopNestedLoop() = 0;
    virtual bool SetScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) = 0;
    virtual bool GetDesktopSize(std::int32_t& width, std::int32_t& height) = 0;
    virtual CMessageRecord* CurrentMessage() = 0;
    virtual void DefaultProcessing() = 0;
    virtual void GetClientRect(CIntRect& rect) = 0;
    virtual void AdjustRect(CIntRect& rect) = 0;
    virtual void GetWorkArea(CIntRect& rect) = 0;
    virtual void ScreenToClient(CIntPoint& point) = 0;
    virtual void ClientToScreen(CIntPoint& point) = 0;
    virtual void ConfigureGesture(std::int32_t gestureType, std::int32_t value);
    virtual bool Reserved1(std::int32_t value);
    virtual void Reserved2();
    virtual void SetCursorPos(const CIntPoint& point) = 0;
    virtual void GetCursorPos(CIntPoint& point) = 0;
    virtual void SetCursorInfo(const CCursorInfo& info, bool apply) = 0;
    virtual CCursorInfo GetCursorInfo() = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual bool IsCursorShown() = 0;
    // The main window (the clipboard's owner) and the time of the last message the loop
    // took, for the GUI toolkit; none and 0 by default.
    virtual HWND GetWindowHandle() const;
    virtual DWORD GetLastMessageTime() const;
};

class CStandaloneApplicationWindows : public CSystemIntegration {
public:
    static constexpr int kMessageRecords = 256;

    explicit CStandaloneApplicationWindows(bool resizable);
    ~CStandaloneApplicationWindows() override;
    CStandaloneApplicationWindows(const CStandaloneApplicationWindows&) = delete;
    CStandaloneApplicationWindows& operator=(const CStandaloneApplicationWindows&) = delete;

    // The one instance (the window procedure forwards to it); null when there is none.
    static CStandaloneApplicationWindows* Instance();

    bool Init() override;
    void Run() override;
    void RequestQuit() override;
    void DestroyWindow() override;
    bool CheckSingleInstance() override;
    void RunNested() override;
    void StopNestedLoop() override;
    bool SetScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) override;
    bool GetDesktopSize(std::int32_t& width, std::int32_t& height) override;
    CMessageRecord* CurrentMessage() override;
    void DefaultProcessing() override;
    void GetClientRect(CIntRect& rect) override;
    void AdjustRect(CIntRect& rect) override;
    void GetWorkArea(CIntRect& rect) override;
    void ScreenToClient(CIntPoint& point) override;
    void ClientToScreen(CIntPoint& point) override;
    void SetCursorPos(const CIntPoint& point) override;
    void GetCursorPos(CIntPoint& point) override;
    void SetCursorInfo(const CCursorInfo& info, bool apply) override;
    CCursorInfo GetCursorInfo() override;
    void ShowCursor(bool show) override;
    bool IsCursorShown() override;
    HWND GetWindowHandle() const override { return m_Window; }
    DWORD GetLastMessageTime() const override { return m_LastMessageTime; }

    virtual void MessageLoop();

    void SetTaskbarThumbnail(ITaskbarThumbnail* thumbnail) { m_TaskbarThumbnail = thumbnail; }
    UINT GetNotifyMessage() const { return m_NotifyMessage; }
    bool IsQuitRequested() const { return m_QuitRequested; }

private:
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT GenericMessage();
    DWORD WindowedStyle() const;
    void ReadDisplayMode();

    HWND m_Window = nullptr;
    HINSTANCE m_Instance = nullptr;
    bool m_QuitRequested = false;
    bool m_StopNestedLoop = false;
    UINT m_NotifyMessage = 0;
    HANDLE m_InstanceMutex = nullptr;
    DEVMODEW m_DisplayMode{};
    CCursorInfo m_CursorInfo;
    bool m_CursorShown = true;
    bool m_Resizable = false;
    CMessageRecord m_MessageRecords[kMessageRecords]{};
    std::int32_t m_MessageDepth = 0;
    std::int32_t m_ActiveHandlers = 0;  // window procedures running, outermost first
    ITaskbarThumbnail* m_TaskbarThumbnail = nullptr;
    DWORD m_LastMessageTime = 0;
};

}  // namespace mwk::core
