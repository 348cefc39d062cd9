// Window switching of the application: the screens object builds the windows and hands
// them to the GUI root; the application forwards to it and passes on its hooks.
#include "src/game/app/gameapplication.h"

#include "src/game/base/screenmode.h"
#include "src/game/app/screens.h"

namespace game {

void CGameApplication::ShowSplash() { CScreens::GetInstance().ShowSplash(); }

void CGameApplication::ShowMainMenu() { CScreens::GetInstance().ShowMainMenu(); }

void CGameApplication::ShowMapWindow(bool deferred) { CScreens::GetInstance().ShowMapWindow(deferred); }

bool CGameApplication::IsMapPending() const { return CScreens::GetInstance().IsMapPending(); }

void CGameApplication::OnWindowMessage() {
    if (m_SystemIntegration && !IsShutDown())
        if (const mwk::core::CMessageRecord* message = m_SystemIntegration->CurrentMessage())
            CScreens::GetInstance().OnWindowMessage(message->message, message->wParam);
    CApplication::OnWindowMessage();
}

void CGameApplication::OnScreenModeChanged(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) {
    game::OnScreenModeChanged(*m_ResolutionSwitcher, GetRootWindow(), fullscreen, trueColor, width, height);
}

void CGameApplication::OnBeforeScreenModeChange(bool fullscreen, bool trueColor, std::int32_t width,
                                                std::int32_t height) {
    game::OnBeforeScreenModeChange(*m_ResolutionSwitcher, GetRootWindow(), fullscreen, trueColor, width, height);
}

}  // namespace game
