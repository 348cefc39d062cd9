// The game's label: the toolkit label with a drop shadow (a copy of the text in
// "shadow_color", moved by "shadow_x", "shadow_y", drawn first, always, also at offset
// 0, 0), turned by "angle" (degrees) and scaled by "scale" about the centre of its text
// rectangle. A clone is the toolkit label. Main thread only.
//
//   <label_ext_widget font="main_font" text="$12" shadow_color="#255 0 0 0" shadow_x="2" shadow_y="2"/>
#pragma once

#include "engine/gui/labelwidget.h"

namespace game {

class CLabelExtWidget : public mwk::gui::CLabelWidget {
public:
    CLabelExtWidget();

    // The label's own scale, applied at render (not the toolkit's automatic text scale).
    void SetScale(float scale) { m_ExtScale = scale; }
    float GetExtScale() const { return m_ExtScale; }
    void SetAngle(float degrees) { m_Angle = degrees; }
    float GetAngle() const { return m_Angle; }
    const mwk::misc::CColor& GetShadowColor() const { return m_ShadowColor; }
    void SetShadow(const mwk::misc::CColor& color, float x, float y) {
        m_ShadowColor = color;
        m_ShadowX = x;
        m_ShadowY = y;
    }
    float GetShadowX() const { return m_ShadowX; }
    float GetShadowY() const { return m_ShadowY; }

    // The toolkit's keys, then "shadow_color" (the engine's colour text), "shadow_x",
    // "shadow_y", "angle", "scale", each only when present. A number that is not one is
    // logged and keeps the previous value.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // The shadow pass, then the text pass, under the rotation and scale when they are set.
    void Render(mwk::graphics::CRenderer& renderer) override;

private:
    mwk::misc::CColor m_ShadowColor{255, 255, 255, 255};
    float m_ShadowX = 0.0f;
    float m_ShadowY = 0.0f;
    float m_Angle = 0.0f;  // degrees
    float m_ExtScale = 1.0f;
};

}  // namespace game
