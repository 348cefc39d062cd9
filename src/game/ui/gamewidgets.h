// The game's widget classes that GUI templates name. Each is built with no arguments, as
// the widget type registry makes it. Until the UI kit issues give them their behaviour
// they are the toolkit widget they stand on (or a game widget) under their own type, so
// templates that use them load and lay out. The extended button, image, label and counter
// have headers of their own. Main thread only.
#pragma once

#include "engine/gui/progressbarwidget.h"
#include "engine/gui/sliderwidget.h"
#include "src/game/ui/gamewidget.h"

#include <cstdint>
#include <functional>

namespace game {

class CProgressWidget : public mwk::gui::CProgressBarWidget {
public:
    CProgressWidget() = default;
};

class CTournamentSessionEndWidget : public CWidget {
public:
    CTournamentSessionEndWidget() = default;
};

class CFailLevelWidget : public CWidget {
public:
    CFailLevelWidget() = default;
};

class CMapMiniBillingCell : public CWidget {
public:
    CMapMiniBillingCell() = default;
};

// The toolkit's slider whose value can drive an animation clip. Until the clip widget
// exists the clip is reached through the function that sets its time (milliseconds).
class CSliderWidget : public mwk::gui::CSliderWidget {
public:
    using ClipTimeSetter = std::function<void(std::int32_t milliseconds)>;

    CSliderWidget() = default;
    // Attaches the clip (empty: none) and reports the current value once.
    void SetClip(ClipTimeSetter clip);
    // "value_changed" to the parent, then the clip's time set to trunc(value x 1000) ms.
    void FireValueChanged() override;

private:
    ClipTimeSetter m_Clip;
};

}  // namespace game
