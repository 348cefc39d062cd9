/*
 * Turns away a null scene or a kind outside the product table before the product class is asked
 * for a clone, and grounds only a product that was made.
 */
#include "src/game/level/productstandin.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/product.h"

#include "qe/scene.h"

namespace game {

CProduct* LayProduct(qe::CScene* scene, int kind, float x, float y) {
    if (!scene || kind < 0 || kind >= CGameConstants::kProducts) return nullptr;
    CProduct* product = CProduct::Create(scene, kind, mwk::misc::CPoint2f(x, y));
    if (!product) return nullptr;
    product->PlaceOnGround();
    return product;
}

}  // namespace game
