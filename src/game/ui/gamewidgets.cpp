#include "src/game/ui/gamewidgets.h"

#include "engine/core/math.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/widgetkeys.h"

namespace game {

void CProgressWidget::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    mwk::gui::CProgressBarWidget::Load(element, templates);
    const mwk::core::CSettingsGroup& e = element ? *element : *mwk::core::CSettingsGroup::Empty();
    if (e.HasValue("vertical")) m_Vertical = mwk::gui::IsTrueKey(e, "vertical");
    float value = 0.0f;
    if (e.HasValue("value")) {
        value = GetProgress();  // kept when the text is not a number
        mwk::gui::ReadFloatKey(e, "value", value);
    }
    SetProgress(value);
    if (e.HasValue("hidden") && mwk::gui::IsTrueKey(e, "hidden")) AddFlags(mwk::gui::WF_HIDDEN);
}

void CProgressWidget::Render(mwk::graphics::CRenderer& renderer) {
    if (!m_Vertical) {
        mwk::gui::CProgressBarWidget::Render(renderer);
        return;
    }
    renderer.PushTransform();
    renderer.MultiplyTransform(mwk::misc::CMatrix3x3::Rotation(kVerticalAngle));
    mwk::gui::CProgressBarWidget::Render(renderer);
    renderer.PopTransform();
}

void CSliderWidget::SetClip(const ClipWidgetRef& clip) {
    m_Clip = clip;
    if (m_Clip) m_Clip->GetClip().Play();
    FireValueChanged();
}

void CSliderWidget::FireValueChanged() {
    mwk::gui::CSliderWidget::FireValueChanged();
    if (!m_Clip) return;
    // The clip shows the value and holds it there: left running, it would move on to its end,
    // and a muted slider would show a full track a second later.
    m_Clip->GetClip().SetTime(static_cast<std::int32_t>(GetValue() * 1000.0f));
    m_Clip->GetClip().Pause();
}

}  // namespace game
