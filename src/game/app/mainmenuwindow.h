// The game's title screen ("main_menu_window"): Play, the social buttons and help; the
// program, content and server versions; the client-update offer and the dialogs that
// follow the profile and the content download; closing it asks whether to quit.
//
// Play logs the player in step by step, one step per frame at most:
//
//   1 initialize  the server login is set to the platform user id (no id: back to 0)
//   3 login       waits for the user id; an error text goes back to 0
//   4 profile     waits for the profile that follows the login; an error goes back to 0
//   5 start!      the session start is reported, then the map (mission 1 level 1
//                 reached) or the start window with the intro
//
// Falling back to 0 ("reset!") enables Play again in the same frame. Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"
#include "src/game/base/helpers.h"

#include <cstdint>

namespace game {

class CDownloadContentDialog;
class CUpdateDialog;
class CErrorDialog;

class CMainMenuWindow : public CWindow {
public:
    enum EPlayStep : std::int32_t {
        kIdle = 0,
        kInitialize = 1,
        kWaitLogin = 3,
        kWaitProfile = 4,
        kStart = 5,
        kStarted = 6,
    };

    CMainMenuWindow();
    ~CMainMenuWindow() override;
    void Init() override;
    void Update() override;
    // Asks whether to quit ("yes_no_dialog_big"); the menu stays until the answer.
    void Close() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    EPlayStep GetPlayStep() const { return m_PlayStep; }
    CUpdateDialog* GetUpdateDialog() const { return m_UpdateDialog; }
    CErrorDialog* GetMenuErrorDialog() const { return m_ErrorDialog; }

    static void OnQuitAnswer(void* menu, int result);
    static void OnDownloadDialogClosed(void* menu, int result);
    static void OnErrorDialogClosed(void* menu, int result);
    static void OnUpdateDialogClosed(void* menu, int result);

    // True when `latest` is newer than `current`, part by part from the first.
    static bool IsNewer(const CVersion& latest, const CVersion& current);

private:
    void UpdateSocialButtons();
    void UpdateVersions();
    void UpdateDialogs();
    void UpdatePlaySteps();
    void ShowMenuError(const std::wstring& text);
    void SetButtonsEnabled(bool enabled);

    CDownloadContentDialog* m_DownloadDialog = nullptr;
    CUpdateDialog* m_UpdateDialog = nullptr;
    CErrorDialog* m_ErrorDialog = nullptr;
    CWindow* m_QuitDialog = nullptr;
    CVersion m_Version;
    EPlayStep m_PlayStep = kIdle;
    bool m_WifiCheckPending = true;
};

}  // namespace game
