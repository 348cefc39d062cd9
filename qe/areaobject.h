// An invisible polygon used only for hit tests: the points of its record's area part (in
// scene units, in polygon order), read in place from the level image. Clones share them.
// The game's production areas derive from it. Main thread only.
#pragma once

#include "qe/sceneobject.h"

namespace qe {

class CAreaObject : public CSceneObject {
public:
    explicit CAreaObject(CScene* scene);

    mwk::res::ResultCode GetAssetDependencies(std::list<Id>&, const Id&) override { return mwk::res::kResultOk; }
    void Update() override {}
    // Even-odd test along a horizontal line through the point; fewer than 3 points never hit.
    bool HitTest(const CScenePoint& point) override;
    int GetType() const override { return TypeArea; }
    CSceneObject* Clone() const override { return new CAreaObject(*this); }
    void SetPosition(float, float) override {}
    // The mean of the points.
    mwk::misc::CPoint2f GetPosition() const override;
    // The extent of the points.
    mwk::misc::CPoint2f GetSize() const override;
    void SetSize(float, float) override {}
    float GetAngle() const override { return 0.0f; }
    void SetAngle(float) override {}
    bool LoadResources() override { return true; }
    void UnloadResources() override {}
    void Render(mwk::graphics::CRenderer&) override {}

    void InitFromRecord(const unsigned char* record);

    std::uint32_t GetPointCount() const { return m_PointCount; }
    mwk::misc::CPoint2f GetPoint(std::uint32_t index) const;

private:
    const unsigned char* m_Points = nullptr;  // point_count x {f32 x, f32 y}
    std::uint32_t m_PointCount = 0;
};

}  // namespace qe
