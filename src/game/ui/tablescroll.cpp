/*
 * Turns pointer drags into scroll steps and lets them run on. Drag samples speed and direction
 * while the pointer moves; its end clears the flags but keeps the velocity, which Fling, called
 * regularly, then spends through the same kind of callback.
 */
#include "src/game/ui/tablescroll.h"

#include "engine/core/timesystem.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {
constexpr float kDragThreshold = 10.0f;  // pixels before a drag scrolls
constexpr float kDeceleration = 200.0f;  // pixels per second squared

float Distance(mwk::gui::CPoint2i a, mwk::gui::CPoint2i b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}
}  // namespace

std::int32_t CTableScroll::Now() { return mwk::core::CTimeSystem::Instance()->GetTime(); }

bool CTableScroll::Drag(mwk::gui::CPoint2i p, int phase, float maxVelocity,
                        const std::function<void(float dy)>& scroll) {
    const std::int32_t now = Now();
    if (phase == 1) {
        if (velocity > 0 && !moved) velocity = 0;  // a touch stops a fling
        moved = false;
        pressed = true;
        last = sample = p;
        sampleTime = now;
    } else if (phase == 2) {
        if (!pressed) return false;
        if (!moved) {
            // last is still the press point here, so the first scroll covers the whole way: a
            // press at y 100 moved straight to 112 scrolls by 12.
            if (Distance(p, last) <= kDragThreshold) return true;
            moved = true;
        }
        scroll(static_cast<float>(p.y - last.y));
        last = p;
        // Moves within the same millisecond wait for the next sample, which avoids a division by
        // zero. 12 pixels in 20 ms give 600 per second.
        if (now > sampleTime) {
            const float d = Distance(p, sample);
            velocity = d / (static_cast<float>(now - sampleTime) / 1000.0f);
            if (maxVelocity > 0) velocity = std::min(velocity, maxVelocity);
            if (d > 0) {
                dirX = static_cast<float>(p.x - sample.x) / d;
                dirY = static_cast<float>(p.y - sample.y) / d;
            }
            sample = p;
            sampleTime = now;
        }
    } else if (phase == 3) {
        moved = pressed = false;
    }
    return true;
}

void CTableScroll::Fling(const std::function<void(float dy)>& scroll) {
    if (velocity <= 0 || moved) return;
    const std::int32_t now = Now();
    const float dt = static_cast<float>(now - sampleTime) / 1000.0f;
    // sampleTime stays untouched, so short frames add up. At 600 upwards, 25 ms scroll by -15 and
    // leave 595.
    if (dt <= 0.02f) return;
    sampleTime = now;
    const float step = dirY * dt * velocity;
    velocity = std::max(0.0f, velocity - kDeceleration * dt);
    scroll(step);
}

}  // namespace game
