// The airplane: the scene group "airplane", which brings ordered products. State 3: flying.
// Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CAirplane : public qe::CGroupObject {
public:
    static constexpr int kStateFlying = 3;

    explicit CAirplane(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CAirplane(*this); }

    virtual int GetState() const { return m_State; }
    // The flight ends at once (the jerrycan).
    virtual void FinishFlight() {}

protected:
    int m_State = 0;
};

}  // namespace game
