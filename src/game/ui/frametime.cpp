/*
 * Converts the millisecond delta of the "app" timer group to seconds; a missing time system or
 * group gives 0.
 */
#include "src/game/ui/frametime.h"

#include "engine/core/timesystem.h"

namespace game {

float AppFrameSeconds() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    const mwk::core::CTimeSystem::CTimerGroup* app = time ? time->FindGroup("app") : nullptr;
    return app ? static_cast<float>(app->m_Delta) * 0.001f : 0.0f;
}

}  // namespace game
