/*
 * Forwards the sound calls of clip objects to the audio manager, turning whole milliseconds into
 * the floats it takes. The player holds no state of its own: sounds are known by the handle that
 * Play returns, and without a manager each call does nothing or answers a fixed value.
 */
#include "engine/misc/anim/audio/clipsoundplayer.h"

#include "sound/openal/audiomanager.h"

namespace mwk::misc::anim {

namespace {

sound::CBaseAudioManager* Audio() {
    return sound::CAudioManager::GetInstance();
}

}  // namespace

float CClipSoundPlayer::GetDuration(const core::CFixedString88& id) {
    sound::CBaseAudioManager* audio = Audio();
    // Without a manager the length by name is -1, while the length by handle below is 0, so
    // callers cannot test both the same way.
    return audio != nullptr ? static_cast<float>(audio->GetDuration(id)) : -1.0f;
}

float CClipSoundPlayer::GetDurationOf(std::int32_t handle) {
    sound::CBaseAudioManager* audio = Audio();
    return audio != nullptr ? static_cast<float>(audio->GetDuration(handle)) : 0.0f;
}

std::int32_t CClipSoundPlayer::Play(const core::CFixedString88& id) {
    sound::CBaseAudioManager* audio = Audio();
    // 0 stands for no sound started when there is no manager.
    return audio != nullptr ? audio->Play(id) : 0;
}

void CClipSoundPlayer::Stop(std::int32_t handle, std::int32_t fadeMs) {
    if (sound::CBaseAudioManager* audio = Audio()) audio->Stop(handle, static_cast<float>(fadeMs));
}

void CClipSoundPlayer::Pause(std::int32_t handle, bool pause) {
    if (sound::CBaseAudioManager* audio = Audio()) audio->Pause(handle, pause);
}

void CClipSoundPlayer::Seek(std::int32_t handle, float seconds) {
    if (sound::CBaseAudioManager* audio = Audio()) audio->Seek(handle, seconds);
}

void CClipSoundPlayer::SetVolume(std::int32_t handle, float volume, std::int32_t fadeMs, std::int32_t delayMs) {
    if (sound::CBaseAudioManager* audio = Audio())
        audio->SetVolume(handle, volume, static_cast<float>(fadeMs), static_cast<float>(delayMs));
}

float CClipSoundPlayer::GetTypeVolume(std::int32_t handle) {
    sound::CBaseAudioManager* audio = Audio();
    return audio != nullptr ? audio->GetTypeVolume(handle) : 0.0f;
}

bool CClipSoundPlayer::IsPlaying(std::int32_t handle) {
    sound::CBaseAudioManager* audio = Audio();
    return audio != nullptr && audio->IsPlaying(handle);
}

void InstallClipSoundPlayer() {
    // Static because the clip code is handed its address, which must stay valid after this
    // function returns.
    static CClipSoundPlayer player;
    SetClipSoundPlayer(&player);
}

}  // namespace mwk::misc::anim
