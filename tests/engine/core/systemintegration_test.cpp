/*
 * Drives CStandaloneApplicationWindows against a simulated window system and checks start-up, mode
 * switching, the message loops, the window procedure and the cursor. The integration calls a
 * recording host for ticks, frames, messages and renderer state, and the tests read back what the
 * host noted or steer the run through its callbacks. The fixture rebuilds the display and installs
 * the host around each test. Tests that open a window set host.si first, because the host
 * dereferences it as soon as a window message reaches it.
 */
#include "engine/core/systemintegration.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using mwk::core::CCursorInfo;
using mwk::core::CIntPoint;
using mwk::core::CIntRect;
using mwk::core::CMessageRecord;
using mwk::core::CStandaloneApplicationWindows;

namespace {

// The initialiser runs before any test body, so both variables are in place when the first window
// or message box is asked for. The last argument 1 overwrites values already in the environment.
// Nothing reads the constant itself, hence the attribute.
[[maybe_unused]] const bool kHeadless = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("MWK_MESSAGE_BOX", "stderr", 1);
    return true;
}();

// Styles of a window that can't be resized. Full screen drops the caption and the minimise box but
// keeps WS_SYSMENU. The tests compare with equality, so one extra or missing style bit fails them;
// a resizable window adds WS_THICKFRAME and WS_MAXIMIZEBOX to the windowed set.
const DWORD kWindowed = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
const DWORD kFullscreen = WS_POPUP | WS_VISIBLE | WS_SYSMENU;

// A stand-in application that records what the system integration asks of it.
class RecordingHost : public mwk::core::ISystemIntegrationHost {
public:
    // Not owned. It must point to a live integration before a window message reaches the host,
    // since OnWindowMessage uses it unchecked.
    CStandaloneApplicationWindows* si = nullptr;
    std::wstring product;
    std::wstring title = L"Farm 1.50";
    bool fullscreen = false;
    // The renderer mode reported to the integration. The display change test relies on these
    // defaults: 32 bits at 1024 x 768 counts as no change, 16 bits at 1280 x 1024 does not.
    std::int32_t width = 1024, height = 768;
    bool trueColor = true;
    int ticks = 0, frames = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> gestures;
    std::vector<CMessageRecord> messages;      // as seen by OnWindowMessage
    std::vector<bool> reapplies;                // pending true-colour flags asked for
    std::function<void()> onTick;
    std::function<void(const CMessageRecord&)> onMessage;

    void Tick() override {
        // Counted before the callback, so onTick sees the current tick included: a test for ticks
        // == 4 is true during the fourth tick.
        ++ticks;
        if (onTick) onTick();
    }
    void RenderFrame() override { ++frames; }
    void OnWindowMessage() override {
        // The record is copied and stored before the callback runs. The callback may send further
        // messages, which then land behind this one in the list, and the local copy stays the same
        // whatever becomes current meanwhile. DefaultProcessing takes no argument, so it depends
        // on this message being the current one again after such nested sends.
        CMessageRecord r = *si->CurrentMessage();
        messages.push_back(r);
        if (onMessage) onMessage(r);
        if (r.message == WM_USER + 9) return;  // handled without default processing
        si->DefaultProcessing();
    }
    void ConfigureGesture(std::int32_t type, std::int32_t value) override { gestures.emplace_back(type, value); }
    std::wstring GetTitle() const override { return title; }
    std::wstring GetProductName() const override { return product; }
    bool IsRendererFullscreen() const override { return fullscreen; }
    void GetRendererMode(std::int32_t& w, std::int32_t& h, bool& tc) const override {
        w = width;
        h = height;
        tc = trueColor;
    }
    void RequestWindowedReapply(bool pending) override { reapplies.push_back(pending); }

    // The comparison adds 1 for each match. After Settle the list starts empty, so the result
    // covers only what the test itself caused.
    int Count(UINT msg) const {
        int n = 0;
        for (const auto& m : messages) n += m.message == msg;
        return n;
    }
};

class SystemIntegrationTest : public ::testing::Test {
protected:
    // Declared before m_runtimeEnv, whose initialiser needs its path. Members are destroyed in
    // reverse order, so the variable's scope ends while the directory object still exists.
    mwk_test::TempDir m_runtime;
    mwk_test::ScopedEnv m_runtimeEnv{"MWK_RUNTIME_DIR", m_runtime.str()};
    RecordingHost host;

    void SetUp() override {
        // Starts from an empty window system, so that a class or window of an earlier test can't
        // make Init fail here. The work area is 40 lower than the desktop, which makes centring in
        // the work area (middle at y 520) distinguishable from centring on the desktop (y 540).
        compat::ResetWindowSystem();
        compat::VirtualDisplay d;
        d.desktop = compat::DisplayMode{1920, 1080, 60, 32};
        d.workArea = RECT{0, 0, 1920, 1040};
        d.modes = {{1024, 768, 60, 32}, {1920, 1080, 60, 32}};
        compat::SetVirtualDisplay(d);
        mwk::core::SetSystemIntegrationHost(&host);
    }
    void TearDown() override {
        // The global pointer is cleared here because the host is a member of the fixture and dies
        // right after TearDown.
        mwk::core::SetSystemIntegrationHost(nullptr);
        compat::ResetWindowSystem();
    }

    // Runs waiting messages through the window procedure, then forgets what was recorded.
    static void Settle(RecordingHost& h) {
        MSG m{};
        // PM_REMOVE takes each message off the queue, so the loop ends once the queue is empty.
        // Without this step, messages left over from creating or minimising the window would be
        // counted by tests that expect exact numbers. Gestures and reapplies are kept.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        h.messages.clear();
        h.ticks = h.frames = 0;
    }
};

}  // namespace

TEST_F(SystemIntegrationTest, InitRegistersTheWindowClassAndTellsEveryGestureType) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    WNDCLASSW wc{};
    ASSERT_TRUE(GetClassInfoW(nullptr, L"MWKMainWindow", &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(compat::GetIconName(wc.hIcon), L"IDI_MAIN_ICON");
    // Without a class cursor the system does not put its own pointer back on mouse moves, and
    // without a class brush it does not paint the background; both are left to the window's own
    // code.
    EXPECT_EQ(wc.hCursor, nullptr);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    // The vectors are compared element by element, so the types 1 to 7 must be told in ascending
    // order, once each, with the value 0.
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    for (int t = 1; t <= 7; ++t) expected.emplace_back(t, 0);
    EXPECT_EQ(host.gestures, expected);
    EXPECT_TRUE(si.Reserved1(5));

    // A second registration of the same class fails, and so does Init.
    CStandaloneApplicationWindows other(false);
    EXPECT_FALSE(other.Init());
}

TEST_F(SystemIntegrationTest, InitFailsWhenTheClassCannotBeRegistered) {
    CStandaloneApplicationWindows si(false);
    compat::FailNextCall(compat::FailingCall::RegisterClass);
    EXPECT_FALSE(si.Init());
    // An empty list shows the order inside Init: the class is registered first, and a failure
    // returns before any gesture is configured.
    EXPECT_TRUE(host.gestures.empty());
}

TEST_F(SystemIntegrationTest, EmptyProductNameSkipsTheSingleInstanceCheck) {
    CStandaloneApplicationWindows first(false), second(false);
    EXPECT_TRUE(first.CheckSingleInstance());
    EXPECT_TRUE(second.CheckSingleInstance());
    // Without a product name no notification message is registered, so its number stays 0. The
    // runtime directory belongs to this test alone, so finding it empty proves that neither call
    // left a lock behind.
    EXPECT_EQ(first.GetNotifyMessage(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(m_runtime.path())) << "no lock file";
}

TEST_F(SystemIntegrationTest, SecondProcessIsRefusedAndRaisesTheFirstWindow) {
    host.product = L"Farm";
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.CheckSingleInstance());
    ASSERT_NE(si.GetNotifyMessage(), 0u);
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    // Minimised on purpose, so that the later IsIconic check can tell a window that was brought
    // back from one that was merely left alone. Settle then drops the messages this caused.
    ShowWindow(si.GetWindowHandle(), SW_MINIMIZE);
    Settle(host);

    // The check is between processes, so a second object in this process would not do. The child
    // inherits the product name, the host pointer and the runtime directory, and so competes for
    // the same names as the parent.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another start of the same product: its own integration, the same names.
        CStandaloneApplicationWindows second(false);
        // _exit skips destructors and the rest of the test run, so the child neither removes the
        // parent's temporary directory nor reports results of its own. Exit code 0 stands for the
        // expected refusal, 1 for a second instance that was let in.
        _exit(second.CheckSingleInstance() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second start got false";

    // The first one brings its window back when the notification arrives.
    host.onTick = [&] {
        // Quits once the notification was seen. The limit of 500 ticks at 10 ms or more each,
        // about five seconds, turns a lost notification into a failed count below instead of an
        // endless loop.
        if (host.Count(si.GetNotifyMessage()) > 0 || host.ticks > 500) si.RequestQuit();
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    si.Run();
    ASSERT_EQ(host.Count(si.GetNotifyMessage()), 1);
    HWND w = si.GetWindowHandle();
    EXPECT_FALSE(IsIconic(w));
    compat::WindowInfo info = compat::GetWindowInfo(w);
    EXPECT_EQ(info.foregroundRequests, 1);
    EXPECT_EQ(info.bringToTopRequests, 1);
    EXPECT_EQ(GetForegroundWindow(), w);
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, ScreenModesStyleSizeAndCentreTheWindow) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());

    // Windowed: the client size grows by the frame and the window is centred in the work area.
    ASSERT_TRUE(si.SetScreenMode(false, true, 1024, 768));
    HWND w = si.GetWindowHandle();
    ASSERT_NE(w, nullptr);
    compat::WindowInfo info = compat::GetWindowInfo(w);
    EXPECT_EQ(info.style, kWindowed);
    EXPECT_EQ(info.title, L"Farm 1.50");
    EXPECT_TRUE(info.visible);
    EXPECT_TRUE(info.sessionNotifications);
    EXPECT_FALSE(info.topmost);
    // outer 1030 x 797: x = 960 - 515, y = 520 - 398 (798.5 rounds toward zero)
    EXPECT_EQ(info.rect.left, 445);
    EXPECT_EQ(info.rect.top, 122);
    // The fixed frame adds 6 to the width and 29 to the height: 1024 + 6 = 1030 and 768 + 29 =
    // 797. The cursor test shows how it is split, with 3 on the left and 26 at the top.
    EXPECT_EQ(info.rect.right - info.rect.left, 1030);
    EXPECT_EQ(info.rect.bottom - info.rect.top, 797);
    CIntRect client;
    si.GetClientRect(client);
    EXPECT_EQ(client.width, 1024);
    EXPECT_EQ(client.height, 768);
    // ES_CONTINUOUS makes a request last until the next call. Given alone it withdraws earlier
    // demands, so a windowed application lets the display sleep, while full screen adds
    // ES_DISPLAY_REQUIRED to keep it on.
    EXPECT_EQ(compat::GetRecordedExecutionState(), ES_CONTINUOUS);

    // Full screen: popup, topmost, the size asked for; the place stays (SWP_NOMOVE).
    ASSERT_TRUE(si.SetScreenMode(true, true, 1920, 1080));
    info = compat::GetWindowInfo(w);
    EXPECT_EQ(info.style, kFullscreen);
    EXPECT_TRUE(info.topmost);
    EXPECT_EQ(info.rect.left, 445);
    EXPECT_EQ(info.rect.right - info.rect.left, 1920);
    EXPECT_EQ(compat::GetRecordedExecutionState(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);

    // Back to windowed while the renderer is still full screen: moved to the centre again.
    host.fullscreen = true;
    // The desktop stays the same and only the work area shrinks and moves. Centring must therefore
    // add the area's origin: without it the window would land at 77, 46 instead of 177, 86. No
    // display message is sent, so the area has to be read at the moment of centring.
    compat::VirtualDisplay d;
    d.desktop = compat::DisplayMode{1920, 1080, 60, 32};
    d.workArea = RECT{100, 40, 900, 640};  // 800 x 600 with a panel on the left and top
    compat::SetVirtualDisplay(d);
    ASSERT_TRUE(si.SetScreenMode(false, true, 640, 480));
    info = compat::GetWindowInfo(w);
    EXPECT_EQ(info.style, kWindowed);
    EXPECT_FALSE(info.topmost);
    // outer 646 x 509: x = 400 - 323 + 100, y = 300 - 254 + 40
    EXPECT_EQ(info.rect.left, 177);
    EXPECT_EQ(info.rect.top, 86);
    EXPECT_EQ(info.rect.right - info.rect.left, 646);

    // Windowed to windowed keeps the place.
    host.fullscreen = false;
    // The move depends on what the host reports about the renderer, not on the previous
    // SetScreenMode call. With fullscreen false only the size changes: 320 + 6 = 326, while left
    // stays 177.
    ASSERT_TRUE(si.SetScreenMode(false, true, 320, 200));
    info = compat::GetWindowInfo(w);
    EXPECT_EQ(info.rect.left, 177);
    EXPECT_EQ(info.rect.right - info.rect.left, 326);

    CIntRect work;
    // x comes back as 0 although the area starts at 100 on the screen. The result serves as a size
    // and can't be used to place a window in screen coordinates.
    si.GetWorkArea(work);
    EXPECT_EQ(work.x, 0);
    EXPECT_EQ(work.width, 800);
    EXPECT_EQ(work.height, 600);
    si.DestroyWindow();
    // w keeps the old handle, so the window system can still be asked about it after the
    // integration has cleared its own.
    EXPECT_EQ(si.GetWindowHandle(), nullptr);
    EXPECT_FALSE(IsWindow(w));
    WNDCLASSW wc{};
    EXPECT_FALSE(GetClassInfoW(nullptr, L"MWKMainWindow", &wc)) << "the class goes with the window";
}

TEST_F(SystemIntegrationTest, FullScreenCreationIsTopmostAndResizableFramesAreThicker) {
    CStandaloneApplicationWindows si(true);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(true, true, 1920, 1080));
    compat::WindowInfo info = compat::GetWindowInfo(si.GetWindowHandle());
    EXPECT_TRUE(info.topmost);
    EXPECT_EQ(info.rect.left, 0);
    EXPECT_EQ(info.rect.right, 1920);
    // AdjustRect turns a client size into an outer size and leaves x alone, unlike the Win32 call
    // of a similar name, which moves the left and top edges outwards. The resizable frame adds 16
    // and 39: 800 becomes 816 and 600 becomes 639.
    CIntRect r{5, 6, 800, 600};
    si.AdjustRect(r);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.width, 816);
    EXPECT_EQ(r.height, 639);
    host.fullscreen = true;
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    EXPECT_EQ(compat::GetWindowInfo(si.GetWindowHandle()).style, kWindowed | WS_THICKFRAME | WS_MAXIMIZEBOX);
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, ScreenModeFailuresAnswerFalse) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    // The failure applies to one call only. The handle stays null after it, so the next
    // SetScreenMode tries the creation again and succeeds; a failed attempt leaves nothing that
    // blocks a later one.
    compat::FailNextCall(compat::FailingCall::CreateWindow);
    EXPECT_FALSE(si.SetScreenMode(false, true, 800, 600));
    EXPECT_EQ(si.GetWindowHandle(), nullptr);
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    compat::FailNextCall(compat::FailingCall::SetWindowLong);
    EXPECT_FALSE(si.SetScreenMode(true, true, 1920, 1080));
    // The same full-screen request is repeated after the style change failed. It must not be taken
    // for a mode already in force, or it would return true without reaching SetWindowPos.
    compat::FailNextCall(compat::FailingCall::SetWindowPos);
    EXPECT_FALSE(si.SetScreenMode(true, true, 1920, 1080));
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, EveryPassRunsOneTickAndOneFrameAndTheQuittingPassNeither) {
    compat::ManualClock clock(3'000'000);
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    Settle(host);
    HWND w = si.GetWindowHandle();

    // Two messages wait; the loop then goes on with an empty queue.
    PostMessageW(w, WM_USER + 1, 0, 0);
    clock.advanceMs(40);
    PostMessageW(w, WM_USER + 2, 0, 0);
    std::vector<int> messagesAtTick;
    // Notes how many messages were handled when each tick ran. A pass takes at most one message,
    // so the first two ticks see 1 and 2, and the last two run on an empty queue and still see 2.
    // A loop that drained the queue first would give 2, 2, 2, 2.
    host.onTick = [&] {
        messagesAtTick.push_back(static_cast<int>(host.messages.size()));
        if (host.ticks == 4) si.RequestQuit();
    };
    si.Run();
    EXPECT_EQ(host.ticks, 4);
    EXPECT_EQ(host.frames, 4) << "the tick that asks to quit still has its frame";
    EXPECT_EQ(messagesAtTick, (std::vector<int>{1, 2, 2, 2}));
    // The time of the last message dispatched, 3000 + 40, and not that of the first. It is stamped
    // when the message is posted.
    EXPECT_EQ(si.GetLastMessageTime(), 3040u);

    EXPECT_TRUE(si.IsQuitRequested());
    // The quit request is not cleared when Run returns, so a second Run leaves before its first
    // tick.
    si.Run();
    EXPECT_EQ(host.ticks, 4) << "once asked, every loop ends at once";
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, PassThatDispatchedTheQuitRunsNeitherTickNorFrame) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    Settle(host);
    HWND w = si.GetWindowHandle();
    host.onMessage = [&](const CMessageRecord& r) {
        if (r.message == WM_USER + 5) si.RequestQuit();
    };
    PostMessageW(w, WM_USER + 1, 0, 0);
    PostMessageW(w, WM_USER + 5, 0, 0);
    si.Run();
    // The first message's pass has its tick and frame. The second message asks to quit while it is
    // dispatched, and the loop checks for that before ticking, so the counts stay at 1. A quit
    // asked for within a tick, by contrast, still gets its frame.
    EXPECT_EQ(host.ticks, 1);
    EXPECT_EQ(host.frames, 1);
    EXPECT_EQ(host.messages.size(), 2u);
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, NestedLoopsEndOnStopAndOnQuit) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    Settle(host);
    HWND w = si.GetWindowHandle();
    int nestedTicks = 0;
    bool inNested = false;
    host.onMessage = [&](const CMessageRecord& r) {
        if (r.message != WM_USER + 3) return;
        inNested = true;
        si.RunNested();  // a modal loop inside the handler
        inNested = false;
    };
    // The handler runs inside the outer loop's first pass, before that pass has ticked. Ticks 1 to
    // 3 therefore belong to the nested loop, which stops at its third; the outer loop then
    // finishes its pass with tick 4 and quits at tick 6. inNested tells the two loops apart, as
    // both call the same Tick.
    host.onTick = [&] {
        if (inNested && ++nestedTicks == 3) si.StopNestedLoop();
        if (!inNested && host.ticks >= 6) si.RequestQuit();
    };
    PostMessageW(w, WM_USER + 3, 0, 0);
    si.Run();
    EXPECT_EQ(nestedTicks, 3);
    EXPECT_EQ(host.ticks, 6) << "the outer loop went on after the nested one stopped";
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, QuitInsideANestedLoopEndsEveryLoop) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    Settle(host);
    bool nestedReturned = false;
    host.onMessage = [&](const CMessageRecord& r) {
        if (r.message != WM_USER + 3) return;
        si.RunNested();
        nestedReturned = true;
    };
    // Both ticks happen in the nested loop. Once it returns, the outer pass finds the quit request
    // after its dispatch and skips its own tick, so the count stays at 2.
    host.onTick = [&] {
        if (host.ticks == 2) si.RequestQuit();
    };
    PostMessageW(si.GetWindowHandle(), WM_USER + 3, 0, 0);
    si.Run();
    EXPECT_TRUE(nestedReturned);
    EXPECT_EQ(host.ticks, 2) << "the outer loop ran no further pass";
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, WindowProcedureHandlesItsOwnMessagesFirst) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    Settle(host);
    HWND w = si.GetWindowHandle();

    // The answer 1 claims the background as erased, so that nothing is painted over the rendered
    // picture.
    EXPECT_EQ(SendMessageW(w, WM_ERASEBKGND, 0, 0), 1);
    // Marks the window as needing paint, otherwise the needsPaint check below would hold without
    // any work done. Handling WM_PAINT must render a frame and also validate the window, because
    // Windows keeps sending the message while an invalid region remains.
    InvalidateRect(w, nullptr, FALSE);
    EXPECT_EQ(SendMessageW(w, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(host.frames, 1);
    EXPECT_FALSE(compat::GetWindowInfo(w).needsPaint);

    // A display change that repeats the renderer's mode changes nothing.
    EXPECT_EQ(SendMessageW(w, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768)), 1);
    EXPECT_TRUE(host.reapplies.empty());
    compat::VirtualDisplay d;
    d.desktop = compat::DisplayMode{1280, 1024, 60, 32};
    d.workArea = RECT{0, 0, 1280, 1000};
    compat::SetVirtualDisplay(d);
    // The desktop size is kept from an earlier reading. Changing the display alone leaves 1920 in
    // place, and the WM_DISPLAYCHANGE below refreshes it.
    std::int32_t dw = 0, dh = 0;
    si.GetDesktopSize(dw, dh);
    EXPECT_EQ(dw, 1920) << "read again only on the message";
    EXPECT_EQ(SendMessageW(w, WM_DISPLAYCHANGE, 16, MAKELPARAM(1280, 1024)), 1);
    // The flag follows the depth in the message: 16 bits is not true colour, so false is passed
    // on. WM_SETTINGCHANGE brings no depth, so the renderer's own setting, true here, is used
    // instead.
    ASSERT_EQ(host.reapplies, std::vector<bool>{false});
    si.GetDesktopSize(dw, dh);
    EXPECT_EQ(dw, 1280);
    EXPECT_EQ(dh, 1024);

    // Settings changes re-apply the windowed mode with the renderer's depth.
    EXPECT_EQ(SendMessageW(w, WM_SETTINGCHANGE, 0, 0), 1);
    EXPECT_EQ(host.reapplies, (std::vector<bool>{false, true}));
    EXPECT_EQ(host.Count(WM_SETTINGCHANGE), 0);
    host.fullscreen = true;
    SendMessageW(w, WM_SETTINGCHANGE, 0, 0);
    EXPECT_EQ(host.reapplies.size(), 2u);
    EXPECT_EQ(host.Count(WM_SETTINGCHANGE), 1) << "in full screen the application handles it";
    EXPECT_EQ(host.Count(WM_DISPLAYCHANGE) + host.Count(WM_PAINT) + host.Count(WM_ERASEBKGND), 0);

    // A maximise keeps the size and place (the maximised size is the current one).
    RECT before{}, after{};
    GetWindowRect(w, &before);
    ShowWindow(w, SW_MAXIMIZE);
    GetWindowRect(w, &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.right, after.right);
    EXPECT_EQ(before.bottom, after.bottom);
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, MessagesOfOtherWindowsGetOnlyTheDefaultProcessing) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    // Shares the window class, and so the window procedure, with the main window, but was not made
    // by SetScreenMode. The procedure has to compare handles to tell them apart. There is no
    // Settle here, so the empty message list also covers the messages sent during creation.
    HWND other = CreateWindowExW(0, L"MWKMainWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SendMessageW(other, WM_NCHITTEST, 0, 0), HTCLIENT);
    EXPECT_EQ(SendMessageW(other, WM_ERASEBKGND, 0, 0), 0) << "not the main window's answer";
    EXPECT_TRUE(host.messages.empty());
    DestroyWindow(other);
}

TEST_F(SystemIntegrationTest, NestedMessagesKeepTheirOwnRecords) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    Settle(host);
    HWND w = si.GetWindowHandle();
    CMessageRecord seenAfter{};
    // Sends a second message from within the first, then asks for the current record again. It
    // must be the outer one with 1 and 2; a single shared record would still hold the inner 7 and
    // 8.
    host.onMessage = [&](const CMessageRecord& r) {
        if (r.message != WM_USER + 1) return;
        SendMessageW(w, WM_USER + 2, 7, 8);
        seenAfter = *si.CurrentMessage();
    };
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 1, 2), 0);
    EXPECT_EQ(seenAfter.message, WM_USER + 1);
    EXPECT_EQ(seenAfter.wParam, 1u);
    EXPECT_EQ(seenAfter.lParam, 2);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].wParam, 7u);

    // The default processing's result lands in the record of its own message, even when
    // the processing sends another message (SC_CLOSE sends WM_CLOSE).
    host.messages.clear();
    host.onMessage = [&](const CMessageRecord& r) {
        if (r.message == WM_CLOSE) si.RequestQuit();
    };
    // The host runs default processing for WM_SYSCOMMAND, which sends WM_CLOSE before it returns.
    // The outer message is stored first, so the list shows them in the order they began, not the
    // order they finished.
    SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_GE(host.messages.size(), 2u);  // then the window's destruction
    EXPECT_EQ(host.messages[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(host.messages[1].message, WM_CLOSE);
    EXPECT_TRUE(si.IsQuitRequested());
    EXPECT_EQ(si.CurrentMessage()->message, WM_SYSCOMMAND) << "the outermost record is current again";
    si.DestroyWindow();
}

TEST_F(SystemIntegrationTest, CursorIsLoadedByNameOrByIdAndConversionsUseTheWindow) {
    CStandaloneApplicationWindows si(false);
    host.si = &si;
    ASSERT_TRUE(si.Init());
    ASSERT_TRUE(si.SetScreenMode(false, true, 800, 600));
    CCursorInfo info;
    info.m_SystemCursor = 32649;  // the hand
    // With true the cursor is loaded and set at once. With false, as further down, the choice is
    // only stored, and ShowCursor(true) does the loading.
    si.SetCursorInfo(info, true);
    EXPECT_EQ(compat::GetCursorState().lastLoadedId, 32649u);
    EXPECT_EQ(compat::GetCursorId(GetCursor()), 32649u);
    EXPECT_TRUE(si.IsCursorShown());

    // The system cursor id stays set next to the name. The file is loaded all the same, so a name
    // takes precedence over an id.
    info.m_Name = L"cursors/farm.cur";
    si.SetCursorInfo(info, false);
    EXPECT_EQ(compat::GetCursorState().lastLoadedName, L"") << "not applied yet";
    si.ShowCursor(true);
    EXPECT_EQ(compat::GetCursorState().lastLoadedName, L"cursors/farm.cur");
    EXPECT_EQ(si.GetCursorInfo().m_SystemCursor, 32649);
    si.ShowCursor(false);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_FALSE(si.IsCursorShown());

    si.SetCursorPos(CIntPoint{600, 400});
    CIntPoint p;
    si.GetCursorPos(p);
    EXPECT_EQ(p.x, 600);
    RECT r{};
    GetWindowRect(si.GetWindowHandle(), &r);
    si.ScreenToClient(p);
    // The 800 x 600 window is 806 x 629 outside and sits at 557, 206, so its client area starts at
    // 560, 232. The cursor at 600, 400 becomes 40, 168, and ClientToScreen must lead back to 400.
    EXPECT_EQ(p.x, 600 - r.left - 3);
    EXPECT_EQ(p.y, 400 - r.top - 26);
    si.ClientToScreen(p);
    EXPECT_EQ(p.y, 400);
    si.DestroyWindow();
}
