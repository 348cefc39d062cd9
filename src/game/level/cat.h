// The cat: fetches products on the ground into the depot. Main thread only.
#pragma once

#include "src/game/level/pet.h"

namespace game {

class CProduct;

class CCat : public CPet {
public:
    explicit CCat(qe::CScene* scene) : CPet(scene, kCat) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CCat(*this); }

    CProduct* GetTargetProduct() const { return m_Target; }
    // The product left the field: a cat after it drops it and goes idle again.
    virtual void OnProductGone(CProduct* product) {
        if (m_Target == product) m_Target = nullptr;
    }

protected:
    CProduct* m_Target = nullptr;  // not owned
};

// A cat added to the scene, not yet dropped.
CCat* CreateCat(qe::CScene* scene);

}  // namespace game
