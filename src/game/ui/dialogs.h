// The game's small dialogs, each a game window built from its layout template:
//
//   wait             "wait_dialog"            no buttons; its owner closes it
//   error            "error_dialog"           label "error"; any "pressed" closes it, result 0
//   client update    "client_update_window"   "ok" closes it, result 0
//   Wi-Fi warning    "wifi_dialog"            "ok" closes it; "accept" decides whether it
//                                             is wanted again
//   content download "download_dialog"        see downloaddialog.h
//   yes/no           named by the caller      "yes" answers 1, any other button 0
//
// `Show` builds the dialog, centres it over the parent and shows it as the parent's child
// window; the parent holds it, the returned pointer carries no reference of its own. A
// layout that is missing is logged and leaves an empty dialog that still works. Callers
// that keep the pointer register a close callback to forget it. Main thread only.
#pragma once

#include "engine/gui/checkboxwidget.h"
#include "src/game/ui/downloaddialog.h"
#include "src/game/ui/gamewindow.h"

#include <string>

namespace game {

class CWaitDialog : public CWindow {
public:
    CWaitDialog();
    static CWaitDialog* Show(CWindow* parent);
};

class CErrorDialog : public CWindow {
public:
    explicit CErrorDialog(const std::wstring& message);
    static CErrorDialog* Show(CWindow* parent, const std::wstring& message);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
};

class CUpdateDialog : public CWindow {
public:
    CUpdateDialog();
    static CUpdateDialog* Show(CWindow* parent);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
};

class CWiFiDialog : public CWindow {
public:
    // "accept" is ticked unless the platform asks for the metered-connection warning.
    CWiFiDialog();
    static CWiFiDialog* Show(CWindow* parent);
    // When the platform asks for the warning and its network type is not 1. Never on this
    // platform: it does not ask, and its network type is 2.
    static bool IsRequired();
    // "pressed" from "ok" closes it (result unchanged); "check_changed" stores whether the
    // warning is wanted again ("accept" clear) and saves the settings at once.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    mwk::gui::CCheckboxWidget* GetAccept() const { return m_Accept.Get(); }

    // The platform's answers.
    static bool PlatformWantsWifiWarning() { return false; }
    static int PlatformNetworkType() { return 2; }

private:
    // Held; null when the layout lacks it.
    mwk::misc::CRefHandle<mwk::gui::CCheckboxWidget> m_Accept;
};

class CYesNoDialog : public CWindow {
public:
    explicit CYesNoDialog(const mwk::gui::CFixedString88& layout);
    // "pressed" from "yes": result 1; from any other child: 0; then the dialog goes.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Builds the dialog, lays it out, centres it over the parent and shows it there.
    static CYesNoDialog* Show(CWindow* parent, const mwk::gui::CFixedString88& layout);
};

// Centres the window over the parent (a widget leaving counts as 0 x 0) by the sizes as
// they stand.
void CenterOver(CWindow* window, const mwk::gui::CBaseWidget* parent);

// The question whether to leave the game ("yes_no_dialog_big": "$957", "$65", "$956"), laid
// out, centred over the parent and shown as its child; `answered` gets (context, result)
// when it goes (1: yes); null without a parent. The main menu and the map's options dialog ask it.
CYesNoDialog* ShowQuitQuestion(CWindow* parent, CWindow::CloseCallback answered, void* context);

}  // namespace game
