/*
 * Passes each slider value, even an unchanged one, to the parent and the clip; 1.5 becomes 1500
 * ms.
 */
#include "src/game/gamewidgets.h"

namespace game {

void CSliderWidget::SetValue(float value) {
    m_Value = value;
    FireValueChanged();
}

void CSliderWidget::SetClip(ClipTimeSetter clip) {
    m_Clip = std::move(clip);
    FireValueChanged();
}

void CSliderWidget::FireValueChanged() {
    if (m_Parent) m_Parent->OnEvent("value_changed", this);
    if (m_Clip) m_Clip(static_cast<std::int32_t>(m_Value * 1000.0f));
}

}  // namespace game
