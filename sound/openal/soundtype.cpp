/*
 * Plays sound types through pooled sources and lets volume, pan and a pending stop develop over
 * time. A CSoundImpl copies the settings of its CSoundType, Start acquires a source for the type's
 * data, and Tick then looks for the end of play before it moves the fades on. The instances of a
 * type share its m_Playing count and last start time, which CanPlay and Resume read to limit
 * concurrent plays. Start and Resume raise the count, while Pause, Stop and OnEnded lower it, so a
 * new path must keep that balance. Group lookups try four built-in names before a list read from
 * XML on first need.
 */
#include "sound/openal/soundtype.h"

#include "engine/core/gamefiles.h"
#include "engine/core/log.h"
#include "engine/core/xmlselfloaded.h"
#include "sound/openal/audiomanager.h"
#include "sound/openal/openalpool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace mwk::sound {

namespace {

using CTimer = core::CTimeSystem::CTimer;

float Clamp(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// ---- custom sound groups

// Every "sound_group" element's "id" and "numeric_id" text.
class CCustomGroups : public res::CXmlSelfLoadedData {
public:
    bool OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name, const core::CStringRef& value,
                     bool) override {
        if (name == "id") m_Id = value.Str();
        if (name == "numeric_id") m_Number = value.Str();
        return true;
    }
    bool OnElementEnd() override {
        std::int32_t number = 0;
        if (ParseNumber(m_Number, number)) {
            groups.emplace_back(m_Id, m_Number);
        } else {
            core::CLog::Instance()->LogMessage("sound", 3, "invalid numeric_id '%s' for sound group '%s'",
                                               m_Number.c_str(), m_Id.c_str());
        }
        // Without this, an element lacking an attribute would take over the value of the element
        // before it.
        m_Id.clear();
        m_Number.clear();
        return true;
    }
    // A decimal integer; an empty text reads as 0.
    static bool ParseNumber(const std::string& text, std::int32_t& out) {
        out = 0;
        if (text.empty()) return true;
        const char* begin = text.data();
        if (*begin == '+') ++begin;
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(begin, end, out);
        // The whole text has to be used up: "12a" stops early, a lone "+" leaves nothing to read,
        // and a value beyond 32 bits sets ec.
        return ec == std::errc() && ptr == end && begin != end;
    }

    std::vector<std::pair<std::string, std::string>> groups;  // id, numeric_id text

private:
    std::string m_Id;
    std::string m_Number;
};

std::unique_ptr<CCustomGroups> g_Custom;

const CCustomGroups& CustomGroups() {
    if (!g_Custom) LoadCustomSoundGroups();
    return *g_Custom;
}

}  // namespace

void LoadCustomSoundGroups() {
    // The empty list is in place before the file is tried, so a missing file still leaves
    // CustomGroups something to return and is not looked for again at every lookup.
    g_Custom = std::make_unique<CCustomGroups>();
    std::wstring path = L"properties/custom_sound_groups.xml";
    core::CFileData file;
    core::IGameFileLoader* loader = core::GetGameFileLoader();
    if (loader->LoadFile(path, file)) {
        g_Custom->LoadFromXml(CFixedString88("sound_group"), &file);
        loader->FreeFile(file);
    }
}

void ResetCustomSoundGroups() { g_Custom.reset(); }

std::uint8_t GetSoundGroupNumber(const CFixedString88& name) {
    const std::string_view text = name.View();
    if (text == "sound") return 1;
    if (text == "music") return 2;
    if (text == "voice") return 3;
    if (text == "other") return 0;
    for (const auto& [id, number] : CustomGroups().groups) {
        if (id != text) continue;
        std::int32_t value = 0;
        CCustomGroups::ParseNumber(number, value);
        // Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
        return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
    }
    core::CLog::Instance()->LogMessage("sound", 3, "Can not find specified sound group '%s'", name.c_str());
    return 0;
}

CFixedString88 GetSoundGroupName(std::uint8_t number) {
    switch (number) {
    case 0: return CFixedString88("other");
    case 1: return CFixedString88("sound");
    case 2: return CFixedString88("music");
    case 3: return CFixedString88("voice");
    default: break;
    }
    const std::string text = std::to_string(number);
    for (const auto& [id, numeric] : CustomGroups().groups)
        if (numeric == text) return CFixedString88(std::string_view(id));
    core::CLog::Instance()->LogMessage("sound", 3, "Can not find specified sound group num '%d'",
                                       static_cast<int>(number));
    return CFixedString88("other");
}

// ---- fades

float CFadeRecord::Share(float t) {
    float share = 0.0f;
    // Spreads delta evenly from start to end and counts only the stretch since the last reading.
    // With start 100, end 300 and delta 40, a reading of 150 gives 40 * 50 / 200 = 10 and the next
    // one at 400 gives 40 * 150 / 200 = 30, so 40 in all. Another call past the end would come out
    // negative, so the caller must drop the record once end is reached.
    if (t >= start && end != start) share = delta * (std::min(t, end) - std::max(last, start)) / (end - start);
    last = t;
    return share;
}

// ---- base

CTimer* CBaseSound::NewTimer() {
    CBaseAudioManager* manager = CAudioManager::GetInstance();
    core::CTimeSystem::CTimerGroup* group = manager != nullptr ? manager->GetTimerGroup() : nullptr;
    if (group != nullptr) return group->GetTimeSystem()->CreateTimer(group);
    return core::CTimeSystem::NewTimer(nullptr);
}

void CBaseSound::ReleaseTimer(CTimer*& timer) {
    if (timer != nullptr) timer->m_Group->GetTimeSystem()->ReleaseTimer(timer);
    timer = nullptr;
}

// Even an idle record owns a timer, so Pause and Resume can use m_PanFade.timer without a null
// check.
CFadeRecord CBaseSound::InactiveFade() {
    CFadeRecord record;
    record.timer = NewTimer();
    return record;
}

CBaseSound::CBaseSound() : m_PanFade(InactiveFade()), m_StopFade(InactiveFade()) {}

CBaseSound::CBaseSound(const CBaseSound& other)
    : m_Stopped(other.m_Stopped),
      m_SoundGroup(other.m_SoundGroup),
      m_Volume(other.m_Volume),
      m_RepeatCount(other.m_RepeatCount),
      m_Priority(other.m_Priority),
      m_Pan(other.m_Pan),
      m_VolumeFades(other.m_VolumeFades),
      m_PanFade(other.m_PanFade),
      m_StopFade(other.m_StopFade) {
    // The member copies above still point at the other sound's timers. Each is swapped for a
    // clone, or both destructors would release the same timer.
    for (CFadeRecord& fade : m_VolumeFades) fade.timer = fade.timer != nullptr ? fade.timer->Clone() : NewTimer();
    m_PanFade.timer = m_PanFade.timer != nullptr ? m_PanFade.timer->Clone() : NewTimer();
    m_StopFade.timer = m_StopFade.timer != nullptr ? m_StopFade.timer->Clone() : NewTimer();
}

CBaseSound::~CBaseSound() {
    for (CFadeRecord& fade : m_VolumeFades) ReleaseTimer(fade.timer);
    ReleaseTimer(m_PanFade.timer);
    ReleaseTimer(m_StopFade.timer);
}

void CBaseSound::ChangeVolumeBy(float delta, float duration, float delay) {
    if (duration == 0.0f && delay == 0.0f) {
        m_Volume = Clamp(m_Volume + delta, 0.0f, 100.0f);
        return;
    }
    CFadeRecord fade;
    fade.timer = NewTimer();
    fade.start = delay;
    fade.end = delay + duration;
    fade.last = delay;
    fade.delta = delta;
    m_VolumeFades.push_back(fade);
}

void CBaseSound::SetVolume(float volume, float duration, float delay) {
    // The fades go first, since their remaining shares would otherwise still be added. What they
    // have already changed stays in m_Volume: at 80, a target of 30 makes a change of -50. The
    // call below is virtual, so an instance also renews its gain.
    for (CFadeRecord& fade : m_VolumeFades) ReleaseTimer(fade.timer);
    m_VolumeFades.clear();
    ChangeVolumeBy(Clamp(volume, 0.0f, 100.0f) - m_Volume, duration, delay);
}

void CBaseSound::SetPriority(std::int32_t priority) {
    if (priority == -2) return;
    m_Priority = std::max(0, priority);
}

void CBaseSound::SetRepeatCount(std::int32_t count) {
    if (count == -2) return;
    m_RepeatCount = count < 0 ? 255 : static_cast<std::uint8_t>(count & 0xFF);
}

void CBaseSound::SetPan(float pan, float duration, float delay) {
    if (pan == -2.0f) return;
    // An immediate change leaves a running pan fade alone. UpdateFades depends on this, as it
    // applies each share of that fade through this branch.
    if (duration == 0.0f && delay == 0.0f) {
        m_Pan = Clamp(pan, -1.0f, 1.0f);
        return;
    }
    ReleaseTimer(m_PanFade.timer);
    m_PanFade.timer = NewTimer();
    m_PanFade.start = delay;
    m_PanFade.end = delay + duration;
    m_PanFade.last = delay;
    m_PanFade.delta = Clamp(pan, -1.0f, 1.0f) - m_Pan;
}

// ---- type

CSoundType::CSoundType() : m_Timer(NewTimer()) {}

CSoundType::~CSoundType() { ReleaseTimer(m_Timer); }

// A type that has never started passes the delay test, as m_LastStart begins far in the past. With
// a delay of 500 and a last start at 2000, plays are refused until the type's timer reads 2500.
bool CSoundType::CanPlay() const {
    if (m_Playing >= m_MaxConcurrentPlays) return false;
    if (m_ConcurrentPlayDelay >= 0.0f && m_Timer != nullptr &&
        m_LastStart + m_ConcurrentPlayDelay > static_cast<float>(m_Timer->m_Time))
        return false;
    return true;
}

// ---- instance

CSoundImpl::CSoundImpl(CSoundType* type, CBaseAudioManager* manager)
    : CBaseSound(*type), m_Type(type), m_Manager(manager) {
    m_Stopped = 0;
}

CSoundImpl::~CSoundImpl() { ReleaseSource(); }

void CSoundImpl::ReleaseSource() {
    if (m_Source == nullptr) return;
    m_Manager->GetSourceProvider()->Release(m_Source);
    m_Source = nullptr;
}

void CSoundImpl::ChangeVolumeBy(float delta, float duration, float delay) {
    CBaseSound::ChangeVolumeBy(delta, duration, delay);
    ApplyVolume();
}

void CSoundImpl::SetPriority(std::int32_t priority) {
    CBaseSound::SetPriority(priority);
    ApplyVolume();
}

void CSoundImpl::SetPan(float pan, float duration, float delay) {
    CBaseSound::SetPan(pan, duration, delay);
    ApplyVolume();
}

// OnEnded also uses this to play a repeat, hence the release of an earlier source first. Nothing
// is counted until a source is acquired, so a false return leaves m_Playing as it was. CanPlay is
// not asked here, so a caller that wants the limits kept has to ask it first.
bool CSoundImpl::Start(float pan, float volume, std::int32_t priority, std::int32_t repeat) {
    ReleaseSource();
    if (m_Type->m_Data == nullptr || m_Type->m_DataSize == 0) return false;
    m_Source = m_Manager->GetSourceProvider()->Acquire(m_Type->m_Data, m_Type->m_DataSize);
    if (m_Source == nullptr) return false;
    // The length is asked for once per type: negative means not known yet, and a stored 0 is not
    // asked for again. The source's 2.5 seconds become 2500 ms.
    if (m_Type->m_Duration < 0.0) m_Type->m_Duration = std::max(0.0, m_Source->GetDuration() * 1000.0);
    m_PauseCount = 1;  // no end check during the set-up
    CBaseSound::SetPan(pan, 0.0f, 0.0f);
    if (volume != -2.0f) m_Volume = Clamp(volume, 0.0f, 100.0f);
    if (priority != -2) m_Priority = std::max(0, priority);
    if (repeat != -2) m_RepeatCount = repeat < 0 ? 255 : static_cast<std::uint8_t>(repeat & 0xFF);
    ++m_Type->m_Playing;
    m_Type->m_LastStart = static_cast<float>(m_Type->m_Timer->m_Time);
    m_Source->SetGain(static_cast<float>(GetEffectiveVolume()) / 100.0f);
    m_Source->SetLooping(m_RepeatCount == 255);
    m_Source->Play();
    m_PauseCount = 0;
    return true;
}

void CSoundImpl::Stop(float fade) {
    if (fade == 0.0f) {
        // Only a playing sound is taken off the count: Pause has already taken off a paused one,
        // and a stopped one must not be taken off twice.
        if (m_Stopped == 0 && m_PauseCount == 0) m_Type->m_Playing = std::max(0, m_Type->m_Playing - 1);
        m_Stopped = 1;
        m_RepeatCount = 0;
        return;
    }
    // This record carries no volume change. It is a deadline: UpdateFades calls Stop(0) once the
    // new timer has reached the given time.
    ReleaseTimer(m_StopFade.timer);
    m_StopFade.timer = NewTimer();
    m_StopFade.start = 0.0f;
    m_StopFade.last = 0.0f;
    m_StopFade.end = fade;
}

bool CSoundImpl::Pause() {
    // A stopped instance is no longer counted as playing: it only waits to be erased.
    if (m_Source == nullptr || m_Stopped != 0) return false;
    if (m_PauseCount == 0) m_Type->m_Playing = std::max(0, m_Type->m_Playing - 1);
    for (CFadeRecord& fade : m_VolumeFades) fade.timer->SetPaused(true);
    m_PanFade.timer->SetPaused(true);
    if (m_PauseCount++ == 0) m_Source->Pause();
    return true;
}

bool CSoundImpl::Resume() {
    // A sound stopped while paused stays stopped: resuming it would count it as playing
    // after it is gone.
    if (m_Source == nullptr || m_PauseCount == 0 || m_Stopped != 0) return false;
    const float now = static_cast<float>(m_Type->m_Timer->m_Time);
    // Coming back is held to the same limits as a new play. With a maximum of 1 and another
    // instance started meanwhile, this one ends instead, so a true return does not mean that the
    // sound is heard again.
    if ((m_Type->m_ConcurrentPlayDelay >= 0.0f && m_Type->m_LastStart + m_Type->m_ConcurrentPlayDelay > now) ||
        m_Type->m_Playing >= m_Type->m_MaxConcurrentPlays) {
        Stop(0.0f);
        return true;
    }
    for (CFadeRecord& fade : m_VolumeFades) fade.timer->SetPaused(false);
    m_PanFade.timer->SetPaused(false);
    m_PauseCount = std::max(0, m_PauseCount - 1);
    if (m_PauseCount == 0) {
        ++m_Type->m_Playing;
        m_Type->m_LastStart = now;
        m_Source->Resume();
    }
    return true;
}

void CSoundImpl::Tick() {
    if (m_Source != nullptr) {
        m_Source->Update();
        // OnEnded may restart on another source or, if none is to be had, leave m_Source null,
        // hence the second test below.
        if (m_PauseCount == 0 && m_Source->IsStopped()) OnEnded();
    }
    if (m_Source == nullptr) Stop(0.0f);
    UpdateFades();
}

void CSoundImpl::OnEnded() {
    if (m_Stopped != 0) {
        Stop(0.0f);
        return;
    }
    if (m_RepeatCount == 255) return;
    // A count of 3 gives three plays: 3 to 2 and 2 to 1 restart the sound, 1 to 0 stops it.
    --m_RepeatCount;  // a count of 0 becomes 255: once, then endless
    if (m_RepeatCount == 0) {
        Stop(0.0f);
        return;
    }
    // Start counts the new play itself, so the finished one is taken off first. The -2 values keep
    // the settings, including the lowered repeat count.
    m_Type->m_Playing = std::max(0, m_Type->m_Playing - 1);
    if (!Start(-2.0f, -2.0f, -2, -2)) {
        // Already uncounted above: only mark it, so the count falls once.
        ReleaseSource();
        m_Stopped = 1;
        m_RepeatCount = 0;
    }
}

void CSoundImpl::UpdateFades() {
    // Noted before the loop, because a fade that ends in this frame is erased and its last share
    // must still reach the source.
    const bool hadFades = !m_VolumeFades.empty() || m_PanFade.IsActive();
    float change = 0.0f;
    for (auto it = m_VolumeFades.begin(); it != m_VolumeFades.end();) {
        const float t = static_cast<float>(it->timer->m_Time);
        change += it->Share(t);
        if (t >= it->end) {
            ReleaseTimer(it->timer);
            it = m_VolumeFades.erase(it);
        } else {
            ++it;
        }
    }
    // The shares are summed and clamped once: at volume 90, +20 and -20 in one frame leave 90,
    // where clamping each in turn would end at 80. The base version is called so that the gain is
    // set just once, at the end.
    if (change != 0.0f) CBaseSound::ChangeVolumeBy(change, 0.0f, 0.0f);
    if (m_PanFade.IsActive()) {
        const float t = static_cast<float>(m_PanFade.timer->m_Time);
        CBaseSound::SetPan(m_Pan + m_PanFade.Share(t), 0.0f, 0.0f);
        if (m_PanFade.last >= m_PanFade.end) {
            ReleaseTimer(m_PanFade.timer);
            m_PanFade = InactiveFade();
        }
    }
    if (m_StopFade.IsActive()) {
        const float t = static_cast<float>(m_StopFade.timer->m_Time);
        m_StopFade.last = t;
        if (t >= m_StopFade.end) {
            Stop(0.0f);
            return;
        }
    }
    if (hadFades) ApplyVolume();
}

void CSoundImpl::ApplyVolume() {
    if (m_Source != nullptr) {
        m_Source->SetGain(static_cast<float>(GetEffectiveVolume()) / 100.0f);
        if (m_PauseCount == 0 && m_Source->IsStopped()) OnEnded();
    } else {
        Stop(0.0f);
    }
}

// Each step scales the one before: volume 80 with a duck sum of -50 gives 40, a group volume of 50
// makes it 20 and a master volume of 50 makes it 10. Fractions are cut off, not rounded.
std::int32_t CSoundImpl::GetEffectiveVolume() const {
    const float v = m_Volume;
    const float d = m_Manager->GetDuckSum(m_Priority);
    const float a = d * v / 100.0f + v;
    const float g = m_Manager->GetGroupVolume(GetGroupName());
    const float b = g / 100.0f * a;
    const float c = m_Manager->GetMasterVolume() / 100.0f * b;
    if (!(c >= 0.0f)) return 0;  // also NaN (an infinite volume in a muted group, say)
    if (c > 100.0f) return 100;
    return static_cast<std::int32_t>(c);
}

double CSoundImpl::GetPosition() const {
    if (m_Source == nullptr) return 0.0;
    const double p = m_Source->GetPosition() * 1000.0;
    // A reading past the duration is wrapped: 2500 with a duration of 1000 becomes 2500 - 2 * 1000
    // = 500.
    const double duration = m_Type->m_Duration;
    // A duration that is not known (0 or less) leaves the position as it is.
    if (duration > 0.0 && duration < p) return p - std::trunc(p / duration) * duration;
    return p;
}

void CSoundImpl::Seek(double seconds) {
    if (m_Source == nullptr) return;
    m_Source->Seek(seconds);
    if (m_PauseCount > 0) m_Source->Pause();  // a paused sound stays paused
}

void CSoundImpl::SetGroupByName(const CFixedString88& name) { m_SoundGroup = GetSoundGroupNumber(name); }

CFixedString88 CSoundImpl::GetGroupName() const { return GetSoundGroupName(m_SoundGroup); }

}  // namespace mwk::sound
