// The game's widget classes that GUI templates name. Each is built with no arguments, as
// the widget type registry makes it. Until the UI kit issues give them their behaviour
// they are the toolkit widget they stand on (or a game widget) under their own type, so
// templates that use them load and lay out. The button, progress bar and slider of the
// toolkit are not built yet: their game classes stand on the plain widget until then.
// Main thread only.
#pragma once

#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "src/game/gamewidget.h"

#include <cstdint>
#include <functional>

namespace game {

class CLabelExtWidget : public mwk::gui::CLabelWidget {
public:
    CLabelExtWidget() = default;
};

class CButtonExtWidget : public mwk::gui::CWidget {
public:
    CButtonExtWidget() = default;
};

class CImageExtWidget : public mwk::gui::CImageWidget {
public:
    CImageExtWidget() = default;
};

class CProgressWidget : public mwk::gui::CWidget {
public:
    CProgressWidget() = default;
};

class CTableExtWidget : public CWidget {
public:
    CTableExtWidget() = default;
};

class CTableInfiniteWidget : public CWidget {
public:
    CTableInfiniteWidget() = default;
};

class CTournamentSessionEndWidget : public CWidget {
public:
    CTournamentSessionEndWidget() = default;
};

class CDynamicCounterWidget : public CWidget {
public:
    CDynamicCounterWidget() = default;
};

class CFailLevelWidget : public CWidget {
public:
    CFailLevelWidget() = default;
};

class CMapMiniBillingCell : public CWidget {
public:
    CMapMiniBillingCell() = default;
};

class CUpgradeWidgetLeft : public CWidget {
public:
    CUpgradeWidgetLeft() = default;
};

class CUpgradeWidgetRight : public CWidget {
public:
    CUpgradeWidgetRight() = default;
};

// The slider whose value can drive an animation clip. Until the toolkit's slider and
// clip widget exist, the value is set by its owner and the clip is reached through the
// function that sets its time (in milliseconds).
class CSliderWidget : public mwk::gui::CWidget {
public:
    using ClipTimeSetter = std::function<void(std::int32_t milliseconds)>;

    CSliderWidget() = default;
    // Stores the value and reports the change.
    void SetValue(float value);
    float GetValue() const { return m_Value; }
    // Attaches the clip (empty: none) and reports the current value once.
    void SetClip(ClipTimeSetter clip);
    // "value_changed" to the parent, then the clip's time set to trunc(value x 1000) ms.
    virtual void FireValueChanged();

private:
    float m_Value = 0.0f;
    ClipTimeSetter m_Clip;
};

}  // namespace game
