/*
 * Pairs each class key with a creator in one table and feeds that table to the type registry. The
 * key list and the registration both walk it, so their order cannot drift apart, and a new class
 * needs just one new row. Rows with an empty creator are filled from the map the caller passes in.
 */
#include "src/game/level/sceneobjecttypes.h"

#include "src/game/level/airplane.h"
#include "src/game/level/bear.h"
#include "src/game/level/car.h"
#include "src/game/level/cat.h"
#include "src/game/level/depot.h"
#include "src/game/level/dog.h"
#include "src/game/level/ferret.h"
#include "src/game/level/house.h"
#include "src/game/level/levelobjects.h"
#include "src/game/level/product.h"
#include "src/game/level/questitem.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/level/well.h"
#include "src/game/ui/imageextobject.h"

#include <new>
#include <utility>

namespace game {

namespace {

// Null when memory runs out: the scene then falls back to its base type.
template <class T, class... Args>
qe::ObjectTypeRegistry::Creator Make(Args... args) {
    // The arguments are copied into the creator, which outlives this call: Make<CHouse>(0) builds
    // a CHouse(scene, 0) each time it is run.
    return [=](qe::CScene* scene) -> qe::CSceneObject* { return new (std::nothrow) T(scene, args...); };
}

// Empty creators stand for the keys whose classes come from above.
const std::vector<std::pair<std::string, qe::ObjectTypeRegistry::Creator>>& Table() {
    // Built on first use and kept, so references to it stay valid.
    static const std::vector<std::pair<std::string, qe::ObjectTypeRegistry::Creator>> table = {
        {"arrow_pointer", Make<CArrowPointer>()},
        {"airplane", Make<CAirplane>()},
        {"area_produce", Make<CAreaProduce>()},
        {"balance", Make<CBalance>()},
        {"cat", Make<CCat>()},
        {"dog", Make<CDog>()},
        {"bear", Make<CBear>()},
        {"ferret", Make<CFerret>()},
        {"cage", Make<CCage>()},
        {"car", Make<CCar>()},
        {"depot", Make<CDepot>()},
        {"house", Make<CHouse>(0)},
        {"pet_food", Make<CPetFood>()},
        {"product", Make<CProduct>()},
        {"parachute", Make<CParachute>()},
        {"progress_bar", Make<CProgressBar>()},
        {"house_progress_bar", Make<CHouseProgressBar>()},
        {"well_progress_bar", Make<CWellProgressBar>()},
        {"round_progress_bar", Make<CRoundProgressBar>()},
        {"production_pet", Make<CDeadProductionPet>()},
        {"production_bee_pet", Make<CBeeProductionPet>()},
        {"upgrade_button", Make<CUpgradeButton>()},
        {"well", Make<CWell>()},
        {"map_house_class", {}},
        {"map_mission_class", {}},
        {"map_stone_class", {}},
        {"map_avatar_class", {}},
        {"map_cloud_class", {}},
        {"drop_item", Make<CDropItem>()},
        {"quest_item", Make<CQuestItem>()},
        {"coin_object", Make<CCoinObject>()},
        {"image_ext_object", Make<CImageExtObject>()},
        {"buf_fx_object", Make<CBufFx>()},
    };
    return table;
}

}  // namespace

const std::vector<std::string>& SceneObjectTypeKeys() {
    // Copied from the table once; callers get the names without the creators and may keep the
    // reference.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto& [key, creator] : Table()) out.push_back(key);
        return out;
    }();
    return keys;
}

// Works from the table, not from `upper`: a key found only in `upper` is not registered.
void RegisterSceneObjectTypes(const SceneObjectCreators& upper) {
    qe::ObjectTypeRegistry& registry = qe::ObjectTypeRegistry::GetInstance();
    for (const auto& [key, creator] : Table()) {
        // The table's own creator wins, so an entry for "cat" in `upper` would not be looked at.
        // Only the five map keys go on to the lookup.
        if (creator) {
            registry.Register(key, creator);
        } else if (auto it = upper.find(key); it != upper.end() && it->second) {
            // Reached only with a creator that is not empty, so a blank entry in `upper` cannot
            // replace one registered earlier.
            registry.Register(key, it->second);
        }
    }
}

}  // namespace game
