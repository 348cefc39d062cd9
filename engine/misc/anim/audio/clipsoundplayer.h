// Key sounds of clip objects through the audio manager: the clip sound player
// (engine/misc/anim/clipsounds.h) over the process-wide CAudioManager of sound/openal.
// A target of its own above both the animation objects and the audio library, so that
// neither links the other; the program installs it once at start-up.
//
// The manager is looked up on every call: without one (or before it is made) no key sound
// starts. Main thread only, like the clip objects.
#pragma once

#include "engine/misc/anim/clipsounds.h"

namespace mwk::misc::anim {

class CClipSoundPlayer : public IClipSoundPlayer {
public:
    float GetDuration(const core::CFixedString88& id) override;
    float GetDurationOf(std::int32_t handle) override;
    std::int32_t Play(const core::CFixedString88& id) override;
    void Stop(std::int32_t handle, std::int32_t fadeMs) override;
    void Pause(std::int32_t handle, bool pause) override;
    void Seek(std::int32_t handle, float seconds) override;
    void SetVolume(std::int32_t handle, float volume, std::int32_t fadeMs, std::int32_t delayMs) override;
    float GetTypeVolume(std::int32_t handle) override;
    bool IsPlaying(std::int32_t handle) override;
};

// Makes clip objects play their key sounds through the audio manager (SetClipSoundPlayer
// with one process-wide CClipSoundPlayer). Calling it again changes nothing.
void InstallClipSoundPlayer();

}  // namespace mwk::misc::anim
