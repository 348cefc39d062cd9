/*
 * Answers hit tests and position and size queries for a polygon whose points stay in the level
 * record. InitFromRecord must run first and the record must outlive the object, since each query
 * reads the floats again through GetPoint; without a record the polygon is empty.
 */
#include "qe/areaobject.h"

#include "qe/levelrecords.h"

#include <algorithm>

namespace qe {

using mwk::misc::CPoint2f;

CAreaObject::CAreaObject(CScene* scene) : CSceneObject(scene) {}

void CAreaObject::InitFromRecord(const unsigned char* record) {
    CSceneObject::InitFromRecord(record);
    if (!record) return;
    const unsigned char* part = records::KindPart(record);
    m_PointCount = records::U32(part + records::kAreaPointCount);
    m_Points = part + records::kAreaPoints;
}

CPoint2f CAreaObject::GetPoint(std::uint32_t index) const {
    if (index >= m_PointCount) return {};
    const unsigned char* p = m_Points + 8 * static_cast<std::size_t>(index);
    return {records::F32(p), records::F32(p + 4)};
}

CPoint2f CAreaObject::GetPosition() const {
    if (m_PointCount == 0) return {};
    float x = 0, y = 0;
    for (std::uint32_t i = 0; i < m_PointCount; ++i) {
        const CPoint2f p = GetPoint(i);
        x += p.X;
        y += p.Y;
    }
    return {x / static_cast<float>(m_PointCount), y / static_cast<float>(m_PointCount)};
}

CPoint2f CAreaObject::GetSize() const {
    if (m_PointCount == 0) return {};
    CPoint2f lo = GetPoint(0), hi = lo;
    for (std::uint32_t i = 1; i < m_PointCount; ++i) {
        const CPoint2f p = GetPoint(i);
        lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y)};
        hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y)};
    }
    return {hi.X - lo.X, hi.Y - lo.Y};
}

bool CAreaObject::HitTest(const CScenePoint& point) {
    if (m_PointCount < 3) return false;
    const float px = static_cast<float>(point.x), py = static_cast<float>(point.y);
    // The line reaches 10000 units to each side; edges beyond that are not counted.
    const CPoint2f a(px - 10000.0f, py), b(px + 10000.0f, py);
    int left = 0, right = 0;
    // Starts with the last point, so that the first corner also has a predecessor for the
    // pass-through test.
    float prevY = GetPoint(m_PointCount - 1).Y;
    for (std::uint32_t i = 0; i < m_PointCount; ++i) {
        const CPoint2f cur = GetPoint(i);
        const CPoint2f next = GetPoint((i + 1) % m_PointCount);
        bool counted = false;
        CPoint2f at;
        // An edge lying on the line has no single crossing point, so it is left out.
        if (!(cur.Y == py && next.Y == py)) {
            const bool crosses = mwk::misc::IntersectSegments(a, b, cur, next, at);
            if (crosses && at.Y != cur.Y && at.Y != next.Y) {
                counted = true;
            } else if (at.Y == cur.Y) {
                // The edge meets the line at its start: count it only where the outline passes through.
                counted = (prevY - at.Y) * (next.Y - at.Y) < 0.0f;
            }
        }
        if (counted) {
            if (at.X == px) return true;
            if (at.X < px) ++left;
            else ++right;
        }
        prevY = cur.Y;
    }
    // Square from 0 to 10, point (5, 5): the side at x = 0 counts left, the one at x = 10 right,
    // so both are odd and it hits. At (15, 5) both lie left: 2 and 0, a miss.
    return left % 2 == 1 && right % 2 == 1;
}

}  // namespace qe
