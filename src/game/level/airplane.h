// The airplane: the scene group "airplane", which brings ordered products. State 3: flying.
// Main thread only.
#pragma once

#include "src/game/level/startingobject.h"
#include "src/game/level/upgrade.h"

#include "qe/groupobject.h"

namespace game {

class CAirplane : public qe::CGroupObject, public CUpgrade {
public:
    static constexpr int kStateHome = 2, kStateFlying = 3;

    explicit CAirplane(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CAirplane(*this); }

    // Flags 0 (shown, tappable) when available, else exactly 3 (hidden, not tappable).
    void SetAvailable(bool available) { SetFlags(available ? 0 : 3); }
    bool IsTappable() const { return (GetFlags() & 1) == 0; }
    virtual int GetState() const { return m_State; }
    // The flight ends at once (the jerrycan).
    virtual void FinishFlight() {}

    // The levels the level data gives at level start.
    void SetLevels(int level, int maxLevel) {
        m_Level = level;
        m_MaxLevel = maxLevel;
    }
    // Level start: the level and maximum level from the level data, with the level window.
    virtual void Init(ILevelWindow* window, int level, int maxLevel) {
        (void)window;
        SetLevels(level, maxLevel);
    }
    // Comes onto the field; here it is in place at once.
    virtual void StartDrop() { PlaceStartingObject(this); }
    // CUpgrade: transport 2 of the shop; only while idle at home (state 2), so a payment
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
