// The level window's parts that stand in for what comes later: the booster and service-pet
// slots, the level window's tutorial tips, the displays, and the calls into the level
// controller's start, purchase and end operations. Each keeps its final signature.
#include "src/game/level/gameplaywindow.h"

#include "src/game/base/helpers.h"
#include "src/game/level/leveldata.h"
#include "src/game/ui/dynamiccounterwidget.h"
#include "src/game/ui/tweenpulse.h"

#include "engine/core/log.h"

namespace game {

void CGameWindow::ActivateLevel() {
    m_View.Activate();
    // Until the controller runs its dark-in and starts play by itself: play starts at once,
    // without the start-level dialog.
    PlayGameMusic();
    SetupAnimalPrices();
    ShowHud(false);
    RefreshSlotCounts();
}

void CGameWindow::BuyAnimal(int kind) {
    mwk::core::CLog::Instance()->LogMessage("game", 3, "level window: buying animal kind %i is not available yet",
                                            kind);
}

void CGameWindow::AddCheatMoney(const mwk::misc::CPoint2f& at) {
    (void)at;
    if (CLevelData* data = m_View.GetLevelData()) data->AddMoney(10000);
}

bool CGameWindow::AreStartingObjectsShown() const { return true; }

void CGameWindow::QuitLevel() { m_View.RequestLevelEnd(); }

// The end-level dialog, the continue offer and the tournament end are not there yet: every
// end goes back to the owner.
void CGameWindow::ShowLevelLost(bool tournament) {
    (void)tournament;
    ExitToMap(m_Mission, m_LevelNumber);
}

void CGameWindow::OnTimeUp() { m_View.RequestLevelEnd(); }

void CGameWindow::OnLevelCompleted() { ExitToMap(m_Mission, m_LevelNumber); }

void CGameWindow::SetupBoosterSlots() {}
void CGameWindow::SetupServicePetSlots() {}
void CGameWindow::RefreshSlotCounts() {}
void CGameWindow::UseBooster(int slot) { (void)slot; }
void CGameWindow::UseServicePet(int slot) { (void)slot; }
void CGameWindow::UpdateSlotButtons() {}
void CGameWindow::UpdateTutorialTips() {}
void CGameWindow::OnTutorialButtonPressed(mwk::gui::CBaseWidget* sender) { (void)sender; }

void CGameWindow::SetTimeLeft(int seconds) { SetChildText("game_time_label", FormatClock(seconds, true)); }

void CGameWindow::SetScore(int score) {
    if (auto* label = dynamic_cast<CDynamicCounterWidget*>(GetChildWidget("score_label"))) label->SetValue(score, false);
}

void CGameWindow::RefreshAims() {}

void CGameWindow::ShowWellMoney(bool shown) {
    for (const char* name : {"well_money_icon", "well_money_label"})
        if (mwk::gui::CWidget* w = GetChildWidget(name))
            w->SetFlags(shown ? w->GetFlags() & ~mwk::gui::WF_HIDDEN : w->GetFlags() | mwk::gui::WF_HIDDEN);
}

void CGameWindow::UpdateTimePulse() {}

bool CGameWindow::RenewTournamentAim(mwk::gui::CBaseWidget* cell) {
    (void)cell;
    return false;
}

}  // namespace game
