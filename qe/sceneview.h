// Shows one scene of a level in a rectangle of the screen: opens the scene it is given and
// closes the one it replaces (so a scene is open exactly while a view shows it), keeps the
// scale and offset between scene units and view units for its fit mode, advances and draws
// the scene through them (optionally through an owned render effect) and converts points
// between the two spaces. Game screens derive their views from it. Main thread only.
#pragma once

#include "engine/core/math.h"

#include <cstdint>

namespace mwk::graphics {
class CRenderer;
class CRenderPipelineControl;
}  // namespace mwk::graphics

namespace qe {

class CScene;

class CSceneView {
public:
    enum FitMode : std::int32_t {
        FitStretch = 0,  // each axis scaled to the view
        FitWorkArea = 1  // one scale, keeping the scene's work area in view
    };

    CSceneView();
    // Closes the scene shown, stopping its videos.
    virtual ~CSceneView();
    CSceneView(const CSceneView&) = delete;
    CSceneView& operator=(const CSceneView&) = delete;

    virtual void Render(mwk::graphics::CRenderer& renderer);
    // Advances the scene shown.
    virtual void Update();
    // (p - offset) x scale.
    virtual mwk::misc::CPoint2f& SceneToView(mwk::misc::CPoint2f& out, const mwk::misc::CPoint2f& p) const;
    // p / scale + offset.
    virtual mwk::misc::CPoint2f& ViewToScene(mwk::misc::CPoint2f& out, const mwk::misc::CPoint2f& p) const;
    // Closes the scene shown (keeping its videos running when the new scene has flag 2),
    // then opens the new one (null: none).
    virtual void SetScene(CScene* scene);

    CScene* GetScene() const { return m_Scene; }
    void SetViewSize(std::int32_t width, std::int32_t height);
    void GetViewSize(std::int32_t& width, std::int32_t& height) const {
        width = m_ViewWidth;
        height = m_ViewHeight;
    }
    void SetFitMode(std::int32_t mode);
    std::int32_t GetFitMode() const { return m_FitMode; }
    mwk::misc::CPoint2f GetScale() const { return {m_ScaleX, m_ScaleY}; }
    std::int32_t GetOffsetX() const { return m_OffsetX; }
    std::int32_t GetOffsetY() const { return m_OffsetY; }
    // Owned; the previous effect is deleted. Null: none.
    void SetRenderEffect(mwk::graphics::CRenderPipelineControl* effect);
    mwk::graphics::CRenderPipelineControl* GetRenderEffect() const { return m_RenderEffect; }

private:
    void Recompute();
    void RenderScene(mwk::graphics::CRenderer& renderer);

    CScene* m_Scene = nullptr;
    std::int32_t m_ViewWidth = 0, m_ViewHeight = 0;
    float m_ScaleX = 1.0f, m_ScaleY = 1.0f;
    std::int32_t m_OffsetX = 0, m_OffsetY = 0;
    std::int32_t m_FitMode = FitStretch;
    mwk::graphics::CRenderPipelineControl* m_RenderEffect = nullptr;
};

}  // namespace qe
