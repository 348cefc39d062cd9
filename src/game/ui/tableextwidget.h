// A grid of real cell widgets added by code ("table_ext_widget"): cells fill "columns"
// per row for "rows" rows, then continue to the right in the last row. With
// "vertical_scroll" it scrolls by drag with inertia and the wheel, clipped to its
// rectangle; without, it takes the size of its cells. Main thread only.
#pragma once

#include "engine/gui/widget.h"
#include "src/game/ui/tablescroll.h"

#include <cstdint>
#include <list>

namespace game {

class CTableExtWidget : public mwk::gui::CWidget {
public:
    CTableExtWidget() = default;
    ~CTableExtWidget() override;

    // The engine keys, "rows" (also the scroll threshold), "columns", "vertical_scroll".
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // Places the cell after the last one, appends and adds it, then fits the table.
    void AddCell(const mwk::gui::CWidgetRef& cell);
    // With vertical scroll the cells below it move up by their own height.
    void RemoveCell(const mwk::gui::CWidgetRef& cell);
    std::int32_t GetCellCount() const { return static_cast<std::int32_t>(m_Cells.size()); }
    const std::list<mwk::gui::CWidgetRef>& GetCells() const { return m_Cells; }
    // Rows only, not the scroll threshold.
    void SetRows(std::int32_t rows) { m_Rows = rows; }
    // Moves every cell by dy, kept so that the first cell does not leave the top and the
    // last cell's bottom does not rise above the table's (the second wins).
    void Scroll(float dy);
    void FitToCells();

    void Update() override;
    bool OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) override;
    bool OnMouseWheel(mwk::gui::CPoint2i p, int lines, std::uint32_t modifiers, int pass) override;
    // A press on the list, where no cell takes it, starts a drag of the list: the window it sits
    // in does not move with the pointer (a moveable window moves by the rest of its face).
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;

    std::int32_t GetRows() const { return m_Rows; }
    std::int32_t GetColumns() const { return m_Columns; }
    bool HasVerticalScroll() const { return m_VerticalScroll; }

private:
    CTableScroll m_Scroll;
    std::list<mwk::gui::CWidgetRef> m_Cells;
    std::int32_t m_Rows = 1, m_Columns = 1;
    std::int32_t m_ScrollThreshold = 1;
    bool m_VerticalScroll = false;
};

}  // namespace game
