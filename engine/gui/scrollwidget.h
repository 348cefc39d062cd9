// A scroll bar, vertical or horizontal: a back picture (the track), a thumb button whose
// length shows the page, and two step buttons at the ends. The value runs from 0 to max
// value - page size. Dragging the thumb, clicking the track (a page), releasing an end
// button (a step) and the wheel change it; every change reports "value_changed" to the
// parent. Lists, edit fields and tables embed one and drive it through SetMaxValue,
// SetPageSize and SetValue. SetMaxValue and SetPageSize do not clamp the value again; the
// next change does. Main thread only.
#pragma once

#include "engine/gui/buttonwidget.h"
#include "engine/gui/imagewidget.h"

#include <string>

namespace mwk::gui {

class CScrollWidget : public CWidget {
public:
    using CButtonRef = misc::CRefHandle<CButtonWidget>;
    using CImageRef = misc::CRefHandle<CImageWidget>;

    explicit CScrollWidget(const graphics::CImage& back = graphics::CImage(),
                           const graphics::CImage& thumb = graphics::CImage(),
                           const graphics::CImage& top = graphics::CImage(),
                           const graphics::CImage& bottom = graphics::CImage(), bool vertical = false,
                           std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // Settings only: the subtree copy brings the parts and OnLoaded binds them.
    CScrollWidget(const CScrollWidget& other);

    // At least 1; the value is scaled by new / old maximum; the page is limited to it.
    void SetMaxValue(float max);
    // 1 .. max value.
    void SetPageSize(float page);
    // Clamped to 0 .. max - page; reports "value_changed".
    void SetValue(float value);
    void UpdateThumbSize();
    void PlaceThumb();
    virtual void FireValueChanged();

    float GetValue() const { return m_Value; }
    float GetMaxValue() const { return m_MaxValue; }
    float GetPageSize() const { return m_PageSize; }
    float GetButtonStep() const { return m_ButtonStep; }
    void SetButtonStep(float step) { m_ButtonStep = step; }
    float GetWheelFactor() const { return m_WheelFactor; }
    void SetWheelFactor(float factor) { m_WheelFactor = factor; }
    bool IsVertical() const { return m_Vertical; }
    CButtonWidget* GetThumb() const { return m_Thumb.Get(); }
    CButtonWidget* GetTop() const { return m_Top.Get(); }
    CButtonWidget* GetBottom() const { return m_Bottom.Get(); }
    CImageWidget* GetBack() const { return m_Back.Get(); }

    // Keeps the width of a vertical bar (the height of a horizontal one) unless it is 0.
    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    void GetContentSize(CWidgetSize& out) const override;
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseWheel(CPoint2i p, int lines, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    CBaseWidget* Clone() const override { return new CScrollWidget(*this); }
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    float Along(const misc::CPoint2f& p) const { return m_Vertical ? p.Y : p.X; }
    float Length(const CWidgetSize& s) const { return m_Vertical ? s.height : s.width; }
    float ClampValue(float v) const;
    void PlaceParts();
    void ChangeValue(float value);

    CButtonRef m_Thumb;
    CButtonRef m_Top;
    CButtonRef m_Bottom;
    CImageRef m_Back;
    float m_DragOffset = 0.0f;
    float m_Value = 0.0f;
    float m_MaxValue = 1.0f;
    float m_PageSize = 1.0f;
    float m_ButtonStep = 1.0f;
    float m_WheelFactor = 1.0f;
    bool m_Vertical = false;
    std::string m_DragSound;      // at most 87 characters
    std::string m_ButtonSound;    // at most 87 characters
    std::string m_SetValueSound;  // at most 87 characters
};

// Whether the point lies inside the quad: on the same side of all four edges (0.001 of
// tolerance). Shared by the scroll bar's track and the list's rows.
bool PointInQuad(const misc::CPoint2f quad[4], float x, float y);
// Strictly inside the widget's transformed rectangle (in its parent's coordinates): a point
// on an edge is outside. False for null. Used by the combo box and the table.
bool PointStrictlyInside(const CBaseWidget* widget, CPoint2i p);

}  // namespace mwk::gui
