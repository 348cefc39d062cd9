// The level requirements window ("map_level_requirements"): shown instead of a level whose
// production house the player has not built up far enough. It names the house ("need_title",
// "need_image"), the level needed ("need_count", stars "star1_on" .. "star5_off"), and
// "button_play" opens that house's window; any other button closes it. For the pasta house
// (house 1) the tutorial tip "pasta_required" points at "button_play" and holds the other
// buttons while it shows. Main thread only.
#pragma once

#include "src/game/live/tutorialtip.h"
#include "src/game/ui/gamewindow.h"

namespace game {

class CMapWindow;

class CMapLevelRequirementsWindow : public CWindow {
public:
    // The needed-house id of a level that needs no house.
    static constexpr int kNoHouse = 12;

    CMapLevelRequirementsWindow(int mission, int level);
    // A tip still shown goes with the window, so nothing is left holding the map.
    ~CMapLevelRequirementsWindow() override;

    // True when the level's record names a production house whose level among the player's
    // shop states is below the needed one; false without a profile or record.
    static bool IsLevelLocked(int mission, int level);
    // Made, laid out, centred over the map window, filled and shown as its child window;
    // null without a map window.
    static CMapLevelRequirementsWindow* Open(CMapWindow* map, int mission, int level);

    // Puts the level's requirement into the window (nothing without its record).
    void Fill();
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    int GetMission() const { return m_Mission; }
    int GetLevel() const { return m_Level; }
    const CTutorialTip::Handle& GetTip() const { return m_Tip; }
    // Our "pasta_required" tip is the one on screen.
    bool IsTipShown() const;

private:
    int m_Mission;
    int m_Level;
    CTutorialTip::Handle m_Tip;
};

}  // namespace game
