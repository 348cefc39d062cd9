// Small objects of the field: the petcoin lying on the ground (tapped, it flies to the depot
// and counts as collected), a coin flying between two points with a fade, a booster effect
// group, and the money balance group with its arrow. Main thread only.
#pragma once

#include "src/game/level/gameobject.h"
#include "src/game/live/tutorialtip.h"

#include "qe/action.h"

namespace qe {
class CImageObject;
}

namespace game {

class CDropItem : public CGameObject {
public:
    static constexpr std::uint32_t kPulseStepMs = 250, kPulsePauseMs = 2000;

    explicit CDropItem(qe::CScene* scene) : CGameObject(scene) {}
    // The prototype's copy: no pulse, no tip yet.
    CDropItem(const CDropItem& other) : CGameObject(other) {}
    ~CDropItem() override;
    qe::CSceneObject* Clone() const override { return new CDropItem(*this); }

    // A clone of the scene's "drop_item" at the point, added to the scene; null without it.
    static CDropItem* Create(qe::CScene* scene, mwk::misc::CPoint2f point);
    // At the point, every flag cleared, its effect restarted, pulsing.
    void Init(mwk::misc::CPoint2f point);

    // The product's tap square around the position.
    bool HitTest(const qe::CScenePoint& point) override;
    // Every child moves by the step from the current position.
    void SetPosition(float x, float y) override;
    // Collects: always true.
    bool OnTap(const qe::CScenePoint& point) override;
    // The depth update, then the "key" tip in mission 5.
    void Update() override;
    float GetDepthOffset() const override;
    void RemoveFromScene() override;

    qe::CImageObject* GetPicture() const { return m_Picture; }
    const CTutorialTip::Handle& GetTip() const { return m_Tip; }
    bool IsPulsing() const { return static_cast<bool>(m_Pulse); }
    bool IsCollected() const { return m_Collected; }

private:
    void Pulse();

    qe::CImageObject* m_Picture = nullptr;  // a child, not owned
    qe::actions::ActionHandle m_Pulse;
    CTutorialTip::Handle m_Tip;
    bool m_Collected = false;
};

class CCoinObject : public CGameObject {
public:
    static constexpr float kDepthOffset = 1000.0f;

    explicit CCoinObject(qe::CScene* scene) : CGameObject(scene) {}
    CCoinObject(const CCoinObject& other) : CGameObject(other) {}
    qe::CSceneObject* Clone() const override { return new CCoinObject(*this); }

    // A clone of the scene's "coin_fx", added and flying; null without the prototype.
    static CCoinObject* Create(qe::CScene* scene, mwk::misc::CPoint2f from, mwk::misc::CPoint2f to,
                               std::uint32_t duration);
    // A zig-zag flight from `from` to `to`, turning, fading in over the first sixth and out
    // over the last third; the coin leaves the scene at the end.
    void Fly(mwk::misc::CPoint2f from, mwk::misc::CPoint2f to, std::uint32_t duration);
    virtual void OnFlightFinished();
    float GetDepthOffset() const override { return kDepthOffset; }
    const qe::actions::ActionHandle& GetFlight() const { return m_Flight; }

private:
    qe::actions::ActionHandle m_Flight;
};

class CBufFx : public qe::CGroupObject, public CActionClient {
public:
    explicit CBufFx(qe::CScene* scene) : qe::CGroupObject(scene) {}
    CBufFx(const CBufFx& other) : qe::CGroupObject(other), CActionClient() {}
    qe::CSceneObject* Clone() const override { return new CBufFx(*this); }
    virtual void RemoveFromScene();
};

class CBalance : public qe::CGroupObject {
public:
    explicit CBalance(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // The copy keeps the source's cached arrow.
    CBalance(const CBalance& other) : qe::CGroupObject(other), m_Arrow(other.m_Arrow) {}
    qe::CSceneObject* Clone() const override { return new CBalance(*this); }

    // The scene's group "balance"; null when it is not a balance.
    static CBalance* Get(qe::CScene* scene);
    // The child "balance_arrow", looked up once.
    qe::CImageObject* GetArrow();

private:
    qe::CImageObject* m_Arrow = nullptr;  // a child, not owned
};

}  // namespace game
