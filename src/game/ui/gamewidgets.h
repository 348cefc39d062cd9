// The game's widget classes that GUI templates name. Each is built with no arguments, as
// the widget type registry makes it. Until the UI kit issues give them their behaviour
// they are the toolkit widget they stand on (or a game widget) under their own type, so
// templates that use them load and lay out. The extended button, image, label and counter
// and the mini-shop cell have headers of their own. Main thread only.
#pragma once

#include "engine/gui/clipwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/gui/sliderwidget.h"
#include "src/game/ui/gamewidget.h"

#include <cstdint>

namespace game {

// The toolkit's progress bar that can stand upright and is preset by its template.
class CProgressWidget : public mwk::gui::CProgressBarWidget {
public:
    // The turn of an upright bar, in radians: a point (x, y) of the bar lands at about
    // (y, -x), so the bar grows upwards from its origin.
    static constexpr float kVerticalAngle = -1.5707499980926514f;

    CProgressWidget() = default;
    // The toolkit bar's keys, then "vertical" (when present, exactly "true"), "value" (the
    // progress; absent or empty: 0, so every template load resets it; not a number: logged,
    // the progress kept) and "hidden" (when present and exactly "true", the widget hides).
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // Upright: drawn turned by kVerticalAngle about the widget's origin.
    void Render(mwk::graphics::CRenderer& renderer) override;
    mwk::gui::CBaseWidget* Clone() const override { return new CProgressWidget(*this); }

    bool IsVertical() const { return m_Vertical; }
    void SetVertical(bool vertical) { m_Vertical = vertical; }

private:
    bool m_Vertical = false;
};

// The toolkit's slider whose value can scrub an animation clip: a value from 0 to 1 runs
// over the clip's first second.
class CSliderWidget : public mwk::gui::CSliderWidget {
public:
    using ClipWidgetRef = mwk::misc::CRefHandle<mwk::gui::CClipWidget>;

    CSliderWidget() = default;
    // Holds the clip widget (null: none), starts its clip playing, then reports the current
    // value once.
    void SetClip(const ClipWidgetRef& clip);
    // "value_changed" to the parent, then the clip's time set to trunc(value x 1000) ms.
    void FireValueChanged() override;
    mwk::gui::CClipWidget* GetClip() const { return m_Clip.Get(); }

private:
    ClipWidgetRef m_Clip;
};

}  // namespace game
