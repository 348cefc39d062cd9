// A vertical list of any number of items shown through a few recycled cells ("table_
// infinite_widget"): the owner's fill function puts item i into a cell. It scrolls by drag
// with inertia and by the wheel, can centre a selected item, and pins a copy of the selected
// item at the top or bottom edge while the item itself is out of view.
//
// The cells, made at load from the "cell_widget" type, cover the table's height plus one;
// they live in a clipping child, the pinned cell on the table itself. Offsets are 0 at the
// top and negative when scrolled down. Main thread only.
//
//     table->SetFillCallback([&](mwk::gui::CWidget* cell, int i) { if (i < n) Show(cell, rows[i]); });
//     table->SetItemCount(n, selected, true);
#pragma once

#include "engine/gui/widget.h"
#include "src/game/ui/tablescroll.h"

#include <cstdint>
#include <functional>
#include <list>

namespace game {

class CClippedWidget;

class CTableInfiniteWidget : public mwk::gui::CWidget {
public:
    // (cell, item index); indices at or past the item count come for cells below the list
    // and must leave the cell alone.
    using FillFunction = std::function<void(mwk::gui::CWidget* cell, std::int32_t index)>;
    enum PinState : std::int32_t { kNotPinned = 0, kPinnedTop = 1, kPinnedBottom = 2 };

    CTableInfiniteWidget() = default;
    ~CTableInfiniteWidget() override;

    // The engine keys, "cell_widget" and "overlap"; then the cells. An unknown cell type or a
    // cell of no height leaves the table with the cells made so far, logged once.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    void SetFillCallback(FillFunction fill) { m_Fill = std::move(fill); }
    // count items; `index` the item to pin (-1 none); `centre` scrolls it to the middle.
    void SetItemCount(std::int32_t count, std::int32_t index, bool centre);
    // Fills the pinned cell and the cells from the first visible item; the index after the
    // last one filled.
    std::int32_t RefreshCells();
    // Offset clamped, cells recycled past either edge, pin state, layout.
    void ScrollCells();

    void Update() override;
    // Pass 1 (broadcast) only runs the engine's handling.
    bool OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) override;
    bool OnMouseWheel(mwk::gui::CPoint2i p, int lines, std::uint32_t modifiers, int pass) override;
    // A press on the list, where no cell takes it, starts a drag of the list: the window it sits
    // in does not move with the pointer (a moveable window moves by the rest of its face).
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;

    float GetOffset() const { return m_Offset; }
    void SetOffset(float offset) { m_Offset = offset; }
    float GetBase() const { return m_Base; }
    float GetCellHeight() const { return m_CellHeight; }
    std::int32_t GetVisibleCells() const { return m_VisibleCells; }
    bool IsScrollable() const { return m_Scrollable; }
    std::int32_t GetPinState() const { return m_PinState; }
    const std::list<mwk::gui::CWidgetRef>& GetCells() const { return m_Cells; }
    mwk::gui::CWidget* GetPinnedCell() const { return m_PinnedCell.Get(); }
    CClippedWidget* GetClipContainer() const { return m_Clip; }
    const CTableScroll& GetScroll() const { return m_Scroll; }

private:
    mwk::gui::CWidgetRef MakeCell();
    bool CreateCell();
    void LayoutCells();
    void UpdatePinState();
    void UpdatePinnedCell();
    void Fill(mwk::gui::CWidget* cell, std::int32_t index);

    CTableScroll m_Scroll;
    float m_Offset = 0, m_Base = 0;
    float m_ContentHeight = 0, m_MinOffset = 0;
    float m_CellHeight = 0;
    std::int32_t m_Selected = -1;
    std::int32_t m_PinState = kNotPinned;
    bool m_Scrollable = false;
    std::list<mwk::gui::CWidgetRef> m_Cells;
    std::int32_t m_VisibleCells = 1;
    mwk::core::CFixedString88 m_CellType;
    float m_Overlap = 0;
    std::int32_t m_ItemCount = 0;
    FillFunction m_Fill;
    mwk::gui::CWidgetRef m_PinnedCell;
    CClippedWidget* m_Clip = nullptr;  // a child: the table's child list owns it
    bool m_LoggedBadCell = false;
};

}  // namespace game
