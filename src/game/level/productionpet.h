// A chicken, pig, cow or bee: an animal that produces. Production itself comes with the
// production animals' work. Main thread only.
#pragma once

#include "src/game/level/pet.h"

namespace game {

class CProductionPet : public CPet {
public:
    CProductionPet(qe::CScene* scene, int kind) : CPet(scene, kind) {}

    // The next product is due at once.
    virtual void ProduceNow() {}
    // The pet stops producing (it leaves the field).
    virtual void ClearProducing() { m_Producing = false; }
    bool IsProducing() const { return m_Producing; }

protected:
    bool m_Producing = true;
};

// A production pet of kind 0 to 3 added to the scene, not yet dropped; null (logged) for
// another kind.
CProductionPet* CreateProductionPet(qe::CScene* scene, int kind);

}  // namespace game
