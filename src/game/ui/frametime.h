// The length of the application's last frame, for tweens that step by real frame time.
#pragma once

namespace game {

// The "app" timer group's last frame in seconds; 0 before the application made the group.
float AppFrameSeconds();

}  // namespace game
