// The well: the scene group "well"; a tap waters the field. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CWell : public qe::CGroupObject {
public:
    explicit CWell(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CWell(*this); }
};

}  // namespace game
