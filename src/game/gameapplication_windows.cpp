// Window switching of the application: the new window becomes the pending root window and
// the old one is marked closed (flag 8). The screens load their layouts by name.
#include "src/game/gameapplication.h"

#include "engine/core/log.h"
#include "engine/gui/window.h"
#include "src/game/debugtrace.h"

namespace game {

namespace {

constexpr std::uint32_t kClosedFlag = 8;

void SwitchRoot(CGameApplication& app, const char* layout) {
    mwk::misc::CRefHandle<mwk::gui::CWindow> window(new mwk::gui::CWindow());
    if (!window->LoadTemplate(mwk::core::CFixedString88(layout)))
        mwk::core::CLog::Instance()->LogMessage("app", 3, "the layout '%s' is missing", layout);
    if (mwk::core::CAppWindowRef old = app.GetRootWindow())
        if (auto* widget = dynamic_cast<mwk::gui::CWindow*>(old.Get())) widget->AddFlags(kClosedFlag);
    app.SetRootWindow(mwk::core::CAppWindowRef(window.Get()));
    DebugTrace("SwitchWindow:", layout);
}

}  // namespace

void CGameApplication::ShowSplash() { SwitchRoot(*this, "splash_window"); }

void CGameApplication::ShowMainMenu() { SwitchRoot(*this, "main_menu_window"); }

void CGameApplication::ShowMapWindow(bool deferred) {
    if (deferred) {
        m_MapPending = true;
        if (mwk::core::CAppWindowRef old = GetRootWindow())
            if (auto* widget = dynamic_cast<mwk::gui::CWindow*>(old.Get())) widget->AddFlags(kClosedFlag);
        SetRootWindow(mwk::core::CAppWindowRef());
        return;
    }
    m_MapPending = false;
    SwitchRoot(*this, "map_window");
}

}  // namespace game
