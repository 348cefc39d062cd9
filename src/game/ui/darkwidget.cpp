/*
 * Draws a black rectangle over the widget's content and lowers its alpha as the "app" clock nears
 * the end time fixed at construction.
 */
#include "src/game/ui/darkwidget.h"

#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"

namespace game {

namespace {
// The application's "app" group; 0 before it exists (tests without an application).
std::int32_t AppNow() {
    const mwk::core::CTimeSystem::CTimerGroup* app = mwk::core::CTimeSystem::Instance()->FindGroup("app");
    return app ? app->m_Time : 0;
}
}  // namespace

// The end time uses the member, not the parameter, so it includes the minimum of 1 ms that also
// keeps the alpha division valid.
CDarkWidget::CDarkWidget(std::int32_t duration)
    : CWidget({}, 0, 0), m_Duration(duration <= 0 ? 1 : duration), m_EndTime(AppNow() + m_Duration) {}

void CDarkWidget::Render(mwk::graphics::CRenderer& renderer) {
    // Children are drawn first, so the veil covers them too.
    CWidget::Render(renderer);
    const float w = GetSize().width, h = GetSize().height;
    renderer.FillQuad({0, 0}, {w, 0}, {w, h}, {0, h}, m_VeilColor);
}

void CDarkWidget::Update() {
    CWidget::Update();
    if (m_Done) return;
    // With 250 of 1000 ms left, alpha is 250 * 255 / 1000 = 63; the product is taken in 64 bits so
    // that long durations cannot overflow.
    const std::int32_t remaining = m_EndTime - AppNow();
    if (remaining > 0)
        m_VeilColor.a = static_cast<std::int16_t>(static_cast<std::int64_t>(remaining) * 255 / m_Duration);
    else
        m_Done = true;
}

}  // namespace game
