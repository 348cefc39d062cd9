// One press, one control: a press's down, release and tap reach the window that took the
// down and nothing else, whatever comes or goes while the button is held or as it is let go.
#include "engine/core/timesystem.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/gestures.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/window.h"
#include "res_test_env.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <win32/time.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <set>

using namespace mwk::gui;
using gui_test::Probe;
using gui_test::ProbeLog;
using gui_test::ProbeRef;

namespace press_test {

LPARAM Point(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                               static_cast<std::uint16_t>(x));
}

// A window of the whole screen that logs the buttons its widgets report pressed.
class PressWindow : public CWindow {
public:
    PressWindow(std::string name, ProbeLog* log) : m_Name(std::move(name)), m_Log(log) { SetSize(1024, 768); }
    int OnEvent(const char* event, CBaseWidget* sender) override {
        if (!event || std::strcmp(event, "pressed") != 0 || !sender) return 0;
        m_Log->events.push_back(m_Name + ":pressed " + sender->GetName().Str());
        if (onPressed) onPressed();
        return 1;
    }
    std::function<void()> onPressed;

private:
    std::string m_Name;
    ProbeLog* m_Log;
};
using PressWindowRef = mwk::misc::CRefHandle<PressWindow>;

class PressTest : public ::testing::Test {
public:
    void SetUp() override {
        root.SetScreenMapping(mwk::misc::CRectF{0, 0, 1024, 768}, {1.0f, 1.0f});
        root.AddGesture(std::make_shared<gestures::CTapGestureRecognizer>());
        base = Window("base");
        root.SetRootWindow(mwk::core::CAppWindowRef(base.Get()));
        root.Update();
    }
    void TearDown() override { root.Clear(); }

    // A window with a probe over all of it that takes every pointer event.
    PressWindowRef Window(const std::string& name) {
        PressWindowRef w(new PressWindow(name, &log));
        ProbeRef p = Probe(name, &log, 0, 0xFFFF);
        p->answers = 0xFFFF;
        p->SetSize(1024, 768);
        w->AddChild(CWidgetRef(p.Get()));
        probes.push_back(p);
        return w;
    }
    // A button of 200 x 100 at the point, its top-left corner there.
    CButtonWidget* Button(CWindow& w, const char* name, int x, int y) {
        mwk::misc::CRefHandle<CButtonWidget> b(new CButtonWidget(name));
        b->SetPosXY(static_cast<float>(x), static_cast<float>(y));
        b->SetSize(200, 100);
        // Above the window's probe: the first child is asked first.
        w.InsertChildBefore(CWidgetRef(b.Get()), w.GetChildren().empty() ? CWidgetRef() : w.GetChildren().front());
        b->SetParent(&w);
        return b.Get();
    }
    void Down(int x, int y) { root.OnWindowMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y)); }
    void Up(int x, int y) { root.OnWindowMessage(nullptr, WM_LBUTTONUP, 0, Point(x, y)); }
    // The windows that any part of a press reached, by their probes (a release handed back to
    // the press's own window far off its widgets counts for that window only).
    std::set<std::string> Reached() const {
        std::set<std::string> names;
        for (const std::string& e : log.events) {
            const std::size_t colon = e.find(':');
            const std::string what = e.substr(colon + 1);
            if (what.rfind("MouseDown", 0) == 0 || what.rfind("MouseUp", 0) == 0 || what.rfind("Tap", 0) == 0)
                names.insert(e.substr(0, colon));
        }
        return names;
    }

public:
    gui_test::TestEnvironment env;
    ProbeLog log;
    CGuiRoot root;
    PressWindowRef base;
    std::vector<ProbeRef> probes;
};

TEST_F(PressTest, EveryPressReachesOneWindowWhateverComesOrGoesWhileItIsHeld) {
    struct Case {
        const char* what;
        std::function<void(PressTest&)> before;  // with nothing pressed
        std::function<void(PressTest&)> held;    // between the down and the release
        std::set<std::string> reached;
    };
    const Case cases[] = {
        {"a press that stays at home", {}, {}, {"base"}},
        // The window on top did not stand when the press went down: none of it goes there; the
        // press's own window lets its pressed button go (AReleaseOverAnother... below).
        {"a window opened over the held press (a tutorial tip, a countdown's end)",
         {},
         [](PressTest& t) { t.base->ShowChildWindow(CBaseWindowRef(t.Window("over").Get())); },
         {"base"}},
        {"the press's window closed under it (a countdown ran out)",
         [](PressTest& t) { t.base->ShowChildWindow(CBaseWindowRef(t.Window("dialog").Get())); },
         [](PressTest& t) {
             t.base->GetChild()->AddFlags(WF_REMOVE);
             t.root.Update();
         },
         {"dialog"}},
        {"the press's window replaced by the next one (Time is up! by Level failed)",
         [](PressTest& t) { t.base->ShowChildWindow(CBaseWindowRef(t.Window("dialog").Get())); },
         [](PressTest& t) { t.base->ShowChildWindow(CBaseWindowRef(t.Window("next").Get())); },
         {"dialog"}},
        {"a down on a closing window, released once it is gone",
         [](PressTest& t) {
             t.base->ShowChildWindow(CBaseWindowRef(t.Window("closing").Get()));
             t.base->GetChild()->AddFlags(WF_REMOVE);
         },
         [](PressTest& t) { t.root.Update(); },
         {}},
        {"the release closing its own window at once",
         [](PressTest& t) {
             PressWindowRef dialog = t.Window("dialog");
             t.probes.back()->action = [&t](const std::string& line) {
                 if (line == "dialog:MouseUp(500,300,0,0,0)") t.base->CloseChildWindow();
             };
             t.base->ShowChildWindow(CBaseWindowRef(dialog.Get()));
         },
         {},
         {"dialog"}},
        {"the release opening a window over its own",
         [](PressTest& t) {
             PressWindowRef dialog = t.Window("dialog");
             CBaseWindow* raw = dialog.Get();
             t.probes.back()->action = [&t, raw](const std::string& line) {
                 if (line == "dialog:MouseUp(500,300,0,0,0)") raw->ShowChildWindow(CBaseWindowRef(t.Window("buy").Get()));
             };
             t.base->ShowChildWindow(CBaseWindowRef(dialog.Get()));
         },
         {},
         {"dialog"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base->CloseChildWindow();
        root.Update();
        if (c.before) c.before(*this);
        log.clear();
        Down(500, 300);
        if (c.held) c.held(*this);
        Up(500, 300);
        EXPECT_EQ(Reached(), c.reached) << ::testing::PrintToString(log.events);
        for (ProbeRef& p : probes) p->action = nullptr;
    }
}

TEST_F(PressTest, AReleaseOverAnotherButtonOrWindowClicksNothing) {
    CButtonWidget* take = Button(*base, "take", 100, 100);
    CButtonWidget* other = Button(*base, "other", 600, 100);
    // Down on one button, let go over the other: neither fires.
    Down(150, 150);
    Up(650, 150);
    // Down on a button, a window comes over it and goes again before the release: the button
    // that took the down is let go, and a later press that only ends on it does not fire it.
    Down(150, 150);
    PressWindowRef over = Window("over");
    Button(*over, "under_the_hand", 100, 100);
    base->ShowChildWindow(CBaseWindowRef(over.Get()));
    Up(150, 150);
    EXPECT_EQ(take->GetState(), CButtonWidget::STATE_NORMAL) << "the button that took the down was let go";
    base->CloseChildWindow();
    root.Update();
    Down(400, 500);
    Up(150, 150);
    EXPECT_EQ(log.only("base:pressed"), std::vector<std::string>{});
    EXPECT_EQ(log.only("over:pressed"), std::vector<std::string>{});
    // A whole press on a button still fires it, once.
    Down(650, 150);
    Up(650, 150);
    EXPECT_EQ(log.only("base:pressed"), std::vector<std::string>{"base:pressed other"});
    EXPECT_EQ(other->GetState(), CButtonWidget::STATE_OVER);
}

TEST_F(PressTest, APressLostWithThePointerEndsWithoutAClick) {
    CButtonWidget* take = Button(*base, "take", 100, 100);
    Down(150, 150);
    root.ResetCapture();  // the application lost the pointer (another program took it)
    EXPECT_EQ(take->GetState(), CButtonWidget::STATE_NORMAL);
    Up(150, 150);  // the release the window never saw its down for
    EXPECT_EQ(log.only("base:pressed"), std::vector<std::string>{});
}

// The world of the settle time: a manual clock, frames of the GUI root, a person's press (held
// 150 ms) and a double press as the system reports it (its second down a double-click message).
class SettleTest : public PressTest {
public:
    void SetUp() override {
        // The time system reads this test's clock before the base window comes.
        mwk::core::CTimeSystem::Instance()->Update();
        PressTest::SetUp();
        root.SetSettleMs(250);
        Frame(300);
    }
    void Frame(int ms) {
        clock.advanceMs(static_cast<std::uint64_t>(ms));
        mwk::core::CTimeSystem::Instance()->Update();
        root.Update();
    }
    // Down, `whileHeld` after the first frame, frames for 150 ms, release, one more frame.
    void Press(int x, int y, const std::function<void()>& whileHeld = {}) {
        Down(x, y);
        for (int held = 0; held < 150; held += 16) {
            Frame(16);
            if (held == 0 && whileHeld) whileHeld();
        }
        Up(x, y);
        Frame(16);
    }
    void SecondOfDouble(int x, int y) {
        root.OnWindowMessage(nullptr, WM_LBUTTONDBLCLK, MK_LBUTTON, Point(x, y));
        Frame(16);
        Up(x, y);
        Frame(16);
    }
    // What of any press reached the window: its probe's downs, double-clicks, releases and taps,
    // and its buttons fired.
    std::vector<std::string> Of(const std::string& window) const {
        std::vector<std::string> out;
        for (const char* what : {"MouseDown", "DoubleClick", "MouseUp", "Tap", "pressed"})
            for (const std::string& line : log.only(window + ":" + what)) out.push_back(line);
        return out;
    }

    compat::ManualClock clock{7'000'000};
    mwk_test::LogCapture logged;
};

TEST_F(SettleTest, AWindowTakesNoPressThatWentDownBeforeItStoodHoweverItCame) {
    const int drops = logged.count("press dropped");
    CButtonWidget* under = Button(*base, "under", 400, 250);
    PressWindowRef dialog = Window("dialog");
    CButtonWidget* ok = Button(*dialog, "ok", 400, 250);

    // A window that comes by itself (a countdown's end, a server's answer) under a resting hand:
    // a press in its opening frames was aimed at what stood there; nothing of it reaches either.
    base->ShowChildWindow(CBaseWindowRef(dialog.Get()));
    Frame(16);
    EXPECT_FALSE(root.TargetSettled());
    log.clear();
    Press(500, 300);
    EXPECT_EQ(Of("dialog"), std::vector<std::string>{});
    EXPECT_EQ(Of("base"), std::vector<std::string>{});
    EXPECT_EQ(ok->GetState(), CButtonWidget::STATE_NORMAL);
    EXPECT_EQ(logged.count("press dropped"), drops + 1);

    // Once it stands it takes the same press.
    Frame(250);
    EXPECT_TRUE(root.TargetSettled());
    Press(500, 300);
    EXPECT_EQ(log.only("dialog:pressed"), std::vector<std::string>{"dialog:pressed ok"});
    base->CloseChildWindow();
    Frame(300);

    // A window that comes by itself while a press is held on a standing one takes neither its
    // release nor its tap; the button that took the down lets go without firing.
    log.clear();
    PressWindowRef over = Window("over");
    Press(500, 300, [&] { base->ShowChildWindow(CBaseWindowRef(over.Get())); });
    EXPECT_EQ(Of("over"), std::vector<std::string>{});
    EXPECT_EQ(log.only("base:pressed"), std::vector<std::string>{});
    EXPECT_EQ(under->GetState(), CButtonWidget::STATE_NORMAL);
    EXPECT_EQ(logged.count("press dropped"), drops + 2);
}

TEST_F(SettleTest, AWindowUncoveredTakesPressesAtOnce) {
    Button(*base, "field", 400, 250);
    struct Case {
        const char* what;
        // Puts a window over the base that the press at (500, 300) takes away.
        std::function<void(SettleTest&)> cover;
    };
    const Case cases[] = {
        {"a dialog closed by its own button",
         [](SettleTest& t) {
             PressWindowRef dialog = t.Window("dialog");
             t.Button(*dialog, "ok", 400, 250);
             dialog->onPressed = [&t] { t.base->CloseChildWindow(); };
             t.base->ShowChildWindow(CBaseWindowRef(dialog.Get()));
         }},
        {"a tip tapped away",
         [](SettleTest& t) {
             PressWindowRef tip = t.Window("tip");
             t.probes.back()->action = [&t](const std::string& line) {
                 if (line.rfind("tip:Tap(", 0) == 0) t.base->GetChild()->AddFlags(WF_REMOVE);
             };
             t.base->ShowChildWindow(CBaseWindowRef(tip.Get()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.cover(*this);
        Frame(300);
        Press(500, 300);
        ASSERT_EQ(base->GetChild(), nullptr);
        // The field, pressed 100 ms after the window over it went, takes the press.
        log.clear();
        Frame(100 - 16);
        Press(500, 300);
        EXPECT_EQ(log.only("base:pressed"), std::vector<std::string>{"base:pressed field"});
        // Presses in a row on one window are each taken, however quick.
        Press(500, 300);
        EXPECT_EQ(log.only("base:pressed").size(), 2u);
        Frame(300);
    }
}

TEST_F(SettleTest, AWindowHiddenAndShownAgainStandsAnew) {
    Button(*base, "field", 400, 250);
    PressWindowRef options = Window("options");
    Button(*options, "support", 400, 250);
    base->ShowChildWindow(CBaseWindowRef(options.Get()));
    Frame(300);
    // Hidden under a question of its own, and shown again as the question's No takes it away.
    PressWindowRef question = Window("question");
    Button(*question, "no", 400, 250);
    question->onPressed = [&] {
        options->CloseChildWindow();
        options->SetFlags(options->GetFlags() & ~static_cast<std::uint32_t>(WF_HIDDEN));
    };
    options->AddFlags(WF_HIDDEN);
    options->ShowChildWindow(CBaseWindowRef(question.Get()));
    Frame(300);
    log.clear();
    Press(500, 300);
    ASSERT_EQ(options->GetChild(), nullptr);
    EXPECT_EQ(log.only("question:pressed"), std::vector<std::string>{"question:pressed no"});
    // The hand presses again at once: what it meant was the question, not what came back under it.
    Press(500, 300);
    EXPECT_EQ(Of("options"), std::vector<std::string>{});
    // Once it stands again it takes presses.
    Frame(250);
    Press(500, 300);
    EXPECT_EQ(log.only("options:pressed"), std::vector<std::string>{"options:pressed support"});
}

// A window made where the last one of its kind lay: the one slot is handed out again.
class ReusedWindow : public PressWindow {
public:
    using PressWindow::PressWindow;
    static void* operator new(std::size_t size) {
        EXPECT_LE(size, sizeof(slot));
        EXPECT_FALSE(taken) << "one at a time";
        taken = true;
        return slot;
    }
    static void operator delete(void*) { taken = false; }
    alignas(std::max_align_t) static unsigned char slot[sizeof(PressWindow) + 64];
    static bool taken;
};
alignas(std::max_align_t) unsigned char ReusedWindow::slot[sizeof(PressWindow) + 64];
bool ReusedWindow::taken = false;

TEST_F(SettleTest, ANewWindowAtAReusedAddressIsNotTakenForTheOld) {
    // The first window stands and takes a press that closes it; it is gone.
    const auto show = [&](const std::string& name) {
        mwk::misc::CRefHandle<ReusedWindow> w(new ReusedWindow(name, &log));
        ProbeRef p = Probe(name, &log, 0, 0xFFFF);
        p->answers = 0xFFFF;
        p->SetSize(1024, 768);
        w->AddChild(CWidgetRef(p.Get()));
        Button(*w, "ok", 400, 250);
        w->onPressed = [this] { base->CloseChildWindow(); };
        base->ShowChildWindow(CBaseWindowRef(w.Get()));
        return static_cast<const void*>(w.Get());
    };
    const void* first = show("first");
    Frame(300);
    Press(500, 300);
    ASSERT_EQ(base->GetChild(), nullptr);
    ASSERT_FALSE(ReusedWindow::taken) << "the first window is gone";
    // At once another comes by itself where the first lay: a press in its opening frames is
    // dropped, as for any window that does not stand yet.
    ASSERT_EQ(show("second"), first);
    Frame(16);
    log.clear();
    Press(500, 300);
    EXPECT_EQ(Of("second"), std::vector<std::string>{});
    ASSERT_NE(base->GetChild(), nullptr);
    base->CloseChildWindow();
    Frame(16);
}

TEST_F(SettleTest, TheSecondOfADoublePressIsTheFirstsWindowsOnly) {
    Button(*base, "field", 400, 250);
    PressWindowRef dialog = Window("dialog");
    Button(*dialog, "continue", 400, 250);
    dialog->onPressed = [&] { dialog->AddFlags(WF_REMOVE); };
    base->ShowChildWindow(CBaseWindowRef(dialog.Get()));
    Frame(300);

    // The first press closes the dialog; the second of the double press, 300 ms later, is the
    // dialog's: the field under it takes none of it (no down, double-click, release or tap).
    log.clear();
    Press(500, 300);
    ASSERT_EQ(base->GetChild(), nullptr);
    Frame(300 - 16);
    SecondOfDouble(500, 300);
    EXPECT_EQ(Of("base"), std::vector<std::string>{});

    // On the window that took the first, it is taken.
    Frame(300);
    Press(500, 300);
    SecondOfDouble(500, 300);
    EXPECT_NE(log.only("base:DoubleClick"), std::vector<std::string>{});
}

}  // namespace press_test
