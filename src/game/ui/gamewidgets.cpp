#include "src/game/ui/gamewidgets.h"

namespace game {

void CSliderWidget::SetClip(ClipTimeSetter clip) {
    m_Clip = std::move(clip);
    FireValueChanged();
}

void CSliderWidget::FireValueChanged() {
    mwk::gui::CSliderWidget::FireValueChanged();
    if (m_Clip) m_Clip(static_cast<std::int32_t>(GetValue() * 1000.0f));
}

}  // namespace game
