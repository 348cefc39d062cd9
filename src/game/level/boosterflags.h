// The boosters the player has just used (kinds 0 battery, 1 jerrycan, 2 candy, 3 tambourine,
// 4 hammer, 5 immunity): the level window raises a kind's flag, the level controller's update
// applies and lowers it. Main thread only.
#pragma once

#include <cstdint>

namespace game {

constexpr int kBoosterBattery = 0, kBoosterJerrycan = 1, kBoosterCandy = 2, kBoosterTambourine = 3,
              kBoosterHammer = 4, kBoosterImmunity = 5, kBoosterNone = 6;

std::uint32_t GetBoosterFlags();
bool IsBoosterActive(int kind);
// Kinds outside 0 to 5 are ignored.
void SetBoosterActive(int kind, bool active);

}  // namespace game
