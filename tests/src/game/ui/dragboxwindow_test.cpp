// The paged drag box window: page numbers, setting up and showing pages, building them
// against the page count, the arrows, the markers and close, the snap once the content
// rests, and a swipe through a real GUI root drawn on the CPU device. Windows are built
// from GUI templates through the real templates factory.
#include "src/game/ui/dragboxwindow.h"

#include "engine/core/timesystem.h"
#include "engine/gui/dragboxwidget.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/resourcemanager.h"
#include "gui_test_kit.h"

#include <win32/time.h>

#include "manual_clock_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using mwk::gui::CFixedString88;
using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;
using mwk::misc::CPoint2f;

namespace {

// Three pages of 60 x 40 (red, green, blue) in a drag box of the same size, the arrows,
// the markers in a row below, the highlight and a close button. A widget puts each new
// child before those of its layer: the pages' child order is the reverse of the order
// they are listed in, while the row lays them out as listed.
const char* const kPagesGui = R"(<?xml version="1.0"?>
<GUI>
  <window id="pages" width="64" height="48">
    <drag_box_widget id="table" abs_pos="true" x="0" y="0" width="60" height="40">
      <inner_box><box_widget id="row" orient="horizontal"/></inner_box>
      <image_widget id="window_1" image="red" width="60" height="40"/>
      <image_widget id="window_2" image="green" width="60" height="40"/>
      <image_widget id="window_3" image="blue" width="60" height="40"/>
    </drag_box_widget>
    <button_widget id="slide_left" abs_pos="true" x="0" y="42" width="4" height="4"/>
    <button_widget id="slide_right" abs_pos="true" x="60" y="42" width="4" height="4"/>
    <box_widget id="markers" abs_pos="true" x="10" y="42" width="40" height="6">
      <box_widget id="page1" abs_pos="true" x="0" y="0" width="6" height="6"/>
      <box_widget id="page2" abs_pos="true" x="10" y="0" width="6" height="6"/>
      <box_widget id="page3" abs_pos="true" x="20" y="1" width="6" height="6"/>
    </box_widget>
    <box_widget id="active" abs_pos="true" x="33" y="33" width="6" height="6"/>
    <button_widget id="button_close" abs_pos="true" x="54" y="42" width="4" height="4"/>
  </window>
  <window id="mixed" width="64" height="48">
    <drag_box_widget id="table" abs_pos="true" x="0" y="0" width="60" height="40">
      <inner_box><box_widget id="row" orient="horizontal"/></inner_box>
      <box_widget id="window_3" width="60" height="40"/>
      <box_widget id="window_2" width="60" height="40"/>
      <box_widget id="window_5" width="60" height="40"/>
      <box_widget id="window_1" width="60" height="40"/>
    </drag_box_widget>
    <box_widget id="markers"><box_widget id="page1"/><box_widget id="page5"/></box_widget>
  </window>
  <window id="five" width="64" height="48">
    <drag_box_widget id="table" abs_pos="true" x="0" y="0" width="60" height="40">
      <inner_box><box_widget id="row" orient="horizontal"/></inner_box>
      <box_widget id="window_5" width="60" height="40"/>
      <box_widget id="window_4" width="60" height="40"/>
      <box_widget id="window_3" width="60" height="40"/>
      <box_widget id="window_2" width="60" height="40"/>
      <box_widget id="window_1" width="60" height="40"/>
    </drag_box_widget>
    <box_widget id="page4"/><box_widget id="page5"/>
  </window>
  <window id="five_listed" width="64" height="48">
    <drag_box_widget id="table" abs_pos="true" x="0" y="0" width="60" height="40">
      <inner_box><box_widget id="row" orient="horizontal"/></inner_box>
      <box_widget id="window_1" width="60" height="40"/>
      <box_widget id="window_2" width="60" height="40"/>
      <box_widget id="window_3" width="60" height="40"/>
      <box_widget id="window_4" width="60" height="40"/>
      <box_widget id="window_5" width="60" height="40"/>
    </drag_box_widget>
    <box_widget id="page4"/><box_widget id="page5"/>
  </window>
  <window id="no_table" width="64" height="48">
    <box_widget id="box"><box_widget id="table"/></box_widget>
    <button_widget id="slide_right"/>
  </window>
  <window id="no_container" width="64" height="48">
    <box_widget id="table"/>
  </window>
</GUI>)";

// Records what the base asks of a subclass.
class CPagesWindow : public game::CDragBoxWidget {
public:
    // The callback captures the raw this and is kept by the same window, so it is meant for a
    // window that stays where it was made, as make() does on the heap.
    CPagesWindow() {
        SetPageChangedCallback([this](game::CDragBoxWidget* window, mwk::gui::CWidget* page) {
            changes.emplace_back(window == this, page->GetName().Str());
        });
    }
    // The base calls this while building the pages. Number and name are stored side by side so
    // that a test can check both the order of the walk and that each number belongs to the widget
    // handed over.
    void FillPage(int number, mwk::gui::CWidget* page) override {
        filled.emplace_back(number, page->GetName().Str());
    }
    std::vector<std::pair<int, std::string>> filled;
    std::vector<std::pair<bool, std::string>> changes;  // (the window was this one, page)
};
using PagesRef = mwk::misc::CRefHandle<CPagesWindow>;

class DragBoxWindowTest : public gui_test::GuiRenderTest {
protected:
    // 64 x 48 is also the size of each window in kPagesGui and of the screen reported below, so
    // one unit of the layout is one pixel. The resource manager is created before the factory, and
    // the widget types are registered before a template is applied. If the ASSERT fails, the test
    // body is skipped but TearDown still runs.
    void SetUp() override {
        width = 64;
        height = 48;
        GuiRenderTest::SetUp();
        time = mwk::core::CTimeSystem::Instance();
        app = time->CreateGroup("app");
        time->Update();
        mwk::res::CResourceManager::CreateInstance();
        factory = mwk::res::CGuiFactory::CreateInstance();
        mwk::gui::RegisterWidgetTypes();
        ASSERT_EQ(gui_test::AddGuiAsset(*factory, "pages", kPagesGui), mwk::res::kResultOk);
        game::SetScreenSizeSource([] { return game::ScreenSizes{64, 48, 64, 48}; });
    }
    // The root lets go of its window first, while the factories and the timer group still exist;
    // the root is a member and would otherwise hold it until the fixture is destroyed. The factory
    // goes before the resource manager, the reverse of SetUp. The screen size source is global, so
    // it is reset for the tests that follow.
    void TearDown() override {
        root.Clear();
        root.Update();
        time->RemoveGroup(app);
        game::SetScreenSizeSource(nullptr);
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CResourceManager::DestroyInstance();
        GuiRenderTest::TearDown();
        ui_test::ClockStoppedAt(clock.nowUs());
    }
    // EXPECT is used because a fatal gtest assertion can't be used in a function that returns a
    // value. A failed template is therefore reported, and the test goes on with the window as it
    // is.
    PagesRef make(const char* name) {
        PagesRef w(new CPagesWindow());
        EXPECT_TRUE(factory->ApplyTemplate(CFixedString88(name), mwk::res::GuiWidgetHandle(w.Get()))) << name;
        return w;
    }
    // "pages" set up with three pages from the page index, the records cleared.
    PagesRef pages(int start = 0) {
        PagesRef w = make("pages");
        const int count = 3;
        w->SetupPages(count, start);
        // SetupPages has already filled the three pages and reported the start page. Without
        // clearing, a test would count those records as its own.
        w->filled.clear();
        w->changes.clear();
        return w;
    }
    // One frame of 16 ms: the clock, then the window tree.
    void frame(game::CWindow* w) {
        // The clock moves before the time system reads it, so the tree is updated with this
        // frame's time. UpdateTree is also where marked widgets leave the tree and where resting
        // content is noticed, so tests look at both only after calling this.
        clock.advanceMs(16);
        time->Update();
        w->UpdateTree();
    }
    // The position is relative to the parent: "page2" gives 10 although its row starts at 10 in
    // the window. The name must exist, because the result is dereferenced unchecked.
    static CPoint2f at(game::CWindow* w, const char* name) { return w->GetChildWidget(name)->GetPos(); }
    // The content moves left as the page index grows: with pages 60 wide, index 0 is lined up at
    // 0, index 1 at -60 and index 2 at -120.
    static float x(const PagesRef& w) { return w->GetPageContainer()->GetPos().X; }
    // Places the content directly, without a drag, so the window finds it moved at the next frame.
    static void moveTo(const PagesRef& w, float px) { w->GetPageContainer()->SetPosXY(px, 0); }
    // Not the opposite of hidden(): a widget with just one of the two flags is neither shown nor
    // hidden. Tests of the arrows ask both, to catch a flag that was set or cleared alone.
    static bool shown(game::CWindow* w, const char* name) {
        return (w->GetChildWidget(name)->GetFlags() & (WF_HIDDEN | WF_DISABLED)) == 0;
    }
    static bool hidden(game::CWindow* w, const char* name) {
        return (w->GetChildWidget(name)->GetFlags() & (WF_HIDDEN | WF_DISABLED)) == (WF_HIDDEN | WF_DISABLED);
    }
    // Sends the event straight to the window, without a mouse or a frame. The result is 1 when the
    // window took the press and 0 when it did not.
    int pressed(const PagesRef& w, const char* sender) {
        return w->OnEvent("pressed", w->GetChildWidget(sender));
    }

    compat::ManualClock clock{ui_test::NextClockStartUs()};
    mwk::res::CGuiFactory* factory = nullptr;
    mwk::core::CTimeSystem* time = nullptr;
    mwk::core::CTimeSystem::CTimerGroup* app = nullptr;
    mwk::gui::CGuiRoot root;
};

}  // namespace

// Parsing starts after the last underscore, or at the start of a name without one, so "42" gives
// 42 while "page7" gives 0. It takes one optional sign and the leading digits: "window_7x" is 7,
// "window_+-4" is 0. A number too large for an int gives 0, the same as no number, and so does a
// null widget.
TEST(DragBoxWindowPageNumber, ReadsTheNumberAfterTheLastUnderscore) {
    struct Case {
        const char* name;
        int want;
    } cases[] = {{"window_3", 3}, {"window", 0}, {"window_x", 0}, {"window_", 0}, {"a_b_12", 12},
                 {"window_7x", 7}, {"window_-2", -2}, {"window_+4", 4}, {"window_+-4", 0}, {"42", 42}, {"page7", 0},
                 {"window_99999999999", 0}};
    for (const Case& c : cases) {
        mwk::gui::CWidget w(c.name);
        EXPECT_EQ(game::CDragBoxWidget::GetPageNumber(&w), c.want) << c.name;
    }
    EXPECT_EQ(game::CDragBoxWidget::GetPageNumber(nullptr), 0);
}

TEST_F(DragBoxWindowTest, SetupTakesThePageSizeBuildsAndShowsTheStartPage) {
    PagesRef w = make("pages");
    const int count = 3, start = 1;
    w->SetupPages(count, start);
    ASSERT_NE(w->GetTable(), nullptr);
    EXPECT_EQ(w->GetTable()->GetName().Str(), "table");
    ASSERT_NE(w->GetPageContainer(), nullptr);
    EXPECT_EQ(w->GetPageContainer()->GetName().Str(), "row");
    // The size is that of the page under the centre of the box at setup. The content starts at 0,
    // the centre is at (30, 20), and the page found there is 60 x 40.
    EXPECT_EQ(w->GetPageSize().X, 60.0f);
    EXPECT_EQ(w->GetPageSize().Y, 40.0f);
    // Pages are filled in child order, not by number. The layout lists them 1, 2, 3, and each new
    // child goes in front, so the walk meets 3 first.
    EXPECT_EQ(w->filled, (std::vector<std::pair<int, std::string>>{{3, "window_3"}, {2, "window_2"}, {1, "window_1"}}));
    // Page 2 scrolled into the box, and the positions taken after that.
    EXPECT_EQ(w->GetCurrentPage(), 1);
    EXPECT_EQ(x(w), -60.0f);
    // Both stored positions match where the content now stands. Had they been taken before the
    // scroll, the next frames would see -60 as a move and a new rest, and would report the page a
    // second time.
    EXPECT_EQ(w->GetLastPosition().X, -60.0f);
    EXPECT_EQ(w->GetRestPosition().X, -60.0f);
    EXPECT_EQ(w->changes, (std::vector<std::pair<bool, std::string>>{{true, "window_2"}}));
    // The highlight starts at (33, 33) in the layout and takes over the position of "page2", (10,
    // 0).
    EXPECT_EQ(at(w.Get(), "active").X, 10.0f);
    EXPECT_EQ(at(w.Get(), "active").Y, 0.0f);
    // Resting where it was set up: no further page change.
    for (int i = 0; i < 3; ++i) frame(w.Get());
    EXPECT_EQ(w->changes.size(), 1u);
}

TEST_F(DragBoxWindowTest, ShowPageScrollsOnlyWhenAskedAndMovesTheHighlight) {
    PagesRef w = pages();
    ASSERT_EQ(x(w), 0.0f);
    w->ShowPage(2, false);
    EXPECT_EQ(w->GetCurrentPage(), 2);
    EXPECT_EQ(x(w), 0.0f) << "no scrolling";
    EXPECT_EQ(at(w.Get(), "active").X, 20.0f);
    EXPECT_EQ(at(w.Get(), "active").Y, 1.0f);
    // The page is already current, yet it is shown and reported again. A listener must therefore
    // expect the same page twice in a row.
    w->ShowPage(2, true);
    EXPECT_EQ(x(w), -120.0f);
    EXPECT_EQ(w->changes, (std::vector<std::pair<bool, std::string>>{{true, "window_3"}, {true, "window_3"}}));
    // No page and no marker: the index is taken, nothing scrolls or is reported, the
    // highlight goes to the origin.
    w->ShowPage(5, true);
    EXPECT_EQ(w->GetCurrentPage(), 5);
    EXPECT_EQ(x(w), -120.0f);
    EXPECT_EQ(w->changes.size(), 2u);
    EXPECT_EQ(at(w.Get(), "active").X, 0.0f);
    EXPECT_EQ(at(w.Get(), "active").Y, 0.0f);
    // Page names and markers count from 1, so their number is the index plus one, which does not
    // fit an int here. The index is still taken and no page is reported.
    w->ShowPage(std::numeric_limits<int>::max(), true);
    EXPECT_EQ(w->GetCurrentPage(), std::numeric_limits<int>::max());
    EXPECT_EQ(w->changes.size(), 2u);
}

// The walk goes through the children in order, fills pages up to the count, marks those above it
// for removal and ends once the count is filled. In "mixed" (1, 5, 2, 3) page 5 is met before the
// third page is filled and is dropped. In "five" the walk ends after 3, so 4 and 5 stay. In
// "five_listed" 5 and 4 come first and both go.
TEST_F(DragBoxWindowTest, BuildPagesFillsUpToTheCountAndDropsPagesAboveIt) {
    struct Case {
        const char* layout;
        std::vector<int> order;    // the pages in child order
        std::vector<int> filled;   // page numbers, in the order filled
        std::vector<int> removed;  // pages marked for removal with their markers
        std::vector<int> kept;     // pages above the count the walk never met
    } cases[] = {
        {"mixed", {1, 5, 2, 3}, {1, 2, 3}, {5}, {}},
        {"five", {1, 2, 3, 4, 5}, {1, 2, 3}, {}, {4, 5}},
        {"five_listed", {5, 4, 3, 2, 1}, {3, 2, 1}, {5, 4}, {}},
    };
    auto page = [](const PagesRef& w, int n) {
        // The string_view points into a temporary string, which lives until the end of the whole
        // expression and so outlasts the search.
        return w->GetPageContainer()->FindChild(std::string_view("window_" + std::to_string(n)), false);
    };
    for (const Case& c : cases) {
        PagesRef w = make(c.layout);
        ASSERT_NE(w->FindChild(std::string_view("table"), false), nullptr) << c.layout;
        std::vector<int> order;
        // The order is read before SetupPages, so it is the one the template gave. The first child
        // of the table is its inner box, which holds the pages.
        for (const auto& child : w->FindChild(std::string_view("table"), false)->GetChildren().front()->GetChildren()) {
            order.push_back(game::CDragBoxWidget::GetPageNumber(child.Get()));
        }
        ASSERT_EQ(order, c.order) << c.layout;
        const int count = 3, start = 0;
        w->SetupPages(count, start);
        std::vector<int> filled;
        for (const auto& [number, name] : w->filled) {
            EXPECT_EQ(name, "window_" + std::to_string(number)) << c.layout;
            filled.push_back(number);
        }
        EXPECT_EQ(filled, c.filled) << c.layout;
        // Removal is only a flag at this point, so the page and its marker can still be found and
        // dereferenced. After the frame the same lookups give null.
        for (int n : c.removed) {
            EXPECT_TRUE(page(w, n)->GetFlags() & WF_REMOVE) << c.layout << " " << n;
            EXPECT_TRUE(w->GetChildWidget("page" + std::to_string(n))->GetFlags() & WF_REMOVE) << c.layout << " " << n;
        }
        for (int n : c.kept) {
            EXPECT_FALSE(page(w, n)->GetFlags() & WF_REMOVE) << c.layout << " " << n;
            EXPECT_FALSE(w->GetChildWidget("page" + std::to_string(n))->GetFlags() & WF_REMOVE) << c.layout << " " << n;
        }
        for (int n : {1, 2, 3}) EXPECT_FALSE(page(w, n)->GetFlags() & WF_REMOVE) << c.layout << " " << n;
        // Gone at the next frame.
        frame(w.Get());
        for (int n : c.removed) {
            EXPECT_EQ(page(w, n), nullptr) << c.layout << " " << n;
            EXPECT_EQ(w->GetChildWidget("page" + std::to_string(n)), nullptr) << c.layout << " " << n;
        }
        // The children left are 4 - 1 = 3 for "mixed", 5 - 0 = 5 for "five" and 5 - 2 = 3 for
        // "five_listed".
        EXPECT_EQ(w->GetPageContainer()->GetChildren().size(), c.order.size() - c.removed.size()) << c.layout;
    }
}

// The left arrow needs an index above 0, the right one an index whose successor is below the
// count. With three pages and index 1 both hold; with a single page neither does.
TEST_F(DragBoxWindowTest, ArrowsShowOnlyWhereThereIsAPageToGoTo) {
    struct Case {
        int count, page;
        bool left, right;
    } cases[] = {{1, 0, false, false}, {3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}};
    for (const Case& c : cases) {
        PagesRef w = make("pages");
        w->SetupPages(c.count, c.page);
        frame(w.Get());
        EXPECT_EQ(shown(w.Get(), "slide_left"), c.left) << c.count << " " << c.page;
        EXPECT_EQ(hidden(w.Get(), "slide_left"), !c.left) << c.count << " " << c.page;
        EXPECT_EQ(shown(w.Get(), "slide_right"), c.right) << c.count << " " << c.page;
        EXPECT_EQ(hidden(w.Get(), "slide_right"), !c.right) << c.count << " " << c.page;
    }
}

TEST_F(DragBoxWindowTest, ArrowsStepWithinTheCountAndScrollAgainAtTheEnds) {
    PagesRef w = pages();
    // On the first page, off line: "slide_left" keeps the index and scrolls page 1 back.
    moveTo(w, -13);
    EXPECT_EQ(pressed(w, "slide_left"), 1);
    EXPECT_EQ(w->GetCurrentPage(), 0);
    EXPECT_EQ(x(w), 0.0f);
    EXPECT_EQ(w->changes, (std::vector<std::pair<bool, std::string>>{{true, "window_1"}}));
    struct Step {
        const char* arrow;
        int page;
        float x;
    } steps[] = {{"slide_right", 1, -60}, {"slide_right", 2, -120}, {"slide_right", 2, -120}, {"slide_left", 1, -60}};
    for (const Step& s : steps) {
        EXPECT_EQ(pressed(w, s.arrow), 1);
        EXPECT_EQ(w->GetCurrentPage(), s.page) << s.arrow;
        EXPECT_EQ(x(w), s.x) << s.arrow;
    }
}

TEST_F(DragBoxWindowTest, MarkersShowTheirPageAndCloseLeavesTheResult) {
    PagesRef w = pages();
    EXPECT_EQ(pressed(w, "page2"), 1);
    EXPECT_EQ(w->GetCurrentPage(), 1);
    EXPECT_EQ(x(w), -60.0f);
    EXPECT_EQ(at(w.Get(), "active").X, 10.0f);

    // Only "pressed", only names that are exactly a marker within the count.
    EXPECT_EQ(w->OnEvent("released", w->GetChildWidget("page3")), 0);
    // These widgets are not children of the window, so the name alone decides. "page4" and "page0"
    // lie outside the count of 3; "page02" and "page2x" would pass a loose number parse but are
    // not the exact name of a marker.
    for (const char* name : {"page4", "page0", "page02", "page2x", "page", "Page3", "page-1"}) {
        mwk::gui::CWidget other(name);
        EXPECT_EQ(w->OnEvent("pressed", &other), 0) << name;
    }
    EXPECT_EQ(w->OnEvent("pressed", nullptr), 0);
    EXPECT_EQ(w->GetCurrentPage(), 1);
    EXPECT_EQ(x(w), -60.0f);
    {
        // Page 3 and its marker are already marked for removal here, but no frame has run, so the
        // marker can still be found and pressed. The count is what refuses it.
        PagesRef two = make("pages");
        two->SetupPages(2, 0);
        EXPECT_EQ(pressed(two, "page3"), 0) << "a marker above the page count";
        EXPECT_EQ(two->GetCurrentPage(), 0);
    }

    // Closing marks the window for removal and leaves a result set earlier as it was. The handle
    // keeps the window alive, so it can still be read afterwards.
    w->SetResult(7);
    EXPECT_EQ(pressed(w, "button_close"), 1);
    EXPECT_TRUE(w->GetFlags() & WF_REMOVE);
    EXPECT_EQ(w->GetResult(), 7);
}

// The page is chosen by the point under the centre of the box, 30 minus the content position. At
// -40 that is 70 and at -70 it is 100, both within page 2, which spans 60 to 120; at -120 it is
// 150, page 3. A move counts from 2^-23 upwards, so 2^-24 is ignored and the content stays there.
TEST_F(DragBoxWindowTest, RestingContentShowsThePageUnderTheCentreAndSnapsOntoIt) {
    struct Case {
        const char* what;
        float restAt;  // where the content comes to rest
        int page;      // the page then current
        float x;       // where it ends
        // Two reports when the page is first shown and then scrolled into line, one when it is
        // already in line, none when the content is not seen as moved.
        std::size_t changes;
    } cases[] = {
        {"between 1 and 2, nearer 2", -40, 1, -60, 2},
        {"between 2 and 3, nearer 2", -70, 1, -60, 2},
        {"on page 3", -120, 2, -120, 1},
        {"one step off the rest position", 1.0f / 8388608.0f, 0, 0, 2},
        {"less than a step off", 1.0f / 16777216.0f, 0, 1.0f / 16777216.0f, 0},
    };
    for (const Case& c : cases) {
        PagesRef w = pages();
        moveTo(w, c.restAt);
        frame(w.Get());  // moved since the last frame: not yet at rest
        EXPECT_EQ(w->changes.size(), 0u) << c.what;
        frame(w.Get());
        EXPECT_EQ(w->GetCurrentPage(), c.page) << c.what;
        EXPECT_EQ(x(w), c.x) << c.what;
        EXPECT_EQ(w->changes.size(), c.changes) << c.what;
        // The rest position is where the content stopped, not where the snap put it: -40 in the
        // first case, although the content is at -60 by now.
        EXPECT_EQ(w->GetRestPosition().X, c.changes ? c.restAt : 0.0f) << c.what;
        // Rebuilt on each rest.
        EXPECT_EQ(w->filled.size(), c.changes ? 3u : 0u) << c.what;
        // Aligned content is at rest where it is.
        frame(w.Get());
        frame(w.Get());
        EXPECT_EQ(x(w), c.x) << c.what;
        EXPECT_EQ(w->GetCurrentPage(), c.page) << c.what;
    }
}

TEST_F(DragBoxWindowTest, NoSnapWhileDraggingNorWithoutAPageWidth) {
    PagesRef w = pages();
    // The third argument is the phase: 1 begins a drag, 2 continues it, 3 ends it and 0 cancels
    // it. The window's flag follows it even where the drag box is not touched.
    w->OnDrag({200, 200}, 0, 1, 1);  // outside the box: only the flag changes
    EXPECT_TRUE(w->IsDragging());
    moveTo(w, -40);
    // Two frames would be enough for a snap, so the third shows that the drag is what holds it
    // back.
    for (int i = 0; i < 3; ++i) frame(w.Get());
    EXPECT_EQ(w->GetCurrentPage(), 0);
    EXPECT_EQ(x(w), -40.0f);
    w->OnDrag({200, 200}, 0, 2, 1);
    EXPECT_TRUE(w->IsDragging());
    w->OnDrag({200, 200}, 0, 3, 1);
    EXPECT_FALSE(w->IsDragging());
    // One frame is enough here, because the content has not moved since the last one and counts as
    // resting as soon as the drag ends.
    frame(w.Get());
    EXPECT_EQ(w->GetCurrentPage(), 1);
    EXPECT_EQ(x(w), -60.0f);
    w->OnDrag({200, 200}, 0, 1, 1);
    w->OnDrag({200, 200}, 0, 0, 1);
    EXPECT_FALSE(w->IsDragging()) << "a cancelled drag";

    // A page numbered as low as an int goes, under the centre: nothing to show.
    PagesRef lowest = pages();
    // The index is the page number minus one, which would fall below the range of an int for this
    // name. At -40 this is the page under the centre, so the content is left where it is.
    lowest->GetPageContainer()->FindChild(std::string_view("window_2"), false)->SetName("window_-2147483648");
    moveTo(lowest, -40);
    frame(lowest.Get());
    frame(lowest.Get());
    EXPECT_EQ(lowest->GetCurrentPage(), 0);
    EXPECT_EQ(x(lowest), -40.0f);
    EXPECT_TRUE(lowest->changes.empty());

    // Set up while no page was under the centre: no page width, so the page under the
    // centre is shown but not lined up.
    PagesRef wide = make("pages");
    // With the content at 100 the centre at 30 lies left of the first page. Setup finds no page to
    // measure and the width stays 0, but showing the start page still brings the content to 0.
    wide->FindChild(std::string_view("table"), false)->GetChildren().front()->SetPosXY(100, 0);
    const int count = 3, start = 0;
    wide->SetupPages(count, start);
    EXPECT_EQ(wide->GetPageSize().X, 0.0f);
    EXPECT_EQ(x(wide), 0.0f);
    moveTo(wide, -40);
    frame(wide.Get());
    frame(wide.Get());
    EXPECT_EQ(wide->GetCurrentPage(), 1);
    EXPECT_EQ(x(wide), -40.0f);
}

TEST_F(DragBoxWindowTest, WithoutTableOrPageContainerTheWindowStaysStill) {
    // In "no_table" the widget called "table" sits one level too deep; in "no_container" it is a
    // plain box without an inner box. Setup then takes neither the count nor the start page, and
    // the later calls find nothing to work on.
    for (const char* name : {"no_table", "no_container"}) {
        PagesRef w = make(name);
        const int count = 3, start = 1;
        w->SetupPages(count, start);
        EXPECT_EQ(w->GetPageContainer(), nullptr) << name;
        EXPECT_EQ(w->GetPageCount(), 0) << name;
        EXPECT_EQ(w->GetCurrentPage(), 0) << name;
        EXPECT_TRUE(w->filled.empty()) << name;
        w->BuildPages();
        EXPECT_TRUE(w->filled.empty()) << name;
        frame(w.Get());
        EXPECT_EQ(pressed(w, "table"), 0) << name;
        w->ShowPage(1, true);
        EXPECT_TRUE(w->changes.empty()) << name;
    }
    EXPECT_EQ(make("no_table")->GetTable(), nullptr) << "only a direct child is the table";
    PagesRef w = make("no_table");
    frame(w.Get());
    // The arrows are updated even without a table. The page count is 0, so there is no page to the
    // right.
    EXPECT_TRUE(hidden(w.Get(), "slide_right"));
}

TEST_F(DragBoxWindowTest, ASwipeThroughTheGuiRootEndingBetweenPagesLinesUpTheNextPage) {
    gui_test::PictureServices pictures;
    gui_test::TestPicture red(4, 4, 0xFFFF0000u), green(4, 4, 0xFF00FF00u), blue(4, 4, 0xFF0000FFu);
    pictures.add("red", red.texture.get());
    pictures.add("green", green.texture.get());
    pictures.add("blue", blue.texture.get());
    PagesRef w = make("pages");
    // The pictures are registered before the prefetch, since the pages refer to them by name.
    for (const char* name : {"window_1", "window_2", "window_3"}) {
        ASSERT_TRUE(w->GetChildWidget(name)->PrefetchResources());
    }
    w->SetupPages(3, 0);
    root.SetRootWindow(mwk::core::CAppWindowRef(w.Get()));
    auto draw = [&] {
        beginFrame();
        w->RenderWidget(*renderer);
        return endFrame();
    };
    // Like frame(), but through the root, so the drag box and the window are updated the way a
    // running GUI does it.
    auto step = [&] {
        clock.advanceMs(16);
        time->Update();
        root.Update();
    };
    step();
    const auto first = draw();
    EXPECT_EQ(first.at(1, 20) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(first.at(58, 20) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_TRUE(hidden(w.Get(), "slide_left"));

    // Press at 55, pull 40 to the left and hold there: page 2 is two thirds in.
    root.OnDragGesture({55, 20}, 0, 1);
    EXPECT_TRUE(w->IsDragging());
    // Eight moves of 5 take the finger from 55 to 15, a pull of 40.
    for (int px = 50; px >= 15; px -= 5) {
        root.OnDragGesture({px, 20}, 0, 2);
        step();
    }
    // Two classes share this name: the one in mwk::gui is the scrolling box inside the window, the
    // one in game is the window itself.
    auto* box = dynamic_cast<mwk::gui::CDragBoxWidget*>(w->GetTable());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetDragState(), mwk::gui::CDragBoxWidget::DRAG_FOLLOWING);
    // The content trails the finger, so the loop waits for it to arrive and gives up after 400
    // steps rather than hang. The five steps after it are more than a snap would need.
    for (int i = 0; i < 400 && x(w) != -40.0f; ++i) step();
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(w->GetCurrentPage(), 0) << "held: no snap while the finger is down";
    const auto held = draw();
    // At -40 page 1 covers -40 to 20 and page 2 covers 20 to 80, so column 1 is red and column 58
    // green.
    EXPECT_EQ(held.at(1, 20) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(held.at(58, 20) & 0xFFFFFFu, 0x00FF00u);

    root.OnDragGesture({15, 20}, 0, 3);
    EXPECT_FALSE(w->IsDragging());
    // The box must have finished its own motion before the window can see the content at rest. The
    // ASSERT below tells a box that never settles from a snap that failed.
    for (int i = 0; i < 400 && box->GetDragState() != mwk::gui::CDragBoxWidget::DRAG_IDLE; ++i) step();
    ASSERT_EQ(box->GetDragState(), mwk::gui::CDragBoxWidget::DRAG_IDLE);
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(w->GetCurrentPage(), 1);
    EXPECT_EQ(x(w), -60.0f);
    const auto aligned = draw();
    // Columns 0 and 59 are the edges of the box: content one pixel out of line would show red or
    // blue at one of them.
    for (int px : {0, 1, 30, 58, 59}) EXPECT_EQ(aligned.at(px, 20) & 0xFFFFFFu, 0x00FF00u) << px;
    EXPECT_EQ(at(w.Get(), "active").X, at(w.Get(), "page2").X);
    EXPECT_EQ(at(w.Get(), "active").Y, at(w.Get(), "page2").Y);
    EXPECT_TRUE(shown(w.Get(), "slide_right"));
    EXPECT_TRUE(shown(w.Get(), "slide_left"));

    // A click on the right arrow goes on to page 3; the arrow then hides itself.
    root.MouseDown({61, 43}, 0, 0);
    root.MouseUp({61, 43}, 0, 0);
    EXPECT_EQ(w->GetCurrentPage(), 2);
    step();
    EXPECT_EQ(draw().at(30, 20) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_TRUE(hidden(w.Get(), "slide_right"));
    EXPECT_EQ(at(w.Get(), "active").X, at(w.Get(), "page3").X);
}
