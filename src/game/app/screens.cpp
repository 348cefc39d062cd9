/*
 * Replaces one top-level window by another through a host, which is the running application unless
 * another was set. Every Show method ends in SwitchTo, which marks the leaving window and hands
 * over the new one; a deferred map only marks, and Update builds it later. The reference to the
 * last window handed over covers the time until the root has taken it, so a second switch in that
 * time can mark it too.
 */
#include "src/game/app/screens.h"

#include "engine/core/application.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "sound/openal/audiomanager.h"
#include "src/game/ui/dialogs.h"
#include "src/game/app/mainmenuwindow.h"
#include "src/game/app/splashwindow.h"
#include "src/game/map/mapwindow.h"

namespace game {

namespace {

constexpr UINT kTestWindowKey = 0xC0;

class CApplicationHost : public IScreenHost {
public:
    mwk::core::CAppWindowRef GetRootWindow() override {
        mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent();
        return app ? app->GetRootWindow() : mwk::core::CAppWindowRef();
    }
    void SetRootWindow(const mwk::core::CAppWindowRef& window) override {
        if (mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent()) app->SetRootWindow(window);
    }
    void StopAllAndClear() override {
        mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent();
        // Without an application, or with an audio manager of another type, nothing is stopped.
        if (auto* audio = app ? dynamic_cast<mwk::sound::CAudioManager*>(app->GetAudioManager()) : nullptr)
            audio->StopAllAndClear();
    }
    void Quit() override {
        if (mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent()) app->Quit();
    }
};

mwk::gui::CBaseWidget* asWidget(const mwk::core::CAppWindowRef& window) {
    return dynamic_cast<mwk::gui::CBaseWidget*>(window.Get());
}

}  // namespace

CScreens& CScreens::GetInstance() {
    static CScreens screens;
    return screens;
}

IScreenHost& CScreens::Host() {
    static CApplicationHost application;
    return m_Host ? *m_Host : application;
}

void CScreens::SwitchTo(const CWindowRef& window) {
    IScreenHost& host = Host();
    mwk::gui::CBaseWidget* root = asWidget(host.GetRootWindow());
    if (root) root->AddFlags(mwk::gui::WF_REMOVE);
    // Two switches in one frame: with the menu as root, the start window and then the map are
    // requested. The second call marks the start window here, which never became root, and only
    // the map remains.
    if (m_LastSwitched && m_LastSwitched.Get() != root) m_LastSwitched->AddFlags(mwk::gui::WF_REMOVE);
    m_LastSwitched = window;
    if (window) host.SetRootWindow(mwk::core::CAppWindowRef(window.Get()));
}

void CScreens::ShowSplash() { SwitchTo(CWindowRef(new CSplashWindow())); }

void CScreens::ShowMainMenu() { SwitchTo(CWindowRef(new CMainMenuWindow())); }

void CScreens::ShowStartWindow() { SwitchTo(CWindowRef(new CStartWindow())); }

void CScreens::ShowMapWindow(bool deferred) {
    // Set on each call, so an immediate request cancels a deferred one, and the call from Update
    // clears the flag before building the map, which is therefore built once.
    m_MapPending = deferred;
    if (deferred) {
        Host().StopAllAndClear();
        SwitchTo(CWindowRef());
        return;
    }
    CWindowRef map;
    if (m_MapMaker) map = m_MapMaker();
    // A maker that returns null falls back to the standard map window.
    if (!map) map = CWindowRef(new CMapWindow());
    SwitchTo(map);
}

void CScreens::Update() {
    // Once the GUI root has taken it, the window is the root's business alone.
    if (m_LastSwitched && Host().GetRootWindow().Get() == static_cast<mwk::core::IAppWindow*>(m_LastSwitched.Get()))
        m_LastSwitched = CWindowRef();
    if (m_MapPending && !Host().GetRootWindow()) ShowMapWindow(false);
}

// After this, Host falls back to the current application, and a deferred map that was still
// waiting is no longer built.
void CScreens::Reset() {
    m_LastSwitched = CWindowRef();
    m_MapPending = false;
    m_MapMaker = nullptr;
    m_Host = nullptr;
}

bool CScreens::OnWindowMessage(UINT message, WPARAM wParam) {
    if (message != WM_KEYDOWN || wParam != kTestWindowKey) return false;
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return false;
    mwk::core::CSettingsGroupPtr settings = description->m_Root->FindChild(mwk::core::CSettingsGroup::Key("settings"));
    // A missing group, an empty name, a root that is no GUI window or a template that gives no
    // window all end with false and open nothing.
    if (!settings) return false;
    const std::string& id = settings->GetValue(mwk::core::CSettingsGroup::Key("test_window"));
    if (id.empty()) return false;
    auto* root = dynamic_cast<mwk::gui::CBaseWindow*>(Host().GetRootWindow().Get());
    if (!root) return false;
    CWindowRef window = CreateTemplateWindow(mwk::gui::CFixedString88(id));
    if (!window) return false;
    CenterOver(window.Get(), root);
    root->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return true;
}

}  // namespace game
