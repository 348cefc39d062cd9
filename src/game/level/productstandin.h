// Laying a product on the field for the production animals: a product of the scene prototype
// "product" (CProduct::Create), placed on the ground at once. Main thread only.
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
