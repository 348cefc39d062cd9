// A horizontal slider: a value between 0 and 1 shown by the position of a thumb picture
// over a track picture. The user drags the thumb or clicks the track; every change reports
// "value_changed" to the parent. Geometry: with the width W, the insets left and right and
// the thumb's width tw, the travel is range = W - left - right - tw and value v puts the
// thumb's left edge at range * v + left. The height is always the content height. Moves
// and releases reach the slider in the broadcast pass, so a drag goes on outside it.
// Main thread only.
#pragma once

#include "engine/gui/imagewidget.h"

#include <string>

namespace mwk::gui {

class CSliderWidget : public CWidget {
public:
    using CImageRef = misc::CRefHandle<CImageWidget>;

    explicit CSliderWidget(const graphics::CImage& track = graphics::CImage(),
                           const graphics::CImage& thumb = graphics::CImage(), std::string_view name = {},
                           std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // Settings only: the subtree copy brings the parts and OnLoaded binds them.
    CSliderWidget(const CSliderWidget& other);

    // Clamped to 0..1; with fire, reports "value_changed".
    void SetValue(float value, bool fire);
    float GetValue() const { return m_Value; }
    // Moves the value so that the thumb's centre follows x (slider coordinates), then
    // reports "value_changed" (also when the value stays).
    void DragTo(float x);
    void UpdateThumb();
    virtual void FireValueChanged();
    bool IsDragging() const { return m_Dragging; }
    CImageWidget* GetThumb() const { return m_Thumb.Get(); }
    CImageWidget* GetTrack() const { return m_Track.Get(); }
    const std::string& GetSound() const { return m_Sound; }

    // The given width and the content height.
    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    // (track width, the larger of the track's and the thumb's heights), in picture pixels.
    void GetContentSize(CWidgetSize& out) const override;
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    // On the thumb: a drag starts; on the track's band: the value jumps there.
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    // "slider_template" ("sound", "insets", "slider_image", "thumb_image"), the element's
    // "value", then the base keys.
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    CBaseWidget* Clone() const override { return new CSliderWidget(*this); }
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    float Range() const;
    void PlaceParts();

    float m_Value = 0.0f;
    CImageRef m_Thumb;
    CImageRef m_Track;
    bool m_Dragging = false;
    std::string m_Sound;  // at most 87 characters
};

}  // namespace mwk::gui
