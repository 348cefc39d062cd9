// The drag box: the controller step, the drag states with the threshold, settling after
// release by stick mode and bounds, leaving the box, item queries and loading.
#include "engine/core/pid.h"
#include "engine/gui/dragboxwidget.h"
#include "engine/gui/widgetfactory.h"
#include "gui_test_kit.h"

#include <win32/time.h>

#include <gtest/gtest.h>

using namespace mwk::gui;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;

using gui_test::Group;

namespace {

using DragBoxRef = mwk::misc::CRefHandle<CDragBoxWidget>;

class DragBox : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterWidgetTypes();
        mwk::core::CTimeSystem::Instance()->Update();
    }

    // A box `size` wide holding `count` items `itemWidth` wide in a row, the inner box at p.
    DragBoxRef Make(float size, int count, float itemWidth, float p, CDragBoxWidget::EStickMode mode) {
        std::string items;
        for (int i = 0; i < count; ++i) items += "<box_widget width=\"" + std::to_string(itemWidth) + "\" height=\"50\"/>";
        DragBoxRef box(new CDragBoxWidget());
        box->Load(Group("<d width=\"" + std::to_string(size) + "\" height=\"50\">" + items + "</d>"),
                  Group("<T/>"));
        box->SetStickMode(mode);
        CWidget* inner = box->GetInnerBox();
        EXPECT_NE(inner, nullptr);
        if (inner) inner->SetPosXY(p, 0);
        return box;
    }

    static float P(const DragBoxRef& box) { return box->GetInnerBox()->GetPos().X; }

    // A drag begun at 200 that travels `travel`, then ends (or leaves the box).
    static void Drag(const DragBoxRef& box, int travel, bool end = true) {
        box->OnDrag({200, 10}, 0, 1, 0);
        box->OnDrag({200 + travel, 10}, 0, 2, 0);
        if (end) box->OnDrag({200 + travel, 10}, 0, 3, 0);
    }

    // Frames of 16 ms until the box is idle again; false when it never settles.
    bool Settle(const DragBoxRef& box) {
        for (int frame = 0; frame < 5000; ++frame) {
            if (box->GetDragState() == CDragBoxWidget::DRAG_IDLE) return true;
            clock.advanceMs(16);
            mwk::core::CTimeSystem::Instance()->Update();
            box->UpdateTree();
        }
        return false;
    }

    compat::ManualClock clock{3'000'000};
    gui_test::TestEnvironment env;
};

}  // namespace

TEST(Pid, StepsOncePerTimerTimeWithTheIntegralFromTheStart) {
    mwk::misc::CPid<float> pid(0.5f, 0.1f, 2.0f, 10.0f, 0.0f, 0.0f, 100.0f, 20.0f);
    EXPECT_EQ(pid.Output, 20.0f);
    EXPECT_FALSE(pid.Step(20.0f));  // the timer has not moved
    pid.Timer->m_Time = 16;
    ASSERT_TRUE(pid.Step(20.0f));
    // e 80; integral 20 + 0.1 x 16 x 80 = 148; output 40 + 148 + 80 x (2 / 16) = 198.
    EXPECT_FLOAT_EQ(pid.Integral, 148.0f);
    EXPECT_FLOAT_EQ(pid.Output, 198.0f);
    EXPECT_EQ(pid.PrevError, 80.0f);
    EXPECT_EQ(pid.Settled, 0);
    EXPECT_FALSE(pid.Step(198.0f));

    struct Case {
        float min, max, want;
    } cases[] = {{0, 0, 198}, {-50, 50, 50}, {0, 30, 30}, {300, 250, 250}};
    for (const Case& c : cases) {
        mwk::misc::CPid<float> k(0.5f, 0.1f, 2.0f, 10.0f, c.min, c.max, 100.0f, 20.0f);
        k.Timer->m_Time = 16;
        k.Step(20.0f);
        EXPECT_FLOAT_EQ(k.Output, c.want) << c.min << " " << c.max;
    }
    mwk::misc::CPid<float> near(0.5f, 0.1f, 2.0f, 10.0f, 0, 0, 100.0f, 90.0f);
    near.Timer->m_Time = 5;
    near.Step(90.0f);
    EXPECT_EQ(near.Settled, 1);  // |e| = 10 is within the tolerance
}

TEST_F(DragBox, LoadBuildsTheInnerBoxAndReadsTheKeys) {
    DragBoxRef box(new CDragBoxWidget());
    box->Load(Group("<d width=\"351\" height=\"50\" drag_box_template=\"t\" threshold=\"12\" scale=\"2\">"
                    "<box_widget width=\"100\" height=\"50\"/><box_widget width=\"100\" height=\"50\"/></d>"),
              Group("<T><drag_box_template id=\"t\" kp=\"0.5\" error=\"4\" threshold=\"20\" stick_mode=\"byway\" "
                    "scale=\"3\"/></T>"));
    ASSERT_EQ(box->GetChildren().size(), 1u);
    CWidget* inner = box->GetInnerBox();
    EXPECT_EQ(inner->GetName().Str(), "box");
    EXPECT_EQ(inner->GetChildren().size(), 2u);
    EXPECT_EQ(box->GetAnchorLimit(), 175);  // trunc(351) >> 1
    EXPECT_EQ(box->GetThreshold(), 12);     // the element's beats the template's
    EXPECT_EQ(box->GetStickMode(), CDragBoxWidget::STICK_BYWAY);
    EXPECT_EQ(box->GetPidParams().kp, 0.5f);
    EXPECT_EQ(box->GetPidParams().ki, 0.01f);
    EXPECT_EQ(box->GetPidParams().tolerance, 4.0f);
    EXPECT_EQ(box->GetScale(), 2.0f);
    EXPECT_EQ(box->GetTransform().m[0], 2.0f);
    EXPECT_TRUE(box->GetFlags() & WF_CLIP);

    DragBoxRef typed(new CDragBoxWidget());
    typed->Load(Group("<d width=\"300\"><inner_box><box_widget id=\"row\"/></inner_box>"
                      "<box_widget width=\"100\"/></d>"),
                Group("<T/>"));
    ASSERT_NE(typed->GetInnerBox(), nullptr);
    EXPECT_EQ(typed->GetInnerBox()->GetName().Str(), "row");
    EXPECT_EQ(typed->GetInnerBox()->GetChildren().size(), 1u);

    gfx_test::LogCapture log;
    for (const char* bad : {"<d><inner_box><no_such_widget id=\"x\"/></inner_box></d>", "<d><inner_box/></d>"}) {
        DragBoxRef b(new CDragBoxWidget());
        b->Load(Group(bad), Group("<T/>"));
        EXPECT_NE(b->GetInnerBox(), nullptr) << bad;
    }
    EXPECT_TRUE(log.contains("no_such_widget"));
    EXPECT_TRUE(log.contains("\"inner_box\" has no child"));
}

TEST_F(DragBox, ThePointerMustTravelTheThresholdBeforeTheContentFollows) {
    DragBoxRef box = Make(500, 10, 100, -100, CDragBoxWidget::STICK_NONE);
    Drag(box, 9, false);
    EXPECT_EQ(box->GetDragState(), CDragBoxWidget::DRAG_PRESSED);
    box->OnDrag({191, 10}, 0, 2, 0);  // 9 the other way
    EXPECT_EQ(box->GetDragState(), CDragBoxWidget::DRAG_PRESSED);
    box->OnDrag({191, 10}, 0, 3, 0);
    EXPECT_EQ(box->GetDragState(), CDragBoxWidget::DRAG_IDLE);
    EXPECT_EQ(box->GetPid(), nullptr);
    box->UpdateTree();
    EXPECT_EQ(P(box), -100.0f);

    Drag(box, 10, false);
    EXPECT_EQ(box->GetDragState(), CDragBoxWidget::DRAG_FOLLOWING);
    ASSERT_NE(box->GetPid(), nullptr);
    EXPECT_EQ(box->GetPid()->Target, 210.0f);
    EXPECT_EQ(box->GetPosition(), 200.0f);
    box->OnDrag({260, 10}, 0, 2, 0);
    EXPECT_EQ(box->GetPid()->Target, 260.0f);
    // Leaving the box while following starts the settling at once.
    EXPECT_FALSE(box->OnDrag({900, 10}, 0, 2, 1));
    EXPECT_EQ(box->GetDragState(), CDragBoxWidget::DRAG_SETTLING);
    ASSERT_TRUE(Settle(box));
    EXPECT_EQ(P(box), -40.0f);  // followed the pointer by 60, no bounds in mode none
}

TEST_F(DragBox, ContentThatFitsReturnsToTheStartInEveryStickMode) {
    for (auto mode : {CDragBoxWidget::STICK_NONE, CDragBoxWidget::STICK_UPLEFT, CDragBoxWidget::STICK_DOWNRIGHT,
                      CDragBoxWidget::STICK_BYWAY}) {
        DragBoxRef box = Make(500, 3, 100, 40, mode);
        EXPECT_EQ(box->GetInnerBox()->GetActualSize().width, 300.0f);
        Drag(box, 15);
        EXPECT_EQ(box->GetDragState(), CDragBoxWidget::DRAG_SETTLING);
        ASSERT_TRUE(Settle(box)) << mode;
        EXPECT_EQ(P(box), 0.0f) << mode;
        EXPECT_EQ(box->GetPid(), nullptr);
    }
}

TEST_F(DragBox, LargeContentSettlesByStickMode) {
    struct Case {
        const char* what;
        float size, p;
        CDragBoxWidget::EStickMode mode;
        int travel;
        float settled;
    } cases[] = {
        // 1000 in 500, none: stays where the pointer left it, a gap of 120 at the start.
        {"none", 500, 105, CDragBoxWidget::STICK_NONE, 15, 120},
        // Origins inside at 70, 170, 270: the snap distance is 70.
        {"upleft", 350, -130, CDragBoxWidget::STICK_UPLEFT, 15, -200},
        // The first item whose far edge is inside (ends at 70) comes to the start.
        {"downright", 350, -130, CDragBoxWidget::STICK_DOWNRIGHT, 15, -100},
        {"byway forward", 350, -130, CDragBoxWidget::STICK_BYWAY, 15, -100},
        {"byway back", 350, -130, CDragBoxWidget::STICK_BYWAY, -15, -200},
        // The end inside: end to end.
        {"upleft end", 350, -640, CDragBoxWidget::STICK_UPLEFT, 15, -650},
    };
    for (const Case& c : cases) {
        DragBoxRef box = Make(c.size, 10, 100, c.p, c.mode);
        Drag(box, c.travel);
        ASSERT_TRUE(Settle(box)) << c.what;
        EXPECT_EQ(P(box), c.settled) << c.what;
    }
}

TEST_F(DragBox, ItemQueriesAndScrolling) {
    DragBoxRef box = Make(350, 10, 100, -130, CDragBoxWidget::STICK_NONE);
    // Items by their place in the row (the child order is the layers').
    auto item = [&](float x) {
        for (const CWidgetRef& c : box->GetInnerBox()->GetChildren()) {
            if (c->GetPos().X == x) return c;
        }
        return CWidgetRef();
    };
    EXPECT_EQ(box->GetFirstVisibleItem().Get(), item(200).Get());  // origin at 70
    EXPECT_EQ(box->GetCentralItem().Get(), item(300).Get());       // 170..269 holds 175
    box->ScrollToItem(item(500), true);
    EXPECT_EQ(P(box), -500.0f);
    box->GetInnerBox()->SetPosXY(400, 0);
    EXPECT_EQ(box->GetFirstVisibleItem().Get(), nullptr);
    EXPECT_EQ(box->GetCentralItem().Get(), nullptr);

    // Without immediate the controller carries the content and lands it exactly.
    box->GetInnerBox()->SetPosXY(0, 0);
    box->ScrollBy(-250, false);
    ASSERT_TRUE(Settle(box));
    EXPECT_EQ(P(box), -250.0f);
}

TEST_F(DragBox, APressWithoutADragLetsAnAnimatedScrollGoOnToItsItem) {
    // A page turning (the shop's pages) when a press comes down on it: a press that stops the
    // content and lifts without a drag lets it go on to the page it was turning to, never left
    // between two pages; one that drags takes the content with it.
    struct Case {
        const char* what;
        int travel;        // the press's move before it lifts
        bool dragEndsHere;  // false: its click opened a window over the box, which took the drag's end
    };
    for (const Case& c : {Case{"a press lifted where it went down", 0, true},
                          Case{"a press that moved less than the threshold", 5, true},
                          Case{"a press whose release opened a window over the box", 0, false}}) {
        DragBoxRef box = Make(350, 10, 100, 0, CDragBoxWidget::STICK_NONE);
        box->ScrollBy(-300, false);
        for (int frame = 0; frame < 3; ++frame) {
            clock.advanceMs(16);
            mwk::core::CTimeSystem::Instance()->Update();
            box->UpdateTree();
        }
        ASSERT_GT(P(box), -300.0f) << c.what << ": the content is on its way";
        ASSERT_LT(P(box), 0.0f) << c.what << ": the content is on its way";
        box->OnDrag({200, 10}, 0, 1, 0);
        if (c.travel) box->OnDrag({200 + c.travel, 10}, 0, 2, 0);
        box->OnMouseUp({200 + c.travel, 10}, 0, 0, 0);
        if (c.dragEndsHere) box->OnDrag({200 + c.travel, 10}, 0, 3, 0);
        ASSERT_TRUE(Settle(box)) << c.what;
        EXPECT_EQ(P(box), -300.0f) << c.what;
    }
}
