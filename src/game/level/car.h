// The car: the scene group "car", which takes goods to the city. State 3: on its trip.
// Main thread only.
#pragma once

#include "src/game/level/startingobject.h"

#include "qe/groupobject.h"

namespace game {

class CCar : public qe::CGroupObject {
public:
    static constexpr int kStateTravelling = 3;

    explicit CCar(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CCar(*this); }

    // Level start: the level and maximum level from the level data, with the level window.
    virtual void Init(ILevelWindow* window, int level, int maxLevel) {
        (void)window;
        m_Level = level;
        m_MaxLevel = maxLevel;
    }
    // Comes onto the field; here it is in place at once.
    virtual void StartDrop() { PlaceStartingObject(this); }
    int GetLevel() const { return m_Level; }
    int GetMaxLevel() const { return m_MaxLevel; }
    // Flags 0 (shown, tappable) when available, else exactly 3 (hidden, not tappable).
    void SetAvailable(bool available) { SetFlags(available ? 0 : 3); }
    bool IsTappable() const { return (GetFlags() & 1) == 0; }

    virtual int GetState() const { return m_State; }
    // The trip ends at once (the jerrycan).
    virtual void FinishTrip() {}

protected:
    int m_Level = 0, m_MaxLevel = 0;
    int m_State = 0;
};

}  // namespace game
