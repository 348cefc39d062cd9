#include "engine/core/log.h"
#include "src/game/base/helpers.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewidget.h"

#include <algorithm>

namespace game {

void CMapWindow::ShowArrowAt(float x, float y) {
    mwk::gui::CWidget* arrow = GetChildWidget("arrow");
    if (!arrow) return;
    arrow->SetPosXY(x, y);
    ShowChildWidget("arrow");
    m_ArrowShown = true;
}

void CMapWindow::HideArrow() {
    HideChildWidget("arrow");
    m_ArrowShown = false;
    m_ArrowByRequest = false;
}

bool CMapWindow::IsArrowShown() const { return m_ArrowShown; }

void CMapWindow::ShowOptionsDialog() {
    mwk::core::CLog::Instance()->LogMessage("game", 1, "map: the options dialog is not in the game yet");
}

void CMapWindow::OnMissionTap(int mission) {
    m_LastMissionTap = mission;
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    const MissionRecord* record = profile ? profile->GetMission(mission) : nullptr;
    const MissionState* state = profile ? profile->GetMissionState(mission) : nullptr;
    if (!record || !state) return;
    const int levels = record->level_count;
    StartLevel(mission, std::max(1, std::min(levels, state->stars + 1)));
}

void CMapWindow::OnHouseTap(int house) { m_LastHouseTap = house; }

void CMapWindow::StartFirstLevel() { StartLevel(1, 1); }

void CMapWindow::StartLevel(int mission, int level) {
    mwk::core::CLog::Instance()->LogMessage("game", 1, "map: level (%i, %i) cannot be played yet", mission, level);
}

void CMapWindow::OnLevelResult(int mission, int level) {
    (void)level;
    EnsureSceneOpen();
    if (mission == 1000 || !m_MapView) return;
    m_MapView->SelectMission(mission, true);
}

}  // namespace game

namespace game {

int CMapWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) { return CWindow::OnEvent(name, sender); }

}  // namespace game
