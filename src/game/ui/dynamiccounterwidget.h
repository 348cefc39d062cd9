// A label that shows a whole number with its thousands apart ("1 234") and counts towards
// a new value in a few steps instead of jumping: every fourth update it moves by about a
// third of the way left (at least 1, at most 10,000, never past the target). Main thread only.
#pragma once

#include "src/game/ui/labelextwidget.h"

#include <cstdint>

namespace game {

class CDynamicCounterWidget : public CLabelExtWidget {
public:
    CDynamicCounterWidget();

    // The target; with immediately the shown value too, and the text at once.
    void SetValue(std::int32_t value, bool immediately);
    // The shown value as the label's text.
    void RefreshText();
    void Update() override;

    std::int32_t GetTargetValue() const { return m_Target; }
    std::int32_t GetShownValue() const { return m_Shown; }

private:
    std::int32_t m_Target = 0;
    std::int32_t m_Shown = 0;
    std::int32_t m_Frames = 0;
};

}  // namespace game
