// What the car and the airplane share: they land on the field, stand at home, go on a trip
// that drives (or flies) out in a fifth of the trip time, stays away three fifths and comes
// back in the last fifth, with a trip bar on the field and the level window's upgrade button.
// The trip time is the shop's "speed" of the vehicle's level in seconds, less the tournament's
// roulette buff 2, scaled by the level's time factor. A tutorial tip on screen freezes a trip
// without losing time: the departure time moves on with every frame of the tip, and the trip
// is built anew from it once the tip is gone. States: 0 not landed, 1 landing, 2 at home,
// 3 away. Main thread only.
#pragma once

#include "src/game/level/gameobject.h"
#include "src/game/level/startingobject.h"
#include "src/game/level/upgrade.h"

#include "qe/action.h"

#include <cstdint>

namespace mwk::gui {
class CBaseWidget;
}

namespace qe {
class CImageObject;
}

namespace game {

class CProgressBar;
class CUpgradeWidget;
class ILevelWindow;

class CTransport : public CGameObject, public CUpgrade {
public:
    enum Kind : int { kCar = 0, kAirplane = 1 };
    static constexpr int kStateNotLanded = 0, kStateLanding = 1, kStateHome = 2, kStateAway = 3;
    static constexpr float kLandingAcceleration = 0.005f;
    static constexpr float kBarDepth = 10000.0f;

    CTransport(qe::CScene* scene, Kind kind);
    // The scene group's copy; the vehicle's own values start over.
    CTransport(const CTransport& other);
    // Cancels a running trip.
    ~CTransport() override;

    // Flags 0 (shown, tappable) when available, else exactly 3 (hidden, not tappable).
    void SetAvailable(bool available);
    bool IsTappable() const { return (GetFlags() & qe::CSceneObject::FlagNoTap) == 0; }
    virtual int GetState() const { return m_State; }

    // Once at level start: falling speed, the level window's upgrade button, the levels, the
    // trip bar (a clone of "progress_house" at `barPlace`) and the arrow; the vehicle's picture
    // and the button stay hidden until it has landed.
    virtual void Init(ILevelWindow* window, int level, int maxLevel);
    // The levels alone, without pictures or buttons (tests).
    void SetLevels(int level, int maxLevel) {
        m_Level = level;
        m_MaxLevel = maxLevel;
    }
    // Shows the level's picture "<id>_0<level>"; binds the upgrade button below the top level.
    void SetLevel(int level);
    // Milliseconds; 0 without a profile, level data or a shop row for the level.
    int GetTripTime() const;
    // The arrow that points at the vehicle.
    void FlashArrow();

    // Scene object.
    void Update() override;
    void Render(mwk::graphics::CRenderer& renderer) override;
    void StartDrop() override;
    void OnLanded() override;

    // CUpgrade: transport 1 (car) or 2 (airplane) of the shop; only at home.
    bool TryUpgrade() override;
    void Upgrade() override;
    int GetUpgradePrice() const override;
    int GetLevel() const override { return m_Level; }
    int GetMaxLevel() const override { return m_MaxLevel; }

    CProgressBar* GetTripBar() const { return m_TripBar; }
    qe::CImageObject* GetImage() const { return m_Image; }
    qe::CImageObject* GetArrow() const { return m_Arrow; }
    CUpgradeWidget* GetUpgradeButton() const { return m_UpgradeButton; }
    std::int32_t GetTripStart() const { return m_TripStart; }
    mwk::misc::CPoint2f GetHome() const { return m_Home; }
    const qe::actions::ActionHandle& GetTripAction() const { return m_TripAction; }
    // The point the trip goes to: (home x -/+ width, height + the level window's height).
    mwk::misc::CPoint2f GetFarPoint() const;

protected:
    // The shop row of the vehicle's level; null (logged) without one.
    const ShopItem* FindShop() const;
    // Departure: state 3, the upgrade button hidden, the trip bar full scale and shown, the
    // home point, the trip running.
    void Depart();
    // Ends a running trip at once: home, then the arrival.
    void FinishNow();
    // Back home (also at once); the vehicle pays or unloads.
    virtual void OnTripDone() = 0;
    // Level timer time, ms.
    static std::int32_t Now();
    void ShowUpgradeButton(bool shown);
    mwk::gui::CBaseWidget* GetWindow() const { return m_Window; }

    int m_State = kStateNotLanded;
    int m_Level = 1;
    int m_MaxLevel = 1;

private:
    void RunTrip(std::uint32_t startTime);
    static void OnTripActionDone(CActionClient* client);

    Kind m_Kind;
    qe::CImageObject* m_Image = nullptr;        // a child, not owned
    CProgressBar* m_TripBar = nullptr;          // owned by the scene
    CUpgradeWidget* m_UpgradeButton = nullptr;  // a widget of the level window, not owned
    mwk::gui::CBaseWidget* m_Window = nullptr;  // the level window as a widget
    std::int32_t m_TripStart = 0;
    mwk::misc::CPoint2f m_Home;
    qe::actions::ActionHandle m_TripAction;
    qe::CImageObject* m_Arrow = nullptr;  // a scene object, not owned
};

}  // namespace game
