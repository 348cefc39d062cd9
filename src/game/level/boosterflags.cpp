/*
 * Keeps one bit per booster kind in a single shared word: kind 2 is 1 << 2 = 4. The range check
 * comes before each shift, so no other bits change.
 */
#include "src/game/level/boosterflags.h"

namespace game {

namespace {
std::uint32_t g_BoosterFlags = 0;

bool IsBoosterKind(int kind) { return kind >= kBoosterBattery && kind <= kBoosterImmunity; }
}  // namespace

std::uint32_t GetBoosterFlags() { return g_BoosterFlags; }

bool IsBoosterActive(int kind) { return IsBoosterKind(kind) && (g_BoosterFlags & (1u << kind)) != 0; }

void SetBoosterActive(int kind, bool active) {
    if (!IsBoosterKind(kind)) return;
    if (active)
        g_BoosterFlags |= 1u << kind;
    else
        g_BoosterFlags &= ~(1u << kind);
}

}  // namespace game
