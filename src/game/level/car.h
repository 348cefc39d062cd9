// The car: the scene group "car", which takes goods to the city. The shipment dialog loads it
// and starts the trip with the sale's total; the car pays it out into the level money (and the
// level's sales) when it is home again. While away it shows the level window's money sign
// "car_money" with the total. Main thread only.
#pragma once

#include "src/game/level/transport.h"

namespace mwk::gui {
class CWidget;
}

namespace game {

class CCar : public CTransport {
public:
    static constexpr int kStateTravelling = kStateAway;

    explicit CCar(qe::CScene* scene) : CTransport(scene, kCar) {}
    CCar(const CCar& other) : CTransport(other) {}
    qe::CSceneObject* Clone() const override { return new CCar(*this); }

    // The scene group "car" when it is a car; null otherwise.
    static CCar* Find(qe::CScene* scene);

    // The transport's start, with the money sign of the level window.
    void Init(ILevelWindow* window, int level, int maxLevel) override;
    // Leaves with the goods worth `money`: one more trip for the goals, the money sign shows it.
    void StartTrip(int money);
    // The trip ends at once (the jerrycan, a delivered enemy); nothing without a trip.
    virtual void FinishTrip() { FinishNow(); }
    int GetTripMoney() const { return m_TripMoney; }

    // Scene object: the tap is always taken; at home, with no tip on screen and the level not
    // ended, it opens the shipment dialog.
    bool OnTap(const qe::CScenePoint& point) override;

protected:
    void OnTripDone() override;

private:
    int m_TripMoney = 0;
    mwk::gui::CWidget* m_MoneySign = nullptr;  // a widget of the level window, not owned
};

}  // namespace game
