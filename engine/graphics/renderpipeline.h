// Sits between a drawable and the renderer and changes how the drawable's content reaches
// the screen: around the content (mode 1), through a render-target texture drawn with the
// control's own state (mode 2), or once into a cached texture that is drawn from then on
// (mode 3). Render effects derive from it and add their parameters, constants and drawing.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"
#include "engine/core/settings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mwk::graphics {

class CRenderer;
class CShader;
class CSurface;
class CTexture;

class CRenderPipelineControl {
public:
    enum : std::uint32_t { ModeNone = 0, ModeOnStart = 1, ModeOnStop = 2, ModeOnce = 3 };

    CRenderPipelineControl();
    explicit CRenderPipelineControl(std::uint32_t mode);
    CRenderPipelineControl(const CRenderPipelineControl& other);
    CRenderPipelineControl& operator=(const CRenderPipelineControl&) = delete;
    virtual ~CRenderPipelineControl();

    virtual void SetMode(std::uint32_t mode);
    virtual void SetShader(const core::CFixedString<char, 88>& assetId);
    virtual void SetShader(const std::weak_ptr<CShader>& shader);
    virtual CRenderPipelineControl* Clone() const;
    virtual void LoadParams(const core::CSettingsGroup& settings);
    virtual void Apply(CRenderer& renderer);
    virtual void Unapply(CRenderer& renderer);
    virtual void OnBeginRender(CRenderer& renderer);
    virtual void OnEndRender(CRenderer& renderer);

    void Load(const core::CSettingsGroup& settings);
    void BeginRender(CRenderer& renderer);
    void EndRender(CRenderer& renderer);
    void SetClipping(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
    void SetTransformations(const misc::CMatrix3x3& m);
    void SetSaveState(bool save) {
        if (!m_Busy) m_SaveState = save;
    }
    void RecreateRenderTarget();
    void ReleaseRenderTarget();

    // The renderer whose size and screen fit render targets take when they are made
    // outside a frame (the application sets it; not owned).
    static void SetDefaultRenderer(CRenderer* renderer);
    static CRenderer* GetDefaultRenderer();

    std::uint32_t GetMode() const { return m_Mode; }
    bool IsBusy() const { return m_Busy; }
    bool IsCached() const { return m_Cached; }
    bool IsRelative() const { return m_Relative; }
    bool GetClearTarget() const { return m_ClearTarget; }
    bool GetSaveState() const { return m_SaveState; }
    bool GetAdjustRenderTargetSize() const { return m_AdjustRenderTargetSize; }
    bool HasTransformations() const { return m_HasTransformations; }
    bool HasColor() const { return m_HasColor; }
    bool HasBlendMode() const { return m_HasBlendMode; }
    bool HasClipping() const { return m_HasClipping; }
    bool HasRenderTargetSize() const { return m_HasRenderTargetSize; }
    const misc::CMatrix3x3& GetTransformations() const { return m_Transformations; }
    const misc::CColor& GetColor() const { return m_Color; }
    std::int32_t GetBlendMode() const { return m_BlendMode; }
    const float* GetClipQuad() const { return m_Clip; }
    const misc::CColor& GetClearColor() const { return m_ClearColor; }
    const misc::CColor& GetClearColor2ndPass() const { return m_ClearColor2; }
    std::int32_t GetRenderTargetWidth() const { return m_RenderTargetWidth; }
    std::int32_t GetRenderTargetHeight() const { return m_RenderTargetHeight; }
    const std::shared_ptr<CShader>& GetShader() const { return m_Shader; }
    CSurface* GetTargetSurface() const { return m_TargetSurface; }
    const std::shared_ptr<CTexture>& GetTargetTexture() const { return m_TargetTexture; }

protected:
    void ApplyState(CRenderer& renderer);
    void RestoreState(CRenderer& renderer);
    void BeginRenderToTarget(CRenderer& renderer);
    void DrawCached(CRenderer& renderer);
    // A new render-target texture of the effective size; null when none could be made.
    std::shared_ptr<CTexture> MakeTargetTexture(CRenderer* renderer, CSurface** surface) const;

    CSurface* m_SavedTarget = nullptr;
    bool m_Busy = false;
    bool m_ClearTarget = true;
    bool m_SaveState = true;
    bool m_HasTransformations = false;
    bool m_HasColor = false;
    bool m_HasBlendMode = false;
    bool m_HasClipping = false;
    bool m_HasRenderTargetSize = false;
    bool m_AdjustRenderTargetSize = true;
    bool m_Cached = false;
    misc::CMatrix3x3 m_SavedTransform;
    std::uint8_t m_SavedNoClip = 0;
    bool m_Loading = false;
    std::uint32_t m_Mode = ModeOnStart;
    bool m_Relative = false;
    std::shared_ptr<CShader> m_Shader;
    misc::CMatrix3x3 m_Transformations;
    misc::CColor m_Color{255, 255, 255, 255};
    std::int32_t m_BlendMode = 0;
    float m_Clip[8] = {};
    misc::CColor m_ClearColor{0, 0, 0, 0};
    misc::CColor m_ClearColor2{0, 0, 0, 0};
    std::int32_t m_RenderTargetWidth = 0;
    std::int32_t m_RenderTargetHeight = 0;
    CSurface* m_TargetSurface = nullptr;
    std::shared_ptr<CTexture> m_TargetTexture;
    // Whether the content of this BeginRender goes into the target (false when no target
    // could be made: the content is drawn straight to the current target).
    bool m_Redirected = false;
};

// Number readers of the effect settings: a missing or malformed number reads as 0.
float SettingsFloat(const core::CSettingsGroup& settings, const char* key);
int SettingsInt(const core::CSettingsGroup& settings, const char* key);
bool SettingsBool(const core::CSettingsGroup& settings, const char* key);
misc::CColor SettingsColor(const core::CSettingsGroup& settings, const char* key);

}  // namespace mwk::graphics
