// What the application object calls of the subsystems above the engine core: the
// renderer, the GUI root and toolkit, the cursor manager, the input replay, the audio
// manager, the Flash host, the resource system and the game pack manager.
//
// Those subsystems live in higher layers, so the application reaches them through these
// interfaces. The engine services object in force creates or hands them out; until a
// subsystem brings its own, the built-in stand-ins below do nothing (the renderer keeps
// its screen mode and lists the display's modes, so the window and its mode changes work).
// The input replay belongs to the engine core, so the built-in services hand out the real one.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"
#include "engine/core/refcounted.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mwk::core {

// One display mode of the renderer's list.
struct CDisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool trueColor = true;
};

// The renderer front end and its Direct3D back end, as the application uses them.
class IAppRenderer {
public:
    virtual ~IAppRenderer() = default;
    // Refills the display-mode list (every 32-bit mode of the primary adapter, in order).
    virtual void RefreshDisplayModes() = 0;
    virtual std::vector<CDisplayMode> GetDisplayModes() const = 0;
    virtual bool IsFullscreen() const = 0;
    virtual std::int32_t GetWidth() const = 0;
    virtual std::int32_t GetHeight() const = 0;
    virtual bool IsTrueColor() const = 0;
    // When a settings or display change asked for it, switches back to the windowed mode
    // through the current application's ChangeScreenMode.
    virtual void ReapplyWindowedMode() = 0;
    virtual void RequestWindowedReapply(bool pendingTrueColor) = 0;
    // False while the device is lost or being reset: the frame draws nothing.
    virtual bool BeginFrame() = 0;
    virtual void Present() = 0;
    virtual void ReleaseDeviceResources(bool keep) = 0;
    // The device for the window at (width, height), windowed (leaving full screen).
    virtual bool CreateOrResetWindowed(std::int32_t width, std::int32_t height) = 0;
    virtual bool SetScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) = 0;
    // Letterbox: the offset of the game area in pixels, the source-to-screen scale and
    // the game's source size.
    virtual misc::CPoint2f GetAspectOffset() const = 0;
    virtual misc::CPoint2f GetAspectK() const = 0;
    virtual float GetSourceWidth() const = 0;
    virtual float GetSourceHeight() const = 0;
    // An opaque quad through the current transform.
    virtual void FillRect(float x, float y, float width, float height, const misc::CColor& color) = 0;
    // A quad of four corners, filled through the current transform; renderers that draw
    // nothing keep the default.
    virtual void FillQuad(const misc::CPoint2f&, const misc::CPoint2f&, const misc::CPoint2f&, const misc::CPoint2f&,
                          const misc::CColor&) {}
};

// A root window of the GUI (the toolkit's window base derives from it). The count is a
// virtual base: the window base is also a GUI template widget, and has one count.
class IAppWindow : public virtual misc::CRefCountedObj {
public:
    // The window's child (modal) window, or null.
    virtual misc::CRefHandle<IAppWindow> GetChildWindow() const { return nullptr; }
};
using CAppWindowRef = misc::CRefHandle<IAppWindow>;

class IGuiRoot {
public:
    virtual ~IGuiRoot() = default;
    virtual void Update() = 0;
    virtual void Render(IAppRenderer& renderer) = 0;
    virtual void OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Releases the root window, then the pending one.
    virtual void Clear() = 0;
    virtual void ResetCapture() = 0;
    virtual void SetRootWindow(const CAppWindowRef& window) = 0;
    virtual CAppWindowRef GetRootWindow() const = 0;

    // Input entries (the input replay feeds them). Points are in game source coordinates;
    // modifiers are the toolkit's bits (1 Shift, 2 Ctrl, 4 Alt); buttons 0 left, 1 right,
    // 2 middle; key events carry an engine key code and the message's data word. A root
    // without windows ignores them.
    virtual void OnMouseDown(const misc::CPoint2f&, std::uint32_t /*button*/, std::uint32_t /*modifiers*/) {}
    virtual void OnMouseUp(const misc::CPoint2f&, std::uint32_t /*button*/, std::uint32_t /*modifiers*/) {}
    virtual void OnMouseMove(const misc::CPoint2f&, std::uint32_t /*modifiers*/) {}
    virtual void OnDoubleClick(const misc::CPoint2f&, std::uint32_t /*modifiers*/) {}
    virtual void OnMouseWheel(const misc::CPoint2f&, std::int32_t /*lines*/, std::uint32_t /*modifiers*/) {}
    virtual bool OnKeyDown(std::uint32_t /*keyCode*/, std::uint32_t /*modifiers*/, std::uint32_t /*keyData*/) {
        return false;
    }
    virtual bool OnKeyUp(std::uint32_t /*keyCode*/, std::uint32_t /*modifiers*/, std::uint32_t /*keyData*/) {
        return false;
    }
    virtual bool OnChar(std::uint32_t /*character*/, std::uint32_t /*modifiers*/, std::uint32_t /*keyData*/) {
        return false;
    }
};

class ICursorManager {
public:
    virtual ~ICursorManager() = default;
    virtual void Draw(IAppRenderer& renderer) = 0;
    // Shows the current cursor.
    virtual void Apply() = 0;
    // Forgets the pictures looked up so far, before the resources holding them are released;
    // they are looked up again when the cursor is next set or applied.
    virtual void ReleaseImages() = 0;
};

class IInputReplay {
public:
    virtual ~IInputReplay() = default;
    // Feeds the events that are due to the GUI root.
    virtual void Update() = 0;
    virtual void DrawIndicator(IAppRenderer& renderer) = 0;
    virtual bool IsPlaying() const = 0;
    virtual void Stop() = 0;
    // Loads a replay file and starts playing it.
    virtual bool LoadAndPlay(const std::wstring& path) = 0;
};

class IAudioManager {
public:
    virtual ~IAudioManager() = default;
    virtual void Update() = 0;
    // Pauses nest: every PauseAll(true) needs its PauseAll(false).
    virtual void PauseAll(bool pause) = 0;
};

class IFlashMovies {
public:
    virtual ~IFlashMovies() = default;
    // Pauses or resumes every Flash movie.
    virtual void SetAllPaused(bool pause) = 0;
};

// A package of the resource system, reached through the weak references of a package list.
class IAppPackage {
public:
    virtual ~IAppPackage() = default;
    // Runs the package's pending work now (loads its assets).
    virtual void Update() = 0;
};
using CPackagePrefetchList = std::vector<std::weak_ptr<IAppPackage>>;

// The resource factories, in the order the application creates them.
enum class EResourceFactory {
    Strings,
    Graphics,
    AlphaMasks,
    Sounds,
    Videos,
    Fonts,
    Particles,
    Clips,
    GuiTemplates,
    Files,
    Shaders,
};
const char* ResourceFactoryName(EResourceFactory factory);

class IResourceSystem {
public:
    virtual ~IResourceSystem() = default;
    virtual void CreateManager() = 0;
    virtual void InitManager(const CFixedString<char, 88>& profile, bool live) = 0;
    // The resource tick.
    virtual void Update() = 0;
    // Releases the packages of every package holder and unloads every package.
    virtual void ReleaseAllResources() = 0;
    virtual void DestroyManager() = 0;
    virtual void CreateFactory(EResourceFactory factory) = 0;
    virtual void DestroyFactory(EResourceFactory factory) = 0;
    virtual void AcquirePackage(const char* name, CPackagePrefetchList& packages) = 0;
    // The text of string `id` of the string tables; false when there is none.
    virtual bool GetString(std::uint32_t id, std::wstring& out) = 0;
};

class IGamePackManager {
public:
    virtual ~IGamePackManager() = default;
    // Finds and opens the game packs.
    virtual void Init() = 0;
    virtual bool HasPack(const std::wstring& id) const = 0;
    virtual bool MountPack(const std::wstring& id) = 0;
    virtual bool UnmountPack(const std::wstring& id) = 0;
};

// Creates and hands out the subsystems above. The application keeps what it creates for
// its own life; what it is handed belongs to the services object.
class IEngineServices {
public:
    virtual ~IEngineServices() = default;
    virtual std::unique_ptr<IAppRenderer> CreateRenderer() = 0;
    virtual std::unique_ptr<IGuiRoot> CreateGuiRoot() = 0;
    // Registers the toolkit's built-in widget types with the widget type registry.
    virtual void RegisterWidgetTypes() = 0;
    virtual ICursorManager& CursorManager() = 0;
    virtual IInputReplay& InputReplay() = 0;
    // Null when the audio subsystem cannot start.
    virtual std::unique_ptr<IAudioManager> CreateAudioManager() = 0;
    virtual IFlashMovies& FlashMovies() = 0;
    virtual IResourceSystem& Resources() = 0;
    virtual IGamePackManager& GamePacks() = 0;
    // Asks the system not to scale the window for the display's DPI (when it can).
    virtual void MakeProcessDpiAware() = 0;
    // The tick's pause while the window is minimised or inactive.
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// ---- built-in stand-ins

// Keeps the screen mode it is given and the display's modes; draws nothing.
class CNullRenderer : public IAppRenderer {
public:
    void RefreshDisplayModes() override;
    std::vector<CDisplayMode> GetDisplayModes() const override { return m_DisplayModes; }
    bool IsFullscreen() const override { return m_IsFullscreen; }
    std::int32_t GetWidth() const override { return m_Width; }
    std::int32_t GetHeight() const override { return m_Height; }
    bool IsTrueColor() const override { return m_TrueColor; }
    void ReapplyWindowedMode() override;
    void RequestWindowedReapply(bool pendingTrueColor) override;
    bool BeginFrame() override { return true; }
    void Present() override {}
    void ReleaseDeviceResources(bool) override {}
    bool CreateOrResetWindowed(std::int32_t, std::int32_t) override { return true; }
    bool SetScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) override;
    misc::CPoint2f GetAspectOffset() const override { return {}; }
    misc::CPoint2f GetAspectK() const override { return {1.0f, 1.0f}; }
    float GetSourceWidth() const override { return 1024.0f; }
    float GetSourceHeight() const override { return 768.0f; }
    void FillRect(float, float, float, float, const misc::CColor&) override {}

private:
    std::vector<CDisplayMode> m_DisplayModes;
    bool m_IsFullscreen = false;
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    bool m_TrueColor = true;
    bool m_ReapplyWindowed = false;
    bool m_PendingTrueColor = true;
};

class CNullGuiRoot : public IGuiRoot {
public:
    void Update() override;
    void Render(IAppRenderer&) override {}
    void OnWindowMessage(HWND, UINT, WPARAM, LPARAM) override {}
    void Clear() override {
        m_Root = nullptr;
        m_Pending = nullptr;
    }
    void ResetCapture() override {}
    void SetRootWindow(const CAppWindowRef& window) override { m_Pending = window; }
    CAppWindowRef GetRootWindow() const override { return m_Root; }

private:
    CAppWindowRef m_Root;
    CAppWindowRef m_Pending;
};

// Every subsystem as a stand-in that does nothing; audio always starts.
class CNullEngineServices : public IEngineServices {
public:
    CNullEngineServices();
    ~CNullEngineServices() override;
    std::unique_ptr<IAppRenderer> CreateRenderer() override;
    std::unique_ptr<IGuiRoot> CreateGuiRoot() override;
    void RegisterWidgetTypes() override {}
    ICursorManager& CursorManager() override;
    IInputReplay& InputReplay() override;
    std::unique_ptr<IAudioManager> CreateAudioManager() override;
    IFlashMovies& FlashMovies() override;
    IResourceSystem& Resources() override;
    IGamePackManager& GamePacks() override;
    void MakeProcessDpiAware() override;
    void Sleep(std::uint32_t milliseconds) override;

private:
    struct Parts;
    std::unique_ptr<Parts> m_Parts;
};

// The services in force (the built-in stand-ins until others are installed); never null.
IEngineServices* GetEngineServices();
// Installs services (not owned) before the application is constructed; null goes back to
// the built-in stand-ins.
void SetEngineServices(IEngineServices* services);

}  // namespace mwk::core
