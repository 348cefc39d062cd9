// Windows: modal child routing, showing and closing child windows, drawing and updating
// around the child, dragging within the logical screen, loading from a window template,
// the tool tip, and the copies of a window.
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/window.h"
#include "gui_test_kit.h"
#include "test_font.h"

#include <gtest/gtest.h>

using namespace mwk::gui;
using gui_test::Probe;
using gui_test::ProbeLog;
using gui_test::ProbeRef;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::misc::CPoint2f;

using gui_test::Group;

namespace {

// A window that writes OnShow / OnClose into the log and may refuse closing.
class LogWindow : public CWindow {
public:
    // The fixed 200 by 100 size gives the mouse events of the tests an area to hit.
    LogWindow(std::string n, ProbeLog* l) : name(std::move(n)), log(l) { SetSize(200, 100); }
    void OnShow() override { log->events.push_back(name + ":Show"); }
    // Neither override calls CWindow, so showing or closing this window does nothing but write to
    // the log. The attempt is logged even when it is refused, which lets the tests count how often
    // a window was asked.
    bool OnClose() override {
        log->events.push_back(name + ":Close");
        return !refuse;
    }
    std::string name;
    // Borrowed: the log has to outlive the window.
    ProbeLog* log;
    bool refuse = false;
};
using LogWindowRef = mwk::misc::CRefHandle<LogWindow>;

// An owner and a child window, each holding one probe widget, all writing to one log. The log is
// declared first and so is destroyed last, after the windows and probes that point to it.
struct Windows {
    ProbeLog log;
    LogWindowRef owner{new LogWindow("owner", &log)};
    LogWindowRef child{new LogWindow("child", &log)};
    ProbeRef ownerWidget = Probe("ow", &log, 0, 0xFFFF);
    ProbeRef childWidget = Probe("cw", &log, 0, 0xFFFF);
    Windows() {
        ownerWidget->SetSize(200, 100);
        childWidget->SetSize(50, 50);
        // With all these bits set, a probe answers the events of these tests. An event that
        // wrongly reached the owner's widget would therefore show up in the log.
        ownerWidget->answers = 0xFFFF;
        childWidget->answers = 0xFFFF;
        owner->AddChild(CWidgetRef(ownerWidget.Get()));
        child->AddChild(CWidgetRef(childWidget.Get()));
        // The offset makes owner and child coordinates differ, so a missing conversion is noticed.
        child->SetPosXY(20, 10);
    }
};

}  // namespace

TEST(Window, ModalChildTakesEveryEventAndDisabledChildSwallowsThem) {
    Windows w;
    // Baseline without a child window: the owner's own widget receives the point unchanged.
    EXPECT_TRUE(w.owner->OnMouseDown({30, 20}, 0, 0, 0));
    EXPECT_EQ(w.log.only("ow:"), std::vector<std::string>{"ow:MouseDown(30,20,0,0,0)"});

    w.owner->ShowChildWindow(CBaseWindowRef(w.child.Get()));
    w.log.clear();
    // The point is mapped into the child; whatever happens the owner's widgets see nothing.
    EXPECT_TRUE(w.owner->OnMouseDown({30, 20}, 0, 0, 0));
    EXPECT_TRUE(w.owner->OnMouseUp({150, 90}, 0, 0, 1));
    EXPECT_TRUE(w.owner->OnKeyDown(65, 0, 0, 1));
    EXPECT_TRUE(w.log.only("ow:").empty());
    // The child's position (20,10) is subtracted: (30,20) becomes (10,10) and (150,90) becomes
    // (130,80). The second point lies outside the 50 by 50 probe and still arrives, on pass 1.
    EXPECT_EQ(w.log.only("cw:"), (std::vector<std::string>{"cw:MouseDown(10,10,0,0,0)", "cw:MouseUp(130,80,0,0,1)",
                                                           "cw:KeyDown(65,0,0,1)"}));

    // A disabled child stays modal. The calls still return true, so the events count as handled
    // although no widget on either side sees them.
    w.child->SetFlags(WF_DISABLED);
    w.log.clear();
    EXPECT_TRUE(w.owner->OnMouseDown({30, 20}, 0, 0, 0));
    EXPECT_TRUE(w.owner->OnKeyDown(65, 0, 0, 1));
    EXPECT_TRUE(w.owner->OnChar('a', 0, 0, 1));
    EXPECT_TRUE(w.log.events.empty());
}

TEST(Window, KeysGoToTheFocusedWidgetFirstThenToTheBroadcast) {
    ProbeLog log;
    CWindowRef window(new CWindow());
    ProbeRef a = Probe("a", &log, 0, IM_KEY_DOWN), b = Probe("b", &log, 0, IM_KEY_DOWN);
    window->AddChild(CWidgetRef(a.Get()));
    window->AddChild(CWidgetRef(b.Get()));
    // The window has one focus place, so the request from a below takes the focus away from b.
    b->RequestFocus(b.Get());
    EXPECT_EQ(window->GetFocusedWidget(), b.Get());
    EXPECT_TRUE(b->IsFocused());
    a->RequestFocus(a.Get());
    EXPECT_FALSE(b->IsFocused());
    EXPECT_TRUE(a->IsFocused());
    log.clear();
    a->answers = IM_KEY_DOWN;
    EXPECT_TRUE(window->OnKeyDown(13, 2, 7, 1));
    // Focused first (with the caller's pass), then every child in the broadcast.
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], "a:KeyDown(13,2,7,1)");
    // The answer from a does not stop the broadcast: b still gets the key, exactly once.
    EXPECT_EQ(log.only("b:").size(), 1u);
}

TEST(Window, FocusDoesNotOutliveItsPlaceInTheTree) {
    ProbeLog log;
    CWindowRef window(new CWindow());
    {
        // The inner scope drops the test's own handle, so what keeps the probe alive afterwards is
        // the window's counted focus reference.
        ProbeRef a = Probe("a", &log, 0, IM_KEY_DOWN);
        window->AddChild(CWidgetRef(a.Get()));
        a->RequestFocus(a.Get());
        window->RemoveChild(CWidgetRef(a.Get()));
        window->UpdateTree();  // the child leaves the tree
    }
    ASSERT_NE(window->GetFocusedWidget(), nullptr);  // held counted, so still valid
    log.clear();
    // The stale focus is noticed when a key arrives. The widget is no longer in the tree, so it
    // gets no event, the call returns false and the focus is cleared.
    EXPECT_FALSE(window->OnKeyDown(13, 0, 0, 1));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(window->GetFocusedWidget(), nullptr);
}

TEST(Window, ShowingAndClosingChildWindows) {
    ProbeLog log;
    LogWindowRef owner(new LogWindow("owner", &log));
    LogWindowRef a(new LogWindow("a", &log)), b(new LogWindow("b", &log));
    // Closing without a child returns false, and showing null leaves the owner without a child.
    EXPECT_FALSE(owner->CloseChildWindow());
    owner->ShowChildWindow(nullptr);
    EXPECT_EQ(owner->GetChild(), nullptr);

    owner->ShowChildWindow(CBaseWindowRef(a.Get()));
    EXPECT_EQ(a->GetOwner(), owner.Get());
    // One reference is the local handle and the other is the owner's. The count falls back to 1
    // once the child is replaced.
    EXPECT_EQ(a->GetRefCount(), 2u);
    a->refuse = true;
    // The old child is asked, its answer ignored, and it is dropped with its owner cleared.
    owner->ShowChildWindow(CBaseWindowRef(b.Get()));
    EXPECT_EQ(log.events, (std::vector<std::string>{"a:Show", "a:Close", "b:Show"}));
    EXPECT_EQ(owner->GetChild(), b.Get());
    EXPECT_EQ(a->GetOwner(), nullptr);
    EXPECT_EQ(a->GetRefCount(), 1u);

    // Unlike replacement, an explicit close respects the refusal and keeps the child.
    b->refuse = true;
    log.clear();
    EXPECT_FALSE(owner->CloseChildWindow());
    EXPECT_EQ(owner->GetChild(), b.Get());
    // WF_REMOVE makes each UpdateTree ask again for as long as the child refuses. One close call
    // and two updates give the three entries below; the first update after refuse is cleared
    // removes the child.
    b->SetFlags(WF_REMOVE);
    owner->UpdateTree();
    owner->UpdateTree();
    EXPECT_EQ(log.events, (std::vector<std::string>{"b:Close", "b:Close", "b:Close"}));
    EXPECT_EQ(owner->GetChild(), b.Get());
    b->refuse = false;
    owner->UpdateTree();
    EXPECT_EQ(owner->GetChild(), nullptr);
    EXPECT_EQ(b->GetOwner(), nullptr);
    EXPECT_EQ(owner->GetChildWindow(), nullptr);
}

TEST(Window, OwnerDroppedBeforeItsChildLeavesNoDanglingOwner) {
    ProbeLog log;
    LogWindowRef child(new LogWindow("c", &log));
    child->SetPosXY(5, 6);
    {
        // The owner is destroyed at the end of this scope while the outer handle keeps the child
        // alive.
        LogWindowRef owner(new LogWindow("o", &log));
        owner->SetPosXY(100, 100);
        owner->ShowChildWindow(CBaseWindowRef(child.Get()));
        CPoint2f p;
        child->GetAbsolutePos(p, true);
        // Both positions add up: 100 + 5 and 100 + 6.
        EXPECT_EQ(p, CPoint2f(105, 106));
    }
    CPoint2f p;
    // With the owner gone, the child's own position is all that remains. Without the second
    // argument that position is left out as well, which gives (0,0).
    child->GetAbsolutePos(p, true);
    EXPECT_EQ(p, CPoint2f(5, 6));
    child->GetAbsolutePos(p);
    EXPECT_EQ(p, CPoint2f(0, 0));
}

TEST(Window, DisabledWindowFreezesItsChildAndHiddenWindowStillDrawsIt) {
    Windows w;
    w.owner->ShowChildWindow(CBaseWindowRef(w.child.Get()));
    w.log.clear();
    w.owner->UpdateTree();
    EXPECT_EQ(w.log.only("cw:Update").size(), 1u);
    // Disabling the owner stops the update at its child window, while the owner's own widgets
    // carry on.
    w.owner->SetFlags(WF_DISABLED);
    w.log.clear();
    w.owner->UpdateTree();
    EXPECT_TRUE(w.log.only("cw:Update").empty());
    EXPECT_EQ(w.log.only("ow:Update").size(), 1u);  // its own widgets still update
}

// Adds nothing to the base fixture; it gives the window drawing tests a suite of their own.
class WindowRender : public gui_test::GuiRenderTest {};

TEST_F(WindowRender, HiddenWindowDrawsOnlyItsChildAndTheChildComesLast) {
    Windows w;
    w.owner->ShowChildWindow(CBaseWindowRef(w.child.Get()));
    beginFrame();
    w.owner->RenderWidget(*renderer);
    endFrame();
    EXPECT_EQ(w.log.drawOrder(), (std::vector<std::string>{"ow", "cw"}));
    ASSERT_EQ(w.log.draws.size(), 2u);
    EXPECT_EQ(w.log.draws[1].x, 20.0f);  // relative to the owner

    // Hiding the owner removes its own widgets from the picture. The child window has its own
    // flags and is still drawn.
    w.owner->SetFlags(WF_HIDDEN);
    w.log.clear();
    beginFrame();
    w.owner->RenderWidget(*renderer);
    endFrame();
    EXPECT_EQ(w.log.drawOrder(), std::vector<std::string>{"cw"});
}

// The expected values follow from a logical screen of 1024 by 768. The window is grabbed at
// (10,10), so a move to (110,120) puts it at (100,110). A move far down and right stops at 1024 -
// 300 = 724 and 768 - 200 = 568. A 1200 wide window is wider than the screen, so its x may run
// from 1024 - 1200 = -176 to 0.
TEST(Window, DraggingStaysOnTheLogicalScreen) {
    gui_test::TestEnvironment env;
    struct Case {
        float w, h;
        CPoint2i to;
        CPoint2f expected;
    } cases[] = {
        {300, 200, {-500, -500}, {0, 0}},       {300, 200, {2000, 2000}, {724, 568}},
        {300, 200, {110, 120}, {100, 110}},     {1200, 200, {-1000, 0}, {-176, 0}},
        {1200, 200, {600, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        // A new window for each row starts undragged at the origin, so the rows do not affect each
        // other.
        CWindowRef window(new CWindow());
        window->SetSize(c.w, c.h);
        ASSERT_TRUE(window->OnMouseDown({10, 10}, 0, 0, 0));
        EXPECT_TRUE(window->IsDragging());
        EXPECT_TRUE(window->OnMouseMove(c.to, 0, 1));
        EXPECT_EQ(window->GetPos(), c.expected) << c.w << " to " << c.to.x << "," << c.to.y;
        window->OnMouseUp(c.to, 0, 0, 0);
        EXPECT_FALSE(window->IsDragging());
    }
    CWindowRef window(new CWindow());
    window->SetSize(300, 200);
    EXPECT_FALSE(window->OnMouseDown({10, 10}, 0, 0, 1));  // broadcast pass starts nothing
    EXPECT_FALSE(window->OnMouseDown({400, 10}, 0, 0, 0));  // outside
}

// Without the key a window can be moved. When the key is there, "true" is the value that allows
// it, and "1" does not count as true.
TEST(Window, MoveableKey) {
    struct Case {
        const char* attr;
        bool moveable;
    } cases[] = {{"", true}, {"moveable=\"true\"", true}, {"moveable=\"false\"", false}, {"moveable=\"1\"", false}};
    for (const Case& c : cases) {
        CWindowRef window(new CWindow());
        window->Load(Group(std::string("<w width=\"100\" height=\"100\" ") + c.attr + "/>"), CSettingsGroupPtr());
        EXPECT_EQ(window->IsMoveable(), c.moveable) << c.attr;
        // The window has no widget that would take the press, so the result depends on whether a
        // drag can start. The point lies inside the 100 by 100 area.
        EXPECT_EQ(window->OnMouseDown({5, 5}, 0, 0, 0), c.moveable) << c.attr;
    }
}

namespace {

// Supplies the pictures, sounds and font that the templates below refer to by id.
class WindowLoad : public ::testing::Test {
protected:
    void SetUp() override {
        services.add("bg90", bg90.texture.get());
        services.add("tipbg", tip.texture.get());
        sounds.add("door_open");
        sounds.add("door_shut");
        // Returns the same font for every id. The lambda captures the fixture and the lookup is
        // static, so TearDown has to clear it before the fixture is destroyed.
        CLabelWidget::SetFontLookup([this](const CFixedString88&) { return font.get(); });
    }
    void TearDown() override { CLabelWidget::SetFontLookup(nullptr); }

    gui_test::TestPicture bg90{90, 60, 0xFF336699u};
    gui_test::TestPicture tip{12, 12, 0xFF000000u};
    // Declared after the pictures and so destroyed before them, since it is handed raw pointers to
    // their textures.
    gui_test::PictureServices services;
    gui_test::SoundRecorder sounds;
    gfx_test::FixedMetricFont font;
    gui_test::TestEnvironment env;
};

}  // namespace

TEST_F(WindowLoad, TemplateKeysBackgroundInsetsSoundsAndPackages) {
    CSettingsGroupPtr templates = Group(
        "<GUITemplates><window_template id=\"dlg\" background=\"bg90\" packages=\"pk_a\" open_sound=\"door_open\" "
        "close_sound=\"door_shut\" show_effect=\"fade\" tile_step_x=\"10\">"
        "<insets left=\"1\" top=\"2\" right=\"3\" bottom=\"4.5\"/></window_template></GUITemplates>");
    CWindowRef window(new CWindow());
    // The template supplies most keys and the window element adds its own. The package lists are
    // joined without duplicates: pk_a is named on both sides and appears once.
    window->Load(Group("<w window_template=\"dlg\" packages=\"pk_b pk_a\" x=\"7\"/>"), templates);

    std::vector<std::string> names;
    for (const auto& n : window->GetNames()) names.push_back(n.Str());
    EXPECT_EQ(names, (std::vector<std::string>{"pk_a", "pk_b"}));
    const CInsets& in = window->GetInsets();
    EXPECT_EQ(in.left, 1.0f);
    EXPECT_EQ(in.top, 2.0f);
    EXPECT_EQ(in.right, 3.0f);
    EXPECT_EQ(in.bottom, 4.5f);
    EXPECT_EQ(window->GetPos().X, 7.0f);

    CImageWidget* bg = window->GetBackground();
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(window->FindChild("__mwk_window_background", false).Get(), bg);
    EXPECT_EQ(bg->GetImage().GetFlags(), 3u);
    EXPECT_EQ(bg->GetAnchors(), 15u);
    // 90 wide: the middle 90 - 60 = 30 is a whole number of steps, so 90 stays.
    EXPECT_EQ(window->GetActualSize(), (CWidgetSize{90, 60}));
    EXPECT_EQ(bg->GetActualSize(), (CWidgetSize{90, 60}));
    CWidgetSize content;
    window->GetContentSize(content);
    EXPECT_EQ(content, (CWidgetSize{90, 60}));
    // The middle part would be 75 - 60 = 15, which is no whole number of 10 pixel steps. It
    // becomes 20, so the width ends up as 60 + 20 = 80.
    window->SetSize(75, 60);
    EXPECT_EQ(window->GetActualSize(), (CWidgetSize{80, 60}));
    EXPECT_EQ(bg->GetActualSize(), (CWidgetSize{80, 60}));  // follows by its anchors
    EXPECT_EQ(window->GetToolTipLabel(), nullptr);

    // Loading plays nothing; the two sounds belong to OnShow and OnClose.
    EXPECT_EQ(sounds.totalPlays(), 0);
    window->OnShow();
    EXPECT_EQ(sounds.plays("door_open"), 1);
    EXPECT_TRUE(window->OnClose());
    EXPECT_EQ(sounds.plays("door_shut"), 1);
    EXPECT_TRUE(window->GetEffects().empty());  // no effect is registered

    std::list<CFixedString88> ids;
    // Both sounds must be reported as dependencies so that they can be loaded with the window. The
    // search accepts them at any place in the list.
    window->GetAssetDependencies(ids, CFixedString88());
    std::vector<std::string> idText;
    for (const auto& id : ids) idText.push_back(id.Str());
    EXPECT_NE(std::find(idText.begin(), idText.end(), "door_open"), idText.end());
    EXPECT_NE(std::find(idText.begin(), idText.end(), "door_shut"), idText.end());
}

// An unknown template is not an error. The window still gets its background widget, but has no
// size, packages, tool tip or sound.
TEST_F(WindowLoad, MissingTemplateGivesAnEmptyWindow) {
    CWindowRef window(new CWindow());
    window->Load(Group("<w window_template=\"nope\"/>"), Group("<GUITemplates/>"));
    ASSERT_NE(window->GetBackground(), nullptr);
    EXPECT_EQ(window->GetActualSize(), (CWidgetSize{0, 0}));
    EXPECT_TRUE(window->GetNames().empty());
    EXPECT_EQ(window->GetToolTipLabel(), nullptr);
    window->OnShow();
    EXPECT_EQ(sounds.totalPlays(), 0);
}

TEST_F(WindowLoad, ToolTipIsCentredUnderThePointAndKeptInsideTheWindow) {
    // The label template is what gives a window a tool tip label. "plain" has nothing more, while
    // "framed" adds a picture behind the label and insets that enlarge it.
    CSettingsGroupPtr templates = Group(
        "<GUITemplates><label_template id=\"lt\" font=\"fixed\"/>"
        "<window_template id=\"plain\" label_template=\"lt\"/>"
        "<window_template id=\"framed\" label_template=\"lt\" tool_tip_background=\"tipbg\" label_justification=\"center top\">"
        "<tool_tip_background_insets left=\"-4\" top=\"-2\" right=\"-4\" bottom=\"-2\"/></window_template>"
        "</GUITemplates>");
    CWindowRef window(new CWindow());
    window->Load(Group("<w window_template=\"plain\" width=\"300\" height=\"200\"/>"), templates);
    window->SetSize(300, 200);
    CLabelWidget* label = window->GetToolTipLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(window->GetToolTipBackground(), nullptr);
    EXPECT_EQ(label->GetFlags(), WF_HIDDEN);

    // The x is the point minus half the width, 150 - 20 = 130. At 290 the label would end at 310,
    // so it moves back to 300 - 40 = 260. At 5 it would start at -15 and is held at 0. In the last
    // row 195 + 20 passes the height of 200, so y becomes 180.
    struct Case {
        CPoint2i at;
        CPoint2f pos;
    } cases[] = {
        {{150, 40}, {130, 40}},  // "abcd": 40 x 20, centred under the point
        {{290, 40}, {260, 40}},  // ends at the right edge
        {{5, 40}, {0, 40}},      // starts at 0
        {{150, 195}, {130, 180}},
    };
    for (const Case& c : cases) {
        window->ShowToolTip(c.at, L"abcd");
        EXPECT_EQ(label->GetFlags(), 0u);
        EXPECT_EQ(label->GetActualSize(), (CWidgetSize{40, 20}));
        EXPECT_EQ(label->GetPos(), c.pos) << c.at.x << "," << c.at.y;
    }
    // Hiding replaces the flags instead of adding to them: the two set here are gone afterwards.
    label->AddFlags(WF_DISABLED | WF_CLIP);
    window->HideToolTip();
    EXPECT_EQ(label->GetFlags(), WF_HIDDEN);

    // With a background, the box is the label grown by the negative insets.
    CWindowRef framed(new CWindow());
    framed->Load(Group("<w window_template=\"framed\"/>"), templates);
    framed->SetSize(300, 200);
    ASSERT_NE(framed->GetToolTipBackground(), nullptr);
    EXPECT_EQ(framed->GetToolTipBackground()->GetImage().GetFlags(), 1u);
    framed->ShowToolTip({290, 40}, L"abcd");
    // box x = -4 + label x, w = 40 + 8; its end at 300 gives box x 252, label x 256.
    EXPECT_EQ(framed->GetToolTipLabel()->GetPos(), CPoint2f(256, 40));
    EXPECT_EQ(framed->GetToolTipLabel()->GetActualSize(), (CWidgetSize{40, 20}));
    framed->UpdateTree();
    // The box is the label at (256,40) moved by the left and top insets, 256 - 4 and 40 - 2. Its
    // size grows on both sides to 40 + 8 by 20 + 4.
    EXPECT_EQ(framed->GetToolTipBackground()->GetPos(), CPoint2f(252, 38));
    EXPECT_EQ(framed->GetToolTipBackground()->GetActualSize(), (CWidgetSize{48, 24}));

    // The copy of a window has its own tool tip.
    CWindowRef copy(static_cast<CWindow*>(framed->CloneWindow()));
    ASSERT_NE(copy->GetToolTipLabel(), nullptr);
    EXPECT_NE(copy->GetToolTipLabel(), framed->GetToolTipLabel());
    copy->SetSize(300, 200);
    copy->ShowToolTip({290, 40}, L"abcd");
    EXPECT_EQ(copy->GetToolTipLabel()->GetPos(), CPoint2f(256, 40));  // the insets came along
}

TEST_F(WindowRender, ToolTipIsDrawnAboveEverything) {
    gui_test::PictureServices services;
    gui_test::TestPicture green(8, 8, 0xFF00FF00u);
    services.add("green", green.texture.get());
    gfx_test::FixedMetricFont font;
    CLabelWidget::SetFontLookup([&font](const CFixedString88&) { return font.get(); });
    // The four numbers of the colour are read as alpha, red, green and blue, so the tool tip is
    // opaque red against the green cover.
    CSettingsGroupPtr templates = Group(
        "<GUITemplates><label_template id=\"lt\" font=\"fixed\"/>"
        "<window_template id=\"w\" label_template=\"lt\" tool_tip_bkcolor=\"#255 255 0 0\"/></GUITemplates>");
    CWindowRef window(new CWindow());
    window->Load(Group("<w window_template=\"w\"/>"), templates);
    window->SetSize(64, 48);
    // A widget covering the window, added after the tool tip was made.
    CWidgetRef cover(new CImageWidget(CFixedString88("green")));
    cover->SetSize(64, 48);
    window->AddChild(cover);
    window->ShowToolTip({32, 10}, L"ab");  // 20 x 20 at (22, 10)

    beginFrame();
    window->RenderWidget(*renderer);
    auto image = endFrame();
    // The tool tip covers x 22 to 41 and y 10 to 29, so (30,20) lies inside it and (5,40) shows
    // the cover.
    EXPECT_EQ(image.at(30, 20) & 0xFFFFFFu, 0xFF0000u);  // the tool tip's background colour
    EXPECT_EQ(image.at(5, 40) & 0xFFFFFFu, 0x00FF00u);

    // The same pixel turns green once the tool tip is hidden, which shows that the cover was below
    // it all along.
    window->HideToolTip();
    beginFrame();
    window->RenderWidget(*renderer);
    image = endFrame();
    EXPECT_EQ(image.at(30, 20) & 0xFFFFFFu, 0x00FF00u);
    // The lookup is static and its lambda refers to the local font, so it is cleared before the
    // font goes out of scope.
    CLabelWidget::SetFontLookup(nullptr);
}
