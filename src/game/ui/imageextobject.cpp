/*
 * Hands the scene to the engine's image object, adding no state.
 */
#include "src/game/ui/imageextobject.h"

namespace game {

CImageExtObject::CImageExtObject(qe::CScene* scene) : qe::CImageObject(scene) {}

}  // namespace game
