#include "src/game/map/maplevelselectwindow.h"

#include "engine/core/log.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/dialogs.h"

#include <cstring>
#include <string>

namespace game {

CMapLevelSelectWindow::CMapLevelSelectWindow(int mission) : m_Mission(mission) {
    if (!LoadTemplate(mwk::gui::CFixedString88("map_level_select")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", "map_level_select");
    SetChildText("title", L"Mission " + std::to_wstring(mission));
}

CMapLevelSelectWindow* CMapLevelSelectWindow::Open(CMapWindow* map, int mission) {
    if (!map) return nullptr;
    auto* window = new CMapLevelSelectWindow(mission);
    mwk::misc::CRefHandle<CMapLevelSelectWindow> hold(window);
    window->UpdateLayout();
    CenterOver(window, map);
    map->ShowChildWindow(mwk::gui::CBaseWindowRef(window));
    return window;
}

int CMapLevelSelectWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
    const std::string who = sender->GetName().Str();
    if (who == "button_close") {
        AddFlags(mwk::gui::WF_REMOVE);
        return 1;
    }
    static const char* const kLevels[] = {"level_1", "level_2", "level_3"};
    for (int level = 1; level <= 3; ++level) {
        if (who != kLevels[level - 1]) continue;
        // The map may replace this window while starting the level.
        mwk::misc::CRefHandle<CMapLevelSelectWindow> self(this);
        if (auto* map = dynamic_cast<CMapWindow*>(GetOwner())) map->StartLevel(m_Mission, level);
        return 1;
    }
    return 0;
}

}  // namespace game
