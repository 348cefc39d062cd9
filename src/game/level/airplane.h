// The airplane: the scene group "airplane", which brings products ordered in the plane dialog.
// Ordinary products are paid with level money, the special ones with real currency, both when
// it departs; on its return every ordered unit comes down on the field under a parachute, at
// its own random place after its own random delay. While away the level window shows its
// flight icon "plane_progress_icon". Main thread only.
#pragma once

#include "src/game/level/productitem.h"
#include "src/game/level/transport.h"

#include <vector>

namespace mwk::gui {
class CWidget;
}

namespace game {

class CAirplane : public CTransport {
public:
    static constexpr int kStateFlying = kStateAway;

    explicit CAirplane(qe::CScene* scene) : CTransport(scene, kAirplane) {}
    CAirplane(const CAirplane& other) : CTransport(other) {}
    qe::CSceneObject* Clone() const override { return new CAirplane(*this); }

    // The scene group "airplane" when it is an airplane; null otherwise.
    static CAirplane* Find(qe::CScene* scene);

    // The transport's start, with the flight icon of the level window.
    void Init(ILevelWindow* window, int level, int maxLevel) override;
    int GetFlightTime() const { return GetTripTime(); }
    // Buy price x count over the order's ordinary products, and over its special products.
    int GetMoneyCost() const;
    int GetRealCost() const;
    // Departs with a copy of `order` (count = units), paying for it.
    void StartFlight(const std::vector<ProductItem>& order);
    // The flight ends at once (the jerrycan); nothing without a flight.
    virtual void FinishFlight() { FinishNow(); }
    const std::vector<ProductItem>& GetOrder() const { return m_Order; }

    // Scene object: the tap is always taken; at home, with no tip on screen or only the
    // "airplane_buy_sause_out" tip, it opens the plane dialog.
    bool OnTap(const qe::CScenePoint& point) override;
    void OnLanded() override;

    // Arrival: every ordered unit drops by parachute; the order stays until the next flight.
    virtual void OnFlightDone();

protected:
    void OnTripDone() override { OnFlightDone(); }

private:
    std::vector<ProductItem> m_Order;
    mwk::gui::CWidget* m_FlightIcon = nullptr;  // a widget of the level window, not owned
};

// The scene object a dropped product hangs from: a game object with no behaviour of its own.
class CParachute : public CGameObject {
public:
    explicit CParachute(qe::CScene* scene) : CGameObject(scene) {}
    CParachute(const CParachute& other) : CGameObject(other) {}
    qe::CSceneObject* Clone() const override { return new CParachute(*this); }

    // A clone of the scene's prototype "parachute", added to the scene; null without one.
    static CParachute* Create(qe::CScene* scene);
};

}  // namespace game
