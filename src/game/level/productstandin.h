// Laying a product on the field for the production animals. The products' own factory and
// ground behaviour come with the products' work; until then this places a clone of the scene
// prototype "product" showing the kind's picture and puts it in the controller's ground set,
// so laid products are seen and counted. Main thread only.
#pragma once

namespace qe {
class CScene;
}

namespace game {

class CProduct;

// A product of `kind` (0 to 28) at (x, y), on the ground; null for another kind or without
// the prototype.
CProduct* LayProduct(qe::CScene* scene, int kind, float x, float y);

}  // namespace game
