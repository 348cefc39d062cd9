// The dog: a service animal that chases an enemy the level assigns it, catches it in a fight
// and goes back to wandering. States: 0 stopped, 1 idle, 2 arriving, 3 chasing, 4 fighting.
// Main thread only.
#pragma once

#include "src/game/level/pet.h"

#include "qe/action.h"

namespace game {

class CEnemy;
struct DogConfig;

class CDog : public CPet {
public:
    static constexpr int kStateStopped = 0, kStateIdle = 1, kStateArriving = 2, kStateChasing = 3, kStateFighting = 4;
    // A fighting dog is drawn above everything.
    static constexpr float kFightLift = 10000.0f;

    explicit CDog(qe::CScene* scene) : CPet(scene, kDog) {}
    // The prototype's copy: no target, no fight.
    CDog(const CDog& other) : CPet(other) {}
    ~CDog() override;
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CDog(*this); }

    CEnemy* GetTargetEnemy() const { return m_Target; }
    bool IsIdle() const { return !m_Target && m_State == kStateIdle; }
    // Chases the enemy at "attack_speed"; false with a target already, without an enemy or
    // when not idle.
    bool Attack(CEnemy* enemy);
    // The enemy left the field: a dog chasing it gives up.
    virtual void OnEnemyGone(CEnemy* enemy);
    virtual void OnFightFinished();
    int GetLastReaim() const { return m_LastReaim; }
    const DogConfig* GetDogConfig() const;

    void SetConfig(const AnimalConfig* config) override;
    void StartDrop() override;
    void OnLanded() override;
    void OnWalkFinished() override;
    void SetWandering(bool on) override;
    void Update() override;

protected:
    void NormalSpeeds();
    void GiveUp();
    void Fight();

    CEnemy* m_Target = nullptr;  // not owned
    int m_LastReaim = 0;
    qe::actions::ActionHandle m_FightAction;
};

// A dog added to the scene, not yet dropped; null without its record or prototype.
CDog* CreateDog(qe::CScene* scene);

}  // namespace game
