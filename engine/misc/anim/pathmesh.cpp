/*
 * Builds a Bezier path in a frame's normalised space and answers arc-length, nearest-point and
 * bounds queries on it in world coordinates. Adding or removing points, or opening and closing the
 * path, rebuilds the segments concerned, and the total is then summed from them. World positions
 * are computed through the current frame at query time, while segment lengths keep the values
 * measured when the segment was last built. Segments refer to points by index, and on a closed
 * path of two or more points the closing segment comes last, which the code that appends or drops
 * segments relies on.
 */
#include "engine/misc/anim/pathmesh.h"

#include "engine/graphics/renderer.h"

#include <algorithm>
#include <cmath>

namespace mwk::misc::anim {

namespace {

float Distance(const CPoint2f& a, const CPoint2f& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y;
    return std::sqrt(dx * dx + dy * dy);
}

bool InUnitSquare(const CPoint2f& p) {
    return p.X >= 0.0f && p.X <= 1.0f && p.Y >= 0.0f && p.Y <= 1.0f;  // false for NaN
}

}  // namespace

// The corner order, (0,0), (1,0), (1,1), (0,1), is the same one Refit writes.
CPathMesh::CPathMesh() {
    m_Frame.c[0] = {0, 0};
    m_Frame.c[1] = {1, 0};
    m_Frame.c[2] = {1, 1};
    m_Frame.c[3] = {0, 1};
}

// The closed flag and frame are set before points are added, because building segments depends on
// both. Segments are not copied: re-adding the points measures them again in the copied frame.
CPathMesh::CPathMesh(const CPathMesh& other)
    : m_Closed(other.m_Closed), m_TotalLength(other.m_TotalLength), m_Frame(other.m_Frame) {
    for (const Point& p : other.m_Points) AddPointNormalised(p);
}

CPathMesh& CPathMesh::operator=(const CPathMesh& other) {
    // Without this test, self-assignment would clear the very points it is about to copy.
    if (this != &other) {
        m_Points.clear();
        m_Segments.clear();
        m_Closed = other.m_Closed;
        m_TotalLength = other.m_TotalLength;
        m_Frame = other.m_Frame;
        for (const Point& p : other.m_Points) AddPointNormalised(p);
    }
    return *this;
}

CPoint2f CPathMesh::ToWorld(const CPoint2f& uv) const {
    CQuad quad;
    m_Frame.GetCorners(quad.q);
    CPoint2f out;
    QuadPointAt(out, quad, uv);
    return out;
}

// The curve leaves its start point by that point's p1 and arrives at its end point by that point's
// p2. Lengths are sums of straight chords between samples, so lengths[15] is the length of a
// 16-piece polyline, slightly under that of a bent curve.
void CPathMesh::BuildSegment(Segment& s) const {
    const Point& a = m_Points[s.from];
    const Point& b = m_Points[s.to];
    const CPoint2f p0 = ToWorld(a.a), p16 = ToWorld(b.a), c1 = ToWorld(a.p1), c2 = ToWorld(b.p2);
    float running = 0.0f;
    CPoint2f previous = p0;
    for (int k = 1; k <= 15; ++k) {
        CPoint2f point;
        BezierPoint(point, p0, p16, c1, c2, static_cast<float>(k) / 16.0f);
        running += Distance(point, previous);
        s.lengths[k - 1] = running;
        s.samples[k - 1] = m_Frame.ToLocalUV(point);
        previous = point;
    }
    s.lengths[15] = running + Distance(previous, p16);
}

void CPathMesh::SumLengths() {
    m_TotalLength = 0.0f;
    for (const Segment& s : m_Segments) m_TotalLength += s.lengths[15];
}

void CPathMesh::RebuildLastSegments() {
    const std::size_t n = m_Points.size();
    if (n < 2) return;
    // A closing segment exists once a closed path has two points.
    if (m_Closed && n >= 3 && !m_Segments.empty()) m_Segments.pop_back();
    // The new last point is joined to its predecessor, then the path closes from it. Going from
    // two to three points on a closed path, 0-1, 1-0 becomes 0-1, 1-2, 2-0.
    Segment s;
    s.from = n - 2;
    s.to = n - 1;
    BuildSegment(s);
    m_Segments.push_back(s);
    if (m_Closed) {
        Segment closing;
        closing.from = n - 1;
        closing.to = 0;
        BuildSegment(closing);
        m_Segments.push_back(closing);
    }
}

// Only the anchor is tested, so handles may lie outside the unit square. The frame is left alone,
// and 0 is returned whether or not the point was taken.
int CPathMesh::AddPointNormalised(const Point& point) {
    if (!InUnitSquare(point.a)) return 0;
    m_Points.push_back(point);
    if (m_Points.size() >= 2) {
        RebuildLastSegments();
        SumLengths();
    }
    return 0;
}

CPathMesh::Point CPathMesh::AddPoint(const CPoint2f& anchor, const CPoint2f& handle1, const CPoint2f& handle2) {
    m_Points.push_back({m_Frame.ToLocalUV(handle1), m_Frame.ToLocalUV(handle2), m_Frame.ToLocalUV(anchor)});
    if (m_Points.size() >= 2) {
        RebuildLastSegments();
        SumLengths();
        Refit();
    }
    // Read after Refit, so these coordinates belong to the refitted frame and may differ from
    // those first pushed.
    return m_Points.back();
}

void CPathMesh::RemovePoint(std::size_t index) {
    if (index >= m_Points.size()) return;
    m_Points.erase(m_Points.begin() + static_cast<std::ptrdiff_t>(index));
    // Joined again over the remaining points; a closed path closes from its new last point.
    m_Segments.clear();
    // Erasing shifts the indices of later points, so no old segment can be kept. With fewer than
    // two points left there are no segments and the total becomes 0.
    const std::size_t n = m_Points.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        Segment s;
        s.from = i;
        s.to = i + 1;
        BuildSegment(s);
        m_Segments.push_back(s);
    }
    if (m_Closed && n >= 2) {
        Segment closing;
        closing.from = n - 1;
        closing.to = 0;
        BuildSegment(closing);
        m_Segments.push_back(closing);
    }
    SumLengths();
    Refit();
}

bool CPathMesh::GetPoint(std::size_t index, Point& out) const {
    if (index >= m_Points.size()) return false;
    out = m_Points[index];
    return true;
}

void CPathMesh::SetClosed(bool closed) {
    if (m_Closed && !closed) {
        // The closing segment is last, so dropping it opens the path.
        if (m_Points.size() >= 2 && !m_Segments.empty()) m_Segments.pop_back();
        SumLengths();
        Refit();
    } else if (!m_Closed && closed && m_Points.size() >= 2) {
        Segment closing;
        closing.from = m_Points.size() - 1;
        closing.to = 0;
        BuildSegment(closing);
        m_Segments.push_back(closing);
        SumLengths();
        Refit();
    }
    m_Closed = closed;
}

CPoint2f CPathMesh::GetPointAtParam(float k) const {
    k = std::clamp(k, 0.0f, 1.0f);
    const float target = k * m_TotalLength;
    float c = 0.0f;
    for (const Segment& s : m_Segments) {
        // The 0.001 slack keeps a target lying on a joint at the end of the earlier segment
        // despite rounding.
        if (c + s.lengths[15] + 0.001f < target) {
            c += s.lengths[15];
            continue;
        }
        int i = 0;
        while (i < 15 && target - c > s.lengths[i] + 0.001f) ++i;
        // Turns the length into a curve parameter by interpolating within piece i. For one segment
        // of 16 pieces of length 10 and k = 0.28125, target is 45, i is 4, e is 40, within is 0.5
        // and t is 4.5 / 16 = 0.28125.
        const float e = i == 0 ? 0.0f : s.lengths[i - 1];
        const float piece = s.lengths[i] - e;
        // A piece of zero length (coinciding points) is taken at its start.
        const float within = piece > 0.0f ? (target - c - e) / piece : 0.0f;
        const float t = std::clamp((within + static_cast<float>(i)) / 16.0f, 0.0f, 1.0f);
        const Point& a = m_Points[s.from];
        const Point& b = m_Points[s.to];
        CPoint2f out;
        BezierPoint(out, ToWorld(a.a), ToWorld(b.a), ToWorld(a.p1), ToWorld(b.p2), t);
        return out;
    }
    return {-1.0f, -1.0f};
}

void CPathMesh::PiecePoints(const Segment& s, CPoint2f out[17]) const {
    out[0] = ToWorld(m_Points[s.from].a);
    for (int k = 0; k < 15; ++k) out[k + 1] = ToWorld(s.samples[k]);
    out[16] = ToWorld(m_Points[s.to].a);
}

float CPathMesh::GetNearestParam(const CPoint2f& p, CPoint2f* offset) const {
    if (m_Segments.empty()) return 0.0f;
    const CPoint2f first = ToWorld(m_Points[m_Segments.front().from].a);
    CPoint2f bestOffset = first - p;
    // The search starts from the first anchor at parameter 0, and only a strictly smaller distance
    // replaces it, so ties go to the earliest place on the path.
    float best = Distance(first, p);
    float result = 0.0f;
    float before = 0.0f;
    for (const Segment& s : m_Segments) {
        CPoint2f pts[17];
        PiecePoints(s, pts);
        for (int i = 0; i < 16; ++i) {
            CPoint2f c;
            ClosestPointOnSegment(c, pts[i], pts[i + 1], p);
            const float d = Distance(c, p);
            if (d < best) {
                best = d;
                bestOffset = c - p;
                // Length up to the hit: earlier segments, earlier pieces, then the part of this
                // piece. With before 100, lengths[1] = 20 and a hit 5 into piece 2, along is 125;
                // a total of 200 gives 0.625.
                const float along = Distance(c, pts[i]) + (i == 0 ? 0.0f : s.lengths[i - 1]) + before;
                result = m_TotalLength > 0.0f ? along / m_TotalLength : 0.0f;
            }
        }
        before += s.lengths[15];
    }
    if (offset != nullptr) *offset = bestOffset;
    return result;
}

CRectF CPathMesh::GetBounds() const {
    if (m_Points.empty()) return {};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    auto add = [&](const CPoint2f& w) {
        // The first point sets the box, so the origin is not drawn into it.
        if (!any) {
            minX = maxX = w.X;
            minY = maxY = w.Y;
            any = true;
            return;
        }
        minX = std::min(minX, w.X), maxX = std::max(maxX, w.X);
        minY = std::min(minY, w.Y), maxY = std::max(maxY, w.Y);
    };
    for (const Point& p : m_Points) add(ToWorld(p.a));
    for (const Segment& s : m_Segments)
        for (const CPoint2f& sample : s.samples) add(ToWorld(sample));
    return {minX, minY, maxX - minX, maxY - minY};
}

void CPathMesh::Refit() {
    const CRectF b = GetBounds();
    if (b.width < 0.001f || b.height < 0.001f) return;
    auto local = [&b](const CPoint2f& w) { return CPoint2f{(w.X - b.x) / b.width, (w.Y - b.y) / b.height}; };
    // Points must be converted while the old frame is still in place, since ToWorld reads it. With
    // bounds from x = 10 and width 40, world x 30 becomes 0.5, and the new frame gets centre 30
    // and corners at -20 and 20.
    for (Point& p : m_Points) p = {local(ToWorld(p.p1)), local(ToWorld(p.p2)), local(ToWorld(p.a))};
    const float hw = b.width * 0.5f, hh = b.height * 0.5f;
    m_Frame.x = b.x + hw;
    m_Frame.y = b.y + hh;
    m_Frame.c[0] = {-hw, -hh};
    m_Frame.c[1] = {hw, -hh};
    m_Frame.c[2] = {hw, hh};
    m_Frame.c[3] = {-hw, hh};
    m_Frame.angle = 0.0f;
    // The stored samples are still normalised to the old frame, so each segment is rebuilt against
    // the new one.
    for (Segment& s : m_Segments) BuildSegment(s);
    SumLengths();
}

void CPathMesh::Render(graphics::CRenderer& renderer, const CColor& color) const {
    for (const Segment& s : m_Segments) {
        CPoint2f pts[17];
        PiecePoints(s, pts);
        for (int i = 0; i < 16; ++i) renderer.DrawLine(pts[i], pts[i + 1], color);
    }
    for (const Point& p : m_Points) {
        const CPoint2f w = ToWorld(p.a);
        renderer.DrawRect({w.X - 2.0f, w.Y - 2.0f, 4.0f, 4.0f}, color);
    }
}

}  // namespace mwk::misc::anim
