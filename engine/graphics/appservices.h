// The renderer as the application object sees it: the front end with its Direct3D back
// end behind the engine core's renderer interface, and engine services that hand it out
// (every other subsystem stays the core's stand-in until it brings its own).
#pragma once

#include "engine/core/appservices.h"
#include "engine/graphics/flash.h"
#include "engine/graphics/renderer.h"

namespace mwk::graphics {

class CApplicationRenderer : public core::IAppRenderer, public IRendererApplication {
public:
    // The game's source size is 1024 x 768 until the game sets its own.
    CApplicationRenderer();
    ~CApplicationRenderer() override;

    CRenderer& GetRenderer() { return m_Renderer; }

    // core::IAppRenderer
    void RefreshDisplayModes() override;
    std::vector<core::CDisplayMode> GetDisplayModes() const override;
    bool IsFullscreen() const override { return m_Renderer.IsFullscreen(); }
    std::int32_t GetWidth() const override { return static_cast<std::int32_t>(m_Renderer.GetWidth()); }
    std::int32_t GetHeight() const override { return static_cast<std::int32_t>(m_Renderer.GetHeight()); }
    bool IsTrueColor() const override { return m_Renderer.GetTrueColor(); }
    void ReapplyWindowedMode() override { m_Renderer.ReapplyWindowedMode(); }
    void RequestWindowedReapply(bool pendingTrueColor) override { m_Renderer.RequestWindowedReapply(pendingTrueColor); }
    bool BeginFrame() override { return m_Renderer.BeginFrame(); }
    void Present() override;
    void ReleaseDeviceResources(bool keep) override { m_Renderer.ReleaseDeviceResources(keep); }
    bool CreateOrResetWindowed(std::int32_t width, std::int32_t height) override;
    bool SetScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) override;
    misc::CPoint2f GetAspectOffset() const override { return m_Renderer.GetAspectOffset(); }
    misc::CPoint2f GetAspectK() const override { return *m_Renderer.GetAspectK(); }
    float GetSourceWidth() const override { return static_cast<float>(m_Renderer.GetSourceWidth()); }
    float GetSourceHeight() const override { return static_cast<float>(m_Renderer.GetSourceHeight()); }
    void FillRect(float x, float y, float width, float height, const misc::CColor& color) override;
    void FillQuad(const misc::CPoint2f& p0, const misc::CPoint2f& p1, const misc::CPoint2f& p2,
                  const misc::CPoint2f& p3, const misc::CColor& color) override {
        m_Renderer.FillQuad(p0, p1, p2, p3, color);
    }

    // IRendererApplication: the current application and its window.
    HWND GetWindowHandle() override;
    bool GetClientSize(std::uint32_t& width, std::uint32_t& height) override;
    void ChangeScreenMode(bool fullscreen, bool trueColor, std::uint32_t width, std::uint32_t height) override;
    std::uint32_t GetStoredWidth() override;
    std::uint32_t GetStoredHeight() override;

private:
    CRenderer m_Renderer;
};

// The engine services with the real renderer.
class CGraphicsEngineServices : public core::CNullEngineServices {
public:
    std::unique_ptr<core::IAppRenderer> CreateRenderer() override;
    core::IFlashMovies& FlashMovies() override { return m_FlashMovies; }

private:
    CFlashMovies m_FlashMovies;
};

}  // namespace mwk::graphics
