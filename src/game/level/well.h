// The well: the scene group "well"; a tap waters the field. Main thread only.
#pragma once

#include "src/game/level/startingobject.h"

#include "qe/groupobject.h"

namespace game {

class CWell : public qe::CGroupObject {
public:
    explicit CWell(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CWell(*this); }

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

protected:
    int m_Level = 0, m_MaxLevel = 0;
};

}  // namespace game
