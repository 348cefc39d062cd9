/*
 * Checks window creation, styles, placement, activation, display queries and presenting against
 * the emulated window system. The WindowTest fixture resets that system and registers a class
 * whose procedure logs each message it receives; tests read the log through Messages and Last, and
 * answer chosen messages through Hook. Messages from creating, showing or moving a window are in
 * the log when the call returns, while posted ones wait for Drain. Tests clear the log before a
 * step whose messages they want to see alone. Many expected numbers follow from the frame sizes
 * fixed in the first test.
 */
#include "window_test_util.h"

#include <SDL.h>

#include <algorithm>

using namespace wintest;

namespace {
// Its frame takes 3 pixels at the left, right and bottom and 26 at the top, so the outer size is
// the client size plus 6 by 29. The sizes passed to Create below build on this: 406 by 329 gives a
// 400 by 300 client area.
const DWORD kWindowed = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Without a caption or border there is no frame, so client and outer rectangles are the same size.
const DWORD kFullscreen = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
}  // namespace

TEST(Win32WindowFrames, AdjustWindowRectAddsTheFrameOfEachStyle) {
    // The numbers add up from parts: a caption is 23 pixels high, a plain captioned frame 3 thick,
    // a sizing frame 8 thick and a menu bar 20 high. The last case has its top at -(8 + 23 + 20) =
    // -51.
    struct Case {
        DWORD style;
        BOOL menu;
        RECT expected;
    } cases[] = {
        {WS_POPUP, FALSE, {0, 0, 800, 600}},
        {WS_POPUP | WS_SYSMENU, FALSE, {0, 0, 800, 600}},
        {WS_POPUP | WS_BORDER, FALSE, {-1, -1, 801, 601}},
        {kWindowed, FALSE, {-3, -26, 803, 603}},
        {kWindowed | WS_THICKFRAME | WS_MAXIMIZEBOX, FALSE, {-8, -31, 808, 608}},
        {WS_OVERLAPPEDWINDOW, TRUE, {-8, -51, 808, 608}},
    };
    for (const auto& c : cases) {
        // Goes in as the wanted client area and comes back as the outer rectangle, so left and top
        // turn negative.
        RECT r{0, 0, 800, 600};
        ASSERT_TRUE(AdjustWindowRect(&r, c.style, c.menu));
        EXPECT_EQ(r.left, c.expected.left) << std::hex << c.style;
        EXPECT_EQ(r.top, c.expected.top) << std::hex << c.style;
        EXPECT_EQ(r.right, c.expected.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom, c.expected.bottom) << std::hex << c.style;
    }
    EXPECT_FALSE(AdjustWindowRect(nullptr, kWindowed, FALSE));
}

TEST_F(WindowTest, ClassesRegisterOnceAndCaseInsensitively) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"TESTWINDOW";
    // The fixture already registered TestWindow, and names that differ only in case count as the
    // same class.
    EXPECT_EQ(RegisterClassW(&wc), 0);
    WNDCLASSW info{};
    ASSERT_TRUE(GetClassInfoW(nullptr, L"testwindow", &info));
    // The refused attempt had style 0, so finding CS_DBLCLKS shows that the fixture's registration
    // was left untouched.
    EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(info.lpfnWndProc, &RecordingProc);

    HWND w = Create(kWindowed);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(UnregisterClassW(L"TestWindow", nullptr)) << "a class with windows stays";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassW(L"TestWindow", nullptr));
    EXPECT_FALSE(GetClassInfoW(nullptr, L"TestWindow", &info));
    EXPECT_EQ(CreateWindowExW(0, L"TestWindow", L"", kWindowed, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);

    compat::FailNextCall(compat::FailingCall::RegisterClass);
    // A name not yet registered, so the first refusal can only come from the requested failure.
    wc.lpszClassName = L"Other";
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_NE(RegisterClassW(&wc), 0) << "a failure is asked for once";
}

TEST_F(WindowTest, CreatingAVisibleWindowSendsCreationSizeAndActivation) {
    HWND w = Create(kWindowed, 100, 50, 646, 506);
    ASSERT_NE(w, nullptr);
    // The exact order is checked: creation, then size and position, then showing, and activation
    // from application to window to focus.
    std::vector<UINT> expected{WM_NCCREATE, WM_CREATE,       WM_SIZE,    WM_MOVE,
                               WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS};
    EXPECT_EQ(Messages(w), expected);
    // Carries the client size, not the outer one: 646 - 6 = 640 and 506 - 29 = 477.
    EXPECT_EQ(Last(WM_SIZE)->lParam, MAKELPARAM(640, 477));
    // Carries the client origin on the screen: 100 + 3 = 103 and 50 + 26 = 76.
    EXPECT_EQ(Last(WM_MOVE)->lParam, MAKELPARAM(103, 76));
    EXPECT_EQ(Last(WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(GetForegroundWindow(), w);
    EXPECT_EQ(GetFocus(), w);

    RECT client{}, outer{};
    ASSERT_TRUE(GetClientRect(w, &client));
    ASSERT_TRUE(GetWindowRect(w, &outer));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 477);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.bottom, 556);
    // The client origin from WM_MOVE, which must map to 0, 0 and back again.
    POINT p{103, 76};
    ASSERT_TRUE(ScreenToClient(w, &p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    ASSERT_TRUE(ClientToScreen(w, &p));
    EXPECT_EQ(p.x, 103);

    compat::WindowInfo info = compat::GetWindowInfo(w);
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(info.title, L"title");
    EXPECT_NE(compat::GetSdlWindow(w), nullptr) << "mirrored by SDL's dummy driver";
}

TEST_F(WindowTest, CreationCanBeRefusedByTheProcedureOrAFailureRequest) {
    // Answering WM_CREATE with -1 refuses the window. Returning false leaves other messages to
    // DefWindowProcW.
    Hook() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& out) {
        if (msg != WM_CREATE) return false;
        out = -1;
        return true;
    };
    EXPECT_EQ(Create(kWindowed), nullptr);
    EXPECT_NE(std::find(Messages().begin(), Messages().end(), static_cast<UINT>(WM_DESTROY)), Messages().end());
    // Removed first, so that the next refusal comes from the failure request alone and the
    // creation after it can succeed.
    Hook() = nullptr;
    compat::FailNextCall(compat::FailingCall::CreateWindow);
    EXPECT_EQ(Create(kWindowed), nullptr);
    EXPECT_NE(Create(kWindowed), nullptr);
}

TEST_F(WindowTest, StyleChangesKeepTheOuterRectangleAndSetWindowPosMovesAndStacks) {
    HWND w = Create(kWindowed, 10, 20, 806, 629);
    Log().clear();
    // SetWindowLongW returns the previous value, which may itself be 0, so the last error is what
    // tells failure from success. It must be cleared before the call.
    SetLastError(0);
    LONG previous = SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(kFullscreen));
    EXPECT_EQ(static_cast<DWORD>(previous), kWindowed);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), kFullscreen);
    RECT client{};
    GetClientRect(w, &client);
    // The outer width of 806 is kept, so the 6 pixels of the old frame now belong to the client
    // area.
    EXPECT_EQ(client.right, 806) << "no frame any more";

    ASSERT_TRUE(SetWindowPos(w, HWND_TOPMOST, 0, 0, 1920, 1080, 0));
    compat::WindowInfo info = compat::GetWindowInfo(w);
    EXPECT_TRUE(info.topmost);
    EXPECT_EQ(info.rect.left, 0);
    EXPECT_EQ(info.rect.right, 1920);
    // The window is frameless by now, so the client size and origin equal the rectangle that was
    // asked for.
    EXPECT_EQ(Last(WM_SIZE)->lParam, MAKELPARAM(1920, 1080));
    EXPECT_EQ(Last(WM_MOVE)->lParam, MAKELPARAM(0, 0));

    // SWP_NOMOVE keeps the place, takes the size; NOTOPMOST drops the topmost bit.
    ASSERT_TRUE(SetWindowPos(w, HWND_NOTOPMOST, 500, 500, 800, 600, SWP_NOMOVE));
    info = compat::GetWindowInfo(w);
    EXPECT_FALSE(info.topmost);
    EXPECT_EQ(info.rect.left, 0);
    EXPECT_EQ(info.rect.right, 800);
    EXPECT_EQ(info.rect.bottom, 600);

    compat::FailNextCall(compat::FailingCall::SetWindowLong);
    SetLastError(0);
    // A failed change shows as 0 together with a non-zero last error, the pair that the earlier
    // success did not produce.
    EXPECT_EQ(SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(kWindowed)), 0);
    EXPECT_NE(GetLastError(), 0u);
    compat::FailNextCall(compat::FailingCall::SetWindowPos);
    EXPECT_FALSE(SetWindowPos(w, HWND_TOPMOST, 0, 0, 1, 1, 0));
    EXPECT_FALSE(SetWindowPos(reinterpret_cast<HWND>(0x1234), nullptr, 0, 0, 1, 1, 0));
}

TEST_F(WindowTest, MinimiseAndRestoreReportSizesAndActivation) {
    HWND w = Create(kWindowed, 0, 0, 406, 329);
    Log().clear();
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    ASSERT_NE(Last(WM_SIZE), nullptr);
    EXPECT_EQ(Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(Last(WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(FALSE));
    // The only window is minimised, so no other one can take the foreground.
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    WINDOWPLACEMENT wp{};
    // The caller must fill in the structure's length before the call.
    wp.length = sizeof(wp);
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 0);

    // Last searches backwards through the whole log, so without clearing it a missing restore
    // message could be hidden by an older one.
    Log().clear();
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_RESTORED));
    // The client size from before minimising comes back: 406 - 6 by 329 - 29.
    EXPECT_EQ(Last(WM_SIZE)->lParam, MAKELPARAM(400, 300));
    EXPECT_EQ(Last(WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(GetForegroundWindow(), w);
}

TEST_F(WindowTest, MaximiseAsksForTheMaximisedPlaceFirst) {
    HWND w = Create(kWindowed, 30, 40, 406, 329);
    // The engine answers with the current rectangle, so nothing moves.
    Hook() = [](HWND hwnd, UINT msg, WPARAM, LPARAM lParam, LRESULT& out) {
        if (msg != WM_GETMINMAXINFO) return false;
        RECT r{};
        GetWindowRect(hwnd, &r);
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
        // Size and position are those of the outer rectangle, here 406 by 329 at 30, 40. The right
        // edge therefore stays at 30 + 406 = 436.
        mmi->ptMaxSize = POINT{r.right - r.left, r.bottom - r.top};
        mmi->ptMaxPosition = POINT{r.left, r.top};
        out = 1;
        return true;
    };
    ShowWindow(w, SW_MAXIMIZE);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.right, 436);
    EXPECT_EQ(Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
    Hook() = nullptr;

    // Without an answer the work area is filled, frame outside it.
    ShowWindow(w, SW_RESTORE);
    // Restored first, so this is a new maximise that asks again, now with no hook to answer.
    ShowWindow(w, SW_MAXIMIZE);
    GetWindowRect(w, &r);
    // The client area spans the 1920 pixel width and the 3 pixel frame hangs over on each side,
    // from -3 to 1923.
    EXPECT_EQ(r.left, -3);
    EXPECT_EQ(r.right, 1923);
}

TEST_F(WindowTest, DestroyingSendsDestroyAndDropsQueuedMessages) {
    HWND w = Create(kWindowed);
    // Left in the queue on purpose. Clearing the log does not touch the queue, so the Drain result
    // of 0 below shows that destroying the window dropped it.
    PostMessageW(w, WM_USER + 1, 0, 0);
    Log().clear();
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    auto seen = Messages(w);
    EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_DESTROY)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_NCDESTROY)), seen.end());
    EXPECT_EQ(Drain(), 0);
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
}

TEST_F(WindowTest, SessionNotificationsExecutionStateAndForegroundAreRecorded) {
    HWND w = Create(kWindowed);
    EXPECT_TRUE(WTSRegisterSessionNotification(w, NOTIFY_FOR_THIS_SESSION));
    EXPECT_TRUE(compat::GetWindowInfo(w).sessionNotifications);
    EXPECT_TRUE(WTSUnRegisterSessionNotification(w));
    EXPECT_FALSE(compat::GetWindowInfo(w).sessionNotifications);

    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    EXPECT_EQ(compat::GetRecordedExecutionState(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    // Returns the state set by the call before, not the one being set.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);

    EXPECT_TRUE(SetForegroundWindow(w));
    EXPECT_TRUE(BringWindowToTop(w));
    compat::WindowInfo info = compat::GetWindowInfo(w);
    // Creating the window also brought it to the foreground, but just the explicit request is
    // counted.
    EXPECT_EQ(info.foregroundRequests, 1);
    EXPECT_EQ(info.bringToTopRequests, 1);
    EXPECT_TRUE(AttachThreadInput(GetWindowThreadProcessId(w, nullptr), 1, TRUE));

    HICON icon = LoadIconW(nullptr, L"IDI_MAIN_ICON");
    EXPECT_EQ(compat::GetIconName(icon), L"IDI_MAIN_ICON");
    // Loading the same name again yields the same handle.
    EXPECT_EQ(LoadIconW(nullptr, L"IDI_MAIN_ICON"), icon);
}

TEST_F(WindowTest, VirtualDisplayAnswersEveryDisplayQuery) {
    DEVMODEW dm{};
    dm.dmSize = 220;
    ASSERT_TRUE(EnumDisplaySettingsExW(nullptr, ENUM_CURRENT_SETTINGS, &dm, 0));
    // The display in force after a reset is 1920 by 1080, which the maximise test relies on too.
    EXPECT_EQ(dm.dmPelsWidth, 1920u);
    EXPECT_EQ(dm.dmPelsHeight, 1080u);
    EXPECT_EQ(dm.dmBitsPerPel, 32u);

    compat::VirtualDisplay d;
    // A mode lists width, height, refresh rate and colour depth, in that order.
    d.desktop = compat::DisplayMode{1280, 1024, 75, 32};
    d.workArea = RECT{0, 30, 1280, 1024};
    d.modes = {{800, 600, 60, 32}, {1024, 768, 60, 32}, {1280, 1024, 75, 32}};
    d.dpi = 144;
    compat::SetVirtualDisplay(d);

    ASSERT_TRUE(EnumDisplaySettingsExW(nullptr, ENUM_CURRENT_SETTINGS, &dm, 0));
    EXPECT_EQ(dm.dmPelsWidth, 1280u);
    EXPECT_EQ(dm.dmDisplayFrequency, 75u);
    // The index counts from 0 through the listed modes, so 1 is the 1024 by 768 entry and 3 is
    // past the end, which is how a caller knows to stop.
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, 1, &dm));
    EXPECT_EQ(dm.dmPelsWidth, 1024u);
    EXPECT_FALSE(EnumDisplaySettingsW(nullptr, 3, &dm));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.top, 30);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    HDC dc = GetDC(nullptr);
    // Comes straight from the dpi set above; 144 is one and a half times the usual 96.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(compat::GetDisplayModes().size(), 3u);
}

TEST_F(WindowTest, DisplayChangesReachTopLevelWindowsOnlyWhenTheModeChanges) {
    HWND w = Create(kWindowed);
    // Takes whatever creation left in the queue, so the checks below see just the effects of the
    // display changes.
    Drain();
    Log().clear();
    compat::VirtualDisplay d;
    d.desktop = compat::DisplayMode{1920, 1080, 60, 32};
    d.workArea = RECT{0, 0, 1920, 1040};
    compat::SetVirtualDisplay(d);  // same mode as before
    // Pumping before the check matters: a message still waiting in the queue would otherwise pass
    // for one never sent.
    Drain();
    EXPECT_EQ(Last(WM_DISPLAYCHANGE), nullptr);
    d.desktop = compat::DisplayMode{1024, 768, 60, 32};
    compat::SetVirtualDisplay(d);
    Drain();
    ASSERT_NE(Last(WM_DISPLAYCHANGE), nullptr);
    EXPECT_EQ(Last(WM_DISPLAYCHANGE)->hwnd, w);
    // wParam holds the colour depth, and lParam packs the new width and height.
    EXPECT_EQ(Last(WM_DISPLAYCHANGE)->wParam, 32u);
    EXPECT_EQ(Last(WM_DISPLAYCHANGE)->lParam, MAKELPARAM(1024, 768));
}

// Headless, a presented frame is accepted and not copied into the window's surface (nothing
// shows it); the copy onto a real screen is checked under Xvfb (WindowXvfb.FrameIsOnTheScreen).
TEST_F(WindowTest, HeadlessPresentAcceptsTheFrameWithoutCopyingIt) {
    HWND w = Create(kFullscreen, 0, 0, 4, 2);
    std::vector<std::uint32_t> pixels(8, 0xFF112233u);
    // Index 5 is row 1, column 1 of a 4 pixel wide frame, the spot read back below as px(1, 1).
    pixels[5] = 0xFFAABBCCu;
    ASSERT_TRUE(compat::IsHeadless());
    // The pitch is in bytes: 4 pixels of 4 bytes make 16, the smallest that holds a row.
    ASSERT_TRUE(compat::PresentToWindow(w, pixels.data(), 4, 2, 16));
    SDL_Surface* s = SDL_GetWindowSurface(compat::GetSdlWindow(w));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->w, 4);
    SDL_LockSurface(s);
    // Steps 4 bytes per pixel, so it expects a 32-bit surface. SDL_GetRGB hides the channel order,
    // and the result is packed as 0xRRGGBB.
    auto px = [&](int x, int y) {
        Uint32 v = *reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4);
        Uint8 r, g, b;
        SDL_GetRGB(v, s->format, &r, &g, &b);
        return (r << 16) | (g << 8) | b;
    };
    // Black means nothing was written; a copy would have given 0x112233 here and 0xAABBCC at the
    // marked pixel.
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(1, 1), 0);
    SDL_UnlockSurface(s);
    EXPECT_FALSE(compat::PresentToWindow(w, nullptr, 4, 2, 16));
    EXPECT_FALSE(compat::PresentToWindow(w, pixels.data(), 4, 2, 8)) << "pitch shorter than a row";
}
