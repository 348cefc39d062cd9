#include "src/game/live/tutorialtip.h"

#include "src/game/live/tutorialmanager.h"

namespace game {

CTutorialTip::Handle CTutorialTip::Create(const char* stepName) {
    return Handle(new CTutorialTip(CTutorialManager::GetInstance()->GetStep(stepName)));
}

bool CTutorialTip::Show() {
    Handle self(this);  // the manager may drop its reference to an earlier tip meanwhile
    if (!CTutorialManager::GetInstance()->SetShownTip(self)) return false;
    m_Shown = true;
    return true;
}

bool CTutorialTip::ShowWidget(CWindow*, float, float, bool, bool) { return Show(); }
bool CTutorialTip::ShowWidgetAt(CWindow*, float, float, bool) { return Show(); }
bool CTutorialTip::ShowWindow(mwk::gui::CBaseWidget*, float, float, bool, bool) { return Show(); }
bool CTutorialTip::ShowModalWindow(mwk::gui::CBaseWidget*, float, float, bool, bool) { return Show(); }

void CTutorialTip::Hide() {
    if (!m_Shown) return;
    m_Shown = false;
    if (CTutorialManager* manager = CTutorialManager::GetExisting()) manager->ReleaseTip();
}

bool CTutorialTip::IsDone() const { return m_Step->IsDone(); }

}  // namespace game
