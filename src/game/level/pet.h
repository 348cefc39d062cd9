// An animal of the field (kinds 0 chicken, 1 pig, 2 cow, 3 bee, 4 cat, 5 dog, 6 bear, 7 ferret,
// 8 butterfly): a clone of the scene prototype named by its record's "game_name", whose child
// images are named after that id with a suffix: the eight walking directions ("_up", "_down",
// "_left", "_right", "_up_left", "_up_right", "_down_left", "_down_right"), "_pic" (what falls
// from the sky and flies away) and "_shadow". Exactly one picture is visible at a time.
//
// Arrival: StartDrop puts the shadow on a random point of the grass area (it grows for 2 s,
// unless StartDropAtOnce), then Fall drops "_pic" onto it with the object's fall speed and an
// acceleration of 0.005; on landing the animal moves to the picture, registers with the level
// controller and raises a dust clip. FlyAway throws it off the field; RemoveFromScene always
// unregisters it. A copy keeps only the walk speed and the direction. Main thread only.
#pragma once

#include "src/game/base/gameconstants.h"
#include "src/game/level/gameobject.h"
#include "src/game/level/levelgoal.h"

#include "qe/action.h"

namespace qe {
class CImageObject;
}

namespace game {

class CPet : public CGameObject {
public:
    static constexpr int kChicken = 0, kBee = 3, kCat = 4, kDog = 5, kBear = 6, kFerret = 7, kButterfly = 8;
    static constexpr int kDirections = 8;
    // Picture suffix of each direction index.
    static const char* const kDirectionSuffixes[kDirections];
    // The path test of a walk target: tries before the last target drawn is taken anyway.
    static constexpr int kWalkTargetTries = 15;
    static constexpr float kFallAcceleration = 0.005f;
    static constexpr int kShadowGrowMs = 2000;

    // `kind` until a configuration gives one.
    CPet(qe::CScene* scene, int kind) : CGameObject(scene), m_Kind(kind) { SetLandingSound("pet_landing"); }
    CPet(const CPet& other);

    // The record's kind (the constructor's until one is set).
    int GetKind() const { return m_Config ? m_Config->type : m_Kind; }
    bool IsProductionKind() const { return GetKind() >= kChicken && GetKind() <= kBee; }
    // Production pets count for their goal; every other animal for no goal.
    virtual int GetGoalType() const { return IsProductionKind() ? GetKind() + 1 : CLevelGoal::kNoGoal; }
    // The kind's own state (enemies).
    virtual int GetState() const { return m_State; }
    virtual bool IsAttackable() const { return m_Attackable; }
    virtual void FlyAway();
    virtual void Protect();
    virtual bool IsProtected() const { return m_Protected; }
    // Keeps the record (not owned); attackable and walk speed from it.
    virtual void SetConfig(const AnimalConfig* config);
    // Finish of every walk: drops the walk action.
    virtual void OnWalkFinished();
    // A random point of the grass area, in whole units.
    virtual IntPoint GetRandomFieldPoint();
    // The same without the area's lowest 50 units (bees).
    virtual IntPoint GetRandomUpperFieldPoint();
    // Finish of the fly-away: leaves the scene.
    virtual void Vanish() { RemoveFromScene(); }
    // True: a new walk target unless a bee; false: the walk is cancelled.
    virtual void SetWandering(bool on);
    virtual bool IsAnimal() const { return true; }

    // The offset plus half the current picture's height.
    float GetDepthOffset() const override;
    void StartDrop() override;
    void OnLanded() override;
    // Unregisters from the level controller, then leaves the scene.
    void RemoveFromScene() override;

    const AnimalConfig* GetConfig() const { return m_Config; }
    float GetSpeed() const { return m_Config ? m_Config->speed : 0.0f; }
    // Direction index 0 to 7 from the animal's position towards the target.
    int GetDirectionTo(float x, float y) const;
    // The same from an offset (target minus position).
    static int DirectionOf(float dx, float dy);
    // The child image of the direction; null when the prototype lacks it.
    qe::CImageObject* GetDirectionImage(int index) const;
    // The child image named by the animal's id and the suffix; null when missing.
    qe::CImageObject* FindImage(const char* suffix) const;
    // Makes the image (null: none) the one visible picture.
    void ShowImage(qe::CImageObject* image);
    void ShowImageNamed(const char* suffix) { ShowImage(FindImage(suffix)); }
    qe::CImageObject* GetCurrentImage() const { return m_Current; }
    // A straight walk at the walk speed, facing the target.
    void WalkTo(float x, float y);
    // A random point of the area whose path passes the four-point test, else the last drawn.
    void ChooseWalkTarget();
    void Wander();
    void CancelWalk();
    // A walk (not a fall or a flight) is running.
    bool IsWalking() const { return m_Walking; }
    void SetWalkSpeed(float speed);
    float GetWalkSpeed() const { return m_WalkSpeed; }
    void ScaleWalkSpeed(float factor) { SetWalkSpeed(GetSpeed() * factor); }
    // For the next picture shown.
    void SetAnimationSpeed(float speed) { m_AnimationSpeed = speed; }
    float GetAnimationSpeed() const { return m_AnimationSpeed; }
    int GetDirection() const { return m_Direction; }
    mwk::misc::CPoint2f GetWalkTarget() const { return m_WalkTarget; }
    mwk::misc::CPoint2f GetWalkStart() const { return m_WalkStart; }
    bool HasLanded() const { return m_Landed; }
    // The shadow at full size, falling at once.
    void StartDropAtOnce();
    bool IsDropAtOnce() const { return m_DropAtOnce; }
    // Protected production animals are tinted red (a bee stays half transparent).
    void RefreshTint();

protected:
    // The fall from above onto the shadow.
    void Fall();
    // Runs the action as the walk action (a running one is cancelled) with `finish`.
    void RunWalkAction(qe::actions::CAction* action, FinishFunction finish);
    // The level timer's time (ms); 0 without a level.
    static int LevelNow();

    int m_Kind;
    int m_State = 1;
    bool m_Attackable = true;
    bool m_Protected = false;

private:
    const AnimalConfig* m_Config = nullptr;  // not owned
    qe::actions::ActionHandle m_WalkAction;  // the walk, fall or flight running now
    bool m_Walking = false;
    float m_WalkSpeed = 0.0f;
    int m_Direction = 1;
    mwk::misc::CPoint2f m_WalkTarget, m_WalkStart;
    qe::CImageObject* m_Current = nullptr;  // a child
    float m_AnimationSpeed = 1.0f;
    bool m_Landed = false;
    bool m_DropAtOnce = false;
};

// The flight off the field that animals (and stolen products) take: up and away to one side,
// shrinking and spinning, over "attacked_pet_anim_time".
qe::actions::CAction* MakeFlyAwayAction(qe::CSceneObject* object);

}  // namespace game
