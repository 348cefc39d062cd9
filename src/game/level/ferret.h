// The ferret: goes for a product on the ground (the level controller offers them) and carries
// it off; between walks it stops and looks around. Main thread only.
#pragma once

#include "src/game/level/enemy.h"

namespace game {

class CProduct;

class CFerret : public CEnemy {
public:
    explicit CFerret(qe::CScene* scene) : CEnemy(scene, kFerret) {}
    // The prototype's copy: no target, no look.
    CFerret(const CFerret& other) : CEnemy(other) {}
    ~CFerret() override;
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CFerret(*this); }

    CProduct* GetTargetProduct() const { return m_Target; }
    // No target yet and neither caught nor leaving.
    bool CanSeekProduct() const { return !m_Target && (m_State < kStateCaught || m_State > kStateFleeing); }
    // Runs to the product at "stealing_speed"; false with a target already, while caught or
    // leaving, or without a product.
    bool GoForProduct(CProduct* product);
    // The product left the field: a ferret after it forgets it and stops going.
    virtual void OnProductGone(CProduct* product);
    // The end of the look around: wandering again.
    virtual void OnLookFinished();
    // The current direction index (0 to 7).
    int GetCounter() const { return GetDirection(); }
    bool IsLooking() const { return static_cast<bool>(m_LookAction); }

    void OnWalkFinished() override;
    void Release() override;

protected:
    void CancelLook();

    CProduct* m_Target = nullptr;  // not owned
    qe::actions::ActionHandle m_LookAction;
};

// A ferret added to the scene, not yet dropped.
CFerret* CreateFerret(qe::CScene* scene);

}  // namespace game
