/*
 * Checks the matrix, colour and plane geometry helpers against values worked out by hand. Many
 * geometry helpers write their result to an out parameter and also return it, which lets a call
 * sit directly inside expectNear. Inverse operations are tested as round trips: a matrix times its
 * inverse, and a quad point mapped back to its UV.
 */
#include "engine/core/math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mwk::misc;

namespace {

void expectNear(const CPoint2f& got, float x, float y, float eps = 1e-4f) {
    EXPECT_NEAR(got.X, x, eps);
    EXPECT_NEAR(got.Y, y, eps);
}

}  // namespace

TEST(Matrix, RowVectorsWithTranslationInTheThirdRow) {
    const float pi = 3.14159265f;
    expectNear(CMatrix3x3::Rotation(pi / 2).Transform({1, 0}), 0, 1);
    CMatrix3x3 t = CMatrix3x3::Translation(5, 6);
    EXPECT_EQ(t.m[6], 5);
    EXPECT_EQ(t.m[7], 6);
    // Rotation then translation: A x B applies A first.
    CMatrix3x3 out;
    // The rotation takes (1, 0) to (0, 1) and the translation then gives (1, 3). In the opposite
    // order the result would be (-2, 2).
    CMatrix3x3::Rotation(pi / 2).Multiply(out, CMatrix3x3::Translation(1, 2));
    expectNear(out.Transform({1, 0}), 1, 3);
    expectNear(CMatrix3x3::RotationAround(1.0f, 3, 4).Transform({3, 4}), 3, 4);
    expectNear(CMatrix3x3::MakeScale(2, 3).Transform({1, 1}), 2, 3);
    CMatrix3x3 m = CMatrix3x3::Rotation(0.7f);
    m.MultiplyBy(CMatrix3x3::Translation(4, -2)).MultiplyBy(CMatrix3x3::MakeScale(2, 0.5f));
    CMatrix3x3 inv, id;
    CMatrix3x3::Inverse(inv, m);
    m.Multiply(id, inv);
    // Indexes 0, 4 and 8 are the diagonal, so i % 4 == 0 picks the ones of the identity matrix.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(id.m[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-5f);
    CMatrix3x3 s;
    s.Set(2, 4, 6, 8, 10, 12, 14, 16, 18);
    s /= 2;
    EXPECT_EQ(s.m[8], 9);
    s.SetIdentity();
    EXPECT_EQ(s.m[0], 1);
    EXPECT_EQ(s.m[1], 0);
}

TEST(Color, PacksAndParses) {
    CColor c(0x80FF4020u);
    EXPECT_EQ(c.a, 0x80);
    EXPECT_EQ(c.r, 0xFF);
    EXPECT_EQ(c.g, 0x40);
    EXPECT_EQ(c.b, 0x20);
    EXPECT_EQ(c.ToArgb(), 0x80FF4020u);
    // A single number after # is the alpha of white. With four numbers alpha comes first in the
    // text, though the constructor takes it last.
    EXPECT_EQ(CColor::Parse("#128"), CColor(255, 255, 255, 128));
    EXPECT_EQ(CColor::Parse("#10 20 30 40"), CColor(20, 30, 40, 10));
    // The number saturates to 0x7FFFFFFF, so the top byte, alpha, is 127 and the other three are
    // 255.
    EXPECT_EQ(CColor::Parse("4294967295"), CColor(255, 255, 255, 127));  // saturated like atoi
    EXPECT_EQ(CColor::Parse("-1"), CColor(255, 255, 255, 255));
    EXPECT_EQ(CColor::Parse(""), CColor(0, 0, 0, 0));
    CColor wild(300, -5, 128, 999);
    wild.Clamp();
    EXPECT_EQ(wild, CColor(255, 0, 128, 255));
}

TEST(Geometry, ClampBezierAndLines) {
    // The two limits may come in either order.
    EXPECT_EQ(Clamp(5, 10, 0), 5);
    EXPECT_EQ(Clamp(-1, 10, 0), 0);
    EXPECT_EQ(Clamp(11, 0, 10), 10);
    CPoint2f out;
    // The arguments are start, end, then the two control points. At t = 0.5 the weights are 1/8,
    // 3/8, 3/8, 1/8 in curve order, so x = 3/8 + 6/8 + 3/8 = 1.5 and y = 6/8.
    expectNear(BezierPoint(out, {0, 0}, {3, 0}, {1, 1}, {2, 1}, 0.5f), 1.5f, 0.75f);
    expectNear(BezierPoint(out, {0, 0}, {3, 0}, {1, 1}, {2, 1}, 1.0f), 3, 0);
    CPoint2f keep(9, 9);
    // Parallel lines have no crossing, and the out point must keep its old value.
    EXPECT_FALSE(IntersectLines({0, 0}, {1, 0}, {0, 1}, {1, 1}, keep));
    expectNear(keep, 9, 9);
    EXPECT_TRUE(IntersectLines({0, 0}, {2, 2}, {0, 2}, {2, 0}, out));
    expectNear(out, 1, 1);
    EXPECT_TRUE(IntersectSegments({0, 0}, {2, 2}, {0, 2}, {2, 0}, out));
    EXPECT_FALSE(IntersectSegments({0, 0}, {1, 1}, {1, 1}, {2, 0}, out));  // touch at an end only
    expectNear(ClosestPointOnSegment(out, {0, 0}, {2, 0}, {5, 1}), 2, 0);
    expectNear(ClosestPointOnSegment(out, {0, 0}, {2, 0}, {1, 3}), 1, 0);
    expectNear(ProjectPointOnLine(out, {0, 0}, {2, 2}, {2, 0}), 1, 1);
    // A vertical line has no finite slope, so this case catches a projection that divides by the x
    // difference.
    expectNear(ProjectPointOnLine(out, {1, 0}, {1, 5}, {4, 2}), 1, 2);
}

TEST(Geometry, QuadsAndOrientedRectangles) {
    CQuad quad{{{0, 0}, {10, 0}, {12, 8}, {-1, 10}}};
    CPoint2f out;
    expectNear(QuadPointAt(out, quad, {0, 0}), 0, 0);
    expectNear(QuadPointAt(out, quad, {1, 1}), 12, 8);
    expectNear(QuadUVFromPoint(out, quad, {11.95f, 7.95f}), 1, 1);
    CQuad square{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}};
    QuadPointAt(out, square, {0.25f, 0.5f});
    CPoint2f uv;
    expectNear(QuadUVFromPoint(uv, square, out), 0.25f, 0.5f, 1e-3f);
    COrientedRect r;
    r.x = 10;
    r.y = 10;
    // The corners are offsets from the centre (x, y), before the angle is applied.
    r.c[0] = {-2, -1};
    r.c[1] = {2, -1};
    r.c[2] = {2, 1};
    r.c[3] = {-2, 1};
    EXPECT_TRUE(r.Contains({10, 10}));
    EXPECT_FALSE(r.Contains({12, 10}));  // on an edge
    EXPECT_FALSE(r.Contains({20, 10}));
    r.angle = 3.14159265f / 2;
    CPoint2f corners[4];
    r.GetCorners(corners);
    // A quarter turn takes the offset (2, -1) to (1, 2). The rectangle is now 2 wide and 4 high,
    // so 1.5 from the centre is inside along y and outside along x.
    expectNear(corners[1], 10 + 1, 10 + 2);
    EXPECT_TRUE(r.Contains({10, 11.5f}));
    EXPECT_FALSE(r.Contains({11.5f, 10}));
}
