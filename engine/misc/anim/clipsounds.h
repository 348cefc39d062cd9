// How clip objects reach the audio manager: the few calls that key sounds need, by sound
// id and by the integer handle of one playing instance (0: nothing plays). The game
// installs the process-wide player; without one no key sound starts.
//
// Main thread only, like the clip objects that use it.
#pragma once

#include "engine/core/fixedstring.h"

#include <cstdint>

namespace mwk::misc::anim {

class IClipSoundPlayer {
public:
    virtual ~IClipSoundPlayer() = default;
    // The sound type's duration in milliseconds; -1 until an instance of it has played.
    virtual float GetDuration(const core::CFixedString88& id) = 0;
    // The duration of a playing instance in milliseconds.
    virtual float GetDurationOf(std::int32_t handle) = 0;
    // Starts the sound with the type's own pan, volume, priority and repeat count.
    virtual std::int32_t Play(const core::CFixedString88& id) = 0;
    virtual void Stop(std::int32_t handle, std::int32_t fadeMs) = 0;
    virtual void Pause(std::int32_t handle, bool pause) = 0;
    virtual void Seek(std::int32_t handle, float seconds) = 0;
    virtual void SetVolume(std::int32_t handle, float volume, std::int32_t fadeMs, std::int32_t delayMs) = 0;
    // The volume of the instance's sound type (0 to 100).
    virtual float GetTypeVolume(std::int32_t handle) = 0;
    virtual bool IsPlaying(std::int32_t handle) = 0;
};

// The player clip objects use (not owned; null: none).
void SetClipSoundPlayer(IClipSoundPlayer* player);
IClipSoundPlayer* GetClipSoundPlayer();

}  // namespace mwk::misc::anim
