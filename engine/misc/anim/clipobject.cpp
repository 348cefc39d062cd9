/*
 * Turns a list of timed keys into the look of an object. Update compares the clock with m_LastTime
 * and, when they differ, Evaluate takes a fixed pose (stopped), a lone key, or Walk (playing or
 * paused). Values reach the subclass through Apply and its virtual setters, while Fire starts
 * sounds and reports ids. m_LastTime ties the calls together: Walk visits the keys due after it,
 * so SetTime, Play and Stop set it just below the clock to reach a key again. Playing sounds sit
 * in one registry shared by the objects.
 */
#include "engine/misc/anim/clipobject.h"

#include "engine/misc/anim/clipblob.h"
#include "engine/misc/anim/clipsounds.h"
#include "engine/misc/anim/pathmesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mwk::misc::anim {

using namespace clipblob;

namespace {

IClipSoundPlayer* g_Player = nullptr;

// The object address is a key that is compared and not followed. An entry has to go before its
// object does, or a later object at the same address would inherit the sound.
struct CSoundEntry {
    const CClipObject* object;
    std::int32_t handle;
};

// The sounds that key points started, by object; unordered.
std::vector<CSoundEntry>& Registry() {
    static std::vector<CSoundEntry> entries;
    return entries;
}

// Fills the gap with the last entry instead of shifting. Callers loop from the back, so the entry
// that lands on i was already visited and none is skipped.
void RemoveAt(std::vector<CSoundEntry>& entries, std::size_t i) {
    entries[i] = entries.back();
    entries.pop_back();
}

core::CTimeSystem* Time() {
    return core::CTimeSystem::Instance();
}

CKeyValues Decode(const unsigned char* k) {
    CKeyValues v;
    v.t = static_cast<std::int32_t>(ReadU32(k + kKpTime));
    v.p = {ReadF32(k + kKpPos), ReadF32(k + kKpPos + 4)};
    v.k = ReadF32(k + kKpParam);
    for (int i = 0; i < 4; ++i) v.py[i] = {ReadF32(k + kKpQuad + 8 * i), ReadF32(k + kKpQuad + 8 * i + 4)};
    v.a = ReadF32(k + kKpAngle);
    v.c = CColor(static_cast<std::int16_t>(ReadU16(k + kKpColor)), static_cast<std::int16_t>(ReadU16(k + kKpColor + 2)),
                 static_cast<std::int16_t>(ReadU16(k + kKpColor + 4)),
                 static_cast<std::int16_t>(ReadU16(k + kKpColor + 6)));
    v.fl = static_cast<std::int32_t>(ReadU32(k + kKpFlags));
    v.cf = static_cast<std::int32_t>(ReadU32(k + kKpSecondFlags));
    v.itpl = k[kKpInterpolate] != 0;
    return v;
}

CClipRecordView ViewOf(const unsigned char* record) {
    return {record, ReadU32(record + kRecSize), ReadU32(record + kRecKind)};
}

// The fractional part of |v|, mirrored for negative v: parameters along a path.
float Wrap(float v) {
    const float m = std::fabs(v);
    // 1.25 gives 0.25 and, after the mirroring, -0.25 gives 0.75. The 1.001 limit keeps the end of
    // a path at 1, where a plain fraction would send it back to 0.
    const float g = m > 1.001f ? m - std::trunc(m) : m;
    return v < 0.0f ? 1.0f - g : g;
}

}  // namespace

void SetClipSoundPlayer(IClipSoundPlayer* player) {
    g_Player = player;
}

IClipSoundPlayer* GetClipSoundPlayer() {
    return g_Player;
}

CClipObject::CClipObject(core::CTimeSystem::CTimerGroup* group) {
    if (group != nullptr) {
        m_Timer = Time()->CreateTimer(group);
    } else {
        m_StartOffset = Time()->GetTime();
    }
}

// The copy reads its keys from the same blob, but gets its own buffer when the source had detached
// them. Registry entries are not copied, so playing sounds stay with the source.
CClipObject::CClipObject(const CClipObject& other)
    : m_Visible(other.m_Visible),
      m_Parent(other.m_Parent),
      m_Record(other.m_Record),
      m_UserFlags(other.m_UserFlags),
      m_Silent(other.m_Silent),
      m_State(other.m_State),
      m_LoopMode(other.m_LoopMode),
      m_Reverse(other.m_Reverse),
      m_LastTime(other.m_LastTime),
      m_KeyPoints(other.m_KeyPoints),
      m_KeyCount(other.m_KeyCount),
      m_Current(other.m_Current),
      m_StartOffset(other.m_StartOffset),
      m_Callback(other.m_Callback),
      m_SpeedFactor(other.m_SpeedFactor) {
    if (other.m_Timer != nullptr) m_Timer = other.m_Timer->Clone(other.m_Timer->m_Group);
    if (other.m_KeyTemplate) {
        m_KeyTemplate.reset(new unsigned char[kKeyPointSize]);
        std::memcpy(m_KeyTemplate.get(), other.m_KeyTemplate.get(), kKeyPointSize);
    }
    if (other.m_OwnKeys) {
        m_OwnKeys.reset(new unsigned char[kKeyPointSize * m_KeyCount]);
        std::memcpy(m_OwnKeys.get(), other.m_OwnKeys.get(), kKeyPointSize * m_KeyCount);
        m_KeyPoints = m_OwnKeys.get();
    }
}

CClipObject::~CClipObject() {
    StopSounds();
    if (m_Timer != nullptr) Time()->ReleaseTimer(m_Timer);
}

res::ResultCode CClipObject::GetAssetDependencies(std::list<core::CFixedString88>& ids, const core::CFixedString88&) {
    if (m_Record == nullptr) return 0;
    const CClipRecordView r = ViewOf(m_Record);
    for (std::uint32_t i = 0; i < r.SoundPointCount(); ++i) {
        const std::string_view id = FixedText(r.SoundPoint(i) + kSdId);
        if (!id.empty()) ids.emplace_back(id);
    }
    return 0;
}

COrientedRect CClipObject::GetOrientedRect() const {
    COrientedRect r;
    const CPoint2f p = GetPosition();
    r.x = p.X;
    r.y = p.Y;
    GetQuad(r.c);
    r.angle = GetAngle();
    return r;
}

// Edited keys and running sounds go before the record changes. A null record ends there, with an
// empty track and an unchanged look.
void CClipObject::InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) {
    m_OwnKeys.reset();
    m_KeyPoints = nullptr;
    m_KeyCount = 0;
    StopSounds();
    m_Record = record;
    if (record == nullptr) return;
    const CClipRecordView r = ViewOf(record);
    m_KeyCount = r.KeyPointCount();
    m_KeyPoints = m_KeyCount ? r.KeyPoint(0) : nullptr;

    SetPositionSnapped({ReadF32(record + kRecPos), ReadF32(record + kRecPos + 4)});
    CPoint2f quad[4];
    for (int i = 0; i < 4; ++i) quad[i] = {ReadF32(record + kRecQuad + 8 * i), ReadF32(record + kRecQuad + 8 * i + 4)};
    SetQuad(quad);
    SetAngle(ReadF32(record + kRecAngle));
    const unsigned char* c = record + kRecColor;
    SetColor(CColor(static_cast<std::int16_t>(ReadU16(c)), static_cast<std::int16_t>(ReadU16(c + 2)),
                    static_cast<std::int16_t>(ReadU16(c + 4)), static_cast<std::int16_t>(ReadU16(c + 6))));
    SetBlend(record[kRecAdditive] != 0);
    SetFlags(static_cast<std::int32_t>(ReadU32(record + kRecFlip)));
    m_UserFlags = static_cast<std::int32_t>(ReadU32(record + kRecUserFlags));
    m_Visible = record[kRecVisible] != 0;
    // Modes and directions outside their ranges (negative ones included) count as 0.
    const auto at = static_cast<std::int32_t>(ReadU32(record + kRecLoopMode));
    const auto ad = static_cast<std::int32_t>(ReadU32(record + kRecDirection));
    m_LoopMode = at >= 0 && at <= 2 ? static_cast<std::uint8_t>(at) : 0;
    m_Reverse = ad >= 0 && ad <= 1 ? static_cast<std::uint8_t>(ad) : 0;
    const std::string_view path = FixedText(record + kRecPath);
    if (!path.empty() && resolver != nullptr) SetParent(resolver->FindPath(core::CFixedString88(path)));
}

core::CFixedString88 CClipObject::GetName() const {
    return m_Record ? core::CFixedString88(FixedText(m_Record + kRecId)) : core::CFixedString88();
}

CKeyValues CClipObject::GetKeyPoint(std::uint32_t i) const {
    return i < m_KeyCount ? Decode(m_KeyPoints + kKeyPointSize * i) : CKeyValues{};
}

void CClipObject::DetachKeyPoints() {
    if (m_OwnKeys || m_KeyCount == 0) return;
    m_OwnKeys.reset(new unsigned char[kKeyPointSize * m_KeyCount]);
    std::memcpy(m_OwnKeys.get(), m_KeyPoints, kKeyPointSize * m_KeyCount);
    m_KeyPoints = m_OwnKeys.get();
}

void CClipObject::RemoveKeyPoints() {
    // Saved just once, so removing, appending and removing again still leaves the key that was
    // first at the start as the template.
    if (m_KeyCount > 0 && !m_KeyTemplate) {
        m_KeyTemplate.reset(new unsigned char[kKeyPointSize]);
        std::memcpy(m_KeyTemplate.get(), m_KeyPoints, kKeyPointSize);
    }
    DetachKeyPoints();
    m_KeyCount = 0;
}

// Each call builds a larger buffer, which invalidates pointers from GetOwnKeyPoint. Nothing here
// sorts the keys, while the evaluation expects rising times, so callers append in time order.
void CClipObject::AppendKeyPoint(std::int32_t time, const CPoint2f& position) {
    DetachKeyPoints();
    if (m_KeyCount >= 255) return;  // the blob's own limit per record
    std::unique_ptr<unsigned char[]> keys(new unsigned char[kKeyPointSize * (m_KeyCount + 1)]);
    if (m_KeyCount > 0) std::memcpy(keys.get(), m_KeyPoints, kKeyPointSize * m_KeyCount);
    unsigned char* k = keys.get() + kKeyPointSize * m_KeyCount;
    if (m_KeyTemplate)
        std::memcpy(k, m_KeyTemplate.get(), kKeyPointSize);
    else if (m_KeyCount > 0)
        std::memcpy(k, keys.get(), kKeyPointSize);
    else
        std::memset(k, 0, kKeyPointSize);
    WriteU32(k + kKpTime, static_cast<std::uint32_t>(time));
    WriteF32(k + kKpPos, position.X);
    WriteF32(k + kKpPos + 4, position.Y);
    m_OwnKeys = std::move(keys);
    m_KeyPoints = m_OwnKeys.get();
    ++m_KeyCount;
}

unsigned char* CClipObject::GetOwnKeyPoint(std::uint32_t i) {
    return m_OwnKeys && i < m_KeyCount ? m_OwnKeys.get() + kKeyPointSize * i : nullptr;
}

bool CClipObject::Snaps() const {
    return m_Record != nullptr && m_Record[kRecSnap] != 0 && m_Parent != nullptr && m_Parent->GetPathMesh() != nullptr;
}

void CClipObject::SetPositionSnapped(const CPoint2f& p) {
    if (Snaps()) {
        const CPathMesh* mesh = m_Parent->GetPathMesh();
        SetPosition(mesh->GetPointAtParam(mesh->GetNearestParam(p, nullptr)));
        return;
    }
    SetPosition(p);
}

std::int32_t CClipObject::GetDuration() const {
    if (m_KeyCount == 0) return 0;
    const std::int32_t last = GetKeyPoint(m_KeyCount - 1).t;
    return m_LoopMode == kPingPong ? last * 2 : last;
}

// Walk divides by GetDuration in the looping modes, and falling back to kOnce keeps a zero out of
// that division. Two keys both at 0 thus play once even if the record asks for a loop.
std::uint8_t CClipObject::EffectiveLoopMode() const {
    // A looping track must move forward on every cycle, or its walk would never end.
    if (m_LoopMode == kOnce || m_KeyCount < 2) return kOnce;
    if (GetDuration() <= 0 || GetKeyPoint(m_KeyCount - 1).t <= GetKeyPoint(0).t) return kOnce;
    return m_LoopMode;
}

std::int32_t CClipObject::Now() const {
    return m_Timer != nullptr ? m_Timer->m_Time : Time()->GetTime() - m_StartOffset;
}

void CClipObject::SetObjectTime(std::int32_t t) {
    if (m_Timer != nullptr) {
        m_Timer->m_Time = t;
    } else {
        m_StartOffset = Time()->GetTime() - t;
    }
}

void CClipObject::EnsureTimer() {
    if (m_Timer != nullptr) return;
    // Read before m_Timer is set, since Now() would then ask the new timer and the object's time
    // would jump. Pause and Stop need a timer because a start offset cannot hold time still.
    const std::int32_t now = Now();
    m_Timer = Time()->CreateTimer(Time()->GetRootGroup());
    m_Timer->m_Time = now;
}

void CClipObject::Update(const CKeyPointTransform& transform) {
    if (m_KeyCount == 0 || Now() == m_LastTime) return;
    Evaluate(transform);
}

void CClipObject::Evaluate(const CKeyPointTransform& t) {
    if (m_KeyCount == 0) return;
    const std::int32_t now = Now();
    if (m_State == kStopped) {
        EvaluateStopped(now, t);
    } else if (m_KeyCount == 1) {
        if (m_LastTime == -1) {
            Apply(GetKeyPoint(0), t);
            Fire(0, 0);
        }
        m_LastTime = now;
    } else {
        Walk(now, t);
    }
}

// Poses the object straight from the key times, ignoring loop mode and direction and without
// firing the keys that were passed.
void CClipObject::EvaluateStopped(std::int32_t now, const CKeyPointTransform& t) {
    if (m_KeyCount == 1) {
        Apply(GetKeyPoint(0), t);
    } else {
        const CKeyValues last = GetKeyPoint(m_KeyCount - 1);
        if (now > last.t) {
            // Blending the last key with itself gives its own values, except that the factor 0.5
            // makes Interpolate set cf to 0.
            Interpolate(last, last, 0.5f);
            Apply(m_Current, t);
        } else {
            std::uint32_t i = 0;
            CKeyValues a, b;
            for (; i + 1 < m_KeyCount; ++i) {
                a = GetKeyPoint(i);
                b = GetKeyPoint(i + 1);
                // Both ends count, so a time on a key takes the earlier pair: with keys at 0, 500
                // and 1000, now = 500 picks the first pair, with factor 1 if it interpolates.
                if (a.t <= now && now <= b.t) break;
            }
            // No pair matches when now lies before the first key, and the pose stays as it was.
            if (i + 1 >= m_KeyCount) {
                m_LastTime = now;
                return;
            }
            const std::int32_t span = b.t - a.t;
            const float f = a.itpl && span != 0 ? static_cast<float>(now - a.t) / static_cast<float>(span) : 0.0f;
            Interpolate(a, b, f);
            Apply(m_Current, t);
        }
    }
    Fire(-1, 0);
    m_LastTime = now;
}

// Here cur is a key index and base the object time at which playback reaches that key, counted
// from 0 at the start key. In reverse, with keys at 0, 300 and 1000, key 2 is due at 0, key 1 at
// 700 and key 0 at 1000.
void CClipObject::Walk(std::int32_t now, const CKeyPointTransform& t) {
    const std::uint8_t mode = EffectiveLoopMode();
    const std::int32_t last = static_cast<std::int32_t>(m_KeyCount) - 1;
    std::int32_t start = 0, end = last, dir = 1;
    if (m_Reverse) start = last, end = 0, dir = -1;
    std::int64_t base = 0;
    if (m_LastTime != -1 && mode != kOnce) {
        const std::int64_t d = GetDuration();
        // Jumps to the cycle that holds the last evaluation, so the catch-up need not replay
        // earlier ones: 2300 with a duration of 1000 gives 2000.
        base = (static_cast<std::int64_t>(m_LastTime) / d) * d;
    }
    std::int32_t cur = start;
    auto advance = [&] {
        const std::int32_t next = cur + dir;
        // Multiplying by dir makes base grow in both directions: going from the key at 1000 back
        // to 400 adds 600.
        base += static_cast<std::int64_t>(GetKeyPoint(next).t - GetKeyPoint(cur).t) * dir;
        cur = next;
    };
    // The key at the turn is not visited twice. With keys at 0, 400 and 1000, the way back begins
    // at 400, with base at 1600.
    auto turn = [&] {
        std::swap(start, end);
        dir = -dir;
        advance();
    };
    // Catch up to the key after the last evaluation.
    while (base <= m_LastTime) {
        if (cur == end) {
            if (mode == kOnce) return;
            if (mode == kLoop) {
                cur = start;
                continue;
            }
            turn();
        } else {
            advance();
        }
    }
    // Reach every key up to now.
    while (base <= now) {
        const CKeyValues key = GetKeyPoint(static_cast<std::uint32_t>(cur));
        Apply(key, t);
        // The second value is the delay: a key due at 500 and reached at 516 passes 16, and
        // StartSound skips that much of the sound. A long frame fires the keys it crossed in
        // order.
        Fire(key.t, static_cast<std::int32_t>(now - base));
        if (cur == end) {
            if (mode == kOnce) {
                m_LastTime = now;
                return;
            }
            if (mode == kLoop) {
                // base stays as it is: the start key shares its moment with the end key, and the
                // next pass applies it over the end key's values.
                cur = start;
                continue;
            }
            turn();
        } else {
            advance();
        }
    }
    // Between two keys.
    const std::int32_t prev = cur - dir;
    // Out of range while cur still stands on the start key, as with a negative now.
    if (prev >= 0 && prev <= last) {
        const CKeyValues a = GetKeyPoint(static_cast<std::uint32_t>(prev));
        const CKeyValues b = GetKeyPoint(static_cast<std::uint32_t>(cur));
        const std::int64_t span = std::llabs(static_cast<std::int64_t>(b.t) - a.t);
        const std::int64_t segmentStart = base - span;
        // At the segment's start key a itself is due, so there is nothing to blend. Without a.itpl
        // the object steps from key to key. With now at 250 between keys due at 0 and 1000, the
        // factor is 0.25.
        if (span != 0 && now != segmentStart && a.itpl) {
            Interpolate(a, b, static_cast<float>(now - segmentStart) / static_cast<float>(span));
            Apply(m_Current, t);
            Fire(-1, 0);
        }
    }
    m_LastTime = now;
}

// Fills m_Current except for t and itpl. The flags are not blended: fl stays with a until f passes
// 0.999, while cf is a's below 0.001, b's above 0.999 and 0 in between.
void CClipObject::Interpolate(const CKeyValues& a, const CKeyValues& b, float f) {
    auto lerp = [f](float x, float y) { return x + (y - x) * f; };
    m_Current.p = {lerp(a.p.X, b.p.X), lerp(a.p.Y, b.p.Y)};
    for (int i = 0; i < 4; ++i) m_Current.py[i] = {lerp(a.py[i].X, b.py[i].X), lerp(a.py[i].Y, b.py[i].Y)};
    m_Current.a = lerp(a.a, b.a);
    auto channel = [&](std::int16_t x, std::int16_t y) {
        return static_cast<std::int16_t>(std::trunc(lerp(static_cast<float>(x), static_cast<float>(y))));
    };
    m_Current.c = CColor(channel(a.c.r, b.c.r), channel(a.c.g, b.c.g), channel(a.c.b, b.c.b), channel(a.c.a, b.c.a));
    if (f > 0.999f) {
        m_Current.fl = b.fl;
        m_Current.cf = b.cf;
    } else {
        m_Current.fl = a.fl;
        m_Current.cf = f < 0.001f ? a.cf : 0;
    }
    if (m_Parent != nullptr && m_Parent->GetPathMesh() != nullptr) {
        const float ka = Wrap(a.k), kb = Wrap(b.k);
        if (!m_Parent->GetPathMesh()->IsClosed()) {
            m_Current.k = ka + (kb - ka) * f;
        } else {
            // A closed path is followed the shorter way round. From 0.9 to 0.1, forward is 0.2 and
            // backward 0.8, so f = 0.75 gives 1.05, which wraps to 0.05. From 0.1 to 0.9 it runs
            // backward, and -0.05 wraps to 0.95.
            const float forward = (ka <= kb && kb <= 1.001f) ? kb - ka : 1.0f - ka + kb;
            const float backward = (0.0f <= kb && kb <= ka) ? ka - kb : 1.0f - kb + ka;
            m_Current.k = Wrap(backward > forward ? ka + forward * f : ka - backward * f);
        }
    } else {
        m_Current.k = lerp(a.k, b.k);
    }
}

void CClipObject::Apply(const CKeyValues& v, const CKeyPointTransform& t) {
    CPoint2f p = v.p;
    if (Snaps()) p = m_Parent->GetPathMesh()->GetPointAtParam(v.k);
    SetPosition(t.TransformPoint(p.X, p.Y));
    CPoint2f quad[4];
    t.TransformQuad(v.py, v.a, quad);
    SetQuad(quad);
    SetAngle(t.TransformAngle(v.a));
    SetColor(v.c);
    SetFlags(v.fl);
    SetFlags2(v.cf);
}

// Here key is a key time and not an index; blended and stopped poses pass -1. In each list the
// first entry with that time and a non-empty id wins. Silence holds back sounds but not the
// callback.
void CClipObject::Fire(std::int32_t key, std::int32_t elapsed) {
    if (m_Record == nullptr) return;
    const CClipRecordView r = ViewOf(m_Record);
    if (!m_Silent) {
        for (std::uint32_t i = 0; i < r.SoundPointCount(); ++i) {
            const unsigned char* sd = r.SoundPoint(i);
            const std::string_view id = FixedText(sd + kSdId);
            if (static_cast<std::int32_t>(ReadU32(sd + kSdKey)) == key && !id.empty()) {
                StartSound(core::CFixedString88(id), elapsed);
                break;
            }
        }
    }
    if (m_Callback != nullptr) {
        for (std::uint32_t i = 0; i < r.KeyPointIdCount(); ++i) {
            const unsigned char* kp = r.KeyPointId(i);
            const std::string_view id = FixedText(kp + kSdId);
            if (static_cast<std::int32_t>(ReadU32(kp + kSdKey)) == key && !id.empty()) {
                // Runs in the middle of an evaluation that goes on using this object, so the
                // callback must not delete it.
                m_Callback->OnKeyPoint(core::CFixedString88(id));
                break;
            }
        }
    }
}

void CClipObject::StartSound(const core::CFixedString88& id, std::int32_t elapsed) {
    IClipSoundPlayer* player = g_Player;
    if (player == nullptr) return;
    float d = player->GetDuration(id);
    const auto e = static_cast<float>(elapsed);
    if (d != -1.0f && e >= d) return;
    const std::int32_t h = player->Play(id);
    if (h == 0) return;
    if (d == -1.0f) d = player->GetDurationOf(h);
    if (d <= 0.001f) return;
    if (e > d) {
        player->Stop(h, 0);
        return;
    }
    // A sound shorter than a millisecond starts from its beginning.
    const auto whole = static_cast<std::int64_t>(std::trunc(d));
    // Seek takes seconds: 250 ms into a sound of 1000 ms gives 0.25. Testing whole first keeps the
    // remainder from dividing by 0.
    if (whole != 0 && elapsed % whole != 0) player->Seek(h, static_cast<float>(elapsed % whole) / 1000.0f);
    Registry().push_back({this, h});
    DropFinishedSounds();
}

void CClipObject::DropFinishedSounds() {
    auto& entries = Registry();
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].object == this && (g_Player == nullptr || !g_Player->IsPlaying(entries[i].handle)))
            RemoveAt(entries, i);
    }
}

std::size_t CClipObject::RegisteredSoundCount() const {
    return static_cast<std::size_t>(
        std::count_if(Registry().begin(), Registry().end(), [this](const CSoundEntry& e) { return e.object == this; }));
}

void CClipObject::StopSounds() {
    DropFinishedSounds();
    auto& entries = Registry();
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].object != this) continue;
        if (g_Player != nullptr) g_Player->Stop(entries[i].handle, 0);
        RemoveAt(entries, i);
    }
}

void CClipObject::SetSilent(bool silent) {
    if (silent == m_Silent) return;
    m_Silent = silent;
    DropFinishedSounds();
    if (g_Player == nullptr) return;
    for (const CSoundEntry& e : Registry()) {
        if (e.object != this) continue;
        // Sounds run on at volume 0, so they are at the right place when their type's volume
        // returns. Keys passed while silent start none.
        g_Player->SetVolume(e.handle, silent ? 0.0f : g_Player->GetTypeVolume(e.handle), 0, 0);
    }
}

void CClipObject::SetTime(std::int32_t t, bool evaluate, const CKeyPointTransform& transform) {
    if (m_KeyCount == 0) return;
    SetObjectTime(t);
    // One less than the clock, so the catch-up in Walk stops short of a key due at t: for t = 500,
    // the key at 500 still lies after 499.
    m_LastTime = Now() - 1;
    if (evaluate) Evaluate(transform);
}

void CClipObject::MoveToTime(std::int32_t t, bool evaluate, const CKeyPointTransform& transform) {
    if (m_KeyCount == 0) return;
    SetObjectTime(t);
    if (evaluate) Evaluate(transform);
}

void CClipObject::Play() {
    if (m_State == kPaused) {
        DropFinishedSounds();
        if (g_Player != nullptr)
            for (const CSoundEntry& e : Registry())
                if (e.object == this) g_Player->Pause(e.handle, false);
    }
    if (m_Timer != nullptr && m_Timer->IsPaused()) m_Timer->SetPaused(false);
    // After Stop the clock is at 0 and this gives -1, which lets Walk begin with the start key.
    // After Pause, a key due at the very moment of the pause is reached again.
    m_LastTime = Now() - 1;
    m_State = kPlaying;
}

void CClipObject::Pause() {
    DropFinishedSounds();
    if (g_Player != nullptr)
        for (const CSoundEntry& e : Registry())
            if (e.object == this) g_Player->Pause(e.handle, true);
    if (m_KeyCount == 0) return;
    EnsureTimer();
    if (!m_Timer->IsPaused()) m_Timer->SetPaused(true);
    m_State = kPaused;
}

void CClipObject::Stop() {
    StopSounds();
    if (m_KeyCount == 0) return;
    EnsureTimer();
    m_Timer->m_Time = 0;
    if (!m_Timer->IsPaused()) m_Timer->SetPaused(true);
    // Differs from the clock's 0, so the next Update evaluates the pose at time 0 once; after that
    // both are equal and the object rests.
    m_LastTime = -1;
    m_State = kStopped;
}

}  // namespace mwk::misc::anim
