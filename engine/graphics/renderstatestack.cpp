/*
 * Keeps the nested drawing state of a draw and turns its vertices into clipped screen pixels. Push
 * copies the top entries upward so that a nested scope changes only its own copy, and Pop drops
 * that copy; the clip stack alone may be empty, which means no clipping. ClipToQuad stores its
 * polygon already in screen space, so the transform and the screen transform must be set before it
 * is called. TransformAndClip maps vertices through the same two transforms and cuts them against
 * the top polygon, both through ClipPolygon's edge-by-edge clip.
 */
#include "engine/graphics/renderstatestack.h"

#include "engine/core/log.h"
#include "engine/graphics/shader.h"

#include <algorithm>
#include <cmath>

namespace mwk::graphics {

namespace {

using misc::CPoint2f;

// Compared with a line equation that grows with the edge's length, so this is not a distance in
// pixels: along an edge 100 pixels long, 0.1 means 0.001 pixel.
constexpr float kOnEdge = 0.1f;
// The rasteriser's subpixel step: a clipped piece narrower than this covers no pixel of its own.
constexpr float kSubpixel = 1.0f / 256.0f;
// Half a pixel: corners closer than this count as equal, and a clip rectangle thinner than this as
// empty.
constexpr float kNear = 0.5f;
// Working room of one polygon clip: every edge adds at most one point to a convex subject.
constexpr int kClipWork = CClipPolygon::kMaxPoints + 8;

// Twice the signed area of triangle abc; the sign gives the winding. For (0,0), (10,0), (10,10) it
// is +100.
float Cross(const CPoint2f& a, const CPoint2f& b, const CPoint2f& c) {
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

// Texture coordinates at p from the affine map of a triangle's positions to its own.
void MapUV(const CRenderVertex& v0, const CRenderVertex& v1, const CRenderVertex& v2, const CPoint2f& p, float& u,
           float& v) {
    const CPoint2f p0(v0.x, v0.y), p1(v1.x, v1.y), p2(v2.x, v2.y);
    const float den = Cross(p0, p1, p2);
    // A triangle without area has no such map, so each point takes v0's coordinates. A line handed
    // over as a triangle ends up here.
    if (std::fabs(den) < 1e-12f) {
        u = v0.u;
        v = v0.v;
    } else {
        // l1 and l2 are the weights of v1 and v2. For (0,0), (10,0), (0,10) and p = (5,0), den is
        // 100, l1 is 0.5 and l2 is 0, so p lies halfway from v0 to v1.
        const float l1 = Cross(p0, p, p2) / den;
        const float l2 = Cross(p0, p1, p) / den;
        u = v0.u + l1 * (v1.u - v0.u) + l2 * (v2.u - v0.u);
        v = v0.v + l1 * (v1.v - v0.v) + l2 * (v2.v - v0.v);
    }
    u = std::clamp(u, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
}

void LogRefused(const char* what) {
    core::CLog::Instance()->LogMessage("renderer", 3, "CRenderStateStack: %s refused", what);
}

}  // namespace

CRenderStateStack::CRenderStateStack() {
    for (auto& c : m_Colors) c = misc::CColor(255, 255, 255, 255);
    Reset();
}

// Entries above the bottom keep their old values, which does no harm because a push overwrites the
// next slot before it becomes the top.
void CRenderStateStack::Reset() {
    m_TransformTop = m_ColorTop = m_BlendTop = m_ShaderTop = m_TextureTop = 0;
    m_ClipTop = -1;
    m_Transforms[0].SetIdentity();
    m_Colors[0] = misc::CColor(255, 255, 255, 255);
    m_BlendModes[0] = BlendNormal;
    m_Shaders[0].reset();
    m_Textures[0] = CShaderTextures();
}

bool CRenderStateStack::CanPush(int top, const char* what) const {
    if (top + 1 < kDepth) return true;
    LogRefused(what);
    return false;
}

// The bottom entry can't be popped, so the getters that index by these tops have a valid entry to
// return.
bool CRenderStateStack::CanPop(int top, const char* what) const {
    if (top > 0) return true;
    LogRefused(what);
    return false;
}

bool CRenderStateStack::Push() {
    // The fullest stack decides for all of them, because the single pushes below can leave the
    // tops at different heights. Checking before anything is copied means a refused push changes
    // nothing.
    if (!CanPush(std::max({m_TransformTop, m_ColorTop, m_BlendTop, m_ShaderTop, m_TextureTop, m_ClipTop}),
                 "push beyond 32 entries")) {
        return false;
    }
    m_Transforms[m_TransformTop + 1] = m_Transforms[m_TransformTop];
    ++m_TransformTop;
    m_Colors[m_ColorTop + 1] = m_Colors[m_ColorTop];
    ++m_ColorTop;
    m_BlendModes[m_BlendTop + 1] = m_BlendModes[m_BlendTop];
    ++m_BlendTop;
    // With no clip active there is nothing to copy, and the clip stack stays empty until
    // ClipToQuad starts it.
    if (m_ClipTop != -1) {
        m_Clips[m_ClipTop + 1] = m_Clips[m_ClipTop];
        ++m_ClipTop;
    }
    m_Shaders[m_ShaderTop + 1] = m_Shaders[m_ShaderTop];
    ++m_ShaderTop;
    m_Textures[m_TextureTop + 1] = m_Textures[m_TextureTop];
    ++m_TextureTop;
    return true;
}

void CRenderStateStack::Pop() {
    // The clip top is left out of this test because an empty clip stack is a normal state, not an
    // unmatched pop.
    if (!CanPop(std::min({m_TransformTop, m_ColorTop, m_BlendTop, m_ShaderTop, m_TextureTop}),
                "pop below the bottom")) {
        return;
    }
    --m_TransformTop;
    --m_ColorTop;
    --m_BlendTop;
    // A clip started inside the matching Push sits at index 0, so this step takes it back to -1
    // and ends clipping. A clip that was copied by Push gives way to the outer one.
    if (m_ClipTop != -1) --m_ClipTop;
    --m_ShaderTop;
    --m_TextureTop;
}

// Single-stack versions of Push and Pop. They move one top only, so each must be paired with its
// own kind. The clip stack has none and moves only with the full Push and Pop.
#define MWK_STACK_OPS(Name, array, top)                              \
    void CRenderStateStack::Push##Name() {                           \
        if (!CanPush(top, "push beyond 32 entries")) return;         \
        array[top + 1] = array[top];                                 \
        ++top;                                                       \
    }                                                                \
    void CRenderStateStack::Pop##Name() {                            \
        if (!CanPop(top, "pop below the bottom")) return;            \
        --top;                                                       \
    }

MWK_STACK_OPS(Transform, m_Transforms, m_TransformTop)
MWK_STACK_OPS(Color, m_Colors, m_ColorTop)
MWK_STACK_OPS(BlendMode, m_BlendModes, m_BlendTop)
MWK_STACK_OPS(Shader, m_Shaders, m_ShaderTop)
MWK_STACK_OPS(ShaderTextures, m_Textures, m_TextureTop)
#undef MWK_STACK_OPS

std::shared_ptr<CShader> CRenderStateStack::GetShader() const {
    std::shared_ptr<CShader> shader = m_Shaders[m_ShaderTop];
    if (shader) shader->Restore();
    return shader;
}

// The surface is held as a plain pointer and not owned. Sampler numbers above 1 are ignored.
void CRenderStateStack::SetShaderTexture(std::uint32_t sampler, CSurface* surface) {
    if (sampler < 2) m_Textures[m_TextureTop].sampler[sampler] = surface;
}

void CRenderStateStack::SetScreenTransform(const misc::CPoint2f& scale, const misc::CPoint2f& offset) {
    misc::CMatrix3x3 s = misc::CMatrix3x3::MakeScale(scale.X, scale.Y);
    s.MultiplyBy(misc::CMatrix3x3::Translation(offset.X, offset.Y));
    m_Screen = s;
}

// ---- Polygon clipping ---------------------------------------------------------------------------

int CRenderStateStack::ClipPolygon(const CPoint2f* subject, int subjectCount, const CPoint2f* clip, int clipCount,
                                   CPoint2f* out, int capacity) {
    // Returns the number of points written, 0 when nothing is left or the clip has no area to test
    // against, and -1 when a buffer would overflow; out is then untouched.
    if (clipCount < 3) return 0;
    CPoint2f bufA[kClipWork], bufB[kClipWork];
    if (subjectCount > kClipWork) return -1;
    std::copy(subject, subject + subjectCount, bufA);
    CPoint2f* cur = bufA;
    CPoint2f* next = bufB;
    int n = subjectCount;

    // The side test below needs the inside to be positive, so a clip with positive winding is
    // walked backwards. For (0,0), (100,0), (100,100), (0,100) the first edge then runs from (0,0)
    // to (0,100), and side gives 100 * X, positive to the right of it.
    const bool reverse = Cross(clip[0], clip[1], clip[2]) > kOnEdge;
    for (int e = 0; e < clipCount; ++e) {
        CPoint2f a, b;
        if (reverse) {
            // P0->Pn-1, Pn-1->Pn-2, ..., P1->P0
            a = clip[(clipCount - e) % clipCount];
            b = clip[clipCount - 1 - e];
        } else {
            // Pn-1->P0, P0->P1, ..., Pn-2->Pn-1
            a = clip[(e + clipCount - 1) % clipCount];
            b = clip[e];
        }
        const float A = b.Y - a.Y;
        const float B = a.X - b.X;
        const float C = -(a.X * A + a.Y * B);
        auto side = [&](const CPoint2f& p) { return A * p.X + B * p.Y + C; };
        auto cut = [&](const CPoint2f& s, const CPoint2f& t) {
            const float A2 = s.Y - t.Y;
            const float B2 = t.X - s.X;
            const float C2 = -(t.X * A2 + t.Y * B2);
            const float den = A * B2 - A2 * B;
            // Parallel lines have no crossing, so the segment's end point stands in for it.
            if (den == 0.0f) return t;
            return CPoint2f((B * C2 - B2 * C) / den, (C * A2 - A * C2) / den);
        };

        int m = 0;
        // Once fewer than two points remain, the polygon becomes empty and stays so for the
        // remaining edges.
        if (n >= 2) {
            CPoint2f prev = cur[n - 1];
            float dPrev = side(prev);
            for (int i = 0; i < n; ++i) {
                const CPoint2f p = cur[i];
                const float d = side(p);
                if (m + 2 > kClipWork) return -1;
                if (std::fabs(d) < kOnEdge) {
                    next[m++] = p;
                } else if (d <= -kOnEdge) {
                    // A cut is added only when the previous point was clearly inside. A previous
                    // point on the edge was already kept, and cutting there would add it twice.
                    if (std::fabs(dPrev) >= kOnEdge && dPrev > -kOnEdge) next[m++] = cut(prev, p);
                } else {
                    if (dPrev <= -kOnEdge) next[m++] = cut(prev, p);
                    next[m++] = p;
                }
                prev = p;
                dPrev = d;
            }
        }
        std::swap(cur, next);
        n = m;
    }
    if (n > capacity) return -1;
    std::copy(cur, cur + n, out);
    return n;
}

// The corners are transformed now, so later changes of transform do not move the clip.
void CRenderStateStack::ClipToQuad(const CPoint2f corners[4]) {
    CPoint2f q[4];
    for (int i = 0; i < 4; ++i) q[i] = m_Screen.Transform(GetTransform().Transform(corners[i]));

    if (m_ClipTop == -1) {
        m_ClipTop = 0;
        std::copy(q, q + 4, m_Clips[0].points);
        m_Clips[0].last = 3;
        return;
    }
    CClipPolygon& top = m_Clips[m_ClipTop];
    // Asking again for nearly the same quad replaces the corners without a clip run, which would
    // only add rounding. The corners must come in the same order to match.
    if (top.Count() == 4) {
        bool same = true;
        for (int i = 0; i < 4 && same; ++i) {
            same = std::fabs(top.points[i].X - q[i].X) < kNear && std::fabs(top.points[i].Y - q[i].Y) < kNear;
        }
        if (same) {
            std::copy(q, q + 4, top.points);
            return;
        }
    }
    CPoint2f result[CClipPolygon::kMaxPoints];
    const int n = top.Count() >= 3 ? ClipPolygon(q, 4, top.points, top.Count(), result, CClipPolygon::kMaxPoints) : 0;
    if (n < 0) {
        // Keeps the outer clip: drawing may show more than asked, never past the storage.
        core::CLog::Instance()->LogMessage("renderer", 3, "CRenderStateStack: clip polygon of more than %d points refused",
                                           CClipPolygon::kMaxPoints);
        return;
    }
    if (n < 3) {
        // The entry stays on the stack with no points, which ClipVertices reads as "draw nothing";
        // an m_ClipTop of -1 would mean "no clip" instead.
        top.last = -1;
        return;
    }
    std::copy(result, result + n, top.points);
    top.last = n - 1;
}

// ---- Vertices -------------------------------------------------------------------------------------

CRenderVertex* CRenderStateStack::TransformAndClip(const CRenderVertex* vertices, int count, bool noClip,
                                                    int& outCount) {
    outCount = 0;
    if (count <= 0) return m_Out;
    if (count > kMaxInputVertices) {
        core::CLog::Instance()->LogMessage("renderer", 3, "CRenderStateStack: draw of %d vertices refused", count);
        return m_Out;
    }
    misc::CMatrix3x3 m;
    GetTransform().Multiply(m, m_Screen);
    for (int i = 0; i < count; ++i) {
        CRenderVertex v = vertices[i];
        const CPoint2f p = m.Transform(CPoint2f(v.x, v.y));
        v.x = p.X;
        v.y = p.Y;
        m_Out[i] = v;
    }
    outCount = count;
    // Clipping must come before the half-pixel shift, since the clip polygons are stored
    // unshifted.
    if (!noClip) ClipVertices(outCount);
    for (int i = 0; i < outCount; ++i) {
        m_Out[i].x -= 0.5f;
        m_Out[i].y -= 0.5f;
    }
    return m_Out;
}

void CRenderStateStack::ClipVertices(int& count) {
    if (m_ClipTop == -1) return;
    const CClipPolygon& clip = m_Clips[m_ClipTop];
    if (clip.Count() < 3) {
        count = 0;
        return;
    }
    if (count < 2) return;

    const CPoint2f* P = clip.points;
    // Shortcut for an upright rectangle whose first edge is horizontal. Other shapes skip it and
    // go to the general clip.
    if (clip.Count() == 4 && std::fabs(P[0].Y - P[1].Y) < kNear && std::fabs(P[2].Y - P[3].Y) < kNear &&
        std::fabs(P[0].X - P[3].X) < kNear && std::fabs(P[1].X - P[2].X) < kNear) {
        const float minX = std::min(P[0].X, P[1].X), maxX = std::max(P[0].X, P[1].X);
        const float minY = std::min(P[0].Y, P[2].Y), maxY = std::max(P[0].Y, P[2].Y);
        if (maxX - minX < kNear || maxY - minY < kNear) {
            count = 0;
            return;
        }
        bool inside = true, anyRight = false, anyLeft = false, anyBelow = false, anyAbove = false;
        for (int i = 0; i < count; ++i) {
            const CRenderVertex& v = m_Out[i];
            inside = inside && v.x >= minX && v.x <= maxX && v.y >= minY && v.y <= maxY;
            anyRight = anyRight || v.x > minX;
            anyLeft = anyLeft || v.x < maxX;
            anyBelow = anyBelow || v.y > minY;
            anyAbove = anyAbove || v.y < maxY;
        }
        // This must come before the outside test, which is strict: a vertical line lying exactly
        // on minX is inside, yet has no vertex right of minX and would be dropped.
        if (inside) return;
        if (!anyRight || !anyLeft || !anyBelow || !anyAbove) {
            count = 0;
            return;
        }
    }

    // General clip, triangle by triangle, into the work buffer.
    CRenderVertex input[kMaxInputVertices];
    int inCount = count;
    // The results are written to m_Out from its start, so the source triangles need a copy of
    // their own.
    std::copy(m_Out, m_Out + count, input);
    // A line comes as a triangle of no width, which the thinness test below must not drop.
    const bool line = inCount == 2;
    // A line from (50,5) to (150,5) cut at x = 100 comes back as (100,5), (50,5), (100,5), so a
    // cut line also leaves as a triangle list.
    if (inCount == 2) {
        input[2] = input[1];
        inCount = 3;
    }
    int out = 0;
    for (int t = 0; t + 2 < inCount; t += 3) {
        const CRenderVertex& v0 = input[t];
        const CRenderVertex& v1 = input[t + 1];
        const CRenderVertex& v2 = input[t + 2];
        const CPoint2f tri[3] = {{v0.x, v0.y}, {v1.x, v1.y}, {v2.x, v2.y}};
        CPoint2f poly[CClipPolygon::kMaxPoints + 3];
        const int k = ClipPolygon(tri, 3, P, clip.Count(), poly, CClipPolygon::kMaxPoints + 3);
        // Also catches the -1 of a refused clip, dropping that triangle.
        if (k < 3) continue;
        // What is left of a triangle ending a hair past the clip's edge (a list's neighbouring
        // item, a float's last bits away) is thinner than the rasteriser's subpixel grid: left
        // in, it would light the column of pixels whose centres lie on that edge.
        float minX = poly[0].X, maxX = poly[0].X, minY = poly[0].Y, maxY = poly[0].Y;
        for (int i = 1; i < k; ++i) {
            minX = std::min(minX, poly[i].X);
            maxX = std::max(maxX, poly[i].X);
            minY = std::min(minY, poly[i].Y);
            maxY = std::max(maxY, poly[i].Y);
        }
        if (!line && (maxX - minX < kSubpixel || maxY - minY < kSubpixel)) continue;
        if (out + (k - 2) * 3 > kMaxOutputVertices) break;  // cannot happen with the sizes above
        CRenderVertex r[CClipPolygon::kMaxPoints + 3];
        for (int i = 0; i < k; ++i) {
            // Fields other than position and texture coordinates are taken from v0 for the whole
            // clipped piece.
            r[i] = v0;
            r[i].x = poly[i].X;
            r[i].y = poly[i].Y;
            MapUV(v0, v1, v2, poly[i], r[i].u, r[i].v);
        }
        // The piece is convex, so a fan from its first point covers it: 5 points give 3 triangles,
        // that is 9 vertices.
        for (int i = 1; i + 1 < k; ++i) {
            m_Out[out++] = r[0];
            m_Out[out++] = r[i];
            m_Out[out++] = r[i + 1];
        }
    }
    count = out;
}

}  // namespace mwk::graphics
