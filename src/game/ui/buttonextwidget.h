// The game's button: the toolkit button drawn under a transform that shrinks it while it
// is pressed ("press_scale" x "scale"), scales it ("scale") and can mirror it ("flip").
// Three effects of the configuration's "config"/"tween_effects" group can animate it:
// an idle squash-and-stretch loop ("normal_effect"), a bounce while pressed
// ("mouse_down_effect") and a release effect ("mouse_up_effect") that is read but never
// started, so a released button draws through its idle effect. Effects run on the "app"
// timer group. A clone is the toolkit button, without these settings or effects.
// Main thread only.
//
//   <button_ext_widget button_template="ok" press_scale="0.9" normal_effect="button_idle"
//                      mouse_down_effect="button_press"/>
#pragma once

#include "engine/gui/buttonwidget.h"
#include "src/game/ui/tweenpulse.h"
#include "src/game/ui/tweenstretch.h"

#include <memory>
#include <string>

namespace game {

class CButtonExtWidget : public mwk::gui::CButtonWidget {
public:
    // Idle stretch: seconds, pixels, pixels, seconds.
    struct NormalEffect {
        float time = 0, vertical = 0, horizontal = 0, delay = 0;
    };
    // Bounce: seconds, seconds, scale, scale.
    struct PulseEffect {
        float delay = 0, time = 0, scale_low = 0, scale_high = 0;
    };

    CButtonExtWidget();
    ~CButtonExtWidget() override;

    // The toolkit's keys, then "press_scale", "scale", "flip" and the three effects (each
    // only when present). A number that is not one is logged and keeps the previous value;
    // an effect id the configuration lacks gives an all-zero effect.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // The toolkit's press; the idle effect stops whatever it answered.
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    // The toolkit's cross-fade, then the idle effect, then the press effect.
    void Update() override;
    void Render(mwk::graphics::CRenderer& renderer) override;

    float GetPressScale() const { return m_PressScale; }
    float GetScale() const { return m_Scale; }
    bool IsFlipped() const { return m_Flip; }
    // Null when the key was absent or empty.
    const NormalEffect* GetNormalEffect() const { return m_NormalEffect.get(); }
    const PulseEffect* GetPressedEffect() const { return m_PressedEffect.get(); }
    const PulseEffect* GetReleasedEffect() const { return m_ReleasedEffect.get(); }
    // Null while no such effect runs.
    const CTweenStretch* GetNormalTween() const { return m_NormalTween.get(); }
    const CTweenPulse* GetPressedTween() const { return m_PressedTween.get(); }

private:
    void LoadNormalEffect(const std::string& id);
    void LoadPressedEffect(const std::string& id);
    void LoadReleasedEffect(const std::string& id);
    // A new idle tween; the first start begins "delay" seconds into the cycle.
    void StartNormalEffect(bool firstStart);
    void StartPressedEffect();
    void UpdateNormalEffect();
    void UpdatePressedEffect();
    // Each answers false, drawing nothing, when its effect is not configured.
    bool RenderPressedEffect(mwk::graphics::CRenderer& renderer);
    bool RenderNormalEffect(mwk::graphics::CRenderer& renderer);
    bool RenderReleasedEffect(mwk::graphics::CRenderer& renderer);
    // The un-tweened draw of an effect: plain, or mirrored when flipped.
    void RenderEffectWithoutTween(mwk::graphics::CRenderer& renderer);
    void RenderWith(mwk::graphics::CRenderer& renderer, const mwk::misc::CMatrix3x3& m);

    float m_PressScale = 1.0f;
    float m_Scale = 1.0f;
    bool m_Flip = false;
    std::unique_ptr<CTweenStretch> m_NormalTween;
    std::unique_ptr<NormalEffect> m_NormalEffect;
    std::unique_ptr<CTweenPulse> m_PressedTween;
    std::unique_ptr<PulseEffect> m_PressedEffect;
    std::unique_ptr<CTweenPulse> m_ReleasedTween;  // never started
    std::unique_ptr<PulseEffect> m_ReleasedEffect;
};

}  // namespace game
