// The GUI root: window messages into widget input in GUI coordinates, root switching,
// captures, pointer moves with the cursor manager and the recognisers, replay silence;
// the gesture recognisers; the cursor manager.
#include "engine/core/keycodes.h"
#include "engine/core/systemintegration.h"
#include "engine/gui/cursormanager.h"
#include "engine/gui/gestures.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/window.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>

using namespace mwk::gui;
using gui_test::Probe;
using gui_test::ProbeLog;
using gui_test::ProbeRef;

namespace {

// Feeds window messages straight into the GUI root and compares the text lines that a probe widget
// and logging windows write to a shared log. The fixture maps client points to GUI points with an
// offset of 128 and a scale of 1.6, and calls Update once, because a root window set with
// SetRootWindow takes its place only at the next tick. The fake integration supplies the cursor,
// the message time and the client origin, and records what the toolkit asks of the system. The
// gesture tests use a root without a window, so only the recognisers answer. The cursor manager is
// then driven on its own, first through its recorded calls and then through rendered pixels.
LPARAM Point(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                               static_cast<std::uint16_t>(x));
}

// The system integration as far as the toolkit asks it; the cursor and message time are set
// by the test, and what the toolkit does with the cursor is recorded.
class FakeIntegration : public mwk::core::CStandaloneApplicationWindows {
public:
    FakeIntegration() : CStandaloneApplicationWindows(false) {}
    // Only the wheel test moves the origin. With it at (128, 0), the screen point (256, 0) becomes
    // the client point (128, 0), which the fixture's mapping turns into GUI (0, 0).
    void ScreenToClient(mwk::core::CIntPoint& p) override {
        p.x -= clientOrigin.x;
        p.y -= clientOrigin.y;
    }
    // The drawn cursor mode takes its position from here, so the render tests move the picture by
    // setting this field and not through SetMousePos.
    void GetCursorPos(mwk::core::CIntPoint& p) override { p = cursor; }
    // One entry per call, so the vector's size also tells whether Apply left the system cursor
    // alone.
    void SetCursorInfo(const mwk::core::CCursorInfo& info, bool) override { systemCursors.push_back(info.m_SystemCursor); }
    void ShowCursor(bool show) override { shows.push_back(show); }
    // The recognisers work out drag speed from this time in milliseconds; a test must set it
    // before it sends the message.
    DWORD GetLastMessageTime() const override { return time; }
    // Collects the kinds in the order in which the recognisers are added to the root.
    void ConfigureGesture(std::int32_t kind, std::int32_t) override { gestureKinds.push_back(kind); }

    mwk::core::CIntPoint clientOrigin;
    mwk::core::CIntPoint cursor;
    DWORD time = 0;
    std::vector<std::int32_t> systemCursors;
    std::vector<bool> shows;
    std::vector<std::int32_t> gestureKinds;
};

// Prefixes each line with its own name, so that several windows can share one log and be told
// apart with only("a:").
class LogWindow : public CWindow {
public:
    LogWindow(std::string n, ProbeLog* l) : name(std::move(n)), log(l) { SetSize(1024, 768); }
    void OnShow() override { log->events.push_back(name + ":Show"); }
    // The call to the base is needed: it broadcasts the key to the children. As the line is logged
    // first, the window's entry stands before the probe's.
    bool OnKeyDown(std::uint32_t key, std::uint32_t mods, std::uint32_t data, int pass) override {
        log->events.push_back(name + ":KeyDown pass " + std::to_string(pass));
        return CWindow::OnKeyDown(key, mods, data, pass);
    }
    // Answers true without calling the base; with this answer the root switches and removals
    // tested below go through.
    bool OnClose() override {
        log->events.push_back(name + ":Close");
        return true;
    }
    std::string name;
    // Not owned. In the fixture the log is declared before the window, so it is destroyed after
    // it.
    ProbeLog* log;
};
using LogWindowRef = mwk::misc::CRefHandle<LogWindow>;

// Members are destroyed in reverse order: the root goes first, then the probe and the window, and
// only then the log they write to.
class GuiRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.system = &system;
        window = LogWindowRef(new LogWindow("root", &log));
        probe = Probe("p", &log, 0, 0xFFFF);
        // As large as the window, so that the points sent by the tests land on the probe.
        probe->SetSize(1024, 768);
        window->AddChild(CWidgetRef(probe.Get()));
        // The rectangle is the GUI area in client pixels: 1024 * 1.6 wide and 768 * 1.6 high,
        // starting at x = 128. A client x of 928 gives (928 - 128) / 1.6 = 500.
        root.SetScreenMapping(mwk::misc::CRectF{128, 0, 1024 * 1.6f, 768 * 1.6f}, {1.6f, 1.6f});
        root.SetRootWindow(mwk::core::CAppWindowRef(window.Get()));
        // Makes the window the current root; until this tick the messages would find none.
        root.Update();
        // Drops what the set-up itself logged, such as the window's Show line.
        log.clear();
    }
    void TearDown() override {
        // Runs while the window, the probe and the fake system are still alive, since the members
        // are destroyed only after TearDown.
        root.Clear();
        compat::ResetWindowSystem();
    }
    void message(UINT m, WPARAM w, LPARAM l) { root.OnWindowMessage(nullptr, m, w, l); }

    gui_test::TestEnvironment env;
    FakeIntegration system;
    ProbeLog log;
    LogWindowRef window;
    ProbeRef probe;
    CGuiRoot root;
};

}  // namespace

// The logged numbers are x, y, button, modifiers and pass. One press gives two lines, pass 0 and
// then pass 1.
TEST_F(GuiRootTest, ClientPointsReachTheRootWindowInGuiCoordinates) {
    message(WM_LBUTTONDOWN, 0, Point(928, 400));
    EXPECT_EQ(log.only("p:MouseDown"),
              (std::vector<std::string>{"p:MouseDown(500,250,0,0,0)", "p:MouseDown(500,250,0,0,1)"}));
    // The root window's own position applies after the mapping.
    window->SetPosXY(100, 50);
    // The mapping gives (500, 250); less the window position (100, 50) that leaves (400, 200).
    EXPECT_EQ(root.ScreenToGui({928, 400}).x, 400);
    EXPECT_EQ(root.ScreenToGui({928, 400}).y, 200);
}

// Wheel lines hold x, y, steps, modifiers and pass. A step is 120 units and the division drops the
// remainder: -240 gives -2, and 60 gives 0 but is still sent. A right double click counts as a
// plain press, a left one has its own event, and a middle one gives nothing.
TEST_F(GuiRootTest, MessageTable) {
    struct Case {
        UINT message;
        WPARAM wParam;
        // The whole log expected for the message; an empty list means that the probe must hear
        // nothing.
        std::vector<std::string> events;
    } cases[] = {
        {WM_MOUSEWHEEL, static_cast<WPARAM>(120u << 16), {"p:Wheel(0,0,1,0,0)", "p:Wheel(0,0,1,0,1)"}},
        {WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<std::uint16_t>(-240)) << 16,
         {"p:Wheel(0,0,-2,0,0)", "p:Wheel(0,0,-2,0,1)"}},
        {WM_MOUSEWHEEL, static_cast<WPARAM>(60u << 16), {"p:Wheel(0,0,0,0,0)", "p:Wheel(0,0,0,0,1)"}},
        {WM_RBUTTONDBLCLK, 0, {"p:MouseDown(0,0,1,0,0)", "p:MouseDown(0,0,1,0,1)"}},
        {WM_RBUTTONDOWN, MK_SHIFT | MK_CONTROL, {"p:MouseDown(0,0,1,3,0)", "p:MouseDown(0,0,1,3,1)"}},
        {WM_MBUTTONDOWN, 0, {"p:MouseDown(0,0,2,0,0)", "p:MouseDown(0,0,2,0,1)"}},
        {WM_MBUTTONDBLCLK, 0, {}},
        {WM_LBUTTONDBLCLK, 0, {"p:DoubleClick(0,0,0,0)", "p:DoubleClick(0,0,0,1)"}},
        {WM_DEADCHAR, 'a', {}},
    };
    // Affects the wheel alone, whose message carries a screen point. The other mouse messages
    // carry client points and are not shifted.
    system.clientOrigin = {128, 0};
    for (const Case& c : cases) {
        log.clear();
        // The wheel's point is on the screen: the client area starts at (128, 0) there.
        message(c.message, c.wParam, c.message == WM_MOUSEWHEEL ? Point(256, 0) : Point(128, 0));
        EXPECT_EQ(log.events, c.events) << std::hex << c.message;
    }
}

TEST_F(GuiRootTest, KeysOnceWithPassZeroAndModifiersFromTheKeyState) {
    // The probe now answers its events as handled, which must not change how often the root window
    // is asked.
    probe->answers = 0xFFFF;
    // Modifiers are read from the key state, so the keys are injected before the messages. Shift
    // is 1, control 2 and alt 4: shift with alt gives the 5 expected below, control alone the 2.
    compat::InjectKey(nullptr, VK_SHIFT, true);
    compat::InjectKey(nullptr, VK_MENU, true);
    // The message's lParam is handed on unchanged: 0x1E0001 is the 1966081 in the expected line.
    message(WM_KEYDOWN, 'A', 0x1E0001);
    // A system key takes the same way as an ordinary one and arrives as KeyDown.
    message(WM_SYSKEYDOWN, VK_F4, 0x3E0001);
    // A character keeps its own code, 97 for 'a', without translation into a key code. LogWindow
    // overrides only OnKeyDown, so Char and KeyUp leave no line of the root window.
    message(WM_CHAR, 'a', 7);
    compat::InjectKey(nullptr, VK_MENU, false);
    compat::InjectKey(nullptr, VK_SHIFT, false);
    compat::InjectKey(nullptr, VK_CONTROL, true);
    message(WM_KEYUP, 'A', 9);
    // Taken from the translation function itself, so that the test does not depend on the numbers
    // in its table.
    const std::string a = std::to_string(VirtualKeyToKeyCode('A'));
    const std::string f4 = std::to_string(VirtualKeyToKeyCode(VK_F4));
    // The root window once with pass 0; its broadcast reaches the probe (pass 1).
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"root:KeyDown pass 0", "p:KeyDown(" + a + ",5,1966081,1)", "root:KeyDown pass 0",
                                        "p:KeyDown(" + f4 + ",5,4063233,1)", "p:Char(97,5,7,1)",
                                        "p:KeyUp(" + a + ",2,9,1)"}));
}

TEST_F(GuiRootTest, PointerEventsRunBothPassesEvenWhenHandledAndNothingWhileReplaying) {
    // With the event handled in pass 0, pass 1 must still run; hence the two MouseUp lines below.
    probe->answers = 0xFFFF;
    message(WM_LBUTTONUP, 0, Point(128, 0));
    EXPECT_EQ(log.only("p:MouseUp").size(), 2u);
    env.replaying = true;
    // Saved instead of assuming zero: the release above came without a press and has already
    // lowered the count.
    const std::int32_t captures = root.GetCaptureCount();
    log.clear();
    // While replaying, live input of each sort is dropped before it reaches a widget, and the
    // press is not counted as a capture either.
    message(WM_LBUTTONDOWN, 0, Point(128, 0));
    message(WM_KEYDOWN, 'A', 0);
    message(WM_MOUSEMOVE, 0, Point(300, 300));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(root.GetCaptureCount(), captures);
}

TEST_F(GuiRootTest, RootSwitchingRemovalAndDisabledRoot) {
    LogWindowRef a(new LogWindow("a", &log)), b(new LogWindow("b", &log));
    // Two requests before one tick: the second replaces the first, so "a" is neither shown nor
    // closed.
    root.SetRootWindow(mwk::core::CAppWindowRef(a.Get()));
    root.SetRootWindow(mwk::core::CAppWindowRef(b.Get()));
    EXPECT_EQ(root.GetRoot(), window.Get());  // nothing before the tick
    root.Update();
    EXPECT_EQ(log.only("a:"), std::vector<std::string>{});
    EXPECT_EQ(log.only("root:"), std::vector<std::string>{"root:Close"});
    EXPECT_EQ(log.only("b:"), std::vector<std::string>{"b:Show"});
    EXPECT_EQ(root.GetRoot(), b.Get());
    // Only the local handle is left; the root has let go of the request it dropped.
    EXPECT_EQ(a->GetRefCount(), 1u);

    // A disabled root window stays the root but gets no input: the press does not reach its child,
    // and OnKeyDown returns false.
    b->SetFlags(WF_DISABLED);
    ProbeRef q = Probe("q", &log, 0, 0xFFFF);
    q->SetSize(1024, 768);
    b->AddChild(CWidgetRef(q.Get()));
    log.clear();
    root.Update();
    message(WM_LBUTTONDOWN, 0, Point(200, 10));
    EXPECT_FALSE(root.OnKeyDown(1, 0, 0));
    EXPECT_TRUE(log.only("q:").empty());
    EXPECT_EQ(root.GetCaptureCount(), 1);  // counted without a usable root
    // Balances the press above, which was counted although nobody received it.
    message(WM_LBUTTONUP, 0, Point(200, 10));

    // The flag is acted on at the tick: the root then has no window and has given up its
    // reference, leaving the local one.
    b->SetFlags(WF_REMOVE);
    root.Update();
    EXPECT_EQ(root.GetRoot(), nullptr);
    EXPECT_EQ(b->GetRefCount(), 1u);

    // Null takes the root away at the next tick, after asking it to close.
    root.SetRootWindow(mwk::core::CAppWindowRef(a.Get()));
    root.Update();
    // Forgets the Show line of "a", so that the Close line below stands alone.
    log.clear();
    root.SetRootWindow(nullptr);
    EXPECT_EQ(root.GetRoot(), a.Get());
    root.Update();
    EXPECT_EQ(log.events, std::vector<std::string>{"a:Close"});
    EXPECT_EQ(root.GetRoot(), nullptr);
}

// One count serves both buttons, so the left press and the right press add up to 2, and it is back
// at 0 only after both releases.
TEST_F(GuiRootTest, CaptureTakenAtOneAndReleasedAtZero) {
    message(WM_LBUTTONDOWN, 0, Point(200, 10));
    EXPECT_EQ(root.GetCaptureCount(), 1);
    message(WM_RBUTTONDOWN, 0, Point(200, 10));
    EXPECT_EQ(root.GetCaptureCount(), 2);
    message(WM_RBUTTONUP, 0, Point(200, 10));
    message(WM_LBUTTONUP, 0, Point(200, 10));
    EXPECT_EQ(root.GetCaptureCount(), 0);
    message(WM_LBUTTONUP, 0, Point(200, 10));  // a release without its press
    EXPECT_EQ(root.GetCaptureCount(), -1);
    // Clears an unbalanced count; from -1, the next press would reach only 0 instead of 1.
    root.ResetCapture();
    EXPECT_EQ(root.GetCaptureCount(), 0);
}

TEST_F(GuiRootTest, PointerMovesClampWindowedAndMoveTheCursorBackInFullScreen) {
    // Scale 1 makes the numbers plain: client (1300, 900) is GUI (1172, 900), outside the 1024 x
    // 768 area.
    root.SetScreenMapping(mwk::misc::CRectF{128, 0, 1024, 768}, {1.0f, 1.0f});
    // The clamped point (1024, 768) lies right on the area's edge; the larger probe makes sure
    // that it is still inside the widget.
    probe->SetSize(2000, 2000);
    // A widget that asks for the hand while the pointer is over it.
    probe->action = [](const std::string& line) {
        // The action gets the line being logged; rfind from position 0 is a test for the prefix.
        if (line.rfind("p:MouseMove", 0) == 0) CCursorManager::Instance().SetCursor(101);
    };
    message(WM_MOUSEMOVE, 0, Point(1300, 900));
    EXPECT_EQ(log.only("p:MouseMove"),
              (std::vector<std::string>{"p:MouseMove(1024,768,0,0)", "p:MouseMove(1024,768,0,1)"}));
    // Reset to the pointer before the dispatch, the hand asked for during it, then applied.
    EXPECT_EQ(CCursorManager::Instance().GetCursor(), 101);
    ASSERT_FALSE(system.systemCursors.empty());
    // The system number that the entry 101 carries, sent by Apply after the dispatch.
    EXPECT_EQ(system.systemCursors.back(), 32649);

    // In full screen the same point is not clamped and delivered; the real cursor is moved
    // instead, and this message gives the widgets nothing.
    env.fullscreen = true;
    log.clear();
    message(WM_MOUSEMOVE, 0, Point(1300, 900));
    EXPECT_TRUE(log.events.empty());
    POINT cursor{};
    // Reads the window system's cursor, not the fake's. The corner is expected in client pixels:
    // 128 + 1024 = 1152 and 768.
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 1152);
    EXPECT_EQ(cursor.y, 768);
    probe->action = nullptr;
    // The manager is a shared instance, so the default pointer is put back for the tests that
    // follow.
    CCursorManager::Instance().SetCursor(100);
}

namespace {

// Phase 1 is the press, 2 a move and 3 the release.
struct GestureLog : public IGestureTarget {
    std::vector<std::string> events;
    void OnTapGesture(CPoint2i p) override {
        events.push_back("tap " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void OnDragGesture(CPoint2i p, float speed, int phase) override {
        events.push_back("drag " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(phase));
        speeds.push_back(speed);
    }
    // One entry per drag event only. Taps add none, so an index here need not match the index in
    // events.
    std::vector<float> speeds;
};

// A root with no window whose recognisers report to the log, fed through messages.
struct Gestures {
    gui_test::TestEnvironment env;
    FakeIntegration system;
    CGuiRoot root;
    GestureLog log;
    std::shared_ptr<gestures::CTapGestureRecognizer> tap = std::make_shared<gestures::CTapGestureRecognizer>();
    std::shared_ptr<gestures::CDragGestureRecognizer> drag = std::make_shared<gestures::CDragGestureRecognizer>();
    Gestures() {
        env.system = &system;
        // The mapping changes nothing, so message points and reported points are the same numbers.
        root.SetScreenMapping(mwk::misc::CRectF{0, 0, 1024, 768}, {1, 1});
        // The order matters: the tap recogniser is added first and therefore reports its tap
        // before the drag reports its end.
        root.AddGesture(tap);
        root.AddGesture(drag);
        root.AddGesture(tap);  // ignored
        tap->SetTarget(&log);
        drag->SetTarget(&log);
    }
    void at(DWORD t, UINT m, int x, int y) {
        // Set before the message is sent, because the recognisers ask for the time while handling
        // it.
        system.time = t;
        root.OnWindowMessage(nullptr, m, 0, Point(x, y));
    }
};

}  // namespace

TEST(Gestures, TapBeforeDragAndTheirThresholds) {
    {
        Gestures g;
        EXPECT_EQ(g.root.GetGestures().size(), 2u);
        // One configuration call for each recogniser accepted, tap and then drag; the repeated tap
        // adds neither an entry nor a call.
        EXPECT_EQ(g.system.gestureKinds, (std::vector<std::int32_t>{2, 4}));
        g.at(1000, WM_LBUTTONDOWN, 50, 60);
        g.at(3000, WM_LBUTTONUP, 50, 60);  // a 2-second hold is still a tap
        EXPECT_EQ(g.log.events, (std::vector<std::string>{"drag 50,60 1", "tap 50,60", "drag 50,60 3"}));
    }
    {
        Gestures g;
        g.at(1000, WM_LBUTTONDOWN, 50, 60);
        g.at(1010, WM_MOUSEMOVE, 58, 60);  // 8 pixels: within both thresholds
        g.at(1020, WM_LBUTTONUP, 58, 60);
        // The tap reports where the press was, the drag's end where the release was. No phase 2
        // line appears for the small move.
        EXPECT_EQ(g.log.events, (std::vector<std::string>{"drag 50,60 1", "tap 50,60", "drag 58,60 3"}));
    }
    {
        Gestures g;
        g.at(1000, WM_LBUTTONDOWN, 50, 60);
        // 11 pixels from the press is past both thresholds: the drag reports its moves, and the
        // release gives no tap.
        g.at(1010, WM_MOUSEMOVE, 61, 60);
        g.at(1020, WM_MOUSEMOVE, 70, 60);
        g.at(1030, WM_LBUTTONUP, 70, 60);
        EXPECT_EQ(g.log.events,
                  (std::vector<std::string>{"drag 50,60 1", "drag 61,60 2", "drag 70,60 2", "drag 70,60 3"}));
    }
    {
        Gestures g;
        g.at(1000, WM_MOUSEMOVE, 61, 60);  // no press: nothing
        g.at(1010, WM_MOUSEMOVE, 200, 60);
        EXPECT_TRUE(g.log.events.empty());
    }
}

TEST(Gestures, DragSpeedIsFiniteAndKeptForMovesInTheSameMillisecond) {
    Gestures g;
    g.at(1000, WM_LBUTTONDOWN, 0, 0);
    // The distance is sqrt(30 * 30 + 40 * 40) = 50, so the speed is 5 pixels per millisecond.
    g.at(1010, WM_MOUSEMOVE, 30, 40);  // 50 pixels in 10 ms
    // No time has passed since the last move, so a fresh speed would need a division by zero.
    g.at(1010, WM_MOUSEMOVE, 60, 80);  // same millisecond: speed kept
    // The press reports a speed too; the two moves are at indexes 1 and 2.
    ASSERT_EQ(g.log.speeds.size(), 3u);
    EXPECT_FLOAT_EQ(g.log.speeds[1], 5.0f);
    EXPECT_FLOAT_EQ(g.log.speeds[2], 5.0f);
    // A 100-second gap: its square does not fit in 32 bits.
    g.at(1010 + 100000, WM_MOUSEMOVE, 60, 680);
    EXPECT_TRUE(std::isfinite(g.log.speeds.back()));
    // 600 pixels in 100000 ms.
    EXPECT_FLOAT_EQ(g.log.speeds.back(), 0.006f);
}

TEST(CursorManager, DefaultsMovesUnknownNumbersAndModes) {
    gui_test::TestEnvironment env;
    FakeIntegration system;
    env.system = &system;
    CCursorManager m;
    m.LoadImages(false);
    // Both arrays follow the cursor numbers 100 to 103: pointer, hand, text and hourglass.
    const char* images[] = {"gui_cursors_pointer", "gui_cursors_hand", "gui_cursors_text", "gui_cursors_hourglass"};
    const std::int32_t sys[] = {32512, 32649, 32513, 32514};
    for (int i = 0; i < 4; ++i) {
        const CCursorManager::CCursorEntry* e = m.FindEntry(100 + i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ImageId.Str(), images[i]);
        EXPECT_EQ(e->SystemCursor, sys[i]);
    }
    EXPECT_EQ(m.GetLastIndex(), 3);

    m.SetCursor(101);
    // A pointer move puts the cursor back to 100, which is why a widget has to ask for its cursor
    // again on each move.
    m.SetMousePos({5, 5});
    EXPECT_EQ(m.GetCursor(), 100);
    m.SetCursor(103);
    m.SetMousePos({6, 6});
    EXPECT_EQ(m.GetCursor(), 103);  // the hourglass stays
    m.Apply();
    EXPECT_EQ(system.systemCursors, std::vector<std::int32_t>{32514});
    m.SetCursor(555);
    m.Apply();  // no entry: the shown cursor stays
    EXPECT_EQ(system.systemCursors.size(), 1u);

    m.SetCursor(101);
    m.SetDrawnMode(true);
    // Changing the mode keeps the chosen cursor; only the way it is shown differs.
    EXPECT_EQ(m.GetCursor(), 101);
    // While the application is not active, Apply must not touch the system cursor.
    env.active = false;
    m.Apply();
    EXPECT_TRUE(system.shows.empty());
    env.active = true;
    m.Apply();
    // In drawn mode Apply hides the system cursor and sends no new shape, so the shape count below
    // stays at 1.
    EXPECT_EQ(system.shows, std::vector<bool>{false});
    EXPECT_EQ(system.systemCursors.size(), 1u);
}

namespace {

class CursorRender : public gui_test::GuiRenderTest {
protected:
    // Set in the constructor because the base's SetUp runs after it. The small target puts the
    // right edge at x = 64.
    CursorRender() {
        width = 64;
        height = 48;
    }
};

}  // namespace

TEST_F(CursorRender, DrawnPictureFollowsThePointerInsideTheGameArea) {
    gui_test::TestEnvironment env;
    FakeIntegration system;
    env.system = &system;
    gui_test::PictureServices services;
    gui_test::TestPicture red(4, 4, 0xFFFF0000u), blue(2, 2, 0xFF0000FFu);
    services.add("gui_cursors_pointer", red.texture.get());
    services.add("sys_pic", blue.texture.get());
    CCursorManager m;
    m.LoadImages(false);
    m.SetDrawnMode(true);
    // Looks the picture up; without it the first DrawOn would have nothing to show.
    m.Apply();

    system.cursor = {20, 10};
    beginFrame();
    m.DrawOn(*renderer);
    auto image = endFrame();
    // Centred on the pointer: 18..21 x 8..11.
    EXPECT_EQ(image.at(18, 8) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(image.at(21, 11) & 0xFFFFFFu, 0xFF0000u);
    // The first pixel past the lower right corner: the 4 x 4 picture is not scaled.
    EXPECT_EQ(image.at(22, 12) & 0xFFFFFFu, 0u);

    system.cursor = {200, 10};  // beyond the game area in full screen: kept at the edge
    beginFrame();
    m.DrawOn(*renderer);
    image = endFrame();
    // The centre is held at x = 64, so the picture starts at 62: pixel 63 is red and 61 is not.
    EXPECT_EQ(image.at(63, 10) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(image.at(61, 10) & 0xFFFFFFu, 0u);

    ASSERT_TRUE(renderer->SetScreenMode(false, true, 64, 48));
    ASSERT_FALSE(renderer->IsFullscreen());
    beginFrame();
    m.DrawOn(*renderer);  // windowed: nothing over the bars
    image = endFrame();
    EXPECT_EQ(image.at(63, 10) & 0xFFFFFFu, 0u);

    // The system mode draws the entry's own picture at the GUI mouse point + (9, 9).
    m.FindEntry(100)->SystemImageId = CFixedString88("sys_pic");
    // Must follow the change of SystemImageId above, since the pictures are chosen from the
    // entries here.
    m.LoadImages(true);
    m.SetDrawnMode(false);
    // In this mode the position comes from SetMousePos, not from the system cursor. (20, 10) + (9,
    // 9) puts the 2 x 2 picture on 29..30 x 19..20.
    m.SetMousePos({20, 10});
    m.Apply();
    beginFrame();
    m.DrawOn(*renderer);
    image = endFrame();
    EXPECT_EQ(image.at(21, 11) & 0xFFFFFFu, 0u);  // the drawn-mode picture is gone
    EXPECT_EQ(image.at(29, 19) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(image.at(30, 20) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(image.at(31, 21) & 0xFFFFFFu, 0u);
    EXPECT_EQ(image.at(28, 18) & 0xFFFFFFu, 0u);
}

// The manager outlives the application: a shut-down or a content reload releases the textures
// its pictures point into, and the next application or reload brings new ones.
TEST_F(CursorRender, ReleasedPicturesAreForgottenAndTheNewOnesLookedUp) {
    gui_test::TestEnvironment env;
    FakeIntegration system;
    env.system = &system;
    gui_test::PictureServices services;
    // Held by pointer so that its texture can be destroyed in the middle of the test.
    auto red = std::make_unique<gui_test::TestPicture>(4, 4, 0xFFFF0000u);
    services.add("gui_cursors_pointer", red->texture.get());
    CCursorManager m;
    m.LoadImages(false);
    m.SetDrawnMode(true);
    m.Apply();
    system.cursor = {20, 10};

    // Has to come before the texture is destroyed, as the manager's picture points into it.
    m.ReleaseImages();
    red.reset();  // the resources are released: the texture is gone
    gui_test::TestPicture green(4, 4, 0xFF00FF00u);
    // The same id now leads to the green picture.
    services.add("gui_cursors_pointer", green.texture.get());
    beginFrame();
    m.DrawOn(*renderer);  // nothing of the released picture is touched
    auto image = endFrame();
    // Nothing is drawn between the release and the next Apply, even with a new picture ready.
    EXPECT_EQ(image.at(18, 8) & 0xFFFFFFu, 0u);
    m.Apply();
    beginFrame();
    m.DrawOn(*renderer);
    image = endFrame();
    EXPECT_EQ(image.at(18, 8) & 0xFFFFFFu, 0x00FF00u) << "the new picture is looked up";
}
