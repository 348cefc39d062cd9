// The two input passes through the widget tree, counted event by event.
#include "engine/gui/widget.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

using namespace mwk::gui;
using gui_test::Probe;
using gui_test::ProbeLog;
using gui_test::ProbeRef;

namespace {

// root 100 x 100 with, topmost first: "top" (layer 5) at (10, 10) 50 x 50 and "low"
// (layer 3) covering the root.
struct Scene {
    // Declared first, so it is destroyed last and outlives the probes that write to it.
    ProbeLog log;
    CWidgetRef root{new CWidget("root")};
    // Neither probe is given a mask, so both hear only the hit-tested pass unless a test sets
    // bits.
    ProbeRef top = Probe("top", &log, 5);
    ProbeRef low = Probe("low", &log, 3);
    // "low" is added before "top", so the topmost-first order comes from the layers and not from
    // the order of adding.
    Scene() {
        root->SetSize(100, 100);
        top->SetPosXY(10, 10);
        top->SetSize(50, 50);
        low->SetSize(100, 100);
        root->AddChild(CWidgetRef(low));
        root->AddChild(CWidgetRef(top));
    }
};

}  // namespace

TEST(WidgetDispatch, HitPassAsksTopmostFirstAndStopsOnTrue) {
    Scene s;
    EXPECT_FALSE(s.root->OnMouseDown({20, 30}, 0, 1, 0));
    // Points arrive in the child's own coordinates: (20, 30) less the position (10, 10) is (10,
    // 20). The last number is the pass. Both answer false, so both are asked.
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"top:MouseDown(10,20,0,1,0)", "low:MouseDown(20,30,0,1,0)"}));

    s.log.clear();
    // answers holds the events a probe claims as handled; "low" is then no longer asked.
    s.top->answers = IM_MOUSE_DOWN;
    EXPECT_TRUE(s.root->OnMouseDown({20, 30}, 1, 0, 0));
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"top:MouseDown(10,20,1,0,0)"}));

    // Outside "top": only "low" is under the point.
    s.log.clear();
    EXPECT_FALSE(s.root->OnMouseDown({70, 80}, 0, 0, 0));
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"low:MouseDown(70,80,0,0,0)"}));
}

TEST(WidgetDispatch, DisabledAndRemovedChildrenAreSkippedButHiddenOnesAreNot) {
    struct Case {
        // A hidden widget still takes input; one that must not needs WF_DISABLED as well.
        std::uint32_t flags;
        bool reached;
    } cases[] = {{0, true}, {WF_HIDDEN, true}, {WF_DISABLED, false}, {WF_REMOVE, false}};
    for (const Case& c : cases) {
        Scene s;
        ProbeRef inner = Probe("inner", &s.log, 0, IM_TAP);
        inner->SetSize(50, 50);
        s.top->AddChild(CWidgetRef(inner));
        // Without passOn the probe would keep the event to itself and "inner" would never hear it.
        s.top->passOn = true;
        s.top->SetFlags(c.flags);
        s.log.clear();
        s.root->OnTap({20, 20}, 0);
        s.root->OnTap({20, 20}, 1);
        // "top" has no mask bit and hears only pass 0, while "inner" hears both passes, which
        // makes three. "low" also logs pass 0 but is left out of the count.
        const std::vector<std::string> expected =
            c.reached ? std::vector<std::string>{"top:Tap(10,10,0)", "inner:Tap(10,10,0)", "inner:Tap(10,10,1)"}
                      : std::vector<std::string>{};
        EXPECT_EQ(s.log.only("top:").size() + s.log.only("inner:").size(), expected.size()) << c.flags;
        if (c.reached) {
            EXPECT_EQ(s.log.only("inner:"), (std::vector<std::string>{"inner:Tap(10,10,0)", "inner:Tap(10,10,1)"}));
        }
    }
}

TEST(WidgetDispatch, BroadcastGoesByInputMask) {
    Scene s;
    // "top" has no bit of its own: its override is passed over, its child with the bit
    // still hears the event, wherever the pointer is.
    ProbeRef inner = Probe("inner", &s.log, 0, IM_MOUSE_UP);
    inner->SetPosXY(5, 5);
    inner->SetSize(10, 10);
    s.top->AddChild(CWidgetRef(inner));
    s.low->SetInputMask(IM_MOUSE_UP);
    s.low->answers = IM_MOUSE_UP;

    EXPECT_TRUE(s.root->OnMouseUp({0, 0}, 0, 0, 1));
    // The broadcast does no hit test, so coordinates may be negative: 0 - 10 - 5 = -15 for
    // "inner".
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"inner:MouseUp(-15,-15,0,0,1)", "low:MouseUp(0,0,0,0,1)"}));

    // Every child is visited; true when any of them handled it.
    s.log.clear();
    // With no one answering true the result is false, but both are still called.
    s.low->answers = 0;
    EXPECT_FALSE(s.root->OnMouseUp({90, 90}, 2, 4, 1));
    EXPECT_EQ(s.log.events.size(), 2u);

    // No widget wants moves: nobody is called in pass 1.
    s.log.clear();
    EXPECT_FALSE(s.root->OnMouseMove({20, 20}, 0, 1));
    EXPECT_TRUE(s.log.events.empty());
    // Any pass but 0 is a broadcast.
    s.root->OnMouseUp({0, 0}, 0, 0, 7);
    EXPECT_EQ(s.log.only("inner:").size(), 1u);
}

TEST(WidgetDispatch, KeysReachEveryWidgetWithTheBitDepthFirstAndAnswerFalse) {
    Scene s;
    ProbeRef inner = Probe("inner", &s.log, 0, IM_KEY_DOWN);
    s.top->AddChild(CWidgetRef(inner));
    s.top->SetInputMask(IM_KEY_DOWN);
    s.top->passOn = true;
    // "top" claims the key, yet the walk goes on to the others and the root still answers false.
    s.top->answers = IM_KEY_DOWN;
    s.low->SetInputMask(IM_KEY_DOWN | IM_CHAR);
    ProbeRef off = Probe("off", &s.log, 0, IM_KEY_DOWN);
    // Far outside the root: keys have no position, so this must not matter.
    off->SetPosXY(500, 500);
    s.low->AddChild(CWidgetRef(off));
    s.low->passOn = true;

    // Sent with pass 0 but logged with 1: keys go out as a broadcast whatever pass is given.
    EXPECT_FALSE(s.root->OnKeyDown(10000, 2, 77, 0));
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"top:KeyDown(10000,2,77,1)", "inner:KeyDown(10000,2,77,1)",
                                                      "low:KeyDown(10000,2,77,1)", "off:KeyDown(10000,2,77,1)"}));
    s.log.clear();
    s.root->OnChar('a', 0, 0, 1);
    // Only "low" has IM_CHAR; "off" below it does not. 97 is the code of 'a'.
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"low:Char(97,0,0,1)"}));
    s.log.clear();
    s.low->AddFlags(WF_DISABLED);
    s.log.clear();
    // No widget has the bit for key up, and the only one with IM_CHAR is now disabled, so neither
    // call is heard.
    s.root->OnKeyUp(10001, 0, 0, 1);
    s.root->OnChar('a', 0, 0, 1);
    EXPECT_TRUE(s.log.events.empty());
}

TEST(WidgetDispatch, HandlersMayRemoveChildrenAndDropWidgetsWhileTheyRun) {
    ProbeLog log;
    CWidgetRef root(new CWidget("root"));
    root->SetSize(100, 100);
    {
        // The handles end with this block, so the root's list then holds the probes.
        ProbeRef a = Probe("a", &log, 2, IM_DRAG);
        ProbeRef b = Probe("b", &log, 1, IM_DRAG);
        a->SetSize(100, 100);
        b->SetSize(100, 100);
        root->AddChild(CWidgetRef(a));
        root->AddChild(CWidgetRef(b));
        // "a" empties the root: both lose the list's reference while the dispatch runs.
        a->action = [&](const std::string&) { root->RemoveAllChildren(); };
    }
    EXPECT_FALSE(root->OnDrag({5, 5}, 0.5f, 2, 1));
    // "b" is called although "a" has already removed it: the dispatch keeps hold of the children
    // it started with, so none of them dies while it runs.
    EXPECT_EQ(log.events, (std::vector<std::string>{"a:Drag(5,5,0.500000,2,1)", "b:Drag(5,5,0.500000,2,1)"}));
    EXPECT_TRUE(root->GetChildren().empty());
}

TEST(WidgetDispatch, ATransformWithoutInverseTakesNoPointer) {
    Scene s;
    // A scale of 0 cannot be undone, so no point can be mapped into "top". It is passed over even
    // though it would have claimed the wheel, and "low" gets it.
    s.top->SetTransform(mwk::misc::CMatrix3x3::MakeScale(0, 0));
    s.top->answers = IM_WHEEL;
    s.root->OnMouseWheel({10, 10}, -1, 0, 0);
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"low:Wheel(10,10,-1,0,0)"}));
}
