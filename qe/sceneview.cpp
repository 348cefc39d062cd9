/*
 * Maps one scene into a view rectangle. SetScene, SetViewSize and SetFitMode all lead to
 * Recompute, which works out the scale and offset; Render and the two point conversions read them,
 * so what is drawn and what is converted agree. The offset is in scene units and comes off before
 * scaling. The scene is borrowed, closed here but not deleted, while the render effect is owned.
 */
#include "qe/sceneview.h"

#include "engine/graphics/renderer.h"
#include "engine/graphics/renderpipeline.h"
#include "qe/scene.h"

#include <cmath>

namespace qe {

CSceneView::CSceneView() = default;

CSceneView::~CSceneView() {
    if (m_Scene) m_Scene->Close(true);
    delete m_RenderEffect;
}

void CSceneView::SetRenderEffect(mwk::graphics::CRenderPipelineControl* effect) {
    // Setting the current effect again must do nothing, or the delete below would leave the member
    // pointing at a destroyed object.
    if (effect == m_RenderEffect) return;
    delete m_RenderEffect;
    m_RenderEffect = effect;
}

void CSceneView::SetScene(CScene* scene) {
    // The old scene closes before the new one opens, so giving the scene already shown closes and
    // reopens it.
    if (m_Scene) m_Scene->Close(!(scene && scene->HasFlag(CScene::FlagKeepVideos)));
    m_Scene = scene;
    if (m_Scene) {
        m_Scene->Open();
        Recompute();
    }
}

void CSceneView::SetViewSize(std::int32_t width, std::int32_t height) {
    m_ViewWidth = width;
    m_ViewHeight = height;
    Recompute();
}

void CSceneView::SetFitMode(std::int32_t mode) {
    m_FitMode = mode;
    Recompute();
}

void CSceneView::Recompute() {
    if (!m_Scene) return;
    std::int32_t sw = 0, sh = 0;
    m_Scene->GetSize(sw, sh);
    const std::int32_t vw = m_ViewWidth, vh = m_ViewHeight;
    const std::int32_t* area = m_Scene->GetWorkArea();
    const std::int32_t ax = area[0], aw = area[2], ah = area[3];
    // Equal sizes need no transform in either fit mode; the work area is not consulted.
    if (sw == vw && sh == vh) {
        m_ScaleX = m_ScaleY = 1.0f;
        m_OffsetX = m_OffsetY = 0;
        return;
    }
    // Sizes of 0 or less would divide by zero: the transform stays the identity meanwhile.
    if (sw <= 0 || sh <= 0 || vw <= 0 || vh <= 0 || (m_FitMode == FitWorkArea && ah <= 0)) {
        m_ScaleX = m_ScaleY = 1.0f;
        m_OffsetX = m_OffsetY = 0;
        return;
    }
    if (m_FitMode == FitStretch) {
        m_ScaleX = static_cast<float>(vw) / static_cast<float>(sw);
        m_ScaleY = static_cast<float>(vh) / static_cast<float>(sh);
        m_OffsetX = m_OffsetY = 0;
    } else if (m_FitMode == FitWorkArea) {
        // Compares width-to-height ratios: d is negative when the view is narrower than the work
        // area. The 0.01 of slack lets a nearly equal ratio, such as 1.33 against 1.3333, still
        // fit by height.
        const double d = static_cast<double>(vw) / vh - static_cast<double>(aw) / ah;
        if (d > -0.01) {
            const float scale = static_cast<float>(vh) / static_cast<float>(sh);
            float m = 1.0f;
            // The factor m runs from 1, when the view is as wide as the work area, to 0, when it
            // shows the whole scene width. For a 1366x768 scene with a 1024x768 work area at x
            // 171, a 2048x1536 view gives scale 2, m 1 and offset 171; a 2732x1536 view gives m 0
            // and offset 0. Equal widths would divide by zero, so m stays 1.
            if (sw != aw) m = 1.0f - (static_cast<float>(vw) / scale - static_cast<float>(aw)) / static_cast<float>(sw - aw);
            m_ScaleX = m_ScaleY = scale;
            const double x = std::trunc(static_cast<double>(ax) * m);
            // Converting a double outside the int32 range is undefined, so such a result becomes
            // offset 0.
            m_OffsetX = std::isfinite(x) && std::fabs(x) < 2e9 ? static_cast<std::int32_t>(x) : 0;
            m_OffsetY = 0;
        } else {
            m_ScaleX = m_ScaleY = static_cast<float>(vw) / static_cast<float>(sw);
            m_OffsetX = ax;
            m_OffsetY = -((vh - sh) / 2);
        }
    }
}

void CSceneView::Update() {
    if (m_Scene) m_Scene->Update();
}

// Needs a scene: Render has checked m_Scene before calling.
void CSceneView::RenderScene(mwk::graphics::CRenderer& renderer) {
    if (m_RenderEffect) {
        m_RenderEffect->BeginRender(renderer);
        m_Scene->Render(renderer);
        m_RenderEffect->EndRender(renderer);
    } else {
        m_Scene->Render(renderer);
    }
}

void CSceneView::Render(mwk::graphics::CRenderer& renderer) {
    if (!m_Scene) return;
    if (m_ScaleX == 1.0f && m_ScaleY == 1.0f && m_OffsetX == 0 && m_OffsetY == 0) {
        RenderScene(renderer);
        return;
    }
    using mwk::misc::CMatrix3x3;
    // Must match SceneToView: with offset 171 and scale 2, scene x 271 lands at view x 200.
    CMatrix3x3 m = CMatrix3x3::Translation(static_cast<float>(-m_OffsetX), static_cast<float>(-m_OffsetY));
    m.MultiplyBy(CMatrix3x3::MakeScale(m_ScaleX, m_ScaleY));
    renderer.PushTransform();
    renderer.MultiplyTransform(m);
    RenderScene(renderer);
    renderer.PopTransform();
}

mwk::misc::CPoint2f& CSceneView::SceneToView(mwk::misc::CPoint2f& out, const mwk::misc::CPoint2f& p) const {
    out = {(p.X - static_cast<float>(m_OffsetX)) * m_ScaleX, (p.Y - static_cast<float>(m_OffsetY)) * m_ScaleY};
    return out;
}

// Inverse of SceneToView; Recompute leaves both scales above zero, so the divisions are defined.
mwk::misc::CPoint2f& CSceneView::ViewToScene(mwk::misc::CPoint2f& out, const mwk::misc::CPoint2f& p) const {
    out = {p.X / m_ScaleX + static_cast<float>(m_OffsetX), p.Y / m_ScaleY + static_cast<float>(m_OffsetY)};
    return out;
}

}  // namespace qe
