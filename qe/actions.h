// The actions the scene engine offers: move (by duration with acceleration, or by speed),
// wait, fade (optionally blinking), rotate, scale, play a clip, and sequences and parallel
// groups of other actions. Each ends by applying its exact final state; a duration of 0
// applies it at the first update without interpolating. Main thread only.
#pragma once

#include "qe/action.h"

#include <vector>

namespace qe {
class CClipObject;
}

namespace qe::actions {

using mwk::misc::CPoint2f;

class CMoveAction : public CAction {
public:
    // Widgets, on "qe_actions": v = (to - from) / duration.
    CMoveAction(mwk::gui::CBaseWidget* widget, CPoint2f from, CPoint2f to, std::uint32_t duration, float ax, float ay);
    CMoveAction(mwk::gui::CBaseWidget* widget, CPoint2f to, std::uint32_t duration, float ax, float ay);
    // Objects, on their level's group: v chosen so that with the acceleration the object
    // arrives at `to` after `duration`.
    CMoveAction(CSceneObject* object, CPoint2f from, CPoint2f to, std::uint32_t duration, float ax, float ay);
    CMoveAction(CSceneObject* object, CPoint2f to, std::uint32_t duration, float ax, float ay);
    // Objects at a constant speed (units per ms); speed 0 never arrives (duration 0x7FFFFFFF),
    // a distance of 0 takes no time.
    CMoveAction(CSceneObject* object, CPoint2f from, CPoint2f to, float speed);
    CMoveAction(CSceneObject* object, CPoint2f to, float speed);

    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    void Apply() override { m_Target.SetPosition(m_To); }
    CPoint2f GetVelocity() const { return m_Velocity; }

protected:
    CMoveAction(CTarget target, mwk::core::CTimeSystem::CTimerGroup* group) : CAction(group), m_Target(target) {}

    CTarget m_Target;
    CPoint2f m_From, m_To;
    CPoint2f m_Velocity;      // units per ms
    CPoint2f m_Acceleration;  // units per ms squared
};

class CMoveAction2 : public CMoveAction {
public:
    // From a start speed `speed` with acceleration `acceleration` along the line to `to`.
    CMoveAction2(CSceneObject* object, CPoint2f from, CPoint2f to, float speed, float acceleration);
    CMoveAction2(CSceneObject* object, CPoint2f to, float speed, float acceleration);

private:
    void Init(float speed, float acceleration);
};

class CDelayAction : public CAction {
public:
    // Null group: "qe_actions".
    CDelayAction(std::uint32_t duration, mwk::core::CTimeSystem::CTimerGroup* group);
    void Update() override;
    void Apply() override {}
};

class CAlphaAction : public CAction {
public:
    // A period above 0 blinks: each period runs from `from` away and back, see Value.
    CAlphaAction(mwk::gui::CBaseWidget* widget, float from, float to, std::uint32_t duration, std::uint32_t period);
    CAlphaAction(CSceneObject* object, float from, float to, std::uint32_t duration, std::uint32_t period);
    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    void Apply() override { m_Target.SetAlpha(m_To); }
    // The alpha at `t` ms (not clamped).
    float Value(std::int32_t t) const;

private:
    CTarget m_Target;
    float m_From, m_To;
    std::uint32_t m_Period;
};

class CRotateAction : public CAction {
public:
    // Turns by `degrees` over `duration` ms; the end angle is 2 x start - target.
    CRotateAction(CSceneObject* object, std::int32_t degrees, std::int32_t duration);
    void Update() override;
    void Apply() override;

private:
    CSceneObject* m_Object;
    float m_StartAngle;
    float m_TargetAngle;
    float m_Speed;  // radians per ms
};

class CScaleAction : public CAction {
public:
    CScaleAction(CSceneObject* object, float factor, std::uint32_t duration);
    CScaleAction(CSceneObject* object, float fromFactor, float toFactor, std::uint32_t duration);
    CScaleAction(mwk::gui::CBaseWidget* widget, float fromFactor, float toFactor, std::uint32_t duration);
    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    void Apply() override { m_Target.SetSize(m_EndSize); }

private:
    void Init(float fromFactor, float toFactor);

    CTarget m_Target;
    CPoint2f m_StartSize, m_EndSize;
};

class CPlayClipAction : public CAction {
public:
    // A negative duration takes the clip's length (0 for a clip without objects). With
    // `removeWhenDone` the clip object leaves its scene when the action is destroyed.
    CPlayClipAction(CClipObject* clip, bool removeWhenDone, std::int32_t duration);
    ~CPlayClipAction() override;
    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    void Stop() override;
    void Apply() override {}

private:
    CClipObject* m_Clip;
    bool m_Remove;
};

class CSequenceAction : public CAction {
public:
    explicit CSequenceAction(const std::vector<CAction*>& children);
    CSequenceAction(CAction* first, CAction* second, CAction* third = nullptr);
    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    // Cancels the running child.
    void Stop() override;
    void Apply() override {}

private:
    void Init();
    void Advance();
    void OnChildFinished();

    std::vector<ActionHandle> m_Children;
    CActionList m_List;
    std::size_t m_Index = 0;
};

class CParallelAction : public CAction {
public:
    explicit CParallelAction(const std::vector<CAction*>& children);
    CParallelAction(CAction* first, CAction* second, CAction* third = nullptr);
    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    // Cancels every child.
    void Stop() override;
    void Apply() override {}

private:
    void Init();
    void OnChildFinished();

    std::vector<ActionHandle> m_Children;
    CActionList m_List;
};

}  // namespace qe::actions
