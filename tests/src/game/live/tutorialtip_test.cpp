// Tutorial tips and their two views, built from GUI layouts through the real templates
// factory: which tip shows, the side of the balloon, the placement by the target point, the
// widget's hidden parts, the window's tap guard on the "app" timer group (manual clock),
// linked steps, fader lock and level pause, and a tip window drawn over a window on the CPU
// device.
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"

#include "engine/core/timesystem.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/resourcemanager.h"
#include "gui_test_kit.h"
#include "test_support.h"

#include <win32/time.h>

#include "../ui/manual_clock_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mwk::gui::CFixedString88;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;
using mwk::misc::CPoint2f;

namespace {

// Parts of 1 x 1 pictures stretched to their sizes: balloons 500 x 260 (red), portraits
// 100 x 200 (green), arrow 40 x 40, finger 40 x 60.
const char* const kParts = R"(
    <image_widget abs_pos="true" id="dialog_balloon_left" image="red" x="100" y="0" width="500" height="260"/>
    <image_widget abs_pos="true" id="dialog_balloon_right" image="red" x="0" y="0" width="500" height="260"/>
    <image_widget abs_pos="true" id="dialog_person_left" image="green" x="0" y="60" width="100" height="200"/>
    <image_widget abs_pos="true" id="dialog_person_right" image="green" x="500" y="60" width="100" height="200"/>
    <label_widget abs_pos="true" id="title_left" x="110" y="10" width="380" height="40"/>
    <label_widget abs_pos="true" id="title_right" x="10" y="10" width="380" height="40"/>
    <label_widget abs_pos="true" id="dialog_left_text" x="110" y="60" width="380" height="100"/>
    <label_widget abs_pos="true" id="dialog_right_text" x="10" y="60" width="380" height="100"/>
    <image_widget abs_pos="true" id="arrow" image="blue" x="0" y="0" width="40" height="40"/>)";

// Builds a one-file layout with three templates. The parts shared by the two tip views are pasted
// into both, so a check by part name works on either. The hint labels are what differ: the widget
// has "tap_hint_*" and a finger, the window has "tap_continue_*" and an "ok" button.
std::string TipsGui() {
    return std::string(R"(<?xml version="1.0"?>
<GUI>
  <window id="parent" width="1024" height="768">
    <image_widget abs_pos="true" id="background" image="gray" x="0" y="0" width="1024" height="768"/>
  </window>
  <window id="tutorial_widget" width="600" height="260">)") +
           kParts + R"(
    <image_widget abs_pos="true" id="finger" image="blue" x="0" y="0" width="40" height="60"/>
    <label_widget abs_pos="true" id="tap_hint_left" x="110" y="200" width="380" height="40"/>
    <label_widget abs_pos="true" id="tap_hint_right" x="10" y="200" width="380" height="40"/>
  </window>
  <window id="tutorial_dialog" width="600" height="260">)" +
           kParts + R"(
    <label_widget abs_pos="true" id="tap_continue_left" x="110" y="200" width="380" height="40"/>
    <label_widget abs_pos="true" id="tap_continue_right" x="10" y="200" width="380" height="40"/>
    <button_widget abs_pos="true" id="ok" x="500" y="200" width="40" height="40"/>
  </window>
</GUI>)";
}

// The align values cover the choice of side: "left" and "upper_left_x" give the left side, while
// "right", "bottom" and an empty value give the right. A negative speaker hides the portrait, and
// count="true" makes a step count as done as soon as it is loaded. Several steps are here because
// the placement or the hints treat them by name.
const char* const kTutorial = R"(<?xml version="1.0" encoding="utf-8"?><tutorial><tips>
    <dummy/>
    <left_tip title="Left" text="On the left" step="1" speaker="0" align="upper_left_x"/>
    <right_tip title="Right" text="On the right" step="2" speaker="1" align="right"/>
    <plain_tip title="Plain" text="No side" step="3" speaker="0" align=""/>
    <silent_left title="L" text="l" step="4" speaker="-1" align="left"/>
    <silent_right title="R" text="r" step="5" speaker="-2" align="bottom"/>
    <done_tip title="D" text="d" step="6" align="left" count="true"/>
    <buy_first_pack_bufs_step2 title="B" text="b" step="7" align="left"/>
    <powder_production_speed_up title="S" text="s" step="8" align="left"/>
    <powder_production_map title="M" text="m" step="9" align="left"/>
    <first title="First" text="First text" step="10" link="second" align="left"/>
    <second title="Second" text="Second text" step="11" align="right"/>
    <airplan_inside title="A" text="a" step="12" align="right"/>
  </tips></tutorial>)";

// Keeps two separate parents, because a tip has two kinds of view. ShowWindow, ShowModalWindow and
// ShowTipWindow add a CTipWidget to parentWidget, while ShowWidget, ShowWidgetAt and their manager
// counterparts open a CTipWindow as the child of parentWindow. The method names read the other way
// round, so check which parent a call is given.
class TutorialTipTest : public gui_test::GuiRenderTest {
protected:
    // The order matters: the "app" group has to exist before a tip window counts time on it, and
    // the parent window comes last because it is made from a template that the factory must
    // already hold.
    void SetUp() override {
        width = 1024;
        height = 768;
        GuiRenderTest::SetUp();
        time = mwk::core::CTimeSystem::Instance();
        app = time->CreateGroup("app");
        time->Update();
        mwk::res::CResourceManager::CreateInstance();
        factory = mwk::res::CGuiFactory::CreateInstance();
        mwk::gui::RegisterWidgetTypes();
        ASSERT_EQ(gui_test::AddGuiAsset(*factory, "tips", TipsGui()), mwk::res::kResultOk);
        // The game's design screen: the 1024 x 768 parent is a part of it, and the places the
        // rule gives stand on it.
        game::SetScreenSizeSource([] { return game::ScreenSizes{2048, 1536, 1366, 768}; });
        dir.write("tutorial.xml", kTutorial);
        ASSERT_TRUE(manager().Load((dir / "tutorial.xml").wstring()));
        // The hook captures this fixture, so TearDown has to clear it before the fixture goes.
        game::CTutorialManager::SetLevelPauseHook([this](bool paused) { pauses.push_back(paused); });
        parentWidget = mwk::gui::CWidgetRef(new mwk::gui::CWidget());
        parentWidget->SetSize(1024, 768);
        parentWindow = game::CreateTemplateWindow(CFixedString88("parent"));
        ASSERT_TRUE(parentWindow);
    }
    // Views are dropped first, while the manager, the timer group and the factory they were made
    // with still exist. The sources and hooks are then cleared because they outlive a single test.
    // The clock's last time is handed on at the end, and the next fixture asks for its start time
    // when it builds its own clock.
    void TearDown() override {
        parentWindow = nullptr;
        parentWidget = nullptr;
        game::CTutorialManager::Release();
        game::CTutorialManager::SetLevelPauseHook(nullptr);
        game::CTutorialManager::SetLevelEndedCheck(nullptr);
        time->RemoveGroup(app);
        game::SetScreenSizeSource(nullptr);
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CResourceManager::DestroyInstance();
        GuiRenderTest::TearDown();
        ui_test::ClockStoppedAt(clock.nowUs());
    }

    static game::CTutorialManager& manager() { return *game::CTutorialManager::GetInstance(); }
    static game::TutorialStep& step(const char* name) { return *manager().GetStep(name); }

    // The parent widget's tip widget that is not leaving, or null.
    game::CTipWidget* tipWidget() const {
        // A replaced or hidden widget stays among the children, flagged WF_REMOVE, until
        // parentWidget->UpdateTree() runs. Without the flag test this could return the old tip
        // instead of the new one.
        for (const auto& child : parentWidget->GetChildren())
            if (auto* w = dynamic_cast<game::CTipWidget*>(child.Get()); w && !(w->GetFlags() & WF_REMOVE)) return w;
        return nullptr;
    }
    // With no child window the cast of null gives null, so this also answers whether a tip window
    // is open.
    game::CTipWindow* tipWindow() const { return dynamic_cast<game::CTipWindow*>(parentWindow->GetChild()); }

    // One frame of `ms` on the manual clock, then the parent window's tree.
    void frame(int ms) {
        // Time moves before the tree is updated, so the windows see the timers of this same frame.
        // Widgets under parentWidget are not touched here; tests that need them gone update that
        // tree themselves.
        clock.advanceMs(ms);
        time->Update();
        parentWindow->UpdateTree();
    }
    // The point lies inside a tip window on either side when its top is at 0: the left one spans x
    // 240 to 840, the right one 0 to 600, and both are 260 high. The last argument 0 is the first
    // pass, not the broadcast one.
    bool tap() { return parentWindow->OnTap({300, 100}, 0); }

    // A missing child fails the test by name and then returns false, so a misspelt part cannot
    // pass as a visible one.
    static bool hidden(mwk::gui::CBaseWidget* view, const char* name) {
        mwk::gui::CWidget* w = game::GetChildWidget(view, name);
        EXPECT_NE(w, nullptr) << name;
        return w && (w->GetFlags() & WF_HIDDEN);
    }
    static std::wstring text(mwk::gui::CBaseWidget* view, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(view, name));
        return label ? label->GetText() : L"<none>";
    }
    // Widens char by char, which is right for ASCII only; the tutorial texts above keep to that.
    static std::wstring wide(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }
    // Where the child is in its parent's coordinates (the view's place plus its own).
    static CPoint2f absolute(mwk::gui::CBaseWidget* view, const char* name) {
        // The child must exist, as its pointer is used unchecked. One level of offset is enough
        // because the parts are direct children of the view.
        const CPoint2f own = game::GetChildWidget(view, name)->GetPos();
        return {view->GetPos().X + own.X, view->GetPos().Y + own.Y};
    }

    // Built with the fixture, so manual time is already in force when SetUp first calls
    // time->Update().
    compat::ManualClock clock{ui_test::NextClockStartUs()};
    mwk_test::TempDir dir;
    mwk::res::CGuiFactory* factory = nullptr;
    mwk::core::CTimeSystem* time = nullptr;
    mwk::core::CTimeSystem::CTimerGroup* app = nullptr;
    mwk::gui::CWidgetRef parentWidget;
    game::CWindowRef parentWindow;
    // One entry per call of the hook, in order: true when the level is paused, false when it
    // resumes.
    std::vector<bool> pauses;
};

// Follows the rule of one shown tip through its cases: a step already done, a null parent, the
// same step twice, and a different step that replaces the first. A refused call must leave neither
// a view nor a shown tip in the manager.
TEST_F(TutorialTipTest, OneTipOnScreenAndNeverADoneOne) {
    auto done = game::CTutorialTip::Create("done_tip");
    EXPECT_FALSE(done->ShowWindow(parentWidget.Get(), 10, 10, true, false));
    EXPECT_FALSE(done->ShowWidget(parentWindow.Get(), 10, 10, false, true));
    EXPECT_EQ(tipWidget(), nullptr);
    EXPECT_EQ(parentWindow->GetChild(), nullptr);
    EXPECT_FALSE(manager().HasShownTip());

    auto a = game::CTutorialTip::Create("left_tip");
    EXPECT_FALSE(a->ShowWindow(nullptr, 10, 10, true, false)) << "no parent";
    EXPECT_FALSE(a->ShowWidget(nullptr, 10, 10, false, true));
    EXPECT_FALSE(manager().HasShownTip());
    ASSERT_TRUE(a->ShowWindow(parentWidget.Get(), 10, 10, true, false));
    game::CTipWidget* first = tipWidget();
    ASSERT_NE(first, nullptr);
    // The view is a base of the widget, so the cast lets the compiler adjust the pointer before
    // the addresses are compared.
    EXPECT_EQ(a->GetTipView(), static_cast<game::CTutorialTipView*>(first));
    // This is a second tip object for the same step, so the refusal depends on the step being
    // shown and not on the object.
    EXPECT_FALSE(game::CTutorialTip::Create("left_tip")->ShowWindow(parentWidget.Get(), 10, 10, true, false))
        << "the same step is on screen";
    EXPECT_EQ(parentWidget->GetChildren().size(), 1u);

    EXPECT_TRUE(manager().ShowTipWindow("right_tip", parentWidget.Get(), 10, 10, true, false));
    EXPECT_TRUE(first->GetFlags() & WF_REMOVE) << "A's widget leaves";
    EXPECT_FALSE(a->IsShown());
    EXPECT_TRUE(manager().IsTipShown("right_tip"));
    // The old widget is still held by its parent here, so its address cannot have been reused and
    // the comparison means something. After the UpdateTree() below, "first" must not be used.
    EXPECT_NE(tipWidget(), first);

    parentWidget->UpdateTree();  // A's widget goes
    EXPECT_EQ(parentWidget->GetChildren().size(), 1u);
    // The handle keeps the tip object alive after the manager lets go of it, which is why
    // ShowWindow can still be called on it at the end and be refused for its finished step.
    game::CTutorialTip::Handle b = game::CTutorialTip::GetView(manager());
    ASSERT_TRUE(b);
    b->CompleteAndHide();
    EXPECT_TRUE(step("right_tip").IsDone());
    EXPECT_FALSE(manager().HasShownTip());
    parentWidget->UpdateTree();
    EXPECT_TRUE(parentWidget->GetChildren().empty());
    EXPECT_FALSE(b->ShowWindow(parentWidget.Get(), 10, 10, true, false)) << "done now";
}

// Runs through the align values and checks that one side's parts show and the other side's are
// hidden, then repeats the main points on the window view.
TEST_F(TutorialTipTest, TheStepsAlignChoosesTheSideAndTheRightSideIsMirrored) {
    const struct {
        const char* name;
        bool left;
        bool portrait;
    } cases[] = {{"left_tip", true, true},    {"right_tip", false, true},  {"plain_tip", false, true},
                 {"silent_left", true, false}, {"silent_right", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(manager().ShowTipWindow(c.name, parentWidget.Get(), 10, 10, false, false));
        game::CTipWidget* w = tipWidget();
        ASSERT_NE(w, nullptr);
        const char* used = c.left ? "left" : "right";
        const char* other = c.left ? "right" : "left";
        const game::TutorialStep& s = step(c.name);
        // The left side starts at x 240 and the right at 0; the placement test below finds the
        // same numbers as the widget's x.
        EXPECT_EQ(w->GetX0(), c.left ? 240.0f : 0.0f);
        EXPECT_FALSE(hidden(w, (std::string("dialog_balloon_") + used).c_str()));
        EXPECT_TRUE(hidden(w, (std::string("dialog_balloon_") + other).c_str()));
        EXPECT_TRUE(hidden(w, (std::string("dialog_person_") + other).c_str()));
        // The portrait on the used side depends on the speaker as well: "silent_left" has -1, so
        // its left portrait is hidden although its left balloon shows.
        EXPECT_EQ(hidden(w, (std::string("dialog_person_") + used).c_str()), !c.portrait);
        EXPECT_TRUE(hidden(w, (std::string("title_") + other).c_str()));
        EXPECT_TRUE(hidden(w, (std::string("dialog_") + other + "_text").c_str()));
        EXPECT_EQ(text(w, (std::string("title_") + used).c_str()), wide(s.GetTitle().c_str()));
        EXPECT_EQ(text(w, (std::string("dialog_") + used + "_text").c_str()),
                  wide(s.GetText().c_str()));

        // Element 0 is the x scale, so -1 draws the picture to the left of its position. The
        // position must therefore move right by the width: the balloon goes from 0 to 500 and
        // still covers 0 to 500, the portrait goes from 500 to 600 and still covers 500 to 600.
        const float mirror[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        auto* balloon = game::GetChildWidget(w, "dialog_balloon_right");
        auto* person = game::GetChildWidget(w, "dialog_person_right");
        // For a left tip the right parts must keep the identity and their layout places, although
        // they are hidden.
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(balloon->GetTransform().m[i], c.left ? identity[i] : mirror[i]) << i;
            EXPECT_EQ(person->GetTransform().m[i], c.left ? identity[i] : mirror[i]) << i;
        }
        EXPECT_EQ(balloon->GetPos().X, c.left ? 0.0f : 500.0f) << "moved right by its width";
        EXPECT_EQ(person->GetPos().X, c.left ? 500.0f : 600.0f);
        manager().GetShownTip()->Hide();
        // Removes the hidden widget for good, so the next case starts with an empty parent.
        parentWidget->UpdateTree();
    }

    // The window takes the same side and reports its x0.
    ASSERT_TRUE(manager().ShowTipWidgetAt("left_tip", parentWindow.Get(), 10, 10, false));
    EXPECT_EQ(tipWindow()->GetX0(), 240.0f);
    EXPECT_TRUE(hidden(tipWindow(), "dialog_balloon_right"));
    EXPECT_TRUE(hidden(tipWindow(), "tap_continue_right"));
    EXPECT_FALSE(hidden(tipWindow(), "tap_continue_left"));
    ASSERT_TRUE(manager().ShowTipWidgetAt("right_tip", parentWindow.Get(), 10, 10, false));
    EXPECT_EQ(tipWindow()->GetX0(), 0.0f);
    EXPECT_EQ(game::GetChildWidget(tipWindow(), "dialog_balloon_right")->GetTransform().m[0], -1.0f);
    EXPECT_TRUE(hidden(tipWindow(), "tap_continue_left"));
}

// Checks the view's place, the arrow or finger and the arrow's flips for points on both sides of
// each limit. The limits are strict: with an arrow, y 447 puts the view at the top and 446 puts it
// at 740; with a finger or no pointer, 400 gives the top and 384 gives 740.
TEST_F(TutorialTipTest, TheWidgetIsPlacedByTheTargetPoint) {
    // Parent 1024 x 768: the arrow's line is 384 + 62, the finger's 384.
    const struct {
        const char* name;
        float px, py;
        bool arrow, finger;
        // The lower place, y 740, reaches down to 1000 with a 260 high view. That is past the 768
        // of the parent but inside the 1536 of the design screen set in SetUp, so it is left as it
        // is.
        CPoint2f view;    // where the widget goes
        // The arrow stands 20 right of the point and 60 above it: (500, 600) gives (520, 540). The
        // finger keeps the point's x and ends at its y: 400 - 60 = 340. It is not compared when
        // both flags are off.
        CPoint2f target;  // the arrow's (or else the finger's) place in the parent
        // A flip comes where the normal place would leave the parent. At y 50 the arrow would be
        // at -10, so it goes to 50 + 60 = 110 with scale -1 and covers 70 to 110. At x 1000 it
        // would span 1020 to 1060, so it goes to 980 and covers 940 to 980.
        float sx, sy;     // the arrow's scale
    } cases[] = {
        {"right_tip", 500, 600, true, false, {0, 0}, {520, 540}, 1, 1},
        {"left_tip", 500, 600, true, false, {240, 0}, {520, 540}, 1, 1},
        {"left_tip", 500, 447, true, false, {240, 0}, {520, 387}, 1, 1},
        {"left_tip", 500, 446, true, false, {240, 740}, {520, 386}, 1, 1},
        {"left_tip", 500, 50, true, false, {240, 740}, {520, 110}, 1, -1},
        {"left_tip", 1000, 300, true, false, {240, 740}, {980, 240}, -1, 1},
        {"left_tip", 1000, 20, true, false, {240, 740}, {980, 80}, -1, -1},
        {"buy_first_pack_bufs_step2", 500, 100, true, false, {240, 740}, {520, 40}, 1, 1},
        {"powder_production_speed_up", 500, 600, true, false, {340, 0}, {520, 540}, 1, 1},
        {"powder_production_speed_up", 500, 300, true, false, {240, 740}, {520, 240}, 1, 1},
        {"left_tip", 300, 400, false, true, {240, 0}, {300, 340}, 1, 1},
        {"right_tip", 300, 384, false, true, {0, 740}, {300, 324}, 1, 1},
        {"left_tip", 300, 400, false, false, {240, 0}, {0, 0}, 1, 1},
        {"right_tip", 300, 384, false, false, {0, 740}, {0, 0}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.px) + "," + std::to_string(c.py) +
                     (c.arrow ? " arrow" : "") + (c.finger ? " finger" : ""));
        ASSERT_TRUE(manager().ShowTipWindow(c.name, parentWidget.Get(), c.px, c.py, c.arrow, c.finger));
        game::CTipWidget* w = tipWidget();
        EXPECT_EQ(w->GetPos().X, c.view.X);
        EXPECT_EQ(w->GetPos().Y, c.view.Y);
        EXPECT_EQ(hidden(w, "arrow"), !c.arrow);
        EXPECT_EQ(hidden(w, "finger"), !c.finger);
        if (c.arrow || c.finger) {
            // The arrow and finger are stored relative to the view, so their own positions change
            // with its place; only the sum with the view's position can be compared with the
            // target.
            const CPoint2f at = absolute(w, c.arrow ? "arrow" : "finger");
            EXPECT_EQ(at.X, c.target.X);
            EXPECT_EQ(at.Y, c.target.Y);
        }
        // Read in all cases, also when the arrow is hidden; its transform then has to be the
        // identity.
        const auto& m = game::GetChildWidget(w, "arrow")->GetTransform().m;
        EXPECT_EQ(m[0], c.sx);
        EXPECT_EQ(m[4], c.sy);
        manager().GetShownTip()->Hide();
        parentWidget->UpdateTree();
    }

    // The pack step's upper place lies above the screen: the tip comes down onto it whole, its
    // arrow still at the point.
    ASSERT_TRUE(manager().ShowTipWindow("buy_first_pack_bufs_step2", parentWidget.Get(), 500, 600, true, false));
    EXPECT_GE(tipWidget()->GetPos().Y, 0.0f);
    EXPECT_EQ(absolute(tipWidget(), "arrow").Y, 540.0f) << "the arrow keeps pointing";
    manager().GetShownTip()->Hide();
    parentWidget->UpdateTree();

    // Both flags: the finger's rule gives the final place (no margin), the arrow moves back
    // by the arrow step's place only.
    ASSERT_TRUE(manager().ShowTipWindow("left_tip", parentWidget.Get(), 500, 400, true, true));
    // The arrow rule runs first: 400 is not above 446, so the view is at 740 and the arrow gets
    // 340 - 740 = -400. The finger rule then moves the view to 0, because 400 is above 384, and
    // the finger is set from that final place.
    game::CTipWidget* w = tipWidget();
    EXPECT_EQ(w->GetPos().Y, 0.0f);
    EXPECT_EQ(absolute(w, "finger").Y, 340.0f);
    EXPECT_EQ(game::GetChildWidget(w, "arrow")->GetPos().Y, 340.0f - 740.0f);

    // Moved after a moving object: placed again, the arrow's flip undone when not needed.
    manager().GetShownTip()->Hide();
    parentWidget->UpdateTree();
    game::CTutorialTip::Handle tip = game::CTutorialTip::Create("right_tip");
    ASSERT_TRUE(tip->ShowWindow(parentWidget.Get(), 500, 50, true, false));
    w = tipWidget();
    EXPECT_EQ(game::GetChildWidget(w, "arrow")->GetTransform().m[4], -1.0f);
    // Works on the widget already shown, so "w" stays valid. From y 50 to 600 the view goes from
    // the lower place to the top and the arrow from flipped to upright.
    tip->MoveTo({500, 600});
    EXPECT_EQ(w->GetPos().Y, 0.0f);
    EXPECT_EQ(absolute(w, "arrow").Y, 540.0f);
    EXPECT_EQ(game::GetChildWidget(w, "arrow")->GetTransform().m[4], 1.0f);
}

// Covers the pointer-only form, which keeps just the arrow and finger, then the tap hints, and
// last the move within the parent's child order.
TEST_F(TutorialTipTest, TheWidgetsHiddenPartsAndItsPlaceAmongSiblings) {
    const char* balloonParts[] = {"dialog_balloon_right", "dialog_balloon_left", "dialog_left_text",
                                  "dialog_right_text",    "dialog_person_left",  "dialog_person_right",
                                  "title_left",           "title_right",         "tap_hint_left",
                                  "tap_hint_right"};
    auto pointer = game::CTutorialTip::Create("left_tip");
    ASSERT_TRUE(pointer->ShowModalWindow(parentWidget.Get(), 500, 400, true, true));
    EXPECT_TRUE(pointer->IsPointerOnly());
    for (const char* part : balloonParts) EXPECT_TRUE(hidden(tipWidget(), part)) << part;
    EXPECT_FALSE(hidden(tipWidget(), "arrow"));
    EXPECT_FALSE(hidden(tipWidget(), "finger"));
    pointer->Hide();
    EXPECT_TRUE(pointer->IsPointerOnly()) << "never cleared";

    // A new tip for the same step shows its balloon again: pointer-only belongs to the tip object
    // that was shown modally, not to the step.
    ASSERT_TRUE(manager().ShowTipWindow("left_tip", parentWidget.Get(), 500, 400, true, false));
    EXPECT_TRUE(hidden(tipWidget(), "tap_hint_left"));
    EXPECT_TRUE(hidden(tipWidget(), "tap_hint_right"));
    EXPECT_FALSE(hidden(tipWidget(), "dialog_balloon_left"));
    ASSERT_TRUE(manager().ShowTipWindow("powder_production_map", parentWidget.Get(), 500, 400, true, false));
    EXPECT_FALSE(hidden(tipWidget(), "tap_hint_left")) << "the one step that keeps its hint";
    EXPECT_TRUE(hidden(tipWidget(), "tap_hint_right"));
    // Drops the widgets of the earlier tips, so that the parent holds only the current one and the
    // count of 3 at the end is right.
    parentWidget->UpdateTree();

    // Put in front of a sibling's place in the child order.
    mwk::gui::CWidgetRef a(new mwk::gui::CWidget("a")), b(new mwk::gui::CWidget("b"));
    parentWidget->AddChild(a);
    parentWidget->AddChild(b);
    auto index = [&](const mwk::gui::CBaseWidget* w) {
        const auto& children = parentWidget->GetChildren();
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i].Get() == w) return static_cast<int>(i);
        return -1;
    };
    game::CTipWidget* tip = tipWidget();
    // The order is already tip, a, b, so this first call must change nothing. The next one has to
    // give a, tip, b, and the count shows that the widget was moved and not added a second time.
    manager().GetShownTip()->PlaceBefore(a.Get());
    EXPECT_EQ(index(tip) + 1, index(a.Get()));
    manager().GetShownTip()->PlaceBefore(b.Get());
    EXPECT_EQ(index(tip) + 1, index(b.Get()));
    EXPECT_EQ(parentWidget->GetChildren().size(), 3u);
}

// Follows a tap from the guard to the closing. A tap only marks the window as closed by the
// player; the next frame takes the window away, and by then the step is done and the fader lock is
// given back.
TEST_F(TutorialTipTest, ATipWindowSwallowsTapsForHalfASecondThenCompletesItsStep) {
    auto tip = game::CTutorialTip::Create("left_tip");
    ASSERT_TRUE(tip->ShowWidget(parentWindow.Get(), 500, 600, false, true));
    game::CTipWindow* w = tipWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(parentWindow->GetFaderLockCount(), 1);
    // The first flag after the point asks for the level pause. It is false here, so the hook must
    // not be called.
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(w->GetPos().X, 240.0f);
    // The window measures against itself and not its parent: 260 / 2 + 62 = 192, and 600 is above
    // that, so it goes to the top.
    EXPECT_EQ(w->GetPos().Y, 0.0f) << "600 lies below the window's own middle plus 62";

    frame(499);
    EXPECT_TRUE(tap()) << "taken";
    EXPECT_FALSE(w->OnTap({300, 100}, 1)) << "the broadcast pass is not taken";
    // A frame without time gives the window the chance to close, so a tap that was wrongly
    // accepted would show here.
    frame(0);
    EXPECT_EQ(tipWindow(), w) << "swallowed at 499 ms";
    EXPECT_FALSE(step("left_tip").IsDone());
    // 499 + 0 + 1 = 500 ms, the first moment at which a tap counts.
    frame(1);
    EXPECT_TRUE(tap());
    EXPECT_TRUE(w->IsClosedByPlayer());
    frame(16);
    EXPECT_EQ(parentWindow->GetChild(), nullptr);
    EXPECT_TRUE(step("left_tip").IsDone());
    EXPECT_FALSE(tip->IsShown());
    EXPECT_FALSE(manager().HasShownTip());
    EXPECT_EQ(parentWindow->GetFaderLockCount(), 0);

    // Any pressed child closes it at once, and the level paused for it resumes.
    ASSERT_TRUE(manager().ShowTipWidget("right_tip", parentWindow.Get(), 500, 100, true, false));
    EXPECT_EQ(pauses, std::vector<bool>{true});
    w = tipWindow();
    // No frame has passed since the window opened, so the tap guard does not hold back a pressed
    // child. The level resumes inside this call, while the window itself goes in the next frame.
    EXPECT_EQ(w->OnEvent("pressed", game::GetChildWidget(w, "ok")), 1);
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
    frame(16);
    EXPECT_EQ(parentWindow->GetChild(), nullptr);
    EXPECT_TRUE(step("right_tip").IsDone());
}

// The link turns one window into two steps: the first tap completes "first" and swaps the texts,
// the second completes "second" and closes the window.
TEST_F(TutorialTipTest, ALinkedStepShowsInTheSameWindowAndIsCompletedOnTheSecondTap) {
    auto tip = game::CTutorialTip::Create("first");
    ASSERT_TRUE(tip->ShowWidgetAt(parentWindow.Get(), 500, 600, true));
    game::CTipWindow* w = tipWindow();
    frame(500);
    EXPECT_TRUE(tap());
    frame(16);
    EXPECT_EQ(tipWindow(), w) << "still open with the linked texts";
    EXPECT_TRUE(step("first").IsDone());
    EXPECT_FALSE(step("second").IsDone());
    EXPECT_EQ(tip->GetLinkedStep(), &step("second"));
    // "second" has align="right", yet its texts go into the left labels, because the side is not
    // chosen again for a linked step.
    EXPECT_EQ(text(w, "title_left"), L"Second") << "on the side of the first step";
    EXPECT_EQ(text(w, "dialog_left_text"), L"Second text");
    EXPECT_FALSE(tip->AdvanceToLink()) << "reached once";

    // Only 16 ms have passed since the texts changed, so the half second guard is not started
    // again for the linked step.
    EXPECT_TRUE(tap());
    frame(16);
    EXPECT_EQ(parentWindow->GetChild(), nullptr);
    EXPECT_TRUE(step("second").IsDone());
    EXPECT_FALSE(manager().HasShownTip());
    EXPECT_FALSE(game::CTutorialTip::Create("left_tip")->AdvanceToLink()) << "no link";
}

// Separates closing from completing: when the parent closes the window, the fader lock and the
// level pause are undone but the step stays open.
TEST_F(TutorialTipTest, AWindowItsParentClosesCompletesNothingAndGivesBackWhatItTook) {
    ASSERT_TRUE(manager().ShowTipWidget("left_tip", parentWindow.Get(), 500, 600, true, true));
    EXPECT_EQ(parentWindow->GetFaderLockCount(), 1);
    EXPECT_EQ(pauses, std::vector<bool>{true});
    // Goes past the 500 ms guard, so the step stays unfinished because nobody tapped and not
    // because the guard was still on.
    frame(600);
    EXPECT_TRUE(parentWindow->CloseChildWindow());
    // Checked without another frame: a close by the parent takes effect at once, unlike one by a
    // tap.
    EXPECT_EQ(parentWindow->GetChild(), nullptr);
    EXPECT_FALSE(step("left_tip").IsDone());
    EXPECT_EQ(parentWindow->GetFaderLockCount(), 0);
    EXPECT_EQ(pauses, (std::vector<bool>{true, false})) << "the level does not stay paused";
    EXPECT_FALSE(manager().HasShownTip()) << "the tip is off screen, so it can show again";
    EXPECT_TRUE(manager().ShowTipWidget("left_tip", parentWindow.Get(), 500, 600, false, true));

    // The fader is left alone while "airplan_inside" is the shown tip.
    ASSERT_TRUE(manager().ShowTipWidget("airplan_inside", parentWindow.Get(), 500, 600, false, true));
    EXPECT_EQ(parentWindow->GetFaderLockCount(), 0) << "the replaced window gave its lock back";
    frame(500);
    EXPECT_TRUE(tap());
    frame(16);
    EXPECT_TRUE(step("airplan_inside").IsDone());
    // This tip took no lock, so closing it must not release one; the count has to stay at 0 and
    // not drop below it.
    EXPECT_EQ(parentWindow->GetFaderLockCount(), 0);
}

// Checks ownership: the window holds a counted reference to its tip, so the tip outlives its place
// in the manager and can still complete its step.
TEST_F(TutorialTipTest, AWindowKeepsItsTipAliveWhenEveryOtherHolderLetsGo) {
    ASSERT_TRUE(manager().ShowTipWidget("left_tip", parentWindow.Get(), 500, 600, false, true));
    game::CTipWindow* w = tipWindow();
    // Another tip replaces it in the manager (on another parent): the window stays open with
    // the only reference to its tip.
    ASSERT_TRUE(manager().ShowTipWindow("right_tip", parentWidget.Get(), 10, 10, false, false));
    EXPECT_EQ(tipWindow(), w);
    // The count of 1 is the window's own reference. Once the window has closed, neither "w" nor
    // its tip may be used.
    EXPECT_EQ(w->GetTip()->GetRefCount(), 1u);
    EXPECT_STREQ(w->GetTip()->GetName(), "left_tip");
    frame(500);
    EXPECT_TRUE(tap());
    frame(16);
    EXPECT_EQ(parentWindow->GetChild(), nullptr);
    EXPECT_TRUE(step("left_tip").IsDone());
    // Closing the older window must clear the manager's shown tip only if it is its own, and here
    // that is already "right_tip".
    EXPECT_TRUE(manager().IsTipShown("right_tip")) << "the other tip stays shown";
}

// Draws both sides and reads single pixels, each picked well inside one plain coloured part, so
// that a wrong place, mirror or draw order changes the colour found.
TEST_F(TutorialTipTest, ATipWindowDrawnOverItsParentShowsTheBalloonOnItsSide) {
    gui_test::PictureServices pictures;
    gui_test::TestPicture red(1, 1, 0xFFFF0000u), green(1, 1, 0xFF00FF00u), blue(1, 1, 0xFF0000FFu),
        gray(1, 1, 0xFF808080u);
    pictures.add("red", red.texture.get());
    pictures.add("green", green.texture.get());
    pictures.add("blue", blue.texture.get());
    pictures.add("gray", gray.texture.get());
    parentWindow = game::CreateTemplateWindow(CFixedString88("parent"));  // its picture from the services
    ASSERT_TRUE(parentWindow);
    // Loads the pictures of direct children only, so it has to be called for the parent and again
    // for each new tip window before drawing. A failed assertion leaves just this lambda, but the
    // test is still marked as failed.
    auto prefetch = [](mwk::gui::CBaseWidget* w) {
        for (const auto& child : w->GetChildren()) ASSERT_TRUE(child->PrefetchResources());
    };
    prefetch(parentWindow.Get());
    auto draw = [&] {
        beginFrame();
        // Only the parent is rendered by name; the tip window is drawn with it as its child and
        // must come out on top.
        parentWindow->RenderWidget(*renderer);
        return endFrame();
    };
    auto rgb = [](const compat::d3d9::testing::Image& image, unsigned x, unsigned y) {
        // Drops the alpha byte, so only the colour is compared.
        return image.at(x, y) & 0xFFFFFFu;
    };

    // Left: the window at x0 240, the portrait on its left, the balloon to its right.
    ASSERT_TRUE(manager().ShowTipWidgetAt("left_tip", parentWindow.Get(), 500, 600, true));
    prefetch(tipWindow());
    frame(16);
    auto image = draw();
    // With the window at x 240 the portrait covers x 240 to 340 and y 60 to 260, and the balloon x
    // 340 to 840. So 100 and 900 fall outside and show the parent.
    EXPECT_EQ(rgb(image, 290, 150), 0x00FF00u) << "portrait";
    EXPECT_EQ(rgb(image, 500, 150), 0xFF0000u) << "balloon";
    EXPECT_EQ(rgb(image, 100, 150), 0x808080u) << "the parent";
    EXPECT_EQ(rgb(image, 900, 150), 0x808080u);
    // The arrow is at (520, 540) and 40 wide and high, so (540, 560) is its middle.
    EXPECT_EQ(rgb(image, 540, 560), 0x0000FFu) << "the arrow above the point (500, 600)";

    // Right: at x 0, the mirrored balloon on the left, the portrait to its right.
    ASSERT_TRUE(manager().ShowTipWidgetAt("right_tip", parentWindow.Get(), 500, 600, true));
    prefetch(tipWindow());
    frame(16);
    image = draw();
    // 10 and 490 lie near the two ends of the balloon's 0 to 500. Mirrored without the move by its
    // width it would cover -500 to 0, and both points would show the parent's gray.
    EXPECT_EQ(rgb(image, 10, 150), 0xFF0000u) << "balloon";
    EXPECT_EQ(rgb(image, 490, 150), 0xFF0000u);
    EXPECT_EQ(rgb(image, 550, 150), 0x00FF00u) << "portrait";
    EXPECT_EQ(rgb(image, 650, 150), 0x808080u) << "the parent";
}

}  // namespace
