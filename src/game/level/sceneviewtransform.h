// Places a scene on the screen: the scene's height fills the design height and the scene is
// centred across the design width (a wider one loses both sides, a narrower one gets bands). View coordinates are the GUI's
// design coordinates; view = scale * scene + offset on each axis. The scene is not owned.
// Main thread only.
#pragma once

#include "src/game/base/screenmode.h"

#include "engine/core/math.h"
#include "qe/sceneobject.h"

#include <cstdint>

namespace mwk::graphics {
class CRenderer;
}

namespace qe {
class CScene;
}

namespace game {

class CSceneViewTransform {
public:
    // With a scene, the scene is opened (its packages and resources load once).
    explicit CSceneViewTransform(qe::CScene* scene = nullptr);

    // The scene to show from now on (opened; null: none). Offset and scale are kept.
    void SetScene(qe::CScene* scene);
    qe::CScene* GetScene() const { return m_Scene; }

    // Scale and offset for `design` (the resolution switcher's design size). A scene or a
    // design of no size keeps scale 1 and offset 0.
    void FitToWindow(ScreenSize design);
    // The scene through the transform; nothing without a scene.
    void Render(mwk::graphics::CRenderer& renderer) const;
    // The scene's per-frame object step: queued inserts, then removals, then every live
    // object's update, then the depth sort. Nothing without a scene.
    void ApplyPending();

    mwk::misc::CPoint2f ViewToScene(mwk::misc::CPoint2f view) const;
    // Each coordinate truncated toward zero.
    qe::CScenePoint ViewToScenePoint(qe::CScenePoint view) const;
    mwk::misc::CPoint2f SceneToView(mwk::misc::CPoint2f scene) const;

    std::int32_t GetOffsetX() const { return m_OffsetX; }
    std::int32_t GetOffsetY() const { return m_OffsetY; }
    float GetScaleX() const { return m_ScaleX; }
    float GetScaleY() const { return m_ScaleY; }
    // The scene x range that the last fit's design width shows, in scene units (beyond the
    // scene's own edges where the design is wider); false before a fit to a design of some size.
    bool GetShownSceneX(float& left, float& right) const;

private:
    qe::CScene* m_Scene = nullptr;
    std::int32_t m_OffsetX = 0, m_OffsetY = 0;
    float m_ScaleX = 1.0f, m_ScaleY = 1.0f;
    std::int32_t m_DesignWidth = 0;  // 0: not fitted
};

}  // namespace game
