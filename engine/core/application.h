// The engine's application object: the base class of the game's application. It creates
// the engine's services in a fixed order, owns the renderer and the GUI root, and drives
// one pass of the main loop: a tick (input replay, GUI, time, audio, resources, the
// game's Update hook, cursor) followed by a frame (Render hook, replay indicator, cursor,
// letterbox bars, present). The window and the message pump are the system integration's,
// which the subclass creates and hands over (m_SystemIntegration) before Init.
//
// The subsystems above the engine core are reached through the engine services in force
// when the application is constructed (appservices.h).
#pragma once

#include "engine/core/appservices.h"
#include "engine/core/fixedstring.h"
#include "engine/core/systemintegration.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mwk::mt {
class CThreadPool;
}

namespace mwk::core {

class CApplication : public ISystemIntegrationHost {
public:
    using ProfileName = CFixedString<char, 88>;

    // Run states: 0 normal; 1 keep running while inactive; 2 state 1 while deactivated in
    // full screen; 4 shut down.
    enum : std::int32_t { kRunNormal = 0, kRunWhileInactive = 1, kRunInactiveFullscreen = 2, kRunShutDown = 4 };

    // profile and live go to the resource manager's initialisation.
    CApplication(const ProfileName& profile, bool live);
    // The same with the given services (the ones in force otherwise).
    CApplication(const ProfileName& profile, bool live, IEngineServices* services);
    ~CApplication() override;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // The application of the process; null when there is none.
    static CApplication* GetCurrent();

    // The title shown when the description's window title expands to nothing: the product
    // name, a space, and the full version when it is not empty, else version / 100 "."
    // version % 100 (150 gives "1.50", 105 gives "1.5").
    static std::wstring ComposeTitle(const std::wstring& expandedTitle, const std::wstring& product,
                                     const std::wstring& fullVersion, std::int32_t version);
    // Each "$" followed by decimal digits becomes the string of that id.
    std::wstring ExpandStringReferences(const std::wstring& text);

    virtual bool Init();
    virtual void Shutdown();
    virtual void OnClose() {}
    virtual void Reserved1() {}
    virtual bool ChangeScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height);
    void OnWindowMessage() override;
    virtual void OnScreenModeChanged(bool, bool, std::int32_t, std::int32_t) {}
    virtual void OnBeforeScreenModeChange(bool, bool, std::int32_t, std::int32_t) {}
    virtual void OnActivate(bool) {}
    // By default the GUI root draws the root window.
    virtual void Render(IAppRenderer& renderer);
    virtual void Update() {}
    virtual void Reserved2() {}

    void Run();
    void Quit();
    void Tick() override;
    void RenderFrame() override;
    void UpdateActiveState();
    bool IsActive() const { return !m_Minimised && m_AppActive; }
    void GetSize(std::int32_t& width, std::int32_t& height) const {
        width = m_Width;
        height = m_Height;
    }
    CAppWindowRef GetRootWindow() const;
    void SetRootWindow(const CAppWindowRef& window);
    CAppWindowRef GetTopWindow() const;
    void SetFrameRate(std::int32_t framesPerSecond);
    void ConfigureGesture(std::int32_t gestureType, std::int32_t value) override;

    // What the system integration asks of the application.
    std::wstring GetTitle() const override { return m_Title; }
    std::wstring GetProductName() const override;
    bool IsRendererFullscreen() const override;
    void GetRendererMode(std::int32_t& width, std::int32_t& height, bool& trueColor) const override;
    void RequestWindowedReapply(bool pendingTrueColor) override;

    IAppRenderer* GetRenderer() const { return m_Renderer.get(); }
    IGuiRoot* GetGuiRoot() const { return m_GuiRoot.get(); }
    IAudioManager* GetAudioManager() const { return m_AudioManager.get(); }
    CSystemIntegration* GetSystemIntegration() const { return m_SystemIntegration; }
    IEngineServices& GetServices() const { return *m_Services; }
    std::int32_t GetRunState() const { return m_RunState; }
    bool IsMinimised() const { return m_Minimised; }
    bool IsAppActive() const { return m_AppActive; }
    bool IsSessionLocked() const { return m_SessionLocked; }
    bool IsRedrawRequested() const { return m_RedrawRequested; }
    bool IsShutDown() const { return m_ShutDown; }

protected:
    // The windowed client size for a requested client size: scaled for the display's DPI
    // and kept inside the work area at the game's aspect ratio.
    void ComputeWindowedClientSize(std::int32_t& width, std::int32_t& height);
    void DrawLetterbox();
    void PauseAudioAndFlash();
    void ResumeAudioAndFlash();

    std::int32_t m_RunState = kRunNormal;
    CSystemIntegration* m_SystemIntegration = nullptr;  // not owned
    IEngineServices* m_Services = nullptr;
    std::unique_ptr<IAppRenderer> m_Renderer;
    std::unique_ptr<IGuiRoot> m_GuiRoot;
    bool m_Minimised = false;
    bool m_AppActive = true;
    bool m_SessionLocked = false;
    bool m_Active = true;
    bool m_AudioPausedByMinimise = false;
    bool m_ShutDown = false;
    std::int32_t m_Width = 1024;
    std::int32_t m_Height = 768;
    std::wstring m_Title;
    std::shared_ptr<CPackagePrefetchList> m_Packages;
    bool m_RedrawRequested = false;

private:
    void createAudioManager();
    // Moves the log into the user data folder (Init, after the single-instance check).
    void moveLogToUserFolder();

    std::unique_ptr<mt::CThreadPool> m_ThreadPool;
    std::unique_ptr<IAudioManager> m_AudioManager;
};

}  // namespace mwk::core
