// One grass tuft of the feeding area: a clone of "grass1", "grass2" or "grass3" whose seven
// children "grass_1" to "grass_7" show how much grass is left (one of them at a time). The
// animals eat it bite by bite; at 0 it leaves its area and the scene. A copy starts visible,
// below the animals (depth offset -200). Main thread only.
#pragma once

#include "src/game/level/gamezobject.h"

namespace game {

class CAreaProduce;

class CPetFood : public CGameZObject {
public:
    static constexpr int kPictures = 7;
    static constexpr float kDepthOffset = -200.0f;

    explicit CPetFood(qe::CScene* scene) : CGameZObject(scene) {}
    CPetFood(const CPetFood& other);

    qe::CSceneObject* Clone() const override { return new CPetFood(*this); }
    // The offset plus half the tuft's height.
    float GetDepthOffset() const override;

    // A tuft of `amount` at (x, y), added to the scene (not to the area's list); null when the
    // scene has no grass prototype of the tuft class.
    static CPetFood* Create(CAreaProduce* area, qe::CScene* scene, float x, float y, int amount);
    // At most 0: out of its area's list and the scene. Else the picture of index
    // amount x 7 / 20 (at most 6).
    void SetAmount(int amount);
    int GetAmount() const { return m_Amount; }
    int GetPictureIndex() const { return m_Picture; }
    CAreaProduce* GetArea() const { return m_Area; }

private:
    CAreaProduce* m_Area = nullptr;  // not owned
    int m_Amount = 0;
    int m_Picture = 0;
};

}  // namespace game
