/*
 * Builds the engine's services, runs the update and the frame of each main-loop pass, reacts to
 * window messages and takes the services down again. The constructor brings up the thread pool,
 * audio, resources and packs; Init then needs the system integration from the subclass and fails
 * without it. Window messages set m_Minimised, m_AppActive and m_SessionLocked, which
 * UpdateActiveState combines into one active state, while Tick and RenderFrame read the first two
 * directly. Shutdown does its work once and releases the services, but the renderer and GUI root
 * objects live on until the application itself is destroyed.
 */
#include "engine/core/application.h"

#include "engine/core/filemanager.h"
#include "engine/core/format.h"
#include "engine/core/framelimiter.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/core/threadpool.h"
#include "engine/core/timesystem.h"

#include <cstdlib>
#include <ctime>

namespace mwk::core {

namespace {

CApplication* g_Current = nullptr;
const char kTag[] = "app";

// The creation order, which kFactoryDestroyOrder mirrors exactly in reverse. A new factory has to
// go into both lists, or it is never made or never destroyed by the application.
constexpr EResourceFactory kFactoryOrder[] = {
    EResourceFactory::Strings,   EResourceFactory::Graphics,     EResourceFactory::AlphaMasks,
    EResourceFactory::Sounds,    EResourceFactory::Videos,       EResourceFactory::Fonts,
    EResourceFactory::Particles, EResourceFactory::Clips,        EResourceFactory::GuiTemplates,
    EResourceFactory::Files,     EResourceFactory::Shaders,
};

// The factories in the order the shutdown destroys them (the files factory goes too, so
// that nothing it holds outlives the resource manager).
constexpr EResourceFactory kFactoryDestroyOrder[] = {
    EResourceFactory::Shaders, EResourceFactory::Files, EResourceFactory::GuiTemplates, EResourceFactory::Clips,
    EResourceFactory::Particles, EResourceFactory::Fonts, EResourceFactory::Videos,
    EResourceFactory::Sounds, EResourceFactory::AlphaMasks, EResourceFactory::Graphics,
    EResourceFactory::Strings,
};

const wchar_t kGamePack[] = L"game.pack";

CLog* log() { return CLog::Instance(); }

// The high bit of GetAsyncKeyState tells whether the key is down now. The low bit is masked away
// because it only reports an earlier press.
bool keyDown(int key) { return (static_cast<unsigned short>(GetAsyncKeyState(key)) & 0x8000u) != 0; }

}  // namespace

CApplication* CApplication::GetCurrent() { return g_Current; }

CApplication::CApplication(const ProfileName& profile, bool live) : CApplication(profile, live, GetEngineServices()) {}

// The order matters here: the manager exists before InitManager, the packs are initialised before
// HasPack, and the game pack is mounted before the main package is acquired. The title comes last
// because ExpandStringReferences asks the resource system for strings.
CApplication::CApplication(const ProfileName& profile, bool live, IEngineServices* services)
    : m_Services(services ? services : GetEngineServices()) {
    m_Renderer = m_Services->CreateRenderer();
    m_GuiRoot = m_Services->CreateGuiRoot();
    m_Services->MakeProcessDpiAware();

    CGameDescription* description = CGameDescription::GetInstance();
    // The log moves into the user data folder in Init, once this instance knows it runs: a
    // refused second instance must not empty the log of the one that runs.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    g_Current = this;
    SetSystemIntegrationHost(this);

    m_ThreadPool = std::make_unique<mt::CThreadPool>();
    createAudioManager();
    IResourceSystem& resources = m_Services->Resources();
    IGamePackManager& packs = m_Services->GamePacks();
    resources.CreateManager();
    packs.Init();
    resources.InitManager(profile, live);
    for (EResourceFactory f : kFactoryOrder) resources.CreateFactory(f);
    if (packs.HasPack(kGamePack)) packs.MountPack(kGamePack);

    m_Packages = std::make_shared<CPackagePrefetchList>();
    resources.AcquirePackage("main_package", *m_Packages);
    // Gives each package that is still alive one Update before the main loop starts. An expired
    // reference is logged and skipped, so it does not stop the start-up.
    for (const std::weak_ptr<IAppPackage>& weak : *m_Packages) {
        if (std::shared_ptr<IAppPackage> package = weak.lock())
            package->Update();
        else
            log()->LogMessage("res", 3,
                              "Abnormal usage of resources subsystem. One of your objects has link to the package "
                              "which had been deleted");
    }

    m_Title = ComposeTitle(ExpandStringReferences(description->m_WindowTitle), description->m_Product,
                           description->m_FullVersion, description->m_Version);
    log()->LogMessage(kTag, 1, "app created");
}

CApplication::~CApplication() {
    // Inside a destructor a virtual call reaches this class's Shutdown, not a subclass override. A
    // subclass that needs its own version to run must call it earlier; the call here then returns
    // at once if m_ShutDown is set.
    Shutdown();
    log()->LogMessage(kTag, 1, "app destroyed");
    log()->Flush();
    m_Packages.reset();
    // Both globals are cleared only if they still name this object, so a later application that
    // has replaced them stays registered.
    if (GetSystemIntegrationHost() == this) SetSystemIntegrationHost(nullptr);
    if (g_Current == this) g_Current = nullptr;
}

void CApplication::createAudioManager() {
    m_AudioManager = m_Services->CreateAudioManager();
    // A missing audio manager is not fatal: the user is warned, m_AudioManager stays null, and the
    // code that uses it tests for that.
    if (!m_AudioManager) {
        CVisibleMessageBoxes visible;
        ShowMessageBox("Warning", "Cannot initialize audio subsystem.");
    }
}

std::wstring CApplication::ComposeTitle(const std::wstring& expandedTitle, const std::wstring& product,
                                        const std::wstring& fullVersion, std::int32_t version) {
    if (!expandedTitle.empty()) return expandedTitle;
    std::wstring title = product + L" ";
    if (!fullVersion.empty()) return title + fullVersion;
    // The division is unsigned, so a negative version wraps rather than printing a minus sign: -1
    // becomes 4294967295 and gives "42949672.95".
    const std::uint32_t v = static_cast<std::uint32_t>(version);
    return title + FormatW(L"%i", static_cast<std::int32_t>(v / 100u)) + L"." +
           FormatW(L"%i", static_cast<std::int32_t>(v % 100u));
}

// Copies the text and replaces references in a single pass; inserted strings are not scanned
// again. In "$7x$" the digits give id 7 and end 2, "x" is copied, and the last "$" stays because
// no digit follows it.
std::wstring CApplication::ExpandStringReferences(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == L'$' && i + 1 < text.size() && text[i + 1] >= L'0' && text[i + 1] <= L'9') {
            std::size_t end = i + 1;
            std::uint64_t id = 0;
            while (end < text.size() && text[end] >= L'0' && text[end] <= L'9') {
                // Accumulation stops once the id exceeds 32 bits, so a long run of digits cannot
                // overflow the 64-bit value. The remaining digits are still consumed, and the
                // whole reference is then copied as written.
                if (id <= 0xFFFFFFFFull) id = id * 10 + static_cast<std::uint64_t>(text[end] - L'0');
                ++end;
            }
            std::wstring value;
            // An id that names no string stays as written, so the gap shows.
            if (id <= 0xFFFFFFFFull && m_Services->Resources().GetString(static_cast<std::uint32_t>(id), value))
                out += value;
            else
                out.append(text, i, end - i);
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool CApplication::Init() {
    log()->LogMessage(kTag, 1, "app init...");
    m_Renderer->RefreshDisplayModes();
    m_Services->RegisterWidgetTypes();
    // Read as the description asks; nothing depends on it yet.
    const CSettingsGroupPtr settings =
        CGameDescription::GetInstance()->m_Root->GetChild(CSettingsGroup::Key("settings"));
    [[maybe_unused]] const bool allOnDemand = settings->GetValue(CSettingsGroup::Key("all_on_demand")) == "true";
    // The instance check precedes the log move, so a refused second instance leaves the running
    // one's log alone. A null integration passes this test but fails at the next one, after the
    // log has been moved.
    if (m_SystemIntegration && !m_SystemIntegration->CheckSingleInstance()) return false;
    moveLogToUserFolder();
    if (!m_SystemIntegration || !m_SystemIntegration->Init()) {
        log()->LogMessage(kTag, 3, "error in m_SystemIntegration->Init");
        return false;
    }
    log()->LogMessage(kTag, 1, "app init complete...");
    return true;
}

void CApplication::moveLogToUserFolder() {
    // With no user data folder the log stays where it is (never at the file-system root).
    const std::wstring startup = log()->GetPath();
    std::wstring folder = CGameDescription::GetInstance()->m_UserDataFolder;
    if (folder.empty()) return;
    if (folder.back() == L'/' || folder.back() == L'\\') folder.pop_back();
    if (log()->Reopen(folder + L"/log.mwklog") && !startup.empty())
        log()->LogMessage(kTag, 1, "the start-up lines are in '%S'", startup);
}

void CApplication::Run() {
    if (m_SystemIntegration) m_SystemIntegration->Run();
}

void CApplication::Quit() {
    // The hook runs before the quit request, in the same order as for WM_CLOSE in OnWindowMessage.
    OnClose();
    if (m_SystemIntegration) m_SystemIntegration->RequestQuit();
}

void CApplication::Tick() {
    // A minimised or inactive application sleeps on every pass to give up the processor. It goes
    // on with the update only in run states 1 and 2, the two that keep it running in the
    // background.
    if (m_Minimised || !m_AppActive) {
        m_Services->Sleep(50);
        if (m_RunState != kRunWhileInactive && m_RunState != kRunInactiveFullscreen) return;
    }
    graphics::CFrameLimiter::Wait();
    m_Services->InputReplay().Update();
    m_GuiRoot->Update();
    CTimeSystem::Instance()->Update();
    if (m_AudioManager) m_AudioManager->Update();
    m_Services->Resources().Update();
    Update();

    if (!m_SystemIntegration) return;
    CIntPoint cursor;
    m_SystemIntegration->GetCursorPos(cursor);
    m_SystemIntegration->ScreenToClient(cursor);
    CIntRect client;
    m_SystemIntegration->GetClientRect(client);
    // The right and bottom edges are exclusive: with client.x 0 and width 1024, x 1023 is inside
    // and 1024 is outside.
    if (cursor.x >= client.x && cursor.x < client.x + client.width && cursor.y >= client.y &&
        cursor.y < client.y + client.height)
        m_Services->CursorManager().Apply();
}

void CApplication::RenderFrame() {
    if (!m_Minimised) m_Renderer->ReapplyWindowedMode();
    // A redraw request overrides the inactive states for one attempt at a frame, for example after
    // the window is restored while another application is in front. The flag is cleared before
    // BeginFrame, so a failed begin uses the request up.
    if ((m_ShutDown || m_Minimised || !m_AppActive) && !m_RedrawRequested) return;
    m_RedrawRequested = false;
    if (!m_Renderer->BeginFrame()) return;
    Render(*m_Renderer);
    m_Services->InputReplay().DrawIndicator(*m_Renderer);
    if (!m_Minimised && m_AppActive) m_Services->CursorManager().Draw(*m_Renderer);
    // Drawn after the scene and the cursor, so the bars cover anything that spills outside the
    // source area.
    DrawLetterbox();
    m_Renderer->Present();
}

// An override that does not call this version has to draw the GUI root itself, or no window
// appears.
void CApplication::Render(IAppRenderer& renderer) { m_GuiRoot->Render(renderer); }

void CApplication::DrawLetterbox() {
    const misc::CPoint2f offset = m_Renderer->GetAspectOffset();
    const misc::CPoint2f k = m_Renderer->GetAspectK();
    const float sw = m_Renderer->GetSourceWidth();
    const float sh = m_Renderer->GetSourceHeight();
    const misc::CColor black(0, 0, 0, 255);
    // Dividing by the scale turns the offset into source units: an offset of 160 at scale 1.25
    // gives bars 128 wide, from -128 to 0 and from sw to sw + 128. Only one pair is drawn, and
    // none when both offsets are zero.
    if (offset.X > 0.0f) {
        const float w = offset.X / k.X;
        m_Renderer->FillRect(-w, 0.0f, w, sh, black);
        m_Renderer->FillRect(sw, 0.0f, w, sh, black);
    } else if (offset.Y > 0.0f) {
        const float h = offset.Y / k.Y;
        m_Renderer->FillRect(0.0f, -h, sw, h, black);
        m_Renderer->FillRect(0.0f, sh, sw, h, black);
    }
}

void CApplication::PauseAudioAndFlash() {
    if (m_AudioManager) m_AudioManager->PauseAll(true);
    m_Services->FlashMovies().SetAllPaused(true);
    // Despite its name, the flag is also set when UpdateActiveState pauses for a lost focus or a
    // locked session. Callers test it to avoid pausing or resuming twice.
    m_AudioPausedByMinimise = true;
}

void CApplication::ResumeAudioAndFlash() {
    if (m_AudioManager) m_AudioManager->PauseAll(false);
    m_Services->FlashMovies().SetAllPaused(false);
    m_AudioPausedByMinimise = false;
}

// Acts only when the combined state changes, so messages that repeat the same state do not call
// OnActivate again. Call it after changing any of the three flags it reads.
void CApplication::UpdateActiveState() {
    const bool active = m_AppActive && !m_Minimised && !m_SessionLocked;
    if (active == m_Active) return;
    m_Active = active;
    // Tested before the run state changes below. Deactivation in full screen with state 1
    // therefore leaves the application time running and then moves to state 2; activation brings
    // state 2 back to 1.
    if (!(m_RunState == kRunWhileInactive && !active)) CTimeSystem::Instance()->PauseApplication(!active);
    if (active) {
        if (m_RunState == kRunInactiveFullscreen) m_RunState = kRunWhileInactive;
        if (m_AudioPausedByMinimise) ResumeAudioAndFlash();
        OnActivate(true);
    } else {
        if (m_Renderer->IsFullscreen() && m_RunState == kRunWhileInactive) m_RunState = kRunInactiveFullscreen;
        // Capture, the clip rectangle and a hidden cursor would otherwise hamper the user in other
        // windows while this one is inactive.
        m_GuiRoot->ResetCapture();
        ClipCursor(nullptr);
        if (m_SystemIntegration) m_SystemIntegration->ShowCursor(true);
        if (!m_AudioPausedByMinimise) PauseAudioAndFlash();
        OnActivate(false);
    }
}

// Cases that return keep the message from both the GUI root and the default processing, and most
// of them set its result first. Cases that break pass through both at the end. After shutdown only
// the default processing remains.
void CApplication::OnWindowMessage() {
    if (!m_SystemIntegration) return;
    if (m_ShutDown) {
        m_SystemIntegration->DefaultProcessing();
        return;
    }
    CMessageRecord* msg = m_SystemIntegration->CurrentMessage();
    switch (msg->message) {
    case WM_SIZE: {
        if (msg->wParam == SIZE_MAXIMIZED) {
            // The window never maximises: a maximise request restores it instead.
            PostMessageW(msg->window, WM_SYSCOMMAND, SC_RESTORE, 0);
            return;
        }
        const bool minimised = msg->wParam == SIZE_MINIMIZED;
        if (minimised != m_Minimised) {
            m_Minimised = minimised;
            if (minimised) {
                // Pausing here sets m_AudioPausedByMinimise, so the UpdateActiveState call below
                // finds it set and does not pause a second time.
                if (!m_AudioPausedByMinimise) PauseAudioAndFlash();
            } else {
                m_RedrawRequested = true;
                if (m_AudioPausedByMinimise) ResumeAudioAndFlash();
            }
        }
        UpdateActiveState();
        break;
    }
    case WM_CLOSE:
    case WM_QUIT:
    case WM_ENDSESSION:
        OnClose();
        m_SystemIntegration->RequestQuit();
        break;
    case WM_ACTIVATEAPP:
        m_AppActive = msg->wParam != 0;
        UpdateActiveState();
        msg->result = 0;
        return;
    case WM_SETCURSOR: m_Services->CursorManager().Apply(); break;
    case WM_KEYDOWN:
        // Ctrl+Alt with P or F1 toggles the input replay. The message is consumed, so the GUI root
        // does not see the shortcut.
        if (keyDown(VK_MENU) && keyDown(VK_CONTROL) && (msg->wParam == 'P' || msg->wParam == VK_F1)) {
            IInputReplay& replay = m_Services->InputReplay();
            if (replay.IsPlaying())
                replay.Stop();
            else
                replay.LoadAndPlay(L"replay");
            msg->result = 1;
            return;
        }
        break;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam internally for WM_SYSCOMMAND, so they are
        // masked before the comparison. Swallowing SC_KEYMENU keeps the Alt key from entering the
        // window menu.
        if ((msg->wParam & 0xFFF0u) == SC_KEYMENU) {
            msg->result = 0;
            return;
        }
        break;
    case WM_WTSSESSION_CHANGE:
        m_SessionLocked = msg->wParam == WTS_SESSION_LOCK;
        UpdateActiveState();
        msg->result = 0;
        return;
    default: break;
    }
    // The handlers above may have sent messages of their own: read the record again.
    msg = m_SystemIntegration->CurrentMessage();
    // The flags already include this message's effect: a WM_SIZE that minimises is withheld from
    // the GUI root, while one that restores an active application reaches it.
    if (!m_Minimised && m_AppActive) m_GuiRoot->OnWindowMessage(msg->window, msg->message, msg->wParam, msg->lParam);
    m_SystemIntegration->DefaultProcessing();
}

bool CApplication::ChangeScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) {
    // These keep the size as requested, before the desktop, mode-list or DPI adjustments below,
    // and GetSize reports them.
    m_Width = width;
    m_Height = height;
    OnBeforeScreenModeChange(fullscreen, trueColor, width, height);
    // The old mode is read before the switch to windowed below can alter the renderer, so the
    // comparison at the end covers the whole change.
    const bool wasFullscreen = m_Renderer->IsFullscreen();
    const std::int32_t oldWidth = m_Renderer->GetWidth();
    const std::int32_t oldHeight = m_Renderer->GetHeight();
    const bool oldTrueColor = m_Renderer->IsTrueColor();

    bool match = fullscreen;
    // A zero side asks for the desktop size, and that forces full screen and true colour whatever
    // the caller passed.
    if (width == 0 || height == 0) {
        if (m_SystemIntegration) m_SystemIntegration->GetDesktopSize(width, height);
        fullscreen = true;
        trueColor = true;
        match = true;
    }
    if (match) {
        const std::vector<CDisplayMode> modes = m_Renderer->GetDisplayModes();
        bool exact = false, depthOnly = false;
        // Sizes match in either orientation, so a listed 1080x1920 accepts a request for 1920x1080
        // and the requested sides are kept. If only the colour depth differs, the depth is flipped
        // to the one listed.
        for (const CDisplayMode& m : modes) {
            const bool sizeMatches =
                (m.width == width && m.height == height) || (m.width == height && m.height == width);
            if (!sizeMatches) continue;
            if (m.trueColor == trueColor) {
                exact = true;
                break;
            }
            depthOnly = true;
        }
        if (!exact) {
            if (depthOnly) {
                trueColor = !trueColor;
            } else if (!modes.empty()) {
                // No mode of that size: the list's last one. An empty list keeps the request.
                width = modes.back().width;
                height = modes.back().height;
                trueColor = modes.back().trueColor;
                fullscreen = true;
            }
        }
    }

    CTimeSystem* time = CTimeSystem::Instance();
    // Application time stands still during the switch and is released below whether or not the
    // switch succeeds.
    time->PauseApplication(true);
    if (!fullscreen) {
        // A full-screen renderer first goes windowed at the unscaled size.
        // ComputeWindowedClientSize then changes width and height in place, and both SetScreenMode
        // calls receive the scaled values.
        if (m_Renderer->IsFullscreen()) {
            m_Renderer->ReleaseDeviceResources(true);
            m_Renderer->CreateOrResetWindowed(width, height);
        }
        ComputeWindowedClientSize(width, height);
    }
    log()->LogMessage(kTag, 1, "change screen mode...");
    bool changed = false;
    // The window is switched first; if that fails, the renderer's SetScreenMode is not called and
    // the method returns false.
    const bool set = m_SystemIntegration && m_SystemIntegration->SetScreenMode(fullscreen, trueColor, width, height) &&
                     m_Renderer->SetScreenMode(fullscreen, trueColor, width, height);
    if (set) {
        changed = m_Renderer->GetWidth() != oldWidth || m_Renderer->GetHeight() != oldHeight ||
                  m_Renderer->IsTrueColor() != oldTrueColor || m_Renderer->IsFullscreen() != wasFullscreen;
        log()->LogMessage(kTag, 1, "screen mode changed");
        if (changed) OnScreenModeChanged(fullscreen, trueColor, width, height);
    }
    time->PauseApplication(false);
    m_Minimised = false;
    UpdateActiveState();
    log()->LogMessage(kTag, 1, "change screen mode complete");
    return changed;
}

// At 96 DPI the scale is 1. At 120 DPI, 1024x768 becomes 1280x960. If AdjustRect adds 16x39, the
// scaled outer size is 1300x1008. In a 1920x900 work area that is too tall, so the client shrinks
// to 1881x833, and a 4:3 ratio then cuts the width to 1110.
void CApplication::ComputeWindowedClientSize(std::int32_t& width, std::int32_t& height) {
    CIntRect outer{0, 0, width, height};
    if (m_SystemIntegration) m_SystemIntegration->AdjustRect(outer);
    HDC dc = GetDC(nullptr);
    const double scaleX = GetDeviceCaps(dc, LOGPIXELSX) / 96.0;
    const double scaleY = GetDeviceCaps(dc, LOGPIXELSY) / 96.0;
    ReleaseDC(nullptr, dc);
    const auto scaledOuterW = static_cast<std::int32_t>(outer.width * scaleX);
    const auto scaledOuterH = static_cast<std::int32_t>(outer.height * scaleY);
    width = static_cast<std::int32_t>(width * scaleX);
    height = static_cast<std::int32_t>(height * scaleY);
    // Starts as the outer size, so without a system integration the window counts as fitting and
    // is only scaled.
    CIntRect work{0, 0, scaledOuterW, scaledOuterH};
    if (m_SystemIntegration) m_SystemIntegration->GetWorkArea(work);
    if (scaledOuterW > work.width || scaledOuterH > work.height) {
        width = static_cast<std::int32_t>(width + work.width - scaledOuterW - 15 * scaleX);
        height = static_cast<std::int32_t>(height + work.height - scaledOuterH - 15 * scaleY);
        const double ratio = m_Renderer->GetSourceWidth() / m_Renderer->GetSourceHeight();
        if (height > 0 && static_cast<double>(width) / height > ratio)
            width = static_cast<std::int32_t>(height * ratio);
        else
            height = static_cast<std::int32_t>(width / ratio);
    }
}

// The window goes while m_ShutDown is still false, so messages sent during its destruction take
// the normal path, with the audio manager still present. The package references go before the
// resources they refer to, and the pack is unmounted before the factories are destroyed. The
// thread pool goes last, as it was created before the resource manager.
void CApplication::Shutdown() {
    if (m_ShutDown) return;
    log()->LogMessage(kTag, 0, "shutdown...");
    m_RunState = kRunShutDown;
    m_GuiRoot->Clear();
    m_Renderer->ReleaseDeviceResources(false);
    if (m_SystemIntegration) m_SystemIntegration->DestroyWindow();
    ClipCursor(nullptr);
    graphics::CFrameLimiter::Stop();
    m_AudioManager.reset();
    m_ShutDown = true;
    m_Packages.reset();
    IResourceSystem& resources = m_Services->Resources();
    IGamePackManager& packs = m_Services->GamePacks();
    // The cursor manager outlives the application: it must not keep pictures of these resources.
    m_Services->CursorManager().ReleaseImages();
    resources.ReleaseAllResources();
    if (packs.HasPack(kGamePack)) packs.UnmountPack(kGamePack);
    for (EResourceFactory f : kFactoryDestroyOrder) resources.DestroyFactory(f);
    resources.DestroyManager();
    m_ThreadPool.reset();
    log()->LogMessage(kTag, 1, "shutdown complete...");
}

CAppWindowRef CApplication::GetRootWindow() const { return m_GuiRoot->GetRootWindow(); }

void CApplication::SetRootWindow(const CAppWindowRef& window) { m_GuiRoot->SetRootWindow(window); }

// Follows the child links from the root to the deepest window: for root, dialog and menu it
// returns the menu. The result is null without a root window, and a longer cycle ends at whichever
// window the depth limit reaches.
CAppWindowRef CApplication::GetTopWindow() const {
    CAppWindowRef top = GetRootWindow();
    // A window that names itself (or a cycle) must not hang the caller.
    for (int depth = 0; top && depth < 1024; ++depth) {
        CAppWindowRef child = top->GetChildWindow();
        if (!child || child == top) break;
        top = child;
    }
    return top;
}

void CApplication::SetFrameRate(std::int32_t framesPerSecond) {
    // A negative rate is passed on as 0, since a plain cast would turn -1 into 4294967295.
    graphics::CFrameLimiter::SetFrameRate(framesPerSecond < 0 ? 0u : static_cast<std::uint32_t>(framesPerSecond));
}

void CApplication::ConfigureGesture(std::int32_t gestureType, std::int32_t value) {
    if (m_SystemIntegration) m_SystemIntegration->ConfigureGesture(gestureType, value);
}

std::wstring CApplication::GetProductName() const { return CGameDescription::GetInstance()->m_Product; }

bool CApplication::IsRendererFullscreen() const { return m_Renderer->IsFullscreen(); }

void CApplication::GetRendererMode(std::int32_t& width, std::int32_t& height, bool& trueColor) const {
    width = m_Renderer->GetWidth();
    height = m_Renderer->GetHeight();
    trueColor = m_Renderer->IsTrueColor();
}

void CApplication::RequestWindowedReapply(bool pendingTrueColor) {
    m_Renderer->RequestWindowedReapply(pendingTrueColor);
}

}  // namespace mwk::core
