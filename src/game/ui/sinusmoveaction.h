// Moves a scene object from one point to another with a zig-zag swing sideways: the side
// offset runs as a triangle wave between -amplitude and +amplitude once per `period` of
// path length. On the level's timer group; positions in scene units, time in ms.
// Main thread only.
#pragma once

#include "qe/action.h"
#include "src/game/base/helpers.h"

namespace qe {
class CSceneObject;
}

namespace game {

class CSinusMoveAction : public qe::actions::CAction {
public:
    // A duration of 0 is kept as 1 ms; a period of 0 as 1.
    CSinusMoveAction(qe::CSceneObject* object, const mwk::misc::CPoint2f& from, const mwk::misc::CPoint2f& to,
                     std::int32_t amplitude, std::uint32_t period, std::uint32_t duration);
    // From the object's current position.
    CSinusMoveAction(qe::CSceneObject* object, const mwk::misc::CPoint2f& to, std::int32_t amplitude,
                     std::uint32_t period, std::uint32_t duration);

    // Shows the object at the start point.
    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    // The object at the end point.
    void Apply() override;

    mwk::misc::CPoint2f GetCurrentPoint() const { return m_Current; }

private:
    qe::CSceneObject* m_Object;  // not owned
    mwk::misc::CPoint2f m_Start, m_Current, m_End;
    std::int32_t m_Amplitude;
    std::uint32_t m_Period;
    bool m_ShowOnStart = true;
    CDirection m_Direction;
    CVector3 m_Unit, m_Normal;
};

}  // namespace game
