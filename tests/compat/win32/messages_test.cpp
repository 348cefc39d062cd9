/*
 * Checks how posted messages, SDL events, injected keys, signals and broadcasts from another
 * process reach window procedures through the compat layer's queue. A typical test creates a
 * window, calls Drain to get rid of the startup messages, feeds its input, clears Log, drains
 * again and compares what was logged. Hook lets a test answer a message itself, and returning true
 * keeps it from default processing. The last tests cover what works between processes: named
 * mutexes, kept as files in a runtime folder, and the packets that carry broadcasts.
 */
#include "window_test_util.h"

#include "test_support.h"

#include <SDL.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace wintest;

namespace {
const DWORD kWindowed = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// SDL events name their window by this id, so an event built by hand needs it to reach the right
// HWND.
Uint32 SdlId(HWND w) { return SDL_GetWindowID(compat::GetSdlWindow(w)); }

// SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
// number on error. A failed assertion here leaves only Push, and the calling test runs on.
void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// Takes messages until one of `msg` arrives or about five seconds pass.
bool WaitFor(UINT msg, MSG& out) {
    // 500 rounds of 10 ms make the five seconds. Messages of other kinds are removed and dropped
    // without being dispatched. A pending WM_PAINT returns until it is validated and would keep
    // the inner loop busy, so drain the windows before calling this.
    for (int i = 0; i < 500; ++i) {
        while (PeekMessageW(&out, nullptr, 0, 0, PM_REMOVE))
            if (out.message == msg) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
}  // namespace

TEST_F(WindowTest, QueueKeepsOrderFiltersAndTimes) {
    // The clock counts microseconds and message times are milliseconds: 7'000'000 gives 7000, and
    // 5 ms later a message is stamped 7005.
    compat::ManualClock clock(7'000'000);
    HWND w = Create(kWindowed);
    Drain();
    PostMessageW(w, WM_USER + 1, 1, 2);
    clock.advanceMs(5);
    PostMessageW(w, WM_USER + 2, 3, 4);
    PostMessageW(nullptr, WM_USER + 3, 0, 0);
    EXPECT_EQ(compat::PendingMessageCount(), 3u);

    MSG m{};
    // The filter range reaches past the older WM_USER + 1 to the second message. As nothing is
    // removed, the unfiltered peek below still starts with the oldest one.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(compat::PendingMessageCount(), 3u) << "PM_NOREMOVE leaves it";
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_EQ(m.time, 7000u);
    EXPECT_EQ(GetMessageTime(), 7000);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2);
    EXPECT_EQ(GetMessageTime(), 7005);
    // A window filter of -1 selects messages posted with a null window, here WM_USER + 3.
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr) << "thread messages by the -1 filter";
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));

    PostQuitMessage(3);
    // GetMessageW returns 0 for WM_QUIT alone, which is what ends a message loop. The exit code
    // travels in wParam.
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0) == FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(WindowTest, PaintComesWhenNothingElseWaitsAndStaysUntilValidated) {
    HWND w = Create(kWindowed);
    // There is no Drain before this, so the new window's first paint is still due. The message
    // posted later must nevertheless come out first.
    PostMessageW(w, WM_USER, 0, 0);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT) << "not validated yet";
    PAINTSTRUCT ps{};
    // BeginPaint validates the window, and after that no further WM_PAINT is made until something
    // is invalidated again.
    EXPECT_NE(BeginPaint(w, &ps), nullptr);
    EndPaint(w, &ps);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageW(&m);  // the default processing validates
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, DefaultProcessingClosesRestoresAndIgnoresTheKeyMenu) {
    HWND w = Create(kWindowed);
    Drain();
    ShowWindow(w, SW_MINIMIZE);
    // SC_RESTORE has to undo the minimizing, while SC_KEYMENU below must return without any menu
    // loop that would block the test.
    EXPECT_EQ(DefWindowProcW(w, WM_SYSCOMMAND, SC_RESTORE, 0), 0);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(DefWindowProcW(w, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
    EXPECT_TRUE(IsWindow(w));
    // Zero tells the caller that the background was not erased.
    EXPECT_EQ(DefWindowProcW(w, WM_ERASEBKGND, 0, 0), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_NCHITTEST, 0, 0), HTCLIENT);
    // Alt+F4 asks to close through the system command.
    compat::SetKeyDown(VK_MENU, true);
    compat::InjectKey(w, VK_F4, true);
    // Alt may go up before the drain because InjectKey has already settled that F4 is a system
    // key. SetKeyDown changes the key state only; a message from it would break the exact list
    // below.
    compat::SetKeyDown(VK_MENU, false);
    Log().clear();
    Drain();
    auto seen = Messages(w);
    // Each step comes from the default processing of the one before: the system key asks for
    // SC_CLOSE, that sends WM_CLOSE, and that destroys the window. The active window loses
    // activation and focus before WM_DESTROY, and WM_NCDESTROY is the last message.
    const std::vector<UINT> expected{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_ACTIVATE, WM_KILLFOCUS,
                                     WM_ACTIVATEAPP, WM_DESTROY, WM_NCDESTROY};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowTest, SendMessageRunsTheProcedureAtOnceAndNests) {
    HWND w = Create(kWindowed);
    Log().clear();
    // The outer message sends the inner one and needs its result before it can return. With wParam
    // 5 the inner call gets 6 and returns 6, and the outer adds 10, which makes 16.
    Hook() = [w](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& out) {
        if (msg == WM_USER + 1) {
            out = SendMessageW(w, WM_USER + 2, wParam + 1, 0) + 10;
            return true;
        }
        if (msg == WM_USER + 2) {
            out = static_cast<LRESULT>(wParam);
            return true;
        }
        return false;
    };
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 5, 0), 16);
    // The outer message is logged on entry, so it stands before the one nested in it.
    EXPECT_EQ(Messages(w), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    // A handle that names no window gives 0 and runs no procedure.
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x4), WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, RegisteredMessagesShareOneIdPerNameWhateverTheCase) {
    UINT a = RegisterWindowMessageW(L"ProductNotify");
    // Registered messages live from 0xC000 up, clear of the WM_USER and WM_APP ranges.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(L"PRODUCTNOTIFY"), a);
    EXPECT_NE(RegisterWindowMessageW(L"Other"), a);
    // 0 is the failure value, so an empty or null name never gets an id.
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST_F(WindowTest, SdlInputBecomesWindowMessages) {
    compat::ManualClock clock(2'000'000);
    HWND w = Create(kWindowed, 100, 50, 646, 506);
    Drain();
    const Uint32 id = SdlId(w);
    ASSERT_NE(id, 0u);

    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = 12;
    e.motion.y = 34;
    Push(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 1;
    e.button.x = 12;
    e.button.y = 34;
    Push(e);
    // The event is reused, so the window id, button and position carry over and only the changed
    // fields are set.
    e.type = SDL_MOUSEBUTTONUP;
    Push(e);
    // The second press is not followed by a release. The left button is therefore still down when
    // the right one is pressed, and that message must report MK_LBUTTON together with MK_RBUTTON.
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.clicks = 2;
    Push(e);
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.clicks = 1;
    Push(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    // One notch towards the user is -1 in SDL and -120, one negative WHEEL_DELTA, in the Win32
    // message.
    e.wheel.y = -1;
    e.wheel.preciseY = -1.0f;
    Push(e);
    Log().clear();
    Drain();

    std::vector<Seen> input;
    // Cursor questions and paints come in between the input, so they are left out before the six
    // messages are checked by position.
    for (const auto& s : Log())
        if (s.msg != WM_SETCURSOR && s.msg != WM_PAINT) input.push_back(s);
    ASSERT_EQ(input.size(), 6u);
    EXPECT_EQ(input[0].msg, WM_MOUSEMOVE);
    EXPECT_EQ(input[0].lParam, MAKELPARAM(12, 34));
    EXPECT_EQ(input[1].msg, WM_LBUTTONDOWN);
    EXPECT_EQ(input[1].wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(input[2].msg, WM_LBUTTONUP);
    EXPECT_EQ(input[3].msg, WM_LBUTTONDBLCLK) << "the class asks for double clicks";
    EXPECT_EQ(input[4].msg, WM_RBUTTONDOWN);
    EXPECT_EQ(input[4].wParam, static_cast<WPARAM>(MK_LBUTTON | MK_RBUTTON));
    EXPECT_EQ(input[5].msg, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(input[5].wParam), -120);
    // The wheel carries the cursor in screen coordinates: client (12, 34) of a window whose
    // client area starts at (103, 76).
    EXPECT_EQ(GET_X_LPARAM(input[5].lParam), 115);
    // Mouse messages use client coordinates but the wheel uses the screen: 103 + 12 = 115 and 76 +
    // 34 = 110. GetCursorPos agrees because the SDL motion also moved the cursor.
    EXPECT_EQ(GET_Y_LPARAM(input[5].lParam), 110);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 115);
    EXPECT_EQ(GetMessageTime(), 2000);
    // Each mouse message was preceded by the cursor question.
    ASSERT_NE(Last(WM_SETCURSOR), nullptr);
    // The low word of WM_SETCURSOR is the hit-test result, here the client area.
    EXPECT_EQ(LOWORD(Last(WM_SETCURSOR)->lParam), HTCLIENT);
}

TEST_F(WindowTest, SdlKeysAndTextBecomeKeyAndCharacterMessages) {
    HWND w = Create(kWindowed);
    Drain();
    const Uint32 id = SdlId(w);
    auto key = [&](Uint32 type, SDL_Keycode sym, SDL_Scancode sc) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = sc;
        Push(e);
    };
    // Ctrl has to go down before Alt and P, since the modifiers held at that moment decide between
    // WM_KEYDOWN and WM_SYSKEYDOWN.
    key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
    key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT);
    key(SDL_KEYDOWN, SDLK_p, SDL_SCANCODE_P);
    Log().clear();
    Drain();
    // With Ctrl held too, Alt combinations stay plain key downs (the engine's replay hot key).
    ASSERT_NE(Last(WM_KEYDOWN), nullptr);
    EXPECT_EQ(Last(WM_KEYDOWN)->wParam, static_cast<WPARAM>('P'));
    // The high bit, 0x8000, says that the key is down now.
    EXPECT_TRUE(GetAsyncKeyState(VK_MENU) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState(VK_CONTROL) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    // The order of these four events gives the four kinds expected below. P goes up with Ctrl and
    // Alt held, a plain key up; Ctrl goes up with only Alt left, a system key; X goes down under
    // Alt alone; then Alt itself goes up.
    key(SDL_KEYUP, SDLK_p, SDL_SCANCODE_P);
    key(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
    key(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X);
    key(SDL_KEYUP, SDLK_LALT, SDL_SCANCODE_LALT);
    Log().clear();
    Drain();
    // Releasing Ctrl while Alt stays down is a system key.
    const std::vector<UINT> expected{WM_KEYUP, WM_SYSKEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP};
    EXPECT_EQ(Messages(w), expected);
    EXPECT_EQ(Last(WM_SYSKEYUP)->wParam, static_cast<WPARAM>(VK_MENU));
    // Bit 31 of lParam marks a release. The cast to DWORD keeps the low 32 bits, so sign extension
    // of a 64-bit LPARAM does not matter.
    EXPECT_TRUE(static_cast<DWORD>(Last(WM_SYSKEYUP)->lParam) & 0x80000000u);
    EXPECT_FALSE(GetAsyncKeyState(VK_MENU) & 0x8000);

    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.windowID = id;
    std::strcpy(t.text.text, "a\xC3\xA9\xF0\x9F\x90\x84");  // a, e acute, a cow beyond U+FFFF
    Push(t);
    // Backspace brings no SDL text event, so its character 0x08 has to come from translating the
    // key message. It follows the typed text because the queue keeps order.
    key(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    Log().clear();
    Drain();
    std::vector<WPARAM> chars;
    for (const auto& s : Log())
        if (s.msg == WM_CHAR) chars.push_back(s.wParam);
    // The seven UTF-8 bytes become three characters. The cow arrives as one WM_CHAR with 0x1F404
    // and not as two surrogates.
    EXPECT_EQ(chars, (std::vector<WPARAM>{L'a', 0xE9, 0x1F404, 0x08}));
}

TEST_F(WindowTest, TranslateMessageTypesControlCharacters) {
    HWND w = Create(kWindowed);
    Drain();
    compat::InjectKey(w, VK_CONTROL, true);
    // With Ctrl held a letter gives its control character: 'C' is 67, less 64 makes 3. Return
    // gives 13 by itself.
    compat::InjectKey(w, 'C', true);
    compat::InjectKey(w, VK_CONTROL, false);
    compat::InjectKey(w, VK_RETURN, true);
    // C was never released, so this press counts as a repeat. With Ctrl up again it adds no
    // WM_CHAR.
    compat::InjectKey(w, 'C', true);
    Log().clear();
    Drain();
    std::vector<WPARAM> chars;
    for (const auto& s : Log())
        if (s.msg == WM_CHAR) chars.push_back(s.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{3, 13})) << "letters without Ctrl come as text input";
    // The repeated 'C' carries the previous-state bit.
    EXPECT_TRUE(static_cast<DWORD>(Last(WM_KEYDOWN)->lParam) & (1u << 30));
}

TEST_F(WindowTest, SdlWindowEventsBecomeActivationCloseAndSize) {
    HWND w = Create(kWindowed);
    Drain();
    const Uint32 id = SdlId(w);
    auto window = [&](Uint8 ev, int d1 = 0, int d2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = ev;
        e.window.data1 = d1;
        e.window.data2 = d2;
        Push(e);
    };
    // Creating the window logged an activation of its own, which Last must not find in place of
    // the one caused here.
    Log().clear();
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    Drain();
    ASSERT_NE(Last(WM_ACTIVATEAPP), nullptr);
    EXPECT_EQ(Last(WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(FALSE));
    // The log is not cleared between the steps from here on. Last gives the newest entry, so TRUE
    // here shows that a second WM_ACTIVATEAPP followed the FALSE one.
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Drain();
    EXPECT_EQ(Last(WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(TRUE));

    window(SDL_WINDOWEVENT_MINIMIZED);
    Drain();
    EXPECT_EQ(Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_TRUE(IsIconic(w));
    window(SDL_WINDOWEVENT_RESTORED);
    Drain();
    EXPECT_EQ(Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_FALSE(IsIconic(w));

    // data1 and data2 are the new width and height of the client area, packed into lParam with the
    // width in the low word.
    window(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 200);
    Drain();
    EXPECT_EQ(Last(WM_SIZE)->lParam, MAKELPARAM(320, 200));
    RECT c{};
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 320);

    Hook() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) { return msg == WM_CLOSE; };  // keep the window
    window(SDL_WINDOWEVENT_CLOSE);
    Drain();
    ASSERT_NE(Last(WM_SYSCOMMAND), nullptr);
    // The close event enters as SC_CLOSE, just as from the system menu, and default processing
    // turns that into WM_CLOSE.
    EXPECT_EQ(Last(WM_SYSCOMMAND)->wParam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_NE(Last(WM_CLOSE), nullptr);
    EXPECT_TRUE(IsWindow(w));
}

// SIGTERM and SIGINT become the close request the player's close button gives; the handler is
// good for one signal, so a second one ends the process.
TEST_F(WindowTest, TerminationSignalsAskEveryTopLevelWindowToClose) {
    for (int signum : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signum);
        HWND a = Create(kWindowed);
        HWND b = Create(kWindowed);
        Drain();
        Hook() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) { return msg == WM_CLOSE; };  // keep the windows
        Log().clear();
        // This must come before raise, since the default action of either signal would end the
        // test process. It is called anew in each round because the handler is used up by one
        // signal.
        ASSERT_TRUE(compat::CloseWindowsOnSignals());
        ASSERT_EQ(std::raise(signum), 0);
        Drain();
        std::vector<HWND> closed;
        for (const auto& seen : Log())
            if (seen.msg == WM_CLOSE) closed.push_back(seen.hwnd);
        // Both windows are asked once, but the order between them is not promised.
        EXPECT_THAT(closed, ::testing::UnorderedElementsAre(a, b));
        ASSERT_NE(Last(WM_SYSCOMMAND), nullptr);
        EXPECT_EQ(Last(WM_SYSCOMMAND)->wParam, static_cast<WPARAM>(SC_CLOSE));
        Log().clear();
        Drain();
        EXPECT_EQ(Last(WM_CLOSE), nullptr) << "one signal, one request";
        struct sigaction now {};
        // A null new action makes sigaction only read the current one.
        sigaction(signum, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "a second signal is not caught";
        Hook() = nullptr;
        DestroyWindow(a);
        DestroyWindow(b);
    }
    // A signal before the first window waits for it.
    Drain();
    ASSERT_TRUE(compat::CloseWindowsOnSignals());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    MSG m{};
    // With no window there is nobody to ask, so this peek finds nothing. It must not use up the
    // pending request, which the window created below still has to receive.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    Hook() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) { return msg == WM_CLOSE; };
    Log().clear();
    HWND late = Create(kWindowed);
    Drain();
    ASSERT_NE(Last(WM_CLOSE), nullptr);
    EXPECT_EQ(Last(WM_CLOSE)->hwnd, late);
    Hook() = nullptr;
    DestroyWindow(late);
}

TEST_F(WindowTest, RegisteredBroadcastAndNamedMutexWorkAcrossProcesses) {
    mwk_test::TempDir runtime;
    // Both processes have to look in the same folder for the mutex and for each other. It is set
    // before the fork so that the child inherits it.
    mwk_test::ScopedEnv env("MWK_RUNTIME_DIR", runtime.str());
    HANDLE first = CreateMutexW(nullptr, TRUE, L"FarmMutexMWK");
    ASSERT_NE(first, nullptr);
    // CreateMutexW returns a handle whether or not the name was taken, so only the last error
    // tells the two cases apart.
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const UINT notify = RegisterWindowMessageW(L"FarmNotify");
    // The window has to exist before the child posts, for the broadcast goes to the top-level
    // windows.
    HWND w = Create(kWindowed);
    Drain();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The second instance: the name is taken, so it tells the first one and gives up.
        HANDLE second = CreateMutexW(nullptr, TRUE, L"FarmMutexMWK");
        const bool exists = second && GetLastError() == ERROR_ALREADY_EXISTS;
        const UINT id = RegisterWindowMessageW(L"farmnotify");
        PostMessageW(HWND_BROADCAST, id, 7, 9);
        // _exit skips the exit handlers and buffers copied from the parent. The child uses no test
        // assertions and reports through its exit status instead.
        _exit(exists ? 0 : 1);
    }
    int status = 0;
    // The child is gone before the parent looks for the message, so a broadcast must outlive its
    // sender.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second process saw the name taken";

    MSG m{};
    ASSERT_TRUE(WaitFor(notify, m));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, 9);

    // Released with its handle: the next one owns the name again.
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(first)) << "a closed handle is refused";
    HANDLE again = CreateMutexW(nullptr, TRUE, L"FarmMutexMWK");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE same = CreateMutexW(nullptr, TRUE, L"FarmMutexMWK");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "also within one process";
    CloseHandle(same);
    CloseHandle(again);
}

TEST(Win32Mutex, StrangeNamesStayInsideTheRuntimeFolder) {
    mwk_test::TempDir runtime;
    mwk_test::ScopedEnv env("MWK_RUNTIME_DIR", runtime.str());
    // The name holds parent steps, slashes, a space and a non-ASCII letter, and must still end up
    // as one plain file name.
    HANDLE h = CreateMutexW(nullptr, TRUE, L"../../evil/\u00e9 name");
    ASSERT_NE(h, nullptr);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(runtime.path())) {
        ++files;
        EXPECT_EQ(e.path().parent_path(), runtime.path());
        EXPECT_EQ(e.path().filename().string().find('/'), std::string::npos);
    }
    // A name that got out of the folder would leave 0 files here, so the count checks that as
    // well.
    EXPECT_EQ(files, 1);
    CloseHandle(h);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Win32Broadcast, PacketsRoundTripAndBadOnesAreRefused) {
    // The negative lParam checks that the sign survives the packet.
    const std::string good = compat::MakeBroadcastPacket(L"Farm\u00e9Notify", 7, -9);
    ASSERT_FALSE(good.empty());
    std::wstring name;
    WPARAM w = 0;
    LPARAM l = 0;
    auto parse = [&](const std::string& p) {
        return compat::ParseBroadcastPacket(reinterpret_cast<const unsigned char*>(p.data()), p.size(), name, w, l);
    };
    ASSERT_TRUE(parse(good));
    EXPECT_EQ(name, L"Farm\u00e9Notify");
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(l, -9);

    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string longerThanSaid = good + "x";
    std::string zeroInside = compat::MakeBroadcastPacket(L"ab", 0, 0);
    // A zero byte within the name is refused although the packet's size is still right.
    zeroInside[25] = '\0';
    // In order: nothing at all, a piece of 23 bytes, one byte short, a wrong first byte, one byte
    // too many and a zero in the name.
    const std::string cases[] = {std::string(), good.substr(0, 23), good.substr(0, good.size() - 1), badMagic,
                                 longerThanSaid, zeroInside};
    for (const auto& c : cases) EXPECT_FALSE(parse(c)) << c.size();
    EXPECT_TRUE(compat::MakeBroadcastPacket(L"", 0, 0).empty());
    // Names may have 1 to 255 of these one-byte letters: 256 gives an empty packet and 255 is
    // still accepted.
    EXPECT_TRUE(compat::MakeBroadcastPacket(std::wstring(256, L'a'), 0, 0).empty());
    EXPECT_FALSE(compat::MakeBroadcastPacket(std::wstring(255, L'a'), 0, 0).empty());
}
