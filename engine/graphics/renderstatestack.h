// The drawing state of the renderer: fixed-depth stacks of transforms, colours, clip
// polygons, blend modes, shaders and shader textures, plus the screen transform. It also
// turns the vertices of every draw into back-buffer pixels: transform, clip against the
// top clip polygon, and Direct3D 9's half-pixel offset.
#pragma once

#include "engine/core/math.h"
#include "engine/graphics/rendertypes.h"

#include <cstdint>
#include <memory>

namespace mwk::graphics {

class CShader;
class CSurface;

// A convex clip polygon in back-buffer pixels (before the half-pixel offset).
struct CClipPolygon {
    // Room for every intersection of nested quads that real clips produce; a result
    // that would not fit is refused, never written past.
    static constexpr int kMaxPoints = 32;
    misc::CPoint2f points[kMaxPoints];
    std::int32_t last = -1;  // index of the last point, -1 = none
    int Count() const { return last + 1; }
};

struct CShaderTextures {
    CSurface* sampler[2] = {nullptr, nullptr};
};

class CRenderStateStack {
public:
    static constexpr int kDepth = 32;
    // Draw calls hand at most this many vertices to TransformAndClip at once.
    static constexpr int kMaxInputVertices = 64;
    // Clipping a triangle by a polygon of n points gives at most n + 3 points, that is
    // n + 1 triangles; this holds the worst case of a full input.
    static constexpr int kMaxOutputVertices = (kMaxInputVertices / 3) * (CClipPolygon::kMaxPoints + 1) * 3;

    CRenderStateStack();
    CRenderStateStack(const CRenderStateStack&) = delete;
    CRenderStateStack& operator=(const CRenderStateStack&) = delete;

    // One default entry on every stack but the clip stack; the screen transform stays.
    void Reset();
    // Every stack at once; refused (and logged) when a stack is full or at its bottom.
    // Push answers false when it refused, so the caller can skip its matching Pop.
    bool Push();
    void Pop();

    void PushTransform();
    void PopTransform();
    void SetTransform(const misc::CMatrix3x3& m) { m_Transforms[m_TransformTop] = m; }
    const misc::CMatrix3x3& GetTransform() const { return m_Transforms[m_TransformTop]; }

    void PushColor();
    void PopColor();
    void SetColor(const misc::CColor& c) { m_Colors[m_ColorTop] = c; }
    const misc::CColor& GetColor() const { return m_Colors[m_ColorTop]; }

    void PushBlendMode();
    void PopBlendMode();
    void SetBlendMode(std::int32_t mode) { m_BlendModes[m_BlendTop] = mode; }
    std::int32_t GetBlendMode() const { return m_BlendModes[m_BlendTop]; }

    void PushShader();
    void PopShader();
    void SetShader(std::shared_ptr<CShader> shader) { m_Shaders[m_ShaderTop] = std::move(shader); }
    // The top shader, with its device objects made when missing.
    std::shared_ptr<CShader> GetShader() const;

    void PushShaderTextures();
    void PopShaderTextures();
    void SetShaderTexture(std::uint32_t sampler, CSurface* surface);
    const CShaderTextures& GetShaderTextures() const { return m_Textures[m_TextureTop]; }

    void SetScreenTransform(const misc::CPoint2f& scale, const misc::CPoint2f& offset);
    const misc::CMatrix3x3& GetScreenTransform() const { return m_Screen; }

    // Narrows the top clip polygon by a quad in caller coordinates (starts a clip at the
    // bottom of the clip stack when none is active).
    void ClipToQuad(const misc::CPoint2f corners[4]);
    bool IsClipActive() const { return m_ClipTop >= 0; }
    const CClipPolygon* GetClip() const { return m_ClipTop >= 0 ? &m_Clips[m_ClipTop] : nullptr; }
    int GetClipDepth() const { return m_ClipTop; }

    // Transforms (top x screen), clips (unless noClip) and shifts `count` vertices (a
    // triangle list, or the two vertices of a line). The result stays valid until the
    // next call and may be adjusted by the caller; `outCount` is a multiple of 3 when
    // clipping cut anything, and the untouched input count otherwise.
    CRenderVertex* TransformAndClip(const CRenderVertex* vertices, int count, bool noClip, int& outCount);

    // Sutherland-Hodgman clip of a subject polygon by a convex polygon of at least 3
    // points; the result has at most `capacity` points (0 when it would not fit).
    static int ClipPolygon(const misc::CPoint2f* subject, int subjectCount, const misc::CPoint2f* clip, int clipCount,
                           misc::CPoint2f* out, int capacity);

private:
    bool CanPush(int top, const char* what) const;
    bool CanPop(int top, const char* what) const;
    void ClipVertices(int& count);

    misc::CMatrix3x3 m_Transforms[kDepth];
    int m_TransformTop = -1;
    misc::CColor m_Colors[kDepth];
    int m_ColorTop = -1;
    CClipPolygon m_Clips[kDepth];
    int m_ClipTop = -1;
    std::int32_t m_BlendModes[kDepth] = {};
    int m_BlendTop = -1;
    std::shared_ptr<CShader> m_Shaders[kDepth];
    int m_ShaderTop = -1;
    CShaderTextures m_Textures[kDepth];
    int m_TextureTop = -1;
    misc::CMatrix3x3 m_Screen;

    CRenderVertex m_Out[kMaxOutputVertices];
};

}  // namespace mwk::graphics
