/*
 * Lays out cells read from settings as a grid with fitted or flexible columns, scrolls the rows
 * under an optional title row and draws the grid lines from one strip of pictures. Load builds the
 * rows through AddRow and sizes the table. SetSizeEx measures the cells, stores row heights and
 * column widths and hands over to UpdateScroll, which sets up the scroll bar and calls
 * ArrangeCells. Scrolling runs only ArrangeCells again. Render and the scrolling work from the
 * stored sizes, so SetSizeEx has to run after rows are added.
 */
#include "engine/gui/tablewidget.h"

#include "engine/graphics/renderer.h"
#include "engine/gui/layoutbox.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cctype>

namespace mwk::gui {

namespace {

// Ignores case. The loop ends when either string does, so the last test is true only if both
// ended: "row" and "rows" differ. The casts matter because std::tolower is undefined for negative
// values other than EOF.
bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

// Used on the cells' widgets, which Render draws itself, in its own order and partly under a clip.
void SetHiddenFlag(CBaseWidget* w) { w->SetFlags(w->GetFlags() | WF_HIDDEN); }

// Adds the first count entries, or fewer when the vector is shorter: {20, 30, 40} with a count of
// 2 gives 50.
float Sum(const std::vector<float>& v, std::size_t count) {
    float s = 0.0f;
    for (std::size_t i = 0; i < count && i < v.size(); ++i) s += v[i];
    return s;
}

}  // namespace

CTableWidget::CTableWidget(std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask) {
    // ArrangeCells puts scrolled rows above the top edge and later ones below the bottom, so the
    // table has to clip its content.
    SetFlags(m_Flags | WF_CLIP);
}

CTableWidget::~CTableWidget() {
    m_Scroll = nullptr;
    m_Rows.clear();
}

// The focus is dropped first, since a cell about to go may hold it. The children are removed while
// m_Rows still holds its references, and only then are the rows cleared. The scroll bar stays.
void CTableWidget::Clear() {
    if (m_RowCount > 0 && m_ColumnCount > 0) RequestFocus(nullptr);
    for (CRow& row : m_Rows) {
        for (CCell& cell : row) {
            if (cell.content) RemoveChildByPointer(cell.content.Get());
            if (cell.back) RemoveChildByPointer(cell.back.Get());
        }
    }
    m_Rows.clear();
    m_RowCount = m_ColumnCount = 0;
    m_SelectedRow = -1;
}

// Columns are counted from the first cell on, and other children after it count too: cell, other,
// cell stores two cells but asks for 3 columns. Rows may differ in length until Load evens them
// out. m_RowCount must keep step with m_Rows.size(), because Measure sizes its row heights by the
// one and indexes them by the other. The row must not be null.
void CTableWidget::AddRow(const core::CSettingsGroupPtr& row, const core::CSettingsGroupPtr& templates) {
    CRow cells;
    std::int32_t visited = 0;
    bool started = false;
    const core::CName cellName = core::CName::Intern("cell");
    for (const core::CSettingsGroupPtr& child : row->GetChildren()) {
        const bool isCell = child->GetName() == cellName;
        if (!started && !isCell) continue;
        started = true;
        ++visited;
        if (!isCell) continue;
        CCell cell;
        cell.content = CWidgetRef(new CWidget());
        cell.content->Load(child, templates);
        SetHiddenFlag(cell.content.Get());
        // The name is kept in the cell as well, because SelectRow needs it to put the picture back
        // when the selection moves on.
        cell.backImage = ReadNameKey(*child, "back_image");
        if (cell.backImage.empty()) cell.backImage = m_DefaultBackImage;
        cell.back = misc::CRefHandle<CImageWidget>(new CImageWidget(CFixedString88(cell.backImage.c_str())));
        SetHiddenFlag(cell.back.Get());
        cell.back->GetImage().SetFlags(cell.back->GetImage().GetFlags() | graphics::CImage::FlagNineSlice |
                                       graphics::CImage::FlagSnap);
        ReadIntKey(*child, "flex", cell.flex);
        AddChild(CWidgetRef(cell.back));
        AddChild(cell.content);
        cells.push_back(std::move(cell));
    }
    m_Rows.push_back(std::move(cells));
    ++m_RowCount;
    m_ColumnCount = std::max(m_ColumnCount, visited);
}

// ---- Sizes ----

CTableWidget::CMeasure CTableWidget::Measure() const {
    // A column is as wide as its widest cell and a row as high as its tallest; a cell without
    // content or layout box adds nothing. A column's flex is the largest among its cells, and
    // since it starts from 0, a negative one counts as 0. Columns with flex 0 make up the fixed
    // width. Widths of 50, 80 and 40 with flex 0, 1 and 3 give fixed = 50 and totalFlex = 4.
    CMeasure m;
    m.rowHeights.assign(static_cast<std::size_t>(m_RowCount), 0.0f);
    m.columnWidths.assign(static_cast<std::size_t>(m_ColumnCount), 0.0f);
    m.flex.assign(static_cast<std::size_t>(m_ColumnCount), 0);
    for (std::size_t r = 0; r < m_Rows.size(); ++r) {
        for (std::size_t c = 0; c < m_Rows[r].size() && c < m.columnWidths.size(); ++c) {
            const CCell& cell = m_Rows[r][c];
            if (!cell.content) continue;
            CWidgetSize d;
            if (const std::shared_ptr<CLayoutBox> box = cell.content->GetLayoutBox()) d = box->GetDesiredSize();
            m.rowHeights[r] = std::max(m.rowHeights[r], d.height);
            m.columnWidths[c] = std::max(m.columnWidths[c], d.width);
            m.flex[c] = std::max(m.flex[c], cell.flex);
        }
    }
    for (std::size_t c = 0; c < m.columnWidths.size(); ++c) {
        m.totalFlex += static_cast<float>(m.flex[c]);
        if (m.flex[c] == 0) m.fixed += m.columnWidths[c];
    }
    return m;
}

// m_VisibleRows counts the title row too; 0, or a number not below the row count, means all rows.
// Five rows of 20 with three visible give 60. The first rows are summed, whatever the scroll
// position.
float CTableWidget::VisibleHeight(const std::vector<float>& heights) const {
    if (m_VisibleRows > 0 && m_VisibleRows < m_RowCount) return Sum(heights, static_cast<std::size_t>(m_VisibleRows));
    return Sum(heights, heights.size());
}

void CTableWidget::GetContentSize(CWidgetSize& out) const {
    const CMeasure m = Measure();
    float flexible = 0.0f;
    // Finds the flexible width at which the share of each flexible column covers its measured
    // width. Widths of 80 and 40 with flex 1 and 3 ask for 80 * 4 / 1 = 320 and 40 * 4 / 3 = 53.3,
    // so 320 is taken.
    for (std::size_t c = 0; c < m.columnWidths.size(); ++c) {
        if (m.flex[c] > 0) flexible = std::max(flexible, m.columnWidths[c] * m.totalFlex / static_cast<float>(m.flex[c]));
    }
    out.width = flexible + m.fixed + (m_Scroll ? m_Scroll->GetActualSize().width : 0.0f);
    out.height = VisibleHeight(m.rowHeights);
}

void CTableWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    // The base call comes first because the column shares below need the resulting width.
    CWidget::SetSizeEx(width, height, includeAbsolute);
    const CMeasure m = Measure();
    m_RowHeights = m.rowHeights;
    m_ColumnWidths = m.columnWidths;
    const float w = GetActualSize().width;
    for (std::size_t c = 0; c < m_ColumnWidths.size(); ++c) {
        // Flexible columns split what the fixed ones leave: a width of 450, fixed = 50 and flex 1
        // and 3 give 100 and 300. A flex above 0 also makes totalFlex positive, so the division is
        // defined.
        if (m.flex[c] > 0) m_ColumnWidths[c] = (w - m.fixed) * static_cast<float>(m.flex[c]) / m.totalFlex;
    }
    for (std::size_t r = 0; r < m_Rows.size(); ++r) {
        for (std::size_t c = 0; c < m_Rows[r].size() && c < m_ColumnWidths.size(); ++c) {
            CCell& cell = m_Rows[r][c];
            if (cell.content) cell.content->SetSize(m_ColumnWidths[c], m_RowHeights[r]);
            if (cell.back) cell.back->SetSize(m_ColumnWidths[c], m_RowHeights[r]);
        }
    }
    UpdateScroll();
}

void CTableWidget::UpdateScroll() {
    if (m_ColumnCount == 0 || m_RowCount == 0) return;
    if (m_Scroll) {
        if (m_VisibleRows > 0 && m_VisibleRows < m_RowCount) {
            // The title does not scroll, so its height is taken out of both total and page. A
            // title of 20 and four rows of 30 with three rows visible give total = 120 and page =
            // 60, so the value runs from 0 to 60.
            const float title = m_HasTitle && !m_RowHeights.empty() ? m_RowHeights[0] : 0.0f;
            const float total = Sum(m_RowHeights, m_RowHeights.size()) - title;
            const float page = Sum(m_RowHeights, static_cast<std::size_t>(m_VisibleRows)) - title;
            m_Scroll->SetFlags(m_Scroll->GetFlags() & ~(WF_HIDDEN | WF_DISABLED));
            // The maximum must be set before the page, because SetPageSize limits the page to the
            // maximum in force.
            m_Scroll->SetMaxValue(total);
            m_Scroll->SetPageSize(page);
            m_Scroll->SetWheelFactor(page * 0.2f);
            const float bw = m_Scroll->GetActualSize().width;
            m_Scroll->SetPosXY(GetActualSize().width - bw, title);
            m_Scroll->SetSize(bw, GetActualSize().height - title);
        } else {
            // The bar raises both numbers to 1, so maximum minus page is 0 and there is nothing to
            // scroll.
            m_Scroll->SetMaxValue(0);
            m_Scroll->SetPageSize(0);
            m_Scroll->SetFlags(m_Scroll->GetFlags() | WF_HIDDEN | WF_DISABLED);
        }
    }
    ArrangeCells();
}

// y includes the title's height, so at value 0 the first body row sits right below the title. With
// a title of 20, rows of 30 and a value of 45, row 2 goes to 50 - 45 = 5, partly behind the title,
// where Render clips it.
void CTableWidget::ArrangeCells() {
    const float v = m_Scroll ? m_Scroll->GetValue() : 0.0f;
    float y = 0.0f;
    for (std::size_t r = 0; r < m_Rows.size(); ++r) {
        const bool title = m_HasTitle && r == 0;
        float x = 0.0f;
        for (std::size_t c = 0; c < m_Rows[r].size(); ++c) {
            const float cy = title ? 0.0f : y - v;
            CCell& cell = m_Rows[r][c];
            if (cell.content) cell.content->SetPosXY(x, cy);
            if (cell.back) cell.back->SetPosXY(x, cy);
            x += c < m_ColumnWidths.size() ? m_ColumnWidths[c] : 0.0f;
        }
        y += r < m_RowHeights.size() ? m_RowHeights[r] : 0.0f;
    }
}

// ---- Input ----

void CTableWidget::FireEvent() {
    if (m_Parent) m_Parent->OnEvent("row_selected", this);
}

void CTableWidget::ShowBack(CCell& cell, const std::string& image) {
    if (!cell.back) return;
    cell.back->SetImage(CFixedString88(image.c_str()));
    // The flags are set again after the picture changes, so that it is drawn like the one AddRow
    // set up.
    cell.back->GetImage().SetFlags(cell.back->GetImage().GetFlags() | graphics::CImage::FlagNineSlice |
                                   graphics::CImage::FlagSnap);
}

// Choosing the selected row again, the title or a row out of range changes and reports nothing.
// The old row gets back its cells' own pictures before the index moves on, and the event comes
// last, so a handler finds the new selection in place.
void CTableWidget::SelectRow(std::int32_t row) {
    if (row < 0 || row >= m_RowCount || row == m_SelectedRow || (m_HasTitle && row == 0)) return;
    if (m_SelectedRow >= 0 && m_SelectedRow < m_RowCount) {
        for (CCell& cell : m_Rows[static_cast<std::size_t>(m_SelectedRow)]) ShowBack(cell, cell.backImage);
    }
    m_SelectedRow = row;
    for (CCell& cell : m_Rows[static_cast<std::size_t>(row)]) ShowBack(cell, m_SelectionBack);
    FireEvent();
}

int CTableWidget::OnEvent(const char* name, CBaseWidget* sender) {
    const int handled = CWidget::OnEvent(name, sender);
    // Scrolling changes positions only, so nothing is measured again.
    if (m_Scroll && sender == m_Scroll.Get() && SameText(name, "value_changed")) ArrangeCells();
    return handled;
}

// A point on the edge between two cells is inside neither, so a press there selects nothing.
// Selecting does not use up the press: the base class still handles it and decides the result.
bool CTableWidget::OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    if (m_SelectionEnabled) {
        for (std::size_t r = 0; r < m_Rows.size(); ++r) {
            for (const CCell& cell : m_Rows[r]) {
                if (cell.content && PointStrictlyInside(cell.content.Get(), p)) SelectRow(static_cast<std::int32_t>(r));
            }
        }
    }
    return CWidget::OnMouseDown(p, button, modifiers, pass);
}

// Starts after the title, and cells without content do not count. Unlike a single press, the
// report does not depend on m_SelectionEnabled.
bool CTableWidget::OnDoubleClick(CPoint2i p, std::uint32_t modifiers, int pass) {
    for (std::size_t r = m_HasTitle ? 1 : 0; r < m_Rows.size(); ++r) {
        for (const CCell& cell : m_Rows[r]) {
            if (cell.content && PointStrictlyInside(cell.content.Get(), p) && m_Parent) {
                m_Parent->OnEvent("table_double_click", this);
            }
        }
    }
    return CWidget::OnDoubleClick(p, modifiers, pass);
}

// Only a turn that the base class leaves goes to the bar. A table with a bar then reports the turn
// as handled, whether or not the value moved.
bool CTableWidget::OnMouseWheel(CPoint2i p, int lines, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseWheel(p, lines, modifiers, pass)) return true;
    if (!m_Scroll) return false;
    m_Scroll->OnMouseWheel(p, lines, modifiers, pass);
    return true;
}

// ---- Loading ----

void CTableWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    Clear();
    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "table_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;
    // Without an element an empty group takes its place, so the reads below need no null checks.
    const core::CSettingsGroup& e = element ? *element : *core::CSettingsGroup::Empty();
    m_DefaultBackImage = ReadNameKey(tmpl, "default_back_image");

    graphics::CImage lines(CFixedString88(tmpl.GetString("lines_image").c_str()));
    lines.SetFlags(graphics::CImage::FlagSnap);
    std::int32_t iw = 0, ih = 0;
    lines.GetImageSize(iw, ih);
    // The strip is divided into 15 pieces side by side. A strip 150 wide gives l = 10; each piece
    // leaves out one pixel at its left and right, so piece 2 starts at 21 and is 8 wide.
    const std::int32_t l = iw / 15;
    // Under 3 pixels a piece would have a width of 0 or less once its borders are cut.
    m_LinesUsable = l >= 3;
    for (std::size_t i = 0; i < m_LinePieces.size(); ++i) {
        m_LinePieces[i] = m_LinesUsable ? lines : graphics::CImage();
        if (m_LinesUsable) {
            m_LinePieces[i].SetSourceRect(static_cast<std::int16_t>(1 + static_cast<std::int32_t>(i) * l), 0,
                                          static_cast<std::int16_t>(l - 2), static_cast<std::int16_t>(ih));
        }
    }

    // The key gives a number of rows, title included, not a height in pixels.
    ReadIntKey(e, "table_height", m_VisibleRows);
    // For this key and the next, a missing value keeps the present setting.
    if (e.HasValue("has_title")) m_HasTitle = IsTrueKey(e, "has_title") ? 1 : 0;
    if (e.HasValue("enable_selection")) m_SelectionEnabled = IsTrueKey(e, "enable_selection") ? 1 : 0;
    m_SelectionBack = ReadNameKey(e, "selection_back");
    if (m_SelectionBack.empty()) m_SelectionBack = ReadNameKey(tmpl, "default_selection_back");

    if (!tmpl.GetString("scroll_template").empty()) {
        // The old bar must leave the children while the handle still refers to it, before the
        // assignment below lets it go.
        if (m_Scroll) RemoveChildByPointer(m_Scroll.Get());
        m_Scroll = misc::CRefHandle<CScrollWidget>(new CScrollWidget(graphics::CImage(), graphics::CImage(),
                                                                     graphics::CImage(), graphics::CImage(), true));
        m_Scroll->Load(tmplPtr, templates);
        // The bar stays out of sight until UpdateScroll finds more rows than may be shown.
        m_Scroll->AddFlags(WF_HIDDEN | WF_DISABLED);
        m_Scroll->SetButtonStep(35.0f);
    }

    if (const core::CSettingsGroupPtr rows = e.GetChild("rows")) {
        const core::CName rowName = core::CName::Intern("row");
        for (const core::CSettingsGroupPtr& row : rows->GetChildren()) {
            if (row->GetName() != rowName) continue;
            AddRow(row, templates);
            // Clear set the count to 0, so it is 1 only right after the first row; that row is the
            // title.
            if (m_HasTitle && m_RowCount == 1) {
                for (CCell& cell : m_Rows.front()) {
                    if (cell.content) cell.content->SetLayer(-1);
                    if (cell.back) cell.back->SetLayer(-1);
                }
            }
        }
    }
    // Short rows are filled up with cells whose handles are null, which is why loops over cells
    // test content and back.
    for (CRow& row : m_Rows) row.resize(static_cast<std::size_t>(m_ColumnCount));

    CWidgetSize content;
    // The result includes the bar's width, so the bar has to be loaded before this point.
    GetContentSize(content);
    SetSize(content.width, content.height);
    if (m_Scroll) {
        m_Scroll->SetValue(0);
        m_Scroll->SetAnchors(ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
        const CWidgetSize s = GetActualSize();
        m_Scroll->SetPosXY(s.width - m_Scroll->GetActualSize().width, 0);
        // The 0 does not shrink the bar: a vertical scroll bar keeps the width it has.
        m_Scroll->SetSize(0, s.height);
        AddChild(CWidgetRef(m_Scroll));
        // The placement above spans the full height. When rows are out of view, this moves the bar
        // below the title and shortens it to match.
        UpdateScroll();
    }
    CWidget::Load(element, templates);
}

// ---- Drawing ----

void CTableWidget::DrawPiece(graphics::CRenderer& renderer, std::size_t piece, float x, float y, float w, float h) {
    // Pieces by index: 0 to 3 are the corners top left, top right, bottom left and bottom right; 4
    // to 7 the joints of inner lines with the left, top, right and bottom frame; 8 a crossing; 9
    // to 12 the top, bottom, left and right frame; 13 and 14 the inner horizontal and vertical
    // lines.
    if (!m_LinesUsable) return;
    m_LinePieces[piece].DrawInRect(&renderer, misc::CRectF{x, y, w, h});
}

// Draws cells first, then inner lines, crossings, frame, joints and corners, so that each later
// piece covers the line ends beneath it.
void CTableWidget::Render(graphics::CRenderer& renderer) {
    CWidget::Render(renderer);
    const float W = Sum(m_ColumnWidths, m_ColumnWidths.size());
    const float H = Sum(m_RowHeights, m_RowHeights.size());
    const float V = VisibleHeight(m_RowHeights);
    const graphics::CSourceRect src = m_LinePieces[0].GetSourceRect();
    const float pw = m_LinesUsable ? static_cast<float>(src.width) : 0.0f;
    const float ph = m_LinesUsable ? static_cast<float>(src.height) : 0.0f;
    // A disabled bar means that all rows are shown, so the lines are not shifted.
    const float s = (m_Scroll && !(m_Scroll->GetFlags() & WF_DISABLED)) ? -m_Scroll->GetValue() : 0.0f;
    std::vector<float> xs, ys;
    // One line for each inner border, centred on it: widths of 100 and 300 with pw = 8 give x =
    // 96. The test uses k + 1 because size() - 1 would wrap around for an empty vector.
    for (std::size_t k = 0; k + 1 < m_ColumnWidths.size(); ++k) xs.push_back(Sum(m_ColumnWidths, k + 1) - pw / 2);
    for (std::size_t k = 0; k + 1 < m_RowHeights.size(); ++k) ys.push_back(s - ph / 2 + Sum(m_RowHeights, k + 1));

    // The row test matches the one in UpdateScroll: the title needs separate drawing only when
    // some rows are out of view.
    const bool pinned = m_HasTitle && m_VisibleRows > 0 && m_VisibleRows < m_RowCount && !m_Rows.empty();
    std::size_t bodyStart = 0;
    bool pushed = false;
    if (pinned) {
        // The title, its lines and the frame beside it are drawn before the clip is set, since the
        // clip then confines the scrolled rows to the area below the title.
        for (CCell& cell : m_Rows.front()) {
            if (cell.back) cell.back->RenderWidget(renderer);
            if (cell.content) cell.content->RenderWidget(renderer);
        }
        const float h0 = m_RowHeights.empty() ? 0.0f : m_RowHeights[0];
        DrawPiece(renderer, 9, 0, 0, W, ph);
        DrawPiece(renderer, 11, 0, 0, pw, V);
        DrawPiece(renderer, 12, W - pw, 0, pw, V);
        DrawPiece(renderer, 13, 0, h0 - ph / 2, W, ph);
        for (float x : xs) {
            DrawPiece(renderer, 14, x, 0, pw, h0);
            DrawPiece(renderer, 8, x, h0 - ph / 2, pw, ph);
        }
        DrawPiece(renderer, 4, 0, h0 - ph / 2, pw, ph);
        DrawPiece(renderer, 6, W - pw, h0 - ph / 2, pw, ph);
        // The clip is set only if the state was saved, and the pop at the end tests the same flag,
        // so pushes and pops stay paired.
        pushed = renderer.PushState();
        if (pushed) {
            const misc::CPoint2f quad[4] = {{0, h0}, {W, h0}, {W, V}, {0, V}};
            renderer.ClipToQuad(quad);
        }
        bodyStart = 1;
    }
    // r runs one ahead of the index, so the unsigned counter can stop at bodyStart without passing
    // below 0.
    for (std::size_t r = m_Rows.size(); r > bodyStart; --r) {
        for (CCell& cell : m_Rows[r - 1]) {
            if (cell.back) cell.back->RenderWidget(renderer);
            if (cell.content) cell.content->RenderWidget(renderer);
        }
    }
    for (float y : ys) DrawPiece(renderer, 13, 0, y, W, ph);
    // Starts at the scroll offset and spans all rows, so the inner vertical lines move with the
    // cells, while the frame below uses V and stays in place.
    for (float x : xs) DrawPiece(renderer, 14, x, s, pw, H);
    for (float y : ys) {
        for (float x : xs) DrawPiece(renderer, 8, x, y, pw, ph);
    }
    DrawPiece(renderer, 9, 0, 0, W, ph);
    DrawPiece(renderer, 10, 0, V - ph, W, ph);
    DrawPiece(renderer, 11, 0, 0, pw, V);
    DrawPiece(renderer, 12, W - pw, 0, pw, V);
    for (float x : xs) {
        DrawPiece(renderer, 5, x, 0, pw, ph);
        DrawPiece(renderer, 7, x, V - ph, pw, ph);
    }
    for (float y : ys) {
        DrawPiece(renderer, 4, 0, y, pw, ph);
        DrawPiece(renderer, 6, W - pw, y, pw, ph);
    }
    DrawPiece(renderer, 0, 0, 0, pw, ph);
    DrawPiece(renderer, 1, W - pw, 0, pw, ph);
    DrawPiece(renderer, 3, W - pw, V - ph, pw, ph);
    DrawPiece(renderer, 2, 0, V - ph, pw, ph);
    if (pushed) renderer.PopState();
}

// A failing cell or bar ends the search at once, and ids already added stay in the list.
res::ResultCode CTableWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    for (const CRow& row : m_Rows) {
        for (const CCell& cell : row) {
            if (cell.content && cell.content->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
            if (cell.back && cell.back->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
        }
    }
    // These two names are listed separately because no cell need be showing them at the moment, as
    // with the selection picture while nothing is selected.
    if (!m_DefaultBackImage.empty()) ids.emplace_back(m_DefaultBackImage.c_str());
    if (!m_SelectionBack.empty()) ids.emplace_back(m_SelectionBack.c_str());
    if (m_Scroll && m_Scroll->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    for (graphics::CImage& piece : m_LinePieces) piece.GetAssetDependencies(ids, empty);
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
