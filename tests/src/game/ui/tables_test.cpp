// The recycling list and the grid: cells made at load, item counts and centring, recycling
// past either edge, the pinned cell and its clip, drags, flings and the wheel on a manual
// clock; grid placement, gaps and scrolling; and both drawn clipped on the CPU device.
#include "src/game/ui/clippedwidget.h"
#include "src/game/ui/tableextwidget.h"
#include "src/game/ui/tableinfinitewidget.h"

#include "engine/core/settings.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/window.h"
#include "gui_test_kit.h"

#include <win32/time.h>

#include "manual_clock_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::gui::CWidgetRef;

namespace {

constexpr std::uint32_t kHiddenDisabled = mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED;

// A cell 300 x 100 that remembers the item it shows.
class ItemCell : public mwk::gui::CWidget {
public:
    ItemCell() { SetSize(300, 100); }
    std::int32_t item = -1;
};

void RegisterCells() {
    static const bool done = [] {
        mwk::gui::CWidgetFactory* f = mwk::gui::CWidgetFactory::Instance();
        f->Register(mwk::gui::CFixedString88("test_item_cell"),
                    mwk::gui::CWidgetFactory::Creator([]() -> mwk::gui::CWidget* { return new ItemCell(); }));
        f->Register(mwk::gui::CFixedString88("test_flat_cell"),
                    mwk::gui::CWidgetFactory::Creator([]() -> mwk::gui::CWidget* { return new mwk::gui::CWidget(); }));
        return true;
    }();
    (void)done;
}

CSettingsGroupPtr Element(const std::string& xml) {
    static CSettingsGroupPtr keep;  // the element's document lives as long as the element is read
    keep = CSettingsGroup::Create();
    const std::string doc = "<?xml version=\"1.0\"?>\n" + xml;
    EXPECT_TRUE(keep->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size()))) << xml;
    return keep->GetFirstChild();
}

template <class T>
mwk::misc::CRefHandle<T> Loaded(const std::string& xml) {
    RegisterCells();
    mwk::misc::CRefHandle<T> widget(new T());
    widget->Load(Element(xml), CSettingsGroupPtr());
    return widget;
}

mwk::misc::CRefHandle<game::CTableInfiniteWidget> List(const std::string& extra = "") {
    auto table = Loaded<game::CTableInfiniteWidget>(
            "<table_infinite_widget width=\"300\" height=\"250\" cell_widget=\"test_item_cell\" " + extra + "/>");
    table->SetFillCallback([](mwk::gui::CWidget* cell, std::int32_t i) { static_cast<ItemCell*>(cell)->item = i; });
    return table;
}

std::vector<float> Ys(const game::CTableInfiniteWidget& t) {
    std::vector<float> ys;
    for (const CWidgetRef& c : t.GetCells()) ys.push_back(c->GetPos().Y);
    return ys;
}

std::vector<std::int32_t> Items(const game::CTableInfiniteWidget& t) {
    std::vector<std::int32_t> items;
    for (const CWidgetRef& c : t.GetCells()) items.push_back(static_cast<ItemCell*>(c.Get())->item);
    return items;
}


class TablesTest : public testing::Test {
protected:
    void SetUp() override { Step(100); }
    void TearDown() override { ui_test::ClockStoppedAt(clock.nowUs()); }
    void Step(std::uint32_t ms) {
        clock.advanceMs(ms);
        mwk::core::CTimeSystem::Instance()->Update();
    }
    compat::ManualClock clock{ui_test::NextClockStartUs()};
};

TEST_F(TablesTest, CellsCoverTheHeightPlusOne) {
    auto table = List();
    EXPECT_EQ(Ys(*table), (std::vector<float>{0, 100, 200, 300}));
    EXPECT_EQ(table->GetVisibleCells(), 2);  // floor(250 / 100)
    EXPECT_FLOAT_EQ(table->GetCellHeight(), 100);
    // The cells sit in the clipping child, which has the table's size.
    ASSERT_NE(table->GetClipContainer(), nullptr);
    EXPECT_EQ(table->GetClipContainer()->GetChildren().size(), 4u);
    EXPECT_FLOAT_EQ(table->GetClipContainer()->GetSize().height, 250);
}

TEST_F(TablesTest, UnknownOrFlatCellsLeaveTheTableEmptyInsteadOfLooping) {
    auto unknown = Loaded<game::CTableInfiniteWidget>(
            "<table_infinite_widget width=\"300\" height=\"250\" cell_widget=\"no_such_cell\"/>");
    EXPECT_TRUE(unknown->GetCells().empty());
    unknown->SetItemCount(5, 2, true);  // no pinned cell can be made either
    EXPECT_EQ(unknown->GetPinnedCell(), nullptr);
    auto flat = Loaded<game::CTableInfiniteWidget>(
            "<table_infinite_widget width=\"300\" height=\"250\" cell_widget=\"test_flat_cell\"/>");
    EXPECT_EQ(flat->GetCells().size(), 1u);
    flat->SetItemCount(5, -1, false);
    auto bad = Loaded<game::CTableInfiniteWidget>(
            "<table_infinite_widget width=\"300\" height=\"250\" cell_widget=\"test_item_cell\" overlap=\"wide\"/>");
    EXPECT_EQ(bad->GetCells().size(), 4u);  // the bad number is logged and ignored
}

TEST_F(TablesTest, TwoItemsDoNotScrollAndHideTheSpareCells) {
    auto table = List();
    table->SetItemCount(2, -1, false);
    EXPECT_FALSE(table->IsScrollable());
    EXPECT_EQ(Items(*table), (std::vector<std::int32_t>{0, 1, -1, -1}));
    std::vector<std::uint32_t> flags;
    for (const CWidgetRef& c : table->GetCells()) flags.push_back(c->GetFlags());
    EXPECT_EQ(flags[0] & kHiddenDisabled, 0u);
    EXPECT_EQ(flags[2], kHiddenDisabled);
    EXPECT_EQ(flags[3], kHiddenDisabled);
    EXPECT_TRUE(table->OnDrag({10, 10}, 0, 1, 0));
    table->OnDrag({10, 200}, 0, 2, 0);
    EXPECT_FALSE(table->OnMouseWheel({10, 10}, -3, 0, 0));
    EXPECT_FLOAT_EQ(table->GetOffset(), 0);
}

TEST_F(TablesTest, CentringScrollsTheSelectedItemIntoTheMiddle) {
    struct Case {
        std::int32_t index;
        bool centre;
        float offset, base;
    } cases[] = {{9, true, -750, 700}, {5, true, -425, 400}, {5, false, 0, 0}};
    for (const Case& c : cases) {
        auto table = List();
        table->SetItemCount(10, c.index, c.centre);
        EXPECT_TRUE(table->IsScrollable());
        EXPECT_FLOAT_EQ(table->GetOffset(), c.offset) << c.index;
        EXPECT_FLOAT_EQ(table->GetBase(), c.base) << c.index;
    }
}

TEST_F(TablesTest, CellsAreRecycledPastEitherEdgeAndLateIndicesReachTheFill) {
    auto table = List();
    std::vector<std::int32_t> asked;
    table->SetFillCallback([&](mwk::gui::CWidget* cell, std::int32_t i) {
        asked.push_back(i);
        if (i < 10) static_cast<ItemCell*>(cell)->item = i;
    });
    table->SetItemCount(10, -1, false);
    EXPECT_EQ(Items(*table), (std::vector<std::int32_t>{0, 1, 2, 3}));
    table->SetOffset(-151);
    table->ScrollCells();
    EXPECT_EQ(Ys(*table), (std::vector<float>{-51, 49, 149, 249}));
    EXPECT_EQ(Items(*table), (std::vector<std::int32_t>{1, 2, 3, 4}));
    table->SetOffset(-40);
    table->ScrollCells();
    EXPECT_EQ(Ys(*table), (std::vector<float>{-40, 60, 160, 260}));
    EXPECT_EQ(Items(*table), (std::vector<std::int32_t>{0, 1, 2, 3}));
    // A jump to the end: the cell below the list is asked for item 10, past the count.
    asked.clear();
    table->SetOffset(-750);
    table->ScrollCells();
    EXPECT_NE(std::find(asked.begin(), asked.end(), 10), asked.end());
    EXPECT_EQ(Ys(*table), (std::vector<float>{-50, 50, 150, 250}));
    const std::vector<std::int32_t> items = Items(*table);
    EXPECT_EQ(std::vector<std::int32_t>(items.begin(), items.begin() + 3), (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_EQ(table->RefreshCells(), 10);
}

TEST_F(TablesTest, TheSelectedItemIsPinnedAtTheEdgeItLeavesBy) {
    auto table = List("overlap=\"10\"");
    table->SetItemCount(10, 5, false);
    ASSERT_NE(table->GetPinnedCell(), nullptr);
    EXPECT_EQ(table->GetPinnedCell()->GetParent(), table.Get());  // on the table, not in the clip
    const mwk::misc::CPoint2f* clip = table->GetClipContainer()->GetClipQuad();
    // Offset 0: item 5 is below the view.
    EXPECT_EQ(table->GetPinState(), game::CTableInfiniteWidget::kPinnedBottom);
    EXPECT_EQ(table->GetPinnedCell()->GetPos(), mwk::misc::CPoint2f(0, 150));
    EXPECT_EQ(clip[0], mwk::misc::CPoint2f(0, 0));
    EXPECT_EQ(clip[2], mwk::misc::CPoint2f(300, 160));
    EXPECT_EQ(static_cast<ItemCell*>(table->GetPinnedCell())->item, 5);
    // Scrolled past it: pinned at the top.
    table->SetOffset(-600);
    table->ScrollCells();
    EXPECT_EQ(table->GetPinState(), game::CTableInfiniteWidget::kPinnedTop);
    EXPECT_EQ(table->GetPinnedCell()->GetPos(), mwk::misc::CPoint2f(0, 0));
    EXPECT_EQ(clip[0], mwk::misc::CPoint2f(0, 90));
    EXPECT_EQ(clip[2], mwk::misc::CPoint2f(300, 160));
    // In view: not pinned, the whole table drawn.
    table->SetOffset(-450);
    table->ScrollCells();
    EXPECT_EQ(table->GetPinState(), game::CTableInfiniteWidget::kNotPinned);
    EXPECT_EQ(table->GetPinnedCell()->GetFlags(), kHiddenDisabled);
    EXPECT_EQ(clip[0], mwk::misc::CPoint2f(0, 0));
    EXPECT_EQ(clip[2], mwk::misc::CPoint2f(300, 250));
}

TEST_F(TablesTest, DragsScrollPastTenPixelsAndFlingsSlowDownToAStop) {
    auto table = List();
    table->SetItemCount(10, -1, false);
    table->OnDrag({10, 100}, 0, 1, 0);
    Step(50);
    table->OnDrag({10, 92}, 0, 2, 0);  // 8 pixels: not yet a drag
    EXPECT_FLOAT_EQ(table->GetOffset(), 0);
    EXPECT_FALSE(table->GetScroll().moved);
    Step(50);
    table->OnDrag({10, -200}, 0, 2, 0);
    EXPECT_FLOAT_EQ(table->GetOffset(), -300);
    EXPECT_FLOAT_EQ(table->GetScroll().velocity, 2000);  // 300 px in 100 ms, capped
    table->OnDrag({10, -200}, 0, 3, 0);
    // Broadcast pass: only the engine's answer.
    EXPECT_FALSE(table->OnDrag({10, 0}, 0, 1, 1));

    Step(20);
    table->Update();  // 20 ms: not yet
    EXPECT_FLOAT_EQ(table->GetOffset(), -300);
    float previous = table->GetOffset();
    int frames = 0;
    while (table->GetScroll().velocity > 0 && frames < 1000) {
        Step(50);
        table->Update();
        EXPECT_GE(table->GetOffset(), -750);
        EXPECT_LE(table->GetOffset(), previous);  // keeps going the same way
        previous = table->GetOffset();
        ++frames;
    }
    EXPECT_EQ(frames, 200);  // 2000 / 200 per second: ten seconds of 50-ms frames
    EXPECT_FLOAT_EQ(table->GetOffset(), -750);
}

TEST_F(TablesTest, TheWheelScrollsOnlyWhenIdleAndScrollable) {
    auto table = List();
    table->SetItemCount(10, -1, false);
    table->SetOffset(-300);
    table->ScrollCells();
    EXPECT_TRUE(table->OnMouseWheel({10, 10}, 3, 0, 0));
    EXPECT_FLOAT_EQ(table->GetOffset(), -150);
    EXPECT_FALSE(table->OnMouseWheel({10, 10}, 3, 0, 1));  // not the hit pass
    table->OnDrag({10, 10}, 0, 1, 0);
    EXPECT_FALSE(table->OnMouseWheel({10, 10}, 3, 0, 0));  // a drag is in progress
    table->OnDrag({10, 10}, 0, 3, 0);
    EXPECT_TRUE(table->OnMouseWheel({10, 10}, 30, 0, 0));
    EXPECT_FLOAT_EQ(table->GetOffset(), 0);  // clamped
}

CWidgetRef Box(float w, float h) {
    CWidgetRef box(new mwk::gui::CWidget());
    box->SetSize(w, h);
    return box;
}

TEST_F(TablesTest, TheGridFillsRowsThenRunsOnInTheLastRow) {
    auto grid = Loaded<game::CTableExtWidget>("<table_ext_widget rows=\"2\" columns=\"3\"/>");
    std::vector<CWidgetRef> cells;
    for (int i = 0; i < 10; ++i) {
        cells.push_back(Box(100, 50));
        grid->AddCell(cells.back());
    }
    const std::vector<mwk::misc::CPoint2f> want = {{0, 0},   {100, 0},   {200, 0},   {0, 50},    {100, 50},
                                                   {200, 50}, {0, 100}, {100, 100}, {200, 100}, {300, 100}};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(cells[i]->GetPos(), want[i]) << i;
    EXPECT_EQ(grid->GetSize().width, 300);
    EXPECT_EQ(grid->GetSize().height, 100);

    auto stack = Loaded<game::CTableExtWidget>("<table_ext_widget/>");
    for (int i = 0; i < 3; ++i) {
        CWidgetRef c = Box(10, 10);
        c->SetPosXY(5, 5);
        stack->AddCell(c);
    }
    for (const CWidgetRef& c : stack->GetCells()) EXPECT_EQ(c->GetPos(), stack->GetCells().front()->GetPos());

    // A cell marked for removal takes no room.
    auto row = Loaded<game::CTableExtWidget>("<table_ext_widget rows=\"1\" columns=\"5\"/>");
    CWidgetRef gone = Box(100, 50);
    row->AddCell(gone);
    gone->AddFlags(mwk::gui::WF_REMOVE);
    CWidgetRef next = Box(100, 50);
    row->AddCell(next);
    EXPECT_EQ(next->GetPos().X, 0);
    auto bad = Loaded<game::CTableExtWidget>("<table_ext_widget rows=\"two\" columns=\"3\"/>");
    EXPECT_EQ(bad->GetRows(), 1);
    EXPECT_EQ(bad->GetColumns(), 3);
}

TEST_F(TablesTest, AScrollingGridClosesGapsAndKeepsItsEnds) {
    auto grid = Loaded<game::CTableExtWidget>(
            "<table_ext_widget width=\"100\" height=\"120\" rows=\"1\" columns=\"1\" vertical_scroll=\"true\"/>");
    // One column: rows and columns 1 would stack, so the grid is told two rows after load.
    grid->SetRows(100);
    std::vector<CWidgetRef> cells;
    for (int i = 0; i < 5; ++i) {
        cells.push_back(Box(100, 50));
        grid->AddCell(cells.back());
    }
    EXPECT_EQ(grid->GetSize().height, 120);  // scrolling grids keep their size
    EXPECT_EQ(cells[4]->GetPos().Y, 200);
    grid->RemoveCell(cells[1]);
    EXPECT_EQ(cells[2]->GetPos().Y, 50);
    EXPECT_EQ(cells[4]->GetPos().Y, 150);
    grid->Scroll(40);  // the first cell does not leave the top
    EXPECT_EQ(cells[0]->GetPos().Y, 0);
    grid->Scroll(-500);  // the last cell's bottom stops at the table's bottom
    EXPECT_EQ(cells[4]->GetPos().Y + 50, 120);

    auto flat = Loaded<game::CTableExtWidget>("<table_ext_widget rows=\"2\" columns=\"1\"/>");
    std::vector<CWidgetRef> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(Box(100, 50));
        flat->AddCell(kept.back());
    }
    flat->RemoveCell(kept[0]);
    EXPECT_EQ(kept[1]->GetPos().Y, 50);  // the gap stays
    EXPECT_FALSE(flat->OnDrag({1, 1}, 0, 1, 0));
    auto few = Loaded<game::CTableExtWidget>(
            "<table_ext_widget height=\"20\" rows=\"3\" columns=\"1\" vertical_scroll=\"true\"/>");
    CWidgetRef only = Box(10, 50);
    few->AddCell(only);
    few->Scroll(-30);  // fewer cells than rows: never scrolls
    EXPECT_EQ(only->GetPos().Y, 0);
}

// Drawn on the CPU device: the cells never draw outside the list, the pinned cell sits at
// its bottom edge.
class TablesRenderTest : public gui_test::GuiRenderTest {};

class ColourCell : public mwk::gui::CWidget {
public:
    ColourCell() { SetSize(64, 10); }
    void Render(mwk::graphics::CRenderer& renderer) override {
        renderer.FillQuad({0, 0}, {64, 0}, {64, 10}, {0, 10}, colour);
        CWidget::Render(renderer);
    }
    mwk::misc::CColor colour{255, 0, 0, 255};
};

TEST_F(TablesRenderTest, CellsStayInsideTheListAndThePinnedCellAtItsEdge) {
    static const bool registered = mwk::gui::CWidgetFactory::Instance()->Register(
            mwk::gui::CFixedString88("test_colour_cell"),
            mwk::gui::CWidgetFactory::Creator([]() -> mwk::gui::CWidget* { return new ColourCell(); }));
    (void)registered;
    CWidgetRef root(new mwk::gui::CWidget("root"));
    root->SetSize(static_cast<float>(width), static_cast<float>(height));
    mwk::misc::CRefHandle<game::CTableInfiniteWidget> table(new game::CTableInfiniteWidget());
    table->Load(Element("<table_infinite_widget x=\"0\" y=\"10\" width=\"64\" height=\"25\" "
                        "cell_widget=\"test_colour_cell\"/>"),
                CSettingsGroupPtr());
    root->AddChild(CWidgetRef(table.Get()));
    table->SetFillCallback([](mwk::gui::CWidget* cell, std::int32_t i) {
        // The selected item is blue, the others red.
        static_cast<ColourCell*>(cell)->colour = i == 40 ? mwk::misc::CColor(0, 0, 255, 255)
                                                           : mwk::misc::CColor(255, 0, 0, 255);
    });
    table->SetItemCount(50, 40, false);
    beginFrame(mwk::misc::CColor(255, 255, 255, 255));
    root->RenderWidget(*renderer);
    const compat::d3d9::testing::Image frame = endFrame();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t argb = frame.at(20, y);
        const bool white = (argb & 0xFFFFFFu) == 0xFFFFFFu;
        if (y < 10 || y >= 35) {
            EXPECT_TRUE(white) << "row " << y;  // outside the list
        }
        if (y >= 10 && y < 20) {
            EXPECT_EQ(argb & 0xFFFFFFu, 0xFF0000u) << "row " << y;  // item 0
        }
        if (y >= 20 && y < 25) {
            EXPECT_TRUE(white) << "row " << y;  // item 1, which the pinned item would cut, shows no half of itself
        }
        if (y >= 25 && y < 35) {
            EXPECT_EQ(argb & 0xFFFFFFu, 0x0000FFu) << "row " << y;  // pinned item 40
        }
    }
}

// Driven through the GUI root on the manual clock: a drag scrolls the list and flings it
// on, and nothing of a cell is drawn outside the list at any frame; a scrolling grid clips
// its cells the same way.
class TablesRootTest : public TablesRenderTest {
protected:
    void TearDown() override {
        root.Clear();
        root.Update();
        ui_test::ClockStoppedAt(clock.nowUs());
        TablesRenderTest::TearDown();
    }
    void Step(std::uint32_t ms) {
        clock.advanceMs(ms);
        mwk::core::CTimeSystem::Instance()->Update();
        root.Update();
    }
    // Rows outside [top, bottom) are all white; returns the colour at (20, y) inside.
    compat::d3d9::testing::Image Draw(mwk::gui::CBaseWidget& w, std::uint32_t top, std::uint32_t bottom) {
        beginFrame(mwk::misc::CColor(255, 255, 255, 255));
        w.RenderWidget(*renderer);
        compat::d3d9::testing::Image frame = endFrame();
        for (std::uint32_t y = 0; y < height; ++y)
            if (y < top || y >= bottom) {
                for (std::uint32_t x = 0; x < width; ++x)
                    EXPECT_EQ(frame.at(x, y) & 0xFFFFFFu, 0xFFFFFFu) << "a cell drawn outside at " << x << "," << y;
            }
        return frame;
    }

    compat::ManualClock clock{ui_test::NextClockStartUs()};
    mwk::gui::CGuiRoot root;
};

TEST_F(TablesRootTest, ADragThroughTheRootScrollsAndFlingsTheListInsideItsBounds) {
    static const bool registered = mwk::gui::CWidgetFactory::Instance()->Register(
            mwk::gui::CFixedString88("test_colour_cell"),
            mwk::gui::CWidgetFactory::Creator([]() -> mwk::gui::CWidget* { return new ColourCell(); }));
    (void)registered;
    mwk::misc::CRefHandle<mwk::gui::CWindow> window(new mwk::gui::CWindow());
    window->SetSize(static_cast<float>(width), static_cast<float>(height));
    mwk::misc::CRefHandle<game::CTableInfiniteWidget> table(new game::CTableInfiniteWidget());
    table->Load(Element("<table_infinite_widget x=\"0\" y=\"10\" width=\"64\" height=\"25\" "
                        "cell_widget=\"test_colour_cell\"/>"),
                CSettingsGroupPtr());
    window->AddChild(CWidgetRef(table.Get()));
    table->SetFillCallback([](mwk::gui::CWidget* cell, std::int32_t i) {
        // Items alternate red and green; the pinned item 40 is blue.
        static_cast<ColourCell*>(cell)->colour = i == 40   ? mwk::misc::CColor(0, 0, 255, 255)
                                                 : i % 2 ? mwk::misc::CColor(0, 255, 0, 255)
                                                         : mwk::misc::CColor(255, 0, 0, 255);
    });
    table->SetItemCount(50, 40, false);
    root.SetRootWindow(mwk::core::CAppWindowRef(window.Get()));
    Step(16);
    Draw(*window, 10, 35);

    // Press at y 30, pull up 20 pixels over 40 ms, let go.
    root.OnDragGesture({20, 30}, 0, 1);
    for (int y = 25; y >= 10; y -= 5) {
        root.OnDragGesture({20, y}, 0, 2);
        Step(10);
        Draw(*window, 10, 35);
    }
    root.OnDragGesture({20, 10}, 0, 3);
    EXPECT_FLOAT_EQ(table->GetOffset(), -20);
    EXPECT_GT(table->GetScroll().velocity, 0);
    // The fling carries on by itself on the clock, inside the list.
    const float released = table->GetOffset();
    for (int i = 0; i < 20; ++i) {
        Step(50);
        Draw(*window, 10, 35);
    }
    EXPECT_LT(table->GetOffset(), released);
    // Flung past item 40: its pin sits at the top edge, the list below it.
    ASSERT_EQ(table->GetPinState(), game::CTableInfiniteWidget::kPinnedTop);
    const compat::d3d9::testing::Image frame = Draw(*window, 10, 35);
    EXPECT_EQ(frame.at(20, 12) & 0xFFFFFFu, 0x0000FFu);
    // Below the pin (the list drawn from 20 to 25) only whole rows: a row the pin would cut is
    // not drawn at all.
    float cutEnd = 0;
    for (const mwk::gui::CWidgetRef& cell : table->GetCells()) {
        const float top = cell->GetPos().Y;
        if (top >= 10 || top + 10 <= 10) continue;
        EXPECT_NE(cell->GetFlags() & kHiddenDisabled, 0u) << "the row at " << top << " under the pin's edge";
        cutEnd = top;
    }

    for (std::uint32_t y = 20; y < 25; ++y) {
        const std::uint32_t below = frame.at(20, y) & 0xFFFFFFu;
        if (static_cast<float>(y) + 1.0f < 20 + cutEnd)  // the next row's first pixel row may start inside
            EXPECT_EQ(below, 0xFFFFFFu) << "a sliver of the row under the pin at " << y;
        else
            EXPECT_TRUE(below == 0xFF0000u || below == 0x00FF00u) << std::hex << below << " at " << std::dec << y;
    }
}

TEST_F(TablesRootTest, AScrollingGridDrawsOnlyInsideItself) {
    mwk::misc::CRefHandle<mwk::gui::CWindow> window(new mwk::gui::CWindow());
    window->SetSize(static_cast<float>(width), static_cast<float>(height));
    auto grid = Loaded<game::CTableExtWidget>(
            "<table_ext_widget x=\"0\" y=\"10\" width=\"64\" height=\"25\" rows=\"1\" columns=\"1\" "
            "vertical_scroll=\"true\"/>");
    grid->SetRows(100);
    window->AddChild(CWidgetRef(grid.Get()));
    for (int i = 0; i < 6; ++i) {
        mwk::misc::CRefHandle<ColourCell> cell(new ColourCell());
        grid->AddCell(CWidgetRef(cell.Get()));
    }
    root.SetRootWindow(mwk::core::CAppWindowRef(window.Get()));
    Step(16);
    const compat::d3d9::testing::Image before = Draw(*window, 10, 35);
    EXPECT_EQ(before.at(20, 20) & 0xFFFFFFu, 0xFF0000u);
    root.OnMouseWheel(mwk::misc::CPoint2f(20, 20), -1, 0);  // down by 50, kept at the last cell's bottom
    Step(16);
    Draw(*window, 10, 35);
    EXPECT_FLOAT_EQ(grid->GetCells().back()->GetPos().Y + 10, 25);
}

}  // namespace
