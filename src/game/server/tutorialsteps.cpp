/*
 * Keeps one registered tutorial pointer without owning it; it is null until set.
 */
#include "src/game/server/tutorialsteps.h"

namespace game {

namespace {
ITutorialSteps* g_steps = nullptr;
}  // namespace

void SetTutorialSteps(ITutorialSteps* steps) { g_steps = steps; }

ITutorialSteps* GetTutorialSteps() { return g_steps; }

}  // namespace game
