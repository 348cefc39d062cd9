// An animal of the field (kinds 0 chicken, 1 pig, 2 cow, 3 bee, 4 cat, 5 dog, 6 bear, 7 ferret,
// 8 butterfly), as the level controller sees it. The animal's movement, drop and flight are
// filled in by the animals' own work; here they only keep the flags the controller reads.
// Main thread only.
#pragma once

#include "src/game/level/levelgoal.h"

#include "qe/groupobject.h"

namespace game {

class CPet : public qe::CGroupObject {
public:
    static constexpr int kChicken = 0, kBee = 3, kCat = 4, kDog = 5, kBear = 6, kFerret = 7, kButterfly = 8;

    CPet(qe::CScene* scene, int kind) : qe::CGroupObject(scene), m_Kind(kind) {}

    int GetKind() const { return m_Kind; }
    bool IsProductionKind() const { return m_Kind >= kChicken && m_Kind <= kBee; }
    // Production pets count for the goals 1 to 4; every other animal for no goal.
    virtual int GetGoalType() const { return IsProductionKind() ? m_Kind + 1 : CLevelGoal::kNoGoal; }
    virtual int GetState() const { return m_State; }
    virtual bool IsAttackable() const { return m_Attackable; }
    virtual bool IsProtected() const { return m_Protected; }
    virtual void Protect() { m_Protected = true; }
    // Starts the fall onto the field; the animal registers itself once it lands.
    virtual void StartDrop() {}
    // The fall without the shadow's growth first (a bought animal).
    virtual void StartDropAtOnce() { StartDrop(); }
    virtual void FlyAway() {}
    virtual void RemoveFromScene() {}

protected:
    int m_Kind;
    int m_State = 1;
    bool m_Attackable = true;
    bool m_Protected = false;
};

}  // namespace game
