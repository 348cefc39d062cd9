#include "src/game/ui/clippedwidget.h"

#include "engine/graphics/renderer.h"

namespace game {

void CClippedWidget::SetClipQuad(const mwk::misc::CPoint2f quad[4]) {
    for (int i = 0; i < 4; ++i) m_Quad[i] = quad[i];
}

void CClippedWidget::Render(mwk::graphics::CRenderer& renderer) {
    // A refused push is logged by the renderer; drawing unclipped would spill over.
    if (!renderer.PushState()) return;
    renderer.ClipToQuad(m_Quad);  // in the widget's coordinates: the renderer transforms it
    CWidget::Render(renderer);
    renderer.PopState();
}

}  // namespace game
