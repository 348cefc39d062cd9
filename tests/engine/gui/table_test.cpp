// The table: column widths with flex, the scroll bar under a title row, selection and
// double clicks, the grid-line pieces, rebuilding on a second load, and drawing.
#include "engine/gui/tablewidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/window.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mwk::gui;
using gui_test::TestPicture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;

using gui_test::Group;

namespace {

// Parent for the table under test: it stores the name of each event that climbs to it, so a test
// can count them. Its 1000 x 1000 size makes the test points fall inside it.
class TableEventSink : public CWidget {
public:
    TableEventSink() : CWidget("sink") { SetSize(1000, 1000); }
    int OnEvent(const char* name, CBaseWidget*) override {
        events.emplace_back(name);
        return 1;
    }
    int count(const std::string& n) const { return static_cast<int>(std::count(events.begin(), events.end(), n)); }
    std::vector<std::string> events;
};
using TableSinkRef = mwk::misc::CRefHandle<TableEventSink>;
using TableRef = mwk::misc::CRefHandle<CTableWidget>;

// Template "t" has a scroll bar, default backgrounds and a wide line strip. "plain" has only the
// narrow strip, so tests that need a bar or a selection picture load "t". The image names must
// match the keys of the pictures map.
const char* const kTableTemplates =
    "<T><scroll_template id=\"vs\" vertical=\"true\" back_image=\"sback\" thumb_image=\"sthumb\"/>"
    "<table_template id=\"t\" scroll_template=\"vs\" default_back_image=\"cell\" default_selection_back=\"sel\" "
    "lines_image=\"lines\"/>"
    "<table_template id=\"plain\" lines_image=\"narrow\"/></T>";

// Builds one row with a cell per width, all of the same height. The extra text goes in right after
// the height attribute, so it must bring its own leading space.
std::string Row(const std::vector<int>& widths, int height, const std::string& extra = "") {
    std::string out = "<row>";
    for (int w : widths) {
        out += "<cell width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(height) + "\"" + extra + "/>";
    }
    return out + "</row>";
}

class Table : public ::testing::Test {
protected:
    void SetUp() override {
        // The textures are put under the names used by the templates before a test loads a table.
        for (auto& [id, p] : pictures) services.add(id, p->texture.get());
        RegisterWidgetTypes();
    }
    TableRef Load(const std::string& element) {
        // The table is made through the factory by its type name, which relies on the registration
        // done in SetUp.
        TableRef t(dynamic_cast<CTableWidget*>(CWidgetFactory::Instance()->Create(CFixedString88("table_widget"))));
        t->Load(Group(element), Group(kTableTemplates));
        return t;
    }

    // The strip sizes matter: 150 pixels give 15 pieces of 10, while 44 is one short of the 45
    // needed for pieces.
    TestPicture sback{10, 40, 0xFF404040u}, sthumb{40, 20, 0xFF808080u}, cell{9, 9, 0xFF000080u},
        sel{9, 9, 0xFF800000u}, lines{150, 6, 0xFFFFFFFFu}, narrow{44, 6, 0xFFFFFFFFu};
    std::map<std::string, TestPicture*> pictures{{"sback", &sback}, {"sthumb", &sthumb}, {"cell", &cell},
                                                 {"sel", &sel},     {"lines", &lines},   {"narrow", &narrow}};
    gui_test::PictureServices services;
    gui_test::TestEnvironment env;
};

}  // namespace

TEST_F(Table, FlexibleColumnsShareTheWidthLeftOver) {
    TableRef t = Load("<tb table_template=\"plain\"><rows><row><cell width=\"100\" height=\"20\"/>"
                      "<cell width=\"50\" height=\"20\" flex=\"1\"/><cell width=\"50\" height=\"20\" flex=\"3\"/>"
                      "</row></rows></tb>");
    ASSERT_EQ(t->GetColumnCount(), 3);
    CWidgetSize content;
    t->GetContentSize(content);
    EXPECT_EQ(content, (CWidgetSize{300, 20}));  // 100 + max(50 x 4 / 1, 50 x 4 / 3)
    t->SetSize(400, 20);
    // The fixed column keeps 100. The other 300 are shared 1 to 3 by flex, which gives 75 and 225,
    // so the third column starts at 100 + 75 = 175.
    EXPECT_EQ(t->GetColumnWidths(), (std::vector<float>{100, 75, 225}));
    EXPECT_EQ(t->GetRows()[0][2].content->GetActualSize(), (CWidgetSize{225, 20}));
    EXPECT_EQ(t->GetRows()[0][2].content->GetPos().X, 175.0f);
    EXPECT_TRUE(t->GetFlags() & WF_CLIP);
    // A table cannot be copied: Clone gives null, and a caller has to expect that.
    EXPECT_EQ(t->Clone(), nullptr);
    // A strip under 45 pixels gives no pieces (no widths of 0 or less).
    EXPECT_FALSE(t->HasLinePieces());
}

TEST_F(Table, ScrollBarStandsBelowTheTitleAndPagesTheBody) {
    std::string rows;
    for (int i = 0; i < 5; ++i) rows += Row({60, 40}, 20);
    // Three rows of 20 are visible and the first is the title. The bar therefore covers 60 - 20 =
    // 40, and its range is the four body rows, 4 x 20 = 80.
    TableRef t = Load("<tb table_template=\"t\" table_height=\"3\" has_title=\"true\"><rows>" + rows + "</rows></tb>");
    ASSERT_NE(t->GetScroll(), nullptr);
    CScrollWidget* bar = t->GetScroll();
    EXPECT_FALSE(bar->GetFlags() & (WF_HIDDEN | WF_DISABLED));
    EXPECT_EQ(bar->GetMaxValue(), 80.0f);
    EXPECT_EQ(bar->GetPageSize(), 40.0f);
    EXPECT_EQ(bar->GetWheelFactor(), 8.0f);
    EXPECT_EQ(bar->GetButtonStep(), 35.0f);
    EXPECT_EQ(bar->GetPos().Y, 20.0f);
    EXPECT_EQ(t->GetActualSize().height, 60.0f);
    EXPECT_EQ(bar->GetActualSize().height, 40.0f);
    // Title cells above everything, never moved by the scroll.
    EXPECT_EQ(t->GetRows()[0][0].content->GetLayer(), -1);
    EXPECT_EQ(t->GetRows()[0][0].back->GetLayer(), -1);
    // Setting the value moves the body cells and their backgrounds at once, with no tree update in
    // between.
    bar->SetValue(30);
    EXPECT_EQ(t->GetRows()[0][1].content->GetPos().Y, 0.0f);
    EXPECT_EQ(t->GetRows()[2][1].content->GetPos().Y, 10.0f);  // 40 - 30
    EXPECT_EQ(t->GetRows()[2][1].back->GetPos().Y, 10.0f);
    // The wheel goes to the bar: one line is 8.
    EXPECT_TRUE(t->OnMouseWheel({10, 30}, 1, 0, 0));
    // One wheel step takes the factor of 8 off the value set above: 30 - 8 = 22.
    EXPECT_EQ(bar->GetValue(), 22.0f);

    // Without a title, five rows fill a height of five exactly. The bar is still created but
    // hidden, so GetScroll() is not null here.
    TableRef fits = Load("<tb table_template=\"t\" table_height=\"5\"><rows>" + rows + "</rows></tb>");
    EXPECT_TRUE(fits->GetScroll()->GetFlags() & WF_HIDDEN);
}

TEST_F(Table, RowsAreSelectedByPressesButNeverTheTitle) {
    // Rows are 20 high and the table stands at the sink's origin, so y 0 to 19 is the title, 20 to
    // 39 row 1, 40 to 59 row 2 and 60 to 79 row 3.
    TableRef t = Load("<tb table_template=\"t\" has_title=\"true\" enable_selection=\"true\"><rows>" +
                      Row({60, 40}, 20) + Row({60, 40}, 20) + Row({60, 40}, 20) +
                      "<row><cell width=\"60\" height=\"20\" back_image=\"sel\"/></row></rows></tb>");
    TableSinkRef sink(new TableEventSink());
    sink->AddChild(CWidgetRef(t));
    // The short row is padded with an empty cell.
    ASSERT_EQ(t->GetRows()[3].size(), 2u);
    // A padded cell has an entry in the row but no content widget, so code that walks the rows
    // must check for null.
    EXPECT_EQ(t->GetRows()[3][1].content, nullptr);

    sink->OnMouseDown({10, 10}, 0, 0, 0);  // the title row
    EXPECT_EQ(t->GetSelectedRow(), -1);
    sink->OnDoubleClick({10, 10}, 0, 0);
    EXPECT_EQ(sink->count("table_double_click"), 0);

    sink->OnMouseDown({70, 30}, 0, 0, 0);  // row 1
    EXPECT_EQ(t->GetSelectedRow(), 1);
    EXPECT_EQ(sink->count("row_selected"), 1);
    EXPECT_EQ(t->GetRows()[1][0].back->GetImage().GetTexture(), sel.texture.get());
    EXPECT_EQ(t->GetRows()[1][0].back->GetImage().GetFlags(), 3u);
    // A second press on the selected row sends no new event; the count stays at 1.
    sink->OnMouseDown({70, 30}, 0, 0, 0);  // already selected
    EXPECT_EQ(sink->count("row_selected"), 1);
    sink->OnMouseDown({10, 50}, 0, 0, 0);  // row 2: row 1 gets its own backgrounds back
    EXPECT_EQ(t->GetSelectedRow(), 2);
    EXPECT_EQ(t->GetRows()[1][0].back->GetImage().GetTexture(), cell.texture.get());
    EXPECT_EQ(t->GetRows()[2][1].back->GetImage().GetTexture(), sel.texture.get());
    // y 70 lies in row 3 while row 2 was the last one pressed, so the double click is reported
    // without a press on that row first.
    sink->OnDoubleClick({10, 70}, 0, 0);
    EXPECT_EQ(sink->count("table_double_click"), 1);
}

TEST_F(Table, LinePiecesAreCutFromTheStripAndLoadingTwiceRebuilds) {
    // The window is needed as the holder of the focus that the second load has to drop.
    CWindowRef window(new CWindow());
    TableRef t = Load("<tb table_template=\"t\"><rows>" + Row({60, 40}, 20) + Row({60, 40}, 20) + "</rows></tb>");
    window->AddChild(CWidgetRef(t));
    ASSERT_TRUE(t->HasLinePieces());
    // First, middle and last of the 15 pieces. Each slot is 150 / 15 = 10 wide and loses one pixel
    // on both sides, so piece 7 starts at 71 and is 8 wide.
    for (int i : {0, 7, 14}) {
        const mwk::graphics::CSourceRect r = t->GetLinePiece(static_cast<std::size_t>(i)).GetSourceRect();
        EXPECT_EQ(r.x, 1 + i * 10) << i;
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.width, 8);
        EXPECT_EQ(r.height, 6);
    }
    EXPECT_EQ(t->GetLinePiece(0).GetFlags(), mwk::graphics::CImage::FlagSnap);

    // The window's focus goes when the table is cleared.
    t->GetRows()[0][0].content->RequestFocus(t->GetRows()[0][0].content.Get());
    EXPECT_NE(window->GetFocusedWidget(), nullptr);
    // The counts below come from the new element alone; nothing of the first two rows is carried
    // over.
    t->Load(Group("<tb table_template=\"t\"><rows>" + Row({30}, 10) + "</rows></tb>"), Group(kTableTemplates));
    EXPECT_EQ(window->GetFocusedWidget(), nullptr);
    EXPECT_EQ(t->GetRowCount(), 1);
    EXPECT_EQ(t->GetColumnCount(), 1);
    // Removed widgets leave the child list only at an update, so the children are counted after
    // one.
    t->UpdateTree();
    // One cell's two widgets and the scroll bar remain.
    EXPECT_EQ(t->GetChildren().size(), 3u);
}

class TableRender : public gui_test::GuiRenderTest {};

TEST_F(TableRender, RowLinesAndCellsAreDrawnFromTheStrip) {
    // A strip of 15 pieces 7 wide: the row-line piece (13) is red, the others transparent.
    std::vector<std::uint32_t> pixels(105 * 3, 0x00000000u);
    for (std::uint32_t y = 0; y < 3; ++y) {
        // Piece 13 takes x 91 to 97. Its whole slot is red, so the part left after cutting the
        // edges is red too.
        for (std::uint32_t x = 13 * 7; x < 14 * 7; ++x) pixels[y * 105 + x] = 0xFFFF0000u;
    }
    TestPicture strip(105, 3, pixels), blue(4, 4, 0xFF0000FFu);
    gui_test::PictureServices services;
    services.add("strip", strip.texture.get());
    services.add("blue", blue.texture.get());
    RegisterWidgetTypes();
    TableRef t(new CTableWidget());
    t->Load(Group("<tb table_template=\"t\"><rows>" + Row({40}, 20, " back_image=\"blue\"") +
                  Row({40}, 20, " back_image=\"blue\"") + "</rows></tb>"),
            Group("<T><table_template id=\"t\" lines_image=\"strip\"/></T>"));
    beginFrame();
    t->RenderWidget(*renderer);
    const compat::d3d9::testing::Image image = endFrame();
    // The mask drops the alpha byte, so only the colours are compared.
    EXPECT_EQ(image.at(20, 20) & 0xFFFFFFu, 0xFF0000u);  // the row boundary at 20 (piece 3 high, from 18.5)
    EXPECT_EQ(image.at(20, 10) & 0xFFFFFFu, 0x0000FFu);  // the cell background
    EXPECT_EQ(image.at(20, 30) & 0xFFFFFFu, 0x0000FFu);
    // The single column is 40 wide, so x 50 lies to the right of it and keeps the cleared
    // background.
    EXPECT_EQ(image.at(50, 10) & 0xFFFFFFu, 0u);         // outside the table
}
