// The cage that taps build around a bear or a ferret: every tap adds a part, a part falls off
// at a fixed interval. The animal slows down as parts stand and stops at the stop threshold;
// with every part needed in place the animal is caught, with none left it is free again. How
// many parts and how fast they fall depend on the player's cage level (the "hunters" shop).
// The enemy owns the cage's life: it makes it on its first tap and removes it when it is
// caught, escapes or leaves. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace qe {
class CImageObject;
}

namespace game {

struct CageConfig;
class CEnemy;

class CCage : public qe::CGroupObject {
public:
    static constexpr int kStateIdle = 0, kStateBuilding = 2;
    static constexpr int kDefaultPartsNeeded = 5, kDefaultDecayMs = 1000;

    explicit CCage(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // The group's copy with the initial values.
    CCage(const CCage& other) : qe::CGroupObject(other) {}
    qe::CSceneObject* Clone() const override { return new CCage(*this); }

    // A clone of "cage_bear" (bear) or "cage_ferret" (ferret) put into the scene just before
    // the enemy; null for another kind or without the prototype.
    static CCage* Create(qe::CScene* scene, CEnemy* enemy);

    // Values of the player's level of that cage kind (0 bear, 1 ferret).
    void Init(int kind);
    // +1 for a tap, -1 for a part that falls off.
    void AddParts(int n);
    int GetHoldTime() const { return m_HoldMs; }
    int GetBreakTime() const { return m_BreakMs; }
    // Forgets the animal and leaves the scene.
    void Remove();
    // The group's update, then the decay while building.
    void Update() override;

    int GetParts() const { return m_Parts; }
    int GetPartsNeeded() const { return m_PartsNeeded; }
    int GetStopThreshold() const { return m_StopThreshold; }
    int GetDecayInterval() const { return m_DecayMs; }
    int GetState() const { return m_State; }
    int GetCageLevel() const { return m_Level; }
    qe::CImageObject* GetImage() const { return m_Image; }
    CEnemy* GetAnimal() const { return m_Animal; }

private:
    const CageConfig* m_Config = nullptr;  // not owned
    int m_Level = 0;
    int m_PartsNeeded = kDefaultPartsNeeded;
    int m_Parts = 0;
    int m_DecayMs = kDefaultDecayMs;
    int m_StopThreshold = 0;
    int m_HoldMs = 0;
    int m_BreakMs = 0;
    qe::CImageObject* m_Image = nullptr;  // a child, not owned
    CEnemy* m_Animal = nullptr;           // not owned
    int m_State = kStateIdle;
    int m_LastDecay = 0;
};

}  // namespace game
