// The car: the scene group "car", which takes goods to the city. State 3: on its trip.
// Main thread only.
#pragma once

#include "src/game/level/upgrade.h"

#include "qe/groupobject.h"

namespace game {

class CCar : public qe::CGroupObject, public CUpgrade {
public:
    static constexpr int kStateHome = 2, kStateTravelling = 3;

    explicit CCar(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CCar(*this); }

    virtual int GetState() const { return m_State; }
    // The trip ends at once (the jerrycan).
    virtual void FinishTrip() {}

    // The levels the level data gives at level start.
    void SetLevels(int level, int maxLevel) {
        m_Level = level;
        m_MaxLevel = maxLevel;
    }
    // CUpgrade: transport 1 of the shop; only while idle at home (state 2), so a payment
    // elsewhere buys nothing and is refused.
    bool TryUpgrade() override;
    void Upgrade() override;
    int GetUpgradePrice() const override;
    int GetLevel() const override { return m_Level; }
    int GetMaxLevel() const override { return m_MaxLevel; }

protected:
    int m_State = 0;
    int m_Level = 1;
    int m_MaxLevel = 1;
};

}  // namespace game
