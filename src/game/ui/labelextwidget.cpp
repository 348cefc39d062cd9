/*
 * Draws the label twice through the toolkit's Render, first as a shadow in its own colour and
 * offset, then in place on top. A turn or scale wraps both passes, so the shadow's offset turns
 * and grows with the text.
 */
#include "src/game/ui/labelextwidget.h"

#include "engine/graphics/renderer.h"
#include "engine/gui/widgetkeys.h"

#include <cmath>
#include <cstdint>

namespace game {

using mwk::misc::CMatrix3x3;

CLabelExtWidget::CLabelExtWidget() : mwk::gui::CLabelWidget() {}

void CLabelExtWidget::Load(const mwk::core::CSettingsGroupPtr& element,
                           const mwk::core::CSettingsGroupPtr& templates) {
    mwk::gui::CLabelWidget::Load(element, templates);
    if (!element) return;
    const mwk::core::CSettingsGroup& e = *element;
    if (e.HasValue("shadow_color")) m_ShadowColor = mwk::misc::CColor::Parse(e.GetValue("shadow_color"));
    mwk::gui::ReadFloatKey(e, "shadow_x", m_ShadowX);
    mwk::gui::ReadFloatKey(e, "shadow_y", m_ShadowY);
    mwk::gui::ReadFloatKey(e, "angle", m_Angle);
    mwk::gui::ReadFloatKey(e, "scale", m_ExtScale);
}

void CLabelExtWidget::Render(mwk::graphics::CRenderer& renderer) {
    // Angles up to 0.001 degrees count as none, and an upright label at scale 1 needs no extra
    // matrix.
    const bool rotated = std::fabs(m_Angle) > 0.001f;
    const bool scaled = m_ExtScale != 1.0f;
    if (rotated || scaled) {
        std::int32_t rect[4];
        GetTextRect(rect);
        const float w = static_cast<float>(rect[2]), h = static_cast<float>(rect[3]);
        // Turns and scales about the middle of the text's size: a 100 x 20 text pivots on (50,
        // 10).
        CMatrix3x3 m = CMatrix3x3::Translation(-w / 2, -h / 2);
        if (scaled) m.MultiplyBy(CMatrix3x3::MakeScale(m_ExtScale, m_ExtScale));
        if (rotated) m.MultiplyBy(CMatrix3x3::Rotation(m_Angle * 3.141593f / 180.0f));
        m.MultiplyBy(CMatrix3x3::Translation(w / 2, h / 2));
        renderer.PushTransform();
        renderer.MultiplyTransform(m);
    }
    renderer.PushTransform();
    renderer.MultiplyTransform(CMatrix3x3::Translation(m_ShadowX, m_ShadowY));
    renderer.PushColor();
    renderer.SetColor(m_ShadowColor);
    mwk::gui::CLabelWidget::Render(renderer);
    renderer.PopColor();
    renderer.PopTransform();

    mwk::gui::CLabelWidget::Render(renderer);
    // Repeats the condition of the push above, which keeps the transform stack balanced.
    if (rotated || scaled) renderer.PopTransform();
}

}  // namespace game
