// A group of the level's field whose draw depth follows its position: z = depth offset + y, so
// that what stands lower on the screen is drawn in front. Grass tufts use it as it is; every
// other field object through CGameObject. A copy (the scene's clone of a prototype) copies the
// group and its children but starts with auto depth on and the default offset. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CGameZObject : public qe::CGroupObject {
public:
    static constexpr float kDefaultDepthOffset = 100.0f;

    explicit CGameZObject(qe::CScene* scene) : qe::CGroupObject(scene) {}
    CGameZObject(const CGameZObject& other) : qe::CGroupObject(other) {}

    qe::CSceneObject* Clone() const override { return new CGameZObject(*this); }
    // The group's update, then z from the position while auto depth is on.
    void Update() override;

    // Added to y for z; field objects add half their height.
    virtual float GetDepthOffset() const { return m_DepthOffset; }
    void SetDepthOffset(float offset) { m_DepthOffset = offset; }
    void SetAutoDepth(bool on) { m_AutoDepth = on; }
    bool IsAutoDepth() const { return m_AutoDepth; }

private:
    bool m_AutoDepth = true;
    float m_DepthOffset = kDefaultDepthOffset;
};

}  // namespace game
