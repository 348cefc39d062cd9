// A vertical list of text lines in one font over a background picture, with a vertical
// scroll bar at its right edge while the rows do not all fit. One line can be selected (by
// a click or by code); the line under the pointer takes the "over" colour, the selected
// one a filled highlight. A click on a line plays the select sound and reports
// "line_selected". Items are labels owned by the list, not children. A negative selection
// is kept and returned as set but counts as none wherever an item is used. Main thread
// only.
#pragma once

#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/scrollwidget.h"

#include <map>
#include <string>
#include <vector>

namespace mwk::gui {

class CListWidget : public CWidget {
public:
    using CLabelRef = misc::CRefHandle<CLabelWidget>;
    using CScrollRef = misc::CRefHandle<CScrollWidget>;
    using CImageRef = misc::CRefHandle<CImageWidget>;
    enum EColorKey : std::int32_t { COLOR_TEXT = 0, COLOR_SELECTED = 1, COLOR_OVER = 2, COLOR_SELECTION = 3 };

    explicit CListWidget(const graphics::CImage& back = graphics::CImage(), const CScrollRef& scroll = CScrollRef(),
                         graphics::CFont* font = nullptr, std::string_view name = {}, std::int32_t layer = 0,
                         std::uint32_t inputMask = 0);
    // Settings and cloned items; the subtree copy brings back and scroll, OnLoaded binds them.
    CListWidget(const CListWidget& other);
    ~CListWidget() override;

    // Nothing without a font.
    void AddItem(const std::wstring& text);
    // Empty for an index out of range.
    std::wstring GetItemText(std::int32_t index) const;
    std::int32_t GetItemCount() const { return static_cast<std::int32_t>(m_Items.size()); }
    CLabelWidget* GetItem(std::int32_t index) const;
    std::int32_t GetSelected() const { return m_Selected; }
    // Any index below the item count is taken (a negative one clears the selection); with
    // fire, reports "line_selected". A larger index changes nothing.
    void SetSelected(std::int32_t index, bool fire);
    std::int32_t GetOver() const { return m_Over; }
    // rows <= 0 gives 5.
    void SetVisibleRows(std::int32_t rows) { m_VisibleRows = rows <= 0 ? 5 : rows; }
    std::int32_t GetVisibleRows() const { return m_VisibleRows; }
    // White for a key never set.
    misc::CColor GetColor(std::int32_t key) const;
    void SetItemColor(std::int32_t key, const misc::CColor& color) { m_Colors[key] = color; }
    float GetScrollWidth() const;
    float GetRowHeight() const;
    float GetScrollOffset() const { return m_ScrollOffset; }
    graphics::CFont* GetFont() const { return m_Font; }
    CScrollWidget* GetScroll() const { return m_Scroll.Get(); }
    CImageWidget* GetBack() const { return m_Back.Get(); }
    virtual void FireLineSelected();
    void PositionItems();
    void Relayout();
    void UpdateItemColors();

    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    void GetContentSize(CWidgetSize& out) const override;
    // Passes every event up; the scroll bar's "value_changed" scrolls the rows.
    int OnEvent(const char* name, CBaseWidget* sender) override;
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseWheel(CPoint2i p, int lines, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    bool PrefetchResources() override;
    void Render(graphics::CRenderer& renderer) override;
    CBaseWidget* Clone() const override { return new CListWidget(*this); }
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    // The first item holding the point (list coordinates), -1 when none.
    std::int32_t ItemAt(CPoint2i p) const;
    bool IsSelectedItem(std::int32_t index) const { return m_Selected >= 0 && m_Selected == index; }

    CScrollRef m_Scroll;
    CImageRef m_Back;
    graphics::CFont* m_Font = nullptr;
    std::vector<CLabelRef> m_Items;
    std::map<std::int32_t, misc::CColor> m_Colors;
    std::int32_t m_VisibleRows = 5;
    std::int32_t m_JustifyH = 0;
    std::int32_t m_JustifyV = 0;
    std::int32_t m_Selected = -1;
    std::int32_t m_Over = -1;
    float m_ScrollOffset = 0.0f;
    std::string m_SelectSound;  // at most 87 characters
    CInsets m_LabelInsets;
};

}  // namespace mwk::gui
