// A quest item lying on the field; a tap picks it up. Main thread only.
#pragma once

#include "engine/core/math.h"
#include "qe/groupobject.h"

namespace game {

class CQuestItem : public qe::CGroupObject {
public:
    explicit CQuestItem(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CQuestItem(*this); }

    // A quest item from the scene's prototype "quest_item" at the scene point, added to the
    // scene and registered with the current level controller.
    static CQuestItem* Drop(qe::CScene* scene, mwk::misc::CPoint2f point);
};

}  // namespace game
