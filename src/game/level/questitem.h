// A quest item lying on the field; a tap picks it up. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CQuestItem : public qe::CGroupObject {
public:
    explicit CQuestItem(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CQuestItem(*this); }
};

}  // namespace game
