// Sounds: the settings that can fade over time (volume, pan and a delayed stop), the sound
// type of one sound asset (its defaults and its Ogg Vorbis data, held by the sounds
// factory), the playing instance of a type bound to one source of the pool, and the sound
// groups: 0 "other", 1 "sound", 2 "music", 3 "voice" and the custom groups of
// "properties/custom_sound_groups.xml".
//
// Main thread only. Every timer lives in the audio manager's timer group (the root group when
// no manager exists), so pausing that group freezes every fade and concurrency delay.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/timesystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mwk::sound {

class ISoundSource;
class CBaseAudioManager;
using CFixedString88 = core::CFixedString<char, 88>;

// A change spread over time, read on its own timer: inactive while start equals end.
struct CFadeRecord {
    core::CTimeSystem::CTimer* timer = nullptr;
    float start = -1000.0f;  // ms of the timer
    float end = -1000.0f;
    float last = -1000.0f;
    float delta = 0.0f;
    bool IsActive() const { return start != end; }
    // This frame's part of `delta` at the timer's reading `t`; moves `last` to t.
    float Share(float t);
};

class CBaseSound {
public:
    CBaseSound();
    // Copies every setting; each fade of the copy reads a clone of the original's timer.
    CBaseSound(const CBaseSound& other);
    CBaseSound& operator=(const CBaseSound&) = delete;
    virtual ~CBaseSound();

    // With no duration and delay at once (clamped to 0..100); else a volume fade is added.
    virtual void ChangeVolumeBy(float delta, float duration, float delay);
    // Drops the volume fades, then fades (or sets) to `volume`, clamped to 0..100.
    virtual void SetVolume(float volume, float duration, float delay);
    // -2 keeps; negatives are 0.
    virtual void SetPriority(std::int32_t priority);
    // -2 keeps; negatives are 255 (endless); else the low 8 bits.
    virtual void SetRepeatCount(std::int32_t count);
    // -2 keeps; clamped to -1..1.
    virtual void SetPan(float pan, float duration, float delay);
    virtual void ReapplyVolume(std::int32_t) {}

    std::uint8_t m_Stopped = 0;
    std::uint8_t m_SoundGroup = 0;
    float m_Volume = 100.0f;
    std::uint8_t m_RepeatCount = 1;  // 255: endless
    std::int32_t m_Priority = 0;
    float m_Pan = 0.0f;
    std::vector<CFadeRecord> m_VolumeFades;
    CFadeRecord m_PanFade;
    CFadeRecord m_StopFade;

protected:
    static core::CTimeSystem::CTimer* NewTimer();
    static void ReleaseTimer(core::CTimeSystem::CTimer*& timer);
    static CFadeRecord InactiveFade();
};

class CSoundType : public CBaseSound {
public:
    CSoundType();
    ~CSoundType() override;

    // Fewer playing than the maximum, and the concurrent-play delay (when set) elapsed.
    bool CanPlay() const;
    void SetConcurrentPlayDelay(float ms) { m_ConcurrentPlayDelay = ms; }
    double GetDuration() const { return m_Duration; }

    const std::uint8_t* m_Data = nullptr;  // the Ogg Vorbis file, held by the sounds factory
    std::size_t m_DataSize = 0;
    double m_Duration = -1.0;  // ms; -1 until an instance first starts
    std::int32_t m_Playing = 0;
    float m_LastStart = -1.0e9f;  // type timer reading at the last start or resume
    std::uint8_t m_MaxConcurrentPlays = 255;  // 0 never plays
    float m_ConcurrentPlayDelay = -1.0f;      // ms; negative: no delay
    core::CTimeSystem::CTimer* m_Timer = nullptr;
};

// One playing copy of a sound type, owned by its audio manager.
class CSoundImpl : public CBaseSound {
public:
    CSoundImpl(CSoundType* type, CBaseAudioManager* manager);
    ~CSoundImpl() override;  // gives the source back to the pool
    CSoundImpl(const CSoundImpl&) = delete;

    void ChangeVolumeBy(float delta, float duration, float delay) override;
    void SetPriority(std::int32_t priority) override;
    void SetPan(float pan, float duration, float delay) override;
    void ReapplyVolume(std::int32_t) override { ApplyVolume(); }

    // -2 keeps a setting. False without data or a free source.
    bool Start(float pan, float volume, std::int32_t priority, std::int32_t repeat);
    // With a fade the instance ends when the fade is over.
    void Stop(float fade);
    // Both false without a source or once stopped.
    bool Pause();
    bool Resume();
    bool IsPaused() const { return m_PauseCount != 0; }
    // Once per frame: end of play and repeats, then the fades.
    void Tick();
    void ApplyVolume();
    // 0..100 from the volume, the ducking, the group volume and the master volume.
    std::int32_t GetEffectiveVolume() const;
    double GetPosition() const;  // ms, within the type's duration
    void Seek(double seconds);
    double GetDuration() const { return m_Type->GetDuration(); }
    void SetGroupByName(const CFixedString88& name);
    CFixedString88 GetGroupName() const;

    ISoundSource* GetSource() const { return m_Source; }
    CSoundType* GetType() const { return m_Type; }
    std::int32_t GetPauseCount() const { return m_PauseCount; }

private:
    void OnEnded();
    void UpdateFades();
    void ReleaseSource();

    ISoundSource* m_Source = nullptr;
    std::int32_t m_PauseCount = 0;
    CSoundType* m_Type;
    CBaseAudioManager* m_Manager;
};

// The group number of a name: exact built-in names, else a custom group (its number kept
// in 8 bits); 0 and a log line for a name found nowhere.
std::uint8_t GetSoundGroupNumber(const CFixedString88& name);
// The name of a group number; "other" and a log line for a number found nowhere.
CFixedString88 GetSoundGroupName(std::uint8_t number);
// (Re)reads "properties/custom_sound_groups.xml" (game packs first, then the disk).
void LoadCustomSoundGroups();
// Forgets the custom groups, so that the next lookup reads the file again (tests).
void ResetCustomSoundGroups();

}  // namespace mwk::sound
