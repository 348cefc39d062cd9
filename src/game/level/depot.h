// The depot: the scene group "depot", which stores the collected products. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CDepot : public qe::CGroupObject {
public:
    explicit CDepot(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // A clone keeps the class: the level's factories clone the scene's prototypes.
    qe::CSceneObject* Clone() const override { return new CDepot(*this); }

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
};

}  // namespace game
