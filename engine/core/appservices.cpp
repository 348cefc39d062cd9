/*
 * Built-in engine services used while no others are installed, with the renderer and GUI root that
 * keep a little state. GetEngineServices returns the installed pointer or falls back to one static
 * CNullEngineServices. That object creates a new renderer, GUI root and audio manager on each
 * request, but hands out references to the cursor, Flash, resource and pack objects it owns. Two
 * changes are deferred: a windowed reapply is only recorded until ReapplyWindowedMode runs, and a
 * new root window waits for Update.
 */
#include "engine/core/appservices.h"

#include "engine/core/application.h"
#include "engine/core/inputreplay.h"
#include "engine/core/threadpool.h"

namespace mwk::core {

// Returns string literals, so the pointer stays valid for the whole run. A value outside the
// enumeration falls through the switch and gives an empty text, never null.
const char* ResourceFactoryName(EResourceFactory factory) {
    switch (factory) {
    case EResourceFactory::Strings: return "strings";
    case EResourceFactory::Graphics: return "graphics";
    case EResourceFactory::AlphaMasks: return "alpha masks";
    case EResourceFactory::Sounds: return "sounds";
    case EResourceFactory::Videos: return "videos";
    case EResourceFactory::Fonts: return "fonts";
    case EResourceFactory::Particles: return "particles";
    case EResourceFactory::Clips: return "clips";
    case EResourceFactory::GuiTemplates: return "GUI templates";
    case EResourceFactory::Files: return "files";
    case EResourceFactory::Shaders: return "shaders";
    }
    return "";
}

// ---- renderer

void CNullRenderer::RefreshDisplayModes() {
    // The list is rebuilt from nothing on each call, so repeated refreshes do not pile up entries.
    m_DisplayModes.clear();
    for (const compat::DisplayMode& m : compat::GetDisplayModes()) {
        if (m.bitsPerPixel != 32) continue;
        CDisplayMode mode{static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height), true};
        // One entry per size: refresh rates do not matter to the application.
        bool seen = false;
        // The first mode of a size wins and keeps its place. For example, 1920x1080 at 60 Hz and
        // again at 144 Hz gives one entry, and a 16-bit 1920x1080 mode never gets this far.
        for (const CDisplayMode& d : m_DisplayModes)
            if (d.width == mode.width && d.height == mode.height) seen = true;
        if (!seen) m_DisplayModes.push_back(mode);
    }
}

// Only records the request; a second one before the reapply replaces the colour depth of the
// first.
void CNullRenderer::RequestWindowedReapply(bool pendingTrueColor) {
    m_PendingTrueColor = pendingTrueColor;
    m_ReapplyWindowed = true;
}

void CNullRenderer::ReapplyWindowedMode() {
    if (!m_ReapplyWindowed) return;
    // Cleared before the mode change, so a call that came back here from ChangeScreenMode would
    // return at once. It also means the request is dropped when there is no current application.
    m_ReapplyWindowed = false;
    if (CApplication* app = CApplication::GetCurrent()) {
        std::int32_t w = 0, h = 0;
        app->GetSize(w, h);
        // The application's current size is kept: at 1024x768 with true colour pending, the call
        // is ChangeScreenMode(false, true, 1024, 768).
        app->ChangeScreenMode(false, m_PendingTrueColor, w, h);
    }
}

// Stores the mode for the getters to report and accepts any values, so it cannot fail.
bool CNullRenderer::SetScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) {
    m_IsFullscreen = fullscreen;
    m_TrueColor = trueColor;
    m_Width = width;
    m_Height = height;
    return true;
}

// ---- GUI root

void CNullGuiRoot::Update() {
    // A window given to SetRootWindow becomes the root here, so GetRootWindow still returns the
    // old one until then. Of several set before one update, the last wins. A null pending window
    // leaves the root as it is; Clear is what removes it.
    if (m_Pending) {
        m_Root = m_Pending;
        m_Pending = nullptr;
    }
}

// ---- the other stand-ins

namespace {

class CNullCursorManager : public ICursorManager {
public:
    void Draw(IAppRenderer&) override {}
    void Apply() override {}
    void ReleaseImages() override {}
};

class CNullAudioManager : public IAudioManager {
public:
    void Update() override {}
    void PauseAll(bool) override {}
};

class CNullFlashMovies : public IFlashMovies {
public:
    void SetAllPaused(bool) override {}
};

class CNullResourceSystem : public IResourceSystem {
public:
    void CreateManager() override {}
    void InitManager(const CFixedString<char, 88>&, bool) override {}
    void Update() override {}
    void ReleaseAllResources() override {}
    void DestroyManager() override {}
    void CreateFactory(EResourceFactory) override {}
    void DestroyFactory(EResourceFactory) override {}
    void AcquirePackage(const char*, CPackagePrefetchList&) override {}
    // Reports that no string exists and leaves the output text untouched.
    bool GetString(std::uint32_t, std::wstring&) override { return false; }
};

class CNullGamePackManager : public IGamePackManager {
public:
    void Init() override {}
    bool HasPack(const std::wstring&) const override { return false; }
    bool MountPack(const std::wstring&) override { return false; }
    bool UnmountPack(const std::wstring&) override { return false; }
};

CNullEngineServices g_NullServices;
IEngineServices* g_Services = nullptr;

}  // namespace

struct CNullEngineServices::Parts {
    CNullCursorManager cursor;
    CNullFlashMovies flash;
    CNullResourceSystem resources;
    CNullGamePackManager packs;
};

CNullEngineServices::CNullEngineServices() : m_Parts(std::make_unique<Parts>()) {}
CNullEngineServices::~CNullEngineServices() = default;

std::unique_ptr<IAppRenderer> CNullEngineServices::CreateRenderer() { return std::make_unique<CNullRenderer>(); }
std::unique_ptr<IGuiRoot> CNullEngineServices::CreateGuiRoot() { return std::make_unique<CNullGuiRoot>(); }
ICursorManager& CNullEngineServices::CursorManager() { return m_Parts->cursor; }
// The recorder is a singleton reached through Instance, not one of the Parts, so it is shared with
// whoever else uses that instance.
IInputReplay& CNullEngineServices::InputReplay() { return *gui::CInputRecorder::Instance(); }
std::unique_ptr<IAudioManager> CNullEngineServices::CreateAudioManager() {
    return std::make_unique<CNullAudioManager>();
}
IFlashMovies& CNullEngineServices::FlashMovies() { return m_Parts->flash; }
IResourceSystem& CNullEngineServices::Resources() { return m_Parts->resources; }
IGamePackManager& CNullEngineServices::GamePacks() { return m_Parts->packs; }

void CNullEngineServices::MakeProcessDpiAware() {
    // The window layer does not scale windows for the display's DPI: nothing to ask for.
}

// The namespace qualifier matters: a plain Sleep would find this member and recurse.
void CNullEngineServices::Sleep(std::uint32_t milliseconds) { mt::Sleep(milliseconds); }

IEngineServices* GetEngineServices() { return g_Services ? g_Services : &g_NullServices; }
// Only the pointer is stored, so the object must outlive its use. References obtained from the
// previous services are not redirected.
void SetEngineServices(IEngineServices* services) { g_Services = services; }

}  // namespace mwk::core
