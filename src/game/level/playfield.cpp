/*
 * Measures horizontal spans of the scene: the field from the work area, and the shown part from
 * the level view's transform, with the field as fallback.
 */
#include "src/game/level/playfield.h"

#include "src/game/level/levelview.h"

#include "qe/scene.h"

namespace game {

FieldSpan PlayField(const qe::CScene* scene) {
    if (!scene) return {};
    std::int32_t width = 0, height = 0;
    scene->GetSize(width, height);
    const std::int32_t* area = scene->GetWorkArea();
    // The entries used are left edge and width: 100 and 600 give the span 100 to 700.
    if (area[2] <= 0) return {0.0f, static_cast<float>(width)};
    return {static_cast<float>(area[0]), static_cast<float>(area[0] + area[2])};
}

FieldSpan ShownField(const qe::CScene* scene) {
    FieldSpan shown;
    const CLevelView* view = CLevelView::GetCurrent();
    if (view && view->GetScene() == scene && view->GetViewTransform().GetShownSceneX(shown.left, shown.right))
        return shown;
    return PlayField(scene);
}

}  // namespace game
