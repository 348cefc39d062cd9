// The dog: chases enemies. Main thread only.
#pragma once

#include "src/game/level/pet.h"

namespace game {

class CEnemy;

class CDog : public CPet {
public:
    explicit CDog(qe::CScene* scene) : CPet(scene, kDog) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CDog(*this); }

    CEnemy* GetTargetEnemy() const { return m_Target; }
    // The enemy left the field: a dog chasing it gives up.
    virtual void OnEnemyGone(CEnemy* enemy) {
        if (m_Target == enemy) m_Target = nullptr;
    }

protected:
    CEnemy* m_Target = nullptr;  // not owned
};

// A dog added to the scene, not yet dropped.
CDog* CreateDog(qe::CScene* scene);

}  // namespace game
