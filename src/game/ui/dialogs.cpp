/*
 * Builds the game's small modal-style dialogs from named layouts and shows them as child windows
 * of a parent. The static Show methods go through showOver, which centres the new dialog and hands
 * it to the parent; ShowQuitQuestion does the same steps itself because it has texts and a
 * callback to set first. A button press then reaches OnEvent, which sets a result where the dialog
 * has one and marks the dialog with WF_REMOVE. A missing layout is logged and does not stop the
 * dialog from being built.
 */
#include "src/game/ui/dialogs.h"

#include "engine/core/log.h"
#include "engine/gui/checkboxwidget.h"
#include "src/game/base/gamesettings.h"

#include <cstring>

namespace game {

namespace {

void loadLayout(CWindow* dialog, const char* layout) {
    if (!dialog->LoadTemplate(mwk::gui::CFixedString88(layout)))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", layout);
}

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }

bool senderIs(mwk::gui::CBaseWidget* sender, const char* name) {
    return sender && sender->GetName().Str() == name;
}

// Centre, lay out (or the other way round), show over the parent; the parent keeps it.
// Without a parent nothing would hold the dialog: it is not shown and null is returned.
template <class T>
T* showOver(CWindow* parent, T* dialog, bool layoutFirst) {
    // Holds the new dialog for the length of this function: without a parent, leaving here drops
    // that reference, and with one the parent's reference keeps the returned pointer usable while
    // the window stays open.
    mwk::misc::CRefHandle<T> hold(dialog);
    if (!parent) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "a dialog without a parent window is not shown");
        return nullptr;
    }
    // CenterOver reads the actual size, so the order decides whether it sees the size before or
    // after this layout pass; of the callers here only the wait dialog centres first.
    if (layoutFirst) dialog->UpdateLayout();
    CenterOver(dialog, parent);
    if (!layoutFirst) dialog->UpdateLayout();
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog));
    return dialog;
}

}  // namespace

void LoadLayoutOrLog(CWindow* window, const char* layout) {
    if (!window->LoadTemplate(mwk::gui::CFixedString88(layout)))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", layout);
}

// The position is relative to the parent's own corner. A window 400 wide in a parent 1000 wide
// gets x = 300; one wider than its parent gets a negative x and sticks out equally on both sides.
void CenterOver(CWindow* window, const mwk::gui::CBaseWidget* parent) {
    if (!window || !parent) return;
    const auto& own = window->GetActualSize();
    const auto& outer = parent->GetActualSize();
    window->SetPosXY((outer.width - own.width) * 0.5f, (outer.height - own.height) * 0.5f);
}

CWaitDialog::CWaitDialog() { loadLayout(this, "wait_dialog"); }

CWaitDialog* CWaitDialog::Show(CWindow* parent) { return showOver(parent, new CWaitDialog(), false); }

CErrorDialog::CErrorDialog(const std::wstring& message) {
    loadLayout(this, "error_dialog");
    SetChildText("error", message);
}

CErrorDialog* CErrorDialog::Show(CWindow* parent, const std::wstring& message) {
    return showOver(parent, new CErrorDialog(message), true);
}

// The sender is not looked at, so a press from any button closes the dialog.
int CErrorDialog::OnEvent(const char* name, mwk::gui::CBaseWidget*) {
    if (!isPressed(name)) return 0;
    SetResult(0);
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

CUpdateDialog::CUpdateDialog() { loadLayout(this, "client_update_window"); }

CUpdateDialog* CUpdateDialog::Show(CWindow* parent) { return showOver(parent, new CUpdateDialog(), true); }

// Only the widget named "ok" closes this one; other presses return 0 as not handled.
int CUpdateDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name) || !senderIs(sender, "ok")) return 0;
    SetResult(0);
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

CWiFiDialog::CWiFiDialog() {
    loadLayout(this, "wifi_dialog");
    // The cast gives null both when the child is absent and when it is not a check box, so the one
    // test below covers both cases.
    m_Accept = mwk::misc::CRefHandle<mwk::gui::CCheckboxWidget>(
            dynamic_cast<mwk::gui::CCheckboxWidget*>(FindChild("accept", false).Get()));
    if (!m_Accept) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "Wi-Fi dialog: no check box 'accept'");
        return;
    }
    // The box reports its state to us, so the stored flag matches what the player sees.
    m_Accept->SetChecked(!PlatformWantsWifiWarning(), true);
}

CWiFiDialog* CWiFiDialog::Show(CWindow* parent) { return showOver(parent, new CWiFiDialog(), true); }

// Needs both conditions: the warning is still wanted and the network type is something other than
// 1.
bool CWiFiDialog::IsRequired() { return PlatformWantsWifiWarning() && PlatformNetworkType() != 1; }

int CWiFiDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (name && std::strcmp(name, "check_changed") == 0) {
        if (!m_Accept || sender != m_Accept.Get()) return 0;
        CGameSettings* settings = CGameSettings::GetInstance();
        // The stored flag is the inverse of the box: a ticked box stores false, meaning no more
        // warning. It is saved at once, without waiting for "ok".
        settings->SetWifiDialog(!m_Accept->IsChecked());
        settings->Save();
        return 1;
    }
    if (!isPressed(name) || !senderIs(sender, "ok")) return 0;
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

CYesNoDialog::CYesNoDialog(const mwk::gui::CFixedString88& layout) {
    if (!LoadTemplate(layout))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", layout.c_str());
}

// Any pressed button closes the dialog, but only "yes" gives 1; every other sender, a null one
// included, counts as 0.
int CYesNoDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name)) return 0;
    SetResult(senderIs(sender, "yes") ? 1 : 0);
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

CYesNoDialog* CYesNoDialog::Show(CWindow* parent, const mwk::gui::CFixedString88& layout) {
    return showOver(parent, new CYesNoDialog(layout), true);
}

// The caller learns the answer through the close callback, which may be null. The returned pointer
// is not owned by the caller; without a parent it is null and nothing is built.
CYesNoDialog* ShowQuitQuestion(CWindow* parent, CWindow::CloseCallback answered, void* context) {
    if (!parent) return nullptr;
    mwk::misc::CRefHandle<CYesNoDialog> dialog(new CYesNoDialog(mwk::gui::CFixedString88("yes_no_dialog_big")));
    // The texts go in before UpdateLayout and CenterOver so that the layout pass and the centring
    // work with the final content.
    dialog->SetChildText("info_description", L"$956");
    dialog->SetChildText("title", L"$957");
    dialog->SetChildText("subtitle", L"$65");
    dialog->UpdateLayout();
    CenterOver(dialog.Get(), parent);
    // Registered before the dialog is shown, so no answer can come ahead of the callback.
    if (answered) dialog->AddCloseCallback(answered, context);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

}  // namespace game
