#include "src/game/ui/easing.h"

namespace game {

float EaseOutBounce(float t, float begin, float change, float duration) {
    const float x = t / duration;
    if (x < 1.0f / 2.75f) return change * (7.5625f * x * x) + begin;
    if (x < 2.0f / 2.75f) {
        const float d = x - 1.5f / 2.75f;
        return change * (7.5625f * d * d + 0.75f) + begin;
    }
    // This one bound is compared in double, as the tables of the equations were.
    if (static_cast<double>(x) < 2.5 / 2.75) {
        const float d = x - 2.25f / 2.75f;
        return change * (7.5625f * d * d + 0.9375f) + begin;
    }
    const float d = x - 2.625f / 2.75f;
    return change * (7.5625f * d * d + 0.984375f) + begin;
}

}  // namespace game
