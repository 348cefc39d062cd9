/*
 * Plays sounds by id and controls them by handle. Play looks up the sound type, creates an
 * instance in m_Instances and returns its key; later calls find the instance by that key, while
 * the overloads taking an id act on the type. Stopped instances stay in the map until Update
 * removes them, so Update must run regularly. Master volume, group volumes and ducking by priority
 * are kept here, and a change to one of them makes the instances concerned apply their volume
 * again. The derived manager adds OpenAL start and shutdown, the link for Flash sounds and a debug
 * statistics file.
 */
#include "sound/openal/audiomanager.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/graphics/flash.h"
#include "engine/res/resourcemanager.h"
#include "sound/openal/soundsfactory.h"
#include "sound/openal/openalpool.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace mwk::sound {

namespace {

// The manager that GetInstance hands out. It may be one passed to Install, which is not owned
// here; g_Owned is the one made by Create and the only one Destroy deletes.
CBaseAudioManager* g_Instance = nullptr;
CAudioManager* g_Owned = nullptr;

float Clamp100(float v) { return std::min(100.0f, std::max(0.0f, v)); }

class COpenALSources : public ISourceProvider {
public:
    ISoundSource* Acquire(const std::uint8_t* data, std::size_t size) override { return AcquireSource(data, size); }
    void Release(ISoundSource* source) override { ReleaseSource(source); }
    int CountActive() override { return CountActiveSources(); }
};

class CFactorySoundTypes : public ISoundTypes {
public:
    CSoundType* GetSoundType(const CFixedString88& id) override {
        res::CSoundsFactory* factory = Factory();
        return factory != nullptr ? factory->GetSoundType(id) : nullptr;
    }
    void ForEachSoundType(const std::function<void(const CFixedString88&, CSoundType*)>& visit) override {
        if (res::CSoundsFactory* factory = Factory())
            for (const auto& [id, type] : factory->GetSoundTypes()) visit(id, type.get());
    }

private:
    // Looked up anew on each call, so no pointer to a replaced factory is kept. Without a resource
    // manager or a "Sound" factory there are simply no types, and nothing plays.
    static res::CSoundsFactory* Factory() {
        res::CResourceManager* rm = res::CResourceManager::GetInstance();
        if (rm == nullptr) return nullptr;
        return dynamic_cast<res::CSoundsFactory*>(rm->FindFactory(CFixedString88("Sound")));
    }
};

COpenALSources g_OpenALSources;
CFactorySoundTypes g_FactoryTypes;

// What the Flash host asks of the audio system, while a manager runs.
class CFlashSoundLink : public graphics::IFlashSound {
public:
    // The link asks for the current instance on each call, so Install redirects Flash sounds too.
    // With no manager, calls answer 0 or false.
    Handle Play(const core::CFixedString<char, 88>& id, float pan, float volume, std::int32_t priority,
                std::int32_t repeat, float ignored) override {
        CBaseAudioManager* m = CAudioManager::GetInstance();
        return m != nullptr ? m->Play(id, pan, volume, priority, repeat, ignored) : 0;
    }
    bool Pause(Handle handle, bool pause) override {
        CBaseAudioManager* m = CAudioManager::GetInstance();
        return m != nullptr && m->Pause(ToHandle(handle), pause);
    }
    bool Stop(Handle handle, float fade) override {
        CBaseAudioManager* m = CAudioManager::GetInstance();
        return m != nullptr && m->Stop(ToHandle(handle), fade);
    }
    bool SetVolume(Handle handle, float volume, float duration, float delay) override {
        CBaseAudioManager* m = CAudioManager::GetInstance();
        return m != nullptr && m->SetVolume(ToHandle(handle), volume, duration, delay);
    }
    float GetVolume(Handle handle) override {
        CBaseAudioManager* m = CAudioManager::GetInstance();
        return m != nullptr ? m->GetVolume(ToHandle(handle)) : 0.0f;
    }

private:
    // Values outside the positive 32-bit range become 0, the value Play returns on failure. A
    // plain cast could turn a too large value into the handle of some other sound.
    static std::int32_t ToHandle(Handle h) {
        return (h > 0 && h <= 0x7FFFFFFF) ? static_cast<std::int32_t>(h) : 0;
    }
};

CFlashSoundLink g_FlashLink;

}  // namespace

// ---- base manager

CBaseAudioManager::CBaseAudioManager(core::CTimeSystem* time) {
    if (time == nullptr) time = core::CTimeSystem::Instance();
    m_TimerGroup = time->CreateGroup("BaseAudioManager");
    // Only the first manager takes the global place by itself; later ones need Install or Create.
    if (g_Instance == nullptr) g_Instance = this;
}

CBaseAudioManager::~CBaseAudioManager() {
    StopAll(0.0f);
    // Cleared here, while the other members still exist for the instances being destroyed. The
    // duck counts are not given back, as no instance is left whose volume they could affect.
    m_Instances.clear();
    if (g_Instance == this) g_Instance = nullptr;
}

ISourceProvider* CBaseAudioManager::GetSourceProvider() const {
    return m_Provider != nullptr ? m_Provider : &g_OpenALSources;
}

ISoundTypes* CBaseAudioManager::GetSoundTypes() const { return m_Types != nullptr ? m_Types : &g_FactoryTypes; }

// Null for an empty id without asking the type source. The overloads taking an id rely on this for
// their unknown-id answer.
CSoundType* CBaseAudioManager::Type(const CFixedString88& id) {
    if (id.IsEmpty()) return nullptr;
    return GetSoundTypes()->GetSoundType(id);
}

// The pointer stays valid while other sounds start or end, since map nodes don't move, but not
// past the erasing of this instance.
CSoundImpl* CBaseAudioManager::FindInstance(std::int32_t handle) {
    auto it = m_Instances.find(handle);
    return it != m_Instances.end() ? &it->second : nullptr;
}

const CSoundImpl* CBaseAudioManager::FindInstance(std::int32_t handle) const {
    auto it = m_Instances.find(handle);
    return it != m_Instances.end() ? &it->second : nullptr;
}

void CBaseAudioManager::EraseInstance(std::map<std::int32_t, CSoundImpl>::iterator it) {
    // An instance that goes gives its duck count back.
    const std::int32_t priority = it->second.m_Priority;
    // RemoveDuck comes after the erase so that its pass over the instances meets only those that
    // remain. The priority is copied beforehand because the instance is gone by then.
    m_Instances.erase(it);
    RemoveDuck(priority);
}

void CBaseAudioManager::SetMasterVolume(float volume) {
    m_MasterVolume = Clamp100(volume);
    for (auto& [h, instance] : m_Instances) instance.ApplyVolume();
}

// An existing group keeps its volume: emplace does nothing for a known name, so adding a group
// twice does not reset it to 100.
void CBaseAudioManager::AddGroup(const CFixedString88& name) { m_GroupVolumes.emplace(name, 100.0f); }

// Playing means present in the map: a paused sound counts, and so does a stopped one until Update
// erases it.
bool CBaseAudioManager::IsPlaying(std::int32_t handle) const { return FindInstance(handle) != nullptr; }

bool CBaseAudioManager::HasSound(const CFixedString88& id) { return Type(id) != nullptr; }

bool CBaseAudioManager::StartInstance(std::int32_t handle, float pan, float volume, std::int32_t priority,
                                      std::int32_t repeat, float) {
    CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr && instance->Start(pan, volume, priority, repeat);
}

// Returns the new sound's handle, or 0 when the id is empty or unknown, the type refuses to play
// now or the start fails. The instance must be in the map before StartInstance, which finds it by
// handle.
std::int32_t CBaseAudioManager::PlayInGroup(const CFixedString88& id, const CFixedString88& group, float pan,
                                            float volume, std::int32_t priority, std::int32_t repeat, float ignored) {
    if (id.IsEmpty()) return 0;
    CSoundType* type = Type(id);
    if (type == nullptr || !type->CanPlay()) return 0;
    const std::int32_t handle = NextHandle();
    CSoundImpl& instance = m_Instances.try_emplace(handle, type, this).first->second;
    // Set before the start, so the instance already belongs to its group when it starts.
    if (!group.IsEmpty()) instance.SetGroupByName(group);
    if (!StartInstance(handle, pan, volume, priority, repeat, ignored)) {
        // Erased directly and not through EraseInstance: AddDuck has not run yet, and giving back
        // a count here would take away that of another sound with the same priority.
        m_Instances.erase(handle);
        return 0;
    }
    // A sound started while the audio clock is paused keeps step with the others.
    std::int32_t depth = 0;
    // Adds up the pauses of the timer group and all its parents: a counter of 1 here and 2 in the
    // parent give three Pause calls.
    for (core::CTimeSystem::CTimerGroup* g = m_TimerGroup; g != nullptr; g = g->m_Parent) depth += g->m_PauseCounter;
    for (std::int32_t i = 0; i < depth; ++i) Pause(handle, true);
    // Uses the priority stored in the instance, not the argument, because EraseInstance later
    // gives back the count under the stored one.
    AddDuck(FindInstance(handle)->m_Priority);
    return handle;
}

std::int32_t CBaseAudioManager::Play(const CFixedString88& id, float pan, float volume, std::int32_t priority,
                                     std::int32_t repeat, float ignored) {
    return PlayInGroup(id, CFixedString88(), pan, volume, priority, repeat, ignored);
}

bool CBaseAudioManager::Pause(std::int32_t handle, bool pause) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr) return false;
    return pause ? instance->Pause() : instance->Resume();
}

// Touches only instances whose state differs, so pausing a group twice pauses each sound once.
// PauseAll has no such check and calls every instance each time.
void CBaseAudioManager::PauseGroup(const CFixedString88& group, bool pause) {
    for (auto& [h, instance] : m_Instances) {
        if (!(instance.GetGroupName().View() == group.View())) continue;
        if (pause && !instance.IsPaused()) instance.Pause();
        if (!pause && instance.IsPaused()) instance.Resume();
    }
}

void CBaseAudioManager::PauseAll(bool pause) {
    for (auto& [h, instance] : m_Instances) pause ? instance.Pause() : instance.Resume();
}

bool CBaseAudioManager::IsPaused(std::int32_t handle) const {
    const CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr && instance->IsPaused();
}

bool CBaseAudioManager::StopType(const CFixedString88& id, float fade) {
    CSoundType* type = Type(id);
    if (type == nullptr) return false;
    // Handles are collected first, so Stop doesn't run inside the walk over the map. The result
    // says that the type is known, not that something was playing.
    std::vector<std::int32_t> handles;
    for (auto& [h, instance] : m_Instances)
        if (instance.GetType() == type) handles.push_back(h);
    for (std::int32_t h : handles) Stop(h, fade);
    return true;
}

// False for an unknown handle or a sound that has already stopped. The volume ramp to 0 gets the
// same fade time as the stop, so the two run together. The instance is left in the map for Update
// to erase.
bool CBaseAudioManager::Stop(std::int32_t handle, float fade) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr || instance->m_Stopped != 0) return false;
    SetVolume(handle, 0.0f, fade, 0.0f);
    instance->Stop(fade);
    return true;
}

void CBaseAudioManager::StopAll(float fade) {
    std::vector<std::int32_t> handles;
    for (auto& [h, instance] : m_Instances) handles.push_back(h);
    for (std::int32_t h : handles) Stop(h, fade);
}

void CBaseAudioManager::StopGroup(const CFixedString88& group, float fade) {
    for (auto& [h, instance] : m_Instances)
        if (instance.GetGroupName().View() == group.View()) instance.Stop(fade);
}

bool CBaseAudioManager::ChangeVolumeBy(std::int32_t handle, float delta, float duration, float delay) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr) return false;
    instance->ChangeVolumeBy(delta, duration, delay);
    return true;
}

// Acts on the type and not on a handle; true means that the id is known, even if no sound of it is
// playing. The other setters taking an id answer the same way.
bool CBaseAudioManager::ChangeVolumeBy(const CFixedString88& id, float delta, float duration, float delay) {
    CSoundType* type = Type(id);
    if (type == nullptr) return false;
    type->ChangeVolumeBy(delta, duration, delay);
    return true;
}

bool CBaseAudioManager::SetVolume(std::int32_t handle, float volume, float duration, float delay) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr) return false;
    instance->SetVolume(volume, duration, delay);
    return true;
}

bool CBaseAudioManager::SetVolume(const CFixedString88& id, float volume, float duration, float delay) {
    CSoundType* type = Type(id);
    if (type == nullptr) return false;
    type->SetVolume(volume, duration, delay);
    return true;
}

// An unknown handle gives 0, which a silent sound may give too; IsPlaying tells them apart. The
// other getters by handle also fall back to 0.
float CBaseAudioManager::GetVolume(std::int32_t handle) const {
    const CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr ? instance->m_Volume : 0.0f;
}

float CBaseAudioManager::GetVolume(const CFixedString88& id) {
    CSoundType* type = Type(id);
    return type != nullptr ? type->m_Volume : 0.0f;
}

float CBaseAudioManager::GetTypeVolume(std::int32_t handle) const {
    const CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr ? instance->GetType()->m_Volume : 0.0f;
}

void CBaseAudioManager::SetGroupVolume(const CFixedString88& group, float volume) {
    // Creates a missing group; the volume is then overwritten in either case. All instances apply
    // their volume again, not just those of the group.
    AddGroup(group);
    m_GroupVolumes[group] = Clamp100(volume);
    for (auto& [h, instance] : m_Instances) instance.ApplyVolume();
}

// An unknown group counts as full volume, the same value AddGroup gives a new one.
float CBaseAudioManager::GetGroupVolume(const CFixedString88& group) const {
    auto it = m_GroupVolumes.find(group);
    return it != m_GroupVolumes.end() ? it->second : 100.0f;
}

bool CBaseAudioManager::SetPriority(std::int32_t handle, std::int32_t priority) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr) return false;
    // Moves the sound's duck count from the old priority to the new one. RemoveDuck must run while
    // m_Priority still holds the old value; otherwise the old level would keep its count and go on
    // ducking after the sound has left it.
    RemoveDuck(instance->m_Priority);
    instance->SetPriority(priority);
    AddDuck(instance->m_Priority);
    return true;
}

bool CBaseAudioManager::SetPriority(const CFixedString88& id, std::int32_t priority) {
    CSoundType* type = Type(id);
    if (type == nullptr) return false;
    type->SetPriority(priority);
    return true;
}

std::int32_t CBaseAudioManager::GetPriority(std::int32_t handle) const {
    const CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr ? instance->m_Priority : 0;
}

std::int32_t CBaseAudioManager::GetPriority(const CFixedString88& id) {
    CSoundType* type = Type(id);
    return type != nullptr ? type->m_Priority : 0;
}

bool CBaseAudioManager::SetRepeatCount(std::int32_t handle, std::int32_t count) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr) return false;
    instance->SetRepeatCount(count);
    return true;
}

bool CBaseAudioManager::SetRepeatCount(const CFixedString88& id, std::int32_t count) {
    CSoundType* type = Type(id);
    if (type == nullptr) return false;
    type->SetRepeatCount(count);
    return true;
}

std::int32_t CBaseAudioManager::GetRepeatCount(std::int32_t handle) const {
    const CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr ? instance->m_RepeatCount : 0;
}

std::int32_t CBaseAudioManager::GetRepeatCount(const CFixedString88& id) {
    CSoundType* type = Type(id);
    return type != nullptr ? type->m_RepeatCount : 0;
}

bool CBaseAudioManager::SetPan(std::int32_t handle, float pan, float duration, float delay) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr) return false;
    instance->SetPan(pan, duration, delay);
    return true;
}

bool CBaseAudioManager::SetPan(const CFixedString88& id, float pan, float duration, float delay) {
    CSoundType* type = Type(id);
    if (type == nullptr) return false;
    type->SetPan(pan, duration, delay);
    return true;
}

float CBaseAudioManager::GetPan(std::int32_t handle) const {
    const CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr ? instance->m_Pan : 0.0f;
}

float CBaseAudioManager::GetPan(const CFixedString88& id) {
    CSoundType* type = Type(id);
    return type != nullptr ? type->m_Pan : 0.0f;
}

bool CBaseAudioManager::ReapplyVolume(std::int32_t handle, std::int32_t ignored) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr) return false;
    instance->ReapplyVolume(ignored);
    return true;
}

bool CBaseAudioManager::ReapplyVolume(const CFixedString88& id, std::int32_t) { return Type(id) != nullptr; }

float CBaseAudioManager::GetFixedFactor(std::int32_t handle) const { return IsPlaying(handle) ? 1.0f : 0.0f; }

float CBaseAudioManager::GetFixedFactor(const CFixedString88& id) { return Type(id) != nullptr ? 1.0f : 0.0f; }

// Sets how much a sounding priority takes from all lower ones. Zero for a priority without an
// entry needs none, as that already means no ducking. A new entry starts with count 0 and has no
// effect until a sound of that priority plays.
void CBaseAudioManager::SetDuckVolume(std::int32_t priority, float volume) {
    auto it = m_Ducks.find(priority);
    if (it == m_Ducks.end()) {
        if (volume == 0.0f) return;
        m_Ducks[priority] = Duck{0, volume};
    } else {
        if (it->second.volume == volume) return;
        it->second.volume = volume;
    }
    ReapplyVolumes(priority);
}

bool CBaseAudioManager::SetConcurrentPlayDelay(const CFixedString88& id, float ms) {
    CSoundType* type = Type(id);
    if (type == nullptr) return false;
    type->SetConcurrentPlayDelay(ms);
    return true;
}

double CBaseAudioManager::GetDuration(std::int32_t handle) const {
    const CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr ? instance->GetDuration() : 0.0;
}

double CBaseAudioManager::GetDuration(const CFixedString88& id) {
    CSoundType* type = Type(id);
    return type != nullptr ? type->GetDuration() : 0.0;
}

double CBaseAudioManager::GetPosition(std::int32_t handle) const {
    const CSoundImpl* instance = FindInstance(handle);
    return instance != nullptr ? instance->GetPosition() : 0.0;
}

bool CBaseAudioManager::Seek(std::int32_t handle, float seconds) {
    CSoundImpl* instance = FindInstance(handle);
    if (instance == nullptr) return false;
    instance->Seek(static_cast<double>(seconds));
    return true;
}

// Adds the duck volumes of all strictly higher priorities that have a sound. The count only
// switches a level on: with volume 30 at priority 5 (one sound) and 20 at priority 10 (two
// sounds), priority 3 gets 50, priority 5 gets 20 and priority 10 gets 0.
float CBaseAudioManager::GetDuckSum(std::int32_t priority) const {
    float sum = 0.0f;
    for (auto it = m_Ducks.upper_bound(priority); it != m_Ducks.end(); ++it)
        if (it->second.count != 0) sum += it->second.volume;
    return sum;
}

void CBaseAudioManager::Update() {
    for (auto it = m_Instances.begin(); it != m_Instances.end();) {
        // A stopped instance is erased without a last Tick; one that stops during its Tick goes at
        // the next Update. The next iterator is taken first because the erase invalidates only the
        // current one.
        if (it->second.m_Stopped != 0) {
            auto next = std::next(it);
            EraseInstance(it);
            it = next;
        } else {
            it->second.Tick();
            ++it;
        }
    }
}

// The reverse of the lookup by id, by a search through all types. The visit can't be cut short, so
// the empty check keeps the first match. An unknown type gives an empty id.
CFixedString88 CBaseAudioManager::FindTypeId(const CSoundType* type) {
    CFixedString88 found;
    GetSoundTypes()->ForEachSoundType([&](const CFixedString88& id, CSoundType* t) {
        if (t == type && found.IsEmpty()) found = id;
    });
    return found;
}

// Empties the map at once instead of leaving it to Update. Each instance goes through
// EraseInstance, so the duck counts are given back as well, and starting from begin() each time
// avoids holding an iterator across an erase.
void CBaseAudioManager::StopAllAndClear() {
    StopAll(0.0f);
    while (!m_Instances.empty()) EraseInstance(m_Instances.begin());
}

void CBaseAudioManager::StopPaused() {
    std::vector<std::int32_t> handles;
    for (auto& [h, instance] : m_Instances)
        if (instance.IsPaused()) handles.push_back(h);
    for (std::int32_t h : handles) Stop(h, 0.0f);
}

// Instances point at their type, so those of a type being released can't wait for the next Update:
// they are stopped and erased before this returns. Each handle is looked up again after the stops.
void CBaseAudioManager::OnTypeReleased(CSoundType* type) {
    std::vector<std::int32_t> handles;
    for (auto& [h, instance] : m_Instances)
        if (instance.GetType() == type) handles.push_back(h);
    for (std::int32_t h : handles) Stop(h, 0.0f);
    for (std::int32_t h : handles) {
        auto it = m_Instances.find(h);
        if (it != m_Instances.end()) EraseInstance(it);
    }
}

// Called once for each sound that starts or takes on this priority. Volumes change only when the
// count leaves 0; a second sound of the same priority adds nothing to GetDuckSum. A new entry has
// volume 0, so there is nothing to apply.
void CBaseAudioManager::AddDuck(std::int32_t priority) {
    auto it = m_Ducks.find(priority);
    if (it == m_Ducks.end()) {
        m_Ducks[priority] = Duck{1, 0.0f};
        return;
    }
    if (it->second.count++ == 0 && it->second.volume != 0.0f) ReapplyVolumes(priority);
}

void CBaseAudioManager::RemoveDuck(std::int32_t priority) {
    auto it = m_Ducks.find(priority);
    // The count never goes below 0. The entry stays at count 0 because it holds the volume given
    // by SetDuckVolume for the next sound.
    if (it == m_Ducks.end() || it->second.count == 0) return;
    if (--it->second.count == 0 && it->second.volume != 0.0f) ReapplyVolumes(priority);
}

// Strictly lower priorities only, matching the upper_bound in GetDuckSum: sounds don't duck others
// of their own priority.
void CBaseAudioManager::ReapplyVolumes(std::int32_t priority) {
    for (auto& [h, instance] : m_Instances)
        if (instance.m_Priority < priority) instance.ApplyVolume();
}

// ---- the running system's manager

CAudioManager::CAudioManager() {
    m_Available = InitOpenAL(true);
    graphics::SetFlashSound(&g_FlashLink);
}

CAudioManager::~CAudioManager() {
    StopAll(0.0f);
    // Instances must be gone before OpenAL shuts down, as they work on its sources. The base
    // destructor runs later and finds the map empty.
    StopAllAndClear();
    ShutdownOpenAL(true);
    if (graphics::FlashSound() == &g_FlashLink) graphics::SetFlashSound(nullptr);
    // Clearing the pointer lets a later Create build a new manager and makes a second Destroy
    // delete null, which does nothing.
    if (g_Owned == this) g_Owned = nullptr;
    if (g_Instance == this) g_Instance = nullptr;
}

// A second call returns the existing manager and leaves g_Instance alone. A new one takes the
// global place even if another manager was installed, which the base constructor alone would not
// do.
CAudioManager* CAudioManager::Create() {
    if (g_Owned != nullptr) return g_Owned;
    auto* manager = new CAudioManager();
    g_Owned = manager;
    g_Instance = manager;
    return manager;
}

void CAudioManager::Destroy() { delete g_Owned; }

CBaseAudioManager* CAudioManager::GetInstance() { return g_Instance; }

// Takes no ownership: the caller keeps the manager alive while it is installed. Null leaves no
// instance.
void CAudioManager::Install(CBaseAudioManager* manager) { g_Instance = manager; }

void CAudioManager::Update() {
    CBaseAudioManager::Update();
    GetSourceProvider()->CountActive();
    WriteStatistics();
}

// Runs from A to Z and starts over, so at most 26 names are used and the oldest file is
// overwritten. The letter is shared by all managers of the process.
char CAudioManager::NextStatisticsLetter() {
    static char next = 'A';
    const char letter = next;
    next = next >= 'Z' ? 'A' : static_cast<char>(next + 1);
    return letter;
}

void CAudioManager::WriteStatistics() {
    if (core::CGameDescription::GetInstance()->m_Debug < 3) return;
    const std::uint32_t now = GetTickCount();
    // The first call only sets the reference time, so the first file comes more than 5 seconds
    // later. The unsigned difference below stays right when the tick counter wraps.
    if (!m_StatsStarted) {
        m_StatsStarted = true;
        m_StatsReference = now;
    }
    if (now - m_StatsReference <= 5000) return;
    m_StatsReference = now;

    // Beside the log, in the per-user folder; never through a link.
    std::string folder = core::WideToUtf8(core::CLog::Instance()->GetPath());
    // Cuts the file name off the log path: "/a/b.log" gives "/a/sound_stat_A". A path without a
    // slash means the current folder.
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    const std::string path = folder + "/sound_stat_" + NextStatisticsLetter();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::FILE* file = ::fdopen(fd, "w");
    // On success the stream owns the descriptor and fclose closes both; it is closed by hand only
    // when fdopen fails.
    if (file == nullptr) {
        ::close(fd);
        return;
    }
    // One line per type that has instances now, with their number. Stopped ones are already gone
    // if they were marked before this frame's base Update.
    GetSoundTypes()->ForEachSoundType([&](const CFixedString88& id, CSoundType* type) {
        int count = 0;
        for (auto& [h, instance] : m_Instances)
            if (instance.GetType() == type) ++count;
        if (count > 0) std::fprintf(file, "%20s %i\n", id.c_str(), count);
    });
    std::fclose(file);
}

}  // namespace mwk::sound
