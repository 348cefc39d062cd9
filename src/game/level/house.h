// A production house of the field (types 0 to 11). State 5: producing. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CHouse : public qe::CGroupObject {
public:
    static constexpr int kStateProducing = 5;

    CHouse(qe::CScene* scene, int type) : qe::CGroupObject(scene), m_Type(type) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CHouse(*this); }

    int GetHouseType() const { return m_Type; }
    virtual int GetState() const { return m_State; }
    // The current cycle completes at once (the battery).
    virtual void FinishNow() {}

protected:
    int m_Type;
    int m_State = 0;
};

}  // namespace game
