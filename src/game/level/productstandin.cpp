#include "src/game/level/productstandin.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"

#include "qe/scene.h"

#include <memory>

namespace game {

namespace {

// The prototype's group with the laid kind.
class CLaidProduct : public CProduct {
public:
    CLaidProduct(const CProduct& prototype, int kind) : CProduct(prototype) { m_Kind = kind; }
    qe::CSceneObject* Clone() const override { return new CLaidProduct(*this); }
};

}  // namespace

CProduct* LayProduct(qe::CScene* scene, int kind, float x, float y) {
    if (!scene || kind < 0 || kind >= CGameConstants::kProducts) return nullptr;
    std::unique_ptr<qe::CSceneObject> made(scene->CreateObject(qe::CSceneObject::Id("product")));
    auto* prototype = dynamic_cast<CProduct*>(made.get());
    if (!prototype) return nullptr;
    auto* product = new CLaidProduct(*prototype, kind);
    product->SetFlags(0);
    const ConfigId& name = CGameConstants::GetInstance().GetProductConfig(kind).game_name;
    float height = 0.0f;
    for (qe::CSceneObject* child : product->GetChildren()) {
        const bool shown = child->GetId() == name;
        child->SetFlags(shown ? 0 : qe::CSceneObject::FlagHidden);
        if (shown) height = child->GetSize().Y;
    }
    product->SetPosition(x, y);
    product->SetZ(y + height / 2.0f);
    scene->AddObject(product);
    if (CLevelView* view = CLevelView::GetCurrent()) {
        view->AddAppearingProduct(product);
        view->PlaceProductOnGround(product);
    }
    return product;
}

}  // namespace game
