// A path: a chain of cubic Bezier segments through control points kept in normalised
// coordinates (0 to 1) of a deformable frame, so that moving, turning or stretching the
// frame bends the whole path. Segments keep 15 normalised samples and 16 cumulative
// lengths measured in world units when they were built; arc-length parameters keep the
// proportions of the path as built. Main thread only.
#pragma once

#include "engine/core/math.h"

#include <cstdint>
#include <list>
#include <vector>

namespace mwk::graphics {
class CRenderer;
}

namespace mwk::misc::anim {

class CPathMesh {
public:
    struct Point {
        CPoint2f p1;  // first handle
        CPoint2f p2;  // second handle
        CPoint2f a;   // anchor
    };
    struct Segment {
        std::size_t from = 0;  // index of the point it starts at
        std::size_t to = 0;    // index of the point it ends at
        CPoint2f samples[15];  // the curve at t = k/16, k = 1..15, normalised
        float lengths[16] = {};  // running length up to sample k (k = 1..15), then to the end
    };

    CPathMesh();  // empty, closed, unit frame
    CPathMesh(const CPathMesh& other);
    CPathMesh& operator=(const CPathMesh& other);

    // Appends a point whose anchor lies in 0..1 on both axes; other points are ignored.
    int AddPointNormalised(const Point& point);
    // Appends a point given in world coordinates, then re-fits the frame around the path.
    Point AddPoint(const CPoint2f& anchor, const CPoint2f& handle1, const CPoint2f& handle2);
    // Removes the point at `index`; a closed path closes again over the remaining points.
    void RemovePoint(std::size_t index);
    // The point at `index`; false for an index outside 0..count-1.
    bool GetPoint(std::size_t index, Point& out) const;
    std::size_t GetPointCount() const { return m_Points.size(); }
    std::size_t GetSegmentCount() const { return m_Segments.size(); }
    void SetClosed(bool closed);
    bool IsClosed() const { return m_Closed; }
    float GetTotalLength() const { return m_TotalLength; }

    // The world point at arc-length parameter k (clamped to 0..1); (-1, -1) without segments.
    CPoint2f GetPointAtParam(float k) const;
    // The parameter of the point of the path nearest to p; 0 without segments. `offset`
    // (when given and when there are segments) receives the vector from p to that point.
    float GetNearestParam(const CPoint2f& p, CPoint2f* offset) const;
    // The axis-aligned world rectangle around every anchor and sample; zero when empty.
    CRectF GetBounds() const;
    // Fits the frame around the path (nothing when it is thinner than 0.001 on an axis).
    void Refit();
    // Every piece as a line and every anchor as a 4 x 4 square.
    void Render(graphics::CRenderer& renderer, const CColor& color) const;

    const COrientedRect& GetFrame() const { return m_Frame; }
    void SetFrame(const COrientedRect& frame) { m_Frame = frame; }

    CPoint2f ToWorld(const CPoint2f& uv) const;

private:
    void BuildSegment(Segment& s) const;
    void RebuildLastSegments();
    void SumLengths();
    // The segment's 17 points in world coordinates: from.a, the samples, to.a.
    void PiecePoints(const Segment& s, CPoint2f out[17]) const;

    std::vector<Point> m_Points;
    std::vector<Segment> m_Segments;
    bool m_Closed = true;
    float m_TotalLength = 0.0f;
    COrientedRect m_Frame;
};

}  // namespace mwk::misc::anim
