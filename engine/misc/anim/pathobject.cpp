/*
 * Keeps one path mesh in step with the object's key points. Each setter copies the mesh's frame,
 * changes one part of it and hands the whole frame back through SetFrame. Loading a record runs
 * the base's values first, and hit testing asks the mesh for the point nearest to p.
 */
#include "engine/misc/anim/pathobject.h"

#include "engine/misc/anim/clipblob.h"

namespace mwk::misc::anim {

using namespace clipblob;

void CPathObject::Render(graphics::CRenderer& renderer) {
    if (IsVisible()) m_Mesh.Render(renderer, CColor(255, 255, 0, 255));
}

void CPathObject::SetPosition(const CPoint2f& p) {
    COrientedRect frame = m_Mesh.GetFrame();
    frame.x = p.X;
    frame.y = p.Y;
    m_Mesh.SetFrame(frame);
}

void CPathObject::SetQuad(const CPoint2f corners[4]) {
    COrientedRect frame = m_Mesh.GetFrame();
    for (int i = 0; i < 4; ++i) frame.c[i] = corners[i];
    m_Mesh.SetFrame(frame);
}

void CPathObject::GetQuad(CPoint2f corners[4]) const {
    for (int i = 0; i < 4; ++i) corners[i] = m_Mesh.GetFrame().c[i];
}

void CPathObject::SetAngle(float radians) {
    COrientedRect frame = m_Mesh.GetFrame();
    frame.angle = radians;
    m_Mesh.SetFrame(frame);
}

bool CPathObject::HitTest(const CPoint2f& p) const {
    // Without segments there is no curve to be near, so offset is not asked for.
    if (m_Mesh.GetSegmentCount() == 0) return false;
    CPoint2f offset;
    m_Mesh.GetNearestParam(p, &offset);
    // Squared lengths are compared, so no root is needed: an offset of (2, 2) gives 8 and hits,
    // (3, 1) gives 10 and misses.
    return offset.X * offset.X + offset.Y * offset.Y <= 9.0f;
}

void CPathObject::InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) {
    CClipObject::InitFromRecord(record, resolver);
    if (record == nullptr) return;
    m_Mesh.SetClosed(record[kPathClosed] != 0);
    // The count is one byte, so a record adds at most 255 points.
    const std::uint32_t count = record[kPathPointCount];
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* at = record + kPathFixedSize + kPathPointSize * i;
        CPathMesh::Point point;
        point.p1 = {ReadF32(at), ReadF32(at + 4)};
        point.p2 = {ReadF32(at + 8), ReadF32(at + 12)};
        point.a = {ReadF32(at + 16), ReadF32(at + 20)};
        m_Mesh.AddPointNormalised(point);
    }
}

}  // namespace mwk::misc::anim
