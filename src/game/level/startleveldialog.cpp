#include "src/game/level/startleveldialog.h"

#include "src/game/base/debugtrace.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/ui/dialogs.h"

#include "engine/core/log.h"

#include <cstring>

namespace game {

namespace {

void StartCurrentLevel() {
    if (CLevelView* view = CLevelView::GetCurrent()) {
        view->StartPlay(false);
        view->SetPaused(false);
    }
}

}  // namespace

CStartLevelDialog::CStartLevelDialog() { DebugTrace("CStartLevelDialog::CStartLevelDialog", "constructor"); }

CStartLevelDialog::~CStartLevelDialog() { DebugTrace("CStartLevelDialog::CStartLevelDialog", "destructor"); }

CStartLevelDialog* CStartLevelDialog::Show(ILevelWindow* window) {
    CWindow* parent = window ? window->GetWindow() : nullptr;
    mwk::misc::CRefHandle<CStartLevelDialog> dialog(new CStartLevelDialog());
    if (!parent || !dialog->LoadTemplate(mwk::gui::CFixedString88("start_level_dialog"))) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "start-level dialog: %s, play starts at once",
                                                parent ? "no layout 'start_level_dialog'" : "no level window");
        StartCurrentLevel();
        return nullptr;
    }
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    dialog->UpdateLayout();
    CenterOver(dialog.Get(), parent);
    return dialog.Get();
}

int CStartLevelDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender || sender->GetName().Str() != "play") return 0;
    Close();
    return 1;
}

void CStartLevelDialog::Close() {
    AddFlags(mwk::gui::WF_REMOVE);
    if (m_Started) return;
    m_Started = true;
    StartCurrentLevel();
}

}  // namespace game
