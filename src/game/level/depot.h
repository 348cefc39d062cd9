// The depot: the scene group "depot", which stores the collected products. Main thread only.
#pragma once

#include "src/game/level/startingobject.h"

#include "qe/groupobject.h"

namespace game {

class CDepot : public qe::CGroupObject {
public:
    explicit CDepot(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CDepot(*this); }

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

    // Room for `count` more units of the product kind.
    virtual bool CanStore(int product, int count) const {
        (void)product;
        (void)count;
        return false;
    }
    virtual int GetStock(int product) const {
        (void)product;
        return 0;
    }
    // Gives up `count` units (as many as it holds).
    virtual void Take(int product, int count) {
        (void)product;
        (void)count;
    }
    // Shows a unit of the product as arrived.
    virtual void ShowArrived(int product) { (void)product; }

protected:
    int m_Level = 0, m_MaxLevel = 0;
};

}  // namespace game
