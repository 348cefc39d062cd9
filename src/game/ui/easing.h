// The bounce ease-out that the game's tweens and buttons share.
#pragma once

namespace game {

// The standard bounce ease-out: begin at t = 0, begin + change at t = duration, with the
// bounces of the published easing equations in between. Duration above 0.
float EaseOutBounce(float t, float begin, float change, float duration);

}  // namespace game
