/*
 * Runs the game's main window on Win32: it registers the class, creates or restyles the window,
 * pumps messages and calls the host for each tick and frame. Windows calls the static WindowProc,
 * which finds the object through g_instance; HandleMessage then records the message, answers some
 * itself and passes the rest to GenericMessage and the host. Results travel back through the
 * message records, one per nesting level. Init must succeed before SetScreenMode creates the
 * window, since that needs the registered class. The host may be absent, so its pointer is tested
 * before use.
 */
#include "engine/core/systemintegration.h"

#include <algorithm>
#include <atomic>

namespace mwk::core {

namespace {

const wchar_t kWindowClass[] = L"MWKMainWindow";
const wchar_t kIconName[] = L"IDI_MAIN_ICON";

std::atomic<ISystemIntegrationHost*> g_host{nullptr};
CStandaloneApplicationWindows* g_instance = nullptr;

// Keeps the record of a nested message apart from the one it interrupts.
class DepthGuard {
public:
    // The outermost handler raises the count to 1 and uses record 0, a message sent from inside it
    // uses record 1, and so on. Nesting deeper than kMessageRecords shares the last record instead
    // of running past the array.
    DepthGuard(std::int32_t& active, std::int32_t& depth) : m_Active(active), m_Depth(depth) {
        ++m_Active;
        m_Depth = std::clamp(m_Active - 1, 0, CStandaloneApplicationWindows::kMessageRecords - 1);
    }
    // Gives the interrupted handler its own record back. The lower clamp keeps the index at 0 when
    // the count returns to 0.
    ~DepthGuard() {
        --m_Active;
        m_Depth = std::clamp(m_Active - 1, 0, CStandaloneApplicationWindows::kMessageRecords - 1);
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    std::int32_t& m_Active;
    std::int32_t& m_Depth;
};

}  // namespace

void SetSystemIntegrationHost(ISystemIntegrationHost* host) { g_host = host; }
ISystemIntegrationHost* GetSystemIntegrationHost() { return g_host; }

// ---- base ----

CSystemIntegration::~CSystemIntegration() = default;
void CSystemIntegration::ConfigureGesture(std::int32_t, std::int32_t) {}
bool CSystemIntegration::Reserved1(std::int32_t) { return true; }
void CSystemIntegration::Reserved2() {}
HWND CSystemIntegration::GetWindowHandle() const { return nullptr; }
DWORD CSystemIntegration::GetLastMessageTime() const { return 0; }

// ---- stand-alone Win32 program ----

CStandaloneApplicationWindows::CStandaloneApplicationWindows(bool resizable) : m_Resizable(resizable) {
    ReadDisplayMode();
    g_instance = this;
}

CStandaloneApplicationWindows::~CStandaloneApplicationWindows() {
    // A newer object may have taken over g_instance, and it must stay reachable for WindowProc.
    if (g_instance == this) g_instance = nullptr;
}

CStandaloneApplicationWindows* CStandaloneApplicationWindows::Instance() { return g_instance; }

void CStandaloneApplicationWindows::ReadDisplayMode() {
    m_DisplayMode = DEVMODEW{};
    // Windows requires the structure size to be filled in before the call.
    m_DisplayMode.dmSize = 220;
    EnumDisplaySettingsExW(nullptr, ENUM_CURRENT_SETTINGS, &m_DisplayMode, 0);
}

bool CStandaloneApplicationWindows::Init() {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CStandaloneApplicationWindows::WindowProc;
    wc.hInstance = m_Instance;
    wc.hIcon = LoadIconW(m_Instance, kIconName);
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassW(&wc)) return false;
    // This integration ignores gestures; the application hears of each type all the same.
    if (ISystemIntegrationHost* host = GetSystemIntegrationHost())
        for (std::int32_t type = 1; type <= 7; ++type) host->ConfigureGesture(type, 0);
    return true;
}

void CStandaloneApplicationWindows::Run() { MessageLoop(); }
void CStandaloneApplicationWindows::RunNested() { MessageLoop(); }
void CStandaloneApplicationWindows::RequestQuit() { m_QuitRequested = true; }
void CStandaloneApplicationWindows::StopNestedLoop() { m_StopNestedLoop = true; }

// Serves both Run and RunNested, handling at most one message per pass before the tick and the
// frame. The stop flag is cleared on leaving, so it ends only the innermost loop and the outer one
// carries on. The quit flag is not cleared, so each enclosing loop ends as well.
void CStandaloneApplicationWindows::MessageLoop() {
    while (!m_StopNestedLoop) {
        if (m_QuitRequested) break;
        MSG msg{};
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            m_LastMessageTime = msg.time;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A handler may have asked to quit during the dispatch; leaving here avoids another tick
        // and frame after that.
        if (m_QuitRequested) break;
        // Pacing comes from the tick's wait, never from the queue.
        if (ISystemIntegrationHost* host = GetSystemIntegrationHost()) {
            host->Tick();
            host->RenderFrame();
        }
    }
    m_StopNestedLoop = false;
}

// Returns false when another instance already holds the mutex. For a product "Abc" the names are
// "AbcNotify" and "AbcMutexMWK". Both processes get the same message number for the same text, so
// the broadcast reaches GenericMessage of the first instance, which comes to the front. Without a
// product name there is nothing to compare and the start is allowed.
bool CStandaloneApplicationWindows::CheckSingleInstance() {
    ISystemIntegrationHost* host = GetSystemIntegrationHost();
    const std::wstring product = host ? host->GetProductName() : std::wstring();
    if (product.empty()) return true;
    m_NotifyMessage = RegisterWindowMessageW((product + L"Notify").c_str());
    m_InstanceMutex = CreateMutexW(nullptr, TRUE, (product + L"MutexMWK").c_str());
    // CreateMutexW also returns a handle when the mutex exists, so only the error code tells the
    // cases apart. It must be read before another call can overwrite it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (m_NotifyMessage != 0) PostMessageW(HWND_BROADCAST, m_NotifyMessage, 0, 0);
        return false;
    }
    return true;
}

DWORD CStandaloneApplicationWindows::WindowedStyle() const {
    DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (m_Resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    return style;
}

// In windowed mode width and height mean the client area and are enlarged by the frame; in full
// screen they are the window size itself. An existing window is restyled, otherwise one is
// created.
bool CStandaloneApplicationWindows::SetScreenMode(bool fullscreen, bool, std::int32_t width, std::int32_t height) {
    ISystemIntegrationHost* host = GetSystemIntegrationHost();
    const DWORD style = fullscreen ? (WS_POPUP | WS_VISIBLE | WS_SYSMENU) : WindowedStyle();
    int x = 0, y = 0;
    if (!fullscreen) {
        RECT outer{0, 0, width, height};
        ::AdjustWindowRect(&outer, style, FALSE);
        width = outer.right - outer.left;
        height = outer.bottom - outer.top;
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Centres the outer window in the work area, which need not start at 0. With a work area
        // from 60 to 1920 and an 816 wide window, x = 930 - 408 + 60 = 582.
        x = (work.right - work.left) / 2 - width / 2 + work.left;
        y = (work.bottom - work.top) / 2 - height / 2 + work.top;
    }
    if (m_Window) {
        // SetWindowLongW does not clear the error code on success, so a stale one would be taken
        // for a failure below.
        SetLastError(0);
        if (SetWindowLongW(m_Window, GWL_STYLE, static_cast<LONG>(style)) == 0 || GetLastError() != 0) return false;
        // Leaving full screen moves the window into place; otherwise only its size changes.
        const bool leavingFullscreen = !fullscreen && host && host->IsRendererFullscreen();
        if (!SetWindowPos(m_Window, fullscreen ? HWND_TOPMOST : HWND_NOTOPMOST, x, y, width, height,
                          leavingFullscreen ? 0u : SWP_NOMOVE))
            return false;
    } else {
        HWND window = CreateWindowExW(0, kWindowClass, L"", style, x, y, width, height, nullptr, nullptr, m_Instance,
                                      nullptr);
        if (!window) return false;
        if (m_TaskbarThumbnail) m_TaskbarThumbnail->Attach(m_Instance, window, kIconName);
        WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
        if (fullscreen) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        const std::wstring title = host ? host->GetTitle() : std::wstring();
        SetWindowTextW(window, title.c_str());
        ShowWindow(window, SW_SHOW);
        // Set last on purpose to note: messages sent during creation, titling and showing arrive
        // while m_Window is still null, so HandleMessage gives them default processing and the
        // host does not see them.
        m_Window = window;
    }
    if (m_TaskbarThumbnail) m_TaskbarThumbnail->SetFullscreen(fullscreen);
    // ES_CONTINUOUS makes the request last until the next such call: full screen keeps the display
    // on, and the plain flag in windowed mode withdraws that.
    SetThreadExecutionState(fullscreen ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
    return true;
}

// The order matters: the session notification needs a live window, and the class can be
// unregistered only once its window is gone. Messages sent during destruction still reach the
// host, because m_Window is cleared afterwards. A new window needs Init again.
void CStandaloneApplicationWindows::DestroyWindow() {
    if (!m_Window) return;
    WTSUnRegisterSessionNotification(m_Window);
    ::DestroyWindow(m_Window);
    m_Window = nullptr;
    UnregisterClassW(kWindowClass, m_Instance);
    if (m_InstanceMutex) {
        CloseHandle(m_InstanceMutex);
        m_InstanceMutex = nullptr;
    }
}

// Answers from the stored display mode, not from the current one; WM_DISPLAYCHANGE decides when
// that is read again.
bool CStandaloneApplicationWindows::GetDesktopSize(std::int32_t& width, std::int32_t& height) {
    width = static_cast<std::int32_t>(m_DisplayMode.dmPelsWidth);
    height = static_cast<std::int32_t>(m_DisplayMode.dmPelsHeight);
    return true;
}

CMessageRecord* CStandaloneApplicationWindows::CurrentMessage() { return &m_MessageRecords[m_MessageDepth]; }

// Leaves the result in the current record rather than returning it; HandleMessage and
// GenericMessage pick it up there.
void CStandaloneApplicationWindows::DefaultProcessing() {
    CMessageRecord& r = m_MessageRecords[m_MessageDepth];
    // The record can only be told apart after the call: a nested message may run inside it.
    const std::int32_t depth = m_MessageDepth;
    const LRESULT result = DefWindowProcW(r.window, r.message, r.wParam, r.lParam);
    m_MessageRecords[depth].result = result;
}

void CStandaloneApplicationWindows::GetClientRect(CIntRect& rect) {
    RECT r{};
    ::GetClientRect(m_Window, &r);
    rect = CIntRect{0, 0, r.right - r.left, r.bottom - r.top};
}

// Turns a client size into an outer size, with the windowed style even while the window is full
// screen. The position is left as it was.
void CStandaloneApplicationWindows::AdjustRect(CIntRect& rect) {
    RECT r{0, 0, rect.width, rect.height};
    ::AdjustWindowRect(&r, WindowedStyle(), FALSE);
    rect.width = r.right - r.left;
    rect.height = r.bottom - r.top;
}

// Only the size is reported; the offset of a work area that starts beside a taskbar is dropped.
void CStandaloneApplicationWindows::GetWorkArea(CIntRect& rect) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    rect = CIntRect{0, 0, work.right - work.left, work.bottom - work.top};
}

void CStandaloneApplicationWindows::ScreenToClient(CIntPoint& point) {
    POINT p{point.x, point.y};
    if (::ScreenToClient(m_Window, &p)) point = CIntPoint{p.x, p.y};
}

void CStandaloneApplicationWindows::ClientToScreen(CIntPoint& point) {
    POINT p{point.x, point.y};
    if (::ClientToScreen(m_Window, &p)) point = CIntPoint{p.x, p.y};
}

void CStandaloneApplicationWindows::SetCursorPos(const CIntPoint& point) { ::SetCursorPos(point.x, point.y); }

void CStandaloneApplicationWindows::GetCursorPos(CIntPoint& point) {
    POINT p{};
    if (::GetCursorPos(&p)) point = CIntPoint{p.x, p.y};
}

// Without apply the new cursor waits for the next ShowCursor(true); with it, a hidden cursor
// becomes visible too.
void CStandaloneApplicationWindows::SetCursorInfo(const CCursorInfo& info, bool apply) {
    m_CursorInfo = info;
    if (apply) ShowCursor(true);
}

CCursorInfo CStandaloneApplicationWindows::GetCursorInfo() { return m_CursorInfo; }

// Sets the state directly, unlike the Win32 function of the same name, which counts calls: one
// hide is undone by one show, however many hides came before.
void CStandaloneApplicationWindows::ShowCursor(bool show) {
    if (show) {
        LPCWSTR name = m_CursorInfo.m_Name.IsEmpty()
                           ? MAKEINTRESOURCEW(m_CursorInfo.m_SystemCursor)
                           : m_CursorInfo.m_Name.c_str();
        SetCursor(LoadCursorW(nullptr, name));
    } else {
        SetCursor(nullptr);
    }
    m_CursorShown = show;
}

bool CStandaloneApplicationWindows::IsCursorShown() { return m_CursorShown; }

LRESULT CStandaloneApplicationWindows::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_instance) return DefWindowProcW(window, message, wParam, lParam);
    return g_instance->HandleMessage(window, message, wParam, lParam);
}

LRESULT CStandaloneApplicationWindows::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DepthGuard guard(m_ActiveHandlers, m_MessageDepth);
    const std::int32_t depth = m_MessageDepth;
    // The result starts at 0, which is what Windows gets if the host leaves the record alone.
    m_MessageRecords[depth] = CMessageRecord{window, message, wParam, lParam, 0};
    if (!window || window != m_Window) {
        DefaultProcessing();
        return m_MessageRecords[depth].result;
    }
    ISystemIntegrationHost* host = GetSystemIntegrationHost();
    switch (message) {
    case WM_PAINT: {
        // BeginPaint validates the damaged area; without it Windows would keep sending WM_PAINT.
        PAINTSTRUCT ps{};
        BeginPaint(window, &ps);
        if (host) host->RenderFrame();
        EndPaint(window, &ps);
        return 0;
    }
    // Claims the background as erased, so that Windows does not clear it before the frame is
    // drawn.
    case WM_ERASEBKGND: return 1;
    case WM_SETTINGCHANGE:
    case WM_DWMNCRENDERINGCHANGED:
        // A windowed renderer is asked to reapply its mode with its present colour depth; width
        // and height are fetched only because the call delivers them together. In full screen the
        // message goes on to the host.
        if (host && !host->IsRendererFullscreen()) {
            std::int32_t w = 0, h = 0;
            bool trueColor = false;
            host->GetRendererMode(w, h, trueColor);
            host->RequestWindowedReapply(trueColor);
            return 1;
        }
        if (!host) return 1;
        break;
    case WM_GETMINMAXINFO: {
        RECT r{};
        GetWindowRect(window, &r);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (info) {
            // The maximised size and place are the current ones: a window from (100, 50) to (900,
            // 650) reports 800 x 600 at (100, 50).
            info->ptMaxSize = POINT{r.right - r.left, r.bottom - r.top};
            info->ptMaxPosition = POINT{r.left, r.top};
        }
        return 1;
    }
    case WM_DISPLAYCHANGE: {
        std::int32_t w = 0, h = 0;
        bool trueColor = false;
        if (host) host->GetRendererMode(w, h, trueColor);
        const bool newTrueColor = wParam == 32;
        // A change to the mode the renderer already has, such as 1920 x 1080 at 32 bits, needs no
        // reapply. Returning before ReadDisplayMode also keeps the stored desktop size unchanged
        // in that case.
        if (LOWORD(lParam) == w && HIWORD(lParam) == h && newTrueColor == trueColor) return 1;
        ReadDisplayMode();
        if (host) host->RequestWindowedReapply(newTrueColor);
        return 1;
    }
    case WM_DWMSENDICONICTHUMBNAIL:
        // This message carries the width in the high word and the height in the low word, the
        // reverse of WM_DISPLAYCHANGE.
        if (m_TaskbarThumbnail) m_TaskbarThumbnail->SendIconicThumbnail(HIWORD(lParam), LOWORD(lParam));
        break;
    default: break;
    }
    return GenericMessage();
}

LRESULT CStandaloneApplicationWindows::GenericMessage() {
    const std::int32_t depth = m_MessageDepth;
    const CMessageRecord r = m_MessageRecords[depth];
    if (m_NotifyMessage != 0 && r.message == m_NotifyMessage) {
        // A second instance started: bring this one to the front.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        // A minimised window is restored first, since bringing it to the foreground alone would
        // leave it minimised.
        if (GetWindowPlacement(r.window, &placement) && placement.showCmd == SW_SHOWMINIMIZED)
            ShowWindow(r.window, SW_RESTORE);
        AttachThreadInput(GetWindowThreadProcessId(GetForegroundWindow(), nullptr), GetCurrentThreadId(), TRUE);
        SetForegroundWindow(r.window);
        BringWindowToTop(r.window);
    }
    if (ISystemIntegrationHost* host = GetSystemIntegrationHost())
        host->OnWindowMessage();
    else
        DefaultProcessing();
    // Read from the record and not from the copy r, which was taken before the host or the default
    // processing stored a result.
    return m_MessageRecords[depth].result;
}

}  // namespace mwk::core
