// The state stacks: defaults, pushes and pops with their limits, clip polygons and their
// nesting, and the vertex path (transform, clip, half-pixel shift).
#include "engine/graphics/renderstatestack.h"
#include "graphics_test_env.h"

#include <gmock/gmock.h>

#include <cmath>

using namespace mwk::graphics;
using mwk::misc::CColor;
using mwk::misc::CMatrix3x3;
using mwk::misc::CPoint2f;
using gfx_test::LogCapture;

namespace {

// Every vertex gets the same diffuse, so tests can check that colour passes through clipping
// unchanged against one constant.
CRenderVertex V(float x, float y, float u = 0, float v = 0) {
    CRenderVertex r;
    r.x = x;
    r.y = y;
    r.u = u;
    r.v = v;
    r.diffuse = 0xFF102030;
    return r;
}

// The corners run around the perimeter from the top left: (x0,y0), (x1,y0), (x1,y1), (x0,y1). Keep
// that order, since swapping two neighbours makes the outline cross itself. Index 2 is the corner
// with both far coordinates, which the nesting test reads back.
void Rect(CPoint2f q[4], float x0, float y0, float x1, float y1) {
    q[0] = {x0, y0};
    q[1] = {x1, y0};
    q[2] = {x1, y1};
    q[3] = {x0, y1};
}

// Two triangles TL, TR, BL, BL, TR, BR with texture coordinates 0..1.
void Quad(CRenderVertex v[6], float x0, float y0, float x1, float y1) {
    v[0] = V(x0, y0, 0, 0);
    v[1] = V(x1, y0, 1, 0);
    v[2] = V(x0, y1, 0, 1);
    v[3] = V(x0, y1, 0, 1);
    v[4] = V(x1, y0, 1, 0);
    v[5] = V(x1, y1, 1, 1);
}

// Adds half the cross product of two edges for each triple, taking the absolute value so that
// triangles of opposite winding don't cancel out. Only coordinate differences enter, so the
// half-pixel shift of the output has no effect. The corners (0,0), (20,0), (0,20) give 20 * 20 / 2
// = 200; no vertices give 0.
float Area(const CRenderVertex* v, int n) {
    float a = 0;
    for (int i = 0; i + 2 < n; i += 3) {
        a += std::fabs((v[i + 1].x - v[i].x) * (v[i + 2].y - v[i].y) - (v[i + 1].y - v[i].y) * (v[i + 2].x - v[i].x)) /
             2;
    }
    return a;
}

}  // namespace

TEST(RenderStateStack, ResetGivesTheDefaults) {
    CRenderStateStack s;
    s.SetColor(CColor(1, 2, 3, 4));
    s.SetBlendMode(BlendAdditive);
    s.SetTransform(CMatrix3x3::Translation(5, 5));
    CPoint2f q[4];
    Rect(q, 0, 0, 10, 10);
    s.ClipToQuad(q);
    s.SetScreenTransform({2, 2}, {1, 1});
    s.Reset();
    EXPECT_EQ(s.GetColor(), CColor(255, 255, 255, 255));
    EXPECT_EQ(s.GetBlendMode(), BlendNormal);
    EXPECT_EQ(s.GetTransform().m[6], 0.0f);
    EXPECT_EQ(s.GetTransform().m[0], 1.0f);
    EXPECT_FALSE(s.IsClipActive());
    EXPECT_EQ(s.GetShader(), nullptr);
    EXPECT_EQ(s.GetShaderTextures().sampler[1], nullptr);
    EXPECT_EQ(s.GetScreenTransform().m[0], 2.0f);  // the screen transform stays
}

TEST(RenderStateStack, PushCopiesAndPopRestoresEveryStack) {
    CRenderStateStack s;
    s.SetColor(CColor(10, 20, 30, 40));
    s.Push();
    EXPECT_EQ(s.GetColor(), CColor(10, 20, 30, 40));
    s.SetColor(CColor(1, 1, 1, 1));
    s.SetBlendMode(BlendNone);
    // The address serves only as a non-null marker: the test compares the sampler with null after
    // the pop and never looks behind the pointer.
    s.SetShaderTexture(1, reinterpret_cast<CSurface*>(&s));
    s.SetShaderTexture(2, reinterpret_cast<CSurface*>(&s));  // ignored
    s.Pop();
    EXPECT_EQ(s.GetColor(), CColor(10, 20, 30, 40));
    EXPECT_EQ(s.GetBlendMode(), BlendNormal);
    EXPECT_EQ(s.GetShaderTextures().sampler[1], nullptr);
}

TEST(RenderStateStack, PushesBeyondTheDepthAndPopsBelowTheBottomAreRefused) {
    CRenderStateStack s;
    LogCapture log;
    // The bottom entry plus 31 pushes fill all 32 entries. The colour is set after each push, so
    // every level holds its own red value and the top one ends with 30.
    for (int i = 0; i < 31; ++i) {
        EXPECT_TRUE(s.Push()) << i;
        s.SetColor(CColor(static_cast<std::int16_t>(i), 0, 0, 255));
    }
    EXPECT_EQ(log.count("refused"), 0u);
    EXPECT_FALSE(s.Push());  // the 33rd entry
    // Pushing one stack alone meets the same limit as pushing all of them. The count of two below
    // also shows that a refused Push() logs one line, not one for each stack.
    s.PushColor();
    EXPECT_EQ(log.count("[renderer][3]: CRenderStateStack: push beyond 32 entries refused"), 2u);
    // A refused push leaves the top entry as it was, here the colour from the last pass with i =
    // 30.
    EXPECT_EQ(s.GetColor(), CColor(30, 0, 0, 255));
    for (int i = 0; i < 31; ++i) s.Pop();
    EXPECT_EQ(s.GetColor(), CColor(255, 255, 255, 255));
    // The bottom entry survives both refused pops, so the getters below still return the defaults.
    s.Pop();
    s.PopTransform();
    EXPECT_EQ(log.count("[renderer][3]: CRenderStateStack: pop below the bottom refused"), 2u);
    EXPECT_EQ(s.GetColor(), CColor(255, 255, 255, 255));
    EXPECT_EQ(s.GetBlendMode(), BlendNormal);
}

TEST(RenderStateStack, ClipsNestAsIntersectionsAndComeBackOnPop) {
    CRenderStateStack s;
    CPoint2f outer[4], inner[4];
    Rect(outer, 0, 0, 100, 100);
    Rect(inner, 50, 50, 150, 150);

    s.Push();
    s.ClipToQuad(outer);
    ASSERT_TRUE(s.IsClipActive());
    s.Pop();
    EXPECT_FALSE(s.IsClipActive());  // a clip started with no clip active goes with the pop

    s.Push();
    s.ClipToQuad(outer);
    s.Push();
    s.ClipToQuad(inner);
    const CClipPolygon* c = s.GetClip();
    ASSERT_NE(c, nullptr);
    // Comparing the bounding box keeps the check independent of the corner the intersection starts
    // from and of its direction. The squares 0..100 and 50..150 share 50..100 on both axes; an
    // empty polygon would leave the start values in place and fail.
    float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (int i = 0; i < c->Count(); ++i) {
        minX = std::min(minX, c->points[i].X);
        maxX = std::max(maxX, c->points[i].X);
        minY = std::min(minY, c->points[i].Y);
        maxY = std::max(maxY, c->points[i].Y);
    }
    EXPECT_FLOAT_EQ(minX, 50);
    EXPECT_FLOAT_EQ(maxX, 100);
    EXPECT_FLOAT_EQ(minY, 50);
    EXPECT_FLOAT_EQ(maxY, 100);
    s.Pop();
    ASSERT_TRUE(s.IsClipActive());
    EXPECT_EQ(s.GetClip()->Count(), 4);
    EXPECT_FLOAT_EQ(s.GetClip()->points[2].X, 100);

    // The same quad again (within half a pixel) leaves the clip as it is.
    CPoint2f again[4];
    // The edges are off by 0.2, 0.2, 0.3 and 0.2, all below the half pixel that counts as the same
    // quad.
    Rect(again, 0.2f, 0.2f, 100.3f, 99.8f);
    s.ClipToQuad(again);
    EXPECT_EQ(s.GetClip()->Count(), 4);
    s.Pop();
    EXPECT_FALSE(s.IsClipActive());
}

TEST(RenderStateStack, DisjointClipsDrawNothingUntilPopped) {
    CRenderStateStack s;
    CPoint2f a[4], b[4];
    Rect(a, 0, 0, 10, 10);
    Rect(b, 20, 20, 30, 30);
    s.Push();
    s.ClipToQuad(a);
    s.Push();
    s.ClipToQuad(b);
    // An empty intersection is still a clip: GetClip() returns a polygon with no points, which has
    // to mean "draw nothing" and not "no clip".
    EXPECT_EQ(s.GetClip()->Count(), 0);
    CRenderVertex q[6];
    Quad(q, 0, 0, 40, 40);
    // Starting from -1 shows that the call itself writes the zero.
    int n = -1;
    s.TransformAndClip(q, 6, false, n);
    EXPECT_EQ(n, 0);
    s.Pop();
    s.TransformAndClip(q, 6, false, n);
    EXPECT_GT(n, 0);
}

TEST(RenderStateStack, RectangleShortcutKeepsInsideAndDropsOutside) {
    CRenderStateStack s;
    CPoint2f r[4];
    Rect(r, 10, 10, 50, 50);
    s.ClipToQuad(r);
    CRenderVertex q[6];
    Quad(q, 20, 20, 30, 30);
    int n = 0;
    const CRenderVertex* out = s.TransformAndClip(q, 6, false, n);
    ASSERT_EQ(n, 6);
    for (int i = 0; i < 6; ++i) {
        // A quad wholly inside comes back with its vertices in the same order, moved by half a
        // pixel. Nothing is interpolated, so texture coordinates and colour are compared exactly.
        EXPECT_FLOAT_EQ(out[i].x, q[i].x - 0.5f);
        EXPECT_FLOAT_EQ(out[i].y, q[i].y - 0.5f);
        EXPECT_EQ(out[i].u, q[i].u);
        EXPECT_EQ(out[i].v, q[i].v);
        EXPECT_EQ(out[i].diffuse, q[i].diffuse);
    }
    // In y this quad lies within the clip, but its x range 60..70 starts beyond the right edge at
    // 50.
    Quad(q, 60, 20, 70, 30);
    s.TransformAndClip(q, 6, false, n);
    EXPECT_EQ(n, 0);
    // The no-clip flag passes everything, still shifted.
    out = s.TransformAndClip(q, 6, true, n);
    ASSERT_EQ(n, 6);
    EXPECT_FLOAT_EQ(out[0].x, 59.5f);
}

TEST(RenderStateStack, ATriangleAcrossAnEdgeBecomesTwoWithInterpolatedUV) {
    CRenderStateStack s;
    CPoint2f r[4];
    // The clip is 100 high, so only its edge x = 10 cuts the triangle. Of the area of 200, the
    // corner (10,0), (20,0), (10,10) with 50 goes; the four-sided rest of 150 needs two triangles,
    // hence six vertices.
    Rect(r, 0, 0, 10, 100);
    s.ClipToQuad(r);
    const CRenderVertex tri[3] = {V(0, 0, 0, 0), V(20, 0, 1, 0), V(0, 20, 0, 1)};
    int n = 0;
    const CRenderVertex* out = s.TransformAndClip(tri, 3, false, n);
    ASSERT_EQ(n, 6);
    EXPECT_NEAR(Area(out, n), 150.0f, 0.01f);  // the part of the triangle left of x = 10
    for (int i = 0; i < n; ++i) {
        // Takes the half-pixel shift back out, so that positions compare with the input. At the
        // cut point (10,10) both u and v must be 0.5.
        const float x = out[i].x + 0.5f, y = out[i].y + 0.5f;
        EXPECT_LE(x, 10.0f + 1e-4f);
        EXPECT_NEAR(out[i].u, x / 20.0f, 1e-5f);  // the affine map of the triangle
        EXPECT_NEAR(out[i].v, y / 20.0f, 1e-5f);
        EXPECT_EQ(out[i].diffuse, 0xFF102030u);
    }
}

TEST(RenderStateStack, WindingOrderOfTheClipMakesNoDifference) {
    // Both lists start at (5,0) and walk the same diamond in opposite directions. Its diagonals
    // are 10 long, so the area is 10 * 10 / 2 = 50 either way.
    const CPoint2f cw[4] = {{5, 0}, {10, 5}, {5, 10}, {0, 5}};
    const CPoint2f ccw[4] = {{5, 0}, {0, 5}, {5, 10}, {10, 5}};
    CRenderVertex q[6];
    Quad(q, 0, 0, 10, 10);
    float areas[2];
    for (int k = 0; k < 2; ++k) {
        // A new stack for each pass, as a second clip on the same one would be intersected with
        // the first.
        CRenderStateStack s;
        s.ClipToQuad(k == 0 ? cw : ccw);
        int n = 0;
        const CRenderVertex* out = s.TransformAndClip(q, 6, false, n);
        ASSERT_GT(n, 0);
        areas[k] = Area(out, n);
    }
    EXPECT_NEAR(areas[0], 50.0f, 0.01f);  // the diamond
    EXPECT_NEAR(areas[1], areas[0], 0.01f);
}

TEST(RenderStateStack, ClippedLinesStayOnTheSegment) {
    CRenderStateStack s;
    CPoint2f r[4];
    Rect(r, 0, 0, 10, 10);
    s.ClipToQuad(r);
    const CRenderVertex line[2] = {V(-10, 5), V(20, 5)};
    int n = 0;
    const CRenderVertex* out = s.TransformAndClip(line, 2, false, n);
    ASSERT_GT(n, 0);
    // A clipped line comes back as whole triples, not as a pair of vertices. They must all lie on
    // the segment: y is 5 - 0.5, and x runs from 0 to 10 less the same half pixel.
    EXPECT_EQ(n % 3, 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out[i].y, 4.5f, 1e-4f);
        EXPECT_GE(out[i].x, -0.5f - 1e-4f);
        EXPECT_LE(out[i].x, 9.5f + 1e-4f);
    }
}

TEST(RenderStateStack, TransformThenScreenThenHalfPixel) {
    CRenderStateStack s;
    s.SetScreenTransform({2, 3}, {100, 10});
    s.SetTransform(CMatrix3x3::Translation(1, 1));
    const CRenderVertex v[3] = {V(0, 0), V(1, 0), V(0, 1)};
    int n = 0;
    const CRenderVertex* out = s.TransformAndClip(v, 3, false, n);
    ASSERT_EQ(n, 3);
    // The expected values depend on the order of the steps: moving first gives (0 + 1) * 2 + 100 -
    // 0.5 = 101.5, while scaling first would give 100.5.
    EXPECT_FLOAT_EQ(out[0].x, (0 + 1) * 2 + 100 - 0.5f);
    EXPECT_FLOAT_EQ(out[0].y, (0 + 1) * 3 + 10 - 0.5f);
    EXPECT_FLOAT_EQ(out[1].x, (1 + 1) * 2 + 100 - 0.5f);
    EXPECT_FLOAT_EQ(out[2].y, (1 + 1) * 3 + 10 - 0.5f);
}

TEST(RenderStateStack, ManySidedClipsNeverOverrunTheirStorage) {
    // Rotated quads nested as deep as the stack goes, and a 12-sided clip polygon.
    CRenderStateStack s;
    LogCapture log;
    for (int depth = 0; depth < 31; ++depth) {
        s.Push();
        const float a = 0.07f * static_cast<float>(depth + 1);
        CPoint2f q[4];
        for (int i = 0; i < 4; ++i) {
            // Steps of a quarter turn place the corners on a circle of radius 150 around
            // (200,200). Each level turns the quad by another 0.07 radians, so the nested
            // intersection gains sides and tests the point limit.
            const float t = a + static_cast<float>(i) * 1.5707964f;
            q[i] = {200 + 150 * std::cos(t), 200 + 150 * std::sin(t)};
        }
        s.ClipToQuad(q);
        ASSERT_LE(s.GetClip()->Count(), CClipPolygon::kMaxPoints);
        // Covers the whole circle, so the clip outline alone decides how many vertices come out.
        CRenderVertex big[6];
        Quad(big, 0, 0, 400, 400);
        int n = 0;
        s.TransformAndClip(big, 6, false, n);
        ASSERT_LE(n, CRenderStateStack::kMaxOutputVertices);
    }

    CPoint2f twelve[CClipPolygon::kMaxPoints];
    for (int i = 0; i < 12; ++i) {
        const float t = static_cast<float>(i) * 6.2831853f / 12;
        twelve[i] = {50 + 40 * std::cos(t), 50 + 40 * std::sin(t)};
    }
    CPoint2f out[CClipPolygon::kMaxPoints];
    const CPoint2f quad[4] = {{10, 10}, {90, 12}, {88, 90}, {12, 88}};
    // Two convex polygons with 4 and 12 sides can meet in a polygon of at most 16 sides.
    const int n = CRenderStateStack::ClipPolygon(quad, 4, twelve, 12, out, CClipPolygon::kMaxPoints);
    EXPECT_GE(n, 12);
    EXPECT_LE(n, 16);
    // A result that does not fit the caller's room is refused, not written past it.
    EXPECT_EQ(CRenderStateStack::ClipPolygon(quad, 4, twelve, 12, out, 8), -1);
}

// A neighbour in a clipped list (the shop's page beside the one shown) ends where the clip begins,
// give or take the float's last bits: what is left of it is a hair thinner than any pixel's
// centre can tell, and draws nothing, not a column of pixels along the clip's edge.
TEST(RenderStateStack, AQuadEndingAHairPastTheClipsEdgeDrawsNothing) {
    // Floats near 1040 lie about 0.00012 apart, so both non-zero overshoots survive the addition.
    // Over a height of 1000 they leave strips of about 0.4 and 2 square pixels; the vertex count
    // must be zero even for the smaller one, which the area check alone would let pass.
    for (const float past : {0.0f, 0.0004f, 0.002f}) {
        SCOPED_TRACE(past);
        CRenderStateStack s;
        CPoint2f r[4];
        Rect(r, 1040.5f, 238.0f, 2592.5f, 1238.0f);
        s.ClipToQuad(r);
        CRenderVertex q[6];
        Quad(q, -520.0f, 238.0f, 1040.5f + past, 1238.0f);
        int n = 0;
        const CRenderVertex* out = s.TransformAndClip(q, 6, false, n);
        EXPECT_LT(Area(out, n), 1.0f);
        EXPECT_EQ(n, 0) << "a sliver of " << Area(out, n) << " square pixels is left";
    }
    // A quad a pixel into the clip keeps that pixel.
    CRenderStateStack s;
    CPoint2f r[4];
    Rect(r, 1040.5f, 238.0f, 2592.5f, 1238.0f);
    s.ClipToQuad(r);
    CRenderVertex q[6];
    // The counterpart to the loop above: a tolerance wide enough to swallow a full pixel would
    // lose this strip of 1 by 1000.
    Quad(q, -520.0f, 238.0f, 1041.5f, 1238.0f);
    int n = 0;
    const CRenderVertex* out = s.TransformAndClip(q, 6, false, n);
    EXPECT_NEAR(Area(out, n), 1000.0f, 0.5f);
}
