/*
 * Relates scene and view by a scale and an offset per axis: view = scale * scene + offset.
 * FitToWindow works these out, and drawing and the point conversions all use them, so what is
 * drawn and what is tapped agree. SetScene leaves the old fit in place, so a scene of another size
 * needs FitToWindow again.
 */
#include "src/game/level/sceneviewtransform.h"

#include "engine/graphics/renderer.h"
#include "qe/scene.h"

namespace game {

CSceneViewTransform::CSceneViewTransform(qe::CScene* scene) { SetScene(scene); }

void CSceneViewTransform::SetScene(qe::CScene* scene) {
    m_Scene = scene;
    if (m_Scene && !m_Scene->IsOpen()) m_Scene->Open();
}

void CSceneViewTransform::FitToWindow(ScreenSize design) {
    std::int32_t width = 0, height = 0;
    if (m_Scene) m_Scene->GetSize(width, height);
    m_OffsetX = m_OffsetY = 0;
    m_ScaleX = m_ScaleY = 1.0f;
    // 0 marks that there is no fit; an early return leaves scale 1 and offset 0.
    m_DesignWidth = 0;
    // Nothing to fit (and no division by zero).
    if (width <= 0 || height <= 0 || design.width <= 0 || design.height <= 0) return;
    const float dw = static_cast<float>(design.width), dh = static_cast<float>(design.height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    m_ScaleY = dh / h;
    const float scaledWidth = w / h * dh;
    // Both scales come to design height / scene height. A scene of 1200 by 600 in a design of 1024
    // by 768 gets 1.28, a scaled width of 1536 and an offset of -256.
    m_ScaleX = scaledWidth / w;
    // Centred either way: a wider scene loses both sides, a narrower one gets equal bands, so
    // the field stays in the middle of a screen wider than it was painted for.
    m_OffsetX = static_cast<std::int32_t>((dw - scaledWidth) * 0.5f);
    m_DesignWidth = design.width;
}

// In that example left is 200 and right 1000. A scene narrower than the design gives a negative
// left. Without a fit both arguments stay untouched.
bool CSceneViewTransform::GetShownSceneX(float& left, float& right) const {
    if (m_DesignWidth <= 0) return false;
    left = ViewToScene({0.0f, 0.0f}).X;
    right = ViewToScene({static_cast<float>(m_DesignWidth), 0.0f}).X;
    return true;
}

void CSceneViewTransform::Render(mwk::graphics::CRenderer& renderer) const {
    if (!m_Scene) return;
    // With nothing to change, the scene draws without a matrix of its own.
    if (m_ScaleX == 1.0f && m_ScaleY == 1.0f && m_OffsetX == 0 && m_OffsetY == 0) {
        m_Scene->Render(renderer);
        return;
    }
    // Row vectors: translate by offset / scale, then scale, gives scale * p + offset.
    using mwk::misc::CMatrix3x3;
    CMatrix3x3 m = CMatrix3x3::Translation(static_cast<float>(m_OffsetX) / m_ScaleX,
                                           static_cast<float>(m_OffsetY) / m_ScaleY);
    m.MultiplyBy(CMatrix3x3::MakeScale(m_ScaleX, m_ScaleY));
    renderer.PushTransform();
    renderer.MultiplyTransform(m);
    m_Scene->Render(renderer);
    renderer.PopTransform();
}

void CSceneViewTransform::ApplyPending() {
    if (m_Scene) m_Scene->Update();
}

mwk::misc::CPoint2f CSceneViewTransform::ViewToScene(mwk::misc::CPoint2f view) const {
    return {(view.X - static_cast<float>(m_OffsetX)) / m_ScaleX, (view.Y - static_cast<float>(m_OffsetY)) / m_ScaleY};
}

qe::CScenePoint CSceneViewTransform::ViewToScenePoint(qe::CScenePoint view) const {
    const mwk::misc::CPoint2f p = ViewToScene({static_cast<float>(view.x), static_cast<float>(view.y)});
    // The cast cuts towards zero: 10.9 becomes 10 and -0.5 becomes 0.
    return {static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y)};
}

mwk::misc::CPoint2f CSceneViewTransform::SceneToView(mwk::misc::CPoint2f scene) const {
    // The inverse of ViewToScene.
    return {m_ScaleX * scene.X + static_cast<float>(m_OffsetX), m_ScaleY * scene.Y + static_cast<float>(m_OffsetY)};
}

}  // namespace game
