// The world map window (stand-in until the map window lands): a game window over the map
// that owns the map view, draws the map under its own widgets, hands the map the taps no
// widget takes, advances the view and its own delayed actions every frame, and receives
// the taps on missions and houses. Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"

#include "qe/action.h"

#include <functional>
#include <memory>

namespace game {

class CMapView;

class CMapWindow : public CWindow {
public:
    // Builds the map view at once (the level "BigMapLevel" must be known by then).
    CMapWindow();
    ~CMapWindow() override;

    void Update() override;
    void Render(mwk::graphics::CRenderer& renderer) override;
    // A tap no widget takes goes to the map.
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;

    // A tapped marker or house; this stand-in only notes the number.
    virtual void OnMissionTap(int mission);
    virtual void OnHouseTap(int house);
    int GetLastMissionTap() const { return m_LastMission; }
    int GetLastHouseTap() const { return m_LastHouse; }

    // Runs `what` once after `ms` on the window's timer group (which stands still while a
    // child window is open); dropped unrun when the window goes first.
    void RunDelayed(int ms, std::function<void()> what);
    // Nothing is open over the map: the window is the innermost of the application's chain.
    bool IsOnTop() const;
    CMapView* GetMapView() const { return m_View.get(); }

private:
    qe::actions::CActionList m_Actions;
    std::unique_ptr<CMapView> m_View;
    int m_LastMission = 0;
    int m_LastHouse = 0;
};

}  // namespace game
