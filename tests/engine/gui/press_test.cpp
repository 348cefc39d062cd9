// One press, one control: a press's down, release and tap reach the window that took the
// down and nothing else, whatever comes or goes while the button is held or as it is let go.
#include "engine/core/timesystem.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/gestures.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/window.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <win32/time.h>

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
        // Its release goes on to the window on top (a tip that came up under it is closed by it);
        // the press's own window lets its pressed button go (AReleaseOverAnother... below).
        {"a window opened over the held press (a tutorial tip)",
         {},
         [](PressTest& t) { t.base->ShowChildWindow(CBaseWindowRef(t.Window("over").Get())); },
         {"base", "over"}},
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

TEST_F(PressTest, TheSecondOfAQuickDoublePressIsDroppedWholeOnAWindowTheFirstOpenedOrUncovered) {
    compat::ManualClock clock{7'000'000};
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    const auto frame = [&](int ms) {
        clock.advanceMs(static_cast<std::uint64_t>(ms));
        time->Update();
        root.Update();
    };
    const auto press = [&](int x, int y) {
        Down(x, y);
        for (int held = 0; held < 150; held += 16) frame(16);
        Up(x, y);
        frame(16);
    };
    root.SetSettleMs(250);
    frame(16);
    Button(*base, "open", 400, 250);
    // "open" opens a dialog whose "ok", under the same spot, closes it again.
    PressWindowRef dialog = Window("dialog");
    CButtonWidget* ok = Button(*dialog, "ok", 400, 250);
    base->onPressed = [&] { base->ShowChildWindow(CBaseWindowRef(dialog.Get())); };
    dialog->onPressed = [&] { base->CloseChildWindow(); };

    // The first press opens the dialog; the second, at once on the same spot, goes down on the
    // dialog still coming up: nothing of it reaches the dialog, and its button does not fire.
    press(500, 300);
    EXPECT_EQ(log.only("base:pressed"), std::vector<std::string>{"base:pressed open"});
    ASSERT_EQ(base->GetChild(), dialog.Get());
    EXPECT_FALSE(root.TargetSettled());
    log.clear();
    press(500, 300);
    EXPECT_EQ(log.only("dialog:pressed"), std::vector<std::string>{});
    EXPECT_EQ(log.only("dialog:MouseDown"), std::vector<std::string>{});
    EXPECT_EQ(log.only("dialog:Tap"), std::vector<std::string>{});
    EXPECT_EQ(ok->GetState(), CButtonWidget::STATE_NORMAL);
    ASSERT_EQ(base->GetChild(), dialog.Get());

    // Once the settle time has passed since the release, the same press is taken: it closes the
    // dialog. A press at once after it, on the window it uncovered, does nothing there.
    frame(250);
    EXPECT_TRUE(root.TargetSettled());
    press(500, 300);
    EXPECT_EQ(log.only("dialog:pressed"), std::vector<std::string>{"dialog:pressed ok"});
    ASSERT_EQ(base->GetChild(), nullptr);
    log.clear();
    press(500, 300);
    EXPECT_EQ(log.only("base:pressed"), std::vector<std::string>{});
    EXPECT_EQ(base->GetChild(), nullptr);

    // Presses on the window of the last release are taken at once, however quick (taps in a row).
    frame(250);
    base->onPressed = nullptr;
    press(500, 300);
    press(500, 300);
    EXPECT_EQ(log.only("base:pressed"), (std::vector<std::string>{"base:pressed open", "base:pressed open"}));
}

}  // namespace press_test
