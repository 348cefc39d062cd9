// The car: the scene group "car", which takes goods to the city. State 3: on its trip.
// Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CCar : public qe::CGroupObject {
public:
    static constexpr int kStateTravelling = 3;

    explicit CCar(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CCar(*this); }

    virtual int GetState() const { return m_State; }
    // The trip ends at once (the jerrycan).
    virtual void FinishTrip() {}

protected:
    int m_State = 0;
};

}  // namespace game
