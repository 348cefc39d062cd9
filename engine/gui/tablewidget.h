// A grid of cells, each a generic widget loaded from a "cell" element over a background
// picture of its own. Columns take their cells' desired widths; columns with a flex share
// the width left over in proportion. The first row can be a title that stays in place
// while the other rows scroll under it; a vertical scroll bar shows while more rows exist
// than "table_height". Presses select rows ("row_selected", with "enable_selection"), a
// double click on a cell reports "table_double_click", and grid lines are drawn from one
// strip picture cut into 15 pieces. Cell widgets are hidden children: the table draws
// them itself, and they still take pointer input. A table cannot be copied (Clone gives
// null). Main thread only.
#pragma once

#include "engine/gui/imagewidget.h"
#include "engine/gui/scrollwidget.h"

#include <array>
#include <string>
#include <vector>

namespace mwk::gui {

class CTableWidget : public CWidget {
public:
    struct CCell {
        CWidgetRef content;                   // null in an empty cell
        misc::CRefHandle<CImageWidget> back;  // null in an empty cell
        std::int32_t flex = 0;
        std::string backImage;  // at most 87 characters
    };
    using CRow = std::vector<CCell>;

    explicit CTableWidget(std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    ~CTableWidget() override;

    // Drops every cell (and the window's focus); no rows, no selection.
    void Clear();
    void AddRow(const core::CSettingsGroupPtr& row, const core::CSettingsGroupPtr& templates);
    // Nothing for a row out of range, already selected, or the title row.
    void SelectRow(std::int32_t row);
    void UpdateScroll();
    void ArrangeCells();
    virtual void FireEvent();

    const std::vector<CRow>& GetRows() const { return m_Rows; }
    std::int32_t GetRowCount() const { return m_RowCount; }
    std::int32_t GetColumnCount() const { return m_ColumnCount; }
    const std::vector<float>& GetColumnWidths() const { return m_ColumnWidths; }
    const std::vector<float>& GetRowHeights() const { return m_RowHeights; }
    std::int32_t GetSelectedRow() const { return m_SelectedRow; }
    CScrollWidget* GetScroll() const { return m_Scroll.Get(); }
    const graphics::CImage& GetLinePiece(std::size_t i) const { return m_LinePieces[i]; }
    // False when the strip is too narrow to cut (under 45 pixels): no grid lines are drawn.
    bool HasLinePieces() const { return m_LinesUsable; }

    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    void GetContentSize(CWidgetSize& out) const override;
    int OnEvent(const char* name, CBaseWidget* sender) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnDoubleClick(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseWheel(CPoint2i p, int lines, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    void Render(graphics::CRenderer& renderer) override;
    CBaseWidget* Clone() const override { return nullptr; }
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    struct CMeasure {
        std::vector<float> rowHeights, columnWidths;
        std::vector<std::int32_t> flex;
        float totalFlex = 0.0f, fixed = 0.0f;
    };
    CMeasure Measure() const;
    float VisibleHeight(const std::vector<float>& heights) const;
    void ShowBack(CCell& cell, const std::string& image);
    void DrawPiece(graphics::CRenderer& renderer, std::size_t piece, float x, float y, float w, float h);

    std::vector<CRow> m_Rows;
    std::string m_DefaultBackImage;
    std::int32_t m_ColumnCount = 0;
    std::int32_t m_RowCount = 0;
    std::vector<float> m_ColumnWidths;
    std::vector<float> m_RowHeights;
    std::int32_t m_VisibleRows = 0;
    misc::CRefHandle<CScrollWidget> m_Scroll;
    std::uint8_t m_HasTitle = 0;
    std::uint8_t m_SelectionEnabled = 0;
    std::string m_SelectionBack;
    std::int32_t m_SelectedRow = -1;
    std::array<graphics::CImage, 15> m_LinePieces;
    bool m_LinesUsable = false;
};

}  // namespace mwk::gui
