// A production house of the field (types 0 to 11). State 5: producing. Main thread only.
#pragma once

#include "src/game/level/startingobject.h"

#include "qe/groupobject.h"

namespace game {

class CHouse : public qe::CGroupObject {
public:
    static constexpr int kStateProducing = 5;

    CHouse(qe::CScene* scene, int type) : qe::CGroupObject(scene), m_Type(type) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CHouse(*this); }

    // A house of the kind (0 to 11) on its glade (1 to 6), from the scene's prototype named by
    // the house configuration, added to the scene; null for a kind outside the table.
    static CHouse* Create(qe::CScene* scene, ILevelWindow* window, int kind, int glade, int level, int maxLevel);

    int GetHouseType() const { return m_Type; }
    int GetGlade() const { return m_Glade; }
    int GetLevel() const { return m_Level; }
    int GetMaxLevel() const { return m_MaxLevel; }
    // Comes onto the field; here it is in place at once.
    virtual void StartDrop() { PlaceStartingObject(this); }
    virtual int GetState() const { return m_State; }
    // The current cycle completes at once (the battery).
    virtual void FinishNow() {}

protected:
    int m_Type;
    int m_Glade = 0, m_Level = 0, m_MaxLevel = 0;
    int m_State = 0;
};

}  // namespace game
