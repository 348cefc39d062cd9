/*
 * Draws the base bar first and then the gloss child through a turned clip, inside one pushed
 * renderer state, so that neither the clip nor the rotation reaches what is drawn later.
 */
#include "src/game/ui/houseprogressbar.h"

#include "engine/core/math.h"
#include "engine/graphics/renderer.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

CHouseProgressBar::CHouseProgressBar(qe::CScene* scene) : CProgressBar(scene) { SetDirection(kFromBottom); }

CHouseProgressBar::CHouseProgressBar(const CHouseProgressBar& other)
    : CProgressBar(other), m_Gloss(GetChildImage(qe::CScene::Id("gloss"))) {
    SetDirection(kFromBottom);
}

void CHouseProgressBar::Render(mwk::graphics::CRenderer& renderer) {
    CProgressBar::Render(renderer);
    if (!m_Gloss) return;
    const mwk::misc::CPoint2f p = m_Gloss->GetPosition();
    const mwk::misc::CPoint2f size = m_Gloss->GetSize();
    // The gloss shows whole while there is any progress (value / value), and not at all at 0.
    const float width = m_Value != 0 ? size.X : 0.0f;
    mwk::misc::CPoint2f quad[4];
    // The position is the gloss's centre: at (100, 50) with size 40 x 20 the quad starts at (80,
    // 40).
    RectQuad(p.X - size.X / 2.0f, p.Y - size.Y / 2.0f, width, size.Y, quad);
    const float angle = m_Gloss->GetAngle();
    renderer.PushState();
    // The quad is upright, so it is clipped under the gloss's rotation; the opposite rotation then
    // cancels that for Draw.
    renderer.MultiplyTransform(mwk::misc::CMatrix3x3::RotationAround(angle, p.X, p.Y));
    renderer.ClipToQuad(quad);
    renderer.MultiplyTransform(mwk::misc::CMatrix3x3::RotationAround(-angle, p.X, p.Y));
    m_Gloss->Draw(renderer);
    renderer.PopState();
}

}  // namespace game
