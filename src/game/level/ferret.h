// The ferret: goes for a product on the ground. Main thread only.
#pragma once

#include "src/game/level/enemy.h"

namespace game {

class CProduct;

class CFerret : public CEnemy {
public:
    explicit CFerret(qe::CScene* scene) : CEnemy(scene, kFerret) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CFerret(*this); }

    CProduct* GetTargetProduct() const { return m_Target; }
    // The product left the field: a ferret after it forgets it.
    virtual void OnProductGone(CProduct* product) {
        if (m_Target == product) m_Target = nullptr;
    }

protected:
    CProduct* m_Target = nullptr;  // not owned
};

// A ferret added to the scene, not yet dropped.
CFerret* CreateFerret(qe::CScene* scene);

}  // namespace game
