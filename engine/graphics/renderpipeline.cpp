/*
 * Wraps whatever is drawn between BeginRender and EndRender in a set of state: transform, colour,
 * blend mode, clip quad and shader. The mode decides when that state acts. On-start puts it on the
 * renderer before the content is drawn, on-stop collects the content in a render target and
 * applies the state when drawing that image back, and once also keeps the finished image and
 * replays it on later renders. Each BeginRender needs its matching EndRender, and the setters and
 * Load do nothing between the two, so both calls follow the same path.
 */
#include "engine/graphics/renderpipeline.h"

#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/shader.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mwk::graphics {

using misc::CColor;
using misc::CMatrix3x3;

namespace {

// Borrowed, not owned. Targets are also made from constructors, setters and Load, where no
// renderer is passed in, so their size and screen transform come from this one. While it is null,
// a control without its own size gets no target until BeginRender.
CRenderer* g_DefaultRenderer = nullptr;

CMatrix3x3 Inverse(const CMatrix3x3& m) {
    CMatrix3x3 out;
    CMatrix3x3::Inverse(out, m);
    return out;
}

// Points are row vectors, so a applies first and b second, as in the renderer's MultiplyTransform.
CMatrix3x3 Product(const CMatrix3x3& a, const CMatrix3x3& b) {
    CMatrix3x3 out;
    a.Multiply(out, b);
    return out;
}

const CColor kWhite(255, 255, 255, 255);

}  // namespace

// Reads a leading number and ignores what follows, so "1.5x" gives 1.5. Text that does not start
// with a number gives 0.
float SettingsFloat(const core::CSettingsGroup& settings, const char* key) {
    const std::string& v = settings.GetValue(key);
    float f = 0.0f;
    if (std::sscanf(v.c_str(), "%f", &f) != 1) return 0.0f;
    return f;
}

// %i takes the base from the prefix: "0x10" reads as 16 and "010" as 8. Text without a leading
// number gives 0.
int SettingsInt(const core::CSettingsGroup& settings, const char* key) {
    const std::string& v = settings.GetValue(key);
    int i = 0;
    if (std::sscanf(v.c_str(), "%i", &i) != 1) return 0;
    return i;
}

// Only the exact text "true" counts; "True" and "1" are false.
bool SettingsBool(const core::CSettingsGroup& settings, const char* key) { return settings.GetValue(key) == "true"; }

CColor SettingsColor(const core::CSettingsGroup& settings, const char* key) {
    return CColor::Parse(settings.GetValue(key));
}

void CRenderPipelineControl::SetDefaultRenderer(CRenderer* renderer) { g_DefaultRenderer = renderer; }
CRenderer* CRenderPipelineControl::GetDefaultRenderer() { return g_DefaultRenderer; }

CRenderPipelineControl::CRenderPipelineControl() = default;

CRenderPipelineControl::CRenderPipelineControl(std::uint32_t mode) : m_Mode(mode) { RecreateRenderTarget(); }

// Copies the settings but not the state of a running render, the cached image or the target. The
// copy makes its own target, so two controls never draw into one surface, and a copy in mode once
// renders its content again first.
CRenderPipelineControl::CRenderPipelineControl(const CRenderPipelineControl& o)
    : m_ClearTarget(o.m_ClearTarget),
      m_SaveState(o.m_SaveState),
      m_HasTransformations(o.m_HasTransformations),
      m_HasColor(o.m_HasColor),
      m_HasBlendMode(o.m_HasBlendMode),
      m_HasClipping(o.m_HasClipping),
      m_HasRenderTargetSize(o.m_HasRenderTargetSize),
      m_AdjustRenderTargetSize(o.m_AdjustRenderTargetSize),
      m_Mode(o.m_Mode),
      m_Relative(o.m_Relative),
      m_Shader(o.m_Shader),
      m_Transformations(o.m_Transformations),
      m_Color(o.m_Color),
      m_BlendMode(o.m_BlendMode),
      m_ClearColor(o.m_ClearColor),
      m_ClearColor2(o.m_ClearColor2),
      m_RenderTargetWidth(o.m_RenderTargetWidth),
      m_RenderTargetHeight(o.m_RenderTargetHeight) {
    for (int i = 0; i < 8; ++i) m_Clip[i] = o.m_Clip[i];
    RecreateRenderTarget();
}

CRenderPipelineControl::~CRenderPipelineControl() {
    ReleaseRenderTarget();
    m_Shader.reset();
}

// Ignored during a render, because the target would be replaced while content is being drawn into
// it.
void CRenderPipelineControl::SetMode(std::uint32_t mode) {
    if (m_Busy) return;
    m_Mode = mode;
    RecreateRenderTarget();
}

void CRenderPipelineControl::SetShader(const core::CFixedString<char, 88>& assetId) {
    if (m_Busy) return;
    SetShader(ShadersFactoryServices()->GetShader(assetId));
}

// Locking turns the weak reference into shared ownership, so the shader lives as long as the
// control uses it. An expired reference leaves the control without a shader.
void CRenderPipelineControl::SetShader(const std::weak_ptr<CShader>& shader) {
    if (m_Busy) return;
    m_Shader.reset();
    m_Shader = shader.lock();
}

// The caller owns the returned object.
CRenderPipelineControl* CRenderPipelineControl::Clone() const { return new CRenderPipelineControl(*this); }
// Empty hooks. LoadParams runs near the end of Load, Apply and Unapply inside ApplyState and
// RestoreState, and the last two inside BeginRender and EndRender.
void CRenderPipelineControl::LoadParams(const core::CSettingsGroup&) {}
void CRenderPipelineControl::Apply(CRenderer&) {}
void CRenderPipelineControl::Unapply(CRenderer&) {}
void CRenderPipelineControl::OnBeginRender(CRenderer&) {}
void CRenderPipelineControl::OnEndRender(CRenderer&) {}

void CRenderPipelineControl::SetClipping(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                                         float y3) {
    if (m_Busy) return;
    const float q[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    for (int i = 0; i < 8; ++i) m_Clip[i] = q[i];
    m_HasClipping = true;
}

void CRenderPipelineControl::SetTransformations(const CMatrix3x3& m) {
    if (m_Busy) return;
    m_Transformations = m;
    m_HasTransformations = true;
}

void CRenderPipelineControl::Load(const core::CSettingsGroup& s) {
    if (m_Busy) return;
    // Holds back RecreateRenderTarget, which SetMode and the size settings below would otherwise
    // run several times on half-read settings. The flag must be cleared before the last call of
    // this method, which then makes the target once.
    m_Loading = true;

    const std::string& mode = s.GetValue("mode");
    if (mode == "none") {
        SetMode(ModeNone);
    } else if (mode == "on-start") {
        SetMode(ModeOnStart);
    } else if (mode == "on-stop") {
        SetMode(ModeOnStop);
    } else if (mode == "once") {
        SetMode(ModeOnce);
    }
    if (s.HasValue("shader")) SetShader(core::CFixedString<char, 88>(s.GetValue("shader").c_str()));
    if (s.HasValue("color")) {
        m_Color = SettingsColor(s, "color");
        m_HasColor = true;
    }
    if (s.HasValue("clipping")) {
        // Numbers missing from the end of the text stay 0.
        float q[8] = {};
        std::sscanf(s.GetValue("clipping").c_str(), "%f %f %f %f %f %f %f %f", &q[0], &q[1], &q[2], &q[3], &q[4],
                    &q[5], &q[6], &q[7]);
        SetClipping(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
    }
    const std::string& blend = s.GetValue("blendmode");
    // Any other text leaves the blend mode and its flag as they were.
    if (blend == "none" || blend == "normal" || blend == "additive") {
        m_BlendMode = blend == "none" ? BlendNone : blend == "normal" ? BlendNormal : BlendAdditive;
        m_HasBlendMode = true;
    }
    if (s.HasValue("rtclear")) m_ClearTarget = SettingsBool(s, "rtclear");
    if (s.HasValue("rtclear_color")) m_ClearColor = SettingsColor(s, "rtclear_color");
    if (s.HasValue("rtclear_color_2nd_pass")) m_ClearColor2 = SettingsColor(s, "rtclear_color_2nd_pass");
    if (s.HasValue("savestate")) m_SaveState = SettingsBool(s, "savestate");

    if (core::CSettingsGroupPtr t = s.FindChild("transformations", false); t && !t->GetChildren().empty()) {
        CMatrix3x3 m;
        for (const auto& child : t->GetChildren()) {
            const std::string_view name = child->GetName().View();
            CMatrix3x3 step;
            if (name == "offset") {
                step = CMatrix3x3::Translation(SettingsFloat(*child, "dx"), SettingsFloat(*child, "dy"));
            } else if (name == "scale") {
                step = CMatrix3x3::MakeScale(SettingsFloat(*child, "kx"), SettingsFloat(*child, "ky"));
            } else if (name == "rotate") {
                const float a = SettingsFloat(*child, "angle") * static_cast<float>(M_PI / 180.0);
                // With row vectors, an angle of 90 takes the point (1, 0) to (0, 1).
                step.Set(std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1);
            } else {
                continue;
            }
            m.MultiplyBy(step);
        }
        SetTransformations(m);
    }
    if (s.HasValue("relative")) m_Relative = SettingsBool(s, "relative");
    if (s.HasValue("rtsize")) {
        // A missing number stays 0, and MakeTargetTexture refuses an empty size: "256" alone reads
        // as 256 x 0 and gives no target.
        int w = 0, h = 0;
        std::sscanf(s.GetValue("rtsize").c_str(), "%i %i", &w, &h);
        m_RenderTargetWidth = w;
        m_RenderTargetHeight = h;
        m_HasRenderTargetSize = true;
        RecreateRenderTarget();
    }
    if (s.HasValue("adjust_rtsize")) {
        m_AdjustRenderTargetSize = SettingsBool(s, "adjust_rtsize");
        RecreateRenderTarget();
    }
    LoadParams(s);
    m_Loading = false;
    RecreateRenderTarget();
}

void CRenderPipelineControl::ReleaseRenderTarget() {
    // Cleared together with the texture, since BeginRender tests this pointer to see whether there
    // is a target.
    m_TargetSurface = nullptr;
    m_TargetTexture.reset();
}

std::shared_ptr<CTexture> CRenderPipelineControl::MakeTargetTexture(CRenderer* renderer, CSurface** surface) const {
    *surface = nullptr;
    std::int32_t w = m_RenderTargetWidth, h = m_RenderTargetHeight;
    CMatrix3x3 s;
    if (renderer) s = renderer->GetScreenTransform();
    if (!m_HasRenderTargetSize) {
        if (!renderer) return nullptr;
        w = static_cast<std::int32_t>(renderer->GetWidth());
        h = static_cast<std::int32_t>(renderer->GetHeight());
    }
    // Scales the size from game units to screen pixels, leaving out the offset in m[6] and m[7].
    // At a scale of 1.5, 101 x 50 becomes 151.5 x 75 and is rounded up to 152 x 75, so no partly
    // covered column is lost.
    if (m_HasRenderTargetSize && m_AdjustRenderTargetSize) {
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        w = static_cast<std::int32_t>(std::ceil(fw * s.m[0] + fh * s.m[3]));
        h = static_cast<std::int32_t>(std::ceil(fw * s.m[1] + fh * s.m[4]));
    }
    // The size must fit the 16-bit arguments below; a larger one would wrap round in the cast.
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return nullptr;
    CSurface* made = GraphicsFactoryServices()->CreateSurface(static_cast<std::uint16_t>(w),
                                                               static_cast<std::uint16_t>(h), true);
    if (!made) return nullptr;
    made->SetFlags(static_cast<std::uint8_t>(made->GetFlags() | CSurface::FlagFactoryManaged));
    auto texture = std::make_shared<CTexture>(made);
    *surface = made;
    return texture;
}

void CRenderPipelineControl::RecreateRenderTarget() {
    if (m_Loading) return;
    ReleaseRenderTarget();
    if (m_Mode != ModeOnStop && m_Mode != ModeOnce) return;
    if (!m_HasRenderTargetSize) {
        // The renderer's size becomes the stored size, without the has-size flag.
        if (g_DefaultRenderer) {
            m_RenderTargetWidth = static_cast<std::int32_t>(g_DefaultRenderer->GetWidth());
            m_RenderTargetHeight = static_cast<std::int32_t>(g_DefaultRenderer->GetHeight());
        }
    }
    m_TargetTexture = MakeTargetTexture(g_DefaultRenderer, &m_TargetSurface);
    // The new target is empty, so mode once has to render its content again.
    m_Cached = false;
}

// Used before the content in mode on-start and before drawing the target's image in the other two
// modes.
void CRenderPipelineControl::ApplyState(CRenderer& r) {
    if (m_SaveState) r.PushState();
    if (m_Mode == ModeOnStop || m_Mode == ModeOnce) {
        CMatrix3x3 top;
        if (m_HasTransformations) top = m_Transformations;
        // The inverse cancels the screen transform, so a texel of the target lands on the pixel
        // with the same coordinates. At scale 2 and offset 10, x = 30 becomes (30 - 10) / 2 = 10,
        // which the screen transform takes back to 30.
        r.SetTransform(Product(top, Inverse(r.GetScreenTransform())));
    } else if (m_HasTransformations) {
        r.MultiplyTransform(m_Transformations);
    }
    if (m_HasColor) r.SetColor(m_Color);
    if (m_HasBlendMode) r.SetBlendMode(static_cast<EBlendMode>(m_BlendMode));
    if (m_HasClipping) {
        const misc::CPoint2f q[4] = {{m_Clip[0], m_Clip[1]}, {m_Clip[2], m_Clip[3]}, {m_Clip[4], m_Clip[5]},
                                     {m_Clip[6], m_Clip[7]}};
        r.ClipToQuad(q);
    }
    if (m_Shader) r.SetShader(m_Shader);
    // Runs last, so the hook can still change the state set above.
    Apply(r);
    if (m_Shader) m_Shader->SetPixelConstantsSet(true);
}

// Unapply comes before the pop, while the control's state is still current. Without m_SaveState
// nothing is popped, and what ApplyState set stays in force for later drawing.
void CRenderPipelineControl::RestoreState(CRenderer& r) {
    Unapply(r);
    if (m_SaveState) r.PopState();
}

void CRenderPipelineControl::BeginRenderToTarget(CRenderer& r) {
    // Kept so that EndRender can go back to it; for a control nested in another it may be the
    // outer one's target.
    m_SavedTarget = r.GetRenderTarget();
    r.SetRenderTarget(m_TargetSurface);
    if (m_ClearTarget) r.Clear(m_ClearColor);
    m_Redirected = true;
}

void CRenderPipelineControl::DrawCached(CRenderer& r) {
    r.PushTransform();
    const CMatrix3x3& s = r.GetScreenTransform();
    if (m_Relative) {
        const CMatrix3x3 top = r.GetTransform();
        // The translation removes the screen offset, leaving only the division by the scale, and
        // then the current transform places the image. At scale 2 and offset 10, texel 30 becomes
        // (30 + 10 - 10) / 2 = 15 units from the local origin, so the cached image follows its
        // parent as it moves.
        r.SetTransform(Product(Product(CMatrix3x3::Translation(s.m[6], s.m[7]), Inverse(s)), top));
    } else {
        r.SetTransform(Inverse(s));
    }
    r.DrawTextureAt(m_TargetTexture.get(), 0.0f, 0.0f, 0, kWhite);
    r.PopTransform();
}

void CRenderPipelineControl::BeginRender(CRenderer& r) {
    // Sends out what was batched earlier, before the target or state changes under it.
    r.Flush();
    m_Busy = true;
    m_Redirected = false;
    const bool targetMode = m_Mode == ModeOnStop || m_Mode == ModeOnce;
    // A control made before any renderer was known gets its target at its first use;
    // one whose device texture went with a reset gets a new one (mode 3 only, as the
    // cache must be rebuilt; mode 2 surfaces come back on their own).
    if (targetMode &&
        (!m_TargetSurface || (m_Mode == ModeOnce && !m_TargetSurface->PeekTexture()))) {
        if (!g_DefaultRenderer) {
            // RecreateRenderTarget reads the global renderer, so r takes its place for this call
            // only.
            CRenderer* saved = g_DefaultRenderer;
            g_DefaultRenderer = &r;
            RecreateRenderTarget();
            g_DefaultRenderer = saved;
        } else {
            RecreateRenderTarget();
        }
    }
    if (m_Mode == ModeOnStart) {
        ApplyState(r);
    } else if (m_Mode == ModeOnStop) {
        if (m_TargetSurface) BeginRenderToTarget(r);
    } else if (m_Mode == ModeOnce && m_TargetSurface) {
        if (m_Cached) {
            DrawCached(r);
            // The cached image must leave the batch before drawing is switched off. The content
            // drawn until EndRender is then dropped, as the image already shows it.
            r.Flush();
            if (r.GetBackend()) r.GetBackend()->SetDrawingEnabled(false);
        } else {
            BeginRenderToTarget(r);
            if (m_Relative) {
                m_SavedTransform = r.GetTransform();
                m_SavedNoClip = r.m_NoClip ? 1 : 0;
                const CMatrix3x3 inv = Inverse(r.GetScreenTransform());
                // Puts the local origin on the target's first pixel, whatever the parent's
                // transform. At scale 2 and offset 10 the inverse offset is -5, so x = 15 becomes
                // 10 and lands on pixel 30, the reverse of the step in DrawCached.
                r.SetTransform(CMatrix3x3::Translation(inv.m[6], inv.m[7]));
                r.m_NoClip = true;
            }
        }
    }
    OnBeginRender(r);
}

void CRenderPipelineControl::EndRender(CRenderer& r) {
    // Runs while the content's target and state are still in place, so the hook can add to the
    // content.
    OnEndRender(r);
    if (m_Mode == ModeOnStart) {
        RestoreState(r);
        r.Flush();
    } else if (m_Mode == ModeOnStop && m_Redirected) {
        // The batched content has to reach the control's target before the renderer is switched
        // back.
        r.Flush();
        r.SetRenderTarget(m_SavedTarget);
        m_SavedTarget = nullptr;
        ApplyState(r);
        r.DrawTextureAt(m_TargetTexture.get(), 0.0f, 0.0f, 0, kWhite);
        RestoreState(r);
        r.Flush();
    } else if (m_Mode == ModeOnce && m_TargetSurface) {
        if (m_Cached) {
            if (r.GetBackend()) r.GetBackend()->SetDrawingEnabled(true);
        } else if (m_Redirected) {
            r.Flush();
            CSurface* secondSurface = nullptr;
            // ApplyState's effects are baked into a second surface, because a surface cannot be
            // drawn into while it is read as the texture. If it cannot be made, no image is drawn
            // or cached and the next render starts over.
            std::shared_ptr<CTexture> second = MakeTargetTexture(&r, &secondSurface);
            if (second) {
                r.SetRenderTarget(secondSurface);
                r.Clear(m_ClearColor2);
                ApplyState(r);
                r.DrawTextureAt(m_TargetTexture.get(), 0.0f, 0.0f, 0, kWhite);
                RestoreState(r);
                // Must come before the first texture is replaced, as the batch still draws from
                // it.
                r.Flush();
                m_TargetTexture = second;
                m_TargetSurface = secondSurface;
            }
            r.SetRenderTarget(m_SavedTarget);
            m_SavedTarget = nullptr;
            if (m_Relative) {
                // Must come before DrawCached, which places a relative image by the current
                // transform.
                r.SetTransform(m_SavedTransform);
                r.m_NoClip = m_SavedNoClip != 0;
            }
            if (second) {
                DrawCached(r);
                m_Cached = true;
            }
        }
    }
    m_Redirected = false;
    m_Busy = false;
    r.Flush();
}

}  // namespace mwk::graphics
