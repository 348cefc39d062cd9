#include "src/game/level/levelendstandins.h"

#include "src/game/level/levelwindow.h"
#include "src/game/ui/dialogs.h"

namespace game {

void CEndLevelDialog::Show(ILevelWindow* window, bool won) {
    if (!window) return;
    if (won)
        window->OnLevelCompleted();
    else
        window->ShowLevelLost(false);
}

CTournamentSessionEndWindow* CTournamentSessionEndWindow::Show(ILevelWindow* window) {
    if (window) window->ShowLevelLost(true);
    return nullptr;
}

CNoMoreResourcesDialog* CNoMoreResourcesDialog::Show(CWindow* parent, int& kind, int& fromStock, int& amount,
                                                     const char* itemName) {
    if (!parent) return nullptr;
    mwk::misc::CRefHandle<CNoMoreResourcesDialog> dialog(new CNoMoreResourcesDialog());
    dialog->m_Kind = kind;
    dialog->m_FromStock = fromStock;
    dialog->m_Amount = amount;
    dialog->m_ItemName = itemName ? itemName : "";
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

bool CNoMoreResourcesDialog::Buy(int crystalsPrice) {
    int kind = m_Kind, fromStock = m_FromStock, price = crystalsPrice;
    const bool bought = m_Handler && m_Handler(kind, fromStock, price);
    if (bought) AddFlags(mwk::gui::WF_REMOVE);
    return bought;
}

}  // namespace game
