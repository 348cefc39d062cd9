// The render effects: render pipeline controls with their own parameters and, for most,
// a built-in pixel program whose constants they upload only when something changed.
#pragma once

#include "engine/graphics/renderpipeline.h"

#include <memory>
#include <vector>

namespace mwk::graphics {

// A declaration is enough here: the effects hold shaders through std::shared_ptr, which needs the
// full type where the pointer is first created, not where it is copied or destroyed.
class CShader;

// One texture sample of a kernel: an offset from the pixel being shaded and the weight the sample
// gets.
struct CTap {
    float dx = 0.0f;
    float dy = 0.0f;
    float w = 0.0f;
};

// Blur taps for a size clamped to 2..13; a k at or below 0 takes the default 0.5 (the
// weights would otherwise be NaN).
std::vector<CTap> MakeBlurTaps(float k, std::uint32_t size);
// Outline taps for a radius clamped to 1..6; mode 0 solid, 1 gradient.
std::vector<CTap> MakeOutlineTaps(std::uint32_t mode, std::uint32_t radius);

class CShadowEffect : public CRenderPipelineControl {
public:
    CShadowEffect();
    CShadowEffect(const CShadowEffect& other);
    void SetMode(std::uint32_t mode) override;
    // Returns a bare new object that the caller must own. Each effect here overrides Clone with
    // its own type; a subclass without an override would be copied as its parent and lose its
    // added fields.
    CRenderPipelineControl* Clone() const override { return new CShadowEffect(*this); }
    void LoadParams(const core::CSettingsGroup& settings) override;
    void Apply(CRenderer& renderer) override;

    const misc::CMatrix3x3& GetShadowMatrix() const { return m_ShadowMatrix; }
    const misc::CColor& GetBlendColor() const { return m_BlendColor; }

protected:
    void RebuildMatrix();

    float m_ScaleX = 1.1f, m_ScaleY = 1.1f;
    float m_OffsetX = 0.0f, m_OffsetY = 0.0f;
    float m_RefX = 0.0f, m_RefY = 0.0f;
    misc::CMatrix3x3 m_ShadowMatrix;
    misc::CColor m_BlendColor{0, 0, 0, 150};
};

class CGaussianBlurEffect : public CRenderPipelineControl {
public:
    CGaussianBlurEffect();
    CGaussianBlurEffect(const CGaussianBlurEffect& other);
    CRenderPipelineControl* Clone() const override { return new CGaussianBlurEffect(*this); }
    void LoadParams(const core::CSettingsGroup& settings) override;
    void Apply(CRenderer& renderer) override;

    float GetK() const { return m_K; }
    std::uint32_t GetSize() const { return m_Size; }
    const std::vector<CTap>& GetTaps() const { return m_Taps; }

private:
    std::shared_ptr<CShader> m_BlurShader;
    // The same default that MakeBlurTaps puts in place of a k at or below 0.
    float m_K = 0.5f;
    std::uint32_t m_Size = 3;
    std::uint32_t m_SavedWrites = 0;
    // Derived from k and size, so the list is out of date as soon as either of them changes.
    std::vector<CTap> m_Taps;
    // Starts true so that a new effect uploads its constants once, before any parameter has
    // changed.
    bool m_Dirty = true;
};

// Adds a blur to the shadow it inherits. The blur sits behind a shared_ptr, so a memberwise copy
// would leave two effects using one blur and its parameters; what a clone gets is up to the copy
// constructor.
class CBlurredShadowEffect : public CShadowEffect {
public:
    CBlurredShadowEffect();
    CBlurredShadowEffect(const CBlurredShadowEffect& other);
    CRenderPipelineControl* Clone() const override { return new CBlurredShadowEffect(*this); }
    void LoadParams(const core::CSettingsGroup& settings) override;
    void Apply(CRenderer& renderer) override;
    const std::shared_ptr<CGaussianBlurEffect>& GetInnerBlur() const { return m_Blur; }

private:
    std::shared_ptr<CGaussianBlurEffect> m_Blur;
};

// Colorize, grayscale and saturation share the blend colour and the upload frame.
class CColorizeEffect : public CRenderPipelineControl {
public:
    CColorizeEffect();
    CColorizeEffect(const CColorizeEffect& other);
    CRenderPipelineControl* Clone() const override { return new CColorizeEffect(*this); }
    void LoadParams(const core::CSettingsGroup& settings) override;
    void Apply(CRenderer& renderer) override;
    const misc::CColor& GetBlendColor() const { return m_BlendColor; }

protected:
    // Lets a subclass hand in its own pixel program while the colour, the dirty flag and Apply
    // stay in the base.
    explicit CColorizeEffect(std::shared_ptr<CShader> shader);
    // The step a subclass replaces when its program needs other constants. Neither subclass below
    // overrides Apply, so what sets them apart at draw time is the shader and this method.
    virtual void Upload();

    std::shared_ptr<CShader> m_EffectShader;
    misc::CColor m_BlendColor{255, 255, 255, 255};
    std::uint32_t m_SavedWrites = 0;
    bool m_Dirty = true;
};

// Adds no field, so the defaulted copy goes through the base copy constructor and loses nothing.
// Loading, applying and uploading are inherited.
class CGrayscaleEffect : public CColorizeEffect {
public:
    CGrayscaleEffect();
    CGrayscaleEffect(const CGrayscaleEffect& other) = default;
    CRenderPipelineControl* Clone() const override { return new CGrayscaleEffect(*this); }
};

class CSaturationEffect : public CColorizeEffect {
public:
    CSaturationEffect();
    CSaturationEffect(const CSaturationEffect& other);
    CRenderPipelineControl* Clone() const override { return new CSaturationEffect(*this); }
    void LoadParams(const core::CSettingsGroup& settings) override;
    float GetSaturation() const { return m_Saturation; }

protected:
    void Upload() override;

private:
    // There is no public setter: after construction a new value comes in through LoadParams.
    float m_Saturation = -0.5f;
};

class COutlineEffect : public CRenderPipelineControl {
public:
    COutlineEffect();
    COutlineEffect(const COutlineEffect& other);
    CRenderPipelineControl* Clone() const override { return new COutlineEffect(*this); }
    void LoadParams(const core::CSettingsGroup& settings) override;
    void Apply(CRenderer& renderer) override;

    std::uint32_t GetOutlineMode() const { return m_OutlineMode; }
    std::uint32_t GetRadius() const { return m_Radius; }
    std::uint8_t GetThreshold() const { return m_Threshold; }
    const misc::CColor& GetOutlineColor() const { return m_OutlineColor; }
    const std::vector<CTap>& GetTaps() const { return m_Taps; }

private:
    std::shared_ptr<CShader> m_OutlineShader;
    std::uint32_t m_OutlineMode = 0;
    // The smallest radius MakeOutlineTaps works with: a 0 is raised to 1 there and a 9 is cut to
    // 6.
    std::uint32_t m_Radius = 1;
    std::uint8_t m_Threshold = 0;
    misc::CColor m_OutlineColor{255, 255, 255, 255};
    std::uint32_t m_SavedWrites = 0;
    // Depends on mode and radius together, so a change of either calls for a new list.
    std::vector<CTap> m_Taps;
    bool m_Dirty = true;
};

class CRenderMaskEffect : public CRenderPipelineControl {
public:
    CRenderMaskEffect();
    // The mask image from the graphics factory; none when it cannot provide it.
    explicit CRenderMaskEffect(const core::CFixedString<char, 88>& maskAssetId);
    // The texture is held by plain pointer and this class declares no destructor, so destroying
    // the effect does not free the mask. The texture must outlive the effect.
    explicit CRenderMaskEffect(CTexture* mask);
    CRenderMaskEffect(const CRenderMaskEffect& other);
    CRenderPipelineControl* Clone() const override { return new CRenderMaskEffect(*this); }
    void LoadParams(const core::CSettingsGroup& settings) override;
    void Apply(CRenderer& renderer) override;

    // Takes the mask shader with a mask, none without.
    void UpdateShader();
    // Only swaps the pointer. The shader picked for the previous mask stays until UpdateShader
    // runs.
    void SetMask(CTexture* mask) { m_Mask = mask; }
    CTexture* GetMask() const { return m_Mask; }

private:
    CTexture* m_Mask = nullptr;
    std::shared_ptr<CShader> m_MaskShader;
    misc::CMatrix3x3 m_SavedTransform;
    std::uint32_t m_SavedWrites = 0;
    // False in a new effect, when m_SavedTransform holds nothing that could be put back.
    bool m_HasSavedTransform = false;
};

// Groups several controls into one. Unlike the other effects here it overrides OnBeginRender and
// OnEndRender rather than Apply.
class CCompositeEffect : public CRenderPipelineControl {
public:
    CCompositeEffect();
    // Has to be written by hand, since a vector of unique_ptr cannot be copied memberwise; a copy
    // needs children of its own.
    CCompositeEffect(const CCompositeEffect& other);
    ~CCompositeEffect() override;
    CRenderPipelineControl* Clone() const override { return new CCompositeEffect(*this); }
    void LoadParams(const core::CSettingsGroup& settings) override;
    void OnBeginRender(CRenderer& renderer) override;
    void OnEndRender(CRenderer& renderer) override;

    // Takes ownership.
    void AddChild(CRenderPipelineControl* child);
    const std::vector<std::unique_ptr<CRenderPipelineControl>>& GetChildren() const { return m_Children; }

private:
    std::vector<std::unique_ptr<CRenderPipelineControl>> m_Children;
};

}  // namespace mwk::graphics
