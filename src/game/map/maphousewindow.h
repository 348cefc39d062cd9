// The house upgrade windows of the world map: one paged window per building kind, holding
// one house widget per upgradable item of that kind.
//
//   kind  items                       window
//   0     productions 0, 1, 2         production chain
//   1     productions 3, 4, 5         production chain
//   2     depot, well                 outbuildings
//   3     productions 6, 7, 8         production chain
//   4     car, airplane               garage
//   5     production pets 0 to 3      production pets (two pages)
//   6     productions 9, 10, 11       production chain
//
// The window turns a widget's "need_resources" into the shortage dialog: for keys or stars
// the no-more-resources dialog naming every kind missing of the price, whose buy handler
// starts the widget's upgrade paying all of it; for crystals the not-enough-gems dialog,
// which leads to the shop. The map answers a result of -3 with the shop. The openers place the window centred over
// the parent and show it as the parent's child window; the parent keeps it, the caller may
// add close callbacks. Main thread only.
//
//   CMapHouseWindow* w = CMapHouseWindow::OpenForHouseType(map, 1, 0);  // the pasta house
//   if (w) w->AddCloseCallback(&OnClosed, context);
#pragma once

#include "src/game/ui/dragboxwindow.h"

#include <memory>

namespace game {

class CMapHouseWindow : public CDragBoxWidget {
public:
    static constexpr int kKinds = 7;
    static constexpr int kProductionHouseTypes = 12;
    // A window's result when the player wanted stars but lacks the crystals for them.
    static constexpr int kResultNeedShop = -3;

    // Applies the window template of that name.
    explicit CMapHouseWindow(const char* layoutName);
    ~CMapHouseWindow() override;

    // The window of building kind 0..6 over `parent`; `index` picks the item the arrow points
    // at (negative: none; the pet window has no arrow). Null for another kind or no parent.
    static CMapHouseWindow* Open(CWindow* parent, int kind, int index);
    // Production house type 0..11: its chain's window with the arrow on it; else null. The
    // needed level is not used.
    static CMapHouseWindow* OpenForHouseType(CWindow* parent, int houseType, int neededLevel);
    // 0 depot, 1 well; else null.
    static CMapHouseWindow* OpenOutbuilding(CWindow* parent, int which, int neededLevel);
    // 0 car, 1 airplane; else null.
    static CMapHouseWindow* OpenGarage(CWindow* parent, int which, int neededLevel);

    // The drag box's handling, then (with a profile) the shortage chain and the buttons
    // "button_close", "add_petcoins", "add_stars", "add_real", "ask_petcoins" (shown only where
    // there is a social network to ask: ShowAskFriends).
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // The drag box's step, then a finished upgrade (notification types 1 to 4) first in the
    // notification list is applied and shown over the window, when nothing is open over it
    // and no tip is shown.
    void Update() override;

protected:
    // "title" = the name of map house `house`.
    void SetTitleOf(int house);
    // Places "arrow" with its tip at (x, y) in window coordinates.
    void PointArrowAt(float x, float y);
    void HideArrow();
    // The centre of `widget` in this window's coordinates.
    mwk::misc::CPoint2f CentreOf(const mwk::gui::CBaseWidget* widget) const;
    // Just above the middle of the "upgrade" button of `widget` (of the widget when it has none):
    // where the arrow's tip points at it and leaves its caption clear.
    mwk::misc::CPoint2f AboveUpgradeButtonOf(const mwk::gui::CBaseWidget* widget) const;
    // Where the arrow sent to an outbuilding or a vehicle points: above its upgrade button, or at
    // the item's centre while it shows its alarm in the button's place.
    mwk::misc::CPoint2f ArrowPointFor(const mwk::gui::CBaseWidget* widget) const;

private:
    // Close handlers of the dialogs opened here check it: they may outlive this window.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

// Whether some item of building kind 0..6 has an upgrade running or waiting to be finished.
// Of those, the last in the kind's order (kind 0: productions 0, 2, 1) gives total = its
// level's upgrade time and elapsed = server time - its start, clamped to 0..total. Written
// only through non-null pointers; another kind or no profile: false, 0 and 0.
bool IsHouseUpgrading(int kind, int* elapsed, int* total);

// Feeds the map view's house progress bars from IsHouseUpgrading (map house n is kind n).
void InstallHouseUpgradeQuery();

}  // namespace game
