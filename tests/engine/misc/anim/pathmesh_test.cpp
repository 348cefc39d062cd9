// Path meshes and path objects: arc-length parameters, nearest points, editing, closing,
// frames that bend the path, and objects snapped onto a parent path.
#include "anim_test_kit.h"

#include "engine/misc/anim/pathmesh.h"
#include "engine/misc/anim/pathobject.h"

#include <cmath>

using namespace anim_test;

namespace {

// A frame of 100 x 100 world units with its top-left corner at the origin.
COrientedRect Frame100(float width = 100) {
    // Corners run top-left, top-right, bottom-right, bottom-left and are relative to the frame's
    // own position. A width other than 100 stretches the frame to the right only, since the left
    // corners stay at x 0.
    COrientedRect f;
    f.c[0] = {0, 0};
    f.c[1] = {width, 0};
    f.c[2] = {width, 100};
    f.c[3] = {0, 100};
    return f;
}

// The anchor and both of its control points coincide, so a segment between two such points is a
// straight line. That lets the tests work out lengths and positions by hand.
CPathMesh::Point At(float u, float v) {
    return {{u, v}, {u, v}, {u, v}};
}

// A straight open path of length 100 through the middle of the frame.
CPathMesh Straight() {
    CPathMesh mesh;
    mesh.SetClosed(false);
    mesh.SetFrame(Frame100());
    mesh.AddPointNormalised(At(0, 0.5f));
    mesh.AddPointNormalised(At(1, 0.5f));
    return mesh;
}

// The default tolerance of a hundredth of a unit allows for sampling and rounding. Tests that go
// through a snapped or rebuilt path pass a wider one.
void ExpectNear(CPoint2f p, float x, float y, float tolerance = 0.01f) {
    EXPECT_NEAR(p.X, x, tolerance);
    EXPECT_NEAR(p.Y, y, tolerance);
}

}  // namespace

// A single point spans no segment, so every query has to give its fallback answer instead of
// reading samples that do not exist.
TEST(PathMesh, OnePointHasNoSegment) {
    CPathMesh mesh;
    mesh.AddPointNormalised(At(0.5f, 0.5f));
    EXPECT_EQ(mesh.GetSegmentCount(), 0u);
    EXPECT_EQ(mesh.GetPointAtParam(0.5f), CPoint2f(-1, -1));
    // 7, 7 is a marker value: without a segment the nearest-point query returns 0 and must leave
    // the caller's offset as it was.
    CPoint2f offset{7, 7};
    EXPECT_EQ(mesh.GetNearestParam({3, 3}, &offset), 0.0f);
    EXPECT_EQ(offset, CPoint2f(7, 7));
    CPathMesh::Point p;
    // Index 1 is one past the only point, so GetPoint reports failure.
    EXPECT_FALSE(mesh.GetPoint(1, p));
}

TEST(PathMesh, StraightPathParametersAndHits) {
    CPathMesh mesh = Straight();
    EXPECT_NEAR(mesh.GetTotalLength(), 100, 0.01f);
    ExpectNear(mesh.GetPointAtParam(0.5f), 50, 50);
    // Parameters outside 0 to 1 are clamped: -3 gives the start of the path and 7 its end.
    ExpectNear(mesh.GetPointAtParam(-3), 0, 50);
    ExpectNear(mesh.GetPointAtParam(7), 100, 50);
    CPoint2f offset;
    // The point of the path closest to (30, 60) is (30, 50), which is 30 of 100 along it, so 0.3.
    // The offset leads from the query point to the path: 50 - 60 = -10 in y.
    EXPECT_NEAR(mesh.GetNearestParam({30, 60}, &offset), 0.3f, 0.001f);
    ExpectNear(offset, 0, -10);

    CPathObject path;
    path.GetMesh() = mesh;
    // The hit tolerance lies between these two probes, which are 2 and 4 units away from the line
    // at y 50.
    EXPECT_TRUE(path.HitTest({50, 52}));
    EXPECT_FALSE(path.HitTest({50, 54}));
    const CRectF b = mesh.GetBounds();
    EXPECT_NEAR(b.width, 100, 0.01f);
    EXPECT_NEAR(b.height, 0, 0.01f);
}

TEST(PathMesh, AnchorsOutsideTheFrameAreDropped) {
    CPathMesh mesh;
    mesh.SetClosed(false);
    mesh.SetFrame(Frame100());
    mesh.AddPointNormalised(At(0, 0));
    // An anchor is accepted only with coordinates in the frame's 0 to 1 range. 1.2 is beyond it,
    // and NAN has to be refused too although it compares false with everything. The two accepted
    // anchors join up directly, from (0, 0) to (100, 0).
    mesh.AddPointNormalised(At(1.2f, 0.5f));
    mesh.AddPointNormalised(At(NAN, 0.5f));
    mesh.AddPointNormalised(At(1, 0));
    EXPECT_EQ(mesh.GetPointCount(), 2u);
    EXPECT_EQ(mesh.GetSegmentCount(), 1u);
    EXPECT_NEAR(mesh.GetTotalLength(), 100, 0.01f);
}

TEST(PathMesh, ClosingAddsTheLastSegmentAndOpeningRemovesIt) {
    CPathMesh mesh;
    mesh.SetClosed(false);
    mesh.SetFrame(Frame100());
    // Three corners of the square: along the top edge, then down the right one, 100 + 100 while
    // the path is open.
    for (auto p : {At(0, 0), At(1, 0), At(1, 1)}) mesh.AddPointNormalised(p);
    ASSERT_EQ(mesh.GetSegmentCount(), 2u);
    EXPECT_NEAR(mesh.GetTotalLength(), 200, 0.01f);
    mesh.SetClosed(true);
    EXPECT_EQ(mesh.GetSegmentCount(), 3u);
    // The closing segment runs from (100, 100) back to (0, 0), the diagonal of the square, about
    // 141.42 long.
    EXPECT_NEAR(mesh.GetTotalLength(), 200 + 100 * std::sqrt(2.0f), 0.05f);
    mesh.SetClosed(false);
    EXPECT_EQ(mesh.GetSegmentCount(), 2u);
    EXPECT_NEAR(mesh.GetTotalLength(), 200, 0.05f);

    // Removing a point of a closed path closes it again over the others.
    mesh.SetClosed(true);
    // This leaves (0, 0) and (100, 0). A closed path over two points goes out and back, hence two
    // segments and a length of 200.
    mesh.RemovePoint(2);
    EXPECT_EQ(mesh.GetPointCount(), 2u);
    EXPECT_EQ(mesh.GetSegmentCount(), 2u);
    EXPECT_NEAR(mesh.GetTotalLength(), 200, 0.05f);
    // With one point left there is nothing to close onto, so even a closed path has no segment.
    mesh.RemovePoint(0);
    EXPECT_EQ(mesh.GetSegmentCount(), 0u);
}

TEST(PathMesh, StretchedFrameMovesTheSamples) {
    CPathMesh mesh = Straight();
    mesh.SetFrame(Frame100(200));
    // The samples follow the frame: the middle of the path is at u 0.5, which is x 100 in a frame
    // 200 wide.
    ExpectNear(mesh.GetPointAtParam(0.5f), 100, 50);
    EXPECT_NEAR(mesh.GetTotalLength(), 100, 0.01f);  // lengths are those of the path as built
    const CRectF b = mesh.GetBounds();
    EXPECT_NEAR(b.width, 200, 0.01f);
}

TEST(PathMesh, RunTimeRebuildGivesAStraightPath) {
    CPathMesh mesh;
    mesh.SetFrame(Frame100());
    for (auto p : {At(0, 0), At(0.5f, 1), At(1, 0)}) mesh.AddPointNormalised(p);
    // GetPoint fails on an empty mesh, which ends the loop. Removing index 0 each time works
    // because the later points move down.
    CPathMesh::Point first;
    while (mesh.GetPoint(0, first)) mesh.RemovePoint(0);
    EXPECT_EQ(mesh.GetSegmentCount(), 0u);
    // Two points give one segment only while the path is open; closed, they would give two.
    mesh.SetClosed(false);
    mesh.AddPoint({10, 10}, {10, 10}, {10, 10});
    mesh.AddPoint({110, 60}, {110, 60}, {110, 60});
    EXPECT_EQ(mesh.GetSegmentCount(), 1u);
    // The midpoint of (10, 10) and (110, 60). AddPoint takes world coordinates, unlike
    // AddPointNormalised.
    ExpectNear(mesh.GetPointAtParam(0.5f), 60, 35, 0.05f);
    EXPECT_NEAR(mesh.GetTotalLength(), std::sqrt(100.0f * 100 + 50 * 50), 0.05f);
    // Re-fitted: the frame is the path's bounds.
    EXPECT_NEAR(mesh.GetFrame().x, 60, 0.01f);
    // The frame is placed at the centre of the bounds, x (10 + 110) / 2 = 60, so its right corners
    // lie half the width of 100 away from it.
    EXPECT_NEAR(mesh.GetFrame().c[2].X, 50, 0.01f);
}

TEST(PathMesh, RefitOfAVerticalLineChangesNothingAndZeroSegmentsStayFinite) {
    CPathMesh mesh = Straight();
    mesh.SetFrame(Frame100());
    // Only the point at (0, 0.5) stays, and the next one shares its u of 0. The bounds have no
    // width to scale by, so Refit has to keep the frame.
    mesh.RemovePoint(1);
    mesh.AddPointNormalised(At(0, 1));  // vertical: width 0
    const COrientedRect before = mesh.GetFrame();
    mesh.Refit();
    EXPECT_EQ(mesh.GetFrame().c[1], before.c[1]);

    // Both points coincide, so the total length is 0 and a parameter taken as distance over length
    // would be 0 / 0. The results must still be finite, and a null offset is accepted.
    CPathMesh same;
    same.SetClosed(false);
    same.AddPointNormalised(At(0.5f, 0.5f));
    same.AddPointNormalised(At(0.5f, 0.5f));
    const CPoint2f p = same.GetPointAtParam(0.5f);
    EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    EXPECT_EQ(same.GetNearestParam({3, 3}, nullptr), 0.0f);
}

TEST(PathMesh, LocalUVInvertsTheTurnedFrame) {
    COrientedRect r;
    r.x = 10;
    r.y = 20;
    r.c[0] = {0, 0};
    r.c[1] = {40, 0};
    r.c[2] = {40, 20};
    r.c[3] = {0, 20};
    // A quarter turn in radians. The frame is 40 x 20 and off the origin, so a mistake in the
    // turn, the scale or the shift shows up in the result.
    r.angle = 1.5707963f;
    CQuad q;
    r.GetCorners(q.q);
    CPoint2f world;
    // QuadPointAt goes from UV to world through the turned corners, and ToLocalUV has to lead back
    // to the same UV.
    QuadPointAt(world, q, {0.25f, 0.75f});
    ExpectNear(r.ToLocalUV(world), 0.25f, 0.75f, 0.001f);
}

TEST(PathObject, RecordBuildsTheMeshAndObjectsSnapOntoIt) {
    // The middle anchor has u 1.2 and is dropped while loading, so two points remain and the road
    // is a straight line at y 50. The image record names that road and carries k 0.25 at its first
    // key point.
    Blob blob("<path id=\"road\" p=\"0 0\" py=\"0 0 100 0 100 100 0 100\" closed=\"0\">"
              "<p a=\"0 0.5\" p1=\"0 0.5\" p2=\"0 0.5\"/><p a=\"1.2 0.5\"/><p a=\"1 0.5\" p1=\"1 0.5\" p2=\"1 0.5\"/>"
              "</path><image path=\"road\" snap=\"true\" p=\"40 90\"><kp t=\"0\" k=\"0.25\"/><kp t=\"10\" k=\"1\"/></image>");
    CPathObject road;
    road.InitFromRecord(blob.Record(0), nullptr);
    EXPECT_FALSE(road.GetMesh().IsClosed());
    EXPECT_EQ(road.GetMesh().GetPointCount(), 2u);
    ExpectNear(road.GetMesh().GetPointAtParam(0.5f), 50, 50);
    EXPECT_STREQ(road.GetTypeName(), "path");

    // Stands in for the clip that would look up a parent path by name. It knows one path, and any
    // other name gives null.
    struct Resolver : CClipObject::LoadPathHelper {
        CClipObject* path = nullptr;
        CClipObject* FindPath(const mwk::core::CFixedString88& name) override {
            return name.Str() == "road" ? path : nullptr;
        }
    } resolver;
    resolver.path = &road;
    RecObject o(mwk::core::CTimeSystem::Instance()->GetRootGroup());
    o.InitFromRecord(blob.Record(1), &resolver);
    EXPECT_EQ(o.pos, CPoint2f(40, 90));  // the parent is not known while the position is set
    // Within a sampled piece the curve parameter stands in for the arc length: close, not exact.
    o.SetPositionSnapped({40, 90});
    // Snapping moves the object to the nearest point of the road, straight up from (40, 90) to y
    // 50.
    ExpectNear(o.pos, 40, 50, 0.1f);
    o.SetTime(0, false, CKeyPointTransform::Identity());
    o.Play();
    o.MoveToTime(0, true, CKeyPointTransform::Identity());
    // At time 0 the key point's k of 0.25 decides the place: a quarter of the 100 long road.
    ExpectNear(o.pos, 25, 50, 0.1f);

    // A copy has its own mesh.
    std::unique_ptr<CClipObject> copy(road.Clone());
    road.GetMesh().SetFrame(Frame100(200));
    // With a mesh shared between the two, the widened frame would have moved this point to x 100.
    ExpectNear(copy->GetPathMesh()->GetPointAtParam(0.5f), 50, 50);
}
