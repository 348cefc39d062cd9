/*
 * Builds the window in which the player picks one of a mission's three levels, and turns a press
 * on a level box into a call on the map window that owns it. Open makes the window, lays it out,
 * centres it and hands it to the map as a child. From then on presses arrive in OnEvent, which
 * compares the sender's name with the same id list the constructor used to number the boxes. The
 * mission number is kept so that it can be passed on with the level.
 */
#include "src/game/map/maplevelselectwindow.h"

#include "engine/core/log.h"
#include "engine/gui/labelwidget.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/dialogs.h"

#include <cstring>
#include <string>

namespace game {

namespace {
// The boxes of the mission's three levels, in order.
constexpr const char* kLevels[] = {"level_1", "level_2", "level_3"};
}  // namespace

CMapLevelSelectWindow::CMapLevelSelectWindow(int mission) : m_Mission(mission) {
    if (!LoadTemplate(mwk::gui::CFixedString88("map_level_select")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", "map_level_select");
    SetChildText("title", L"Mission " + std::to_wstring(mission));
    // Each box says what its number counts.
    for (int level = 1; level <= 3; ++level)
        if (mwk::gui::CWidgetRef box = FindChild(std::string_view(kLevels[level - 1]), false))
            if (auto* number = dynamic_cast<mwk::gui::CLabelWidget*>(box->FindChild(std::string_view("number"), false).Get()))
                number->SetText(L"Level " + std::to_wstring(level));
}

CMapLevelSelectWindow* CMapLevelSelectWindow::Open(CMapWindow* map, int mission) {
    if (!map) return nullptr;
    auto* window = new CMapLevelSelectWindow(mission);
    // Holds a reference until the function returns, so the window has one before the map takes it
    // as a child.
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
    for (int level = 1; level <= 3; ++level) {
        if (who != kLevels[level - 1]) continue;
        // The map may replace this window while starting the level.
        mwk::misc::CRefHandle<CMapLevelSelectWindow> self(this);
        // Levels count from 1 and the ids from 0, so "level_2" is matched at index 1 and starts
        // level 2. The press counts as handled even when the owner is not a map window; then
        // nothing starts.
        if (auto* map = dynamic_cast<CMapWindow*>(GetOwner())) map->StartLevel(m_Mission, level);
        return 1;
    }
    return 0;
}

}  // namespace game
