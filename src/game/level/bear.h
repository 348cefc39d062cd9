// The bear: scares animals near it while in state 2. Main thread only.
#pragma once

#include "src/game/level/enemy.h"

namespace game {

class CBear : public CEnemy {
public:
    explicit CBear(qe::CScene* scene) : CEnemy(scene, kBear) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CBear(*this); }
    bool IsScaring() const { return GetState() == 2; }
};

// A bear added to the scene, not yet dropped.
CBear* CreateBear(qe::CScene* scene);

}  // namespace game
