#include "src/game/level/gamemenudialog.h"

#include "src/game/level/levelview.h"
#include "src/game/ui/dialogs.h"

#include "engine/core/log.h"
#include "sound/openal/audiomanager.h"

#include <cstring>

namespace game {

CGameMenuDialog* CGameMenuDialog::Show(CWindow* parent) {
    mwk::misc::CRefHandle<CGameMenuDialog> dialog(new CGameMenuDialog());
    dialog->UpdateLayout();
    CenterOver(dialog.Get(), parent);
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

CGameMenuDialog::CGameMenuDialog() {
    if (!LoadTemplate(mwk::gui::CFixedString88("game_menu_dialog")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", "game_menu_dialog");
}

CGameMenuDialog::~CGameMenuDialog() {
    if (CLevelView* view = CLevelView::GetCurrent()) view->SetPaused(false);
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance()) audio->PauseAll(false);
}

int CGameMenuDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
    if (sender->GetName().Str() != "continue") return 0;
    Close();
    return 1;
}

}  // namespace game
