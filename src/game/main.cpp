// Program entry of the game. The arguments, joined with spaces, are the game's command line
// ("user_id=<n>;", "test_tournament"); the program's own folder becomes the current folder,
// so the game finds its description and packages beside it wherever it is started from.
//
// "--frames N" (or MWK_RUN_FRAMES=N) closes the window after N passes of the loop, as the
// player would; both are taken out before the command line is joined. Without a display the
// window is virtual and nobody can close it, so the run then stops after 600 passes (ten
// seconds) unless told otherwise. SIGTERM and SIGINT close the window too.
#include "engine/core/crashhandler.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/widget.h"
#include "engine/gui/window.h"
#include "engine/misc/anim/audio/clipsoundplayer.h"
#include "engine/misc/anim/clip.h"
#include "src/game/app/gameapplication.h"
#include "src/game/base/helpers.h"
#include "src/game/app/gameservices.h"
#include "src/game/app/mainmenuwindow.h"
#include "src/game/app/splashwindow.h"
#include "src/game/server/tournamentresults.h"

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr long kHeadlessFrames = 600;

// Dev check of the input road (MWK_GUI_CLICK_CHECK set): a root window holding one widget
// at (100, 50), 400 x 300, that logs the presses it gets; a left click is injected into the
// window at client (300, 200) after a few passes, so the log shows where it arrived.
class CClickCheckWidget : public mwk::gui::CWidget {
public:
    CClickCheckWidget() : CWidget("click_check", 0, mwk::gui::IM_MOUSE_DOWN) {}
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t, int pass) override {
        if (pass == 0)
            mwk::core::CLog::Instance()->LogMessage("app", 1, "gui click check: button %i at %i,%i", button, p.x, p.y);
        return pass == 0;
    }
};

class CClickCheckApplication : public game::CGameApplication {
public:
    using CGameApplication::CGameApplication;
    bool Init() override {
        if (!CGameApplication::Init()) return false;
        // One GUI unit a pixel, whatever mode the settings asked for.
        ChangeScreenMode(false, true, 1024, 768);
        if (auto* renderer = dynamic_cast<mwk::graphics::CApplicationRenderer*>(GetRenderer()))
            renderer->GetRenderer().SetSourceSize(1024, 768);
        mwk::misc::CRefHandle<mwk::gui::CWindow> window(new mwk::gui::CWindow());
        window->SetSize(1024, 768);
        mwk::gui::CWidgetRef widget(new CClickCheckWidget());
        widget->SetPosXY(100, 50);
        widget->SetSize(400, 300);
        window->AddChild(widget);
        SetRootWindow(mwk::core::CAppWindowRef(window.Get()));
        // The check is of the input's road, at a fixed pass however fast passes run: its window
        // takes the click without standing its opening time first.
        if (auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(GetGuiRoot())) gui->SetSettleMs(0);
        return true;
    }
    void Tick() override {
        CGameApplication::Tick();
        if (GetPasses() == 5 && GetWindow()) {
            const LPARAM at = static_cast<LPARAM>((200u << 16) | 300u);
            compat::InjectMessage(GetWindow()->GetWindowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
            compat::InjectMessage(GetWindow()->GetWindowHandle(), WM_LBUTTONUP, 0, at);
        }
    }
};

// Dev check of the screens (MWK_SCREEN_CHECK set): right after the first frame that showed the
// splash picture in full, the game says so in its log and stops itself (SIGSTOP) until it is
// continued (SIGCONT), so a screen check reads the window in that very state however slowly
// the machine runs; the splash's own time goes on once it runs again.
class CScreenCheckApplication : public game::CGameApplication {
public:
    using CGameApplication::CGameApplication;
    void RenderFrame() override {
        CGameApplication::RenderFrame();
        if (m_SplashShown || !m_Check) return;
        auto* splash = dynamic_cast<game::CSplashWindow*>(GetRootWindow().Get());
        const mwk::gui::CWidget* picture = splash ? splash->GetChildWidget("background_image") : nullptr;
        if (!picture || (picture->GetFlags() & mwk::gui::WF_HIDDEN) || picture->GetColor().a != 255) return;
        m_SplashShown = true;
        mwk::core::CLog::Instance()->LogMessage("app", 1, "screen check: the splash is shown in full; stopped until continued");
        mwk::core::CLog::Instance()->Flush();
        raise(SIGSTOP);
    }

private:
    const bool m_Check = std::getenv("MWK_SCREEN_CHECK") != nullptr;
    bool m_SplashShown = false;
};

// Dev check of the road from the main menu into the game (MWK_PRESS_PLAY set): once the main
// menu has been the root window for 30 passes, its "play" button reports a press, as a click
// on it does; the trace then shows the play steps and the server's log the login. The log
// marks when the menu came up and when Play was pressed, for the start-up timing.
class CPlayCheckApplication : public CScreenCheckApplication {
public:
    using CScreenCheckApplication::CScreenCheckApplication;
    void Tick() override {
        CScreenCheckApplication::Tick();
        auto* menu = dynamic_cast<game::CMainMenuWindow*>(GetRootWindow().Get());
        if (!menu || m_Pressed) return;
        if (menu != m_Menu) {
            m_Menu = menu;
            m_Since = GetPasses();
            mwk::core::CLog::Instance()->LogMessage("app", 1, "play check: the main menu is up");
        }
        if (GetPasses() - m_Since < 30) return;
        if (mwk::gui::CWidget* play = menu->GetChildWidget("play")) {
            m_Pressed = true;
            mwk::core::CLog::Instance()->LogMessage("app", 1, "play check: Play pressed");
            mwk::core::CLog::Instance()->Flush();
            menu->OnEvent("pressed", play);
        }
    }

private:
    game::CMainMenuWindow* m_Menu = nullptr;
    long m_Since = 0;
    bool m_Pressed = false;
};

// A positive number, or 0 when the text is not one.
long parseCount(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return (*end == '\0' && v > 0) ? v : 0;
}

// The program's folder becomes the current one; any failure leaves the current folder as it is.
void EnterProgramFolder() {
    wchar_t path[2048];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, path, 2048);
    if (length == 0 || GetLastError() == 122u /* ERROR_INSUFFICIENT_BUFFER */) return;
    std::wstring folder(path, length);
    const std::size_t slash = folder.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return;
    folder.erase(slash == 0 ? 1 : slash);
    SetCurrentDirectoryW(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // First thing, so that any crash from here on leaves a dump.
    mwk::diag::InstallCrashHandler();

    long frameLimit = parseCount(std::getenv("MWK_RUN_FRAMES"));
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frameLimit = parseCount(argv[++i]);
            if (frameLimit == 0) {
                std::fprintf(stderr, "pasturo: --frames takes a positive number of passes\n");
                return 2;
            }
            continue;
        }
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argv[i];
    }
    const game::CommandLine options = game::ParseCommandLine(commandLine);
    game::g_CommandLineUserId = options.userId;
    game::g_TestTournament = options.testTournament;
    game::CTournamentResultsRepository::SetTestMode(options.testTournament);
    if (frameLimit == 0 && compat::IsHeadless()) {
        frameLimit = kHeadlessFrames;
        std::printf("pasturo: no display, running %ld passes without a visible window\n", frameLimit);
    }

    EnterProgramFolder();
    // Sockets of the network library report a closed peer as an error.
    compat::IgnoreBrokenPipes();
    // A termination signal closes the window as the player would: an ordered shutdown.
    if (!compat::CloseWindowsOnSignals()) std::fprintf(stderr, "pasturo: termination signals are not caught\n");

    mwk::misc::anim::InstallAnimationLinks();
    mwk::misc::anim::InstallClipSoundPlayer();
    game::CPasturoServices services;
    mwk::core::SetEngineServices(&services);

    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    const mwk::core::CApplication::ProfileName profile = description->GetResourcesProfile();
    std::unique_ptr<game::CGameApplication> app;
    if (std::getenv("MWK_GUI_CLICK_CHECK"))
        app = std::make_unique<CClickCheckApplication>(profile, description->IsLive());
    else if (std::getenv("MWK_PRESS_PLAY"))
        app = std::make_unique<CPlayCheckApplication>(profile, description->IsLive());
    else if (std::getenv("MWK_SCREEN_CHECK"))
        app = std::make_unique<CScreenCheckApplication>(profile, description->IsLive());
    else
        app = std::make_unique<game::CGameApplication>(profile, description->IsLive());
    app->SetFrameLimit(frameLimit);
    game::CGameApplication::SetImageCacheLimits();
    if (app->Init()) app->Run();
    app->Shutdown();
    const long passes = app->GetPasses();
    app.reset();
    mwk::core::SetEngineServices(nullptr);

    const std::wstring logPath = mwk::core::CLog::Instance()->GetPath();
    if (logPath.empty())
        std::printf("pasturo: closed after %ld passes; the log could not be written\n", passes);
    else
        std::printf("pasturo: closed after %ld passes; log in %s\n", passes, compat::WideToUtf8(logPath).c_str());
    return 0;
}
