/*
 * Implements the render effects: shadows, blur, colour changes, outline, mask and a composite that
 * nests others. A shader effect loads its parameters from settings and, on Apply, binds its shader
 * and uploads the pixel constants only if they may have changed. Effects can share a shader
 * object, so each remembers the shader's write count after its own upload; a different count means
 * that someone else has written constants since. Plain shadows use no shader constants and draw
 * the captured target through a matrix instead.
 */
#include "engine/graphics/rendereffects.h"

#include "engine/graphics/d3d9device.h"
#include "engine/graphics/rendereffectsregistry.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/shader.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mwk::graphics {

using misc::CColor;
using misc::CMatrix3x3;

namespace {

// Sets pixel constants of one shader; every set counts as a constant write. Nothing is
// set without a constant table or a device.
class CConstants {
public:
    // A null shader or one of another class makes the cast null, which leaves the table null and
    // turns every setter into a no-op.
    explicit CConstants(CShader* shader) : m_Shader(dynamic_cast<CD3D9Shader*>(shader)) {
        m_Device = CD3D9Device::Instance()->GetDevice();
        m_Table = m_Shader ? m_Shader->GetPixelConstants() : nullptr;
    }
    void Int(const char* name, int v) {
        if (D3DXHANDLE h = handle(name)) m_Table->SetInt(m_Device, h, v);
    }
    void Float(const char* name, float v) {
        if (D3DXHANDLE h = handle(name)) m_Table->SetFloat(m_Device, h, v);
    }
    void Vector(const char* name, float x, float y, float z, float w) {
        const D3DXVECTOR4 v(x, y, z, w);
        if (D3DXHANDLE h = handle(name)) m_Table->SetVector(m_Device, h, &v);
    }
    // Colour channels go from 0..255 to 0..1, so 255 becomes 1.0.
    void Color(const char* name, const CColor& c) { Vector(name, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
    void Array(const char* name, const float* values, std::uint32_t count) {
        if (D3DXHANDLE h = handle(name)) m_Table->SetFloatArray(m_Device, h, values, count);
    }
    // Packs each tap as three floats in the order dx, dy, w and sends the number of taps
    // separately. The largest grid, 13 x 13, gives 169 taps and 507 floats.
    void Taps(const std::vector<CTap>& taps) {
        std::vector<float> flat;
        flat.reserve(taps.size() * 3);
        for (const CTap& t : taps) {
            flat.push_back(t.dx);
            flat.push_back(t.dy);
            flat.push_back(t.w);
        }
        Int("size", static_cast<int>(taps.size()));
        Array("weights", flat.data(), static_cast<std::uint32_t>(flat.size()));
    }

private:
    D3DXHANDLE handle(const char* name) {
        if (!m_Table || !m_Device) return nullptr;
        // The write is counted before the lookup, so a name the shader does not have still raises
        // the count. Uploaded reads the count afterwards, which keeps the two in agreement.
        m_Shader->CountConstantWrite();
        return m_Table->GetConstantByName(nullptr, name);
    }
    CD3D9Shader* m_Shader;
    IDirect3DDevice9* m_Device = nullptr;
    ID3DXConstantTable* m_Table = nullptr;
};

// Steps 1 and 2 of every shader effect's Apply: true when the constants must be uploaded.
bool NeedsUpload(CRenderer& r, const std::shared_ptr<CShader>& shader, bool dirty, std::uint32_t saved) {
    shader->Restore();
    r.SetShader(shader);
    // The upload is skipped only if nothing has touched the constants since this effect's last
    // upload. If it saved a count of 10 and another effect then wrote two constants, the count is
    // 12 and everything is sent again. A count of 0 means that no write ever got through, so the
    // upload is tried again.
    if (shader->PixelConstantsSet() && !dirty && shader->GetConstantWrites() != 0 &&
        shader->GetConstantWrites() == saved) {
        shader->SetPixelConstantsSet(true);
        return false;
    }
    return true;
}

// Must run after the last constant of an upload; a count taken earlier would never match, and each
// Apply would upload again.
void Uploaded(const std::shared_ptr<CShader>& shader, std::uint32_t& saved, bool& dirty) {
    saved = shader->GetConstantWrites();
    dirty = false;
    shader->SetPixelConstantsSet(true);
}

void ReadTwoFloats(const core::CSettingsGroup& s, const char* key, float& x, float& y) {
    if (!s.HasValue(key)) return;
    // An absent key keeps the current values, but a present one replaces both: "2" gives x = 2 and
    // y = 0.
    x = 0.0f;
    y = 0.0f;
    std::sscanf(s.GetValue(key).c_str(), "%f %f", &x, &y);
}

}  // namespace

// Builds a size x size grid of sample offsets with weights that fall with the distance from the
// zero offset. Offsets start at -size / 2 and go up in steps of one, so size 4 gives -2, -1, 0, 1
// and size 3 gives -1.5, -0.5, 0.5.
std::vector<CTap> MakeBlurTaps(float k, std::uint32_t size) {
    size = std::clamp<std::uint32_t>(size, 2, 13);
    // Written as a negated test so that NaN is replaced too; a k of zero would divide by zero
    // below.
    if (!(k > 0.0f)) k = 0.5f;
    std::vector<CTap> taps(static_cast<std::size_t>(size) * size);
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < size; ++i) {
        for (std::uint32_t j = 0; j < size; ++j) {
            CTap& t = taps[j + i * size];
            t.dx = static_cast<float>(i) - static_cast<float>(size) * 0.5f;
            t.dy = static_cast<float>(j) - static_cast<float>(size) * 0.5f;
            const float r = std::sqrt(t.dx * t.dx + t.dy * t.dy);
            t.w = std::exp(-(r / (2.0f * k * k))) / std::sqrt(2.0f * static_cast<float>(M_PI) * k * k);
            sum += t.w;
        }
    }
    // Scaling the weights to a sum of 1 keeps the overall brightness. With a very small k all of
    // them can underflow to zero, and then they are left as they are.
    if (sum > 0.0f) {
        for (CTap& t : taps) t.w /= sum;
    }
    return taps;
}

// Builds a square grid of 2 * radius + 1 taps a side, of which only those within the circle get a
// weight. Radius 1 gives 9 taps: the four corners lie at about 1.41 and get 0. Radius 6 gives 169,
// as many as the largest blur.
std::vector<CTap> MakeOutlineTaps(std::uint32_t mode, std::uint32_t radius) {
    radius = std::clamp<std::uint32_t>(radius, 1, 6);
    const std::uint32_t n = 2 * radius + 1;
    std::vector<CTap> taps(static_cast<std::size_t>(n) * n);
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            CTap& t = taps[j + i * n];
            t.dx = static_cast<float>(i) - static_cast<float>(radius);
            t.dy = static_cast<float>(j) - static_cast<float>(radius);
            const float d = std::sqrt(t.dx * t.dx + t.dy * t.dy);
            const bool inside = static_cast<float>(radius) >= d;
            // Mode 1 weighs a tap by its distance, so the centre counts nothing; other modes give
            // 1 to each tap inside.
            t.w = inside ? (mode == 1 ? d : 1.0f) : 0.0f;
            sum += t.w;
        }
    }
    if (mode == 1 && sum > 0.0f) {
        // Brings the mode 1 weights to a total of 4. For radius 1 the sum is already 4, the
        // divisor is 1 and the four direct neighbours keep a weight of 1.
        for (CTap& t : taps) t.w /= sum * 0.25f;
    }
    return taps;
}

// ---- Shadow ------------------------------------------------------------------------------------

CShadowEffect::CShadowEffect() : CRenderPipelineControl(ModeOnStop) { RebuildMatrix(); }

CShadowEffect::CShadowEffect(const CShadowEffect& o)
    : CRenderPipelineControl(o),
      m_ScaleX(o.m_ScaleX),
      m_ScaleY(o.m_ScaleY),
      m_OffsetX(o.m_OffsetX),
      m_OffsetY(o.m_OffsetY),
      m_RefX(o.m_RefX),
      m_RefY(o.m_RefY),
      m_ShadowMatrix(o.m_ShadowMatrix),
      m_BlendColor(o.m_BlendColor) {}

// This effect does not take ModeOnStart: a request for it becomes ModeOnStop, and other modes pass
// through unchanged.
void CShadowEffect::SetMode(std::uint32_t mode) { CRenderPipelineControl::SetMode(mode == ModeOnStart ? ModeOnStop : mode); }

// Chains the move of the reference point to the origin, the offset, the scale and the move back.
// The order matters: swapping offset and scale would change how far the shadow is shifted whenever
// the scale is not 1.
void CShadowEffect::RebuildMatrix() {
    CMatrix3x3 m = CMatrix3x3::Translation(-m_RefX, -m_RefY);
    m.MultiplyBy(CMatrix3x3::Translation(m_OffsetX, m_OffsetY));
    m.MultiplyBy(CMatrix3x3::MakeScale(m_ScaleX, m_ScaleY));
    m.MultiplyBy(CMatrix3x3::Translation(m_RefX, m_RefY));
    m_ShadowMatrix = m;
}

void CShadowEffect::LoadParams(const core::CSettingsGroup& s) {
    ReadTwoFloats(s, "scale", m_ScaleX, m_ScaleY);
    ReadTwoFloats(s, "offset", m_OffsetX, m_OffsetY);
    ReadTwoFloats(s, "refpoint", m_RefX, m_RefY);
    if (s.HasValue("blend_color")) m_BlendColor = SettingsColor(s, "blend_color");
    // The matrix is derived from the values read above and has to be rebuilt whenever one of them
    // changes.
    RebuildMatrix();
}

void CShadowEffect::Apply(CRenderer& r) {
    // There is nothing to draw until a target texture exists. The blend colour tints the shadow as
    // it is drawn.
    if (!m_TargetTexture) return;
    r.PushTransform();
    r.MultiplyTransform(m_ShadowMatrix);
    r.DrawTextureAt(m_TargetTexture.get(), 0.0f, 0.0f, 0, m_BlendColor);
    r.PopTransform();
}

// ---- Gaussian blur -----------------------------------------------------------------------------

CGaussianBlurEffect::CGaussianBlurEffect() : m_BlurShader(ShadersFactoryServices()->GetGaussianBlurShader()) {
    m_Shader = m_BlurShader;
}

// Applies the same limits as LoadParams to k and size. The taps and the record of the last upload
// are not taken over from the source.
CGaussianBlurEffect::CGaussianBlurEffect(const CGaussianBlurEffect& o)
    : CRenderPipelineControl(o),
      m_BlurShader(o.m_BlurShader),
      m_K(o.m_K > 0.0f ? o.m_K : 0.5f),
      m_Size(std::clamp<std::uint32_t>(o.m_Size, 2, 13)) {}

void CGaussianBlurEffect::LoadParams(const core::CSettingsGroup& s) {
    if (s.HasValue("k")) {
        m_K = SettingsFloat(s, "k");
        if (!(m_K > 0.0f)) m_K = 0.5f;
    }
    if (s.HasValue("size")) m_Size = static_cast<std::uint32_t>(std::clamp(SettingsInt(s, "size"), 2, 13));
    // Marks the constants as stale even if no key was present, which costs at most one extra
    // upload.
    m_Dirty = true;
}

void CGaussianBlurEffect::Apply(CRenderer& r) {
    if (!m_BlurShader) return;
    if (!NeedsUpload(r, m_BlurShader, m_Dirty, m_SavedWrites)) return;
    // The taps are rebuilt only when an upload is due, so a steady blur does not pay for the
    // exponentials on each Apply.
    m_Taps = MakeBlurTaps(m_K, m_Size);
    CConstants(m_BlurShader.get()).Taps(m_Taps);
    Uploaded(m_BlurShader, m_SavedWrites, m_Dirty);
}

// ---- Blurred shadow ----------------------------------------------------------------------------

CBlurredShadowEffect::CBlurredShadowEffect() : m_Blur(std::make_shared<CGaussianBlurEffect>()) {
    // The blur has to be active while the shadow is drawn, hence ModeOnStart. Apply puts its own
    // PushShader and PopShader around it to bring back the caller's shader.
    m_Blur->SetMode(ModeOnStart);
    m_Blur->SetSaveState(false);
}

// The blur is cloned, not shared, so new parameters on one shadow do not change the other.
CBlurredShadowEffect::CBlurredShadowEffect(const CBlurredShadowEffect& o)
    : CShadowEffect(o),
      m_Blur(std::shared_ptr<CGaussianBlurEffect>(static_cast<CGaussianBlurEffect*>(o.m_Blur->Clone()))) {}

void CBlurredShadowEffect::LoadParams(const core::CSettingsGroup& s) {
    CShadowEffect::LoadParams(s);
    core::CSettingsGroupPtr blur = s.FindChild("blur", false);
    m_Blur->Load(blur ? *blur : *core::CSettingsGroup::Empty());
    // Mode and state saving are set again after Load, so the settings cannot leave the blur in a
    // mode that Apply does not expect.
    m_Blur->SetMode(ModeOnStart);
    m_Blur->SetSaveState(false);
}

// The shadow's draw has to lie between the blur's BeginRender and EndRender, since that is what
// sends it through the blur shader.
void CBlurredShadowEffect::Apply(CRenderer& r) {
    r.PushShader();
    m_Blur->BeginRender(r);
    CShadowEffect::Apply(r);
    m_Blur->EndRender(r);
    r.PopShader();
}

// ---- Colorize, grayscale, saturation -----------------------------------------------------------

CColorizeEffect::CColorizeEffect() : CColorizeEffect(ShadersFactoryServices()->GetColorizeShader()) {}

// Lets the grayscale and saturation effects pass in their own shader and reuse the loading and
// upload logic here.
CColorizeEffect::CColorizeEffect(std::shared_ptr<CShader> shader) : m_EffectShader(std::move(shader)) {
    m_Shader = m_EffectShader;
}

CColorizeEffect::CColorizeEffect(const CColorizeEffect& o)
    : CRenderPipelineControl(o), m_EffectShader(o.m_EffectShader), m_BlendColor(o.m_BlendColor) {}

void CColorizeEffect::LoadParams(const core::CSettingsGroup& s) {
    if (s.HasValue("blend_color")) m_BlendColor = SettingsColor(s, "blend_color");
    m_Dirty = true;
}

// This is the step that differs between the colour effects: Apply decides when to upload, and
// Upload decides which constants are sent.
void CColorizeEffect::Upload() { CConstants(m_EffectShader.get()).Color("blend_color", m_BlendColor); }

void CColorizeEffect::Apply(CRenderer& r) {
    if (!m_EffectShader) return;
    if (!NeedsUpload(r, m_EffectShader, m_Dirty, m_SavedWrites)) return;
    Upload();
    Uploaded(m_EffectShader, m_SavedWrites, m_Dirty);
}

CGrayscaleEffect::CGrayscaleEffect() : CColorizeEffect(ShadersFactoryServices()->GetGrayscaleShader()) {}

CSaturationEffect::CSaturationEffect() : CColorizeEffect(ShadersFactoryServices()->GetSaturationShader()) {}

CSaturationEffect::CSaturationEffect(const CSaturationEffect& o)
    : CColorizeEffect(o), m_Saturation(std::clamp(o.m_Saturation, -1.0f, 1.0f)) {}

void CSaturationEffect::LoadParams(const core::CSettingsGroup& s) {
    CColorizeEffect::LoadParams(s);
    // The base call above has already marked the constants dirty, and since the upload waits for
    // Apply, the value read here is included.
    if (s.HasValue("saturation")) m_Saturation = std::clamp(SettingsFloat(s, "saturation"), -1.0f, 1.0f);
}

void CSaturationEffect::Upload() {
    CConstants c(m_EffectShader.get());
    c.Color("blend_color", m_BlendColor);
    // The same value goes into x, y and z, one for each colour channel, with 0 in w.
    c.Vector("saturation", m_Saturation, m_Saturation, m_Saturation, 0.0f);
}

// ---- Outline -----------------------------------------------------------------------------------

COutlineEffect::COutlineEffect() : m_OutlineShader(ShadersFactoryServices()->GetOutlineShader()) {
    m_Shader = m_OutlineShader;
}

COutlineEffect::COutlineEffect(const COutlineEffect& o)
    : CRenderPipelineControl(o),
      m_OutlineShader(o.m_OutlineShader),
      m_OutlineMode(o.m_OutlineMode),
      m_Radius(std::clamp<std::uint32_t>(o.m_Radius, 1, 6)),
      m_Threshold(o.m_Threshold),
      m_OutlineColor(o.m_OutlineColor) {}

void COutlineEffect::LoadParams(const core::CSettingsGroup& s) {
    const std::string& mode = s.GetValue("outline_mode");
    // Any other text, or a missing key, leaves the current mode as it is.
    if (mode == "solid") m_OutlineMode = 0;
    if (mode == "gradient") m_OutlineMode = 1;
    if (s.HasValue("radius")) m_Radius = static_cast<std::uint32_t>(std::clamp(SettingsInt(s, "radius"), 1, 6));
    if (s.HasValue("outline_color")) m_OutlineColor = SettingsColor(s, "outline_color");
    if (s.HasValue("threshold")) m_Threshold = static_cast<std::uint8_t>(SettingsInt(s, "threshold"));
    m_Dirty = true;
}

void COutlineEffect::Apply(CRenderer& r) {
    if (!m_OutlineShader) return;
    if (!NeedsUpload(r, m_OutlineShader, m_Dirty, m_SavedWrites)) return;
    m_Taps = MakeOutlineTaps(m_OutlineMode, m_Radius);
    CConstants c(m_OutlineShader.get());
    c.Taps(m_Taps);
    c.Color("outline_color", m_OutlineColor);
    // The threshold is stored as a byte and sent as a fraction: 51 becomes 0.2.
    c.Float("threshold", static_cast<float>(m_Threshold) / 255.0f);
    Uploaded(m_OutlineShader, m_SavedWrites, m_Dirty);
}

// ---- Mask --------------------------------------------------------------------------------------

CRenderMaskEffect::CRenderMaskEffect() = default;

CRenderMaskEffect::CRenderMaskEffect(const core::CFixedString<char, 88>& maskAssetId)
    : m_Mask(GraphicsFactoryServices()->GetImage(maskAssetId)) {
    UpdateShader();
}

CRenderMaskEffect::CRenderMaskEffect(CTexture* mask) : m_Mask(mask) { UpdateShader(); }

CRenderMaskEffect::CRenderMaskEffect(const CRenderMaskEffect& o) : CRenderPipelineControl(o), m_Mask(o.m_Mask) {
    UpdateShader();
}

// Without a mask the shader is null too, and Apply does nothing. Dropping the saved transform
// forces a new upload, because the uploaded matrix depends on the size of the mask's surface.
void CRenderMaskEffect::UpdateShader() {
    m_MaskShader = m_Mask ? ShadersFactoryServices()->GetMaskShader() : nullptr;
    m_Shader = m_MaskShader;
    m_HasSavedTransform = false;
}

void CRenderMaskEffect::LoadParams(const core::CSettingsGroup& s) {
    if (s.HasValue("mask")) {
        m_Mask = GraphicsFactoryServices()->GetImage(core::CFixedString<char, 88>(s.GetValue("mask").c_str()));
        UpdateShader();
    }
}

void CRenderMaskEffect::Apply(CRenderer& r) {
    if (!m_Mask || !m_MaskShader) return;
    m_MaskShader->Restore();
    r.SetShader(m_MaskShader);
    // The mask is bound on every Apply, before the early return, because the check below covers
    // only the constants and not the texture in slot 1.
    r.SetShaderTexture(m_Mask, 1);
    const CMatrix3x3& top = r.GetTransform();
    // The mask matrix follows the current transform, so an exact comparison of all nine values
    // takes the place of the dirty flag used by the other effects.
    const bool same = m_HasSavedTransform && std::equal(top.m, top.m + 9, m_SavedTransform.m);
    if (same && m_MaskShader->PixelConstantsSet() && m_MaskShader->GetConstantWrites() != 0 &&
        m_MaskShader->GetConstantWrites() == m_SavedWrites) {
        m_MaskShader->SetPixelConstantsSet(true);
        return;
    }
    m_SavedTransform = top;
    m_HasSavedTransform = true;
    CMatrix3x3 ms, inv;
    // Combines the current transform with the screen transform and inverts the result, which leads
    // from screen positions back to the image's own coordinates.
    top.Multiply(ms, r.GetScreenTransform());
    CMatrix3x3::Inverse(inv, ms);
    const CSurface* surface = m_Mask->GetSurface();
    // A missing surface or a zero side counts as 1, which avoids a division by zero.
    const float w = surface && surface->GetWidth() ? static_cast<float>(surface->GetWidth()) : 1.0f;
    const float h = surface && surface->GetHeight() ? static_cast<float>(surface->GetHeight()) : 1.0f;
    // Turns pixels into texture coordinates: on a mask surface 256 wide, x = 64 becomes 0.25.
    inv.MultiplyBy(CMatrix3x3::MakeScale(1.0f / w, 1.0f / h));
    CConstants(m_MaskShader.get()).Array("mask_view", inv.m, 9);
    m_SavedWrites = m_MaskShader->GetConstantWrites();
    m_MaskShader->SetPixelConstantsSet(true);
}

// ---- Composite ---------------------------------------------------------------------------------

CCompositeEffect::CCompositeEffect() : CRenderPipelineControl(ModeNone) {}

CCompositeEffect::CCompositeEffect(const CCompositeEffect& o) : CRenderPipelineControl(o) {
    // Each child is cloned in order, so the copy nests its effects in the same way and shares no
    // child with the source.
    for (const auto& child : o.m_Children) m_Children.emplace_back(child->Clone());
}

CCompositeEffect::~CCompositeEffect() = default;

void CCompositeEffect::AddChild(CRenderPipelineControl* child) {
    // A null child is dropped here, so the render loops can use each entry without a check and
    // LoadParams can pass on the registry's result directly.
    if (child) m_Children.emplace_back(child);
}

void CCompositeEffect::LoadParams(const core::CSettingsGroup& s) {
    for (const auto& child : s.GetChildren()) {
        // Other child groups are skipped. The effects are added in the order of the settings, and
        // that order decides the nesting.
        if (child->GetName().View() != "effect") continue;
        AddChild(CRenderEffectsRegistry::GetInstance()->GetEffect(
            core::CFixedString<char, 88>(child->GetValue("id").c_str())));
    }
}

// Children begin from last to first and end from first to last, so they nest like brackets. With A
// and B the order is begin B, begin A, draw, end A, end B, which makes the first child the
// innermost.
void CCompositeEffect::OnBeginRender(CRenderer& r) {
    for (auto it = m_Children.rbegin(); it != m_Children.rend(); ++it) (*it)->BeginRender(r);
}

void CCompositeEffect::OnEndRender(CRenderer& r) {
    // This has to stay the exact reverse of OnBeginRender; otherwise a child would end while one
    // begun after it is still active.
    for (auto& child : m_Children) child->EndRender(r);
}

}  // namespace mwk::graphics
