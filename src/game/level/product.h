// A product of the field (kinds 0 to 28): produced or dropped, then lying on the ground until
// it is collected, taken or lost. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CProduct : public qe::CGroupObject {
public:
    CProduct(qe::CScene* scene, int kind) : qe::CGroupObject(scene), m_Kind(kind) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CProduct(*this); }

    int GetKind() const { return m_Kind; }

protected:
    int m_Kind;
};

}  // namespace game
