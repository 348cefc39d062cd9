// The game's image widget: the toolkit image drawn mirrored ("flip_h", "flip_v"), scaled
// ("scale", kept within "max_width" and "max_height" when those are not 0), rotated about
// its centre ("angle", degrees), centred on its position ("center") and clipped to a
// rectangle ("clip_rect", "x;y;w;h" in widget units). A clone is the toolkit image widget.
// Main thread only.
//
//   <image_ext_widget image="coin" flip_h="true" max_width="100" clip_rect="0;0;50;50"/>
#pragma once

#include "engine/gui/imagewidget.h"

namespace game {

class CImageExtWidget : public mwk::gui::CImageWidget {
public:
    CImageExtWidget();

    // Take effect at the next render.
    void SetAngle(float degrees) { m_Angle = degrees; }
    void SetScale(float scale) { m_Scale = scale; }

    // With "center", moved back by half the widget's size (0 x 0 while it is being removed).
    void GetAbsolutePos(mwk::misc::CPoint2f& out, bool includeWindows) const override;
    // The toolkit's keys, then the keys above, each only when present. A number that is
    // not one is logged and keeps the previous value; a "clip_rect" that is not four
    // numbers within the layout range leaves the clip as it was.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    void Render(mwk::graphics::CRenderer& renderer) override;

    bool IsFlippedH() const { return m_FlipH; }
    bool IsFlippedV() const { return m_FlipV; }
    bool IsCentered() const { return m_Center; }
    float GetScale() const { return m_Scale; }
    float GetAngle() const { return m_Angle; }
    float GetMaxWidth() const { return m_MaxWidth; }
    float GetMaxHeight() const { return m_MaxHeight; }
    // The clip quad: top-left, top-right, bottom-right, bottom-left.
    bool IsClipped() const { return m_Clip; }
    const mwk::misc::CPoint2f* GetClipQuad() const { return m_ClipQuad; }
    // The matrix the image is drawn under, for its current drawn size.
    mwk::misc::CMatrix3x3 GetDrawMatrix() const;

private:
    void ReadClipRect(const std::string& text);

    bool m_FlipH = false;
    bool m_FlipV = false;
    bool m_Center = false;
    float m_Scale = 1.0f;
    float m_Angle = 0.0f;      // degrees
    float m_MaxWidth = 0.0f;   // 0: no limit
    float m_MaxHeight = 0.0f;  // 0: no limit
    mwk::misc::CPoint2f m_ClipQuad[4];
    bool m_Clip = false;
};

}  // namespace game
