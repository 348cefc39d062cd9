/*
 * Counts a shown number towards its target: SetValue stores the target, and every fourth update
 * moves the shown value by a share of the distance and rewrites the text.
 */
#include "src/game/ui/dynamiccounterwidget.h"

#include "src/game/base/helpers.h"

#include <algorithm>
#include <cmath>

namespace game {

CDynamicCounterWidget::CDynamicCounterWidget() : CLabelExtWidget() {}

void CDynamicCounterWidget::SetValue(std::int32_t value, bool immediately) {
    m_Target = value;
    if (immediately) {
        m_Shown = value;
        RefreshText();
    }
}

void CDynamicCounterWidget::RefreshText() { SetText(FormatNumber(m_Shown)); }

void CDynamicCounterWidget::Update() {
    CLabelExtWidget::Update();
    if (++m_Frames <= 3) return;
    m_Frames = 0;
    if (m_Shown == m_Target) return;
    // In 64 bits: the distance between two 32-bit values does not fit 32.
    const std::int64_t distance = std::llabs(static_cast<std::int64_t>(m_Target) - m_Shown);
    // From 0 to 1000 the first step is ceil(324.1) = 325. Rounding up keeps the last steps at 1 or
    // more, so the target is reached.
    const float step = std::clamp(std::ceil(static_cast<float>(distance) * 0.3241f), 1.0f, 10000.0f);
    const std::int32_t by = static_cast<std::int32_t>(step);
    m_Shown += m_Shown < m_Target ? by : -by;
    RefreshText();
}

}  // namespace game
