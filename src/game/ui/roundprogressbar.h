// A round progress picture of the scene: a group drawn through its child "progress" alone (an
// animated picture whose frame shows the progress); the other children only travel with it.
// Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace qe {
class CImageObject;
}

namespace game {

class CRoundProgressBar : public qe::CGroupObject {
public:
    // The scene's prototype: no progress part.
    explicit CRoundProgressBar(qe::CScene* scene);
    // Clones the children, then finds "progress" among them.
    CRoundProgressBar(const CRoundProgressBar& other);

    qe::CSceneObject* Clone() const override { return new CRoundProgressBar(*this); }
    // Moves every child so that "progress" lands on (x, y) and the others keep their offsets
    // to it; without it the group's own placement.
    void SetPosition(float x, float y) override;
    // The progress part's position.
    mwk::misc::CPoint2f GetPosition() const override;
    // Draws the progress part only.
    void Render(mwk::graphics::CRenderer& renderer) override;

    qe::CImageObject* GetProgress() const { return m_Progress; }

private:
    qe::CImageObject* m_Progress = nullptr;  // a child, not owned
};

}  // namespace game
