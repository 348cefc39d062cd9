/*
 * Drives position, alpha, angle and size of a scene object or widget from elapsed time, plays
 * clips and chains other actions. Constructors read a missing start state from the target at once,
 * not at Start. The animating updates recompute the value from the time since the start instead of
 * adding steps, so frames add no drift; once the time is over they call Finish, which goes through
 * Apply. Sequences and parallel groups run their children in a list of their own, which moves only
 * while the group is updated. Targets are held by plain pointer and must outlive their action.
 */
#include "qe/actions.h"

#include "engine/gui/basewidget.h"
#include "qe/clipobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cmath>

namespace qe::actions {

namespace {

constexpr std::uint32_t kNever = 0x7FFFFFFF;

CTarget Widget(mwk::gui::CBaseWidget* w) { return CTarget{nullptr, w}; }
CTarget Object(CSceneObject* o) { return CTarget{o, nullptr}; }

// A time in ms from a float: never arriving for a negative, huge or undefined one.
std::uint32_t Duration(double ms) {
    // Tested before the cast, because converting a double outside the range of uint32 is
    // undefined; the fraction is dropped, so 333.9 gives 333.
    if (!std::isfinite(ms) || ms < 0.0 || ms >= static_cast<double>(kNever)) return kNever;
    return static_cast<std::uint32_t>(ms);
}

float Distance(CPoint2f a, CPoint2f b) { return std::hypot(b.X - a.X, b.Y - a.Y); }

}  // namespace

// ---- Move

CMoveAction::CMoveAction(mwk::gui::CBaseWidget* widget, CPoint2f from, CPoint2f to, std::uint32_t duration, float ax,
                         float ay)
    : CMoveAction(Widget(widget), ActionsTimerGroup()) {
    m_From = from;
    m_To = to;
    m_Acceleration = {ax, ay};
    SetDuration(duration);
    if (duration > 0) m_Velocity = (to - from) * (1.0f / static_cast<float>(duration));
}

CMoveAction::CMoveAction(mwk::gui::CBaseWidget* widget, CPoint2f to, std::uint32_t duration, float ax, float ay)
    : CMoveAction(widget, Widget(widget).GetPosition(), to, duration, ax, ay) {}

CMoveAction::CMoveAction(CSceneObject* object, CPoint2f from, CPoint2f to, std::uint32_t duration, float ax, float ay)
    : CMoveAction(Object(object), Object(object).TimerGroup()) {
    m_From = from;
    m_To = to;
    m_Acceleration = {ax, ay};
    SetDuration(duration);
    if (duration > 0) {
        const float d = static_cast<float>(duration);
        // Solves from + v d + a d^2 / 2 = to for v. From 0 to 100 in 10 ms with ax = 1: (100 - 50)
        // / 10 = 5, and at t = 10 the position is 50 + 50 = 100.
        m_Velocity = {(to.X - from.X - d * ax * d / 2) / d, (to.Y - from.Y - d * ay * d / 2) / d};
    }
}

CMoveAction::CMoveAction(CSceneObject* object, CPoint2f to, std::uint32_t duration, float ax, float ay)
    : CMoveAction(object, object->GetPosition(), to, duration, ax, ay) {}

CMoveAction::CMoveAction(CSceneObject* object, CPoint2f from, CPoint2f to, float speed)
    : CMoveAction(Object(object), Object(object).TimerGroup()) {
    m_From = from;
    m_To = to;
    const float length = Distance(from, to);
    if (length > 0.0f) {
        // A distance of 0 takes no time and has no direction (no 0 / 0).
        m_Velocity = (to - from) * (speed / length);
        // Length 100 at 0.3 units per ms takes 333.3 ms, cut to 333; Apply closes the small gap
        // that this leaves.
        SetDuration(speed == 0.0f ? kNever : Duration(std::trunc(length / speed)));
    }
    m_StartTime = m_LastUpdate = GetTimerTime();
}

CMoveAction::CMoveAction(CSceneObject* object, CPoint2f to, float speed)
    : CMoveAction(object, object->GetPosition(), to, speed) {}

std::uint32_t CMoveAction::Start(std::uint32_t time) {
    const std::uint32_t t = CAction::Start(time);
    m_Target.SetPosition(m_From);
    return t;
}

void CMoveAction::Update() {
    CAction::Update();
    if (IsFinished()) return;
    const std::int32_t t = GetElapsed();
    // At t = 0 the target stands where Start put it, and even a zero duration is not over, as
    // IsTimeOver wants start + duration strictly below now.
    if (t == 0) return;
    if (IsTimeOver()) {
        Finish();
        return;
    }
    // In double, since int32 t * t overflows above 46340 ms and float keeps only 24 bits of the
    // square.
    const double tt = t;
    m_Target.SetPosition({static_cast<float>(m_From.X + m_Velocity.X * tt + m_Acceleration.X * tt * tt / 2),
                          static_cast<float>(m_From.Y + m_Velocity.Y * tt + m_Acceleration.Y * tt * tt / 2)});
}

CMoveAction2::CMoveAction2(CSceneObject* object, CPoint2f from, CPoint2f to, float speed, float acceleration)
    : CMoveAction(Object(object), Object(object).TimerGroup()) {
    m_From = from;
    m_To = to;
    Init(speed, acceleration);
}

CMoveAction2::CMoveAction2(CSceneObject* object, CPoint2f to, float speed, float acceleration)
    : CMoveAction2(object, object->GetPosition(), to, speed, acceleration) {}

void CMoveAction2::Init(float s, float c) {
    m_StartTime = m_LastUpdate = GetTimerTime();
    const float length = Distance(m_From, m_To);
    if (!(length > 0.0f)) return;  // already there: no time, no direction
    double time;
    if (std::fabs(c) >= 1e-5f) {
        const double D = 2.0 * c * length + static_cast<double>(s) * s;
        // Roots of c t^2 / 2 + s t = length; for c above 0 the larger is the only positive one.
        // With s = 0, c = 2 and length 100, D is 400 and the roots are 10 and -10, so 10 ms. D
        // below 0 means the object brakes to a halt short of `to`, and -1 becomes kNever.
        time = D < 0.0 ? -1.0 : std::max((std::sqrt(D) - s) / c, (-s - std::sqrt(D)) / c);
    } else {
        // Also used for tiny c, where dividing by c would magnify rounding errors; s = 0 gives
        // infinity, which Duration turns into kNever.
        time = static_cast<double>(length) / s;
    }
    SetDuration(Duration(std::trunc(time)));
    const CPoint2f u = (m_To - m_From) * (1.0f / length);
    m_Velocity = u * s;
    m_Acceleration = u * c;
}

// ---- Delay

CDelayAction::CDelayAction(std::uint32_t duration, mwk::core::CTimeSystem::CTimerGroup* group) : CAction(group) {
    SetDuration(duration);
}

void CDelayAction::Update() {
    if (!IsFinished() && IsTimeOver()) Finish();
}

// ---- Alpha

CAlphaAction::CAlphaAction(mwk::gui::CBaseWidget* widget, float from, float to, std::uint32_t duration,
                           std::uint32_t period)
    : CAction(ActionsTimerGroup()), m_Target(Widget(widget)), m_From(from), m_To(to), m_Period(period) {
    SetDuration(duration);
}

CAlphaAction::CAlphaAction(CSceneObject* object, float from, float to, std::uint32_t duration, std::uint32_t period)
    : CAction(Object(object).TimerGroup()), m_Target(Object(object)), m_From(from), m_To(to), m_Period(period) {
    SetDuration(duration);
}

std::uint32_t CAlphaAction::Start(std::uint32_t time) {
    const std::uint32_t t = CAction::Start(time);
    m_Target.SetAlpha(m_From);
    return t;
}

float CAlphaAction::Value(std::int32_t t) const {
    const float f = m_From, g = m_To;
    if (m_Period == 0) {
        if (m_Duration == 0) return f;
        return f + (g - f) * static_cast<float>(t) / static_cast<float>(m_Duration);
    }
    const auto p = static_cast<std::int64_t>(m_Period);
    const std::int64_t r = t % p, k = t / p;
    const float sign = (k % 2 != 0) ? 1.0f : -1.0f;
    const float part = static_cast<float>(r) / static_cast<float>(p);
    return f > g ? f - (f - g) * part * sign : f + (g - f) * part * sign;
}

void CAlphaAction::Update() {
    CAction::Update();
    if (IsFinished()) return;
    // Value does not clamp, so the end is tested first; that keeps t from passing m_Duration.
    if (IsTimeOver()) {
        Finish();
        return;
    }
    m_Target.SetAlpha(Value(GetElapsed()));
}

// ---- Rotate

CRotateAction::CRotateAction(CSceneObject* object, std::int32_t degrees, std::int32_t duration)
    : CAction(Object(object).TimerGroup()),
      m_Object(object),
      m_StartAngle(object->GetAngle()),
      m_TargetAngle(static_cast<float>(degrees) * 3.1415927f / 180.0f),
      m_Speed(0.0f) {
    // A negative duration cast directly would wrap: -1 would become 4294967295 ms.
    SetDuration(duration > 0 ? static_cast<std::uint32_t>(duration) : 0);
    if (duration > 0) m_Speed = (m_TargetAngle - m_StartAngle) / static_cast<float>(duration);
}

void CRotateAction::Update() {
    CAction::Update();
    const std::int32_t t = GetElapsed();
    if (IsFinished() || t == 0) return;
    if (IsTimeOver()) {
        Finish();
        return;
    }
    // Subtracts as Apply does, so the turn runs into its final state without a jump: start 0, 90
    // degrees, 1000 ms gives about -0.785 at 500 and ends at about -1.571.
    m_Object->SetAngle(m_StartAngle - m_Speed * static_cast<float>(t));
}

void CRotateAction::Apply() {
    // start - speed x duration, written without the duration so that 0 needs no division.
    m_Object->SetAngle(m_StartAngle - (m_TargetAngle - m_StartAngle));
}

// ---- Scale

CScaleAction::CScaleAction(CSceneObject* object, float factor, std::uint32_t duration)
    : CAction(Object(object).TimerGroup()), m_Target(Object(object)) {
    SetDuration(duration);
    Init(1.0f, factor);
}

CScaleAction::CScaleAction(CSceneObject* object, float fromFactor, float toFactor, std::uint32_t duration)
    : CAction(Object(object).TimerGroup()), m_Target(Object(object)) {
    SetDuration(duration);
    Init(fromFactor, toFactor);
}

CScaleAction::CScaleAction(mwk::gui::CBaseWidget* widget, float fromFactor, float toFactor, std::uint32_t duration)
    : CAction(ActionsTimerGroup()), m_Target(Widget(widget)) {
    SetDuration(duration);
    Init(fromFactor, toFactor);
}

void CScaleAction::Init(float fromFactor, float toFactor) {
    // Both factors refer to the size at construction: 40 x 20 with 1 and 1.5 runs from 40 x 20 to
    // 60 x 30. Two scales built together do not compound, since each reads the same size.
    const CPoint2f size = m_Target.GetSize();
    m_StartSize = size * fromFactor;
    m_EndSize = size * toFactor;
}

std::uint32_t CScaleAction::Start(std::uint32_t time) {
    const std::uint32_t t = CAction::Start(time);
    m_Target.SetSize(m_StartSize);
    return t;
}

void CScaleAction::Update() {
    CAction::Update();
    if (IsFinished()) return;
    if (IsTimeOver()) {
        Finish();
        return;
    }
    const std::int32_t t = GetElapsed();
    if (t == 0 || m_Duration == 0) return;
    const float d = static_cast<float>(m_Duration), tf = static_cast<float>(t);
    m_Target.SetSize({m_StartSize.X - (m_StartSize.X - m_EndSize.X) / d * tf,
                      m_StartSize.Y - (m_StartSize.Y - m_EndSize.Y) / d * tf});
}

// ---- Play clip

CPlayClipAction::CPlayClipAction(CClipObject* clip, bool removeWhenDone, std::int32_t duration)
    : CAction(Object(clip).TimerGroup()), m_Clip(clip), m_Remove(removeWhenDone) {
    // GetClipLength returns -1 when the clip has no top-level objects, which must not reach the
    // unsigned cast.
    if (duration < 0) duration = std::max(clip->GetClipLength(), 0);
    SetDuration(static_cast<std::uint32_t>(duration));
}

CPlayClipAction::~CPlayClipAction() {
    // Runs when the last reference goes, not when the clip ends, so a handle the caller keeps
    // delays the removal. The clip object must still exist then; with a null scene there is
    // nothing to leave.
    if (m_Remove && m_Clip->GetScene()) m_Clip->GetScene()->RemoveObject(m_Clip);
}

std::uint32_t CPlayClipAction::Start(std::uint32_t time) {
    const std::uint32_t t = CAction::Start(time);
    m_Clip->Play();
    return t;
}

void CPlayClipAction::Update() {
    CAction::Update();
    if (!IsFinished() && IsTimeOver()) Finish();
}

void CPlayClipAction::Stop() { m_Clip->Stop(); }

// ---- Sequence

CSequenceAction::CSequenceAction(const std::vector<CAction*>& children)
    : CAction(children.empty() || !children[0] ? nullptr : children[0]->GetTimerGroup()) {
    for (CAction* c : children) {
        if (c) m_Children.emplace_back(c);
    }
    Init();
}

CSequenceAction::CSequenceAction(CAction* first, CAction* second, CAction* third)
    : CSequenceAction(std::vector<CAction*>{first, second, third}) {}

void CSequenceAction::Init() {
    // Summed in 64 bits, because three children of 0x7FFFFFFF ms would already wrap uint32; the
    // total is capped instead.
    std::uint64_t total = 0;
    for (const ActionHandle& c : m_Children) total += c->GetDuration();
    SetDuration(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
}

std::uint32_t CSequenceAction::Start(std::uint32_t time) {
    const std::uint32_t t = CAction::Start(time);
    Advance();
    // Returns t, not m_StartTime, which Advance may have moved on already.
    return t;
}

// Steps over children that are done or whose time has passed, then queues and starts the next;
// with none left the sequence finishes, which also covers an empty one. m_StartTime becomes the
// start of the current child. Start 1000, children of 200 and 300 ms, now 1250: the first is
// finished at once, the second starts at 1200 and is already 50 ms in.
void CSequenceAction::Advance() {
    const std::uint32_t now = GetTimerTime();
    for (;;) {
        if (m_Index >= m_Children.size()) {
            Finish();
            return;
        }
        CAction* c = m_Children[m_Index].Get();
        // A child that finished before its time is stepped over too, never started again.
        if (!c->IsFinished() && static_cast<std::uint64_t>(m_StartTime) + c->GetDuration() >= now) break;
        m_StartTime += c->GetDuration();
        c->Finish();  // its end lies in the past: its final state at once
        ++m_Index;
    }
    m_List.Add(m_Children[m_Index].Get(), [](std::uintptr_t self, const ActionHandle&) {
        reinterpret_cast<CSequenceAction*>(self)->OnChildFinished();
    }, reinterpret_cast<std::uintptr_t>(this), false);
    m_Children[m_Index]->Start(m_StartTime);
}

// Runs inside m_List.Update; the Add in Advance only queues, so the list being walked stays as it
// is. m_Index still names the child that just finished.
void CSequenceAction::OnChildFinished() {
    if (m_Index < m_Children.size()) Advance();
    else Finish();
}

// No IsTimeOver test: m_StartTime moves with the children, so start + duration is not the end of
// the sequence. The report of the last child ends it.
void CSequenceAction::Update() {
    CAction::Update();
    m_List.Update();
}

void CSequenceAction::Stop() {
    if (m_Index < m_Children.size()) m_Children[m_Index]->Cancel();
}

// ---- Parallel

CParallelAction::CParallelAction(const std::vector<CAction*>& children)
    : CAction(children.empty() || !children[0] ? nullptr : children[0]->GetTimerGroup()) {
    for (CAction* c : children) {
        if (c) m_Children.emplace_back(c);
    }
    Init();
}

CParallelAction::CParallelAction(CAction* first, CAction* second, CAction* third)
    : CParallelAction(std::vector<CAction*>{first, second, third}) {}

void CParallelAction::Init() {
    std::uint32_t longest = 0;
    for (const ActionHandle& c : m_Children) longest = std::max(longest, c->GetDuration());
    SetDuration(longest);
}

std::uint32_t CParallelAction::Start(std::uint32_t time) {
    const std::uint32_t t = CAction::Start(time);
    for (const ActionHandle& c : m_Children) {
        m_List.Add(c.Get(), [](std::uintptr_t self, const ActionHandle&) {
            reinterpret_cast<CParallelAction*>(self)->OnChildFinished();
        }, reinterpret_cast<std::uintptr_t>(this), false);
        c->Start(m_StartTime);
    }
    // Without children no callback would ever come to finish the group.
    if (m_Children.empty()) Finish();
    return t;
}

// Each report rescans all children, and the last one to finish ends the group. Two children may be
// finished before either is reported; the second report then finds the group finished and must not
// finish it twice.
void CParallelAction::OnChildFinished() {
    for (const ActionHandle& c : m_Children) {
        if (!c->IsFinished()) return;
    }
    if (!IsFinished()) Finish();
}

void CParallelAction::Update() {
    CAction::Update();
    m_List.Update();
}

void CParallelAction::Stop() {
    for (const ActionHandle& c : m_Children) c->Cancel();
}

}  // namespace qe::actions
