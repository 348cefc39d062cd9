// A bear or a ferret on the field. It falls in on the level's schedule onto one of its record's
// "fall_positions", wanders (a bear scares animals, a ferret steals products: the level
// controller runs both) and is caught by taps that build a cage around it (CCage), by a dog or
// by the hammer booster. Caught, it sits in its cage for the cage's hold time: tapped then, it
// is carried into the depot as one unit of its record's "product_type"; left alone, the cage
// breaks and it runs off the field. Main thread only.
//
// States: 0 stopped, 1 ferret on the field, 2 bear on the field, 3 being caged, 4 caged,
// 5 cage breaking, 6 carried to the depot, 7 fleeing, 8 ferret going for a product.
#pragma once

#include "src/game/level/pet.h"
#include "src/game/live/tutorialtip.h"

#include "qe/action.h"

namespace game {

class CArrowPointer;
class CCage;
struct EnemyConfig;

class CEnemy : public CPet {
public:
    static constexpr int kStateStopped = 0, kStateFerret = 1, kStateBear = 2, kStateCaging = 3, kStateCaught = 4,
                         kStateBreaking = 5, kStateDelivering = 6, kStateFleeing = 7, kStateStealing = 8;
    // A bear's cage stands this much higher than the bear.
    static constexpr float kBearCageLift = 25.0f;
    static constexpr float kDeliveredScale = 0.4f;
    static constexpr int kDeliveredAngle = 60;
    static constexpr float kFleeMargin = 100.0f;

    CEnemy(qe::CScene* scene, int kind) : CPet(scene, kind) { m_State = kStateStopped; }
    // The prototype's copy: the enemy's own values start over.
    CEnemy(const CEnemy& other);
    ~CEnemy() override;

    bool IsCaught() const { return GetState() == kStateCaught; }
    bool IsCatchable() const {
        const int s = GetState();
        return s == kStateFerret || s == kStateBear || s == kStateStealing;
    }
    virtual unsigned GetScareRadius() const { return m_ScareRadius; }

    // Caught by a complete cage, a dog or the hammer: caged for the cage's hold time.
    virtual void Catch();
    // The cage fell apart before it was complete: free again.
    virtual void Release();
    // The end of the carrying: the depot shows the arrival and the enemy leaves.
    virtual void OnDelivered();
    virtual bool IsActive() const { return m_State != kStateStopped; }
    // Carried into the depot as one unit of the record's product; false while already carried
    // or when the depot has no room.
    bool DeliverToDepot();

    // The record (an EnemyConfig); scare radius, tips and the shared arrow.
    void SetConfig(const AnimalConfig* config) override;
    const EnemyConfig* GetEnemyConfig() const { return m_Enemy; }
    // One of the record's "fall_positions"; a record without any is not dropped.
    void StartDrop() override;
    IntPoint GetRandomFieldPoint() override;
    void OnLanded() override;
    void OnWalkFinished() override;
    void SetWandering(bool on) override;
    void Update() override;
    bool OnTap(const qe::CScenePoint& point) override;
    // Cage, breaking sound and tips go with the enemy.
    void RemoveFromScene() override;
    // Not the animals' production goal: no goal.
    int GetGoalType() const override { return CLevelGoal::kNoGoal; }

    CCage* GetCage() const { return m_Cage; }
    int GetLastScream() const { return m_LastScream; }
    int GetCagedStart() const { return m_CagedStart; }
    int GetHoldTime() const { return m_HoldMs; }
    int GetBreakTime() const { return m_BreakMs; }
    int GetBreakingSound() const { return m_BreakingSound; }
    const CTutorialTip::Handle& GetOwnTip() const { return m_OwnTip; }
    const CTutorialTip::Handle& GetCatchTip() const { return m_CatchTip; }
    const CTutorialTip::Handle& GetCagedTip() const { return m_CagedTip; }
    const CTutorialTip::Handle& GetDepotTip() const { return m_DepotTip; }
    CArrowPointer* GetArrow() const { return m_Arrow; }
    // The flight off the field, while fleeing.
    const qe::actions::ActionHandle& GetFleeAction() const { return m_FleeAction; }

protected:
    // The own state of the kind on the field: 2 bear, 1 ferret.
    int FieldState() const { return GetKind() == kBear ? kStateBear : kStateFerret; }
    // Walk speed back to the record's, animation speed 1.
    void NormalSpeeds();
    void Flee();
    void StopBreakingSound();
    void RemoveCage();
    mwk::misc::CPoint2f ViewPosition() const;

private:
    static void OnFleeFinished(CActionClient* client);
    static void OnDeliveryFinished(CActionClient* client);

    const EnemyConfig* m_Enemy = nullptr;  // not owned
    int m_LastScream = 0;
    qe::actions::ActionHandle m_FleeAction;
    CCage* m_Cage = nullptr;  // owned by the scene
    unsigned m_ScareRadius = 0;
    CTutorialTip::Handle m_OwnTip, m_CatchTip, m_CagedTip, m_DepotTip;
    CArrowPointer* m_Arrow = nullptr;  // the scene's, shared by every enemy
    int m_BreakingSound = -1;
    int m_BreakingStart = 0;
    int m_BreakMs = 0;
    int m_CagedStart = 0;
    int m_HoldMs = 0;
};

}  // namespace game
