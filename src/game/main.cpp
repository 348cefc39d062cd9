// Program entry of the game: the engine application with its window and main loop at 60
// frames per second, until the window is closed.
//
// "--frames N" (or MWK_RUN_FRAMES=N) closes the window after N passes of the loop, as the
// player would. Without a display the window is virtual and nobody can close it, so the
// run then stops after 600 passes (ten seconds) unless told otherwise. SIGTERM and SIGINT
// close the window too.
#include "engine/core/application.h"
#include "engine/core/crashhandler.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/core/systemintegration.h"
#include "engine/graphics/appservices.h"
#include "engine/gui/cursormanager.h"
#include "engine/gui/gestures.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/window.h"
#include "engine/misc/anim/audio/clipsoundplayer.h"
#include "engine/misc/anim/clip.h"
#include "engine/res/appservices.h"
#include "sound/openal/audiomanager.h"
#include "src/game/debugtrace.h"
#include "src/game/gameconstants.h"
#include "src/game/networkprofile.h"

#include "kosu/entry_impl.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The game's application until the game's own takes its place: the engine's defaults,
// a windowed 1024 x 768 mode and an optional limit on the passes of the loop.
class CPasturoApplication : public mwk::core::CApplication {
public:
    CPasturoApplication(const ProfileName& profile, bool live, long frameLimit)
        : CApplication(profile, live), m_Window(false), m_FrameLimit(frameLimit) {
        m_Window.SetTaskbarThumbnail(&m_Thumbnail);
        m_SystemIntegration = &m_Window;
    }
    // The window is ours: shut down while it still exists.
    ~CPasturoApplication() override { Shutdown(); }

    void Shutdown() override {
        if (m_Online) {
            // Every HTTP session goes before the entry that owns their transfer pools.
            m_Online = false;
            game::CNetworkProfile::Release();
            game::CNetworkClient::Shutdown();
            kosu::DestroyKosu();
        }
        CApplication::Shutdown();
    }

    bool Init() override {
        if (!CApplication::Init()) return false;
        // The game's trace lives beside its log, and carries the platform library's errors.
        auto* description = mwk::core::CGameDescription::GetInstance();
        if (!description->m_UserDataFolder.empty())
            compat::SetDebugOutputPath(description->m_UserDataFolder + L"/debug_trace.log");
        game::RegisterKosuLoggerSink();
        // Without the configuration the game runs on zero constants.
        description->LoadXml(L"project/config.xml");
        game::CGameConstants::GetInstance();
        // The platform entry first; the profile asks the game server for its list at once.
        kosu::detail::CreateKosu();
        m_Online = true;
        game::CNetworkProfile::GetInstance();
        SetFrameRate(60);
        const bool ok = ChangeScreenMode(false, true, 1024, 768) || m_Window.GetWindowHandle() != nullptr;
        if (ok && std::getenv("MWK_GUI_CLICK_CHECK")) {
            mwk::misc::CRefHandle<mwk::gui::CWindow> window(new mwk::gui::CWindow());
            window->SetSize(1024, 768);
            mwk::gui::CWidgetRef widget(new CClickCheckWidget());
            widget->SetPosXY(100, 50);
            widget->SetSize(400, 300);
            window->AddChild(widget);
            SetRootWindow(mwk::core::CAppWindowRef(window.Get()));
            m_ClickCheck = true;
        }
        return ok;
    }

    void Tick() override {
        CApplication::Tick();
        if (m_Online) {
            // Replies of this frame are handled before the profile decides what to send next.
            if (auto* client = game::CNetworkClient::GetInstance()) client->Update();
            if (auto* profile = game::CNetworkProfile::GetInstance()) profile->Update();
        }
        if (m_ClickCheck && m_Passes == 5) {
            const LPARAM at = static_cast<LPARAM>((200u << 16) | 300u);
            compat::InjectMessage(m_Window.GetWindowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
            compat::InjectMessage(m_Window.GetWindowHandle(), WM_LBUTTONUP, 0, at);
        }
        ++m_Passes;
        if (m_FrameLimit > 0 && m_Passes == m_FrameLimit) {
            mwk::core::CLog::Instance()->LogMessage("app", 1, "closing the window after %i passes",
                                                    static_cast<int>(m_Passes));
            PostMessageW(m_Window.GetWindowHandle(), WM_CLOSE, 0, 0);
        }
    }

    // Until the game draws itself, the frame is a plain background.
    void Render(mwk::core::IAppRenderer& renderer) override {
        if (auto* r = dynamic_cast<mwk::graphics::CApplicationRenderer*>(&renderer))
            r->GetRenderer().Clear(mwk::misc::CColor(0x2E, 0x4A, 0x2E, 0xFF));
        CApplication::Render(renderer);
    }

    long GetPasses() const { return m_Passes; }

private:
    bool m_Online = false;

public:

private:
    mwk::core::CTaskbarThumbnail m_Thumbnail;
    mwk::core::CStandaloneApplicationWindows m_Window;
    long m_FrameLimit;
    long m_Passes = 0;
    bool m_ClickCheck = false;
};

// The real renderer, resource manager, game packs, audio manager, GUI root and cursor
// manager; the other subsystems are stand-ins until they are built.
class CPasturoServices : public mwk::graphics::CGraphicsEngineServices {
public:
    // The application makes its renderer first; the factories made later draw with it.
    std::unique_ptr<mwk::core::IAppRenderer> CreateRenderer() override {
        std::unique_ptr<mwk::core::IAppRenderer> renderer = CGraphicsEngineServices::CreateRenderer();
        if (auto* r = dynamic_cast<mwk::graphics::CApplicationRenderer*>(renderer.get())) {
            m_Resources.SetRenderer(&r->GetRenderer());
            m_Renderer = &r->GetRenderer();
        }
        return renderer;
    }

    // Made after the renderer, which tells it where the game area lies. One tap recogniser,
    // then one drag recogniser, so a press reaches the tap first.
    std::unique_ptr<mwk::core::IGuiRoot> CreateGuiRoot() override {
        auto root = std::make_unique<mwk::gui::CGuiRoot>();
        if (m_Renderer) m_Renderer->SetScreenMappingTarget(root.get());
        root->AddGesture(std::make_shared<mwk::gui::gestures::CTapGestureRecognizer>());
        root->AddGesture(std::make_shared<mwk::gui::gestures::CDragGestureRecognizer>());
        return root;
    }
    mwk::core::ICursorManager& CursorManager() override { return mwk::gui::CCursorManager::Instance(); }

    // Always the real manager: without a sound device it says so itself and plays nothing.
    std::unique_ptr<mwk::core::IAudioManager> CreateAudioManager() override {
        return std::unique_ptr<mwk::core::IAudioManager>(mwk::sound::CAudioManager::Create());
    }

    mwk::core::IResourceSystem& Resources() override { return m_Resources; }
    mwk::core::IGamePackManager& GamePacks() override { return m_GamePacks; }
    // Before any GUI template is loaded: the toolkit's widget types by their names.
    void RegisterWidgetTypes() override { mwk::gui::RegisterWidgetTypes(); }

private:
    mwk::res::CAppResourceSystem m_Resources;
    mwk::res::CAppGamePacks m_GamePacks;
    mwk::graphics::CRenderer* m_Renderer = nullptr;  // the application's, while it lives
};

// A positive number, or 0 when the text is not one.
long parseCount(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return (*end == '\0' && v > 0) ? v : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // First thing, so that any crash from here on leaves a dump.
    mwk::diag::InstallCrashHandler();

    long frameLimit = parseCount(std::getenv("MWK_RUN_FRAMES"));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frameLimit = parseCount(argv[++i]);
            if (frameLimit == 0) {
                std::fprintf(stderr, "pasturo: --frames takes a positive number of passes\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: pasturo [--frames N]\n");
            return 2;
        }
    }
    if (frameLimit == 0 && compat::IsHeadless()) {
        frameLimit = kHeadlessFrames;
        std::printf("pasturo: no display, running %ld passes without a visible window\n", frameLimit);
    }

    // A termination signal closes the window as the player would: an ordered shutdown.
    if (!compat::CloseWindowsOnSignals()) std::fprintf(stderr, "pasturo: termination signals are not caught\n");

    mwk::misc::anim::InstallAnimationLinks();
    mwk::misc::anim::InstallClipSoundPlayer();
    CPasturoServices services;
    mwk::core::SetEngineServices(&services);

    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    auto app = std::make_unique<CPasturoApplication>(description->GetResourcesProfile(), description->IsLive(),
                                                     frameLimit);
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
