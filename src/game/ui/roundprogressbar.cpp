/*
 * Keeps a pointer to one child, found when the group is cloned, and routes placement, position and
 * drawing through it; without that child nothing is drawn.
 */
#include "src/game/ui/roundprogressbar.h"

#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

CRoundProgressBar::CRoundProgressBar(qe::CScene* scene) : qe::CGroupObject(scene) {}

CRoundProgressBar::CRoundProgressBar(const CRoundProgressBar& other)
    : qe::CGroupObject(other), m_Progress(GetChildImage(qe::CScene::Id("progress"))) {}

void CRoundProgressBar::SetPosition(float x, float y) {
    if (!m_Progress) {
        qe::CGroupObject::SetPosition(x, y);
        return;
    }
    // Read once before the loop: "progress" moves with the rest, and a later reading would give
    // the children after it a zero offset.
    const mwk::misc::CPoint2f base = m_Progress->GetPosition();
    for (qe::CSceneObject* child : GetChildren()) {
        const mwk::misc::CPoint2f p = child->GetPosition();
        child->SetPosition(x - base.X + p.X, y - base.Y + p.Y);
    }
}

mwk::misc::CPoint2f CRoundProgressBar::GetPosition() const {
    return m_Progress ? m_Progress->GetPosition() : qe::CGroupObject::GetPosition();
}

void CRoundProgressBar::Render(mwk::graphics::CRenderer& renderer) {
    if (m_Progress) m_Progress->Draw(renderer);
}

}  // namespace game
