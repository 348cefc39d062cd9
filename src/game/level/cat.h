// The cat: a service animal that fetches a product the level offers it into the depot.
// States: 0 stopped, 1 idle, 2 fetching, 3 handing over. Main thread only.
#pragma once

#include "src/game/level/pet.h"

namespace game {

class CProduct;

class CCat : public CPet {
public:
    static constexpr int kStateStopped = 0, kStateIdle = 1, kStateFetching = 2, kStateHandingOver = 3;

    explicit CCat(qe::CScene* scene) : CPet(scene, kCat) {}
    CCat(const CCat& other) : CPet(other) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CCat(*this); }

    CProduct* GetTargetProduct() const { return m_Target; }
    bool IsIdle() const { return !m_Target && m_State == kStateIdle; }
    virtual bool IsActive() const { return m_State != kStateStopped; }
    // Runs to the product at "collecting_speed"; false with a target, without a product or
    // when not idle.
    bool Fetch(CProduct* product);
    // The product left the field: a cat after it goes idle again.
    virtual void OnProductGone(CProduct* product);

    void OnLanded() override;
    void OnWalkFinished() override;
    void SetWandering(bool on) override;

protected:
    void NormalSpeeds();

    CProduct* m_Target = nullptr;  // not owned
};

// A cat added to the scene, not yet dropped; null without its record or prototype.
CCat* CreateCat(qe::CScene* scene);

}  // namespace game
