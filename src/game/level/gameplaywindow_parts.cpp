// The level window's parts that stand in for what comes later: the booster and service-pet
// slots, the level window's tutorial tips, the displays of the goal table and the clock's
// pulse, and the ends that the end-level dialog will take. Each keeps its final signature.
#include "src/game/level/gameplaywindow.h"

#include "src/game/base/helpers.h"
#include "src/game/level/leveldata.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/dynamiccounterwidget.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/tweenpulse.h"

#include "engine/core/log.h"

namespace game {

// The end-level dialog and the tournament end are not there yet: their stand-ins end here,
// and every end goes back to the owner.
void CGameWindow::ShowLevelLost(bool tournament) {
    (void)tournament;
    ExitToMap(m_Mission, m_LevelNumber);
}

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

void CGameWindow::SetBalance(int money) {
    if (auto* label = dynamic_cast<CDynamicCounterWidget*>(GetChildWidget("balance_label"))) label->SetValue(money, false);
}

void CGameWindow::RefreshAims() {}
void CGameWindow::RebuildAimTable(bool tournament) { (void)tournament; }

mwk::misc::CPoint2f CGameWindow::ShowNotMoneyTip() {
    mwk::misc::CPoint2f point;
    mwk::gui::CWidget* top = GetChildWidget("top_gui");
    mwk::gui::CWidget* balance = top ? game::GetChildWidget(top, "balance_label") : nullptr;
    if (!balance) return point;
    balance->GetAbsolutePos(point, false);
    point.X += balance->GetActualSize().width;
    point.Y += balance->GetActualSize().height / 2.0f;
    CTutorialManager::GetInstance()->ShowTipWidget("not_money", this, point.X, point.Y, true, true);
    return point;
}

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
