/*
 * Builds grass tufts from a randomly drawn prototype and keeps the visible picture in step with
 * the amount left. Create puts the clone into the scene, hides its pictures and hands over to
 * SetAmount, which shows the right one. SetAmount also ends the tuft: with nothing left it takes
 * it out of its area's list, then out of the scene.
 */
#include "src/game/level/petfood.h"

#include "src/game/level/areaproduce.h"

#include "engine/core/random.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cstdio>

namespace game {

namespace {

qe::CImageObject* Picture(const CPetFood& tuft, int index) {
    char id[24];  // "grass_" and any int
    std::snprintf(id, sizeof id, "grass_%d", index + 1);
    qe::CSceneObject* child = tuft.FindChild(qe::CSceneObject::Id(id));
    return child && child->GetType() == qe::CSceneObject::TypeImage ? static_cast<qe::CImageObject*>(child) : nullptr;
}

void SetHidden(qe::CSceneObject* object, bool hidden) {
    if (!object) return;
    const std::uint16_t flags = object->GetFlags();
    object->SetFlags(static_cast<std::uint16_t>(hidden ? flags | qe::CSceneObject::FlagHidden
                                                       : flags & ~qe::CSceneObject::FlagHidden));
}

}  // namespace

// Area, amount and picture index are not copied, so a clone has no area and amount 0 until Create
// fills them.
CPetFood::CPetFood(const CPetFood& other) : CGameZObject(other) {
    SetHidden(this, false);
    SetDepthOffset(kDepthOffset);
}

float CPetFood::GetDepthOffset() const { return CGameZObject::GetDepthOffset() + GetSize().Y / 2.0f; }

CPetFood* CPetFood::Create(CAreaProduce* area, qe::CScene* scene, float x, float y, int amount) {
    if (!scene) return nullptr;
    static const char* const kPrototypes[] = {"grass1", "grass2", "grass3"};
    mwk::core::CRandom& random = mwk::core::CRandom::GetInstance();
    qe::CSceneObject* made = scene->CreateObject(qe::CSceneObject::Id(kPrototypes[random.Rand() % 3]));
    auto* tuft = dynamic_cast<CPetFood*>(made);
    if (!tuft) {
        delete made;
        return nullptr;
    }
    scene->AddObject(tuft);
    tuft->m_Area = area;
    // One draw serves the whole tuft, so its pictures all face the same way when SetAmount changes
    // from one to another.
    const std::uint8_t flip = (random.Rand() & 1) != 0 ? 1 : 0;
    for (int i = 0; i < kPictures; ++i)
        if (qe::CImageObject* picture = Picture(*tuft, i)) {
            SetHidden(picture, true);
            picture->SetFlip(flip);
        }
    SetHidden(tuft, false);
    tuft->SetPosition(x, y);
    tuft->SetAmount(amount);
    return tuft;
}

void CPetFood::SetAmount(int amount) {
    if (amount <= 0) {
        m_Amount = 0;
        if (m_Area) m_Area->RemoveTuft(this);
        if (qe::CScene* scene = GetScene()) scene->RemoveObject(this);
        return;
    }
    m_Amount = amount;
    SetHidden(Picture(*this, m_Picture), true);
    // The division rounds down: 2 gives 14 / 20 = 0, 10 gives 3, and 20 gives 7, which is cut to
    // 6.
    m_Picture = std::min(amount * kPictures / 20, kPictures - 1);
    SetHidden(Picture(*this, m_Picture), false);
}

}  // namespace game
