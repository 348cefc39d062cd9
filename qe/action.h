// Timed animations of scene objects and GUI widgets, and the list that runs them. An action
// measures time on a timer group (the level's group for scene objects, so that pausing the
// level pauses it; "qe_actions" for widgets), computes its effect from the time since its
// start and ends by applying its exact final state. Actions are reference counted: a list
// holds one from Add until the action leaves it; the caller's handle may keep it longer.
// The list starts added actions at the next Update, updates them every frame, stops the
// cancelled ones and reports the finished ones to their callback. Main thread only.
#pragma once

#include "engine/core/math.h"
#include "engine/core/refcounted.h"
#include "engine/core/timesystem.h"

#include <cstdint>
#include <functional>

namespace mwk::gui {
class CBaseWidget;
}

namespace qe {
class CSceneObject;
}

namespace qe::actions {

class CAction;
using ActionHandle = mwk::misc::CRefHandle<CAction>;

// What an action changes: exactly one of the two is set.
struct CTarget {
    CSceneObject* object = nullptr;
    mwk::gui::CBaseWidget* widget = nullptr;

    void SetPosition(const mwk::misc::CPoint2f& p) const;
    mwk::misc::CPoint2f GetPosition() const;
    // Objects: the alpha override; widgets: the colour's alpha channel as trunc(value x 255).
    void SetAlpha(float alpha) const;
    void SetSize(const mwk::misc::CPoint2f& size) const;
    mwk::misc::CPoint2f GetSize() const;
    // The timer group of the object's level, or "qe_actions".
    mwk::core::CTimeSystem::CTimerGroup* TimerGroup() const;
};

// The timer group "qe_actions" (made when missing).
mwk::core::CTimeSystem::CTimerGroup* ActionsTimerGroup();

class CAction : public mwk::misc::CRefCountedObj {
public:
    // Called for a finished action whose user data is not 0.
    using Callback = std::function<void(std::uintptr_t userData, const ActionHandle& action)>;

    explicit CAction(mwk::core::CTimeSystem::CTimerGroup* group);
    ~CAction() override = default;

    // Start time = `time`, or now when 0; returns it.
    virtual std::uint32_t Start(std::uint32_t time);
    virtual std::uint32_t GetDuration() const { return m_Duration; }
    // Marks the action finished and applies its final state.
    virtual void Finish();
    virtual void Update();
    // Called when a list drops the action as cancelled; the final state is not applied.
    virtual void Stop() {}
    // Sets the target to the final state.
    virtual void Apply() = 0;

    void SetDuration(std::uint32_t ms) { m_Duration = ms; }
    // now - start time.
    std::int32_t GetElapsed() const;
    // start time + duration < now.
    bool IsTimeOver() const;
    // The timer group's time.
    std::uint32_t GetTimerTime() const;

    bool IsFinished() const { return m_Finished != 0; }
    bool IsCancelled() const { return m_Cancelled != 0; }
    void Cancel() { m_Cancelled = 1; }
    void SetCallback(Callback callback, std::uintptr_t userData) {
        m_Callback = std::move(callback);
        m_UserData = userData;
    }
    const Callback& GetCallback() const { return m_Callback; }
    std::uintptr_t GetUserData() const { return m_UserData; }
    std::uint32_t GetStartTime() const { return m_StartTime; }
    std::int32_t GetDelta() const { return m_Delta; }
    mwk::core::CTimeSystem::CTimerGroup* GetTimerGroup() const { return m_Group; }

protected:
    std::uint8_t m_Finished = 0;
    std::uint8_t m_Cancelled = 0;
    Callback m_Callback;
    std::uintptr_t m_UserData = 0;
    std::uint32_t m_Duration = 0;
    std::uint32_t m_StartTime = 0;
    std::uint32_t m_LastUpdate = 0;
    std::int32_t m_Delta = 0;
    mwk::core::CTimeSystem::CTimerGroup* m_Group = nullptr;
};

class CActionList {
public:
    CActionList() = default;
    CActionList(const CActionList&) = delete;
    CActionList& operator=(const CActionList&) = delete;

    // Queues the action for the next Update; with `startNow` it starts at once.
    ActionHandle Add(CAction* action, CAction::Callback callback, std::uintptr_t userData, bool startNow);
    // Takes in the queued actions, then stops the cancelled ones, reports the finished ones
    // and updates the others.
    void Update();
    bool IsEmpty() const { return m_Active.empty() && m_Pending.empty(); }

private:
    mwk::misc::CRefHandleList<CAction> m_Active;
    mwk::misc::CRefHandleList<CAction> m_Pending;
};

}  // namespace qe::actions
