// A product of the field (kinds 0 to 28): laid by an animal or a house, or dropped by the
// airplane under a parachute; it lies on the ground until the player taps it (it then flies
// to the depot, if the depot takes it), a ferret steals it, or its life time runs out (it
// blinks, then it is lost). Every product is a clone of the scene prototype "product", which
// holds one picture per kind. Main thread only.
#pragma once

#include "src/game/level/gameobject.h"
#include "src/game/live/tutorialtip.h"

#include "qe/action.h"

namespace qe {
class CImageObject;
}

namespace game {

struct ProductConfig;

class CProduct : public CGameObject {
public:
    static constexpr float kParachuteSpeed = 0.2f;  // scene units per ms

    explicit CProduct(qe::CScene* scene);
    // The prototype's copy; the product's own values start over.
    CProduct(const CProduct& other);
    ~CProduct() override;
    qe::CSceneObject* Clone() const override { return new CProduct(*this); }

    // A clone of the scene's "product" of the kind at the point, added to the scene; null
    // without a scene or prototype. The caller then places it (PlaceOnGround) or drops it.
    static CProduct* Create(qe::CScene* scene, int kind, mwk::misc::CPoint2f point);

    // The kind's record and picture, the place, and the life time starting now.
    void Init(int kind, mwk::misc::CPoint2f point);
    // The product lies on the ground and can be tapped.
    virtual void PlaceOnGround();
    // The life time is over: the product blinks for its warning time, then it is lost.
    virtual void StartExpiring();
    virtual void OnExpired();
    virtual void OnArrivedAtDepot();
    virtual void OnParachuteLanded();
    virtual void ShowTip();

    // Sends the product to the depot; false, changing nothing, when the depot refuses it.
    bool Collect();
    // Blinking for what is left of the warning time after `elapsed` ms.
    void Blink(std::int32_t elapsed);
    // Hangs the product under a parachute at `from`; after `delay` ms both sink to `to`.
    void DropByParachute(mwk::misc::CPoint2f from, mwk::misc::CPoint2f to, std::uint32_t delay);
    // A ferret carries the product off: it is lost and leaves the field.
    void FlyAway();
    // Leaves the field: no more taps, out of the level's sets, out of the scene.
    void RemoveFromScene() override;

    int GetKind() const;
    bool IsExpiring() const { return m_Expiring; }
    bool IsCarried() const { return m_Carried; }
    qe::CImageObject* GetPicture() const { return m_Picture; }
    qe::CSceneObject* GetParachute() const { return m_Parachute; }
    const qe::actions::ActionHandle& GetLifeAction() const { return m_LifeAction; }

    // Scene object: the tap square of side "product_tap_radius" around the position (top and
    // left edges in, bottom and right out), nothing while hidden.
    bool HitTest(const qe::CScenePoint& point) override;
    // Collects unless carried; the tap is taken even when the depot refuses.
    bool OnTap(const qe::CScenePoint& point) override;
    float GetDepthOffset() const override;

private:
    // On the ground, tappable, not carried off: a target the product tip may point at.
    bool IsStanding() const;
    // The manager's shown tip when it is the product step's, whichever product showed it.
    CTutorialTip::Handle ShownProductTip() const;
    // The product leaves the field: its shown tip goes to another standing product or closes.
    void LeaveTip();

    const ProductConfig* m_Record = nullptr;  // the game constants' record, not owned
    bool m_Expiring = false;
    qe::CImageObject* m_Picture = nullptr;  // a child, not owned
    qe::actions::ActionHandle m_LifeAction;
    qe::actions::ActionHandle m_ParachuteDropAction;
    qe::actions::ActionHandle m_DescentAction;
    qe::actions::ActionHandle m_FlightAction;  // stolen: the flight off the field
    qe::CSceneObject* m_Parachute = nullptr;  // owned by the scene
    CTutorialTip::Handle m_Tip;
    bool m_Carried = false;
};

}  // namespace game
