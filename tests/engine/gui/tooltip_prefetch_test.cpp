// The tool-tip helper (hover timing, position, top window only, leaving) and the widget
// prefetcher (visiting order, hidden subtrees, a widget that is not ready).
#include "engine/gui/labelwidget.h"
#include "engine/gui/tooltiphelperwidget.h"
#include "engine/gui/widgetprefetcher.h"
#include "engine/gui/window.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

using namespace mwk::gui;
using gui_test::TestEnvironment;

namespace {

// A target widget with a tool tip inside a panel of a window that is the top window.
struct TipScene {
    TestEnvironment env;
    mwk::misc::CRefHandle<CWindow> window{new CWindow()};
    CWidgetRef panel{new CWidget("panel")};
    CWidgetRef target{new CWidget("target")};
    CToolTipHelperWidget* helper = nullptr;

    TipScene() {
        window->SetSize(400, 300);
        panel->SetPosXY(100, 50);
        panel->SetSize(200, 200);
        target->SetPosXY(10, 20);
        target->SetSize(80, 40);
        window->AddChild(panel);
        panel->AddChild(target);
        target->SetToolTipText(L"hello");
        helper = static_cast<CToolTipHelperWidget*>(target->FindChild("ToolTipHelperWidget", false).Get());
        env.top = mwk::core::CAppWindowRef(window.Get());
    }
    // A move in window coordinates through the whole dispatch (both passes).
    void move(int x, int y) {
        window->OnMouseMove({x, y}, 0, 0);
        window->OnMouseMove({x, y}, 0, 1);
    }
};

}  // namespace

TEST(ToolTipHelper, IsAHiddenCoverThatFollowsItsWidgetsSize) {
    TipScene s;
    ASSERT_NE(s.helper, nullptr);
    EXPECT_EQ(s.helper->GetFlags(), WF_HIDDEN);
    EXPECT_EQ(s.helper->GetInputMask(), static_cast<std::uint32_t>(IM_MOUSE_MOVE));
    EXPECT_EQ(s.helper->GetAnchors(), 15u);
    EXPECT_EQ(s.helper->GetText(), L"hello");
    EXPECT_EQ(s.helper->GetActualSize(), (CWidgetSize{80, 40}));
    s.target->SetSize(120, 60);
    EXPECT_EQ(s.helper->GetActualSize(), (CWidgetSize{120, 60}));
    EXPECT_FALSE(s.helper->OnMouseMove({1, 1}, 0, 0));  // never takes the event
}

TEST(ToolTipHelper, AskedOnceAtTheFirstFrameAfterHalfASecond) {
    TipScene s;
    // The window gets a tool-tip label, which shows what was asked.
    mwk::core::CSettingsGroupPtr root = mwk::core::CSettingsGroup::Create();
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<GUITemplates><label_template id=\"lt\"/>"
        "<window_template id=\"w\" label_template=\"lt\"/></GUITemplates>";
    ASSERT_TRUE(root->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size())));
    mwk::core::CSettingsGroupPtr element = mwk::core::CSettingsGroup::Create();
    element->SetValue("window_template", "w");
    s.window->Load(element, root->GetFirstChild());
    s.window->SetSize(400, 300);
    CLabelWidget* label = s.window->GetToolTipLabel();
    ASSERT_NE(label, nullptr);

    s.env.time = 10000;
    s.move(115, 75);  // over the target: local (5, 5)
    s.env.time = 10300;
    s.move(130, 80);  // still over it: local (20, 10)
    s.window->UpdateTree();
    EXPECT_EQ(label->GetFlags(), WF_HIDDEN);
    s.env.time = 10500;  // exactly 500 after the entry: not yet
    s.window->UpdateTree();
    EXPECT_EQ(label->GetFlags(), WF_HIDDEN);
    s.env.time = 10501;
    s.window->UpdateTree();
    EXPECT_EQ(label->GetFlags(), 0u);
    EXPECT_EQ(label->GetText(), L"hello");
    // Window point: helper at (110, 70) in the window + (20, 10) + (0, 30) = (130, 110).
    const CWidgetSize ls = label->GetActualSize();
    EXPECT_EQ(label->GetPos(), mwk::misc::CPoint2f(130 - ls.width * 0.5f, 110));

    // Shown once: hiding it by hand is not undone while the pointer stays.
    s.window->HideToolTip();
    s.env.time = 20000;
    s.move(131, 80);
    s.window->UpdateTree();
    EXPECT_EQ(label->GetFlags(), WF_HIDDEN);

    // Leaving hides it; coming back starts a new wait.
    s.window->ShowToolTip({0, 0}, L"x");
    s.move(5, 5);
    EXPECT_EQ(label->GetFlags(), WF_HIDDEN);
    s.env.time = 30000;
    s.move(115, 75);
    s.env.time = 30200;
    s.move(5, 5);  // left before 500 ms
    s.env.time = 31000;
    s.window->UpdateTree();
    EXPECT_EQ(label->GetFlags(), WF_HIDDEN);
}

TEST(ToolTipHelper, OnlyTheTopWindowShowsTips) {
    TipScene s;
    mwk::core::CSettingsGroupPtr root = mwk::core::CSettingsGroup::Create();
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<GUITemplates><label_template id=\"lt\"/>"
        "<window_template id=\"w\" label_template=\"lt\"/></GUITemplates>";
    ASSERT_TRUE(root->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size())));
    mwk::core::CSettingsGroupPtr element = mwk::core::CSettingsGroup::Create();
    element->SetValue("window_template", "w");
    s.window->Load(element, root->GetFirstChild());
    mwk::misc::CRefHandle<CWindow> other(new CWindow());
    s.env.top = mwk::core::CAppWindowRef(other.Get());  // another window is on top
    s.env.time = 1000;
    s.move(115, 75);
    s.env.time = 2000;
    s.window->UpdateTree();
    EXPECT_EQ(s.window->GetToolTipLabel()->GetFlags(), WF_HIDDEN);
    // Not tried again while the pointer stays, even when the window comes on top.
    s.env.top = mwk::core::CAppWindowRef(s.window.Get());
    s.env.time = 3000;
    s.move(116, 75);
    s.window->UpdateTree();
    EXPECT_EQ(s.window->GetToolTipLabel()->GetFlags(), WF_HIDDEN);
}

namespace {

class CountingWidget : public CWidget {
public:
    CountingWidget(std::string n, std::vector<std::string>* l) : CWidget(n), log(l) {}
    bool PrefetchResources() override {
        log->push_back(GetName().Str());
        return readyAfter-- <= 0;
    }
    std::vector<std::string>* log;
    int readyAfter = 0;
};

}  // namespace

TEST(WidgetPrefetcher, PreOrderOneWidgetPerStepSkippingHiddenSubtrees) {
    std::vector<std::string> log;
    auto make = [&](const char* n) { return new CountingWidget(n, &log); };
    CountingWidget* root = make("root");
    CWidgetRef rootRef(root);
    CWidgetRef a(make("a")), a1(make("a1")), b(make("b")), b1(make("b1")), c(make("c"));
    rootRef->AddChild(a);
    rootRef->AddChild(b);
    rootRef->AddChild(c);
    a->AddChild(a1);
    b->AddChild(b1);
    b->SetFlags(WF_HIDDEN);
    c->SetFlags(WF_REMOVE);
    root->SetFlags(WF_HIDDEN);  // the start is taken even when hidden
    static_cast<CountingWidget*>(a1.Get())->readyAfter = 2;

    CWidgetPrefetcher p;
    p.Start(root);
    EXPECT_FALSE(p.IsDone());
    int steps = 0;
    while (!p.Step()) ASSERT_LT(++steps, 20);
    ++steps;
    EXPECT_EQ(log.front(), "root");
    EXPECT_EQ(std::count(log.begin(), log.end(), "a1"), 3);  // held the cursor twice
    EXPECT_EQ(std::count(log.begin(), log.end(), "b"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "b1"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "c"), 0);
    EXPECT_EQ(steps, 5);  // root, a, a1 three times
    // a1 comes right after a (pre-order).
    auto at = std::find(log.begin(), log.end(), "a");
    ASSERT_NE(at, log.end());
    EXPECT_EQ(*(at + 1), "a1");
    EXPECT_EQ(p.GetRemaining(), 0u);
    EXPECT_TRUE(p.Step());
    EXPECT_EQ(log.size(), 5u);  // done: nothing asked again
}

TEST(WidgetPrefetcher, EmptyStartIsDoneAndALoneWidgetTakesOneStep) {
    CWidgetPrefetcher p;
    p.Start(nullptr);
    EXPECT_TRUE(p.IsDone());
    EXPECT_TRUE(p.Step());
    std::vector<std::string> log;
    CWidgetRef w(new CountingWidget("w", &log));
    p.Start(w.Get());
    EXPECT_FALSE(p.IsDone());
    EXPECT_TRUE(p.Step());
    EXPECT_EQ(log, std::vector<std::string>{"w"});
    EXPECT_EQ(w->GetRefCount(), 1u);  // the list was released
}
