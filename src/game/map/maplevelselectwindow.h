// The level select window of a mission ("map_level_select"): the title "Mission <n>" and the
// three level buttons "level_1" .. "level_3" (level widgets), each of which starts its level
// through the map window; "button_close" closes it. Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"

namespace game {

class CMapWindow;

class CMapLevelSelectWindow : public CWindow {
public:
    explicit CMapLevelSelectWindow(int mission);

    // Made for the mission, laid out, centred over the map window and shown as its child
    // window; null without a map window.
    static CMapLevelSelectWindow* Open(CMapWindow* map, int mission);

    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    int GetMission() const { return m_Mission; }

private:
    int m_Mission;
};

}  // namespace game
