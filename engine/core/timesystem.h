// Millisecond time for the engine and the game: an application time that stands still
// while the application is paused, and a tree of named timer groups holding timers,
// each of which can be paused and scaled. The whole tree advances once per tick.
#pragma once

#include "engine/core/fixedstring.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace mwk::core {

// The application time of the last update, compared by code that acts once per frame.
extern std::int32_t g_FrameStamp;

class CTimeSystem {
public:
    class CTimerGroup;

    class CTimer {
    public:
        // A new timer in `group` (its own group when null) with this timer's time,
        // delta, pause counter and scale.
        CTimer* Clone(CTimerGroup* group = nullptr) const;
        // Pausing counts: every pause needs a resume; a resume of a running timer does nothing.
        void SetPaused(bool pause);
        bool IsPaused() const { return m_PauseCounter != 0; }

        std::int32_t m_Time = 0;
        std::int32_t m_Delta = 0;
        std::uint8_t m_PauseCounter = 0;
        float m_Scale = 1.0f;
        CTimerGroup* m_Group = nullptr;

    private:
        friend class CTimeSystem;
        explicit CTimer(CTimerGroup* group) : m_Group(group) {}
        ~CTimer() = default;
    };

    using GroupName = CFixedString<char, 24>;

    class CTimerGroup {
    public:
        void SetPaused(bool pause);
        bool IsPaused() const { return m_PauseCounter != 0; }
        CTimeSystem* GetTimeSystem() const { return m_System; }

        GroupName m_Name;
        std::set<CTimerGroup*> m_ChildGroups;
        std::set<CTimer*> m_Timers;
        std::int32_t m_Time = 0;
        std::int32_t m_Delta = 0;
        std::uint8_t m_PauseCounter = 0;
        float m_Scale = 1.0f;
        CTimerGroup* m_Parent = nullptr;

    private:
        friend class CTimeSystem;
        CTimerGroup(CTimeSystem* system, const GroupName& name, CTimerGroup* parent)
            : m_Name(name), m_Parent(parent), m_System(system) {}
        void Advance(std::int32_t delta);

        CTimeSystem* m_System;
    };

    // The process-wide time system, created on first use and never destroyed.
    static CTimeSystem* Instance();
    // A timer of the process-wide time system.
    static CTimer* NewTimer(CTimerGroup* group = nullptr);

    // Separate time systems are for tests; the engine uses Instance.
    CTimeSystem();
    ~CTimeSystem();
    CTimeSystem(const CTimeSystem&) = delete;
    CTimeSystem& operator=(const CTimeSystem&) = delete;

    void Update();
    void PauseApplication(bool pause);
    // The root group's time.
    std::int32_t GetTime() const;
    std::int32_t GetApplicationTime() const { return m_ApplicationTime; }
    std::int32_t GetLastDelta() const { return m_LastDelta; }
    double GetPausedTime() const { return m_PausedTime; }
    CTimerGroup* GetRootGroup() const { return m_Root; }

    // A new group under `parent`, or under the root when null.
    CTimerGroup* CreateGroup(const GroupName& name, CTimerGroup* parent = nullptr);
    CTimerGroup* CreateGroup(const char* name, CTimerGroup* parent = nullptr);
    // The first group created under that name, or null (unnamed groups are not indexed).
    CTimerGroup* FindGroup(const GroupName& name) const;
    CTimerGroup* FindGroup(const char* name) const;
    // Removes a group made by CreateGroup; its timers and child groups move to its parent,
    // so that pointers to them stay valid. The root and unknown groups are left alone.
    void RemoveGroup(CTimerGroup* group);

    // A new timer in `group`, or in the root when null.
    CTimer* CreateTimer(CTimerGroup* group = nullptr);
    void ReleaseTimer(CTimer* timer);
    // Releases the held timer and clears the pointer.
    void ResetTimer(CTimer** timer);

private:
    double ClockReading();

    // Clock
    double m_TicksPerMicrosecond = 0.0;
    bool m_CounterMode = false;
    double m_Start = 0.0;

    std::set<CTimer*> m_AllTimers;
    std::set<CTimerGroup*> m_AllGroups;
    std::map<std::string, CTimerGroup*> m_GroupsByName;
    CTimerGroup* m_Root = nullptr;
    std::int32_t m_ApplicationTime = 0;
    double m_PausedTime = 20.0;
    std::int32_t m_LastDelta = 0;
};

}  // namespace mwk::core
