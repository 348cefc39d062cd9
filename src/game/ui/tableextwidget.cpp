/*
 * Lays cells out in a grid as they are added and, with vertical scrolling on, moves them up and
 * down inside a fixed box. Each cell is kept both in m_Cells, which holds the order for placing
 * and scrolling, and as a child widget; AddCell and RemoveCell change the two together. Drags,
 * flings and the wheel all end in Scroll, which keeps the cells within the limits.
 */
#include "src/game/ui/tableextwidget.h"

#include "engine/gui/widgetkeys.h"

#include <algorithm>

namespace game {

using mwk::gui::CWidgetRef;

namespace {
// A cell marked for removal takes no room.
mwk::gui::CWidgetSize RoomOf(const mwk::gui::CBaseWidget& cell) { return cell.GetActualSize(); }
}  // namespace

CTableExtWidget::~CTableExtWidget() = default;

void CTableExtWidget::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    CWidget::Load(element, templates);
    mwk::gui::ReadIntKey(*element, "rows", m_Rows);
    // With fewer cells than rows Scroll does nothing.
    m_ScrollThreshold = m_Rows;
    mwk::gui::ReadIntKey(*element, "columns", m_Columns);
    if (element->HasValue(mwk::core::CSettingsGroup::Key("vertical_scroll")))
        m_VerticalScroll = mwk::gui::IsTrueKey(*element, "vertical_scroll");
    // Clipped by the engine's own flag, so that what walks the tree (hit tests, the overlap
    // check) knows that rows scrolled past the box are not drawn.
    if (m_VerticalScroll) AddFlags(mwk::gui::WF_CLIP);
}

// Places the new cell next to the last one, or at the start of a new row, from the last cell's
// position and size. That keeps it right in a list already scrolled.
void CTableExtWidget::AddCell(const CWidgetRef& cell) {
    if (!cell) return;
    if (m_Cells.empty()) {
        cell->SetPosXY(0, 0);
    } else {
        const mwk::gui::CBaseWidget& last = *m_Cells.back();
        const mwk::misc::CPoint2f at = last.GetPos();
        const mwk::gui::CWidgetSize room = RoomOf(last);
        // A table of one row and one column stacks its cells on the same spot.
        if (m_Rows == 1 && m_Columns == 1) {
            cell->SetPosXY(at.X, at.Y);
        } else {
            // Count the cells so far and the new one along the rows: does it open a row?
            std::int32_t column = 0, breaks = 0;
            bool newRow = false;
            const std::size_t total = m_Cells.size() + 1;
            // With 2 columns the third cell brings column to 3, which opens a row: it goes to x 0,
            // below the second.
            for (std::size_t i = 0; i < total; ++i) {
                ++column;
                newRow = false;
                if (column > m_Columns && breaks < m_Rows) {
                    column = 1;
                    ++breaks;
                    newRow = true;
                }
            }
            if (newRow)
                cell->SetPosXY(0, at.Y + room.height);
            else
                cell->SetPosXY(at.X + room.width, at.Y);
        }
    }
    m_Cells.push_back(cell);
    AddChild(cell);
    FitToCells();
}

void CTableExtWidget::FitToCells() {
    if (m_VerticalScroll) return;
    if (m_Cells.empty()) {
        SetSize(0, 0);
        return;
    }
    const mwk::gui::CWidgetSize room = RoomOf(*m_Cells.back());
    // Sized for the full grid by the last cell: 3 columns and 2 rows of 50 by 40 give 150 by 80,
    // even with one cell in it.
    SetSize(static_cast<float>(m_Columns) * room.width, static_cast<float>(m_Rows) * room.height);
}

void CTableExtWidget::RemoveCell(const CWidgetRef& cell) {
    auto it = std::find(m_Cells.begin(), m_Cells.end(), cell);
    if (it == m_Cells.end()) return;
    const float removedY = cell->GetPos().Y;
    m_Cells.erase(it);
    RemoveChild(cell);
    if (!m_VerticalScroll) return;
    for (const CWidgetRef& c : m_Cells) {
        // Lower cells close the gap by their own height: with rows 40 high, removing the one at 40
        // brings the one at 80 up to 40.
        if (c->GetPos().Y > removedY) c->SetPosXY(c->GetPos().X, c->GetPos().Y - RoomOf(*c).height);
    }
}

void CTableExtWidget::Scroll(float dy) {
    if (m_Cells.empty() || static_cast<std::int32_t>(m_Cells.size()) < m_ScrollThreshold) return;
    const mwk::gui::CBaseWidget& first = *m_Cells.front();
    const mwk::gui::CBaseWidget& last = *m_Cells.back();
    // The first cell may not go below the top edge.
    if (first.GetPos().Y + dy > 0) dy = -first.GetPos().Y;
    const float lastHeight = RoomOf(last).height;
    // The last cell may not rise above the bottom edge: in a box 300 high, with a last cell 100
    // high at 400, a dy of -250 is cut to -200.
    if (GetSize().height - lastHeight > last.GetPos().Y + dy) dy = GetSize().height - lastHeight - last.GetPos().Y;
    for (const CWidgetRef& c : m_Cells) c->SetPosXY(c->GetPos().X, c->GetPos().Y + dy);
}

void CTableExtWidget::Update() {
    // The cells are children: the tree walk has updated them already.
    if (!m_VerticalScroll) return;
    m_Scroll.Fling([this](float dy) { Scroll(dy); });
}

bool CTableExtWidget::OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) {
    if (pass != 0) return CWidget::OnDrag(p, speed, phase, pass);
    // The base class goes first; the table scrolls only with a drag not taken there.
    if (CWidget::OnDrag(p, speed, phase, pass)) return true;
    if (!m_VerticalScroll) return false;
    return m_Scroll.Drag(p, phase, 0.0f, [this](float dy) { Scroll(dy); });
}

bool CTableExtWidget::OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseDown(p, button, modifiers, pass)) return true;
    return pass == 0 && m_VerticalScroll;
}

bool CTableExtWidget::OnMouseWheel(mwk::gui::CPoint2i p, int lines, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseWheel(p, lines, modifiers, pass)) return true;
    // The wheel is ignored while a drag or fling is still running, so the two do not add up.
    if (!m_VerticalScroll || !m_Scroll.IsIdle() || pass != 0) return false;
    Scroll(static_cast<float>(lines) * 50.0f);
    return true;
}

}  // namespace game
