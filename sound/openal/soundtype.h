// The shared settings of one sound asset and the asset's data, from which instances play;
// the process-wide audio manager that owns the playing instances; and the sound groups.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/timesystem.h"

#include <cstdint>

namespace mwk::res {
struct CAssetData;
}

namespace mwk::sound {

class CSoundType {
public:
    // The base settings at their defaults, no data, a timer of the audio manager's group.
    CSoundType();
    CSoundType(const CSoundType& other);  // settings copied, timer cloned
    CSoundType& operator=(const CSoundType&) = delete;
    ~CSoundType();

    std::uint8_t m_SoundGroup = 0;
    float m_Volume = 100.0f;
    std::uint8_t m_RepeatCount = 1;
    std::uint8_t m_MaxConcurrentPlays = 255;
    float m_ConcurrentPlayDelay = -1.0f;
    res::CAssetData* m_AssetData = nullptr;  // kept; released by the sounds factory
    core::CTimeSystem::CTimer* m_Timer = nullptr;
};

class CBaseAudioManager {
public:
    virtual ~CBaseAudioManager() = default;
    virtual void Update() {}
    virtual void SetPaused(bool pause) { m_Paused = pause; }
    // Stops every sound at once and forgets them.
    virtual void StopAndForgetAll() {}
    // Stops the playing instances of the sound type.
    virtual void StopSoundTypeInstances(CSoundType* type) { (void)type; }
    bool IsPaused() const { return m_Paused; }
    core::CTimeSystem::CTimerGroup* GetTimerGroup() const { return m_TimerGroup; }

protected:
    core::CTimeSystem::CTimerGroup* m_TimerGroup = nullptr;
    bool m_Paused = false;
};

class CAudioManager : public CBaseAudioManager {
public:
    // Creates the process-wide manager once (tests may pass their own, not owned).
    static CAudioManager* Create();
    static void Install(CBaseAudioManager* manager);
    static void Destroy();
    static CBaseAudioManager* GetInstance();

    CAudioManager();
};

// Stops the playing instances of a sound type when an audio manager exists.
void StopSoundTypeInstances(CSoundType* type);

// The number of a sound group by its lower-case name: "other" 0, "sound" 1, "music" 2,
// "voice" 3, else a custom group of "properties/custom_sound_groups.xml"; 0 and a log
// line for a name found nowhere.
std::int32_t SoundGroupFromName(const core::CFixedString<char, 88>& name);
// Forgets the custom groups read (tests change the file).
void ResetCustomSoundGroups();

}  // namespace mwk::sound
