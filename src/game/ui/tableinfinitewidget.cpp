/*
 * Shows a long list through a small ring of cells. Load builds the cells and SetItemCount sets the
 * range and start offset; drags, flings and the wheel then change m_Offset and call ScrollCells,
 * which clamps it, moves cells between the ends of m_Cells, refills those and lays out the rows.
 * m_Base is the content position of the first cell, so m_Base + m_Offset is where it stands in the
 * view. Load must come before SetItemCount, which works from the cell height.
 */
#include "src/game/ui/tableinfinitewidget.h"

#include "engine/core/log.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/widgetkeys.h"
#include "src/game/ui/clippedwidget.h"

#include <cmath>

namespace game {

using mwk::gui::CWidgetRef;

namespace {
constexpr float kMaxVelocity = 2000.0f;
constexpr std::uint32_t kHiddenDisabled = mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED;

void ShowEnable(mwk::gui::CBaseWidget& w) { w.SetFlags(w.GetFlags() & ~kHiddenDisabled); }
}  // namespace

CTableInfiniteWidget::~CTableInfiniteWidget() = default;

CWidgetRef CTableInfiniteWidget::MakeCell() {
    mwk::gui::CWidget* made = mwk::gui::CWidgetFactory::Instance()->Create(m_CellType);
    // SetItemCount tries again for a missing pinned cell on later calls, so the flag keeps a bad
    // type to one log line.
    if (made == nullptr && !m_LoggedBadCell) {
        m_LoggedBadCell = true;
        mwk::core::CLog::Instance()->LogMessage("gui", 3, "table_infinite_widget: cell type '%s' is not a widget type",
                                                m_CellType.Str());
    }
    return CWidgetRef(made);
}

bool CTableInfiniteWidget::CreateCell() {
    CWidgetRef cell = MakeCell();
    if (!cell) return false;
    // m_Cells runs from top to bottom on screen, and LayoutCells relies on it; recycling reorders
    // this list, not the clip's children.
    m_Cells.push_back(cell);
    m_Clip->AddChild(cell);
    return true;
}

void CTableInfiniteWidget::Load(const mwk::core::CSettingsGroupPtr& element,
                                const mwk::core::CSettingsGroupPtr& templates) {
    CWidget::Load(element, templates);
    m_CellType = mwk::core::CFixedString88(mwk::gui::ReadNameKey(*element, "cell_widget").c_str());
    mwk::gui::ReadFloatKey(*element, "overlap", m_Overlap);

    CWidgetRef clip(new CClippedWidget());
    m_Clip = static_cast<CClippedWidget*>(clip.Get());
    const float width = GetSize().width, height = GetSize().height;
    m_Clip->SetSize(width, height);
    AddChild(clip);

    if (!CreateCell()) return;
    m_Cells.front()->SetPosXY(0, 0);
    m_CellHeight = m_Cells.front()->GetSize().height;
    if (m_CellHeight <= 0) {
        // No height would never cover the table: one cell and no more.
        mwk::core::CLog::Instance()->LogMessage("gui", 3, "table_infinite_widget: cell type '%s' has no height",
                                                m_CellType.Str());
        return;
    }
    // Whole rows only: height 100 with cells of 40 gives 2, so 3 items already scroll.
    m_VisibleCells = static_cast<std::int32_t>(std::floor(height / m_CellHeight));
    // Runs until a cell starts at or below the bottom edge: height 100 with cells of 40 gives 0,
    // 40, 80 and 120. The spare row lets the first one slide partly out with no gap below.
    for (float y = 0; height > y;) {
        y += m_CellHeight;
        if (!CreateCell()) return;
        m_Cells.back()->SetPosXY(0, y);
    }
}

void CTableInfiniteWidget::Fill(mwk::gui::CWidget* cell, std::int32_t index) {
    if (m_Fill) m_Fill(cell, index);
}

void CTableInfiniteWidget::SetItemCount(std::int32_t count, std::int32_t index, bool centre) {
    m_Scrollable = m_VisibleCells < count;
    m_ItemCount = count;
    m_Offset = m_Base = 0;
    m_ContentHeight = static_cast<float>(count) * m_CellHeight;
    m_PinState = kNotPinned;
    m_Selected = index;
    m_MinOffset = GetSize().height - m_ContentHeight;
    m_Scroll.velocity = 0;

    if (index >= 0 && !m_PinnedCell && m_Clip != nullptr) {
        // Added to the table, not the clip, so the quad that trims the rows does not cut it.
        m_PinnedCell = MakeCell();
        if (m_PinnedCell) AddChild(m_PinnedCell);
    }
    if (m_Scrollable) {
        for (const CWidgetRef& cell : m_Cells) ShowEnable(*cell);
    } else {
        // ScrollCells returns at once for a list that fits, so its rows are placed here.
        LayoutCells();
        std::int32_t k = 0;
        for (const CWidgetRef& cell : m_Cells) {
            if (k++ < count)
                ShowEnable(*cell);
            else
                cell->SetFlags(kHiddenDisabled);
        }
    }
    if (m_Scrollable && index > 0 && centre) {
        if (index == count - 1) {
            m_Offset = m_MinOffset;
        } else {
            const float height = GetSize().height;
            // Puts the row's middle on the table's: index 10, cells of 40 and height 100 give
            // -(400 + 20 - 50) = -370, so the row covers 30 to 70.
            m_Offset = -(static_cast<float>(index) * m_CellHeight + m_CellHeight * 0.5f - height * 0.5f);
            if (m_Offset < m_MinOffset) m_Offset = m_MinOffset;
            if (m_Offset > 0) m_Offset = 0;
        }
    }
    // Snapped to a row so that the first cell matches the index RefreshCells starts from: offset
    // -90 with cells of 40 gives base 80, item 2 at -10.
    m_Base = m_CellHeight > 0 ? std::floor(-m_Offset / m_CellHeight) * m_CellHeight : 0;
    // ScrollCells fills only cells it recycles, so the rows are filled first. UpdatePinState acts
    // only on a change, so the last call is what hides a pinned cell left from the previous list.
    RefreshCells();
    ScrollCells();
    UpdatePinnedCell();
}

std::int32_t CTableInfiniteWidget::RefreshCells() {
    if (m_Selected >= 0 && m_PinnedCell) Fill(m_PinnedCell.Get(), m_Selected);
    std::int32_t i = m_CellHeight > 0 ? static_cast<std::int32_t>(std::floor(-m_Offset / m_CellHeight)) : 0;
    for (const CWidgetRef& cell : m_Cells) {
        if (i >= m_ItemCount) break;
        Fill(cell.Get(), i);
        ++i;
    }
    return i;
}

void CTableInfiniteWidget::LayoutCells() {
    float y = m_Base + m_Offset;
    // A row that the pinned copy would cut shows nothing of itself beside it: half a row with
    // its words sliced through would stand against the pinned row. The clip still holds the
    // rows inside the list.
    const float pinTop = GetSize().height - m_CellHeight + m_Overlap, pinBottom = m_CellHeight - m_Overlap;
    for (const CWidgetRef& cell : m_Cells) {
        cell->SetPosXY(0, y);
        if (m_Scrollable) {
            // With cells of 40 and overlap 5 the top pin's edge is 35: a row from 30 to 70 crosses
            // it and is hidden, while one from -10 to 30 is left to the clip.
            const bool cut = (m_PinState == kPinnedTop && y < pinBottom && y + m_CellHeight > pinBottom) ||
                             (m_PinState == kPinnedBottom && y < pinTop && y + m_CellHeight > pinTop);
            if (cut)
                cell->SetFlags(cell->GetFlags() | kHiddenDisabled);
            else
                ShowEnable(*cell);
        }
        y += m_CellHeight;
    }
}

void CTableInfiniteWidget::ScrollCells() {
    if (!m_Scrollable || m_CellHeight <= 0 || m_Cells.empty()) return;
    if (m_Offset < m_MinOffset) m_Offset = m_MinOffset;
    if (m_Offset > 0) m_Offset = 0;
    const float c = m_Base + m_Offset;
    const auto n = static_cast<std::int32_t>(m_Cells.size());
    const float height = GetSize().height;
    // The cells would end above the bottom edge. Four cells of 40 in height 100 have 60 to spare:
    // base 0 with offset -90 sends 2 cells to the end as items 4 and 5, and base becomes 80. After
    // a jump longer than the ring, later fills overwrite earlier ones.
    if (c < -(static_cast<float>(n) * m_CellHeight - height)) {
        const auto m = static_cast<std::int32_t>(std::floor(-c / m_CellHeight));
        m_Base += static_cast<float>(m) * m_CellHeight;
        const auto k0 = static_cast<std::int32_t>(m_Base / m_CellHeight);
        for (std::int32_t i = 0; i < m; ++i) {
            CWidgetRef cell = m_Cells.front();
            m_Cells.pop_front();
            m_Cells.push_back(cell);
            Fill(cell.Get(), i + k0 + n - m);
        }
    } else if (c > 0) {
        // A gap opened at the top: base 80 with offset -30 puts the first cell at 50, so 2 cells
        // come up from the end as items 1 and 0. The index is taken before m_Base changes.
        const auto m = static_cast<std::int32_t>(std::ceil(c / m_CellHeight));
        auto o = static_cast<std::int32_t>(m_Base / m_CellHeight) - 1;
        m_Base -= static_cast<float>(m) * m_CellHeight;
        for (std::int32_t i = 0; i < m; ++i) {
            CWidgetRef cell = m_Cells.back();
            m_Cells.pop_back();
            m_Cells.push_front(cell);
            Fill(cell.Get(), o);
            --o;
        }
    }
    // Must precede the layout, which hides rows by the pin state.
    UpdatePinState();
    LayoutCells();
}

void CTableInfiniteWidget::UpdatePinState() {
    if (m_Selected < 0 || m_CellHeight <= 0) return;
    std::int32_t state = kNotPinned;
    // A row partly out of view is enough: with cells of 40, height 100 and offset -90, item 2
    // stands at -10 and pins to the top, and item 4 ends at 110 and pins to the bottom.
    if (std::ceil(-m_Offset / m_CellHeight) > static_cast<float>(m_Selected))
        state = kPinnedTop;
    else if (static_cast<float>(m_Selected) * m_CellHeight > GetSize().height - m_Offset - m_CellHeight)
        state = kPinnedBottom;
    if (state != m_PinState) {
        m_PinState = state;
        UpdatePinnedCell();
    }
}

void CTableInfiniteWidget::UpdatePinnedCell() {
    if (!m_PinnedCell || m_Clip == nullptr) return;
    const float width = GetSize().width, height = GetSize().height;
    float top = 0, bottom = 0;
    if (m_PinState == kPinnedTop) {
        ShowEnable(*m_PinnedCell);
        m_PinnedCell->SetPosXY(0, 0);
        top = m_CellHeight - m_Overlap;
        bottom = m_Overlap - m_CellHeight;
    } else if (m_PinState == kPinnedBottom) {
        ShowEnable(*m_PinnedCell);
        m_PinnedCell->SetPosXY(0, height - m_CellHeight);
        // With height 100, cells of 40 and overlap 5 the rows are clipped at 65, 5 pixels into the
        // pinned row that starts at 60.
        bottom = m_Overlap - m_CellHeight;
    } else {
        m_PinnedCell->SetFlags(kHiddenDisabled);
    }
    const mwk::misc::CPoint2f quad[4] = {{0, top}, {width, top}, {width, height + bottom}, {0, height + bottom}};
    m_Clip->SetClipQuad(quad);
}

void CTableInfiniteWidget::Update() {
    // The cells are updated by the tree walk (they sit in the clip container): updating them
    // here as well would run their animations twice a frame.
    m_Scroll.Fling([this](float dy) {
        m_Offset += dy;
        ScrollCells();
    });
}

bool CTableInfiniteWidget::OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) {
    if (pass != 0) return CWidget::OnDrag(p, speed, phase, pass);
    if (CWidget::OnDrag(p, speed, phase, pass)) return true;
    if (!m_Scrollable) return true;
    return m_Scroll.Drag(p, phase, kMaxVelocity, [this](float dy) {
        m_Offset += dy;
        ScrollCells();
    });
}

bool CTableInfiniteWidget::OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseDown(p, button, modifiers, pass)) return true;
    return pass == 0 && m_Scrollable;
}

bool CTableInfiniteWidget::OnMouseWheel(mwk::gui::CPoint2i p, int lines, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseWheel(p, lines, modifiers, pass)) return true;
    // A running fling does not block the wheel, since IsIdle looks only at the drag flags.
    if (!m_Scrollable || !m_Scroll.IsIdle() || pass != 0) return false;
    m_Offset += static_cast<float>(lines) * 50.0f;
    ScrollCells();
    return true;
}

}  // namespace game
