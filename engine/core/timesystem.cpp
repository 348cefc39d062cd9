/*
 * Turns a raw millisecond clock into engine time and hands it down a tree of groups and timers.
 * Update reads the clock, takes off the start and the paused time, and passes the change since the
 * last application time to the root group. From there Advance applies pause counters and scales
 * and recurses into the child groups. Two flat sets own the groups and timers while the groups'
 * own sets describe the tree, so creating, moving and removing must keep both in step.
 */
#include "engine/core/timesystem.h"

#include "engine/core/log.h"

#include <windows.h>

namespace mwk::core {

std::int32_t g_FrameStamp = 0;

namespace {

std::int32_t Trunc(double value) { return static_cast<std::int32_t>(value); }

// The check for 0 keeps a surplus resume from wrapping the unsigned counter to 255, which would
// read as paused.
std::uint8_t CountPause(std::uint8_t counter, bool pause) {
    if (pause) return static_cast<std::uint8_t>(counter + 1);
    return counter != 0 ? static_cast<std::uint8_t>(counter - 1) : counter;
}

}  // namespace

// ---- timers and groups

CTimeSystem::CTimer* CTimeSystem::CTimer::Clone(CTimerGroup* group) const {
    CTimerGroup* target = group ? group : m_Group;
    // The copy is created through the target group's own system, so that system owns it even when
    // this timer belongs to another one.
    CTimer* copy = target->m_System->CreateTimer(target);
    copy->m_Time = m_Time;
    copy->m_Delta = m_Delta;
    copy->m_PauseCounter = m_PauseCounter;
    copy->m_Scale = m_Scale;
    return copy;
}

void CTimeSystem::CTimer::SetPaused(bool pause) { m_PauseCounter = CountPause(m_PauseCounter, pause); }

void CTimeSystem::CTimerGroup::SetPaused(bool pause) { m_PauseCounter = CountPause(m_PauseCounter, pause); }

void CTimeSystem::CTimerGroup::Advance(std::int32_t delta) {
    if (m_PauseCounter != 0) {
        m_Delta = 0;
    } else {
        // Scales multiply on the way down, with a cut to whole milliseconds at each level: a delta
        // of 20 at group scale 0.5 gives 10, and a timer in it at 0.5 gets 5.
        m_Delta = Trunc(static_cast<double>(delta) * m_Scale);
        m_Time += m_Delta;
    }
    for (CTimer* timer : m_Timers) {
        if (timer->m_PauseCounter != 0) {
            timer->m_Delta = 0;
        } else {
            timer->m_Delta = Trunc(static_cast<double>(m_Delta) * timer->m_Scale);
            timer->m_Time += timer->m_Delta;
        }
    }
    // A paused group hands its children a delta of 0: the whole subtree stands still.
    for (CTimerGroup* child : m_ChildGroups) child->Advance(m_Delta);
}

// ---- the time system

CTimeSystem* CTimeSystem::Instance() {
    static CTimeSystem* instance = new CTimeSystem;
    return instance;
}

CTimeSystem::CTimer* CTimeSystem::NewTimer(CTimerGroup* group) {
    return (group ? group->m_System : Instance())->CreateTimer(group);
}

CTimeSystem::CTimeSystem() {
    if (timeBeginPeriod(1) == TIMERR_NOERROR) {
        m_CounterMode = false;
    } else {
        // Without a 1 ms multimedia timer, calibrate the performance counter against it.
        m_CounterMode = true;
        timeBeginPeriod(1);
        const DWORD t0 = timeGetTime();
        LARGE_INTEGER c0{}, c1{};
        QueryPerformanceCounter(&c0);
        ::Sleep(1000);
        QueryPerformanceCounter(&c1);
        const DWORD t1 = timeGetTime();
        timeEndPeriod(1);
        const DWORD ms = t1 - t0;
        // Ticks per millisecond divided by 1000: 10,000,000 ticks over 1000 ms give 10 per
        // microsecond. An interval of 0 ms falls back to 1.0 instead of dividing by zero.
        m_TicksPerMicrosecond = ms ? static_cast<double>(c1.QuadPart - c0.QuadPart) / ms / 1000.0 : 1.0;
    }
    m_Start = ClockReading();
    CLog::Instance()->LogMessage("core", 1,
                                 m_CounterMode ? "Time system choose rdtsc" : "Time system choose multimedia timer");

    m_Root = new CTimerGroup(this, GroupName(), nullptr);
    m_AllGroups.insert(m_Root);
    m_PausedTime = 20.0;
    // The paused time is not taken off here, so the first update's root delta is 20 ms short.
    m_ApplicationTime = Trunc(ClockReading() - m_Start);
}

CTimeSystem::~CTimeSystem() {
    for (CTimer* timer : m_AllTimers) delete timer;
    for (CTimerGroup* group : m_AllGroups) delete group;
}

double CTimeSystem::ClockReading() {
    if (m_CounterMode) {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        return static_cast<double>(counter.QuadPart) / m_TicksPerMicrosecond / 1000.0;
    }
    return static_cast<double>(static_cast<std::uint32_t>(timeGetTime()));
}

void CTimeSystem::Update() {
    const double elapsed = (ClockReading() - m_Start) - m_PausedTime;
    const std::int32_t previous = m_ApplicationTime;
    m_ApplicationTime = Trunc(elapsed);
    g_FrameStamp = m_ApplicationTime;
    // The previous time is a whole number, so a cut fraction is not lost: with elapsed times of
    // 100.7 and 117.2 the application time goes from 100 to 117 and the delta is 17.2, cut to 17.
    m_Root->Advance(Trunc(elapsed - previous));
    m_LastDelta = m_Root->m_Delta;
}

void CTimeSystem::PauseApplication(bool pause) {
    const bool wasPaused = m_Root->m_PauseCounter != 0;
    m_Root->SetPaused(pause);
    // Only the resume that brings the counter to 0 moves the clock base; an extra resume while
    // running must not, or the time since the last update would be dropped.
    if (wasPaused && m_Root->m_PauseCounter == 0) {
        // Take the whole pause out, so the elapsed time equals the application time again.
        m_PausedTime = (ClockReading() - m_Start) - (m_ApplicationTime + m_PausedTime) + m_PausedTime;
        m_ApplicationTime = Trunc((ClockReading() - m_Start) - m_PausedTime);
    }
}

std::int32_t CTimeSystem::GetTime() const { return m_Root->m_Time; }

CTimeSystem::CTimerGroup* CTimeSystem::CreateGroup(const GroupName& name, CTimerGroup* parent) {
    if (!parent) parent = m_Root;
    auto* group = new CTimerGroup(this, name, parent);
    m_AllGroups.insert(group);
    parent->m_ChildGroups.insert(group);
    if (!name.IsEmpty()) m_GroupsByName.emplace(name.Str(), group);  // the first of a name stays
    return group;
}

CTimeSystem::CTimerGroup* CTimeSystem::CreateGroup(const char* name, CTimerGroup* parent) {
    return CreateGroup(GroupName(name ? name : ""), parent);
}

CTimeSystem::CTimerGroup* CTimeSystem::FindGroup(const GroupName& name) const {
    if (name.IsEmpty()) return nullptr;
    auto it = m_GroupsByName.find(name.Str());
    return it == m_GroupsByName.end() ? nullptr : it->second;
}

CTimeSystem::CTimerGroup* CTimeSystem::FindGroup(const char* name) const {
    return FindGroup(GroupName(name ? name : ""));
}

void CTimeSystem::RemoveGroup(CTimerGroup* group) {
    // Erasing by address first means an unknown pointer is turned away before it is dereferenced.
    if (!group || group == m_Root || m_AllGroups.erase(group) == 0) return;
    CTimerGroup* parent = group->m_Parent ? group->m_Parent : m_Root;
    parent->m_ChildGroups.erase(group);
    for (CTimer* timer : group->m_Timers) {
        timer->m_Group = parent;
        parent->m_Timers.insert(timer);
    }
    for (CTimerGroup* child : group->m_ChildGroups) {
        child->m_Parent = parent;
        parent->m_ChildGroups.insert(child);
    }
    // Compares the group, not the name: removing a second group called "ui" must leave the entry
    // of the first one alone.
    for (auto it = m_GroupsByName.begin(); it != m_GroupsByName.end();) {
        it = it->second == group ? m_GroupsByName.erase(it) : std::next(it);
    }
    delete group;
}

CTimeSystem::CTimer* CTimeSystem::CreateTimer(CTimerGroup* group) {
    if (!group) group = m_Root;
    auto* timer = new CTimer(group);
    m_AllTimers.insert(timer);
    group->m_Timers.insert(timer);
    return timer;
}

void CTimeSystem::ReleaseTimer(CTimer* timer) {
    if (!timer || m_AllTimers.erase(timer) == 0) return;
    if (timer->m_Group) timer->m_Group->m_Timers.erase(timer);
    delete timer;
}

void CTimeSystem::ResetTimer(CTimer** timer) {
    if (!timer) return;
    ReleaseTimer(*timer);
    *timer = nullptr;
}

}  // namespace mwk::core
