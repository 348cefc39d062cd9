/*
 * Draws a picture clipped to its value's share and places a whole group by one of its children.
 * Placement, position and drawing go through two child pointers found at cloning, and a null one
 * means the group's own placement or a skipped part.
 */
#include "src/game/ui/progressbar.h"

#include "engine/graphics/renderer.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

void RectQuad(float left, float top, float width, float height, mwk::misc::CPoint2f out[4]) {
    out[0] = {left, top};
    out[1] = {left + width, top};
    out[2] = {left + width, top + height};
    out[3] = {left, top + height};
}

CProgressBar::CProgressBar(qe::CScene* scene) : qe::CGroupObject(scene) {}

// The parts are looked up anew, since the other bar's pointers lead to its own children. The
// direction is not copied and starts at kFromLeft.
CProgressBar::CProgressBar(const CProgressBar& other)
    : qe::CGroupObject(other),
      m_Background(GetChildImage(qe::CScene::Id("background"))),
      m_Bar(GetChildImage(qe::CScene::Id("bar"))) {}

float CProgressBar::GetRatio() const {
    if (m_Maximum == 0) return 0.0f;
    // Divides as doubles because a float is exact for whole numbers only up to 16777216.
    return static_cast<float>(static_cast<double>(m_Value) / static_cast<double>(m_Maximum));
}

void CProgressBar::MoveChildrenAnchored(const qe::CSceneObject* anchor, float x, float y) {
    // Read before the loop, as the anchor may be among the children and move too. With the anchor
    // at 100 and x = 200, a child at 130 goes to 230.
    const mwk::misc::CPoint2f base = anchor->GetPosition();
    for (qe::CSceneObject* child : GetChildren()) {
        const mwk::misc::CPoint2f p = child->GetPosition();
        child->SetPosition(x - base.X + p.X, y - base.Y + p.Y);
    }
}

void CProgressBar::SetPosition(float x, float y) {
    if (m_Background)
        MoveChildrenAnchored(m_Background, x, y);
    else
        qe::CGroupObject::SetPosition(x, y);
}

mwk::misc::CPoint2f CProgressBar::GetPosition() const {
    return m_Background ? m_Background->GetPosition() : qe::CGroupObject::GetPosition();
}

void CProgressBar::Render(mwk::graphics::CRenderer& renderer) {
    renderer.PushTransform();
    if (m_Background) m_Background->Draw(renderer);
    if (m_Bar) {
        const mwk::misc::CPoint2f p = m_Bar->GetPosition();
        const mwk::misc::CPoint2f size = m_Bar->GetSize();
        // Positions are centres, hence the half sizes. From the bottom, top 10, height 40 and
        // ratio 0.25 give a quad from 40 to 50.
        const float left = p.X - size.X / 2.0f, top = p.Y - size.Y / 2.0f;
        const float ratio = GetRatio();
        mwk::misc::CPoint2f quad[4];
        if (m_Direction == kFromLeft || m_Direction == kFromLeftToo)
            RectQuad(left, top, size.X * ratio, size.Y, quad);
        else if (m_Direction == kFromBottom)
            RectQuad(left, top + size.Y - size.Y * ratio, size.X, size.Y * ratio, quad);
        else
            RectQuad(left, top, size.X, size.Y, quad);
        renderer.PushState();
        renderer.ClipToQuad(quad);
        m_Bar->Draw(renderer);
        renderer.PopState();
    }
    renderer.PopTransform();
}

}  // namespace game
