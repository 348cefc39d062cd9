// The base of every animated object of a clip: the link to its record in the compiled clip
// blob, the key-point track and its clock, play states and loop modes, the evaluation that
// turns the clock into key-point values handed to the subclass's setters, key sounds
// started through the clip sound player, key-point ids reported to a callback, and the
// snapping of an object onto a parent path.
//
// Object time is the timer's time when the object has one, else the time system's time
// minus the start offset. The record (and so the blob) must outlive the object and must
// have passed CClipBlobView::Check. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"
#include "engine/core/timesystem.h"
#include "engine/misc/anim/keypointtransform.h"
#include "engine/res/resourcefactory.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace mwk::graphics {
class CRenderer;
}

namespace mwk::misc::anim {

class CPathMesh;

// Receives the names of the key-point ids that objects reach.
class CKeyPointCallback {
public:
    virtual ~CKeyPointCallback() = default;
    virtual void OnKeyPoint(const core::CFixedString88& name) = 0;
};

// One key point as the evaluation uses it (decoded from the blob).
struct CKeyValues {
    std::int32_t t = 0;
    CPoint2f p;
    float k = 0.0f;
    CPoint2f py[4];
    float a = 0.0f;
    CColor c{255, 255, 255, 255};
    std::int32_t fl = 0;
    std::int32_t cf = 0;
    bool itpl = false;
};

class CClipObject : public res::IAssetDependencies {
public:
    enum EState : std::uint8_t { kPlaying = 0, kPaused = 1, kStopped = 2 };
    enum ELoopMode : std::uint8_t { kOnce = 0, kLoop = 1, kPingPong = 2 };

    // Resolves a record's "path" name to a path object of the clip.
    class LoadPathHelper {
    public:
        virtual ~LoadPathHelper() = default;
        virtual CClipObject* FindPath(const core::CFixedString88& name) = 0;
    };

    // With a group the object gets a timer in it; without, its clock runs from now.
    explicit CClipObject(core::CTimeSystem::CTimerGroup* group = nullptr);
    CClipObject(const CClipObject& other);
    CClipObject& operator=(const CClipObject&) = delete;
    ~CClipObject() override;

    // Ids of the sound points with a non-empty id; the filter is not used.
    res::ResultCode GetAssetDependencies(std::list<core::CFixedString88>& ids, const core::CFixedString88& filter) override;
    virtual void Render(graphics::CRenderer& renderer) = 0;
    virtual void Tick() {}
    virtual core::CFixedString88 GetResourceId() const { return {}; }
    virtual CPoint2f GetPosition() const = 0;
    virtual void SetQuad(const CPoint2f corners[4]) = 0;
    virtual void GetQuad(CPoint2f corners[4]) const = 0;
    virtual void ResetQuad() = 0;
    virtual void SetAngle(float radians) = 0;
    virtual float GetAngle() const = 0;
    virtual void SetColor(const CColor& color) = 0;
    virtual CColor GetColor() const = 0;
    virtual void SetBlend(bool additive) = 0;
    virtual bool GetBlend() const = 0;
    virtual std::int32_t GetFlags() const = 0;
    virtual void SetFlags(std::int32_t flags) = 0;
    void AddFlags(std::int32_t bits) { SetFlags(GetFlags() | bits); }
    void RemoveFlags(std::int32_t bits) { SetFlags(GetFlags() & ~bits); }
    virtual std::int32_t GetFlags2() const = 0;
    virtual void SetFlags2(std::int32_t flags) = 0;
    void AddFlags2(std::int32_t bits) { SetFlags2(GetFlags2() | bits); }
    void RemoveFlags2(std::int32_t bits) { SetFlags2(GetFlags2() & ~bits); }
    virtual void SetParent(CClipObject* parent) { m_Parent = parent; }
    virtual COrientedRect GetOrientedRect() const;
    virtual bool HitTest(const CPoint2f& p) const { return GetOrientedRect().Contains(p); }
    virtual void RefreshResources() {}
    // Called once after construction; `record` is the object's record in a checked blob.
    virtual void InitFromRecord(const unsigned char* record, LoadPathHelper* resolver);
    virtual const char* GetTypeName() const = 0;
    virtual CClipObject* Clone() const = 0;
    virtual void SetSilent(bool silent);
    virtual void StopSounds();
    // The object time becomes t; the key at t is reached again. No key points: nothing.
    virtual void SetTime(std::int32_t t, bool evaluate, const CKeyPointTransform& transform);
    // As SetTime, but the walk goes on from the last evaluation (keys in between fire).
    virtual void MoveToTime(std::int32_t t, bool evaluate, const CKeyPointTransform& transform);
    virtual void Play();
    virtual void Pause();
    virtual void Stop();
    virtual bool PrefetchResources() { return true; }
    virtual void SetPosition(const CPoint2f& p) = 0;
    // The mesh of a path object; null for other kinds.
    virtual const CPathMesh* GetPathMesh() const { return nullptr; }

    // The per-frame step after Tick: evaluates when the object time changed.
    void Update(const CKeyPointTransform& transform);
    // The last key's time (0 without key points), doubled in ping-pong mode.
    std::int32_t GetDuration() const;
    core::CFixedString88 GetName() const;
    // Copies the key points out of the shared blob, once, so that callers may change them.
    void DetachKeyPoints();
    // The own copy of key point i after DetachKeyPoints (72 bytes, blob layout); else null.
    unsigned char* GetOwnKeyPoint(std::uint32_t i);
    // Key-point editing (copies the key points out of the blob first): every key point goes;
    // an appended one takes the given time and position and, for the rest, the first key
    // point the object had (defaults when it had none), so it keeps the object's look.
    void RemoveKeyPoints();
    void AppendKeyPoint(std::int32_t time, const CPoint2f& position);
    // Playback settings: a speed factor, or none (the usual case).
    void SetSpeedFactor(std::optional<float> factor) { m_SpeedFactor = factor; }
    std::optional<float> GetSpeedFactor() const { return m_SpeedFactor; }
    void SetKeyPointCallback(CKeyPointCallback* callback) { m_Callback = callback; }
    // Onto the parent path when the record snaps and there is a parent; then SetPosition.
    void SetPositionSnapped(const CPoint2f& p);

    std::uint32_t GetKeyPointCount() const { return m_KeyCount; }
    CKeyValues GetKeyPoint(std::uint32_t i) const;
    const CKeyValues& GetCurrentValues() const { return m_Current; }
    CClipObject* GetParent() const { return m_Parent; }
    EState GetState() const { return m_State; }
    std::uint8_t GetLoopMode() const { return m_LoopMode; }
    bool IsReverse() const { return m_Reverse != 0; }
    bool IsVisible() const { return m_Visible; }
    bool IsSilent() const { return m_Silent; }
    std::int32_t GetUserFlags() const { return m_UserFlags; }
    std::int32_t GetLastTime() const { return m_LastTime; }
    const unsigned char* GetRecord() const { return m_Record; }
    core::CTimeSystem::CTimer* GetTimer() const { return m_Timer; }
    // Object time in milliseconds.
    std::int32_t Now() const;

    // Entries of the process-wide clip-sound registry held by this object.
    std::size_t RegisteredSoundCount() const;

protected:
    bool m_Visible = true;

private:
    void Evaluate(const CKeyPointTransform& t);
    void EvaluateStopped(std::int32_t now, const CKeyPointTransform& t);
    void Walk(std::int32_t now, const CKeyPointTransform& t);
    void Apply(const CKeyValues& v, const CKeyPointTransform& t);
    void Interpolate(const CKeyValues& a, const CKeyValues& b, float f);
    void Fire(std::int32_t key, std::int32_t elapsed);
    void StartSound(const core::CFixedString88& id, std::int32_t elapsed);
    void DropFinishedSounds();
    void SetObjectTime(std::int32_t t);
    void EnsureTimer();
    bool Snaps() const;
    std::uint8_t EffectiveLoopMode() const;

    CClipObject* m_Parent = nullptr;
    const unsigned char* m_Record = nullptr;
    std::int32_t m_UserFlags = 0;
    bool m_Silent = false;
    EState m_State = kStopped;
    std::uint8_t m_LoopMode = kOnce;
    std::uint8_t m_Reverse = 0;
    std::int32_t m_LastTime = -1;
    const unsigned char* m_KeyPoints = nullptr;  // in the blob or in m_OwnKeys
    std::uint32_t m_KeyCount = 0;
    std::unique_ptr<unsigned char[]> m_OwnKeys;
    CKeyValues m_Current;
    core::CTimeSystem::CTimer* m_Timer = nullptr;
    std::int32_t m_StartOffset = 0;
    CKeyPointCallback* m_Callback = nullptr;
    std::optional<float> m_SpeedFactor;
    std::unique_ptr<unsigned char[]> m_KeyTemplate;  // the first key point before RemoveKeyPoints
};

}  // namespace mwk::misc::anim
