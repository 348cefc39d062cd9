// The drag-with-inertia state that both game tables keep: a drag moves the content by the
// pointer's y; its last velocity sample (pixels per second, along a unit direction) carries
// on as a fling that slows by 200 pixels per second squared. Times are milliseconds on the
// time system's clock. Main thread only.
#pragma once

#include "engine/gui/basewidget.h"

#include <cstdint>
#include <functional>

namespace game {

struct CTableScroll {
    float dirX = 0, dirY = 0;  // unit vector of the last sample
    float velocity = 0;        // pixels per second; 0 still
    mwk::gui::CPoint2i last{0, 0};
    bool moved = false;    // the current drag went beyond 10 pixels
    bool pressed = false;  // a drag is in progress
    mwk::gui::CPoint2i sample{0, 0};
    std::int32_t sampleTime = 0;

    // Drag phases 1 (start), 2 (move) and 3 (end). A move scrolls by dy through `scroll`
    // once the drag has gone beyond 10 pixels; the velocity is capped at `maxVelocity`
    // (0: no cap). The answer is the handler's.
    bool Drag(mwk::gui::CPoint2i p, int phase, float maxVelocity, const std::function<void(float dy)>& scroll);
    // One fling step, only after more than 20 ms: scrolls by dir y x dt x velocity and
    // slows down. Nothing while a drag moves.
    void Fling(const std::function<void(float dy)>& scroll);
    bool IsIdle() const { return !moved && !pressed; }

    // The time system's clock in ms.
    static std::int32_t Now();
};

}  // namespace game
