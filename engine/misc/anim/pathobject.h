// The clip object of a "path" record: one path mesh whose frame follows the object's
// key points (position, quad, angle). Other objects of the clip name it as their parent
// and snap onto it. Main thread only.
#pragma once

#include "engine/misc/anim/clipobject.h"
#include "engine/misc/anim/pathmesh.h"

namespace mwk::misc::anim {

class CPathObject : public CClipObject {
public:
    explicit CPathObject(core::CTimeSystem::CTimerGroup* group = nullptr) : CClipObject(group) {}
    CPathObject(const CPathObject& other) = default;

    // Drawn in opaque yellow when visible.
    void Render(graphics::CRenderer& renderer) override;
    CPoint2f GetPosition() const override { return {m_Mesh.GetFrame().x, m_Mesh.GetFrame().y}; }
    void SetPosition(const CPoint2f& p) override;
    void SetQuad(const CPoint2f corners[4]) override;
    void GetQuad(CPoint2f corners[4]) const override;
    void ResetQuad() override {}
    void SetAngle(float radians) override;
    float GetAngle() const override { return m_Mesh.GetFrame().angle; }
    void SetColor(const CColor&) override {}
    CColor GetColor() const override { return {255, 255, 255, 255}; }
    void SetBlend(bool) override {}
    bool GetBlend() const override { return false; }
    std::int32_t GetFlags() const override { return 0; }
    void SetFlags(std::int32_t) override {}
    std::int32_t GetFlags2() const override { return 0; }
    void SetFlags2(std::int32_t) override {}
    COrientedRect GetOrientedRect() const override { return m_Mesh.GetFrame(); }
    // Within 3 units of the curve.
    bool HitTest(const CPoint2f& p) const override;
    // The base's record values, then "closed", then the record's points in order.
    void InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) override;
    const char* GetTypeName() const override { return "path"; }
    CClipObject* Clone() const override { return new CPathObject(*this); }
    const CPathMesh* GetPathMesh() const override { return &m_Mesh; }

    CPathMesh& GetMesh() { return m_Mesh; }

private:
    CPathMesh m_Mesh;
};

}  // namespace mwk::misc::anim
