// The audio manager: the one object through which the system plays sound. It owns every
// playing instance under an integer handle (1, 2, 3 ... never reused; 0 is none) and plays,
// pauses, stops, fades and seeks by handle, by sound id (acting on the sound type) and by
// sound group, with the master volume, the group volumes and the priority ducking. All
// timers live in its timer group "BaseAudioManager".
//
// Main thread only; the sources it plays through have their own locks (openalpool.h).
// Setters take -2 to keep a value; volumes run 0..100, pan -1..1, times in milliseconds,
// a seek position in seconds.
#pragma once

#include "engine/core/appservices.h"
#include "engine/core/timesystem.h"
#include "sound/openal/soundtype.h"

#include <functional>
#include <map>

namespace mwk::sound {

class ISoundSource;

// Where instances get their sources (the OpenAL pool unless a test installs another).
class ISourceProvider {
public:
    virtual ~ISourceProvider() = default;
    virtual ISoundSource* Acquire(const std::uint8_t* data, std::size_t size) = 0;
    virtual void Release(ISoundSource* source) = 0;
    virtual int CountActive() = 0;
};

// Where sound types are found by id (the sounds factory unless a test installs another).
class ISoundTypes {
public:
    virtual ~ISoundTypes() = default;
    virtual CSoundType* GetSoundType(const CFixedString88& id) = 0;
    // Every loaded type, in ascending id order.
    virtual void ForEachSoundType(const std::function<void(const CFixedString88&, CSoundType*)>& visit) = 0;
};

class CBaseAudioManager : public core::IAudioManager {
public:
    // A timer group "BaseAudioManager" under the root of `time` (the process-wide one when
    // null).
    explicit CBaseAudioManager(core::CTimeSystem* time = nullptr);
    ~CBaseAudioManager() override;
    CBaseAudioManager(const CBaseAudioManager&) = delete;
    CBaseAudioManager& operator=(const CBaseAudioManager&) = delete;

    bool IsAvailable() const { return m_Available; }
    std::int32_t GetInstanceCount() const { return static_cast<std::int32_t>(m_Instances.size()); }
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return m_MasterVolume; }
    void AddGroup(const CFixedString88& name);
    bool IsPlaying(std::int32_t handle) const;
    bool HasSound(const CFixedString88& id);
    bool StartInstance(std::int32_t handle, float pan, float volume, std::int32_t priority, std::int32_t repeat,
                       float ignored = -2.0f);
    std::int32_t PlayInGroup(const CFixedString88& id, const CFixedString88& group, float pan, float volume,
                             std::int32_t priority, std::int32_t repeat, float ignored = -2.0f);
    // The new instance's handle; 0 when refused or when it cannot start.
    std::int32_t Play(const CFixedString88& id, float pan = -2.0f, float volume = -2.0f, std::int32_t priority = -2,
                      std::int32_t repeat = -2, float ignored = -2.0f);
    bool Pause(std::int32_t handle, bool pause);
    void PauseGroup(const CFixedString88& group, bool pause);
    // Pauses nest: every PauseAll(true) needs its PauseAll(false).
    void PauseAll(bool pause) override;
    bool IsPaused(std::int32_t handle) const;
    bool StopType(const CFixedString88& id, float fade);
    // Fades the volume to 0 over `fade` ms and ends the instance then; false when unknown
    // or already stopped.
    bool Stop(std::int32_t handle, float fade);
    void StopAll(float fade);
    // Ends the group's instances after `fade` ms without fading their volume.
    void StopGroup(const CFixedString88& group, float fade);
    bool ChangeVolumeBy(std::int32_t handle, float delta, float duration, float delay);
    bool ChangeVolumeBy(const CFixedString88& id, float delta, float duration, float delay);
    bool SetVolume(std::int32_t handle, float volume, float duration, float delay);
    bool SetVolume(const CFixedString88& id, float volume, float duration, float delay);
    float GetVolume(std::int32_t handle) const;
    float GetVolume(const CFixedString88& id);
    float GetTypeVolume(std::int32_t handle) const;
    void SetGroupVolume(const CFixedString88& group, float volume);
    float GetGroupVolume(const CFixedString88& group) const;  // 100 for a group never set
    bool SetPriority(std::int32_t handle, std::int32_t priority);
    bool SetPriority(const CFixedString88& id, std::int32_t priority);
    std::int32_t GetPriority(std::int32_t handle) const;
    std::int32_t GetPriority(const CFixedString88& id);
    bool SetRepeatCount(std::int32_t handle, std::int32_t count);
    bool SetRepeatCount(const CFixedString88& id, std::int32_t count);
    std::int32_t GetRepeatCount(std::int32_t handle) const;
    std::int32_t GetRepeatCount(const CFixedString88& id);
    bool SetPan(std::int32_t handle, float pan, float duration, float delay);
    bool SetPan(const CFixedString88& id, float pan, float duration, float delay);
    float GetPan(std::int32_t handle) const;
    float GetPan(const CFixedString88& id);
    bool ReapplyVolume(std::int32_t handle, std::int32_t ignored);
    bool ReapplyVolume(const CFixedString88& id, std::int32_t ignored);
    float GetFixedFactor(std::int32_t handle) const;
    float GetFixedFactor(const CFixedString88& id);
    void SetDuckVolume(std::int32_t priority, float volume);
    bool SetConcurrentPlayDelay(const CFixedString88& id, float ms);
    double GetDuration(std::int32_t handle) const;   // ms
    double GetDuration(const CFixedString88& id);    // ms; -1 before the type first started
    double GetPosition(std::int32_t handle) const;   // ms
    bool Seek(std::int32_t handle, float seconds);
    float GetDuckSum(std::int32_t priority) const;
    // Erases stopped instances, ticks the others.
    void Update() override;
    core::CTimeSystem::CTimerGroup* GetTimerGroup() const { return m_TimerGroup; }
    // The id under which the sounds factory holds `type`; empty when none.
    CFixedString88 FindTypeId(const CSoundType* type);
    void StopAllAndClear();
    // Stops every paused instance at once, so that the next Update gives its source back:
    // the sounds of a screen that paused them and is gone, which nobody will resume.
    void StopPaused();
    // Stops and erases every instance of the type (before its data goes).
    virtual void OnTypeReleased(CSoundType* type);
    void AddDuck(std::int32_t priority);
    void RemoveDuck(std::int32_t priority);
    void ReapplyVolumes(std::int32_t priority);
    std::int32_t NextHandle() { return ++m_LastHandle; }

    ISourceProvider* GetSourceProvider() const;
    ISoundTypes* GetSoundTypes() const;
    // Tests: a recording source pool and a table of types (null: the real ones; not owned).
    void SetSourceProvider(ISourceProvider* provider) { m_Provider = provider; }
    void SetSoundTypes(ISoundTypes* types) { m_Types = types; }

    CSoundImpl* FindInstance(std::int32_t handle);

protected:
    bool m_Available = false;
    std::map<std::int32_t, CSoundImpl> m_Instances;

private:
    struct Duck {
        std::int32_t count = 0;
        float volume = 0.0f;
    };
    struct GroupLess {
        bool operator()(const CFixedString88& a, const CFixedString88& b) const { return a.View() < b.View(); }
    };
    const CSoundImpl* FindInstance(std::int32_t handle) const;
    CSoundType* Type(const CFixedString88& id);
    void EraseInstance(std::map<std::int32_t, CSoundImpl>::iterator it);

    float m_MasterVolume = 100.0f;
    core::CTimeSystem::CTimerGroup* m_TimerGroup = nullptr;
    std::map<std::int32_t, Duck> m_Ducks;
    std::map<CFixedString88, float, GroupLess> m_GroupVolumes;
    std::int32_t m_LastHandle = 0;
    ISourceProvider* m_Provider = nullptr;
    ISoundTypes* m_Types = nullptr;
};

// The manager of the running system: brings OpenAL up when made and down when destroyed,
// installs itself as the Flash host's sound, and writes sound statistics with debug 3.
class CAudioManager : public CBaseAudioManager {
public:
    // Makes the process-wide manager once; the caller owns it (the application, through its
    // services). A second call returns the existing one.
    static CAudioManager* Create();
    // Deletes the process-wide manager when one exists.
    static void Destroy();
    // The process-wide manager, or one installed by a test (not owned); null when none.
    static CBaseAudioManager* GetInstance();
    static void Install(CBaseAudioManager* manager);

    ~CAudioManager() override;
    void Update() override;

    // The statistics file's letter: "A" to "Z", then "A" again.
    static char NextStatisticsLetter();

private:
    CAudioManager();
    void WriteStatistics();

    std::uint32_t m_StatsReference = 0;
    bool m_StatsStarted = false;
};

}  // namespace mwk::sound
