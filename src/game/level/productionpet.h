// The animals that produce: chickens, pigs and cows (CDeadProductionPet: they grow hungry,
// look for grass, eat it bite by bite, lay their product when it is due and starve when no
// grass is left) and bees (CBeeProductionPet: they hover, and a tap lays their product once
// it is due). Production starts when the animal lands and stops when the level controller
// unregisters it; the delay between products is 75 % to 124 % of the shop level's
// "production_period", scaled by the level's time factor. Main thread only.
//
//     CProductionPet* hen = game::CreateProductionPet(scene, 0);
//     if (hen) hen->StartDropAtOnce();
#pragma once

#include "src/game/level/pet.h"

#include "src/game/live/tutorialtip.h"

#include "engine/graphics/image.h"

namespace game {

class CPetFood;
class CAreaProduce;

class CProductionPet : public CPet {
public:
    CProductionPet(qe::CScene* scene, int kind) : CPet(scene, kind) {}
    // Copies the prototype's group; production starts over.
    CProductionPet(const CProductionPet& other) : CPet(other) {}

    // The production record's goal type once configured.
    int GetGoalType() const override;
    // Records of kinds 0 to 3 are production records: they bring the product, sounds and
    // bite size. The shop level gives the period; taps stay blocked while the animal falls.
    void SetConfig(const AnimalConfig* config) override;
    // Starts producing and wandering.
    void OnLanded() override;
    // The depth update; a producing animal whose tip is not done shows it at its place.
    void Update() override;
    // An enemy under the point first; a running animal passes the tap to the well or grass.
    bool OnTap(const qe::CScenePoint& point) override;

    virtual bool IsProducing() const { return m_Producing; }
    // The tap reaction: stops, then AfterTap.
    virtual void OnTapped();
    virtual void AfterTap() { m_Tapped = false; }
    // The next product is due at once.
    virtual void ProduceNow() { m_NextProduct = LevelNow(); }
    // The pet stops producing (it leaves the field).
    virtual void ClearProducing() { m_Producing = false; }

    // Next product = level time + trunc(p x 1000) x f / 100 x (r + 75) / 100.
    void ScheduleNextProduct();
    // 0 to 3 for kinds 0 to 3, else 4.
    int GetShopKind() const { return m_ShopKind; }
    int GetNextProductTime() const { return m_NextProduct; }
    int GetProductionPeriod() const { return m_ProductionPeriod; }
    bool IsTapped() const { return m_Tapped; }
    const ProductPetConfig* GetProductConfig() const { return m_Product; }
    // The tutorial tip named like the animal; null without a tutorial.
    CTutorialTip* GetTip() const { return m_Tip.Get(); }
    void StartHungrySound();
    void StopHungrySound();

protected:
    // Lays the record's product at (x, y); false when the animal has none.
    bool LayProductAt(float x, float y);

    const ProductPetConfig* m_Product = nullptr;  // not owned
    int m_LastUpdate = 0;
    int m_NextProduct = 0;
    int m_ShopKind = 4;
    CTutorialTip::Handle m_Tip;
    int m_HungrySound = -1;
    bool m_Producing = false;
    bool m_Tapped = false;
    int m_ProductionPeriod = 0;  // s
};

// Chicken, pig and cow. Feeding states: 0 wandering, 1 going to grass, 2 eating, 3 running
// after a tap, 4 dying. The satiety bar is drawn over the animal while it produces.
class CDeadProductionPet : public CProductionPet {
public:
    enum Feeding : int { kWandering = 0, kGoingToGrass = 1, kEating = 2, kRunning = 3, kDying = 4 };
    // Grass of the eating point is never higher up than this y.
    static constexpr float kLowestEatingY = 550.0f;

    // A fresh one starts as a chicken; the configuration gives the kind.
    explicit CDeadProductionPet(qe::CScene* scene) : CProductionPet(scene, kChicken) {}
    CDeadProductionPet(const CDeadProductionPet& other) : CProductionPet(other) {}

    qe::CSceneObject* Clone() const override { return new CDeadProductionPet(*this); }
    // Reads the hunger values of the shop level, the bite size and the death sound.
    void SetConfig(const AnimalConfig* config) override;
    void Update() override;
    void Render(mwk::graphics::CRenderer& renderer) override;
    void OnWalkFinished() override;
    // Nothing while dying or hungry; a tap while eating stops the meal.
    void OnTapped() override;
    // The animal runs off at twice its speed.
    void AfterTap() override;
    virtual void OnDeathFinished();
    virtual void OnBiteFinished();

    int GetFeedingState() const { return m_Feeding; }
    bool IsHungry() const { return m_Hungry; }
    float GetSatiety() const { return m_Satiety; }
    float GetMaxSatiety() const { return m_MaxSatiety; }
    float GetHungerThreshold() const { return m_Threshold; }
    float GetHungerSpeed() const { return m_HungerSpeed; }
    int GetBiteSize() const { return m_BiteSize; }
    CPetFood* GetGrassTarget() const { return m_Target; }
    // Where the satiety bar is drawn (scene units).
    const mwk::misc::CRectF& GetSatietyBarRect() const { return m_BarRect; }
    // For tests and the level's own checks: satiety as given (not clamped).
    void SetSatiety(float satiety) { m_Satiety = satiety; }

private:
    void GoToTuft(CPetFood* tuft);
    void ShowHungryTip();
    void TakeBite();
    void Die();
    void BackToWandering();
    void RunFeeding(qe::actions::CAction* action, FinishFunction finish);
    void DropFeeding();
    CAreaProduce* Area() const;

    int m_BiteSize = 10;
    mwk::core::CFixedString88 m_DeathSound;
    int m_Feeding = kWandering;
    CPetFood* m_Target = nullptr;  // not owned: checked against the area's list before use
    mwk::misc::CPoint2f m_EatingPoint;
    qe::actions::ActionHandle m_FeedingAction;
    mwk::graphics::CImage m_Bar;  // "scenes_game_UI_progress_animals", once configured
    mwk::misc::CRectF m_BarRect;
    bool m_Hungry = false;
    float m_Satiety = 0.0f;
    float m_MaxSatiety = 0.0f;
    float m_Threshold = 0.0f;
    float m_HungerSpeed = 0.0f;  // per ms
};

// The bee: never wanders; once its product is due the ready icon shows and a tap lays it.
class CBeeProductionPet : public CProductionPet {
public:
    explicit CBeeProductionPet(qe::CScene* scene) : CProductionPet(scene, kBee) {}
    CBeeProductionPet(const CBeeProductionPet& other) : CProductionPet(other) {}

    qe::CSceneObject* Clone() const override { return new CBeeProductionPet(*this); }
    void SetConfig(const AnimalConfig* config) override { CProductionPet::SetConfig(config); }
    void Update() override;
    // False before the product is due (the tap goes on); else the product below the bee.
    bool OnTap(const qe::CScenePoint& point) override;
    void OnTapped() override { ScheduleNextProduct(); }

    qe::CImageObject* GetReadyIcon() const { return m_ReadyIcon; }

private:
    qe::CImageObject* m_ReadyIcon = nullptr;  // a child; null until first shown
};

// The production animal of kind 0 to 3 from the scene prototype its record names, configured
// and added to the scene (not dropped yet); null with a log line for any other kind or when
// the scene lacks the prototype.
CProductionPet* CreateProductionPet(qe::CScene* scene, int kind);

}  // namespace game
