/*
 * Runs the title screen: each frame the window refreshes the social buttons and version texts,
 * then moves the Play login on by at most one step. Pressing Play only sets the first step; the
 * work is done in Update, which polls the network profile and finally asks the screens object for
 * the map or the start window. Dialogs opened here are kept as raw pointers that their close
 * callbacks set back to null, so a set pointer means an open dialog. While the update offer is
 * open, the login steps stand still.
 */
#include "src/game/app/mainmenuwindow.h"

#include "engine/core/format.h"
#include "engine/core/gamedescription.h"
#include "engine/gui/widget.h"
#include "engine/res/strings.h"
#include "src/game/server/analytics.h"
#include "src/game/base/debugtrace.h"
#include "src/game/ui/dialogs.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/base/gamesettings.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/platformservices.h"
#include "src/game/app/screens.h"
#include "src/game/store/socialprofile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace game {

namespace {

// A missing widget counts as not shown, so callers can pass the result of GetChildWidget without
// checking it first.
bool isShown(const mwk::gui::CWidget* w) { return w && !(w->GetFlags() & mwk::gui::WF_HIDDEN); }

bool socialAvailable() {
    CSocialProfile* social = CSocialProfile::GetInstance();
    return social && social->IsSocialNetworkAvailable();
}

bool socialLoggedIn() {
    CSocialProfile* social = CSocialProfile::GetInstance();
    return social && social->IsLoggedIn();
}

bool autoLogin() {
    CGameSettings* settings = CGameSettings::GetInstance();
    return settings && settings->IsFacebookAutoLogin();
}

}  // namespace

CMainMenuWindow::CMainMenuWindow() {
    // A virtual call in a constructor runs this class's own Init. Init does not read m_Version, so
    // the version can be filled in afterwards.
    Init();
    m_Version = GetApplicationVersion();
    if (autoLogin())
        if (CSocialProfile* social = CSocialProfile::GetInstance()) social->Login(0);
    if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->RequestSocialLoginInfo();
}

CMainMenuWindow::~CMainMenuWindow() {
    // Our dialogs may outlive us in someone else's hands; they must not call back.
    if (m_DownloadDialog) m_DownloadDialog->RemoveCloseCallback(&OnDownloadDialogClosed, this);
    // The callbacks carry this menu as a raw pointer. A dialog that has already closed has set its
    // member to null and is skipped here.
    if (m_UpdateDialog) m_UpdateDialog->RemoveCloseCallback(&OnUpdateDialogClosed, this);
    if (m_ErrorDialog) m_ErrorDialog->RemoveCloseCallback(&OnErrorDialogClosed, this);
    if (m_QuitDialog) m_QuitDialog->RemoveCloseCallback(&OnQuitAnswer, this);
}

void CMainMenuWindow::Init() {
    LoadTemplate(mwk::gui::CFixedString88("main_menu_window"));
    char language[16] = {};
    // When the language cannot be determined, the Russian logo is hidden, just as for any language
    // other than "ru".
    const bool known = mwk::core::GetUserUiLanguage(language, sizeof language);
    HideChildWidget(known && std::strcmp(language, "ru") == 0 ? "logo_en" : "logo_ru");
    // The resource profile is for developers: shown only in a debug build of the description,
    // as the level window's cheats are.
    if (mwk::core::CGameDescription::GetInstance()->m_Debug != 0)
        SetChildTextUtf8("debug_info", mwk::core::CGameDescription::GetInstance()->GetResourcesProfile().c_str());
    else
        HideChildWidget("debug_info");

    // The menu covers the whole screen (its design size follows the screen's aspect), so its
    // centred and edge-anchored widgets land at the screen's centre and edges.
    const ScreenSizes sizes = GetScreenSizes();
    // Both sizes must be known, or the design size is used for both; a screen width is never
    // paired with a design height. With a screen of 1280 by 0, the design size is taken.
    const bool sized = sizes.screenWidth > 0 && sizes.screenHeight > 0;
    const auto dw = static_cast<float>(sized ? sizes.screenWidth : sizes.designWidth);
    const auto dh = static_cast<float>(sized ? sizes.screenHeight : sizes.designHeight);
    // The container gets its size before the layout runs, because the widgets inside it are placed
    // against that size.
    if (mwk::gui::CWidget* container = GetChildWidget("container")) container->SetSize(dw, dh);
    UpdateLayoutEx(true);
    ArrangeLayout(true);

    if (mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance()) {
        // Without the strings factory or this string, the hint keeps the text from the template.
        if (const wchar_t* format = strings->GetString(533)) {
            wchar_t text[256] = {};
            mwk::core::FormatStringW(text, 256, format, 100);
            SetChildText("hint_fb_login_award", text);
        }
    }
    UpdateSocialButtons();
    SetSize(dw, dh);
    HideChildWidget("help");
}

void CMainMenuWindow::Update() {
    CWindow::Update();
    UpdateSocialButtons();
    // Runs before the check below, so an update offer opened in this very frame already holds back
    // the other dialogs and the Play steps.
    UpdateVersions();
    if (m_UpdateDialog) return;
    UpdateDialogs();
    UpdatePlaySteps();
}

void CMainMenuWindow::UpdateSocialButtons() {
    const bool available = socialAvailable();
    // Being logged in counts only while the network is available, so losing the network also hides
    // "invite" further down.
    const bool loggedIn = available && socialLoggedIn();
    mwk::gui::CWidget* facebook = GetChildWidget("facebook");
    if (!available && isShown(facebook)) {
        HideChildWidget("facebook");
        HideChildWidget("hint_fb_login");
    } else if (available && facebook && !isShown(facebook)) {
        ShowChildWidget("facebook");
    } else if (available && loggedIn && isShown(facebook)) {
        HideChildWidget("facebook");
        SetChildText("hint_fb_login_award", L"$535");
    }
    if (loggedIn)
        ShowChildWidget("invite");
    else
        HideChildWidget("invite");
    if (isShown(GetChildWidget("play_games"))) {
        for (const char* name : {"play_games_achievements", "play_games_leaderboards", "play_games_quests",
                                 "play_games_gifts", "play_games"})
            HideChildWidget(name);
    }
}

bool CMainMenuWindow::IsNewer(const CVersion& latest, const CVersion& current) {
    const int a[] = {latest.major, latest.minor, latest.build, latest.revision};
    const int b[] = {current.major, current.minor, current.build, current.revision};
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return false;
}

void CMainMenuWindow::UpdateVersions() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    const std::string& timeUpdate = profile->GetTimeUpdate();
    // Until the profile has an update time, both version lines keep their earlier text.
    if (!timeUpdate.empty()) {
        const CVersion content = DownloadController::GetInstance()->GetContentVersion();
        char text[512];
        std::snprintf(text, sizeof text, "v %d.%d.%d.%d-%d.%d.%d.%d-%s", m_Version.major, m_Version.minor,
                      m_Version.build, m_Version.revision, content.major, content.minor, content.build,
                      content.revision, timeUpdate.c_str());
        SetChildTextUtf8("version", text);
        // Ids below 1 are not printed; then the line holds the server name alone. With id 42 it
        // starts with "42-".
        const int id = profile->GetUserIdOrFallback();
        if (id < 1)
            std::snprintf(text, sizeof text, "%s", profile->GetServerName().c_str());
        else
            std::snprintf(text, sizeof text, "%d-%s", id, profile->GetServerName().c_str());
        SetChildTextUtf8("version2", text);
    }
    // The open dialog's pointer keeps this from stacking a second offer in the next frame. After
    // closing, the offer comes back as long as the profile still reports a newer version.
    if (!m_UpdateDialog && IsNewer(profile->GetLatestVersion(), m_Version)) {
        m_UpdateDialog = CUpdateDialog::Show(this);
        m_UpdateDialog->AddCloseCallback(&OnUpdateDialogClosed, this);
    }
}

void CMainMenuWindow::UpdateDialogs() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (profile && profile->HasError() && m_DownloadDialog) {
        m_DownloadDialog->RemoveCloseCallback(&OnDownloadDialogClosed, this);
        m_DownloadDialog->AddFlags(mwk::gui::WF_REMOVE);
        m_DownloadDialog = nullptr;
    }
    // The flag is cleared only when the dialog is really shown. While another child window is
    // open, or no Wi-Fi dialog is required, the check is repeated each frame; after showing once
    // it is over for this menu.
    if (m_WifiCheckPending && CWiFiDialog::IsRequired() && !GetChild()) {
        m_WifiCheckPending = false;
        CWiFiDialog::Show(this);
    }
}

// Disabling covers all three buttons, but enabling skips social buttons that are hidden at that
// moment; "play" is enabled either way.
void CMainMenuWindow::SetButtonsEnabled(bool enabled) {
    if (enabled) {
        EnableChildWidget("play");
        if (isShown(GetChildWidget("facebook"))) EnableChildWidget("facebook");
        if (isShown(GetChildWidget("invite"))) EnableChildWidget("invite");
    } else {
        DisableChildWidget("play");
        DisableChildWidget("facebook");
        DisableChildWidget("invite");
    }
}

void CMainMenuWindow::ShowMenuError(const std::wstring& text) {
    // The message is dropped, not queued, when any child window is already open.
    if (m_ErrorDialog || GetChild()) return;
    m_ErrorDialog = CErrorDialog::Show(this, text);
    m_ErrorDialog->AddCloseCallback(&OnErrorDialogClosed, this);
}

void CMainMenuWindow::UpdatePlaySteps() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Kept to notice below that this frame fell back to idle, whichever case caused it.
    const EPlayStep before = m_PlayStep;
    switch (m_PlayStep) {
    case kInitialize: {
        DebugTrace("Play step", "initialize");
        if (!socialLoggedIn() && autoLogin())
            if (CSocialProfile* social = CSocialProfile::GetInstance()) social->Login(0);
        // The world map's packages load with the map until the world map exists.
        const std::string login = GetPlatformUserId();
        // A missing network profile ends here too, with the same message as a missing platform id.
        if (login.empty() || !profile) {
            // Without a platform identity nobody may log in: the shared account would mix players.
            m_PlayStep = kIdle;
            ShowMenuError(L"Platform service is not available.");
            break;
        }
        profile->SetLogin("unknown", login);
        // The buttons are disabled from here on, and only the fall back to idle enables them
        // again; a successful start leaves them disabled while the next screen takes over.
        m_PlayStep = kWaitLogin;
        SetButtonsEnabled(false);
        break;
    }
    case kWaitLogin:
        if (!profile) {
            m_PlayStep = kIdle;
        } else if (profile->HasUserId()) {
            DebugTrace("Play step", "login");
            m_PlayStep = kWaitProfile;
        } else if (!profile->GetErrorText().empty()) {
            m_PlayStep = kIdle;
        }
        break;
    case kWaitProfile:
        if (!profile) {
            m_PlayStep = kIdle;
        } else if (profile->HasUserId() && !profile->IsLoggedIn()) {
            DebugTrace("Play step", "profile");
            m_PlayStep = kStart;
        } else if (!profile->GetErrorText().empty()) {
            m_PlayStep = kIdle;
        }
        break;
    case kStart: {
        DebugTrace("Play step", "start!");
        // Set before the switch of screens: the menu may be updated again before it is removed,
        // and kStarted falls into the default case, so the session is reported and the screen
        // opened once per Play.
        m_PlayStep = kStarted;
        LogStartSession();
        // Without a profile or without a state for this mission, the player counts as new and gets
        // the start window.
        const MissionState* mission = profile ? profile->GetMissionState(1) : nullptr;
        if (mission && mission->levels[0].reached)
            CScreens::GetInstance().ShowMapWindow(false);
        else
            CScreens::GetInstance().ShowStartWindow();
        break;
    }
    default:
        break;
    }
    // True just in the frame of the fall back, so an idle menu does not enable its buttons again
    // every frame.
    if (before != kIdle && m_PlayStep == kIdle) {
        DebugTrace("Play step", "reset!");
        SetButtonsEnabled(true);
    }
}

int CMainMenuWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    // Returns 1 for the buttons handled here and 0 for other events, unknown buttons and a missing
    // name or sender.
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
    const std::string button = sender->GetName().Str();
    if (button == "play") {
        DebugTrace("Main menu", "Play pressed.");
        // Only records the request; the next UpdatePlaySteps carries it out.
        m_PlayStep = kInitialize;
    } else if (button == "facebook") {
        if (CSocialProfile* social = CSocialProfile::GetInstance()) {
            if (social->IsLoggedIn())
                social->Logout();
            else
                social->Login(0);
        }
    } else if (button == "help") {
        OpenHelpDesk();
    } else {
        return 0;
    }
    return 1;
}

void CMainMenuWindow::Close() {
    // A second close request while the question is open is ignored, so there is one question at a
    // time.
    if (m_QuitDialog) return;
    m_QuitDialog = ShowQuitQuestion(this, &OnQuitAnswer, this);
}

void CMainMenuWindow::OnQuitAnswer(void* menu, int result) {
    // Cleared for every answer, so after anything but 1 the menu stays and Close can ask again.
    static_cast<CMainMenuWindow*>(menu)->m_QuitDialog = nullptr;
    if (result == 1) CScreens::GetInstance().Host().Quit();
}

void CMainMenuWindow::OnDownloadDialogClosed(void* menu, int) {
    static_cast<CMainMenuWindow*>(menu)->m_DownloadDialog = nullptr;
}

void CMainMenuWindow::OnErrorDialogClosed(void* menu, int) {
    // The profile's error is cleared together with the dialog, because the waiting steps read the
    // profile's error text.
    if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->ClearError();
    static_cast<CMainMenuWindow*>(menu)->m_ErrorDialog = nullptr;
}

void CMainMenuWindow::OnUpdateDialogClosed(void* menu, int) {
    static_cast<CMainMenuWindow*>(menu)->m_UpdateDialog = nullptr;
    // The dialog's result is not looked at: however the offer was closed, the store page opens if
    // the description names one.
    const std::string store = GetDescriptionSetting("store_url");
    if (!store.empty()) OpenUrl(store);
}

}  // namespace game
